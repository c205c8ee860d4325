#pragma once
// The backward stage of game solving. Given an entry of the game graph, it recomputes from the entry's
// outgoing edges the part of its zone from which the controller wins (reaches the win condition while
// avoiding the lose condition) and/or the part from which it loses, stores what has grown, and queues
// the predecessors so that the change travels towards the initial state. Optionally it records, per
// discrete state, the action or the waiting that realises each set in a zone strategy.

#include "explore/pipeline.h"
#include "games/conditions.h"
#include "games/game_graph.h"

class FilterConfiguration;
class PointerSet;
class System;

namespace zerk {

class Strategy;

// The backward stages: the item names the entry (a GraphEntry*) to recompute.
class ZerkBackwardFilter : public pipeline::AbstractFilter<const void*, waitingkey_t> {};

// Win: maintain the winning sets (until objectives); Lose: the losing sets (weak-until objectives).
template <bool Win, bool Lose> class BackPropagationFilter : public ZerkBackwardFilter {
    static_assert(Win || Lose, "a backward stage maintains at least one set");

public:
    void notify(const char* key, const void* value) override;
    // Recomputes the entry and answers true.
    bool put(const void** item) override;

    ZerkStateSet* graph = nullptr;
    Strategy* strategy = nullptr;
    System* system = nullptr;
    GameConditions conditions;
    bool cooperative = false;
    bool forceExploreAll = false;
    bool buchi = false;
    PointerSet* winCounter = nullptr;

private:
    // One pass over the entry with the scratch state; true when it must be repeated (its own sets grew
    // and it is its own predecessor).
    bool recompute(GraphEntry* entry, SymbolicState& scratch);
};

extern template class BackPropagationFilter<true, false>;
extern template class BackPropagationFilter<false, true>;
extern template class BackPropagationFilter<true, true>;

// The factories, as the filter registry takes them.
pipeline::Connectable* createWinningBackPropagation(const FilterConfiguration*);
pipeline::Connectable* createLosingBackPropagation(const FilterConfiguration*);
pipeline::Connectable* createBackPropagation(const FilterConfiguration*);

} // namespace zerk
