// Sample filters: the bounded heap, the frontier sweep, and the splitting filters that grow split clouds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "learning/sample_filters.h"
#include "tests/learning/doubles.h"

namespace {

using ltest::Actions;

StateKey point(std::vector<double> values) {
    return StateKey::copyOf(values.data(), values.size());
}

std::vector<double> scores(const FilterBase& filter) {
    std::vector<double> s;
    for (const FilterSample& sample : filter.samples()) s.push_back(sample.score);
    return s;
}

TEST(HeapFilter, KeepsTheBestSamplesSorted) {
    struct Case {
        const char* name;
        bool minimize;
        std::vector<double> offers;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"maximising", false, {5, 7, 6}, {7, 6, 5}},
        {"a worse offer is dropped when full", false, {5, 7, 6, 4}, {7, 6, 5}},
        {"an equal offer replaces the worst", false, {5, 7, 6, 5}, {7, 6, 5}},
        {"minimising", true, {5, 7, 6, 1, 9}, {1, 5, 6}},
        {"NaN is worse than every score", true, {std::nan(""), 3, 2, 4}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeapFilter filter;
        for (double s : c.offers) filter.add(point({}), nullptr, s, 3, c.minimize);
        EXPECT_EQ(scores(filter), c.kept);
        EXPECT_EQ(filter.getOffered(), c.offers.size());
    }

    // The equal offer goes in front of the sample it ties with: the old 5 is the one removed.
    Actions a(2);
    HeapFilter filter;
    for (double s : {5.0, 7.0, 6.0}) filter.add(point({}), a[0], s, 3, false);
    filter.add(point({}), a[1], 5.0, 3, false);
    EXPECT_EQ(filter.samples().back().action, a[1]);

    HeapFilter none;
    none.add(point({}), nullptr, 1.0, 0, false);
    EXPECT_TRUE(none.samples().empty());
}

TEST(HeapFilter, PruneKeepsHalfOfWhatWasOffered) {
    HeapFilter filter;
    for (int i = 0; i < 9; ++i) filter.add(point({}), nullptr, i, 100, false);
    filter.prune(1, false); // the capacity is not what prunes
    EXPECT_EQ(scores(filter), (std::vector<double>{8, 7, 6, 5}));
    filter.prune(100, false);
    EXPECT_EQ(filter.samples().size(), 4u); // offered stays 9
}

TEST(SweepFilter, ScoresRelativeToTheDominatingFrontier) {
    struct Case {
        const char* name;
        bool minimize;
        std::vector<std::pair<std::vector<double>, double>> samples; // point, score
        uint64_t capacity;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {"one point, scores 3 and 5", true, {{{1, 1}, 5}, {{1, 1}, 3}}, 10, {0, 2}},
        {"undominated samples score 0, whatever their score", true, {{{0, 5}, 9}, {{5, 0}, 1}}, 10, {0, 0}},
        {"dominated by the better of two frontier samples",
         true,
         {{{0, 1}, 4}, {{1, 0}, 2}, {{2, 2}, 10}},
         10,
         {0, 0, 8}},
        {"a dominated sample keeps its own score when it is the best",
         true,
         {{{0}, 4}, {{1}, 2}},
         10,
         {0, 0}},
        {"maximising subtracts the best (largest) score", false, {{{1}, 5}, {{2}, 3}}, 10, {0, -2}},
        {"a point of length 0 is dominated by every frontier sample", true, {{{3}, 1}, {{}, 4}}, 10, {0, 3}},
        {"capacity keeps the best", true, {{{1}, 1}, {{2}, 7}, {{3}, 4}}, 2, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepFilter filter;
        for (const auto& [p, s] : c.samples) filter.add(point(p), nullptr, s, 0, c.minimize);
        filter.prune(c.capacity, c.minimize);
        EXPECT_EQ(scores(filter), c.kept);
    }
}

// A split tree of heap filters over the key's split cloud.
template <class F> struct SplitSetup {
    SplitCloud cloud;
    SplitFilter<F> root;
    Actions a{2};
    // n samples, action 0 below x = 5 and action 1 above, on coordinate `var` of a 2-point.
    void offer(int n, size_t var, double span = 10.0) {
        for (int i = 0; i < n; ++i) {
            std::vector<double> p = {0.0, 0.0};
            p[var] = span * (i + 0.5) / n;
            root.addRouted(&cloud, point(p), p[var] < span / 2 ? a[0] : a[1], 1.0, 1000, false);
        }
    }
};

TEST(SplitFilter, SplitsOnlyBeyondTwentySamplesAndAWideEnoughSpan) {
    struct Case {
        const char* name;
        int samples;
        double span;
        bool splits;
    };
    const Case cases[] = {
        {"20 samples never split", 20, 10.0, false},
        {"21 samples may", 21, 10.0, true},
        {"a span below 0.5 is never chosen", 40, 0.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sweep keeps every sample up to the capacity, so the counts are the ones offered.
        SplitSetup<SweepFilter> s;
        s.offer(c.samples, 1, c.span);
        EXPECT_EQ(s.root.trySplit(1000, false), c.splits);
        EXPECT_EQ(s.cloud.isLeaf(), !c.splits);
        if (!c.splits) {
            EXPECT_FALSE(s.cloud.getWeights().empty()); // trained instead
            continue;
        }
        EXPECT_EQ(s.cloud.getVar(), 1u);
        const double lo = c.span * 0.5 / c.samples;
        const double hi = c.span * (c.samples - 0.5) / c.samples;
        EXPECT_DOUBLE_EQ(s.cloud.getBound(), lo + (hi - lo) * 0.5);
        EXPECT_TRUE(s.root.samples().empty());
        EXPECT_EQ(s.root.getLow()->getNode(), s.cloud.getLow());
        // Both new leaves weigh every action of the old leaf at least 1.
        for (SplitCloud* leaf : {s.cloud.getLow(), s.cloud.getHigh()}) {
            ASSERT_EQ(leaf->getWeights().size(), 2u);
            for (const auto& w : leaf->getWeights()) EXPECT_GE(w.second, 1.0);
        }
        EXPECT_EQ(s.cloud.getLow()->getWeights()[0].second, 11.0); // 10 of action 0 below, plus 1
    }

    // The heap form prunes to half of what was offered first, and starts counting again after a split.
    SplitSetup<HeapFilter> heap;
    heap.offer(60, 1);
    ASSERT_TRUE(heap.root.trySplit(1000, false));
    EXPECT_EQ(heap.root.getOffered(), 0u);
    EXPECT_TRUE(heap.root.samples().empty());
}

TEST(SplitFilter, RoutesSurveysAndPrunesTheTree) {
    SplitSetup<SweepFilter> s;
    s.offer(30, 0);
    ASSERT_TRUE(s.root.trySplit(1000, false));
    EXPECT_FALSE(s.root.trySplit(1000, false)); // an inner filter trains instead
    // New samples go to the leaf their point falls in; equality goes high.
    const double bound = s.cloud.getBound();
    s.root.addRouted(&s.cloud, point({bound, 0}), s.a[1], 1.0, 1000, false);
    s.root.addRouted(&s.cloud, point({bound - 1, 0}), s.a[0], 1.0, 1000, false);
    s.root.addRouted(&s.cloud, point({bound - 2, 0}), s.a[1], 1.0, 1000, false);
    EXPECT_EQ(s.root.getHigh()->samples().size(), 1u);
    EXPECT_EQ(s.root.getLow()->samples().size(), 2u);
    EXPECT_TRUE(s.root.samples().empty());

    SplitFilter<SweepFilter>::Survey survey;
    s.root.surveyLeaves(survey, &s.cloud);
    ASSERT_EQ(survey.size(), 2u);
    EXPECT_EQ(survey[0].second, s.root.getLow());
    EXPECT_EQ(survey[0].first, 1u); // the low leaf leads with action 0; one sample disagrees
    EXPECT_EQ(survey[1].first, 0u); // the high leaf leads with action 1
    s.root.prune(1, false);
    EXPECT_EQ(s.root.getLow()->samples().size(), 1u);

    // A point without the split coordinate has no leaf: it is dropped, nothing is read past its end.
    s.root.addRouted(&s.cloud, point({}), s.a[0], 1.0, 1000, false);
    EXPECT_EQ(s.root.getLow()->samples().size() + s.root.getHigh()->samples().size(), 2u);
    // A cloud that lost its splits (the strategy was replaced) makes the filter a leaf again.
    SplitCloud fresh;
    s.root.addRouted(&fresh, point({1, 0}), s.a[0], 1.0, 1000, false);
    EXPECT_TRUE(s.root.isLeaf());
    EXPECT_EQ(s.root.samples().size(), 1u);
}

TEST(SplitFilter, LeavesThatDoNotVaryTrainInsteadOfBeingListed) {
    SplitSetup<HeapFilter> s;
    for (int i = 0; i < 30; ++i) s.root.addRouted(&s.cloud, point({2, 2}), s.a[0], 1.0, 1000, false);
    SplitFilter<HeapFilter>::Survey survey;
    s.root.surveyLeaves(survey, &s.cloud);
    EXPECT_TRUE(survey.empty());
    EXPECT_EQ(s.cloud.getWeights().size(), 1u);
    SplitFilter<HeapFilter> empty;
    empty.surveyLeaves(survey, &s.cloud);
    ASSERT_EQ(survey.size(), 1u); // a leaf without samples is listed with count 0
    EXPECT_EQ(survey[0].first, 0u);
}

TEST(SplitFilter, TiesBetweenCoordinatesAreDrawnFromTheCLibrary) {
    // Two coordinates that separate the actions equally well: the choice follows rand().
    std::vector<uint64_t> chosen;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::srand(seed);
        SplitSetup<SweepFilter> s;
        for (int i = 0; i < 40; ++i) {
            const double v = 10.0 * (i + 0.5) / 40;
            s.root.addRouted(&s.cloud, point({v, v}), v < 5 ? s.a[0] : s.a[1], 1.0, 1000, false);
        }
        ASSERT_TRUE(s.root.trySplit(1000, false));
        chosen.push_back(s.cloud.getVar());
    }
    EXPECT_NE(std::count(chosen.begin(), chosen.end(), 0u), 0);
    EXPECT_NE(std::count(chosen.begin(), chosen.end(), 1u), 0);
}

} // namespace
