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
class SymbolicEvalContext;
class System;

namespace zerk {

class EdgePredecessors;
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
    struct PassSets;
    // When an edge's move is forced on its player: never, only at a bound of a source invariant (time
    // may pass), or everywhere (no time passes and the move is urgent).
    enum class MoveTiming { Free, ForcedAtBoundary, Forced };

    // One pass over the entry with the scratch state; true when it must be repeated (its own sets grew
    // and it is its own predecessor). The steps below, in that order.
    bool recompute(GraphEntry* entry, SymbolicState& scratch);
    // The sets the pass starts from: the entry's stored ones.
    PassSets storedSets(GraphEntry* entry, uint32_t dim);
    // The predecessors of each outgoing edge's target sets, by whose move it is.
    void addEdges(PassSets& sets, GraphEntry* entry, SymbolicState& state, bool canDelay);
    void addEdge(PassSets& sets, SymbolicState& state, const GraphEdge& edge, bool canDelay, bool opponents);
    // Whether the transition is the opponent's move; in a cooperative game every move is the controller's.
    bool isOpponents(Transition transition) const;
    void addOpponentEdge(PassSets& sets, EdgePredecessors& pred, uint64_t action, MoveTiming timing);
    void addControllerEdge(PassSets& sets, EdgePredecessors& pred, uint64_t action, MoveTiming timing);
    // The target's set the controller aims for: its winning set, with the goal points of a Büchi target.
    dbm::fed_t targetWinning(GraphEntry* target, uint32_t dim);
    // The entry's own win and lose conditions decide their points.
    void cutByConditions(PassSets& sets, const GraphEntry* entry, SymbolicEvalContext& context,
                         const dbm::fed_t& zone);
    // The forced moves join the sets they count for.
    void addForcedMoves(PassSets& sets);
    // Waiting that the other side cannot interrupt, where time may pass.
    void addWaiting(PassSets& sets, const dbm::fed_t& zone, bool canDelay);
    // Records the pass's moves, cut to the points it decided, and then its waiting, in a kept strategy.
    void recordPass(const GraphEntry* entry, PassSets& sets, bool canDelay);
    // Replaces the entry's sets by what has grown; true when something has.
    bool storeGrownSets(GraphEntry* entry, PassSets& sets);
    bool isDecided(GraphEntry* entry, const dbm::fed_t& zone);
    // Queues the predecessors whose sets may grow; true when the entry is its own and already queued.
    bool queuePredecessors(GraphEntry* entry);
    // Records the federation under the action (0: waiting) in the zone strategy, when one is kept.
    void recordInStrategy(const GraphEntry* entry, const dbm::fed_t& federation, uint64_t action,
                          bool status);
};

extern template class BackPropagationFilter<true, false>;
extern template class BackPropagationFilter<false, true>;
extern template class BackPropagationFilter<true, true>;

// The factories, as the filter registry takes them.
pipeline::Connectable* createWinningBackPropagation(const FilterConfiguration*);
pipeline::Connectable* createLosingBackPropagation(const FilterConfiguration*);
pipeline::Connectable* createBackPropagation(const FilterConfiguration*);

} // namespace zerk
