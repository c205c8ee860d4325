/*
 * Parses template, system, instantiation and label texts with a builder that records its calls,
 * then compares the joined call string with the expected one. Expressions reach the builder
 * operands first and operator last, so x <= 5 reads id(x) nat(5) LE, and the strings fix the order
 * of calls as well as their arguments. Two tests send error-free texts through expectCalls; the
 * other two expect reported errors and check what is still called in spite of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parser/xml_recording_builder.h"

using kavrel::test::XmlRecordingBuilder;

namespace {

// Also records the progress and Gantt operations of the system part.
class SystemRecorder : public XmlRecordingBuilder {
public:
    // The flag tells the builder whether a second expression precedes the call: x : y; gives id(x)
    // id(y) progress(guard), while z; gives id(z) progress.
    void declProgress(bool guard) override { calls.push_back(guard ? "progress(guard)" : "progress"); }
    void ganttDeclStart(const char* name) override { calls.push_back(std::string("gantt(") + name + ")"); }
    void ganttDeclSelect(const char* name) override {
        calls.push_back(std::string("ganttSelect(") + name + ")");
    }
    void ganttDeclEnd() override { calls.push_back("ganttEnd"); }
    // For a bar without for, this call comes after the bar's two expressions and right before
    // barEnd. With for it comes first, so that barSelect and the expressions fall between bar and
    // barEnd.
    void ganttStart() override { calls.push_back("bar"); }
    void ganttEntrySelect(const char* name) override {
        calls.push_back(std::string("barSelect(") + name + ")");
    }
    void ganttEntryEnd() override { calls.push_back("barEnd"); }
};

struct PartCase {
    syntax_part_t part;
    bool newSyntax;
    const char* text;
    const char* calls;
};

// Takes only texts that must parse: the result has to be 0, the calls equal and the error list
// empty. Texts with expected errors need a loop of their own, as in ErrorsAndRecovery.
void expectCalls(const std::vector<PartCase>& cases) {
    for (const PartCase& c : cases) {
        SystemRecorder builder;
        // Makes S scan as a type name, which rows such as j : S rely on to get type:S.
        builder.typeNames = {"S"};
        EXPECT_EQ(parseText(c.text, &builder, c.newSyntax, c.part, ""), 0) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        for (const auto& e : builder.errors) ADD_FAILURE() << c.text << ": " << e.message;
    }
}

TEST(TemplateGrammar, TemplatesLocationsAndEdges) {
    // Some patterns recur in the expected strings. A type shared by a name list is doubled for
    // each name and dropped at the end: int a, b gives int dup, dup, pop around the names. Sync
    // directions are 0 for ?, 1 for ! and 2 for a bare channel in the old syntax. A comma list
    // joins to the left, so g1, g2, g3 gives g1 g2 AND g3 AND. The third argument of edge is true
    // for -> and false for -u->.
    expectCalls({
        {PART_PROCESS, true, "process P() { }", "proc(P) procEnd"},
        {PART_PROCESS, true, "process P(int &x) { state a; init a; }",
         "int param(&x) proc(P) state(a) init(a) procEnd"},
        // Invariant below rate; a body of only a rate has no invariant.
        {PART_PROCESS, true, "process P() { state a { x <= 5; 2 : 3 }, b { ; 1 }; init a; }",
         "proc(P) id(x) nat(5) LE nat(2) nat(3) FRACTION state(a,inv,rate) nat(1) state(b,rate) init(a) "
         "procEnd"},
        {PART_PROCESS, true,
         "process P() { int v; state a, b, c; branchpoint d; urgent b; commit c, a; urgent c; init a; }",
         "proc(P) int dup var(v) pop state(a) state(b) state(c) branchpoint(d) urgent(b) committed(c) "
         "committed(a) urgent(c) init(a) procEnd"},
        {PART_PROCESS, true,
         "process P() { state a, b, c; init a; "
         "trans a -> b { guard x > 1; sync c!; assign x = 0; }, -> c { }; }",
         "proc(P) state(a) state(b) state(c) init(a) edge(a,b,true,) id(x) nat(1) GT procGuard id(c) sync(1) "
         "id(x) nat(0) assign(ASSIGN) procUpdate edgeEnd(a,b) edge(a,c,true,) edgeEnd(a,c) procEnd"},
        // A short transition starts at the source of the nearest complete one, not at its target.
        {PART_PROCESS, true,
         "process P() { state A; init A; trans A -> B { }, -> C { }, D -u-> E { }, -u-> F { }; }",
         "proc(P) state(A) init(A) edge(A,B,true,) edgeEnd(A,B) edge(A,C,true,) edgeEnd(A,C) "
         "edge(D,E,false,) edgeEnd(D,E) edge(D,F,false,) edgeEnd(D,F) procEnd"},
        {PART_PROCESS, true,
         "process P() { state a; init a; "
         "trans a -> a { select i : int[0,3], j : S; sync c?; probability 2; }; }",
         "proc(P) state(a) init(a) edge(a,a,true,) nat(0) nat(3) boundedInt select(i) type:S select(j) "
         "id(c) sync(0) nat(2) procProb edgeEnd(a,a) procEnd"},
        // Old syntax: ';' between parameter groups, comma lists joined by a conjunction.
        {PART_MODEL, false,
         "process P(int a, b; const c) { state s { x < 3, y < 2 }; init s; "
         "trans s -> s { guard g1, g2, g3; sync c!; assign x := 0; }, -> s { }; } system P;",
         "int dup param(&a) dup param(&b) pop int(1) param(c) proc(P) id(x) nat(3) LT id(y) nat(2) LT AND "
         "state(s,inv) init(s) edge(s,s,true,) id(g1) id(g2) AND id(g3) AND procGuard id(c) sync(1) id(x) "
         "nat(0) assign(ASSIGN) procUpdate edgeEnd(s,s) edge(s,s,true,) edgeEnd(s,s) procEnd process(P) "
         "processListEnd done"},
        // Label texts of the XML format.
        {PART_SELECT, true, "i : int[0,1], j : S", "nat(0) nat(1) boundedInt select(i) type:S select(j)"},
        {PART_SYNC, true, "c[1]?", "id(c) nat(1) array sync(0)"},
        {PART_SYNC, false, "c", "id(c) sync(2)"},
        {PART_EXPONENTIAL_RATE, true, "1 : 2", "nat(1) nat(2) FRACTION"},
        {PART_INVARIANT, false, "x < 3, y < 2", "id(x) nat(3) LT id(y) nat(2) LT AND"},
        {PART_GUARD, false, "g1, g2", "id(g1) id(g2) AND procGuard"},
    });
}

TEST(TemplateGrammar, SystemInstancesAndPriorities) {
    // instBegin carries the number of parameters the new instance declares, and instEnd adds the
    // number of arguments passed: P(int &x) = T(a, b) gives 1 and 2. The priority step is called
    // for < and not for a comma, so A, B < C raises it once, between B and C.
    expectCalls({
        {PART_SYSTEM, true, "system A, B < C;",
         "process(A) process(B) incProcPriority process(C) processListEnd"},
        {PART_SYSTEM, true, "system A < B < C;",
         "process(A) incProcPriority process(B) incProcPriority process(C) processListEnd"},
        // Declarations and instantiations may stand before the system line of a system text.
        {PART_SYSTEM, true, "int v; P = T(); system P;",
         "int dup var(v) pop instBegin(P,0,T) instEnd(P,0,T,0) process(P) processListEnd"},
        {PART_INSTANTIATION, true, "P(int &x) = T(a, b);",
         "int param(&x) instBegin(P,1,T) id(a) id(b) instEnd(P,1,T,2)"},
        {PART_INSTANTIATION, true, "P() = T(); Q = T(1);",
         "instBegin(P,0,T) instEnd(P,0,T,0) instBegin(Q,0,T) nat(1) instEnd(Q,0,T,1)"},
        {PART_INSTANTIATION, false, "P = T(1);", "instBegin(P,0,T) nat(1) instEnd(P,0,T,1)"},
        {PART_DECLARATIONS, true, "chan priority a, b[1] < default;",
         "id(a) beginChanPriority id(b) nat(1) array addChanPriority(,) defaultChanPriority "
         "addChanPriority(<)"},
        {PART_SYSTEM, true, "system P; progress { x : y; z; }",
         "process(P) processListEnd id(x) id(y) progress(guard) id(z) progress"},
        {PART_SYSTEM, true,
         "system P; gantt { G1(i : int[0,2]) : x > i -> 1, for (j : int[0,1]) y == j -> 2; }",
         "process(P) processListEnd gantt(G1) nat(0) nat(2) boundedInt ganttSelect(i) id(x) id(i) GT nat(1) "
         "bar barEnd bar nat(0) nat(1) boundedInt barSelect(j) id(y) id(j) EQ nat(2) barEnd ganttEnd"},
        {PART_MODEL, true, "process T() { } P = T(); system P;",
         "proc(T) procEnd instBegin(P,0,T) instEnd(P,0,T,0) process(P) processListEnd done"},
    });
}

TEST(TemplateGrammar, ErrorsAndRecovery) {
    struct ErrorCase {
        syntax_part_t part;
        bool newSyntax;
        const char* text;
        // What parseText returns, separate from the error count: the model without a system line
        // gives -1, while the rows that recover give 0 although errors were reported.
        int result;
        const char* calls;
        size_t errors;
    };
    // Calls made before an error is met are not taken back. In the row with three errors, x +
    // leaves id(x) behind and the location is declared without inv or rate, guard x > 1 2 still
    // ends in procGuard, and assign + leaves no call at all.
    const std::vector<ErrorCase> cases = {
        // A whole model needs its system line; recovery then reaches the end of input.
        {PART_MODEL, true, "int x;", -1, "int dup var(x) pop", 1},
        // A new-syntax body needs its init.
        {PART_PROCESS, true, "process P() { state a; trans a -> a {}; }", 0, "proc(P) state(a) procEnd", 1},
        // A broken location body still declares the location; broken labels make no call.
        {PART_PROCESS, true,
         "process P() { state a { x + }; init a; trans a -> a { guard x > 1 2; assign + ; }; }", 0,
         "proc(P) id(x) state(a) init(a) edge(a,a,true,) id(x) nat(1) GT procGuard edgeEnd(a,a) procEnd", 3},
        {PART_SYSTEM, true, "system A, 1;", 0, "process(A) processListEnd", 1},
        // Garbage before the direction still hands the direction over.
        {PART_SYNC, true, "c d!", 0, "id(c) sync(1)", 1},
        // An old template header with errors still begins a template.
        {PART_MODEL, false, "process 1 { state s; init s; } system P;", 0,
         "proc(_) state(s) init(s) procEnd process(P) processListEnd done", 1},
    };
    for (const ErrorCase& c : cases) {
        SystemRecorder builder;
        EXPECT_EQ(parseText(c.text, &builder, c.newSyntax, c.part, ""), c.result) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        // Only the number is compared here, so this test does not depend on the wording of syntax
        // errors.
        EXPECT_EQ(builder.errors.size(), c.errors) << c.text;
    }
}

// A type error from process() is recorded and the system line goes on.
TEST(TemplateGrammar, RefusedProcessIsReportedAndTheLineContinues) {
    SystemRecorder builder;
    // The recorder answers the call written like this with an error. process(A) still appears
    // among the calls, so it is recorded although refused, and process(B) has to follow it.
    builder.refuse = "process(A)";
    EXPECT_EQ(parseText("system A, B;", &builder, true, PART_SYSTEM, ""), 0);
    EXPECT_EQ(builder.joined(), "process(A) process(B) processListEnd");
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].message, "refused");
}

} // namespace
