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

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::recompute(GraphEntry* entry, SymbolicState& state) {
    graph->loadState(entry, state);
    const fed_t zone = state.zone;
    const uint32_t dim = zone.getDimension();
    SymbolicEvalContext context(&state);

    // Winning side: W grows, B holds the points the opponent can force out of it. Losing side: L grows,
    // G holds the points from which the controller can escape. F, E and F', E' collect the predecessors
    // that only count where a source invariant forces the move.
    fed_t W(dim), B(dim), F(dim), E(dim), L(dim), G(dim), F2(dim), E2(dim);
    if constexpr (Win) {
        W = graph->winningFed(entry);
        B = graph->losingFed(entry);
    }
    if constexpr (Lose) {
        L = graph->losingFed(entry);
        G = graph->winningFed(entry);
    }
    const bool canDelay = !state.hasUrgentOrCommittedLocation() && !state.isUrgentSyncEnabled();

    for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut) {
        GraphEntry* target = e->target;
        fed_t targetWinning(dim);
        if constexpr (Win) {
            targetWinning = graph->winningFed(target);
            if (buchi && target->has(GraphEntry::HasGoal)) {
                targetWinning = graph->thirdFed(target);
                targetWinning.uniteWith(graph->winningFed(target));
            }
        }
        EdgePredecessors pred(state, *e, graph->zoneOf(target), targetWinning,
                              Lose ? graph->losingFed(target) : fed_t(dim));
        const uint64_t action = Strategy::actionOf(e->transition);
        const bool urgent = !canDelay && state.isUrgentTransition(e->transition);
        if (!cooperative && !transitionIsControllable(e->transition)) {
            if constexpr (Lose) {
                fed_t p = pred.ofLosing();
                if (strategy != nullptr && !p.isEmpty()) {
                    fed_t copy = p;
                    strategy->add(entry->locations, entry->integers, entry->hash, copy, action, false);
                }
                unite(L, p);
            }
            if constexpr (Win) unite(B, fed_t(pred.ofNotWinning()));
            if (canDelay) {
                if (pred.bounded()) {
                    if constexpr (Lose) unite(E2, pred.boundary(pred.ofNotLosing()));
                    if constexpr (Win) unite(F, pred.boundary(pred.ofWinning()));
                }
            } else if (urgent) {
                if constexpr (Lose) unite(E2, fed_t(pred.ofNotLosing()));
                if constexpr (Win) unite(F, fed_t(pred.ofWinning()));
            }
        } else {
            if constexpr (Win) {
                fed_t p = minus(pred.ofWinning(), B);
                if (strategy != nullptr && !p.isEmpty()) {
                    fed_t copy = p;
                    strategy->add(entry->locations, entry->integers, entry->hash, copy, action, true);
                }
                unite(W, p);
            }
            if constexpr (Lose) unite(G, fed_t(pred.ofNotLosing()));
            if (canDelay) {
                if (pred.bounded()) {
                    if constexpr (Win) unite(E, pred.boundary(pred.ofNotWinning()));
                    if constexpr (Lose) unite(F2, pred.boundary(pred.ofLosing()));
                }
            } else if (urgent) {
                if constexpr (Win) unite(E, fed_t(pred.ofNotWinning()));
                if constexpr (Lose) unite(F2, fed_t(pred.ofLosing()));
            }
        }
    }

    if (entry->has(GraphEntry::HasGoal | GraphEntry::HasLosing)) {
        const fed_t LOSE =
            entry->has(GraphEntry::HasLosing) ? partWhere(conditions.lose.get(), context, zone) : fed_t(dim);
        fed_t WIN(dim);
        if (!buchi && entry->has(GraphEntry::HasGoal))
            WIN = minus(partWhere(conditions.win.get(), context, zone), LOSE);
        if constexpr (Win) {
            W.subtract(LOSE);
            F.subtract(LOSE);
            B.subtract(WIN);
            E.subtract(WIN);
        }
        if constexpr (Lose) {
            L.subtract(WIN);
            F2.subtract(WIN);
            G.subtract(LOSE);
            E2.subtract(LOSE);
        }
    }

    if constexpr (Win && !Lose) {
        E.subtract(W);
        unite(B, E);
        unite(W, F);
    } else if constexpr (!Win && Lose) {
        G.subtract(L);
        unite(L, F2);
        E2.subtract(L);
        unite(G, E2);
    } else {
        W.subtract(L);
        G.subtract(L);
        F2.subtract(W);
        unite(L, F2);
        E2.subtract(L);
        unite(G, E2);
        E.subtract(W);
        unite(B, E);
        F.subtract(L);
        unite(W, F);
    }

    if (!canDelay) {
        // No time passes here: a point wins (loses) only through a move, never by waiting.
        if constexpr (Win) {
            W.subtract(B);
            W.mergeByHull(0, 0);
            W.intersectWith(zone);
            B.clearToDimension(1);
        }
        if constexpr (Lose) {
            L.subtract(G);
            L.mergeByHull(0, 0);
            L.intersectWith(zone);
            G.clearToDimension(1);
        }
    } else {
        if constexpr (Win) {
            timeStep(W, B, zone);
            if (strategy != nullptr && !W.isEmpty()) {
                fed_t copy = W;
                strategy->add(entry->locations, entry->integers, entry->hash, copy, 0, true);
            }
        }
        if constexpr (Lose) {
            timeStep(L, G, zone);
            if (strategy != nullptr && !L.isEmpty()) {
                fed_t copy = L;
                strategy->add(entry->locations, entry->integers, entry->hash, copy, 0, false);
            }
        }
    }

    // Only now, with everything computed, are the entry's sets replaced.
    bool changed = false;
    if constexpr (Win) {
        if (!W.isSubsetOf(graph->winningFed(entry))) {
            W.internDbms();
            graph->winningFed(entry) = W;
            changed = true;
            if (winCounter != nullptr && entry->has(GraphEntry::HasGoal) &&
                graph->thirdFed(entry).isSubsetOf(graph->winningFed(entry)))
                winCounter->insert(entry);
        }
    }
    if constexpr (Lose) {
        if (!L.isSubsetOf(graph->losingFed(entry))) {
            L.internDbms();
            graph->losingFed(entry) = L;
            changed = true;
        }
    }
    if (!changed) return false;

    bool decided;
    if constexpr (Win && !Lose) {
        decided = zone.isSubsetOf(graph->winningFed(entry));
    } else if constexpr (!Win && Lose) {
        decided = zone.isSubsetOf(graph->losingFed(entry));
    } else {
        fed_t rest = minus(zone, graph->winningFed(entry));
        rest.subtract(graph->losingFed(entry));
        decided = rest.isEmpty();
    }
    if (decided) entry->flags = (entry->flags & ~GraphEntry::Postponed) | GraphEntry::Decided;
    bool repeat = false;
    for (const GraphEdge* e = entry->incoming; e != nullptr; e = e->nextIn) {
        GraphEntry* source = e->source;
        if ((source->has(GraphEntry::Decided) && !forceExploreAll) || source->has(GraphEntry::Reexplore))
            continue;
        if (!queueBackward(*graph, *next, source, false) && source == entry) repeat = true;
    }
    return repeat;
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
