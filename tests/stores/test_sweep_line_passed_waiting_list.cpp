// The sweep-line passed/waiting lists: layers by progress vector, forgetting transient states behind the
// sweep, persistent states of regress transitions, and the restart from the first layer.

#include <gtest/gtest.h>

#include <sstream>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "stores/progress_expression.h"
#include "stores/sweep_line_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;
using stest::interval;
constexpr int32_t kLeast = -1073741823;

ExpressionPtr integer(size_t k) {
    return std::make_shared<rtest::Action>(
        [k](EvaluationContext& ctx) { return ctx.getSymbolicState()->integers[k]; });
}

// Two measures, the integers x and y; a third integer is free.
template <class List> struct Sweep : stest::ListDriver<List> {
    explicit Sweep(List* created, int32_t order = 0) : stest::ListDriver<List>(3, 3, nullptr, order) {
        this->sys.system->progressMeasures = {{nullptr, integer(0)}, {nullptr, integer(1)}};
        this->list.reset(created);
        this->setUp(order);
    }
    std::vector<std::vector<int32_t>> layers() const {
        std::vector<std::vector<int32_t>> vectors;
        for (const auto& l : this->list->layers) vectors.push_back(l.progress);
        return vectors;
    }
};

struct SweepTest : ::testing::Test {
    Sweep<CSSSweepLinePassedWaitingList> d{createCSSSweepLinePassedWaitingList()};
    void TearDown() override { EXPECT_TRUE(d.finish()); }
    const CSSSweepLinePassedWaitingList::Layer& layer(const std::vector<int32_t>& progress) {
        for (const auto& l : d.list->layers)
            if (l.progress == progress) return l;
        throw std::runtime_error("no such layer");
    }
};

TEST_F(SweepTest, LayersAroundTheSweep) {
    EXPECT_EQ(d.layers(), (std::vector<std::vector<int32_t>>{{kLeast, kLeast}}));
    d.put({interval(0, 1)}, {0, 0});
    ASSERT_NE(d.take(), nullptr);
    EXPECT_EQ(d.list->currentLayer->progress, (std::vector<int32_t>{0, 0}));
    // Ahead of the sweep: a new layer after the current one, transient.
    d.put({interval(0, 1)}, {1, 0});
    // Not at least the current vector: a new layer just before the current one, persistent.
    d.put({interval(0, 1)}, {-1, 5});
    EXPECT_EQ(d.layers(), (std::vector<std::vector<int32_t>>{{kLeast, kLeast}, {-1, 5}, {0, 0}, {1, 0}}));
    EXPECT_EQ(d.list->layerCount, 4u);
    EXPECT_EQ(d.store->count(layer({1, 0}).transientTag), 1u);
    EXPECT_EQ(d.store->count(layer({-1, 5}).persistentTag), 1u);
    EXPECT_EQ(d.list->getStatistic(1), 3);
    EXPECT_EQ(d.list->getStatistic(2), 2);
    EXPECT_THROW(d.list->getStatistic(3), Bug);
    // The sweep leaves (0, 0) and (1, 0), which go (nothing persistent), reaches the end and restarts from
    // the first layer for (-1, 5), which stays: it holds a persistent state.
    std::vector<int32_t> order;
    while (SymbolicState* s = d.take()) order.push_back(s->integers[0]);
    EXPECT_EQ(order, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(d.layers(), (std::vector<std::vector<int32_t>>{{kLeast, kLeast}, {-1, 5}}));
    EXPECT_EQ(d.list->layerCount, 2u);
    // A sweep that ran off the end takes new states from the first layer on.
    EXPECT_TRUE(d.put({interval(0, 1)}, {-2, 0}));
    SymbolicState* late = d.take();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->integers[0], -2);
    EXPECT_EQ(d.list->numberOfStates(), 0u);
    EXPECT_EQ(d.list->enumerate(), nullptr);
}

TEST_F(SweepTest, LeftLayersForgetTheirTransientStates) {
    d.put({interval(0, 1)}, {0, 0});
    d.take();
    EXPECT_FALSE(d.put({interval(0, 1)}, {0, 0})); // passed, while the sweep is in its layer
    d.put({interval(0, 1)}, {1, 0});
    d.take(); // leaves (0, 0)
    EXPECT_EQ(d.list->getStatistic(1), 1);
    // Reached again from behind the sweep: stored, persistent now, and explored again.
    EXPECT_TRUE(d.put({interval(0, 1)}, {0, 0}));
    EXPECT_EQ(d.store->count(layer({0, 0}).persistentTag), 1u);
    SymbolicState* again = d.take();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->integers[0], 0);
    // Persistent states stay for the whole run.
    EXPECT_FALSE(d.put({interval(0, 1)}, {0, 0}));
}

TEST_F(SweepTest, CoveringAPersistentStateIsPersistent) {
    d.put({interval(0, 1)}, {1, 1});
    d.take();
    d.put({interval(0, 1)}, {0, 0}); // behind the sweep: persistent
    // The sweep leaves (1, 1), restarts from the first layer and hands out the persistent state: its
    // layer is now the current one.
    ASSERT_NE(d.take(), nullptr);
    EXPECT_EQ(d.list->currentLayer->progress, (std::vector<int32_t>{0, 0}));
    // A larger zone in the current layer would be transient, but it replaces a persistent state.
    d.put({interval(0, 5)}, {0, 0});
    EXPECT_EQ(d.store->count(layer({0, 0}).persistentTag), 1u);
    EXPECT_EQ(d.store->count(layer({0, 0}).transientTag), 0u);
}

TEST_F(SweepTest, CostBoundAndDiscard) {
    d.list->notify(PRUNING,
                   reinterpret_cast<const void*>(+[](const SymbolicState* s) { return s->integers[2]; }));
    const int32_t bound = 4;
    d.list->notify(MINCOST, &bound);
    EXPECT_FALSE(d.put({interval(0, 1)}, {0, 0, 4}));
    EXPECT_TRUE(d.next.states.empty());
    EXPECT_TRUE(d.put({interval(0, 1)}, {0, 0, 3}));
    // A discarded transient state is forgotten at once.
    d.take(true);
    EXPECT_EQ(d.list->getStatistic(1), 0);
    EXPECT_TRUE(d.put({interval(0, 1)}, {0, 0, 3}));
    d.list->clear();
    EXPECT_EQ(d.store->size(), 0u);
    EXPECT_TRUE(d.put({interval(0, 1)}, {0, 0, 9})); // the bound went with the clear
}

// A measure that fails to evaluate fails the put; the successor's state goes back to its pool.
TEST_F(SweepTest, MeasureErrorsPassThrough) {
    d.sys.system->progressMeasures = {
        {nullptr, std::make_shared<rtest::Action>(
                      [](EvaluationContext&) -> int32_t { throw std::runtime_error("bad measure"); })}};
    d.list->notify(SYSTEM, d.sys.system.get());
    d.list->init();
    EXPECT_THROW(d.put({interval(0, 1)}, {0, 0}), std::runtime_error);
    EXPECT_TRUE(d.next.states.empty());
}

TEST(SweepHull, OneHullPerDiscreteStateAndLayer) {
    Sweep<CHSweepLinePassedWaitingList> d(createCHSweepLinePassedWaitingList(), 1);
    EXPECT_TRUE(d.put({interval(0, 1)}, {0, 0}));
    EXPECT_TRUE(d.put({interval(3, 4)}, {0, 0}));
    EXPECT_FALSE(d.put({interval(2, 2)}, {0, 0}));
    EXPECT_EQ(d.list->getStatistic(1), 1);
    SymbolicState* s = d.take();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->zone.first()->dbm.relation(interval(0, 4)), dbm::EQUAL);
    EXPECT_EQ(d.take(), nullptr);
    EXPECT_TRUE(d.finish());
}

TEST(ProgressMeasures, GuardedMeasures) {
    stest::TestSystem sys({2}, 1, 0);
    SymbolicState* s = sys.state({0}, {6});
    SymbolicEvalContext ctx(s);
    ProgressExpression off(rtest::constant(0), integer(0));
    ProgressExpression on(rtest::constant(1), integer(0));
    EXPECT_EQ(off.evaluate(ctx), kLeast);
    EXPECT_EQ(on.evaluate(ctx), 6);
    std::ostringstream text;
    ProgressExpression(rtest::constant(1), rtest::constant(2)).print(text);
    EXPECT_EQ(text.str(), "Progress(1, 2)");
    SymbolicState::recycle(s);
    // A list wraps a guarded measure: a false guard puts the state in the bottom layer's vector.
    Sweep<CSSSweepLinePassedWaitingList> d(createCSSSweepLinePassedWaitingList());
    d.sys.system->progressMeasures = {{integer(2), integer(0)}};
    d.list->notify(SYSTEM, d.sys.system.get());
    d.list->init();
    SymbolicState* t = d.keep(d.state({interval(0, 1)}, {5, 0, 0}));
    EXPECT_EQ(d.list->progressOf(t), (std::vector<int32_t>{kLeast}));
    t->integers[2] = 1;
    EXPECT_EQ(d.list->progressOf(t), (std::vector<int32_t>{5}));
    EXPECT_TRUE(d.finish());
}

} // namespace
