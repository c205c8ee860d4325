/*
 * Stores each state as a small entry of handles into a discrete store and a zone store, chained in
 * one hash table under a key mixed from the discrete hash and the first zone. The System must
 * arrive through notify before other work, since that call creates both stores. A lookup first
 * asks for the handles of the state's locations and integers and compares zones only for entries
 * that match them. Entries live by reference count: the release that brings it to zero unlinks the
 * entry and gives its handles back. stateOf goes the other way and rebuilds a pooled state from
 * the handles.
 */
#include "games/po/po_state_storage.h"

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "explore/keys.h"
#include "games/game_graph.h"
#include "games/po/mix_hash.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/css.h"
#include "stores/discrete_storage.h"
#include "stores/zone_storage.h"
#include "zones/allocator.h"

namespace zerk {

namespace {

// The observation stores always compress discrete parts and keep zones as 16-bit copies when they fit,
// whatever the options say: states are shared by many sets, so the size of one is what counts.
constexpr uint32_t kDiscreteKind = 1;
constexpr uint32_t kZoneKind = 1;

// Hashes the raw n by n matrix, so a zone of dimension 3 contributes nine bounds. The same value
// serves the zone store and the entry key.
uint32_t zoneKey(const dbm::dbmref_t& zone) {
    const uint32_t n = zone.dimension();
    return storage::foldedHash(zone.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t));
}

// insert and find must both build their key here, or a stored entry would sit in a bucket the
// lookup does not read. A zone of dimension 1 or less contributes 0, in step with the zone handle
// 0 that insert gives it.
uint32_t entryKey(uint32_t discrete, const dbm::dbmref_t& zone) {
    return mixHash(discrete, zone.dimension() <= 1 ? 0 : zoneKey(zone), 2);
}

// Metas are hashed apart from the entry key, so two states that differ only in metas still meet in
// find.
uint32_t metasKey(const DiscreteState& state) {
    return storage::foldedHash(state.metas.data(), state.system->metaCount * sizeof(int32_t));
}

// The reference points into the state's own zone list and holds only while that list is unchanged.
const dbm::dbmref_t& firstZone(const SymbolicState& state) {
    const dbm::fedlink_t* first = state.zone.first();
    if (first == nullptr) throw Bug("State for the observation store has an empty zone");
    return first->dbm;
}

} // namespace

POZerkStateStorage::POZerkStateStorage() = default;

// Frees every entry whatever its reference count, so no holder may use or release an entry after
// this.
POZerkStateStorage::~POZerkStateStorage() {
    for (uint64_t b = 0; b < table.bucketCount; ++b) {
        IntrusiveHashNode* n = table.takeBucket(b);
        while (n != nullptr) {
            auto* entry = static_cast<StateEntry*>(n);
            // The link is read before freeEntry deletes the node that contains it.
            n = n->next;
            freeEntry(entry);
        }
    }
}

void POZerkStateStorage::notify(const char* key, const void* value) {
    if (key != pipeline::key::SYSTEM || value == nullptr) return;
    auto* named = static_cast<System*>(const_cast<void*>(value));
    if (named == system.get()) return;
    // The handles in existing entries mean something only to the stores that issued them, so the
    // stores can be replaced only while the table is empty.
    if (table.count != 0) throw Bug("Observation store given another System while it holds states");
    std::shared_ptr<System> owner = named->shared_from_this();
    auto discreteStorage = storage::createDiscreteStorage(owner, kDiscreteKind);
    auto zoneStorage = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, kZoneKind);
    // Members change only after both stores exist: if creating one throws, the previous System and
    // stores stay together.
    system = std::move(owner);
    discrete = std::move(discreteStorage);
    zones = std::move(zoneStorage);
}

void POZerkStateStorage::requireSystem() const {
    if (!system) throw Bug("Observation store used before its System was set");
}

// Leaves the table alone; the caller must have unlinked the entry already.
void POZerkStateStorage::freeEntry(StateEntry* entry) {
    discrete->releaseIntegers(entry->integers);
    discrete->releaseMetas(entry->metas);
    discrete->releaseLocations(entry->locations);
    zones->releaseZone(entry->zone);
    delete entry;
}

StateEntry* POZerkStateStorage::insert(const SymbolicState& state) {
    requireSystem();
    const dbm::dbmref_t& zone = firstZone(state);
    const DiscreteHashes h = discreteHashes(state);
    auto entry = std::make_unique<StateEntry>();
    // Each handle is given back if a later step fails, so that a refused state leaves nothing stored.
    entry->locations = discrete->storeLocations(state, h.locations).first;
    // The guards are declared after the entry, so on a throw they run before it is deleted, the
    // latest first, and can still read the handles from it.
    ScopeGuard undoLocations([&] { discrete->releaseLocations(entry->locations); });
    entry->integers = discrete->storeIntegers(state, h.integers).first;
    ScopeGuard undoIntegers([&] { discrete->releaseIntegers(entry->integers); });
    entry->metas = discrete->storeMetas(state, metasKey(state)).first;
    ScopeGuard undoMetas([&] { discrete->releaseMetas(entry->metas); });
    entry->zone = zone.dimension() <= 1 ? 0 : zones->storeZone(zone, zoneKey(zone));
    ScopeGuard undoZone([&] { zones->releaseZone(entry->zone); });
    // The discrete hash alone is kept beside the full key, because comparisons of discrete parts
    // must not depend on the zone.
    entry->discrete = h.bucket;
    entry->hash = entryKey(h.bucket, zone);
    entry->word = int32_t(state.gameCounter);
    table.insert(entry.get());
    // The guards stay armed through the table insertion; once the entry is linked, its handles are
    // given back by freeEntry instead.
    undoZone.dismiss();
    undoMetas.dismiss();
    undoIntegers.dismiss();
    undoLocations.dismiss();
    return entry.release();
}

SymbolicState* POZerkStateStorage::stateOf(const StateEntry* entry) {
    requireSystem();
    SymbolicState* state = SymbolicState::create(system.get());
    try {
        discrete->loadLocations(*state, entry->locations);
        discrete->loadIntegers(*state, entry->integers);
        discrete->loadMetas(*state, entry->metas);
        dbm::dbmref_t zone;
        zones->loadZone(zone, entry->zone);
        state->zone.assignDbm(zone);
        state->gameCounter = uint32_t(entry->word);
    } catch (...) {
        // The caller never receives this pointer when loading fails, so the half-filled state must
        // return to the pool here.
        SymbolicState::recycle(state);
        throw;
    }
    return state;
}

// An entry starts with one reference: after one ref, the first release takes it from 2 to 1 and
// the second frees it.
void POZerkStateStorage::release(StateEntry* entry) {
    if (--entry->references > 0) return;
    table.remove(entry);
    freeEntry(entry);
}

StateEntry* POZerkStateStorage::find(const SymbolicState& state) {
    return find(state, discreteKeyOf(state));
}

// Takes no reference. A discrete part that is not stored ends the search at once, since no entry
// can hold it.
StateEntry* POZerkStateStorage::find(const SymbolicState& state, const DiscreteKey& discreteKey) {
    if (!discreteKey.stored) return nullptr;
    const dbm::fedlink_t* first = state.zone.first();
    if (first == nullptr) return nullptr;
    const uint32_t key = entryKey(discreteKey.hash, first->dbm);
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(key)); n != nullptr; n = n->next) {
        auto* e = static_cast<StateEntry*>(n);
        // The word is compared too: a set takes the word of its first entry, so an entry found for a state
        // of another word would file the set under a word no lookup asks for.
        if (e->hash != key || !holds(discreteKey, e) || e->word != int32_t(state.gameCounter)) continue;
        if (zones->relationWith(first->dbm, e->zone) == dbm::EQUAL) return e;
    }
    return nullptr;
}

// The caller owns one reference either way. A state with an empty zone gets null from find and
// then makes insert throw.
StateEntry* POZerkStateStorage::findOrInsert(const SymbolicState& state) {
    if (StateEntry* found = find(state)) {
        refOnly(found);
        return found;
    }
    return insert(state);
}

dbm::relation_t POZerkStateStorage::relation(const SymbolicState& state, const StateEntry* entry) {
    return relation(state, discreteKeyOf(state), entry);
}

// Entries of another discrete part give DIFFERENT even when the zones are equal, and their zone is
// not read.
dbm::relation_t POZerkStateStorage::relation(const SymbolicState& state, const DiscreteKey& key,
                                             const StateEntry* entry) {
    return holds(key, entry) ? zoneRelation(state, entry) : dbm::DIFFERENT;
}

// The stored flag comes first because the zero handles of a key that is not stored identify
// nothing.
bool POZerkStateStorage::holds(const DiscreteKey& key, const StateEntry* entry) {
    return key.stored && key.hash == entry->discrete && key.locations == entry->locations &&
           key.integers == entry->integers;
}

// The final true asks the stores for a lookup only, so no handle has to be released afterwards. If
// either part is missing, the key keeps its valid hash but holds rejects it.
POZerkStateStorage::DiscreteKey POZerkStateStorage::discreteKeyOf(const SymbolicState& state) {
    requireSystem();
    const DiscreteHashes h = discreteHashes(state);
    DiscreteKey key{h.bucket, false, 0, 0};
    const storage::StoreResult locations = discrete->storeLocations(state, h.locations, true);
    if (!locations.second) return key;
    const storage::StoreResult integers = discrete->storeIntegers(state, h.integers, true);
    if (!integers.second) return key;
    key.stored = true;
    key.locations = locations.first;
    key.integers = integers.first;
    return key;
}

bool POZerkStateStorage::sameDiscrete(const SymbolicState& state, const StateEntry* entry) {
    return holds(discreteKeyOf(state), entry);
}

bool POZerkStateStorage::sameDiscrete(const StateEntry* a, const StateEntry* b) {
    return a->locations == b->locations && a->integers == b->integers;
}

// Looks at zones only; the caller must already know that the discrete parts match.
dbm::relation_t POZerkStateStorage::zoneRelation(const SymbolicState& state, const StateEntry* entry) {
    return dbmRelation(firstZone(state), entry);
}

dbm::relation_t POZerkStateStorage::zoneCompare(const StateEntry* a, const StateEntry* b) {
    requireSystem();
    return zones->relationBetween(a->zone, b->zone);
}

dbm::relation_t POZerkStateStorage::dbmRelation(const dbm::dbmref_t& zone, const StateEntry* entry) {
    requireSystem();
    // Handle 0 is the zone of dimension 1, which the zone store does not hold, so the answer is
    // given without asking it.
    if (entry->zone == 0) return dbm::EQUAL;
    return zones->relationWith(zone, entry->zone);
}

void POZerkStateStorage::decodeZone(dbm::dbmref_t& zone, const StateEntry* entry) {
    if (entry == nullptr) return;
    requireSystem();
    zones->loadZone(zone, entry->zone);
}

// Returns the discrete hash, not the new reference count.
uint32_t POZerkStateStorage::ref(StateEntry* entry) {
    refOnly(entry);
    return entry->discrete;
}

void POZerkStateStorage::refOnly(StateEntry* entry) {
    ++entry->references;
}

} // namespace zerk
