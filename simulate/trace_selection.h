#pragma once
// Which run's trace a checker keeps as its witness: none, the first run's, or the best of every run's.
#include <cstdint>
#include <memory>

#include "simulate/concrete_trace.h"

struct TraceSelection {
    enum Kind : uint8_t { none = 0, first = 1, every = 2 };

    // Whether the coming run should be recorded.
    bool wantsTrace() const;
    // The new trace has fewer entries than the stored one (true while nothing is stored).
    bool isShorter(const ConcreteTrace& trace) const;
    // The continuous value at `index` in the new trace's last state is below the stored trace's; a trace
    // without entries is compared by its start state. True while nothing is stored.
    bool isSmaller(uint32_t index, const ConcreteTrace& trace) const;

    uint8_t kind = none;
    std::unique_ptr<ConcreteTrace> stored;
};
