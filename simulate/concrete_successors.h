#pragma once
// What the concrete simulator answers for one step: the state after the step's delay and transition, the
// transitions enabled within the step's time window with their delay intervals, the gantt entries that
// hold, and the largest delay the state allows.
#include "runtime/states.h"
#include "runtime/transition.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ConcreteSuccessors {
    struct Range {
        double start = 0;
        double finish = 0;
    };
    struct Successor {
        Transition transition = nullptr;
        std::vector<Range> ranges;
    };
    struct GanttEntry {
        uint32_t id = 0;
        int32_t value = 0;
    };

    std::unique_ptr<ConcreteState> state;
    std::vector<Successor> successors;
    std::vector<GanttEntry> gantt;
    double maxDelay = 0;
};
