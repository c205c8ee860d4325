#pragma once
// The store of explored states of a search whose waiting part lives elsewhere (the liveness search keeps
// its own stack): a successor stage that drops the zones of a successor that recorded states cover and
// passes the rest on, and a way to record a state once the search is done with it. The stores implement it.

#include "explore/pipeline.h"

class SymbolicState;

class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Forgets every recorded state.
    virtual void clear() = 0;
    // Records the state as passed. The state stays with the caller; zones that recorded states already
    // cover may have left its federation.
    virtual void add(SymbolicState* state) = 0;
};
