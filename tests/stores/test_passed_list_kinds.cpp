// The passed lists of a search that keeps its waiting states elsewhere: exact inclusion, convex hulls and
// hash bits, each dropping what was recorded and recording only on add.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "stores/passed_list_kinds.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;
using stest::box;
using stest::fedOf;
using stest::interval;

struct PassedListTest : ::testing::Test {
    stest::TestSystem sys{{2}, 1, 0, 3};
    std::shared_ptr<CSS> store = std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(),
                                                       storage::createDiscreteStorage(sys.system, 1));
    stest::Collect next;
    std::unique_ptr<PassedList> list;
    stest::Recycler keep;

    // Every state went back to its pool or is held here.
    void TearDown() override {
        list.reset();
        for (std::vector<SymbolicState*>* held : {&next.states, &keep.states}) {
            for (SymbolicState* s : *held) SymbolicState::recycle(s);
            held->clear();
        }
        EXPECT_EQ(sys.system->outstandingStates, 0);
    }
    void make(PassedList* created, int32_t passedSize = 10) {
        list.reset(created);
        list->notify(COLOR_STATE_SET, &store);
        list->notify(PASSEDSIZE, &passedSize);
        list->connect(&next);
        list->init();
    }
    SymbolicState* state(const std::vector<dbm::dbmref_t>& zones, int32_t value = 0) {
        SymbolicState* s = sys.state({1}, {value});
        s->zone = fedOf(zones, 3);
        return s;
    }
    bool put(const std::vector<dbm::dbmref_t>& zones, int32_t value = 0) {
        Successor item{state(zones, value), nullptr, nullptr};
        return list->put(&item);
    }
    // Adds a state the caller keeps; answers it.
    SymbolicState* add(const std::vector<dbm::dbmref_t>& zones, int32_t value = 0) {
        SymbolicState* s = keep(state(zones, value));
        list->add(s);
        return s;
    }
};

TEST_F(PassedListTest, ExactInclusion) {
    make(createCSSPassedList());
    auto* css = static_cast<CSSPassedList*>(list.get());
    EXPECT_TRUE(put({interval(1, 3)})); // nothing recorded: put records nothing either
    EXPECT_TRUE(put({interval(1, 3)}));
    add({interval(1, 3)});
    EXPECT_EQ(store->count(css->tag), 1u);
    EXPECT_FALSE(put({interval(1, 3)}));
    EXPECT_FALSE(put({interval(2, 2)}));
    // A larger successor passes on and leaves the recorded node alone.
    EXPECT_TRUE(put({interval(0, 4)}));
    EXPECT_EQ(store->count(css->tag), 1u);
    // Partly covered: only the new zone goes on.
    EXPECT_TRUE(put({interval(2, 3), interval(6, 7)}));
    ASSERT_EQ(next.states.back()->zone.size(), 1u);
    EXPECT_EQ(next.states.back()->zone.first()->dbm.relation(interval(6, 7)), dbm::EQUAL);
    // Adding a covered state records nothing and empties its federation; the state stays with the caller.
    SymbolicState* covered = add({interval(2, 3)});
    EXPECT_TRUE(covered->zone.isEmpty());
    EXPECT_EQ(store->count(css->tag), 1u);
    // Adding a larger one removes what it covers.
    add({interval(0, 5)});
    EXPECT_EQ(store->count(css->tag), 1u);
    EXPECT_FALSE(put({interval(4, 5)}));
    // Other discrete parts are not compared.
    Successor other{state({interval(2, 2)}, 7), nullptr, nullptr};
    EXPECT_TRUE(list->put(&other));
    list->clear();
    EXPECT_EQ(store->size(), 0u);
    EXPECT_TRUE(put({interval(2, 2)}));
}

TEST_F(PassedListTest, ConvexHulls) {
    make(createCHPassedList());
    auto* ch = static_cast<CHPassedList*>(list.get());
    add({interval(0, 1)});
    add({interval(3, 4)});
    EXPECT_EQ(store->count(ch->tag), 1u);
    // Inside the hull though outside both zones: passed.
    EXPECT_FALSE(put({interval(2, 2)}));
    // Reaching out of the hull: passed on as the hull of both.
    EXPECT_TRUE(put({interval(4, 6)}));
    ASSERT_EQ(next.states.back()->zone.size(), 1u);
    EXPECT_EQ(next.states.back()->zone.first()->dbm.relation(interval(0, 6)), dbm::EQUAL);
    // A successor covering the hull passes on as it is.
    EXPECT_TRUE(put({interval(0, 9)}));
    EXPECT_EQ(next.states.back()->zone.first()->dbm.relation(interval(0, 9)), dbm::EQUAL);
    // A state of several zones is recorded as its hull.
    add({interval(7, 7), interval(9, 9)});
    EXPECT_EQ(store->count(ch->tag), 1u);
    EXPECT_FALSE(put({interval(5, 8)}));
    // A covered add stops and records nothing new.
    add({interval(1, 2)});
    EXPECT_EQ(store->count(ch->tag), 1u);
    EXPECT_FALSE(put({interval(0, 9)}));
}

TEST_F(PassedListTest, HashBits) {
    make(createBitStatePassedList());
    auto* bits = static_cast<BitStatePassedList*>(list.get());
    EXPECT_EQ(bits->table.bytes(), 1u << 7); // 2^10 bits
    EXPECT_TRUE(put({interval(1, 3)}));
    add({interval(1, 3), interval(5, 6)});
    EXPECT_FALSE(put({interval(1, 3)}));
    EXPECT_FALSE(put({interval(5, 6), interval(1, 3)}));
    // A zone is passed only by its own bit: a contained zone is not.
    EXPECT_TRUE(put({interval(2, 2), interval(1, 3)}));
    ASSERT_EQ(next.states.back()->zone.size(), 1u);
    EXPECT_EQ(next.states.back()->zone.first()->dbm.relation(interval(2, 2)), dbm::EQUAL);
    list->clear();
    EXPECT_TRUE(put({interval(1, 3)}));
    EXPECT_EQ(store->size(), 0u); // no store nodes, ever
}

TEST_F(PassedListTest, HashTableSizes) {
    struct Case {
        int32_t passedSize;
        uint64_t bytes;
    };
    // Sizes below 5 make one word; the word count is taken modulo 2^32.
    for (const Case c :
         {Case{3, 4}, Case{0, 4}, Case{5, 4}, Case{6, 8}, Case{20, 1u << 17}, Case{37, 1u << 2}}) {
        make(createBitStatePassedList(), c.passedSize);
        EXPECT_EQ(static_cast<BitStatePassedList*>(list.get())->table.bytes(), c.bytes) << c.passedSize;
        // One word still answers: what was added is passed.
        add({interval(1, 3)});
        EXPECT_FALSE(put({interval(1, 3)})) << c.passedSize;
    }
    // 2^31 words is refused.
    std::unique_ptr<BitStatePassedList> huge(createBitStatePassedList());
    const int32_t n = 36;
    huge->notify(PASSEDSIZE, &n);
    EXPECT_THROW(huge->init(), std::bad_array_new_length);
    // A new size frees the table; the next init makes the new one.
    auto& bits = *static_cast<BitStatePassedList*>(list.get());
    const int32_t eight = 8;
    bits.notify(PASSEDSIZE, &eight);
    EXPECT_FALSE(bits.table.allocated());
    bits.init();
    EXPECT_EQ(bits.table.bytes(), 32u);
}

TEST_F(PassedListTest, MisuseIsABug) {
    // Each without a store, a table or a next stage; the successor's state goes back to its pool.
    std::unique_ptr<PassedList> lists[] = {std::unique_ptr<PassedList>(createCSSPassedList()),
                                           std::unique_ptr<PassedList>(createCHPassedList()),
                                           std::unique_ptr<PassedList>(createBitStatePassedList())};
    for (auto& l : lists) {
        Successor item{state({interval(1, 3)}), nullptr, nullptr};
        EXPECT_THROW(l->put(&item), Bug);
        EXPECT_THROW(l->add(keep(state({interval(1, 3)}))), Bug);
        l->clear();
    }
    // A store that no shared pointer owns is refused.
    CSS unowned(false, std::make_shared<base::DataAllocator>(),
                storage::createDiscreteStorage(sys.system, 1));
    const std::shared_ptr<CSS> alias(std::shared_ptr<void>(), &unowned);
    EXPECT_THROW(lists[0]->notify(COLOR_STATE_SET, &alias), std::bad_weak_ptr);
}

} // namespace
