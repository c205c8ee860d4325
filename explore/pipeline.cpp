/*
 * Provides the shared empty transition and the guard's return of states to their pool.
 */
#include "explore/pipeline.h"

#include "runtime/symbolic_state.h"

Transition emptyTransition() {
    static Edge* const none[1] = {nullptr};
    return internTransition(none);
}

StateGuard::~StateGuard() {
    if (state != nullptr) SymbolicState::recycle(state);
}
