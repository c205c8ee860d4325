// The backward stage on hand-built graphs: what each instance computes from the edges of an entry, how it
// defers entries, re-explores stale ones, repeats its own self-loops, fills a strategy, and leaves the
// entry untouched when a condition cannot be evaluated.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "tests/games/solver.h"
#include "zones/fed_text.h"

namespace gt {
namespace {

using dbm::fed_t;

// A backward stage of one instance over a model, its keys recorded.
struct Backward {
    GameModel& m;
    std::unique_ptr<zerk::ZerkBackwardFilter> stage;
    KeySink keys;
    ExpressionPtr lose, win;

    Backward(GameModel& m, Instance instance, const std::string& loseText, const std::string& winText)
        : m(m), lose(m.predicate(loseText)), win(m.predicate(winText)) {
        switch (instance) {
        case Instance::Winning:
            stage.reset(dynamic_cast<zerk::ZerkBackwardFilter*>(zerk::createWinningBackPropagation(nullptr)));
            break;
        case Instance::Losing:
            stage.reset(dynamic_cast<zerk::ZerkBackwardFilter*>(zerk::createLosingBackPropagation(nullptr)));
            break;
        case Instance::Both:
            stage.reset(dynamic_cast<zerk::ZerkBackwardFilter*>(zerk::createBackPropagation(nullptr)));
            break;
        }
        stage->notify(zerk::key::ZERKSTATESET, m.graph.get());
        stage->notify(pipeline::key::SYSTEM, m.system.get());
        stage->notify(zerk::key::ZERKLOSE, lose.get());
        stage->notify(zerk::key::ZERKWIN, win.get());
        stage->connect(&keys);
    }
    void flag(const char* key, bool on) {
        const uint8_t b = on ? 1 : 0;
        stage->notify(key, &b);
    }
    void put(GraphEntry* e) {
        const void* item = e;
        EXPECT_TRUE(stage->put(&item));
    }
};

// The part of an entry's zone where a predicate holds.
fed_t where(GameModel& m, GraphEntry* e, const std::string& predicate) {
    SymbolicState* s = m.state("A", {});
    m.graph->loadState(e, *s);
    SymbolicEvalContext context(s);
    const ExpressionPtr p = m.predicate(predicate);
    return zerk::partWhere(p.get(), context, s->zone);
}

// An entry whose whole zone is the goal or losing, as the forward stage leaves it.
void decide(GameModel& m, GraphEntry* e, bool winning) {
    (winning ? e->winning : e->losing) = m.zoneOf(e);
    e->flags |= GraphEntry::Decided | (winning ? GraphEntry::HasGoal : GraphEntry::HasLosing);
}

// A in x <= 10 with a controllable edge to Goal and an uncontrollable one to Bad, at guard values that
// the cases choose.
struct Race {
    GameModel m;
    GraphEntry* a;
    GraphEntry* goal;
    GraphEntry* bad;
    Race(int controller, int environment, const char* invariant = "x <= 10")
        : m(game("race", "clock x;", {{"A", invariant}, {"Goal"}, {"Bad"}},
                 {{"A", "Goal", true, controllerGuard(controller)},
                  {"A", "Bad", false, environmentGuard(environment)}}),
            false) {
        a = m.add("A", {{"x", 0, 10}});
        goal = m.add("Goal", {{"x", controller, -1}});
        bad = m.add("Bad", {{"x", environment, -1}});
        zerk::addEdge(*m.graph, a, goal, m.transition("A", "Goal"));
        zerk::addEdge(*m.graph, a, bad, m.transition("A", "Bad"));
        for (GraphEntry* e : {a, goal, bad}) m.graph->leaveForwardWaiting(e);
        decide(m, goal, true);
        decide(m, bad, false);
    }
    static const char* controllerGuard(int v) { return v == 2 ? "x >= 2" : "x >= 5"; }
    static const char* environmentGuard(int v) { return v == 2 ? "x >= 2" : "x >= 5"; }
};

TEST(BackPropagation, WhatEachInstanceComputesForARace) {
    struct Case {
        const char* name;
        int controller, environment;
        const char* winning; // expected W(A), over A's zone
        const char* losing;  // expected L(A)
        bool decided[3];     // by the winning, the losing and the combined instance
    };
    const Case cases[] = {
        // The controller moves from 2 on, the environment from 5: waiting until 2 and moving wins before
        // 5; from 5 on the environment can always move first. Either set alone covers part of A.
        {"controller first", 2, 5, "x < 5", "x >= 5", {false, false, true}},
        // The environment moves from 2 on, before the controller can: every point of A can wait into it.
        {"environment first", 5, 2, "false", "true", {false, true, true}},
    };
    for (const Case& c : cases) {
        for (Instance instance : {Instance::Winning, Instance::Losing, Instance::Both}) {
            SCOPED_TRACE(std::string(c.name) + ", " + instanceName(instance));
            Race r(c.controller, c.environment);
            Backward b(r.m, instance, "P.Bad", "P.Goal");
            b.put(r.a);
            if (instance != Instance::Losing)
                EXPECT_TRUE(r.m.equal(r.a->winning, where(r.m, r.a, c.winning))) << r.a->winning;
            else
                EXPECT_TRUE(r.a->winning.isEmpty());
            if (instance != Instance::Winning)
                EXPECT_TRUE(r.m.equal(r.a->losing, where(r.m, r.a, c.losing))) << r.a->losing;
            else
                EXPECT_TRUE(r.a->losing.isEmpty());
            EXPECT_EQ(r.a->has(GraphEntry::Decided), c.decided[int(instance)]);
            EXPECT_TRUE(b.keys.keys.empty()); // A has no predecessor
        }
    }
}

TEST(BackPropagation, ForcedEnvironmentMoveCountsOnlyAtTheInvariantBoundary) {
    // With x <= 3 the environment must leave at 3, into the goal; without the invariant it may wait.
    for (bool bounded : {true, false}) {
        SCOPED_TRACE(bounded ? "bounded" : "unbounded");
        GameModel m(game("forced", "clock x;", {{"A", bounded ? "x <= 3" : ""}, {"Goal"}},
                         {{"A", "Goal", false, "x >= 3"}}),
                    false);
        GraphEntry* a = m.add("A", {{"x", 0, bounded ? 3 : -1}});
        GraphEntry* goal = m.add("Goal", {{"x", 3, -1}});
        zerk::addEdge(*m.graph, a, goal, m.transition("A", "Goal"));
        decide(m, goal, true);
        for (Instance instance : {Instance::Winning, Instance::Both}) {
            a->winning.clear();
            Backward b(m, instance, "false", "P.Goal");
            b.put(a);
            EXPECT_EQ(a->winning.containsOrigin(), bounded) << instanceName(instance);
            EXPECT_EQ(m.equal(a->winning, m.zoneOf(a)), bounded);
        }
    }
}

TEST(BackPropagation, CooperationMakesEveryEdgeTheControllers) {
    for (bool cooperative : {false, true}) {
        GameModel m(game("unforced", "clock x;", {{"A"}, {"Goal"}}, {{"A", "Goal", false, "x >= 3"}}), false);
        GraphEntry* a = m.add("A", {{"x", 0, -1}});
        GraphEntry* goal = m.add("Goal", {{"x", 3, -1}});
        zerk::addEdge(*m.graph, a, goal, m.transition("A", "Goal"));
        decide(m, goal, true);
        Backward b(m, Instance::Both, "false", "P.Goal");
        b.flag(zerk::key::ZERKCOOPERATE, cooperative);
        b.put(a);
        EXPECT_EQ(m.equal(a->winning, m.zoneOf(a)), cooperative);
        EXPECT_EQ(a->winning.isEmpty(), !cooperative);
    }
}

TEST(BackPropagation, PendingSuccessorsPostponeOnce) {
    Race r(2, 5);
    Backward b(r.m, Instance::Both, "P.Bad", "P.Goal");
    r.goal->flags |= GraphEntry::BackwardQueued | GraphEntry::Held;
    r.a->flags |= GraphEntry::Changed;
    b.put(r.a);
    EXPECT_TRUE(r.a->has(GraphEntry::Postponed));
    EXPECT_FALSE(r.a->has(GraphEntry::Changed));
    EXPECT_TRUE(r.a->winning.isEmpty());
    // Taken again, it is worked on although the successor is still pending.
    b.put(r.a);
    EXPECT_FALSE(r.a->has(GraphEntry::Postponed));
    EXPECT_FALSE(r.a->winning.isEmpty());
    r.m.graph->leaveBackwardWaiting(r.goal);
}

TEST(BackPropagation, StaleEntriesOnlyAskForExploration) {
    struct Case {
        const char* name;
        uint32_t flags; // besides InGraph and Reexplore
        bool forwardKey;
    };
    const Case cases[] = {
        {"not queued", 0, true},
        {"already queued forward", GraphEntry::ForwardQueued | GraphEntry::Held, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Race r(2, 5);
        r.a->flags = GraphEntry::InGraph | GraphEntry::Reexplore | c.flags;
        Backward b(r.m, Instance::Both, "P.Bad", "P.Goal");
        b.put(r.a);
        ASSERT_EQ(b.keys.keys.size(), c.forwardKey ? 1u : 0u);
        if (c.forwardKey) {
            EXPECT_EQ(b.keys.keys[0].entry, r.a);
            EXPECT_EQ(b.keys.keys[0].kind, 1);
            EXPECT_TRUE(r.a->has(GraphEntry::ForwardQueued | GraphEntry::Held));
        }
        EXPECT_TRUE(r.a->has(GraphEntry::Postponed));
        EXPECT_FALSE(r.a->has(GraphEntry::Changed));
        EXPECT_TRUE(r.a->winning.isEmpty());
        EXPECT_TRUE(r.a->losing.isEmpty());
        r.m.graph->leaveForwardWaiting(r.a);
    }
}

TEST(BackPropagation, SelfLoopRepeatsUntilStableWithoutItsOwnKey) {
    // A (x <= 2) resets x by itself from x >= 1; the goal is y >= 3. Each pass wins more of A: first the
    // points that reach y >= 3 by waiting, then those that loop back into them, then all of A.
    GameModel m(game("loop", "clock x, y;", {{"A", "x <= 2"}}, {{"A", "A", true, "x >= 1", "x = 0"}}), false);
    SymbolicState* s = m.state("A", {{"x", 0, 2}});
    s->zone.constrainDiff(m.clock("x"), m.clock("y"), dbm::LE_ZERO);
    GraphEntry* a = m.insert(s).entry;
    GraphEntry* other = m.add("A", {{"x", 0, 2}, {"y", 0, 0}}); // a predecessor in the same location
    zerk::addEdge(*m.graph, a, a, m.transition("A", "A"));
    zerk::addEdge(*m.graph, other, a, m.transition("A", "A"));
    m.graph->leaveForwardWaiting(other);
    m.graph->leaveForwardWaiting(a);
    a->winning = where(m, a, "y >= 3");
    a->flags |=
        GraphEntry::HasGoal | GraphEntry::BackwardQueued | GraphEntry::Held; // its key is being worked on
    Backward b(m, Instance::Winning, "false", "P.A && y >= 3");
    b.put(a);
    EXPECT_TRUE(m.equal(a->winning, m.zoneOf(a)));
    EXPECT_TRUE(a->has(GraphEntry::Decided));
    ASSERT_EQ(b.keys.keys.size(), 1u);
    EXPECT_EQ(b.keys.keys[0].entry, other);
    m.graph->leaveBackwardWaiting(a);
    m.graph->leaveBackwardWaiting(other);
}

TEST(BackPropagation, UrgentSourcesHaveNoWaitingInTheStrategy) {
    for (const char* kind : {"urgent", "committed", ""}) {
        SCOPED_TRACE(*kind ? kind : "plain");
        const bool plain = *kind == '\0';
        GameModel m(game("source", "clock x;", {{"A", "", kind}, {"Goal"}}, {{"A", "Goal", true, "x >= 1"}}),
                    false);
        // Time passes in the plain location only: there the controller waits for the guard.
        GraphEntry* a = plain ? m.add("A", {{"x", 0, -1}}) : m.add("A", {{"x", 1, 1}});
        GraphEntry* goal = m.add("Goal", {{"x", 1, -1}});
        zerk::addEdge(*m.graph, a, goal, m.transition("A", "Goal"));
        decide(m, goal, true);
        auto strategy = zerk::makeStrategy(0, false, m.graph, m.system, 0, false);
        Backward b(m, Instance::Both, "false", "P.Goal");
        b.stage->notify(zerk::key::STORESTRATEGY, strategy.get());
        b.put(a);
        EXPECT_TRUE(m.equal(a->winning, m.zoneOf(a)));
        strategy->winning = true;
        std::ostringstream body;
        strategy->printBody(body, false);
        EXPECT_NE(body.str().find("take transition"), std::string::npos) << body.str();
        EXPECT_EQ(body.str().find("wait.") != std::string::npos, plain) << body.str();
        strategy.reset();
    }
}

TEST(BackPropagation, UnevaluableConditionsLeaveTheEntryAsItWas) {
    GameModel m; // arena: a[i] is out of range for i >= 2
    GraphEntry* a = m.add("A", {{"x", 0, 10}}, 5);
    GraphEntry* c = m.add("C", {{"x", 4, -1}}, 5);
    zerk::addEdge(*m.graph, a, c, m.transition("A", "C"));
    for (GraphEntry* e : {a, c}) m.graph->leaveForwardWaiting(e);
    decide(m, c, true);
    a->flags |= GraphEntry::HasLosing;
    Backward b(m, Instance::Both, "P.A && a[i] == 0", "P.C");
    const void* item = a;
    EXPECT_THROW(b.stage->put(&item), CannotEvaluateExpression);
    EXPECT_TRUE(a->winning.isEmpty());
    EXPECT_TRUE(a->losing.isEmpty());
    EXPECT_TRUE(b.keys.keys.empty());
}

// A successor that wins on ten thousand separate boxes: the predecessors are as many diagonal strips,
// which no reduction can merge; the unions and the timed predecessors keep them at that count.
TEST(BackPropagation, TenThousandWinningZones) {
    GameModel m(game("boxes", "clock x, y;", {{"A"}, {"T"}}, {{"A", "T", true}}), false);
    GraphEntry* a = m.add("A", {});
    GraphEntry* t = m.add("T", {});
    zerk::addEdge(*m.graph, a, t, m.transition("A", "T"));
    for (GraphEntry* e : {a, t}) m.graph->leaveForwardWaiting(e);
    const int boxes = 10000;
    fed_t won(m.dim());
    for (int k = 0; k < boxes; ++k) {
        fed_t box(m.zone({{"x", 3 * k, 3 * k + 1}, {"y", 0, 1}}));
        won.joinMoving(box);
    }
    t->winning = won;
    Backward b(m, Instance::Winning, "false", "false");
    b.put(a);
    EXPECT_TRUE(a->winning.containsOrigin());
    EXPECT_GE(a->winning.size(), uint64_t(boxes));
    EXPECT_LE(a->winning.size(), uint64_t(boxes) + 2);
    EXPECT_EQ(m.system->outstandingStates, int64_t(m.states.size()));
}

TEST(BackPropagation, StageNeedsItsGraphSystemAndSink) {
    std::unique_ptr<pipeline::Connectable> made(zerk::createBackPropagation(nullptr));
    auto* stage = dynamic_cast<zerk::ZerkBackwardFilter*>(made.get());
    ASSERT_NE(stage, nullptr);
    const void* item = nullptr;
    EXPECT_THROW(stage->put(&item), Bug);
    // Conditions are taken as shared references; a bare expression has none.
    Constant bare(1);
    EXPECT_THROW(stage->notify(zerk::key::ZERKWIN, &bare), std::bad_weak_ptr);
}

} // namespace
} // namespace gt
