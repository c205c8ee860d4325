#include "explore/delay_filter.h"

#include "common/exceptions.h"
#include "explore/strategy.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

void DelayFilter::notify(const char* key, const void* value) {
    if (key != pipeline::key::STRATEGY) return;
    strategy = static_cast<StrategyInterface*>(const_cast<void*>(value));
    if (strategy != nullptr && !strategy->isStateOnly()) throw UnstableZoneStrategyUnsupported();
}

bool DelayFilter::put(Successor* item) {
    {
        StateGuard guard(item->state);
        SymbolicState* s = item->state;
        if (!s->hasUrgentOrCommittedLocation() && !s->isUrgentSyncEnabled()) {
            if (strategy != nullptr)
                strategy->restrictState(*s);
            else
                s->delay();
        }
        SymbolicEvalContext ctx(s);
        if (!s->system->checkInvariants(ctx)) return false;
        guard.release();
    }
    return next->put(item);
}
