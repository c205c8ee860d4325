#pragma once
// The processes of dynamic templates that live in a state: formulas, sums and observed expressions over a
// template stand for one instance per such process.
#include <cstddef>
#include <cstdint>

#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"

// Whether dynamic process slot `slot` of the state holds a live process of template `templateNumber`: a
// free slot holds no location.
inline bool isLiveInstance(const System& system, const ConcreteState& state, size_t slot, int32_t templateNumber) {
    const size_t first = system.processes.size();
    if (slot < first || slot >= state.locations.size() || state.locations[slot] == nullptr) return false;
    const size_t k = slot - first;
    return k < system.dynamicProcesses.size() && system.dynamicProcesses[k]->templateNumber == templateNumber;
}
