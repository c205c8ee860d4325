#include "simulate/predicate_onset.h"

#include <cmath>
#include <limits>

#include "common/exceptions.h"
#include "runtime/expression_tree.h"
#include "runtime/states.h"

namespace {

constexpr double never = std::numeric_limits<double>::infinity();
// How far past a change the predicate is looked at: where the run monitor ends a run on it.
constexpr double margin = 2e-6;
// Each round passes at least one change of a constraint evaluated in it; this bounds predicates with
// constraints that are not linear in the delay (clock values read as doubles) too.
constexpr int maxRounds = 256;

} // namespace

PredicateOnsetContext::PredicateOnsetContext(ConcreteState* state, const std::vector<double>* rates)
    : ConcreteEvalContext(state), nextChange(never), rates(rates) {}

void PredicateOnsetContext::moveTo(double t) {
    offset = t;
    nextChange = never;
}

double PredicateOnsetContext::valueAt(ClockIndex i) {
    // The reference clock stays at 0.
    if (i == 0) return 0;
    const double v = getConcreteState()->getValuesConst()[i];
    return offset == 0 ? v : v + (*rates)[i] * offset;
}

bool PredicateOnsetContext::test(ClockIndex i, ClockIndex j, double bound, bool strict) {
    const double* v = getConcreteState()->getValuesConst();
    const double start = (i == 0 ? 0.0 : v[i]) - (j == 0 ? 0.0 : v[j]);
    const double slope = (i == 0 ? 0.0 : (*rates)[i]) - (j == 0 ? 0.0 : (*rates)[j]);
    if (slope != 0) {
        const double t = (bound - start) / slope;
        if (t > offset && t < nextChange) nextChange = t;
    }
    const double d = valueAt(i) - valueAt(j);
    if (strict) return d < bound;
    // The tolerance of a concrete state's own test, without settling the value on the bound.
    return d <= bound || (i != 0 && ConcreteState::onBound(d, bound, valueAt(i)));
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
    return valueAt(static_cast<ClockIndex>(i));
}

double predicateOnset(Expression& predicate, ConcreteState& state, const std::vector<double>& rates,
                      double limit) {
    PredicateOnsetContext context(&state, &rates);
    if (predicate.evaluate(context) != 0) return never;
    for (int round = 0; round < maxRounds; ++round) {
        // The value stays as it is until the nearest change of a constraint it looked at.
        if (!(context.nextChange <= limit)) return never;
        const double t = nextAbove(context.nextChange, margin);
        if (t > limit) return never;
        context.moveTo(t);
        if (predicate.evaluate(context) != 0) return t;
    }
    return never;
}
