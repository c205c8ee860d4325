#pragma once
// The record of a concrete run: the initial state and, per step, the delay, the transition taken and the
// state after it. The simulator that records such runs is not available yet.
#include "runtime/states.h"
#include "runtime/transition.h"

#include <memory>
#include <vector>

class ConcreteTrace {
public:
    struct Entry {
        double delay = 0;
        Transition transition = nullptr;
        std::unique_ptr<ConcreteState> state;
    };

    explicit ConcreteTrace(std::unique_ptr<ConcreteState> initial) : initial(std::move(initial)) {}

    std::unique_ptr<ConcreteState> initial;
    std::vector<Entry> entries;
};

// Lets jobs free the concrete traces they still own; called once by the engine before jobs are made.
void installConcreteTraceRecords();
