// Declared types, variables and their initialisers.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

// The one-character range marks this type node, so a report can be traced back to it: at(CLOCK,
// 50) lies at 50 to 51.
type_t at(kind_t kind, uint32_t offset) {
    return type_t::createPrimitive(kind, position_t(offset, offset + 1));
}

// Builds a record type from (field name, type) pairs. The two lists are filled in step, since
// createRecord matches names and types by index.
type_t fields(std::vector<std::pair<std::string, type_t>> list) {
    std::vector<type_t> types;
    std::vector<std::string> labels;
    for (auto& [label, type] : list) {
        labels.push_back(label);
        types.push_back(type);
    }
    return type_t::createRecord(types, labels);
}

// Each case hands one type straight to checkType and compares the complete list of messages; an
// empty list means that the type is accepted. The types come from the factories, so the cases need
// no declarations in the document.
TEST(DeclaredTypes, PrefixesRangesArraysAndRecords) {
    const position_t outer(100, 110);
    // The clock node inside the label keeps its own position, 50 to 51, apart from the prefix
    // placed around it at 100 to 110. The last part of the test depends on the two being
    // different.
    const type_t clockName = at(CLOCK, 50).createLabel("C"); // typedef clock C
    struct Case {
        std::string name;
        type_t type;
        // In the order in which the checker reports them.
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"int", plainInt(), {}},
        {"bool", primitive(BOOL), {}},
        {"int[0,10]", rangeOver(INT, 0, 10), {}},
        {"const int", primitive(INT).createPrefix(CONSTANT), {}},
        {"const double", primitive(DOUBLE).createPrefix(CONSTANT), {}},
        {"const string", primitive(STRING).createPrefix(CONSTANT), {}},
        {"const C",
         clockName.createPrefix(CONSTANT, outer),
         {"$Prefix_const_not_allowed_for_clocks", "$This_type_cannot_be_declared_const_or_meta"}},
        {"meta C",
         clockName.createPrefix(META, outer),
         {"$Prefix_meta_not_allowed_for_clocks", "$This_type_cannot_be_declared_const_or_meta"}},
        {"meta int", plainInt().createPrefix(META), {}},
        {"const chan",
         primitive(CHANNEL).createPrefix(CONSTANT),
         {"$This_type_cannot_be_declared_const_or_meta"}},
        {"struct with double",
         fields({{"d", primitive(DOUBLE)}}),
         {"$This_type_cannot_be_declared_inside_a_struct"}},
        {"struct with string",
         fields({{"s", primitive(STRING)}}),
         {"$This_type_cannot_be_declared_inside_a_struct"}},
        {"struct with clock",
         fields({{"x", primitive(CLOCK)}}),
         {"$This_type_cannot_be_declared_const_or_meta"}},
        {"struct with channel",
         fields({{"c", primitive(CHANNEL)}}),
         {"$This_type_cannot_be_declared_const_or_meta"}},
        {"struct of int and bool", fields({{"a", plainInt()}, {"b", primitive(BOOL)}}), {}},
        {"urgent int",
         plainInt().createPrefix(URGENT),
         {"$Prefix_urgent_only_allowed_for_locations_and_channels"}},
        {"urgent chan", primitive(CHANNEL).createPrefix(URGENT), {}},
        {"broadcast chan[3]", arrayOf(primitive(CHANNEL).createPrefix(BROADCAST), 3), {}},
        {"broadcast int",
         plainInt().createPrefix(BROADCAST),
         {"$Prefix_broadcast_only_allowed_for_channels"}},
        {"committed int",
         plainInt().createPrefix(COMMITTED),
         {"$Prefix_committed_only_allowed_for_locations"}},
        {"committed location", primitive(LOCATION).createPrefix(COMMITTED), {}},
        {"hybrid clock[2]", arrayOf(primitive(CLOCK).createPrefix(HYBRID), 2), {}},
        {"hybrid over clock array", arrayOf(arrayOf(primitive(CLOCK), 2), 2).createPrefix(HYBRID), {}},
        {"hybrid int", plainInt().createPrefix(HYBRID), {"$Prefix_hybrid_only_allowed_for_clocks"}},
        {"int&", plainInt().createPrefix(REF), {}},
        {"chan&", primitive(CHANNEL).createPrefix(REF), {}},
        {"cost&", primitive(COST).createPrefix(REF), {"$Reference_to_this_type_not_allowed"}},
        // The size is checked first, then the element type all the same.
        {"array sized by a bare int",
         type_t::createArray(plainInt().createPrefix(URGENT), primitive(INT)),
         {"$Invalid_array_size", "$Prefix_urgent_only_allowed_for_locations_and_channels"}},
        {"range over double", rangeOver(DOUBLE, 0, 1), {"$Range_over_this_type_not_allowed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case; otherwise the reports of earlier cases would still be in
        // the list.
        ModelFixture model;
        model.checker().checkType(c.type);
        EXPECT_EQ(model.errors(), c.errors);
    }

    // Each report is placed at the type node it concerns.
    ModelFixture model;
    // One wrong declaration gives two reports at different depths: the first at the const prefix,
    // 100 to 110, the second at the clock beneath the type name, 50 to 51.
    model.checker().checkType(clockName.createPrefix(CONSTANT, outer));
    // Stops the test here if a report is missing, because the next lines index the list.
    ASSERT_EQ(model.doc.errors.size(), 2u);
    EXPECT_EQ(model.doc.errors[0].position, outer);
    EXPECT_EQ(model.doc.errors[1].position, position_t(50, 51));
}

// A bound must be an integer and computable at compile time, and the two demands are reported
// separately: the double variable d fails both, 2.5 only the first and i only the second. A bound
// that is ill-typed in itself, such as c + 1, gives just the type error. Reports on the lower
// bound come before those on the upper.
TEST(DeclaredTypes, RangeBoundsMustBeConstantIntegers) {
    // lower bound, upper bound, reports (message, whether at the upper bound)
    const std::vector<std::tuple<std::string, std::string, std::vector<std::pair<std::string, bool>>>> cases =
        {
            {"0", "N", {}},
            {"0", "N * 2 - 1", {}},
            {"0", "i", {{"$Must_be_computable_at_compile_time", true}}},
            {"j", "2.5", {{"$Must_be_computable_at_compile_time", false}, {"$Integer_expected", true}}},
            {"0", "d", {{"$Integer_expected", true}, {"$Must_be_computable_at_compile_time", true}}},
            {"c + 1", "i", {{"$Type_error", false}, {"$Must_be_computable_at_compile_time", true}}},
        };
    for (const auto& [lowerText, upperText, errors] : cases) {
        SCOPED_TRACE(lowerText + ".." + upperText);
        ModelFixture model;
        // The bounds use N, i, j, d and c, so these must be declared before the texts are parsed.
        model.declareCommon();
        const expression_t lower = model.parse(lowerText);
        expression_t upper = model.parse(upperText);
        // Both texts are read from offset 0, so "0" and "i" would both lie at 0 to 1. The upper
        // bound is moved to 200 and beyond before the range is built from it.
        upper.getPosition() = position_t(200, 200 + upperText.size()); // tell the two bounds apart
        model.checker().checkType(type_t::createRange(primitive(INT), lower, upper));
        // The loop below indexes both lists by k, so a differing length has to end the test first;
        // the actual messages are printed to show what came instead.
        ASSERT_EQ(model.doc.errors.size(), errors.size()) << ::testing::PrintToString(model.errors());
        for (size_t k = 0; k < errors.size(); ++k) {
            EXPECT_EQ(model.doc.errors[k].message, errors[k].first);
            // The flag picks the bound whose position the report must carry.
            EXPECT_EQ(model.doc.errors[k].position, (errors[k].second ? upper : lower).getPosition());
        }
    }
}

// A brace list: each element a labelled integer constant at offset 10 * (its index + 1).
expression_t braceList(const std::vector<std::pair<std::string, int32_t>>& elements) {
    // An empty label stands for a positional element. For {b: 2, a: 1} the constants lie at 10 to
    // 11 and 20 to 21 and the list at 0 to 30, so a report on one element cannot be mistaken for
    // one on the whole list.
    std::vector<expression_t> values;
    std::vector<type_t> types;
    std::vector<std::string> labels;
    uint32_t offset = 10;
    for (const auto& [label, value] : elements) {
        values.push_back(expression_t::createConstant(value, position_t(offset, offset + 1)));
        types.push_back(primitive(INT));
        labels.push_back(label);
        offset += 10;
    }
    // The labels travel in the record type of the list, not in its values; that is where the field
    // names of the initialiser are found.
    return expression_t::createNary(LIST, values, position_t(0, offset), type_t::createRecord(types, labels));
}

// Checks both the reports and the list that checkInitialiser gives back, in which the values stand
// in the order of the declared fields. Even a faulty initialiser yields such a list, with empty
// expressions for fields that got no value.
TEST(Initialisers, RecordAndArrayLists) {
    const type_t pair = fields({{"a", plainInt()}, {"b", plainInt()}});
    struct Case {
        std::string name;
        type_t declared;
        std::vector<std::pair<std::string, int32_t>> elements;
        std::vector<std::pair<std::string, int32_t>> errors; // message, element index (-1: the whole list)
        // As 0 marks a gap, no case may use 0 as a real element value.
        std::vector<int32_t> result;                         // values of the rebuilt list, 0 for a gap
    };
    // An unnamed element takes the field after the previous one: {a: 5, 6} gives a = 5 and b = 6,
    // whereas {b: 2, 3} has no field left for 3 and leaves a open. When a field is named twice,
    // the first value stays. A record with a gap is reported as incomplete, but an array with
    // fewer elements than declared is accepted and keeps its shorter length.
    const std::vector<Case> cases = {
        {"in order", pair, {{"", 1}, {"", 2}}, {}, {1, 2}},
        {"named out of order", pair, {{"b", 2}, {"a", 1}}, {}, {1, 2}},
        {"named then positional", pair, {{"a", 5}, {"", 6}}, {}, {5, 6}},
        {"a field twice",
         pair,
         {{"a", 1}, {"a", 2}},
         {{"$Multiple_initialisers_for_field", 1}, {"$Incomplete_initialiser", -1}},
         {1, 0}},
        {"unknown field", pair, {{"c", 1}}, {{"$Unknown_field", 0}, {"$Incomplete_initialiser", -1}}, {0, 0}},
        {"too many", pair, {{"", 1}, {"", 2}, {"", 3}}, {{"$Too_many_elements_in_initialiser", 2}}, {1, 2}},
        {"positional after the last named",
         pair,
         {{"b", 2}, {"", 3}},
         {{"$Too_many_elements_in_initialiser", 1}, {"$Incomplete_initialiser", -1}},
         {0, 2}},
        {"array shorter than declared", arrayOf(plainInt(), 3), {{"", 1}, {"", 2}}, {}, {1, 2}},
        {"array with a field name",
         arrayOf(plainInt(), 2),
         {{"x", 1}, {"", 2}},
         {{"$Field_name_not_allowed_in_array_initialiser", 0}},
         {1, 2}},
        {"array of records",
         type_t::createArray(pair, rangeOver(INT, 0, 0)),
         {{"", 1}},
         {{"$Invalid_initialiser", 0}},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture model;
        const expression_t init = braceList(c.elements);
        const expression_t kept = model.checker().checkInitialiser(c.declared, init);
        ASSERT_EQ(model.doc.errors.size(), c.errors.size()) << ::testing::PrintToString(model.errors());
        for (size_t k = 0; k < c.errors.size(); ++k) {
            EXPECT_EQ(model.doc.errors[k].message, c.errors[k].first);
            // An index of -1 means that the report concerns the list as a whole, so its position
            // is that of the braces.
            const expression_t& where = c.errors[k].second < 0 ? init : init[c.errors[k].second];
            EXPECT_EQ(model.doc.errors[k].position, where.getPosition());
        }
        ASSERT_EQ(kept.getKind(), LIST);
        // The rebuilt list has the declared type instead of the record type made up from the
        // braces, but it still lies where the original was written.
        EXPECT_EQ(kept.getType(), c.declared);
        EXPECT_EQ(kept.getPosition(), init.getPosition());
        // The size is that of the expected result, gaps included: an unknown field in a two-field
        // record still gives two empty places, while two elements for an array of three give a
        // list of two.
        ASSERT_EQ(kept.getSize(), c.result.size());
        for (size_t k = 0; k < c.result.size(); ++k) {
            // The empty check comes first because a gap has no value to read.
            if (c.result[k] == 0) {
                EXPECT_TRUE(kept[k].empty());
            } else {
                ASSERT_FALSE(kept[k].empty());
                EXPECT_EQ(kept[k].getValue(), c.result[k]);
            }
        }
    }

    // A value that fits is kept as it is; one that does not is reported and kept too.
    ModelFixture model;
    // These three values share one fixture, so the list of messages at the end covers all of them
    // together.
    model.declareCommon();
    const expression_t one = model.parse("1");
    EXPECT_EQ(model.checker().checkInitialiser(primitive(CLOCK), one), one);
    const expression_t half = model.parse("1.5");
    model.checker().checkExpression(half);
    EXPECT_EQ(model.checker().checkInitialiser(primitive(CLOCK), half), half);
    const expression_t channel = model.parse("c");
    EXPECT_EQ(model.checker().checkInitialiser(plainInt(), channel), channel);
    // An integer and a double both fit a clock, so the only report comes from the channel given to
    // an int.
    EXPECT_EQ(model.errors(), std::vector<std::string>{"$Invalid_initialiser"});
}

// Everything is declared first and then checked by a single walk over the document, so the
// expected messages follow the order of the declarations.
TEST(Variables, InitialisersAreCheckedAndRewrittenByTheWalk) {
    ModelFixture model;
    model.declareCommon();
    // Set by addFunction; the record is needed afterwards to enter what the function changes.
    function_t* writer = nullptr;
    model.doc.globals.addFunction(type_t::createFunction(plainInt(), {}, {}), "bump", position_t(), writer);
    symbol_t i;
    ASSERT_TRUE(model.doc.globals.frame.resolve("i", i));
    writer->changes.insert(i); // writes i, reads nothing: computable, but with an effect
    // The template is there only so that NUMOF has a dynamic template to count; its frame stays
    // empty.
    template_t& dynamic = model.doc.addDynamicTemplate("D", frame_t::createFrame(), position_t());

    const type_t pair = fields({{"a", plainInt()}, {"b", plainInt()}});
    const expression_t named = braceList({{"b", 2}, {"a", 1}});
    // Added directly instead of through declare(), because the test needs the variable's record to
    // look at its initialiser after the walk.
    variable_t* rebuilt = model.doc.globals.addVariable(pair, "s", named, position_t());
    model.declare("fromVariable", plainInt(), model.parse("i + 1"));
    model.declare("effect", plainInt(), model.parse("bump()"));
    model.declare("illTyped", plainInt(), model.parse("c + 1"));
    model.declare("fromDouble", plainInt(), model.parse("2.5"));
    model.declare("ok", primitive(DOUBLE), model.parse("N * 2"));
    // The expression reader has no syntax for NUMOF, so the node is put together by hand. Its
    // position, 300 to 301, lies outside the short parsed texts and identifies the report further
    // down.
    const expression_t count =
        expression_t::createUnary(NUMOF, expression_t::createIdentifier(dynamic.uid), position_t(300, 301));
    model.declare("dynamic", plainInt(), count);
    // Type names are checked where they are used, not where they are defined.
    model.doc.globals.frame.addSymbol(
        "UrgentInt", type_t::createTypeDef("UrgentInt", plainInt().createPrefix(URGENT)), position_t());

    // Runs the checker over the document; until here nothing has been checked, so the error list
    // starts out empty.
    model.doc.accept(model.checker());
    // One report for each of fromVariable, effect, illTyped, fromDouble and dynamic. The named
    // list s and the constant N * 2 for a double pass, and so does UrgentInt, although its urgent
    // prefix on an int would be reported if the type were checked at its definition.
    EXPECT_EQ(model.errors(), (std::vector<std::string>{
                                  "$Must_be_computable_at_compile_time",
                                  "$Initialiser_must_be_side-effect_free",
                                  "$Type_error",
                                  "$Invalid_initialiser",
                                  "Dynamic constructions cannot be used as initialisers",
                              }));
    EXPECT_EQ(model.doc.errors.back().position, position_t(300, 301));
    // The named list now holds its values in field order.
    ASSERT_NE(rebuilt->expr, named);
    // Written as b = 2, a = 1, the initialiser has been replaced in the variable's record by a
    // list with a at index 0 and b at index 1.
    ASSERT_EQ(rebuilt->expr.getKind(), LIST);
    EXPECT_EQ(rebuilt->expr[0].getValue(), 1);
    EXPECT_EQ(rebuilt->expr[1].getValue(), 2);
}

} // namespace
} // namespace kavrel::test
