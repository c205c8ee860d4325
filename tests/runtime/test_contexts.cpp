// Evaluation contexts: delay windows, next change times, concrete clock tests, write logging, symbolic
// refusals and the Modest update buffer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Index 0 is the reference clock and index 1 the global time, so the value and rate vectors in
// these tests have four entries and x and y start at 2.
struct Clocks : ::testing::Test {
    System system;
    Clocks() { rtest::addClocks(system, {"x", "y"}); } // x is clock 2, y clock 3
};

// Each case puts one constraint, clock i minus clock j against a bound, on a fresh context and
// checks the range of delays that satisfy it. A lower bound is written with the reference clock
// first: x >= 4 is 0 - x <= -4.
TEST_F(Clocks, DelayWindows) {
    struct Case {
        const char* name;
        double x, y, rx, ry;
        uint32_t i, j;
        double bound;
        bool strict;
        bool holds, blocked;
        double lower, upper;
    };
    // The window follows from the distance to the bound divided by the rate of the difference.
    // From x = 3 at rate 1, x <= 5 lasts (5 - 3) / 1 = 2, and x >= 4 starts after 1. A strict
    // bound moves the end inwards by 1e-9. With rates 2 and 1, x - y goes from 1 to 2 in one time
    // unit. The holds column is not simply truth at delay zero: x falling from 7 into x <= 5
    // expects true with a window that opens at 2.
    const std::vector<Case> cases = {
        {"x<=5 from 3", 3, 0, 1, 1, 2, 0, 5, false, true, false, 0, 2},
        {"x<5 from 3", 3, 0, 1, 1, 2, 0, 5, true, true, false, 0, 2 - 1e-9},
        {"on the bound", 5 + 5e-15, 0, 1, 1, 2, 0, 5, false, true, true, 0, 0},
        {"beyond the bound", 5.1, 0, 1, 1, 2, 0, 5, false, false, true, 0, 0},
        {"x>=4 from 3", 3, 0, 1, 1, 0, 2, -4, false, false, false, 1, inf},
        {"x>4 from 3", 3, 0, 1, 1, 0, 2, -4, true, false, false, 1 + 1e-9, inf},
        {"x>=4 from 5", 5, 0, 1, 1, 0, 2, -4, false, true, false, 0, inf},
        {"stopped beyond bound", 6, 0, 0, 1, 2, 0, 5, false, false, true, 0, 0},
        {"stopped within bound", 4, 0, 0, 1, 2, 0, 5, false, true, false, 0, inf},
        {"falling into x<=5", 7, 0, -1, 1, 2, 0, 5, false, true, false, 2, inf},
        {"falling out of x>=4", 6, 0, -1, 1, 0, 2, -4, false, true, false, 0, 2},
        {"x-y<=2 equal rates holds", 4, 3, 1, 1, 2, 3, 2, false, true, false, 0, inf},
        {"x-y<=2 equal rates fails", 6, 3, 1, 1, 2, 3, 2, false, false, true, 0, 0},
        {"x-y<=2 difference grows", 4, 3, 2, 1, 2, 3, 2, false, true, false, 0, 1},
        {"x-y<=2 difference shrinks", 6, 3, 1, 2, 2, 3, 2, false, true, false, 1, inf},
        // The crossing lies in the past: the constraint holds for ever (or never) from now on.
        {"x-y<=2 moving away, holds", 4, 3, 1, 2, 2, 3, 2, false, true, false, 0, inf},
        {"x-y<=2 moving away, fails", 6, 3, 2, 1, 2, 3, 2, false, false, true, 0, 0},
    };
    for (const Case& k : cases) {
        ConcreteState state(&system);
        state.values[2] = k.x;
        state.values[3] = k.y;
        // The reference clock never moves, so its rate is 0. The context gets only a pointer to
        // this vector, which therefore has to outlive it.
        const std::vector<double> rates = {0, 1, k.rx, k.ry};
        // Tightening accumulates in the window, so reusing a context would mix the bounds of
        // several cases.
        DelayEvalContext ctx(&state, &rates);
        EXPECT_EQ(ctx.tightenDouble(k.i, k.j, k.bound, k.strict, nullptr), k.holds) << k.name;
        EXPECT_EQ(ctx.isBlocked(), k.blocked) << k.name;
        EXPECT_DOUBLE_EQ(ctx.getLowerBound(), k.lower) << k.name;
        EXPECT_DOUBLE_EQ(ctx.getUpperBound(), k.upper) << k.name;
        EXPECT_EQ(ctx.getDelayWindow(), std::make_pair(ctx.getLowerBound(), ctx.getUpperBound())) << k.name;
        // Expected true even for the blocked cases, so in this context a plain test does not
        // report the outcome; tightenDouble and the window do.
        EXPECT_TRUE(ctx.satisfies(k.i, k.j, 0)) << k.name;
    }
}

TEST_F(Clocks, DelayWindowTightenTakesTheConjunction) {
    ConcreteState state(&system);
    state.values[2] = 3;
    const std::vector<double> rates = {0, 1, 1, 1};
    DelayEvalContext ctx(&state, &rates);
    // The constraint that does not hold yet comes first on purpose: stopping there would leave the
    // upper bound infinite. With x = 3 the first needs a delay of 1 and the second ends just
    // before 2.
    const dbm::diffconstraint_t both[] = {{0, 2, dbm::boundLE(-4)}, {2, 0, dbm::boundLT(5)}};
    EXPECT_FALSE(ctx.tighten(both, 2)); // x >= 4 not yet
    EXPECT_EQ(ctx.getLowerBound(), 1.0);
    EXPECT_DOUBLE_EQ(ctx.getUpperBound(), 2 - 1e-9); // the second constraint was still evaluated
    EXPECT_FALSE(ctx.isUnbounded());
    // Drops both bounds, so the restrictions below start from an unbounded window.
    ctx.reset();
    EXPECT_TRUE(ctx.isUnbounded());
    ctx.restrictLower(0.5);
    ctx.restrictUpper(3);
    // A looser upper bound leaves the tighter 3 in place, since restrictions intersect.
    ctx.restrictUpper(4);
    EXPECT_EQ(ctx.getDelayWindow(), std::make_pair(0.5, 3.0));
}

// The context holds an inner window for the constraint at hand and, apart from it, the smallest
// change time noted so far. Resetting the window does not touch the noted time.
TEST_F(Clocks, NextChangeTimeKeepsTheSmallestPositive) {
    ConcreteState state(&system);
    const std::vector<double> rates = {0, 1, 1, 1};
    DynamicEvalContext ctx(&state, &rates);
    EXPECT_FALSE(ctx.hasNextChangeTime());
    ctx.noteChangeTime(); // unbounded window: -1
    EXPECT_EQ(ctx.getNextChangeTime(), -1);
    // The times come unsorted to show that the minimum is kept: 5 is noted, 3 replaces it and 4
    // does not. Without the reset the window itself would still end at 3 when 4 is tried, and the
    // last step would prove nothing.
    for (double upper : {5.0, 3.0, 4.0}) {
        ctx.resetWindow();
        ctx.inner.restrictUpper(upper);
        ctx.noteChangeTime();
    }
    EXPECT_EQ(ctx.getNextChangeTime(), 3.0);
    ctx.resetWindow();
    // A window that opens later also marks a change: from 2 on the constraint starts to hold, so
    // the lower bound is noted although the upper one is infinite.
    ctx.inner.restrictLower(2.0);
    ctx.noteChangeTime();
    EXPECT_EQ(ctx.getNextChangeTime(), 2.0);
    ctx.resetWindow();
    ctx.noteChangeTime(); // -1 never replaces a positive time
    EXPECT_TRUE(ctx.hasNextChangeTime());
    EXPECT_EQ(ctx.getNextChangeTime(), 2.0);
    EXPECT_EQ(ctx.getConcreteState(), &state);
}

// A test on a concrete state may write to it: a clock slightly past a non-strict bound is accepted
// and set onto the bound. Hence each case also gives the clock values expected afterwards.
TEST_F(Clocks, ConcreteClockTests) {
    struct Case {
        const char* name;
        double x, y;
        uint32_t i, j;
        double bound;
        bool strict, holds;
        double xAfter, yAfter;
    };
    // The tolerance is relative, about 1e-9 of the bound. An excess of 4e-9 over 5 is 0.8e-9 of it
    // and snaps to 5, while 1.1e-9 of it fails and leaves the clock alone. The last case reads y
    // >= 4 with y = 3.
    const std::vector<Case> cases = {
        {"within", 4, 0, 2, 0, 5, false, true, 4, 0},
        {"tiny excess snaps", 5 + 4e-9, 0, 2, 0, 5, false, true, 5, 0},
        {"excess of 1e-9 relative fails", 5 * (1 + 1.1e-9), 0, 2, 0, 5, false, false, 5 * (1 + 1.1e-9), 0},
        {"strict never tolerant", 5, 0, 2, 0, 5, true, false, 5, 0},
        // Moving x onto the difference's bound would move it off bounds of its own (x >= 7 beside x - y <= 3).
        {"a diagonal within rounding holds and moves no clock", 7 + 1e-9, 4, 2, 3, 3, false, true, 7 + 1e-9, 4},
        {"lower bound with reference 0 fails", 0, 3, 0, 3, -4, false, false, 0, 3},
    };
    for (const Case& k : cases) {
        ConcreteState state(&system);
        state.values[2] = k.x;
        state.values[3] = k.y;
        EXPECT_EQ(state.satisfiesDouble(k.i, k.j, k.bound, k.strict), k.holds) << k.name;
        // This comparison allows a few units in the last place, far less than the 4e-9 excess, so
        // a missing snap is still noticed.
        EXPECT_DOUBLE_EQ(state.values[2], k.xAfter) << k.name;
        EXPECT_DOUBLE_EQ(state.values[3], k.yAfter) << k.name;
    }
    // A failing later constraint keeps the snap of an earlier one.
    ConcreteState state(&system);
    state.values[2] = 5 + 4e-9;
    const dbm::diffconstraint_t two[] = {{2, 0, dbm::boundLE(5)}, {0, 2, dbm::boundLE(-6)}};
    // A conjunction of zero constraints holds, whatever the array contains.
    EXPECT_TRUE(state.tighten(two, 0));
    // The first constraint accepts x and snaps it to 5, then x >= 6 fails. There is no rollback,
    // so a caller that needs the old values after a failure must keep a copy.
    EXPECT_FALSE(state.tighten(two, 2));
    EXPECT_EQ(state.values[2], 5.0);
}

TEST_F(Clocks, WriteLogging) {
    // Six integer slots, 0 to 5, all starting at 0, so writing 1 is a change and writing 0 is not.
    for (int k = 0; k < 6; ++k) system.addStateVariable("i" + std::to_string(k), 0, 9, 0, false);
    system.addFPVariable("d", 0, false);
    ConcreteState state(&system);
    ConcreteDWLogCtx ctx(&state);
    // Slot 4 arrives last and closes the gap between 3 and 5, so the log ends as the single
    // interval from 3 to 5.
    for (SlotIndex slot : {3u, 5u, 4u}) ctx.setValue(slot, 1);
    ctx.setValue(0, 0); // unchanged: not logged
    EXPECT_EQ(ctx.integersWritten, (IntervalSet<uint32_t>{{3u, 5u}}));
    ctx.setDouble(0, 0.0, nullptr);
    EXPECT_TRUE(ctx.doublesWritten.empty());
    state.doubles[0] = std::nan("");
    // NaN compares unequal even to itself, so writing NaN over NaN counts as a change and is
    // logged, unlike 0.0 over 0.0 above.
    ctx.setDouble(0, std::nan(""), nullptr);
    EXPECT_EQ(ctx.doublesWritten, (IntervalSet<uint32_t>{{0u, 0u}}));
    ctx.setClock(2, 1);
    // Integer and double writes to clocks go to the same log, where the neighbours 2 and 3 merge.
    ctx.setClockDouble(3, 1.5, nullptr);
    EXPECT_EQ(ctx.clocksWritten, (IntervalSet<uint32_t>{{2u, 3u}}));
    EXPECT_EQ(state.values[3], 1.5);
    ctx.onSystemMetaWrite(7, 1, nullptr);
    ctx.onSystemMetaDoubleWrite(9, 1.0);
    // Integer and double meta writes share one log too. Slots 7 and 9 are not adjacent, so they
    // stay two intervals.
    EXPECT_EQ(ctx.systemMetasWritten, (IntervalSet<uint32_t>{{7u, 7u}, {9u, 9u}}));
}

TEST_F(Clocks, SymbolicRefusals) {
    // With the next hybrid index at 5, the clock added below gets 4, the one index whose double
    // write is accepted at the end of this test.
    system.setNextHybridClockIndex(5);
    system.addClockVariable("h", 0, false, true); // continuous index 4
    system.addFPVariable("d", 0, false);
    SymbolicState* state = SymbolicState::create(&system);
    SymbolicEvalContext ctx(state);
    // A context over the discrete part alone (the integer part of an urgent edge's guard) has no clocks.
    EvaluationContext discreteOnly(state);
    const ZOLT::position_t at(11, 12);
    // The call is wrapped in a function so that it throws inside the try block of the loop and not
    // while the table is built.
    struct Case {
        std::function<void()> call;
        std::string message;
        std::string context;
        ZOLT::position_t position;
    };
    // Messages are compared in full, spacing included: a non-strict bound prints as "<= 2.5" and a
    // strict one as "<1". Clock 0 appears as "#t(0)". A null position pointer has to surface as
    // noPosition() in the error.
    const std::vector<Case> cases = {
        {[&] { ctx.tightenDouble(2, 0, 2.5, false, &at); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - #t(0) <= 2.5",
         "", at},
        {[&] { ctx.tightenDouble(2, 3, 1, true, nullptr); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - y <1",
         "", noPosition()},
        // A guard's code tests a double bound before its clock part constrains the zone: refused alike.
        {[&] { ctx.satisfiesDouble(2, 0, 2.5, false); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: x - #t(0) <= 2.5",
         "", noPosition()},
        {[&] { ctx.satisfiesDouble(0, 3, -3, true); },
         "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         "SymbolicState: #t(0) - y <-3",
         "", noPosition()},
        {[&] { ctx.setDouble(0, 1.0, &at); },
         "When using symbolic methods you cannot set state-doubles. \nSymbolicState: variable: d", "d", at},
        {[&] { ctx.getDouble(0, nullptr); },
         "When using symbolic methods you cannot get state-doubles. \nSymbolicState: variable: d", "d",
         noPosition()},
        {[&] { ctx.getClockDouble(2, &at); },
         "When using symbolic methods clock cannot be read as double value:\nclock x cannot be read as "
         "double",
         "x", at},
        {[&] { discreteOnly.getClockDouble(3, &at); },
         "When using symbolic methods clock cannot be read as double value:\nclock y cannot be read as "
         "double",
         "y", at},
        {[&] { ctx.setClockDouble(3, 1.0, nullptr); },
         "When using symbolic methods double variables cannot be assigned to non-hybrid clocks:\n"
         "clock y cannot store double value.",
         "y", noPosition()},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            ADD_FAILURE() << k.message;
        } catch (const SymbolicEvaluationError& e) {
            EXPECT_EQ(e.what(), k.message);
            EXPECT_EQ(e.context, k.context);
            EXPECT_EQ(e.position, k.position);
        }
    }
    EXPECT_NO_THROW(ctx.setClockDouble(4, 2.5, nullptr)); // hybrid clocks are ignored
    EXPECT_NO_THROW(ctx.satisfiesDouble(2, 0, kInfiniteDoubleBound, true)); // no bound: the zone's to test
    system.addFPVariable("e", 0, true);                   // a dynamic double is named too
    try {
        // The double was added after the state was created. The refusal takes its name from the
        // system, so the error still says "e".
        ctx.getDouble(1, nullptr);
        ADD_FAILURE();
    } catch (const SymbolicEvaluationError& e) {
        EXPECT_EQ(e.context, "e");
    }
    EXPECT_EQ(ctx.getSymbolicState(), state);
    // Both contexts still point to the state, so nothing may use them after this.
    SymbolicState::recycle(state);
}

// The Modest context sits in front of another context. Static integers are read from and written
// to a buffer until writeBack, while dynamic integers and clocks go straight through.
TEST_F(Clocks, ModestBufferServesStaticIntegers) {
    auto a = system.addStateVariable("a", 0, 9, 1, false);
    system.addStateVariable("b", 0, 9, 2, false);
    auto dyn = system.addStateVariable("n", 0, 9, 0, true);
    ConcreteState state(&system);
    state.integers = {1, 2, 0};
    ConcreteDWLogCtx inner(&state);
    // The caller owns the buffer and its length sets the border: slots 0 and 1 are buffered, slot
    // 2 is not. Construction fills it with the current values.
    std::vector<uint32_t> buffer(2);
    ModestContext ctx(inner, buffer.data(), 2);
    EXPECT_EQ(buffer, (std::vector<uint32_t>{1, 2}));
    a->setValue(ctx, 5, nullptr);
    EXPECT_EQ(a->getValue(ctx, nullptr), 5); // the write is visible to reads
    EXPECT_EQ(state.integers[0], 1);         // but not yet in the state
    dyn->setValue(ctx, 7, nullptr);          // beyond the buffer: straight to the inner context
    EXPECT_EQ(state.integers[2], 7);
    ctx.setClock(2, 3);
    EXPECT_EQ(state.values[2], 3.0);
    // Passes the buffer on through the inner context, not directly into the state, so that the
    // write log stays complete. b still has its old value 2, so slot 1 is not logged.
    ctx.writeBack();
    EXPECT_EQ(state.integers, (std::vector<int32_t>{5, 2, 7}));
    EXPECT_EQ(inner.integersWritten, (IntervalSet<uint32_t>{{0u, 0u}, {2u, 2u}})); // the logger saw them
    EXPECT_EQ(inner.clocksWritten, (IntervalSet<uint32_t>{{2u, 2u}}));
}

} // namespace
