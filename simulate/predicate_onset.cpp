#include "simulate/predicate_onset.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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
    // At most two turning points: put them in order.
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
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

double LinearPath::slope(ScaledClocks terms) const {
    double s = 0;
    for (const ScaledClock& k : terms) s += k.factor * rate(k.clock);
    return s;
}

double LinearPath::sum(ScaledClocks terms, double t) const {
    double start = 0;
    for (const ScaledClock& k : terms) start += k.factor * values[k.clock];
    const double s = slope(terms);
    return t == 0 || s == 0 ? start : std::fma(t, s, start);
}

double LinearPath::crossing(ScaledClocks terms, double bound, double after) const {
    const double s = slope(terms);
    if (s == 0) return never;
    const double t = (bound - sum(terms, 0)) / s;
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

void StepPath::cubic(ScaledClocks terms, double c[4]) const {
    c[0] = c[1] = c[2] = c[3] = 0;
    for (const ScaledClock& k : terms) {
        double ck[4];
        cubic(k.clock, ck);
        for (int m = 0; m < 4; ++m) c[m] += k.factor * ck[m];
    }
}

double StepPath::value(ClockIndex i, double t) const {
    if (i == 0) return 0;
    if (t == 0) return start[i];
    if (t == length) return end[i];
    double c[4];
    cubic(i, c);
    return evaluateCubic(c, t / length);
}

double StepPath::sum(ScaledClocks terms, double t) const {
    if (t == 0 || t == length || !(length > 0)) {
        double s = 0;
        for (const ScaledClock& k : terms) s += k.factor * value(k.clock, t);
        return s;
    }
    double c[4];
    cubic(terms, c);
    return evaluateCubic(c, t / length);
}

bool StepPath::steady(ScaledClocks terms) const {
    double atStart = 0;
    double atEnd = 0;
    for (const ScaledClock& k : terms) {
        atStart += k.factor * startRates[k.clock];
        atEnd += k.factor * endRates[k.clock];
    }
    return atStart == 0 && atEnd == 0;
}

double StepPath::crossing(ScaledClocks terms, double bound, double after) const {
    if (!(length > 0) || !(after < length)) return never;
    double c[4];
    cubic(terms, c);
    c[0] -= bound;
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
    // x_i - x_j without the reference clock, which stays at 0.
    ScaledClock difference[2];
    size_t n = 0;
    if (i != 0) difference[n++] = {i, 1.0};
    if (j != 0) difference[n++] = {j, -1.0};
    return test(ScaledClocks(difference, n), bound, strict);
}

bool PredicateOnsetContext::test(ScaledClocks terms, double bound, bool strict) {
    const double c = path->crossing(terms, bound, from);
    if (c < nextChange) nextChange = c;
    const double d = path->sum(terms, offset);
    const ConcreteState& state = *static_cast<const ConcreteState*>(continuous);
    // The rounding of a sum grows with its terms' values: it is near its bound relative to the largest (but
    // at least to 1, so that a bound at 0 has room for rounding too).
    double scale = 1;
    bool linear = true;
    for (const ScaledClock& k : terms) {
        scale = std::max(scale, std::fabs(k.factor * path->value(k.clock, offset)));
        linear = linear && state.linearlyTimed(k.clock);
    }
    // Where a guard takes a value that stands still to be on its bound, at an instant as well.
    const bool near = ConcreteState::onBound(d, bound, scale);
    if (near && (atPoint || (startIsInstant && offset == 0 && linear))) return !strict;
    if (path->steady(terms)) {
        // Time does not move it: on the bound within rounding, which a non-strict bound holds and a strict
        // one does not.
        if (near || std::fabs(d - bound) <= steadyTolerance) return !strict;
        return strict ? d < bound : d <= bound;
    }
    if (strict) return d < bound;
    // The tolerance of a concrete state's own test of a bound on its first clock, without settling the
    // value on the bound.
    if (d <= bound || terms.empty()) return d <= bound;
    const ScaledClock& first = terms.front();
    return first.factor > 0 && ConcreteState::onBound(d, bound, first.factor * path->value(first.clock, offset));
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
bool PredicateOnsetContext::satisfiesSum(ClockSumExpr& sum) {
    const double bound = sum.evaluateTerms(*this, sumTerms);
    return test(sumTerms, bound, sum.strict);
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
