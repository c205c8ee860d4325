/*
 * Owns every symbolic state handed in: it is either held in `reached` or recycled, and the
 * destructor recycles the one still held. Stopping sinks end the search through `owner`, while the
 * minimum-cost sink publishes a falling bound and lets it continue.
 */
#include "check/end_sinks.h"

#include "runtime/symbolic_state.h"

StopSink::~StopSink() {
    if (reached != nullptr) SymbolicState::recycle(reached);
}

bool StopSink::put(Successor* item) {
    if (reached != nullptr) SymbolicState::recycle(reached);
    reached = nullptr;
    // A null item has already dropped the held state above, and no stop is requested.
    if (item == nullptr) return false;
    reached = item->state;
    if (costFunction != nullptr) cost = costFunction(reached);
    owner->notify(pipeline::key::STOP, "Stopped by StopSink");
    owner->notify(pipeline::key::REACHEDSTATE, reached);
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* owner, CostFunction costFunction)
    : StopSink(owner, costFunction) {
    cost = 0x3fffffff;
    owner->notify(pipeline::key::MINCOST, &cost);
}

bool MinCostSink::put(Successor* item) {
    if (item == nullptr) {
        // The search withdrew the state as spurious: its cost no longer bounds the others.
        StopSink::put(nullptr);
        cost = 0x3fffffff;
        owner->notify(pipeline::key::MINCOST, &cost);
        return false;
    }
    const int32_t c = costFunction(item->state);
    // Equal costs keep the earlier state: of costs 7, 5, 5, the second replaces the first and the
    // third is recycled.
    if (c < cost) {
        cost = c;
        owner->notify(pipeline::key::MINCOST, &cost);
        if (reached != nullptr) SymbolicState::recycle(reached);
        reached = item->state;
        // The search checks the state that it ends with.
        owner->notify(pipeline::key::REACHEDSTATE, reached);
    } else {
        SymbolicState::recycle(item->state);
    }
    return true;
}

bool TraceStopSink::put(trace_t* item) {
    trace = *item;
    found = true;
    owner->notify(pipeline::key::STOP, "Stopped by TraceStopSink");
    return true;
}
