// The exploration inside one observation class: the local worklist, the split between successors that
// stay in the class and those that leave it, and the end of the batch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "games/po/po_local_reachability.h"
#include "games/po/po_set_graph.h"
#include "tests/games/po_harness.h"

namespace {

using gt::Emitted;
using zerk::ActionList;

// Runs the local exploration stage on small fixture games and compares what it sends on with the
// expected locations. The fixture gives the state store to the set graph, the graph to the stage,
// and connects a sink before init. Each run puts the key of one initial set, after which the sink
// holds the items that left the class and the local store is empty again. The waiting list in
// front of that store is tested separately, by putting successors and counting queued entries.
struct LocalStage : gt::POStores {
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();
    std::unique_ptr<zerk::POLocalReachabilityFilter> stage;
    gt::EmittedSink sink;

    LocalStage(const char* file, bool inverted, const std::vector<std::string>& predicates = {})
        : POStores(gt::fixtureText(file), predicates) {
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        stage = std::make_unique<zerk::POLocalReachabilityFilter>(registry, inverted);
        announce(*stage);
        stage->notify(zerk::key::POZERKSETGRAPH, graph.get());
        stage->connect(&sink);
        stage->init();
    }
    // The destructor body runs before the members are destroyed, so the stage cleans up while its
    // sink and graph still exist.
    ~LocalStage() { stage->cleanup(); }

    // Explores the set of the one state; what left the class.
    std::vector<Emitted> explore(SymbolicState* state) {
        zerk::waitingkey_t key = zerk::keyOf(graph->addInitialSet(*state), 1);
        // Counted relative to the earlier runs, so that one fixture can explore several sets.
        const int ends = sink.ends;
        EXPECT_TRUE(stage->put(&key));
        EXPECT_EQ(sink.ends, ends + 1) << "one end of input per set";
        EXPECT_EQ(stage->getLocalStore()->size(), 0u) << "the local store is emptied after each set";
        return sink.take();
    }
};

TEST(POLocalReachabilityFilter, SendsOnlyWhatLeavesTheClass) {
    struct Case {
        const char* what;
        const char* file;
        bool inverted;
        std::vector<std::string> predicates;
        const char* at;
        uint32_t word;
        std::vector<std::string> left; // locations of the items sent on, in order
    };
    const std::vector<Case> cases = {
        {"nothing observed: the whole game is one class", "po_actions.xml", true, {}, "A", 0, {}},
        {"the observed location is reached", "po_actions.xml", true, {"P.B"}, "A", 0, {"B", "B", "B", "B"}},
        {"an invariant the move breaks", "po_invariant.xml", true, {"P.B"}, "A", 0, {}},
        {"the notice of a stuck class goes on with another word", "po_urgent.xml", false, {}, "U", 4, {"U"}},
    };
    for (const Case& c : cases) {
        LocalStage f(c.file, c.inverted, c.predicates);
        SymbolicState* s = f.model.state(c.at, {{"x", 0, 0}, {"y", 0, 0}});
        // The word is set by hand because the initial set is filed under the word its state
        // carries; it names the class being explored.
        s->gameCounter = c.word;
        std::vector<std::string> left;
        for (const Emitted& e : f.explore(s)) {
            // Leaving the class means carrying another word, so an item with the starting word
            // should have stayed in the local worklist.
            EXPECT_NE(e.word, c.word) << c.what;
            left.push_back(e.location);
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}

TEST(POStateWaitingList, QueuesWhatTheLocalStoreTakesAsNew) {
    gt::POStores f(gt::fixtureText("po_actions.xml"), {});
    zerk::POStateWaitingList list;
    list.notify(zerk::key::POZERKPWLIST, f.store.get());
    const int32_t a0 = f.action("a0");
    auto put = [&](const dbm::fed_t& zone, const ActionList& actions) {
        // The model recycles the states it hands out, so the item gets a clone that the list can
        // take over.
        SymbolicState* s = f.model.state("A", {})->clone();
        s->zone = zone;
        zerk::POSuccessor item{s, actions};
        return list.put(&item);
    };
    const dbm::fed_t two = f.model.fed({{{"x", 0, 1}}, {{"x", 5, 6}}});
    struct Step {
        const char* what;
        dbm::fed_t zone;
        ActionList actions;
        bool answer;
        size_t queued; // entries in the list afterwards
    };
    // The steps build on each other. The answer says whether the item was accepted, not whether it
    // was new: repeating the first step still answers true but leaves two entries.
    const std::vector<Step> steps = {
        {"two DBMs enter one by one", two, {a0}, true, 2},
        {"known states with known actions", two, {a0}, true, 2},
        {"an empty zone enters nothing", dbm::fed_t(f.model.dim()), {zerk::action::Complement}, true, 2},
        {"an empty list is refused", two, {}, false, 2},
        {"a class notice is never queued", two, {zerk::action::ClassNotice, a0}, true, 2},
        {"a new action for known states", two, {zerk::action::Complement}, true, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(put(s.zone, s.actions), s.answer) << s.what;
        EXPECT_EQ(list.size(), s.queued) << s.what;
    }
    zerk::PWEntry* entry = nullptr;
    ASSERT_TRUE(list.get(&entry));
    // Taken from the list, the entry is answered again when something new arrives for it.
    EXPECT_TRUE(put(dbm::fed_t(f.model.zone({{"x", 0, 1}})), {zerk::action::Complement}));
    // Clearing covers the store as well as the queue, including the entry already taken out with
    // get.
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(f.store->size(), 0u);
}

// Both objects live on the stack, so no shared_ptr owns them and the stage cannot obtain shared
// ownership from the raw pointer.
TEST(POLocalReachabilityFilter, StoresAnnouncedWithoutASharedOwnerAreRefused) {
    LocalStage f("po_actions.xml", false);
    zerk::POZerkSetGraph graph;
    zerk::POStatePWList list;
    EXPECT_THROW(f.stage->notify(zerk::key::POZERKSETGRAPH, &graph), std::bad_weak_ptr);
    EXPECT_THROW(f.stage->notify(zerk::key::POZERKPWLIST, &list), std::bad_weak_ptr);
}

} // namespace
