// State keys: equality by value, a hash that agrees with it, and heterogeneous lookup without a copy.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "learning/learner_index.h"
#include "learning/state_key.h"

namespace {

// The vector dies when this returns; the key stays valid because copyOf copies the values.
StateKey key(std::vector<double> values) {
    return StateKey::copyOf(values.data(), values.size());
}

TEST(StateKey, EqualityAndHash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> a;
        std::vector<double> b;
        bool equal;
    };
    const Case cases[] = {
        {"same values", {1, 2, 3}, {1, 2, 3}, true},
        {"signed zeros compare equal", {0.0, -0.0}, {-0.0, 0.0}, true},
        {"different value", {1, 2}, {1, 3}, false},
        {"prefix", {1, 2}, {1, 2, 0}, false},
        {"NaN matches nothing, not even itself", {nan}, {nan}, false},
        {"empty keys", {}, {}, true},
    };
    StateKeyHash hash;
    StateKeyEqual equal;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StateKey a = key(c.a);
        const StateKey b = key(c.b);
        EXPECT_EQ(equal(a, b), c.equal);
        // Equal keys must hash alike, or a hash table would miss them. Unequal keys may collide,
        // so nothing is demanded of their hashes.
        if (c.equal) {
            EXPECT_EQ(hash(a), hash(b));
        }
    }
    EXPECT_EQ(hash(key({})), 0u);
    const std::vector<double> plain = {1.5, -2.0, 1e300};
    // Without a negative zero among the values, the hash is XXH3 over their raw bytes, here 24.
    EXPECT_EQ(hash(key(plain)), XXH3_64bits(plain.data(), plain.size() * sizeof(double)));
    // More values than the hash keeps on its stack, with a negative zero among them.
    std::vector<double> many(100, 1.0);
    // -0.0 and 0.0 differ in their sign bit, so hashing the raw bytes would separate two equal
    // keys. The zeros have to be made alike for long keys as well as short ones.
    many[50] = -0.0;
    std::vector<double> positive = many;
    positive[50] = 0.0;
    EXPECT_EQ(hash(key(many)), hash(key(positive)));
}

TEST(StateKey, GroupsByValueAndLooksUpThroughAView) {
    std::unordered_map<StateKey, int, StateKeyHash, StateKeyEqual> groups;
    groups.emplace(key({0.0}), 1);
    EXPECT_FALSE(groups.emplace(key({-0.0}), 2).second); // one group for both zeros
    const double probe[] = {-0.0};
    // Looks up with a view over the caller's array, so no owning key is built for the search.
    auto it = groups.find(StateKeyView(probe, 1));
    ASSERT_NE(it, groups.end());
    EXPECT_EQ(it->second, 1);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(groups.emplace(key({nan}), 3).second);
    EXPECT_TRUE(groups.emplace(key({nan}), 4).second); // every NaN key is a new group
    const double nanProbe[] = {nan};
    // A NaN key can be inserted but never found again, since it equals nothing. The final size of
    // 3 is one zero group and two NaN groups.
    EXPECT_EQ(groups.find(StateKeyView(nanProbe, 1)), groups.end());
    EXPECT_EQ(groups.size(), 3u);
}

TEST(StateKey, CopyOfOwnsItsValues) {
    double buffer[] = {4.0, 5.0};
    const StateKey copy = StateKey::copyOf(buffer, 2);
    buffer[0] = 9.0;
    EXPECT_EQ(copy.data()[0], 4.0);
    EXPECT_EQ(copy.size, 2u);
    // A length of 0 gives an empty key even though the pointer is not null.
    EXPECT_TRUE(StateKey::copyOf(buffer, 0).empty());
}

} // namespace

namespace {

TEST(LearnerIndex, PositionsFollowFirstUseAndKeysAreOwnedCopies) {
    LearnerIndex index;
    // The empty key is an ordinary key: absent at first (-1), then given position 0 on its first
    // insertion.
    EXPECT_EQ(index.find(StateKeyView()), -1);
    EXPECT_EQ(index.findOrInsert(StateKeyView()), 0u);
    std::vector<double> buffer = {1.0, 2.0};
    EXPECT_EQ(index.findOrInsert(StateKeyView(buffer.data(), 2)), 1u);
    EXPECT_EQ(index.findOrInsert(StateKeyView(buffer.data(), 1)), 2u); // a prefix is another key
    buffer[0] = 7.0;                                                   // the index kept its own copy
    EXPECT_EQ(index.keyAt(1).values[0], 1.0);
    // The buffer now holds {7, 2}, which was never inserted; the stored key is still {1, 2}.
    EXPECT_EQ(index.find(StateKeyView(buffer.data(), 2)), -1);
    const double zero[] = {-0.0, 0.0};
    const double negative[] = {0.0, -0.0};
    EXPECT_EQ(index.findOrInsert(StateKeyView(zero, 2)), 3u);
    EXPECT_EQ(index.find(StateKeyView(negative, 2)), 3);
    const double nan[] = {std::nan("")};
    // Each insertion of a NaN key takes a new position, 4 and then 5, so six positions are in use
    // before the loop below.
    EXPECT_EQ(index.findOrInsert(StateKeyView(nan, 1)), 4u);
    EXPECT_EQ(index.findOrInsert(StateKeyView(nan, 1)), 5u);
    EXPECT_EQ(index.find(StateKeyView(nan, 1)), -1);

    // Many keys of different lengths survive every growth of the table.
    for (int i = 0; i < 5000; ++i) {
        // Key i repeats the value i one to three times: i = 4 gives {4, 4} at position 6 + 4 = 10.
        // None of them equals an earlier key; {0} is shorter than the {0, 0} at position 3.
        const std::vector<double> k(size_t(1 + i % 3), double(i));
        EXPECT_EQ(index.findOrInsert(StateKeyView(k.data(), k.size())), uint64_t(6 + i));
    }
    // Taken before clear(), so the checks below also show that the copy shares no storage that
    // clearing the original would empty.
    LearnerIndex copy = index;
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.find(StateKeyView()), -1);
    for (int i = 0; i < 5000; i += 7) {
        const std::vector<double> k(size_t(1 + i % 3), double(i));
        EXPECT_EQ(copy.find(StateKeyView(k.data(), k.size())), int64_t(6 + i));
        const StateKeyView stored = copy.keyAt(uint64_t(6 + i));
        EXPECT_TRUE(sameFeatureValues(stored, StateKeyView(k.data(), k.size())));
    }
    // The six keys from the start plus the 5000 from the loop.
    EXPECT_EQ(copy.size(), 5006u);
}

} // namespace
