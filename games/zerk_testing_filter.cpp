/*
 * Solves a game in two phases over one graph: first for the controller alone and, if that fails,
 * with every transition counting as controllable. The wrapped compound does the search, and the
 * second phase reseeds its waiting list and propagates backward over the entries already found.
 * Success goes downstream as a null put, while a stop noticed between steps makes put return
 * false.
 */
#include "games/zerk_testing_filter.h"

#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zone_strategy.h"

namespace zerk {

ZerkTestingFilter::ZerkTestingFilter(ZerkStateSet& stateSet, ZerkFilter* inner)
    : graph(stateSet.shared_from_this()), inner(inner) {
    members.add(inner);
}

void ZerkTestingFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::STOP)
        stopped = true;
    else if (key == key::STORESTRATEGY)
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    members.notifyAll(key, value);
}

void ZerkTestingFilter::connect(pipeline::Sink<int>* sink) {
    next = sink;
}

bool ZerkTestingFilter::succeed() {
    if (next != nullptr) next->put(nullptr);
    if (strategy != nullptr && inner->weak) strategy->fillFromGraph(0, true);
    return true;
}

bool ZerkTestingFilter::put(SymbolicState* initial) {
    inner->testing = true;
    if (inner->put(initial)) {
        if (stopped) return false;
        if (next != nullptr) next->put(nullptr);
        return true;
    }
    if (graph->initial == nullptr) return false;
    inner->solve(false);
    if (stopped) return false;

    if (inner->weak) {
        if (strategy != nullptr) {
            strategy->fillFromGraph(0, false);
            // The first phase's actions move to the other table, so the cooperative fill in
            // succeed() does not mix with them.
            strategy->swapTables();
        }
    } else {
        if (!graph->goalSeen) return false;
        if (strategy != nullptr) {
            // With a strategy the shortcut below is skipped, even when no losing state was seen.
            strategy->swapTables();
        } else if (!graph->losingSeen) {
            // A reachable goal with no losing state anywhere is reachable cooperatively.
            if (next != nullptr) next->put(nullptr);
            return true;
        }
    }

    graph->reinitialise(inner->waitingList, inner->propagateWin, inner->conditions.win.get(),
                        inner->propagateLose, inner->conditions.lose.get());
    const uint8_t yes = 1;
    // Going through notify lets the inner compound learn of the change before it propagates.
    notify(key::ZERKCOOPERATE, &yes);
    inner->flushBackward(*inner->waitingList);
    if (stopped) return false;

    GraphEntry* entry = graph->initial;
    if (inner->weak) {
        // Weak objectives hold unless the origin is losing; the others need it in the winning set.
        if (graph->losingFed(entry).containsOrigin()) return false;
        return succeed();
    }
    if (graph->winningFed(entry).containsOrigin()) return succeed();
    if (strategy != nullptr) strategy->fillFromGraph(1, true);
    return false;
}

} // namespace zerk
