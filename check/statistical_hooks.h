#pragma once
// What query checking needs of statistical model checking, which is built above it: one factory per
// statistical checker, and the statistics with which test mode judges a statistical result. The engine
// installs the real ones (installStatisticalCheckers, smc/) before queries are checked; until then a query
// of a kind without a factory is refused, and each statistic throws QueryError.
#include <cstdint>
#include <ostream>
#include <vector>

#include "explore/job.h"
#include "explore/pipeline.h"

class ConcreteState;

// The stage that answers one statistical query: it takes the initial concrete state and passes the verdict.
using StatisticalStage = pipeline::CompoundFilter<ConcreteState, bool>;
// Makes a checker with every field at its default; the argument is ignored. The caller owns the result.
using StatisticalCheckerFactory = StatisticalStage* (*)(void*);

struct StatisticalCheckerFactories {
    StatisticalCheckerFactory proba = nullptr;       // kinds 5 to 8: probability tests and estimates
    StatisticalCheckerFactory compare = nullptr;     // kind 9: comparison of two probabilities
    StatisticalCheckerFactory expectation = nullptr; // kind 10: expected values
    StatisticalCheckerFactory simulator = nullptr;   // kinds 11 and 12: simulations
    StatisticalCheckerFactory mitl = nullptr;        // kind 13: probabilities of MITL formulas
    StatisticalCheckerFactory randomized = nullptr;  // kinds 0 and 1 under randomized exploration
};

// The settings of randomized exploration that its checker receives.
struct RandomizedOptions {
    int32_t heuristic = 0;
    uint32_t maxDepth = 262144;
    int32_t timeout = 300; // seconds
};
StatisticalCheckerFactories& statisticalCheckerFactories();

// The statistics of test mode.
struct StatisticalTests {
    // The exact two-sided binomial test of `successes` in `trials` against p0.
    double (*binomialTestPValue)(uint64_t trials, uint64_t successes, double p0);
    // The one-sample two-sided Student t-test of at least two samples against mu0.
    double (*studentTTestPValue)(const std::vector<double>& samples, double mu0);
    // "[lower,upper] (95% CI)", or "≈ lower" for an interval of one point.
    std::ostream& (*printEstimate)(const ProbabilityInterval& interval, std::ostream& os);
    // "0.25 ± 0.05 (95% CI)", or "≈ v" for an interval of one point.
    std::ostream& (*printEstimateWithCI)(const ProbabilityInterval& interval, std::ostream& os);
};
StatisticalTests& statisticalTests();
