#pragma once
// The interface through which a simulated run is told about while it happens: every delay, every
// transition and the end of the run. Recorders are held by pointer and never owned by the run.
#include "runtime/transition.h"

class ConcreteState;

class AbstractTraceRecorder {
public:
    virtual ~AbstractTraceRecorder() = default;
    // The state at the beginning of a delay.
    virtual void recordState(const ConcreteState& state) = 0;
    // A delay has passed; the state is the one after it.
    virtual void addDelay(double delay, const ConcreteState& state) = 0;
    // A transition (null-terminated edges, initiating edge first) is about to fire from this state.
    virtual void recordTransition(Edge* const* edges, const ConcreteState& state) = 0;
    // The run has ended in this state.
    virtual void finish(const ConcreteState& state) = 0;
};
