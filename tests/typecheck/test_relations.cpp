// Type equivalence, assignment and parameter compatibility, lvalues, compile-time values and the shared
// predicates on types.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

// A size of 3 gives the range 0 to 2. The label is what tells two sets of equal size apart, and
// the cases below depend on that.
type_t scalarSet(const std::string& name, int32_t size) {
    return rangeOver(SCALAR, 0, size - 1).createLabel(name);
}

// Prefixes are wrapped in the order given, so the last one ends up outermost: {BROADCAST, URGENT}
// is an urgent prefix around a broadcast one. Without an argument the result is a plain channel.
type_t channel(std::vector<kind_t> prefixes = {}) {
    type_t type = primitive(CHANNEL);
    for (kind_t prefix : prefixes) type = type.createPrefix(prefix);
    return type;
}

// Splits the pairs into two parallel vectors, because createRecord takes types and labels
// separately. Entry i of one belongs to entry i of the other, so both must be filled in the same
// pass.
type_t record(std::vector<std::pair<std::string, type_t>> fields) {
    std::vector<type_t> types;
    std::vector<std::string> labels;
    for (auto& [label, type] : fields) {
        labels.push_back(label);
        types.push_back(type);
    }
    return type_t::createRecord(types, labels);
}

// Equivalence is the stricter relation in this table: every equivalent pair is also assignable,
// but not the other way round.
TEST(TypeRelations, EquivalenceAndAssignmentCompatibility) {
    // Two sets of the same size under different names. Sharing the objects among the cases makes
    // "one scalar set" a comparison of a type with itself.
    const type_t s3 = scalarSet("S", 3);
    const type_t t3 = scalarSet("T", 3);
    struct Case {
        std::string name;
        type_t a, b;
        bool equivalent;
        bool assignable; // b assigned to a (not as an initialiser)
    };
    // Ranges 0 to 5 and 0 to 6 differ, yet their values can be assigned to each other. Inside a
    // record the same kind of difference blocks the assignment, since records need equivalent
    // fields. For channels, an urgent and an urgent broadcast one are equivalent, but a broadcast
    // and a plain one are not.
    const std::vector<Case> cases = {
        {"equal int ranges", rangeOver(INT, 0, 5), rangeOver(INT, 0, 5), true, true},
        {"different int ranges", rangeOver(INT, 0, 5), rangeOver(INT, 0, 6), false, true},
        {"range and unbounded int", rangeOver(INT, 0, 5), primitive(INT), true, true},
        {"int and bool", plainInt(), primitive(BOOL), false, true},
        {"clocks", primitive(CLOCK), primitive(CLOCK), true, true},
        {"double and clock", primitive(DOUBLE), primitive(CLOCK), false, true},
        {"int and double", plainInt(), primitive(DOUBLE), false, false},
        {"strings", primitive(STRING), primitive(STRING), true, true},
        {"plain channels", channel(), channel(), true, true},
        {"urgent and urgent broadcast", channel({URGENT}), channel({BROADCAST, URGENT}), true, true},
        {"broadcast and plain", channel({BROADCAST}), channel(), false, false},
        {"urgent and plain", channel({URGENT}), channel(), false, false},
        {"equal records", record({{"a", plainInt()}, {"b", primitive(BOOL)}}),
         record({{"a", plainInt()}, {"b", primitive(BOOL)}}), true, true},
        {"records with other names", record({{"a", plainInt()}}), record({{"z", plainInt()}}), false, false},
        {"records of other sizes", record({{"a", plainInt()}}),
         record({{"a", plainInt()}, {"b", plainInt()}}), false, false},
        {"empty records", record({}), record({}), true, true},
        {"records with other field ranges", record({{"a", rangeOver(INT, 0, 1)}}),
         record({{"a", rangeOver(INT, 0, 2)}}), false, false},
        {"int arrays of one size", arrayOf(plainInt(), 3), arrayOf(plainInt(), 3), true, true},
        {"int arrays of two sizes", arrayOf(plainInt(), 3), arrayOf(plainInt(), 4), false, false},
        {"arrays of other elements", arrayOf(plainInt(), 3), arrayOf(primitive(CLOCK), 3), false, false},
        {"arrays over one scalar set", type_t::createArray(plainInt(), s3),
         type_t::createArray(plainInt(), s3), true, true},
        {"arrays over two scalar sets", type_t::createArray(plainInt(), s3),
         type_t::createArray(plainInt(), t3), false, false},
        {"array over int and over scalars", arrayOf(plainInt(), 3), type_t::createArray(plainInt(), s3),
         false, false},
        {"one scalar set", s3, s3, true, true},
        {"scalar sets of one size, other names", s3, t3, false, false},
    };
    ModelFixture model;
    TypeChecker& checker = model.checker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checker.areEquivalent(c.a, c.b), c.equivalent);
        // Asked again with the sides swapped, because equivalence has to be symmetric.
        EXPECT_EQ(checker.areEquivalent(c.b, c.a), c.equivalent);
        // Tried in one direction only, b into a, as assignment is not symmetric: a double takes a
        // clock's value, but an int does not take a double.
        EXPECT_EQ(checker.areAssignmentCompatible(c.a, c.b, false), c.assignable);
    }
    // Initialisers differ from assignments where clocks are the value.
    EXPECT_TRUE(checker.areAssignmentCompatible(primitive(CLOCK), primitive(DOUBLE), true));
    // A clock may be initialised from an integer as well as from a double.
    EXPECT_TRUE(checker.areAssignmentCompatible(primitive(CLOCK), plainInt(), true));
    // As an initialiser a clock is refused for a double, while the next line allows the same pair
    // as an assignment. Only the last argument differs.
    EXPECT_FALSE(checker.areAssignmentCompatible(primitive(DOUBLE), primitive(CLOCK), true));
    EXPECT_TRUE(checker.areAssignmentCompatible(primitive(DOUBLE), primitive(CLOCK), false));
    EXPECT_FALSE(checker.areAssignmentCompatible(plainInt(), primitive(DOUBLE), true));
    // These relations just answer true or false; even the refused pairs must leave no error in the
    // document.
    EXPECT_TRUE(model.errors().empty());
}

// Runs the check with arguments parsed from text. Unlike the relations above, a refusal here also
// records an error, and its place is tested too.
TEST(TypeRelations, ParameterCompatibility) {
    ModelFixture model;
    model.declareCommon();
    TypeChecker& checker = model.checker();
    const type_t refInt = plainInt().createPrefix(REF);
    // The prefixes nest from the inside out, so this is a reference to a constant int with REF
    // outermost.
    const type_t constRefInt = plainInt().createPrefix(CONSTANT).createPrefix(REF);
    struct Case {
        type_t parameter;
        std::string argument;
        bool compatible;
    };
    // An urgent parameter takes every channel tried here, a broadcast one takes only those that
    // are not urgent, and a plain one only a plain channel. A reference needs something that can
    // be modified, so the literal 1 and the constant N fail. A constant reference does take 1, but
    // not 2.5, which is no integer.
    const std::vector<Case> cases = {
        {channel({URGENT}), "c", true},
        {channel({URGENT}), "bc", true},
        {channel({URGENT}), "ubc", true},
        {channel({BROADCAST}), "c", true},
        {channel({BROADCAST}), "bc", true},
        {channel({BROADCAST}), "u", false},
        {channel({BROADCAST}), "ubc", false},
        {channel(), "c", true},
        {channel(), "u", false},
        {channel(), "bc", false},
        {refInt, "1", false},
        {refInt, "N", false},
        {refInt, "i", true},
        {refInt, "a[1]", true},
        {refInt, "b", false}, // a reference needs an equivalent type
        {constRefInt, "1", true},
        {constRefInt, "2.5", false},
        {plainInt(), "b", true},
        {primitive(DOUBLE), "x", true},
        {plainInt(), "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter.str() + " <- " + c.argument);
        // Errors pile up in the shared document over the cases, so each case is judged by the
        // growth of the list and not by its length.
        const size_t before = model.doc.errors.size();
        const expression_t argument = model.parse(c.argument);
        // The argument has to be checked first, since that is what gives it the type which the
        // compatibility check compares.
        ASSERT_TRUE(checker.checkExpression(argument));
        EXPECT_EQ(checker.checkParameterCompatible(c.parameter, argument), c.compatible);
        if (c.compatible) {
            EXPECT_EQ(model.doc.errors.size(), before);
        } else {
            // A refusal must add exactly one error, placed at the argument. The count is asserted
            // because back() needs an element to read.
            ASSERT_EQ(model.doc.errors.size(), before + 1);
            EXPECT_EQ(model.doc.errors.back().message, "$Incompatible_argument");
            EXPECT_EQ(model.doc.errors.back().position, argument.getPosition());
        }
    }
}

// The two properties are independent: N is a unique reference that cannot be modified, and a[j]
// can be modified without being unique.
TEST(TypeRelations, ModifiableLvaluesAndUniqueReferences) {
    ModelFixture model;
    model.declareCommon();
    const symbol_t process =
        model.doc.globals.frame.addSymbol("P", type_t::createProcess(frame_t::createFrame()), position_t());
    TypeChecker& checker = model.checker();
    struct Case {
        std::string text;
        bool modifiable;
        bool unique;
    };
    // An index has to be fixed at compile time for the reference to be unique, so a[1] and a[N]
    // qualify and a[j] does not. As in C++, ++i and assignments yield the variable, but i++ only
    // its old value. A conditional can be modified only if both branches can, so the constant N
    // spoils the last one.
    const std::vector<Case> cases = {
        {"i", true, true},          {"N", false, true},          {"a[1]", true, true},
        {"a[N]", true, true},       {"a[j]", true, false},       {"i++", false, false},
        {"++i", true, true},        {"i = 2", true, true},       {"i += 2", true, true},
        {"b ? i : j", true, false}, {"b ? i : N", false, false}, {"1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const expression_t expr = model.parse(c.text);
        ASSERT_TRUE(checker.checkExpression(expr));
        EXPECT_EQ(checker.isModifiableLValue(expr), c.modifiable);
        EXPECT_EQ(checker.isUniqueReference(expr), c.unique);
    }
    // A field of a process is never assigned.
    const expression_t field =
        expression_t::createDot(expression_t::createIdentifier(process), 0, position_t(), plainInt());
    // The field's type is a plain int without a constant prefix, so the refusal comes from its
    // belonging to a process.
    EXPECT_FALSE(checker.isModifiableLValue(field));

    // The bound variable of a quantifier fixes the element it indexes.
    expression_t forall = model.parse("forall (k : int[0,3]) a[k] == 0");
    // The indices walk down the tree: forall[1] is the body a[k] == 0, its child 0 is a[k], and
    // child 1 of that is k. Unlike a[j] above, a[k] counts as unique because k is taken as
    // computable.
    ASSERT_TRUE(checker.checkExpression(forall));
    EXPECT_TRUE(checker.isUniqueReference(forall[1][0]));
    EXPECT_TRUE(checker.isCompileTimeComputable(forall[1][0][1]));
}

// Covers the sources a value can come from: constants, variables, records, random numbers,
// function calls and template parameters.
TEST(TypeRelations, CompileTimeComputableValues) {
    ModelFixture model;
    model.declareCommon();
    // Both fields are constant, which is what lets the record K as a whole count as computable.
    // The declaration is wanted for its effect on the document, not for the symbol it returns.
    const symbol_t constants = model.declare(
        "K", record({{"lo", plainInt().createPrefix(CONSTANT)}, {"hi", plainInt().createPrefix(CONSTANT)}}));
    function_t* reader = nullptr;
    // The call hands back the new function through its last argument, so reader can be used only
    // after it.
    model.doc.globals.addFunction(type_t::createFunction(plainInt(), {}, {}), "readsN", position_t(), reader);
    symbol_t n;
    ASSERT_TRUE(model.doc.globals.frame.resolve("N", n));
    // No body is parsed for this function, so its dependency is entered by hand. It depends on the
    // constant N only, and a call to it therefore stays computable.
    reader->depends.insert(n);
    function_t* variableReader = nullptr;
    model.doc.globals.addFunction(type_t::createFunction(plainInt(), {}, {}), "readsI", position_t(),
                                  variableReader);
    symbol_t i;
    ASSERT_TRUE(model.doc.globals.frame.resolve("i", i));
    // The counterpart: the dependency on the variable i alone makes a call to readsI() not
    // computable.
    variableReader->depends.insert(i);

    // Template parameters: a constant value, a constant reference and a constant double.
    frame_t parameters = frame_t::createFrame();
    const symbol_t p = parameters.addSymbol("p", plainInt().createPrefix(CONSTANT), position_t());
    const symbol_t r =
        parameters.addSymbol("r", plainInt().createPrefix(CONSTANT).createPrefix(REF), position_t());
    const symbol_t q = parameters.addSymbol("q", primitive(DOUBLE).createPrefix(CONSTANT), position_t());
    model.doc.addTemplate("T", parameters, position_t(), true, "", "");

    TypeChecker& checker = model.checker();
    struct Case {
        std::string text;
        bool computable;
    };
    // random(3) < 1 mentions no variable and is still refused, because the value is drawn at run
    // time. In readsN() + N the call and the constant must both be computable.
    for (const Case& c : std::vector<Case>{{"N + 1", true},
                                           {"i + 1", false},
                                           {"K", true},
                                           {"random(3) < 1", false},
                                           {"readsN() + N", true},
                                           {"readsI()", false}}) {
        SCOPED_TRACE(c.text);
        const expression_t expr = model.parse(c.text);
        ASSERT_TRUE(checker.checkExpression(expr));
        EXPECT_EQ(checker.isCompileTimeComputable(expr), c.computable);
    }
    (void)constants;
    // The parameters live in the template's frame and not in the global one, so identifiers are
    // made from the symbols directly instead of being parsed by name. A constant int passed by
    // value is computable; a constant reference and a constant double are not.
    EXPECT_TRUE(checker.isCompileTimeComputable(expression_t::createIdentifier(p)));
    EXPECT_FALSE(checker.isCompileTimeComputable(expression_t::createIdentifier(r)));
    EXPECT_FALSE(checker.isCompileTimeComputable(expression_t::createIdentifier(q)));
}

TEST(TypePredicates, ScalarSetsDefaultIntsReturnTypesAndAssignability) {
    const type_t s3 = scalarSet("S", 3);
    // Prefixes on either side are ignored, so a constant or a reference to a set is still of the
    // same set.
    EXPECT_TRUE(isSameScalarType(s3.createPrefix(CONSTANT), s3));
    EXPECT_TRUE(isSameScalarType(s3, s3.createPrefix(REF)));
    EXPECT_FALSE(isSameScalarType(s3, scalarSet("T", 3)));
    // Without a label the sets are compared by range: 0 to 2 matches itself but not 0 to 3.
    EXPECT_TRUE(isSameScalarType(rangeOver(SCALAR, 0, 2), rangeOver(SCALAR, 0, 2)));
    EXPECT_FALSE(isSameScalarType(rangeOver(SCALAR, 0, 2), rangeOver(SCALAR, 0, 3)));

    EXPECT_TRUE(isDefaultInt(plainInt()));
    // Only the default range counts. An explicit range of 0 to 32767 fails, and so does a bare INT
    // with no range at all.
    EXPECT_FALSE(isDefaultInt(rangeOver(INT, 0, 32767)));
    EXPECT_FALSE(isDefaultInt(primitive(BOOL)));
    EXPECT_FALSE(isDefaultInt(primitive(INT)));

    struct Case {
        std::string name;
        type_t type;
        bool returnable;
        bool assignable;
    };
    // A return type must meet the stricter rule: arrays, clocks and strings can be assigned but
    // not returned. A constant int is still assignable as a type, as this predicate leaves it to
    // isModifiableLValue to refuse constants. A record follows its fields, so one channel rules it
    // out, while an empty record passes both.
    const std::vector<Case> cases = {
        {"int", plainInt(), true, true}, // a range asks its first child
        {"bare int", primitive(INT), true, true},
        {"const int", primitive(INT).createPrefix(CONSTANT), false, true},
        {"array", arrayOf(primitive(INT), 2), false, true},
        {"clock", primitive(CLOCK), false, true},
        {"string", primitive(STRING), false, true},
        {"channel", primitive(CHANNEL), false, false},
        {"record", record({{"a", primitive(INT)}, {"b", primitive(BOOL)}}), true, true},
        {"record with a channel", record({{"a", primitive(INT)}, {"c", primitive(CHANNEL)}}), false, false},
        {"empty record", record({}), true, true},
        {"void", primitive(VOID_TYPE), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidReturnType(c.type), c.returnable);
        EXPECT_EQ(isAssignable(c.type), c.assignable);
    }
}

} // namespace
} // namespace kavrel::test
