#include "runtime/symbolic_state.h"

#include "runtime/system.h"

SymbolicState::~SymbolicState() = default;

void destroySymbolicState(SymbolicState* state) {
    delete state;
}
