// Whole-system compilation of fixture models: the compiled-program dumps, the errors that stop or do not
// stop a compilation, declarations, processes, edges and channel priorities.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>

#include "common/exceptions.h"
#include "compiler/dump.h"
#include "runtime/clock_constraints.h"
#include "runtime/model.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Compiles whole models and checks the resulting System, the dumps and the errors. The string
// builders here assemble XML, which goes through loadModel into a Compiler or straight into a
// CompiledFixture; tests then inspect processes, pending edges, channels and clocks, or evaluate
// compiled expressions in the fixture's context. Several tests change the document between loading
// and compiling to reach cases the text alone would not give. The compiler switches are state
// shared by the whole test program, so tests that set them put them back to false.
std::string model(const std::string& declarations, const std::string& templates, const std::string& system) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declarations + "</declaration>" +
           templates + "<system>" + system + "</system></nta>";
}

// A template of one location A (and B) with the given parameters, local declarations and edges.
std::string templ(const std::string& name, const std::string& parameters, const std::string& declarations,
                  const std::string& edges = "") {
    // Location ids are the template's name plus a or b. edge() builds its source and target the
    // same way, so both must be given the same name, and two templates in one model need different
    // names.
    return "<template><name>" + name + "</name><parameter>" + parameters + "</parameter><declaration>" +
           declarations + "</declaration><location id=\"" + name +
           "a\"><name>A</name></location><location id=\"" + name +
           "b\"><name>B</name></location><init ref=\"" + name + "a\"/>" + edges + "</template>";
}

// An edge from A to B with the labels given as kind/text pairs (texts already escaped for XML).
std::string edge(const std::string& name, const std::vector<std::pair<std::string, std::string>>& labels,
                 const std::string& action = "") {
    // The action attribute is left out altogether when no action is given, rather than written
    // with no content.
    std::string text = "<transition" + (action.empty() ? std::string() : " action=\"" + action + "\"") +
                       "><source ref=\"" + name + "a\"/><target ref=\"" + name + "b\"/>";
    for (const auto& [kind, label] : labels) text += "<label kind=\"" + kind + "\">" + label + "</label>";
    return text + "</transition>";
}

// P has no parameters, so the system holds exactly one process and the declarations are what the
// test is about.
std::string simple(const std::string& declarations) {
    return model(declarations, templ("P", "", ""), "system P;");
}

// A file that cannot be opened yields an empty text, so the failure shows up in the caller's
// comparison.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The compiled-program dump of a fixture, written by a child process that the dump ends.
std::string dumpOf(const std::string& fixture) {
    const std::string path = testing::TempDir() + "kavrel_dump_" + fixture + ".txt";
    // Loading and construction happen before stdout is redirected, so the file receives what
    // compile() prints and nothing from the reader.
    auto doc = loadModel(readFixture(fixture + ".xml"));
    Compiler compiler(doc.get());
    auto run = [&] {
        dumpState() = DumpState();
        // In order, as the tests here use them: debug text, compiled-program dump, forced total
        // order of channel priorities.
        compilerSwitches() = {false, true, false};
        // The exit codes tell the failures apart: 3 when stdout could not be redirected, 4 when
        // compile() returned instead of ending the process. The caller accepts 0 alone.
        if (!std::freopen(path.c_str(), "w", stdout)) std::_Exit(3);
        compiler.compile(0);
        std::_Exit(4); // the dump ends the process itself
    };
    // The statement runs in a child process, so the redirected stdout, the switches and the dump
    // state of the test process stay as they were.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    return fileText(path);
}

TEST(CompiledDump, GoldenDumpsOfFixtureModels) {
    for (const char* fixture : {"two_processes", "hybrid_clock", "channel_priorities", "process_set"}) {
        const std::string dump = dumpOf(fixture);
        EXPECT_EQ(dump, readFixture(std::string(fixture) + ".dump")) << fixture;
        EXPECT_EQ(dump.find("layout\n"), 0u) << fixture;
        // Entries 0 and 1 are the clocks #t(0) and #time, so a model's own clocks start at index
        // 2.
        EXPECT_NE(dump.find("\n0:clock:0:#t(0)\n1:clock:1:#time\n"), std::string::npos) << fixture;
    }
}

TEST(CompiledDump, DebugTextWinsOverTheDumpAndTheEngineGoesOn) {
    auto doc = loadModel(readFixture("two_processes.xml"));
    Compiler compiler(doc.get());
    compilerSwitches() = {true, true, false};
    // Capturing inside the test process works only because the debug text, unlike the dump, lets
    // compile() return.
    testing::internal::CaptureStdout();
    std::shared_ptr<System> system = compiler.compile(0);
    const std::string text = testing::internal::GetCapturedStdout();
    // Switches are put back before the ASSERT below, which would leave the function at once if it
    // failed.
    compilerSwitches() = {false, false, false};
    ASSERT_NE(system, nullptr);
    // The debug text opens with the root line of the printed symbol table, in the same form that
    // Symbol::print gives for a fresh root.
    EXPECT_EQ(text.find("name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"), 0u);
    EXPECT_NE(text.find("0:clock:0:#t(0)\n1:clock:1:#time\n"), std::string::npos);
    EXPECT_EQ(text.find("instructions"), std::string::npos);
}

// The position a refusal names, looked up in the document that was compiled.
using Where = std::function<position_t(Document&)>;

// Loads the model, lets amend change the document, and expects compile() to throw. The message
// needs to match at its start only. The position is compared when where is given, and is looked up
// in the same document after the compilation has failed.
void expectRefused(const std::string& xml, const char* message, const Where& where = nullptr,
                   const std::function<void(Document&)>& amend = nullptr) {
    auto doc = loadModel(xml);
    if (amend) amend(*doc);
    Compiler compiler(doc.get());
    try {
        compiler.compile(0);
        // Reached when nothing was thrown. ADD_FAILURE records the failure without throwing, so
        // the handlers below do not run.
        ADD_FAILURE() << "no error: " << message;
    } catch (const CompileError& e) {
        // rfind with start 0 can match only at the beginning, so this is a prefix test and the
        // message may go on after the expected part.
        EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        if (where) {
            EXPECT_EQ(e.position, where(*doc)) << message;
        }
    } catch (const std::exception& e) {
        // Other exceptions carry no position to compare, so for them the message alone is checked
        // and where is not called.
        EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
}

// Returns a reference into the document, valid while the document lives. A name that does not
// exist throws instead of giving a made-up position.
const variable_t& variableNamed(Document& doc, const std::string& name) {
    for (const variable_t& v : doc.globals.variables) {
        if (v.uid.getName() == name) return v;
    }
    throw std::logic_error("no variable " + name);
}

TEST(CompileErrors, ErrorsThatStopTheCompilation) {
    // 7 lies outside 0 to 5, and the error points at the initialiser. For the reversed bounds
    // below it points at the type.
    expectRefused(simple("int[0,5] v = 7;"), "$Initial_value_out_of_range",
                  [](Document& doc) { return variableNamed(doc, "v").expr.getPosition(); });
    expectRefused(simple("int[5,0] v;"), "$Upper_bound_must_be_larger_than_lower_bound",
                  [](Document& doc) { return variableNamed(doc, "v").uid.getType().getPosition(); });
    // The type checker refuses such a string already; the compiler refuses it on its own as well.
    const position_t stringType(70, 76);
    expectRefused(
        simple(""), "$Strings_should_always_be_const", [=](Document&) { return stringType; },
        [=](Document& doc) {
            // The position is put into the type itself, so the place expected in the error does
            // not depend on any source text.
            doc.globals.addVariable(type_t::createPrimitive(STRING, stringType), "s",
                                    expression_t::createConstant(0), position_t());
        });
    // Expects an error with a default position. That is stricter than passing no function, which
    // skips the position check.
    const Where none = [](Document&) { return position_t(); };
    // The same declarations fail for two reasons. With a forced total order a second priority
    // declaration is refused outright; without it, a below b and b below a contradict each other.
    compilerSwitches() = {false, false, true};
    expectRefused(simple("chan a, b; chan priority a &lt; b; chan priority b &lt; a;"),
                  "$Priority_declaration_must_be_on_single_line", none);
    compilerSwitches() = {false, false, false};
    expectRefused(simple("chan a, b; chan priority a &lt; b; chan priority b &lt; a;"),
                  "$Inconsistent_priorities_for_channels", none);
    // Locations beyond the table's limit, also where a 32-bit product would wrap below it.
    expectRefused(model("", templ("P", "const int[0,16777216] i", ""), "system P;"),
                  "Cannot handle systems with more than 16777216 locations");
    // 65536 * 65536 instances with two locations each make 2^33, which is 0 in 32 bits. The count
    // must be kept in a wider type for the limit to be noticed.
    expectRefused(model("", templ("P", "const int[0,65535] i, const int[0,65535] j", ""), "system P;"),
                  "Cannot handle systems with more than 16777216 locations");
    // An array whose number of variables leaves 32 bits, refused before any element is made.
    expectRefused(simple("int a[65536][65536];"), "Array size out of range",
                  [](Document& doc) { return variableNamed(doc, "a").uid.getType().getPosition(); });
    // 2 * 1073741824 is 2^31, one more than a signed 32-bit number holds, though an unsigned one
    // would still take it.
    expectRefused(simple("int a[2][1073741824];"), "Array size out of range",
                  [](Document& doc) { return variableNamed(doc, "a").uid.getType().getPosition(); });
}

TEST(CompileErrors, LeftoverInitialValuesOfAnInitialisedDeclaration) {
    auto doc = loadModel(simple("int a[2];"));
    // An initialiser with one value too many, as a reader without checks would record it.
    type_t arrayType;
    // Borrows the type of the declared a, so z gets the two-element array type just as the loader
    // built it.
    for (variable_t& v : doc->globals.variables) {
        if (v.uid.getName() == "a") arrayType = v.uid.getType();
    }
    const position_t where(40, 50);
    // Three constants for two elements: the third is left over after z is filled, and the error
    // must name the position of the whole list.
    doc->globals.addVariable(
        arrayType, "z",
        expression_t::createNary(LIST,
                                 {expression_t::createConstant(1), expression_t::createConstant(2),
                                  expression_t::createConstant(3)},
                                 where, type_t()),
        position_t());
    Compiler compiler(doc.get());
    try {
        compiler.compile(0);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Incomplete_initialiser");
        EXPECT_EQ(e.position, where);
    }
}

TEST(CompileErrors, PriorityOrderThatIsNotTotal) {
    // a and b share one level, so neither ranks above the other. A forced total order needs every
    // pair decided, and the failure arrives as a Bug rather than a CompileError.
    auto doc = loadModel(simple("chan a, b, c; chan priority a, b &lt; c;"));
    Compiler compiler(doc.get());
    compilerSwitches() = {false, false, true};
    try {
        compiler.compile(0);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Priority-order not total");
    }
    compilerSwitches() = {false, false, false};
}

TEST(CompileErrors, ErrorsThatLetTheCompilationGoOn) {
    const std::string xml = model("clock x; int v; chan c, d;",
                                  "<template><name>P</name><location id=\"a\"><name>A</name></location>"
                                  "<location id=\"b\"><name>B</name></location><branchpoint id=\"bp\"/>"
                                  "<init ref=\"a\"/>"
                                  "<transition><source ref=\"a\"/><target ref=\"b\"/>"
                                  "<label kind=\"guard\">x &lt; 5 || v &lt; 3</label></transition>"
                                  "<transition><source ref=\"a\"/><target ref=\"bp\"/>"
                                  "<label kind=\"synchronisation\">c!</label></transition>"
                                  "<transition><source ref=\"bp\"/><target ref=\"a\"/>"
                                  "<label kind=\"synchronisation\">d!</label></transition>"
                                  "<transition><source ref=\"bp\"/><target ref=\"b\"/>"
                                  "<label kind=\"synchronisation\">d?</label></transition>"
                                  "</template>",
                                  "system P;");
    auto doc = loadModel(xml);
    // Drops whatever the loader reported, so the list compared below holds only what the compiler
    // adds.
    doc->errors.clear();
    Compiler compiler(doc.get());
    std::shared_ptr<System> system = compiler.compile(0);
    std::vector<std::string> messages;
    for (const auto& e : doc->errors) messages.push_back(e.message);
    // The guard gives the first message, d! on a branch gives the second, and d? gives the last
    // two, being both a synchronisation after a branch point and a receiving one.
    EXPECT_EQ(messages, (std::vector<std::string>{"$Non_convex_clock_guard",
                                                  "$Branch_out_synchronization_is_not_allowed",
                                                  "$Branch_out_synchronization_is_not_allowed",
                                                  "$Receiving_synchronization_is_not_allowed"}));
    ASSERT_EQ(system->processes.size(), 1u);
    EXPECT_EQ(system->processes[0]->pendingEdges.size(), 3u); // one plain edge, two through the branch point
}

} // namespace
} // namespace kavrel::test

namespace kavrel::test {
namespace {

using namespace ZOLT;

TEST(Declarations, VariablesByTypeKind) {
    CompiledFixture f(simple("bool b2 = 2; bool b0;\n"
                             "bool ba[3] = {1, 0, 2};\n"
                             "const bool cb[2] = {true, false};\n"
                             "meta bool mb[2] = {true, false};\n"
                             "const int ci = 4; meta int mi = 3; int[1,9] vi = 5;\n"
                             "double d = 2.5; const double cd = 1.5;\n"
                             "chan c[2]; urgent chan u; broadcast chan bc;\n"
                             "typedef struct { int a; bool b; } S; S s[2];\n"
                             "clock c1 = 2; clock c2;\n"));
    auto kind = [&](const std::string& name) { return f.variable(name)->getKind(); };
    // A boolean initialiser is reduced to 0 or 1, so 2 is stored as 1.
    EXPECT_EQ(f.value("b2"), 1);
    EXPECT_EQ(f.value("b0"), 0);
    EXPECT_EQ(kind("ba[0]"), 4); // packed
    // Reads the three elements as decimal digits: {1, 0, 2} is stored as 1, 0, 1 and gives 101.
    EXPECT_EQ(f.value("ba[0]") * 100 + f.value("ba[1]") * 10 + f.value("ba[2]"), 101);
    EXPECT_EQ(kind("mb[1]"), 9);
    EXPECT_EQ(kind("vi"), 3);
    EXPECT_EQ(f.variable("vi")->minimum, 1);
    EXPECT_EQ(f.variable("vi")->maximum, 9);
    EXPECT_EQ(f.value("vi"), 5);
    // Both meta variables report kind 9, the boolean element and the plain integer alike.
    EXPECT_EQ(kind("mi"), 9);
    EXPECT_EQ(f.value("mi"), 3);
    EXPECT_EQ(kind("d"), 7);
    EXPECT_EQ(f.variable("d")->getDoubleValue(*f.context, nullptr), 2.5);
    // Channels are numbered from 1 in declaration order; their constants hold the numbers.
    ASSERT_EQ(f.system->channels.size(), 4u);
    EXPECT_EQ(f.system->getChannel(1).name, "c[0]");
    EXPECT_EQ(f.system->getChannel(2).name, "c[1]");
    EXPECT_TRUE(f.system->getChannel(3).urgent);
    EXPECT_TRUE(f.system->getChannel(4).broadcast);
    EXPECT_EQ(f.eval("c[1] == c[1]"), 1);
    // Records in arrays: element by element, field by field.
    const int32_t first = f.variable("s[0].a")->number;
    EXPECT_EQ(f.variable("s[0].b")->number, first + 1);
    EXPECT_EQ(f.variable("s[1].a")->number, first + 2);
    EXPECT_EQ(f.variable("s[1].b")->number, first + 3);
    // The entry is found through its symbol in the document's frame, since lookup does not take a
    // name.
    Symbol* s = f.compiler->rootScope->lookup(f.doc->globals.frame[f.doc->globals.frame.getIndexOf("s")]);
    ASSERT_NE(s, nullptr);
    // Size counts variables: two records of two fields make 4, and the element entry below it has
    // 2.
    EXPECT_EQ(s->size, 4);
    EXPECT_EQ(s->getFirstChild()->size, 2);
    EXPECT_EQ(f.eval("ci + vi"), 9);
    EXPECT_TRUE(f.system->hasGlobalStateVariables);
    EXPECT_FALSE(f.system->smcOnly);
}

TEST(Declarations, CostNaNClocksAndLongNames) {
    auto doc = loadModel(simple("int v;"));
    const std::string longName(260, 'n');
    doc->globals.addVariable(type_t::createPrimitive(COST), "k", expression_t(), position_t());
    doc->globals.addVariable(type_t::createPrimitive(CLOCK), "z", expression_t::createDouble(std::nan("")),
                             position_t());
    // The range 0 to 1 serves both as the index type and as the element type, so the array has two
    // elements.
    const type_t index = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                             expression_t::createConstant(1));
    doc->globals.addVariable(type_t::createArray(index, index), longName, expression_t(), position_t());
    CompiledFixture f(std::move(doc));
    Symbol* cost = nullptr;
    for (Symbol* c = f.compiler->rootScope->getFirstChild().get(); c; c = c->getNextSibling().get()) {
        // The entry is looked for by name among the root's children, because it takes part in the
        // table although it has size 0.
        if (c->name == "k") cost = c;
    }
    ASSERT_NE(cost, nullptr);
    EXPECT_EQ(cost->size, 0);
    EXPECT_TRUE(f.system->smcOnly);
    // 260 letters plus the index are cut to 254, which drops the index. Both elements end up with
    // this name, so the check proves that one is found, not which.
    const std::string cut = (longName + "[1]").substr(0, 254);
    EXPECT_NE(f.system->findVariable(cut), nullptr);
}

TEST(Declarations, AFailingLocationLeavesNoCurrentLocation) {
    auto doc = loadModel(model("clock x;",
                               "<template><name>P</name><location id=\"a\"><name>A</name>"
                               "<label kind=\"invariant\">x &lt;= 2000000000</label></location>"
                               "<init ref=\"a\"/></template>",
                               "system P;"));
    // The bound 2000000000 makes the compilation throw while a location is being handled. The
    // compiler is built outside the try block so that its state can be looked at afterwards.
    Compiler compiler(doc.get());
    try {
        compiler.compile(0);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Out_of_range_clock_constraint");
    }
    // The current location must be cleared on the way out of an exception too, or the compiler
    // would keep pointing at the failed location.
    EXPECT_EQ(compiler.currentLocation, nullptr);
}

TEST(Declarations, LocationsTheirFlagsRatesAndInvariants) {
    const std::string p = "<template><name>P</name><location id=\"a\"><name>A</name></location>"
                          "<location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt;= 5</label>"
                          "<urgent/></location>"
                          "<location id=\"c\"><name>C</name><label kind=\"exponentialrate\">3</label>"
                          "<committed/></location><init ref=\"a\"/></template>";
    // The cost rate comes from the checker's invariant decomposition; it is set here on the record.
    for (const char* costRate : {"", "2", "2.5"}) {
        auto doc = loadModel(model("clock x;", p, "system P;"));
        // The rate goes on the third location, C, and only when there is one to parse; otherwise
        // the record stays as loaded.
        if (*costRate) doc->templates.front().locations[2].costRate = parseExpression(costRate, *doc, true);
        CompiledFixture f(std::move(doc));
        const Process& process = *f.system->processes[0];
        const Location& a = *process.locations[0];
        const Location& b = *process.locations[1];
        const Location& c = *process.locations[2];
        EXPECT_EQ(a.invariant->evaluate(*f.context), 1); // no invariant: true, and no text
        EXPECT_TRUE(a.invariantText.empty());
        EXPECT_EQ(a.costRate->evaluate(*f.context), 0);
        EXPECT_EQ(a.exponentialRate, nullptr);
        EXPECT_FALSE(a.urgent || a.committed);
        // An invariant over a clock becomes a ClockExpr, which is how the tests tell a clock
        // constraint from an ordinary expression.
        EXPECT_NE(dynamic_cast<ClockExpr*>(b.invariant.get()), nullptr);
        EXPECT_EQ(b.invariantText.str(), "x <= 5");
        EXPECT_TRUE(b.urgent);
        EXPECT_FALSE(b.committed);
        EXPECT_TRUE(c.committed);
        EXPECT_FALSE(c.urgent);
        ASSERT_NE(c.exponentialRate, nullptr);
        // Evaluated for its effect: a floating-point result is left in the context, and the return
        // value is not used.
        c.exponentialRate->evaluate(*f.context);
        EXPECT_EQ(f.context->result, 3.0);
        // The fractional rate has no exact integer value to compare. What matters in that run is
        // the flag checked next.
        if (std::string(costRate) != "2.5") {
            EXPECT_EQ(c.costRate->evaluate(*f.context), *costRate ? 2 : 0);
        }
        EXPECT_EQ(f.system->smcOnly, std::string(costRate) == "2.5") << costRate;
        EXPECT_EQ(f.compiler->currentLocation, nullptr);
    }
}

TEST(Declarations, GlobalStateVariablesAndStatisticalClocks) {
    struct Case {
        std::string model;
        bool globalState;
        bool smcOnly;
    };
    // Constants, clocks, channels, meta variables and template locals do not count as global
    // state. For clocks, 0.5 is not whole and 3e9 is whole but beyond 32 bits, so both need the
    // statistical engine; 2.0 is whole and does not.
    const Case cases[] = {
        {simple("const int k = 2; clock x; chan c; meta int m;"), false, false},
        {simple("int v;"), true, false},
        {simple("double d;"), true, false},
        {simple("bool flags[2];"), true, false},
        {model("", templ("P", "", "int local;"), "system P;"), false, false},
        {simple("clock x = 0.5;"), false, true},
        {simple("clock x = 3e9;"), false, true},
        {simple("clock x = 2.0;"), false, false},
        {simple("clock x = 2;"), false, false},
    };
    for (const Case& c : cases) {
        CompiledFixture f(c.model);
        EXPECT_EQ(f.system->hasGlobalStateVariables, c.globalState) << c.model;
        EXPECT_EQ(f.system->smcOnly, c.smcOnly) << c.model;
    }
}

TEST(Processes, InstancesOfSetsAndTheirParameters) {
    CompiledFixture f(readFixture("process_set.xml"));
    std::vector<std::string> names;
    for (const ProcessPtr& p : f.system->processes) names.push_back(p->name);
    // The last parameter of a process set turns fastest. This is the opposite of edge selects and
    // chart parameters, where the first one does.
    EXPECT_EQ(names, (std::vector<std::string>{"P(0,0)", "P(0,1)", "P(1,0)", "P(1,1)"}));
    EXPECT_EQ(f.value("P(1,0).own"), 1);
    EXPECT_EQ(f.value("P(1,1).own"), 2);
    // Index 2 is P(1,0) in the order above, hence the argument values 1 and 0.
    const ProcessPtr& p = f.system->processes[2];
    ASSERT_EQ(p->arguments.size(), 2u);
    EXPECT_EQ(p->arguments[0].parameter, "i");
    EXPECT_EQ(p->arguments[0].value, "1");
    EXPECT_EQ(p->arguments[1].value, "0");
    EXPECT_TRUE(p->arguments[0].constant);
    EXPECT_FALSE(p->arguments[0].byReference);
    // The location expression gives the id of the process's current location.
    for (const ProcessPtr& q : f.system->processes)
        EXPECT_EQ(q->locationExpression->evaluate(*f.context), static_cast<int32_t>(q->initialLocation->id));
}

TEST(Processes, ReferenceParametersAndPriorities) {
    CompiledFixture f(
        model("int x, y; int arr[2]; chan c[3];",
              templ("P", "int &amp;r, const int v, int &amp;a[2], chan &amp;ch", "") + templ("Q", "", ""),
              "P1 = P(y, 3, arr, c[2]);\nsystem P1 &lt; Q;"));
    ASSERT_EQ(f.system->processes.size(), 2u);
    const ProcessPtr& p = f.system->processes[0];
    ASSERT_EQ(p->arguments.size(), 4u);
    // A reference argument is recorded by the name of what it refers to, a value argument by its
    // value.
    EXPECT_EQ(p->arguments[0].value, "y");
    EXPECT_TRUE(p->arguments[0].byReference);
    EXPECT_EQ(p->arguments[1].value, "3");
    EXPECT_EQ(p->arguments[2].value, "arr");
    EXPECT_EQ(p->arguments[3].value, "c[2]");
    // The process written on the lower side of the system line gets the smaller priority number.
    EXPECT_LT(f.system->processes[0]->priority, f.system->processes[1]->priority);
}

TEST(Processes, SetMembersShareTheSetsPriority) {
    CompiledFixture f(model("", templ("P", "const int[0,1] i", "") + templ("Q", "", ""), "system Q &lt; P;"));
    ASSERT_EQ(f.system->processes.size(), 3u);
    // Processes follow the order of the system line, so Q is at 0 and the two members of P are at
    // 1 and 2.
    EXPECT_EQ(f.system->processes[0]->name, "Q");
    EXPECT_EQ(f.system->processes[1]->priority, f.system->processes[2]->priority);
    EXPECT_GT(f.system->processes[1]->priority, f.system->processes[0]->priority);
}

// Copies the select values bound to an edge, one vector per contributing edge in list order. For
// an edge through a branch point the last vector belongs to the edge into that point.
std::vector<std::vector<int32_t>> bindingsOf(const Edge& e) {
    std::vector<std::vector<int32_t>> out;
    for (const EdgeBinding& b : e.selectBindings) out.push_back(b.values);
    return out;
}

TEST(Edges, SelectsBranchPointsActionsAndGuards) {
    // The first edge has 2 * 3 = 6 select combinations. The second selects from 2 to 1, an empty
    // range, and so yields no edge at all.
    const std::string p = templ(
        "P", "", "",
        edge("P", {{"select", "i : int[0,1], j : int[0,2]"}, {"assignment", "v = i * 10 + j"}}, "go") +
            edge("P", {{"select", "k : int[2,1]"}}) + edge("P", {{"guard", "x &gt; 3 &amp;&amp; v == 2"}}));
    const std::string q = templ("Q", "", "", edge("Q", {{"guard", "v == 2"}}, "go"));
    auto doc = loadModel(model("clock x; int v;", p + q, "system P, Q;"));
    // An edge without an action name (the reader names such edges itself).
    doc->templates.front().edges.back().actname.clear();
    CompiledFixture f(std::move(doc));
    const auto& edges = f.system->processes[0]->pendingEdges;
    ASSERT_EQ(edges.size(), 7u); // six select combinations, none for the empty select range, one more
    std::vector<std::vector<int32_t>> values;
    for (size_t k = 0; k < 6; ++k) values.push_back(bindingsOf(*edges[k]).at(0));
    // The first select variable turns fastest, so position 3 holds i = 1 and j = 1, and the update
    // below stores 1 * 10 + 1 = 11.
    EXPECT_EQ(values, (std::vector<std::vector<int32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}));
    edges[3]->update->evaluate(*f.context);
    EXPECT_EQ(f.value("v"), 11);
    // Actions: named ones share numbers across processes; unnamed ones are -2.
    const auto& other = f.system->processes[1]->pendingEdges;
    EXPECT_EQ(edges[0]->action, other[0]->action);
    EXPECT_GE(edges[0]->action, 0);
    EXPECT_EQ(edges[6]->action, -2);
    EXPECT_EQ(f.system->actionCount, 2); // "go", then one more
    // A guard over a clock and an integer: the clock part alone is the clock guard.
    EXPECT_NE(dynamic_cast<ClockExpr*>(edges[6]->clockGuard.get()), nullptr);
    // A guard without clocks still yields a clock guard object: an ordinary expression with the
    // value 1, which restricts nothing.
    EXPECT_EQ(dynamic_cast<ClockExpr*>(other[0]->clockGuard.get()), nullptr);
    EXPECT_EQ(other[0]->clockGuard->evaluate(*f.context), 1);
    EXPECT_EQ(edges[6]->integerGuard->evaluate(*f.context), 0); // v == 2 fails, whatever the clock
}

TEST(Edges, SynchronisationsNameTheirPossibleChannels) {
    const std::string p = templ("P", "", "",
                                edge("P", {{"synchronisation", "c[i]!"}}) +
                                    edge("P", {{"synchronisation", "c[i]?"}}) + edge("P", {}));
    CompiledFixture f(model("chan a1, a2, a3; chan c[3]; int[0,2] i;", p, "system P;"));
    const auto& edges = f.system->processes[0]->pendingEdges;
    ASSERT_EQ(edges.size(), 3u);
    // a1 to a3 take the numbers 1 to 3 and c takes 4 to 6. With i from 0 to 2, c[i] can be any
    // number from 4 to 6.
    EXPECT_EQ(edges[0]->channelValues, (IntervalSet<int32_t>{{4, 6}}));
    // Receiving is the negated channel number, so the interval's ends change places as well.
    EXPECT_EQ(edges[1]->channelValues, (IntervalSet<int32_t>{{-6, -4}}));
    EXPECT_TRUE(edges[2]->channelValues.empty());
    // Channel numbers start at 1, which leaves 0 free to mean no synchronisation.
    EXPECT_EQ(edges[2]->sync->evaluate(*f.context), 0);
    f.variable("i")->setValue(*f.context, 1, nullptr);
    // With i = 1 the channel is 4 + 1 = 5, and the receiving edge gives -5.
    EXPECT_EQ(edges[0]->sync->evaluate(*f.context), 5);
    EXPECT_EQ(edges[1]->sync->evaluate(*f.context), -5);
}

TEST(Edges, BranchPointsGiveOneEdgePerBranch) {
    const std::string p =
        "<template><name>P</name><location id=\"a\"><name>A</name></location>"
        "<location id=\"b\"><name>B</name></location><branchpoint id=\"bp\"/><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"bp\"/>"
        "<label kind=\"select\">i : int[0,1]</label>"
        "<label kind=\"assignment\">v = v * 10 + 1</label></transition>"
        "<transition controllable=\"false\"><source ref=\"bp\"/><target ref=\"a\"/>"
        "<label kind=\"assignment\">v = v * 10 + 2</label><label kind=\"probability\">3</label></transition>"
        "<transition><source ref=\"bp\"/><target ref=\"b\"/>"
        "<label kind=\"probability\">0.5</label></transition>"
        "</template>";
    CompiledFixture f(model("int v;", p, "system P;"));
    const auto& edges = f.system->processes[0]->pendingEdges;
    // Two select values on the edge into the branch point times two branches make four edges.
    ASSERT_EQ(edges.size(), 4u);
    for (const EdgePtr& e : edges) {
        // The number is the same for both branches and both select values, so it does not tell the
        // branches apart.
        EXPECT_EQ(e->branchNumber, 1);
        // One binding is for the branch and one for the edge that led into the branch point, even
        // though the branch selects nothing.
        EXPECT_EQ(std::distance(e->selectBindings.begin(), e->selectBindings.end()), 2);
    }
    // The incoming update runs first.
    edges[0]->update->evaluate(*f.context);
    // From 0 the incoming update gives 1 and the branch's update gives 1 * 10 + 2 = 12. The other
    // order would give 21.
    EXPECT_EQ(f.value("v"), 12);
    // Branch by branch, and within each the select values of the edge into the branch point.
    EXPECT_EQ(edges[1]->target->name, "A");
    EXPECT_EQ(edges[2]->target->name, "B");
    // The branch's own binding comes first, so the select value i of the incoming edge is read
    // from the back.
    EXPECT_EQ(bindingsOf(*edges[2]).back(), (std::vector<int32_t>{0}));
    EXPECT_EQ(bindingsOf(*edges[3]).back(), (std::vector<int32_t>{1}));
    // Each branch keeps its own weight, integral or not, and the flags of the edge into the branch point.
    EXPECT_EQ(edges[0]->probability->evaluate(*f.context), 3);
    EXPECT_EQ(edges[1]->probability->evaluate(*f.context), 3);
    // As with an exponential rate, the fractional value is read from the context after evaluation.
    edges[2]->probability->evaluate(*f.context);
    EXPECT_EQ(f.context->result, 0.5);
    EXPECT_EQ(edges[0]->probabilityText.str(), "3");
    // Edges 0 and 1 come from the branch written as not controllable, yet they are controllable
    // like the edge that enters the branch point.
    for (const EdgePtr& e : edges) EXPECT_TRUE(e->controllable);
}

TEST(Priorities, ChannelPriorityRelations) {
    // Sets the switches for this one compilation and clears them before returning, so each block
    // below starts from the same state.
    auto compiled = [](const std::string& declarations, CompilerSwitches switches = {false, false, false}) {
        compilerSwitches() = switches;
        auto f = std::make_unique<CompiledFixture>(simple(declarations));
        compilerSwitches() = {false, false, false};
        return f;
    };
    {
        // Numbers follow the declaration, a = 1 to d = 4, and hasPriority(x, y) asks whether x
        // ranks above y. a and b share a level, so neither ranks above the other.
        auto f = compiled("chan a, b, c, d; chan priority a, b &lt; c;");
        const System& s = *f->system;
        EXPECT_TRUE(s.hasPriorities);
        EXPECT_TRUE(s.hasPriority(3, 1));
        EXPECT_TRUE(s.hasPriority(3, 2));
        EXPECT_FALSE(s.hasPriority(1, 2));
        EXPECT_FALSE(s.hasPriority(2, 1));
        EXPECT_FALSE(s.hasPriority(1, 3));
        EXPECT_FALSE(s.hasPriority(3, 4)); // no default: the unmentioned channel stays unrelated
        EXPECT_FALSE(s.hasPriority(4, 1));
    }
    {
        // Here the default level lies between a and c, so d, which no list names, ranks above a
        // and below c.
        auto f = compiled("chan a, b, c, d; chan priority a &lt; default &lt; c;");
        const System& s = *f->system;
        EXPECT_TRUE(s.hasPriority(3, 4)); // d takes the default level
        EXPECT_TRUE(s.hasPriority(4, 1));
        EXPECT_TRUE(s.hasPriority(3, 1));
    }
    {
        // Forced total order: a declaration without default puts its first channel above the default level.
        auto f = compiled("chan a, b; chan priority a &lt; b;", {false, false, true});
        const System& s = *f->system;
        EXPECT_TRUE(s.hasPriority(2, 1));
        // With one channel on each level every pair is ordered. Two channels on one level would be
        // refused under this switch.
        EXPECT_TRUE(s.priorityOrderTotal);
    }
}

TEST(Compile, SecondCompilationPutsHybridClocksOnTop) {
    auto doc = loadModel(readFixture("hybrid_clock.xml"));
    Compiler compiler(doc.get());
    std::shared_ptr<System> first = compiler.compile(0);
    auto clockIndex = [](const System& s, const std::string& name) {
        // The cast is unchecked, so the name must be that of an existing clock.
        return static_cast<ClockVariable&>(*s.findVariable(name)).clockIndex;
    };
    // Hybrid clocks are numbered downwards from the value given to compile(). Starting at 0, the
    // unsigned index wraps: 0 - 1 is 4294967295 for h and 0 - 2 is 4294967294 for g.
    EXPECT_EQ(clockIndex(*first, "h"), 4294967295u);
    EXPECT_EQ(clockIndex(*first, "g"), 4294967294u);
    const int32_t actions = first->actionCount;
    // The number of clocks is known only after a first compilation, which is why the model is
    // compiled twice. Here the total is 5: #t(0), #time, x, g and h.
    const uint64_t top = first->clocks.size() + first->hybridClocks.size();
    std::shared_ptr<System> second = compiler.compile(top);
    EXPECT_EQ(clockIndex(*second, "x"), 2u);
    // Now the count goes down from 5, so h gets 4 and g gets 3, directly above the ordinary clock
    // x at 2.
    EXPECT_EQ(clockIndex(*second, "h"), 4u);
    EXPECT_EQ(clockIndex(*second, "g"), 3u);
    // Compiling again with the same compiler does not start the action count afresh; it ends one
    // higher.
    EXPECT_EQ(second->actionCount, actions + 1);
    EXPECT_EQ(compiler.getCurrentScope(), compiler.rootScope);
}

TEST(Network, ProgressMeasuresAndGanttRows) {
    CompiledFixture f(model("clock x; int v;", templ("P", "", ""),
                            "system P;\nprogress { v &gt; 0 : v; v + 1; }\n"
                            "gantt { G(i : int[0,1], j : int[0,2]) : v == i -&gt; j;\n"
                            "H : for (k : int[0,3]) v == k -&gt; k, x &gt; 2 -&gt; 5; }"));
    const System& s = *f.system;
    // The values below all follow from v = 1: the guard v > 0 holds, the first measure is 1 and
    // the second is 1 + 1 = 2.
    f.variable("v")->setValue(*f.context, 1, nullptr);
    ASSERT_EQ(s.progressMeasures.size(), 2u);
    ASSERT_NE(s.progressMeasures[0].first, nullptr);
    EXPECT_EQ(s.progressMeasures[0].first->evaluate(*f.context), 1);
    EXPECT_EQ(s.progressMeasures[0].second->evaluate(*f.context), 1);
    EXPECT_EQ(s.progressMeasures[1].first, nullptr); // no guard
    EXPECT_EQ(s.progressMeasures[1].second->evaluate(*f.context), 2);

    // Chart parameters: the first turns fastest; each row's entries have the parameters replaced.
    std::vector<std::string> names;
    for (const GanttRow& row : s.ganttRows) names.push_back(row.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"G(0,0)", "G(1,0)", "G(0,1)", "G(1,1)", "G(0,2)", "G(1,2)", "H"}));
    for (size_t r = 0; r < 6; ++r) {
        ASSERT_EQ(s.ganttRows[r].values.size(), 1u);
        // Row r stands for i = r % 2 and j = r / 2. For r = 3 that is G(1,1), where v == i holds
        // with v = 1 and the entry's value is 1.
        EXPECT_EQ(s.ganttRows[r].values[0].first->evaluate(*f.context), r % 2 == 1 ? 1 : 0) << names[r];
        EXPECT_EQ(s.ganttRows[r].values[0].second->evaluate(*f.context), static_cast<int32_t>(r / 2))
            << names[r];
    }
    // An entry's select gives one item per value; a clock predicate stays a clock constraint.
    const GanttRow& h = s.ganttRows[6];
    // The select over k gives four items, and the entry on the clock x adds the fifth.
    ASSERT_EQ(h.values.size(), 5u);
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(h.values[k].first->evaluate(*f.context), k == 1 ? 1 : 0) << k;
        EXPECT_EQ(h.values[k].second->evaluate(*f.context), k) << k;
    }
    EXPECT_NE(dynamic_cast<ClockExpr*>(h.values[4].first.get()), nullptr);
    EXPECT_EQ(h.values[4].second->evaluate(*f.context), 5);
}

TEST(Network, IODeclarationsMarkTheChannelsOfTheirProcess) {
    // Unpacks a bit set into channel numbers: number id is bit id % 32 of word id / 32, so 40
    // would be bit 8 of the second word.
    auto channelSet = [](const std::vector<uint32_t>& bits) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 32 * bits.size(); ++id)
            if (bits[id / 32] & (1u << (id % 32))) ids.push_back(id);
        return ids;
    };
    const std::string xml = model("chan a, b, c;", templ("P", "const int[0,1] i", ""), "system P;");
    // Adds an input/output declaration straight to the document, with the channels given by name
    // and turned into identifier expressions.
    auto declare = [](Document& doc, const std::string& instance, std::vector<expression_t> arguments,
                      std::list<std::string> inputs, std::list<std::string> outputs,
                      std::list<expression_t> csp) {
        auto channel = [&](const std::string& name) {
            symbol_t s;
            // The result of resolve is not looked at, so the names passed in must be channels
            // declared globally.
            doc.globals.frame.resolve(name, s);
            return expression_t::createIdentifier(s);
        };
        iodecl_t& io = doc.addIODecl();
        io.instanceName = instance;
        io.param = std::move(arguments);
        for (const std::string& name : inputs) io.inputs.push_back(channel(name));
        for (const std::string& name : outputs) io.outputs.push_back(channel(name));
        io.csp = std::move(csp);
    };
    auto doc = loadModel(xml);
    declare(*doc, "P", {expression_t::createConstant(1)}, {"a"}, {"b", "c"}, {});
    // Here a channel is given by number: 3 is c, as the channels a, b and c are numbered from 1.
    declare(*doc, "P", {expression_t::createConstant(0)}, {}, {}, {expression_t::createConstant(3)});
    declare(*doc, "Q", {}, {"a"}, {}, {}); // no such process: nothing happens
    CompiledFixture f(std::move(doc));
    const Process& p0 = *f.system->findProcess("P(0)");
    const Process& p1 = *f.system->findProcess("P(1)");
    // The argument 1 picks the member P(1) of the set. Inputs go to channelSetA and outputs to
    // channelSetB, while P(0) is left untouched by this declaration.
    EXPECT_EQ(channelSet(p1.channelSetA), (std::vector<uint32_t>{1}));
    EXPECT_EQ(channelSet(p1.channelSetB), (std::vector<uint32_t>{2, 3}));
    EXPECT_TRUE(channelSet(p1.cspChannels).empty());
    EXPECT_TRUE(channelSet(p0.channelSetA).empty());
    EXPECT_EQ(channelSet(p0.cspChannels), (std::vector<uint32_t>{3}));

    // A number that names no channel is refused at its expression instead of marking a bit past the sets.
    for (int32_t number : {0, 4, 40, -1}) {
        auto refused = loadModel(xml);
        declare(*refused, "P", {expression_t::createConstant(0)}, {}, {},
                {expression_t::createConstant(number, position_t(8, 9))});
        Compiler compiler(refused.get());
        try {
            compiler.compile(0);
            ADD_FAILURE() << "no error for " << number;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), "$Channel_expected");
            EXPECT_EQ(e.position, position_t(8, 9));
        }
    }
}

// Chains of operators as long as the parser accepts recurse once per operator through the range analysis
// and the code generation; they must fit the stack, also in instrumented builds.
TEST(Compile, OperatorChainsAsDeepAsTheParserAccepts) {
    for (const char* op : {" + ", " &lt;? ", " - "}) {
        std::string chain = "v";
        // The loop adds 3989 operators to the first operand, so the chain has 3990 operands.
        for (int k = 1; k < 3990; ++k) chain += op + std::string("v");
        // Written out by hand because templ() has no place for an invariant. The ids Pa and Pb
        // must match those that edge() builds for P.
        const std::string p = "<template><name>P</name><location id=\"Pa\"><name>A</name>"
                              "<label kind=\"invariant\">x &lt;= " +
                              chain +
                              "</label></location><location id=\"Pb\"><name>B</name></location>"
                              "<init ref=\"Pa\"/>" +
                              edge("P", {{"guard", chain + " &gt;= 0"}, {"assignment", "v = " + chain}}) +
                              "</template>";
        // The same chain appears in a function body, the invariant, the guard and the update, so
        // each of these routes through the compiler meets the full depth.
        auto doc = loadModel(model("clock x; int[0,1] v; int f() { return " + chain + "; }", p, "system P;"));
        // Makes sure the parser really accepted the chain. The text after the condition is
        // evaluated only on failure, so front() is not called on an empty list.
        ASSERT_TRUE(doc->errors.empty()) << op << ": " << doc->errors.front().message;
        Compiler compiler(doc.get());
        EXPECT_NO_THROW(compiler.compile(0)) << op;
    }
}

TEST(Compile, GlobalUpdatesRunOnTheGlobalsAfterATrailingProcessSet) {
    // The template declares its own v, so an update resolved in the scope of the last process
    // would change the wrong variable.
    CompiledFixture f(model("int v, w; before_update { v = v + 1 } after_update { w = v * 2, v = 0 }",
                            templ("P", "const int[0,1] i", "int v;"), "system P;"));
    ASSERT_NE(f.system->beforeUpdate, nullptr);
    ASSERT_NE(f.system->afterUpdate, nullptr);
    f.system->beforeUpdate->evaluate(*f.context);
    f.system->beforeUpdate->evaluate(*f.context);
    EXPECT_EQ(f.value("v"), 2);
    // The local v stays at 0 while the global one has counted to 2.
    EXPECT_EQ(f.value("P(0).v"), 0);
    f.system->afterUpdate->evaluate(*f.context);
    // The parts run from left to right: w becomes 2 * 2 = 4 before v is set to 0. The other order
    // would leave w at 0.
    EXPECT_EQ(f.value("w"), 4);
    EXPECT_EQ(f.value("v"), 0);
}

TEST(Compile, TheDocumentsFlagsReachTheSystem) {
    struct Case {
        std::string declarations;
        std::vector<std::pair<std::string, std::string>> labels;
        const char* flag; // the one flag expected set
    };
    // x < 3 is strict as well, but it is an upper bound and leaves the lower-bound flag false. The
    // same guard sets a flag once it stands beside an urgent channel or a broadcast receive.
    const Case cases[] = {
        {"", {{"guard", "x &lt; 3"}}, ""},
        {"", {{"guard", "x &gt; 3"}}, "strict lower bound"},
        {"urgent chan u;", {{"guard", "x &lt; 3"}, {"synchronisation", "u!"}}, "urgent clock guard"},
        {"broadcast chan b;", {{"guard", "x &lt; 3"}, {"synchronisation", "b?"}}, "broadcast receiver guard"},
    };
    for (const Case& c : cases) {
        CompiledFixture f(
            model("clock x; " + c.declarations, templ("P", "", "", edge("P", c.labels)), "system P;"));
        const System& s = *f.system;
        const std::string flag = c.flag;
        EXPECT_EQ(s.hasStrictLowerBounds, flag == "strict lower bound") << c.declarations;
        EXPECT_EQ(s.urgentClockGuards, flag == "urgent clock guard") << c.declarations;
        EXPECT_EQ(s.broadcastReceiverClockGuards, flag == "broadcast receiver guard") << c.declarations;
        EXPECT_FALSE(s.hasStrictInvariants || s.hasClockRates) << c.declarations;
    }
    // Strictness and rates in invariants are separate flags, and this one invariant contains both:
    // a strict bound on x and a rate of 2.
    const std::string p = "<template><name>P</name><location id=\"Pa\"><name>A</name>"
                          "<label kind=\"invariant\">x &lt; 5 &amp;&amp; x' == 2</label></location>"
                          "<init ref=\"Pa\"/></template>";
    CompiledFixture f(model("clock x;", p, "system P;"));
    EXPECT_TRUE(f.system->hasStrictInvariants);
    EXPECT_TRUE(f.system->hasClockRates);
}

TEST(Compile, NamesAfterATrailingProcessSetResolveGlobally) {
    CompiledFixture f(model("int v;", templ("P", "const int[0,1] i", "int v;"), "system P;"));
    // Compiling the members of P moves the scope into them. If it were not moved back to the root,
    // later names would be searched for inside the last process first.
    EXPECT_EQ(f.compiler->getCurrentScope(), f.compiler->rootScope);
    // Only the global v is set to 7, so reading 7 back shows that the name did not resolve to a
    // local v of P.
    f.variable("v")->setValue(*f.context, 7, nullptr);
    EXPECT_EQ(f.eval("v"), 7);
}

} // namespace
} // namespace kavrel::test
