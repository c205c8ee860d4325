#pragma once
// How a state takes an inclusion value (the per-state value of symbolic_state.h that refines inclusion): a
// store that merges two states into one gives the merged state the smaller of their values. Whoever sets the
// inclusion function sets its writer beside it; without one, states keep their values.

#include <cstdint>

class SymbolicState;

using InclusionValueWriter = void (*)(SymbolicState&, int32_t);
void setInclusionValueWriter(InclusionValueWriter writer);
// Answers whether the state now holds the value.
bool setInclusionValue(SymbolicState& state, int32_t value);
