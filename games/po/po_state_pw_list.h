#pragma once
// The passed/waiting list of the exploration inside one observation class: every state met while one set
// is explored, with the actions under which it was reached and those still to explore from it. A state
// brings something new when it is new or reached under actions not known for it. Action sets are byte
// tables with a complement flag, so that "every action" or "all but a few" costs no more than a few
// actions; only the touched positions are ever visited.

#include <cstdint>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/po/po_successor.h"
#include "runtime/intrusive_hash_table.h"
#include "zones/dbmref.h"

class SymbolicState;

namespace zerk {

class POZerkStateStorage;
struct StateEntry;

// Sums of a zone's bounds off the diagonal, row i adding to sum i % kSums. A zone inside another has no
// bound above the other's, hence no sum above the other's: most entries a new state cannot lie inside are
// passed over without reading their stored zones.
struct ZoneRowSums {
    static constexpr uint32_t kSums = 4;
    uint32_t dimension = 0; // 0: not known, never tells zones apart
    int64_t sums[kSums] = {};

    static ZoneRowSums of(const dbm::dbmref_t& zone);
    // False only when the zone of these sums cannot be inside, nor equal to, the zone of `outer`.
    bool mayBeInside(const ZoneRowSums& outer) const {
        if (dimension != outer.dimension) return true;
        for (uint32_t k = 0; k < kSums; ++k)
            if (sums[k] > outer.sums[k]) return false;
        return true;
    }
};

struct PWEntry : IntrusiveHashNode {
    enum Flag : int32_t { Queued = 0x1 };

    ZoneRowSums bounds; // of the state's zone; beside the hash, read with it by every lookup
    int32_t flags = 0;
    std::vector<uint8_t> marks;  // one byte per action
    StateEntry* state = nullptr; // one reference
    ActionList pending;          // actions still to explore from the state
    ActionList marked;           // the actions whose mark is 1
    uint8_t complement = 0;      // 1: the entry has the actions whose mark is 0
};

class POStatePWList : public pipeline::Connectable, public std::enable_shared_from_this<POStatePWList> {
public:
    POStatePWList();
    ~POStatePWList() override;
    POStatePWList(const POStatePWList&) = delete;
    POStatePWList& operator=(const POStatePWList&) = delete;

    void init() override;
    // "zerk:POZERKSTATESTORAGE": the storage, shared from itself; "verifier:SYSTEM": the action count.
    void notify(const char* key, const void* value) override;

    virtual void clearPending(PWEntry* entry) { entry->pending.clear(); }
    // The entry to queue for expansion, or null when the item brings nothing new or is not to be queued
    // again; the item's state goes back to the System's pool in every case. `holders`, when given, receives
    // every entry that then holds the item's state: those that held it already and the new or grown one.
    virtual PWEntry* insert(POSuccessor& item, std::vector<PWEntry*>* holders = nullptr);
    virtual const ActionList& pendingActions(const PWEntry* entry) { return entry->pending; }
    virtual void unmark(PWEntry* entry) { entry->flags &= ~PWEntry::Queued; }
    virtual void clear();
    // An entry for a member of the explored set: every action known and pending, not queued.
    virtual PWEntry* newEntry(StateEntry* state);
    // Removes from list the actions the entry has.
    virtual void subtractKnown(const PWEntry* entry, ActionList& list);
    virtual uint8_t hasAction(const PWEntry* entry, int32_t action);
    virtual void setAction(PWEntry* entry, int32_t action, uint8_t value);
    virtual SymbolicState* stateOf(const PWEntry* entry);

    // The entry's pending actions minus the list.
    void removeFromPending(PWEntry* entry, const ActionList& list);

    uint64_t size() const { return table.count; }
    int32_t actionCount() const { return actions; }

private:
    // Adds the actions of a list (none of them known yet) to the entry's set and to its pending ones.
    void addActions(PWEntry* entry, const ActionList& list);
    void addToSet(PWEntry* entry, const ActionList& list);
    static void addToPending(ActionList& pending, const ActionList& list);
    uint8_t& mark(PWEntry* entry, int32_t action);
    void setScratch(const ActionList& list, uint8_t value);
    POZerkStateStorage& getStorage() const;

    std::shared_ptr<POZerkStateStorage> storage;
    IntrusiveHashTable table;
    int32_t actions = 0;
    std::vector<uint8_t> scratch; // all 1 between operations
};

} // namespace zerk
