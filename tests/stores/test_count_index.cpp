// The index of kinds by keys of eight counts: every lookup and every query for the keys ordered with a probe
// answers as a walk over all filed kinds does, while kinds are filed one by one (through the waiting keys
// and each new layout of the runs) and after a whole build.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "stores/count_index.h"

namespace {

using storage::CountIndex;

uint32_t countAt(uint64_t key, int byte) {
    return uint32_t(key >> (8 * byte)) & 0xff;
}

bool ordered(uint64_t a, uint64_t b) {
    bool atMost = true, atLeast = true;
    for (int byte = 0; byte < 8; ++byte) {
        atMost = atMost && countAt(a, byte) <= countAt(b, byte);
        atLeast = atLeast && countAt(a, byte) >= countAt(b, byte);
    }
    return atMost || atLeast;
}

// Keys with counts in [0, range) per byte, mostly spread over one total as a search's summaries are, and
// some drawn again.
struct KeySource {
    std::mt19937_64 random;
    uint32_t range;
    std::vector<uint64_t> drawn;

    uint64_t next() {
        if (!drawn.empty() && random() % 5 == 0) return drawn[random() % drawn.size()];
        uint64_t key = 0;
        for (int byte = 0; byte < 8; ++byte) key |= uint64_t(random() % range) << (8 * byte);
        drawn.push_back(key);
        return key;
    }
};

// The brute-force answers over kinds 0..keys.size()-1.
void expectAgrees(const CountIndex& index, const std::vector<uint64_t>& keys, uint64_t probe, int step) {
    std::vector<uint32_t> expectedSame, expectedOrdered;
    for (uint32_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == probe)
            expectedSame.push_back(k);
        else if (ordered(keys[k], probe))
            expectedOrdered.push_back(k);
    }
    std::vector<uint32_t> same, others;
    index.ordered(probe, [&](uint32_t kind, bool sameKey) { (sameKey ? same : others).push_back(kind); });
    std::sort(others.begin(), others.end());
    ASSERT_EQ(others, expectedOrdered) << "step " << step;
    // Kinds of the probe's own key, newest first, as the lookup walks them too.
    std::reverse(expectedSame.begin(), expectedSame.end());
    ASSERT_EQ(same, expectedSame) << "step " << step;
    std::vector<uint32_t> found;
    for (uint32_t k = index.newest(probe); k != CountIndex::kNone; k = index.older(k)) found.push_back(k);
    ASSERT_EQ(found, expectedSame) << "step " << step;
}

struct Case {
    uint32_t range; // of each count
    int kinds;
};

TEST(CountIndex, AgreesWithEveryFiledKindWhileFilingAndAfterABuild) {
    // Narrow counts give many kinds per key and few keys; wide ones many keys, so that the runs are laid out
    // anew many times.
    const std::vector<Case> cases{{2, 300}, {4, 1500}, {33, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range);
        KeySource source{std::mt19937_64(c.range), c.range, {}};
        CountIndex index;
        EXPECT_TRUE(index.empty());
        std::vector<uint64_t> keys;
        for (int step = 0; step < c.kinds; ++step) {
            const uint64_t key = source.next();
            index.insert(key, uint32_t(keys.size()));
            keys.push_back(key);
            if (step % 7 == 0) expectAgrees(index, keys, source.next(), step);
            if (step % 11 == 0) expectAgrees(index, keys, key, step);
            if (testing::Test::HasFatalFailure()) return;
        }
        CountIndex whole;
        whole.build(keys);
        EXPECT_EQ(whole.keyCount(), index.keyCount());
        for (int probe = 0; probe < 200; ++probe) {
            expectAgrees(whole, keys, probe % 2 == 0 ? source.next() : keys[size_t(probe) * 13 % keys.size()],
                         probe);
            if (testing::Test::HasFatalFailure()) return;
        }
        whole.clear();
        EXPECT_TRUE(whole.empty());
        EXPECT_EQ(whole.newest(keys[0]), CountIndex::kNone);
    }
}

} // namespace
