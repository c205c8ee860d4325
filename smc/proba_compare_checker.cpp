// The comparison of two probabilities over pairs of simulated runs: the put reads both sides from the job,
// checks the options and derives the two sequential tests from them, lays out the grid of bounds, runs pairs
// until every grid point is decided or the run is stopped, and writes the comparison series.
#include "smc/proba_compare_checker.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "model/kind.h"
#include "runtime/system.h"
#include "smc/histogram.h"
#include "smc/records.h"
#include "smc/statistics.h"

// What the checker's Plan holds needs a name outside this file, as the Plan is a member of the checker.
namespace compare_plan {

// The steps and thresholds of both sequential tests; they are the same at every grid point.
struct TestParameters {
    double onAgreement = 0;    // the agreement test's step on a concordant pair
    double onDisagreement = 0; // and on a discordant one
    double accept = 0;         // the agreement test accepts "equal" at or below this sum
    double reject = 0;         // and rejects it at or above this one
    double spread = 0;         // log u1 - log u0
    double slope = 0;          // how far both lines of the odds test rise per discordant pair
};

// The grid of the parametric comparison: thresholds step, 2·step, ... and last the bound itself, at which
// the verdict is read; no threshold lies past the bound, where every run has ended. Without a parametric
// comparison it is the bound alone.
struct Grid {
    bool parametric = false;
    double bound = 0;
    uint64_t points = 1;
    double step = 0;

    bool isLast(uint64_t p) const { return p + 1 == points; }
    double threshold(uint64_t p) const { return isLast(p) ? bound : static_cast<double>(p + 1) * step; }
};

} // namespace compare_plan

namespace {

using compare_plan::Grid;
using compare_plan::TestParameters;
using Side = ProbaCompareChecker::Side;
using Test = ProbaCompareChecker::Test;

// What one run of a side ended with.
struct RunEnd {
    bool reached = false;
    double value = 0; // the bound's measure where the run ended
};

// The tests' parameters from the options. Each check fails on NaN. Bad parameters are a fault of this
// query: the engine answers and goes on.
TestParameters testParameters(const VerificationOptions& o) {
    const double p0 = 1 - o.upperDelta;
    const double p1 = p0 - o.lowerDelta;
    checkIndifferenceRegion(p0, p1);
    if (!(o.u0 > 0)) throw std::logic_error("u0 must be > 0");
    if (!(o.u1 > 0)) throw std::logic_error("u1 must be > 0");
    if (!(o.u0 < o.u1)) throw std::logic_error("u0 and u1 must respect u0 < u1");
    checkErrorProbabilities(o.alpha, o.beta);
    TestParameters q;
    q.onAgreement = std::log(p1 / p0);
    q.onDisagreement = std::log((1 - p1) / (1 - p0));
    q.accept = std::log(o.beta / (1 - o.alpha));
    q.reject = std::log((1 - o.beta) / o.alpha);
    q.spread = std::log(o.u1) - std::log(o.u0);
    // An unbounded u1 leaves the slope at its limit instead of ∞/∞.
    q.slope = std::isinf(o.u1) ? 1.0 : std::log((o.u1 + 1) / (o.u0 + 1)) / q.spread;
    return q;
}

// A grid only for a parametric comparison of equal bounds of one type; its points come from the bar width,
// else the bar count, else 200, and never exceed what a chart holds.
Grid comparisonGrid(const std::array<Side, 2>& sides, const VerificationOptions& o) {
    Grid grid;
    grid.parametric = o.parametricComparison && sides[0].clockBound == sides[1].clockBound &&
                      sides[0].bound == sides[1].bound;
    grid.bound = sides[0].bound;
    if (!grid.parametric) return grid;
    const double V = grid.bound;
    const double w = o.histogramBarWidth;
    if (w > 0) {
        const double n = std::max(1.0, std::ceil(V / w));
        // A width so narrow that it asks for more points than a chart holds is widened.
        if (n <= static_cast<double>(kMaxHistogramBuckets)) {
            grid.points = static_cast<uint64_t>(n);
            grid.step = w;
        } else {
            grid.points = kMaxHistogramBuckets;
            grid.step = V / static_cast<double>(kMaxHistogramBuckets);
        }
    } else {
        const int32_t c = o.histogramBarCount;
        grid.points = c > 0 ? std::min<uint64_t>(static_cast<uint64_t>(c), kMaxHistogramBuckets) : 200;
        grid.step = V / static_cast<double>(grid.points);
    }
    return grid;
}

// The tests of one grid point before any pair: the odds test's lines start at accept and reject over the
// spread.
Test undecidedTest(const TestParameters& q) {
    Test fresh;
    fresh.lowerLine = q.accept / q.spread;
    fresh.upperLine = q.reject / q.spread;
    return fresh;
}

// Whether a side's run succeeded by grid point p: its predicate (negated under a box) counts as reached by
// the threshold when the run reached it at a measure <= threshold: `<>` holds then, and `[]` holds while it
// has not broken. At the last point, the bound itself, that is every run that reached it, as without a grid.
bool succeededBy(const Side& side, const RunEnd& end, const Grid& grid, uint64_t p) {
    return (end.reached && (grid.isLast(p) || end.value <= grid.threshold(p))) != side.box;
}

// Feeds one pair's outcomes to the tests of an undecided grid point: the agreement test on every pair, the
// odds test on the discordant ones. True when the point is decided now.
bool recordPair(Test& t, bool first, bool second, const TestParameters& q) {
    const bool agree = first == second;
    if (agree)
        ++t.concordant;
    else
        ++t.discordant;
    if (t.status == 0) {
        t.sum += agree ? q.onAgreement : q.onDisagreement;
        if (q.accept >= t.sum)
            t.status = 2;
        else if (t.sum >= q.reject)
            t.status = 1;
    }
    if (!agree) {
        if (first && !second) ++t.wins;
        t.lowerLine += q.slope;
        t.upperLine += q.slope;
        if (t.lowerLine >= t.wins)
            t.status = 4;
        else if (t.wins >= t.upperLine)
            t.status = 3;
    }
    return t.status > 1;
}

} // namespace

struct ProbaCompareChecker::Plan {
    std::array<Side, 2> sides;
    TestParameters parameters;
    Grid grid;
};

StatisticalStage* makeProbaCompareChecker(void*) {
    return new ProbaCompareChecker();
}

void ProbaCompareChecker::keep(const char* key, const void* value) {
    // The first strategy named is the first side's; every later one the second side's.
    if (key == pipeline::key::STRATEGY && value != nullptr) {
        auto strategy = static_cast<StrategyInterface*>(const_cast<void*>(value))->shared_from_this();
        strategies[firstStrategySeen ? 1 : 0] = std::move(strategy);
        firstStrategySeen = true;
    }
}

std::unique_ptr<ProbabilityRuns> ProbaCompareChecker::makeRuns(const Side& side, uint32_t clockIndex) {
    if (side.clockBound)
        return std::make_unique<SimulatedRuns<ClockBound>>(
            *generator, *system, side.predicate, ClockBound{clockIndex, side.bound}, clockIndex, job, silent);
    return std::make_unique<SimulatedRuns<StepBound>>(*generator, *system, side.predicate,
                                                      StepBound{static_cast<uint64_t>(side.bound), 0},
                                                      clockIndex, job, silent);
}

std::array<ProbaCompareChecker::Side, 2> ProbaCompareChecker::readSides() const {
    const size_t count = job->getExpressionCount();
    std::array<Side, 2> sides;
    const int32_t kinds[2] = {job->boundKind, job->secondBoundKind};
    const int32_t values[2] = {job->boundValue, job->secondBoundValue};
    for (size_t i = 0; i < 2; ++i) {
        Side& side = sides[i];
        side.clockBound = kinds[i] != 0;
        side.bound = values[i];
        side.box = job->pathQuantifiers[i] == static_cast<int32_t>(ZOLT::kind_t::BOX);
        side.predicate = job->getCompiledExpression(i);
    }
    if (kinds[1] == 2 && count >= 1) sides[1].clock = job->getCompiledExpression(count - 1);
    if (kinds[0] == 2 && count >= 1)
        sides[0].clock = job->getCompiledExpression(kinds[1] == 2 ? count - 2 : count - 1);
    return sides;
}

std::array<uint32_t, 2> ProbaCompareChecker::boundClockIndices(const std::array<Side, 2>& sides) const {
    std::array<uint32_t, 2> clockIndices{};
    for (size_t i = 0; i < 2; ++i) {
        if (sides[i].clockBound)
            clockIndices[i] = BoundClock{sides[i].clock}.clockIndex(*system);
        else if (sides[i].bound < 0)
            throw std::logic_error("Step bounds cannot have negative numbers");
    }
    return clockIndices;
}

bool ProbaCompareChecker::runPair(ConcreteState& initial, const Drivers& drivers) {
    for (size_t i = 0; i < 2; ++i) {
        generator->strategy = strategies[i];
        if (!drivers[i]->run(initial, nullptr)) {
            // The pair is dropped; the stop is passed on at once and again as the verdict.
            stopped = true;
            pass(false);
            return false;
        }
    }
    return true;
}

bool ProbaCompareChecker::runUntilDecided(ConcreteState& initial, const Drivers& drivers, const Plan& plan) {
    runs = 0;
    uint64_t undecided = plan.grid.points;
    while (!stopped) {
        if (!silent && job) job->tick();
        if (!runPair(initial, drivers)) return false;
        runs += 2;
        const std::array<RunEnd, 2> ends{RunEnd{drivers[0]->reached, drivers[0]->endValue},
                                         RunEnd{drivers[1]->reached, drivers[1]->endValue}};
        for (uint64_t p = 0; p < plan.grid.points; ++p) {
            Test& t = tests[p];
            if (t.status > 1) continue;
            const bool first = succeededBy(plan.sides[0], ends[0], plan.grid, p);
            const bool second = succeededBy(plan.sides[1], ends[1], plan.grid, p);
            if (recordPair(t, first, second, plan.parameters)) --undecided;
        }
        if (undecided == 0) return true;
    }
    return false;
}

void ProbaCompareChecker::writeSeries(ComparisonSeries& series, const Plan& plan) const {
    series.label = plan.sides[0].clockBound ? "time" : "steps";
    series.values.clear();
    series.values.reserve(plan.grid.points);
    for (const Test& t : tests) {
        if (t.status < 2) throw Bug("Incomplete stats");
        series.values.push_back(t.status == 3 ? 1.0 : t.status == 4 ? 0.0 : 0.5);
    }
    series.start = 0;
    series.step = plan.grid.step;
    series.end = static_cast<double>(plan.grid.points) * plan.grid.step;
    series.count = plan.grid.points;
}

bool ProbaCompareChecker::put(ConcreteState* initial) {
    Plan plan;
    plan.sides = readSides();
    const std::array<uint32_t, 2> clockIndices = boundClockIndices(plan.sides);
    plan.parameters = testParameters(*options);
    plan.grid = comparisonGrid(plan.sides, *options);
    tests.assign(plan.grid.points, undecidedTest(plan.parameters));

    newGenerator();
    Drivers drivers;
    for (size_t i = 0; i < 2; ++i) drivers[i] = makeRuns(plan.sides[i], clockIndices[i]);

    // A stop, midway or between pairs, leaves points undecided: then nothing is recorded.
    const bool decided = runUntilDecided(*initial, drivers, plan);
    const int32_t last = tests.back().status;
    const bool verdict = decided && (last == 2 || last == 3);
    if (plan.grid.parametric && decided && job->comparison) writeSeries(*job->comparison, plan);
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << runs << " runs) ";
        *feedback = text.str();
    }
    return pass(verdict);
}
