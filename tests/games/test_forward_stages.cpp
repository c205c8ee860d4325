// The forward stages: successors entering the game graph, linked to the entry being expanded, with their
// goal and losing parts recorded and the keys that continue the search; and the reuse stage that
// re-evaluates the entries of a graph kept from an earlier query.

#include <gtest/gtest.h>

#include <map>

#include "games/forward_filters.h"
#include "games/key_to_state.h"
#include "tests/games/solver.h"
#include "zones/hashing.h"

namespace gt {
namespace {

using dbm::fed_t;

// A -> Goal (x >= 2), A -> Bad (x >= 5), A in x <= 10; the goal also holds in A from x >= 8.
GameModel::Text raceModel() {
    // A has the invariant x <= 10 while Goal and Bad have none, so a zone in Goal or Bad may run
    // on without an upper bound, which the tests write as -1.
    return game("race", "clock x;", {{"A", "x <= 10"}, {"Goal"}, {"Bad"}},
                {{"A", "Goal", true, "x >= 2"}, {"A", "Bad", false, "x >= 5"}});
}

// The stage is wired by hand to one graph, and the keys it sends on end in a sink. A test expands
// an entry by assigning `current` and then calling put; while `current` is null the put state has
// no predecessor and no edge is made.
struct Forward {
    GameModel m{raceModel(), false};
    zerk::ZerkForwardFilter stage;
    KeySink keys;
    GraphEntry* current = nullptr;
    // The members are initialized in the order they are declared, so `m` has to stay above these
    // two. The winning predicate takes in part of A as well, which gives entries that are winning
    // only in part: A with x in [0, 10] wins in [8, 10].
    ExpressionPtr lose = m.predicate("P.Bad"), win = m.predicate("P.Goal || (P.A && x >= 8)");

    // notify is given plain addresses, so what they point at is kept in members that last as long
    // as the stage.
    Forward() {
        stage.notify(zerk::key::ZERKSTATESET, m.graph.get());
        stage.notify(pipeline::key::SYSTEM, m.system.get());
        stage.notify(zerk::key::ZERKLOSE, lose.get());
        stage.notify(zerk::key::ZERKWIN, win.get());
        stage.connect(&keys);
        // The stage gets the address of the member, not its value, so a later assignment to
        // `current` counts for the next put. A copied or moved Forward would still point at the
        // old one.
        stage.currentEntry = &current;
    }
    // A state that belongs to whoever it is put into.
    SymbolicState* state(const std::string& at, const std::vector<Interval>& boxes) {
        // The model lists each state it makes as its own. Taking the state off that list again
        // leaves a single owner, the stage it is put into.
        SymbolicState* s = m.state(at, boxes);
        m.states.pop_back();
        s->marks = {7};
        return s;
    }
    // Returns the entry that now stands for the state, which is either a new one or a stored one
    // that contains it. Without a transition the empty one is used.
    GraphEntry* put(const std::string& at, const std::vector<Interval>& boxes, Transition t = nullptr) {
        Successor item{state(at, boxes), t != nullptr ? t : emptyTransition(), nullptr};
        EXPECT_TRUE(stage.put(&item));
        return stage.newEntry;
    }
    // The keys put since the last call, as (entry, kind) pairs.
    std::vector<std::pair<GraphEntry*, int>> taken() {
        // Empties the sink as well, so two calls in a row never report the same key. A test that
        // needs the keys for its release has to collect them across calls.
        std::vector<std::pair<GraphEntry*, int>> out;
        for (const auto& k : keys.keys) out.emplace_back(k.entry, k.kind);
        keys.keys.clear();
        return out;
    }
    // Releases every key put, as the solver would after taking them.
    void releaseAll(const std::vector<std::pair<GraphEntry*, int>>& all) {
        // Kind 1 is a forward key and kind 0 a backward one. Each key must be released once and
        // through the matching function, since an absorbed entry is freed with its last key.
        for (const auto& [e, kind] : all) {
            if (kind == 1)
                m.graph->leaveForwardWaiting(e);
            else
                m.graph->leaveBackwardWaiting(e);
        }
    }
    fed_t zone(const std::vector<Interval>& boxes) { return fed_t(m.zone(boxes)); }
};

using Keys = std::vector<std::pair<GraphEntry*, int>>;

TEST(ForwardStage, InitialStateHasNoPredecessor) {
    Forward f;
    GraphEntry* e = f.put("A", {{"x", 0, 10}});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->incoming, nullptr);
    // Its own goal part queues it; nothing else is queued.
    const Keys keys = f.taken();
    // The winning part [8, 10] does not fill the zone [0, 10], so the entry needs both keys: the
    // backward one for its goal part and the forward one to be expanded. The backward key comes
    // first.
    EXPECT_EQ(keys, (Keys{{e, 0}, {e, 1}}));
    EXPECT_EQ(f.keys.keys.size(), 0u);
    EXPECT_TRUE(f.m.equal(e->winning, f.zone({{"x", 8, 10}})));
    EXPECT_TRUE(e->has(GraphEntry::HasGoal | GraphEntry::Changed));
    EXPECT_TRUE(f.m.graph->goalSeen);
    f.releaseAll(keys);
}

TEST(ForwardStage, ForwardKeysCarryTheStatesWords) {
    Forward f;
    // The zone [0, 3] stays below x = 8 and has no goal part, which leaves the forward key as the
    // only one.
    f.put("A", {{"x", 0, 3}});
    ASSERT_EQ(f.keys.keys.size(), 1u);
    EXPECT_EQ(f.keys.keys[0].kind, 1);
    EXPECT_EQ(f.keys.keys[0].words, std::vector<uint8_t>{7});
    f.releaseAll(f.taken());
}

TEST(ForwardStage, WhollyLosingSuccessorIsDecidedAtOnce) {
    for (bool propagateLose : {true, false}) {
        SCOPED_TRACE(propagateLose ? "propagating" : "not propagating");
        Forward f;
        f.stage.propagateLose = propagateLose;
        // The zone [0, 4] has no goal part, so this entry is not yet queued backward. Were it
        // queued already, the key expected from its losing successor would not be put a second
        // time.
        f.current = f.put("A", {{"x", 0, 4}});
        Keys all = f.taken();
        // A state in Bad loses at every point, so expanding it could add nothing: the losing set
        // is the whole zone and the entry is decided.
        GraphEntry* e = f.put("Bad", {{"x", 5, -1}}, f.m.transition("A", "Bad"));
        EXPECT_TRUE(e->has(GraphEntry::Decided | GraphEntry::HasLosing));
        EXPECT_FALSE(e->has(GraphEntry::Held)); // no forward key: released at once
        EXPECT_TRUE(f.m.equal(e->losing, f.m.zoneOf(e)));
        EXPECT_TRUE(e->winning.isEmpty());
        EXPECT_TRUE(f.m.graph->losingSeen);
        ASSERT_NE(zerk::findEdge(f.current, e, f.m.transition("A", "Bad")), nullptr);
        const Keys keys = f.taken();
        // The predecessor is queued backward only if losing is propagated. The successor itself
        // gets no key in either case.
        EXPECT_EQ(keys, (propagateLose ? Keys{{f.current, 0}} : Keys{}));
        all.insert(all.end(), keys.begin(), keys.end());
        f.releaseAll(all);
    }
}

// A successor inside a stored zone makes no entry and no forward key. What remains is the edge,
// and a backward key for the current entry if the containing entry already has something to pass
// back.
TEST(ForwardStage, ContainedSuccessorOnlyAddsTheEdge) {
    struct Case {
        const char* name;
        bool goalPart; // the containing entry has winning points
        bool queued;   // the current entry is queued because of it
    };
    const Case cases[] = {{"without status", false, false}, {"with winning points", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forward f;
        GraphEntry* stored = f.put("A", {{"x", 1, 4}});
        // The winning points are set by hand, because [1, 4] lies below x = 8 and the stage would
        // find none there.
        if (c.goalPart) stored->winning = f.zone({{"x", 1, 2}});
        Keys all = f.taken();
        // `current` is still null during this put, so the entry gets no edge. Its zone [0, 0] lies
        // apart from [1, 4], so both entries stay in the graph.
        f.current = f.put("A", {{"x", 0, 0}});
        Keys more = f.taken();
        all.insert(all.end(), more.begin(), more.end());
        const uint64_t entries = f.m.graph->entryCount;
        const Transition t = f.m.transition("A", "Goal");
        GraphEntry* e = f.put("A", {{"x", 2, 3}}, t);
        EXPECT_EQ(e, stored);
        EXPECT_EQ(f.m.graph->entryCount, entries);
        EXPECT_NE(zerk::findEdge(f.current, stored, t), nullptr);
        more = f.taken();
        EXPECT_EQ(more, (c.queued ? Keys{{f.current, 0}} : Keys{}));
        all.insert(all.end(), more.begin(), more.end());
        f.releaseAll(all);
    }
}

TEST(ForwardStage, BuchiGoalGoesToTheAcceptingSetAndIsStillExpanded) {
    Forward f;
    PointerSet goals;
    const uint8_t on = 1;
    // The switch is passed as the address of a byte, and both settings have to reach the stage
    // before the first put that depends on them.
    f.stage.notify(zerk::key::ZERKBUCHI, &on);
    f.stage.notify(zerk::key::ZERKGOALCOUNTER, &goals);
    GraphEntry* e = f.put("Goal", {{"x", 2, -1}});
    // In this mode the goal zone goes to the third set and the winning set stays empty. The entry
    // is therefore undecided and gets a forward key, whereas a plain goal entry is decided at
    // once.
    EXPECT_TRUE(f.m.equal(e->third, f.m.zoneOf(e)));
    EXPECT_TRUE(e->winning.isEmpty());
    EXPECT_FALSE(e->has(GraphEntry::Decided));
    EXPECT_TRUE(goals.contains(e));
    const Keys keys = f.taken();
    EXPECT_EQ(keys, (Keys{{e, 0}, {e, 1}}));
    f.releaseAll(keys);
}

TEST(ForwardStage, WithoutWinPropagationGoalsAreRecordedButNotQueued) {
    Forward f;
    f.stage.propagateWin = false;
    f.current = f.put("A", {{"x", 0, 1}});
    Keys all = f.taken();
    // Only [8, 10] of [4, 10] is winning, so the entry is still to be expanded.
    GraphEntry* e = f.put("A", {{"x", 4, 10}}, f.m.transition("A", "Goal"));
    EXPECT_TRUE(f.m.equal(e->winning, f.zone({{"x", 8, 10}})));
    const Keys keys = f.taken();
    // Neither the entry nor its predecessor gets a backward key, although the goal part was
    // recorded.
    EXPECT_EQ(keys, (Keys{{e, 1}}));
    all.insert(all.end(), keys.begin(), keys.end());
    f.releaseAll(all);
}

TEST(ForwardStage, WinningSuccessorIsDecidedAndEntersTheStrategy) {
    Forward f;
    auto strategy = zerk::makeStrategy(0, false, f.m.graph, f.m.system, 0, false);
    f.stage.notify(zerk::key::STORESTRATEGY, strategy.get());
    f.current = f.put("A", {{"x", 0, 1}});
    Keys all = f.taken();
    GraphEntry* e = f.put("Goal", {{"x", 2, -1}}, f.m.transition("A", "Goal"));
    EXPECT_TRUE(e->has(GraphEntry::Decided | GraphEntry::HasGoal));
    EXPECT_TRUE(f.m.equal(e->winning, f.m.zoneOf(e)));
    const Keys keys = f.taken();
    // The goal entry is winning throughout, hence no forward key for it; the one key goes back to
    // its predecessor.
    EXPECT_EQ(keys, (Keys{{f.current, 0}}));
    all.insert(all.end(), keys.begin(), keys.end());
    f.releaseAll(all);
    // This state stays on the model's list, since it serves only as a question to the strategy and
    // is never put into the stage.
    SymbolicState* s = f.m.state("Goal", {{"x", 2, -1}});
    strategy->winning = true;
    EXPECT_TRUE(strategy->restrictToAction(*s, emptyTransition()));
    // Lets go of the strategy while the graph and system it was built on still exist.
    strategy.reset();
}

// A new entry that absorbs entries with pending back-propagation takes their status over with one key
// of its own; the absorbed entries stay allocated until their own keys are released, in any order.
TEST(ForwardStage, AbsorbingEntriesWithPendingKeysGivesOneKeyEach) {
    for (bool releaseAbsorbedFirst : {true, false}) {
        SCOPED_TRACE(releaseAbsorbedFirst ? "absorbed first" : "new first");
        Forward f;
        // With win propagation off, the backward keys below come from the pending status alone.
        f.stage.propagateWin = false;
        GraphEntry* first = f.put("A", {{"x", 0, 3}});
        // [0, 3] and [2, 4] overlap but neither contains the other, so both are kept until [0, 6]
        // covers them.
        GraphEntry* second = f.put("A", {{"x", 2, 4}});
        ASSERT_NE(first, second);
        Keys all = f.taken();
        for (GraphEntry* e : {first, second}) {
            // Each of the two now has a forward and a backward key outstanding, four in all, and
            // leaves memory only when both are released.
            ASSERT_TRUE(zerk::markForBackward(*f.m.graph, e, false));
            all.emplace_back(e, 0);
        }
        GraphEntry* cover = f.put("A", {{"x", 0, 6}});
        EXPECT_FALSE(first->has(GraphEntry::InGraph));
        EXPECT_FALSE(second->has(GraphEntry::InGraph));
        // heldCount counts entries that have left the graph but still have keys, so the cover,
        // which is held but in the graph, is not among them.
        EXPECT_EQ(f.m.graph->heldCount, 2u);
        const Keys keys = f.taken();
        EXPECT_EQ(keys, (Keys{{cover, 0}, {cover, 1}}));
        std::map<std::pair<GraphEntry*, int>, int> counts;
        for (const auto& k : all) ++counts[k];
        for (const auto& k : keys) ++counts[k];
        // Six keys over three entries, with no pair of entry and kind twice. A repeated pair would
        // be released twice, the second time perhaps on a freed entry.
        for (const auto& [k, n] : counts) EXPECT_EQ(n, 1);
        // The cover, put again, is contained in itself: no further key.
        f.put("A", {{"x", 1, 5}});
        // [1, 5] lies inside [0, 6], and the cover is already queued both ways.
        EXPECT_TRUE(f.taken().empty());
        if (releaseAbsorbedFirst) {
            f.releaseAll(all);
            EXPECT_EQ(f.m.graph->heldCount, 0u);
            f.releaseAll(keys);
        } else {
            f.releaseAll(keys);
            f.releaseAll(all);
        }
        EXPECT_EQ(f.m.graph->heldCount, 0u);
        EXPECT_FALSE(cover->has(GraphEntry::Held));
    }
}

// ---- The reuse stage ----

struct Reuse {
    GameModel m{raceModel(), false};
    KeySink expanded; // what the key-to-state stage would receive
    // Stands in for the key-to-state stage: it copies the keys it is given and returns a preset
    // answer, so a test can see whether the reuse stage hands that answer on.
    struct Recorder : pipeline::Sink<zerk::waitingkey_t> {
        bool put(zerk::waitingkey_t* key) override {
            keys.push_back(*key);
            return answer;
        }
        std::vector<zerk::waitingkey_t> keys;
        bool answer = true;
    } keyToState;
    // The constructor takes the recorder's address, so the recorder is declared first.
    zerk::ZerkReuseForwardFilter stage{&keyToState};
    KeySink keys;
    // The goal here is P.Goal alone. Unlike in Forward, A has no winning part of its own, even
    // from x = 8.
    std::shared_ptr<GameJob> job = std::make_shared<GameJob>(14, m.predicate("P.Bad"), m.predicate("P.Goal"));

    Reuse() {
        stage.notify(zerk::key::ZERKSTATESET, m.graph.get());
        stage.notify(pipeline::key::SYSTEM, m.system.get());
        stage.notify(pipeline::key::JOB, job.get());
        stage.connect(&keys);
    }
};

TEST(ReuseStage, ReevaluatesStoredEntriesAndRequeuesAlongEdges) {
    Reuse r;
    GraphEntry* a = r.m.add("A", {{"x", 0, 10}});
    GraphEntry* goal = r.m.add("Goal", {{"x", 2, -1}});
    GraphEntry* bad = r.m.add("Bad", {{"x", 5, -1}});
    zerk::addEdge(*r.m.graph, a, goal, r.m.transition("A", "Goal"));
    zerk::addEdge(*r.m.graph, a, bad, r.m.transition("A", "Bad"));
    // The insertions queued all three forward. Those keys are released first, so that the stage
    // can queue the entries anew after the reset.
    for (GraphEntry* e : {a, goal, bad}) r.m.graph->leaveForwardWaiting(e);
    r.m.graph->resetAll();

    // A plain key passes on with the key-to-state stage's answer.
    r.keyToState.answer = false;
    zerk::waitingkey_t plain{goal, 1, {}};
    // Reexplore is what the stage looks at: without it the key goes straight to the recorder. The
    // flag is put back afterwards for the second half of the test.
    goal->flags &= ~GraphEntry::Reexplore;
    EXPECT_FALSE(r.stage.put(&plain));
    ASSERT_EQ(r.keyToState.keys.size(), 1u);
    r.keyToState.keys.clear();
    r.keyToState.answer = true;
    goal->flags |= GraphEntry::Reexplore;

    // A: neither goal nor losing, with successors: its targets are queued forward, it is not expanded.
    ASSERT_TRUE(zerk::markForForward(*r.m.graph, a));
    zerk::waitingkey_t key{a, 1, {}};
    EXPECT_TRUE(r.stage.put(&key));
    EXPECT_FALSE(a->has(GraphEntry::Reexplore));
    EXPECT_TRUE(r.keyToState.keys.empty());
    // Counted by entry, so the test does not depend on the order in which the edges are walked.
    std::map<GraphEntry*, int> forward;
    for (const auto& k : r.keys.keys) {
        EXPECT_EQ(k.kind, 1);
        EXPECT_TRUE(k.words.empty());
        EXPECT_TRUE(k.entry->has(GraphEntry::Changed));
        ++forward[k.entry];
    }
    EXPECT_EQ(forward, (std::map<GraphEntry*, int>{{goal, 1}, {bad, 1}}));
    r.keys.keys.clear();

    // Goal: wholly winning, decided; its source is queued back.
    zerk::waitingkey_t goalKey{goal, 1, {}};
    EXPECT_TRUE(r.stage.put(&goalKey));
    EXPECT_TRUE(goal->has(GraphEntry::Decided | GraphEntry::HasGoal));
    EXPECT_TRUE(r.m.equal(goal->winning, r.m.zoneOf(goal)));
    ASSERT_EQ(r.keys.keys.size(), 1u);
    EXPECT_EQ(r.keys.keys[0].entry, a);
    EXPECT_EQ(r.keys.keys[0].kind, 0);
    EXPECT_TRUE(r.m.graph->goalSeen);
    r.m.graph->leaveBackwardWaiting(a);
    // One forward key each: A was marked by the test, and the other two were queued by the stage.
    for (GraphEntry* e : {a, goal, bad}) r.m.graph->leaveForwardWaiting(e);
}

TEST(ReuseStage, EntryWithoutSuccessorsIsExpandedAfterEvaluation) {
    Reuse r;
    GraphEntry* a = r.m.add("A", {{"x", 0, 10}});
    r.m.graph->leaveForwardWaiting(a);
    r.m.graph->resetAll();
    ASSERT_TRUE(zerk::markForForward(*r.m.graph, a));
    zerk::waitingkey_t key{a, 1, {3}};
    // With no edges to follow, stored successors cannot be requeued, so the key goes on to be
    // expanded in the usual way.
    EXPECT_TRUE(r.stage.put(&key));
    ASSERT_EQ(r.keyToState.keys.size(), 1u);
    EXPECT_EQ(r.keyToState.keys[0].entry, a);
    EXPECT_FALSE(a->has(GraphEntry::Reexplore | GraphEntry::Decided));
    // The stage passes the key on without releasing it, which leaves the release to the test.
    r.m.graph->leaveForwardWaiting(a);
}

} // namespace
} // namespace gt
