/*
 * Builds a byte key from a state's locations and integers and remembers such keys in a set, until
 * a single flag makes the set irrelevant.
 */
#include "stores/hull_refinement.h"

#include <algorithm>
#include <utility>

#include "runtime/symbolic_state.h"
#include "runtime/system.h"

std::string HullRefinement::discreteOf(const SymbolicState& state) {
    // The parts the store tells discrete states apart by: every process's location and the integers,
    // without the meta variables.
    const System& system = *state.system;
    const size_t slots =
        std::min(state.locations.size(), system.processes.size() + system.dynamicProcesses.size());
    const size_t integers =
        std::min(state.integers.size(), size_t(system.integerCount + system.dynamicIntegerCount));
    // The location pointers themselves go into the key, so keys match only among states that refer
    // to the same Location objects.
    std::string text(reinterpret_cast<const char*>(state.locations.data()),
                     slots * sizeof(state.locations[0]));
    text.append(reinterpret_cast<const char*>(state.integers.data()), integers * sizeof(state.integers[0]));
    return text;
}

bool HullRefinement::add(const SymbolicState& state) {
    return !all && parts.insert(discreteOf(state)).second;
}

bool HullRefinement::addAll() {
    return !std::exchange(all, true);
}

bool HullRefinement::covers(const SymbolicState& state) const {
    // The empty check spares building a key while nothing is kept apart.
    return all || (!parts.empty() && parts.contains(discreteOf(state)));
}
