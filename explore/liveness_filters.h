#pragma once
// The stages of the liveness search around its depth-first stack: the delay stages that keep a successor
// inside the property while time passes, and the two witnesses that end in one state: a deadlock inside
// the property, and a delay without bound.

#include "explore/deadlock.h"
#include "explore/pipeline.h"
#include "explore/trace.h"

class FilterConfiguration;
class StrategyInterface;

// The successor's valuations inside a property φ that is convex (one zone per discrete valuation): φ, then
// the delay, then φ again, within the invariants.
class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    ExpressionPtr phi;
    StrategyInterface* strategy = nullptr;
};

// The same for any φ: of each delayed zone, the valuations of φ reached by delaying without passing through
// a valuation of not φ.
class RestrictedDelayFilter : public ConvexDelayFilter {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    ExpressionPtr notPhi;
};

// Sends the state's own index when some of its valuations can neither take a transition nor leave the
// state by delay. The state stays with the caller.
class DeadlockDetector : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    explicit DeadlockDetector(const FilterConfiguration* configuration);
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    DeadlockHelper* helper = nullptr;
    pipeline::Sink<dbm::fed_t>* sink = nullptr;
    dbm::fed_t accumulator;
    StrategyInterface* strategy = nullptr;
};

// Sends the state's own index when time can pass in it without bound. The state stays with the caller.
class UnboundednessDetector : public pipeline::AbstractFilter<Successor, trace_t> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    StrategyInterface* strategy = nullptr;
};
