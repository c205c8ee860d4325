/*
 * Drives the forward search of a game solver: one stage turns computed successors into graph
 * entries and waiting keys, the other revisits entries of a reused graph. Both split an entry's
 * zone into goal and losing points, count points that are both as losing, and add the parts to the
 * entry's federations. Whether anything stays undecided determines if the entry is expanded, while
 * goal or losing parts cause backward keys (kind 0) for it or its predecessors. The stages
 * communicate through the graph's sets and entry flags, and need the graph and sink before their
 * first put.
 */
#include "games/forward_filters.h"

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

// Sets no flag itself: the caller makes sure that the entry is already marked as queued.
void putKey(pipeline::Sink<waitingkey_t>& sink, GraphEntry* entry, int32_t kind,
            std::vector<uint8_t> words = {}) {
    waitingkey_t key{entry, kind, std::move(words)};
    sink.put(&key);
}

// Takes x by value, so the caller's federation remains usable. The size before appending tells the
// hull merge where the new zones begin.
void unite(fed_t& into, fed_t x) {
    if (x.isEmpty()) return;
    const uint64_t before = into.size();
    into.appendMoving(x);
    into.mergeByHull(before, 0);
}

// Records the goal and losing parts found in an entry's zone: the goal part goes to the accepting set
// under Büchi objectives (and the entry to the goal counter), to the winning set otherwise.
void store(ZerkStateSet& graph, GraphEntry* entry, fed_t& win, fed_t& lose, bool buchi,
           PointerSet* goalCounter) {
    if (!buchi) {
        unite(graph.winningFed(entry), win);
    } else {
        unite(graph.thirdFed(entry), win);
        if (goalCounter != nullptr && !graph.thirdFed(entry).isEmpty()) goalCounter->insert(entry);
    }
    unite(graph.losingFed(entry), lose);
}

} // namespace

// ---- The forward stage ----

void ZerkForwardFilter::notify(const char* key, const void* value) {
    if (key == key::ZERKBUCHI)
        buchi = byteValue(value);
    else if (key == key::ZERKGOALCOUNTER)
        goalCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    else if (key == pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == key::ZERKSTATESET)
        graph = static_cast<ZerkStateSet*>(const_cast<void*>(value));
    else if (key == key::STORESTRATEGY)
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    else
        conditions.notify(key, value);
}

bool ZerkForwardFilter::put(Successor* successor) {
    if (successor == nullptr) return true;
    // The guard takes the state before the check below, so the state is released even when that
    // check throws.
    StateGuard guard(successor->state);
    if (graph == nullptr || next == nullptr)
        throw Bug("Forward game stage used before it was given its game graph and sink");
    return enter(*successor);
}

bool ZerkForwardFilter::enter(Successor& successor) {
    SymbolicState& state = *successor.state;
    GraphEntry* entry;
    bool explore;
    graph->insertState(state, entry, explore);
    newEntry = entry;
    // Read after the insertion, which may have taken this very entry out of the graph; the Held
    // flag keeps such an entry allocated, so its flags can still be tested.
    GraphEntry* current = currentEntry != nullptr ? *currentEntry : nullptr;
    // Reads *currentEntry when called, not here: if the new entry absorbed its source, the edge
    // becomes a loop from the new entry to itself.
    auto link = [&] { addEdge(*graph, *currentEntry, entry, successor.transition, successor.extra); };

    bool changed = false;
    bool decided = false;
    if (current != nullptr && !current->has(GraphEntry::InGraph)) {
        // The new state covered the entry being expanded and absorbed it: expansion goes on from here.
        *currentEntry = entry;
        current = entry;
    }
    // An existing entry already contains the state and has its sets, so just the edge may be
    // missing.
    if (!explore) {
        if (current != nullptr) link();
    } else {
        // A new entry may carry the pending back-propagation of entries it absorbed; it owns no key of its
        // own yet (a re-opened entry keeps Reexplore until its forward key is expanded), so this is its one.
        if (entry->has(GraphEntry::BackwardQueued) && !entry->has(GraphEntry::Reexplore))
            putKey(*next, entry, 0);
        if (current != nullptr) link();

        // This must be a copy: partWhere narrows state.zone in place and restores it from this
        // value, which a reference to state.zone would defeat.
        const fed_t zone = state.zone;
        SymbolicEvalContext context(&state);
        fed_t win = partWhere(conditions.win.get(), context, zone);
        fed_t lose = partWhere(conditions.lose.get(), context, zone);
        const bool loseHolds = !lose.isEmpty();
        if (loseHolds) {
            entry->flags |= GraphEntry::HasLosing;
            graph->losingSeen = true;
            changed = propagateLose;
        }
        fed_t rest = zone;
        rest.subtract(lose);
        if (rest.isEmpty()) {
            // Losing everywhere: decided at once, never expanded.
            entry->flags = (entry->flags & ~GraphEntry::Postponed) | GraphEntry::Decided;
            win.clear();
            decided = true;
        } else if (buchi || !rest.subtract(win).isEmpty()) {
            win.subtract(lose);
            if (!win.isEmpty()) {
                entry->flags |= GraphEntry::HasGoal;
                graph->goalSeen = true;
            }
            if ((!win.isEmpty() && propagateWin) || (loseHolds && propagateLose)) {
                if (markForBackward(*graph, entry, true)) putKey(*next, entry, 0);
                entry->flags |= GraphEntry::Changed;
                changed = true;
            } else if (entry->outgoing != nullptr) {
                entry->flags |= GraphEntry::Changed;
            }
            putKey(*next, entry, 1, state.marks);
        } else {
            // Winning wherever it is not losing: decided without expansion.
            entry->flags = (entry->flags & ~GraphEntry::Postponed) | GraphEntry::Decided;
            win.subtract(lose);
            decided = true;
            if (!win.isEmpty()) {
                changed = changed || propagateWin;
                entry->flags |= GraphEntry::HasGoal;
                graph->goalSeen = true;
            }
        }
        // The strategy gets its own copy because store still needs win.
        if (!win.isEmpty() && strategy != nullptr) {
            fed_t copy = win;
            strategy->add(entry->locations, entry->integers, entry->hash, copy, 0, true);
        }
        store(*graph, entry, win, lose, buchi, goalCounter);
    }

    // The entry being expanded learns that one of its successors has a status to contribute.
    if ((propagateWin && (entry->has(GraphEntry::HasGoal) || !graph->winningFed(entry).isEmpty())) ||
        (propagateLose && (entry->has(GraphEntry::HasLosing) || !graph->losingFed(entry).isEmpty()))) {
        GraphEntry* expanded = currentEntry != nullptr ? *currentEntry : nullptr;
        // For the initial state expanded is null, which markForBackward refuses, so no key is put.
        if (markForBackward(*graph, expanded, changed)) putKey(*next, expanded, 0);
    }
    // A decided entry got no forward key whose release would end its forward waiting, so that is
    // done here, after the last use of the entry.
    if (decided) graph->leaveForwardWaiting(entry);
    return true;
}

// ---- The reuse stage ----

void ZerkReuseForwardFilter::notify(const char* key, const void* value) {
    if (key == key::ZERKSTATESET)
        graph = static_cast<ZerkStateSet*>(const_cast<void*>(value));
    else if (key == pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == key::ZERKBUCHI)
        buchi = byteValue(value);
    else if (key == key::ZERKGOALCOUNTER)
        goalCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    else if (key == pipeline::key::JOB)
        conditions.notify(key, value, true);
}

bool ZerkReuseForwardFilter::put(waitingkey_t* key) {
    if (key == nullptr || !key->entry->has(GraphEntry::Reexplore)) return keyToState->put(key);
    if (graph == nullptr || system == nullptr || next == nullptr)
        throw Bug("Reuse stage used before it was given its game graph, System and sink");
    GraphEntry* entry = key->entry;
    // Cleared before the edges are walked, so an entry with an edge to itself does not queue
    // itself again.
    entry->flags &= ~GraphEntry::Reexplore;
    fed_t win, lose, zone;
    {
        StateGuard scratch(SymbolicState::create(system));
        SymbolicState& state = *scratch.get();
        graph->loadState(entry, state);
        zone = state.zone;
        SymbolicEvalContext context(&state);
        win = partWhere(conditions.win.get(), context, zone);
        if (!win.isEmpty()) {
            entry->flags |= GraphEntry::HasGoal;
            graph->goalSeen = true;
        }
        lose = partWhere(conditions.lose.get(), context, zone);
        if (!lose.isEmpty()) {
            entry->flags |= GraphEntry::HasLosing;
            graph->losingSeen = true;
        }
        win.subtract(lose);
    }
    bool expand = false;
    // Consumes zone, which is not needed afterwards.
    if (!buchi && zone.subtract(win).subtract(lose).isEmpty()) {
        entry->flags = (entry->flags & ~GraphEntry::Postponed) | GraphEntry::Decided;
    } else {
        if ((propagateWin && !win.isEmpty()) || (propagateLose && !lose.isEmpty()))
            queueBackward(*graph, *next, entry, false);
        // Re-evaluation spreads one step along the stored edges. A target reached by several edges
        // gets one key, as queueForward refuses an entry already queued.
        for (GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut)
            if (e->target->has(GraphEntry::Reexplore)) queueForward(*graph, *next, e->target, {}, true);
        // Without stored outgoing edges there is nothing to reuse, so the entry takes the normal
        // expansion path.
        expand = entry->outgoing == nullptr;
    }
    // Must precede the test below, which reads the federations filled here.
    store(*graph, entry, win, lose, buchi, goalCounter);
    if ((propagateWin && (entry->has(GraphEntry::HasGoal) || !graph->winningFed(entry).isEmpty())) ||
        (propagateLose && !graph->losingFed(entry).isEmpty())) {
        for (GraphEdge* e = entry->incoming; e != nullptr; e = e->nextIn)
            if (!e->source->has(GraphEntry::Decided)) queueBackward(*graph, *next, e->source, true);
    }
    if (expand) return keyToState->put(key);
    return true;
}

ZerkForwardFilter* makeZerkForwardFilter() {
    return new ZerkForwardFilter();
}

// The stage keeps keyToState without owning it, so the sink must outlive the stage.
ZerkReuseForwardFilter* makeZerkReuseForwardFilter(pipeline::Sink<waitingkey_t>* keyToState) {
    return new ZerkReuseForwardFilter(keyToState);
}

} // namespace zerk
