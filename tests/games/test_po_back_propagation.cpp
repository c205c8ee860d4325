// Deciding sets of a partially observable game from the marks of their successor sets.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "games/po/po_back_propagation.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "tests/games/games_fixture.h"

namespace {

using gt::GameModel;
using zerk::ActionList;
using zerk::SetNode;

// The mark a set is given before the stage runs; Undecided leaves it with neither mark.
enum Target { Winning, Losing, Undecided };

// Wires the stage to a real set graph and state storage, with a sink that keeps the keys it emits.
// Sets and edges are built by hand, so a test controls every mark the stage reads.
struct BackFixture {
    GameModel model{"po_actions.xml"};
    std::shared_ptr<zerk::POZerkStateStorage> storage = std::make_shared<zerk::POZerkStateStorage>();
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();
    zerk::POBackPropagateFilter stage;
    gt::KeySink sink;
    int32_t words = 0;

    BackFixture() {
        storage->notify(pipeline::key::SYSTEM, model.system.get());
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        stage.notify(zerk::key::POZERKSETGRAPH, graph.get());
        stage.notify(pipeline::key::SYSTEM, model.system.get());
        stage.connect(&sink);
        stage.init();
    }
    SetNode* set(Target kind = Undecided) {
        // The counter goes into both the state and its gameCounter and then advances, so no two
        // sets of one fixture come from equal states.
        SymbolicState* s = model.state("A", {{"x", 0, 5}}, words);
        s->gameCounter = uint32_t(words++);
        zerk::StateEntry* e = storage->insert(*s);
        SetNode* n = graph->newSet({{e}});
        // The reference from insert is given back only after newSet has taken the entry into the
        // set.
        storage->release(e);
        if (kind == Winning) graph->setWinning(n);
        if (kind == Losing) graph->setLosing(n);
        return n;
    }
    // Edges in the order the set's list will hold them.
    void edges(SetNode* source, const std::vector<std::pair<int32_t, Target>>& list) {
        // Inserted back to front, as a new edge goes to the head of the list; the expected action
        // lists depend on this order.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            graph->newEdge(source, set(it->second), it->first);
    }
    void put(SetNode* s) {
        zerk::waitingkey_t key = zerk::keyOf(s, 0);
        EXPECT_TRUE(stage.put(&key));
    }
};

// Each case runs on a fresh fixture, where x has one undecided predecessor that must be queued
// exactly when x gets decided.
TEST(POBackPropagateFilter, DecidesASetByTheMarksOfItsSuccessorsPerAction) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, Target>> edges;
        bool winning, losing;
        ActionList winningActions, safeActions;
    };
    // One losing target spoils an action, whatever its other targets are: {1, Losing}, {1,
    // Winning} makes the set losing, as no other action is left. With {0, Losing}, {4, Undecided}
    // action 4 stays open, so the set is undecided, and its safe actions stay empty because they
    // are recorded only for a winning set.
    const std::vector<Case> cases = {
        {"winning action, undecided delay",
         {{2, Winning}, {-1, Undecided}, {2, Winning}},
         true,
         false,
         {2},
         {2, -1}},
        {"one action, one target losing", {{1, Losing}, {1, Winning}}, false, true, {}, {}},
        {"no edges", {}, false, false, {}, {}},
        {"winning and undecided actions", {{3, Undecided}, {0, Winning}}, true, false, {0}, {3, 0}},
        {"every action losing", {{0, Losing}, {-1, Losing}, {0, Undecided}}, false, true, {}, {}},
        {"one action losing, one undecided", {{0, Losing}, {4, Undecided}}, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        BackFixture f;
        SetNode* x = f.set();
        SetNode* before = f.set();
        f.graph->newEdge(before, x, 5);
        f.edges(x, c.edges);
        f.put(x);
        EXPECT_EQ(f.graph->isWinning(x), c.winning) << c.what;
        EXPECT_EQ(f.graph->isLosing(x), c.losing) << c.what;
        EXPECT_EQ(f.graph->winningActions(x), c.winningActions) << c.what;
        EXPECT_EQ(f.graph->safeActions(x), c.safeActions) << c.what;
        const bool decided = c.winning || c.losing;
        ASSERT_EQ(f.sink.keys.size(), decided ? 1u : 0u) << c.what;
        if (decided) {
            EXPECT_EQ(zerk::setOf(f.sink.keys[0]), before);
            EXPECT_EQ(f.sink.keys[0].kind, 0);
        }
        // The tables are back at rest: a set under other actions is judged afresh.
        SetNode* y = f.set();
        f.edges(y, {{1, Winning}});
        f.put(y);
        EXPECT_EQ(f.graph->winningActions(y), (ActionList{1})) << c.what;
    }
}

// Of the four predecessors only free qualifies: won and lost are already decided, and queued is
// waiting under kind 0, the kind the stage emits.
TEST(POBackPropagateFilter, QueuesUndecidedPredecessorsThatAreNotWaiting) {
    BackFixture f;
    SetNode* x = f.set();
    SetNode* queued = f.set();
    SetNode* free = f.set();
    SetNode* won = f.set(Winning);
    SetNode* lost = f.set(Losing);
    for (SetNode* p : {queued, free, won, lost}) f.graph->newEdge(p, x, 0);
    f.graph->enterWaiting(zerk::keyOf(queued, 0));
    f.graph->enterWaiting(zerk::keyOf(free, 1));
    f.edges(x, {{2, Winning}});
    f.put(x);
    ASSERT_EQ(f.sink.keys.size(), 1u);
    EXPECT_EQ(zerk::setOf(f.sink.keys[0]), free) << "a forward mark does not keep a set out";

    // Evaluated again: the mark stays, the actions are recomputed, the predecessor goes again.
    f.graph->setWinningActions(x, {7});
    // The planted action 7 must give way to the recomputed 2.
    f.put(x);
    EXPECT_TRUE(f.graph->isWinning(x));
    EXPECT_EQ(f.graph->winningActions(x), (ActionList{2}));
    // The sink still holds the first key, so two means one new key.
    EXPECT_EQ(f.sink.keys.size(), 2u);
}

} // namespace
