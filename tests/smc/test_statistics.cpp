// The statistics behind estimates, tests and summaries. Expected values come from the closed forms of the
// rules or from Boost.Math's own distributions, by a different road than the code under test takes.
#include <gtest/gtest.h>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/statistical_hooks.h"
#include "common/exceptions.h"
#include "smc/statistical_checker.h"
#include "smc/statistics.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const uint64_t saturated = std::numeric_limits<uint64_t>::max();

std::string thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nothing thrown";
}

TEST(Statistics, PlannedRuns) {
    struct Case {
        double epsilon, alpha;
        uint64_t runs;
    };
    const Case cases[] = {
        {0.05, 0.05, 389},    {0.01, 0.05, 9708},   {0.05, 0.01, 558}, {1, 1, 1},
        {0, 0.05, saturated}, {0.05, 0, saturated}, {0, 0, saturated},
    };
    for (const Case& c : cases)
        EXPECT_EQ(smcRunCount(c.epsilon, c.alpha), c.runs) << c.epsilon << " " << c.alpha;
}

TEST(Statistics, MeanVarianceAndExtremes) {
    const auto [mean, variance] = meanVariance({1, 2, 3, 4});
    EXPECT_EQ(mean, 2.5);
    EXPECT_DOUBLE_EQ(variance, 5.0 / 3);
    EXPECT_EQ(thrown([] { meanVariance({5}); }),
              "not enough samples to estimate variance (require at least 2)");
    // Compensated: the small terms are not lost next to the large ones.
    std::vector<double> spread(1000, 1e-3);
    spread.front() = 1e16;
    EXPECT_EQ(sampleMean(spread), (1e16 + 999 * 1e-3) / 1000);
    // Durations recorded as the largest double (runs that ended with an infinite delay) have a finite mean.
    const double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(sampleMean(std::vector<double>(72, largest)), largest);
    EXPECT_EQ(meanVariance({largest, largest}), std::make_pair(largest, 0.0));
    EXPECT_EQ(sampleMinimum({3, nan, -1, 2}), -1);
    EXPECT_EQ(sampleMaximum({3, nan, 7, 2}), 7);
}

TEST(Statistics, StudentTInterval) {
    const ProbabilityInterval one = studentTInterval({7}, 0.05);
    EXPECT_EQ(one.lower, 7);
    EXPECT_EQ(one.upper, 7);
    EXPECT_EQ(one.estimate, 7);
    EXPECT_EQ(one.alpha, 1);
    EXPECT_EQ(thrown([] { studentTInterval({}, 0.05); }), "no samples for Student's t-test");
    const ProbabilityInterval equal = studentTInterval({3, 3}, 0.05);
    EXPECT_EQ(equal.lower, 3);
    EXPECT_EQ(equal.upper, 3);
    EXPECT_EQ(equal.alpha, 0.05);
    // {1, 2, 3, 4}: mean 2.5, standard error sqrt(5/12), the critical value of t with 3 degrees.
    const double q = boost::math::quantile(boost::math::complement(boost::math::students_t(3), 0.025));
    const ProbabilityInterval four = studentTInterval({1, 2, 3, 4}, 0.05);
    EXPECT_DOUBLE_EQ(four.upper - four.estimate, q * std::sqrt(5.0 / 12));
    EXPECT_DOUBLE_EQ(four.estimate - four.lower, q * std::sqrt(5.0 / 12));
    // Level 1 has no width; level 0 has no finite critical value, which the distribution refuses.
    const ProbabilityInterval none = studentTInterval({1, 2, 3, 4}, 1);
    EXPECT_EQ(none.lower, 2.5);
    EXPECT_EQ(none.upper, 2.5);
    EXPECT_THROW(studentTInterval({1, 2, 3, 4}, 0), std::overflow_error);
    EXPECT_THROW(studentTInterval({1, 2, 3, 4}, 3), std::domain_error);
}

TEST(Statistics, ClopperPearson) {
    using boost::math::binomial;
    struct Case {
        uint64_t n, k;
        double alpha;
        double lower, upper, estimate, level;
    };
    const Case cases[] = {
        {10, 0, 0.05, 0, binomial::find_upper_bound_on_p(10, 0, 0.025), 0, 0.05},
        {10, 10, 0.05, binomial::find_lower_bound_on_p(10, 10, 0.025), 1, 1, 0.05},
        {10, 3, 0.05, binomial::find_lower_bound_on_p(10, 3, 0.025),
         binomial::find_upper_bound_on_p(10, 3, 0.025), 0.3, 0.05},
        {0, 0, 0.05, 0, 1, 0.5, 1},
        {10, 5, 0, 0, 1, 0.5, 0},
        {72, 72, 0.05, std::pow(0.025, 1.0 / 72), 1, 1, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.n));
        const ProbabilityInterval r = probabilityInterval(c.n, c.k, c.alpha);
        EXPECT_NEAR(r.lower, c.lower, 1e-15);
        EXPECT_NEAR(r.upper, c.upper, 1e-15);
        EXPECT_EQ(r.estimate, c.estimate);
        EXPECT_EQ(r.alpha, c.level);
    }
    // Level 1: each end at the median of its beta distribution.
    const ProbabilityInterval median = probabilityInterval(10, 5, 1);
    EXPECT_NEAR(median.lower, binomial::find_lower_bound_on_p(10, 5, 0.5), 1e-15);
    EXPECT_EQ(thrown([] { probabilityInterval(10, 11, 0.05); }), "Number of successes is larger than trials");
}

// log P(Bin(n, p) >= k) (upper tail) or log P(Bin(n, p) <= k), summed term by term in log space: a road to
// the interval's ends that shares nothing with the incomplete beta function.
double logBinomialTail(uint64_t n, uint64_t k, double p, bool upperTail) {
    const double N = static_cast<double>(n);
    const double lp = std::log(p);
    const double lq = std::log1p(-p);
    std::vector<double> terms;
    for (uint64_t i = upperTail ? k : 0; i <= (upperTail ? n : k); ++i) {
        const double I = static_cast<double>(i);
        terms.push_back(std::lgamma(N + 1) - std::lgamma(I + 1) - std::lgamma(N - I + 1) + I * lp +
                        (N - I) * lq);
    }
    const double top = *std::max_element(terms.begin(), terms.end());
    double sum = 0;
    for (double t : terms) sum += std::exp(t - top);
    return top + std::log(sum);
}

// The p at which the tail's logarithm is log(level), bisected over log p (the ends reach 1e-100 and below).
double tailRoot(uint64_t n, uint64_t k, double level, bool upperTail) {
    double lo = std::log(1e-300);
    double hi = 0;
    for (int round = 0; round < 200; ++round) {
        const double m = (lo + hi) / 2;
        // The upper tail grows with p, the lower one shrinks.
        const bool below = logBinomialTail(n, k, std::exp(m), upperTail) < std::log(level);
        (below == upperTail ? lo : hi) = m;
    }
    return std::exp((lo + hi) / 2);
}

TEST(Statistics, ClopperPearsonAtTheSmallestAlpha) {
    // The counts at which the inverse's iteration used to give up with the library's own text, near both
    // ends and in the middle, against the roots of the binomial tails.
    constexpr double alpha = 1e-99;
    struct Case {
        uint64_t n, k;
    };
    const Case cases[] = {{5, 1},       {5, 2},       {5, 3},         {6, 3},
                          {4911, 4904}, {4685, 4682}, {25717, 25714}, {44254, 44252}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + "/" + std::to_string(c.n));
        ProbabilityInterval r{};
        ASSERT_NO_THROW(r = probabilityInterval(c.n, c.k, alpha));
        EXPECT_NEAR(r.lower, tailRoot(c.n, c.k, alpha / 2, true), 1e-9 * r.lower);
        EXPECT_NEAR(r.upper, tailRoot(c.n, c.k, alpha / 2, false), 1e-9 * r.upper);
        EXPECT_EQ(r.alpha, alpha);
    }
}

TEST(Statistics, ClopperPearsonAtTheLargestAlpha) {
    // At alpha 1 both ends are medians of beta distributions; the inverse's iteration gave up at the
    // symmetric one (5 of 9 runs, and 4 of 9 for the upper end). Every count of up to 60 runs against the
    // roots of the binomial tails.
    constexpr double alpha = 1;
    for (uint64_t n = 1; n <= 60; ++n) {
        for (uint64_t k = 0; k <= n; ++k) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(n));
            ProbabilityInterval r{};
            ASSERT_NO_THROW(r = probabilityInterval(n, k, alpha));
            if (k > 0) {
                EXPECT_NEAR(r.lower, tailRoot(n, k, alpha / 2, true), 1e-9);
            }
            if (k < n) {
                EXPECT_NEAR(r.upper, tailRoot(n, k, alpha / 2, false), 1e-9);
            }
        }
    }
}

TEST(Statistics, StoppingRuleOfEstimates) {
    // The same answer as the interval gives, whatever shortcut decided it.
    const auto byInterval = [](uint64_t n, uint64_t k, double alpha, double epsilon) {
        const ProbabilityInterval r = probabilityInterval(n, k, alpha);
        return std::max(r.upper - r.estimate, r.estimate - r.lower) <= epsilon;
    };
    int met = 0, checked = 0;
    for (double alpha : {0.0, 0.01, 0.05, 0.5, 1.0})
        for (double epsilon : {0.0, 0.01, 0.05, 0.2, 1.0})
            for (uint64_t n : {1, 2, 5, 13, 71, 72, 100, 389, 1000, 2500})
                for (uint64_t k = 0; k <= n; k += 1 + n / 40) {
                    ++checked;
                    const bool expected = byInterval(n, k, alpha, epsilon);
                    met += expected ? 1 : 0;
                    ASSERT_EQ(meetsPrecision(n, k, alpha, epsilon), expected)
                        << k << "/" << n << " alpha " << alpha << " epsilon " << epsilon;
                }
    EXPECT_GT(met, checked / 10);
    EXPECT_LT(met, checked - checked / 10);
    // Where the two ways of asking lie closest: the half-width of 72 successes in 72 runs is 0.0499441.
    EXPECT_TRUE(meetsPrecision(72, 72, 0.05, 0.05));
    EXPECT_FALSE(meetsPrecision(71, 71, 0.05, 0.05));
    EXPECT_TRUE(meetsPrecision(72, 72, 0.05, 1 - std::pow(0.025, 1.0 / 72)));
    EXPECT_FALSE(meetsPrecision(72, 72, 0.05, std::nextafter(1 - std::pow(0.025, 1.0 / 72), 0.0) - 1e-15));
    EXPECT_FALSE(meetsPrecision(0, 0, 0.05, 0.4)) << "no runs: [0, 1]";
    EXPECT_THROW(meetsPrecision(10, 11, 0.05, 0.1), std::logic_error);
}

TEST(Statistics, BinomialTest) {
    using boost::math::binomial;
    using boost::math::cdf;
    using boost::math::complement;
    struct Case {
        uint64_t n, k;
        double p0;
        double p;
    };
    const Case cases[] = {
        {10, 5, 0.5, 1},
        {0, 0, 0.3, 1},
        {10, 2, 0.5, 112.0 / 1024}, // both tails of 0, 1, 2 heads
        {20, 3, 0.5, 2 * cdf(binomial(20, 0.5), 3)},
        {10, 9, 0.3, cdf(complement(binomial(10, 0.3), 8))}, // the lower tail is all above d(9)
        {10, 0, 0.3, cdf(binomial(10, 0.3), 0) + cdf(complement(binomial(10, 0.3), 6))},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(binomialTestPValue(c.n, c.k, c.p0), c.p, 1e-15)
            << c.k << "/" << c.n << " against " << c.p0;
    EXPECT_THROW(binomialTestPValue(10, 5, 1.5), std::domain_error);
    EXPECT_THROW(binomialTestPValue(10, 5, nan), std::domain_error);
    EXPECT_THROW(binomialTestPValue(0, 0, -0.5), std::domain_error);
}

TEST(Statistics, StudentTTest) {
    const double t = 2.5 / std::sqrt(5.0 / 12); // {1, 2, 3, 4} against 0
    const double tail = 2 * boost::math::cdf(boost::math::complement(boost::math::students_t(3), t));
    struct Case {
        const char* name;
        std::vector<double> samples;
        double mu0;
        double p;
    };
    const Case cases[] = {
        {"spread against a far mean", {1, 2, 3, 4}, 0, tail},
        {"the mean itself", {1, 2, 3, 4}, 2.5, 1},
        {"all equal to the mean", {2, 2, 2}, 2, 1},
        {"all equal elsewhere", {2, 2}, 3, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(studentTTestPValue(c.samples, c.mu0), c.p, 1e-14) << c.name;
    EXPECT_EQ(thrown([] { studentTTestPValue({1}, 0); }),
              "not enough samples to estimate variance (require at least 2)");
    EXPECT_THROW(studentTTestPValue({1, nan}, 0), std::domain_error);
}

TEST(Statistics, Texts) {
    struct Case {
        ProbabilityInterval r;
        const char* interval;
        const char* withCI;
    };
    const Case cases[] = {
        {{0.2, 0.3, 0.25, 0.05}, "[0.2,0.3] (95% CI)", "0.25 \u00b1 0.05 (95% CI)"},
        {{0, 0.3, 0, 0.05}, "[0,0.3] (95% CI)", "\u2264 0.3 (95% CI)"},
        {{0.950056, 1, 1, 0.05}, "[0.950056,1] (95% CI)", "\u2265 0.950056 (95% CI)"},
        {{0.4, 0.4, 0.4, 0.05}, "\u2248 0.4", "\u2248 0.4"},
        {{0.1, 0.2, 0.15, 0.01}, "[0.1,0.2] (99% CI)", "0.15 \u00b1 0.05 (99% CI)"},
        {{nan, nan, 0.5, 0.05}, "[nan,nan] (95% CI)", "nan \u00b1 nan (95% CI)"},
    };
    for (const Case& c : cases) {
        std::ostringstream interval;
        printEstimate(c.r, interval);
        EXPECT_EQ(interval.str(), c.interval);
        EXPECT_EQ(estimateToString(c.r), c.withCI);
    }
}

TEST(Statistics, InstalledForTestMode) {
    installStatisticalCheckers();
    StatisticalTests& tests = statisticalTests();
    EXPECT_EQ(tests.binomialTestPValue(10, 2, 0.5), binomialTestPValue(10, 2, 0.5));
    EXPECT_EQ(tests.studentTTestPValue({2, 2}, 3), 0);
    std::ostringstream text;
    tests.printEstimate({0.2, 0.3, 0.25, 0.05}, text);
    EXPECT_EQ(text.str(), "[0.2,0.3] (95% CI)");
    std::ostringstream withCI;
    tests.printEstimateWithCI({3, 3, 3, 1}, withCI);
    EXPECT_EQ(withCI.str(), "\u2248 3");
    EXPECT_NE(statisticalCheckerFactories().proba, nullptr);
    EXPECT_NE(statisticalCheckerFactories().compare, nullptr);
    EXPECT_NE(statisticalCheckerFactories().expectation, nullptr);
    EXPECT_NE(statisticalCheckerFactories().simulator, nullptr);
    EXPECT_NE(statisticalCheckerFactories().mitl, nullptr);
}

} // namespace
