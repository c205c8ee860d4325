#pragma once
// Symbolic states: a discrete part and a zone, taken from and returned to the pool of their System.

#include <cstdint>
#include <vector>

#include "runtime/states.h"

// Stand-in until federations exist: the fields other than the zone and the pool's destruction. The clock
// operations are not declared yet, so no state can be made.
class SymbolicState : public ContinuousState, public DiscreteState {
public:
    using DiscreteState::DiscreteState;
    ~SymbolicState() override;

    uint32_t storeKey = 0;
    uint32_t gameCounter = 0;
    std::vector<uint8_t> marks;
    int32_t traceIndex = -1;
};
