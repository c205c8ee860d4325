#pragma once
// Transition enumeration under CSP synchronisation: an action that two or more processes know fires only
// when every process that knows it takes part, with one enabled edge of each process that has one; an
// action known to one process only, and an edge without action, fire alone.

#include <cstdint>
#include <vector>

#include "explore/transition_filter.h"

class CSPTransitionFilter : public TransitionFilter {
public:
    void init() override;
    bool put(SymbolicState* state) override;

    // Bit c set when channel c is in the CSP channel sets of at least two static processes.
    std::vector<uint32_t> shared;

private:
    bool isShared(int32_t channel) const {
        return channel > 0 && static_cast<uint32_t>(channel) / 32 < shared.size() &&
               (shared[static_cast<uint32_t>(channel) / 32] >> (static_cast<uint32_t>(channel) % 32)) & 1u;
    }
    void emitShared(SymbolicState* state, Successor& item, uint32_t c, bool committed);

    // Per process, where its edges start in the section of the channel being combined.
    std::vector<uint32_t> firstEdge;
};

pipeline::Connectable* createCSPTransitionFilter(const class FilterConfiguration*);
