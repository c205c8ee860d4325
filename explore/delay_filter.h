#pragma once
// Lets time pass in a successor's zone unless urgency forbids it, then applies the current invariants.

#include "explore/pipeline.h"

class StrategyInterface;

class DelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    StrategyInterface* strategy = nullptr;
};
