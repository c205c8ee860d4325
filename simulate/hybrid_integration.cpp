// Hybrid dynamics: which current locations need numerical integration, the adaptive Runge-Kutta-Fehlberg
// 4(5) step with its error control, the loops that let a delay pass, and the checks of integrated values.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/trace_generator.h"

namespace {

// Fehlberg's tableau: stage s is evaluated at y0 + h * sum over j < s of a[s][j] * k[j].
constexpr double a[6][5] = {
    {0, 0, 0, 0, 0},
    {1.0 / 4, 0, 0, 0, 0},
    {3.0 / 32, 9.0 / 32, 0, 0, 0},
    {1932.0 / 2197, -7200.0 / 2197, 7296.0 / 2197, 0, 0},
    {439.0 / 216, -8.0, 3680.0 / 513, -845.0 / 4104, 0},
    {-8.0 / 27, 2.0, -3544.0 / 2565, 1859.0 / 4104, -11.0 / 40},
};
constexpr double fifth[6] = {16.0 / 135, 0, 6656.0 / 12825, 28561.0 / 56430, -9.0 / 50, 2.0 / 55};
constexpr double fourth[6] = {25.0 / 216, 0, 1408.0 / 2565, 2197.0 / 4104, -1.0 / 5, 0};

// A growing chain of retries stops after this many growths and takes its last attempt.
constexpr int maxGrowth = 64;
// A step never proposes more than this multiple of itself.
constexpr double maxGrowthFactor = 5.0;
// A step whose attempt fails (a rate that is not finite or cannot be evaluated) is retried this much shorter.
constexpr double failedShrink = 0.25;
// A step times the largest decay rate it meets stays below this: the fifth-order solution of y' = -ky
// after a step h is R(-kh) y with R positive up to about 2.36, so a decaying value keeps its sign (and at
// 1.5, R is within 4% of the exact factor).
constexpr double stabilityBound = 1.5;

const std::string valueAdvice =
    "Try decreasing the discretization step in Options->Statistical Parameters:\n";

} // namespace

void TraceGenerator::requireIntegrationStep() const {
    if (!(options->discretization > 0))
        throw std::logic_error("The discretization step must be positive to integrate hybrid dynamics");
}

const IntervalSet<int32_t>& TraceGenerator::integratedIndices(const Location& location) {
    auto [entry, added] = indexCache.try_emplace(&location);
    if (added) entry->second = system->clockIntervals(location.rateDependentClocks);
    return entry->second;
}

const IntervalSet<int32_t>& TraceGenerator::guardIndices(const Edge& edge) {
    auto [entry, added] = indexCache.try_emplace(&edge);
    if (added) entry->second = system->clockIntervals(edge.clockGuardClocks);
    return entry->second;
}

bool TraceGenerator::guardReadsIntegrated(const Edge& edge) {
    return intervalsIntersect(guardIndices(edge), hybridIntervals);
}

bool TraceGenerator::hybridLocations(ConcreteState& state) {
    hybridIntervals.clear();
    bool unsolvable = false;
    for (const Location* location : state.locations) {
        if (location == nullptr) continue;
        if (!location->rateDependentClocks.empty())
            for (const auto& [low, high] : integratedIndices(*location))
                addInterval(hybridIntervals, low, high);
        if (location->invariant && !location->invariant->isSolvable()) unsolvable = true;
    }
    if (!hybridIntervals.empty() || !unsolvable) return !hybridIntervals.empty();
    // Where tests are exact, an invariant that is unsolvable only for its parts that read no clock (an
    // integer test, beside a clock bound or joined to one by a disjunction) is solved exactly; integration
    // steps would move its clocks a rounding off.
    if (!state.exactTests) return true;
    return std::any_of(state.locations.begin(), state.locations.end(), [&](const Location* location) {
        return location != nullptr && location->invariant && !location->invariant->isSolvable() &&
               !solvedWithoutIntegration(*location);
    });
}

bool TraceGenerator::hasHybridDynamics(ConcreteState& state) {
    if (hybridLocations(state)) return true;
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        for (const EdgePtr& edge : processAt(p).outgoing[static_cast<size_t>(location->number)])
            if (generalHybridGuard(*edge, state)) return true;
    }
    return false;
}

void TraceGenerator::refreshRates(ConcreteState& state) {
    computeRates(state, rates);
    if (stages.size() < stageCount) stages.resize(stageCount);
    stages[0] = rates;
}

double TraceGenerator::rkfAttempt(ConcreteState& state, double h) {
    double* v = state.values;
    const uint64_t n = state.size;
    const std::vector<double>& y0 = stages[startValues];
    for (size_t s = 1; s < 6; ++s) {
        for (uint64_t i = 1; i < n; ++i) {
            double sum = 0;
            for (size_t j = 0; j < s; ++j) sum += a[s][j] * stages[j][i];
            v[i] = y0[i] + h * sum;
        }
        computeRates(state, stages[s]);
    }
    std::copy(y0.begin() + 1, y0.end(), v + 1);
    std::vector<double>& y5 = stages[fifthValues];
    y5.resize(n);
    double error = 0;
    bool finite = true;
    // Stages 3 and 4 are taken at nearby points (12/13 and 1 of the step): how far their rates lie apart
    // for how far their points do estimates the fastest decay (or turn) the values meet.
    double rateDistance = 0;
    double pointDistance = 0;
    for (uint64_t i = 1; i < n; ++i) {
        double high = 0;
        double low = 0;
        bool constant = true;
        for (size_t j = 0; j < 6; ++j) {
            high += fifth[j] * stages[j][i];
            low += fourth[j] * stages[j][i];
            constant = constant && stages[j][i] == stages[0][i];
        }
        const double fifthOrder = y0[i] + h * high;
        const double fourthOrder = y0[i] + h * low;
        // A constant rate moves its value as a delay does: the weights sum to 1 only up to rounding.
        y5[i] = constant ? std::fma(h, stages[0][i], y0[i]) : fifthOrder;
        if (!std::isfinite(fifthOrder) || !std::isfinite(fourthOrder)) finite = false;
        const double d = std::fabs(fifthOrder - fourthOrder);
        if (d > error) error = d;
        if (!constant) {
            double apart = 0;
            for (size_t j = 0; j < 4; ++j) apart += (a[4][j] - a[3][j]) * stages[j][i];
            apart *= h;
            const double rates = stages[4][i] - stages[3][i];
            rateDistance += rates * rates;
            pointDistance += apart * apart;
        }
    }
    stiffness = pointDistance > 0 ? std::sqrt(rateDistance / pointDistance) : 0.0;
    return finite ? error : std::numeric_limits<double>::infinity();
}

void TraceGenerator::acceptStep(const ConcreteState& state, double h) {
    const std::vector<double>& y0 = stages[startValues];
    const std::vector<double>& y5 = stages[fifthValues];
    rates = stages[0];
    for (uint64_t i = 1; i < state.size; ++i)
        if (y5[i] != std::fma(h, rates[i], y0[i])) rates[i] = (y5[i] - y0[i]) / h;
    steppedState = &state;
    steppedLength = h;
}

double TraceGenerator::stableStep(double hmin) const {
    // No estimate (constant rates, or values that did not move) bounds nothing.
    if (!(stiffness > 0)) return std::numeric_limits<double>::infinity();
    return std::max(hmin, stabilityBound / stiffness);
}

bool TraceGenerator::takeAcceptedStep(ConcreteState& state, double d) {
    if (steppedState != &state || !(d > 0)) return false;
    const std::vector<double>& y0 = stages[startValues];
    if (state.size != y0.size() || state.values[1] != y0[1]) return false;
    steppedState = nullptr;
    // A delay of the whole step ends where it was cut: at the bound of these invariants.
    if (d == steppedLength)
        for (const size_t p : boundAtStepEnd) {
            rows[p].atInvariantBound = true;
            anyAtBound = true;
        }
    boundAtStepEnd.clear();
    // The simulator's own delays within a step are never longer than it; any other length is integrated
    // by a step of its own.
    if (d != steppedLength) rkfAttempt(state, d);
    const std::vector<double>& y = stages[fifthValues];
    std::copy(y.begin() + 1, y.begin() + static_cast<std::ptrdiff_t>(state.size), state.values + 1);
    return true;
}

double TraceGenerator::invariantReach(ConcreteState& state) {
    double reach = std::numeric_limits<double>::infinity();
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        // Invariants on integrated values are followed along the step itself.
        if (location == nullptr || !location->invariant || generalInvariant(*location)) continue;
        DelayEvalContext m(&state, &stages[0]);
        // A broken invariant is reported by the delay that follows, not here.
        if (location->invariant->evaluate(m) == 0) continue;
        reach = std::min(reach, m.getUpperBound());
    }
    return reach;
}

std::pair<double, double> TraceGenerator::rkfStep(ConcreteState& state, double reference, double step) {
    requireIntegrationStep();
    stages.resize(stageCount);
    const uint64_t n = state.size;
    steppedState = nullptr;
    boundAtStepEnd.clear();
    stages[startValues].assign(state.values, state.values + n);
    if (stages[0].size() != n) computeRates(state, stages[0]);
    const double proposed = std::isfinite(step) && step > 0 ? step : options->discretization;
    // No stage is evaluated beyond the delay the invariants allow, where no run gets: a rate whose domain
    // ends at an invariant's bound (the square root of the time left) is never evaluated outside it.
    const double reach = invariantReach(state);
    if (!(reach > 0)) {
        // No time may pass: the step is empty and the proposal is kept for the steps after the move.
        stages[fifthValues] = stages[startValues];
        rates = stages[0];
        stiffness = 0;
        return {0.0, proposed};
    }
    const double hmin = std::min(options->discretization, reach);

    auto accept = [&](double taken, double next) {
        acceptStep(state, taken);
        return std::make_pair(taken, next);
    };

    double Z = reference;
    double h = std::min(proposed, reach);
    int growths = 0;
    bool kept = false; // an earlier attempt of this chain lies in stages[keptValues]
    double keptStiffness = 0;
    for (;;) {
        double error;
        try {
            error = rkfAttempt(state, h);
        } catch (const CannotEvaluateExpression&) {
            // A stage outside the rates' domain (the square root of a value that a long trial step carried
            // below 0) rejects the step like a value that is not finite; only the least step reports it.
            if (h <= hmin) throw;
            returnToStepStart(state);
            error = std::numeric_limits<double>::infinity();
        }
        if (!(error < std::numeric_limits<double>::infinity()) && h > hmin) {
            // A failed attempt estimates nothing: a chain grown from a good shorter step ends on it, any
            // other attempt shrinks and is not kept.
            if (kept && Z < h) {
                std::swap(stages[keptValues], stages[fifthValues]);
                stiffness = keptStiffness;
                return accept(Z, Z);
            }
            kept = false;
            Z = h;
            h = std::max(hmin, failedShrink * h);
            continue;
        }
        const double stable = stableStep(hmin);
        const double tte = options->truncationTimeError;
        double tol = tte > 0 ? std::min(tte / h, options->truncationError) : 0.0;
        if (!(tol > 0)) tol = 0; // NaN or negative counts as no tolerance
        if (error == 0 && h <= 1.01 * stable)
            return accept(h, tol > 0 ? std::min(maxGrowthFactor * h, stable) : h);
        double K =
            error == 0 ? maxGrowthFactor * h : 0.9 * h * std::pow(tol / error, error >= tol ? 0.2 : 0.25);
        if (!(K >= 0)) K = 0;
        // The estimate moves a little with the step it is made at: a step proposed at the stable step stays.
        if (h > 1.01 * stable) {
            // Beyond the stable step the error estimate means nothing: a value below the tolerance would
            // change sign and grow. A grown retry falls back to the shorter step before it; any other
            // shrinks, and the unstable attempt is not kept.
            if (kept && Z < h) {
                std::swap(stages[keptValues], stages[fifthValues]);
                stiffness = keptStiffness;
                return accept(Z, std::min({K, maxGrowthFactor * h, stableStep(hmin)}));
            }
            kept = false;
            Z = h;
            h = std::max(hmin, std::min(stable, 0.9 * h));
            continue;
        }
        K = std::min({K, maxGrowthFactor * h, stable});
        if (Z >= h && K < h) { // the step must shrink
            if (tol > error) return accept(h, h);
            if (h != Z && h == hmin) return accept(h, h);
            if (K < 1.5 * hmin) {
                if (h == hmin) return accept(h, h);
                K = hmin;
            }
        } else if (h >= Z && K > h) { // the step may grow
            if (error <= tol && (K < 1.1 * h || h >= reach || ++growths > maxGrowth)) return accept(h, K);
        } else {
            if (tol > error) return accept(h, K);
            // The grown step went beyond the tolerance: the shorter step before it is taken.
            if (kept) {
                std::swap(stages[keptValues], stages[fifthValues]);
                return accept(Z, K);
            }
            K = std::max(K, hmin);
        }
        std::swap(stages[keptValues], stages[fifthValues]);
        kept = true;
        keptStiffness = stiffness;
        Z = h;
        h = std::min(K, reach);
    }
}

double TraceGenerator::followStep(ConcreteState& state) {
    refreshRates(state);
    std::tie(stepTaken, nextStep) = rkfStep(state, nextStep, nextStep);
    fitRows(processCount());
    cutStepAtCrossing(state);
    reachedInvariantBound = !boundAtStepEnd.empty();
    if (!reachedInvariantBound) return stepTaken;
    // The last point found before the crossing, unless what the invariant says of the values that move
    // linearly, solved exactly, ends the step first.
    double reach = stepTaken;
    frozenReady = false;
    for (const size_t p : boundAtStepEnd) {
        const Location& location = *state.locations[p];
        DelayEvalContext context(&state, &rates);
        location.invariant->evaluate(context);
        const double bound = followedInvariantBound(state, p, location, context.getUpperBound());
        reach = std::min(reach, bound < stepTaken ? bound : crossingInside);
    }
    return reach;
}

void TraceGenerator::integrate(ConcreteState& state, double x) {
    requireIntegrationStep();
    if (!std::isfinite(x)) throw std::logic_error("Invalid delay: Cannot be infinite or NaN");
    refreshRates(state);
    // Measured by the sum of the steps, as the windows are: the global time would round it to its own
    // magnitude.
    double elapsed = 0;
    while (elapsed < x) {
        const double before = state.values[1];
        countIntegrationStep();
        followStep(state);
        // Time that would pass an invariant's bound stops there, whatever the values do after it; a delay
        // that ends within the step is judged by the values at its end.
        if (reachedInvariantBound && x - elapsed > stepTaken)
            throw ViolatedInvariantError(state.locations[boundAtStepEnd.front()]->invariant->position,
                                         std::string(), -1);
        const double d = std::min(stepTaken, x - elapsed);
        delay(state, d);
        checkValues(state);
        elapsed += d;
        if (!(state.values[1] > before)) break; // a step too small to move the time clock
    }
}

void TraceGenerator::advance(ConcreteState& state, double x) {
    if (x == 0) return;
    if (hybridLocations(state)) {
        computeRates(state, rates);
        integrate(state, x);
    } else {
        advanceLinear(state, x);
    }
}

void TraceGenerator::advanceLinear(ConcreteState& state, double x) {
    computeRates(state, linearRates);
    double* v = state.values;
    for (uint64_t i = 1; i < state.size; ++i) {
        const double moved = linearRates[i] * x;
        v[i] = moved + v[i];
        const double r = nearestInt32(v[i]);
        if (std::fabs(v[i] - r) < 1e-10 && !state.testsExactly(i, 0)) v[i] = r;
    }
}

double TraceGenerator::integrationStep(ConcreteState& state, double x) {
    requireIntegrationStep();
    const double d = std::min(x, followStep(state));
    delay(state, d);
    return d;
}

void TraceGenerator::checkValues(const ConcreteState& state) {
    const double* v = state.getValuesConst();
    for (uint64_t i = 1; i < state.size; ++i) {
        if (std::isfinite(v[i])) continue;
        const std::string& name = system->getContinuousVariable(static_cast<ContinuousIndex>(i))->getName();
        throw std::logic_error(
            valueAdvice +
            (std::isinf(v[i]) ? "Overflow while integrating " : "Arithmetic error while integrating ") +
            name);
    }
}
