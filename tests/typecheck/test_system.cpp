// Instances, processes, IO declarations and channel priorities, over documents built by hand.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

// Symbols are added in list order, so templ.parameters[0] in the tests below is the first pair
// given here.
frame_t parametersOf(const std::vector<std::pair<std::string, type_t>>& declared) {
    frame_t frame = frame_t::createFrame();
    for (const auto& [name, type] : declared) frame.addSymbol(name, type, position_t());
    return frame;
}

// The checker visits the finished document and its reports end up in model.doc.errors, so
// everything a test wants checked must be added before this call.
void walk(ModelFixture& model) {
    TypeChecker checker(model.doc);
    model.doc.accept(checker);
}

TEST(Instances, ArgumentsByParameterKind) {
    const type_t reference = plainInt().createPrefix(REF);
    // CONSTANT is applied first and REF last, which makes a reference to a constant integer and
    // not a constant reference to a plain one.
    const type_t constReference = plainInt().createPrefix(CONSTANT).createPrefix(REF);
    struct Case {
        type_t parameter;
        std::string argument;
        std::string error; // empty: accepted
    };
    // The rows come in pairs that differ in one point. A value parameter takes N but not the
    // variable i, and a reference takes a[1] but not a[i], because the index is a variable there.
    // For i++ the side-effect message is expected alone, without an incompatibility report next to
    // it.
    const std::vector<Case> cases = {
        {plainInt(), "5", ""},
        {plainInt(), "N", ""},
        {plainInt(), "i", "$Incompatible_argument"},
        {plainInt(), "2.5", "$Incompatible_argument"},
        {plainInt(), "i++", "$Argument_must_be_side-effect_free"},
        {reference, "i", ""},
        {reference, "a[1]", ""},
        {reference, "a[i]", "$Incompatible_argument"},
        {reference, "5", "$Incompatible_argument"},
        {constReference, "i", "$Incompatible_argument"},
        {constReference, "N", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument + " for " + c.parameter.str());
        // A fresh model per row keeps the reports of one row out of the next.
        ModelFixture model;
        model.declareCommon();
        template_t& templ =
            model.doc.addTemplate("P", parametersOf({{"k", c.parameter}}), position_t(), true, "", "");
        // The parsed expression is kept so that its position can be compared with the reported one
        // below.
        const expression_t argument = model.parse(c.argument);
        // The empty frame gives P1 no parameters of its own; the single argument is meant for k.
        model.doc.addInstance("P1", templ, frame_t::createFrame(), {argument}, position_t());
        walk(model);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so errors()[0] is
            // not read from an empty list.
            EXPECT_TRUE(model.errors().empty()) << model.errors()[0];
        } else {
            // ASSERT stops here on a wrong list, since the next line indexes errors[0] and needs
            // an entry to exist.
            ASSERT_EQ(model.errors(), std::vector<std::string>{c.error});
            EXPECT_EQ(model.doc.errors[0].position.start, argument.getPosition().start);
        }
    }
}

TEST(Processes, FreeParameters) {
    const std::string bounded = "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar";
    const std::string sized = "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression";
    struct Case {
        std::string name;
        type_t type;
        bool inArraySize;
        std::vector<std::string> errors;
    };
    // The reference row has the same range as the accepted bounded int, so the REF prefix alone
    // causes its refusal. The last row breaks both rules and expects both messages in this order:
    // a failed type check must not end the check of the array-size rule.
    const std::vector<Case> cases = {
        {"plain int", plainInt(), false, {bounded}},
        {"bounded int", rangeOver(INT, 0, 3), false, {}},
        {"scalar set", rangeOver(SCALAR, 0, 3), false, {}},
        {"reference", rangeOver(INT, 0, 3).createPrefix(REF), false, {bounded}},
        {"clock", primitive(CLOCK), false, {bounded}},
        {"array size", rangeOver(INT, 0, 3), true, {sized}},
        {"plain int in array size", plainInt(), true, {bounded, sized}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture model;
        template_t& templ =
            model.doc.addTemplate("P", parametersOf({{"p", c.type}}), position_t(), true, "", "");
        // The set is filled by hand, as no array is declared here. parameters[0] is p, the
        // template's sole parameter.
        if (c.inArraySize) templ.arraySizeSymbols.insert(templ.parameters[0]);
        // The template itself becomes the process and no argument is bound, which leaves p free.
        model.doc.addProcess(templ, position_t());
        walk(model);
        EXPECT_EQ(model.errors(), c.errors);
    }
}

struct SyncModel : ModelFixture {
    template_t* templ = nullptr;

    // declareCommon has to run before a test calls addEdge, which parses the name "c". The one
    // location is made initial so that addEdge can use it for both ends.
    SyncModel() {
        declareCommon();
        declare("cs", arrayOf(primitive(CHANNEL), 3));
        templ = &doc.addTemplate("P", frame_t::createFrame(), position_t(), true, "", "");
        location_t& location = templ->addLocation("L", {}, {}, position_t());
        templ->init = location.uid;
    }
    // An edge synchronising on `c` in the given direction (0 receive, 1 send, 2 CSP).
    void addEdge(int32_t direction) {
        edge_t& edge = templ->addEdge(templ->init, templ->init, true, "");
        edge.sync = expression_t::createSync(parse("c"), direction);
    }
    // The lists are parsed in place, and the declaration is returned so that a test can add
    // parameters and compare report positions with the stored expressions.
    iodecl_t& addIO(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                    const std::vector<std::string>& csp) {
        iodecl_t& io = doc.addIODecl();
        for (const std::string& text : inputs) io.inputs.push_back(parse(text));
        for (const std::string& text : outputs) io.outputs.push_back(parse(text));
        for (const std::string& text : csp) io.csp.push_back(parse(text));
        return io;
    }
};

TEST(IODeclarations, ChannelsArgumentsAndMixing) {
    {
        SCOPED_TRACE("channel expressions and arguments");
        SyncModel model;
        iodecl_t& io = model.addIO({"i", "cs[1]"}, {"cs[i]"}, {});
        for (const char* text : {"N", "i", "2.5"}) io.param.push_back(model.parse(text));
        walk(model);
        // Parameters are reported before channels: N passes, i is not a compile-time value and 2.5
        // is no integer. Then the input i is no channel, and cs[i] has a variable index.
        EXPECT_EQ(model.errors(),
                  (std::vector<std::string>{"$Must_be_computable_at_compile_time", "$Integer_expected",
                                            "$Channel_expected", "$Must_be_computable_at_compile_time"}));
        // The reports above do not keep the declaration from being recorded as input/output use.
        EXPECT_EQ(model.doc.syncUsed, 1);
        // The index, not the whole subscript, carries the compile-time report.
        EXPECT_EQ(model.doc.errors[3].position.start, io.outputs.front()[1].getPosition().start);
    }
    {
        SCOPED_TRACE("edges send and receive, a declaration lists CSP channels");
        SyncModel model;
        model.addEdge(1);
        model.addEdge(0);
        iodecl_t& io = model.addIO({}, {}, {"c"});
        walk(model);
        // Sending and receiving edges go together without a report; the single error belongs to
        // the CSP list and stands at its first channel, while syncUsed turns to -1.
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$CSP_and_IO_synchronisations_cannot_be_mixed"});
        EXPECT_EQ(model.doc.errors[0].position.start, io.csp.front().getPosition().start);
        EXPECT_EQ(model.doc.syncUsed, -1);
    }
    {
        SCOPED_TRACE("CSP edges, a declaration without CSP list");
        SyncModel model;
        model.addEdge(2);
        iodecl_t& io = model.addIO({"c"}, {}, {});
        walk(model);
        // This is the reverse clash: the edge is CSP, so the report falls on the first input
        // channel of the declaration.
        EXPECT_EQ(model.errors(), std::vector<std::string>{"$CSP_and_IO_synchronisations_cannot_be_mixed"});
        EXPECT_EQ(model.doc.errors[0].position.start, io.inputs.front().getPosition().start);
    }
    {
        SCOPED_TRACE("CSP only");
        SyncModel model;
        model.addEdge(2);
        model.addIO({}, {}, {"c"});
        walk(model);
        EXPECT_TRUE(model.errors().empty());
        EXPECT_EQ(model.doc.syncUsed, 2);
    }
    {
        SCOPED_TRACE("no declaration leaves the document's field alone");
        SyncModel model;
        model.addEdge(1);
        walk(model);
        EXPECT_TRUE(model.errors().empty());
        EXPECT_EQ(model.doc.syncUsed, 0);
    }
}

TEST(ChannelPriorities, ChannelsOnly) {
    ModelFixture model;
    model.declareCommon();
    model.declare("cs", arrayOf(primitive(CHANNEL), 3));
    model.doc.beginChanPriority(model.parse("c"));
    const expression_t integer = model.parse("i");
    model.doc.addChanPriority(',', integer);
    // An empty expression is a legal entry. No report is expected for it, so the checker must not
    // treat it as a missing channel.
    model.doc.addChanPriority('<', expression_t());
    const expression_t element = model.parse("cs[i]");
    model.doc.addChanPriority('<', element);
    // The constant index 2 is accepted, in contrast to cs[i] just before it.
    model.doc.addChanPriority('<', model.parse("cs[2]"));
    walk(model);
    // The two reports follow the order of the entries: i is an integer, and cs[i] fails on its
    // index, as the positions below confirm.
    EXPECT_EQ(model.errors(),
              (std::vector<std::string>{"$Channel_expected", "$Must_be_computable_at_compile_time"}));
    EXPECT_EQ(model.doc.errors[0].position.start, integer.getPosition().start);
    EXPECT_EQ(model.doc.errors[1].position.start, element[1].getPosition().start);
}

} // namespace
} // namespace kavrel::test
