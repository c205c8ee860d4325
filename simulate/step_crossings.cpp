// What happens between the ends of an integration step. A guard on integrated values that turns on, or an
// invariant on them that stops holding, ends the step where it happens: the step's end shows the change, or
// (for a window that opens and closes within the step) a step to a turning point of the values shows it; the
// cubic Hermite interpolant of the step guesses where it happened, and steps of the guessed lengths from the
// step's start (the values a delay of that length gives) bracket the point to within a millionth of the
// step. The extremes of integrated values between the ends of a delay lie at the turning points of the same
// interpolant; their values come from steps of those lengths.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/extremum_observer.h"
#include "simulate/trace_generator.h"

namespace {

// A crossing is bracketed to within this part of the step it lies in.
constexpr double crossingPrecision = 1e-6;
// Rounds of narrowing a bracket: by the interpolant's guess, or by halving it after two guesses in a row
// that did not halve it.
constexpr int maxRounds = 64;
// A turning point is placed again only where that moves the value by more than this part of the error
// allowed per step.
constexpr double refineGain = 1e-2;
// Values a search within a step moves to before it gives up on the interpolant's guesses.
constexpr int maxSearchProbes = 12;
// Halvings of a bracket on the interpolant for one guess.
constexpr int maxInterpolantHalvings = 64;

// Hermite basis over [0, 1]: the values at both ends and the slopes (rates times length) at both ends.
struct HermiteWeights {
    double start, startSlope, end, endSlope;
};
HermiteWeights hermiteWeights(double s) {
    const double s2 = s * s;
    const double s3 = s2 * s;
    return {2 * s3 - 3 * s2 + 1, s3 - 2 * s2 + s, -2 * s3 + 3 * s2, s3 - s2};
}

// The roots in (0, 1) of the derivative of the cubic with values y0, y1 and slopes m0, m1 at 0 and 1.
template <class Add> void turningPoints(double y0, double y1, double m0, double m1, Add add) {
    const double d = y1 - y0;
    const double a = 3 * (m0 + m1 - 2 * d);
    const double b = 2 * (3 * d - 2 * m0 - m1);
    const double c = m0;
    auto keep = [&](double s) {
        if (s > 0 && s < 1) add(s);
    };
    if (std::fabs(a) <= 1e-12 * (std::fabs(b) + std::fabs(c))) {
        if (b != 0) keep(-c / b);
        return;
    }
    const double discriminant = b * b - 4 * a * c;
    if (!(discriminant >= 0)) return;
    // The stable pair of quadratic roots.
    const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
    keep(q / a);
    if (q != 0) keep(c / q);
}

// Calls add(time, index) for every turning point strictly inside a step of length h of each integrated
// value whose index `wanted` accepts, from values y0 with rates f0 to values y1 with rates endRate(index).
template <class Wanted, class EndRate, class Add>
void forEachTurn(const IntervalSet<int32_t>& integrated, size_t n, double h, const std::vector<double>& y0,
                 const std::vector<double>& f0, const double* y1, Wanted wanted, EndRate endRate, Add add) {
    for (const auto& [low, high] : integrated)
        for (int64_t i = std::max<int64_t>(low, 1); i <= high && i < static_cast<int64_t>(n); ++i) {
            const auto k = static_cast<size_t>(i);
            if (wanted(k))
                turningPoints(y0[k], y1[k], h * f0[k], h * endRate(k), [&](double s) { add(s * h, k); });
        }
}

} // namespace

const IntervalSet<int32_t>& TraceGenerator::invariantIndices(const Location& location) {
    // Keyed by the invariant's member: the location's own address keys its integrated indices.
    auto [entry, added] = indexCache.try_emplace(&location.invariant);
    if (added) entry->second = system->clockIntervals(location.invariantClocks);
    return entry->second;
}

bool TraceGenerator::generalInvariant(const Location& location) {
    if (!location.invariant) return false;
    if (!location.invariant->isSolvable()) return true;
    return !location.invariantClocks.empty() && !hybridIntervals.empty() &&
           intervalsIntersect(invariantIndices(location), hybridIntervals);
}

namespace {

// The whole guard at the values in the context: the integer guard holds the comparisons of integrated
// values as doubles, the clock guard the constraints on clocks.
bool guardHolds(const Edge& edge, ConcreteEvalContext& ctx) {
    return edge.evaluateIntegerGuard(ctx) && edge.evaluateClockGuard(ctx);
}

} // namespace

void TraceGenerator::watchConditions(ConcreteState& state) {
    watched.clear();
    ConcreteEvalContext ctx(&state);
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        const bool atBound = p < rows.size() && rows[p].atInvariantBound;
        if (!atBound && generalInvariant(*location) && location->invariant->evaluate(ctx) != 0)
            watched.push_back({nullptr, location, p});
        for (const EdgePtr& edge : processAt(p).outgoing[static_cast<size_t>(location->number)]) {
            if ((edge->controllable && strategy) || !generalHybridGuard(*edge, state)) continue;
            // An edge enabled now fires now (or is refused by the sampling); only one that turns on matters.
            if (guardHolds(*edge, ctx)) continue;
            watched.push_back({edge.get(), nullptr, p});
        }
    }
}

bool TraceGenerator::conditionChanged(ConcreteState& state) {
    ConcreteEvalContext ctx(&state);
    return conditionChanged(ctx);
}

bool TraceGenerator::conditionChanged(ConcreteEvalContext& ctx) {
    for (const WatchedCondition& w : watched)
        if (w.edge != nullptr ? guardHolds(*w.edge, ctx) : w.location->invariant->evaluate(ctx) == 0)
            return true;
    return false;
}

void TraceGenerator::showAfterDelay(ConcreteState& state, const std::vector<double>& moved, double d) {
    double* v = state.values;
    // A value tested exactly stays where the step took it, as a delay leaves it.
    for (uint64_t i = 1; i < state.size; ++i)
        v[i] = d > snapDelay && !state.testsExactly(i, 0) ? snapNearInteger(moved[i]) : moved[i];
}

void TraceGenerator::moveAlongStep(ConcreteState& state, double t) {
    rkfAttempt(state, t);
    showAfterDelay(state, stages[fifthValues], t);
}

void TraceGenerator::returnToStepStart(ConcreteState& state) {
    const std::vector<double>& y0 = stages[startValues];
    std::copy(y0.begin() + 1, y0.begin() + static_cast<std::ptrdiff_t>(state.size), state.values + 1);
}

void TraceGenerator::hermiteValues(ConcreteState& state, double lo, double hi, double t) {
    const double length = hi - lo;
    const HermiteWeights w = hermiteWeights((t - lo) / length);
    double* v = state.values;
    for (uint64_t i = 1; i < state.size; ++i)
        v[i] = w.start * lowValues[i] + w.startSlope * length * lowRates[i] + w.end * highValues[i] +
               w.endSlope * length * highRates[i];
}

double TraceGenerator::interpolatedCrossing(ConcreteState& state, double lo, double hi, double width) {
    double a = lo;
    double b = hi;
    for (int k = 0; k < maxInterpolantHalvings && b - a > width / 8; ++k) {
        const double m = a + (b - a) / 2;
        hermiteValues(state, lo, hi, m);
        (conditionChanged(state) ? b : a) = m;
    }
    return b;
}

bool TraceGenerator::probeStep(ConcreteState& state, double t) {
    moveAlongStep(state, t);
    const bool changed = conditionChanged(state);
    if (changed) {
        crossingValues = stages[fifthValues];
        highValues.assign(state.values, state.values + state.size);
        computeRates(state, highRates);
    } else {
        lowValues.assign(state.values, state.values + state.size);
        computeRates(state, lowRates);
    }
    return changed;
}

double TraceGenerator::locateCrossing(ConcreteState& state, double h) {
    const double width = h * crossingPrecision;
    // The step's end, where the change shows, and its start, where it does not.
    crossingValues = stages[fifthValues];
    highValues.assign(state.values, state.values + state.size);
    computeRates(state, highRates);
    lowValues = stages[startValues];
    lowRates = stages[0];
    double lo = 0;
    double hi = h;
    int misses = 0; // guesses in a row that did not halve the bracket
    for (int round = 0; hi - lo > width && round < maxRounds; ++round) {
        const double before = hi - lo;
        const bool halve = misses >= 2;
        double t = halve ? lo + before / 2 : interpolatedCrossing(state, lo, hi, width);
        t = std::clamp(t, lo + width / 2, hi - width / 2);
        // After the first guess, whose interpolant spans the whole step, a probe just within a width beyond
        // the guess on the far side closes the bracket when the guess was good.
        const bool close = round > 0 && !halve;
        const double reach = 0.9 * width;
        if (probeStep(state, t)) {
            hi = t;
            const double other = t - reach;
            if (close && other > lo) (probeStep(state, other) ? hi : lo) = other;
        } else {
            lo = t;
            const double other = t + reach;
            if (close && other < hi) (probeStep(state, other) ? hi : lo) = other;
        }
        misses = halve || hi - lo <= before / 2 ? 0 : misses + 1;
    }
    crossingInside = lo;
    returnToStepStart(state);
    return hi;
}

Instant TraceGenerator::searchAlongStep(ConcreteState& state, double length, const std::vector<double>& end,
                                        const std::vector<double>& endRates, double margin,
                                        const std::function<bool(EvaluationContext&)>& onPath,
                                        const std::function<bool(bool)>& onState, bool points,
                                        const std::vector<double>& cuts) {
    // A part of the step with the values and rates at both of its ends.
    struct Part {
        double from, to;
        std::vector<double> startValues, startRates, endValues, endRates;
    };
    // The parts are taken from the back: the earliest last.
    std::vector<Part> parts;
    double from = 0;
    std::vector<double> fromValues = stages[startValues];
    std::vector<double> fromRates = stages[0];
    for (const double t : cuts) {
        if (!(t > from && t < length)) continue;
        moveAlongStep(state, t);
        std::vector<double> values(state.values, state.values + state.size);
        std::vector<double> valueRates;
        computeRates(state, valueRates);
        parts.push_back({from, t, std::move(fromValues), std::move(fromRates), values, valueRates});
        from = t;
        fromValues = std::move(values);
        fromRates = std::move(valueRates);
    }
    parts.push_back({from, length, std::move(fromValues), std::move(fromRates), end, endRates});
    std::reverse(parts.begin(), parts.end());
    int probes = 0;
    while (!parts.empty() && probes < maxSearchProbes) {
        const Part part = std::move(parts.back());
        parts.pop_back();
        const double span = part.to - part.from;
        const StepPath path(span, part.startValues, part.startRates, part.endValues, part.endRates);
        PredicateOnsetContext context(&state, &path);
        const Instant at = firstInstant(context, span, margin, onPath, points);
        if (!(at.delay < span)) continue;
        // The instant found; where the values miss it there (the interpolant only guesses them), the parts
        // before and after it are looked at again on the interpolants through the values found there, and
        // once half the probes are spent, the middle of the open piece found is tried first.
        double split = -1;
        const bool late = probes >= maxSearchProbes / 2;
        for (const double t : {at.delay, at.middle()}) {
            if (!(t > 0 && t < span) || (split >= 0 && (t == at.delay || !late))) continue;
            const bool onPoint = at.point && t == at.delay;
            ++probes;
            moveAlongStep(state, part.from + t);
            if (onState(onPoint))
                return {part.from + t, onPoint, part.from + at.pieceStart, part.from + at.pieceEnd, length};
            split = t;
            if (at.point) break;
        }
        if (!(split > 0)) continue;
        std::vector<double> values(state.values, state.values + state.size);
        std::vector<double> valueRates;
        computeRates(state, valueRates);
        const double at0 = part.from + split;
        parts.push_back({at0, part.to, values, valueRates, part.endValues, part.endRates});
        parts.push_back(
            {part.from, at0, part.startValues, part.startRates, std::move(values), std::move(valueRates)});
    }
    return {};
}

double TraceGenerator::changeWithinStep(ConcreteState& state, double h) {
    // The values at the step's end are shown; their rates there shape the interpolant.
    const std::vector<double>& y0 = stages[startValues];
    const std::vector<double>& f0 = stages[0];
    if (y0.size() != state.size || f0.size() != state.size) return 0;
    computeRates(state, highRates);
    // Probing moves the step's stages; a step in which nothing changes keeps its own.
    stepEndValues = stages[fifthValues];
    const double stepStiffness = stiffness;
    // A window between two crossings of values that do not turn within the step: each condition is looked
    // at between the crossings of its constraints on the step's interpolant, where it turns on first.
    const Instant first = searchAlongStep(
        state, h, stepEndValues, highRates, h * crossingPrecision,
        [&](EvaluationContext& context) {
            return conditionChanged(static_cast<ConcreteEvalContext&>(context));
        },
        [&](bool) { return conditionChanged(state); }, false);
    if (first.delay < h) return first.delay;
    turns.clear();
    forEachTurn(
        hybridIntervals, state.size, h, y0, f0, state.values, [](size_t) { return true; },
        [&](size_t k) { return highRates[k]; },
        [&](double t, size_t k) {
            turns.push_back({t, k});
        });
    if (turns.empty()) {
        stages[fifthValues] = stepEndValues;
        stiffness = stepStiffness;
        return 0;
    }
    std::sort(turns.begin(), turns.end());
    for (const auto& [t, k] : turns) {
        moveAlongStep(state, t);
        if (conditionChanged(state)) return t;
        // The interpolant of the whole step places the turn roughly; the values and rates found at t place
        // it again on the part of the step where the rate changes sign.
        computeRates(state, lowRates);
        const bool later = (lowRates[k] > 0) == (f0[k] > 0);
        const double a = later ? t : 0;
        const double b = later ? h : t;
        const double ya = later ? state.values[k] : y0[k];
        const double yb = later ? stepEndValues[k] : state.values[k];
        const double fa = later ? lowRates[k] : f0[k];
        const double fb = later ? highRates[k] : lowRates[k];
        double again = -1;
        turningPoints(ya, yb, (b - a) * fa, (b - a) * fb, [&](double s) {
            if (again < 0) again = a + s * (b - a);
        });
        // The value gained by moving there is about half its rate at t times the way; one far below the
        // error allowed per step is not worth another attempt.
        const double gain = 0.5 * std::fabs(lowRates[k] * (again - t));
        if (again > 0 && gain > refineGain * options->truncationError) {
            moveAlongStep(state, again);
            if (conditionChanged(state)) return again;
        }
    }
    stages[fifthValues] = stepEndValues;
    stiffness = stepStiffness;
    return 0;
}

void TraceGenerator::cutStepAtCrossing(ConcreteState& state) {
    if (!(stepTaken > 0)) return;
    watchConditions(state);
    if (watched.empty()) return;
    double h = stepTaken;
    showAfterDelay(state, stages[fifthValues], h);
    // A window that opens and closes within the step shows at none of its ends, but around a turning point
    // of the values the condition reads.
    if (!conditionChanged(state)) {
        h = changeWithinStep(state, h);
        if (h == 0) {
            returnToStepStart(state);
            return;
        }
    }
    const double cut = locateCrossing(state, h);
    ConcreteEvalContext ctx(&state);
    // Where the cut is an invariant's bound, the process stays there until it moves. A guard that turns on
    // at the bound of an invariant (y >= c against y <= c) may leave the cut just short of that bound, with
    // the invariant still holding: it counts as at its bound when it fails a bracket's width further on.
    if (std::any_of(watched.begin(), watched.end(), [](const WatchedCondition& w) { return w.location; })) {
        moveAlongStep(state, cut + 2 * h * crossingPrecision);
        for (const WatchedCondition& w : watched)
            if (w.location != nullptr && w.location->invariant->evaluate(ctx) == 0)
                boundAtStepEnd.push_back(w.process);
    }
    stages[fifthValues] = crossingValues;
    acceptStep(state, cut);
    stepTaken = cut;
    std::copy(highValues.begin() + 1, highValues.begin() + static_cast<std::ptrdiff_t>(state.size),
              state.values + 1);
    for (const WatchedCondition& w : watched)
        if (w.location != nullptr && w.location->invariant->evaluate(ctx) == 0 &&
            std::find(boundAtStepEnd.begin(), boundAtStepEnd.end(), w.process) == boundAtStepEnd.end())
            boundAtStepEnd.push_back(w.process);
    returnToStepStart(state);
}

double TraceGenerator::followedInvariantBound(ConcreteState& state, size_t process, const Location& location,
                                              double bound) {
    // At its bound now and moving beyond it: that holds whatever the values do later.
    if (!(bound > 0)) return bound;
    if (!frozenReady) {
        // The integrated values held still: what is left of the invariant is solved for the delay exactly.
        frozenRates = rates;
        for (const auto& [low, high] : hybridIntervals)
            for (int64_t i = std::max<int64_t>(low, 1);
                 i <= high && i < static_cast<int64_t>(frozenRates.size()); ++i)
                frozenRates[static_cast<size_t>(i)] = 0;
        frozenReady = true;
    }
    DelayEvalContext others(&state, &frozenRates);
    location.invariant->evaluate(others);
    const double rest = others.getUpperBound();
    // The list belongs to the accepted step only until a delay or a transition.
    if (steppedState == &state &&
        std::find(boundAtStepEnd.begin(), boundAtStepEnd.end(), process) != boundAtStepEnd.end())
        return std::min(rest, stepTaken);
    // The integrated values keep to the invariant all through the step: the linear rates' guess of where
    // they meet its bound counts only beyond it.
    return std::max(bound,
                    std::min(rest, std::nextafter(stepTaken, std::numeric_limits<double>::infinity())));
}

bool TraceGenerator::lastDelayAlongStep(const ConcreteState& state) const {
    const std::vector<double>& y0 = stages[startValues];
    return lastDelayState == &state && state.values[1] == lastDelayEnd && lastDelay > 0 &&
           y0.size() == state.size && stages[0].size() == state.size;
}

Instant TraceGenerator::searchWithinLastDelay(ConcreteState& state, double margin,
                                              const std::function<bool(EvaluationContext&)>& onPath,
                                              const std::function<bool(bool)>& onState,
                                              const std::vector<double>& cuts) {
    if (!lastDelayAlongStep(state)) return {};
    endValues.assign(state.values, state.values + state.size);
    computeRates(state, lastDelayEndRates);
    const Instant at =
        searchAlongStep(state, lastDelay, endValues, lastDelayEndRates, margin, onPath, onState, true, cuts);
    if (!(at.delay < lastDelay)) showEndOfLastDelay(state);
    return at;
}

const std::vector<double>& TraceGenerator::extremesWithinLastDelay(ConcreteState& state,
                                                                   const IntervalSet<uint32_t>& indices) {
    extremeTimes.clear();
    if (!lastDelayAlongStep(state)) return extremeTimes;
    const std::vector<double>& y0 = stages[startValues];
    const std::vector<double>& f0 = stages[0];
    const double d = lastDelay;
    const double* v = state.values;
    bool ratesKnown = false;
    forEachTurn(
        hybridIntervals, state.size, d, y0, f0, v,
        [&](size_t k) { return intervalSetContains(indices, static_cast<uint32_t>(k)); },
        [&](size_t k) {
            if (!ratesKnown) computeRates(state, highRates);
            ratesKnown = true;
            return highRates[k];
        },
        [&](double t, size_t) { extremeTimes.push_back(t); });
    if (extremeTimes.empty()) return extremeTimes;
    std::sort(extremeTimes.begin(), extremeTimes.end());
    extremeTimes.erase(std::unique(extremeTimes.begin(), extremeTimes.end()), extremeTimes.end());
    endValues.assign(v, v + state.size);
    return extremeTimes;
}

void TraceGenerator::showWithinLastDelay(ConcreteState& state, double t) {
    moveAlongStep(state, t);
}

void TraceGenerator::showEndOfLastDelay(ConcreteState& state) {
    std::copy(endValues.begin() + 1, endValues.begin() + static_cast<std::ptrdiff_t>(state.size),
              state.values + 1);
}
