// The passed/waiting list over the shared store: coverage of successors, waiting and passed nodes,
// pruning by cost, order changes, enumeration, telemetry and the set-up notifications.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/exceptions.h"
#include "common/telemetry.h"
#include "explore/keys.h"
#include "stores/css_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;
using stest::box;
using stest::fedOf;

// Used both as the PRUNING cost and as the PRIORITYFUNCTION. It reaches notify through a const
// void*, so the compiler cannot check its signature at the call.
int32_t firstInteger(const SymbolicState* s) {
    return s->integers[0];
}

// The value compared on top of zone inclusion; smaller is better. It indexes without an emptiness
// check, which holds because the fixture's state() gives each state exactly one meta.
int32_t firstMeta(const SymbolicState& s) {
    return s.metas[0];
}

struct ListTest : ::testing::Test, stest::ListDriver<CSSPassedWaitingList> {
    ListTest() : ListDriver(stest::TestSystem({2, 3}, 2, 1, 4), createCSSPassedWaitingList()) {}
    ~ListTest() override {
        // The inclusion value function is set through a free function, not on the list, so it
        // would carry over into later tests unless cleared. The list is destroyed before that
        // happens.
        list.reset();
        setInclusionValueFunction(nullptr);
    }

    // A new state in locations (1, 2) with the given zones.
    SymbolicState* state(const std::vector<dbm::dbmref_t>& zones, std::vector<int32_t> ints = {4, 5},
                         int32_t meta = 0) {
        SymbolicState* s = sys.state({1, 2}, ints, {meta});
        s->zone = fedOf(zones, 4);
        return s;
    }
};

// The zones are chosen for their relations: kInside lies within kZone and kZone within kOutside,
// where -1 leaves a clock without an upper bound. kApart misses kZone entirely, as its first clock
// stays in [0, 1] while kZone starts at 2.
const dbm::dbmref_t kZone = box(4, {{2, 6}, {0, 4}, {1, -1}});
const dbm::dbmref_t kInside = box(4, {{3, 5}, {1, 4}, {1, 8}});
const dbm::dbmref_t kOutside = box(4, {{1, 7}, {0, 4}, {0, -1}});
const dbm::dbmref_t kApart = box(4, {{0, 1}, {0, 9}, {0, 1}});

TEST_F(ListTest, CoveredSuccessorsAreDropped) {
    EXPECT_TRUE(put(state({kZone})));
    EXPECT_FALSE(put(state({kInside})));
    EXPECT_FALSE(put(state({kZone})));
    EXPECT_EQ(next.states.size(), 1u);
    // size() counts waiting states only, while numberOfStates() also includes passed ones; that is
    // why the take below lowers the first to 0 and leaves the second at 1.
    EXPECT_EQ(list->size(), 1u);
    // Also against passed states.
    ASSERT_NE(take(), nullptr);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(list->numberOfStates(), 1u);
    EXPECT_FALSE(put(state({kInside})));
    // Meta variables are not compared.
    EXPECT_FALSE(put(state({kInside}, {4, 5}, 9)));
    // One differing integer makes another discrete part, so the stored kZone is not compared
    // although it contains this zone.
    EXPECT_TRUE(put(state({kInside}, {4, 6})));
}

TEST_F(ListTest, PartlyCoveredSuccessorIsPassedOnWithTheRest) {
    put(state({kZone}));
    EXPECT_TRUE(put(state({kInside, kApart})));
    ASSERT_EQ(next.states.size(), 2u);
    // The zone inside kZone was cut from the successor itself, so what travels downstream and what
    // gets stored is kApart alone.
    ASSERT_EQ(next.states[1]->zone.size(), 1u);
    EXPECT_EQ(next.states[1]->zone.first()->dbm.relation(kApart), dbm::EQUAL);
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(ListTest, LargerZoneRemovesAWaitingNode) {
    SymbolicState* small = state({kZone});
    small->traceIndex = 11;
    put(small);
    SymbolicState* large = state({kOutside});
    large->traceIndex = 12;
    large->storeKey = 1;
    EXPECT_TRUE(put(large));
    EXPECT_EQ(list->size(), 1u); // the covered node left at once
    EXPECT_EQ(store->count(list->waitingTag), 1u);
    // Its entry is still in the queue: popped first, found removed, freed; the larger state comes instead.
    SymbolicState* s = take();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->traceIndex, 12);
    EXPECT_EQ(s->storeKey, 1u);
    ASSERT_EQ(s->zone.size(), 1u);
    EXPECT_EQ(s->zone.first()->dbm.relation(kOutside), dbm::EQUAL);
    // Two entries were queued but one node was left, so the previous take consumed both: the dead
    // entry and the live one.
    EXPECT_EQ(take(), nullptr);
}

TEST_F(ListTest, EqualZonesAndInclusionValues) {
    setInclusionValueFunction(&firstMeta);
    put(state({kZone}, {4, 5}, 3));
    EXPECT_FALSE(put(state({kZone}, {4, 5}, 3))); // equal values: covered
    EXPECT_FALSE(put(state({kZone}, {4, 5}, 4))); // worse value: covered
    // The zones are equal and the stored value 3 exceeds 2, so the stored node does not cover the
    // new one but is itself covered. The size therefore stays at 1.
    EXPECT_TRUE(put(state({kZone}, {4, 5}, 2)));  // better value: replaces the stored node
    EXPECT_EQ(list->size(), 1u);
    SymbolicState* s = take();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->metas[0], 2);
    // A strictly smaller zone with a better value is kept too.
    EXPECT_TRUE(put(state({kInside}, {4, 5}, 1)));
}

TEST_F(ListTest, LoadAndCommit) {
    SymbolicState* a = state({kZone}, {7, 8}, 6);
    a->traceIndex = 3;
    a->storeKey = 1;
    put(a);
    put(state({kApart}));
    // Committing with false keeps the state and moves it from waiting to passed: the total stays 2
    // while the waiting count drops to 1.
    SymbolicState* s = take(false);
    EXPECT_EQ(s->locations, a->locations);
    EXPECT_EQ(s->integers, a->integers);
    EXPECT_EQ(s->metas, a->metas);
    EXPECT_EQ(s->traceIndex, 3);
    EXPECT_EQ(s->storeKey, 1u);
    EXPECT_EQ(list->numberOfStates(), 2u);
    EXPECT_EQ(list->size(), 1u);
    take(true); // discarded: gone
    EXPECT_EQ(list->numberOfStates(), 1u);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(store->count(list->passedTag), 1u);
}

TEST_F(ListTest, NoPruningWithoutAFiniteBound) {
    list->notify(PRUNING, reinterpret_cast<const void*>(&firstInteger));
    EXPECT_TRUE(put(state({kZone}, {100, 0})));
    const int32_t bound = 10;
    list->notify(MINCOST, &bound);
    // The bound itself is already too expensive: cost 10 is refused at bound 10, and cost 9 is
    // accepted.
    EXPECT_FALSE(put(state({kZone}, {10, 0})));
    EXPECT_TRUE(put(state({kZone}, {9, 0})));
    const int32_t none = CSSPassedWaitingList::kNoCostBound;
    list->notify(MINCOST, &none);
    // This is the same state that was refused above. Its acceptance shows both that the bound is
    // lifted and that the refused put stored nothing, since otherwise it would now be covered.
    EXPECT_TRUE(put(state({kZone}, {10, 0})));
}

TEST_F(ListTest, PrunePassOnThe1001stGet) {
    for (int32_t k = 0; k < 1100; ++k) {
        // Distinct discrete parts; the state at 1000 costs too much, the one at 1001 does not.
        const int32_t cost = k < 1000 ? 100 + k : (k == 1000 ? 50 : 1);
        put(state({kZone}, {cost, k}));
    }
    // Cost function and bound arrive only after the puts; set earlier, they would have refused the
    // costly states on entry and left nothing for the pass to remove.
    list->notify(PRUNING, reinterpret_cast<const void*>(&firstInteger));
    const int32_t bound = 5;
    list->notify(MINCOST, &bound);
    for (int k = 0; k < 1000; ++k) ASSERT_NE(take(), nullptr) << k; // no pass yet: costly states come out
    EXPECT_EQ(list->numberOfStates(), 1100u);
    // This get runs the pass before it picks a state. States 0 to 1000 cost at least 50 against a
    // bound of 5, so 1001 of the 1100 go, including the 1000 already passed. State 1001 comes out
    // and 99 remain.
    SymbolicState* s = take();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->integers[1], 1001);
    // Only states below the bound are left, passed or waiting.
    EXPECT_EQ(list->numberOfStates(), 99u);
    EXPECT_EQ(list->pruneCountdown, -1); // and no further pass until the next finite bound
}

TEST_F(ListTest, Statistics) {
    put(state({kZone}));
    put(state({kApart}));
    take();
    EXPECT_EQ(list->getStatistic(1), 2);
    EXPECT_EQ(list->getStatistic(2), 1);
    // Caught by hand rather than with EXPECT_THROW because the message text is checked as well.
    try {
        list->getStatistic(3);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown statistics ID");
    }
    auto collector = std::make_shared<DefaultTelemetryCollector>();
    list->notify(TELEMETRY, collector.get());
    const TelemetryRecord* size = collector->find("Size");
    const TelemetryRecord* load = collector->find("Load");
    ASSERT_NE(size, nullptr);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(size->group, "Passed/Waiting set");
    EXPECT_EQ(size->unit, "states");
    EXPECT_EQ(size->attribute1, 256);
    EXPECT_EQ(size->provider->getStatistic(size->id), 2);
    EXPECT_EQ(load->provider->getStatistic(load->id), 1);
    // The collector outlives the list here, so the list has to withdraw its records on
    // destruction; a record left behind would point to a destroyed provider.
    list.reset();
    EXPECT_EQ(collector->find("Size"), nullptr);
}

TEST_F(ListTest, OrderChangeEmptiesTheList) {
    put(state({kZone}));
    put(state({kApart}));
    take();
    const int32_t stack = 1;
    list->notify(STATE_ORDER, &stack);
    // Passed states go as well as waiting ones, so the new order starts from an empty store.
    EXPECT_EQ(list->numberOfStates(), 0u);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(store->size(), 0u);
    put(state({kZone}, {1, 1}));
    put(state({kZone}, {2, 2}));
    EXPECT_EQ(take()->integers[0], 2); // depth first now
}

TEST_F(ListTest, StackAndPriorityOrders) {
    // A fresh list takes the place of the fixture's, and the old one is destroyed before setUp
    // runs with the other order.
    std::unique_ptr<CSSPassedWaitingList> other(createCSSPassedWaitingList());
    list.swap(other);
    other.reset();
    setUp(2);
    list->notify(PRIORITYFUNCTION, reinterpret_cast<const void*>(&firstInteger));
    // The second integer is the number of states passed on so far, which makes it the insertion
    // index: (5,0), (3,1), (5,2), (3,3).
    for (int32_t p : {5, 3, 5, 3}) put(state({kZone}, {p, int32_t(next.states.size())}));
    std::vector<int32_t> order;
    while (SymbolicState* s = take()) order.push_back(s->integers[1]);
    // The smaller priority value comes first, and among equals the newest: 3 and 1 have priority
    // 3, then 2 and 0 have priority 5.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2, 0}));
}

TEST_F(ListTest, EnumerationVisitsPassedAndWaitingStates) {
    put(state({kZone}, {1, 0}));
    put(state({kZone}, {2, 0}));
    put(state({kZone}, {3, 0}));
    take();
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> all(list->enumerate());
    std::vector<int32_t> seen;
    SymbolicStateReference* ref;
    while (all->get(&ref)) {
        SymbolicState* s = keep(SymbolicState::create(sys.system.get()));
        ref->load(s);
        // Committing with false leaves the state in the list, so the count is still 3 after the
        // walk.
        ref->commit(false);
        seen.push_back(s->integers[0]);
    }
    // Sorted because the test relies on each state being visited once, not on the order of the
    // visits.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(list->numberOfStates(), 3u);
}

TEST_F(ListTest, ClearAndReuse) {
    put(state({kZone}, {1, 0}));
    put(state({kZone}, {2, 0}));
    take();
    list->clear();
    EXPECT_EQ(list->numberOfStates(), 0u);
    EXPECT_EQ(take(), nullptr);
    EXPECT_EQ(store->size(), 0u);
    // Accepted again only because clear() also dropped the passed node with this discrete part and
    // zone.
    EXPECT_TRUE(put(state({kZone}, {1, 0})));
}

// A second store replaces the first after the list was emptied; a store that no shared pointer owns is
// refused, and the list keeps its previous store and tags.
TEST_F(ListTest, StoreNotifications) {
    put(state({kZone}));
    auto second = std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(), discrete);
    list->notify(COLOR_STATE_SET, &second);
    // Here store still names the first store; the list gave its nodes back before moving to the
    // second.
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(list->store, second);
    // A new store numbers its tags from 1, so the list has drawn fresh tags from the second store.
    EXPECT_EQ(list->passedTag, 1u);
    EXPECT_EQ(list->waitingTag, 2u);
    put(state({kZone}));
    CSS unowned(false, std::make_shared<base::DataAllocator>(), discrete);
    // The aliasing constructor with an empty owner yields a pointer that is not null yet owns
    // nothing, so a null check alone would let it through.
    const std::shared_ptr<CSS> alias(std::shared_ptr<void>(), &unowned);
    EXPECT_THROW(list->notify(COLOR_STATE_SET, &alias), std::bad_weak_ptr);
    EXPECT_EQ(list->store, second);
    // The state put into the second store is gone: the list is emptied even though the
    // notification throws.
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(list->tags.values(), (std::vector<uint32_t>{1, 2}));
}

TEST(ListSetUp, UnusableWithoutStoreOrOrder) {
    stest::TestSystem sys({2}, 1, 0);
    // Created bare, with neither a store nor an order given. get and put must throw in this
    // condition, whereas enumerate, size and clear have to cope with it.
    std::unique_ptr<CSSPassedWaitingList> list(createCSSPassedWaitingList());
    SymbolicStateReference* ref;
    EXPECT_THROW(list->get(&ref), Bug);
    Successor item{sys.state({0}), nullptr, nullptr};
    EXPECT_THROW(list->put(&item), Bug); // the state went back to its pool
    EXPECT_EQ(list->enumerate(), nullptr);
    EXPECT_EQ(list->size(), 0u);
    list->clear();
}

} // namespace
