// The convex-hull passed/waiting list: one hull per discrete state, and the refinement of discrete states
// along a spurious trace.

#include <gtest/gtest.h>

#include "stores/ch_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using stest::interval;

struct HullTest : ::testing::Test {
    stest::ListDriver<CHPassedWaitingList> d{1, 3, createCHPassedWaitingList()};
    void TearDown() override { EXPECT_TRUE(d.finish()); }
    uint32_t waiting() const { return d.store->count(d.list->waitingTag); }
    uint32_t passed() const { return d.store->count(d.list->passedTag); }
    static bool same(SymbolicState* s, const dbm::dbmref_t& zone) {
        return s->zone.size() == 1 && s->zone.first()->dbm.relation(zone) == dbm::EQUAL;
    }
};

TEST_F(HullTest, OneHullPerDiscreteState) {
    EXPECT_TRUE(d.put({interval(0, 1)}));
    EXPECT_TRUE(d.put({interval(3, 4)}));
    ASSERT_EQ(d.next.states.size(), 2u);
    EXPECT_TRUE(same(d.next.states[1], interval(0, 4)));
    EXPECT_EQ(waiting(), 1u);
    // Inside the hull: covered.
    EXPECT_FALSE(d.put({interval(2, 3)}));
    // Several zones arrive as their hull.
    EXPECT_TRUE(d.put({interval(5, 5), interval(7, 7)}, {1}));
    EXPECT_TRUE(same(d.next.states.back(), interval(5, 7)));
    // A passed hull that a successor enlarges waits again, as the larger hull.
    SymbolicState* first = d.take();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(same(first, interval(0, 4)));
    EXPECT_EQ(passed(), 1u);
    EXPECT_TRUE(d.put({interval(4, 6)}));
    EXPECT_EQ(passed(), 0u);
    EXPECT_EQ(waiting(), 2u);
    d.take();
    EXPECT_TRUE(same(d.take(), interval(0, 6)));
    EXPECT_EQ(d.take(), nullptr);
}

TEST_F(HullTest, MarkedStatesKeepTheirOwnZones) {
    d.put({interval(0, 4)});
    d.take();
    // The passed hull becomes the marked zone, still passed: its queued entry is skipped.
    SymbolicState* refined = d.keep(d.state({interval(1, 2)}));
    refined->traceIndex = 7;
    d.list->markState(refined);
    EXPECT_EQ(passed(), 1u);
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(d.take(), nullptr);
    // From now on the discrete state's zones are kept apart, as by the exact list.
    EXPECT_FALSE(d.put({interval(1, 2)}));
    EXPECT_TRUE(d.put({interval(3, 3)}));
    EXPECT_TRUE(same(d.next.states.back(), interval(3, 3)));
    EXPECT_EQ(passed() + waiting(), 2u);
    EXPECT_TRUE(same(d.take(), interval(3, 3)));
    // A waiting hull that is marked is explored with the marked zone and its trace index, kept.
    d.put({interval(0, 1)}, {1});
    SymbolicState* other = d.keep(d.state({interval(1, 1)}, {1}));
    other->traceIndex = 9;
    d.list->markState(other);
    SymbolicState* s = d.take();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(same(s, interval(1, 1)));
    EXPECT_EQ(s->traceIndex, 9);
    EXPECT_EQ(s->storeKey, 1u);
    // Marking a discrete state with nothing stored changes nothing.
    d.list->markState(d.keep(d.state({interval(1, 1)}, {2})));
    EXPECT_EQ(d.take(), nullptr);
}

TEST_F(HullTest, MarkingSeveralZonesQueuesTheLast) {
    d.put({interval(0, 9)});
    d.list->markState(d.keep(d.state({interval(1, 1), interval(5, 5)})));
    EXPECT_EQ(waiting(), 2u);
    SymbolicState* s = d.take();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(same(s, interval(5, 5)));
    EXPECT_EQ(d.take(), nullptr); // the hull's own entry found its node gone
}

TEST_F(HullTest, RemovedStatesAreForgotten) {
    d.put({interval(0, 4)});
    d.take();
    d.list->removeState(d.keep(d.state({interval(9, 9)})));
    EXPECT_EQ(d.list->numberOfStates(), 0u);
    EXPECT_TRUE(d.put({interval(1, 1)}));
    d.list->removeState(d.keep(d.state({interval(9, 9)}, {3}))); // nothing stored for it
    EXPECT_EQ(d.list->numberOfStates(), 1u);
}

// Discrete states kept apart store their zones exactly, also after the list is cleared for a search that
// begins again; every other discrete state keeps one hull until all are kept apart.
TEST_F(HullTest, DiscreteStatesKeptApartOutlastAClear) {
    EXPECT_TRUE(d.list->keepApart(*d.keep(d.state({interval(0, 0)}))));
    EXPECT_FALSE(d.list->keepApart(*d.keep(d.state({interval(2, 2)})))) << "the same discrete state";
    EXPECT_TRUE(d.put({interval(0, 1)}));
    d.list->clear();
    EXPECT_EQ(d.list->numberOfStates(), 0u);
    EXPECT_TRUE(d.put({interval(0, 1)}));
    EXPECT_TRUE(d.put({interval(3, 4)}));
    EXPECT_TRUE(same(d.next.states.back(), interval(3, 4)));
    EXPECT_EQ(waiting(), 2u);
    EXPECT_FALSE(d.put({interval(3, 3)}));
    EXPECT_TRUE(d.put({interval(0, 1)}, {1}));
    EXPECT_TRUE(d.put({interval(3, 4)}, {1}));
    EXPECT_TRUE(same(d.next.states.back(), interval(0, 4)));
    EXPECT_EQ(waiting(), 3u);

    EXPECT_TRUE(d.list->keepAllApart());
    EXPECT_FALSE(d.list->keepAllApart());
    EXPECT_FALSE(d.list->keepApart(*d.keep(d.state({interval(0, 0)}, {2}))));
    d.list->clear();
    EXPECT_TRUE(d.put({interval(0, 1)}, {1}));
    EXPECT_TRUE(d.put({interval(3, 4)}, {1}));
    EXPECT_TRUE(same(d.next.states.back(), interval(3, 4)));
    EXPECT_EQ(waiting(), 2u);
}

} // namespace
