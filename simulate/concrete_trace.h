#pragma once
// A recorded concrete run: the start state and, per entry, the delay waited, the transition then taken
// (the empty transition for time that passed after the last one) and the state reached.
#include "runtime/states.h"
#include "runtime/transition.h"
#include "simulate/trace_recorder.h"

#include <cstddef>
#include <memory>
#include <vector>

class ConcreteTrace : public AbstractTraceRecorder {
public:
    struct Entry {
        double delay = 0;
        Transition transition = nullptr;
        std::unique_ptr<ConcreteState> state;
    };

    explicit ConcreteTrace(std::unique_ptr<ConcreteState> initial);
    // Keeps a copy of the start state.
    explicit ConcreteTrace(const ConcreteState& start);
    ~ConcreteTrace() override;

    void recordState(const ConcreteState& state) override;
    void addDelay(double delay, const ConcreteState& state) override;
    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void finish(const ConcreteState& state) override;

    size_t size() const { return entries.size(); }
    // The state of the last entry; the start state while there is none.
    const ConcreteState& lastState() const;

    double pendingTime = 0;
    Transition pendingTransition;
    bool pendingFlag = false;
    std::unique_ptr<ConcreteState> initial;
    std::vector<Entry> entries;

private:
    void appendPending(const ConcreteState& state);
};

// Lets jobs free the concrete traces they still own; called once by the engine before jobs are made.
void installConcreteTraceRecords();
