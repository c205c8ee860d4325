/*
 * Repeats the search on shrinking accepting parts: the inherited put makes the first pass, then
 * refining the graph and solving alternate until nothing changes or the origin of the initial
 * entry is no longer winning.
 */
#include "games/zerk_buchi_filter.h"

#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zone_strategy.h"

namespace zerk {

ZerkBuchiFilter::ZerkBuchiFilter(const FilterConfiguration& registry, ZerkStateSet& graph)
    : ZerkFilter(registry, false, graph, true) {}

void ZerkBuchiFilter::init() {
    ZerkFilter::init();
    notify(key::ZERKGOALCOUNTER, &goalCounter);
    notify(key::ZERKWINCOUNTER, &winCounter);
}

void ZerkBuchiFilter::cleanup() {
    members.cleanupAll();
    graph->notify(key::ZERKGOALCOUNTER, nullptr);
    graph->notify(key::ZERKWINCOUNTER, nullptr);
}

bool ZerkBuchiFilter::initialWinning() {
    return graph->initial != nullptr && graph->winningFed(graph->initial).containsOrigin();
}

// The inherited put does not tell the next stage of a win in this form, so it is told here, once
// the refinement is over.
bool ZerkBuchiFilter::won() {
    if (next != nullptr) next->put(nullptr);
    return true;
}

bool ZerkBuchiFilter::lost() {
    if (strategy == nullptr) return false;
    // The strategy is refilled from the graph, so backward keys still queued are worked off first.
    flushBackward(*waitingList);
    strategy->clear(true);
    strategy->fillFromGraph(1, false);
    return false;
}

bool ZerkBuchiFilter::put(SymbolicState* initial) {
    if (!ZerkFilter::put(initial)) return false;
    if (goalCounter == winCounter) return won();
    for (;;) {
        switch (graph->refineAccepting(propagateLose, *waitingList)) {
        case AcceptingRefinement::AnotherPass:
            // What the strategy holds rests on the accepting parts before they were cut, so it is
            // dropped before the next pass.
            if (strategy != nullptr) strategy->clearAll();
            solve(!forceExploreAll);
            if (stopped) return false;
            if (!initialWinning()) return lost();
            continue;
        case AcceptingRefinement::Unchanged:
            // Every accepting part left is winning: the fixpoint is reached.
            if (stopped || !initialWinning()) return lost();
            return won();
        case AcceptingRefinement::ChangedNothingQueued:
            return lost();
        }
    }
}

} // namespace zerk
