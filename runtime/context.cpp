#include "runtime/context.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "runtime/clock_constraints.h"
#include "runtime/evaluation_errors.h"
#include "runtime/expression_tree.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

EvaluationContext::EvaluationContext(DiscreteState* discrete, ContinuousState* continuous)
    : discrete(discrete), continuous(continuous) {}
EvaluationContext::~EvaluationContext() = default;

SymbolicState* EvaluationContext::getSymbolicState() {
    return nullptr;
}
ConcreteState* EvaluationContext::getConcreteState() {
    return nullptr;
}
bool EvaluationContext::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    return continuous->tighten(constraints, count);
}
bool EvaluationContext::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                      const ZOLT::position_t* position) {
    return continuous->tightenDouble(i, j, bound, strict, position);
}
bool EvaluationContext::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    return continuous->satisfies(i, j, bound);
}
bool EvaluationContext::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    return continuous->satisfiesDouble(i, j, bound, strict);
}
bool EvaluationContext::satisfiesSum(ClockSumExpr& sum) {
    return sum.code->evaluate(*this) != 0;
}
void EvaluationContext::setClock(ClockIndex i, int32_t value) {
    continuous->setClock(i, value);
}
void EvaluationContext::copyClock(ClockIndex i, ClockIndex j) {
    continuous->copyClock(i, j);
}
void EvaluationContext::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) {
    continuous->setClockDouble(i, value, position);
}
double EvaluationContext::getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) {
    // A context over the discrete part alone has no clock values: a guard that reads a clock as a number
    // (2 * x >= 6) cannot be decided there, as in a zone.
    if (continuous == nullptr) refuseClockAsDouble(*getSystem(), i, position);
    return continuous->getClockDouble(i, position);
}
int32_t EvaluationContext::getValue(SlotIndex i) {
    return discrete->integers[i];
}
int32_t EvaluationContext::setValue(SlotIndex i, int32_t value) {
    return discrete->integers[i] = value;
}
double EvaluationContext::getDouble(SlotIndex i, const ZOLT::position_t*) {
    return discrete->doubles[i];
}
double EvaluationContext::setDouble(SlotIndex i, double value, const ZOLT::position_t*) {
    return discrete->doubles[i] = value;
}
int32_t EvaluationContext::getMeta(SlotIndex i) {
    return discrete->metas[i];
}
int32_t EvaluationContext::setMeta(SlotIndex i, int32_t value) {
    return discrete->metas[i] = value;
}
void EvaluationContext::onSystemMetaWrite(VariableNumber, int32_t, const ZOLT::position_t*) {}
void EvaluationContext::onSystemMetaDoubleWrite(VariableNumber, double) {}
void EvaluationContext::onSystemMetaRead(VariableNumber, const ZOLT::position_t*) {}
void EvaluationContext::onSystemMetaDoubleRead(VariableNumber, const ZOLT::position_t*) {}
Location* EvaluationContext::getLocation(uint64_t slot) {
    return discrete->locations[slot];
}
System* EvaluationContext::getSystem() const {
    return discrete->system;
}

ConcreteEvalContext::ConcreteEvalContext(ConcreteState* state) : EvaluationContext(state, state) {}
ConcreteState* ConcreteEvalContext::getConcreteState() {
    return static_cast<ConcreteState*>(continuous);
}

DelayEvalContext::DelayEvalContext(ConcreteState* state, const std::vector<double>* rates)
    : ConcreteEvalContext(state), rates(rates) {
    delayWindow = true;
}

bool DelayEvalContext::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    bool all = true;
    for (size_t k = 0; k < count; ++k) {
        const dbm::diffconstraint_t& c = constraints[k];
        all &= tightenDouble(c.i, c.j, static_cast<double>(dbm::boundValue(c.bound)), dbm::isStrict(c.bound),
                             nullptr);
    }
    return all;
}

bool DelayEvalContext::satisfies(ClockIndex, ClockIndex, dbm::rawbound_t) {
    return true;
}
bool DelayEvalContext::satisfiesDouble(ClockIndex, ClockIndex, double, bool) {
    return true;
}

bool DelayEvalContext::satisfiesSum(ClockSumExpr& sum) {
    std::vector<ScaledClock> sumTerms;
    const double b = sum.evaluateTerms(*this, sumTerms);
    // A sum that is a bound on one clock or a difference in disguise gets the window of that bound, to the
    // last bit: the same guard in another written form samples the same delays.
    const SumAsDifference d = sumAsDifference(sumTerms, b);
    if (d.shape == SumAsDifference::Constant) return (sum.strict ? 0 < b : 0 <= b) ? true : fail();
    if (d.shape == SumAsDifference::Difference) return tightenDouble(d.i, d.j, d.bound, sum.strict, nullptr);
    // Otherwise the sum moves along a line in the delay: its value now plus its slope times the delay.
    const double* v = getConcreteState()->values;
    const std::vector<double>& r = *rates;
    double now = 0;
    double slope = 0;
    for (const ScaledClock& t : sumTerms) {
        now += t.factor * v[t.clock];
        slope += t.factor * r[t.clock];
    }
    const bool holdsNow = sum.strict ? now < b : now <= b;
    if (slope == 0 || !std::isfinite(slope)) return holdsNow ? true : fail();
    const double t = (b - now) / slope; // the crossing
    const double margin = sum.strict ? strictStep / std::fabs(slope) : 0.0;
    if (slope > 0) {
        // Holds up to the crossing.
        if (!holdsNow) return fail();
        upperReach = std::min(upperReach, t);
        upper = std::min(upper, std::max(0.0, t - margin));
        return true;
    }
    // Holds from the crossing on.
    lowerReach = std::max(lowerReach, t);
    if (holdsNow) return true;
    ++laterAnswers;
    lower = std::max(lower, t + margin);
    return false;
}

void DelayEvalContext::noteCrossedBound(ClockIndex i, ClockIndex j, double c) {
    const ConcreteState& state = *getConcreteState();
    const std::vector<double>& r = *rates;
    const double ri = i == 0 ? 0.0 : r[i];
    const double rj = j == 0 ? 0.0 : r[j];
    if (ri == rj || !state.linearlyTimed(i) || !state.linearlyTimed(j)) return;
    // x_i - x_j = c: the reference side stays at 0, so a bound on one clock moves that clock.
    const CrossedBound b = i == 0 ? CrossedBound{j, 0, -c} : CrossedBound{i, j, c};
    // An invariant and a guard often share their bound.
    const std::vector<CrossedBound>& noted = *crossedBounds;
    if (!noted.empty() && noted.back().moved == b.moved && noted.back().other == b.other &&
        noted.back().offset == b.offset)
        return;
    crossedBounds->push_back(b);
}

bool DelayEvalContext::tightenDouble(ClockIndex i, ClockIndex j, double c, bool strict,
                                     const ZOLT::position_t*) {
    if (crossedBounds != nullptr && !strict) noteCrossedBound(i, j, c);
    const double* v = getConcreteState()->values;
    const std::vector<double>& r = *rates;
    // How close to its bound a value counts as on it: not at all where the state's tests are exact.
    const bool exact = getConcreteState()->testsExactly(i, j);
    const double near = exact ? 0.0 : 1e-14;
    const double step = exact && exactStrictEnds ? 0.0 : strictStep;
    // Where tests are exact, a window ends at a delay after which the constraint holds of the exact values
    // (v + r * t for each clock, the reference at 0), not merely near the rounded crossing: its ends move
    // inward by units in the last place until it does.
    auto holdsAfter = [&](double t) {
        const int sign = exactSignAfter(v, r, i, j, c, t);
        return strict ? sign < 0 : sign <= 0;
    };
    // The crossing is off by the rounding of the values, which may be far coarser than t's: steps of a
    // unit in the values' last place (in time), doubled, from t in the direction `towards`.
    auto stepFrom = [&](double t, double towards) {
        const double rate = std::fabs((i == 0 ? 0.0 : r[i]) - (j == 0 ? 0.0 : r[j]));
        const double scale = std::max({std::fabs(v[i]), std::fabs(v[j]), std::fabs(c)});
        return std::fabs(std::max(std::fabs(std::nextafter(t, towards) - t),
                                  std::fabs(std::nextafter(scale, towards) - scale) / std::max(rate, 1.0)));
    };
    // From `good`, where the constraint holds, and `bad`, where it does not, the last delay from good on
    // at which it holds.
    auto bisect = [&](double good, double bad) {
        for (int k = 0; k < 128; ++k) {
            const double mid = good + (bad - good) / 2;
            if (mid == good || mid == bad) break;
            (holdsAfter(mid) ? good : bad) = mid;
        }
        return good;
    };
    // Where t is the crossing itself (no margin), the window ends exactly where the constraint stops
    // holding, also where the rounded crossing falls short of it.
    auto inward = [&](double t, double towards, bool extend) {
        if (!exact || !std::isfinite(t)) return t;
        const double outward = -towards;
        if (holdsAfter(t)) {
            if (!extend) return t;
            double delta = stepFrom(t, outward);
            double bad = t;
            for (int k = 0; k < 64 && holdsAfter(bad); ++k) {
                t = bad;
                const double moved = outward > 0 ? bad + delta : bad - delta;
                bad = moved != bad ? moved : std::nextafter(bad, outward);
                delta *= 2;
                if (!std::isfinite(bad)) return t;
                if (bad < 0) bad = 0; // a window starts at a delay of 0 at the earliest
            }
            return holdsAfter(bad) ? t : bisect(t, bad);
        }
        double delta = stepFrom(t, towards);
        double bad = t;
        for (int k = 0; k < 4 && !holdsAfter(t); ++k) t = std::nextafter(bad = t, towards);
        for (int k = 0; k < 64 && !holdsAfter(t); ++k) {
            bad = t;
            const double moved = towards > 0 ? t + delta : t - delta;
            t = moved != t ? moved : std::nextafter(t, towards);
            delta *= 2;
        }
        return holdsAfter(t) && extend ? bisect(t, bad) : t;
    };
    // A strict bound that holds now but lies less than its margin short of its crossing allows the delay 0
    // alone: the state is within it.
    auto clearOfCrossing = [&](double t) { return (exact || stayWithinMargin) && t < 0 ? 0.0 : t; };
    // The crossing itself lies outside a strict bound's reach.
    auto pastCrossing = [&](double t) {
        return strict ? std::nextafter(t, std::numeric_limits<double>::infinity()) : t;
    };
    auto beforeCrossing = [&](double t) {
        return strict ? std::nextafter(t, -std::numeric_limits<double>::infinity()) : t;
    };
    const bool extend = !strict || step == 0;
    auto settleLower = [&](double t) { return inward(t, std::numeric_limits<double>::infinity(), extend); };
    auto settleUpper = [&](double t) { return inward(t, -std::numeric_limits<double>::infinity(), extend); };
    // How far the constraint holds, margins aside: where tests are exact, the first and the last delay at
    // which it holds of the exact values, since a receiver's reach decides whether its sender may go alone
    // and the step judges that exactly; the rounded crossing may lie a unit in the last place past it.
    auto reachFrom = [&](double t) {
        return exact ? inward(t, std::numeric_limits<double>::infinity(), true) : pastCrossing(t);
    };
    auto reachUntil = [&](double t) {
        return exact ? inward(t, -std::numeric_limits<double>::infinity(), true) : beforeCrossing(t);
    };
    if (j == 0) { // x_i <= c (or < c)
        const double x = v[i];
        const double ri = r[i];
        // Within the tolerance of a concrete state's own test the value is at its bound.
        const bool atBound = !exact && !strict && x > c && ConcreteState::onBound(x, c, x);
        if (ri >= 0) {
            if (strict && x >= c) return fail();
            if (!strict && x > c + near && !atBound) return fail();
            if (!strict && ri > 0 && x >= c) {
                // On its bound: it holds now and after no delay, which the reach must say too.
                blocked = true;
                upperReach = std::min(upperReach, 0.0);
                return true;
            }
        }
        if (ri == 0) return x > c && !atBound ? fail() : true;
        double t = (c - x) / ri;
        if (t < -near) return ri > 0 ? fail() : true;
        if (t < 0) {
            blocked = true;
            t = 0;
        }
        if (ri < 0) {
            lowerReach = std::max(lowerReach, reachFrom(t));
            if (t >= lower) lower = std::max(lower, settleLower(strict ? t + step : t));
            return true;
        }
        upperReach = std::min(upperReach, reachUntil(t));
        if (t <= upper) {
            upper = std::min(upper, settleUpper(strict ? clearOfCrossing(t - step) : t));
            if (upper < 0) return fail();
        }
        return true;
    }
    if (i == 0) { // x_j >= m (or > m)
        const double m = -c;
        const double x = v[j];
        const double rj = r[j];
        if (rj <= 0) {
            if (strict && x <= m) return fail();
            if (!strict && x < m - near) return fail();
            if (!strict && rj < 0 && x <= m + near) {
                blocked = true;
                upperReach = std::min(upperReach, 0.0);
                return true;
            }
        }
        if (rj == 0) return x < m ? fail() : true;
        const double s = (x - m) / rj;
        double t = -s;
        if (s > near) return true;
        if (s > 0) {
            blocked = true;
            t = 0;
        }
        if (rj < 0) {
            upperReach = std::min(upperReach, reachUntil(t));
            if (t <= upper) {
                upper = std::min(upper, settleUpper(strict ? clearOfCrossing(t - step) : t));
                if (upper < 0) return fail();
            }
            return true;
        }
        const bool holds = t <= near;
        if (!holds) ++laterAnswers;
        lowerReach = std::max(lowerReach, reachFrom(t));
        if (t >= lower) lower = std::max(lower, settleLower(strict ? t + step : t));
        return holds;
    }
    // x_i - x_j <= c (or < c)
    const double d = v[i] - v[j];
    const double ri = r[i];
    const double rj = r[j];
    const bool holdsNow = exact ? differenceBelow(v[i], v[j], c, strict, true)
                                : d < c || (d == c && !strict);
    // A difference that stands still is on its bound within the rounding that sums of delays leave in it, as
    // a bound on one clock is and as the state's own test and a run's predicate take it.
    if (ri == rj)
        return holdsNow || (!exact && !strict && ConcreteState::nearBound(d, c, v[i], v[j])) ? true : fail();
    const double t = (c - d) / (ri - rj);
    if (t < 0 || std::isnan(t)) {
        // The crossing lies in the past: the constraint holds for ever or never from now on; but a growing
        // difference that the state's test holds only within its rounding of the bound holds now alone.
        if (!holdsNow) return fail();
        if (ri > rj) {
            upper = std::min(upper, 0.0);
            upperReach = std::min(upperReach, 0.0);
        }
        return true;
    }
    // A strict bound excludes its crossing, also one right now: the window keeps clear of it by as much
    // as a bound on one clock does (the difference moves by `step`), which no rounding of the clocks'
    // values after the delay undoes.
    const double margin = strict ? step / std::fabs(ri - rj) : 0.0;
    // Exactly, a difference a rounding past its bound now has crossed it already (growing) or crosses it
    // right after now (shrinking).
    if (exact && !holdsNow && ri > rj) return fail();
    if (rj > ri) {
        lowerReach = std::max(lowerReach, reachFrom(t));
        lower =
            std::max(lower, settleLower(exact && !holdsNow ? std::max(t + margin, std::nextafter(0.0, 1.0))
                                                           : t + margin));
        return true;
    }
    upperReach = std::min(upperReach, reachUntil(t));
    double end = holdsNow ? settleUpper(clearOfCrossing(t - margin)) : t - margin;
    // The state's test allows a non-strict difference the rounding a delay left in its values, which the
    // exact end may fall short of: a state that holds may at least stay where it is.
    if (exact && holdsNow) end = std::max(end, 0.0);
    upper = std::min(upper, end);
    if (upper < 0) return fail();
    return true;
}

void DelayEvalContext::reset() {
    lower = 0.0;
    upper = std::numeric_limits<double>::infinity();
    lowerReach = 0.0;
    upperReach = std::numeric_limits<double>::infinity();
    blocked = false;
}
void DelayEvalContext::restrictLower(double x) {
    lower = std::max(x, lower);
    lowerReach = std::max(x, lowerReach);
}
void DelayEvalContext::restrictUpper(double x) {
    upper = std::min(x, upper);
    upperReach = std::min(x, upperReach);
}

DynamicEvalContext::DynamicEvalContext(ConcreteState* state, const std::vector<double>* rates)
    : EvaluationContext(state, state), inner(state, rates) {}
ConcreteState* DynamicEvalContext::getConcreteState() {
    return inner.getConcreteState();
}
bool DynamicEvalContext::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    return inner.tighten(constraints, count);
}
bool DynamicEvalContext::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                       const ZOLT::position_t* position) {
    return inner.tightenDouble(i, j, bound, strict, position);
}
// A test in code (the body of a quantifier over dynamic instances is code, not a constraint) answers for
// the values now, as a constraint does, and narrows the window that tells when the value changes.
bool DynamicEvalContext::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    return inner.tightenDouble(i, j, dbm::boundValue(bound), dbm::isStrict(bound), nullptr);
}
bool DynamicEvalContext::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    return inner.tightenDouble(i, j, bound, strict, nullptr);
}
void DynamicEvalContext::noteChangeTime() {
    double a;
    if (inner.lower > 0)
        a = inner.lower;
    else if (inner.isUnbounded())
        a = -1;
    else
        a = inner.getUpperBound();
    if (nextChangeTime <= 0)
        nextChangeTime = a;
    else if (a > 0 && a < nextChangeTime)
        nextChangeTime = a;
}

// ---- Symbolic contexts ----

namespace {
const std::string& continuousName(const System& system, ContinuousIndex i) {
    return system.getContinuousVariable(i)->name;
}
ZOLT::position_t at(const ZOLT::position_t* position) {
    return position != nullptr ? *position : noPosition();
}
// Double slot i: the static double variables first, then the dynamic ones.
const std::string& doubleName(const System& system, SlotIndex i) {
    static const std::string unknown;
    if (i < system.doubleVariables.size()) return system.doubleVariables[i]->name;
    i -= system.doubleVariables.size();
    return i < system.dynamicDoubleVariables.size() ? system.dynamicDoubleVariables[i]->name : unknown;
}
} // namespace

void refuseClockAsDouble(const System& system, ContinuousIndex i, const ZOLT::position_t* position) {
    const std::string& name = continuousName(system, i);
    std::ostringstream text;
    text << "When using symbolic methods clock cannot be read as double value:\n"
         << "clock " << name << " cannot be read as double";
    throw SymbolicEvaluationError(text.str(), at(position), name, -1);
}

SymbolicEvalContext::SymbolicEvalContext(SymbolicState* state)
    : EvaluationContext(state, state), state(state) {}
SymbolicState* SymbolicEvalContext::getSymbolicState() {
    return state;
}

namespace {
[[noreturn]] void refuseDoubleBound(const System& s, ClockIndex i, ClockIndex j, double bound, bool strict,
                                    const ZOLT::position_t* position) {
    std::ostringstream text;
    text << "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
         << "SymbolicState: " << continuousName(s, i) << " - " << continuousName(s, j) << " <"
         << (strict ? "" : "= ") << bound;
    throw SymbolicEvaluationError(text.str(), at(position), std::string(), -1);
}
} // namespace

bool SymbolicEvalContext::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                        const ZOLT::position_t* position) {
    refuseDoubleBound(*getSystem(), i, j, bound, strict, position);
}

bool SymbolicEvalContext::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    // A guard's code tests its clock constraints before its clock part constrains the zone: a double bound
    // written by the model is refused here as it is there, and the guard's evaluation gives it the guard's
    // position. Only the bound that stands for infinity is the state's to test.
    if (bound != kInfiniteDoubleBound) refuseDoubleBound(*getSystem(), i, j, bound, strict, nullptr);
    return EvaluationContext::satisfiesDouble(i, j, bound, strict);
}

void SymbolicEvalContext::setClockDouble(ContinuousIndex i, double, const ZOLT::position_t* position) {
    const Variable* clock = getSystem()->getContinuousVariable(i);
    if (clock->hybrid) return; // hybrid clocks live outside the zone
    std::ostringstream text;
    text << "When using symbolic methods double variables cannot be assigned to non-hybrid clocks:\n"
         << "clock " << clock->name << " cannot store double value.";
    throw SymbolicEvaluationError(text.str(), at(position), clock->name, -1);
}

double SymbolicEvalContext::getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) {
    refuseClockAsDouble(*getSystem(), i, position);
}

double SymbolicEvalContext::getDouble(SlotIndex i, const ZOLT::position_t* position) {
    const std::string& name = doubleName(*getSystem(), i);
    std::ostringstream text;
    text << "When using symbolic methods you cannot get state-doubles. \n"
         << "SymbolicState: variable: " << name;
    throw SymbolicEvaluationError(text.str(), at(position), name, -1);
}

double SymbolicEvalContext::setDouble(SlotIndex i, double, const ZOLT::position_t* position) {
    const std::string& name = doubleName(*getSystem(), i);
    std::ostringstream text;
    text << "When using symbolic methods you cannot set state-doubles. \n"
         << "SymbolicState: variable: " << name;
    throw SymbolicEvaluationError(text.str(), at(position), name, -1);
}

StepBackContext::StepBackContext(SymbolicState* state)
    : SymbolicEvalContext(state), copy(std::make_unique<DiscreteState>(*static_cast<DiscreteState*>(state))) {
    discrete = copy.get();
}

bool StepBackContext::tighten(const dbm::diffconstraint_t* c, size_t count) {
    constraints.insert(constraints.end(), c, c + count);
    return true;
}
void StepBackContext::setClock(ClockIndex i, int32_t value) {
    resets.emplace_back(static_cast<int32_t>(i), value);
}
void StepBackContext::copyClock(ClockIndex i, ClockIndex j) {
    resets.emplace_back(static_cast<int32_t>(i), -static_cast<int32_t>(j));
}

ConstraintRecorderContext::ConstraintRecorderContext(SymbolicState* state,
                                                     std::vector<dbm::diffconstraint_t>* destination)
    : SymbolicEvalContext(state), destination(destination) {}
bool ConstraintRecorderContext::tighten(const dbm::diffconstraint_t* c, size_t count) {
    // Recorded constraints are applied to zones later, where no index is checked.
    getSymbolicState()->requireZoneClocks(c, count);
    destination->insert(destination->end(), c, c + count);
    return true;
}
bool ConstraintRecorderContext::satisfies(ClockIndex, ClockIndex, dbm::rawbound_t) {
    return false;
}
bool ConstraintRecorderContext::satisfiesDouble(ClockIndex, ClockIndex, double, bool) {
    return false;
}
void ConstraintRecorderContext::setClock(ClockIndex, int32_t) {}
void ConstraintRecorderContext::copyClock(ClockIndex, ClockIndex) {}

// ---- Write logging ----

ConcreteDWLogCtx::ConcreteDWLogCtx(ConcreteState* state) : ConcreteEvalContext(state) {}

void ConcreteDWLogCtx::setClock(ClockIndex i, int32_t value) {
    insertInterval(clocksWritten, {i, i});
    EvaluationContext::setClock(i, value);
}
void ConcreteDWLogCtx::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) {
    insertInterval(clocksWritten, {i, i});
    EvaluationContext::setClockDouble(i, value, position);
}
int32_t ConcreteDWLogCtx::setValue(SlotIndex i, int32_t value) {
    if (discrete->integers[i] != value) {
        discrete->integers[i] = value;
        const auto k = static_cast<uint32_t>(i);
        insertInterval(integersWritten, {k, k});
    }
    return value;
}
double ConcreteDWLogCtx::setDouble(SlotIndex i, double value, const ZOLT::position_t*) {
    if (discrete->doubles[i] != value) { // NaN on either side counts as a change
        discrete->doubles[i] = value;
        const auto k = static_cast<uint32_t>(i);
        insertInterval(doublesWritten, {k, k});
    }
    return value;
}
void ConcreteDWLogCtx::onSystemMetaWrite(VariableNumber variable, int32_t, const ZOLT::position_t*) {
    const auto k = static_cast<uint32_t>(variable);
    insertInterval(systemMetasWritten, {k, k});
}
void ConcreteDWLogCtx::onSystemMetaDoubleWrite(VariableNumber variable, double) {
    const auto k = static_cast<uint32_t>(variable);
    insertInterval(systemMetasWritten, {k, k});
}

// ---- Modest updates ----

ModestContext::ModestContext(EvaluationContext& inner, uint32_t* buffer, uint64_t count)
    : EvaluationContext(inner.discrete, inner.continuous), count(count), buffer(buffer), inner(&inner) {
    result = inner.result;
    for (uint64_t i = 0; i < count; ++i) buffer[i] = static_cast<uint32_t>(inner.getValue(i));
}
ModestContext::~ModestContext() = default;

void ModestContext::writeBack() {
    for (uint64_t i = 0; i < count; ++i) inner->setValue(i, static_cast<int32_t>(buffer[i]));
}

SymbolicState* ModestContext::getSymbolicState() {
    return inner->getSymbolicState();
}
ConcreteState* ModestContext::getConcreteState() {
    return inner->getConcreteState();
}
bool ModestContext::tighten(const dbm::diffconstraint_t* c, size_t n) {
    return inner->tighten(c, n);
}
bool ModestContext::tightenDouble(ClockIndex i, ClockIndex j, double b, bool s, const ZOLT::position_t* p) {
    return inner->tightenDouble(i, j, b, s, p);
}
bool ModestContext::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t b) {
    return inner->satisfies(i, j, b);
}
bool ModestContext::satisfiesDouble(ClockIndex i, ClockIndex j, double b, bool s) {
    return inner->satisfiesDouble(i, j, b, s);
}
void ModestContext::setClock(ClockIndex i, int32_t v) {
    inner->setClock(i, v);
}
void ModestContext::copyClock(ClockIndex i, ClockIndex j) {
    inner->copyClock(i, j);
}
void ModestContext::setClockDouble(ContinuousIndex i, double v, const ZOLT::position_t* p) {
    inner->setClockDouble(i, v, p);
}
double ModestContext::getClockDouble(ContinuousIndex i, const ZOLT::position_t* p) {
    return inner->getClockDouble(i, p);
}
int32_t ModestContext::getValue(SlotIndex i) {
    return i < count ? static_cast<int32_t>(buffer[i]) : inner->getValue(i);
}
int32_t ModestContext::setValue(SlotIndex i, int32_t v) {
    if (i >= count) return inner->setValue(i, v);
    buffer[i] = static_cast<uint32_t>(v);
    return v;
}
double ModestContext::getDouble(SlotIndex i, const ZOLT::position_t* p) {
    return inner->getDouble(i, p);
}
double ModestContext::setDouble(SlotIndex i, double v, const ZOLT::position_t* p) {
    return inner->setDouble(i, v, p);
}
int32_t ModestContext::getMeta(SlotIndex i) {
    return inner->getMeta(i);
}
int32_t ModestContext::setMeta(SlotIndex i, int32_t v) {
    return inner->setMeta(i, v);
}
void ModestContext::onSystemMetaWrite(VariableNumber n, int32_t v, const ZOLT::position_t* p) {
    inner->onSystemMetaWrite(n, v, p);
}
void ModestContext::onSystemMetaDoubleWrite(VariableNumber n, double v) {
    inner->onSystemMetaDoubleWrite(n, v);
}
void ModestContext::onSystemMetaRead(VariableNumber n, const ZOLT::position_t* p) {
    inner->onSystemMetaRead(n, p);
}
void ModestContext::onSystemMetaDoubleRead(VariableNumber n, const ZOLT::position_t* p) {
    inner->onSystemMetaDoubleRead(n, p);
}
Location* ModestContext::getLocation(uint64_t slot) {
    return inner->getLocation(slot);
}
