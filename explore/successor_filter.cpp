/*
 * Carries out the discrete step of a transition: put narrows the zone by the clock guards and then
 * by the strategy, and compute moves the state to the target locations, runs the updates, sets
 * storeKey and passes the item on. Ownership of the state travels with the item, so a stage that
 * turns an item down also disposes of its state. BlockingSuccessorFilter tests one more condition
 * ahead of this step, while FilterSuccessorByTransition changes nothing and just passes or
 * recycles.
 */
#include "explore/successor_filter.h"

#include "common/exceptions.h"
#include "explore/delay_filter.h"
#include "explore/strategy.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

void SuccessorFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SPACEOPT) {
        if (value != nullptr) spaceMode = *static_cast<const uint8_t*>(value);
    } else if (key == pipeline::key::STRATEGY) {
        strategy = stateOnlyStrategy(value);
    } else if (key == pipeline::key::RECORD_SOURCE) {
        recordState = static_cast<SymbolicState*>(const_cast<void*>(value));
    }
}

int32_t keepFlagFor(uint8_t spaceMode, SymbolicState& state, Transition transition) {
    switch (spaceMode) {
    case 0:
        return 1;
    case 1:
        // Mode 1 drops a state when it is committed and also not at a loop entry; either reason
        // alone is not enough.
        return !state.isCommitted() || !state.notAtLoopEntry(transition) ? 1 : 0;
    default:
        // Mode 3 keeps what mode 2 keeps: a search that keeps no state at all finds the states of every
        // cycle again and never ends.
        return state.notAtLoopEntry(transition) ? 0 : 1;
    }
}

bool SuccessorFilter::put(Successor* item) {
    if (item == nullptr) return true;
    StateGuard guard(item->state);
    SymbolicEvalContext ctx(item->state);
    for (Transition t = item->transition; *t != nullptr; ++t)
        if (!(*t)->evaluateClockGuard(ctx)) return false;
    if (!chosenByStrategy(*item->state, item->transition)) return false;
    // compute takes the state over, so the guard has to let go first or the state would have two
    // owners.
    guard.release();
    return compute(item);
}

bool SuccessorFilter::chosenByStrategy(SymbolicState& state, Transition transition) {
    return strategy == nullptr || !transitionIsControllable(transition) ||
           strategy->restrictToAction(state, transition);
}

bool SuccessorFilter::compute(Successor* item) {
    if (only != nullptr && !transitionsEqual(item->transition, only)) {
        SymbolicState::recycle(item->state);
        return false;
    }
    {
        StateGuard guard(item->state);
        SymbolicState* state = item->state;
        // Copied before the locations and updates change the state, so the record shows the
        // source, with the zone as narrowed so far.
        if (recordState != nullptr) {
            state->copyDiscreteTo(*recordState);
            recordState->zone = state->zone;
        }
        for (Transition t = item->transition; *t != nullptr; ++t)
            state->setLocation((*t)->process->index, (*t)->target);
        SymbolicEvalContext ctx(state);
        state->system->applyUpdates(ctx, item->transition);
        // The flag describes the state arrived at, so it is worked out once the target locations
        // and updated variables are in place.
        state->storeKey = uint32_t(keepFlagFor(spaceMode, *state, item->transition));
        guard.release();
    }
    return next->put(item);
}

bool BlockingSuccessorFilter::put(Successor* item) {
    if (item == nullptr) return true;
    if (item->extra) {
        StateGuard guard(item->state);
        SymbolicEvalContext ctx(item->state);
        if (item->extra->evaluate(ctx) == 0) return false;
        guard.release();
    }
    return SuccessorFilter::put(item);
}

bool FilterSuccessorByTransition::put(Successor* item) {
    if (item == nullptr) return false;
    // While expected is null nothing passes, and the state of each item is recycled.
    if (expected != nullptr && transitionsEqual(item->transition, expected)) return next->put(item);
    SymbolicState::recycle(item->state);
    return false;
}
