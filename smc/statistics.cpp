#include "smc/statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

uint64_t smcRunCount(double epsilon, double alpha) {
    const double runs = std::ceil(std::log(2 / alpha) / (2 * epsilon * epsilon) / 1.9);
    // 2^64 is the first double past the counter; an infinite or undefined quotient saturates too.
    constexpr double limit = 18446744073709551616.0;
    if (!(runs < limit)) return std::numeric_limits<uint64_t>::max();
    return runs > 0 ? static_cast<uint64_t>(runs) : 0;
}

void checkIndifferenceRegion(double p0, double p1) {
    auto refuse = [](const char* sign, double end) {
        char message[64];
        std::snprintf(message, sizeof message, "Invalid theta%sdelta = %g", sign, end);
        throw std::logic_error(message);
    };
    if (!(p0 > 0 && p0 < 1)) refuse("+", p0);
    if (!(p1 > 0 && p1 < 1)) refuse("-", p1);
}

void checkErrorProbabilities(double alpha, double beta) {
    if (!(alpha + beta < 1)) throw std::logic_error("alpha and beta must respect alpha + beta < 1");
}

double sampleMean(const std::vector<double>& samples) {
    CompensatedSum sum;
    for (double x : samples) sum.add(x);
    return sum.mean(samples.size());
}

std::pair<double, double> meanVariance(const std::vector<double>& samples) {
    if (samples.size() < 2)
        throw std::logic_error("not enough samples to estimate variance (require at least 2)");
    const double mean = sampleMean(samples);
    CompensatedSum squares;
    for (double x : samples) {
        const double d = x - mean;
        squares.add(d * d);
    }
    return {mean, squares.value() / static_cast<double>(samples.size() - 1)};
}

double sampleMinimum(const std::vector<double>& samples) {
    double m = samples.front();
    for (double x : samples)
        if (x < m) m = x;
    return m;
}

double sampleMaximum(const std::vector<double>& samples) {
    double m = samples.front();
    for (double x : samples)
        if (x > m) m = x;
    return m;
}

double binomialTestPValue(uint64_t n, uint64_t k, double p0) {
    // Made first, so that an invalid p0 is refused whatever the counts.
    const boost::math::binomial_distribution<double> distribution(static_cast<double>(n), p0);
    if (n == 0) return 1;
    const auto d = [&](uint64_t i) { return boost::math::pdf(distribution, static_cast<double>(i)); };
    const double c = d(k);
    CompensatedSum sum;
    if (p0 >= static_cast<double>(k) / static_cast<double>(n)) {
        for (uint64_t i = 0; i <= k; ++i) sum.add(d(i));
        for (uint64_t j = n; j > k; --j) {
            const double v = d(j);
            if (v > c) break;
            sum.add(v);
        }
    } else {
        for (uint64_t i = k; i <= n; ++i) sum.add(d(i));
        for (uint64_t j = 0; j < k; ++j) {
            const double v = d(j);
            if (v > c) break;
            sum.add(v);
        }
    }
    return std::min(sum.value(), 1.0);
}

double studentTTestPValue(const std::vector<double>& samples, double mu0) {
    const auto [mean, variance] = meanVariance(samples);
    // Without spread t is 0/0 or ±∞: the sample either is mu0 or certainly is not.
    if (variance == 0) return mean == mu0 ? 1 : 0;
    const double n = static_cast<double>(samples.size());
    const double df = n - 1;
    const double t = (mean - mu0) / (std::sqrt(variance) / std::sqrt(n));
    if (t == 0) return 1;
    if (std::isinf(t)) return 0;
    // The distribution refuses an undefined t (samples holding NaN).
    if (std::isnan(t)) return boost::math::cdf(boost::math::students_t_distribution<double>(df), t);
    if (df > 4503599627370496.0) return boost::math::erfc(std::fabs(t) / std::sqrt(2.0));
    return boost::math::ibeta(df / 2, 0.5, df / (df + t * t));
}

ProbabilityInterval studentTInterval(const std::vector<double>& samples, double alpha) {
    if (samples.empty()) throw std::logic_error("no samples for Student's t-test");
    if (samples.size() == 1) {
        const double v = samples.front();
        return {v, v, v, 1.0};
    }
    const auto [mean, variance] = meanVariance(samples);
    const double n = static_cast<double>(samples.size());
    const double s = std::sqrt(variance / n);
    const boost::math::students_t_distribution<double> distribution(n - 1);
    const double q = -boost::math::quantile(distribution, alpha / 2);
    return {mean - q * s, mean + q * s, mean, alpha};
}

namespace {

// The inverses find their root by iteration; at the smallest alphas the options allow (a tail of 5e-100) the
// library's default of 200 steps falls short for some counts, where a thousand suffice.
using InversePolicy = boost::math::policies::policy<boost::math::policies::max_root_iterations<1000>>;

// A beta distribution with equal parameters is symmetric about 1/2, its median. The inverses' iteration
// gives up there for some parameters (5 and 5, the middle of nine runs at alpha 1).
bool isSymmetricMedian(double a, double b, double tail) { return a == b && tail == 0.5; }

} // namespace

double clopperPearsonLower(uint64_t n, uint64_t k, double alpha) {
    if (k == 0) return 0;
    const double a = static_cast<double>(k), b = static_cast<double>(n - k + 1);
    if (isSymmetricMedian(a, b, alpha / 2)) return 0.5;
    return boost::math::ibeta_inv(a, b, alpha / 2, InversePolicy());
}

double clopperPearsonUpper(uint64_t n, uint64_t k, double alpha) {
    if (k == n) return 1;
    // k > n reaches the inverse with a non-positive parameter, which refuses it.
    const double a = static_cast<double>(k + 1), b = static_cast<double>(n) - static_cast<double>(k);
    if (isSymmetricMedian(a, b, alpha / 2)) return 0.5;
    return boost::math::ibetac_inv(a, b, alpha / 2, InversePolicy());
}

void clopperPearson(ProbabilityInterval& out, uint64_t n, uint64_t k, double alpha) {
    if (n < k) throw std::logic_error("Number of successes is larger than trials");
    out.lower = clopperPearsonLower(n, k, alpha);
    out.upper = clopperPearsonUpper(n, k, alpha);
    out.estimate = n == 0 ? 0.5 : static_cast<double>(k) / static_cast<double>(n);
    out.alpha = n == 0 ? 1 : alpha;
}

ProbabilityInterval probabilityInterval(uint64_t trials, uint64_t successes, double alpha) {
    ProbabilityInterval interval{0, 1, 0.5, 0.05};
    clopperPearson(interval, trials, successes, alpha);
    return interval;
}

namespace {

// Lower bounds of the tails of Bin(n, x) beyond k, from sums of the first terms of each tail. The mass at
// k comes from C(n, k) >= exp(n H(k/n)) / sqrt(8 k (n - k) / n) when 0 < k < n and is exact at the ends;
// the following terms from the ratios of neighbouring masses. A few dozen operations instead of an
// incomplete beta function.
double massAtLeast(uint64_t n, uint64_t k, double x) {
    const double N = static_cast<double>(n);
    if (k == 0) return std::pow(1 - x, N);
    if (k == n) return std::pow(x, N);
    const double p = static_cast<double>(k) / N;
    const double divergence = p * std::log(p / x) + (1 - p) * std::log((1 - p) / (1 - x));
    return std::exp(-N * divergence) / std::sqrt(8 * N * p * (1 - p));
}

constexpr int kTailTerms = 64;

// P(X <= k) for X ~ Bin(n, x), at least.
double lowerTailAtLeast(uint64_t n, uint64_t k, double x) {
    double term = massAtLeast(n, k, x), sum = term;
    const double odds = (1 - x) / x;
    for (uint64_t j = k; j > 0 && k - j < kTailTerms; --j) {
        term *= static_cast<double>(j) / static_cast<double>(n - j + 1) * odds;
        sum += term;
    }
    return sum;
}

// P(X >= k) for X ~ Bin(n, y), at least.
double upperTailAtLeast(uint64_t n, uint64_t k, double y) {
    double term = massAtLeast(n, k, y), sum = term;
    const double odds = y / (1 - y);
    for (uint64_t j = k; j < n && j - k < kTailTerms; ++j) {
        term *= static_cast<double>(n - j) / static_cast<double>(j + 1) * odds;
        sum += term;
    }
    return sum;
}

} // namespace

bool meetsPrecision(uint64_t n, uint64_t k, double alpha, double epsilon) {
    // The ends of the interval are inverses of the incomplete beta function, each an iteration over many
    // evaluations of it. The upper end lies beyond the estimate + epsilon exactly when the binomial tail
    // P(Bin(n, estimate + epsilon) <= k) exceeds alpha / 2, and the lower end below the estimate - epsilon
    // when P(Bin(n, estimate - epsilon) >= k) does. Such a tail is first bounded from below by a few of its
    // terms, then evaluated as an incomplete beta function; both tests use a reach widened by a relative
    // 1e-9 and a margin above alpha / 2, so that rounding cannot make them disagree with the interval.
    // Only where neither end is ruled out is the interval computed.
    if (n > 0 && k <= n) {
        const double p = static_cast<double>(k) / static_cast<double>(n);
        const double reach = epsilon * (1 + 1e-9);
        const double above = p + reach;
        const double below = p - reach;
        const double level = alpha / 2;
        const bool upperTested = k < n && above < 1;
        const bool lowerTested = k > 0 && below > 0;
        if (upperTested && lowerTailAtLeast(n, k, above) > level * 1.01) return false;
        if (lowerTested && upperTailAtLeast(n, k, below) > level * 1.01) return false;
        if (upperTested &&
            boost::math::ibetac(static_cast<double>(k + 1), static_cast<double>(n - k), above) > level)
            return false;
        if (lowerTested &&
            boost::math::ibeta(static_cast<double>(k), static_cast<double>(n - k + 1), below) > level)
            return false;
    }
    const ProbabilityInterval r = probabilityInterval(n, k, alpha);
    return std::max(r.upper - r.estimate, r.estimate - r.lower) <= epsilon;
}

std::ostream& printEstimate(const ProbabilityInterval& r, std::ostream& os) {
    if (r.lower != r.upper) // NaN ends included
        return os << "[" << r.lower << "," << r.upper << "] (" << 100 * (1 - r.alpha) << "% CI)";
    return os << "\u2248 " << r.lower;
}

std::ostream& printEstimateWithCI(const ProbabilityInterval& r, std::ostream& os) {
    if (r.lower == r.upper) return os << "\u2248 " << r.estimate;
    if (r.estimate == 0) {
        os << "\u2264 " << r.upper;
    } else if (r.estimate == 1) {
        os << "\u2265 " << r.lower;
    } else {
        const double middle = (r.lower + r.upper) * 0.5;
        os << middle << " \u00b1 " << r.upper - middle;
    }
    return os << " (" << 100 * (1 - r.alpha) << "% CI)";
}

std::string estimateToString(const ProbabilityInterval& interval) {
    std::ostringstream os;
    printEstimateWithCI(interval, os);
    return os.str();
}
