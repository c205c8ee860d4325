/*
 * Extends a successor's zone by delay, then cuts it to the invariants and hands the item on. A
 * strategy reaches put through notify, which refuses unsuitable ones before the first item needs
 * them.
 */
#include "explore/delay_filter.h"

#include "common/exceptions.h"
#include "explore/strategy.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

StrategyInterface* stateOnlyStrategy(const void* value) {
    auto* strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
    if (strategy != nullptr && !strategy->isStateOnly()) throw UnstableZoneStrategyUnsupported();
    return strategy;
}

void letTimePass(SymbolicState& state, StrategyInterface* strategy) {
    if (strategy == nullptr) {
        state.delayUntilUrgent();
        return;
    }
    if (!state.system->urgentClockGuards) {
        if (!state.hasUrgentOrCommittedLocation() && !state.isUrgentSyncEnabled())
            strategy->restrictState(state);
        return;
    }
    // The strategy chooses among the delays that urgent synchronisations with clock guards leave.
    StateGuard reached(state.clone());
    // The delay is tried on a clone; if it returns false, the state keeps its zone and the
    // strategy is not asked.
    if (!reached.get()->delayUntilUrgent()) return;
    strategy->restrictState(state);
    state.zone.intersectWith(reached.get()->zone);
}

void DelayFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::STRATEGY) strategy = stateOnlyStrategy(value);
}

bool DelayFilter::put(Successor* item) {
    {
        StateGuard guard(item->state);
        SymbolicState* s = item->state;
        letTimePass(*s, strategy);
        SymbolicEvalContext ctx(s);
        // Returning here leaves the guard armed, so the state is given up and next never sees the
        // item.
        if (!s->system->checkInvariants(ctx)) return false;
        guard.release();
    }
    return next->put(item);
}
