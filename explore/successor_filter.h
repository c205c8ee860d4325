#pragma once
// The discrete step of a transition: clock guards, the strategy's restriction, target locations, updates,
// and whether the stores must keep the result.

#include <cstdint>

#include "explore/pipeline.h"

class StrategyInterface;

class SuccessorFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    // Locations, updates, keep flag, then the next stage; the item's state must be owned by the caller,
    // which it gives up here. Shared with the broadcast splitting stage.
    bool compute(Successor* item);
    // Narrows the state's zone to where the strategy chooses the transition; true when something is left.
    // Without a strategy, and for a transition the environment takes part in, the zone stays whole.
    bool chosenByStrategy(SymbolicState& state, Transition transition);

    SymbolicState* recordState = nullptr;
    uint8_t spaceMode = 1;
    StrategyInterface* strategy = nullptr;
    // Where set, the one transition whose successor is computed (a replay's next step): the updates of
    // the others may fail in zones of the state that the search never expanded.
    Transition only = nullptr;
};

// Applies the extra condition of an item before the ordinary step.
class BlockingSuccessorFilter : public SuccessorFilter {
public:
    bool put(Successor* item) override;
};

// Lets exactly one transition through.
class FilterSuccessorByTransition : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* item) override;

    Transition expected = nullptr;
};

// The keep flag of a state that the given transition led into, under a space-optimisation mode.
int32_t keepFlagFor(uint8_t spaceMode, SymbolicState& state, Transition transition);
