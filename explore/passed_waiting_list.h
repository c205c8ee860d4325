#pragma once
// The store of a symbolic search as the exploration stages see it: a sink of successors that drops covered
// ones and passes new ones on, and a source of handles on the waiting states. The stores implement it.

#include <cstdint>

#include "explore/pipeline.h"

class SymbolicState;

// One stored state, valid from the get that produced it until its commit.
class SymbolicStateReference {
public:
    virtual ~SymbolicStateReference() = default;
    // Overwrites the state with the stored one: discrete part, zone, trace index and keep flag.
    virtual void load(SymbolicState* state) = 0;
    // Ends the use of the reference: discard drops the state, otherwise it stays passed.
    virtual void commit(bool discard) = 0;
};

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*> {
public:
    void connect(pipeline::Sink<Successor>* sink) override { next = sink; }
    // A new source over every stored state, owned by the caller (deleted before the list), or null.
    virtual pipeline::Source<SymbolicStateReference*>* enumerate() = 0;
    // Forgets every stored state.
    virtual void clear() = 0;
    // Stored plus waiting states.
    virtual uint64_t numberOfStates() { return 0; }
    virtual void markState(SymbolicState* /*state*/) {}
    virtual void removeState(SymbolicState* /*state*/) {}
    // A list that merges zones keeps those of the state's discrete part apart from now on, also after
    // clear; answers whether it merged them before.
    virtual bool keepApart(const SymbolicState& /*state*/) { return false; }
    // The same for every discrete part: the list stores exact zones from now on.
    virtual bool keepAllApart() { return false; }

    pipeline::Sink<Successor>* next = nullptr;
};
