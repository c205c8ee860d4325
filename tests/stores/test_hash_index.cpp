// The open-addressed index of the discrete storage, against a standard map.

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "stores/hash_index.h"

namespace {

TEST(HashIndex, RoomAndGrowth) {
    storage::HashIndex index(102400);
    EXPECT_EQ(index.capacity(), 262144u);
    storage::HashIndex small(3);
    EXPECT_EQ(small.capacity(), 16u);
    for (uint32_t k = 0; k < 13; ++k) {
        small.reserveOne();
        small.insert(k * 7919, k + 1);
    }
    EXPECT_EQ(small.capacity(), 32u);
    for (uint32_t k = 0; k < 13; ++k) ASSERT_EQ(*small.find(k * 7919), k + 1);
    EXPECT_EQ(small.find(5), nullptr);
}

// Keys whose probe runs overlap and wrap around the end of the table, inserted and erased at random.
TEST(HashIndex, MatchesAStandardMap) {
    std::mt19937 random(99);
    storage::HashIndex index(8);
    std::unordered_map<uint32_t, uint64_t> expected;
    for (int step = 0; step < 200000; ++step) {
        const uint32_t key = random() % 3000 * 65537u;
        if (random() % 3 != 0 && !expected.count(key)) {
            index.reserveOne();
            index.insert(key, step + 1);
            expected[key] = step + 1;
        } else {
            index.erase(key);
            expected.erase(key);
        }
        if (step % 997 == 0) {
            ASSERT_EQ(index.size(), expected.size());
            for (const auto& [k, v] : expected) ASSERT_EQ(*index.find(k), v);
        }
    }
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(65537u), nullptr);
}

} // namespace
