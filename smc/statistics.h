#pragma once
// The numbers behind statistical answers: the planned runs of an estimate, sample mean and variance, the
// exact binomial test and the one-sample Student t-test, the Student-t interval of a mean and the
// Clopper-Pearson interval of a probability, and the two texts of an interval. Distributions, quantiles
// and incomplete beta functions come from Boost.Math with its default error policy: invalid arguments
// raise std::domain_error, which callers let pass.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "explore/job.h"

// A Kahan sum whose running sum and compensation are kept in extended precision.
class CompensatedSum {
public:
    void add(double x) {
        const long double y = static_cast<long double>(x) - compensation;
        const long double t = sum + y;
        compensation = (t - sum) - y;
        sum = t;
    }
    double value() const { return static_cast<double>(sum); }
    // The sum divided by n; a sum beyond the doubles is divided in extended precision, so that the mean of
    // values near the largest double is finite.
    double mean(uint64_t n) const {
        const double d = static_cast<double>(sum);
        return std::isinf(d) ? static_cast<double>(sum / static_cast<long double>(n))
                             : d / static_cast<double>(n);
    }

private:
    long double sum = 0;
    long double compensation = 0;
};

// ⌈ln(2 / alpha) / (2 epsilon²) / 1.9⌉; a quotient beyond 2^64 - 1 (epsilon or alpha 0) saturates there.
uint64_t smcRunCount(double epsilon, double alpha);

// The indifference region [p1, p0] of a sequential test (theta - delta, theta + delta): each end strictly
// inside (0, 1), else std::logic_error "Invalid theta+delta = p0" or "Invalid theta-delta = p1" (p0 first;
// NaN fails too). A fault of the one query, not of the engine, so not a RuntimeException.
void checkIndifferenceRegion(double p0, double p1);
// The error probabilities of a sequential test: with alpha + beta at 1 or more its lower threshold lies at
// or above its upper one and the first run decides. std::logic_error "alpha and beta must respect
// alpha + beta < 1" then (NaN fails too), a fault of the one query as above.
void checkErrorProbabilities(double alpha, double beta);

// (mean, variance) with compensated sums; fewer than 2 samples throw std::logic_error.
std::pair<double, double> meanVariance(const std::vector<double>& samples);
// The compensated mean of at least one sample.
double sampleMean(const std::vector<double>& samples);
// The extremes of at least one sample; a NaN after the first value is skipped.
double sampleMinimum(const std::vector<double>& samples);
double sampleMaximum(const std::vector<double>& samples);

// The exact two-sided binomial test of `successes` in `trials` against p0; 1 for no trials.
double binomialTestPValue(uint64_t trials, uint64_t successes, double p0);
// The one-sample two-sided Student t-test of the samples against mu0 (at least 2 samples). Samples without
// spread give 1 when their mean is mu0 and 0 otherwise.
double studentTTestPValue(const std::vector<double>& samples, double mu0);

// The Student-t interval of the mean at level alpha: {v, v, v, 1} for one sample; std::logic_error for none.
ProbabilityInterval studentTInterval(const std::vector<double>& samples, double alpha);

// The ends of the exact two-sided interval of a probability from k successes in n trials at level alpha
// (each tail alpha / 2).
double clopperPearsonLower(uint64_t trials, uint64_t successes, double alpha);
double clopperPearsonUpper(uint64_t trials, uint64_t successes, double alpha);
// Fills `out`; more successes than trials throw std::logic_error. No trials give {0, 1, 0.5, 1}.
void clopperPearson(ProbabilityInterval& out, uint64_t trials, uint64_t successes, double alpha);
// The interval of `successes` in `trials` at level alpha.
ProbabilityInterval probabilityInterval(uint64_t trials, uint64_t successes, double alpha);
// Whether that interval reaches at most epsilon from its estimate on either side, the stopping rule of an
// estimate. The same answer as computing the interval, which it does only where a cheaper test of the
// distribution cannot rule the precision out.
bool meetsPrecision(uint64_t trials, uint64_t successes, double alpha, double epsilon);

// "[lower,upper] (95% CI)", or "≈ lower" for an interval of one point; numbers in the stream's format.
std::ostream& printEstimate(const ProbabilityInterval& interval, std::ostream& os);
// "0.25 ± 0.05 (95% CI)", "≤ upper (95% CI)" for an estimate of 0, "≥ lower (95% CI)" for 1, "≈ estimate"
// for an interval of one point.
std::ostream& printEstimateWithCI(const ProbabilityInterval& interval, std::ostream& os);
// printEstimateWithCI in the default stream format (six significant digits).
std::string estimateToString(const ProbabilityInterval& interval);
