// States and strategies through the session: the initial states, the successors of a symbolic state, and
// the selection of stored strategies.
#include "check/model_checker.h"
#include "compiler/compiler.h"
#include "common/exceptions.h"
#include "explore/deadlock.h"
#include "explore/filter_configuration.h"
#include "explore/keys.h"
#include "explore/strategy.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "server/engine_session.h"
#include "server/successor_stages.h"

#include <tuple>

namespace {

// Options the model cannot be checked with leave the checker without a System. Preparing again answers the
// request with that refusal, as a query does, instead of ending the engine.
System& preparedSystem(ModelChecker& checker) {
    checker.ensurePrepared();
    return checker.getSystem();
}

} // namespace

// An undefined initial state or an expression that cannot be evaluated becomes a diagnostic record
// with the position of the failure, thrown to the caller; other exceptions pass through as they
// are.
PooledState engine_session::getInitialStateSymbolic() {
    System& system = preparedSystem(getModelChecker());
    try {
        return PooledState(system.initialSymbolicState());
    } catch (const InitialStateUndefinedException& e) {
        throw makeRecord(e.position, "$The_initial_state_is_not_defined", e.text);
    } catch (const CannotEvaluateExpression& e) {
        throw makeRecord(e.position, "$The_initial_state_with_invalid_invariant", e.context);
    }
}

std::unique_ptr<ConcreteState> engine_session::concreteGetInitial() {
    return std::unique_ptr<ConcreteState>(preparedSystem(getModelChecker()).initialConcreteState());
}

std::unique_ptr<ConcreteState> engine_session::newConcreteState() {
    System& system = preparedSystem(getModelChecker());
    auto state = std::make_unique<ConcreteState>(&system);
    // A written state carries no system metas: they start where the initial state has them, not where the
    // last request left them; those of the instances compiled so far where their spawns start them.
    ConcreteEvalContext context(state.get());
    system.resetSystemMetas(context);
    system.resetInstanceMetas(context);
    return state;
}

// Adds the dynamic instance that a client's state lists in a slot the System does not have yet.
// readConcreteState asks its InstanceMaker for rising slots and stops at the first false, after
// which its count check refuses the state. Slots count the static processes first: with 3 of them,
// slot 5 is dynamic instance 2.
bool engine_session::makeListedInstance(ConcreteState& state, size_t slot, uint64_t location) {
    Compiler* compiler = getModelChecker().getCompiler();
    const System& system = *state.system;
    // The compiler must work on the very System the state belongs to; an instance grown in another
    // would not give this state its slot.
    if (compiler == nullptr || compiler->getSystem().get() != &system || slot < system.processes.size())
        return false;
    const size_t k = slot - system.processes.size();
    int32_t templateNumber = -1;
    std::vector<int32_t> arguments;
    if (k < rebuiltInstances.size()) {
        std::tie(templateNumber, arguments) = rebuiltInstances[k];
    } else {
        // A free slot may hold any template; a live one only one with that location. Arguments the text
        // does not give are not guessed.
        const bool free = static_cast<uint32_t>(location) == 0xffffffffu;
        for (size_t t = 0; t < system.dynamicTemplates.size(); ++t) {
            const ZOLT::template_t& templ = *system.dynamicTemplates[t];
            if (templ.parameters.getSize() != 0 || (!free && location >= templ.locations.size())) continue;
            // A second fitting template makes the choice ambiguous. With parameterless templates
            // of 2 and 5 locations, location 3 picks the second, while location 1 fits both and is
            // refused.
            if (templateNumber >= 0) return false;
            templateNumber = static_cast<int32_t>(t);
        }
        if (templateNumber < 0) return false;
    }
    ConcreteEvalContext context(&state);
    // True only if the instance landed in the slot asked for, since the reader pairs the listed
    // locations with slots by number.
    return static_cast<size_t>(compiler->growInstance(templateNumber, arguments, context)) == slot;
}

ConcreteSuccessors engine_session::concreteGetSuccessor(StepRequest& request) {
    return concreteSuccessors(preparedSystem(getModelChecker()), strategy, options, request);
}

RandomStep engine_session::concreteGetRandom(const RandomRequest& request) {
    return randomSuccessor(preparedSystem(getModelChecker()), strategy, options, request);
}

HorizonRun engine_session::concreteGetHorizon(const HorizonRequest& request) {
    return simulateToHorizon(preparedSystem(getModelChecker()), strategy, options, request);
}

std::vector<std::string> engine_session::strategyNames() {
    const ModelChecker::StrategyMap& strategies = getModelChecker().getStrategies();
    std::vector<std::string> names;
    names.reserve(strategies.size());
    for (const auto& entry : strategies) names.push_back(entry.first);
    return names;
}

std::vector<std::string> engine_session::zoneStableStrategyNames() {
    std::vector<std::string> names{""};
    for (const auto& [name, stored] : getModelChecker().getStrategies())
        if (stored && stored->isStateOnly()) names.push_back(name);
    return names;
}

std::shared_ptr<StrategyInterface> engine_session::findStrategy(const std::string& name) {
    const ModelChecker::StrategyMap& strategies = getModelChecker().getStrategies();
    auto found = strategies.find(name);
    return found == strategies.end() ? nullptr : found->second;
}

// An empty name and a name that is not stored both leave no strategy set, without an error. The
// session shares ownership, so a chosen strategy outlives its entry in the checker's map.
void engine_session::setZoneStrategy(const std::string& name) {
    zoneStrategy = name.empty() ? nullptr : findStrategy(name);
}

void engine_session::setStrategy(const std::string& name) {
    strategy = name.empty() ? nullptr : findStrategy(name);
}

// Builds a chain of stages for this one call, puts a copy of the state in at its head and collects
// what comes out in `records`. The stages are linked in the order transition, copy, source,
// successor, delay, sink; copy, successor and delay are left out when the configuration has none.
// The caller's `state` is itself changed, as it is delayed first.
std::vector<SuccessorRecord>
engine_session::getSuccessors(SymbolicState& state, const std::shared_ptr<StrategyInterface>& zoneStrategy) {
    ModelChecker& checker = getModelChecker();
    System& system = checker.getSystem();
    const FilterConfiguration& configuration = checker.getFilterConfiguration();
    std::vector<SuccessorRecord> records;

    using StateFilter = pipeline::Filter<SymbolicState, Successor>;
    using SuccessorStage = pipeline::Filter<Successor, Successor>;
    pipeline::ConnectableList stages;
    auto* transition = configuration.createAs<StateFilter>(pipeline::name::TRANSITION_FILTER);
    stages.add(transition);
    auto* successor = configuration.createAs<SuccessorStage>(pipeline::name::SUCCESSOR_FILTER);
    stages.add(successor);
    auto* copy = configuration.createAs<SuccessorStage>(pipeline::name::COPY_FILTER);
    stages.add(copy);
    auto* source = new SourceFilter(&records, SymbolicState::create(&system));
    stages.add(source);
    auto* sink = new PrintTransitionSink(&records, source);
    stages.add(sink);
    auto* delay = configuration.createAs<SuccessorStage>(pipeline::name::DELAY_FILTER);
    stages.add(delay);
    if (transition == nullptr) throw Bug("No transition stage is registered");

    // The chain is linked from its end backwards: `end` is the stage that the next one up must
    // feed, so an absent stage simply drops out.
    pipeline::Sink<Successor>* end = sink;
    if (delay != nullptr) {
        delay->connect(end);
        end = delay;
    }
    if (successor != nullptr) {
        successor->connect(end);
        end = successor;
    }
    source->connect(end);
    end = source;
    if (copy != nullptr) {
        copy->connect(end);
        end = copy;
    }
    transition->connect(end);

    stages.notifyAll(pipeline::key::RECORD_SOURCE, source->recordState);
    stages.notifyAll(pipeline::key::STRATEGY, zoneStrategy.get());
    stages.notifyAll(pipeline::key::SYSTEM, &system);
    stages.initAll();
    try {
        state.delayUntilUrgent();
        SymbolicEvalContext context(&state);
        uint32_t failed = 0;
        // `failed` receives the number of the process whose location has the broken invariant,
        // which gives the error its position and text. Throwing here keeps successors from being
        // computed for a state that is not allowed.
        if (!system.checkInvariants(context, &failed)) {
            const Location* location = state.getLocation(failed);
            throw CannotEvaluateExpression("Invalid invariant for this state", location->invariant->position,
                                           location->invariantText.str(), -1);
        }
        // A clone goes in because `state` is still needed for the deadlock test below.
        transition->put(state.clone());
        // Unless the flag switches the test off, a state for which the deadlock expression holds
        // gets a record of its own, with an empty transition and a null last field.
        if (!system.broadcastReceiverClockGuards) {
            DeadlockExpr deadlock(&configuration, system);
            SymbolicEvalContext deadlockContext(&state);
            if (deadlock.evaluate(deadlockContext) != 0)
                records.push_back({PooledState(state.clone()), emptyTransition(), nullptr});
        }
    } catch (...) {
        // The stages are cleaned up after a failure too, and the exception goes on to the caller
        // unchanged.
        stages.cleanupAll();
        throw;
    }
    stages.cleanupAll();
    return records;
}
