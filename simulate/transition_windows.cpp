// What the concrete successor commands need of the simulator: the delay windows in which the edges of a
// state can fire, their restriction to a strategy, the longest delay the invariants allow, taking a chosen
// transition after a chosen delay, and the gantt values of a state.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>

#include "common/scope_guard.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/instance_starts.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/rate_reset_context.h"
#include "simulate/trace_generator.h"

namespace {

// Tests clock constraints at the values a delay reaches exactly from `from` at `rates` (each v + r * d,
// summed without rounding), and also as the delayed state's own test does: a difference of clocks at one rate
// that holds exactly may be moved onto its bound by the rounding of the two values.
class ExactAfterDelay : public ConcreteEvalContext {
public:
    ExactAfterDelay(ConcreteState* state, const std::vector<double>& from, const std::vector<double>& rates,
                    double delay)
        : ConcreteEvalContext(state), from(from), rates(rates), delay(delay) {}
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override {
        for (size_t k = 0; k < count; ++k)
            if (!satisfies(constraints[k].i, constraints[k].j, constraints[k].bound)) return false;
        return true;
    }
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t*) override {
        return satisfiesDouble(i, j, bound, strict);
    }
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override {
        return satisfiesDouble(i, j, static_cast<double>(dbm::boundValue(bound)), dbm::isStrict(bound));
    }
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override {
        ConcreteState& state = *getConcreteState();
        if (state.tightenDouble(i, j, bound, strict, nullptr)) return true;
        if (!state.testsExactly(i, j) || i >= from.size() || j >= from.size()) return false;
        // A difference of two clocks at one rate is the one before the delay, whose rounding of the two
        // values does not move it: it holds as it held there, within the rounding of those values.
        if (i != 0 && j != 0 && i < rates.size() && j < rates.size() && rates[i] == rates[j])
            return differenceBelow(from[i], from[j], bound, strict, true);
        const int sign = exactSignAfter(from.data(), rates, i, j, bound, delay);
        return strict ? sign < 0 : sign <= 0;
    }

private:
    const std::vector<double>& from;
    const std::vector<double>& rates;
    double delay;
};

constexpr double infinity = std::numeric_limits<double>::infinity();
// The gap after a strategy's answer before it is asked again.
constexpr double strategyGap = 2e-6;
constexpr int maxStrategyRounds = 1000000;

} // namespace

bool isReceivingEdge(const Edge& edge) {
    return !edge.channelValues.empty() && edge.channelValues.back().second < 0;
}

double TraceGenerator::maxInvariantDelay(ConcreteState& state) {
    return tightestLocation(state).first;
}

std::pair<double, const Location*> TraceGenerator::tightestLocation(ConcreteState& state) {
    double result = infinity;
    const Location* tightest = nullptr;
    for (size_t p = 0; p < processCount() && p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        if (location->committed || location->urgent) return {0, location};
        DelayEvalContext m(&state, &rates);
        // The margins of the windows: a delay the listing offers is one its windows reach and the step
        // takes, also where integration steps snap the values.
        windowMargins(m);
        if (location->invariant && location->invariant->evaluate(m) == 0)
            throw ViolatedInvariantError(location->invariant->position, std::string(), -1);
        // Integrated values are followed step by step; a bound that reads none of them holds as it is.
        if (integrationMode && generalInvariant(*location) && !solvedWithoutIntegration(*location)) continue;
        const double bound = m.isBlocked() ? 0.0 : m.getUpperBound();
        if (bound < result) {
            result = bound;
            tightest = location;
        }
    }
    return {result, tightest};
}

void TraceGenerator::windowMargins(DelayEvalContext& context) const {
    // Exact values are never snapped: their strict bounds keep the margin of a state without integration.
    if (integrationMode && !context.getConcreteState()->exactTests) context.strictStep = 2 * snapTolerance;
    context.exactStrictEnds = exactStrictEnds;
    // An integration step stops a strict bound's default margin short of its crossing, within the wider one
    // of the windows (a clock at rate 2 keeps 2e-9 clear, which no snapping settles): the values there hold
    // the bound, and may stay where they are.
    context.stayWithinMargin = true;
}

bool TraceGenerator::solvedWithoutIntegration(const Location& location) {
    return !intervalsIntersect(invariantIndices(location), hybridIntervals) &&
           solvedByWindows(*location.invariant);
}

bool TraceGenerator::solvedByWindows(Expression& expression) {
    auto [entry, added] = exactBounds.try_emplace(&expression, false);
    if (!added) return entry->second;
    ReadWriteVisitor reads(system);
    const auto readsNoClock = [&](Expression& e) { return collectReadClocks(reads, e).empty(); };
    // A test that reads no clock keeps its value while time passes, so it bounds nothing; the clock
    // constraints beside it are solved exactly. A disjunction whose side evaluated first is such a test is
    // decided by it in the state: true, or the other side.
    const std::function<bool(Expression&)> solved = [&](Expression& e) {
        if (auto* both = dynamic_cast<AndExpr*>(&e)) return solved(*both->left) && solved(*both->right);
        if (auto* either = dynamic_cast<OrExpr*>(&e)) {
            if (either->left->trivial) return readsNoClock(*either->left) && solved(*either->right);
            return either->right->trivial && readsNoClock(*either->right) && solved(*either->left);
        }
        return e.isSolvable() || readsNoClock(e);
    };
    entry->second = solved(expression);
    return entry->second;
}

double TraceGenerator::delayLeavingInvariants(const ConcreteState& state, double delay, Transition transition) {
    // Where tests are exact, the largest delay shown is one after which the values the delay leaves hold the
    // invariants as they are, not only the exact values: a sum that rounds onto a strict bound (x <
    // 999999999.7 from 499999999.85) ends a unit in the last place earlier, also where a transition fires
    // into it (x < 1000000000 from 0.1, which no margin of 1e-9 keeps clear of at that size). A client's
    // step is checked against the exact ends, and is refused where it leaves such a state.
    if (!state.exactTests || exactStrictEnds || integrationMode || !(delay > 0) || !std::isfinite(delay))
        return delay;
    ConcreteState after(state);
    for (int k = 0; k < 64 && delay > 0; ++k) {
        after.assign(state);
        advanceLinear(after, delay);
        ConcreteEvalContext values(&after);
        bool refused = false;
        const bool holds = undoingStarts(*system, [&] {
            if (transition != nullptr) {
                for (Transition e = transition; *e != nullptr; ++e)
                    after.setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
                try {
                    system->applyUpdates(values, transition);
                } catch (const std::exception&) {
                    refused = true;
                    return false;
                }
            }
            return system->checkInvariants(values);
        });
        if (refused) return delay; // the step's own check tells what the update does
        if (holds) return delay;
        delay = std::nextafter(delay, 0.0);
    }
    return delay;
}

std::pair<double, const Location*> TraceGenerator::delayLimit(ConcreteState& state) {
    computeRates(state, rates);
    integrationMode = hybridLocations(state);
    return tightestLocation(state);
}

bool TraceGenerator::walkDelays(ConcreteState& copy, double horizon,
                                const std::function<void(double, double)>& visit) {
    stepTaken = nextStep = options->discretization;
    refreshRates(copy);
    integrationMode = hasHybridDynamics(copy);
    // Bounds met by an earlier walk belong to its copy.
    fitRows(processCount());
    leaveInvariantBounds();
    reachedInvariantBound = false;
    followedBound = infinity;
    const double m = maxInvariantDelay(copy);
    auto checkHorizon = [&] {
        if (!integrationMode) return;
        requireIntegrationStep();
        // Without an invariant bound the stepping would never end.
        if (!std::isfinite(horizon)) throw std::logic_error("Invalid horizon: Cannot be infinite or NaN");
    };
    checkHorizon();
    // The live instances of dynamic templates take part as the static processes do; free slots hold none.
    const size_t slots = std::min(processCount(), copy.locations.size());
    // Offsets are the sum of the steps, as a delay of that length takes them: the global time, however
    // large, rounds them no further.
    double elapsed = 0;
    // Along integration steps the invariants bound every step as it comes (solved from its values, as the
    // guards are, so that the two agree to the last bit); besides them only the horizon, or a location that
    // allows no delay at all, ends the walk.
    double h = integrationMode ? (m > 0 ? horizon : 0.0) : m;
    // The invariants that maxInvariantDelay leaves out, which only the walk follows to their bounds.
    auto followedOnly = [&](size_t p) {
        const Location* location = copy.locations[p];
        return location != nullptr && generalInvariant(*location) && !solvedWithoutIntegration(*location);
    };
    for (;;) {
        const double t = copy.values[1];
        refreshRates(copy);
        double b = h;
        bool followed = false; // whether b is the bound of such an invariant
        if (integrationMode) {
            countIntegrationStep();
            const double reach = followStep(copy);
            // A step that ends at an invariant's bound ends the walk there.
            b = std::min(reachedInvariantBound ? reach : 1e-9 + stepTaken, h);
            followed = reachedInvariantBound && reach < h &&
                       std::any_of(boundAtStepEnd.begin(), boundAtStepEnd.end(), followedOnly);
        }
        frozenReady = false;
        for (size_t p = 0; p < slots; ++p) {
            const Location* location = copy.locations[p];
            if (location == nullptr || !location->invariant) continue;
            DelayEvalContext c(&copy, &rates);
            windowMargins(c);
            if (location->invariant->evaluate(c) == 0) {
                // Broken in the given state, it allows no delay at all; at the end of a step, the delays
                // up to there stand, and the walk ends as where a step breaks it.
                if (elapsed == 0) return false;
                if (followedOnly(p)) followedBound = elapsed;
                return true;
            }
            double bound = c.getUpperBound();
            // The step's linear rates only guess where integrated values meet a bound within it.
            if (integrationMode && generalInvariant(*location))
                bound = followedInvariantBound(copy, p, *location, bound);
            if (bound < b) {
                b = bound;
                followed = integrationMode && followedOnly(p);
            }
        }
        visit(elapsed, b);
        if (!integrationMode) return true;
        // Where the walk ends at the bound of an invariant that maxInvariantDelay leaves out, that bound
        // ends the state's delays too.
        const double end = elapsed + b;
        if (reachedInvariantBound) {
            if (followed) followedBound = end;
            return true;
        }
        checkHorizon();
        try {
            delay(copy, stepTaken);
        } catch (const ViolatedInvariantError&) {
            if (followed) followedBound = end;
            return true;
        }
        elapsed += stepTaken;
        h -= stepTaken;
        // A step too short to move the time clock ends the walk; one too short to shorten what is left of
        // the horizon goes on until the bound on the request's steps refuses it.
        if (!(h > 0) || !(copy.values[1] > t)) return true;
    }
}

namespace {
// A spawn tried on a copy may compile a new instance: the System grows, and a copy made before keeps the
// values of the old size. The copy that a transition is tried on is first sized for the System as it is.
void copyForFiring(std::unique_ptr<ConcreteState>& target, const ConcreteState& copy) {
    if (!target) target = std::make_unique<ConcreteState>(copy);
    target->fitToSystem();
    target->assign(copy);
}

} // namespace

// A spawn tried on a copy may reuse a free instance with other arguments: they are put back once the trial is
// judged, so that the states the client holds keep reading their instances as they were started.
std::pair<double, double> TraceGenerator::invariantsAfter(const ConcreteState& copy, Transition transition) {
    return undoingStarts(*system, [&] { return invariantsAfterFiring(copy, transition); });
}

std::pair<double, double> TraceGenerator::invariantsAfterFiring(const ConcreteState& copy, Transition transition) {
    copyForFiring(fired, copy);
    firedRates = rates;
    for (Transition e = transition; *e != nullptr; ++e)
        fired->setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
    // The clocks the updates assign keep their assigned values whatever the delay before the firing.
    RateResetContext after(fired.get(), &firedRates);
    windowMargins(after);
    system->applyUpdates(after, transition);
    // So do the clocks of an instance that a spawn among the updates compiled, which the rates of `copy`
    // do not reach.
    if (firedRates.size() < fired->size) firedRates.resize(fired->size, 0.0);
    if (!after.computed.empty()) measureComputedRates(copy, transition, after.computed);
    for (const Location* location : fired->locations) {
        if (location == nullptr || !location->invariant) continue;
        const bool holds = location->invariant->evaluate(after) != 0;
        if (!holds && after.getLowerBound() == 0) return {1, 0};
    }
    return after.getDelayWindow();
}

bool TraceGenerator::targetHoldsOnlyByRounding(const ConcreteState& state, Transition transition) {
    if (integrationMode) return false;
    const auto entersInvariant = [&] {
        for (Transition e = transition; *e != nullptr; ++e)
            if ((*e)->target->invariant) return true;
        return false;
    };
    if (!entersInvariant()) return false;
    return undoingStarts(*system, [&] {
        copyForFiring(fired, state);
        for (Transition e = transition; *e != nullptr; ++e)
            fired->setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
        ConcreteEvalContext values(fired.get());
        try {
            system->applyUpdates(values, transition);
        } catch (const std::exception&) {
            return false; // the step's own check tells what the update does
        }
        // Held exactly half a strict bound's margin (1e-9 in time) earlier, the values are only the drift of
        // sums of delays away from it, which the test's allowance is for. (Tested first: the allowance moves
        // a value it takes to be on its bound onto it.)
        const bool exactTests = fired->exactTests;
        const double half = 0.5 * DelayEvalContext::defaultStrictStep;
        advanceLinear(*fired, -half);
        fired->exactTests = true;
        std::vector<bool> heldEarlier;
        for (Transition e = transition; *e != nullptr; ++e)
            heldEarlier.push_back(!(*e)->target->invariant || (*e)->target->invariant->evaluate(values) != 0);
        fired->exactTests = exactTests;
        advanceLinear(*fired, half);
        // Plainly broken, the step takes it and reports it.
        size_t k = 0;
        for (Transition e = transition; *e != nullptr; ++e, ++k)
            if (!heldEarlier[k] && (*e)->target->invariant->evaluate(values) != 0) return true;
        return false;
    });
}

void TraceGenerator::measureComputedRates(const ConcreteState& copy, Transition transition,
                                          const std::vector<uint32_t>& computed) {
    // The updates again, from the values a unit of delay more gives: what each computed clock gains is its
    // rate. A linear update (x = z + c, x = x + c) gains exactly its sources' rates, up to the rounding of
    // the values, which an integer rate is snapped back from.
    copyForFiring(firedLater, copy);
    for (uint64_t i = 1; i < firedLater->size && i < rates.size(); ++i) firedLater->values[i] += rates[i];
    for (Transition e = transition; *e != nullptr; ++e)
        firedLater->setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
    ConcreteEvalContext later(firedLater.get());
    system->applyUpdates(later, transition);
    for (const uint32_t i : computed)
        if (i < firedRates.size()) firedRates[i] = snapNearInteger(firedLater->values[i] - fired->values[i]);
}

std::vector<EdgeWindows> TraceGenerator::edgeWindows(const ConcreteState& state, double horizon) {
    fitRows(processCount());
    ConcreteState copy(state);
    const size_t slots = std::min(processCount(), copy.locations.size());
    std::vector<EdgeWindows> records;
    IntervalSet<int32_t> outputs;
    for (size_t p = 0; p < slots; ++p) {
        const Location* location = copy.locations[p];
        if (location == nullptr) continue;
        for (const EdgePtr& edge : processAt(p).outgoing[static_cast<size_t>(location->number)])
            records.push_back({edge.get(), {}, location->committed});
        for (const auto& [low, high] : location->channelValues)
            if (high >= 0) addInterval(outputs, std::max(low, 0), high);
    }
    // A receiver that nobody could send to gets no windows. Its channel is its value now (an index into a
    // channel array may be a variable), which no delay changes.
    ConcreteEvalContext now(&copy);
    std::erase_if(records, [&](const EdgeWindows& r) {
        return isReceivingEdge(*r.edge) && !intervalsContain(outputs, -r.edge->sync->evaluate(now));
    });

    Edge* alone[2] = {nullptr, nullptr};
    const bool started = walkDelays(copy, horizon, [&](double offset, double b) {
        for (EdgeWindows& record : records) {
            Edge& edge = *record.edge;
            DelayEvalContext window(&copy, &rates);
            windowMargins(window);
            auto [lo, hi] = edgeWindow(edge, window, b, true);
            if (lo > hi) continue;
            // A receiver reaches as far as its guard holds, also where a strict bound's margin leaves its
            // window no room before b: a broadcast sent there takes it along.
            const double reachStart = std::min(lo, window.lowerReach);
            const double reachEnd = std::max(std::min(b, hi), std::min(b, window.upperReach));
            if (isReceivingEdge(edge) && reachStart <= reachEnd)
                insertInterval(record.reach, {reachStart + offset, reachEnd + offset});
            hi = std::min(b, hi);
            if (lo > hi) continue;
            // Gathers a synchronised edge's guard windows; what the invariants after it alone refuse of
            // them is left at the end. An edge that fires alone is its whole transition: nothing else
            // could let it fire there.
            if (!edge.channelValues.empty()) insertInterval(record.refused, {lo + offset, hi + offset});
            alone[0] = &edge;
            const auto [lo2, hi2] = invariantsAfter(copy, alone);
            lo = std::max(lo, lo2);
            hi = std::min(hi, hi2);
            if (lo <= hi) insertInterval(record.windows, {lo + offset, hi + offset});
        }
    });
    if (!started) return {};
    for (EdgeWindows& record : records) record.refused = subtractWindows(record.refused, record.windows);
    // A receiver whose guard holds only within a strict bound's margin still keeps its sender from going
    // alone there.
    std::erase_if(records, [](const EdgeWindows& r) {
        return r.windows.empty() && r.refused.empty() && r.reach.empty();
    });
    return records;
}

void TraceGenerator::restrictToInvariantsAfter(const ConcreteState& state,
                                               std::vector<TransitionWindows>& list, double horizon) {
    auto synchronised = [](const TransitionWindows& entry) {
        return !entry.transition[0]->channelValues.empty();
    };
    if (std::none_of(list.begin(), list.end(), synchronised)) return;
    std::vector<DelayWindowSet> allowed(list.size());
    ConcreteState copy(state);
    const bool started = walkDelays(copy, horizon, [&](double offset, double b) {
        for (size_t k = 0; k < list.size(); ++k) {
            if (!synchronised(list[k])) continue;
            const auto [lo, hi] = invariantsAfter(copy, list[k].transition);
            const double to = std::min(b, hi);
            if (lo <= to) insertInterval(allowed[k], {lo + offset, to + offset});
        }
    });
    for (size_t k = 0; k < list.size(); ++k)
        if (!started)
            list[k].windows.clear();
        else if (synchronised(list[k]))
            list[k].windows = intersectWindows(list[k].windows, allowed[k]);
    std::erase_if(list, [](const TransitionWindows& e) { return e.windows.empty(); });
}

DelayWindowSet TraceGenerator::strategyWindows(const ConcreteState& state, Transition transition,
                                               double horizon) {
    DelayWindowSet result;
    ConcreteState copy(state);
    double s = 0;
    for (int round = 0; s <= horizon && round < maxStrategyRounds; ++round) {
        copy.assign(state);
        if (s != 0) advance(copy, s);
        const TransitionPermission answer = strategy->checkTransition(copy, transition);
        if (!answer.allowed) break;
        if (answer.earliest <= answer.latest)
            insertInterval(result, {answer.earliest + s, answer.latest + s});
        const double next = answer.limit;
        // A next time that is unknown, infinite or in the past ends the questions.
        if (!std::isfinite(next) || !(next >= 0)) break;
        s = s + next + strategyGap;
    }
    return result;
}

void TraceGenerator::restrictToStrategy(const ConcreteState& state, std::vector<TransitionWindows>& list,
                                        double horizon) {
    if (!strategy) return;
    for (TransitionWindows& entry : list) {
        if (entry.windows.empty()) continue;
        const double u = entry.windows.back().second;
        const DelayWindowSet allowed = strategyWindows(state, entry.transition, std::min(horizon, u));
        entry.windows = intersectWindows(entry.windows, allowed);
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const TransitionWindows& e) { return e.windows.empty(); }),
               list.end());
}

void TraceGenerator::countIntegrationStep() {
    if (integrationStepLimit == 0 || ++integrationSteps <= integrationStepLimit) return;
    throw std::logic_error("The request needs more than " + std::to_string(integrationStepLimit) +
                           " integration steps, the bound of one request: shorten its delay or horizon, or "
                           "enlarge the discretization step");
}

bool TraceGenerator::applyStep(ConcreteState& state, double x, Transition transition) {
    stepTaken = nextStep = options->discretization;
    // The state starts within its invariants, whatever bounds the walks of a listing met.
    fitRows(processCount());
    leaveInvariantBounds();
    if (x != 0) {
        // Refused before anything moves; integrated values are checked at every step end on the way.
        const auto [limit, location] = delayLimit(state);
        if (x > limit) {
            // An urgent or committed location allows no delay whatever its invariant says.
            const bool urgent = location->urgent || location->committed;
            throw ViolatedInvariantError(urgent ? location->position : location->invariant->position,
                                         std::string(), -1);
        }
        if (integrationMode) { // set by delayLimit where values must be integrated
            integrate(state, x);
        } else {
            if (state.exactTests) delayedFrom.assign(state.values, state.values + state.size);
            advanceLinear(state, x);
            if (state.exactTests) exactDelay = x;
        }
    }
    const ScopeGuard forget([this] { exactDelay = 0; });
    return applyTransition(state, transition);
}

bool TraceGenerator::applyTransition(ConcreteState& state, Transition transition) {
    if (transition == nullptr || transition[0] == nullptr) return false;
    validateTransition(state, transition);
    steppedState = nullptr; // the step was measured with the rates of the locations left
    for (Transition e = transition; *e != nullptr; ++e)
        state.setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
    ConcreteEvalContext ctx(&state);
    system->applyUpdates(ctx, transition);
    uint32_t failed = 0;
    if (!system->checkInvariants(ctx, &failed)) {
        const Location* location = state.locations[failed];
        throw CannotEvaluateExpression("Invariant not satisfied", location->invariant->position,
                                       std::string(), -1);
    }
    return true;
}

void TraceGenerator::validateTransition(ConcreteState& state, Transition transition) {
    for (Transition e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        const auto p = static_cast<size_t>(edge.process->index);
        const Location* current = p < state.locations.size() ? state.locations[p] : nullptr;
        if (current != edge.source)
            throw std::logic_error(
                "Tried to move from location not in state for process " + edge.process->name +
                ". Current location: " + (current != nullptr ? current->name : std::string()) +
                ", Edge origin location: " + edge.source->name);
        ConcreteEvalContext plain(&state);
        ExactAfterDelay exact(&state, delayedFrom, linearRates, exactDelay);
        EvaluationContext& ctx = exactDelay != 0 ? static_cast<EvaluationContext&>(exact) : plain;
        if (!edge.evaluateClockGuard(ctx))
            throw CannotEvaluateExpression("Clock guard not satisfied", edge.clockGuard->position,
                                           std::string(), -1);
        if (!edge.evaluateIntegerGuard(ctx))
            throw CannotEvaluateExpression("Integer guard not satisfied", edge.integerGuard->position,
                                           std::string(), -1);
    }
}

std::vector<std::pair<int32_t, int32_t>> ganttValues(System& system, const ConcreteState& state) {
    std::vector<std::pair<int32_t, int32_t>> values;
    ConcreteState copy(state);
    ConcreteEvalContext ctx(&copy);
    for (size_t row = 0; row < system.ganttRows.size(); ++row)
        for (const auto& [condition, value] : system.ganttRows[row].values)
            if (condition->evaluate(ctx) != 0)
                values.emplace_back(static_cast<int32_t>(row), value->evaluate(ctx));
    return values;
}
