/*
 * Checks insertion, union and intersection on sorted sets of closed intervals, with uint32_t,
 * int32_t and double as values. Tables cover the edges: neighbours that touch, reversed input,
 * empty sets and the largest values of a type. Random runs then repeat the operations beside a
 * 64-bit bitset, which serves as a simple model of the same values. Results are compared as whole
 * sets, so having the right values is not enough: neighbours must also be merged into one
 * interval.
 */
#include "common/intervals.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The ends of the types matter because adding 1 to find the next neighbour would overflow there.
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr uint32_t kUintMax = std::numeric_limits<uint32_t>::max();

// Both ends of an interval belong to it, so {2, 2} holds one value.
struct UnsignedInsertCase {
    const char* name;
    IntervalSet<uint32_t> set;
    Interval<uint32_t> interval;
    IntervalSet<uint32_t> expected;
};

TEST(IntervalsTest, InsertUnsigned) {
    // Whole numbers join when one end plus 1 is the other's start: 5 to 7 links 1 to 4 with 8 to
    // 9, as 4 + 1 = 5 and 7 + 1 = 8. A reversed interval counts as empty and changes nothing. An
    // interval at the maximum must not join one at 0, which would happen if the maximum plus 1
    // wrapped round.
    const std::vector<UnsignedInsertCase> cases = {
        {"both neighbours adjacent", {{1, 4}, {8, 9}}, {5, 7}, {{1, 9}}},
        {"reversed interval", {{1, 4}}, {2, 1}, {{1, 4}}},
        {"into empty", {}, {3, 5}, {{3, 5}}},
        {"before first with gap", {{5, 6}}, {1, 3}, {{1, 3}, {5, 6}}},
        {"before first adjacent", {{5, 6}}, {1, 4}, {{1, 6}}},
        {"after last with gap", {{1, 2}}, {4, 5}, {{1, 2}, {4, 5}}},
        {"after last adjacent", {{1, 2}}, {3, 5}, {{1, 5}}},
        {"between with gaps", {{1, 2}, {10, 12}}, {5, 6}, {{1, 2}, {5, 6}, {10, 12}}},
        {"adjacent to next only", {{1, 2}, {10, 12}}, {5, 9}, {{1, 2}, {5, 12}}},
        {"inside one", {{1, 10}}, {3, 4}, {{1, 10}}},
        {"covers several", {{1, 2}, {4, 5}, {7, 8}, {20, 21}}, {0, 9}, {{0, 9}, {20, 21}}},
        {"same lower end as second", {{1, 2}, {5, 6}, {9, 9}}, {5, 8}, {{1, 2}, {5, 9}}},
        {"single point between", {{1, 1}, {3, 3}}, {2, 2}, {{1, 3}}},
        {"maximum adjacent",
         {{0, 0}, {kUintMax, kUintMax}},
         {kUintMax - 2, kUintMax - 1},
         {{0, 0}, {kUintMax - 2, kUintMax}}},
        {"at maximum, no wrap to 0", {{0, 0}}, {kUintMax, kUintMax}, {{0, 0}, {kUintMax, kUintMax}}},
        {"into set ending at maximum",
         {{kUintMax - 1, kUintMax}},
         {0, 1},
         {{0, 1}, {kUintMax - 1, kUintMax}}},
        {"whole range", {{5, 6}, {kUintMax, kUintMax}}, {0, kUintMax}, {{0, kUintMax}}},
    };
    for (const auto& c : cases) {
        // insertInterval changes its set in place, so it works on a copy of the constant row.
        IntervalSet<uint32_t> set = c.set;
        insertInterval(set, c.interval);
        EXPECT_EQ(set, c.expected) << c.name;
    }
}

TEST(IntervalsTest, InsertDouble) {
    const double y = 1.0;
    // The smallest double above 1. No double lies between y and x, so intervals ending at y and
    // starting at x are adjacent and must join. One step further up, x itself is missing from the
    // set and the two stay apart.
    const double x = std::nextafter(y, kInf);
    struct Case {
        const char* name;
        IntervalSet<double> set;
        Interval<double> interval;
        IntervalSet<double> expected;
    };
    const std::vector<Case> cases = {
        {"touching end", {{0, 1.5}}, {1.5, 2}, {{0, 2}}},
        {"next double above", {{0, y}}, {x, 3}, {{0, 3}}},
        {"two doubles above stays apart",
         {{0, y}},
         {std::nextafter(x, kInf), 3},
         {{0, y}, {std::nextafter(x, kInf), 3}}},
        {"next double below the next interval",
         {{0, 1}, {3, 4}},
         {2, std::nextafter(3.0, 0.0)},
         {{0, 1}, {2, 4}}},
        {"reversed", {{0, 1}}, {2, 1}, {{0, 1}}},
        {"up to infinity", {{0, 1}, {5, 6}}, {2, kInf}, {{0, 1}, {2, kInf}}},
    };
    for (const auto& c : cases) {
        IntervalSet<double> set = c.set;
        insertInterval(set, c.interval);
        EXPECT_EQ(set, c.expected) << c.name;
    }
}

TEST(IntervalsTest, UnionSigned) {
    struct Case {
        const char* name;
        IntervalSet<int32_t> set;
        IntervalSet<int32_t> other;
        IntervalSet<int32_t> expected;
    };
    // In the chain row, 2 meets 3, 5 meets 6 and 7 meets 8, so pieces taken in turn from both sets
    // form 1 to 8. The value 21 is in neither set, which keeps 20 apart from 22 to 30.
    const std::vector<Case> cases = {
        {"adjacent", {{1, 2}}, {{3, 3}}, {{1, 3}}},
        {"gap", {{1, 2}}, {{4, 5}}, {{1, 2}, {4, 5}}},
        {"gap, other first", {{4, 5}}, {{1, 2}}, {{1, 2}, {4, 5}}},
        {"empty set", {}, {{1, 2}, {7, 9}}, {{1, 2}, {7, 9}}},
        {"empty other", {{1, 2}}, {}, {{1, 2}}},
        {"chain across both",
         {{1, 2}, {6, 7}, {20, 20}},
         {{3, 5}, {8, 8}, {22, 30}},
         {{1, 8}, {20, 20}, {22, 30}}},
        {"equal lower ends", {{1, 4}}, {{1, 9}}, {{1, 9}}},
        {"negative", {{-5, -3}}, {{-2, 0}, {2, 2}}, {{-5, 0}, {2, 2}}},
        {"maximum, no wrap",
         {{kIntMin, kIntMin}},
         {{kIntMax, kIntMax}},
         {{kIntMin, kIntMin}, {kIntMax, kIntMax}}},
        {"adjacent at maximum", {{kIntMax, kIntMax}}, {{kIntMax - 1, kIntMax - 1}}, {{kIntMax - 1, kIntMax}}},
        {"contains later ones up to maximum", {{0, kIntMax}}, {{5, 5}, {kIntMax, kIntMax}}, {{0, kIntMax}}},
        {"one contains the rest", {{0, 100}}, {{1, 2}, {5, 6}, {99, 101}}, {{0, 101}}},
    };
    for (const auto& c : cases) {
        IntervalSet<int32_t> set = c.set;
        const IntervalSet<int32_t> other = c.other;
        unionIntervals(set, other);
        EXPECT_EQ(set, c.expected) << c.name;
        // The second operand must come out of the union unchanged.
        EXPECT_EQ(other, c.other) << c.name;
    }
}

// Random operations on values 0..63, checked against a bitset: the set must hold exactly the same values
// and stay sorted, disjoint and non-adjacent.
template <class T> void expectMatches(const IntervalSet<T>& set, const std::bitset<64>& model, int step) {
    std::bitset<64> seen;
    for (size_t i = 0; i < set.size(); ++i) {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
        ASSERT_LE(set[i].first, set[i].second) << "step " << step;
        if (i > 0) {
            // There must be at least one missing value between neighbours: after an interval
            // ending at 4 the next may start at 6, not at 5. The sum is taken in 64 bits so that
            // it cannot overflow at the largest value of T.
            ASSERT_GT(int64_t(set[i].first), int64_t(set[i - 1].second) + 1) << "step " << step;
        }
        // bitset::set throws std::out_of_range for positions above 63, so a value outside the
        // model cannot slip through unnoticed.
        for (int64_t v = set[i].first; v <= int64_t(set[i].second); ++v) seen.set(size_t(v));
    }
    ASSERT_EQ(seen, model) << "step " << step;
}

TEST(IntervalsTest, RandomAgainstBitset) {
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 63);
    std::uniform_int_distribution<int> length(0, 6);
    for (int round = 0; round < 200; ++round) {
        IntervalSet<uint32_t> inserted;
        IntervalSet<int32_t> joined;
        std::bitset<64> model;
        for (int step = 0; step < 12; ++step) {
            int lo = value(rng);
            // Cut off at 63 to stay inside the bitset: a start of 60 with length 6 gives 60 to 63.
            int hi = std::min(63, lo + length(rng));
            insertInterval(inserted, {uint32_t(lo), uint32_t(hi)});
            IntervalSet<int32_t> other;
            std::bitset<64> add;
            for (int v = lo; v <= hi; ++v) add.set(size_t(v));
            // A second, normalised set to unite with: built from the bitset itself.
            for (int v = 0; v < 64;) {
                if (!add[size_t(v)]) {
                    ++v;
                    continue;
                }
                // Extends w to the last set bit of the run that starts at v. The bound on w + 1 is
                // tested first, so the bitset is not read past its end.
                int w = v;
                while (w + 1 < 64 && add[size_t(w + 1)]) ++w;
                other.emplace_back(v, w);
                // Continues behind the run. The bit at w + 1 is clear or past the end, so the
                // intervals built here are not adjacent.
                v = w + 1;
            }
            unionIntervals(joined, other);
            model |= add;
            // The same values go through insertInterval and unionIntervals, and both sets must
            // match the one model after each step.
            expectMatches(inserted, model, step);
            expectMatches(joined, model, step);
        }
    }
}

// Intersections of sparse and dense sets, where either side skips runs of the other's intervals.
TEST(IntervalsTest, IntersectionAgainstBitset) {
    std::mt19937 rng(11);
    // The density is a percentage for each of the 64 values. The generator is captured by
    // reference, so successive calls continue its sequence and give different sets.
    const auto randomSet = [&](int density) {
        std::bitset<64> bits;
        for (int v = 0; v < 64; ++v)
            if (int(rng() % 100) < density) bits.set(size_t(v));
        IntervalSet<int32_t> set;
        for (int v = 0; v < 64; ++v) {
            if (!bits[size_t(v)]) continue;
            // Extends the last interval when v follows it directly, otherwise starts a new one:
            // the bits 3, 4 and 6 give {3, 4} and {6, 6}.
            if (!set.empty() && set.back().second == v - 1)
                set.back().second = v;
            else
                set.emplace_back(v, v);
        }
        return std::make_pair(set, bits);
    };
    for (int round = 0; round < 300; ++round) {
        // The rounds take turns: 5 against 70 percent, 50 against 5, then 50 against 70, so each
        // side is the sparse one in some rounds.
        const auto [a, bitsA] = randomSet(round % 3 == 0 ? 5 : 50);
        const auto [b, bitsB] = randomSet(round % 3 == 1 ? 5 : 70);
        expectMatches(intersectIntervals(a, b), bitsA & bitsB, round);
        // Swapping the operands must give the same values.
        expectMatches(intersectIntervals(b, a), bitsA & bitsB, round);
    }
}

TEST(IntervalsTest, UnsignedIndexSets) {
    // One value at a time into a set with a gap: alone, then joined to the left, then closing the gap.
    IntervalSet<uint32_t> set = {{1, 3}, {7, 9}};
    // 5 touches neither neighbour, since 4 and 6 are missing. 4 then links 3 with 5, and 6 links 5
    // with 7.
    const IntervalSet<uint32_t> steps[] = {{{1, 3}, {5, 5}, {7, 9}}, {{1, 5}, {7, 9}}, {{1, 9}}};
    const uint32_t values[] = {5, 4, 6};
    for (size_t k = 0; k < 3; ++k) {
        insertInterval(set, {values[k], values[k]});
        EXPECT_EQ(set, steps[k]) << values[k];
    }
    struct Case {
        IntervalSet<uint32_t> set, other, expected;
    };
    // In the last row the maximum is joined from below, while 0 stays a separate interval.
    const Case cases[] = {
        {{{1, 3}}, {{4, 6}, {9, 9}}, {{1, 6}, {9, 9}}},
        {{{5, 7}}, {{1, 2}}, {{1, 2}, {5, 7}}},
        {{}, {{2, 2}}, {{2, 2}}},
        {{{0, 0}, {kUintMax, kUintMax}}, {{kUintMax - 1, kUintMax - 1}}, {{0, 0}, {kUintMax - 1, kUintMax}}},
    };
    for (const Case& c : cases) {
        IntervalSet<uint32_t> u = c.set;
        unionIntervals(u, c.other);
        EXPECT_EQ(u, c.expected);
    }
}

} // namespace
