// Process analysis: edge lists, locality of locations and edges, urgent channels, clock sets, loop entries,
// and local clock bounds propagated backwards.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/clock_constraints.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"
#include "tests/runtime/test_program_leaf.h"

namespace {

using rtest::constant;
using Set = IntervalSet<int32_t>;

// Wraps a fixed read set in a ProgramExpression whose write set is empty. The analysis gets the
// set through the registered reader and needs no bytecode.
ExpressionPtr reads(Set s) {
    return std::make_shared<ProgramExpression>(std::move(s), Set{});
}
// The written set comes first here, while ProgramExpression takes the read set first, hence the
// swapped arguments. writes({{X, X}}, {{Y, Y}}) therefore stands for x := y: it writes clock 2 and
// reads clock 3.
ExpressionPtr writes(Set s, Set r = {}) {
    return std::make_shared<ProgramExpression>(std::move(r), std::move(s));
}
// Builds clock - 0 <= bound. The bound is given twice, as an expression and as the value range
// [bound, bound]. The two must agree, because the wide-range test below shows that the analysis
// counts values from the range.
ExpressionPtr upper(int32_t clock, int32_t bound) {
    return std::make_shared<ClockExpr>(ClockTerm(constant(clock), constant(0), constant(bound), false,
                                                 {{clock, clock}}, {}, {bound, bound}, {}));
}

// Clocks #t(0)=0, #time=1, x=2 (P's own), y=3; variables g=4 (global), n=5 (P's own), d (P's own double);
// channels 1..3 plain, 4 urgent, 5 urgent broadcast.
struct Net {
    System system;
    ProcessPtr p;
    int32_t d = 0;
    // These numbers follow from the order of the calls in the constructor: two built-in clocks
    // take 0 and 1, then x, y, g and n take 2 to 5. Adding a variable before n shifts them and
    // makes the read and write sets below mean something else.
    static constexpr int32_t X = 2, Y = 3, G = 4, N = 5;

    Net() {
        // The reader is shared by the whole program, not held by the system. It has to be set
        // before an analysis meets a ProgramExpression, since the visitor throws Bug without one.
        setProgramAccessReader(readTestProgram);
        rtest::addClocks(system, {"x", "y"});
        system.addStateVariable("g", 0, 9, 0, false);
        system.addStateVariable("n", 0, 9, 0, false);
        d = system.addFPVariable("d", 0.0, false)->number;
        // Channel numbers start at 1 in the order of adding, so this loop gives 1 to 3 and the
        // next two calls give 4 and 5.
        for (int k = 0; k < 3; ++k) system.addChannel(false, false, "c");
        system.addChannel(true, false, "u");
        system.addChannel(true, true, "ub");
        // Comes last because process() copies d into localDoubles; made before addFPVariable, the
        // process would own variable 0 instead.
        p = process({"A", "B", "C"});
    }
    // Also clears the reader that an enclosing Net has set. In the table tests the local Net of
    // one case ends before the next is built, and the new constructor sets the reader again. The
    // fixture's own p should not be analysed after such a loop.
    ~Net() { setProgramAccessReader(nullptr); }

    // The name is taken from the number of processes so far, so the first is P0 and the next P1.
    // Each process made here claims the same n, d and x as its own, which leaves g and y foreign
    // to it.
    ProcessPtr process(const std::vector<std::string>& names) {
        ProcessPtr q = rtest::addProcess(system, "P" + std::to_string(system.processes.size()), names);
        q->localVariables = {{N, N}};
        q->localDoubles = {{d, d}};
        q->localClocks = {{X, X}};
        return q;
    }
    // Puts the edge into pendingEdges and nowhere else; analyse later files it under edges,
    // outgoing and incoming. The numbers from and to index the locations of q and are not location
    // ids. Guards left out become constant 1, while a missing update stays null.
    static EdgePtr edge(Process& q, int from, int to, ExpressionPtr guard = nullptr, Set sync = {},
                        ExpressionPtr update = nullptr) {
        auto e = std::make_shared<Edge>();
        e->source = q.locations[static_cast<size_t>(from)];
        e->target = q.locations[static_cast<size_t>(to)];
        e->sync = constant(0);
        e->integerGuard = guard ? guard : constant(1);
        e->clockGuard = constant(1);
        // The sign gives the direction: {{4, 4}} sends on channel 4, {{-4, -4}} receives on it,
        // and an empty set makes the edge internal. The tests vary this set and leave sync at
        // constant 0.
        e->channelValues = std::move(sync);
        e->update = std::move(update);
        q.pendingEdges.push_back(e);
        return e;
    }
    Location& at(int k) { return *p->locations[static_cast<size_t>(k)]; }
};

// Net is a plain struct beside the gtest base, so a test can use the fixture's members directly or
// build further Nets of its own, one per table row.
struct Analysis : ::testing::Test, Net {};

TEST_F(Analysis, LocationsDependOnlyOnLocals) {
    struct Case {
        const char* name;
        // Runs on a new Net before analyse, which reads the invariants, rates and edges set here.
        std::function<void(Net&)> build;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"own clock and variable",
         [](Net& t) {
             t.at(0).invariant = reads({{X, X}, {N, N}});
         },
         true},
        {"own double",
         [](Net& t) {
             t.at(0).invariant = reads({{t.d, t.d}});
         },
         true},
        {"global variable",
         [](Net& t) {
             t.at(0).invariant = reads({{G, G}});
         },
         false},
        {"another clock",
         [](Net& t) {
             // Clock 3 lies outside localClocks {2, 2}, so a foreign clock counts like a global
             // variable.
             t.at(0).invariant = reads({{Y, Y}});
         },
         false},
        {"exponential rate reading a global",
         [](Net& t) {
             t.at(0).exponentialRate = reads({{G, G}});
         },
         false},
        {"any clock rate", [](Net& t) { t.at(0).addRate(constant(X), constant(1)); }, false},
        {"committed skips the location checks",
         [](Net& t) {
             t.at(0).committed = true;
             // The same invariant gave false above; on a committed location it is not looked at.
             t.at(0).invariant = reads({{G, G}});
         },
         true},
        {"urgent skips them too",
         [](Net& t) {
             t.at(0).urgent = true;
             t.at(0).addRate(constant(X), constant(1));
         },
         true},
        {"internal edge reading a global",
         [](Net& t) {
             edge(*t.p, 0, 1, reads({{G, G}}));
         },
         false},
        {"sending edge reading a global",
         [](Net& t) {
             edge(*t.p, 0, 1, reads({{G, G}}), {{1, 1}});
         },
         false},
        {"receiving edge reading a global",
         [](Net& t) {
             // The guard of a receiving edge does not count against the location, unlike that of a
             // sending or internal edge.
             edge(*t.p, 0, 1, reads({{G, G}}), {{-1, -1}});
         },
         true},
        {"edge of a committed location",
         [](Net& t) {
             t.at(0).committed = true;
             // Being committed lifts the checks on the invariant and the rates, not those on the
             // outgoing edges.
             edge(*t.p, 0, 1, reads({{G, G}}));
         },
         false},
        {"edge reading its own state",
         [](Net& t) {
             edge(*t.p, 0, 1, reads({{N, N}, {X, X}}));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net t;
        c.build(t);
        t.p->analyse(t.system, false);
        EXPECT_EQ(t.at(0).dependsOnlyOnLocals, c.expected);
        // B is the control: it has no invariant, rate or outgoing edge, and the edges coming in
        // from A must not affect it.
        EXPECT_TRUE(t.at(1).dependsOnlyOnLocals);
    }
}

TEST_F(Analysis, EdgesAreFiledWithTheirWritesAndClockSets) {
    EdgePtr global = edge(*p, 0, 1, nullptr, {}, writes({{G, G}}));
    EdgePtr local = edge(*p, 1, 2, nullptr, {}, writes({{N, N}, {X, X}}));
    EdgePtr foreignClock = edge(*p, 1, 0, nullptr, {}, writes({{Y, Y}}));
    local->clockGuard = std::make_shared<SimpleConstraintExpr>(Y, 0, dbm::boundLE(4));
    at(1).invariant = std::make_shared<SimpleConstraintExpr>(X, 0, dbm::boundLE(3));
    // The rate of y depends on x, while the rate of x in the next line is a constant.
    at(2).addRate(constant(Y), reads({{X, X}}));
    at(2).addRate(constant(X), constant(1));
    p->analyse(system, false);

    EXPECT_TRUE(p->pendingEdges.empty());
    ASSERT_EQ(p->edges.size(), 3u);
    EXPECT_EQ(p->edges[0], global);
    EXPECT_EQ(p->edges[2], foreignClock);
    // Edges of one source keep the order in which they were added, here local before foreignClock.
    EXPECT_EQ(p->outgoing[1], (std::vector<EdgePtr>{local, foreignClock}));
    EXPECT_EQ(p->incoming[0], (std::vector<EdgePtr>{foreignClock}));
    EXPECT_EQ(local->process, p.get());
    EXPECT_TRUE(global->writesNonLocal);
    // Its write set {5, 5}, {2, 2} holds n and x, both in the process's local ranges. A single
    // foreign number, such as y below, turns the flag on.
    EXPECT_FALSE(local->writesNonLocal);
    EXPECT_TRUE(foreignClock->writesNonLocal);
    EXPECT_EQ(local->clockGuardClocks, (Set{{Y, Y}}));
    // A constant clock guard contributes no clocks.
    EXPECT_TRUE(global->clockGuardClocks.empty());
    EXPECT_EQ(at(1).invariantClocks, (Set{{X, X}}));
    // The set names the clock whose rate varies, y, and not x, which that rate reads.
    EXPECT_EQ(at(2).rateDependentClocks, (Set{{Y, Y}})); // only the rate that reads a clock
}

TEST_F(Analysis, UrgentChannels) {
    EdgePtr send = edge(*p, 0, 1, nullptr, {{4, 4}});
    EdgePtr receive = edge(*p, 0, 2, nullptr, {{-4, -4}});
    EdgePtr broadcastSend = edge(*p, 1, 0, nullptr, {{5, 5}});
    EdgePtr broadcastReceive = edge(*p, 1, 2, nullptr, {{-5, -5}});
    EdgePtr plain = edge(*p, 2, 0, nullptr, {{2, 2}});
    p->analyse(system, false);
    // Channel k has bit k - 1, so channel 4 is bit 3 of the first word, in the send mask and in
    // the receive mask alike.
    EXPECT_EQ(at(0).urgentChannels.send[0], 1u << 3);
    EXPECT_EQ(at(0).urgentChannels.receive[0], 1u << 3);
    EXPECT_EQ(at(0).urgentEdges, (std::vector<EdgePtr>{send, receive}));
    EXPECT_EQ(at(0).channelValues, (Set{{-4, -4}, {4, 4}}));
    // Urgent broadcast channels are kept out of the masks. Their sending edges go to a list of
    // their own, and the receiver on -5 is in neither list.
    EXPECT_FALSE(at(1).urgentChannels.any());
    EXPECT_EQ(at(1).urgentBroadcastEdges, (std::vector<EdgePtr>{broadcastSend}));
    EXPECT_TRUE(at(1).urgentEdges.empty());
    EXPECT_FALSE(at(2).urgentChannels.any());
    EXPECT_TRUE(at(2).urgentEdges.empty() && at(2).urgentBroadcastEdges.empty());
}

TEST_F(Analysis, LoopEntries) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> edges;
        bool skip;
        std::vector<bool> entries;
    };
    // A location is an entry when the search from A meets an edge back to a location still on its
    // path. In A B C the edge C -> A closes the cycle, so A alone is marked; the self-loop adds B.
    // In the inner cycle the edge C -> B closes it, so B is marked and A is not.
    const std::vector<Case> cases = {
        {"cycle A B C", {{0, 1}, {1, 2}, {2, 0}}, false, {true, false, false}},
        {"cycle and self-loop on B", {{0, 1}, {1, 1}, {1, 2}, {2, 0}}, false, {true, true, false}},
        {"no cycle", {{0, 1}, {0, 2}, {1, 2}}, false, {false, false, false}},
        {"created dynamically", {{0, 1}, {1, 2}, {2, 0}}, true, {false, false, false}},
        {"inner cycle B C", {{0, 1}, {1, 2}, {2, 1}}, false, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net t;
        for (auto [from, to] : c.edges) edge(*t.p, from, to);
        // With skip set the search is left out and the flags stay false, even though the edges
        // form a cycle.
        t.p->analyse(t.system, c.skip);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(t.at(k).loopEntry, c.entries[static_cast<size_t>(k)]) << k;
    }
}

TEST_F(Analysis, LoopSearchOnALongChainKeepsItsOwnStack) {
    constexpr int n = 100000; // deep enough to exhaust the call stack of a recursive search
    std::vector<std::string> names(n, "L");
    ProcessPtr q = process(names);
    for (int k = 0; k + 1 < n; ++k) edge(*q, k, k + 1);
    // The single edge back, from 99999 to 50000, so exactly one entry is expected at the end of
    // the longest path.
    edge(*q, n - 1, n / 2);
    q->analyse(system, false);
    int entries = 0;
    for (Location* l : q->locations) entries += l->loopEntry ? 1 : 0;
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(q->locations[n / 2]->loopEntry);
}

TEST_F(Analysis, LocalBoundsFlowBackwardsExceptOverResets) {
    struct Case {
        const char* name;
        ExpressionPtr updateAB;
        bool copies;
        bool xInA, yInA;
        // The flow the compiler read from the update, where it did.
        std::optional<ClockFlow> flow = std::nullopt;
    };
    // x <= 10 guards B -> C, so B has the bound 10 for x. Without a reset A inherits it. A reset
    // of x stops it, and a copy x := y hands it to y in A, provided clock copies are enabled.
    const std::vector<Case> cases = {
        {"no reset", nullptr, false, true, false},
        {"x reset on A -> B", writes({{X, X}}), false, false, false},
        {"x := y without clock copies", writes({{X, X}}, {{Y, Y}}), false, false, false},
        {"x := y with clock copies", writes({{X, X}}, {{Y, Y}}), true, false, true},
        {"x := y read as a copy", writes({{X, X}}, {{Y, Y}}), true, false, true,
         ClockFlow{true, {{X, Y}}, {{X, X}}, {}}},
        // x := y, x := 0: the copy is overwritten, y keeps its own bound.
        {"x := y overwritten in the same update", writes({{X, X}}, {{Y, Y}}), true, false, false,
         ClockFlow{true, {}, {{X, X}}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net t;
        t.system.clockCopies = c.copies;
        EdgePtr ab = edge(*t.p, 0, 1, nullptr, {}, c.updateAB);
        // Left empty, the analysis has just the read and write sets to go by. In the last case the
        // sets still look like a copy, and the flow overrules them.
        ab->clockFlow = c.flow;
        EdgePtr bc = edge(*t.p, 1, 2);
        bc->clockGuard = upper(X, 10);
        t.p->analyse(t.system, false);
        ExtrapolationInfo global;
        // The global bounds are the starting point of each location. They hold y but not x, so a
        // bound on x in A can only have come from B.
        global.addUpperBound(Y, 1);
        t.p->computeLocalBounds(t.system, global);
        EXPECT_EQ(t.at(1).extrapolation.upperBounds.count(X), 1u);
        EXPECT_EQ(t.at(1).extrapolation.upperBounds[X], 10);
        EXPECT_EQ(t.at(0).extrapolation.upperBounds.count(X) == 1, c.xInA);
        // With the copy y gets the larger of its global bound 1 and the 10 of x; otherwise 1
        // remains.
        EXPECT_EQ(t.at(0).extrapolation.upperBounds[Y], c.yInA ? 10 : 1);
        // The guard is on an edge into C. Bounds belong to the source of an edge and never move
        // forwards.
        EXPECT_EQ(t.at(2).extrapolation.upperBounds.count(X), 0u);
        // Running again starts afresh and gives the same.
        t.p->computeLocalBounds(t.system, global);
        EXPECT_EQ(t.at(1).extrapolation.upperBounds[X], 10);
    }
}

// Bounds given to a location from outside (the constants a strategy's sets compare a clock with there) flow
// backwards as the location's own guards do, by side, and stop at an edge that resets the clock; the
// locations they never reach keep none, and a run without them forgets them.
TEST_F(Analysis, GivenLocationBoundsFlowBackwardsExceptOverResets) {
    struct Case {
        const char* name;
        ExpressionPtr updateAB;
        bool xInA;
    };
    const std::vector<Case> cases = {
        {"no reset", nullptr, true},
        {"x reset on A -> B", writes({{X, X}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Net t;
        edge(*t.p, 0, 1, nullptr, {}, c.updateAB);
        edge(*t.p, 1, 2);
        t.p->analyse(t.system, false);
        // Indexed by location id, not by position in the process, so it has to reach up to the id
        // of C.
        std::vector<ExtrapolationInfo> given(t.at(2).id + 1);
        given[t.at(2).id].addLowerBound(X, 4);
        given[t.at(1).id].addUpperBound(Y, 3);
        // x >= 4 given at C reaches B, and A as well unless A -> B resets x. y <= 3 given at B
        // reaches A in both cases, since y is not reset.
        t.p->computeLocalBounds(t.system, ExtrapolationInfo(), &given);
        EXPECT_EQ(t.at(2).extrapolation.lowerBounds[X], 4);
        EXPECT_EQ(t.at(2).extrapolation.upperBounds.count(X), 0u);
        EXPECT_EQ(t.at(1).extrapolation.lowerBounds[X], 4);
        EXPECT_EQ(t.at(0).extrapolation.lowerBounds.count(X) == 1, c.xInA);
        EXPECT_EQ(t.at(0).extrapolation.upperBounds[Y], 3);
        EXPECT_EQ(t.at(2).extrapolation.upperBounds.count(Y), 0u);
        t.p->computeLocalBounds(t.system, ExtrapolationInfo());
        EXPECT_EQ(t.at(1).extrapolation.lowerBounds.count(X), 0u);
    }
}

TEST_F(Analysis, LocalBoundsReachAFixpointAroundCycles) {
    // A -> B -> C -> A with the guard x <= 7 on C -> A and a difference constraint on A -> B: every location
    // gets both, whatever the order of the edges.
    edge(*p, 1, 2);
    // C -> A is added before A -> B, so one pass in the order of adding is not enough for the
    // bounds to get round.
    EdgePtr ca = edge(*p, 2, 0);
    EdgePtr ab = edge(*p, 0, 1);
    ca->clockGuard = upper(X, 7);
    ab->clockGuard = std::make_shared<SimpleConstraintExpr>(X, Y, dbm::boundLT(2));
    p->analyse(system, false);
    p->computeLocalBounds(system, ExtrapolationInfo());
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(at(k).extrapolation.upperBounds[X], 7);
        // The constraint comes back to its own location around the cycle and is still kept once.
        EXPECT_EQ(at(k).extrapolation.differences.size(), 1u);
    }
}

// x - y <= b with b in [0, 999] on C -> A gives every location of the cycle its 2000 difference
// constraints, kept once. D leads into the cycle and has one constraint of its own, which stays its own.
TEST_F(Analysis, LocationsShareAWideDifferenceRange) {
    ProcessPtr q = process({"A", "B", "C", "D"});
    edge(*q, 0, 1);
    edge(*q, 1, 2);
    EdgePtr ca = edge(*q, 2, 0);
    EdgePtr da = edge(*q, 3, 0);
    // The range 0 to 999 counts here, not the constant 0 given as the bound: 1000 values with two
    // constraints for each make 2000.
    ca->clockGuard = std::make_shared<ClockExpr>(
        ClockTerm(constant(X), constant(Y), constant(0), false, {{X, X}}, {{Y, Y}}, {0, 999}, {}));
    // The bound -5000 lies far outside what the range can yield, so this constraint cannot
    // coincide with one of the 2000 and D must end with 2001.
    da->clockGuard = std::make_shared<SimpleConstraintExpr>(Y, X, dbm::boundLT(-5000));
    q->analyse(system, false);
    q->computeLocalBounds(system, ExtrapolationInfo());
    const DifferenceSet& shared = q->locations[2]->extrapolation.differences;
    ASSERT_EQ(shared.size(), 2000u);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const DifferenceSet& own = q->locations[static_cast<size_t>(k)]->extrapolation.differences;
        ASSERT_EQ(own.size(), 2000u);
        // Equal addresses of the first elements show that the locations share one stored set;
        // equal sizes would also hold for copies.
        EXPECT_EQ(&*own.begin(), &*shared.begin());
    }
    const DifferenceSet& entry = q->locations[3]->extrapolation.differences;
    EXPECT_EQ(entry.size(), 2001u);
    // D needs storage of its own, since adding its constraint to the shared set would give it to
    // the whole cycle.
    EXPECT_NE(&*entry.begin(), &*shared.begin());
}

} // namespace
