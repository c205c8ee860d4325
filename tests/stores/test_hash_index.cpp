// The open-addressed index of the discrete storage, against a standard map.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <unordered_map>

#include "stores/hash_index.h"

#if !defined(__SANITIZE_ADDRESS__)
// Array allocations of this program fail while this is set, so that a growth that gets no table is seen.
// The address sanitizer ends the process instead of failing an allocation; there the test is skipped.
static bool hashIndexArraysFail = false;

void* operator new[](std::size_t size) {
    if (hashIndexArraysFail) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#endif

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

// A growth that cannot allocate its table leaves the index whole: what it held is found and released.
TEST(HashIndex, AGrowthThatGetsNoMemoryLeavesTheIndexAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process when an allocation fails";
#else
    storage::HashIndex index(3);
    for (uint32_t k = 0; k < 12; ++k) {
        index.reserveOne();
        index.insert(k * 7919, k + 1);
    }
    hashIndexArraysFail = true;
    EXPECT_THROW(index.reserveOne(), std::bad_alloc);
    hashIndexArraysFail = false;
    EXPECT_EQ(index.capacity(), 16u);
    EXPECT_EQ(index.size(), 12u);
    for (uint32_t k = 0; k < 12; ++k) ASSERT_EQ(*index.find(k * 7919), k + 1);
    index.erase(0);
    EXPECT_EQ(index.find(0), nullptr);
    index.reserveOne();
    index.insert(5, 99);
    EXPECT_EQ(*index.find(5), 99u);
#endif
}

} // namespace
