#include "simulate/predicate_onset.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/exceptions.h"
#include "runtime/expression_tree.h"
#include "runtime/states.h"
#include "simulate/trace_generator.h"

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
// Each round passes at least one change of a constraint evaluated in it; this bounds predicates with
// constraints that are not linear in the delay (clock values read as doubles) too.
constexpr int maxRounds = 256;
// A probe of an open piece that turns out to lie past a change of a constraint first evaluated there is
// moved back towards the piece's start at most this often.
constexpr int maxProbeMoves = 16;
// Bisections of a bracketed crossing of the interpolant: far below the rounding of its time.
constexpr int maxBisections = 200;
// A steady difference may also be off by one clock's settling onto an integer.
constexpr double steadyTolerance = 2 * snapTolerance;

double evaluateCubic(const double c[4], double s) {
    return c[0] + s * (c[1] + s * (c[2] + s * c[3]));
}

// The first root of the cubic in (from, 1], given that `from` may be a root already (a crossing found
// before): the cubic's sign just after it decides there.
double firstRootAfter(const double c[4], double from) {
    // The cubic is monotone between its turning points.
    double cuts[4] = {from, 1, 1, 1};
    int n = 1;
    const double a = 3 * c[3];
    const double b = 2 * c[2];
    auto keep = [&](double s) {
        if (s > from && s < 1) cuts[n++] = s;
    };
    if (a == 0) {
        if (b != 0) keep(-c[1] / b);
    } else {
        const double discriminant = b * b - 4 * a * c[1];
        if (discriminant >= 0) {
            const double q = -0.5 * (b + std::copysign(std::sqrt(discriminant), b));
            keep(q / a);
            if (q != 0) keep(c[1] / q);
        }
    }
    std::sort(cuts + 1, cuts + n);
    cuts[n] = 1;
    const double tiny = 1e-12 * (std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]));
    for (int k = 0; k < n; ++k) {
        const double l = cuts[k];
        const double r = cuts[k + 1];
        if (!(r > l)) continue;
        double dl = evaluateCubic(c, l);
        const double dr = evaluateCubic(c, r);
        if (k == 0 && std::fabs(dl) <= tiny) {
            // At a crossing already: the side it leaves to is that of the piece's middle.
            dl = evaluateCubic(c, l + (r - l) / 2);
            if ((dl < 0) == (dr < 0) && dr != 0) continue;
        } else if (dl == 0 && k > 0) {
            return l;
        }
        if (dr == 0 || (k + 1 == n && std::fabs(dr) <= tiny)) return r;
        if ((dl < 0) == (dr < 0)) continue;
        double lo = l;
        double hi = r;
        for (int round = 0; round < maxBisections; ++round) {
            const double m = lo + (hi - lo) / 2;
            if (!(m > lo && m < hi)) break;
            ((evaluateCubic(c, m) < 0) == (dl < 0) ? lo : hi) = m;
        }
        return hi;
    }
    return never;
}

} // namespace

double LinearPath::value(ClockIndex i, double t) const {
    // The reference clock stays at 0.
    if (i == 0) return 0;
    return t == 0 ? values[i] : std::fma(t, rate(i), values[i]);
}

double LinearPath::difference(ClockIndex i, ClockIndex j, double t) const {
    const double start = (i == 0 ? 0.0 : values[i]) - (j == 0 ? 0.0 : values[j]);
    const double slope = rate(i) - rate(j);
    return t == 0 || slope == 0 ? start : std::fma(t, slope, start);
}

double LinearPath::crossing(ClockIndex i, ClockIndex j, double bound, double after) const {
    const double slope = rate(i) - rate(j);
    if (slope == 0) return never;
    const double start = (i == 0 ? 0.0 : values[i]) - (j == 0 ? 0.0 : values[j]);
    const double t = (bound - start) / slope;
    return t > after ? t : never;
}

void StepPath::cubic(ClockIndex i, double c[4]) const {
    if (i == 0) {
        c[0] = c[1] = c[2] = c[3] = 0;
        return;
    }
    const double y0 = start[i];
    const double y1 = end[i];
    const double m0 = length * startRates[i];
    const double m1 = length * endRates[i];
    c[0] = y0;
    c[1] = m0;
    c[2] = 3 * (y1 - y0) - 2 * m0 - m1;
    c[3] = 2 * (y0 - y1) + m0 + m1;
}

double StepPath::value(ClockIndex i, double t) const {
    if (i == 0) return 0;
    if (t == 0) return start[i];
    if (t == length) return end[i];
    double c[4];
    cubic(i, c);
    return evaluateCubic(c, t / length);
}

double StepPath::difference(ClockIndex i, ClockIndex j, double t) const {
    if (t == 0 || t == length || !(length > 0)) return value(i, t) - value(j, t);
    double ci[4];
    double cj[4];
    cubic(i, ci);
    cubic(j, cj);
    const double c[4] = {ci[0] - cj[0], ci[1] - cj[1], ci[2] - cj[2], ci[3] - cj[3]};
    return evaluateCubic(c, t / length);
}

bool StepPath::steady(ClockIndex i, ClockIndex j) const {
    auto rates = [&](ClockIndex k) {
        return k == 0 ? std::pair{0.0, 0.0} : std::pair{startRates[k], endRates[k]};
    };
    return rates(i) == rates(j);
}

double StepPath::crossing(ClockIndex i, ClockIndex j, double bound, double after) const {
    if (!(length > 0) || !(after < length)) return never;
    double ci[4];
    double cj[4];
    cubic(i, ci);
    cubic(j, cj);
    const double c[4] = {ci[0] - cj[0] - bound, ci[1] - cj[1], ci[2] - cj[2], ci[3] - cj[3]};
    const double s = firstRootAfter(c, std::max(0.0, after / length));
    if (!(s <= 1)) return never;
    const double t = s * length;
    return t > after ? t : never;
}

PredicateOnsetContext::PredicateOnsetContext(ConcreteState* state, const DelayPath* path)
    : ConcreteEvalContext(state), nextChange(never), path(path) {}

void PredicateOnsetContext::moveTo(double t, bool point, double changesAfter) {
    offset = t;
    atPoint = point;
    from = changesAfter;
    nextChange = never;
}

bool PredicateOnsetContext::test(ClockIndex i, ClockIndex j, double bound, bool strict) {
    const double c = path->crossing(i, j, bound, from);
    if (c < nextChange) nextChange = c;
    const double vi = path->value(i, offset);
    const double vj = path->value(j, offset);
    const double d = path->difference(i, j, offset);
    // Where a guard takes a value that stands still to be on its bound, at an instant as well.
    const bool near = ConcreteState::nearBound(d, bound, vi, vj);
    const ConcreteState& state = *static_cast<const ConcreteState*>(continuous);
    const bool instant = startIsInstant && offset == 0 && state.linearlyTimed(i) && state.linearlyTimed(j);
    if (near && (atPoint || instant)) return !strict;
    if (path->steady(i, j)) {
        // Time does not move it: on the bound within rounding, which a non-strict bound holds and a strict
        // one does not.
        if (near || std::fabs(d - bound) <= steadyTolerance) return !strict;
        return strict ? d < bound : d <= bound;
    }
    if (strict) return d < bound;
    // The tolerance of a concrete state's own test, without settling the value on the bound.
    return d <= bound || (i != 0 && ConcreteState::onBound(d, bound, vi));
}

bool PredicateOnsetContext::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    // Every term is looked at, so that each one's change is known.
    bool all = true;
    for (size_t k = 0; k < count; ++k) {
        const dbm::diffconstraint_t& c = constraints[k];
        all = test(c.i, c.j, static_cast<double>(dbm::boundValue(c.bound)), dbm::isStrict(c.bound)) && all;
    }
    return all;
}
bool PredicateOnsetContext::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                          const ZOLT::position_t*) {
    return test(i, j, bound, strict);
}
bool PredicateOnsetContext::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    return test(i, j, static_cast<double>(dbm::boundValue(bound)), dbm::isStrict(bound));
}
bool PredicateOnsetContext::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    return test(i, j, bound, strict);
}
double PredicateOnsetContext::getClockDouble(ContinuousIndex i, const ZOLT::position_t*) {
    return path->value(static_cast<ClockIndex>(i), offset);
}

Instant firstInstant(PredicateOnsetContext& context, double limit, double pieceMargin,
                     const std::function<bool(EvaluationContext&)>& holds, bool points) {
    context.moveTo(0, false, 0);
    if (holds(context)) return {};
    double t = 0; // the last point looked at
    for (int round = 0; round < maxRounds; ++round) {
        // The open piece after t, up to the next change of a constraint looked at there: its value is that
        // of any point within, taken a margin past t where the piece is long enough.
        double end = context.nextChange;
        double probe = nextAbove(t, pieceMargin);
        if (probe >= end) probe = t + (end - t) / 2;
        bool piece = probe > t && probe < end && probe <= limit;
        for (int move = 0; piece; ++move) {
            context.moveTo(probe, false, t);
            const bool h = holds(context);
            // A constraint looked at only here may change between t and the probe.
            if (context.nextChange <= probe && move < maxProbeMoves) {
                end = context.nextChange;
                probe = t + (end - t) / 2;
                piece = probe > t && probe < end;
                continue;
            }
            if (h) return {probe, false, t, context.nextChange, limit};
            break;
        }
        if (!piece && probe > limit) return {};
        t = piece ? context.nextChange : end;
        // No constraint changes any more: the last piece was the rest of the path, and +infinity no point.
        if (!(t <= limit) || std::isinf(t)) return {};
        // Evaluated also without points, for the changes of the constraints it looks at there.
        context.moveTo(t, points, t);
        if (holds(context) && points) return {t, true, t, t, limit};
    }
    return {};
}

Instant predicateOnset(Expression& predicate, ConcreteState& state, const DelayPath& path, double limit,
                       bool startIsInstant) {
    PredicateOnsetContext context(&state, &path);
    context.startIsInstant = startIsInstant;
    return firstInstant(context, limit, onsetMargin,
                        [&](EvaluationContext& c) { return predicate.evaluate(c) != 0; });
}

bool holdsOnState(Expression& predicate, ConcreteState& state, const std::vector<double>* rates, bool atPoint,
                  bool atInstant) {
    const LinearPath path(state.getValuesConst(), rates);
    PredicateOnsetContext context(&state, &path);
    context.startIsInstant = atInstant;
    context.moveTo(0, atPoint, 0);
    return predicate.evaluate(context) != 0;
}
