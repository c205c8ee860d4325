// Read and write sets: what each node contributes, the split by kind of variable, tested locations and
// their processes, the early stop of usesClocks, and the interval set helpers.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"
#include "tests/runtime/test_program_leaf.h"

namespace {

using rtest::constant;
using Set = IntervalSet<int32_t>;

// Variables: clocks #t(0)=0, #time=1, x=2, y=3 (clock indices equal to their numbers), a[0..4] = 4..8,
// i = 9, then the location variables of P.A, Q.A and R.A, for processes 0, 1, 2.
struct ReadWrite : ::testing::Test {
    System system;
    std::vector<ProcessPtr> processes;
    std::vector<VariablePtr> at;
    // The order of the calls fixes the numbers the tests write out: clocks 0 to 3, the cells of a,
    // i, and last the location variables 10 to 12.
    ReadWrite() {
        rtest::addClocks(system, {"x", "y"});
        for (int k = 0; k < 5; ++k) system.addStateVariable("a", 0, 9, 0, false);
        system.addStateVariable("i", 0, 4, 0, false);
        for (const char* name : {"P", "Q", "R"})
            processes.push_back(rtest::addProcess(system, name, {"A", "B"}));
        // Runs after all three processes exist and follows their order, so at[k] belongs to
        // process k.
        for (const ProcessPtr& p : processes)
            at.push_back(system.addLocationVariable(p->index, p->locations[0], false));
        setProgramAccessReader(readTestProgram);
    }
    // The reader outlives the system, so it is taken back here and does not leak into other tests.
    // Tests that replace it rely on this too.
    ~ReadWrite() override { setProgramAccessReader(nullptr); }
    // Reads come first and writes second. With one argument the expression writes nothing.
    static ExpressionPtr program(Set reads, Set writes = {}) {
        return std::make_shared<ProgramExpression>(std::move(reads), std::move(writes));
    }
    int32_t numberOf(size_t process) const { return at[process]->number; }
    // A location id is a different number from that of the location variable. Program sets hold
    // variable numbers, while readLocations holds ids, and the visitor translates between them.
    int32_t idOf(size_t process) const { return static_cast<int32_t>(processes[process]->locations[0]->id); }
};

TEST_F(ReadWrite, ProgramSetsAreSplitByKind) {
    ReadWriteVisitor v(&system);
    // a[i]: the cells 4..8 of a, then i (9) joins them; plus clock x, R's location and numbers outside
    // every set.
    program({{2, 2}, {4, 8}, {numberOf(2), numberOf(2)}, {500, 501}}, {{3, 3}, {6, 6}})->accept(v);
    // The numbers 500 and 501 belong to no variable and are dropped without an error.
    EXPECT_EQ(v.readVariables, (Set{{4, 8}}));
    system.variables[9]->accept(v);
    // 9 touches the interval {4, 8}, so the two fuse into one instead of standing side by side.
    EXPECT_EQ(v.readVariables, (Set{{4, 9}}));
    EXPECT_EQ(v.readClocks, (Set{{2, 2}}));
    EXPECT_EQ(v.writtenVariables, (Set{{6, 6}}));
    EXPECT_EQ(v.writtenClocks, (Set{{3, 3}}));
    // The read set held the number of R's location variable; the result holds the id of the
    // location it tests.
    EXPECT_EQ(v.readLocations, (Set{{idOf(2), idOf(2)}}));
    v.reset();
    EXPECT_TRUE(v.readVariables.empty() && v.readClocks.empty() && v.writtenVariables.empty() &&
                v.writtenClocks.empty() && v.readLocations.empty());

    // Without a bytecode machine the sets cannot be known: refused, not guessed.
    setProgramAccessReader(nullptr);
    // Throwing matters because an empty set would claim that the program reads and writes nothing.
    EXPECT_THROW(program({{4, 4}})->accept(v), Bug);
}

TEST_F(ReadWrite, ConstraintNodesReadClocksButNeverTheReferenceClock) {
    ReadWriteVisitor v(&system);
    struct Case {
        const char* name;
        ExpressionPtr node;
        Set clocks, variables;
    };
    // SumExpr takes its terms through addTerm, so it cannot be built inside a table row as the
    // binary nodes are.
    auto sumOf = [](ExpressionPtr a, ExpressionPtr b) {
        auto s = std::make_shared<SumExpr>();
        s->addTerm(std::move(a));
        s->addTerm(std::move(b));
        return s;
    };
    // Clock 0 is the reference clock: x - 0 and 0 - y each give one clock. In the clock term row
    // the bound expression reads nothing; the sets come from the ranges handed to the term, {2, 2}
    // going to the clocks and {5, 9} to the variables.
    const std::vector<Case> cases = {
        {"x - 0", std::make_shared<SimpleConstraintExpr>(2, 0, dbm::boundLE(3)), {{2, 2}}, {}},
        {"0 - y", std::make_shared<SimpleConstraintExpr>(0, 3, dbm::boundLE(0)), {{3, 3}}, {}},
        {"sup over x and y",
         std::make_shared<ClockSupExpr>(program({{9, 9}}), Set{{2, 3}}),
         {{2, 3}},
         {{9, 9}}},
        {"inf over y", std::make_shared<ClockInfExpr>(constant(3), Set{{3, 3}}), {{3, 3}}, {}},
        {"clock term reads what its bound reads",
         std::make_shared<ClockExpr>(
             ClockTerm(constant(2), constant(0), program({}), false, {{2, 2}}, {}, {0, 9}, {{2, 2}, {5, 9}})),
         {{2, 2}},
         {{5, 9}}},
        {"double bound on x - 0",
         std::make_shared<DoubleClockExpr>(constant(2), constant(0), program({{4, 4}}), false, false),
         {{2, 2}},
         {{4, 4}}},
        {"operands of and, or, sum and product",
         std::make_shared<AndExpr>(
             std::make_shared<OrExpr>(program({{4, 4}}), program({{6, 6}})),
             sumOf(std::make_shared<Product>(program({{8, 8}}), constant(2)), program({{2, 2}}))),
         {{2, 2}},
         {{4, 4}, {6, 6}, {8, 8}}},
        {"a clock variable itself", system.variables[3], {{3, 3}}, {}},
        {"a state variable itself", system.variables[9], {}, {{9, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One visitor serves all rows, and the sets are compared exactly, so collectReadClocks has
        // to start from empty sets. Otherwise the 9 read in the sup row would still be there in
        // the inf row.
        EXPECT_EQ(collectReadClocks(v, *c.node), c.clocks);
        EXPECT_EQ(v.readVariables, c.variables);
        EXPECT_TRUE(v.writtenVariables.empty());
    }
}

TEST_F(ReadWrite, UsesClocksStopsBeforeTheBound) {
    ReadWriteVisitor v(&system);
    // Clock 3 settles the question by itself, which lets usesClocks return before it comes to the
    // bound.
    DoubleClockExpr onX(constant(3), constant(0), program({{9, 9}}), false, false);
    EXPECT_TRUE(v.usesClocks(onX));
    EXPECT_TRUE(v.readVariables.empty()); // the bound was not visited
    // Collecting has no early stop, so now the bound is visited and variable 9 appears.
    collectReadClocks(v, onX);
    EXPECT_EQ(v.readVariables, (Set{{9, 9}}));

    // Both sides are the reference clock, which does not count, so the bound has to be searched
    // before the answer can be false.
    DoubleClockExpr noClock(constant(0), constant(0), program({{9, 9}}), false, false);
    EXPECT_FALSE(v.usesClocks(noClock));
    EXPECT_EQ(v.readVariables, (Set{{9, 9}}));
    DoubleClockExpr clockInBound(constant(0), constant(0), program({{2, 2}}), false, false);
    // The clock is found in the bound alone: number 2 in its read set is x.
    EXPECT_TRUE(v.usesClocks(clockInBound));
}

TEST_F(ReadWrite, TestedLocationsGiveTheirProcessesOncePerReset) {
    ReadWriteVisitor v(&system);
    at[2]->accept(v);
    EXPECT_EQ(v.readLocations, (Set{{idOf(2), idOf(2)}}));
    // The first call derives the process set from the locations read so far and keeps it until
    // reset.
    EXPECT_EQ(v.getReadProcesses(), (Set{{2, 2}}));
    at[0]->accept(v); // without a reset the process set stays as it was
    EXPECT_TRUE(intervalsContain(v.readLocations, idOf(0)));
    EXPECT_EQ(v.getReadProcesses(), (Set{{2, 2}}));
    v.reset();
    at[0]->accept(v);
    at[1]->accept(v);
    // Processes 0 and 1 are neighbours and are stored as one interval.
    EXPECT_EQ(v.getReadProcesses(), (Set{{0, 1}}));
    // Location variables reached through a program's read set count the same.
    v.reset();
    program({{numberOf(1), numberOf(2)}})->accept(v);
    EXPECT_EQ(v.getReadProcesses(), (Set{{1, 2}}));
}

TEST_F(ReadWrite, EdgesAreReadInOrderAndTheUpdateOnlyWhenAsked) {
    ProcessPtr p = processes[0];
    // The program passed here is the synchronisation expression, reading variable 5. The null
    // guard is replaced two lines below.
    EdgePtr e = rtest::addEdge(*p, 0, 1, program({{5, 5}}), nullptr);
    e->clockGuard = std::make_shared<SimpleConstraintExpr>(2, 0, dbm::boundLE(3));
    e->integerGuard = program({{4, 4}});
    e->update = program({{7, 7}}, {{3, 3}, {8, 8}});
    ReadWriteVisitor v(&system);
    v.visitEdge(*e, false);
    // 4 comes from the integer guard and 5 from the synchronisation. The update's 7 is absent, as
    // are its writes.
    EXPECT_EQ(v.readVariables, (Set{{4, 5}}));
    EXPECT_EQ(v.readClocks, (Set{{2, 2}}));
    EXPECT_TRUE(v.writtenVariables.empty());
    v.visitEdge(*e, true);
    // 7 does not touch 5, so it stays an interval of its own.
    EXPECT_EQ(v.readVariables, (Set{{4, 5}, {7, 7}}));
    EXPECT_EQ(v.writtenVariables, (Set{{8, 8}}));
    // The update's write set {3, 3}, {8, 8} is split by kind: 3 is clock y, 8 a cell of a.
    EXPECT_EQ(v.writtenClocks, (Set{{3, 3}}));
}

// A conjunction of many rate equations nests deeply; every operand must be visited once, not once per
// enclosing node (which doubles the work at each level).
TEST_F(ReadWrite, NestedOperandsAreVisitedOnce) {
    // Static, so the lambda below can count without a capture and still be passed as a plain
    // function.
    static int visits = 0;
    setProgramAccessReader([](const ProgramExpression& p) {
        ++visits;
        return readTestProgram(p);
    });
    using Nest = ExpressionPtr (*)(ExpressionPtr inner, ExpressionPtr leaf);
    struct Case {
        const char* name;
        Nest nest;
        // Leaves that one level adds to the nest. It is 0 for the negation, which ignores its
        // second argument.
        int leavesPerLevel;
    };
    const Case cases[] = {
        {"and",
         [](ExpressionPtr a, ExpressionPtr b) -> ExpressionPtr { return std::make_shared<AndExpr>(a, b); },
         1},
        {"or",
         [](ExpressionPtr a, ExpressionPtr b) -> ExpressionPtr { return std::make_shared<OrExpr>(b, a); }, 1},
        {"product",
         [](ExpressionPtr a, ExpressionPtr b) -> ExpressionPtr { return std::make_shared<Product>(a, b); },
         1},
        {"comma",
         [](ExpressionPtr a, ExpressionPtr b) -> ExpressionPtr {
             return std::make_shared<CommaExpression>(a, b);
         },
         1},
        {"not",
         [](ExpressionPtr a, ExpressionPtr) -> ExpressionPtr { return std::make_shared<NotExpression>(a); },
         0},
        {"sum",
         [](ExpressionPtr a, ExpressionPtr b) -> ExpressionPtr {
             auto s = std::make_shared<SumExpr>();
             s->addTerm(std::move(a));
             s->addTerm(std::move(b));
             return s;
         },
         1},
    };
    // If every level visited its operands twice, the innermost leaf alone would be visited 2^16 =
    // 65536 times; the correct total is 17.
    constexpr int depth = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpressionPtr e = program({{4, 4}});
        // The leaves run through 5, 6, 7, 8, 4 and again, so 16 levels cover 4 to 8 and the union
        // must be {4, 8}.
        for (int level = 1; level <= depth; ++level) e = c.nest(e, program({{4 + level % 5, 4 + level % 5}}));
        ReadWriteVisitor v(&system);
        visits = 0;
        e->accept(v);
        // One visit for the innermost leaf plus those added per level: 1 + 16 = 17, or 1 for the
        // negation.
        EXPECT_EQ(visits, 1 + depth * c.leavesPerLevel);
        EXPECT_EQ(v.readVariables, (c.leavesPerLevel != 0 ? Set{{4, 8}} : Set{{4, 4}}));
    }
}

TEST(IntervalSets, UnionMergeIntersectAndInsert) {
    struct Case {
        Set a, b;
        bool intersect;
        // The results of unionOfIntervals, which orders values as signed, and of mergeIntervals,
        // which orders them as unsigned. They differ only in the last row.
        Set unionSigned, mergeUnsigned;
    };
    // In the first row 3 and 4 touch without overlapping: the sets do not intersect, yet their
    // union is the single interval {1, 6}.
    const std::vector<Case> cases = {
        {{{1, 3}}, {{4, 6}}, false, {{1, 6}}, {{1, 6}}},
        {{{1, 3}}, {{3, 9}}, true, {{1, 9}}, {{1, 9}}},
        {{{1, 3}}, {}, false, {{1, 3}}, {{1, 3}}},
        {{}, {{1, 3}}, false, {{1, 3}}, {{1, 3}}},
        {{{1, 2}, {10, 12}, {20, 30}},
         {{5, 6}, {25, 25}},
         true,
         {{1, 2}, {5, 6}, {10, 12}, {20, 30}},
         {{1, 2}, {5, 6}, {10, 12}, {20, 30}}},
        {{{1, 2}, {10, 12}, {40, 50}},
         {{4, 8}, {14, 30}},
         false,
         {{1, 2}, {4, 8}, {10, 12}, {14, 30}, {40, 50}},
         {{1, 2}, {4, 8}, {10, 12}, {14, 30}, {40, 50}}},
        // Signed, -1 touches 0; unsigned, -1 is the largest value and stays apart.
        {{{-1, -1}}, {{0, 5}}, false, {{-1, 5}}, {{0, 5}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(intervalsIntersect(c.a, c.b), c.intersect);
        // The answer must not depend on which set comes first.
        EXPECT_EQ(intervalsIntersect(c.b, c.a), c.intersect);
        EXPECT_EQ(unionOfIntervals(c.a, c.b), c.unionSigned);
        EXPECT_EQ(mergeIntervals(c.a, c.b), c.mergeUnsigned);
    }

    Set s{{1, 4}, {6, 9}};
    // 5 fills the gap between 4 and 6, so both neighbours join into one interval.
    addInterval(s, 5, 5);
    EXPECT_EQ(s, (Set{{1, 9}}));
    EXPECT_EQ(intervalValueCount(s), 9u);
    EXPECT_TRUE(intervalsSubset({{2, 3}, {9, 9}}, s));
    // 10 is one past the end of {1, 9}; one interval outside is enough to fail.
    EXPECT_FALSE(intervalsSubset({{2, 3}, {10, 10}}, s));
    EXPECT_TRUE(intervalsSubset({}, {}));
}

} // namespace
