// Building the successor sets of an observation class: successors grouped by action and word, deadlock
// lists, matching against the sets already known, the keys queued, and references given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "games/po/po_build_set_filter.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "tests/games/games_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using gt::GameModel;
using zerk::ActionList;
using zerk::SetNode;

// Words of the fixture's job: bit 0 observed, bit 1 losing, bit 2 goal; the current set has its own.
constexpr int32_t kBad = 2;
// With the fixture's default three expressions the goal is the last, index 2, hence bit 2; the
// losing condition is index 1, hence bit 1 in kBad.
constexpr int32_t kGoal = 4;
// Kept apart from the words the tests give to successors (the plain ones start at 16), so no batch
// group can be matched with the initial set.
constexpr int32_t kCurrent = 8;

// An item: a state of location A with integer i, x in [lo, hi], its word and its actions.
struct Item {
    // Items with different i have different discrete parts; items with the same i differ in their
    // zones alone.
    int32_t i;
    int32_t lo, hi;
    int32_t word;
    // A list starting with -2 is complemented: {-2} means every action, {-2, 1, 2} every action
    // but 1 and 2. Other lists name their actions plainly.
    ActionList actions;
};

// An edge as the tests compare it: label and the integers of the target's members, sorted.
struct Edge {
    int32_t label;
    // One integer per stored state, so a member list with two zones gives its integer twice. Zones
    // themselves are not compared here; zonesOf serves the tests that need them.
    std::vector<int32_t> members;
    bool operator==(const Edge&) const = default;
    // Ordered by label first, then by members, so that two edges of one label (a group split by
    // word) still sort the same way in every run.
    bool operator<(const Edge& o) const { return label != o.label ? label < o.label : members < o.members; }
};

// Lets a failed comparison of edges print readable lists such as 0:[1 3 ] instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Edge& e) {
    out << e.label << ":[";
    for (int32_t i : e.members) out << i << ' ';
    return out << ']';
}

// Counts the reads of stored states' discrete parts and zones, per entry.
struct CountingStorage : zerk::POZerkStateStorage {
    using POZerkStateStorage::sameDiscrete;
    // An entry that was not read has no key. Ask with count() to prove that, because operator[]
    // would insert a zero.
    std::map<const zerk::StateEntry*, int32_t> reads;
    int32_t decodes = 0;
    // The stage works through a pointer to the base class, so these overrides see its reads
    // without any change to the stage.
    uint32_t hashOf(const zerk::StateEntry* entry) override {
        ++reads[entry];
        return POZerkStateStorage::hashOf(entry);
    }
    // Both operands count as read, whichever of the two belongs to the batch.
    bool sameDiscrete(const zerk::StateEntry* a, const zerk::StateEntry* b) override {
        ++reads[a];
        ++reads[b];
        return POZerkStateStorage::sameDiscrete(a, b);
    }
    // Counted twice on purpose: per entry in reads, and in total in decodes. One hashOf plus one
    // decodeZone of an entry therefore shows as 2 in reads.
    void decodeZone(dbm::dbmref_t& zone, const zerk::StateEntry* entry) override {
        ++reads[entry];
        ++decodes;
        POZerkStateStorage::decodeZone(zone, entry);
    }
};

// Wires one stage to a graph, a storage, a job and a recording sink, and checks at the end of each
// test that all references came back. A test feeds successors with put() and notice(), closes the
// batch with end(), then looks at the edges of current and at the keys in the sink. The stage
// takes over the states it is given, so put() hands it clones.
struct BuildFixture {
    GameModel model;
    kavrel::test::CountingJob job{30};
    std::shared_ptr<CountingStorage> counting = std::make_shared<CountingStorage>();
    // The same object as counting, seen through its base type. It has to be declared after
    // counting, since members are initialised in order of declaration. Shared ownership is
    // required: notify() throws on a store without it.
    std::shared_ptr<zerk::POZerkStateStorage> storage = counting;
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();
    std::unique_ptr<zerk::POBuildSetFilter> stage = std::make_unique<zerk::POBuildSetFilter>();
    gt::KeySink sink;
    // The stage is given the address of this pointer, not its value, so a test moves on to another
    // set just by assigning to it between batches.
    SetNode* current = nullptr;

    // The job's expressions: the last is the goal, the one before it the losing condition; none means the
    // job is never announced.
    explicit BuildFixture(size_t expressions = 3, const std::string& file = "po_actions.xml")
        : BuildFixture(GameModel::Text{gt::readFixture(file), file}, expressions) {}
    // Graph, storage, system and job are all announced before init(), and the graph gets its
    // storage before the stage gets the graph.
    BuildFixture(const GameModel::Text& text, size_t expressions) : model(text, false) {
        storage->notify(pipeline::key::SYSTEM, model.system.get());
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        stage->notify(zerk::key::POZERKSETGRAPH, graph.get());
        stage->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        stage->notify(pipeline::key::SYSTEM, model.system.get());
        // With no expressions the JOB key is not sent at all, which is how the tests reach a stage
        // that knows no goal or losing bit.
        if (expressions > 0) {
            const ExpressionPtr p = model.predicate("i == 1");
            // The same predicate serves for every expression: the tests write the words by hand,
            // so it is the number of expressions that matters, as it fixes which bits mean goal
            // and losing.
            for (size_t k = 0; k < expressions; ++k) job.addExpression(ZOLT::expression_t(), p);
            stage->notify(pipeline::key::JOB, &job);
        }
        stage->connect(&sink);
        stage->setCurrentSet(&current);
        stage->init();
        // Set after init(), which works because the stage holds the address of current. This
        // initial state accounts for one live entry and one set in all later counts.
        current = graph->addInitialSet(*stateOf({0, 0, 0, kCurrent, {}}));
    }
    // The order matters: the stage drops an unfinished batch and goes first, then the graph with
    // the references of its sets. The storage outlives both, so its count can still be read and
    // must be zero.
    ~BuildFixture() {
        stage->cleanup();
        stage.reset();
        graph.reset();
        EXPECT_EQ(storage->liveEntries(), 0u) << "a reference was not given back";
    }

    SymbolicState* stateOf(const Item& item) {
        SymbolicState* s = model.state("A", {{"x", item.lo, item.hi}}, item.i);
        // The observation word travels in gameCounter; setting it directly lets a test choose any
        // class without evaluating predicates.
        s->gameCounter = uint32_t(item.word);
        return s;
    }
    void put(const Item& item) {
        // The stage takes ownership of the clone and nulls the pointer in the successor, so
        // nothing is freed here.
        zerk::POSuccessor s{stateOf(item)->clone(), item.actions};
        EXPECT_TRUE(stage->put(&s));
    }
    void notice(ActionList actions) {
        // A successor with a null state carries a deadlock list. The list starts with -3, and what
        // follows reads like any action list, so {-3, -2, 3} says that all actions but 3 deadlock.
        zerk::POSuccessor s{nullptr, std::move(actions)};
        EXPECT_TRUE(stage->put(&s));
    }
    // A null successor ends the batch: the groups are completed, matched with known sets and
    // linked to current at this point.
    void end() { EXPECT_TRUE(stage->put(nullptr)); }
    void batch(const std::vector<Item>& items) {
        for (const Item& item : items) put(item);
        end();
    }

    // A set of the graph holding one state per item, marked as asked.
    SetNode* known(const std::vector<Item>& items, uint32_t marks = 0) {
        std::vector<zerk::MemberList> lists;
        // Each item gets a member list of its own, so the items of one known set should differ in
        // i. insert() leaves the caller holding a reference.
        for (const Item& item : items) lists.push_back({storage->insert(*stateOf(item))});
        SetNode* n = graph->newSet(lists);
        // The set holds its own references by now; without this release the entries would stay
        // alive after the graph is gone and the destructor's check would fail.
        for (const auto& list : lists) storage->release(list.front());
        if (marks & SetNode::Winning) graph->setWinning(n);
        if (marks & SetNode::Losing) graph->setLosing(n);
        return n;
    }

    std::vector<int32_t> integersOf(const SetNode* set) {
        std::vector<int32_t> out;
        for (const zerk::MemberList& list : set->members) {
            for (const zerk::StateEntry* e : list) {
                // stateOf() builds a state for the caller, who has to recycle it.
                SymbolicState* s = storage->stateOf(e);
                out.push_back(s->integers[0]);
                SymbolicState::recycle(s);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Edge> edges(const SetNode* from) {
        std::vector<Edge> out;
        for (const zerk::SetEdge& e : from->outEdges) out.push_back(Edge{e.action, integersOf(e.target)});
        // Sorted so that expectations do not depend on the order in which the stage adds its
        // edges.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The zones of one member list, each stored once.
    std::vector<dbm::fed_t> zonesOf(const zerk::MemberList& list) {
        std::vector<dbm::fed_t> out;
        for (const zerk::StateEntry* e : list) {
            dbm::dbmref_t z;
            storage->decodeZone(z, e);
            // The decoded zone is copied into a federation of its own, so the result stays valid
            // whatever happens to the set later.
            out.emplace_back(z);
        }
        return out;
    }
    // The only target of the current set's edges.
    SetNode* onlyTarget() {
        // Call this only when the batch gave current an edge. Several edges are fine as long as
        // they share their target.
        EXPECT_FALSE(current->outEdges.empty());
        SetNode* t = current->outEdges.front().target;
        for (const zerk::SetEdge& e : current->outEdges) EXPECT_EQ(e.target, t);
        return t;
    }
    std::vector<std::pair<SetNode*, int32_t>> keys() const {
        std::vector<std::pair<SetNode*, int32_t>> out;
        // Kind 1 asks for a new undecided set to be explored; kind 0 asks for back propagation
        // from the current set, because one of its targets is already decided.
        for (const zerk::waitingkey_t& k : sink.keys) out.emplace_back(zerk::setOf(k), k.kind);
        return out;
    }
};

// Checks edges, deadlock list and keys together for each batch. Label -1 marks the generic group,
// which stands for every action without an entry of its own.
TEST(POBuildSetFilter, GroupsSuccessorsByActionAndWord) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        // Sent after all items, so deadlock lists are shown to remove successors that were already
        // grouped.
        std::vector<ActionList> notices;
        std::vector<Edge> edges;
        // Compared element by element, so the order counts: uniting {1} and {2} is expected as {2,
        // 1}.
        ActionList deadlocks;
    };
    // Take the lists {-2, 1, 2} and {-2, 1} for states 1 and 2. The first puts state 1 into the
    // generic group and makes actions 1 and 2 explicit with empty groups. The second adds state 2
    // to the generic group and to action 2, which is explicit and not excluded. Action 1 ends
    // empty and gets no edge, leaving -1:{1, 2} and 2:{2}.
    const std::vector<Case> cases = {
        {"plain lists", {{1, 0, 5, 16, {0, 1}}, {2, 0, 5, 16, {1}}}, {}, {{0, {1}}, {1, {1, 2}}}, {}},
        {"words split a group",
         {{1, 0, 5, 16, {0}}, {2, 0, 5, 32, {0}}, {3, 0, 5, 16, {0}}},
         {},
         {{0, {1, 3}}, {0, {2}}},
         {}},
        {"an exclusion that is already explicit: the state goes to the others and the generic group",
         {{1, 0, 5, 16, {-2, 1, 2}}, {2, 0, 5, 16, {-2, 1}}},
         {},
         {{-1, {1, 2}}, {2, {2}}},
         {}},
        {"a new exclusion takes over what the generic group held",
         {{1, 0, 5, 16, {-2}}, {2, 0, 5, 16, {-2, 3}}},
         {},
         {{-1, {1, 2}}, {3, {1}}},
         {}},
        {"an exclusion named twice",
         {{1, 0, 5, 16, {-2}}, {2, 0, 5, 16, {-2, 3, 3}}},
         {},
         {{-1, {1, 2}}, {3, {1}}},
         {}},
        {"plainly listed actions get the generic states at the end",
         {{1, 0, 5, 16, {-2}}, {2, 0, 5, 16, {4}}},
         {},
         {{-1, {1}}, {4, {1, 2}}},
         {}},
        {"a generic zone holding a listed one replaces it: both groups make one set",
         {{1, 0, 10, 16, {-2}}, {1, 2, 5, 16, {4}}},
         {},
         {{-1, {1}}, {4, {1}}},
         {}},
        {"deadlocking actions lose their successors",
         {{1, 0, 5, 16, {3}}, {2, 0, 5, 16, {0, -2}}},
         {{-3, 3}},
         {{-1, {2}}, {0, {2}}},
         {3}},
        {"only the actions a complemented deadlock list excludes survive",
         {{1, 0, 5, 16, {-2}}, {2, 0, 5, 16, {0}}, {3, 0, 5, 16, {3}}},
         {{-3, -2, 3}},
         {{3, {1, 3}}},
         {-2, 3}},
        {"an excluded action already explicit keeps only its own successors",
         {{1, 0, 5, 16, {-2, 3}}, {2, 0, 5, 16, {3}}},
         {{-3, -2, 3}},
         {{3, {2}}},
         {-2, 3}},
        {"deadlock lists of a batch unite",
         {{1, 0, 5, 16, {0, 1, 2}}},
         {{-3, 1}, {-3, 2}},
         {{0, {1}}},
         {2, 1}},
        {"an empty zone adds nothing", {{1, 5, 4, 16, {0}}}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        BuildFixture f;
        for (const Item& item : c.items) {
            if (item.lo > item.hi) {
                // The state is built with a valid interval first, then its zone is replaced by an
                // empty federation of the model's dimension.
                SymbolicState* s = f.stateOf({item.i, 0, 1, item.word, {}})->clone();
                s->zone = dbm::fed_t(f.model.dim());
                zerk::POSuccessor empty{s, item.actions};
                f.stage->put(&empty);
                continue;
            }
            f.put(item);
        }
        for (const ActionList& n : c.notices) f.notice(n);
        f.end();
        EXPECT_EQ(f.edges(f.current), c.edges) << c.what;
        EXPECT_EQ(f.current->deadlockActions, c.deadlocks) << c.what;
        // The words used here have neither the goal nor the losing bit, so no target is decided
        // and the current set has no reason to be queued.
        for (const auto& [set, kind] : f.keys()) {
            EXPECT_EQ(kind, 1) << c.what << ": only new undecided sets are queued";
            EXPECT_NE(set, f.current) << c.what;
        }
        // Counts distinct targets, since equal groups share one set. Where a generic zone [0, 10]
        // swallows the listed [2, 5], edges -1 and 4 lead to the same set and one key is expected,
        // not two.
        std::vector<SetNode*> targets;
        for (const zerk::SetEdge& e : f.current->outEdges)
            if (std::find(targets.begin(), targets.end(), e.target) == targets.end())
                targets.push_back(e.target);
        EXPECT_EQ(f.keys().size(), targets.size()) << c.what << ": every new set is queued once";
    }
}

TEST(POBuildSetFilter, StatesOfOneDiscretePartShareAMemberListWithoutContainedZones) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> zones;  // x intervals, in the order they arrive
        std::vector<std::pair<int32_t, int32_t>> stored; // newest first
    };
    // Containment is tested zone by zone and unions are not formed: [0, 4] and [2, 6] overlap but
    // neither holds the other, so both stay, while [3, 3] lies inside a stored zone and is
    // dropped.
    const std::vector<Case> cases = {
        {"a zone inside a stored one", {{0, 10}, {2, 5}}, {{0, 10}}},
        {"a zone holding a stored one", {{2, 5}, {0, 10}}, {{0, 10}}},
        {"an equal zone", {{0, 10}, {0, 10}}, {{0, 10}}},
        {"disjoint zones", {{0, 1}, {5, 6}}, {{5, 6}, {0, 1}}},
        {"a zone holding two stored ones", {{0, 1}, {5, 6}, {0, 8}}, {{0, 8}}},
        {"overlapping zones", {{0, 4}, {2, 6}, {3, 3}}, {{2, 6}, {0, 4}}},
    };
    for (const Case& c : cases) {
        BuildFixture f;
        for (const auto& [lo, hi] : c.zones) f.put({1, lo, hi, 16, {0}});
        // Another discrete part gets a list of its own.
        f.put({2, 0, 1, 16, {0}});
        f.end();
        // All items share action 0 and word 16, so they end in a single set.
        SetNode* made = f.onlyTarget();
        ASSERT_EQ(made->members.size(), 2u) << c.what;
        // Member lists are newest first too: state 1 arrived before state 2, so its list is at the
        // back.
        const zerk::MemberList& list = made->members.back();
        const std::vector<dbm::fed_t> zones = f.zonesOf(list);
        // Has to stop the test on a mismatch, as the loop below indexes c.stored by the number of
        // zones found.
        ASSERT_EQ(zones.size(), c.stored.size()) << c.what;
        for (size_t k = 0; k < zones.size(); ++k)
            EXPECT_TRUE(
                f.model.equal(zones[k], f.model.fed({{{"x", c.stored[k].first, c.stored[k].second}}})))
                << c.what << " #" << k;
    }
}

TEST(POBuildSetFilter, EveryZoneOfAStateJoinsEveryGroupOfIt) {
    // Merged into the first group, the state's inner zone must still reach the second one.
    BuildFixture f;
    // Gives action 0 a zone [0, 10] that will swallow [2, 3] of the next state, while action 1 has
    // no group yet.
    f.put({1, 0, 10, 16, {0}});
    SymbolicState* s = f.stateOf({1, 0, 1, 16, {}})->clone();
    // One state with two zones. Action 0 drops [2, 3] and keeps [0, 10] and [20, 30]; action 1 has
    // nothing stored and keeps [2, 3] and [20, 30]. Both must end with two zones.
    s->zone = f.model.fed({{{"x", 2, 3}}, {{"x", 20, 30}}});
    zerk::POSuccessor two{s, {0, 1}};
    f.stage->put(&two);
    f.end();
    for (const zerk::SetEdge& e : f.current->outEdges) {
        ASSERT_EQ(e.target->members.size(), 1u);
        EXPECT_EQ(f.zonesOf(e.target->members.front()).size(), 2u) << "action " << e.action;
    }
}

// The word alone decides such a set when it is made. It then needs no exploring, so the key queued
// is the current set's, for back propagation, instead of the new set's.
TEST(POBuildSetFilter, GoalAndLosingClassesAreDecidedAtOnce) {
    struct Case {
        const char* what;
        bool job;
        int32_t word;
        bool winning, losing;
        int32_t kind; // of the one key queued
    };
    const std::vector<Case> cases = {
        {"goal class", true, kGoal, true, false, 0},
        {"losing class", true, kBad, false, true, 0},
        {"goal and losing bits: the goal wins", true, kGoal | kBad, true, false, 0},
        {"observed only", true, 1, false, false, 1},
        {"no job yet: nothing is terminal", false, kGoal, false, false, 1},
    };
    for (const Case& c : cases) {
        // Zero expressions leave the job unannounced, so the goal bit in the word has no effect.
        BuildFixture f(c.job ? 3 : 0);
        // Two actions with equal groups: the second is linked to the set the first made.
        f.batch({{1, 0, 5, c.word, {0, 1}}});
        SetNode* made = f.onlyTarget();
        EXPECT_EQ(f.edges(f.current), (std::vector<Edge>{{0, {1}}, {1, {1}}})) << c.what;
        EXPECT_EQ(f.graph->isWinning(made), c.winning) << c.what;
        EXPECT_EQ(f.graph->isLosing(made), c.losing) << c.what;
        const auto keys = f.keys();
        // One key although two edges were added: the second action links to the set just made and
        // queues nothing more.
        ASSERT_EQ(keys.size(), 1u) << c.what;
        EXPECT_EQ(keys[0].second, c.kind) << c.what;
        EXPECT_EQ(keys[0].first, c.kind == 0 ? f.current : made) << c.what;
    }
}

// A controller that wins from a set also wins from any subset, and one that loses from a set also
// loses from any superset. A known winning set therefore decides smaller groups and a known losing
// set larger ones, while the opposite inclusions decide nothing. The older set is recorded as the
// witness.
TEST(POBuildSetFilter, GroupsMatchKnownSetsWithWitnesses) {
    // Linked reuses the known set, NewDecided makes a set that inherits the mark, and NewToExplore
    // makes one without a mark.
    enum Outcome { Linked, NewDecided, NewToExplore };
    struct Case {
        const char* what;
        uint32_t marks;
        std::vector<Item> known;
        std::vector<Item> batch;
        Outcome outcome;
    };
    // For the first case the known winning set has x in [0, 10] and the batch [0, 5]: strictly
    // inside, so a new set is made, marked winning, with the known one as witness. With [0, 10] in
    // the batch the sets are equal and the edge goes to the known set itself.
    const std::vector<Case> cases = {
        {"inside a winning set", SetNode::Winning, {{1, 0, 10, 16, {}}}, {{1, 0, 5, 16, {0}}}, NewDecided},
        {"equal to a winning set", SetNode::Winning, {{1, 0, 10, 16, {}}}, {{1, 0, 10, 16, {0}}}, Linked},
        {"larger than a winning set",
         SetNode::Winning,
         {{1, 0, 5, 16, {}}},
         {{1, 0, 10, 16, {0}}},
         NewToExplore},
        {"inside a winning set in one part, equal in another",
         SetNode::Winning,
         {{1, 0, 10, 16, {}}, {2, 0, 10, 16, {}}},
         {{1, 0, 5, 16, {0}}, {2, 0, 10, 16, {0}}},
         NewDecided},
        {"a part the winning set lacks",
         SetNode::Winning,
         {{1, 0, 10, 16, {}}},
         {{1, 0, 5, 16, {0}}, {2, 0, 5, 16, {0}}},
         NewToExplore},
        {"holding a losing set", SetNode::Losing, {{1, 0, 5, 16, {}}}, {{1, 0, 10, 16, {0}}}, NewDecided},
        {"equal to a losing set", SetNode::Losing, {{1, 0, 5, 16, {}}}, {{1, 0, 5, 16, {0}}}, Linked},
        {"inside a losing set", SetNode::Losing, {{1, 0, 10, 16, {}}}, {{1, 0, 5, 16, {0}}}, NewToExplore},
        {"equal to an undecided set", 0, {{1, 0, 5, 16, {}}}, {{1, 0, 5, 16, {0}}}, Linked},
        {"other word", SetNode::Winning, {{1, 0, 10, 32, {}}}, {{1, 0, 5, 16, {0}}}, NewToExplore},
    };
    for (const Case& c : cases) {
        BuildFixture f;
        // Must exist before the batch ends, since that is when groups are compared with the sets
        // of their word.
        SetNode* old = f.known(c.known, c.marks);
        f.batch(c.batch);
        SetNode* target = f.onlyTarget();
        const auto keys = f.keys();
        // The one outcome without a key is a link to an undecided set: it is neither new nor news
        // for the current set.
        ASSERT_EQ(keys.size(), c.outcome == Linked && c.marks == 0 ? 0u : 1u) << c.what;
        switch (c.outcome) {
        case Linked:
            EXPECT_EQ(target, old) << c.what;
            if (c.marks != 0) {
                EXPECT_EQ(keys[0], std::make_pair(f.current, 0)) << c.what;
            }
            break;
        case NewDecided:
            EXPECT_NE(target, old) << c.what;
            // Compares both bits at once, so a set that wrongly received the other mark as well
            // would fail too.
            EXPECT_EQ(target->marks & (SetNode::Winning | SetNode::Losing), c.marks) << c.what;
            EXPECT_EQ(c.marks == SetNode::Winning ? target->winningWitness : target->losingWitness, old)
                << c.what;
            EXPECT_EQ(keys[0], std::make_pair(f.current, 0)) << c.what;
            break;
        case NewToExplore:
            EXPECT_NE(target, old) << c.what;
            EXPECT_FALSE(f.graph->isWinning(target) || f.graph->isLosing(target)) << c.what;
            EXPECT_EQ(keys[0], std::make_pair(target, 1)) << c.what;
            break;
        }
    }
}

TEST(POBuildSetFilter, TheCurrentSetIsQueuedForBackPropagationOncePerBatch) {
    BuildFixture f;
    SetNode* won = f.known({{1, 0, 10, 16, {}}}, SetNode::Winning);
    // Three reasons to queue the current set in one batch: actions 0 and 1 link to the winning
    // set, and action 2 makes a new goal set.
    f.batch({{1, 0, 10, 16, {0, 1}}, {1, 0, 5, kGoal, {2}}});
    EXPECT_EQ(f.edges(f.current), (std::vector<Edge>{{0, {1}}, {1, {1}}, {2, {1}}}));
    EXPECT_EQ(f.keys(), (std::vector<std::pair<SetNode*, int32_t>>{{f.current, 0}}));
    (void)won;

    // A set already waiting is not queued again; the next batch may queue the current set anew.
    f.graph->leaveWaiting(zerk::keyOf(f.current, 0));
    // Dropped from the sink as well, so the sizes below count the later batches alone.
    f.sink.keys.clear();
    // The two items differ in word, so action 0 gets two new undecided sets and each one is queued
    // for exploring.
    f.batch({{2, 0, 5, 16, {0}}, {3, 0, 5, 32, {0}}});
    EXPECT_EQ(f.keys().size(), 2u);
    f.batch({{2, 0, 5, 16, {0}}});
    EXPECT_EQ(f.keys().size(), 2u) << "an equal undecided set is linked without a key";
}

TEST(POBuildSetFilter, AnEqualUndecidedSetMetAfterAWitnessQueuesTheCurrentSet) {
    BuildFixture f;
    // Sets of a word are met oldest first.
    f.known({{1, 0, 10, 16, {}}}, SetNode::Winning);
    // Equal to the coming batch but unmarked, and made after the larger winning set, so the
    // witness is met before the equality.
    SetNode* equal = f.known({{1, 0, 5, 16, {}}});
    f.batch({{1, 0, 5, 16, {0}}});
    EXPECT_EQ(f.onlyTarget(), equal);
    // No second set is made, yet the witness has shown the target to be winning, so the current
    // set has to learn of it.
    EXPECT_EQ(f.keys(), (std::vector<std::pair<SetNode*, int32_t>>{{f.current, 0}}));
}

TEST(POBuildSetFilter, StoresWithoutASharedOwnerAreRefused) {
    GameModel model("po_actions.xml");
    zerk::POZerkSetGraph graph;
    zerk::POZerkStateStorage storage;
    zerk::POBuildSetFilter stage;
    // The stage receives a raw pointer but takes a share in its ownership. An object on the stack
    // has no shared owner, so the attempt throws rather than leave the stage with a pointer that
    // may dangle.
    EXPECT_THROW(stage.notify(zerk::key::POZERKSETGRAPH, &graph), std::bad_weak_ptr);
    EXPECT_THROW(stage.notify(zerk::key::POZERKSTATESTORAGE, &storage), std::bad_weak_ptr);
}

// The waiting list refuses the nth key it is given.
struct FailingSink : pipeline::Sink<zerk::waitingkey_t> {
    int left;
    explicit FailingSink(int n) : left(n) {}
    bool put(zerk::waitingkey_t*) override {
        // Counts down to the failing call: FailingSink(2) accepts the first key and throws on the
        // second.
        if (--left == 0) throw std::runtime_error("waiting list full");
        return true;
    }
};

TEST(POBuildSetFilter, AFailureDropsTheBatchAndGivesEveryReferenceBack) {
    BuildFixture f;
    // One entry here, that of the initial set.
    const uint64_t before = f.storage->liveEntries();
    f.put({1, 0, 5, 16, {0, 1}});
    f.put({2, 0, 5, 16, {-2, 3}});
    // Action 99 makes put() throw after the valid action 0, with two earlier successors already
    // grouped.
    zerk::POSuccessor bad{f.stateOf({3, 0, 5, 16, {}})->clone(), {0, 99}};
    EXPECT_THROW(f.stage->put(&bad), Bug);
    // Even when put() throws, the state belongs to the stage, so the caller must not free it.
    EXPECT_EQ(bad.state, nullptr) << "the state was taken over";
    EXPECT_EQ(f.storage->liveEntries(), before);
    // Ending after the failure must behave like ending an empty batch.
    f.end();
    EXPECT_TRUE(f.current->outEdges.empty()) << "nothing of the dropped batch is left";
    EXPECT_TRUE(f.keys().empty());

    // The waiting list fails on the second new set: the first stays in the graph, the batch goes.
    FailingSink failing(2);
    f.stage->connect(&failing);
    f.put({1, 0, 5, 16, {0}});
    f.put({2, 0, 5, 32, {0}});
    EXPECT_THROW(f.end(), std::runtime_error);
    // The initial set and the two new ones: the second was already in the graph when its key was
    // refused, which is why two entries more are live as well.
    EXPECT_EQ(f.graph->setCount(), 3u);
    EXPECT_EQ(f.storage->liveEntries(), before + 2);
    // Also needed for the teardown: the failing sink is destroyed before the fixture, whose stage
    // must not be left connected to it.
    f.stage->connect(&f.sink);
    f.batch({{4, 0, 5, 64, {0}}});
    EXPECT_EQ(f.keys().size(), 1u);

    // A batch left unfinished is dropped by cleanup.
    f.put({5, 0, 5, 16, {0}});
    // The fixture's destructor calls cleanup() again, so a repeated call has to be harmless.
    f.stage->cleanup();
    // One entry for each of the three sets made in this test; that of state 5 has been given back.
    EXPECT_EQ(f.storage->liveEntries(), before + 3);
}

// Hostile sizes: long chains of sets, huge sets, many actions. Every step stays linear in what it is given.
TEST(POBuildSetFilter, AChainOfManySetsIsBuiltInLinearTime) {
    BuildFixture f(3, "arena.xml");
    constexpr int32_t kSets = 100000;
    for (int32_t k = 0; k < kSets; ++k) {
        // Words of distinct counters spread over the whole set table.
        f.batch({{k, 0, 5, (k + 2) << 3, {0}}});
        // Steps to the set just made, so each set has one edge and the sets form a chain.
        f.current = f.current->outEdges.front().target;
    }
    EXPECT_EQ(f.graph->setCount(), uint64_t(kSets) + 1);
    EXPECT_EQ(f.sink.keys.size(), size_t(kSets));
}

TEST(POBuildSetFilter, ASetOfManyMembersIsMatchedMemberListByMemberList) {
    BuildFixture f(3, "arena.xml");
    constexpr int32_t kMembers = 100000;
    auto batch = [&] {
        // Each k is a discrete part of its own, so the set gets as many member lists as there are
        // states.
        for (int32_t k = 0; k < kMembers; ++k) f.put({k, 0, 5, 16, {0}});
        f.end();
    };
    batch();
    SetNode* made = f.onlyTarget();
    EXPECT_EQ(made->members.size(), size_t(kMembers));
    // Moving to the new set keeps the second batch's edges apart from the first's; the expected
    // result is an edge from the set to itself.
    f.current = made;
    batch();
    EXPECT_EQ(f.onlyTarget(), made) << "the equal set is found again";
    EXPECT_EQ(f.graph->setCount(), 2u);
    // The second batch adds no live entries: equal states are not kept twice, and the extra one is
    // the initial state.
    EXPECT_EQ(f.storage->liveEntries(), uint64_t(kMembers) + 1);
}

TEST(POBuildSetFilter, ManySetsOfOneWordAreToldApartByTheirDiscretePartsBeforeTheirZones) {
    BuildFixture f(3, "arena.xml");
    constexpr int32_t kSets = 200;
    const Item batch{1, 0, 5, 16, {0}};
    // Sets of the batch's discrete part with other zones, and sets of other discrete parts whose hashes
    // differ from the batch's in the bit that stands for them.
    std::vector<SetNode*> sameDiscrete, otherDiscrete;
    // A set with the batch's discrete part shows which bit stands for it. Its word is 32, so it is
    // not among the sets of word 16 that the batch is compared with.
    const uint64_t batchBits = f.known({{batch.i, 1, 5, 32, {}}})->discreteBits;
    // Both lists stop at kSets, so the sum reaches the limit when both are full; k keeps growing
    // until enough sets with a differing bit are found.
    for (int32_t k = 0; int32_t(sameDiscrete.size() + otherDiscrete.size()) < 2 * kSets; ++k) {
        // The zones [0, 6 + k] are all larger than the batch's [0, 5], so none of these sets is
        // equal to it, and being undecided they give no witness either.
        if (int32_t(sameDiscrete.size()) < kSets)
            sameDiscrete.push_back(f.known({{batch.i, 0, 6 + k, 16, {}}}));
        SetNode* other = f.known({{2 + k, 0, 5, 16, {}}});
        // No common bit proves that the discrete parts differ. Sets whose bit happens to coincide
        // stay in the graph but are left out of the list.
        if ((other->discreteBits & batchBits) == 0 && int32_t(otherDiscrete.size()) < kSets)
            otherDiscrete.push_back(other);
    }
    // Building the sets may read entries too, so counting starts afresh right before the batch.
    f.counting->reads.clear();
    f.counting->decodes = 0;
    f.batch({batch});

    // Walks edges and keys without touching stored states, so the counts remain those of the
    // batch.
    SetNode* made = f.onlyTarget();
    EXPECT_EQ(f.keys(), (std::vector<std::pair<SetNode*, int32_t>>{{made, 1}})) << "no set equals the batch";
    for (const SetNode* n : otherDiscrete)
        EXPECT_EQ(f.counting->reads.count(n->members.front().front()), 0u)
            << "a set of another discrete part";
    for (const SetNode* n : sameDiscrete)
        EXPECT_EQ(f.counting->reads[n->members.front().front()], 2)
            << "told apart by its digest: its discrete hash read and its zone decoded once";
    // That is 201 for 200 sets, so the sets of other discrete parts whose bit coincides cost no
    // decoding either.
    EXPECT_EQ(f.counting->decodes, kSets + 1) << "the batch's zone is decoded once for all the sets";

    // The digests are kept: a later batch of another zone reads none of those sets again.
    f.counting->reads.clear();
    f.counting->decodes = 0;
    const uint64_t sets = f.graph->setCount();
    // The zone [0, 4] is new among the sets of this word, so every candidate is compared again and
    // none is equal.
    f.batch({{batch.i, 0, 4, 16, {0}}});
    for (const SetNode* n : sameDiscrete)
        EXPECT_EQ(f.counting->reads.count(n->members.front().front()), 0u) << "a set whose digest is kept";
    EXPECT_EQ(f.counting->decodes, 2) << "the batch's zone and the digest of the set made before";
    EXPECT_EQ(f.graph->setCount(), sets + 1) << "one more set, equal to none";
}

TEST(POBuildSetFilter, ManyActionsAndPredicatesCostTablesOfTheirSize) {
    constexpr int32_t kActions = 10000;
    std::string xml = "<nta><declaration>clock x; int i;</declaration><template><name>T</name>"
                      "<location id=\"a\"><name>A</name></location>"
                      "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>";
    // One transition for each action name, all between the same two locations, so that the action
    // table is the large part of the model.
    for (int32_t k = 0; k < kActions; ++k)
        xml += "<transition action=\"a" + std::to_string(k) +
               "\"><source ref=\"a\"/><target ref=\"b\"/></transition>";
    xml += "</template><system>P = T(); system P;</system></nta>";
    // 1,000 expressions: the goal folds onto bit 999 mod 32.
    BuildFixture f(GameModel::Text{xml, "many actions"}, 1000);
    // Stops the test if the model has too few actions, since the lists below use numbers up to
    // kActions - 1.
    ASSERT_GE(f.model.system->actionCount, kActions);
    // 999 mod 32 is 7, so all three states carry the goal through that folded bit.
    const int32_t goal = int32_t(zerk::observationBit(999));
    ActionList allBut = {-2};
    // Excludes the even actions, 5,000 of them.
    for (int32_t a = 0; a < kActions; a += 2) allBut.push_back(a);
    f.put({1, 0, 5, goal, {-2}});
    // The even actions become explicit and take over {1}, while the generic group grows to {1, 2}.
    // Action 1, listed by state 3, receives the generic states at the end and holds {1, 2, 3}.
    f.put({2, 0, 5, goal, allBut});
    f.put({3, 0, 5, goal, {1}});
    f.end();
    // Excluded actions got what the generic group held; one set per distinct group, the rest linked.
    EXPECT_EQ(f.current->outEdges.size(), size_t(kActions / 2) + 2);
    // The initial set plus {1}, {1, 2} and {1, 2, 3}. The edges are 5,000 for the even actions,
    // one for action 1 and the generic one.
    EXPECT_EQ(f.graph->setCount(), 4u);
    // All three new sets are goal sets, so the one key is the current set's.
    EXPECT_EQ(f.keys().size(), 1u);
    for (const zerk::SetEdge& e : f.current->outEdges) EXPECT_TRUE(f.graph->isWinning(e.target));
}

} // namespace
