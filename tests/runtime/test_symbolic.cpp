// Symbolic states: the pool, shared zones, clock operations on the zone, relation, delay, step back,
// recorders and the text forms.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

using rtest::constant;

// One process P with locations A and B and the clocks x (2) and y (3).
struct Sym : ::testing::Test {
    // gtest builds the fixture anew for each test, so the state pool, the rates and the location
    // settings that one test changes do not reach the next.
    System system;
    ProcessPtr p;
    Sym() {
        system.reserveLocations(2);
        // x gets index 2 and y index 3, so the zones of this fixture have dimension 4, the literal
        // passed to the fed_t constructors below.
        rtest::addClocks(system, {"x", "y"});
        system.addStateVariable("i", 0, 9, 0, false);
        p = rtest::addProcess(system, "P", {"A", "B"});
    }
    // The value function is set through a free function, not on the System, so it would outlive
    // the fixture and change relation in later tests. Resetting it here also covers a test that
    // stops at a failed assertion.
    ~Sym() override { setInclusionValueFunction(nullptr); }
    // Gives a state in location A whose zone is the single point with all clocks at 0. The pool
    // may hand out a used state, so location and zone are set here; the integers are left as they
    // come. The caller has to recycle the result.
    SymbolicState* origin() {
        SymbolicState* s = SymbolicState::create(&system);
        s->setLocation(0, p->locations[0]);
        s->zone = dbm::fed_t(4);
        s->zone.assignOrigin();
        return s;
    }
    // Builds the non-strict bound "clock i - clock j <= v". Index 0 is the reference that stays at
    // 0, so le(2, 0, 5) reads x <= 5 and le(0, 2, -3) reads -x <= -3, that is x >= 3.
    static dbm::diffconstraint_t le(uint32_t i, uint32_t j, int32_t v) { return {i, j, dbm::boundLE(v)}; }
    std::string constraints(const SymbolicState& s) {
        std::ostringstream os;
        s.printZoneConstraints(os);
        return os.str();
    }
};

TEST_F(Sym, PoolReuseAndClones) {
    SymbolicState* fresh = SymbolicState::create(&system);
    EXPECT_TRUE(fresh->zone.isEmpty());
    EXPECT_EQ(fresh->zone.getDimension(), 4u);
    EXPECT_EQ(fresh->traceIndex, -1);
    // These values mark the object, so that after recycling the test can tell what the pool keeps
    // and what it resets.
    fresh->integers[0] = 5;
    fresh->traceIndex = 9;
    fresh->marks = {1, 2};
    SymbolicState::recycle(fresh);
    system.statePool.push_back(nullptr); // a null entry is consumed and ignored
    SymbolicState* reused = SymbolicState::create(&system);
    EXPECT_EQ(reused, fresh);
    // Recycling does not wipe a state: integers and traceIndex still hold the old 5 and 9, while
    // marks come back empty. Code that takes a state from the pool must set the values it relies
    // on.
    EXPECT_EQ(reused->integers[0], 5);
    EXPECT_EQ(reused->traceIndex, 9);
    EXPECT_TRUE(reused->marks.empty());
    EXPECT_TRUE(system.statePool.empty());

    SymbolicState* s = origin();
    s->storeKey = 4;
    s->marks = {7};
    // The count is taken before cloning because a clone shares the zone's matrix: it adds one
    // reference to the same body instead of copying the bounds.
    const uint32_t before = s->zone.body()->refcount;
    SymbolicState* c = s->clone();
    EXPECT_EQ(s->zone.body()->refcount, before + 1);
    EXPECT_EQ(c->zone.body(), s->zone.body());
    EXPECT_EQ(c->storeKey, 4u);
    EXPECT_EQ(c->marks, (std::vector<uint8_t>{7}));
    // The result 3 means that each state includes the other, so they are equal.
    EXPECT_EQ(c->relation(*s), 3u);
    SymbolicState* d = s->cloneDiscrete();
    EXPECT_TRUE(d->discreteEquals(*s));
    // The pool was empty before these four went in, so its size afterwards counts exactly this
    // loop's states.
    for (SymbolicState* k : {reused, s, c, d}) SymbolicState::recycle(k);
    EXPECT_EQ(system.statePool.size(), 4u); // freed with the System
}

// A state handed out by the pool, or copied from one held while the System grew, has the System's
// current sizes: the meta variable added last is written by the initial state.
TEST(SymbolicPool, StatesFollowTheSystemsGrowth) {
    struct Case {
        const char* name;
        // Returns the state to be checked, which the loop below recycles; a case that makes a
        // second state must recycle that one itself.
        SymbolicState* (*run)(System& system);
    };
    const std::vector<Case> cases = {
        {"recycled before the System grew",
         [](System& system) {
             // This state was sized while one meta variable existed. The second
             // initialSymbolicState call draws on the pool after the growth, so the reused object
             // has to be resized before the new meta is written.
             SymbolicState::recycle(system.initialSymbolicState());
             system.ensureDistVariable();
             return system.initialSymbolicState();
         }},
        {"held while the System grew, then recycled",
         [](System& system) {
             SymbolicState* held = system.initialSymbolicState();
             system.ensureDistVariable();
             SymbolicState::recycle(held);
             return system.initialSymbolicState();
         }},
        {"held while the System grew, then cloned",
         [](System& system) {
             SymbolicState* held = system.initialSymbolicState();
             system.ensureDistVariable();
             // The source still has the old size here, so a plain member-wise copy would carry one
             // meta instead of two.
             SymbolicState* copy = held->clone();
             SymbolicState::recycle(held);
             return copy;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system;
        system.reserveLocations(1);
        rtest::addClocks(system, {"x"});
        rtest::addProcess(system, "P", {"A"});
        // One meta exists before the case runs and ensureDistVariable adds the second inside it,
        // which is why the expected size is 2.
        system.ensureDepthVariable();
        SymbolicState* state = c.run(system);
        EXPECT_EQ(state->metas.size(), system.metaCount);
        // The literal also proves that the case made the System grow; comparing with metaCount
        // alone would pass without any growth.
        EXPECT_EQ(state->metas.size(), 2u);
        SymbolicState::recycle(state);
    }
}

TEST_F(Sym, ClockOperationsOnTheZone) {
    SymbolicState* s = origin();
    s->zone.future();
    // After future both clocks have run equally from 0. Setting x to 3 pins x and leaves y
    // anywhere from 0 up, so x-y is at most 3 - 0 = 3 and y-x has no upper bound.
    s->setClockDouble(2, 3.0, nullptr);
    EXPECT_EQ(constraints(*s), "x>=3 and x<=3 and x-y<=3");
    const ZOLT::position_t at(1, 2);
    // A fraction, a negative value and two values past the upper end of the range. The largest
    // accepted value, 1073741822, is tried after the loop.
    for (double bad : {3.5, -1.0, 1073741823.0, 1073741824.0}) {
        try {
            s->setClockDouble(3, bad, &at);
            ADD_FAILURE() << bad;
        } catch (const SymbolicEvaluationError& e) {
            // The expected text is streamed the same way as a plain double, because default
            // formatting shortens large values: 1073741823.0 prints as 1.07374e+09.
            std::ostringstream value;
            value << bad;
            EXPECT_EQ(e.what(),
                      "Symbolic methods cannot use values other than integers.\nSymbolicState: clock: y "
                      "attempted set to " +
                          value.str());
            EXPECT_EQ(e.context, "y");
            EXPECT_EQ(e.position, at);
        }
    }
    EXPECT_NO_THROW(s->setClockDouble(3, 1073741822.0, nullptr));
    EXPECT_THROW(s->setClock(3, 1073741823), SymbolicEvaluationError);

    // With 1073741823.0 and true the double form answers true, whereas 5.0 with false raises Bug.
    // Ordinary symbolic comparisons go through satisfies with an integer bound.
    EXPECT_TRUE(s->satisfiesDouble(2, 0, 1073741823.0, true));
    try {
        s->satisfiesDouble(2, 0, 5.0, false);
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "SymbolicState::satisfiesDouble should never be called");
    }
    EXPECT_THROW(s->tightenDouble(2, 0, 1, false, nullptr), Bug);
    EXPECT_THROW(s->getClockDouble(2, nullptr), Bug);

    // Indices beyond the zone (hybrid, dynamic clocks) leave it alone.
    const uint32_t body = s->zone.body()->refcount;
    s->setClock(7, 2);
    EXPECT_EQ(s->zone.body()->refcount, body);
    // x is exactly 3 here. The bound x <= 3 therefore holds, while 0 - x < -3 asks for x > 3 and
    // fails.
    EXPECT_TRUE(s->satisfies(2, 0, dbm::boundLE(3)));
    EXPECT_FALSE(s->satisfies(0, 2, dbm::boundLT(-3)));
    // x >= 4 contradicts x = 3, so tighten returns false and leaves the zone empty. An empty zone
    // prints as empty text, just like an unconstrained one, so isEmpty has to be asked separately.
    const dbm::diffconstraint_t none[] = {le(0, 2, -4)};
    EXPECT_FALSE(s->tighten(none, 1));
    EXPECT_TRUE(s->zone.isEmpty());
    EXPECT_EQ(constraints(*s), "");
    SymbolicState::recycle(s);
}

// Clock indices outside the zone (hybrid clock h = 3 beside the zone's clocks 0 to 2, or no clock at all)
// never reach the matrix: an assignment to one is skipped, a read of one is refused.
TEST(SymbolicClockIndex, OutsideTheZone) {
    enum Outcome { Unchanged, Refused };
    struct Case {
        const char* name;
        std::function<void(SymbolicState&, ProcessPtr&)> run;
        Outcome outcome;
        // The name expected in the error. Most cases meet h, and an index without a clock variable
        // is reported by number, as in "#9".
        const char* clock = "h";
    };
    using B = rtest::ClockBound;
    // Adds a self-loop on A with the given update and optional guard, then steps an unconstrained
    // target back over it and expects no change. In the refused cases stepBack throws first, so
    // the final check is not reached.
    auto stepBackOver = [](SymbolicState& s, ProcessPtr& p, std::function<void(EvaluationContext&)> update,
                           ExpressionPtr guard) {
        auto edge = rtest::addEdge(*p, 0, 0);
        edge->update = std::make_shared<rtest::Action>([update](EvaluationContext& c) {
            update(c);
            return 0;
        });
        if (guard) edge->clockGuard = guard;
        // Edge tuples end with a null pointer; the calls get no length.
        Edge* tuple[] = {edge.get(), nullptr};
        dbm::fed_t target(3);
        target.assignUniverse();
        const dbm::fed_t universe = target;
        s.stepBack(tuple, target, nullptr);
        EXPECT_EQ(target.exactRelation(universe), 3u);
    };
    const std::vector<Case> cases = {
        {"copy into a hybrid clock", [](SymbolicState& s, ProcessPtr&) { s.copyClock(3, 2); }, Unchanged},
        {"copy from a hybrid clock", [](SymbolicState& s, ProcessPtr&) { s.copyClock(2, 3); }, Refused},
        {"copy from no clock", [](SymbolicState& s, ProcessPtr&) { s.copyClock(2, 9); }, Refused, "#9"},
        {"satisfies on a hybrid clock",
         [](SymbolicState& s, ProcessPtr&) { s.satisfies(3, 0, dbm::boundLE(5)); }, Refused},
        {"satisfies against a hybrid clock",
         [](SymbolicState& s, ProcessPtr&) { s.satisfies(0, 3, dbm::boundLE(0)); }, Refused},
        {"tighten a hybrid clock",
         [](SymbolicState& s, ProcessPtr&) {
             // The first bound is on x, which the zone has, so the refusal must come from the
             // second entry.
             const dbm::diffconstraint_t c[] = {{2, 0, dbm::boundLE(4)}, {3, 0, dbm::boundLE(5)}};
             s.tighten(c, 2);
         },
         Refused},
        {"step back over a copy into a hybrid clock",
         [&](SymbolicState& s, ProcessPtr& p) {
             stepBackOver(
                 s, p, [](EvaluationContext& c) { c.copyClock(3, 2); }, nullptr);
         },
         Unchanged},
        {"step back over a copy from a hybrid clock",
         [&](SymbolicState& s, ProcessPtr& p) {
             stepBackOver(
                 s, p, [](EvaluationContext& c) { c.copyClock(2, 3); }, nullptr);
         },
         Refused},
        {"step back over a guard on a hybrid clock",
         [&](SymbolicState& s, ProcessPtr& p) {
             stepBackOver(
                 s, p, [](EvaluationContext&) {}, std::make_shared<B>(3, 0, dbm::boundLE(1)));
         },
         Refused},
        {"record a guard on a hybrid clock",
         [](SymbolicState& s, ProcessPtr& p) {
             auto edge = rtest::addEdge(*p, 0, 0);
             // Here the hybrid clock is the subtracted one, so the check has to cover both indices
             // of a bound.
             edge->clockGuard = std::make_shared<B>(0, 3, dbm::boundLE(0));
             Edge* tuple[] = {edge.get(), nullptr};
             std::vector<dbm::diffconstraint_t> out;
             s.recordClockGuards(tuple, out);
         },
         Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system;
        // Hybrid indices are handed out downwards from below this value, so h becomes 3. x has
        // index 2 and the zone has dimension 3, which puts h just outside it.
        system.setNextHybridClockIndex(4);
        system.reserveLocations(1);
        rtest::addClocks(system, {"x"});
        system.addClockVariable("h", 0, false, true);
        ProcessPtr p = rtest::addProcess(system, "P", {"A"});
        SymbolicState* s = system.initialSymbolicState();
        s->zone.future();
        // This copy keeps the old zone for comparison, whatever the case does to the state.
        const dbm::fed_t before = s->zone;
        try {
            c.run(*s, p);
            // Reaching this line means nothing was thrown, so a case marked Refused fails here;
            // the handler makes the opposite check.
            EXPECT_EQ(c.outcome, Unchanged);
            EXPECT_EQ(s->zone.exactRelation(before), 3u);
        } catch (const CannotEvaluateExpression& e) { // guards re-throw the plain kind with their position
            EXPECT_EQ(c.outcome, Refused);
            EXPECT_EQ(e.context, c.clock);
            EXPECT_EQ(
                std::string(e.what()),
                std::string("Symbolic methods cannot use hybrid or dynamic clocks.\nSymbolicState: clock: ") +
                    c.clock);
        }
        SymbolicState::recycle(s);
    }
}

TEST_F(Sym, RelationWithValueFunction) {
    SymbolicState* small = origin();
    SymbolicState* large = origin();
    large->zone.future();
    // In the result, 1 says that this state includes the other and 2 that it is included in it; 3
    // is both and 0 neither. The origin is one point of the delayed zone, hence 1 here and 2 the
    // other way round.
    EXPECT_EQ(large->relation(*small), 1u);
    EXPECT_EQ(small->relation(*large), 2u);
    // Different integers make the states incomparable, even though one zone still includes the
    // other.
    small->integers[0] = 1;
    EXPECT_EQ(large->relation(*small), 0u);
    small->integers[0] = 0;

    // A state dominates another only when its value is not greater.
    setInclusionValueFunction([](const SymbolicState&) { return 0; }); // equal values
    SymbolicState* same = large->clone();
    EXPECT_EQ(large->relation(*same), 3u);
    // Using storeKey as the value lets the test pick the value of each state by hand.
    setInclusionValueFunction([](const SymbolicState& s) { return static_cast<int32_t>(s.storeKey); });
    same->storeKey = 1; // f(this) < f(other)
    EXPECT_EQ(large->relation(*same), 1u);
    EXPECT_EQ(same->relation(*large), 2u);
    // The zone of large is bigger and its value is lower than 1, so both conditions for dominance
    // hold and the result stays 1.
    small->storeKey = 1;
    EXPECT_EQ(large->relation(*small), 1u);
    EXPECT_EQ(small->relation(*large), 2u);
    // Now large has value 2 against 1. Its bigger zone no longer helps because its value is
    // greater, and small fails on the zone, so neither dominates.
    large->storeKey = 2;
    EXPECT_EQ(large->relation(*small), 0u);
    EXPECT_EQ(inclusionValue(*large), 2);
    for (SymbolicState* k : {small, large, same}) SymbolicState::recycle(k);
}

TEST_F(Sym, StepBackOverAReset) {
    // A --x := 0--> B; the target zone is given, the source zone is what reaches it.
    auto edge = rtest::addEdge(*p, 0, 1);
    edge->update = std::make_shared<rtest::Action>([](EvaluationContext& c) {
        c.setClock(2, 0);
        return 0;
    });
    Edge* tuple[] = {edge.get(), nullptr};
    SymbolicState* source = origin();
    source->zone.future();

    dbm::fed_t target(4);
    target.assignUniverse();
    // The update sets x to 0, and 0 <= 5 holds whatever x was before. Undoing the reset therefore
    // drops the bound altogether.
    const dbm::diffconstraint_t atMost5[] = {le(2, 0, 5)};
    target.constrainAll(atMost5, 1);
    source->stepBack(tuple, target, nullptr);
    // The clone exists to print fed_t results, since constraints takes a state. It is held by
    // reference and recycled through its address at the end.
    SymbolicState& probe = *source->clone();
    probe.zone = target;
    EXPECT_EQ(constraints(probe), ""); // x is free

    dbm::fed_t late(4);
    late.assignUniverse();
    // Right after x := 0 the bound x >= 3 cannot hold, so no source valuation reaches this target
    // and the result is empty.
    const dbm::diffconstraint_t atLeast3[] = {le(0, 2, -3)};
    late.constrainAll(atLeast3, 1);
    source->stepBack(tuple, late, nullptr);
    EXPECT_TRUE(late.isEmpty());

    // Guards and invariants are applied after the resets are undone; the source state is unchanged.
    edge->clockGuard = std::make_shared<rtest::ClockBound>(3, 0, dbm::boundLE(4));
    p->locations[0]->invariant = std::make_shared<rtest::ClockBound>(2, 0, dbm::boundLE(9));
    dbm::fed_t any(4);
    any.assignUniverse();
    // An extra constraint y >= 1 joins the guard y <= 4 and the invariant x <= 9. The differences
    // follow: x-y <= 9 - 1 = 8 and y-x <= 4 - 0 = 4. Had x <= 9 been applied before the reset was
    // undone, freeing x would have lost it.
    rtest::ClockBound extra(0, 3, dbm::boundLE(-1));
    source->stepBack(tuple, any, &extra);
    probe.zone = any;
    EXPECT_EQ(constraints(probe), "y>=1 and x<=9 and x-y<=8 and y<=4 and y-x<=4");
    EXPECT_EQ(source->zone.size(), 1u);
    SymbolicState::recycle(source);
    SymbolicState::recycle(&probe);
}

TEST_F(Sym, RecordersAndSums) {
    SymbolicState* s = origin();
    p->locations[0]->invariant = std::make_shared<rtest::ClockBound>(2, 0, dbm::boundLE(5));
    p->locations[0]->costRate = constant(3);
    std::vector<dbm::diffconstraint_t> recorded;
    s->recordInvariants(recorded);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].bound, dbm::boundLE(5));

    auto send =
        rtest::addEdge(*p, 0, 1, constant(1), std::make_shared<rtest::ClockBound>(3, 0, dbm::boundLT(2)));
    auto receive = rtest::addEdge(*p, 1, 0, constant(-1));
    p->locations[1]->invariant = std::make_shared<rtest::ClockBound>(3, 0, dbm::boundLE(7));
    Edge* tuple[] = {send.get(), receive.get(), nullptr};
    // The vector is cleared between the recorders, so each size check counts the bounds of one
    // call.
    recorded.clear();
    s->recordClockGuards(tuple, recorded);
    ASSERT_EQ(recorded.size(), 1u);
    // Of the two edges just send has a guard, y < 2, so the one recorded bound is on clock 3.
    EXPECT_EQ(recorded[0].i, 3u);
    recorded.clear();
    s->recordSourceInvariants(tuple, recorded); // the receiver's source invariant is skipped
    ASSERT_EQ(recorded.size(), 1u);
    // 5 is the invariant bound of A, where send starts; recording B's invariant would have given
    // 7.
    EXPECT_EQ(recorded[0].bound, dbm::boundLE(5));
    EXPECT_EQ(s->zone.size(), 1u); // recording does not touch the zone

    EXPECT_EQ(s->sumCostRates(), 3);
    EXPECT_TRUE(s->notAtLoopEntry(tuple));
    // Marking A alone turns the answer to false, although B, where the receive edge starts, stays
    // unmarked.
    p->locations[0]->setLoopEntry(true);
    EXPECT_FALSE(s->notAtLoopEntry(tuple));
    EXPECT_FALSE(s->notAtLoopEntry(nullptr));
    Edge* empty[] = {nullptr};
    EXPECT_FALSE(s->notAtLoopEntry(empty));
    SymbolicState::recycle(s);
}

TEST_F(Sym, DelayWithStoppedClocks) {
    SymbolicState* s = origin();
    s->delay();
    EXPECT_EQ(constraints(*s), "x-y<=0 and y-x<=0");
    EXPECT_FALSE(system.stopwatchUsed);

    system.hasClockRates = true;
    // The pair stops clock 3, which is y, with rate 0. delay looks at such rates once
    // hasClockRates is set, and it records the stopped clock in stopwatchUsed.
    p->locations[0]->rates = {{constant(3), std::make_shared<DoubleConstant>(0.0)}};
    SymbolicState* t = origin();
    t->delay();
    EXPECT_TRUE(system.stopwatchUsed);
    EXPECT_EQ(constraints(*t), "y<=0 and y-x<=0"); // x runs on, y stays 0
    for (SymbolicState* k : {s, t}) SymbolicState::recycle(k);
}

TEST_F(Sym, TextForms) {
    SymbolicState* s = origin();
    s->zone.future();
    // Just x is bounded here, but x and y are equal, so the tightened zone also prints y<=5.
    const dbm::diffconstraint_t bounds[] = {le(2, 0, 5)};
    s->tighten(bounds, 1);
    EXPECT_EQ(constraints(*s), "x<=5 and x-y<=0 and y<=5 and y-x<=0");

    std::ostringstream values;
    s->printWithValues(values);
    EXPECT_EQ(values.str(), "( P.A )\ni=0\nx<=5 and x-y<=0 and y<=5 and y-x<=0");

    // Two DBMs: each in parentheses, joined by " or ".
    dbm::fed_t other(4);
    other.assignOrigin();
    const dbm::diffconstraint_t moveX[] = {le(2, 3, 0)};
    other.constrainAll(moveX, 1);
    other.future();
    other.constrainAll(bounds, 1);
    dbm::fed_t shifted(4);
    shifted.assignUniverse();
    // y >= 7 and x < 1. The first zone has y <= 5, so the two cannot overlap and the union keeps
    // two DBMs.
    const dbm::diffconstraint_t y7[] = {{0, 3, dbm::boundLE(-7)}, {2, 0, dbm::boundLT(1)}};
    shifted.constrainAll(y7, 2);
    s->zone.appendMoving(shifted);
    const std::string text = constraints(*s);
    EXPECT_EQ(text.front(), '(');
    EXPECT_NE(text.find(") or ("), std::string::npos);
    // Lower bounds of 0 are left out of the text, as in the single-zone output above.
    EXPECT_EQ(text.find("x>=0"), std::string::npos);

    SymbolicState* o = origin();
    std::ostringstream dump;
    o->dump(dump, false);
    // The origin: every bound is <= 0, written 0 (the strictness bit inverted).
    std::string expected = "0 \n.\n";
    // The full form writes all 4 * 4 = 16 entries, diagonal included, as row, column and bound. A
    // further dot line ends the matrix, and the integers follow.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) expected += std::to_string(i) + " " + std::to_string(j) + " 0\n.\n";
    expected += ".\n0 \n.\n";
    EXPECT_EQ(dump.str(), expected);
    std::ostringstream minimal;
    o->integers[0] = 6;
    o->dump(minimal, true);
    EXPECT_LT(minimal.str().size(), expected.size());
    // The tail is seven characters long and shows that the integers, now 6, still end the dump
    // when the matrix is written in its shorter form.
    EXPECT_EQ(minimal.str().substr(minimal.str().size() - 7), ".\n6 \n.\n");
    for (SymbolicState* k : {s, o}) SymbolicState::recycle(k);
}

} // namespace
