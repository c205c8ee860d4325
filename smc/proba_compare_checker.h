#pragma once
// The checker of Pr[bound1](path1 φ1) >= Pr[bound2](path2 φ2): it runs pairs of runs, one per side, each
// side with its own bound, path, predicate and strategy, and decides with two sequential tests on the
// pairs: whether the sides almost always agree (then the probabilities count as equal and the answer is
// true), and, on the pairs where they disagree, whether the odds of the first side over the second are at
// least u1 (true) or at most u0 (false). With the parametric comparison and equal bounds of one type it
// decides the same for a grid of smaller bounds and records the outcome per grid point as a chart.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "smc/statistical_checker.h"

class ProbaCompareChecker : public StatisticalChecker {
public:
    // The state of the tests at one grid point.
    struct Test {
        int32_t discordant = 0;
        int32_t wins = 0; // discordant pairs in which only the first side succeeded
        int32_t concordant = 0;
        double lowerLine = 0;
        double upperLine = 0;
        double sum = 0; // of the agreement test
        // 0 undecided, 1 the sides differ (the odds test still runs), 2 equal, 3 first better, 4 second
        // better
        int32_t status = 0;
    };

    // One side of the comparison, read from the job.
    struct Side {
        bool clockBound = true;
        int32_t bound = 0;
        bool box = false;
        ExpressionPtr predicate;
        ExpressionPtr clock; // a named bound clock; none for the global time clock or a step bound
    };

    bool put(ConcreteState* initial) override;

    std::array<std::shared_ptr<StrategyInterface>, 2> strategies;
    uint64_t runs = 0;
    std::vector<Test> tests;

protected:
    void keep(const char* key, const void* value) override;
    // The runs of one side over the generator of this put.
    virtual std::unique_ptr<ProbabilityRuns> makeRuns(const Side& side, uint32_t clockIndex);

private:
    // What a put works from: the two sides, the tests' steps and thresholds, and the grid of bounds.
    struct Plan;
    using Drivers = std::array<std::unique_ptr<ProbabilityRuns>, 2>;

    // The sides from the job: a named bound clock of the second side is the last expression, one of the
    // first side the one before it then, else the last.
    std::array<Side, 2> readSides() const;
    // The clock each clock-bounded side measures; a negative step bound is refused.
    std::array<uint32_t, 2> boundClockIndices(const std::array<Side, 2>& sides) const;
    // One run per side, each under its side's strategy; false when a run was stopped.
    bool runPair(ConcreteState& initial, const Drivers& drivers);
    // Runs pairs into the tests until every grid point is decided (true) or the run is stopped (false).
    bool runUntilDecided(ConcreteState& initial, const Drivers& drivers, const Plan& plan);
    // The outcome per grid point: 1 first better, 0 second better, 0.5 equal.
    void writeSeries(ComparisonSeries& series, const Plan& plan) const;

    bool firstStrategySeen = false;
};

StatisticalStage* makeProbaCompareChecker(void*);
