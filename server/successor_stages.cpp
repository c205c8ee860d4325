/*
 * Splits a symbolic state into its zones, sends each through the following stages alone, and
 * stores the outcome as records of source, transition and destination. Filter and sink share
 * recordState: the filter empties its zone before each pass, and the sink reads it while that pass
 * is still running.
 */
#include "server/successor_stages.h"

#include "runtime/symbolic_state.h"
#include "zones/fed.h"

namespace {

// A copy of the discrete part of `state` whose zone is the one DBM `zone`.
PooledState withZone(const SymbolicState& state, const dbm::dbmref_t& zone) {
    PooledState copy(state.cloneDiscrete());
    copy->zone.assignDbm(zone);
    return copy;
}

} // namespace

SourceFilter::SourceFilter(std::vector<SuccessorRecord>* records, SymbolicState* recordState)
    : records(records), recordState(recordState) {}

SourceFilter::~SourceFilter() {
    SymbolicState::recycle(recordState);
}

bool SourceFilter::put(Successor* item) {
    if (item == nullptr) return next->put(nullptr);
    PooledState incoming(item->state);
    const Transition transition = internTransition(item->transition);
    bool accepted = false;
    for (const dbm::fedlink_t* link = incoming->zone.first(); link != nullptr; link = link->next) {
        // The released copy belongs to the stages after this one, which work on the same item, so
        // both fields are set afresh for each zone.
        item->state = withZone(*incoming, link->dbm).release();
        item->transition = transition;
        recordState->zone.clear();
        if (next->put(item)) {
            // A refused zone whose source part was recorded is kept with a null destination; an
            // empty recorded zone leaves nothing.
            accepted = true;
        } else if (!recordState->zone.isEmpty()) {
            records->push_back({PooledState(recordState->clone()), transition, nullptr});
        }
    }
    // The original goes with `incoming` and the copies were handed on, so the item must leave
    // without a state.
    item->state = nullptr;
    return accepted;
}

bool PrintTransitionSink::put(Successor* item) {
    if (item == nullptr) return true;
    PooledState destination(item->state);
    const SymbolicState& src = *source->recordState;
    const Transition transition = internTransition(item->transition);
    const uint64_t sources = src.zone.size();
    const uint64_t destinations = destination->zone.size();
    if (sources == 1 && destinations == 1) {
        records->push_back({PooledState(src.clone()), transition, PooledState(destination->clone())});
    } else if (sources == destinations) {
        // Zones pair by position, and equal counts keep `from` non-null while `to` is. With 2
        // sources and 3 destinations the branch below makes 3 records instead.
        const dbm::fedlink_t* from = src.zone.first();
        for (const dbm::fedlink_t* to = destination->zone.first(); to != nullptr;
             to = to->next, from = from->next)
            records->push_back({withZone(src, from->dbm), transition, withZone(*destination, to->dbm)});
    } else {
        // Unequal counts: every destination zone is paired with the whole recorded source, so that none is
        // lost.
        for (const dbm::fedlink_t* to = destination->zone.first(); to != nullptr; to = to->next)
            records->push_back({PooledState(src.clone()), transition, withZone(*destination, to->dbm)});
    }
    return true;
}
