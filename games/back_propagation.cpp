// The backward stage of game solving. An entry taken off the backward queue is recomputed from its outgoing
// edges: the predecessors of its targets' winning sets through the controller's moves grow its winning set,
// those of their losing sets through the opponent's moves grow its losing set, and where time may pass both
// are extended by waiting that the other side cannot interrupt; the entry's own win and lose conditions cut
// them, and the zone strategy, when one is kept, records the move or the waiting behind each addition. A
// change queues the entry's predecessors. An entry whose sets are stale is explored forward again first; one
// whose successors are still queued waits for them, once.
#include "games/back_propagation.h"

#include <optional>
#include <vector>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/zone_strategy.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/hashing.h"

namespace zerk {

namespace {

using dbm::fed_t;

// into ∪= x: only the appended DBMs are compared with the others. x is left empty.
void unite(fed_t& into, fed_t& x) {
    if (x.isEmpty()) return;
    const uint64_t before = into.size();
    into.appendMoving(x);
    into.mergeByHull(before, 0);
}

void unite(fed_t& into, fed_t&& x) {
    unite(into, x);
}

fed_t minus(const fed_t& a, const fed_t& b) {
    fed_t r = a;
    r.subtract(b);
    return r;
}

// Timed predecessors of `good` within the entry's zone that avoid `bad`; bad is emptied.
void timeStep(fed_t& good, fed_t& bad, const fed_t& zone) {
    good.intersectWith(zone);
    bad.intersectWith(zone);
    if (zone.size() == 1) {
        good.pastAvoiding(bad, zone.first()->dbm.matrix());
    } else {
        good.pastAvoiding(bad);
        good.intersectWith(zone);
    }
    bad.clearToDimension(1);
    if (good.size() > 2) good.mergeByHull(0, 2);
}

} // namespace

// The predecessors, within the source's discrete state, of the four target sets an edge needs: the
// target's winning part W', its losing part L', and the rest of its zone beside each. Each is computed
// once, and only when asked for.
class EdgePredecessors {
public:
    EdgePredecessors(SymbolicState& source, const GraphEdge& edge, fed_t zone, fed_t winning, fed_t losing)
        : source(source), edge(edge), zone(std::move(zone)), winning(std::move(winning)),
          losing(std::move(losing)) {}

    const fed_t& ofWinning() { return of(winningPart, winning, false); }
    const fed_t& ofLosing() { return of(losingPart, losing, false); }
    const fed_t& ofNotWinning() { return ofRest(notWinningPart, winning); }
    const fed_t& ofNotLosing() { return ofRest(notLosingPart, losing); }
    // The points of a set at or past a bound of a source invariant of the transition.
    fed_t boundary(const fed_t& x) { return invariantBoundary(source, x, edge.transition); }
    // Whether the transition's source invariants bound anything; without, every boundary is empty and
    // its predecessors need not be computed.
    bool bounded() {
        if (!sourceBounded) {
            std::vector<dbm::diffconstraint_t> invariants;
            source.recordSourceInvariants(edge.transition, invariants);
            sourceBounded = !invariants.empty();
        }
        return *sourceBounded;
    }

private:
    const fed_t& of(std::optional<fed_t>& cache, const fed_t& x, bool subtracted) {
        if (cache) return *cache;
        fed_t p = x;
        if (!p.isEmpty()) {
            if (subtracted) p.mergeByHull(0, 0);
            source.stepBack(edge.transition, p, edge.extra.get());
            p.mergeByHull(0, 0);
        }
        return cache.emplace(std::move(p));
    }
    const fed_t& ofRest(std::optional<fed_t>& cache, const fed_t& part) {
        if (cache) return *cache;
        return of(cache, minus(zone, part), true);
    }

    SymbolicState& source;
    const GraphEdge& edge;
    const fed_t zone, winning, losing;
    std::optional<fed_t> winningPart, losingPart, notWinningPart, notLosingPart;
    std::optional<bool> sourceBounded;
};

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::notify(const char* key, const void* value) {
    if (key == key::ZERKSTATESET)
        graph = static_cast<ZerkStateSet*>(const_cast<void*>(value));
    else if (key == key::STORESTRATEGY)
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    else if (key == pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == key::ZERKCOOPERATE)
        cooperative = byteValue(value);
    else if (key == key::ZERKFORCE_EXPLORE_ALL)
        forceExploreAll = byteValue(value);
    else if (key == key::ZERKBUCHI)
        buchi = byteValue(value);
    else if (key == key::ZERKWINCOUNTER)
        winCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    else
        conditions.notify(key, value);
}

template <bool Win, bool Lose> bool BackPropagationFilter<Win, Lose>::put(const void** item) {
    if (graph == nullptr || system == nullptr || next == nullptr)
        throw Bug("Back-propagation used before it was given its game graph, System and sink");
    auto* entry = static_cast<GraphEntry*>(const_cast<void*>(*item));
    if (entry->has(GraphEntry::Reexplore)) {
        // Its sets are stale: explore it again first (the forward key is urgent), and look at it later.
        entry->flags |= GraphEntry::Changed;
        queueForward(*graph, *next, entry);
        entry->flags = (entry->flags & ~GraphEntry::Changed) | GraphEntry::Postponed;
        return true;
    }
    if (!entry->has(GraphEntry::Postponed)) {
        for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut) {
            if (e->target != entry && e->target->has(GraphEntry::BackwardQueued)) {
                // Its successors are still to be settled: wait for them, once.
                entry->flags = (entry->flags & ~GraphEntry::Changed) | GraphEntry::Postponed;
                return true;
            }
        }
    }
    entry->flags &= ~GraphEntry::Postponed;
    StateGuard scratch(SymbolicState::create(system));
    while (recompute(entry, *scratch.get())) {
    }
    return true;
}

// The sets one pass builds for an entry. Each side has the set it grows, the points that keep it from
// growing there, and the two kinds of moves that only count where a source invariant or urgency forces
// them: a forced move of the side's player that leaves its set spoils it, one of the other player that
// enters it adds to it.
template <bool Win, bool Lose> struct BackPropagationFilter<Win, Lose>::PassSets {
    explicit PassSets(uint32_t dim)
        : winning(dim), opponentLeavesWinning(dim), opponentForcedIntoWinning(dim),
          controllerForcedOutOfWinning(dim), losing(dim), controllerLeavesLosing(dim),
          controllerForcedIntoLosing(dim), opponentForcedOutOfLosing(dim) {}

    // Controller's side: where it wins, and where the opponent can move out of that.
    fed_t winning, opponentLeavesWinning;
    fed_t opponentForcedIntoWinning, controllerForcedOutOfWinning;
    // Opponent's side: where the controller loses, and where the controller can move out of that.
    fed_t losing, controllerLeavesLosing;
    fed_t controllerForcedIntoLosing, opponentForcedOutOfLosing;
    // The moves a kept strategy is to record, in edge order: action key, status and points.
    struct Move {
        uint64_t action;
        bool status;
        fed_t points;
    };
    std::vector<Move> moves;
};

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::recordInStrategy(const GraphEntry* entry, const fed_t& federation,
                                                        uint64_t action, bool status) {
    if (strategy == nullptr || federation.isEmpty()) return;
    fed_t copy = federation;
    strategy->add(entry->locations, entry->integers, entry->hash, copy, action, status);
}

template <bool Win, bool Lose>
typename BackPropagationFilter<Win, Lose>::PassSets
BackPropagationFilter<Win, Lose>::storedSets(GraphEntry* entry, uint32_t dim) {
    PassSets sets(dim);
    if constexpr (Win) {
        sets.winning = graph->winningFed(entry);
        sets.opponentLeavesWinning = graph->losingFed(entry);
    }
    if constexpr (Lose) {
        sets.losing = graph->losingFed(entry);
        sets.controllerLeavesLosing = graph->winningFed(entry);
    }
    return sets;
}

template <bool Win, bool Lose>
fed_t BackPropagationFilter<Win, Lose>::targetWinning(GraphEntry* target, uint32_t dim) {
    if constexpr (!Win) return fed_t(dim);
    if (buchi && target->has(GraphEntry::HasGoal)) {
        fed_t both = graph->thirdFed(target);
        both.uniteWith(graph->winningFed(target));
        return both;
    }
    return graph->winningFed(target);
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::addOpponentEdge(PassSets& sets, EdgePredecessors& pred,
                                                       uint64_t action, MoveTiming timing) {
    if constexpr (Lose) {
        fed_t intoLosing = pred.ofLosing();
        if (strategy != nullptr && !intoLosing.isEmpty()) sets.moves.push_back({action, false, intoLosing});
        unite(sets.losing, intoLosing);
    }
    if constexpr (Win) unite(sets.opponentLeavesWinning, fed_t(pred.ofNotWinning()));
    if (timing == MoveTiming::ForcedAtBoundary) {
        if (pred.bounded()) {
            if constexpr (Lose) unite(sets.opponentForcedOutOfLosing, pred.boundary(pred.ofNotLosing()));
            if constexpr (Win) unite(sets.opponentForcedIntoWinning, pred.boundary(pred.ofWinning()));
        }
    } else if (timing == MoveTiming::Forced) {
        if constexpr (Lose) unite(sets.opponentForcedOutOfLosing, fed_t(pred.ofNotLosing()));
        if constexpr (Win) unite(sets.opponentForcedIntoWinning, fed_t(pred.ofWinning()));
    }
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::addControllerEdge(PassSets& sets, EdgePredecessors& pred,
                                                         uint64_t action, MoveTiming timing) {
    if constexpr (Win) {
        fed_t intoWinning = minus(pred.ofWinning(), sets.opponentLeavesWinning);
        if (strategy != nullptr && !intoWinning.isEmpty()) sets.moves.push_back({action, true, intoWinning});
        unite(sets.winning, intoWinning);
    }
    if constexpr (Lose) unite(sets.controllerLeavesLosing, fed_t(pred.ofNotLosing()));
    if (timing == MoveTiming::ForcedAtBoundary) {
        if (pred.bounded()) {
            if constexpr (Win) unite(sets.controllerForcedOutOfWinning, pred.boundary(pred.ofNotWinning()));
            if constexpr (Lose) unite(sets.controllerForcedIntoLosing, pred.boundary(pred.ofLosing()));
        }
    } else if (timing == MoveTiming::Forced) {
        if constexpr (Win) unite(sets.controllerForcedOutOfWinning, fed_t(pred.ofNotWinning()));
        if constexpr (Lose) unite(sets.controllerForcedIntoLosing, fed_t(pred.ofLosing()));
    }
}

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::isOpponents(Transition transition) const {
    return !cooperative && !transitionIsControllable(transition);
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::addEdges(PassSets& sets, GraphEntry* entry, SymbolicState& state,
                                                bool canDelay) {
    // A controller's move wins a point only where no move of the opponent leaves the winning set, wherever
    // the list holds that move: the opponent's edges are all taken first. Every other set grows by the
    // edges of one player only, in list order either way.
    for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut)
        if (isOpponents(e->transition)) addEdge(sets, state, *e, canDelay, true);
    for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut)
        if (!isOpponents(e->transition)) addEdge(sets, state, *e, canDelay, false);
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::addEdge(PassSets& sets, SymbolicState& state, const GraphEdge& edge,
                                               bool canDelay, bool opponents) {
    const uint32_t dim = state.zone.getDimension();
    GraphEntry* target = edge.target;
    EdgePredecessors pred(state, edge, graph->zoneOf(target), targetWinning(target, dim),
                          Lose ? graph->losingFed(target) : fed_t(dim));
    // Where time may pass, a move is forced only at a source invariant's bound; where it may not, an
    // urgent move is forced everywhere.
    MoveTiming timing = MoveTiming::Free;
    if (canDelay)
        timing = MoveTiming::ForcedAtBoundary;
    else if (state.isUrgentTransition(edge.transition))
        timing = MoveTiming::Forced;
    const uint64_t action = Strategy::actionOf(edge.transition);
    if (opponents)
        addOpponentEdge(sets, pred, action, timing);
    else
        addControllerEdge(sets, pred, action, timing);
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::cutByConditions(PassSets& sets, const GraphEntry* entry,
                                                       SymbolicEvalContext& context, const fed_t& zone) {
    if (!entry->has(GraphEntry::HasGoal | GraphEntry::HasLosing)) return;
    const uint32_t dim = zone.getDimension();
    const fed_t lose =
        entry->has(GraphEntry::HasLosing) ? partWhere(conditions.lose.get(), context, zone) : fed_t(dim);
    fed_t win(dim);
    if (!buchi && entry->has(GraphEntry::HasGoal))
        win = minus(partWhere(conditions.win.get(), context, zone), lose);
    if constexpr (Win) {
        sets.winning.subtract(lose);
        sets.opponentForcedIntoWinning.subtract(lose);
        sets.opponentLeavesWinning.subtract(win);
        sets.controllerForcedOutOfWinning.subtract(win);
    }
    if constexpr (Lose) {
        sets.losing.subtract(win);
        sets.controllerForcedIntoLosing.subtract(win);
        sets.controllerLeavesLosing.subtract(lose);
        sets.opponentForcedOutOfLosing.subtract(lose);
    }
}

template <bool Win, bool Lose> void BackPropagationFilter<Win, Lose>::addForcedMoves(PassSets& sets) {
    // A forced move counts only where its side has not already decided the point.
    if constexpr (Win && !Lose) {
        sets.controllerForcedOutOfWinning.subtract(sets.winning);
        unite(sets.opponentLeavesWinning, sets.controllerForcedOutOfWinning);
        unite(sets.winning, sets.opponentForcedIntoWinning);
    } else if constexpr (!Win && Lose) {
        sets.controllerLeavesLosing.subtract(sets.losing);
        unite(sets.losing, sets.controllerForcedIntoLosing);
        sets.opponentForcedOutOfLosing.subtract(sets.losing);
        unite(sets.controllerLeavesLosing, sets.opponentForcedOutOfLosing);
    } else {
        sets.winning.subtract(sets.losing);
        sets.controllerLeavesLosing.subtract(sets.losing);
        sets.controllerForcedIntoLosing.subtract(sets.winning);
        unite(sets.losing, sets.controllerForcedIntoLosing);
        sets.opponentForcedOutOfLosing.subtract(sets.losing);
        unite(sets.controllerLeavesLosing, sets.opponentForcedOutOfLosing);
        sets.controllerForcedOutOfWinning.subtract(sets.winning);
        unite(sets.opponentLeavesWinning, sets.controllerForcedOutOfWinning);
        sets.opponentForcedIntoWinning.subtract(sets.losing);
        unite(sets.winning, sets.opponentForcedIntoWinning);
    }
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::addWaiting(PassSets& sets, const fed_t& zone, bool canDelay) {
    if (!canDelay) {
        // No time passes here: a point wins (loses) only through a move, never by waiting.
        if constexpr (Win) {
            sets.winning.subtract(sets.opponentLeavesWinning);
            sets.winning.mergeByHull(0, 0);
            sets.winning.intersectWith(zone);
        }
        if constexpr (Lose) {
            sets.losing.subtract(sets.controllerLeavesLosing);
            sets.losing.mergeByHull(0, 0);
            sets.losing.intersectWith(zone);
        }
        return;
    }
    if constexpr (Win) timeStep(sets.winning, sets.opponentLeavesWinning, zone);
    if constexpr (Lose) timeStep(sets.losing, sets.controllerLeavesLosing, zone);
}

template <bool Win, bool Lose>
void BackPropagationFilter<Win, Lose>::recordPass(const GraphEntry* entry, PassSets& sets, bool canDelay) {
    if (strategy == nullptr) return;
    // A move holds only the points the pass decided: the predecessors of a target reach outside the entry's
    // zone, and the conditions and the forced moves take points from the sets after the moves were seen.
    for (typename PassSets::Move& m : sets.moves) {
        m.points.intersectWith(m.status ? sets.winning : sets.losing);
        recordInStrategy(entry, m.points, m.action, m.status);
    }
    if (!canDelay) return;
    if constexpr (Win) recordInStrategy(entry, sets.winning, 0, true);
    if constexpr (Lose) recordInStrategy(entry, sets.losing, 0, false);
}

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::storeGrownSets(GraphEntry* entry, PassSets& sets) {
    bool changed = false;
    if constexpr (Win) {
        if (!sets.winning.isSubsetOf(graph->winningFed(entry))) {
            sets.winning.internDbms();
            graph->winningFed(entry) = sets.winning;
            changed = true;
            if (winCounter != nullptr && entry->has(GraphEntry::HasGoal) &&
                graph->thirdFed(entry).isSubsetOf(graph->winningFed(entry)))
                winCounter->insert(entry);
        }
    }
    if constexpr (Lose) {
        if (!sets.losing.isSubsetOf(graph->losingFed(entry))) {
            sets.losing.internDbms();
            graph->losingFed(entry) = sets.losing;
            changed = true;
        }
    }
    return changed;
}

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::isDecided(GraphEntry* entry, const fed_t& zone) {
    if constexpr (Win && !Lose) {
        return zone.isSubsetOf(graph->winningFed(entry));
    } else if constexpr (!Win && Lose) {
        return zone.isSubsetOf(graph->losingFed(entry));
    } else {
        fed_t rest = minus(zone, graph->winningFed(entry));
        rest.subtract(graph->losingFed(entry));
        return rest.isEmpty();
    }
}

template <bool Win, bool Lose> bool BackPropagationFilter<Win, Lose>::queuePredecessors(GraphEntry* entry) {
    bool repeat = false;
    for (const GraphEdge* e = entry->incoming; e != nullptr; e = e->nextIn) {
        GraphEntry* source = e->source;
        if ((source->has(GraphEntry::Decided) && !forceExploreAll) || source->has(GraphEntry::Reexplore))
            continue;
        if (!queueBackward(*graph, *next, source, false) && source == entry) repeat = true;
    }
    return repeat;
}

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::recompute(GraphEntry* entry, SymbolicState& state) {
    graph->loadState(entry, state);
    const fed_t zone = state.zone;
    SymbolicEvalContext context(&state);
    const bool canDelay = !state.hasUrgentOrCommittedLocation() && !state.isUrgentSyncEnabled();

    PassSets sets = storedSets(entry, zone.getDimension());
    addEdges(sets, entry, state, canDelay);
    cutByConditions(sets, entry, context, zone);
    addForcedMoves(sets);
    addWaiting(sets, zone, canDelay);
    recordPass(entry, sets, canDelay);
    // Only now, with everything computed, are the entry's sets replaced.
    if (!storeGrownSets(entry, sets)) return false;
    if (isDecided(entry, zone)) entry->flags = (entry->flags & ~GraphEntry::Postponed) | GraphEntry::Decided;
    return queuePredecessors(entry);
}

template class BackPropagationFilter<true, false>;
template class BackPropagationFilter<false, true>;
template class BackPropagationFilter<true, true>;

pipeline::Connectable* createWinningBackPropagation(const FilterConfiguration*) {
    return new BackPropagationFilter<true, false>();
}

pipeline::Connectable* createLosingBackPropagation(const FilterConfiguration*) {
    return new BackPropagationFilter<false, true>();
}

pipeline::Connectable* createBackPropagation(const FilterConfiguration*) {
    return new BackPropagationFilter<true, true>();
}

} // namespace zerk
