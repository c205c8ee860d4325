#pragma once
// Whether some run from the states put in stays forever inside a property φ: a depth-first search with
// lazy successors (a state's transitions wait on a stack and are taken one at a time) looks for a cycle
// back into the path, a deadlock inside φ or a delay without bound. The first witness found leaves as a
// trace_t; states whose subtree is finished are kept in the passed list until cleanup, so that later start
// states skip them.

#include "explore/job_progress_filter.h"
#include "explore/pipeline.h"
#include "explore/trace.h"

class ConvexDelayFilter;
class DFSStack;
class DeadlockDetector;
class FilterConfiguration;
class PassedList;
class RestrictedDelayFilter;
class SuccessorToSymbolicStateFilter;
class UnboundednessDetector;
class WaitingStack;

class LivenessChecker : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    explicit LivenessChecker(const FilterConfiguration* configuration);
    void init() override;
    // Empties both stacks and the passed list.
    void cleanup() override;
    void notify(const char* key, const void* value) override;
    // Searches from the item's state (its trace index set); the state is taken.
    bool put(Successor* item) override;

    bool silent = false;
    bool stop = false;
    bool tracing = false;
    WaitingStack* waiting = nullptr;
    DFSStack* stack = nullptr;
    PassedList* passed = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    SuccessorToSymbolicStateFilter* toState = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    pipeline::Filter<Successor, Successor>* traceStage = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Sink<Successor>* start = nullptr;
    JobProgressFilter<Successor>* progress = nullptr;
    DeadlockDetector* deadlocks = nullptr;
    UnboundednessDetector* unbounded = nullptr;
    pipeline::While<Successor>* fanOut = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    RestrictedDelayFilter* restrictedDelay = nullptr;
    ConvexDelayFilter* convexDelay = nullptr;

private:
    // Lets the first witness of a search through and ends the search with it.
    pipeline::Sink<trace_t>* witness = nullptr;
};

pipeline::Connectable* createLivenessChecker(const FilterConfiguration* configuration);
