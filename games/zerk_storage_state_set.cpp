/*
 * Stores the game graph: entries with interned discrete parts and a zone handle, the edges between
 * them, and the winning, losing and third sets. insertState either finds an entry that contains
 * the new state or links a new entry, which takes over the edges and sets of the entries it
 * covers. Waiting keys hold entries through flags, and the leave methods free an entry outside the
 * graph, or try to prune a dead end, once its last key is gone. The system and both storages must
 * be set before the first state arrives.
 */
#include "games/zerk_storage_state_set.h"

#include <sanitizer/asan_interface.h>

#include <new>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/css.h"
#include "stores/discrete_storage.h"
#include "stores/zone_storage.h"
#include "zones/allocator.h"
#include "zones/hashing.h"

namespace zerk {

namespace {

uint32_t zoneHash(const dbm::dbmref_t& zone) {
    // A zone without a matrix is hashed by its word alone; otherwise all n * n raw bounds count,
    // so 3 clocks give 9 values.
    if (!zone.hasBody()) return uint32_t(zone.word());
    const uint32_t n = zone.dimension();
    return storage::foldedHash(zone.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t));
}

// Without a matrix (no clocks) the digest rules nothing out.
CSS::Summary summaryOf(const dbm::dbmref_t& zone) {
    if (!zone.hasBody()) return CSS::Summary{{0, 0}, 0};
    return CSS::summaryOf(zone.matrix(), zone.dimension());
}

// Metas are interned for new entries only. They play no part in finding a matching entry, which
// goes by locations and integers.
uint32_t metasHash(const DiscreteState& state) {
    return storage::foldedHash(state.metas.data(), state.system->metaCount * sizeof(int32_t));
}

// The zone the graph keeps of a state: its first DBM (a state handed to the graph holds one).
const dbm::dbmref_t& zoneToStore(const SymbolicState& state) {
    const dbm::fedlink_t* first = state.zone.first();
    if (first == nullptr) throw Bug("State for the game graph has an empty zone");
    return first->dbm;
}

bool setsEmpty(const GraphEntry* entry) {
    return entry->winning.isEmpty() && entry->losing.isEmpty() && entry->third.isEmpty();
}

} // namespace

ZerkStorageStateSet::ZerkStorageStateSet(bool compact) : compact(compact) {}

ZerkStorageStateSet::~ZerkStorageStateSet() {
    // The counters belong to a stage that may be gone; nothing needs them kept up to date any more.
    goalCounter = winCounter = nullptr;
    // Every edge is freed from the incoming list of its target, which owns it, before any entry goes: freeing
    // entry by entry would unlink each edge from the far end's list, a walk along the whole list when many
    // entries lead into one entry or one entry leads into many.
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* n;
    while (it.next(n)) dropEdges(static_cast<GraphEntry*>(n));
    // Entries outside the table can still have edges, so they are dropped before anything is
    // freed.
    for (GraphEntry* entry : detached) dropEdges(entry);
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* n = table.takeBucket(b);
        while (n != nullptr) {
            auto* entry = static_cast<GraphEntry*>(n);
            // The link is read first, because freeEntry destroys the node that holds it.
            n = n->next;
            freeEntry(entry);
        }
    }
    freeAllDetached();
    entryCount = 0;
    initial = nullptr;
}

void ZerkStorageStateSet::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        dimension = system != nullptr ? uint32_t(system->clocks.size()) : 0;
        // Each new entry is constructed from this empty federation, so the dimension has to be
        // known before the first insertion.
        emptySets = dbm::fed_t(dimension);
    } else if (key == pipeline::key::TELEMETRY) {
        auto* collector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
        if (collector != nullptr) {
            setCollector(*collector);
            collector->add(TelemetryRecord{1, this, "State set", "Size", "states", 256, 1});
            // The second record appears only if pruning was already switched on when the collector
            // arrives, so the order of the two notifications matters.
            if (pruning) collector->add(TelemetryRecord{2, this, "State set", "Pruned", "states", 256, 1});
        }
    } else if (key == key::ZERKPRUNE_AU) {
        pruning = byteValue(value);
    } else if (key == key::ZERKBUCHI) {
        buchi = byteValue(value);
    } else if (key == key::ZERKGOALCOUNTER) {
        goalCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    } else if (key == key::ZERKWINCOUNTER) {
        winCounter = static_cast<PointerSet*>(const_cast<void*>(value));
    }
}

void ZerkStorageStateSet::setZoneStorage(std::shared_ptr<base::DataAllocator> context) {
    // A later call changes nothing: the entries hold handles into the storage that the first call
    // created.
    if (!zones) zones = storage::createZoneStorage(std::move(context), 0, compact ? 3 : 1);
}

int64_t ZerkStorageStateSet::getStatistic(int id) {
    switch (id) {
    case 1:
        return int64_t(entryCount);
    case 2:
        return int64_t(prunedCount);
    default:
        throw Bug("Unknown statistics ID");
    }
}

void ZerkStorageStateSet::requireStorages() const {
    if (!discrete || !zones || system == nullptr)
        throw Bug("Game graph used before its storages and System were set");
}

// ---- Zones of entries ----

void ZerkStorageStateSet::loadZone(const GraphEntry* entry, dbm::dbmref_t& zone) {
    zones->loadZone(zone, entry->zone);
}

void ZerkStorageStateSet::storeZone(GraphEntry* entry, const dbm::dbmref_t& zone) {
    // The new handle first: it may be the old one, whose last reference must not go in between.
    const uint64_t handle = zones->storeZone(zone, zoneHash(zone));
    zones->releaseZone(entry->zone);
    entry->zone = handle;
    // insertState passes over entries on their digests alone, so a digest left from the old zone
    // could hide an inclusion.
    setSummary(entry, summaryOf(zone));
}

// The result is a federation of one DBM, built from the stored zone for the caller to work on.
dbm::fed_t ZerkStorageStateSet::zoneOf(const GraphEntry* entry) {
    dbm::dbmref_t zone;
    loadZone(entry, zone);
    dbm::fed_t f(zone.dimension());
    f.assignDbm(zone);
    return f;
}

// ---- Entries ----

void ZerkStorageStateSet::releaseContents(GraphEntry* entry) {
    // createEntry's failure path also comes here, possibly before the metas or the zone were
    // stored. The handles are zeroed afterwards so that the entry no longer names parts it has
    // given up.
    discrete->releaseIntegers(entry->integers);
    discrete->releaseMetas(entry->metas);
    discrete->releaseLocations(entry->locations);
    zones->releaseZone(entry->zone);
    entry->integers = entry->metas = entry->locations = entry->zone = 0;
}

// A freed entry stays poisoned for the address sanitizer, all but the pool's link in its first word, so
// that a key touching an entry after its release is still caught.
static_assert(sizeof(GraphEntry) <= pdalloc::kLargest, "an entry fits the pool's blocks");

GraphEntry* ZerkStorageStateSet::allocateEntry() {
    void* block = entryPool.allocate(sizeof(GraphEntry));
    // The block may be one that destroyEntry poisoned, so it is opened before the constructor
    // writes to it.
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(GraphEntry));
    return new (block) GraphEntry(emptySets);
}

void ZerkStorageStateSet::destroyEntry(GraphEntry* entry) {
    entry->~GraphEntry();
    entryPool.deallocate(entry, sizeof(GraphEntry));
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(entry) + sizeof(void*),
                              sizeof(GraphEntry) - sizeof(void*));
}

// Takes over the caller's references to locations and integers even when it throws: they are
// released here directly, or through releaseContents once the entry holds them. The caller must
// not release them again.
GraphEntry* ZerkStorageStateSet::createEntry(SymbolicState& state, const dbm::dbmref_t& zone,
                                             uint64_t locations, uint64_t integers, uint32_t bucket) {
    GraphEntry* entry;
    try {
        entry = allocateEntry();
    } catch (...) {
        discrete->releaseIntegers(integers);
        discrete->releaseLocations(locations);
        throw;
    }
    entry->locations = locations;
    entry->integers = integers;
    try {
        entry->metas = discrete->storeMetas(state, metasHash(state)).first;
        entry->zone = zones->storeZone(zone, zoneHash(zone));
    } catch (...) {
        releaseContents(entry);
        destroyEntry(entry);
        throw;
    }
    entry->hash = bucket;
    entry->gamesWord = state.gameCounter;
    entry->inclusionValue = inclusionValue(state);
    return entry;
}

// Removes the pointers to the entry that the counters, `initial` and the neighbours' edge lists
// hold, then destroys it. It does not touch the hash table: the caller must have taken the entry
// out already, as prune does with unlinkEntry and the destructor with takeBucket.
void ZerkStorageStateSet::freeEntry(GraphEntry* entry) {
    if (goalCounter != nullptr) goalCounter->erase(entry);
    if (winCounter != nullptr) winCounter->erase(entry);
    if (entry == initial) initial = nullptr;
    releaseContents(entry);
    while (entry->outgoing != nullptr) deleteEdge(*this, entry->outgoing);
    while (entry->incoming != nullptr) deleteEdge(*this, entry->incoming);
    destroyEntry(entry);
}

// Frees the incoming edges without unlinking them from their sources, whose outgoing lists then
// point at freed memory until they are dropped too. The entry's own outgoing edges are left to
// their targets. This works only when every entry is dropped in the same sweep.
void ZerkStorageStateSet::dropEdges(GraphEntry* entry) {
    for (GraphEdge* e = entry->incoming; e != nullptr;) {
        GraphEdge* following = e->nextIn;
        freeEdge(e);
        e = following;
    }
    entry->incoming = entry->outgoing = nullptr;
    entry->incomingCount = entry->outgoingCount = 0;
}

// Unlike dropEdges this is usable on a single entry: the edges are deleted one by one and the
// entry itself stays alive.
void ZerkStorageStateSet::isolate(GraphEntry* entry) {
    while (entry->incoming != nullptr) deleteEdge(*this, entry->incoming);
    while (entry->outgoing != nullptr) deleteEdge(*this, entry->outgoing);
}

// ---- Insertion ----

ZerkStorageStateSet::Comparison
ZerkStorageStateSet::compareWithEntry(const dbm::dbmref_t& zone, int32_t value, const GraphEntry* entry) {
    // Inclusion needs both the zone and the value to agree, and the smaller value is the stronger
    // one. With a new value of 2 and a stored 3, a subset is unrelated, while an equal zone or a
    // superset covers the entry. With 2 on both sides, a subset or an equal zone is contained and
    // a superset covers.
    const int32_t stored = entry->inclusionValue;
    switch (zones->relationWith(zone, entry->zone)) {
    case dbm::SUBSET:
        return stored > value ? Comparison::Unrelated : Comparison::ContainedStrictly;
    case dbm::EQUAL:
        return stored > value ? Comparison::Covered : Comparison::Contained;
    case dbm::SUPERSET:
        return stored < value ? Comparison::Unrelated : Comparison::Covered;
    default:
        return Comparison::Unrelated;
    }
}

// `out` receives the entry that now stands for the state, and the result, repeated in `explore`,
// tells whether that entry is to be explored. On failure the references and marks taken so far are
// given back.
bool ZerkStorageStateSet::insertState(SymbolicState& state, GraphEntry*& out, bool& explore) {
    requireStorages();
    const dbm::dbmref_t& zone = zoneToStore(state);
    const DiscreteHashes h = discreteHashes(state);
    // The parts are interned at once: a new entry keeps the references, a contained state gives them back.
    const storage::StoreResult locations = discrete->storeLocations(state, h.locations);
    storage::StoreResult integers{0, true};
    try {
        integers = discrete->storeIntegers(state, h.integers);
    } catch (...) {
        discrete->releaseLocations(locations.first);
        throw;
    }
    auto releaseParts = [&] {
        discrete->releaseIntegers(integers.first);
        discrete->releaseLocations(locations.first);
    };

    std::vector<GraphEntry*> covered;
    bool coversInitial = false;
    // The marks must not outlive the call. The ways out that absorb nothing use this;
    // absorbCovered clears the marks itself.
    auto unmark = [&covered] {
        for (GraphEntry* c : covered) c->flags &= ~GraphEntry::Covered;
    };
    const CSS::Summary summary = summaryOf(zone);
    // A part that was not stored before cannot belong to an existing entry, so the scan is needed
    // only when both were known.
    GraphPart* part = locations.second && integers.second ? partOf(locations.first, integers.first) : nullptr;
    if (part != nullptr) {
        const int32_t value = inclusionValue(state);
        // Newest first; an entry is looked at only when the digests allow inclusion one way or the other.
        for (size_t k = part->entries.size(); k-- > 0;) {
            const CSS::Summary& stored = part->summaries[k];
            if (!summary.mayBeIncludedIn(stored) && !stored.mayBeIncludedIn(summary)) continue;
            GraphEntry* e = part->entries[k];
            if (e->has(GraphEntry::Covered)) continue;
            Comparison c;
            try {
                c = compareWithEntry(zone, value, e);
            } catch (...) {
                unmark();
                releaseParts();
                throw;
            }
            if (c == Comparison::Unrelated) continue;
            if (c == Comparison::Covered) {
                covered.push_back(e);
                e->flags |= GraphEntry::Covered;
                if (e == initial) coversInitial = true;
                continue;
            }
            // Contained: entries it covered on the way stay as they are.
            unmark();
            releaseParts();
            out = e;
            // Normally a contained state needs no more work. After resetAll the entry carries
            // Reexplore and is explored again, unless a forward key is already waiting for it.
            if (!e->has(GraphEntry::Reexplore) || e->has(GraphEntry::ForwardQueued)) return explore = false;
            if (e->has(GraphEntry::InGraph)) e->flags |= GraphEntry::Held | GraphEntry::ForwardQueued;
            e->flags |= GraphEntry::Changed;
            // The caller goes on with the larger stored zone, so that the whole entry is explored
            // and not just the part that arrived. `zone` refers into state.zone and must not be
            // read after this assignment.
            if (c == Comparison::ContainedStrictly) {
                dbm::dbmref_t stored;
                loadZone(e, stored);
                state.zone.assignDbm(stored);
            }
            return explore = true;
        }
    }

    GraphEntry* entry = nullptr;
    try {
        // createEntry has already given the references back if it throws, so only the marks are
        // left to undo.
        entry = createEntry(state, zone, locations.first, integers.first, h.bucket);
    } catch (...) {
        unmark();
        throw;
    }
    try {
        linkEntry(entry, summary);
    } catch (...) {
        // The entry never got into the graph, so it is taken apart here, including the references
        // it took over.
        releaseContents(entry);
        destroyEntry(entry);
        unmark();
        throw;
    }
    // The entry starts out held by a forward key, so the caller has to queue it;
    // leaveForwardWaiting ends that hold.
    entry->flags = GraphEntry::Held | GraphEntry::InGraph | GraphEntry::ForwardQueued |
                   (covered.empty() ? 0u : uint32_t(GraphEntry::Changed));
    ++entryCount;
    out = entry;
    // Moved before the covered entries are detached, so that the initial state keeps an entry
    // within the graph.
    if (coversInitial) initial = entry;
    if (!covered.empty()) absorbCovered(entry, covered);
    return explore = true;
}

// `done` counts the entries fully taken over, so that after a failure the marks of the remaining
// ones can be cleared. A loop on a covered entry c survives both passes: the first turns c to c
// into c to entry, the second into entry to entry.
void ZerkStorageStateSet::absorbCovered(GraphEntry* entry, std::vector<GraphEntry*>& covered) {
    size_t done = 0;
    try {
        for (; done < covered.size(); ++done) {
            GraphEntry* c = covered[done];
            // Edges into c now lead into the entry, unless the entry has that edge already.
            GraphEdge* e = c->incoming;
            // The list is cut off as a whole and its edges are put in anew, so the next link is
            // read before pushIncoming changes it. A duplicate edge then only has to leave its
            // source's list.
            c->incoming = nullptr;
            c->incomingCount = 0;
            while (e != nullptr) {
                GraphEdge* following = e->nextIn;
                if (findEdge(e->source, entry, e->transition) != nullptr) {
                    unlinkOutgoing(e);
                    freeEdge(e);
                } else {
                    e->target = entry;
                    pushIncoming(entry, e);
                }
                e = following;
            }
            // Edges out of c now leave the entry.
            e = c->outgoing;
            c->outgoing = nullptr;
            c->outgoingCount = 0;
            while (e != nullptr) {
                GraphEdge* following = e->nextOut;
                if (findEdge(entry, e->target, e->transition) != nullptr) {
                    // The edge is already off c's outgoing list, so only the target's list still
                    // needs to let go of it.
                    unlinkIncoming(e);
                    freeEdge(e);
                } else {
                    e->source = entry;
                    pushOutgoing(entry, e);
                }
                e = following;
            }
            // The sets move over; only the appended DBMs are compared with the others.
            for (auto set : {&GraphEntry::winning, &GraphEntry::losing, &GraphEntry::third}) {
                dbm::fed_t& into = entry->*set;
                dbm::fed_t& from = c->*set;
                if (from.isEmpty()) continue;
                const uint64_t before = into.size();
                into.appendMoving(from);
                into.mergeByHull(before, 0);
            }
            // Decided is not carried over, because a verdict on the smaller zone does not settle
            // the larger one; the entry is marked Changed instead.
            constexpr uint32_t kCarried = GraphEntry::BackwardQueued | GraphEntry::Changed |
                                          GraphEntry::HasGoal | GraphEntry::HasLosing;
            entry->flags |= c->flags & kCarried;
            if (c->has(GraphEntry::Decided | GraphEntry::BackwardQueued | GraphEntry::Reexplore))
                entry->flags |= GraphEntry::Changed;
            // The mark is cleared before detachEntry, after which the loop does not touch c again.
            c->flags &= ~GraphEntry::Covered;
            detachEntry(c);
        }
    } catch (...) {
        for (size_t k = done; k < covered.size(); ++k) covered[k]->flags &= ~GraphEntry::Covered;
        throw;
    }
    if (entry->outgoing != nullptr) entry->flags |= GraphEntry::GotOutgoing;
    if (entry->incoming != nullptr) entry->flags |= GraphEntry::GotIncoming;
}

// ---- Look-up and decoding ----

bool ZerkStorageStateSet::lookUpParts(const DiscreteState& state, StoredParts& parts) {
    // Looks the parts up without keeping references: unlike in insertState, nothing has to be
    // given back afterwards.
    requireStorages();
    const DiscreteHashes h = discreteHashes(state);
    const storage::StoreResult locations = discrete->storeLocations(state, h.locations, true);
    const storage::StoreResult integers = discrete->storeIntegers(state, h.integers, true);
    parts = StoredParts{h.bucket, locations.first, integers.first};
    return locations.second && integers.second;
}

// Returns the first entry on the chain with the same locations and integers whose zone includes
// the state's first DBM. The inclusion value is not compared, so a state found here may still be
// one that insertState would store separately.
GraphEntry* ZerkStorageStateSet::findState(const SymbolicState& state) {
    StoredParts parts;
    if (!lookUpParts(state, parts)) return nullptr;
    const dbm::fedlink_t* first = state.zone.first();
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(parts.bucket)); n != nullptr; n = n->next) {
        auto* e = static_cast<GraphEntry*>(n);
        // The chain can hold entries of other discrete states that share the bucket.
        if (!parts.matches(e)) continue;
        // The empty zone lies in every stored one.
        if (first == nullptr) return e;
        const dbm::relation_t r = zones->relationWith(first->dbm, e->zone);
        if (r == dbm::SUBSET || r == dbm::EQUAL) return e;
    }
    return nullptr;
}

void ZerkStorageStateSet::loadState(const GraphEntry* entry, SymbolicState& state) {
    discrete->loadLocations(state, entry->locations);
    discrete->loadIntegers(state, entry->integers);
    discrete->loadMetas(state, entry->metas);
    dbm::dbmref_t zone;
    loadZone(entry, zone);
    state.zone.assignDbm(zone);
    // A stored entry keeps no trace position, so the state gets -1; the game counter is the one
    // createEntry saved.
    state.traceIndex = -1;
    state.gameCounter = entry->gamesWord;
}

void ZerkStorageStateSet::decodeLocations(const GraphEntry* entry, DiscreteState& state) {
    discrete->loadLocations(state, entry->locations);
}

void ZerkStorageStateSet::decodeDiscrete(uint64_t locations, uint64_t integers, SymbolicState& state) {
    // The metas and the zone of the state are left as they were.
    discrete->loadLocations(state, locations);
    discrete->loadIntegers(state, integers);
}

bool ZerkStorageStateSet::initialDecided() {
    // The origin lying in the winning or losing set is enough, even when the rest of the initial
    // zone is still open. Without an initial entry the answer is false.
    return initial != nullptr && (initial->has(GraphEntry::Decided) || initial->winning.containsOrigin() ||
                                  initial->losing.containsOrigin());
}

// ---- Keys leaving the waiting lists ----

void ZerkStorageStateSet::leaveBackwardWaiting(GraphEntry* entry) {
    // An entry can wait for both directions at once, and Held belongs to the two keys together. If
    // the forward key is still waiting, only this key's flag goes; the last key to leave drops
    // Held and Changed, and frees an entry outside the graph. The caller must not use the entry
    // afterwards.
    if (entry->has(GraphEntry::ForwardQueued)) {
        entry->flags &= ~GraphEntry::BackwardQueued;
        return;
    }
    entry->flags &= ~(GraphEntry::BackwardQueued | GraphEntry::Changed | GraphEntry::Held);
    if (!entry->has(GraphEntry::InGraph)) freeDetached(entry);
}

void ZerkStorageStateSet::leaveForwardWaiting(GraphEntry* entry) {
    // Mirrors leaveBackwardWaiting, with pruning added. Only after its forward key has been
    // handled does a lack of outgoing edges show a dead end, and with all three sets empty it adds
    // nothing to the game. The entry may be gone when this returns.
    if (entry->has(GraphEntry::BackwardQueued)) {
        entry->flags &= ~GraphEntry::ForwardQueued;
        return;
    }
    entry->flags &= ~(GraphEntry::ForwardQueued | GraphEntry::Changed | GraphEntry::Held);
    if (!entry->has(GraphEntry::InGraph))
        freeDetached(entry);
    else if (pruning && entry->outgoing == nullptr && setsEmpty(entry))
        prune(entry);
}

// ---- Pruning ----

bool ZerkStorageStateSet::canPrune(const GraphEntry* entry) {
    // One unmarked target is enough to refuse. If a predecessor leads to this entry and also to a,
    // and a has no PruneRoot mark, the entry stays.
    for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut)
        if (!e->target->has(GraphEntry::PruneRoot)) return false;
    for (const GraphEdge* e = entry->incoming; e != nullptr; e = e->nextIn)
        for (const GraphEdge* f = e->source->outgoing; f != nullptr; f = f->nextOut)
            if (!f->target->has(GraphEntry::PruneRoot)) return false;
    return true;
}

void ZerkStorageStateSet::prune(GraphEntry* root) {
    std::vector<GraphEntry*> work;
    // Held keeps an entry from being put on the work list twice, since only sources without it are
    // added below.
    root->flags |= GraphEntry::Held | GraphEntry::PruneRoot;
    work.push_back(root);
    while (!work.empty()) {
        GraphEntry* s = work.back();
        work.pop_back();
        if (!canPrune(s)) {
            // A refused root keeps its PruneRoot mark, so it does not stand in the way when a
            // sibling is tested later.
            s->flags &= ~GraphEntry::Held;
            continue;
        }
        ++prunedCount;
        while (s->outgoing != nullptr) deleteEdge(*this, s->outgoing);
        while (GraphEdge* e = s->incoming) {
            // Read before deleteEdge, which frees the edge. The source is tested only afterwards,
            // because its outgoing list must no longer contain this edge.
            GraphEntry* source = e->source;
            deleteEdge(*this, e);
            if (source != s && source->has(GraphEntry::InGraph) && !source->has(GraphEntry::Held) &&
                source->outgoing == nullptr && setsEmpty(source)) {
                // Reserved before the mark, so that a failed allocation leaves the source unmarked.
                work.reserve(work.size() + 1);
                source->flags |= GraphEntry::Held;
                work.push_back(source);
            }
        }
        s->flags &= ~(GraphEntry::Held | GraphEntry::InGraph);
        // Taken out of the table first, as freeEntry leaves the table alone.
        unlinkEntry(s);
        --entryCount;
        freeEntry(s);
    }
}

// ---- Reuse ----

void ZerkStorageStateSet::resetAll() {
    // Entries, zones and edges stay for the next query, while the sets and verdicts are wiped.
    // Overwriting the flags also removes Held and both queue marks, so no key may be waiting for a
    // table entry when this is called.
    IntrusiveHashTable::Iterator it(table);
    IntrusiveHashNode* n;
    while (it.next(n)) {
        auto* e = static_cast<GraphEntry*>(n);
        e->flags = GraphEntry::InGraph | GraphEntry::Reexplore;
        e->winning.clear();
        e->losing.clear();
        e->third.clear();
    }
    goalSeen = losingSeen = false;
}

std::shared_ptr<pipeline::Connectable> createZerkStateSet(const FilterConfiguration*) {
    return std::make_shared<ZerkStorageStateSet>(false);
}

std::shared_ptr<pipeline::Connectable> createCompactZerkStateSet(const FilterConfiguration*) {
    // Differs from the plain set in the zone storage that setZoneStorage creates.
    return std::make_shared<ZerkStorageStateSet>(true);
}

} // namespace zerk
