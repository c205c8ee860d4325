// Waiting orders: queue, stack and priority sequences, clones and the order codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "stores/state_order.h"
#include "tests/stores/store_fixture.h"

namespace {

// Entries are pushed together with a state, and only the priority order looks at that state,
// through a function it is given by `notify`. The tests push small integers as entries, drain the
// order and compare the sequence. This function and the constant one below are the two priorities
// used: one makes the order depend on the state, the other puts all entries on a par.
int32_t firstInteger(const SymbolicState* s) {
    return s->integers[0];
}

int32_t constantPriority(const SymbolicState*) {
    return 7;
}

struct Orders : ::testing::Test {
    stest::TestSystem sys{{2}, 1, 0};
    stest::Recycler keep;
    // A state whose first integer is the priority.
    SymbolicState& withPriority(int32_t p) { return *keep(sys.state({0}, {p})); }

    // Empties the order by popping until it answers false, so an order can be filled again
    // afterwards.
    static std::vector<int> drain(StateOrder<int>& order) {
        std::vector<int> out;
        int e;
        while (order.pop(&e)) out.push_back(e);
        return out;
    }
    // The address of the function is itself the value passed, whereas RANDOMISE below gets a
    // pointer to an int.
    static void usePriority(StateOrder<int>& order, StateFunction f) {
        order.notify(pipeline::key::PRIORITYFUNCTION, reinterpret_cast<const void*>(f));
    }
};

TEST_F(Orders, QueueAndStack) {
    QueueOrder<int> queue;
    StackOrder<int> stack;
    for (int e : {1, 2, 3}) {
        queue.push(withPriority(0), e);
        stack.push(withPriority(0), e);
    }
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(drain(queue), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain(stack), (std::vector<int>{3, 2, 1}));
}

TEST_F(Orders, EmptyPopLeavesTheEntry) {
    std::unique_ptr<StateOrder<int>> orders[] = {std::make_unique<QueueOrder<int>>(),
                                                 std::make_unique<StackOrder<int>>(),
                                                 std::make_unique<PriorityOrder<int>>()};
    for (auto& order : orders) {
        // A marker value: a failed pop must not write through the pointer. The priority order has
        // no function here, and popping does not need one.
        int e = 42;
        EXPECT_FALSE(order->pop(&e));
        EXPECT_EQ(e, 42);
        EXPECT_EQ(order->size(), 0u);
    }
}

TEST_F(Orders, PrioritySmallestFirstLastPushedFirst) {
    PriorityOrder<int> order;
    usePriority(order, &firstInteger);
    // Entries 2 and 4 get priority 3, entries 1 and 3 get priority 5. The smaller priority comes
    // first and each bucket gives its newest entry first: 4, 2, then 3, 1.
    const int32_t priorities[] = {5, 3, 5, 3};
    for (int e = 1; e <= 4; ++e) order.push(withPriority(priorities[e - 1]), e);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(drain(order), (std::vector<int>{4, 2, 3, 1}));
    // A priority whose bucket emptied gets a new one.
    EXPECT_TRUE(order.buckets.empty());
    order.push(withPriority(3), 9);
    EXPECT_EQ(order.buckets.size(), 1u);
    EXPECT_EQ(drain(order), (std::vector<int>{9}));
}

TEST_F(Orders, EqualPrioritiesBehaveAsAStack) {
    PriorityOrder<int> order;
    usePriority(order, &constantPriority);
    // The states carry the values 1 to 5, but the function ignores them, so all entries land in
    // one bucket.
    for (int e = 1; e <= 5; ++e) order.push(withPriority(e), e);
    EXPECT_EQ(drain(order), (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(Orders, RandomisedPriorityAndClones) {
    PriorityOrder<int> order;
    usePriority(order, &constantPriority);
    const int on = 1;
    order.notify(pipeline::key::RANDOMISE, &on);
    // The clone takes over the function and the randomise flag, and the caller owns it.
    std::unique_ptr<StateOrder<int>> copy(order.clone());
    auto& clone = dynamic_cast<PriorityOrder<int>&>(*copy);
    EXPECT_TRUE(clone.randomise);
    EXPECT_EQ(clone.priorityFunction, &constantPriority);
    EXPECT_EQ(clone.size(), 0u);
    // A fixed seed, so that draws from std::rand repeat from run to run.
    std::srand(12345);
    for (int e = 1; e <= 40; ++e) clone.push(withPriority(e), e);
    const std::vector<int> out = drain(clone);
    std::vector<int> asStack;
    for (int e = 40; e >= 1; --e) asStack.push_back(e);
    EXPECT_EQ(out.size(), 40u);
    // Without randomising, equal priorities would come out as 40 down to 1; the test only asks for
    // some other sequence of the same length.
    EXPECT_NE(out, asStack);
    // A null value switches randomising off again.
    order.notify(pipeline::key::RANDOMISE, nullptr);
    EXPECT_FALSE(order.randomise);
    EXPECT_NE(
        dynamic_cast<QueueOrder<int>*>(std::unique_ptr<StateOrder<int>>(QueueOrder<int>().clone()).get()),
        nullptr);
}

TEST_F(Orders, PriorityWithoutFunctionIsRefused) {
    PriorityOrder<int> order;
    // The missing function is noticed at the push, not when the order is made.
    EXPECT_THROW(order.push(withPriority(1), 1), Bug);
}

TEST_F(Orders, OrderCodes) {
    // Codes 0, 1 and 2 make the queue, the stack and the priority order. Code 3 gives null instead
    // of throwing, so a caller has to check the result.
    std::unique_ptr<StateOrder<int>> q(makeStateOrder<int>(0)), s(makeStateOrder<int>(1)),
        p(makeStateOrder<int>(2)), none(makeStateOrder<int>(3));
    EXPECT_NE(dynamic_cast<QueueOrder<int>*>(q.get()), nullptr);
    EXPECT_NE(dynamic_cast<StackOrder<int>*>(s.get()), nullptr);
    EXPECT_NE(dynamic_cast<PriorityOrder<int>*>(p.get()), nullptr);
    EXPECT_EQ(none, nullptr);
}

} // namespace
