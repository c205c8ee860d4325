#pragma once
// The states of partially observable game solving, each stored once as handles of its discrete parts
// and of one zone, and shared by reference count among the sets and the per-class passed/waiting list
// that hold it. States are found by the hash of their locations and integers and confirmed by handle
// equality before any zone is compared; meta variables are kept but never compared.

#include <cstdint>
#include <memory>

#include "explore/pipeline.h"
#include "runtime/intrusive_hash_table.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"

class System;
class SymbolicState;
namespace storage {
class DiscreteStorage;
class ZoneStorage;
} // namespace storage

namespace zerk {

// Entries are chained by their discrete part and zone together: one discrete part may be stored with
// very many zones, and a release or a lookup must not walk them all.
struct StateEntry : IntrusiveHashNode {
    uint32_t discrete = 0; // discrete hash of the state
    int32_t word = 0;      // observation word
    uint64_t locations = 0;
    uint64_t integers = 0;
    uint64_t metas = 0;
    uint64_t zone = 0; // 0: the zone of dimension 1, never stored
    int32_t references = 1;
};

class POZerkStateStorage : public pipeline::Connectable,
                           public std::enable_shared_from_this<POZerkStateStorage> {
public:
    POZerkStateStorage();
    ~POZerkStateStorage() override;
    POZerkStateStorage(const POZerkStateStorage&) = delete;
    POZerkStateStorage& operator=(const POZerkStateStorage&) = delete;

    // "verifier:SYSTEM": the System whose states are stored; its storages are made then.
    void notify(const char* key, const void* value) override;

    // Always a new entry with one reference, storing the state's first zone only.
    virtual StateEntry* insert(const SymbolicState& state);
    // A pooled state with the entry's contents; the caller recycles it.
    virtual SymbolicState* stateOf(const StateEntry* entry);
    virtual void release(StateEntry* entry);
    // The entry of equal discrete part (metas aside), equal zone and equal observation word, or null.
    virtual StateEntry* find(const SymbolicState& state);
    // The found entry with one more reference, or a new one.
    virtual StateEntry* findOrInsert(const SymbolicState& state);
    // Relation codes: 0 different, 1 the first includes the second, 2 is included in it, 3 equal.
    virtual dbm::relation_t relation(const SymbolicState& state, const StateEntry* entry);
    virtual bool sameDiscrete(const StateEntry* a, const StateEntry* b);
    // Whether the entry holds the state's locations and integers.
    bool sameDiscrete(const SymbolicState& state, const StateEntry* entry);
    // The state's discrete hash and, when both are stored, the handles of its locations and integers: found
    // once, it serves the comparisons with every entry of a chain.
    struct DiscreteKey {
        uint32_t hash;
        bool stored;
        uint64_t locations;
        uint64_t integers;
    };
    DiscreteKey discreteKeyOf(const SymbolicState& state);
    // find, with the state's key found already.
    StateEntry* find(const SymbolicState& state, const DiscreteKey& key);
    dbm::relation_t relation(const SymbolicState& state, const DiscreteKey& key, const StateEntry* entry);
    // Whether the entry holds the discrete part of the key.
    static bool holds(const DiscreteKey& key, const StateEntry* entry);
    virtual dbm::relation_t zoneRelation(const SymbolicState& state, const StateEntry* entry);
    virtual dbm::relation_t zoneCompare(const StateEntry* a, const StateEntry* b);
    virtual dbm::relation_t dbmRelation(const dbm::dbmref_t& zone, const StateEntry* entry);
    virtual int32_t getId(const StateEntry* entry) { return entry->word; }
    // Makes zone a private copy of the entry's zone; nothing without an entry.
    virtual void decodeZone(dbm::dbmref_t& zone, const StateEntry* entry);
    // The discrete hash.
    virtual uint32_t hashOf(const StateEntry* entry) { return entry->discrete; }
    virtual uint32_t ref(StateEntry* entry);
    virtual void refOnly(StateEntry* entry);

    // Entries alive (for accounting of references).
    uint64_t liveEntries() const { return table.count; }
    System* getSystem() const { return system.get(); }

private:
    void requireSystem() const;
    void freeEntry(StateEntry* entry);

    std::shared_ptr<System> system;
    std::shared_ptr<storage::DiscreteStorage> discrete;
    std::shared_ptr<storage::ZoneStorage> zones;
    IntrusiveHashTable table;
};

} // namespace zerk
