// The compound that solves one objective: how it wires and drives its stages, when it stops, what it
// answers, how a kept graph is used by the next query, and what it refuses.

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "explore/delay_filter.h"
#include "games/forward_filters.h"
#include "games/game_waiting_list.h"
#include "games/zerk_filter.h"
#include "runtime/evaluation_errors.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// A waiting list that logs what goes in and out, with the entry's flags at that moment.
struct LoggingList : zerk::SingleWaitingList {
    struct Event {
        bool put;
        GraphEntry* entry;
        int kind;
        uint32_t flags;
    };
    explicit LoggingList(std::vector<Event>* log) : SingleWaitingList(false), log(log) {}
    bool put(zerk::waitingkey_t* key) override {
        if (key != nullptr) log->push_back({true, key->entry, key->kind, key->entry->flags});
        return SingleWaitingList::put(key);
    }
    bool get(zerk::waitingkey_t* out) override {
        const bool taken = SingleWaitingList::get(out);
        if (taken) log->push_back({false, out->entry, out->kind, out->entry->flags});
        return taken;
    }
    std::vector<Event>* log;
};

void logTo(Solver& s, std::vector<LoggingList::Event>& log) {
    s.onRegistry = [&log](FilterConfiguration& r) {
        r.set(zerk::name::WAITING_LIST,
              [&log](const FilterConfiguration*) -> pipeline::Connectable* { return new LoggingList(&log); });
    };
}

// A goal the controller can take at once, beside a long chain it could walk instead.
GameModel::Text shortcut() {
    return game("shortcut", "clock x; int i;", {{"A", "x <= 1"}, {"Goal"}},
                {{"A", "Goal", true}, {"A", "A", true, "i < 20", "x = 0, i = i + 1"}});
}

TEST(ZerkFilter, DecidedInitialEntryEndsTheSearchWithKeysLeft) {
    struct Case {
        const char* name;
        int32_t generate;
        bool keysLeft;
    };
    const Case cases[] = {{"no strategy", -1, true}, {"strategy of all states", 2, false}};
    uint64_t entries[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].name);
        Solver s(shortcut());
        SolveOptions o;
        o.generate = cases[k].generate;
        auto filter = s.prepare("false", "P.Goal", o);
        EXPECT_TRUE(s.run(*filter, false));
        EXPECT_EQ(filter->waitingList->size() > 0, cases[k].keysLeft);
        filter->cleanup();
        EXPECT_EQ(filter->waitingList->size(), 0u);
        entries[k] = s.m.graph->entryCount;
        EXPECT_EQ(s.m.system->outstandingStates, 0);
    }
    // Exploring everything for the strategy finds the whole chain.
    EXPECT_LT(entries[0], entries[1]);
}

TEST(ZerkFilter, StopAnswersFalseEvenWhenWinning) {
    // The stop comes at the first progress step after the initial entry wins: while every entry is still
    // being explored (a strategy of all states), or while the strategy of the won game is being completed
    // from the keys left when the initial entry was decided (here an entry the game never reaches).
    for (int32_t generate : {2, 0}) {
        SCOPED_TRACE(generate);
        Solver s(shortcut());
        SolveOptions o;
        o.generate = generate;
        o.priorityOrder = 2;
        zerk::ZerkFilter* running = nullptr;
        s.onFilter = [&running](zerk::ZerkFilter& f) { running = &f; };
        auto filter = s.prepare("false", "P.Goal", o);
        bool stopSent = false;
        bool injected = generate != 0;
        s.job->onTick = [&] {
            if (!injected) {
                injected = true;
                GraphEntry* left = s.m.add("A", {{"x", 0, 1}}, 30);
                s.m.graph->leaveForwardWaiting(left);
                ASSERT_TRUE(zerk::markForBackward(*s.m.graph, left, false));
                zerk::waitingkey_t key{left, 0, {}};
                filter->waitingList->put(&key);
            }
            GraphEntry* initial = s.m.graph->initial;
            if (!stopSent && initial != nullptr && initial->winning.containsOrigin()) {
                stopSent = true;
                running->notify(pipeline::key::STOP, nullptr);
            }
        };
        EXPECT_FALSE(s.run(*filter));
        EXPECT_TRUE(stopSent);
        EXPECT_TRUE(s.m.graph->initial->winning.containsOrigin());
        EXPECT_EQ(s.end.ends, 0);
        // The winning maps of the unfinished strategy were emptied.
        std::ostringstream body;
        s.strategy->winning = true;
        s.strategy->printBody(body, false);
        EXPECT_EQ(body.str(), "");
        EXPECT_EQ(s.m.system->outstandingStates, int64_t(s.m.states.size()));
    }
}

TEST(ZerkFilter, WithoutEndSinkTheVerdictIsStillAnswered) {
    Solver s(shortcut());
    SolveOptions o;
    o.endSink = false;
    EXPECT_TRUE(s.solve("false", "P.Goal", o));
    EXPECT_EQ(s.end.ends, 0);
    Solver lost(shortcut());
    EXPECT_FALSE(lost.solve("P.A", "P.Goal", o));
}

// The checker's end sink stops the compound when the game ends; the strategy of a won game is complete by
// then, for weak and until objectives alike, though keys were left when the initial entry was decided.
TEST(ZerkFilter, EndSinkThatStopsComesAfterTheStrategy) {
    struct StoppingSink : pipeline::Sink<int> {
        bool put(int*) override {
            ++ends;
            filter->notify(pipeline::key::STOP, nullptr);
            return true;
        }
        zerk::ZerkFilter* filter = nullptr;
        int ends = 0;
    };
    for (bool weak : {false, true}) {
        SCOPED_TRACE(weak ? "weak" : "until");
        SolveOptions o;
        o.weak = weak;
        o.generate = 0;
        Solver plain(shortcut());
        EXPECT_TRUE(plain.solve("false", "P.Goal", o));
        Solver s(shortcut());
        o.endSink = false;
        auto filter = s.prepare("false", "P.Goal", o);
        StoppingSink stop;
        stop.filter = filter.get();
        filter->connect(&stop);
        EXPECT_TRUE(s.run(*filter));
        EXPECT_EQ(stop.ends, 1);
        EXPECT_EQ(pieces(s.strategyText()), pieces(plain.strategyText()));
        EXPECT_NE(s.strategyText().find("take transition"), std::string::npos);
    }
}

TEST(ZerkFilter, PostponedKeyGoesBackUnreleased) {
    // A's key comes out before its successor's: A is postponed once and goes back, still held.
    Solver s(game("race", "clock x;", {{"A", "x <= 10"}, {"Goal"}}, {{"A", "Goal", true, "x >= 2"}}));
    std::vector<LoggingList::Event> log;
    logTo(s, log);
    SolveOptions o;
    o.priorityOrder = 1;
    o.backwardsOrder = 0; // first in, first out
    auto filter = s.prepare("false", "P.Goal", o);
    GameModel& m = s.m;
    GraphEntry* a = m.add("A", {{"x", 0, 10}});
    GraphEntry* goal = m.add("Goal", {{"x", 2, -1}});
    zerk::addEdge(*m.graph, a, goal, m.transition("A", "Goal"));
    for (GraphEntry* e : {a, goal}) m.graph->leaveForwardWaiting(e);
    goal->winning = m.zoneOf(goal);
    goal->flags |= GraphEntry::HasGoal;
    for (GraphEntry* e : {a, goal}) {
        ASSERT_TRUE(zerk::markForBackward(*m.graph, e, false));
        zerk::waitingkey_t key{e, 0, {}};
        filter->waitingList->put(&key);
    }
    log.clear();
    EXPECT_FALSE(filter->solve(false));
    // get A, put A back (postponed, held), get Goal, get A.
    ASSERT_GE(log.size(), 4u);
    EXPECT_FALSE(log[0].put);
    EXPECT_EQ(log[0].entry, a);
    EXPECT_TRUE(log[1].put);
    EXPECT_EQ(log[1].entry, a);
    EXPECT_TRUE((log[1].flags & GraphEntry::Postponed) && (log[1].flags & GraphEntry::Held) &&
                (log[1].flags & GraphEntry::BackwardQueued));
    EXPECT_EQ(log[2].entry, goal);
    EXPECT_EQ(log[3].entry, a);
    EXPECT_TRUE(m.equal(a->winning, m.zoneOf(a)));
    for (GraphEntry* e : {a, goal}) EXPECT_FALSE(e->has(GraphEntry::Held | GraphEntry::BackwardQueued));
    filter->cleanup();
}

// A successor whose zone has three DBMs goes on as three successors of one DBM each.
TEST(Serializer, SplitsZonesIntoSuccessorsOfOneDbm) {
    GameModel m;
    struct Sink : pipeline::Sink<Successor> {
        bool put(Successor* s) override {
            states.push_back(s->state);
            zones.push_back(s->state->zone);
            transitions.push_back(s->transition);
            return answer;
        }
        std::vector<SymbolicState*> states;
        std::vector<dbm::fed_t> zones;
        std::vector<Transition> transitions;
        bool answer = true;
    };
    for (bool answer : {true, false}) {
        zerk::Serializer serializer;
        Sink sink;
        sink.answer = answer;
        serializer.connect(&sink);
        SymbolicState* s = m.state("B", {{"x", 0, 1}}, 4);
        m.states.pop_back();
        s->zone = m.fed({{{"x", 0, 1}}, {{"x", 3, 4}}, {{"x", 6, 7}}});
        ASSERT_EQ(s->zone.size(), 3u);
        const dbm::fed_t original = s->zone;
        const Transition t = m.transition("A", "B");
        Successor item{s, t, nullptr};
        EXPECT_EQ(serializer.put(&item), answer);
        ASSERT_EQ(sink.states.size(), 3u);
        const dbm::fedlink_t* l = original.first();
        for (size_t k = 0; k < 3; ++k, l = l->next) {
            EXPECT_EQ(sink.zones[k].size(), 1u);
            EXPECT_EQ(sink.zones[k].exactRelationToDbm(l->dbm), dbm::EQUAL) << k;
            EXPECT_EQ(sink.transitions[k], t);
            EXPECT_EQ(sink.states[k]->integers[0], 4);
            EXPECT_EQ(sink.states[k]->getLocation(0), m.location("B"));
        }
        EXPECT_EQ(sink.states[2], s); // the incoming state carries the last DBM
        for (SymbolicState* state : sink.states) SymbolicState::recycle(state);
        // One DBM passes unchanged.
        SymbolicState* one = m.state("B", {{"x", 0, 1}});
        m.states.pop_back();
        Successor single{one, t, nullptr};
        sink.states.clear();
        EXPECT_EQ(serializer.put(&single), answer);
        ASSERT_EQ(sink.states.size(), 1u);
        EXPECT_EQ(sink.states[0], one);
        SymbolicState::recycle(one);
    }
}

TEST(ZerkFilter, SecondQueryReusesTheGraph) {
    const GameModel::Text model =
        game("reuse", "clock x; int i;", {{"A", "x <= 3"}, {"B"}, {"Goal"}, {"Bad"}},
             {{"A", "B", true, "x >= 1", "x = 0"},
              {"B", "Goal", true, "x >= 2"},
              {"B", "Bad", false, "x >= 4"},
              {"A", "Bad", false, "x >= 3"}});
    struct Query {
        const char* lose;
        const char* win;
        bool weak;
    };
    const Query queries[] = {{"P.Bad", "P.Goal", false},
                             {"P.Bad", "P.B", false},
                             {"P.Bad", "false", true},
                             {"P.Goal", "false", true}};
    for (const Query& first : queries) {
        for (const Query& second : queries) {
            SCOPED_TRACE(std::string(first.win) + " then " + second.win);
            std::vector<LoggingList::Event> log;
            Solver s(model);
            logTo(s, log);
            SolveOptions o;
            o.weak = first.weak;
            s.solve(first.lose, first.win, o);
            GraphEntry* initial = s.m.graph->initial;
            const uint64_t entries = s.m.graph->entryCount;
            log.clear();
            o.weak = second.weak;
            const bool reused = s.solve(second.lose, second.win, o);
            // The initial entry's forward key is the first key, put directly.
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(log[0].put);
            EXPECT_EQ(log[0].entry, initial);
            EXPECT_EQ(log[0].kind, 1);
            EXPECT_EQ(s.m.graph->initial, initial);
            EXPECT_GE(s.m.graph->entryCount, entries);
            // The same query on a fresh graph answers the same, with the same sets at the origin.
            Solver fresh(model);
            const bool direct = fresh.solve(second.lose, second.win, o);
            EXPECT_EQ(reused, direct);
            EXPECT_EQ(s.m.graph->initial->winning.containsOrigin(),
                      fresh.m.graph->initial->winning.containsOrigin());
            EXPECT_EQ(s.m.graph->initial->losing.containsOrigin(),
                      fresh.m.graph->initial->losing.containsOrigin());
            EXPECT_EQ(s.m.system->outstandingStates, 0);
        }
    }
}

// On a kept graph an entry can be queued for back-propagation before its own re-evaluation: R below is
// reached again only through Y, which the second query decides at once. When the initial entry is
// decided first, completing the strategy must not try to settle R, which needs exploring.
TEST(ZerkFilter, CompletingAStrategyOnAKeptGraphEnds) {
    Solver s(game("kept", "clock x;", {{"A"}, {"Y"}, {"R"}, {"G"}},
                  {{"A", "Y", true}, {"A", "G", true}, {"Y", "R", true}, {"R", "G", true}}));
    EXPECT_FALSE(s.solve("false", "false"));
    SolveOptions o;
    o.generate = 0;
    o.priorityOrder = 1;
    o.backwardsOrder = 1;
    EXPECT_TRUE(s.solve("false", "P.G || P.Y", o));
    EXPECT_EQ(s.m.graph->heldCount, 0u);
    EXPECT_EQ(s.m.system->outstandingStates, 0);
}

TEST(ZerkFilter, MissingStagesAreNamed) {
    struct Case {
        const char* name;
        const char* removed;
        bool weak;
    };
    const Case cases[] = {
        {"transition stage", pipeline::name::TRANSITION_FILTER, false},
        {"until backward stage", zerk::name::AUNTIL_BACKWARD, false},
        {"weak backward stage", zerk::name::AWEAK_BACKWARD, true},
        {"waiting list", zerk::name::WAITING_LIST, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel m;
        FilterConfiguration registry;
        fillRegistry(registry, Instance::Both, 0);
        registry.erase(c.removed);
        try {
            zerk::ZerkFilter filter(registry, c.weak, *m.graph, false);
            ADD_FAILURE() << "no error";
        } catch (const Bug& e) {
            EXPECT_NE(std::string(e.what()).find(c.removed), std::string::npos) << e.what();
        }
    }
    // A stage of another kind counts as missing.
    GameModel m;
    FilterConfiguration registry;
    fillRegistry(registry, Instance::Both, 0);
    registry.set(zerk::name::WAITING_LIST,
                 [](const FilterConfiguration*) -> pipeline::Connectable* { return new DelayFilter(); });
    EXPECT_THROW(zerk::ZerkFilter(registry, false, *m.graph, false), Bug);
}

TEST(ZerkFilter, UnsharedGraphAndConditionsAreRefused) {
    GameModel m;
    FilterConfiguration registry;
    fillRegistry(registry, Instance::Both, 0);
    zerk::ZerkStorageStateSet unowned(false);
    EXPECT_THROW(zerk::ZerkFilter(registry, false, unowned, false), std::bad_weak_ptr);
    zerk::ZerkFilter filter(registry, false, *m.graph, false);
    Constant bare(1);
    EXPECT_THROW(filter.notify(zerk::key::ZERKWIN, &bare), std::bad_weak_ptr);
    EXPECT_THROW(filter.notify(zerk::key::ZERKLOSE, &bare), std::bad_weak_ptr);
}

TEST(ZerkFilter, StopWatchesAreRefused) {
    Solver s(game("stopwatch", "clock x, y;", {{"A", "y' == 0"}, {"Goal"}}, {{"A", "Goal", true, "x >= 1"}}));
    try {
        s.solve("false", "P.Goal");
        ADD_FAILURE() << "no error";
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "ZERK does not support stop-watches");
    }
    EXPECT_EQ(s.m.system->outstandingStates, 0);
}

TEST(ZerkFilter, FailedEvaluationReturnsEveryState) {
    // a[i] is out of range once B -> A has counted i up to 2.
    Solver s("arena.xml");
    EXPECT_THROW(s.solve("P.A && a[i] == 1", "false"), CannotEvaluateExpression);
    EXPECT_EQ(s.m.system->outstandingStates, 0);
    EXPECT_EQ(s.m.graph->heldCount, 0u);
}

} // namespace
} // namespace gt
