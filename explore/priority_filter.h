#pragma once
// Channel and process priorities over the transitions of one symbolic state: the stage collects every
// transition of the state, and at the state's end marker lets through those that no enabled transition of
// higher priority blocks, each with a state of its own restricted to where the higher ones are disabled
// (their negated clock guards, also handed on as the item's extra condition), then closes the group with a
// null item.

#include <cstdint>
#include <vector>

#include "explore/guard_negations.h"
#include "explore/pipeline.h"
#include "zones/fed.h"

class Edge;
class System;

class PriorityFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void init() override;
    void notify(const char* key, const void* value) override;
    // Always true. The end marker (empty transition) flushes; a null item is handed on.
    bool put(Successor* item) override;

    // Whether a has priority over b in the given state (the state gives the channel values).
    bool hasPriority(Transition a, Transition b, SymbolicState& state) const;

    // The channel (absolute value of the first edge's synchronisation) and the process priority that decide
    // the priority of a transition.
    struct Key {
        uint32_t channel;
        uint32_t priority;
        bool operator==(const Key&) const = default;
    };
    Key keyOf(Transition t, SymbolicState& state) const;
    bool dominates(const Key& a, const Key& b) const;

    std::vector<Transition> pending;
    bool partial = true;
    System* system = nullptr;

private:
    void flush(SymbolicState* state);
    void flushPartial(SymbolicState* state, bool clocks);
    void flushTotal(SymbolicState* state, bool clocks);
    // Sorts the key classes (highest first) and fills `order` with the pending transitions by class.
    void sortByPriority();
    void classify(SymbolicState* state);
    bool emit(SymbolicState* state, Transition t, const ExpressionPtr& extra);
    // The negation of a transition's clock guards (only the sender's for a broadcast).
    ExpressionPtr negation(Transition t, SymbolicState& state);
    bool broadcastSender(const Edge* edge, SymbolicState& state) const;

    // Scratch of one flush: the class of each pending transition, the distinct keys, the members of each
    // class in arrival order, which class dominates which.
    std::vector<uint32_t> classOf;
    std::vector<Key> keys;
    std::vector<std::vector<uint32_t>> members;
    std::vector<uint8_t> dominance; // keys x keys
    std::vector<uint32_t> classOrder;
    std::vector<Transition> order;
    std::vector<uint32_t> orderClass;
    std::vector<ExpressionPtr> negations;
    std::vector<ExpressionPtr> conditions;
    std::vector<uint8_t> built;
    std::vector<ExpressionPtr> terms;
    std::vector<dbm::fed_t> restricted;
    std::vector<uint8_t> cut;
    GuardNegations negatedGuards;
};

pipeline::Connectable* createPriorityFilter(const class FilterConfiguration*);
