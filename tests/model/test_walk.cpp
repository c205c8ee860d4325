// The document walk: the fixed order of Document::accept and the dispatch of frame symbols by type.
#include "model/document.h"
#include "model/systemvisitor.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace ZOLT;
using kavrel::test::prim;

namespace {

// The range spans -32768..32767 with constant bounds. Its kind is a range and INT sits one level
// down, so the walk has to look through it to treat the symbol as an integer variable.
type_t intType() {
    return type_t::createRange(prim(INT), expression_t::createConstant(-32768),
                               expression_t::createConstant(32767));
}

// Writes one line per visit, naming the record by its symbol where it has one.
class Recorder : public SystemVisitor {
public:
    // Each overridden callback appends one line, so comparing the whole vector checks order,
    // omissions and repeated visits at once.
    std::vector<std::string> seen;
    // Compared with the template's symbol name in visitTemplateBefore. It must be set before
    // accept runs.
    std::string skip; // the name of a template to skip

    void visitSystemBefore(Document*) override { seen.push_back("before"); }
    void visitSystemAfter(Document*) override { seen.push_back("after"); }
    void visitVariable(variable_t& v) override { seen.push_back("variable " + v.uid.getName()); }
    // The line is recorded before the answer is given, so a skipped template still leaves its
    // "template" line. Returning false makes the walk pass over the contents and the matching
    // "end" line.
    bool visitTemplateBefore(template_t& t) override {
        seen.push_back("template " + t.uid.getName());
        return t.uid.getName() != skip;
    }
    void visitTemplateAfter(template_t& t) override { seen.push_back("end " + t.uid.getName()); }
    void visitLocation(location_t& l) override { seen.push_back("location " + l.uid.getName()); }
    // Edges are told apart by their number in the template, which starts at 0: P's two edges give
    // "edge 0" and "edge 1". Messages, updates and conditions are written the same way.
    void visitEdge(edge_t& e) override { seen.push_back("edge " + std::to_string(e.nr)); }
    void visitInstance(instance_t& i) override { seen.push_back("instance " + i.uid.getName()); }
    void visitProcess(instance_t& p) override { seen.push_back("process " + p.uid.getName()); }
    void visitFunction(function_t& f) override { seen.push_back("function " + f.uid.getName()); }
    void visitTypeDef(symbol_t s) override { seen.push_back("typedef " + s.getName()); }
    void visitIODecl(iodecl_t& d) override { seen.push_back("io " + d.instanceName); }
    // The measure is not named, so two of them would leave identical lines.
    void visitProgressMeasure(progress_t&) override { seen.push_back("progress"); }
    void visitGanttChart(gantt_t& g) override { seen.push_back("gantt " + g.name); }
    // The line's number is used because System gives the name L0 or L1 to a frame symbol and does
    // not set a uid on the record itself.
    void visitInstanceLine(instance_line_t& l) override {
        seen.push_back("line " + std::to_string(l.instanceNr));
    }
    void visitMessage(message_t& m) override { seen.push_back("message " + std::to_string(m.nr)); }
    void visitCondition(condition_t& c) override { seen.push_back("condition " + std::to_string(c.nr)); }
    void visitUpdate(update_t& u) override { seen.push_back("update " + std::to_string(u.nr)); }
};

using Lines = std::vector<std::string>;

// The opening and closing calls do not depend on there being anything to visit.
TEST(Walk, EmptyDocumentGetsOnlyTheFrameCalls) {
    Document document;
    Recorder recorder;
    document.accept(recorder);
    EXPECT_EQ(recorder.seen, (Lines{"before", "after"}));
}

// The globals mix symbols that must produce a line with symbols that must not. Expected lines
// follow the order of declaration, and prefixes, arrays and records all count as variables.
TEST(Walk, GlobalSymbolsAreDispatchedByTheKindOfTheirType) {
    Document document;
    declarations_t& globals = document.globals;
    globals.addVariable(intType().createPrefix(CONSTANT), "N", expression_t::createConstant(3), position_t());
    globals.addVariable(type_t::createArray(intType(), intType()), "a", expression_t(), position_t());
    globals.frame.addSymbol("T", type_t::createTypeDef("T", intType()), position_t());
    globals.addVariable(type_t::createRecord({intType()}, {"f"}), "r", expression_t(), position_t());
    // An integer type is not enough to be visited as a variable: the symbol is added without a
    // record to hand to the visitor, and the expected list has no line for it.
    globals.frame.addSymbol("noRecord", intType(), position_t()); // e.g. a parameter
    // addFunction stores the new record's address through its last argument, so a pointer variable
    // is needed even though the test does not read it afterwards.
    function_t* external = nullptr;
    // External functions have a kind of their own, and the walk passes them by: "f" is expected
    // below, "ext" is not.
    globals.addFunction(type_t::createExternalFunction(prim(VOID_TYPE), {}, {}), "ext", position_t(),
                        external);
    function_t* function = nullptr;
    globals.addFunction(type_t::createFunction(prim(VOID_TYPE), {}, {}), "f", position_t(), function);
    globals.addVariable(prim(CLOCK), "x", expression_t(), position_t());
    globals.addVariable(prim(CHANNEL).createPrefix(URGENT), "c", expression_t(), position_t());
    globals.addVariable(prim(DOUBLE), "d", expression_t(), position_t());
    // A branchpoint symbol has no callback in the walk, so it must leave no line.
    globals.frame.addSymbol("b", prim(BRANCHPOINT), position_t());

    Recorder recorder;
    document.accept(recorder);
    EXPECT_EQ(recorder.seen, (Lines{"before", "variable N", "variable a", "typedef T", "variable r",
                                    "function f", "variable x", "variable c", "variable d", "after"}));
}

// Two automata, one chart and one dynamic template; instances and processes whose symbols interleave
// differently from the order of the document's lists.
struct System {
    // The three pointers below refer to records owned by this document. Copying a System would
    // leave the copy's pointers aimed at the original's records.
    Document document;
    template_t* first;
    template_t* second;
    template_t* chart;

    System() {
        frame_t parameters = frame_t::createFrame();
        parameters.addSymbol("p", intType(), position_t()); // a parameter has no record
        first = &document.addTemplate("P", parameters, position_t(), true, "", "");
        first->addVariable(intType(), "v", expression_t(), position_t());
        first->addLocation("idle", expression_t(), expression_t(), position_t());
        symbol_t busy = first->addLocation("busy", expression_t(), expression_t(), position_t()).uid;
        // The added prefix puts COMMITTED above the location kind. The walk must look through it,
        // since "location busy" is still expected.
        busy.setType(busy.getType().createPrefix(COMMITTED));
        first->addBranchpoint("bp", position_t());
        first->addEdge(first->locations[0].uid, busy, false, "");
        first->addEdge(busy, first->locations[0].uid, false, "");

        second = &document.addTemplate("Q", frame_t::createFrame(), position_t(), true, "", "");
        second->addLocation("l", expression_t(), expression_t(), position_t());

        chart = &document.addTemplate("S", frame_t::createFrame(), position_t(), false, "", "");
        symbol_t lines[2];
        // Lines are reached through the chart's frame, so each record needs a symbol that carries
        // its address. The symbols are kept in an array because messages, conditions and updates
        // refer to lines by symbol.
        for (int i = 0; i < 2; ++i) {
            instance_line_t& line = chart->addInstanceLine();
            lines[i] =
                chart->frame.addSymbol("L" + std::to_string(i), prim(INSTANCE_LINE), position_t(), &line);
        }
        chart->addMessage(lines[0], lines[1], 1, false);
        chart->addMessage(lines[1], lines[0], 2, false);
        // The condition is added before the update, yet the walk is expected to show the update
        // first. The order between these groups therefore comes from accept and not from
        // insertion.
        chart->addCondition({lines[0]}, 3, false, true);
        chart->addUpdate(lines[1], 1, false);

        // An empty dynamic template still gets its own "template D" and "end D" pair, after the
        // ordinary templates.
        document.addDynamicTemplate("D", frame_t::createFrame(), position_t());

        // I1, its process, I2 and the process of Q are added alternately. Walking the lists one
        // after the other would give I1, I2, process I1, process Q; walking the global symbols
        // gives I1, process I1, I2, process Q.
        instance_t& i1 = document.addInstance("I1", *first, frame_t::createFrame(),
                                              {expression_t::createConstant(1)}, position_t());
        document.addProcess(i1, position_t());
        document.addInstance("I2", *first, frame_t::createFrame(), {expression_t::createConstant(2)},
                             position_t());
        document.addProcess(*second, position_t());
        // The I/O declaration, the progress measure and the chart are expected in this order after
        // all global symbols.
        document.addIODecl().instanceName = "io";
        document.globals.addProgress(expression_t(), expression_t::createConstant(1));
        gantt_t gantt;
        gantt.name = "g";
        document.globals.addGantt(std::move(gantt));
    }
};

// Two passes are checked: templates with their contents, then the global symbols, in which every
// template turns up again as an instance.
TEST(Walk, TemplatesThenInstancesAndProcessesInGlobalSymbolOrder) {
    System system;
    Recorder recorder;
    system.document.accept(recorder);
    const Lines expected = {
        "before",
        // the first automaton: its frame (the parameter has no record, the branchpoint is not visited)
        "template P", "variable v", "location idle", "location busy", "edge 0", "edge 1", "end P",
        "template Q", "location l", "end Q",
        // the chart: lines from its frame, then messages, updates, conditions
        "template S", "line 0", "line 1", "message 0", "message 1", "update 0", "condition 0", "end S",
        "template D", "end D",
        // templates pass as instances; the second instance follows the first process
        "instance P", "instance Q", "instance S", "instance D", "instance I1", "process I1", "instance I2",
        "process Q", "io io", "progress", "gantt g", "after"};
    EXPECT_EQ(recorder.seen, expected);
}

TEST(Walk, ASkippedTemplateShowsNothingElseOfItself) {
    System system;
    Recorder recorder;
    recorder.skip = "S";
    system.document.accept(recorder);
    const Lines& seen = recorder.seen;
    const auto at = std::find(seen.begin(), seen.end(), "template S");
    // The assertion stops the test here if the line is missing, since the next check dereferences
    // the iterator after it.
    ASSERT_NE(at, seen.end());
    EXPECT_EQ(*(at + 1), "template D");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "end S"), 0);
    // S is the one template with messages, so a single "message 0" would prove that its contents
    // were walked.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "message 0"), 0);
    // The other templates and the skipped template's symbol (as an instance) are still seen.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "end Q"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "instance S"), 1);
}

// A visitor may change the records it is handed.
TEST(Walk, VisitorsMayRewriteRecords) {
    // Overriding a single callback also shows that the inherited visitTemplateBefore lets the walk
    // enter templates.
    struct Rewriter : SystemVisitor {
        void visitLocation(location_t& l) override { l.invariant = expression_t::createConstant(7); }
    } rewriter;
    System system;
    system.document.accept(rewriter);
    // Reading the value back through the document's own template shows that the visitor received
    // the stored record and not a copy. Index 1 is "busy", so the walk got past the first
    // location.
    EXPECT_EQ(system.first->locations[1].invariant.getIntValue(), 7);
}

} // namespace
