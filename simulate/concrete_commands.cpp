#include "simulate/concrete_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/random.h"
#include "common/scope_guard.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/instance_starts.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "simulate/horizon_successors.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_generator.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr uint64_t zenoLimit = 99999;

const char* const infiniteHorizon = "Invalid horizon: Cannot be infinite or NaN";

// The integration steps one request may take, whatever its numbers, so that every request answers within
// seconds and its series stay small.
constexpr uint64_t requestStepLimit = 100000;

TraceGenerator& boundedGenerator(TraceGenerator& generator,
                                 const std::shared_ptr<StrategyInterface>& strategy) {
    generator.strategy = strategy;
    generator.limitIntegrationSteps(requestStepLimit);
    return generator;
}

// The client's state as the interactive simulator takes it: at the values the client gave, every test
// exact, unless its locations integrate values, which a numerical step moves only approximately. A guard
// that cannot be solved for the delay (x * x > 100) is only looked for along integration steps, which move
// the clocks as delays do: the clocks beside it keep their exact tests.
void takeAsGiven(TraceGenerator& generator, ConcreteState& state) {
    state.exactTests = true;
    if (generator.hybridLocations(state)) state.exactTests = false;
}

ConcreteState clientState(TraceGenerator& generator, const ConcreteState& state) {
    ConcreteState copy(state);
    takeAsGiven(generator, copy);
    return copy;
}

bool isEmpty(Transition transition) {
    return transition == nullptr || transition[0] == nullptr;
}

std::vector<const Edge*> edgeSet(Transition transition) {
    std::vector<const Edge*> edges;
    for (Transition e = transition; e != nullptr && *e != nullptr; ++e) edges.push_back(*e);
    std::sort(edges.begin(), edges.end());
    return edges;
}

// The client may list a synchronisation's edges in any order; its updates run in the synchronisation's
// order, the sender's first and then the receivers' by process, as the listing gives them.
Transition inSynchronisationOrder(Transition transition) {
    if (isEmpty(transition) || transition[1] == nullptr) return transition;
    std::vector<Edge*> edges;
    for (Transition e = transition; *e != nullptr; ++e) edges.push_back(*e);
    std::stable_sort(edges.begin(), edges.end(), [](const Edge* a, const Edge* b) {
        const bool receivesA = isReceivingEdge(*a);
        const bool receivesB = isReceivingEdge(*b);
        if (receivesA != receivesB) return receivesB;
        return receivesA && a->process->index < b->process->index;
    });
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

// Where an error about an edge points: its synchronisation, else its guard, else its update.
ZOLT::position_t edgePosition(const Edge& edge) {
    for (const ZOLT::expression_t* label : {&edge.syncText, &edge.guardText, &edge.updateText})
        if (!label->empty()) return label->getPosition();
    return edge.syncText.getPosition();
}

// The listed transition made of the same edges as `chosen` (in whatever order the client gave them) that
// can be taken after `delay`; none when there is none.
Transition listedAt(const ConcreteSuccessors& listing, Transition chosen, double delay) {
    const std::vector<const Edge*> wanted = edgeSet(chosen);
    for (const ConcreteSuccessors::Successor& successor : listing.successors) {
        if (edgeSet(successor.transition) != wanted) continue;
        for (const ConcreteSuccessors::Range& range : successor.ranges)
            if (range.start <= delay && delay <= range.finish) return successor.transition;
    }
    return nullptr;
}

// What a listing offers of the client's step: the transition listed at its delay (the edges in the order
// their updates apply), the empty one for a delay within maxDelay without edges, or none.
std::optional<Transition> offeredBy(const ConcreteSuccessors& listing, const StepRequest& request) {
    if (request.delay > listing.maxDelay) return std::nullopt;
    if (isEmpty(request.transition)) return request.transition;
    const Transition listed = listedAt(listing, request.transition, request.delay);
    return listed != nullptr ? std::optional<Transition>(listed) : std::nullopt;
}

// The client's step, once the simulator has taken it, must be one the listing from the state before it
// offers: a delay within its maxDelay (which an enabled urgent synchronisation may end early) and an edge
// set that is one of its transitions at that delay. Answers the listed transition (the edges in the order
// their updates apply), the empty one without edges.
Transition listedStep(System& system, TraceGenerator& generator, const ConcreteState& before,
                      const StepRequest& request) {
    ConcreteState copy(before);
    // The simulator's own checks bound a delay by the locations; an urgent synchronisation stops time too:
    // from the start when its edges read no clock, else where its clock guards come to hold. Only then, or
    // for edges, is the listing (which integrates hybrid dynamics along the delay) needed.
    const bool urgencyMayStop =
        request.delay > 0 && (system.urgentClockGuards || copy.isUrgentSyncEnabled(nullptr) ||
                              urgentGuardReadsClock(generator, system, copy));
    if (!urgencyMayStop && isEmpty(request.transition)) return request.transition;
    // The horizon only matters with hybrid dynamics; one step beyond the delay lists what is taken there.
    const double horizon = request.delay + generator.options->discretization;
    // A strategy narrows what the listing shows, not what the user may take.
    const std::shared_ptr<StrategyInterface> strategy = std::exchange(generator.strategy, nullptr);
    const ScopeGuard restoreStrategy([&] { generator.strategy = strategy; });
    const ConcreteSuccessors listing = successorsWithinHorizon(system, generator, copy, horizon);
    if (const std::optional<Transition> offered = offeredBy(listing, request)) return *offered;
    if (request.delay > listing.maxDelay) {
        {
            // The listing shown to the client keeps a strict bound's margin, also where an urgent
            // synchronisation behind that bound stops time there: what it offers past the exact stop is
            // taken too. (Within the exact listing's delays its answer stands.)
            generator.exactStrictEnds = false;
            const ScopeGuard exactAgain([&] { generator.exactStrictEnds = true; });
            copy.assign(before);
            const ConcreteSuccessors shown = successorsWithinHorizon(system, generator, copy, horizon);
            if (const std::optional<Transition> offered = offeredBy(shown, request)) return *offered;
        }
        for (const ConcreteSuccessors::Successor& successor : listing.successors)
            if (const Edge* urgent = urgentEdgeOf(system, successor.transition, copy))
                throw CannotEvaluateExpression("Time cannot pass while an urgent synchronisation is enabled",
                                               edgePosition(*urgent), std::string(), -1);
        throw std::logic_error("Invalid delay: beyond the largest delay the state allows");
    }
    throw CannotEvaluateExpression("The edges chosen are not a transition of the network after this delay",
                                   edgePosition(*request.transition[0]), std::string(), -1);
}

// Integrating hybrid dynamics step by step up to an infinite horizon would never end.
void refuseEndlessIntegration(TraceGenerator& generator, const ConcreteState& state, double horizon) {
    if (std::isfinite(horizon)) return;
    ConcreteState copy(state);
    if (generator.hasHybridDynamics(copy)) throw std::logic_error(infiniteHorizon);
}

[[noreturn]] void noTransition(TraceGenerator& generator, const ConcreteState& state) {
    ConcreteState copy(state);
    throw NoTransitionAvailableException(generator.hasHybridDynamics(copy)
                                             ? NoTransitionAvailableException::beyondHorizon
                                             : NoTransitionAvailableException::deadlock);
}

// A delay at which a transition with these windows (sorted, disjoint) is enabled: a uniform position along
// their summed length, counted through the windows in order, so no gap between them is ever drawn. When the
// last window is unbounded the position is heavy-tailed instead, at least 10 along; when no window has any
// length, one of the points is drawn.
double delayWithin(const std::vector<ConcreteSuccessors::Range>& windows, RandomEngine& engine) {
    const double u = engine.uniform01();
    double length = 0;
    for (const ConcreteSuccessors::Range& w : windows) length += w.finish - w.start;
    if (length == 0) {
        const auto k =
            std::min(static_cast<size_t>(u * static_cast<double>(windows.size())), windows.size() - 1);
        return windows[k].start;
    }
    double position = std::isinf(length) ? 10 / (1 - u) : u * length;
    for (size_t k = 0; k + 1 < windows.size(); ++k) {
        const double span = windows[k].finish - windows[k].start;
        if (position <= span) return windows[k].start + position;
        position -= span;
    }
    return std::min(windows.back().finish, windows.back().start + position);
}

// A sum of delays that keeps the rounding error of every addition (compensated summation).
struct DelaySum {
    double sum = 0;
    double lost = 0;
    void add(double x) {
        const double y = x - lost;
        const double t = sum + y;
        lost = (t - sum) - y;
        sum = t;
    }
};

// The name of every slot of one kind, from the variables that occupy it (a word of packed bits is named
// after its first bit).
template <class Slot>
std::vector<std::string> slotNames(size_t count, std::initializer_list<const std::vector<Variable*>*> lists,
                                   Slot slotOf) {
    std::vector<std::string> names(count);
    std::vector<bool> named(count, false);
    for (const std::vector<Variable*>* list : lists)
        for (Variable* variable : *list) {
            const int64_t slot = slotOf(variable);
            if (slot < 0 || static_cast<size_t>(slot) >= count || named[static_cast<size_t>(slot)]) continue;
            names[static_cast<size_t>(slot)] = variable->name;
            named[static_cast<size_t>(slot)] = true;
        }
    return names;
}

} // namespace

// ---- The user's step and the successors after it ----

ConcreteSuccessors concreteSuccessors(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                      const VerificationOptions& options, StepRequest& request) {
    // Time never runs backwards, and an endless delay of hybrid dynamics would never end.
    if (!(request.delay >= 0) || std::isinf(request.delay))
        throw std::logic_error("Invalid delay: Cannot be negative, infinite or NaN");
    TraceGenerator generator(system, options);
    boundedGenerator(generator, strategy);
    takeAsGiven(generator, *request.state);
    refuseEndlessIntegration(generator, *request.state, request.interval);
    request.transition = inSynchronisationOrder(request.transition);
    if (request.delay != 0 || !isEmpty(request.transition)) {
        // The simulator's own checks (the delay the locations allow, the edges' sources and guards, the
        // invariants after the step) come first; the step is then compared with what the listing offers.
        // Both take the client's values exactly: a strict bound holds up to its crossing, which the listing
        // shown keeps a margin short of.
        generator.exactStrictEnds = true;
        const ScopeGuard shown([&] { generator.exactStrictEnds = false; });
        const ConcreteState before(*request.state);
        // The metas live outside the states: the listing of `before` reads them as they were before the step.
        const std::vector<double> metasBefore = systemMetaValues(system);
        generator.applyStep(*request.state, request.delay, request.transition);
        const std::vector<double> metasAfter = systemMetaValues(system);
        restoreSystemMetas(system, metasBefore);
        Transition listed = nullptr;
        try {
            listed = listedStep(system, generator, before, request);
        } catch (...) {
            request.state->assign(before);
            throw;
        }
        if (listed != request.transition) {
            request.state->assign(before);
            generator.applyStep(*request.state, request.delay, listed);
        } else {
            restoreSystemMetas(system, metasAfter);
        }
        takeAsGiven(generator, *request.state);
    }
    ConcreteSuccessors result = successorsWithinHorizon(system, generator, *request.state, request.interval);
    result.state = std::move(request.state);
    return result;
}

// ---- Random steps ----

RandomStep randomSuccessor(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                           const VerificationOptions& options, const RandomRequest& request) {
    switch (request.semantics) {
    case 0:
        return randomSuccessorUniform(system, strategy, options, *request.state, request.horizon);
    case 1:
        return randomSuccessorSimulated(system, strategy, options, *request.state, request.horizon);
    default:
        throw std::logic_error("Unknown random semantics selected");
    }
}

RandomStep randomSuccessorUniform(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                  const VerificationOptions& options, const ConcreteState& state,
                                  double horizon) {
    TraceGenerator generator(system, options);
    boundedGenerator(generator, strategy);
    RandomEngine engine = newRandomEngine();
    ConcreteState copy = clientState(generator, state);
    const bool hybrid = generator.hasHybridDynamics(copy);
    if (hybrid && !std::isfinite(horizon)) throw std::logic_error(infiniteHorizon);
    // The horizon only limits states with hybrid dynamics.
    const ConcreteSuccessors list =
        successorsWithinHorizon(system, generator, copy, hybrid ? horizon : infinity);
    if (list.successors.empty())
        throw NoTransitionAvailableException(hybrid ? NoTransitionAvailableException::beyondHorizon
                                                    : NoTransitionAvailableException::deadlock);
    const ConcreteSuccessors::Successor& chosen =
        list.successors[engine.uniformUpTo(static_cast<uint32_t>(list.successors.size() - 1))];
    return {chosen.transition, delayWithin(chosen.ranges, engine)};
}

RandomStep randomSuccessorSimulated(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                                    const VerificationOptions& options, const ConcreteState& state,
                                    double horizon) {
    TraceGenerator g(system, options);
    boundedGenerator(g, strategy);
    // A step of the network the client simulates, whose binary channels pair one sender with one receiver.
    g.pairBinarySends = true;
    const ConcreteState start = clientState(g, state);
    refuseEndlessIntegration(g, start, horizon);
    DelaySum total;
    bool exceeded = false;
    Transition result = nullptr;
    g.startRun(start, true);
    ConcreteState& s = *g.currentState;
    g.computeRates(s, g.rates);

    bool searching = true;
    bool delayed = false;
    // The client's values are tested as given; once the race lets time pass, the values are its own and
    // move and are tested as every statistical run's (a delay run onto a window that starts a strict
    // bound's margin past an integer settles on it).
    auto letPass = [&](double e) {
        s.exactTests = false;
        g.delay(s, e);
        delayed = true;
    };
    if (strategy) {
        const double e = strategy->choosesDelay() ? strategy->chooseDelay(s) : 0.0;
        if (e != 0) {
            letPass(e);
            total.add(e);
            if (std::isinf(e)) {
                searching = false;
            } else {
                exceeded = total.sum > horizon;
                if (std::isfinite(g.maxWait)) g.maxWait -= e;
            }
        }
        if (searching) {
            g.strategyChoice = g.chooseStrategyStep(s);
        }
    }
    // Once the delays have passed the horizon no further delay is taken; the transition that ends the
    // delay crossing it is still taken.
    while (searching) {
        // Each pass integrates at most one step: the bound of the request ends an endless search.
        g.countIntegrationStep();
        const DelayStep step = g.nextDelay(s);
        const double e = step.delay;
        if (e < 0) break;
        if (e != 0) letPass(e);
        g.zenoTime += e;
        if (g.zenoTime > options.discretization) {
            g.zenoTime = 0;
            g.zenoSteps = 0;
        } else {
            ++g.zenoSteps;
        }
        total.add(e);
        if (exceeded) break;
        exceeded = total.sum > horizon;
        if (std::isinf(e)) break;
        if (std::isfinite(g.maxWait)) g.maxWait -= e;
        if ((step.kind == 1 || std::isnan(e)) && e != 0) {
            if (g.zenoSteps <= zenoLimit) continue;
            throw ZenoError(s, zenoLimit + 1, g.zenoTime);
        }
        if (g.zenoSteps > zenoLimit) throw ZenoError(s, zenoLimit + 1, g.zenoTime);
        if (strategy && g.maxWait == 0 && delayed) {
            g.strategyChoice = g.chooseStrategyEdge(s, infinity);
            g.nextProcess = g.pickNextProcess(s, false);
        }
        Edge* chosen = g.chooseTransition(s);
        if (chosen == nullptr) throw TimeLockError(system, s, -1);
        const std::vector<Edge*> edges = g.collectReceivers(s, chosen);
        // The race let time pass to where the send fires, but no partner can receive there: time can go
        // no further and nothing can fire.
        if (edges.empty()) throw TimeLockError(system, s, chosen->process->index);
        ConcreteEvalContext context(&s);
        g.takeTransition(s, context, edges.data());
        result = internTransition(edges.data());
        break;
    }
    ConcreteEvalContext context(&s);
    system.runEndHooks(context);
    if (result != nullptr && result[0] != nullptr) return {result, total.sum};
    noTransition(g, start);
}

// ---- Time alone ----

// The state's integer vector may hold room beyond the slots the System handed out; only slots get series.
HorizonRun::HorizonRun(const ConcreteState& state)
    : trackers(state.size, ClockTracker{true, 0.0, -1.0}), clockSeries(state.size),
      intSeries(std::min<size_t>(state.integers.size(),
                                 state.system->integerCount + state.system->dynamicIntegerCount)),
      doubleSeries(state.doubles.size()), metaSeries(state.metas.size()) {}

void HorizonRun::recordClocks(const ConcreteState& state, double tolerance) {
    const double* v = state.getValuesConst();
    const double time = v[1];
    const System& system = *state.system;
    for (size_t n = 0; n < system.clockCount() && n < clockSeries.size(); ++n) {
        const Variable& clock = *system.clockAt(n);
        const auto index = static_cast<const ClockVariable&>(clock).clockIndex;
        const double value = index < state.size ? v[index] : std::numeric_limits<double>::quiet_NaN();
        const bool added =
            clockSeries[n].addPoint(time, value, tolerance, trackers[n], clock.name, clock.position);
        trackers[n] = {added, time, value};
    }
}

void HorizonRun::recordDiscrete(const ConcreteState& state) {
    const double time = state.getValuesConst()[1];
    auto record = [time](DataSet& series, double value) {
        if (!series.points.empty() && series.points.back().x == time && series.points.back().y == value)
            return;
        series.points.push_back({time, value});
    };
    for (size_t k = 0; k < intSeries.size() && k < state.integers.size(); ++k)
        record(intSeries[k], state.integers[k]);
    for (size_t k = 0; k < doubleSeries.size() && k < state.doubles.size(); ++k)
        record(doubleSeries[k], state.doubles[k]);
    for (size_t k = 0; k < metaSeries.size() && k < state.metas.size(); ++k)
        record(metaSeries[k], state.metas[k]);
}

void HorizonRun::makeHeaders(const System& system) {
    headers.clear();
    auto add = [this](const std::string& title, const DataSet& data) {
        headers.push_back({title, "pl", "red", &data});
    };
    for (size_t n = 0; n < clockSeries.size(); ++n)
        add(n < system.clockCount() ? system.clockAt(n)->name : std::string(), clockSeries[n]);
    const auto integers =
        slotNames(intSeries.size(), {&system.integerVariables, &system.dynamicIntegerVariables},
                  [](Variable* v) -> int64_t {
                      if (auto* s = dynamic_cast<StateVariable*>(v)) return s->getIndex();
                      if (auto* b = dynamic_cast<StateBitVariable*>(v)) return b->word;
                      return -1;
                  });
    for (size_t k = 0; k < intSeries.size(); ++k) add(integers[k], intSeries[k]);
    const auto doubles =
        slotNames(doubleSeries.size(), {&system.doubleVariables, &system.dynamicDoubleVariables},
                  [](Variable* v) -> int64_t {
                      auto* d = dynamic_cast<FPVariable*>(v);
                      return d != nullptr ? static_cast<int64_t>(d->slot) : -1;
                  });
    for (size_t k = 0; k < doubleSeries.size(); ++k) add(doubles[k], doubleSeries[k]);
    const auto metas = slotNames(metaSeries.size(), {&system.metaVariables}, [](Variable* v) -> int64_t {
        auto* m = dynamic_cast<StateMetaVariable*>(v);
        return m != nullptr ? static_cast<int64_t>(m->slot) : -1;
    });
    for (size_t k = 0; k < metaSeries.size(); ++k) add(metas[k], metaSeries[k]);
}

HorizonRun simulateToHorizon(System& system, const std::shared_ptr<StrategyInterface>& strategy,
                             const VerificationOptions& options, const HorizonRequest& request) {
    const double horizon = request.horizon;
    if (!std::isfinite(horizon)) throw std::logic_error(infiniteHorizon);
    // Time never runs backwards.
    if (horizon < 0) throw std::logic_error("Invalid horizon: Cannot be negative");
    TraceGenerator generator(system, options);
    boundedGenerator(generator, strategy);
    ConcreteState state = clientState(generator, *request.state);
    // Time alone goes no further than the invariants allow, nor at all in an urgent or committed location.
    double length = std::min(horizon, generator.delayLimit(state).first);
    // Nor past the point where an urgent synchronisation that can be taken comes to be enabled: now, or
    // where its clock guards come to hold (one that the invariants after it refuse stops nothing).
    if (system.urgentClockGuards || state.isUrgentSyncEnabled(nullptr) ||
        urgentGuardReadsClock(generator, system, state))
        length = std::min(length, successorsWithinHorizon(system, generator, state, horizon).maxDelay);
    // The integrated values are shown as they go, without the invariant checks of a step.
    generator.integrationMode = false;
    HorizonRun run(state);
    run.recordDiscrete(state);
    run.recordClocks(state, 0);
    if (generator.hasHybridDynamics(state)) {
        const double end = length + state.values[1];
        while (end > state.values[1]) {
            generator.countIntegrationStep();
            const double before = state.values[1];
            const double step = generator.integrationStep(state, end - state.values[1]);
            run.recordClocks(state, step);
            if (!(state.values[1] > before)) break; // a step too small to move the time clock
            // Time goes no further than an invariant on integrated values allows either.
            if (generator.reachedInvariantBound) break;
        }
    } else {
        generator.advance(state, length);
        run.recordClocks(state, length);
    }
    run.recordDiscrete(state);
    run.makeHeaders(system);
    return run;
}
