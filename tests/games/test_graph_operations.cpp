// The graph operations for strategies and solving variants: action lists, concrete look-up, merging of
// equal discrete parts, reinitialisation, the Büchi refinement and the time bound; each returns every
// state it takes from the pool, also when a predicate fails.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "common/exceptions.h"
#include "runtime/states.h"
#include "tests/games/games_fixture.h"
#include "zones/hashing.h"

namespace gt {
namespace {

using zerk::AcceptingRefinement;

// Checks graph operations on small hand-built graphs: a GameModel supplies the entries and edges,
// a test writes winning, losing and third sets straight into the entries, runs one operation and
// compares the resulting sets, flags and queued keys. Most cases sit in tables and get a fresh
// model, so no state carries over between them. Entries are taken out of forward waiting with
// leaveForwardWaiting after they are added, and entries that an operation queued are released with
// leaveBackwardWaiting once their keys have been read. Sets are compared as sets of points, since
// equal federations may be split into zones differently.
dbm::fed_t minus(dbm::fed_t a, const dbm::fed_t& b) {
    a.subtract(b);
    return a;
}

// Collapses the keys into a set of entries and checks on the way that they are plain ones, of kind
// 0 and without words. Duplicate keys vanish here, so a caller that cares about double queueing
// must compare the number of keys as well.
std::set<GraphEntry*> entriesOf(const std::vector<zerk::waitingkey_t>& keys) {
    std::set<GraphEntry*> out;
    for (const zerk::waitingkey_t& k : keys) {
        EXPECT_EQ(k.kind, 0);
        EXPECT_TRUE(k.words.empty());
        out.insert(k.entry);
    }
    return out;
}

// An entry in A (x <= 10) with a controllable edge to B (guard x >= 2), a controllable one to C (x >= 4)
// and an uncontrollable one to C (x >= 6).
struct Arena {
    // The model has to stay the first member: the transitions and entries below are initialised
    // from it, and members are initialised in the order they are declared.
    GameModel m;
    Transition toB = m.transition("A", "B", 0), toC = m.transition("A", "C", 0),
               toCUncontrolled = m.transition("A", "C", 1);
    GraphEntry* e = m.add("A", {{"x", 0, 10}});
    // An upper bound of -1 means that the clock has no upper bound, so this zone is x >= 2.
    GraphEntry* b = m.add("B", {{"x", 2, -1}});
    GraphEntry* c = m.add("C", {{"x", 4, -1}});

    Arena() {
        // The order of these three calls shows in the results: the expected action lists name the
        // edges in reverse, the one added last coming first.
        zerk::addEdge(*m.graph, e, b, toB);
        zerk::addEdge(*m.graph, e, c, toC);
        zerk::addEdge(*m.graph, e, c, toCUncontrolled);
        for (GraphEntry* x : {e, b, c}) m.graph->leaveForwardWaiting(x);
    }
    // Gives the points with x in [lo, hi]; other clocks are left free.
    dbm::fed_t x(int32_t lo, int32_t hi) { return m.fed({{{"x", lo, hi}}}); }
};

// An action list pairs a transition with the points of the entry where it can be chosen, and ends
// with a null transition for taking no edge. The cases vary the side, whether uncontrollable edges
// count as controllable, and whether the sets may overlap.
TEST(GraphOperations, ActionLists) {
    using Actions = std::vector<std::pair<Transition, dbm::fed_t>>;
    struct Case {
        const char* name;
        int side;
        bool allControllable;
        bool exclusive;
        std::function<Actions(Arena&)> expected;
    };
    const Case cases[] = {
        {"controller, overlapping", 0, false, false,
         [](Arena& a) {
             return Actions{{a.toC, a.x(4, 10)}, {a.toB, a.x(2, 10)}, {nullptr, a.x(0, 10)}};
         }},
        {"controller, exclusive", 0, false, true,
         [](Arena& a) {
             // In an exclusive list an action keeps just the points that no action before it has
             // taken. Here toC keeps [4, 10], toB is left with 2 <= x < 4, and the null transition
             // gets 0 <= x < 2.
             return Actions{{a.toC, a.x(4, 10)},
                            {a.toB, minus(a.x(2, 10), a.x(4, 10))},
                            {nullptr, minus(a.x(0, 10), a.x(2, 10))}};
         }},
        {"every edge controllable", 0, true, false,
         [](Arena& a) {
             return Actions{{a.toCUncontrolled, a.x(6, 10)},
                            {a.toC, a.x(4, 10)},
                            {a.toB, a.x(2, 10)},
                            {nullptr, a.x(0, 10)}};
         }},
        // The opponent's play out of the winning sets: e wins on [0, 1], c on x >= 8.
        {"opponent", 1, false, false,
         [](Arena& a) {
             // The uncontrollable edge is enabled on [6, 10], and removing the target's winning
             // points x >= 8 leaves 6 <= x < 8. Staying keeps 1 < x <= 10. The two controllable
             // edges do not appear on this side.
             return Actions{{a.toCUncontrolled, minus(a.x(6, 10), a.x(8, 10))},
                            {nullptr, minus(a.x(0, 10), a.x(0, 1))}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arena a;
        // These winning sets are in place for all the cases, but they shape just the opponent's
        // list: the controller's expected sets still include [0, 1] and x >= 8.
        a.e->winning = a.x(0, 1);
        a.c->winning = a.m.fed({{{"x", 8, -1}}});
        const auto list = a.m.graph->actionList(a.e, c.side, c.allControllable, c.exclusive);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->locations, a.e->locations);
        EXPECT_EQ(list->integers, a.e->integers);
        EXPECT_EQ(list->hash, a.e->hash);
        const Actions expected = c.expected(a);
        // The size must match before the loop, which indexes both lists by position; the order of
        // the actions is therefore checked too.
        ASSERT_EQ(list->actions.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(list->actions[k].first, expected[k].first) << k;
            EXPECT_TRUE(a.m.equal(list->actions[k].second, expected[k].second)) << k;
        }
    }
    // Nothing is left when the whole zone lies in the chosen set.
    Arena a;
    // The controller's list is measured against the losing set and the opponent's against the
    // winning set. When that set fills the zone the result is a null pointer and not an empty
    // list, even though toB and toC still have enabled points here.
    a.e->losing = a.m.zoneOf(a.e);
    EXPECT_EQ(a.m.graph->actionList(a.e, 0, false, false), nullptr);
    a.e->winning = a.m.zoneOf(a.e);
    EXPECT_EQ(a.m.graph->actionList(a.e, 1, false, true), nullptr);
}

TEST(GraphOperations, FindConcretePrefersDecidedEntriesWithSuccessors) {
    // The marks are bits, so a candidate can have successors and be decided at once.
    enum Mark { Plain = 0, Successors = 1, Decides = 2 };
    struct Case {
        const char* name;
        std::vector<int> marks; // of the four candidates, in the order they are inserted
        int chosen;             // index into the candidates, -1 for none
    };
    // The cases fix a ranking: decided with successors, then decided, then successors alone, then
    // plain. Among equals the candidate inserted last wins, which is why four plain ones give
    // index 3 and two equally good ones at 0 and 2 give index 2.
    const Case cases[] = {
        {"no preference", {Plain, Plain, Plain, Plain}, 3},
        {"successors only", {Plain, Successors, Plain, Plain}, 1},
        {"decided without successors", {Decides, Plain, Successors, Plain}, 0},
        {"decided with successors", {Plain, Successors | Decides, Decides, Successors}, 1},
        {"two decided with successors", {Successors | Decides, Plain, Successors | Decides, Plain}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel m;
        GraphEntry* target = m.add("B", {{"x", 0, -1}});
        std::vector<GraphEntry*> candidates;
        // As k grows the range of x widens while that of y shrinks: k = 1 gives x in [4, 6], y in
        // [0, 9], and k = 4 gives x in [1, 9], y in [0, 6]. So no zone contains another and
        // insertion cannot absorb a candidate.
        for (int k = 1; k <= 4; ++k) {
            // Mutually unrelated zones that all hold x = 5, y = 1.
            GraphEntry* e = m.add("A", {{"x", 5 - k, 5 + k}, {"y", 0, 10 - k}});
            const int mark = c.marks[size_t(k - 1)];
            if (mark & Successors) zerk::addEdge(*m.graph, e, target, m.transition("A", "B"));
            // Odd k get a winning point and even k a losing one, so both kinds of decision have to
            // count alike. The set x = 5 contains the point looked up first.
            if (mark & Decides) ((k % 2) ? e->winning : e->losing) = m.fed({{{"x", 5, 5}}});
            candidates.push_back(e);
        }
        // Four candidates and the target: confirms that no candidate was absorbed, which the
        // indices in the table rely on.
        ASSERT_EQ(m.graph->entryCount, 5u);
        ConcreteState s(m.system.get());
        s.setLocation(0, m.location("A"));
        double* v = s.getValues();
        v[m.clock("x")] = 5;
        v[m.clock("y")] = 1;
        v[m.clock("#time")] = 7;
        EXPECT_EQ(m.graph->findConcrete(s), candidates[size_t(c.chosen)]);
        // The candidates allow y up to 9, 8, 7 and 6, so at 8.5 the first is the sole match and is
        // found whatever its marks. At 11 none is left.
        v[m.clock("y")] = 8.5;
        EXPECT_EQ(m.graph->findConcrete(s), candidates[0]);
        v[m.clock("y")] = 11;
        EXPECT_EQ(m.graph->findConcrete(s), nullptr);
        v[m.clock("y")] = 1;
        // The clock values fit again, so the null result comes from the discrete part alone: first
        // a different integer, then a location without entries.
        s.integers[0] = 1;
        EXPECT_EQ(m.graph->findConcrete(s), nullptr);
        s.integers[0] = 0;
        s.setLocation(0, m.location("C"));
        EXPECT_EQ(m.graph->findConcrete(s), nullptr);
    }
}

TEST(GraphOperations, PrepareMergesTheSetsOfEqualDiscreteParts) {
    GameModel m;
    // Three overlapping zones of one discrete part, and another part.
    GraphEntry* q = m.add("A", {{"x", 0, 4}, {"y", 0, 9}});
    GraphEntry* p = m.add("A", {{"x", 2, 6}, {"y", 0, 8}});
    GraphEntry* r = m.add("A", {{"x", 3, 9}, {"y", 0, 7}});
    // One whose winning set is its whole zone, and one whose losing set is a larger zone.
    GraphEntry* whole = m.add("A", {{"x", 1, 5}, {"y", 2, 9}});
    GraphEntry* inside = m.add("A", {{"x", 4, 7}, {"y", 1, 9}});
    GraphEntry* other = m.add("B", {{"x", 0, 9}});
    q->winning = m.fed({{{"x", 0, 3}}});
    p->losing = m.fed({{{"x", 5, 6}}});
    r->third = m.fed({{{"x", 8, 9}}});
    whole->winning = m.zoneOf(whole);
    // This set reaches beyond the zone of its entry, with x up to 8 instead of 7 and y down to 0
    // instead of 1. Afterwards it has to be trimmed to the zone, while its outer points still
    // count for the other entries.
    inside->losing = m.fed({{{"x", 4, 8}, {"y", 0, 9}}});
    other->winning = m.fed({{{"x", 0, 1}}});
    const dbm::fed_t otherBefore = other->winning;
    // The expected unions are collected before prepare runs, because it rewrites the sets they are
    // built from.
    dbm::fed_t allWinning = m.fed({{{"x", 0, 3}}}), allLosing = m.fed({{{"x", 5, 6}}}),
               allThird = m.fed({{{"x", 8, 9}}});
    allWinning.uniteWith(whole->winning);
    allLosing.uniteWith(inside->losing);
    m.graph->prepare(false);
    EXPECT_TRUE(m.equal(whole->winning, m.zoneOf(whole)));
    // The merged set also contains the overlapping part x <= 3 from q, yet a winning set that is
    // the whole zone must remain a single zone.
    EXPECT_EQ(whole->winning.size(), 1u);
    EXPECT_TRUE(m.equal(inside->losing, m.zoneOf(inside)));
    for (GraphEntry* e : {q, p, r, whole, inside}) {
        // Fresh copies keep the totals intact for the next entry. As an example, r had no winning
        // points of its own, but its zone x in [3, 9], y in [0, 7] now wins at x = 3 and on x in
        // [3, 5], y in [2, 7].
        dbm::fed_t w = allWinning, l = allLosing, t = allThird;
        const dbm::fed_t zone = m.zoneOf(e);
        EXPECT_TRUE(m.equal(e->winning, w.intersectWith(zone)));
        EXPECT_TRUE(m.equal(e->losing, l.intersectWith(zone)));
        EXPECT_TRUE(m.equal(e->third, t.intersectWith(zone)));
        EXPECT_FALSE(e->has(GraphEntry::Covered));
    }
    // The entry in B has a different discrete part, so it neither gives points to the merge nor
    // receives any.
    EXPECT_TRUE(m.equal(other->winning, otherBefore));
    EXPECT_FALSE(other->has(GraphEntry::Covered));
    for (GraphEntry* e : {q, p, r, whole, inside, other}) m.graph->leaveForwardWaiting(e);
}

// Reinitialisation: new sets from the predicates, and exactly the entries with undecided points and the
// undecided sources of the re-evaluated entries are queued.
TEST(GraphOperations, ReinitialiseQueuesUndecidedEntriesAndTheirSources) {
    struct Case {
        bool fromGoal;
        bool fromLosing;
        bool buchi;
        std::vector<const char*> queued;
    };
    // The two switches choose what is queued, not what is computed: the sets checked below are the
    // same in all four cases, apart from third, which follows the Büchi setting.
    const Case cases[] = {
        {true, true, false, {"goal", "source of goal", "source of decided", "losing"}},
        {true, false, true, {"goal", "source of goal", "source of decided"}},
        {false, true, false, {"losing"}},
        {false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromGoal << c.fromLosing << c.buchi);
        GameModel m;
        const uint8_t buchi = c.buchi;
        m.graph->notify(zerk::key::ZERKBUCHI, &buchi);
        Transition t = m.transition("A", "B");
        std::map<std::string, GraphEntry*> e;
        // The last argument gives the entries at one location different discrete parts. Without it
        // the zone [6, 9] of "decided" would lie inside that of "goal", and the two would not be
        // independent entries.
        e["goal"] = m.add("B", {{"x", 0, 10}}, 1);
        e["decided"] = m.add("B", {{"x", 6, 9}}, 2);
        e["losing"] = m.add("C", {{"x", 0, 3}}, 3);
        e["plain"] = m.add("C", {{"x", 0, 3}}, 4);
        e["source of goal"] = m.add("A", {{"x", 0, 10}}, 1);
        e["source of decided"] = m.add("A", {{"x", 0, 10}}, 2);
        e["source of plain"] = m.add("A", {{"x", 0, 10}}, 4);
        zerk::addEdge(*m.graph, e["source of goal"], e["goal"], t);
        zerk::addEdge(*m.graph, e["source of decided"], e["decided"], t);
        zerk::addEdge(*m.graph, e["source of plain"], e["plain"], t);
        for (auto& [name, entry] : e) {
            m.graph->leaveForwardWaiting(entry);
            // Old flags and an old winning point x = 0 are planted on all entries, so that the
            // checks below can tell a real reset from a value that was empty all along.
            entry->flags |= GraphEntry::Reexplore | GraphEntry::Postponed;
            entry->winning = m.fed({{{"x", 0, 0}}});
        }
        for (const char* name : {"goal", "decided"}) e[name]->flags |= GraphEntry::HasGoal;
        e["losing"]->flags |= GraphEntry::HasLosing;

        KeySink sink;
        const ExpressionPtr goal = m.predicate("x >= 5"), losing = m.predicate("x <= 1");
        m.graph->reinitialise(&sink, c.fromGoal, goal.get(), c.fromLosing, losing.get());

        std::set<GraphEntry*> expected;
        for (const char* name : c.queued) expected.insert(e[name]);
        EXPECT_EQ(entriesOf(sink.keys), expected);
        // The set comparison hides repeated keys; the count shows that no entry was queued twice.
        EXPECT_EQ(sink.keys.size(), expected.size());
        // With x >= 5, "goal" wins on [5, 10] and keeps x < 5 undecided, so it is queued. The zone
        // [6, 9] of "decided" satisfies the predicate throughout, so that entry is marked Decided
        // and just its source is queued.
        EXPECT_TRUE(m.equal(e["goal"]->winning, m.fed({{{"x", 5, 10}}})));
        EXPECT_TRUE(m.equal(e["decided"]->winning, m.zoneOf(e["decided"])));
        EXPECT_TRUE(m.equal(e["losing"]->losing, m.fed({{{"x", 0, 1}}})));
        EXPECT_TRUE(e["plain"]->winning.isEmpty());
        EXPECT_TRUE(m.equal(e["goal"]->third, c.buchi ? e["goal"]->winning : dbm::fed_t(m.dim())));
        EXPECT_TRUE(e["decided"]->has(GraphEntry::Decided));
        EXPECT_FALSE(e["goal"]->has(GraphEntry::Decided));
        for (auto& [name, entry] : e) {
            const bool queued = expected.count(entry) != 0;
            EXPECT_FALSE(entry->has(GraphEntry::Reexplore | GraphEntry::Postponed)) << name;
            EXPECT_EQ(entry->has(GraphEntry::BackwardQueued | GraphEntry::Held | GraphEntry::Changed), queued)
                << name;
            if (queued) m.graph->leaveBackwardWaiting(entry);
        }
    }
}

// The Büchi refinement cuts every accepting set to its winning points and says whether another pass is
// needed, nothing changed, or something changed with nothing left to do.
TEST(GraphOperations, RefineAcceptingOutcomes) {
    struct Setup {
        GameModel& m;
        GraphEntry* goal1;  // accepting [2, 4]
        GraphEntry* goal2;  // accepting [6, 8]
        GraphEntry* source; // leads to both
        GraphEntry* losing; // HasLosing, no predecessor
        zerk::WaitingList& list;
    };
    struct Case {
        const char* name;
        std::function<void(Setup&)> arrange;
        bool requeueLosing;
        AcceptingRefinement outcome;
        std::vector<int> queued; // 0 source, 1 losing entry
        bool goal2Left;
    };
    // Starting point for the cases: goal1 accepts [2, 4] and wins on [0, 5], goal2 accepts [6, 8]
    // and wins on [5, 9]. Both accepting sets lie inside their winning sets, so an untouched setup
    // has nothing to cut, and the losing entry is not queued even when that is asked for.
    const Case cases[] = {
        {"accepting sets winning: nothing changes",
         [](Setup&) {},
         true,
         AcceptingRefinement::Unchanged,
         {},
         true},
        {"one shrinks: another pass",
         [](Setup& s) {
             // Cuts the accepting set of goal2 from [6, 8] to [7, 8]. It is still not empty, so
             // goal2 remains a goal and its source is queued.
             s.goal2->winning = s.m.fed({{{"x", 7, 8}}});
         },
         false,
         AcceptingRefinement::AnotherPass,
         {0},
         true},
        {"shrinks while its source is queued already",
         [](Setup& s) {
             s.goal2->winning = s.m.fed({{{"x", 7, 8}}});
             // The source is marked first and then put in the list, as if an earlier step had
             // queued it. Refinement must notice this, since the number of keys taken out later
             // has to be one.
             zerk::markForBackward(*s.m.graph, s.source, false);
             zerk::waitingkey_t key{s.source, 0, {}};
             s.list.put(&key);
         },
         false,
         AcceptingRefinement::AnotherPass,
         {0},
         true},
        {"one empties, nothing to queue",
         [](Setup& s) {
             s.goal2->winning.clear();
             // The empty winning set leaves goal2 without accepting points, so it loses its goal
             // mark. With the single incoming edge of both goals removed there is no source to
             // queue, which separates this outcome from another pass.
             for (GraphEntry* g : {s.goal1, s.goal2}) zerk::deleteEdge(*s.m.graph, g->incoming);
         },
         false,
         AcceptingRefinement::ChangedNothingQueued,
         {},
         false},
        {"losing entries queued again",
         [](Setup& s) {
             s.goal1->winning = s.m.fed({{{"x", 3, 4}}});
         },
         true,
         AcceptingRefinement::AnotherPass,
         {0, 1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel m;
        PointerSet goals, wins;
        m.graph->notify(zerk::key::ZERKGOALCOUNTER, &goals);
        m.graph->notify(zerk::key::ZERKWINCOUNTER, &wins);
        zerk::SingleWaitingList list(false);
        list.notify(zerk::key::ZERKSTATESET, m.graph.get());
        Transition t = m.transition("A", "B");
        Setup s{m,
                m.add("B", {{"x", 0, 10}}, 1),
                m.add("B", {{"x", 0, 10}}, 2),
                m.add("A", {{"x", 0, 10}}),
                m.add("C", {{"x", 0, 10}}),
                list};
        zerk::addEdge(*m.graph, s.source, s.goal1, t);
        zerk::addEdge(*m.graph, s.source, s.goal2, t);
        for (GraphEntry* e : {s.goal1, s.goal2, s.source, s.losing}) m.graph->leaveForwardWaiting(e);
        s.goal1->third = m.fed({{{"x", 2, 4}}});
        s.goal2->third = m.fed({{{"x", 6, 8}}});
        s.goal1->winning = m.fed({{{"x", 0, 5}}});
        s.goal2->winning = m.fed({{{"x", 5, 9}}});
        // A nonempty set on the source makes visible whether refinement cleared the winning sets
        // or left them as they were.
        s.source->winning = m.fed({{{"x", 0, 1}}});
        for (GraphEntry* g : {s.goal1, s.goal2}) {
            g->flags |= GraphEntry::HasGoal | GraphEntry::Decided;
            goals.insert(g);
            wins.insert(g);
        }
        s.losing->flags |= GraphEntry::HasLosing;
        c.arrange(s);

        EXPECT_EQ(m.graph->refineAccepting(c.requeueLosing, list), c.outcome);
        std::set<GraphEntry*> queued;
        for (int k : c.queued) queued.insert(k == 0 ? s.source : s.losing);
        std::set<GraphEntry*> inList;
        zerk::waitingkey_t out;
        std::vector<zerk::waitingkey_t> taken;
        while (list.get(&out)) {
            inList.insert(out.entry);
            taken.push_back(out);
        }
        EXPECT_EQ(inList, queued);
        EXPECT_EQ(taken.size(), queued.size());
        EXPECT_EQ(s.goal2->has(GraphEntry::HasGoal), c.goal2Left);
        EXPECT_EQ(goals.contains(s.goal2), c.goal2Left);
        // After another pass the winning set has been emptied, so the subset condition applies to
        // the other two outcomes.
        EXPECT_TRUE(s.goal1->third.isSubsetOf(s.goal1->winning) || s.goal1->winning.isEmpty());
        // Another pass starts over: winning sets, Decided flags and the win counter are cleared,
        // while the reduced accepting set stays, as the next pass works from it.
        if (c.outcome == AcceptingRefinement::AnotherPass) {
            EXPECT_EQ(wins.size(), 0u);
            for (GraphEntry* e : {s.goal1, s.goal2, s.source}) {
                EXPECT_TRUE(e->winning.isEmpty());
                EXPECT_FALSE(e->has(GraphEntry::Decided));
            }
            EXPECT_FALSE(s.goal1->third.isEmpty());
        } else {
            EXPECT_FALSE(s.source->winning.isEmpty());
            EXPECT_TRUE(s.goal1->has(GraphEntry::Decided));
        }
        for (const zerk::waitingkey_t& k : taken) m.graph->leaveBackwardWaiting(k.entry);
        // The graph was given pointers to these local sets. They are declared after the model and
        // so destroyed before it, which means the graph must let go of them first.
        m.graph->notify(zerk::key::ZERKGOALCOUNTER, nullptr);
        m.graph->notify(zerk::key::ZERKWINCOUNTER, nullptr);
    }
}

TEST(GraphOperations, RestrictToTimeBoundCutsZonesAndKeepsTheInitialEntry) {
    GameModel m;
    Transition t = m.transition("A", "B");
    // With the bound x <= 5, the zone [6, 7] becomes empty and so does [8, 9] of far. The entry
    // near keeps its zone [0, 1] but loses its one edge, and is removed as well. Two of seven
    // entries go, which gives the count of five below.
    GraphEntry* initial = m.add("A", {{"x", 6, 7}}, 0);
    GraphEntry* near = m.add("A", {{"x", 0, 1}}, 1);
    GraphEntry* far = m.add("A", {{"x", 8, 9}}, 2);
    GraphEntry* goal = m.add("B", {{"x", 0, 10}}, 3);
    GraphEntry* source = m.add("A", {{"x", 0, 10}}, 3);
    GraphEntry* plain = m.add("C", {{"x", 0, 10}}, 4);
    GraphEntry* plainSource = m.add("A", {{"x", 0, 10}}, 4);
    m.graph->initial = initial;
    zerk::addEdge(*m.graph, initial, far, t);
    zerk::addEdge(*m.graph, near, far, t);
    zerk::addEdge(*m.graph, source, goal, t);
    zerk::addEdge(*m.graph, plainSource, plain, t);
    for (GraphEntry* e : {initial, near, far, goal, source, plain, plainSource}) {
        m.graph->leaveForwardWaiting(e);
        // Leftover sets and a Decided flag on all entries stand for results computed before the
        // bound was applied.
        e->winning = m.fed({{{"x", 0, 0}}});
        e->losing = m.fed({{{"x", 1, 1}}});
        e->flags |= GraphEntry::Decided;
    }
    goal->flags |= GraphEntry::HasGoal;

    const ExpressionPtr goalPredicate = m.predicate("x >= 3"),
                        losingPredicate = m.predicate("x == 5 && i == 9");
    std::unique_ptr<zerk::SingleWaitingList> list =
        m.graph->restrictToTimeBound(m.clock("x"), 5, nullptr, goalPredicate.get(), losingPredicate.get());

    // far is cut away, near is left without edges; the initial entry stays though nothing of it is left.
    EXPECT_EQ(m.graph->entryCount, 5u);
    EXPECT_TRUE(initial->has(GraphEntry::InGraph));
    EXPECT_EQ(initial->outgoingCount, 0u);
    EXPECT_EQ(m.graph->initial, initial);
    EXPECT_EQ(m.graph->findState(*m.state("A", {{"x", 0, 1}}, 1)), nullptr);
    // goal and source carry the Held flag at this point, yet the count is expected to be 0, so it
    // does not stand for queued entries that are still in the graph.
    EXPECT_EQ(m.graph->heldCount, 0u);
    // The goal entry is re-evaluated on its restricted zone and queued with its source.
    EXPECT_TRUE(m.equal(m.zoneOf(goal), m.fed({{{"x", 0, 5}}})));
    // The flags are compared as a whole, so a leftover Decided would show: the points x < 3 are
    // undecided again.
    EXPECT_EQ(goal->flags, GraphEntry::InGraph | GraphEntry::HasGoal | GraphEntry::Changed |
                               GraphEntry::BackwardQueued | GraphEntry::Held);
    // Sets computed under the old bound go, also where a predicate now holds nowhere: the losing
    // predicate has no point left, so nothing of the old losing set stays.
    EXPECT_TRUE(m.equal(goal->winning, m.fed({{{"x", 3, 5}}})));
    EXPECT_TRUE(goal->losing.isEmpty());
    // Entries without goal or losing marks lose their sets.
    EXPECT_TRUE(plain->winning.isEmpty() && plain->losing.isEmpty());
    EXPECT_EQ(plain->flags, GraphEntry::InGraph);
    std::set<GraphEntry*> queued;
    zerk::waitingkey_t out;
    while (list->get(&out)) {
        queued.insert(out.entry);
        m.graph->leaveBackwardWaiting(out.entry);
    }
    EXPECT_EQ(queued, (std::set<GraphEntry*>{goal, source}));
}

// A zone cut by the bound is compared by its new shape: a later state that covers only the cut zone
// still absorbs its entry.
TEST(GraphOperations, CutZonesAreCoveredByTheirNewShape) {
    GameModel m;
    SymbolicState* s = m.state("A", {{"x", 0, -1}, {"y", 0, -1}});
    // Adds x - y <= 0, so the zone is x <= y. Before the cut it contains x = 6, y = 6, which the
    // later zone x <= 5 lacks, while that one contains x = 5, y = 0, which this one lacks. After
    // the cut to x <= 5 it lies inside the later zone.
    ASSERT_TRUE(s->zone.constrainDiff(m.clock("x"), m.clock("y"), dbm::boundLE(0)));
    GraphEntry* e = m.insert(s).entry;
    m.graph->leaveForwardWaiting(e);
    m.graph->initial = e; // kept though it has no edge
    m.graph->restrictToTimeBound(m.clock("x"), 5, nullptr, nullptr, nullptr);
    ASSERT_TRUE(e->has(GraphEntry::InGraph));
    // Neither zone lay in the other before the cut; the new one covers the cut zone.
    GameModel::Inserted cover = m.insert(m.state("A", {{"x", 0, 5}}));
    EXPECT_TRUE(cover.explore);
    EXPECT_NE(cover.entry, e);
    // One entry remains: the new one has replaced the cut entry.
    EXPECT_EQ(m.graph->entryCount, 1u);
    m.graph->leaveForwardWaiting(cover.entry);
}

// The bound comes from a query: far from the zone library's range, or with an offset that makes it
// negative, it neither wraps nor leaves a wrong zone; an offset below 0 cuts as one of 0 does.
TEST(GraphOperations, RestrictToTimeBoundAtHostileBounds) {
    struct Case {
        const char* name;
        int32_t bound;
        int32_t offset; // a[0] of the entry's state
        int32_t hi;     // x's bound after the cut; -1 none left, -2 the zone unchanged
    };
    // What matters is the bound less the offset, with a negative offset counted as 0: bound 3 and
    // offset -2 leave x <= 3, while offset 4 leaves nothing. Taken literally, 2147483647 less
    // -30000 would not fit in 32 bits. The smallest bound is written as a subtraction because
    // 2147483648 is no int literal.
    const Case cases[] = {
        {"2^30", 1 << 30, 0, -2},
        {"largest bound", 2147483647, 0, -2},
        {"largest bound, negative offset", 2147483647, -30000, -2},
        {"2^30, negative offset", 1 << 30, -(1 << 14), -2},
        {"negative offset", 3, -2, 3}, // no time still needed is below 0
        {"offset beyond the bound", 3, 4, -1},
        {"negative bound", -2147483647 - 1, 0, -1},
        {"negative bound, negative offset", -2147483647 - 1, -30000, -1},
        {"just below infinity", 1073741822, 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel m;
        // The offset is part of the discrete state, so the look-up for the removed entry below
        // must pass the same array to be a real test.
        GraphEntry* e = m.insert(m.state("A", {{"x", 0, 8}}, 0, 0, {c.offset, 0})).entry;
        GraphEntry* next = m.add("B", {{"x", 0, 8}}, 1);
        zerk::addEdge(*m.graph, e, next, m.transition("A", "B"));
        m.graph->leaveForwardWaiting(e);
        m.graph->leaveForwardWaiting(next);
        const ExpressionPtr offset = m.expression("a[0]");
        auto list = m.graph->restrictToTimeBound(m.clock("x"), c.bound, offset.get(), nullptr, nullptr);
        EXPECT_EQ(list->size(), 0u);
        if (c.hi == -1) {
            // No initial entry is set, so an entry with an empty zone is removed. It is looked up
            // by its state here, because e may no longer be used.
            EXPECT_EQ(m.graph->findState(*m.state("A", {{"x", 0, 0}}, 0, 0, {c.offset, 0})), nullptr);
        } else {
            const dbm::fed_t expected = m.fed({{{"x", 0, c.hi == -2 ? 8 : c.hi}}});
            EXPECT_TRUE(m.equal(m.zoneOf(e), expected));
        }
    }
    GameModel m;
    // Clock indices end at dim() - 1, so this is the first one out of range.
    EXPECT_THROW(m.graph->restrictToTimeBound(m.dim(), 5, nullptr, nullptr, nullptr), Bug);
}

// A predicate that fails midway leaves no state outside the pool and no key held by a half-made list.
TEST(GraphOperations, FailingPredicatesReturnTheirStates) {
    GameModel m;
    GraphEntry* e = m.insert(m.state("A", {{"x", 0, 8}}, 5)).entry;
    GraphEntry* s = m.add("A", {{"x", 0, 8}}, 6);
    zerk::addEdge(*m.graph, s, e, m.transition("A", "B"));
    m.graph->leaveForwardWaiting(e);
    m.graph->leaveForwardWaiting(s);
    e->flags |= GraphEntry::HasGoal;
    // The graph's own entries may count as outstanding, so the number is compared with this
    // baseline and not with zero.
    const int64_t outstanding = m.system->outstandingStates;
    const ExpressionPtr failing = m.predicate("a[i] > 0"), goal = m.predicate("x > 1");
    KeySink sink;
    EXPECT_ANY_THROW(m.graph->reinitialise(&sink, true, failing.get(), false, nullptr));
    EXPECT_EQ(m.system->outstandingStates, outstanding);
    EXPECT_ANY_THROW(m.graph->restrictToTimeBound(m.clock("x"), 4, nullptr, failing.get(), nullptr));
    EXPECT_EQ(m.system->outstandingStates, outstanding);
    EXPECT_FALSE(s->has(GraphEntry::Held | GraphEntry::BackwardQueued));
    // The mark is set again so that the last call meets a goal entry whatever the failed call
    // before it did to the flags.
    e->flags |= GraphEntry::HasGoal;
    const ExpressionPtr failingOffset = m.expression("a[i]");
    // The goal predicate can be evaluated here, so the exception has to come from the offset.
    EXPECT_ANY_THROW(m.graph->restrictToTimeBound(m.clock("x"), 4, failingOffset.get(), goal.get(), nullptr));
    EXPECT_EQ(m.system->outstandingStates, outstanding);
    EXPECT_EQ(m.graph->heldCount, 0u);
}

} // namespace
} // namespace gt
