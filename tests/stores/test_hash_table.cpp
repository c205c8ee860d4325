// The intrusive hash table: bucketing by the top hash bits, growth, removal, bucket taking and iteration.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/exceptions.h"
#include "runtime/intrusive_hash_table.h"

namespace {

// Records are linked into the table by their own `next` field, so the tests own the nodes and
// compare addresses. The top bits of a hash pick the bucket, a new record goes to the head of its
// chain, and passing two records per bucket doubles the table. This helper walks the buckets in
// rising order and each chain from its head, which turns the whole layout into one list to
// compare.
std::vector<IntrusiveHashNode*> iterate(const IntrusiveHashTable& table) {
    std::vector<IntrusiveHashNode*> out;
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* r;
    while (it.next(r)) out.push_back(r);
    return out;
}

TEST(HashTable, EmptyTableAndExtremeHashes) {
    IntrusiveHashTable table;
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* r = nullptr;
    EXPECT_FALSE(it.next(r));
    IntrusiveHashNode zero{nullptr, 0}, ones{nullptr, 0xffffffffu};
    // The default table has 4096 buckets and so uses the top 12 bits. The larger hash goes in
    // first to show that iteration follows the buckets, not the insertions.
    table.insert(&ones);
    table.insert(&zero);
    EXPECT_EQ(table.bucket(0), &zero);
    EXPECT_EQ(table.bucket(4095), &ones);
    EXPECT_EQ(iterate(table), (std::vector<IntrusiveHashNode*>{&zero, &ones}));
}

TEST(HashTable, InitWithLog2) {
    IntrusiveHashTable table;
    table.initWithLog2(3);
    EXPECT_EQ(table.bucketCount, 8u);
    // The shift is 32 - 3 = 29, leaving the top three bits, and the limit is two records for each
    // of the 8 buckets. The hash 0xe0000000 below shifts down to 7.
    EXPECT_EQ(table.shift, 29u);
    EXPECT_EQ(table.growLimit, 16u);
    IntrusiveHashNode n{nullptr, 0xe0000000u};
    table.insert(&n);
    EXPECT_EQ(table.bucket(7), &n);
    // An edge case for the shift: 32 - 0 = 32, and shifting a 32-bit value by its full width is
    // undefined in C++.
    table.initWithLog2(0); // one bucket: every hash lands in it
    IntrusiveHashNode m{nullptr, 0xffffffffu};
    table.insert(&m);
    EXPECT_EQ(table.bucket(0), &m);
}

TEST(HashTable, GrowsAtThe8193rdInsertionSplittingByTheNextBit) {
    IntrusiveHashTable table;
    std::vector<IntrusiveHashNode> nodes(8193);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The multiplication spreads the numbers over the top bits, which alone choose the bucket.
        nodes[i].hash = static_cast<uint32_t>(i * 2654435761u);
        table.insert(&nodes[i]);
        if (i < 8192) {
            ASSERT_EQ(table.bucketCount, 4096u);
        }
    }
    EXPECT_EQ(table.bucketCount, 8192u);
    EXPECT_EQ(table.shift, 19u);
    EXPECT_EQ(table.growLimit, 16384u);
    EXPECT_EQ(table.count, 8193u);
    // 8192 buckets use 13 bits, so after the split each record must sit where its hash shifted by
    // 19 says.
    for (uint64_t b = 0; b < table.bucketCount; ++b)
        for (IntrusiveHashNode* n = table.bucket(b); n != nullptr; n = n->next) ASSERT_EQ(n->hash >> 19, b);
}

TEST(HashTable, GrowthReversesTheOrderOfMovedRecords) {
    IntrusiveHashTable table;
    table.initWithLog2(1); // grows past 4 records
    std::vector<IntrusiveHashNode> nodes(5);
    const uint32_t hashes[] = {0x00000000u, 0x10000000u, 0x20000000u, 0x30000000u, 0x40000000u};
    for (size_t i = 0; i < 5; ++i) {
        nodes[i].hash = hashes[i];
        table.insert(&nodes[i]);
    }
    // Old bucket 0 chain: 4 3 2 1 0; bit 30 sends 4 to bucket 1, the rest stay in bucket 0, reversed.
    EXPECT_EQ(table.bucketCount, 4u);
    EXPECT_EQ(iterate(table),
              (std::vector<IntrusiveHashNode*>{&nodes[0], &nodes[1], &nodes[2], &nodes[3], &nodes[4]}));
}

TEST(HashTable, EqualHashesAndRemoval) {
    IntrusiveHashTable table;
    IntrusiveHashNode a{nullptr, 77}, b{nullptr, 77}, c{nullptr, 77};
    table.insert(&a);
    table.insert(&b);
    table.insert(&c);
    EXPECT_EQ(iterate(table), (std::vector<IntrusiveHashNode*>{&c, &b, &a}));
    table.remove(&b);
    // Removal also clears the link of the record.
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(table.count, 2u);
    EXPECT_EQ(iterate(table), (std::vector<IntrusiveHashNode*>{&c, &a}));
    // A record that is not linked is refused instead of walking past the end of its chain.
    EXPECT_THROW(table.remove(&b), Bug);
    EXPECT_EQ(table.count, 2u);
}

TEST(HashTable, TakeBucketAndClear) {
    IntrusiveHashTable table;
    // Taking an empty bucket gives null and must leave the count at 0.
    EXPECT_EQ(table.takeBucket(5), nullptr);
    EXPECT_EQ(table.count, 0u);
    // With a shift of 20, the first two hashes fall in bucket 5, as the low bit plays no part, and
    // the third in bucket 6.
    IntrusiveHashNode a{nullptr, 5u << 20}, b{nullptr, (5u << 20) | 1}, c{nullptr, 6u << 20};
    table.insert(&a);
    table.insert(&b);
    table.insert(&c);
    // The chain comes back still linked, newest first, and the count drops by its length, from 3
    // to 1.
    IntrusiveHashNode* chain = table.takeBucket(5);
    EXPECT_EQ(chain, &b);
    EXPECT_EQ(chain->next, &a);
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(table.bucket(5), nullptr);
    table.clear();
    EXPECT_EQ(table.count, 0u);
    EXPECT_EQ(table.bucket(6), nullptr);
}

TEST(HashTable, IterateAndRemoveVisitsEveryRecordOnce) {
    IntrusiveHashTable table;
    std::vector<IntrusiveHashNode> nodes(20000);
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Only 7000 different hashes for 20000 records, so equal hashes share chains, and the
        // table has grown twice by the end.
        nodes[i].hash = static_cast<uint32_t>((i % 7000) * 2246822519u);
        table.insert(&nodes[i]);
    }
    std::set<IntrusiveHashNode*> seen;
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* r;
    while (it.next(r)) {
        ASSERT_TRUE(seen.insert(r).second);
        // Removing clears `next`, so the iterator must have read the following record before it
        // hands this one out.
        table.remove(r);
    }
    EXPECT_EQ(seen.size(), nodes.size());
    EXPECT_EQ(table.count, 0u);
    EXPECT_TRUE(iterate(table).empty());
}

} // namespace
