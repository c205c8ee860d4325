// The stores of partially observable games: states shared by reference among sets, sets grouped by
// observation word, and the action lists they exchange.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_successor.h"
#include "tests/games/games_fixture.h"

namespace {

using gt::GameModel;
using zerk::ActionList;
using zerk::MemberList;
using zerk::SetNode;
using zerk::StateEntry;

// Tests the reference counts and lookups of the state store and the set graph together. An entry
// starts with one reference for whoever inserted it, a set takes one more for each membership, and
// the entry disappears with its last reference. Sets are filed under the word of their first entry
// and are linked by edges that vanish with either end. Tests therefore insert states, build sets
// from them and release their own references, leaving the sets as owners. The model must outlive
// the fixture, which refers to it.
struct POStores {
    GameModel& model;
    std::shared_ptr<zerk::POZerkStateStorage> storage = std::make_shared<zerk::POZerkStateStorage>();
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();

    explicit POStores(GameModel& model) : model(model) {
        storage->notify(pipeline::key::SYSTEM, model.system.get());
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
    }
    ~POStores() {
        // The graph goes first because its sets hold references; left to member destruction, it
        // would still be alive when the entries are counted.
        graph.reset();
        EXPECT_EQ(storage->liveEntries(), 0u) << "a reference was not given back";
    }
    // A state of the arena with an observation word.
    SymbolicState* state(const char* at, std::vector<gt::Interval> boxes, int32_t i, int32_t word,
                         int32_t meta = 0) {
        SymbolicState* s = model.state(at, boxes, i, meta);
        s->gameCounter = uint32_t(word);
        return s;
    }
};

TEST(POSuccessor, ActionListsStandForTheActionsTheyName) {
    struct Case {
        ActionList list;
        std::vector<int32_t> in, out;
    };
    // A class notice counts as a plain list here: {-3, 2} contains 2 and nothing else. The empty
    // list contains no action.
    const std::vector<Case> cases = {
        {{-2}, {0, 1, 3, 7}, {}}, {{-2, 3}, {0, 1, 7}, {3}}, {{3}, {3}, {0, 1, 7}},
        {{}, {}, {0, 3}},         {{-3, 2}, {2}, {0, 3}},    {{-2, 1, 4}, {0, 2, 3}, {1, 4}},
    };
    for (const Case& c : cases) {
        for (int32_t a : c.in) EXPECT_TRUE(zerk::actionListHas(c.list, a)) << a;
        for (int32_t a : c.out) EXPECT_FALSE(zerk::actionListHas(c.list, a)) << a;
    }
    EXPECT_TRUE(zerk::isComplement({-2, 3}));
    // The marker counts only at the front of a list.
    EXPECT_FALSE(zerk::isComplement({3, -2}));
    EXPECT_TRUE(zerk::isClassNotice({-3, 2}));
}

TEST(POSuccessor, DeadlockListsUniteAsActionSets) {
    struct Case {
        const char* what;
        ActionList into, list, expected;
    };
    // A union shrinks the exceptions: all but 1, 2 and 3 joined with all but 3, 5 and 1 leaves the
    // common exceptions 1 and 3. Listed actions strike exceptions out, so adding 2 and 7 to all
    // but 1, 2 and 3 removes 2, while 7 was included already. Two plain lists put the new actions
    // in front and skip duplicates, giving 4, 3, 1, 2.
    const std::vector<Case> cases = {
        {"nothing yet, listed", {}, {3, 1}, {3, 1}},
        {"nothing yet, all but some", {}, {-2, 4}, {-2, 4}},
        {"all but some, all but others", {-2, 1, 2, 3}, {-2, 3, 5, 1}, {-2, 1, 3}},
        {"all but some, listed", {-2, 1, 2, 3}, {2, 7}, {-2, 1, 3}},
        {"listed, all but some", {1, 2}, {-2, 2, 3}, {-2, 3}},
        {"listed, listed", {1, 2}, {3, 2, 4}, {4, 3, 1, 2}},
        {"listed, nothing", {1}, {}, {1}},
        {"all, listed", {-2}, {5}, {-2}},
    };
    for (const Case& c : cases) {
        ActionList into = c.into;
        zerk::uniteDeadlocks(into, c.list);
        EXPECT_EQ(into, c.expected) << c.what;
    }
}

// The bit is chosen by the index modulo 32, so 65 falls on the same bit as 1.
TEST(POSuccessor, ExpressionsBeyondThirtyTwoFoldOntoTheWord) {
    EXPECT_EQ(zerk::observationBit(0), 1u);
    EXPECT_EQ(zerk::observationBit(31), 0x80000000u);
    EXPECT_EQ(zerk::observationBit(32), zerk::observationBit(0));
    EXPECT_EQ(zerk::observationBit(65), zerk::observationBit(1));
}

TEST(POStateStorage, FindsStatesByDiscretePartEqualZoneAndWordIgnoringMetas) {
    GameModel model;
    POStores po(model);
    zerk::POZerkStateStorage& st = *po.storage;
    StateEntry* e = st.insert(*po.state("A", {{"x", 0, 5}}, 1, 6, 0));
    EXPECT_EQ(e->references, 1);
    EXPECT_EQ(st.getId(e), 6);

    EXPECT_EQ(st.find(*po.state("A", {{"x", 0, 5}}, 1, 6, 7)), e) << "metas are not compared";
    EXPECT_EQ(st.find(*po.state("A", {{"x", 0, 4}}, 1, 6)), nullptr) << "a smaller zone is not equal";
    EXPECT_EQ(st.find(*po.state("A", {{"x", 0, 5}}, 2, 6)), nullptr);
    EXPECT_EQ(st.find(*po.state("B", {{"x", 0, 5}}, 1, 6)), nullptr);
    EXPECT_EQ(st.find(*po.state("A", {{"x", 0, 5}}, 1, 2)), nullptr) << "a state of another word";

    // A set takes the word of its first entry: one made from the same state under another word is filed
    // under that word, where the sets of the word are looked up.
    StateEntry* other = st.findOrInsert(*po.state("A", {{"x", 0, 5}}, 1, 2));
    EXPECT_NE(other, e);
    SetNode* set = po.graph->newSet({{other}});
    // The set took its own reference, so the entry lives on until the set is freed.
    st.release(other);
    std::vector<SetNode*> found;
    po.graph->findSets(2, found);
    EXPECT_EQ(found, std::vector<SetNode*>{set});

    struct Case {
        const char* at;
        std::vector<gt::Interval> boxes;
        int32_t i;
        dbm::relation_t relation, zoneRelation;
    };
    // Relations are read from the given state towards the stored one: [1, 3] against [0, 5] is a
    // subset. zoneRelation looks at the zones alone, while relation first requires the same
    // discrete part, which is why the last two rows differ.
    const std::vector<Case> cases = {
        {"A", {{"x", 0, 5}}, 1, dbm::EQUAL, dbm::EQUAL},
        {"A", {{"x", 1, 3}}, 1, dbm::SUBSET, dbm::SUBSET},
        {"A", {{"x", 0, 9}}, 1, dbm::SUPERSET, dbm::SUPERSET},
        {"A", {{"x", 3, 9}}, 1, dbm::DIFFERENT, dbm::DIFFERENT},
        // Integers never stored: no relation even with an equal zone.
        {"A", {{"x", 0, 5}}, 99, dbm::DIFFERENT, dbm::EQUAL},
        {"C", {{"x", 0, 5}}, 1, dbm::DIFFERENT, dbm::EQUAL},
    };
    for (const Case& c : cases) {
        SymbolicState* s = po.state(c.at, c.boxes, c.i, 6);
        EXPECT_EQ(st.relation(*s, e), c.relation) << c.at << " i=" << c.i;
        EXPECT_EQ(st.zoneRelation(*s, e), c.zoneRelation) << c.at << " i=" << c.i;
        EXPECT_EQ(st.dbmRelation(s->zone.first()->dbm, e), c.zoneRelation);
    }
    st.release(e);
    // The set held the last reference to the second entry, so freeing it empties the store while
    // the graph still exists.
    po.graph->freeSet(set);
    EXPECT_EQ(st.liveEntries(), 0u);
    EXPECT_EQ(st.find(*po.state("A", {{"x", 0, 5}}, 1, 6)), nullptr);
}

// insert does not search for an equal state, so calling it twice leaves two entries. findOrInsert
// may settle on either of them, which is why the test accepts both and works with the one it got.
TEST(POStateStorage, InsertAlwaysAddsWhileFindOrInsertTakesAReference) {
    GameModel model;
    POStores po(model);
    zerk::POZerkStateStorage& st = *po.storage;
    SymbolicState* s = po.state("A", {{"x", 0, 5}}, 1, 2);
    StateEntry* first = st.insert(*s);
    StateEntry* second = st.insert(*s);
    EXPECT_NE(first, second);
    EXPECT_EQ(st.liveEntries(), 2u);
    EXPECT_TRUE(st.sameDiscrete(first, second));
    EXPECT_EQ(st.zoneCompare(first, second), dbm::EQUAL);

    StateEntry* found = st.findOrInsert(*s);
    EXPECT_TRUE(found == first || found == second);
    EXPECT_EQ(found->references, 2);
    EXPECT_EQ(st.liveEntries(), 2u);
    // ref has two effects: it returns the hash of the entry and takes another reference, so the
    // count rises from 2 to 3.
    EXPECT_EQ(st.ref(found), st.hashOf(found));
    EXPECT_EQ(found->references, 3);

    StateEntry* other = st.findOrInsert(*po.state("B", {{"x", 0, 5}}, 1, 2));
    EXPECT_EQ(other->references, 1);
    EXPECT_FALSE(st.sameDiscrete(first, other));
    EXPECT_EQ(st.liveEntries(), 3u);

    // Three references are held on this entry, from insert, findOrInsert and ref. The other
    // duplicate and the state at B have one each.
    for (int k = 0; k < 3; ++k) st.release(found);
    st.release(found == first ? second : first);
    st.release(other);
    EXPECT_EQ(st.liveEntries(), 0u);
}

TEST(POStateStorage, KeepsOnlyTheFirstZoneAndGivesTheStateBack) {
    GameModel model;
    POStores po(model);
    zerk::POZerkStateStorage& st = *po.storage;
    SymbolicState* s = po.state("B", {{"x", 0, 2}}, 4, 9, 3);
    // The zone has two DBMs. The store keeps just the first, so the first is copied before
    // inserting for the comparisons below.
    s->zone = model.fed({{{"x", 0, 2}}, {{"x", 5, 7}, {"y", 5, 7}}});
    ASSERT_EQ(s->zone.size(), 2u);
    const dbm::fed_t first(s->zone.first()->dbm);
    StateEntry* e = st.insert(*s);

    SymbolicState* back = st.stateOf(e);
    EXPECT_EQ(back->getLocation(0), model.location("B"));
    EXPECT_EQ(back->integers, s->integers);
    EXPECT_EQ(back->metas, s->metas);
    EXPECT_EQ(back->gameCounter, 9u);
    EXPECT_TRUE(model.equal(back->zone, first));

    dbm::dbmref_t decoded;
    st.decodeZone(decoded, e);
    EXPECT_TRUE(model.equal(dbm::fed_t(decoded), first));
    st.decodeZone(decoded, nullptr);

    SymbolicState::recycle(back);
    st.release(e);
}

// The entries share location and integers, so the zone alone tells them apart. If insert or
// release walked along the earlier entries, 100000 of them would take about five billion steps.
TEST(POStateStorage, OneDiscretePartWithManyZonesIsStoredFoundAndReleasedInLinearTime) {
    GameModel model;
    POStores po(model);
    zerk::POZerkStateStorage& st = *po.storage;
    constexpr int32_t kZones = 100000;
    std::vector<StateEntry*> entries;
    SymbolicState* s = po.state("A", {{"x", 0, 0}}, 1, 2);
    for (int32_t k = 0; k < kZones; ++k) {
        s->zone = model.fed({{{"x", k, k}, {"y", 0, k}}});
        entries.push_back(st.insert(*s));
    }
    // Rebuilds the zone of round 7, which exactly one entry has.
    s->zone = model.fed({{{"x", 7, 7}, {"y", 0, 7}}});
    EXPECT_EQ(st.find(*s), entries[7]);
    // Releases in order of insertion, from the oldest entry to the newest.
    for (StateEntry* e : entries) st.release(e);
    EXPECT_EQ(st.liveEntries(), 0u);
}

TEST(POSetGraph, SetsKeepMemberListsInOrderWithOneReferenceEach) {
    GameModel model;
    POStores po(model);
    zerk::POZerkStateStorage& st = *po.storage;
    zerk::POZerkSetGraph& g = *po.graph;

    SetNode* init = g.addInitialSet(*po.state("A", {{"x", 0, 0}}, 0, 5));
    EXPECT_TRUE(g.isInitial(init));
    EXPECT_EQ(g.getInitial(), init);
    EXPECT_EQ(g.getId(init), 5);
    std::vector<MemberList> members;
    g.getMembers(init, members);
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].size(), 1u);
    // The single reference belongs to the set; addInitialSet leaves the caller nothing to release.
    EXPECT_EQ(members[0][0]->references, 1);

    StateEntry* a = st.insert(*po.state("A", {{"x", 0, 5}}, 1, 3));
    StateEntry* b = st.insert(*po.state("A", {{"x", 6, 8}}, 1, 3));
    StateEntry* c = st.insert(*po.state("B", {{"x", 0, 5}}, 1, 3));
    // The outer list keeps the grouping of members and the inner lists their order. Each member
    // now has two references, the caller's and the set's.
    SetNode* s = g.newSet({{a, b}, {c}});
    EXPECT_FALSE(g.isInitial(s));
    EXPECT_EQ(g.getId(s), 3);
    for (StateEntry* e : {a, b, c}) EXPECT_EQ(e->references, 2);
    members.clear();
    g.getMembers(s, members);
    EXPECT_EQ(members, (std::vector<MemberList>{{a, b}, {c}}));
    for (StateEntry* e : {a, b, c}) st.release(e);
    // Three members of the new set and the one state of the initial set.
    EXPECT_EQ(st.liveEntries(), 4u) << "the set holds its members";

    g.freeSet(s);
    EXPECT_EQ(st.liveEntries(), 1u);
    EXPECT_EQ(g.setCount(), 1u);
}

TEST(POSetGraph, FindsSetsOfAWordAndKeepsMarksApart) {
    GameModel model;
    POStores po(model);
    zerk::POZerkSetGraph& g = *po.graph;
    SetNode* init = g.addInitialSet(*po.state("A", {{"x", 0, 0}}, 0, 1));
    auto setOf = [&](int32_t word, int32_t i) {
        StateEntry* e = po.storage->insert(*po.state("A", {{"x", 0, 5}}, i, word));
        SetNode* s = g.newSet({{e}});
        po.storage->release(e);
        return s;
    };
    SetNode* s1 = setOf(4, 1);
    SetNode* other = setOf(5, 2);
    SetNode* s2 = setOf(4, 3);
    // The vector starts with an element to show that findSets adds to it without clearing it.
    std::vector<SetNode*> found{init};
    g.findSets(4, found);
    // The chain yields s2 and then s1, and each is pushed in front, so s1 ends up first and the
    // earlier content last.
    EXPECT_EQ(found, (std::vector<SetNode*>{s1, s2, init})) << "pushed in front, newest of the chain first";

    // The second part of the key is the direction, and each direction has its own waiting mark.
    // Taking the forward key out must therefore leave the backward one waiting.
    const zerk::waitingkey_t forward = zerk::keyOf(s1, 1), backward = zerk::keyOf(s1, 0);
    g.enterWaiting(forward);
    EXPECT_TRUE(g.isWaiting(forward));
    EXPECT_FALSE(g.isWaiting(backward));
    g.enterWaiting(backward);
    g.leaveWaiting(forward);
    EXPECT_FALSE(g.isWaiting(forward));
    EXPECT_TRUE(g.isWaiting(backward));
    EXPECT_FALSE(g.isWaiting(zerk::keyOf(s2, 0)));

    g.setWinning(s1);
    g.setLosing(other);
    EXPECT_TRUE(g.isWinning(s1));
    EXPECT_FALSE(g.isLosing(s1));
    EXPECT_TRUE(g.isLosing(other));
    EXPECT_FALSE(g.isWinning(other));
    // Comparing the whole mark word also shows that the forward mark is gone and that setWinning
    // kept the backward one.
    EXPECT_EQ(s1->marks, uint32_t(SetNode::Winning | SetNode::BackwardQueued));

    g.setWinningWitness(s2, s1);
    g.setLosingWitness(s2, other);
    EXPECT_EQ(s2->winningWitness, s1);
    EXPECT_EQ(s2->losingWitness, other);
}

TEST(POSetGraph, EdgesAndActionListsGoWithTheirSets) {
    GameModel model;
    POStores po(model);
    zerk::POZerkSetGraph& g = *po.graph;
    SetNode* init = g.addInitialSet(*po.state("A", {{"x", 0, 0}}, 0, 1));
    StateEntry* e = po.storage->insert(*po.state("B", {{"x", 0, 5}}, 1, 2));
    SetNode* s = g.newSet({{e}});
    po.storage->release(e);

    g.newEdge(init, s, 0);
    g.newEdge(init, init, zerk::action::Delay);
    g.newEdge(s, init, 2);
    ASSERT_EQ(g.outEdges(init).size(), 2u);
    EXPECT_EQ(g.outEdges(init).front().action, zerk::action::Delay) << "newest edge first";
    EXPECT_EQ(g.outEdges(init).back().target, s);
    ASSERT_EQ(g.inEdges(s).size(), 1u);
    // Both lists refer to the same edge object, so an edge must not move in memory while it is
    // linked.
    EXPECT_EQ(g.inEdges(s).front(), &g.outEdges(init).back());
    EXPECT_EQ(g.inEdges(init).size(), 2u);

    g.setDeadlockActions(s, {5});
    g.setDeadlockActions(s, {-2, 1});
    EXPECT_EQ(g.deadlockActions(s), (ActionList{-2, 1, 5}));
    g.setWinningActions(s, {3, 1});
    // A set's own list is a valid argument. Replacing the list must not empty it before the new
    // content is read, as source and target may be the same.
    g.setWinningActions(s, g.winningActions(s));
    EXPECT_EQ(g.winningActions(s), (ActionList{3, 1}));
    g.setSafeActions(s, {-2});
    EXPECT_EQ(g.safeActions(s), (ActionList{-2}));

    // Removes the edge from init to s and the edge from s to init. The Delay edge from init to
    // itself stays and counts once in each direction.
    g.freeSet(s);
    EXPECT_EQ(g.outEdges(init).size(), 1u) << "edges into a freed set go with it";
    EXPECT_EQ(g.inEdges(init).size(), 1u) << "edges from a freed set go with it";
    g.freeSet(init);
    // Freeing the initial set also clears the graph's pointer to it.
    EXPECT_EQ(g.getInitial(), nullptr);
    EXPECT_EQ(g.setCount(), 0u);
}

TEST(POSetGraph, AStoreWithoutASharedOwnerIsRefused) {
    GameModel model;
    zerk::POZerkStateStorage unowned;
    auto graph = std::make_shared<zerk::POZerkSetGraph>();
    EXPECT_THROW(graph->notify(zerk::key::POZERKSTATESTORAGE, &unowned), std::bad_weak_ptr);
    // The refused store was not kept, so the graph still behaves as if it had none.
    EXPECT_THROW(graph->getStorage(), Bug);
}

// Uses no fixture because the graph has to die in an inner scope while the store lives on to be
// counted.
TEST(POSetGraph, DestroyingTheStoresGivesEveryStateBack) {
    GameModel model;
    auto storage = std::make_shared<zerk::POZerkStateStorage>();
    storage->notify(pipeline::key::SYSTEM, model.system.get());
    {
        auto graph = std::make_shared<zerk::POZerkSetGraph>();
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        SetNode* init = graph->addInitialSet(*model.state("A", {{"x", 0, 0}}));
        StateEntry* e = storage->insert(*model.state("B", {{"x", 0, 3}}));
        // The second member is the state of the initial set, so that entry is shared by two sets.
        // There are three memberships but two live entries.
        SetNode* s = graph->newSet({{e}, {init->members[0][0]}});
        storage->release(e);
        graph->newEdge(init, s, 1);
        // An edge from a set to itself is in both edge lists of that set, and tearing down the
        // graph has to cope with it.
        graph->newEdge(s, s, 1);
        EXPECT_EQ(storage->liveEntries(), 2u);
    }
    EXPECT_EQ(storage->liveEntries(), 0u);
}

} // namespace
