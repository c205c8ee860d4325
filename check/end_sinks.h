#pragma once
// The small sinks that end the model checker's chains: they keep what the search produced and, for the
// symbolic searches, ask the top stage to stop.

#include <cstdint>

#include "explore/pipeline.h"
#include "explore/trace.h"

using CostFunction = int32_t (*)(const SymbolicState*);

// Keeps the first state that reaches it (the last one, when several do) and stops the search.
class StopSink : public pipeline::Sink<Successor> {
public:
    StopSink(pipeline::Connectable* owner, CostFunction costFunction)
        : owner(owner), costFunction(costFunction) {}
    StopSink(const StopSink&) = delete;
    StopSink& operator=(const StopSink&) = delete;
    ~StopSink() override;
    bool put(Successor* item) override;

    SymbolicState* reached = nullptr;
    int32_t cost = 0;
    pipeline::Connectable* owner;
    CostFunction costFunction;
};

// Keeps the cheapest state without stopping; tells the stores every improvement, and the search the state.
// A null item forgets the state and its cost.
class MinCostSink : public StopSink {
public:
    MinCostSink(pipeline::Connectable* owner, CostFunction costFunction);
    bool put(Successor* item) override;
};

class TraceStopSink : public pipeline::Sink<trace_t> {
public:
    explicit TraceStopSink(pipeline::Connectable* owner) : owner(owner) {}
    bool put(trace_t* item) override;

    trace_t trace;
    pipeline::Connectable* owner;
    bool found = false;
};

class SimpleStop : public pipeline::Sink<bool> {
public:
    bool put(bool* item) override {
        last = *item;
        return last;
    }
    bool last = false;
};
