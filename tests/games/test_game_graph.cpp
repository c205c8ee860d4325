// The game graph: insertion with inclusion checking and absorption of covered entries, look-up, edges,
// the key release protocol with held entries, pruning, reuse, statistics, the key-to-state stage, and
// graphs of hostile sizes.

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/telemetry.h"
#include "games/key_to_state.h"
#include "tests/games/games_fixture.h"
#include "zones/hashing.h"

namespace gt {
namespace {

// States without meta variables count as 0, so they compare as equal in value.
int32_t metaValue(const SymbolicState& s) {
    return s.metas.empty() ? 0 : s.metas[0];
}

// Inclusion values taken from the meta variable for the length of a test.
struct MetaInclusion {
    // The function is set for all graphs at once, not for one. Resetting it in the destructor also
    // covers a test that an ASSERT ends early, so later tests compare zones alone.
    MetaInclusion() { setInclusionValueFunction(metaValue); }
    ~MetaInclusion() { setInclusionValueFunction(nullptr); }
};

// The parameter picks the form in which zones are stored, and each test runs with both. Tests with
// a table of cases build a fresh model per case with the same parameter instead of using `m`.
struct GraphTest : ::testing::TestWithParam<bool> {
    GameModel m{"arena.xml", GetParam()};
};
INSTANTIATE_TEST_SUITE_P(ZoneForms, GraphTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MinimalGraph" : "Copy"; });

// A stored entry contains the new state if its zone does and its value is not larger. The new
// state covers a stored entry if its zone contains the stored one and its value is not larger.
// Containment wins when both hold, and when neither does the two stand side by side. For example,
// [2, 5] with value 2 does not contain [3, 4] with value 1, because 2 > 1, so both are kept.
TEST_P(GraphTest, InsertionComparesZonesAndInclusionValues) {
    MetaInclusion values;
    enum Outcome { NewBeside, NewCovering, Contained };
    struct Case {
        const char* name;
        std::vector<Interval> stored;
        int32_t storedValue;
        std::vector<Interval> inserted;
        int32_t insertedValue;
        Outcome outcome;
    };
    // `inner` lies within `mid` and `mid` within `outer`, while `beside` shares only [4, 5] with
    // `mid`.
    const std::vector<Interval> mid{{"x", 2, 5}}, inner{{"x", 3, 4}}, outer{{"x", 1, 6}}, beside{{"x", 4, 8}};
    const Case cases[] = {
        {"inside, stored value larger", mid, 2, inner, 1, NewBeside},
        {"inside, values equal", mid, 1, inner, 1, Contained},
        {"inside, stored value smaller", mid, 0, inner, 1, Contained},
        {"equal, stored value larger", mid, 2, mid, 1, NewCovering},
        {"equal, values equal", mid, 1, mid, 1, Contained},
        {"equal, stored value smaller", mid, 0, mid, 1, Contained},
        {"larger, stored value smaller", mid, 0, outer, 1, NewBeside},
        {"larger, values equal", mid, 1, outer, 1, NewCovering},
        {"larger, stored value larger", mid, 2, outer, 1, NewCovering},
        {"overlapping", mid, 1, beside, 1, NewBeside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel g{"arena.xml", GetParam()};
        SymbolicState* s0 = g.state("A", c.stored, 0, c.storedValue);
        const GameModel::Inserted first = g.insert(s0);
        ASSERT_TRUE(first.result);
        // A new entry is queued forward and held from the start, so the caller owes one release
        // for it.
        EXPECT_EQ(first.entry->flags, GraphEntry::Held | GraphEntry::InGraph | GraphEntry::ForwardQueued);
        EXPECT_EQ(first.entry->inclusionValue, c.storedValue);
        // Without an outstanding key, a covered entry is freed at once instead of being kept as
        // held.
        g.graph->leaveForwardWaiting(first.entry);

        SymbolicState* s1 = g.state("A", c.inserted, 0, c.insertedValue);
        const GameModel::Inserted second = g.insert(s1);
        switch (c.outcome) {
        case NewBeside:
            EXPECT_TRUE(second.result);
            EXPECT_NE(second.entry, first.entry);
            EXPECT_EQ(g.graph->entryCount, 2u);
            EXPECT_FALSE(second.entry->has(GraphEntry::Changed));
            break;
        case NewCovering:
            // The first entry has been freed by now, so only the counts and the new entry may be
            // looked at, not `first.entry`.
            EXPECT_TRUE(second.result);
            EXPECT_EQ(g.graph->entryCount, 1u);
            EXPECT_TRUE(second.entry->has(GraphEntry::Changed));
            EXPECT_EQ(g.graph->heldCount, 0u); // the covered entry was not held, so it is gone
            break;
        case Contained:
            EXPECT_FALSE(second.result);
            EXPECT_EQ(second.entry, first.entry);
            EXPECT_EQ(g.graph->entryCount, 1u);
            // The flags show that the contained state has not queued the stored entry again.
            EXPECT_EQ(first.entry->flags, GraphEntry::InGraph);
            break;
        }
        // Whatever the outcome, the insertion leaves the zone of the caller's state as it was.
        EXPECT_TRUE(g.equal(s1->zone, dbm::fed_t(g.zone(c.inserted))));
        // A contained state makes no key here, so there is nothing to release for it.
        if (second.result) g.graph->leaveForwardWaiting(second.entry);
    }
}

// A graph reused for another query explores a contained state again, once, from the stored zone.
TEST_P(GraphTest, ReexploreEntriesAreOpenedAgainByContainedStates) {
    struct Case {
        const char* name;
        std::vector<Interval> inserted;
        bool queuedBefore;
        bool result;
        bool zoneReplaced;
    };
    // Only the second case can show the replacement: [3, 4] is widened to the stored [2, 5], so
    // that the whole entry is explored and not just the part that was reached.
    const std::vector<Interval> stored{{"x", 2, 5}};
    const Case cases[] = {
        {"equal zone", stored, false, true, false},
        {"strictly inside", {{"x", 3, 4}}, false, true, true},
        {"equal zone, already queued", stored, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel g{"arena.xml", GetParam()};
        GraphEntry* e = g.add("A", stored);
        g.graph->leaveForwardWaiting(e);
        // resetAll sets Reexplore, which is why a contained state gives true here, while on an
        // ordinary entry it gives false.
        g.graph->resetAll();
        ASSERT_EQ(e->flags, GraphEntry::InGraph | GraphEntry::Reexplore);
        if (c.queuedBefore) {
            // With a forward key already pending, a second one would explore the entry twice, so
            // the insertion reports false.
            ASSERT_TRUE(zerk::markForForward(*g.graph, e));
        }
        SymbolicState* s = g.state("A", c.inserted);
        const GameModel::Inserted r = g.insert(s);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.entry, e);
        EXPECT_EQ(g.graph->entryCount, 1u);
        if (c.result) {
            // Insertion queues the entry but leaves Reexplore set; the flag has to be cleared
            // elsewhere.
            EXPECT_EQ(e->flags, GraphEntry::InGraph | GraphEntry::Reexplore | GraphEntry::Held |
                                    GraphEntry::ForwardQueued | GraphEntry::Changed);
        }
        EXPECT_TRUE(g.equal(s->zone, dbm::fed_t(g.zone(c.zoneReplaced ? stored : c.inserted))));
        // Releases the one forward key, whether it came from the insertion or from the marking
        // before it.
        if (e->has(GraphEntry::ForwardQueued)) g.graph->leaveForwardWaiting(e);
    }
}

// An entry covered on the way to one that contains the state stays as it was, visible to later walks.
TEST_P(GraphTest, EntriesCoveredBeforeAContainingOneStayUsable) {
    MetaInclusion values;
    GraphEntry* big = m.add("A", {{"x", 0, 10}});
    // Inside `big` but kept beside it by its smaller value; first in the chain.
    GraphEntry* inner = m.insert(m.state("A", {{"x", 10, 10}}, 0, -1)).entry;
    ASSERT_EQ(m.graph->entryCount, 2u);
    // Raised by hand to 1, so that the next state, with value 0, covers this entry.
    inner->inclusionValue = 1;
    // Equal to `inner` with a smaller value (covers it), inside `big` (contained).
    const GameModel::Inserted r = m.insert(m.state("A", {{"x", 10, 10}}));
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.entry, big);
    EXPECT_EQ(m.graph->entryCount, 2u);
    EXPECT_FALSE(inner->has(GraphEntry::Covered));
    // A left-over Covered mark could make the walk pass `inner` by and end at `big`; getting
    // `inner` back shows that it still takes part.
    EXPECT_EQ(m.insert(m.state("A", {{"x", 10, 10}}, 0, 1)).entry, inner);
    for (GraphEntry* e : {big, inner}) m.graph->leaveForwardWaiting(e);
}

// Absorption has to carry over everything known about the covered entries: sets, flags, edges and
// the role of initial entry. Six edges go in and four come out, because edges with the same
// source, target and transition fall together once `first` and `second` are one entry.
TEST_P(GraphTest, CoveringTwoEntriesMergesEdgesSetsAndFlags) {
    Transition into = m.transition("B", "A");
    Transition outOf = m.transition("A", "B");
    Transition other = m.transition("A", "C");
    GraphEntry* first = m.add("A", {{"x", 1, 2}});
    m.graph->initial = first;
    GraphEntry* second = m.add("A", {{"x", 4, 5}});
    GraphEntry* pred = m.add("B", {{"x", 0, 9}}, 1);
    GraphEntry* succ = m.add("B", {{"x", 0, 9}}, 2);
    GraphEntry* succ2 = m.add("C", {{"x", 0, 9}}, 2);
    zerk::addEdge(*m.graph, pred, first, into);
    zerk::addEdge(*m.graph, pred, second, into); // a duplicate once both are one entry
    zerk::addEdge(*m.graph, first, succ, outOf);
    zerk::addEdge(*m.graph, second, succ, outOf); // a duplicate too
    zerk::addEdge(*m.graph, second, succ2, other);
    zerk::addEdge(*m.graph, first, first, outOf); // becomes a loop of the new entry
    first->winning = m.fed({{{"x", 1, 2}}});
    // Decided is set here to show that it is not inherited: what settles [1, 2] says nothing about
    // the rest of [0, 6].
    first->flags |= GraphEntry::HasGoal | GraphEntry::Decided;
    second->losing = m.fed({{{"x", 5, 5}}});
    second->third = m.fed({{{"x", 4, 4}}});
    // Setting BackwardQueued by hand stands for a second outstanding key, which the test releases
    // at its end.
    second->flags |= GraphEntry::HasLosing | GraphEntry::BackwardQueued;
    ASSERT_EQ(pred->outgoingCount, 2u);

    const GameModel::Inserted r = m.insert(m.state("A", {{"x", 0, 6}}));
    ASSERT_TRUE(r.result);
    GraphEntry* n = r.entry;
    // Five entries were stored; two are absorbed and one is added.
    EXPECT_EQ(m.graph->entryCount, 4u);
    // Both absorbed entries still have unreleased keys, so they have left the graph but not
    // memory.
    EXPECT_EQ(m.graph->heldCount, 2u);
    EXPECT_EQ(m.graph->initial, n);
    // The flags of both entries are joined, HasGoal from one and HasLosing and BackwardQueued from
    // the other. The inherited BackwardQueued means that the new entry needs a backward key of its
    // own.
    EXPECT_EQ(n->flags, GraphEntry::Held | GraphEntry::InGraph | GraphEntry::ForwardQueued |
                            GraphEntry::Changed | GraphEntry::HasGoal | GraphEntry::HasLosing |
                            GraphEntry::BackwardQueued | GraphEntry::GotIncoming | GraphEntry::GotOutgoing);
    EXPECT_TRUE(m.equal(n->winning, m.fed({{{"x", 1, 2}}})));
    EXPECT_TRUE(m.equal(n->losing, m.fed({{{"x", 5, 5}}})));
    EXPECT_TRUE(m.equal(n->third, m.fed({{{"x", 4, 4}}})));
    // Edges: pred -> n, n -> n, n -> succ, n -> succ2, each once.
    EXPECT_EQ(pred->outgoingCount, 1u);
    EXPECT_EQ(pred->outgoing->target, n);
    // One edge from `pred` and one from the loop.
    EXPECT_EQ(n->incomingCount, 2u);
    EXPECT_EQ(n->outgoingCount, 3u);
    EXPECT_EQ(succ->incomingCount, 1u);
    EXPECT_EQ(succ2->incomingCount, 1u);
    EXPECT_NE(zerk::findEdge(n, n, outOf), nullptr);
    EXPECT_NE(zerk::findEdge(n, succ, outOf), nullptr);
    EXPECT_NE(zerk::findEdge(n, succ2, other), nullptr);
    EXPECT_NE(zerk::findEdge(pred, n, into), nullptr);
    // Both lists are walked in full, since an edge that still named an absorbed entry would dangle
    // once that entry is freed.
    for (GraphEdge* e = n->incoming; e != nullptr; e = e->nextIn) EXPECT_EQ(e->target, n);
    for (GraphEdge* e = n->outgoing; e != nullptr; e = e->nextOut) EXPECT_EQ(e->source, n);

    // The absorbed entries stay until their keys are released: second holds two.
    m.graph->leaveForwardWaiting(first);
    EXPECT_EQ(m.graph->heldCount, 1u);
    m.graph->leaveForwardWaiting(second);
    EXPECT_EQ(m.graph->heldCount, 1u);
    m.graph->leaveBackwardWaiting(second);
    EXPECT_EQ(m.graph->heldCount, 0u);
}

// Covered entries that a Büchi search counts leave its counters when they go, so that the counters never
// hold the address of a freed entry.
TEST_P(GraphTest, AbsorbedEntriesLeaveTheBuchiCounters) {
    // These sets live only as long as the test body, while the graph belongs to the fixture and
    // outlives it.
    PointerSet goals, wins;
    m.graph->notify(zerk::key::ZERKGOALCOUNTER, &goals);
    m.graph->notify(zerk::key::ZERKWINCOUNTER, &wins);
    GraphEntry* e = m.add("A", {{"x", 1, 2}});
    // Releasing the key first means that the entry is freed on being absorbed, which is the moment
    // its address must leave both sets.
    m.graph->leaveForwardWaiting(e);
    e->winning = m.fed({{{"x", 1, 2}}});
    e->third = e->winning;
    e->flags |= GraphEntry::HasGoal;
    goals.insert(e);
    wins.insert(e);
    GraphEntry* n = m.add("A", {{"x", 0, 3}});
    EXPECT_FALSE(goals.contains(e));
    EXPECT_FALSE(wins.contains(e));
    EXPECT_TRUE(m.equal(n->winning, m.fed({{{"x", 1, 2}}})));
    m.graph->leaveForwardWaiting(n);
    // The graph is destroyed after the two local sets, so their addresses are taken back before
    // they go.
    m.graph->notify(zerk::key::ZERKGOALCOUNTER, nullptr);
    m.graph->notify(zerk::key::ZERKWINCOUNTER, nullptr);
}

TEST_P(GraphTest, FindStateNeedsEqualDiscretePartAndInclusionButIgnoresMetas) {
    MetaInclusion values;
    GraphEntry* e = m.add("A", {{"x", 2, 5}}, 3);
    // With 100, insertion would not treat this entry as containing a state of smaller value, yet
    // findState must still return it.
    e->inclusionValue = 100; // inclusion values are not consulted
    struct Case {
        const char* at;
        std::vector<Interval> zone;
        int32_t i;
        int32_t meta;
        bool found;
    };
    // [3, 4] is found inside [2, 5] even with another meta value. [1, 5] sticks out at the lower
    // end, and the last two differ in the integer and in the location.
    const Case cases[] = {
        {"A", {{"x", 2, 5}}, 3, 0, true},  {"A", {{"x", 3, 4}}, 3, 9, true},
        {"A", {{"x", 1, 5}}, 3, 0, false}, {"A", {{"x", 2, 5}}, 4, 0, false},
        {"B", {{"x", 2, 5}}, 3, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.graph->findState(*m.state(c.at, c.zone, c.i, c.meta)), c.found ? e : nullptr)
            << c.at << " " << c.i << " " << c.meta;
    m.graph->leaveForwardWaiting(e);
}

// Each entry holds one reference on each of its interned parts; a contained state leaves none behind, and
// a graph that is gone leaves the storage empty.
TEST_P(GraphTest, InternedPartsAreCountedOncePerEntry) {
    GraphEntry* e = m.add("A", {{"x", 2, 5}}, 3);
    // The states differ only in their metas. Each one gives back the references it took, or the
    // parts would no longer be unique below.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(m.insert(m.state("A", {{"x", 3, 4}}, 3, k)).result);
    EXPECT_TRUE(m.discrete->isUniqueLocations(e->locations));
    EXPECT_TRUE(m.discrete->isUniqueIntegers(e->integers));
    GraphEntry* beside = m.add("A", {{"x", 7, 9}}, 3);
    // Equal discrete parts share one interned copy, now with two references, so it is no longer
    // unique.
    EXPECT_EQ(beside->locations, e->locations);
    EXPECT_FALSE(m.discrete->isUniqueLocations(e->locations));
    // Copied because `e` is freed by the absorption below, while the handle is still needed after
    // it.
    const uint64_t locations = e->locations;
    m.graph->leaveForwardWaiting(e);
    m.graph->leaveForwardWaiting(beside);
    // [0, 9] contains both [2, 5] and [7, 9]. Two references go and one is added, so the part is
    // unique again.
    m.add("A", {{"x", 0, 9}}, 3); // absorbs both, which go
    EXPECT_TRUE(m.discrete->isUniqueLocations(locations));
    // Dropping the graph has to return the last references, which the empty maps then show.
    m.graph.reset();
    auto* storage = dynamic_cast<storage::CompressedStorage*>(m.discrete.get());
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->locationsMap().empty());
    EXPECT_TRUE(storage->variablesMap().empty());
}

TEST_P(GraphTest, EdgesAreAddedOnceAndSearchedInTheShorterList) {
    Transition t = m.transition("A", "B"), u = m.transition("A", "C");
    GraphEntry* s = m.add("A", {{"x", 0, 9}});
    std::vector<GraphEntry*> targets;
    // Each target has its own integer value; with equal ones they would be contained in the first
    // and not be separate entries.
    for (int k = 0; k < 5; ++k) targets.push_back(m.add("B", {{"x", 0, 9}}, k + 1));
    for (GraphEntry* target : targets) zerk::addEdge(*m.graph, s, target, t);
    // The second round repeats each edge and must add nothing: five edges with `t` and one with
    // `u` make six.
    for (GraphEntry* target : targets) zerk::addEdge(*m.graph, s, target, t);
    zerk::addEdge(*m.graph, s, targets[0], u);
    EXPECT_EQ(s->outgoingCount, 6u);
    // The transition is part of what makes an edge distinct, so the same pair of entries may be
    // linked by both `t` and `u`.
    EXPECT_EQ(targets[0]->incomingCount, 2u);
    // Front insertion: the last edge added comes first.
    EXPECT_EQ(s->outgoing->transition, u);
    EXPECT_EQ(s->outgoing->nextOut->target, targets[4]);
    const ExpressionPtr extra = m.predicate("x > 1");
    zerk::addEdge(*m.graph, targets[1], s, t, extra);
    EXPECT_EQ(s->incoming->extra, extra);
    m.graph->leaveForwardWaiting(s);
    for (GraphEntry* target : targets) m.graph->leaveForwardWaiting(target);
}

TEST_P(GraphTest, MarksForForwardAndBackward) {
    GraphEntry* e = m.add("A", {{"x", 0, 9}});
    EXPECT_FALSE(zerk::markForForward(*m.graph, e)); // queued by its insertion
    m.graph->leaveForwardWaiting(e);
    EXPECT_EQ(e->flags, GraphEntry::InGraph);
    EXPECT_TRUE(zerk::markForForward(*m.graph, e));
    EXPECT_EQ(e->flags, GraphEntry::InGraph | GraphEntry::ForwardQueued | GraphEntry::Held);
    // A null entry is accepted and gives false, so a caller without a predecessor need not check
    // first.
    EXPECT_FALSE(zerk::markForBackward(*m.graph, nullptr, true));
    // The last argument decides whether Changed is set as well.
    EXPECT_TRUE(zerk::markForBackward(*m.graph, e, false));
    EXPECT_FALSE(e->has(GraphEntry::Changed));
    EXPECT_FALSE(zerk::markForBackward(*m.graph, e, true));
    EXPECT_TRUE(e->has(GraphEntry::Changed)); // even when already queued
    m.graph->leaveForwardWaiting(e);
    m.graph->leaveBackwardWaiting(e);
    // Changed goes too, once the last key is released.
    EXPECT_EQ(e->flags, GraphEntry::InGraph);
}

// Releasing a key clears its own queued flag. Held and Changed stay while the other key is pending
// and go with the last one. An entry still in the graph then simply remains there, while a
// detached one is freed, and heldCount counts only the detached ones.
TEST_P(GraphTest, KeyReleaseProtocol) {
    enum Step { Forward, Backward };
    struct Case {
        const char* name;
        bool queueBackward;
        bool detach;
        std::vector<Step> releases;
        std::vector<uint32_t> flagsAfter; // after each release; ignored once freed
        std::vector<uint64_t> heldAfter;
    };
    constexpr uint32_t I = GraphEntry::InGraph, H = GraphEntry::Held, F = GraphEntry::ForwardQueued,
                       B = GraphEntry::BackwardQueued, C = GraphEntry::Changed;
    // The detached cases list one flag value fewer than releases, because the last release frees
    // the entry and its flags can no longer be read.
    const Case cases[] = {
        {"forward key alone", false, false, {Forward}, {I}, {0}},
        {"forward while backward pending", true, false, {Forward, Backward}, {I | H | B | C, I}, {0, 0}},
        {"backward while forward pending", true, false, {Backward, Forward}, {I | H | F | C, I}, {0, 0}},
        {"detached, last key frees", false, true, {Forward}, {}, {0}},
        {"detached, two keys", true, true, {Forward, Backward}, {H | B | C}, {1, 0}},
        {"detached, two keys the other way", true, true, {Backward, Forward}, {H | F | C}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel g{"arena.xml", GetParam()};
        GraphEntry* e = g.add("A", {{"x", 0, 9}});
        if (c.queueBackward) {
            ASSERT_TRUE(zerk::markForBackward(*g.graph, e, true));
        }
        if (c.detach) {
            // Detaching takes the entry out of the graph at once, but its memory has to last until
            // the outstanding keys are released.
            g.graph->detachEntry(e);
            EXPECT_EQ(g.graph->entryCount, 0u);
            EXPECT_EQ(g.graph->heldCount, 1u);
        }
        for (size_t k = 0; k < c.releases.size(); ++k) {
            if (c.releases[k] == Forward)
                g.graph->leaveForwardWaiting(e);
            else
                g.graph->leaveBackwardWaiting(e);
            EXPECT_EQ(g.graph->heldCount, c.heldAfter[k]);
            // Keeps the test from reading an entry that the release just above has freed.
            if (k < c.flagsAfter.size()) {
                EXPECT_EQ(e->flags, c.flagsAfter[k]);
            }
        }
    }
}

// A graph dropped while held entries still wait for keys that will never be released frees them too.
TEST_P(GraphTest, HeldEntriesWhoseKeysAreDroppedGoWithTheGraph) {
    auto list = std::make_unique<zerk::SingleWaitingList>(false);
    list->notify(zerk::key::ZERKSTATESET, m.graph.get());
    // The zones [0, 1], [2, 3] and [4, 5] are apart, so each becomes an entry with a key of its
    // own.
    for (int k = 0; k < 3; ++k) {
        zerk::waitingkey_t key{m.add("A", {{"x", 2 * k, 2 * k + 1}}), 1, {}};
        list->put(&key);
    }
    m.add("A", {{"x", 0, 9}}); // absorbs the three, which stay held by the keys
    EXPECT_EQ(m.graph->heldCount, 3u);
    list.reset(); // without cleanup: the keys are dropped unreleased
    // Nothing is left to assert on: a leaked or twice freed entry would show only under a memory
    // checker. The list goes first because it was given the graph's address.
    m.graph.reset();
}

// Releasing the last key of an entry with no successors and empty sets starts the pruning, which
// then looks at the predecessors. A predecessor that also leads to a live entry stops it
// altogether: in the third case not even the root is removed.
TEST_P(GraphTest, PruneRemovesTheDeadChainAndNothingElse) {
    struct Case {
        const char* name;
        bool pruning;
        bool rootLeadsElsewhere; // a predecessor of the root also leads to a live entry
        uint64_t entriesLeft;
        uint64_t pruned;
    };
    const Case cases[] = {
        {"pruning off", false, false, 6, 0},
        {"dead chain", true, false, 4, 2},
        {"predecessor with another successor", true, true, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameModel g{"arena.xml", GetParam()};
        const uint8_t on = c.pruning;
        // Pruning is a setting of the graph and must be in place before the keys are released,
        // since the release is what triggers it.
        g.graph->notify(zerk::key::ZERKPRUNE_AU, &on);
        Transition t = g.transition("A", "B");
        // live -> p1 -> root <- p2, and optionally p2 -> live2; other and live2 are live and apart.
        GraphEntry* live = g.add("A", {{"x", 0, 9}}, 1);
        GraphEntry* p1 = g.add("A", {{"x", 0, 9}}, 2);
        GraphEntry* p2 = g.add("A", {{"x", 0, 9}}, 3);
        GraphEntry* root = g.add("B", {{"x", 0, 9}}, 4);
        GraphEntry* other = g.add("C", {{"x", 0, 9}}, 5);
        GraphEntry* live2 = g.add("C", {{"x", 0, 9}}, 6);
        // A non-empty winning or losing set is what makes an entry live. `other` and `live2` have
        // no successors and would otherwise be pruned on their own release.
        live->winning = g.fed({{{"x", 0, 1}}});
        other->losing = g.fed({{{"x", 0, 1}}});
        live2->winning = g.fed({{{"x", 0, 1}}});
        zerk::addEdge(*g.graph, live, p1, t);
        zerk::addEdge(*g.graph, p1, root, t);
        zerk::addEdge(*g.graph, p2, root, t);
        if (c.rootLeadsElsewhere) zerk::addEdge(*g.graph, p2, live2, t);
        // The root's key is kept back. The release of p1 and p2 prunes nothing, as each still has
        // a successor, and the count of six confirms it.
        for (GraphEntry* e : {live, p1, p2, other, live2}) g.graph->leaveForwardWaiting(e);
        ASSERT_EQ(g.graph->entryCount, 6u);
        g.graph->leaveForwardWaiting(root);
        EXPECT_EQ(g.graph->entryCount, c.entriesLeft);
        EXPECT_EQ(g.graph->prunedCount, c.pruned);
        EXPECT_EQ(g.graph->getStatistic(2), int64_t(c.pruned));
        EXPECT_EQ(g.graph->heldCount, 0u);
        // What stays is unchanged and unheld.
        EXPECT_EQ(live->flags, GraphEntry::InGraph);
        EXPECT_EQ(other->flags, GraphEntry::InGraph);
        // Six entries less the root and p2 leave four. p1 has lost its only edge but stays in the
        // graph, and the edge from `live` to it is kept.
        if (c.entriesLeft == 4) {
            EXPECT_EQ(p1->flags, GraphEntry::InGraph);
            EXPECT_EQ(p1->outgoingCount, 0u);
            EXPECT_EQ(live->outgoingCount, 1u);
        }
    }
}

TEST_P(GraphTest, ResetAllDecidedAndZones) {
    GraphEntry* e = m.add("A", {{"x", 2, 5}});
    m.graph->initial = e;
    EXPECT_FALSE(m.graph->initialDecided());
    e->winning = m.fed({{{"x", 2, 3}}});
    // The winning part [2, 3] does not hold the origin, and neither does the losing part [1, 2]
    // tried next, so the initial entry is not decided by them.
    EXPECT_FALSE(m.graph->initialDecided());
    e->losing = m.fed({{{"x", 1, 2}}});
    EXPECT_FALSE(m.graph->initialDecided());
    e->losing = dbm::fed_t(m.dim());
    // A losing set that holds the origin, where all clocks are 0, settles the initial entry
    // although its flags do not say so.
    e->losing.assignOrigin();
    EXPECT_TRUE(m.graph->initialDecided());
    e->losing.clear();
    // The sets no longer hold the origin, so this time the flag alone decides.
    e->flags |= GraphEntry::Decided | GraphEntry::HasGoal;
    EXPECT_TRUE(m.graph->initialDecided());
    m.graph->goalSeen = m.graph->losingSeen = true;
    m.graph->resetAll();
    // The key from the insertion was never released, yet Held and ForwardQueued are gone. A reset
    // forgets pending keys, so none may be released for this entry afterwards.
    EXPECT_EQ(e->flags, GraphEntry::InGraph | GraphEntry::Reexplore);
    EXPECT_TRUE(e->winning.isEmpty());
    // The emptied set keeps its dimension, so it can be combined with zones of the model again.
    EXPECT_EQ(e->winning.getDimension(), m.dim());
    EXPECT_FALSE(m.graph->goalSeen || m.graph->losingSeen);
    // The reset clears results, not the stored state: the zone reads back whole and as a single
    // zone.
    EXPECT_TRUE(m.equal(m.zoneOf(e), dbm::fed_t(m.zone({{"x", 2, 5}}))));
    EXPECT_EQ(m.zoneOf(e).size(), 1u);
}

TEST_P(GraphTest, LoadAndDecode) {
    SymbolicState* s = m.state("B", {{"x", 2, 5}, {"y", 1, 1}}, 7, 3, {4, 5});
    s->gameCounter = 1;
    GraphEntry* e = m.insert(s).entry;
    // Starts out different from the stored state in each part checked below, so that a part which
    // loadState failed to write would show.
    SymbolicState* l = m.state("A", {}, 0, 0);
    l->traceIndex = 12;
    m.graph->loadState(e, *l);
    EXPECT_EQ(l->locations, s->locations);
    EXPECT_EQ(l->integers, s->integers);
    EXPECT_EQ(l->metas, s->metas);
    EXPECT_TRUE(m.equal(l->zone, s->zone));
    EXPECT_EQ(l->zone.size(), 1u);
    // The trace index belongs to the state and not to the entry, so the old 12 is replaced by -1.
    EXPECT_EQ(l->traceIndex, -1);
    EXPECT_EQ(l->gameCounter, 1u);
    SymbolicState* d = m.state("A", {}, 0, 0);
    m.graph->decodeLocations(e, *d);
    EXPECT_EQ(d->locations, s->locations);
    // Still 0 and not 7: decodeLocations fills in the locations and leaves the integers alone.
    EXPECT_EQ(d->integers[0], 0);
    m.graph->decodeDiscrete(e->locations, e->integers, *d);
    EXPECT_EQ(d->integers, s->integers);
    // The hash kept in the entry can be computed again from a loaded state.
    EXPECT_EQ(zerk::discreteHash(*l), e->hash);
    m.graph->leaveForwardWaiting(e);
}

TEST_P(GraphTest, StatisticsAndTelemetry) {
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    m.graph->notify(pipeline::key::TELEMETRY, collector.get());
    ASSERT_EQ(collector->getRecords().size(), 1u);
    EXPECT_EQ(collector->getRecords()[0].group, "State set");
    EXPECT_EQ(collector->getRecords()[0].name, "Size");
    EXPECT_EQ(collector->getRecords()[0].unit, "states");
    const uint8_t on = 1;
    m.graph->notify(zerk::key::ZERKPRUNE_AU, &on);
    // Telemetry is announced again because "Pruned" is registered only when pruning is on at that
    // moment. The total of two shows that "Size" is not listed twice.
    m.graph->notify(pipeline::key::TELEMETRY, collector.get());
    ASSERT_EQ(collector->getRecords().size(), 2u);
    EXPECT_EQ(collector->getRecords()[1].name, "Pruned");
    GraphEntry* kept = m.add("A", {{"x", 0, 1}}, 1);
    // The winning part protects this entry from pruning, although it has no successors.
    kept->winning = m.fed({{{"x", 0, 1}}});
    m.graph->leaveForwardWaiting(kept);
    m.graph->leaveForwardWaiting(m.add("A", {{"x", 0, 1}}, 2)); // pruned: no successors, empty sets
    // Statistic 1 is the number of stored entries and statistic 2 the number pruned: two were
    // added and one of them went.
    EXPECT_EQ(m.graph->getStatistic(1), 1);
    EXPECT_EQ(m.graph->getStatistic(2), 1);
    // Caught by hand and not with EXPECT_THROW, since the message is checked as well.
    try {
        m.graph->getStatistic(3);
        ADD_FAILURE() << "no Bug";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown statistics ID");
    }
}

TEST_P(GraphTest, InvariantBoundary) {
    SymbolicState* s = m.state("A", {{"x", 0, 10}});
    const dbm::fed_t f = m.fed({{{"x", 0, 10}}});
    // Of [0, 10] only the points at the bound of A remain, x = 10. The set [0, 9] does not reach
    // the bound and gives nothing.
    const dbm::fed_t atBound = zerk::invariantBoundary(*s, f, m.transition("A", "B"));
    EXPECT_TRUE(m.equal(atBound, m.fed({{{"x", 10, 10}}})));
    EXPECT_TRUE(zerk::invariantBoundary(*s, m.fed({{{"x", 0, 9}}}), m.transition("A", "B")).isEmpty());
    const dbm::fed_t none = zerk::invariantBoundary(*s, dbm::fed_t(m.dim()), m.transition("A", "B"));
    EXPECT_TRUE(none.isEmpty());
    // An empty input gives an empty set of the right dimension, which callers can go on to combine
    // with others.
    EXPECT_EQ(none.getDimension(), m.dim());
    // The same zone in B has no boundary, so the bound comes from the location's invariant and not
    // from the upper end of the zone.
    SymbolicState* b = m.state("B", {{"x", 0, 10}});
    EXPECT_TRUE(zerk::invariantBoundary(*b, f, m.transition("B", "A")).isEmpty());
}

TEST_P(GraphTest, KeyToStateStage) {
    // Answers false by default, so that the test sees the sink's answer come back through the
    // stage.
    struct Keep : pipeline::Sink<SymbolicState> {
        bool put(SymbolicState* s) override {
            got.push_back(s);
            return answer;
        }
        std::vector<SymbolicState*> got;
        bool answer = false;
    } keep;
    zerk::ZerkKey2SymbolicState stage(m.graph.get());
    stage.connect(&keep);
    zerk::waitingkey_t key{m.add("A", {{"x", 1, 2}}, 4), 1, {7, 8, 9}};
    const int64_t outstanding = m.system->outstandingStates;
    EXPECT_THROW(stage.put(&key), Bug); // no System yet
    // The failed put must not leave a state taken from the System and never given back.
    EXPECT_EQ(m.system->outstandingStates, outstanding);
    stage.notify(pipeline::key::SYSTEM, m.system.get());
    EXPECT_FALSE(stage.put(&key));
    ASSERT_EQ(keep.got.size(), 1u);
    // The words of the key become the marks of the state, the reverse of what the forward stage
    // does when it makes a key.
    EXPECT_EQ(keep.got[0]->marks, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(keep.got[0]->integers[0], 4);
    EXPECT_TRUE(m.equal(keep.got[0]->zone, dbm::fed_t(m.zone({{"x", 1, 2}}))));
    // The stage has passed the state on to its receiver, so the test puts it on the model's list
    // to have an owner again.
    m.states.push_back(keep.got[0]);
    // A null key is passed on as a null state, and the sink's answer is returned for it too.
    EXPECT_FALSE(stage.put(nullptr));
    ASSERT_EQ(keep.got.size(), 2u);
    EXPECT_EQ(keep.got[1], nullptr);
    m.graph->leaveForwardWaiting(key.entry);
}

TEST_P(GraphTest, UnwiredGraphAndEmptyZonesAreRefused) {
    // Constructed directly, without the notifications that a model's graph gets, so it has to
    // refuse the insertion.
    auto bare = std::make_shared<zerk::ZerkStorageStateSet>(GetParam());
    GraphEntry* out = nullptr;
    bool explore = false;
    EXPECT_THROW(bare->insertState(*m.state("A", {}), out, explore), Bug);
    SymbolicState* empty = m.state("A", {});
    empty->zone.clear();
    EXPECT_THROW(m.graph->insertState(*empty, out, explore), Bug);
    // The empty zone is refused before anything is stored.
    EXPECT_EQ(m.graph->entryCount, 0u);
}

// ---- Hostile sizes ----

// 10^5 entries detached while held, released one after another, and a graph destroyed with 10^5 linked
// entries: neither walks recursively.
TEST(GraphSizes, HundredThousandHeldEntriesReleasedOneByOne) {
    GameModel m;
    constexpr int kCount = 100000;
    Transition t = m.transition("A", "B");
    std::vector<GraphEntry*> chain;
    chain.reserve(kCount);
    // The list is given the graph so that its cleanup can release the keys it still holds.
    zerk::SingleWaitingList keys(false);
    keys.notify(zerk::key::ZERKSTATESET, m.graph.get());
    for (int k = 0; k < kCount; ++k) {
        // The integer k differs each time, so equal zones do not contain one another across
        // entries and all 100000 are stored.
        GraphEntry* e = m.add("A", {{"x", 0, 1}}, k);
        if (!chain.empty()) zerk::addEdge(*m.graph, chain.back(), e, t);
        chain.push_back(e);
        zerk::waitingkey_t key{e, 1, {}};
        keys.put(&key);
    }
    m.graph->initial = chain.front();
    // Every zone is cut away: all but the initial entry leave the graph, held by their keys.
    std::unique_ptr<zerk::SingleWaitingList> fresh =
        m.graph->restrictToTimeBound(m.clock("x"), -1, nullptr, nullptr, nullptr);
    EXPECT_EQ(m.graph->entryCount, 1u);
    // The cut spares the initial entry, and each of the other 99999 is held by its one forward
    // key.
    EXPECT_EQ(m.graph->heldCount, uint64_t(kCount - 1));
    EXPECT_EQ(fresh->size(), 0u);
    keys.cleanup();
    EXPECT_EQ(m.graph->heldCount, 0u);
    EXPECT_EQ(keys.size(), 0u);

    // No keys are left here, so the destructor at the end of the test has to take down the whole
    // linked chain by itself.
    GameModel big;
    GraphEntry* previous = nullptr;
    for (int k = 0; k < kCount; ++k) {
        GraphEntry* e = big.add("A", {{"x", 0, 1}}, k);
        big.graph->leaveForwardWaiting(e);
        // The transition comes from `m`, which is declared before `big` and so outlives these
        // edges.
        if (previous != nullptr) zerk::addEdge(*big.graph, previous, e, t);
        previous = e;
    }
    EXPECT_EQ(big.graph->entryCount, uint64_t(kCount));
}

// 10^4 zones of one discrete part, each covering the last: one entry remains, whose sets were moved and
// merged, not copied and grown.
TEST(GraphSizes, TenThousandCoveringZonesOfOneDiscretePart) {
    GameModel m;
    constexpr int kCount = 10000;
    GraphEntry* last = nullptr;
    for (int k = 0; k < kCount; ++k) {
        GraphEntry* e = m.add("A", {{"x", 0, k + 1}, {"y", 0, 2 * kCount}});
        // Adds the slab x in [k, k + 1] to the winning set taken over from the last entry, which
        // already reaches from 0 to k. Together they form one zone again, [0, k + 1].
        e->winning.uniteWithDbm(m.zone({{"x", k, k + 1}, {"y", 0, 2 * kCount}}));
        // Released in each round, so the next insertion frees this entry instead of leaving it
        // held.
        m.graph->leaveForwardWaiting(e);
        last = e;
    }
    EXPECT_EQ(m.graph->entryCount, 1u);
    EXPECT_EQ(m.graph->heldCount, 0u);
    // Were the slabs kept apart, the set would have grown to 10000 zones.
    EXPECT_LE(last->winning.size(), 2u);
    EXPECT_TRUE(last->winning.isSubsetOf(m.zoneOf(last)));
}

// Overlapping zones of one discrete part, none covering another, all kept in one chain.
TEST(GraphSizes, OverlappingZonesOfOneDiscretePart) {
    GameModel m;
    constexpr int kCount = 2000;
    for (int k = 0; k < kCount; ++k) {
        // Each step moves both ends of x up by one, so each zone has points that its neighbours
        // lack: [0, 2] and [1, 3] overlap, but neither contains the other. Insertion k therefore
        // finds k entries of the same discrete part already stored and must keep them all.
        GraphEntry* e = m.add("A", {{"x", k, k + 2}, {"y", 0, kCount - k}});
        m.graph->leaveForwardWaiting(e);
    }
    EXPECT_EQ(m.graph->entryCount, uint64_t(kCount));
}

} // namespace
} // namespace gt
