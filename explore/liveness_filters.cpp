/*
 * Narrows successors to a property under delay and reports states that are witnesses on their own.
 * The delay stages cut the item's zone to φ, let time pass, cut again and test the invariants;
 * they own the state until they hand the item on. The detectors leave the state with the caller,
 * clone it where they have to change it, and answer true whether or not a witness was sent.
 * Strategy and φ arrive through notify, and φ must be set before a delay stage's first put.
 */
#include "explore/liveness_filters.h"

#include "explore/delay_filter.h"
#include "explore/strategy.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {
ExpressionPtr sharedExpression(const void* value) {
    auto* e = static_cast<Expression*>(const_cast<void*>(value));
    return e != nullptr ? e->shared_from_this() : nullptr;
}

// Besides answering, the evaluation narrows the state's zone to the valuations that satisfy the
// expression, so a call changes the state even where its answer is dropped.
bool holds(Expression& e, SymbolicState* s) {
    SymbolicEvalContext ctx(s);
    return e.evaluate(ctx) != 0;
}

bool invariantsHold(SymbolicState* s) {
    SymbolicEvalContext ctx(s);
    return s->system->checkInvariants(ctx);
}
} // namespace

// ---- Delay stages ----

void ConvexDelayFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::STRATEGY)
        strategy = stateOnlyStrategy(value);
    else if (key == pipeline::key::EXPRESSION)
        phi = sharedExpression(value);
}

bool ConvexDelayFilter::put(Successor* item) {
    {
        StateGuard guard(item->state);
        SymbolicState* s = item->state;
        if (!holds(*phi, s)) return false;
        if (!forbidsDelay(*s)) {
            letTimePass(*s, strategy);
            holds(*phi, s); // only restricts the delayed zone to φ
        }
        if (!invariantsHold(s)) return false;
        // The next stage takes over the state, so the guard lets go before put; the earlier
        // returns give the state back to the pool.
        guard.release();
    }
    return next->put(item);
}

void RestrictedDelayFilter::notify(const char* key, const void* value) {
    ConvexDelayFilter::notify(key, value);
    if (key == pipeline::key::EXPRESSION) notPhi = phi ? phi->negate() : nullptr;
}

bool RestrictedDelayFilter::put(Successor* item) {
    {
        StateGuard guard(item->state);
        SymbolicState* s = item->state;
        if (!holds(*phi, s)) return false;
        if (!forbidsDelay(*s)) {
            letTimePass(*s, strategy);
            // The loop uses s->zone as scratch space, so the delayed zones are walked on a copy.
            const dbm::fed_t delayed = s->zone;
            dbm::fed_t result(delayed.getDimension());
            for (const dbm::fedlink_t* d = delayed.first(); d != nullptr; d = d->next) {
                s->zone.assignDbm(d->dbm);
                if (!holds(*phi, s)) continue;
                dbm::fed_t inside = s->zone;
                s->zone.assignDbm(d->dbm);
                // With φ as x <= 2 or x >= 5 and a delayed zone x >= 0, not φ is 2 < x < 5 and its
                // future x > 2, so only x <= 2 of the inside part is left.
                if (holds(*notPhi, s)) {
                    // Whatever lies after a valuation outside φ was reached through it.
                    s->zone.future();
                    inside.subtract(s->zone);
                }
                result.uniteWith(inside);
            }
            if (result.isEmpty()) return false;
            s->zone = result;
        }
        if (!invariantsHold(s)) return false;
        guard.release();
    }
    return next->put(item);
}

// ---- Witnesses that end in one state ----

DeadlockDetector::DeadlockDetector(const FilterConfiguration* configuration) {
    helper = new DeadlockHelper(configuration);
    members.add(helper);
    sink = pipeline::makeAdapter<dbm::fed_t>([this](dbm::fed_t* enabled) {
        // Takes away the valuations that have an enabled transition; the answer turns false once
        // nothing remains, since further zones could not change the result.
        accumulator.subtract(*enabled);
        return !accumulator.isEmpty();
    });
    members.add(sink);
    helper->connect(sink);
}

void DeadlockDetector::notify(const char* key, const void* value) {
    if (key == pipeline::key::STRATEGY) strategy = stateOnlyStrategy(value);
    members.notifyAll(key, value);
}

bool DeadlockDetector::put(Successor* item) {
    SymbolicState* s = item->state;
    const bool delays = !forbidsDelay(*s);
    StateGuard q(s->clone()); // where delay leads
    if (delays) {
        letTimePass(*q.get(), strategy);
        invariantsHold(q.get());
    }
    StateGuard p(s->clone()); // the state itself
    invariantsHold(p.get());
    // Starts as the state's own zone within the invariants and shrinks through the sink during the
    // helper's put; what remains afterwards has no enabled transition.
    accumulator = p.get()->zone;
    helper->put(q.get());
    bool deadlocked = !accumulator.isEmpty();
    if (deadlocked) {
        // Valuations that delay can take out of the state's own zone are not stuck either.
        q.get()->zone.subtract(p.get()->zone);
        pastAsStateAllows(*q.get(), q.get()->zone);
        accumulator.subtract(q.get()->zone);
        deadlocked = !accumulator.isEmpty();
    }
    accumulator.clear();
    if (deadlocked) {
        trace_t witness{s->traceIndex, s->traceIndex};
        next->put(&witness);
    }
    return true;
}

void UnboundednessDetector::notify(const char* key, const void* value) {
    if (key == pipeline::key::STRATEGY) strategy = stateOnlyStrategy(value);
}

bool UnboundednessDetector::put(Successor* item) {
    SymbolicState* s = item->state;
    // The stack holds the state: the strategy's restriction is judged on a copy.
    StateGuard waiting(strategy != nullptr ? s->clone() : nullptr);
    if (waiting.get() != nullptr && !strategy->restrictToAction(*waiting.get(), emptyTransition())) return true;
    if (forbidsDelay(*s)) return true;
    // Without a strategy no clone is made, and the state's own zone is only read.
    const dbm::fed_t& zone = waiting.get() != nullptr ? waiting.get()->zone : s->zone;
    if (zone.hasUnboundedDbm()) {
        trace_t witness{s->traceIndex, s->traceIndex};
        next->put(&witness);
    }
    return true;
}
