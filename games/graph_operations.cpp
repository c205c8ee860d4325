// The graph operations that serve particular users: action lists and concrete look-up for strategies,
// merging after solving, reinitialisation for cooperative solving, the Büchi refinement and the time bound
// of time-optimal solving.

#include <algorithm>
#include <vector>

#include "common/exceptions.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zerk_storage_state_set.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/discrete_storage.h"
#include "stores/zone_storage.h"
#include "zones/hashing.h"

namespace zerk {

int64_t timeStillNeeded(Expression* estimate, SymbolicEvalContext& context) {
    return estimate != nullptr ? std::max<int64_t>(estimate->evaluate(context), 0) : 0;
}

namespace {

// The entries of the graph, in table order, for walks that detach entries as they go.
std::vector<GraphEntry*> entriesOf(const IntrusiveHashTable& table) {
    std::vector<GraphEntry*> entries;
    entries.reserve(table.count);
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* n;
    while (it.next(n)) entries.push_back(static_cast<GraphEntry*>(n));
    return entries;
}

template <class Visit> void forEachEntry(const IntrusiveHashTable& table, Visit visit) {
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* n;
    while (it.next(n)) visit(static_cast<GraphEntry*>(n));
}

} // namespace

void ZerkStorageStateSet::queueBackward(GraphEntry* entry, pipeline::Sink<waitingkey_t>& sink) {
    zerk::queueBackward(*this, sink, entry, false);
}

// ---- Strategies ----

std::shared_ptr<ZerkStateSet::actionlist_t>
ZerkStorageStateSet::actionList(GraphEntry* entry, int side, bool allControllable, bool exclusive) {
    requireStorages();
    StateGuard guard(SymbolicState::create(system));
    SymbolicState& state = *guard.get();
    loadState(entry, state);
    dbm::fed_t remaining = state.zone;
    remaining.subtract(side != 0 ? entry->winning : entry->losing);
    if (remaining.isEmpty()) return nullptr;

    auto list = std::make_shared<actionlist_t>();
    list->locations = entry->locations;
    list->integers = entry->integers;
    list->hash = entry->hash;
    for (GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut) {
        const bool controllable = allControllable || transitionIsControllable(e->transition);
        if (controllable != (side == 0)) continue;
        GraphEntry* target = e->target;
        dbm::fed_t points = zoneOf(target);
        points.subtract(side != 0 ? target->winning : target->losing);
        if (points.isEmpty()) continue;
        state.stepBack(e->transition, points, e->extra.get());
        points.intersectWith(remaining);
        if (points.isEmpty()) continue;
        if (exclusive) remaining.subtract(points);
        list->actions.emplace_back(e->transition, points);
    }
    if (!remaining.isEmpty()) list->actions.emplace_back(nullptr, remaining);
    return list;
}

GraphEntry* ZerkStorageStateSet::findConcrete(const ConcreteState& state) {
    StoredParts parts;
    if (!lookUpParts(state, parts)) return nullptr;
    const double* point = state.getValuesConst();
    std::vector<GraphEntry*> candidates;
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(parts.bucket)); n != nullptr; n = n->next) {
        auto* e = static_cast<GraphEntry*>(n);
        if (!parts.matches(e)) continue;
        dbm::dbmref_t zone;
        loadZone(e, zone);
        if (zone.containsPoint(point, dimension)) candidates.push_back(e);
    }
    if (candidates.empty()) return nullptr;
    auto decides = [&](const GraphEntry* e) {
        return e->winning.containsPoint(point, dimension) || e->losing.containsPoint(point, dimension);
    };
    for (GraphEntry* e : candidates)
        if (e->outgoing != nullptr && decides(e)) return e;
    for (GraphEntry* e : candidates)
        if (decides(e)) return e;
    for (GraphEntry* e : candidates)
        if (e->outgoing != nullptr) return e;
    return candidates.front();
}

// ---- Merging after solving ----

namespace {

// The DBM that the set cut to the zone reduces to when one DBM of the set holds the whole zone (every
// other piece of the cut lies in it and the hull merge drops them all): the set's own DBM when it equals
// the zone, else the zone; no body when no DBM holds the zone.
dbm::dbmref_t wholeZoneIn(const dbm::fed_t& set, const dbm::dbmref_t& zone) {
    if (!zone.hasBody()) return {};
    for (const dbm::fedlink_t* l = set.first(); l != nullptr; l = l->next) {
        const dbm::relation_t r = zone.relation(l->dbm);
        if (r == dbm::EQUAL) return l->dbm;
        if (r == dbm::SUBSET) return zone;
    }
    return {};
}

// The three sets of an entry, in one order for every walk.
constexpr dbm::fed_t GraphEntry::*kSets[] = {&GraphEntry::winning, &GraphEntry::losing, &GraphEntry::third};

} // namespace

void ZerkStorageStateSet::prepare(bool) {
    requireStorages();
    // The entries of one discrete part and, per entry, which of its sets held its whole zone before the
    // union: a union holds the DBMs of every united set or larger ones, so those sets are cut back to the
    // zone without intersecting the union's DBMs one by one.
    std::vector<GraphEntry*> group;
    std::vector<dbm::dbmref_t> whole; // three per entry of the group
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* head = table.bucket(b);
        for (IntrusiveHashNode* n = head; n != nullptr; n = n->next) {
            auto* p = static_cast<GraphEntry*>(n);
            if (p->has(GraphEntry::Covered)) continue;
            auto sameDiscrete = [p](const GraphEntry* q) {
                return q->hash == p->hash && q->locations == p->locations && q->integers == p->integers;
            };
            group.assign(1, p);
            for (IntrusiveHashNode* m = p->next; m != nullptr; m = m->next)
                if (auto* q = static_cast<GraphEntry*>(m); sameDiscrete(q)) group.push_back(q);
            if (group.size() == 1) continue;
            whole.assign(3 * group.size(), dbm::dbmref_t());
            for (size_t k = 0; k < group.size(); ++k) {
                dbm::dbmref_t zone;
                loadZone(group[k], zone);
                for (size_t s = 0; s < 3; ++s) whole[3 * k + s] = wholeZoneIn(group[k]->*kSets[s], zone);
            }
            for (size_t k = 1; k < group.size(); ++k) {
                p->winning.uniteWith(group[k]->winning);
                p->losing.uniteWith(group[k]->losing);
                p->third.uniteWith(group[k]->third);
            }
            for (size_t k = 1; k < group.size(); ++k) {
                group[k]->winning = p->winning;
                group[k]->losing = p->losing;
                group[k]->third = p->third;
            }
            // Every entry from here on is done: its sets are cut to its own zone.
            size_t member = 0;
            for (IntrusiveHashNode* m = p; m != nullptr; m = m->next) {
                auto* q = static_cast<GraphEntry*>(m);
                const dbm::dbmref_t* held = nullptr;
                if (member < group.size() && group[member] == q) held = &whole[3 * member++];
                q->flags |= GraphEntry::Covered;
                dbm::dbmref_t zone;
                loadZone(q, zone);
                for (size_t s = 0; s < 3; ++s) {
                    dbm::fed_t& set = q->*kSets[s];
                    if (held != nullptr && held[s].hasBody())
                        set.assignDbm(held[s]);
                    else
                        set.intersectWithDbm(zone);
                }
            }
        }
        for (IntrusiveHashNode* n = head; n != nullptr; n = n->next)
            static_cast<GraphEntry*>(n)->flags &= ~GraphEntry::Covered;
    }
}

// ---- Cooperative solving ----

void ZerkStorageStateSet::reinitialise(pipeline::Sink<waitingkey_t>* sink, bool fromGoal, Expression* goal,
                                       bool fromLosing, Expression* losing) {
    requireStorages();
    if (sink == nullptr) throw Bug("Game graph reinitialised without a waiting list");
    constexpr uint32_t kMarks = GraphEntry::HasGoal | GraphEntry::HasLosing;
    forEachEntry(table, [](GraphEntry* e) {
        e->winning.clear();
        e->losing.clear();
        e->third.clear();
        e->flags = (e->flags & kMarks) | GraphEntry::InGraph;
    });
    StateGuard guard(SymbolicState::create(system));
    SymbolicState& state = *guard.get();
    SymbolicEvalContext context(&state);
    forEachEntry(table, [&](GraphEntry* e) {
        if (!e->has(kMarks)) return;
        loadState(e, state);
        const dbm::fed_t zone = state.zone;
        bool queue = false;
        if (e->has(GraphEntry::HasLosing)) {
            if (restrictTo(losing, context)) e->losing.joinMoving(state.zone);
            queue = fromLosing;
            state.zone = zone;
        }
        if (e->has(GraphEntry::HasGoal)) {
            if (restrictTo(goal, context)) {
                e->winning.joinMoving(state.zone);
                e->winning.subtract(e->losing);
            }
            if (buchi) e->third = e->winning;
            queue = queue || fromGoal;
        }
        dbm::fed_t rest = zone;
        rest.subtract(e->winning);
        rest.subtract(e->losing);
        if (rest.isEmpty()) e->flags |= GraphEntry::Decided;
        if (!queue) return;
        // The entry is looked at again when points are left undecided; its predecessors in any case,
        // since what they can reach has changed.
        if (!rest.isEmpty()) {
            e->flags |= GraphEntry::Changed;
            queueBackward(e, *sink);
        }
        for (GraphEdge* in = e->incoming; in != nullptr; in = in->nextIn) {
            GraphEntry* source = in->source;
            if (!source->has(GraphEntry::InGraph) || source->has(GraphEntry::Decided)) continue;
            source->flags |= GraphEntry::Changed;
            queueBackward(source, *sink);
        }
    });
}

// ---- Büchi refinement ----

AcceptingRefinement ZerkStorageStateSet::refineAccepting(bool requeueLosing, WaitingList& list) {
    bool changed = false;
    forEachEntry(table, [&](GraphEntry* e) {
        if (e->has(GraphEntry::HasGoal)) {
            // The accepting set keeps its winning points only; any shrink asks for another pass, whether or
            // not its predecessors are queued already.
            if (!changed && !e->third.isSubsetOf(e->winning)) changed = true;
            e->third.intersectWith(e->winning);
            if (e->third.isEmpty()) {
                e->flags &= ~GraphEntry::HasGoal;
                if (goalCounter != nullptr) goalCounter->erase(e);
                changed = true;
                return;
            }
            for (GraphEdge* in = e->incoming; in != nullptr; in = in->nextIn)
                if (in->source->has(GraphEntry::InGraph)) queueBackward(in->source, list);
        } else if (requeueLosing && e->has(GraphEntry::InGraph) && e->has(GraphEntry::HasLosing)) {
            queueBackward(e, list);
        }
    });
    if (!changed) {
        list.prune();
        return AcceptingRefinement::Unchanged;
    }
    if (list.size() == 0) return AcceptingRefinement::ChangedNothingQueued;
    if (winCounter != nullptr) winCounter->clear();
    constexpr uint32_t kKept = GraphEntry::Held | GraphEntry::ForwardQueued | GraphEntry::BackwardQueued |
                               GraphEntry::HasGoal | GraphEntry::HasLosing;
    forEachEntry(table, [](GraphEntry* e) {
        e->winning.clear();
        e->flags = (e->flags & kKept) | GraphEntry::InGraph;
    });
    return AcceptingRefinement::AnotherPass;
}

// ---- Time bound ----

std::unique_ptr<SingleWaitingList> ZerkStorageStateSet::restrictToTimeBound(uint32_t clock, int32_t bound,
                                                                            Expression* offset,
                                                                            Expression* goal,
                                                                            Expression* losing) {
    requireStorages();
    if (clock >= dimension) throw Bug("Time bound on a clock the zones do not have");
    auto list = std::make_unique<SingleWaitingList>(true);
    list->notify(key::ZERKSTATESET, this);
    try {
        StateGuard guard(SymbolicState::create(system));
        SymbolicState& state = *guard.get();
        SymbolicEvalContext context(&state);
        for (GraphEntry* e : entriesOf(table)) {
            loadState(e, state);
            // clock <= bound - offset, computed wide: a limit at or past the zones' infinity leaves the clock
            // free, and a negative one leaves no point since clocks are never negative.
            const int64_t limit = int64_t(bound) - timeStillNeeded(offset, context);
            const int64_t raw = 2 * limit + 1;
            const bool kept =
                limit >= 0 && (raw >= int64_t(dbm::INF) || state.zone.constrainDiff(clock, 0, raw));
            if (!kept) {
                isolate(e);
                if (e != initial) detachEntry(e);
                continue;
            }
            storeZone(e, state.zone.first()->dbm);
            e->flags &= ~GraphEntry::Decided;
            // The sets were computed under the old bound, through successors the cut may have removed:
            // every entry starts again from its own goal and losing parts. A set kept from before would
            // hide the growth of the new one and leave its sources, emptied, without a re-evaluation.
            e->winning.clear();
            e->losing.clear();
            if (!e->has(GraphEntry::HasGoal | GraphEntry::HasLosing)) continue;
            e->flags &= ~(GraphEntry::HasGoal | GraphEntry::HasLosing);
            const dbm::fed_t restricted = state.zone;
            bool marked = false;
            if (restrictTo(goal, context)) {
                e->flags |= GraphEntry::HasGoal;
                e->winning = state.zone;
                marked = true;
            }
            state.zone = restricted;
            if (restrictTo(losing, context)) {
                e->flags |= GraphEntry::HasLosing;
                e->losing = state.zone;
                marked = true;
            }
            e->winning.subtract(e->losing);
            if (!marked) continue;
            e->flags |= GraphEntry::Changed;
            queueBackward(e, *list);
            for (GraphEdge* in = e->incoming; in != nullptr; in = in->nextIn)
                if (in->source->has(GraphEntry::InGraph)) queueBackward(in->source, *list);
        }
        // Entries that the cut left without any edge are unreachable now.
        IntrusiveHashTable::Iterator it(table);
        IntrusiveHashNode* n;
        while (it.next(n)) {
            auto* e = static_cast<GraphEntry*>(n);
            if (e != initial && e->incoming == nullptr && e->outgoing == nullptr) detachEntry(e);
        }
    } catch (...) {
        list->cleanup();
        throw;
    }
    return list;
}

} // namespace zerk
