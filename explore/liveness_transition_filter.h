#pragma once
// The transitions of a state that survive priorities and the splitting of clock-guarded broadcasts, for
// the liveness checks: each leaves as one item that holds the unchanged source state, the transition and
// the condition under which it is enabled. The receiver copies the state before changing it and applies
// the condition itself.

#include "explore/pipeline.h"

class CopySource;
class FilterConfiguration;
class RestoreSource;

class SpecialLivenessTransitionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    SpecialLivenessTransitionFilter(const FilterConfiguration* configuration, bool priorities,
                                    bool broadcasts);
    void init() override;
    // The state stays with the caller; the items only refer to it.
    bool put(SymbolicState* state) override;

    CopySource* copySource = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* lazyCopy = nullptr;
    pipeline::Filter<Successor, Successor>* priority = nullptr;
    pipeline::Filter<Successor, Successor>* broadcast = nullptr;
    RestoreSource* restoreSource = nullptr;
};

pipeline::Connectable* createSpecialLivenessPriorityBroadcastFilter(const FilterConfiguration* configuration);
pipeline::Connectable* createSpecialLivenessPriorityFilter(const FilterConfiguration* configuration);
pipeline::Connectable* createSpecialLivenessBroadcastFilter(const FilterConfiguration* configuration);
