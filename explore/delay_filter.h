#pragma once
// Lets time pass in a successor's zone unless urgency forbids it, then applies the current invariants.

#include "explore/pipeline.h"

class StrategyInterface;

// The strategy of a "verifier:STRATEGY" notification; a strategy whose choices depend on clock valuations
// is refused (UnstableZoneStrategyUnsupported).
StrategyInterface* stateOnlyStrategy(const void* value);
// Lets time pass in the state's zone, as far as the strategy allows when there is one.
void letTimePass(SymbolicState& state, StrategyInterface* strategy);

class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    StrategyInterface* strategy = nullptr;
};
