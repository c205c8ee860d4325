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
#include "smc/statistics.h"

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

bool ProbaCompareChecker::put(ConcreteState* initial) {
    const VerificationOptions& o = *options;
    // The sides from the job: a named bound clock of the second side is the last expression, one of the
    // first side the one before it then, else the last.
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
    std::array<uint32_t, 2> clockIndices{};
    for (size_t i = 0; i < 2; ++i) {
        if (sides[i].clockBound)
            clockIndices[i] = BoundClock{sides[i].clock}.clockIndex(*system);
        else if (sides[i].bound < 0)
            throw std::logic_error("Step bounds cannot have negative numbers");
    }

    // Each check fails on NaN. Bad parameters are a fault of this query: the engine answers and goes on.
    const double p0 = 1 - o.upperDelta;
    const double p1 = p0 - o.lowerDelta;
    checkIndifferenceRegion(p0, p1);
    if (!(o.u0 > 0)) throw std::logic_error("u0 must be > 0");
    if (!(o.u1 > 0)) throw std::logic_error("u1 must be > 0");
    if (!(o.u0 < o.u1)) throw std::logic_error("u0 and u1 must respect u0 < u1");
    const double onAgreement = std::log(p1 / p0);
    const double onDisagreement = std::log((1 - p1) / (1 - p0));
    const double accept = std::log(o.beta / (1 - o.alpha));
    const double reject = std::log((1 - o.beta) / o.alpha);
    const double spread = std::log(o.u1) - std::log(o.u0);
    // An unbounded u1 leaves the slope at its limit instead of ∞/∞.
    const double slope = std::isinf(o.u1) ? 1.0 : std::log((o.u1 + 1) / (o.u0 + 1)) / spread;

    // The grid of the parametric comparison: thresholds step, 2·step, ... and last the bound V itself, at
    // which the verdict is read; no threshold lies past V, where every run has ended.
    const bool grid = o.parametricComparison && sides[0].clockBound == sides[1].clockBound &&
                      sides[0].bound == sides[1].bound;
    const double V = sides[0].bound;
    uint64_t points = 1;
    double step = 0;
    if (grid) {
        const double w = o.histogramBarWidth;
        if (w > 0) {
            const double n = std::max(1.0, std::ceil(V / w));
            // A width so narrow that it asks for more points than a chart holds is widened.
            if (n <= static_cast<double>(kMaxHistogramBuckets)) {
                points = static_cast<uint64_t>(n);
                step = w;
            } else {
                points = kMaxHistogramBuckets;
                step = V / static_cast<double>(kMaxHistogramBuckets);
            }
        } else {
            const int32_t c = o.histogramBarCount;
            points = c > 0 ? std::min<uint64_t>(static_cast<uint64_t>(c), kMaxHistogramBuckets) : 200;
            step = V / static_cast<double>(points);
        }
    }
    Test fresh;
    fresh.lowerLine = accept / spread;
    fresh.upperLine = reject / spread;
    tests.assign(points, fresh);

    newGenerator();
    std::array<std::unique_ptr<ProbabilityRuns>, 2> drivers;
    for (size_t i = 0; i < 2; ++i) drivers[i] = makeRuns(sides[i], clockIndices[i]);

    runs = 0;
    uint64_t undecided = points;
    bool interrupted = false;
    while (!stopped) {
        if (!silent && job) job->tick();
        bool reached[2];
        double K[2];
        for (size_t i = 0; i < 2 && !interrupted; ++i) {
            generator->strategy = strategies[i];
            if (!drivers[i]->run(*initial, nullptr)) {
                // The pair is dropped; the stop is passed on at once and again as the verdict.
                stopped = true;
                interrupted = true;
                pass(false);
                break;
            }
            reached[i] = drivers[i]->reached;
            K[i] = drivers[i]->endValue;
        }
        if (interrupted) break;
        runs += 2;
        for (uint64_t p = 0; p < points; ++p) {
            Test& t = tests[p];
            if (t.status > 1) continue;
            // A side's predicate (negated under a box) counts as reached by the threshold when the run
            // reached it at K <= threshold: `<>` holds then, and `[]` holds while it has not broken. At the
            // last point, the bound itself, that is every run that reached it, as without a grid.
            const bool last = p + 1 == points;
            const double threshold = last ? V : static_cast<double>(p + 1) * step;
            bool y[2];
            for (size_t i = 0; i < 2; ++i) y[i] = (reached[i] && (last || K[i] <= threshold)) != sides[i].box;
            const bool agree = y[0] == y[1];
            if (agree)
                ++t.concordant;
            else
                ++t.discordant;
            if (t.status == 0) {
                t.sum += agree ? onAgreement : onDisagreement;
                if (accept >= t.sum)
                    t.status = 2;
                else if (t.sum >= reject)
                    t.status = 1;
            }
            if (!agree) {
                if (y[0] && !y[1]) ++t.wins;
                t.lowerLine += slope;
                t.upperLine += slope;
                if (t.lowerLine >= t.wins)
                    t.status = 4;
                else if (t.wins >= t.upperLine)
                    t.status = 3;
            }
            if (t.status > 1) --undecided;
        }
        if (undecided == 0) break;
    }

    // A stop, midway or between pairs, leaves points undecided: then nothing is recorded.
    const bool decided = undecided == 0;
    const int32_t last = tests.back().status;
    const bool verdict = decided && (last == 2 || last == 3);
    if (grid && decided && job->comparison) {
        ComparisonSeries& series = *job->comparison;
        series.label = sides[0].clockBound ? "time" : "steps";
        series.values.clear();
        series.values.reserve(points);
        for (const Test& t : tests) {
            if (t.status < 2) throw Bug("Incomplete stats");
            series.values.push_back(t.status == 3 ? 1.0 : t.status == 4 ? 0.0 : 0.5);
        }
        series.start = 0;
        series.step = step;
        series.end = static_cast<double>(points) * step;
        series.count = points;
    }
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << runs << " runs) ";
        *feedback = text.str();
    }
    return pass(verdict);
}
