#pragma once
// Small stages of the symbolic chains: the property stage, the re-expansion of a stored state, the copy
// stages that give every transition a state of its own, and pass-through adapters.

#include <cstdint>
#include <vector>

#include "explore/passed_waiting_list.h"
#include "explore/pipeline.h"

class FilterConfiguration;
class Location;
class System;

// Lets through the successors whose state satisfies the query expression. An expression decided by a few
// location tests alone (mutual exclusion, for instance) is evaluated once per combination of the tests'
// truth values: most states repeat a combination met before.
class QueryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    ExpressionPtr expression;

private:
    static constexpr size_t kMostTests = 16;
    struct Test {
        size_t slot;
        const Location* location;
    };
    std::vector<Test> tests;
    size_t slots = 0;            // one past the largest slot tested; 0 when no table is kept
    std::vector<int8_t> decided; // by the tests' truth values: the expression's value, or -1 (not yet)
};

// Re-checks a stored state against the stage connected after it and, under space optimisation, regenerates
// the states that the search explored without storing, through a private store.
class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    explicit ExpansionFilter(const FilterConfiguration* configuration);
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(SymbolicState* state) override;

    PassedWaitingList* passedWaitingList = nullptr;
    System* system = nullptr;
    uint8_t spaceOpt = 0;
    bool traceStoreOn = false;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;

private:
    bool expand(Successor* item);
};

// The transition of the successor a copy stage holds back. It is a copy of the enumerated tuple, not an
// interned transition: a broadcast offers one tuple per combination of receiving edges, and interning each
// would keep it for the life of the engine. So, as for the enumeration's own tuples, a later stage that keeps
// a transition beyond its put interns it.
class PendingTransition {
public:
    explicit operator bool() const { return held; }
    void hold(Transition tuple) {
        edges.assign(tuple, tuple + transitionSize(tuple));
        held = true;
    }
    // Gives the held transition up; its copy stays valid until the next hold.
    Transition release() {
        held = false;
        return edges.data();
    }
    Transition get() const { return edges.data(); }
    void clear() { held = false; }

private:
    std::vector<Edge*> edges;
    bool held = false;
};

// Gives every transition of a state a state of its own: copies for all but the last, which takes the
// source state; a null item closes each non-empty batch.
class LazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // A run that ended by an exception may have left a successor pending.
    void init() override {
        pending.clear();
        pendingExtra = nullptr;
    }
    bool put(Successor* item) override;

    PendingTransition pending;
    ExpressionPtr pendingExtra;
};

// The copy stage that closes a batch after every successor.
class ReducingLazyCopyFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void init() override { pending.clear(); }
    bool put(Successor* item) override;

    PendingTransition pending;
};

class CanonizeZoneFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* item) override { return next->put(item); }
};

class SuccessorToSymbolicStateFilter : public pipeline::AbstractFilter<Successor, SymbolicState> {
public:
    bool put(Successor* item) override { return next->put(item->state); }
};

// Remembers each state it passes on as a copy, for RestoreSource to put back.
class CopySource : public pipeline::AbstractFilter<SymbolicState, SymbolicState> {
public:
    bool put(SymbolicState* state) override;

    SymbolicState* saved = nullptr;
};

class RestoreSource : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit RestoreSource(CopySource* source) : source(source) {}
    bool put(Successor* item) override;

    CopySource* source;
};
