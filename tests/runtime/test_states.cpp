// Discrete, concrete and symbolic states, and the System's behaviour on them.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

using rtest::addEdge;
using rtest::constant;

// Two processes P (A, B) and Q (C, D) over clocks x, y and an integer i.
struct Net : ::testing::Test {
    System system;
    VariablePtr i;
    ProcessPtr p, q;
    Net() {
        // Called before the processes are added, with the number of locations that P and Q have
        // together.
        system.reserveLocations(4);
        rtest::addClocks(system, {"x", "y"});
        // The initial value is 2, not 0, so the tests can tell an initialised state from a zeroed
        // one.
        i = system.addStateVariable("i", 0, 9, 2, false);
        p = rtest::addProcess(system, "P", {"A", "B"});
        q = rtest::addProcess(system, "Q", {"C", "D"});
    }
    Location* loc(Process& proc, int k) { return proc.locations[static_cast<size_t>(k)]; }
    // Builds the constraint a - b with raw bound r; bound(2, 0, dbm::boundLE(5)) is x <= 5.
    ExpressionPtr bound(uint32_t a, uint32_t b, dbm::rawbound_t r) {
        return std::make_shared<rtest::ClockBound>(a, b, r);
    }
};

TEST_F(Net, UrgentSynchronisation) {
    const ChannelId plain = system.addChannel(false, false, "a");
    // Without an urgent channel the answer is false whatever the locations.
    DiscreteState none(&system);
    none.setLocation(0, loc(*p, 0));
    EXPECT_FALSE(none.isUrgentSyncEnabled());

    const ChannelId u = system.addChannel(true, false, "u");
    // Done after the channel is added and before the marks below are set, so that the masks fit
    // the channels and start out clear.
    for (Location& l : system.locations.statics) l.resetUrgentChannels(system);
    // Kept by its concrete type so that the test can open and close the guard of the sending edge
    // later.
    auto guardOpen = std::make_shared<Constant>(1);
    // P at A can send on u; Q at C can receive on u; P at B can both send and receive on u.
    auto send = addEdge(*p, 0, 1, constant(int32_t(u)), guardOpen);
    auto recv = addEdge(*q, 0, 1, constant(-int32_t(u)));
    auto selfSend = addEdge(*p, 1, 0, constant(int32_t(u)));
    auto selfRecv = addEdge(*p, 1, 0, constant(-int32_t(u)));
    // The masks and edge lists are filled by hand, since no process analysis runs here. The two
    // have to agree: channel u is bit u - 1, and the edge with that channel is in urgentEdges.
    loc(*p, 0)->urgentChannels.markSend(u - 1);
    loc(*p, 0)->urgentEdges = {send};
    loc(*q, 0)->urgentChannels.markReceive(u - 1);
    loc(*q, 0)->urgentEdges = {recv};
    loc(*p, 1)->urgentChannels.markSend(u - 1);
    loc(*p, 1)->urgentChannels.markReceive(u - 1);
    loc(*p, 1)->urgentEdges = {selfSend, selfRecv};
    (void)plain;

    DiscreteState s(&system);
    s.setLocation(0, loc(*p, 0));
    s.setLocation(1, loc(*q, 0));
    EXPECT_TRUE(s.isUrgentSyncEnabled());
    guardOpen->value = 0;
    // The channel masks of P and Q still match, so the false answer shows that the guards are
    // evaluated as well.
    EXPECT_FALSE(s.isUrgentSyncEnabled());
    guardOpen->value = 1;
    // A send and a receive within one process never pair.
    s.setLocation(0, loc(*p, 1));
    s.setLocation(1, loc(*q, 1));
    // P at B has both directions on u, but Q at D has neither, so there is no partner in another
    // process.
    EXPECT_FALSE(s.isUrgentSyncEnabled());

    // The concrete test honours a mask.
    ConcreteState c(&system);
    c.setLocation(0, loc(*p, 0));
    c.setLocation(1, loc(*q, 0));
    // One byte per process index. Here Q is masked out, which leaves the sender of P without a
    // receiver.
    const uint8_t onlyP[] = {1, 0};
    EXPECT_TRUE(c.isUrgentSyncEnabled(nullptr));
    EXPECT_FALSE(c.isUrgentSyncEnabled(onlyP));
    // An enabled urgent synchronisation forbids delay. With the mask it disappears and delay is
    // allowed again.
    EXPECT_FALSE(c.canDelay(nullptr));
    EXPECT_TRUE(c.canDelay(onlyP));
}

TEST_F(Net, UrgentTransitions) {
    const ChannelId u = system.addChannel(true, false, "u");
    const ChannelId b = system.addChannel(true, true, "b");
    const ChannelId n = system.addChannel(false, false, "n");
    auto open = constant(1);
    auto closed = constant(0);
    struct Case {
        const char* name;
        std::vector<EdgePtr> edges;
        bool urgent;
    };
    // Adds a self-loop at location from of proc. A positive sync sends, a negative one receives,
    // and 0 is an internal step.
    auto e = [&](int from, int32_t sync, ExpressionPtr guard, Process& proc) {
        return addEdge(proc, from, from, constant(sync), std::move(guard));
    };
    loc(*p, 1)->urgent = true;
    // On the urgent channel u both guards must hold, in whichever order the edges come. For the
    // broadcast channel b the sender is enough, so the closed receiver does not matter. An urgent
    // source location makes the internal edge urgent.
    const std::vector<Case> cases = {
        {"tau from a normal location", {e(0, 0, open, *p)}, false},
        {"tau from an urgent location", {e(1, 0, open, *p)}, true},
        {"send on a plain channel", {e(0, int32_t(n), open, *p), e(0, -int32_t(n), open, *q)}, false},
        {"urgent send, all guards hold", {e(0, int32_t(u), open, *p), e(0, -int32_t(u), open, *q)}, true},
        {"urgent send, receiver guard false",
         {e(0, int32_t(u), open, *p), e(0, -int32_t(u), closed, *q)},
         false},
        {"urgent send, sender guard false",
         {e(0, int32_t(u), closed, *p), e(0, -int32_t(u), open, *q)},
         false},
        {"urgent broadcast send", {e(0, int32_t(b), open, *p), e(0, -int32_t(b), closed, *q)}, true},
        {"receive first, all hold", {e(0, -int32_t(u), open, *q), e(0, int32_t(u), open, *p)}, true},
        {"receive first, first guard false",
         {e(0, -int32_t(u), closed, *q), e(0, int32_t(u), open, *p)},
         false},
        // An urgent source location does not make a receiving edge urgent.
        {"receive from an urgent location", {e(1, -int32_t(n), open, *p)}, false},
    };
    DiscreteState s(&system);
    for (const Case& k : cases) {
        std::vector<Edge*> tuple;
        for (const EdgePtr& edge : k.edges) tuple.push_back(edge.get());
        // The transition is passed as a bare array of edges that ends at the null pointer, so
        // without this the reader would run past the last edge.
        tuple.push_back(nullptr);
        EXPECT_EQ(s.isUrgentTransition(tuple.data()), k.urgent) << k.name;
    }
}

// After prepare the per-state tests visit only the processes that have such locations (and every dynamic
// slot); a process added later makes the lists again.
TEST_F(Net, PerStateTestsVisitTheProcessesThatHaveSuchLocations) {
    ProcessPtr r = rtest::addProcess(system, "R", {"E"});
    loc(*q, 1)->committed = true;
    loc(*p, 0)->urgent = true;
    int evaluated = 0;
    // Returns the new count, so the invariant holds whenever it is evaluated and also records how
    // often that was.
    loc(*q, 0)->invariant = std::make_shared<rtest::Action>([&](EvaluationContext&) { return ++evaluated; });
    loc(*p, 1)->invariant = constant(1); // no invariant of its own
    loc(*r, 0)->invariant = constant(1);
    // The lists are built from the flags and invariants set above, so those have to be in place
    // first.
    system.prepare();
    const System::ProcessFacts& facts = system.processFacts();
    EXPECT_EQ(facts.committed, std::vector<uint32_t>{1});
    EXPECT_EQ(facts.urgentOrCommitted, (std::vector<uint32_t>{0, 1}));
    // An invariant that is the constant 1 counts as none, so P and R are left out and Q remains.
    EXPECT_EQ(facts.invariants, std::vector<uint32_t>{1});
    EXPECT_TRUE(facts.rates.empty());
    // P and Q have two locations to move between, R has one and is not listed.
    EXPECT_EQ(facts.varying, (std::vector<uint32_t>{0, 1}));

    struct Case {
        int p, q;
        bool committed, urgentOrCommitted;
    };
    // P.B with Q.C is neither urgent nor committed. P.A is urgent, which the committed test
    // ignores. Q.D is committed, which satisfies both tests.
    const Case cases[] = {{1, 0, false, false}, {0, 0, false, true}, {1, 1, true, true}, {0, 1, true, true}};
    for (const Case& c : cases) {
        DiscreteState s(&system);
        s.setLocation(0, loc(*p, c.p));
        s.setLocation(1, loc(*q, c.q));
        s.setLocation(2, loc(*r, 0));
        EXPECT_EQ(s.isCommitted(), c.committed) << c.p << c.q;
        EXPECT_EQ(s.hasUrgentOrCommittedLocation(), c.urgentOrCommitted) << c.p << c.q;
    }
    DiscreteState s(&system);
    s.setLocation(0, loc(*p, 1));
    s.setLocation(1, loc(*q, 0));
    s.setLocation(2, loc(*r, 0));
    EvaluationContext ctx(&s);
    EXPECT_TRUE(system.checkInvariants(ctx));
    // The one invariant on the list ran exactly once.
    EXPECT_EQ(evaluated, 1);

    ProcessPtr t = rtest::addProcess(system, "T", {"F", "G"});
    loc(*t, 0)->committed = true;
    // T has index 3. The lists are made again on request, without a second call of prepare, and
    // include the flag set after T was added.
    EXPECT_EQ(system.processFacts().committed, (std::vector<uint32_t>{1, 3}));
}

TEST_F(Net, EqualityAndSimpleTests) {
    ConcreteState a(&system), b(&system);
    a.setLocation(0, loc(*p, 0));
    b.setLocation(0, loc(*p, 0));
    EXPECT_TRUE(a.equals(b));
    b.setLocation(0, loc(*q, 0)); // another location with the same number still counts as equal
    // The qualified call compares the discrete part. P.A and Q.C are both number 0 in their
    // processes, and that number is what counts.
    EXPECT_TRUE(a.DiscreteState::equals(b));
    b.values[2] = 1;
    EXPECT_FALSE(a.equals(b));
    b.values[2] = 0;
    a.values[2] = b.values[2] = std::nan("");
    // NaN is unequal to itself, so two states with NaN in the same clock differ.
    EXPECT_FALSE(a.equals(b));

    EXPECT_FALSE(a.hasUrgentOrCommittedLocation());
    loc(*q, 1)->committed = true;
    a.setLocation(1, loc(*q, 1));
    EXPECT_TRUE(a.isCommitted());
    const uint8_t onlyP[] = {1, 0};
    // The mask leaves only P to look at, and P.A is neither urgent nor committed; the committed
    // location is Q's.
    EXPECT_FALSE(a.isUrgentOrCommitted(onlyP));
    EXPECT_TRUE(a.isUrgentOrCommitted(nullptr));

    EXPECT_TRUE(a.hasOnlyTrueInvariants());
    loc(*p, 0)->invariant = bound(2, 0, dbm::boundLE(5));
    // x <= 5 is a real clock constraint, not a constant, so one such location is enough for false.
    EXPECT_FALSE(a.hasOnlyTrueInvariants());
}

TEST_F(Net, ConcreteBookkeeping) {
    ConcreteState s(&system);
    // Two built-in clocks plus x and y.
    EXPECT_EQ(s.size, 4u);
    s.values[3] = 2.5;
    // Dynamic parts added later: the state grows, values are kept.
    auto dynProc = std::make_shared<Process>(1);
    // This is the number findFreeProcess is asked for below.
    dynProc->templateNumber = 1;
    system.addProcess(dynProc, true);
    system.addClockVariable("z", 0, true, false);
    // The dynamic clock z makes five. The state does not follow the system by itself; it has to be
    // fitted after the additions.
    EXPECT_EQ(s.fitToSystem(), 5u);
    EXPECT_EQ(s.dynamicCount, 1u);
    EXPECT_EQ(s.values[3], 2.5);
    EXPECT_EQ(s.locations.size(), 3u);
    // A second call with nothing new changes neither the size nor the values.
    EXPECT_EQ(s.fitToSystem(), 5u);
    EXPECT_EQ(s.values[3], 2.5);

    // The slot is free as long as it has no location. For template 2 there is no process, which
    // gives null.
    EXPECT_EQ(s.findFreeProcess(1), dynProc);
    EXPECT_EQ(s.findFreeProcess(2), nullptr);
    // Any location occupies the slot, even one of another process; exitProcess clears it again.
    s.setLocation(2, loc(*p, 0));
    EXPECT_EQ(s.findFreeProcess(1), nullptr);
    s.exitProcess(2);
    EXPECT_EQ(s.getLocation(2), nullptr);

    ConcreteState copy(s);
    EXPECT_TRUE(copy.equals(s));
    s.setLocation(0, loc(*p, 1));
    s.countLocationEntries();
    s.addTimeInLocations(2.0);
    s.subtractTimeInLocations(0.5);
    // The counts and times are kept in the location objects, not in the state, so states over the
    // same system add to the same totals. The time is 2.0 - 0.5 = 1.5.
    EXPECT_EQ(loc(*p, 1)->enteredCount, 1u);
    EXPECT_EQ(loc(*p, 1)->timeSpent, 1.5);
    // After s moved to P.B the copy differs from it; assign brings it level again.
    copy.assign(s);
    EXPECT_TRUE(copy.equals(s));
}

TEST_F(Net, InitialStates) {
    p->initialLocation = loc(*p, 1);
    ConcreteState* c = system.initialConcreteState();
    EXPECT_EQ(c->getLocation(0), loc(*p, 1));
    EXPECT_EQ(c->integers[0], 2);
    std::ostringstream text;
    c->print(text);
    // Integers and clocks follow the locations in one line, and whole clock values are printed
    // without a fraction.
    EXPECT_EQ(text.str(), "( P.B Q.C ) i=2#t(0)=0 #time=0 x=0 y=0\n");
    c->values[2] = 1.0 / 3;
    std::ostringstream precise;
    c->print(precise);
    // One third needs 17 digits to read back as the same double, and the stream keeps that
    // precision after printing.
    EXPECT_NE(precise.str().find(" x=0.33333333333333331 "), std::string::npos) << precise.str();
    EXPECT_EQ(precise.precision(), 17);
    // A concrete initial state belongs to the caller and is deleted. A symbolic one goes back to
    // its pool through recycle, as below.
    delete c;

    SymbolicState* s = system.initialSymbolicState();
    EXPECT_EQ(s->integers[0], 2);
    // The initial zone is a single convex part.
    EXPECT_EQ(s->zone.size(), 1u);
    SymbolicState::recycle(s);

    // The first process's invariant fails: the later one is not evaluated and the state goes back.
    int laterEvaluated = 0;
    loc(*p, 1)->setInvariant(constant(0), ZOLT::expression_t());
    loc(*p, 1)->invariant = std::make_shared<rtest::Action>([](EvaluationContext&) { return 0; });
    loc(*p, 1)->invariant->position = ZOLT::position_t(5, 9);
    loc(*q, 0)->invariant =
        std::make_shared<rtest::Action>([&](EvaluationContext&) { return ++laterEvaluated; });
    // Taken after the recycle above, so it counts the state that the next call can draw from the
    // pool.
    const size_t pooled = system.statePool.size();
    try {
        system.initialSymbolicState();
        ADD_FAILURE();
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
        EXPECT_EQ(e.position, ZOLT::position_t(5, 9));
    }
    // Evaluation goes by process index and stops at P's failure.
    EXPECT_EQ(laterEvaluated, 0);
    // The same size as before shows that the state went back to the pool although the call threw.
    EXPECT_EQ(system.statePool.size(), pooled);
    EXPECT_THROW(system.initialConcreteState(), InitialStateUndefinedException);

    // The concrete initial state names the failing invariant of the second process.
    loc(*p, 1)->invariant = constant(1);
    // P's invariant now holds, so the search goes on to Q and the position reported must be Q's.
    loc(*q, 0)->invariant = constant(0);
    loc(*q, 0)->invariant->position = ZOLT::position_t(7, 8);
    try {
        // The delete takes effect only if no exception comes, and then keeps the failing test from
        // leaking the state.
        delete system.initialConcreteState();
        ADD_FAILURE();
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_EQ(e.position, ZOLT::position_t(7, 8));
    }
}

TEST_F(Net, StoppedClocks) {
    struct Case {
        const char* name;
        double rateP, rateQ;
        bool stopped;
        const char* error;
    };
    // The order of the processes matters. Once P has stopped x, a rate of 1 in Q conflicts, and
    // the message names Q's location. In the other order, 1 and then 0, the clock simply stops.
    const std::vector<Case> cases = {
        {"rate 0 then rate 1 conflicts", 0, 1, true, "[Q.C] Conflicting x'==1"},
        {"rate 1 then rate 0 stops", 1, 0, true, nullptr},
        {"both 1", 1, 1, false, nullptr},
        {"rate 2 refused", 2, 1, false, "Symbolic simulation, the clock rate must be 0 or 1."},
    };
    for (const Case& k : cases) {
        loc(*p, 0)->rates = {{constant(2), std::make_shared<DoubleConstant>(k.rateP)}};
        loc(*q, 0)->rates = {{constant(2), std::make_shared<DoubleConstant>(k.rateQ)}};
        DiscreteState s(&system);
        s.setLocation(0, loc(*p, 0));
        s.setLocation(1, loc(*q, 0));
        EvaluationContext ctx(&s);
        // Filled with garbage to show that the call clears both words before setting bits.
        uint32_t bits[2] = {0xdead, 0xbeef};
        try {
            EXPECT_EQ(system.computeStoppedClocks(ctx, bits), k.stopped) << k.name;
            // Fails a row that expects an error when the call returns normally; the stopped value
            // of such a row does not matter.
            EXPECT_EQ(k.error, nullptr) << k.name;
            // Clock x has index 2, so its bit is 1 << 2 = 4.
            EXPECT_EQ(bits[0], k.stopped ? 4u : 0u) << k.name;
            // The second word marks x in all rows that return, even when both rates are 1, so it
            // says that a rate was given and not that the clock stands still.
            EXPECT_EQ(bits[1], 4u) << k.name;
        } catch (const std::exception& e) {
            ASSERT_NE(k.error, nullptr) << k.name << ": " << e.what();
            EXPECT_STREQ(e.what(), k.error);
        }
    }
    // A hybrid clock with rate 2 is skipped.
    System hybrid;
    rtest::addClocks(hybrid, {});
    // Hybrid clocks are numbered downwards from here, so h gets index 2, the clock whose rate is
    // set below.
    hybrid.setNextHybridClockIndex(3);
    hybrid.addClockVariable("h", 0, false, true);
    auto proc = rtest::addProcess(hybrid, "H", {"L"});
    proc->locations[0]->rates = {{constant(2), std::make_shared<DoubleConstant>(2.0)}};
    DiscreteState s(&hybrid);
    s.setLocation(0, proc->locations[0]);
    EvaluationContext ctx(&s);
    uint32_t bits[2];
    EXPECT_FALSE(hybrid.computeStoppedClocks(ctx, bits));
    // A dynamic clock is outside the zone and outside the bit sets.
    hybrid.addClockVariable("d", 0, true, false); // continuous index 3
    proc->locations[0]->rates = {{constant(3), std::make_shared<DoubleConstant>(0.0)}};
    // A rate of 0 would stop an ordinary clock. Clock 3 is dynamic and has no bit, so the answer
    // stays false.
    EXPECT_FALSE(hybrid.computeStoppedClocks(ctx, bits));
    EXPECT_NO_THROW(hybrid.checkNoStopwatches());
    hybrid.stopwatchUsed = true;
    // The check goes by this flag of the system, not by the rates: the rate of 0 above did not
    // make it throw.
    EXPECT_THROW(hybrid.checkNoStopwatches(), LogicError);
}

TEST_F(Net, ModestUpdates) {
    auto j = system.addStateVariable("j", 0, 9, 0, false);
    // The second update reads what the first wrote; a failing third leaves the state as it was.
    bool fail = false;
    auto first = addEdge(*p, 0, 1);
    auto second = addEdge(*q, 0, 1);
    first->update = std::make_shared<rtest::Action>([&](EvaluationContext& c) {
        i->setValue(c, 7, nullptr);
        return 0;
    });
    second->update = std::make_shared<rtest::Action>([&](EvaluationContext& c) {
        j->setValue(c, i->getValue(c, nullptr) + 1, nullptr);
        // Thrown after i and j have been written, so the state can be intact only if both writes
        // are undone.
        if (fail) throw CannotEvaluateExpression("boom", noPosition(), "", -1);
        return 0;
    });
    Edge* tuple[] = {first.get(), second.get(), nullptr};
    system.modestUpdates = true;
    DiscreteState s(&system);
    s.integers = {2, 0};
    EvaluationContext ctx(&s);
    system.applyUpdates(ctx, tuple);
    // i becomes 7, and j = 7 + 1 = 8 because the second update sees the first one's write. Reading
    // the old i would give 3.
    EXPECT_EQ(s.integers, (std::vector<int32_t>{7, 8}));
    fail = true;
    s.integers = {2, 0};
    EXPECT_THROW(system.applyUpdates(ctx, tuple), CannotEvaluateExpression);
    // Back to the values before the first update, not merely before the one that failed.
    EXPECT_EQ(s.integers, (std::vector<int32_t>{2, 0}));
}

TEST_F(Net, PrintersAndCoverage) {
    system.ensureDepthVariable();
    system.addFPVariable("d", 0, false);
    DiscreteState s(&system);
    s.setLocation(0, loc(*p, 0));
    s.setLocation(1, loc(*q, 1));
    s.integers[0] = 4;
    // Set to a value other than 0 to show that the printed state leaves meta variables out.
    s.metas[0] = 3;
    s.doubles[0] = 0.25;
    std::ostringstream text;
    // A byte of 0 hides the process, so printLocations shows Q alone, while print below takes no
    // mask.
    const uint8_t mask[] = {0, 1};
    system.printLocations(s, text, mask);
    text << "|";
    s.print(text);
    EXPECT_EQ(text.str(), "( Q.D )|( P.A Q.D ) i=4 d=0.25");

    // Added without synchronisation, guard or update, which is why the expected text has tau
    // between two empty fields.
    addEdge(*p, 0, 1)->visitCount = 3;
    loc(*p, 0)->enteredCount = 2;
    loc(*q, 1)->timeSpent = 1.5;
    std::ostringstream coverage;
    system.printCoverage(coverage);
    // Locations with a count or time of 0 are listed too, in the order of processes and then
    // locations.
    EXPECT_EQ(coverage.str(), "\nEntered locations:\nP.A => 2\nP.B => 0\nQ.C => 0\nQ.D => 0\n"
                              "\nTime spent in locations:\nP.A => 0\nP.B => 0\nQ.C => 0\nQ.D => 1.5\n"
                              "\nVisited edges: \nP.A->P.B { , tau,  } => 3\n");
    system.resetCoverage();
    EXPECT_EQ(loc(*p, 0)->enteredCount, 0u);
    EXPECT_EQ(loc(*q, 1)->timeSpent, 0.0);
    EXPECT_EQ(p->edges[0]->visitCount, 0u);
}

TEST(SystemClocks, HybridNamesAndErrorText) {
    System s;
    // Hybrid clocks take indices downwards from this value, while x takes the next index after the
    // built-in clocks, 2.
    s.setNextHybridClockIndex(5);
    rtest::addClocks(s, {"x"});
    s.addClockVariable("a", 0, false, true); // index 4
    s.addClockVariable("b", 0, false, true); // index 3
    DiscreteState state(&s);
    SystemClockAccessor clocks(s, state);
    EXPECT_EQ(clocks.getClockName(2), "x");
    // Names are looked up by clock index: b was added after a but has the lower index.
    EXPECT_EQ(clocks.getClockName(3), "b");
    EXPECT_EQ(clocks.getClockName(4), "a");

    // rfind with position 0 tests for a prefix. The number is printed in hexadecimal, 127 as 0x7f,
    // and whatever text follows it is left open.
    EXPECT_EQ(windowsErrorText("Failed to find symbol", 127).rfind("Failed to find symbol 0x7f", 0), 0u);
    EXPECT_EQ(windowsErrorText("Failed to open dynamic library", 2),
              "Failed to open dynamic library 0x2: No such file or directory");
    // 100000 is 0x186a0. A code without a known text ends after the number, with no colon.
    EXPECT_EQ(windowsErrorText("m", 100000), "m 0x186a0");
}

} // namespace
