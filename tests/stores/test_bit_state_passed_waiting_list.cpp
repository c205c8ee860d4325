// The bit-state hashing passed/waiting list: waiting states in the store, passed states as bits.

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "stores/bit_state_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;
using stest::interval;

int32_t firstInteger(const SymbolicState* s) {
    return s->integers[0];
}

struct BitStateTest : ::testing::Test {
    stest::ListDriver<CSSBitStateHashingPassedWaitingList> d{1, 3,
                                                             createCSSBitStateHashingPassedWaitingList()};
    void TearDown() override { EXPECT_TRUE(d.finish()); }
};

TEST_F(BitStateTest, PassedStatesAreBits) {
    SymbolicState* a = d.state({interval(1, 2)});
    a->traceIndex = 5;
    a->storeKey = 1;
    EXPECT_TRUE(d.put(a));
    EXPECT_FALSE(d.put({interval(1, 2)})); // waiting states cover successors
    EXPECT_EQ(d.list->size(), 1u);
    SymbolicState* s = d.take();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->traceIndex, 5);
    EXPECT_EQ(s->storeKey, 1u);
    EXPECT_EQ(d.store->size(), 0u); // passed: a bit, no node
    // Stored again as waiting, then found passed when taken out; its node stays and keeps equal
    // successors out.
    EXPECT_TRUE(d.put({interval(1, 2)}));
    EXPECT_EQ(d.take(), nullptr);
    EXPECT_EQ(d.list->size(), 1u);
    EXPECT_FALSE(d.put({interval(1, 2)}));
    // Discarded: the bit stays clear and the state comes out again.
    d.put({interval(4, 4)});
    ASSERT_NE(d.take(true), nullptr);
    d.put({interval(4, 4)});
    EXPECT_NE(d.take(), nullptr);
    EXPECT_EQ(d.take(), nullptr);
}

TEST_F(BitStateTest, SeveralZonesAreQueuedApart) {
    EXPECT_TRUE(d.put({interval(1, 1), interval(3, 3)}));
    EXPECT_EQ(d.list->size(), 2u);
    EXPECT_NE(d.take(), nullptr);
    EXPECT_NE(d.take(), nullptr);
    EXPECT_EQ(d.take(), nullptr);
}

TEST_F(BitStateTest, CostBoundAndStatistics) {
    d.list->notify(PRUNING, reinterpret_cast<const void*>(&firstInteger));
    const int32_t bound = 10;
    d.list->notify(MINCOST, &bound);
    EXPECT_FALSE(d.put({interval(1, 1)}, {10}));
    EXPECT_TRUE(d.next.states.empty());
    EXPECT_TRUE(d.put({interval(1, 1)}, {9}));
    EXPECT_EQ(d.list->getStatistic(1), 1);
    EXPECT_THROW(d.list->getStatistic(2), Bug);
    EXPECT_EQ(d.list->numberOfStates(), 0u);
    EXPECT_EQ(d.list->enumerate(), nullptr);
    d.list->clear();
    EXPECT_EQ(d.list->size(), 0u);
    EXPECT_EQ(d.store->size(), 0u);
    EXPECT_TRUE(d.put({interval(1, 1)}, {10})); // the bound went with the clear
}

TEST_F(BitStateTest, OneWordTable) {
    const int32_t three = 3;
    d.list->notify(PASSEDSIZE, &three);
    d.list->init();
    EXPECT_EQ(d.list->table.bytes(), 4u);
    // Every zone shares few bits: after a handful of passed states, new ones are wrongly taken as passed
    // but the search still ends.
    for (int32_t k = 0; k < 100; ++k) d.put({interval(k, k)});
    int taken = 0;
    while (d.take() != nullptr) ++taken;
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, 32);
}

TEST(BitStateSetUp, UnusableWithoutStoreOrderOrTable) {
    stest::TestSystem sys({2}, 1, 0);
    std::unique_ptr<CSSBitStateHashingPassedWaitingList> list(createCSSBitStateHashingPassedWaitingList());
    SymbolicStateReference* ref;
    EXPECT_THROW(list->get(&ref), Bug);
    Successor item{sys.state({0}), nullptr, nullptr};
    EXPECT_THROW(list->put(&item), Bug);
    list->clear();
    list.reset();
    EXPECT_EQ(sys.system->outstandingStates, 0);
}

} // namespace
