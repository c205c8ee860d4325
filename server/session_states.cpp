// States and strategies through the session: the initial states, the successors of a symbolic state, and
// the selection of stored strategies.
#include "check/model_checker.h"
#include "common/exceptions.h"
#include "explore/strategy.h"
#include "model/document.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "server/engine_session.h"

PooledState engine_session::getInitialStateSymbolic() {
    System& system = getModelChecker().getSystem();
    try {
        return PooledState(system.initialSymbolicState());
    } catch (const InitialStateUndefinedException& e) {
        throw makeRecord(e.position, "$The_initial_state_is_not_defined", e.text);
    } catch (const CannotEvaluateExpression& e) {
        throw makeRecord(e.position, "$The_initial_state_with_invalid_invariant", e.context);
    }
}

std::unique_ptr<ConcreteState> engine_session::concreteGetInitial() {
    return std::unique_ptr<ConcreteState>(getModelChecker().getSystem().initialConcreteState());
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

void engine_session::setZoneStrategy(const std::string& name) {
    zoneStrategy = name.empty() ? nullptr : findStrategy(name);
}

void engine_session::setStrategy(const std::string& name) {
    strategy = name.empty() ? nullptr : findStrategy(name);
}
