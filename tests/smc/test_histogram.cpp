// Histograms of a query's sample and the summary text of the histogram charts.
#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "smc/histogram.h"

namespace {

// The gap between 1 and the next double. It is the width expected for equal continuous values, and
// the factor 1 + epsilon2 is the smallest widening that keeps a maximum inside the last bucket.
const double epsilon2 = std::ldexp(1.0, -52);

// Both ends are included, hence the division by n - 1: n must be at least 2, since n = 1 would
// give 0/0. For example, spaced(16, 0, 10) steps by 2/3.
std::vector<double> spaced(size_t n, double from, double to) {
    std::vector<double> values;
    for (size_t i = 0; i < n; ++i)
        values.push_back(from + (to - from) * static_cast<double>(i) / double(n - 1));
    return values;
}

TEST(Histogram, BucketGeometry) {
    struct Case {
        const char* name;
        std::vector<double> values;
        bool continuous;
        // Zero leaves the choice to the histogram, here and in widthSetting.
        uint64_t countSetting;
        double widthSetting;
        double width;
        std::vector<double> buckets;
    };
    // With 16 values from 0 to 10 the width is 10/4 = 2.5, so 10 falls at index 4 and opens a
    // fifth bucket. Up to 10.5, a width of exactly 2.625 would also put the maximum at index 4;
    // one epsilon more keeps it at index 3. A count asked for integers is not binding either: 3
    // over 0 to 10 gives the whole width 3 and four buckets.
    const std::vector<Case> cases = {
        {"equal values, continuous, automatic", {2, 2, 2}, true, 0, 0, epsilon2, {3}},
        {"equal values, continuous, a width", {2, 2, 2}, true, 0, 0.5, 0.5, {3}},
        {"equal values, integers", {2, 2, 2}, false, 0, 0, 1, {3}},
        {"16 values up to a whole 10: a bucket of its own at the top",
         spaced(16, 0, 10),
         true,
         0,
         0,
         2.5,
         {4, 4, 4, 3, 1}},
        {"16 values up to 10.5: the maximum in the last bucket",
         spaced(16, 0, 10.5),
         true,
         0,
         0,
         2.625 * (1 + epsilon2),
         {4, 4, 4, 4}},
        {"a width above the range", {1, 2.5, 3}, true, 0, 3, 3, {3}},
        {"integers, three buckets asked", spaced(11, 0, 10), false, 3, 0, 3, {3, 3, 3, 2}},
        {"integers 0 and 1", {0, 1, 1}, false, 0, 0, 1, {1, 2}},
        {"a width and a count: the width decides", spaced(11, 0, 10), true, 7, 5, 5, {5, 5, 1}},
        {"one bucket asked, whole maximum: it spans the sample", {1, 2, 4}, true, 1, 0, 3, {3}},
        {"one bucket asked, whole maximum, no range", {4, 4}, true, 1, 0, epsilon2, {2}},
        {"one bucket asked, maximum not whole", {1, 2, 4.5}, true, 1, 0, 3.5 * (1 + epsilon2), {3}},
        {"two buckets asked, whole maximum", {0, 1, 2}, true, 2, 0, 2, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrequencyData data;
        // Two more runs than values are reported, so that the remaining count below differs from
        // 0.
        buildHistogram(data, c.continuous, c.countSetting, c.widthSetting, c.values, c.values.size() + 2,
                       "x");
        // Compared exactly, because a tolerance would hide the one-epsilon widening.
        EXPECT_EQ(data.width, c.width);
        EXPECT_EQ(data.buckets, c.buckets);
        // The count is that of the buckets built, not the one asked for: width 5 with a setting of
        // 7 gives 3.
        EXPECT_EQ(data.count, c.buckets.size());
        EXPECT_EQ(data.runs, c.values.size() + 2);
        EXPECT_EQ(data.remaining, 2u);
        EXPECT_EQ(data.label, "x");
        EXPECT_EQ(data.values, c.values);
        EXPECT_TRUE(data.hasHistogram());
        double largest = 0;
        for (double b : c.buckets) largest = std::max(largest, b);
        EXPECT_EQ(data.maxCount, static_cast<uint64_t>(largest));
    }
}

TEST(Histogram, ExtremesMeanAndEmptySamples) {
    FrequencyData data;
    // The values are unsorted, so the extremes cannot be read off the ends; the mean is 12/4.
    buildHistogram(data, true, 0, 0, {3, 1, 2, 6}, 4, "t");
    EXPECT_EQ(data.min, 1);
    EXPECT_EQ(data.max, 6);
    EXPECT_EQ(data.mean, 3);
    // An empty sample leaves the record as it was.
    buildHistogram(data, false, 0, 0, {}, 10, "other");
    EXPECT_EQ(data.label, "t");
    EXPECT_EQ(data.runs, 4u);
    FrequencyData empty;
    buildHistogram(empty, true, 0, 0, {}, 10, "other");
    EXPECT_FALSE(empty.hasHistogram());
    // The label a fresh record starts with: the call returned without writing its own.
    EXPECT_EQ(empty.label, "values");
}

TEST(Histogram, NarrowSettingsAreWidened) {
    // 10^10 buckets of width 1e-9 are asked for; the histogram keeps 10^6 and says so in its width.
    FrequencyData data;
    buildHistogram(data, true, 0, 1e-9, spaced(100, 0, 10), 100, "t");
    EXPECT_EQ(data.count, kMaxHistogramBuckets);
    EXPECT_EQ(data.buckets.size(), kMaxHistogramBuckets);
    // One bucket is set aside for the whole maximum, so the range is divided by one less than the
    // cap.
    EXPECT_EQ(data.width, 10.0 / double(kMaxHistogramBuckets - 1));
    EXPECT_EQ(data.buckets.back(), 1) << "the whole maximum has its own bucket";
    FrequencyData integers;
    buildHistogram(integers, false, 0, 1e-9, {0, 1e12}, 2, "steps");
    // Not an equality, since a width kept whole can need fewer buckets than the cap.
    EXPECT_LE(integers.count, kMaxHistogramBuckets);
    EXPECT_EQ(integers.width, std::floor(integers.width));
    // One value at each end: the last bucket is in use, not an empty one past the maximum.
    EXPECT_EQ(integers.buckets.front() + integers.buckets.back(), 2);
    FrequencyData counted;
    // The cap holds for a count asked directly as well, here 2^40.
    buildHistogram(counted, true, uint64_t(1) << 40, 0, {0, 1, 2}, 3, "t");
    EXPECT_EQ(counted.count, kMaxHistogramBuckets);
}

TEST(Histogram, Summary) {
    // {1, 2, 3, 4} as integers: 2 buckets of width 2; the mean's 95% half-width is q·sqrt(5/12) = 2.054,
    // so 3 significant digits follow.
    FrequencyData data;
    buildHistogram(data, false, 0, 0, {1, 2, 3, 4}, 4, "steps");
    // The squared deviations from 2.5 add up to 5, so the sample variance is 5/3 and that of the
    // mean 5/12. The quantile has 4 - 1 degrees of freedom and leaves 2.5% in the upper tail.
    const double h = boost::math::quantile(boost::math::complement(boost::math::students_t(3), 0.025)) *
                     std::sqrt(5.0 / 12);
    ASSERT_NEAR(h, 2.054, 1e-3);
    EXPECT_EQ(describeSample(data, 0.05, 0.01),
              "Parameters: \u03b1=0.05, \u03b5=0.01, bucket width=2, bucket count=2\n"
              "Runs: 4 in total, 4 (100%) displayed, 0 (0%) remaining\n"
              "Displayed sample set: { 1, 2, 3, 4 }\n"
              "Mean estimate of displayed sample: 2.5 \u00b1 2.05 (95% CI)");
    // Level 0: no parameters and no estimate of the mean, 15 digits.
    EXPECT_EQ(
        describeSample(data, 0, 0.01),
        "Runs: 4 in total, 4 (100%) displayed, 0 (0%) remaining\nDisplayed sample set: { 1, 2, 3, 4 }\n");

    struct Case {
        const char* name;
        std::vector<double> values;
        uint64_t runs;
        std::string expected;
    };
    // Four values were listed one by one above, while six are reduced to their span. The value 0.1
    // also shows the effect of 15 digits: 17 would print 0.10000000000000001.
    const std::vector<Case> cases = {
        {"one value: the set and no estimate",
         {0.1},
         1,
         "Runs: 1 in total, 1 (100%) displayed, 0 (0%) remaining\nDisplayed sample set: { 0.1 }\n"},
        {"six values: the span",
         {1, 2, 3, 4, 5, 6},
         6,
         "Runs: 6 in total, 6 (100%) displayed, 0 (0%) remaining\nSpan of displayed sample: [1, 6]\n"},
        {"a quarter remaining", std::vector<double>(150, 7), 200,
         "Runs: 200 in total, 150 (75%) displayed, 50 (25%) remaining\nSpan of displayed sample: [7, 7]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrequencyData d;
        buildHistogram(d, true, 0, 0, c.values, c.runs, "t");
        EXPECT_EQ(describeSample(d, 0, 0.05), c.expected);
    }
    // Equal values: an interval of no width and the estimate "≈".
    FrequencyData equal;
    buildHistogram(equal, true, 0, 0, {0, 0}, 2, "t");
    const std::string text = describeSample(equal, 0.05, 0.05);
    // The search is case-sensitive, so it skips "displayed" in the line of runs and starts at the
    // sample set.
    EXPECT_EQ(text.substr(text.find("Displayed")),
              "Displayed sample set: { 0, 0 }\nMean estimate of displayed sample: \u2248 0");
}

TEST(Histogram, SummaryDigitsFollowTheInterval) {
    // A mean of 1000 known to about ±0.1 shows 7 digits: log10(1000) - log10(0.1) + 3.
    std::vector<double> values;
    // 200 values lie 1 above the centre and 200 below, so the deviation is about 1 and the
    // half-width about 1.97/20 = 0.098.
    for (int i = 0; i < 400; ++i) values.push_back(1000.123456789 + (i % 2 == 0 ? 1 : -1));
    FrequencyData data;
    buildHistogram(data, true, 0, 0, values, 400, "t");
    const std::string text = describeSample(data, 0.05, 0.05);
    // The ends of the span are rounded to the same 7 digits as the mean: 999.123456789 becomes
    // 999.1235 and 1001.123456789 becomes 1001.123.
    EXPECT_NE(text.find("Span of displayed sample: [999.1235, 1001.123]\n"), std::string::npos) << text;
}

} // namespace
