#pragma once
// The game graph over the engine's interning storages: discrete parts go to the shared discrete storage,
// zones to a zone storage of the graph's own, so that an entry is a few handles and three federations.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/telemetry.h"
#include "games/game_graph.h"
#include "stores/allocators.h"

class FilterConfiguration;
class PointerSet;
class System;
namespace storage {
class ZoneStorage;
}

namespace zerk {

class ZerkStorageStateSet : public ZerkStateSet, public AbstractTelemetryProvider {
public:
    // compact: zones stored as minimal graphs, else as matrix copies (both on 16-bit bounds when they fit).
    explicit ZerkStorageStateSet(bool compact);
    ~ZerkStorageStateSet() override;

    void notify(const char* key, const void* value) override;
    std::shared_ptr<actionlist_t> actionList(GraphEntry* entry, int side, bool allControllable,
                                             bool exclusive) override;
    bool insertState(SymbolicState& state, GraphEntry*& out, bool& explore) override;
    GraphEntry* findState(const SymbolicState& state) override;
    GraphEntry* findConcrete(const ConcreteState& state) override;
    void prepare(bool quiet) override;
    void loadState(const GraphEntry* entry, SymbolicState& state) override;
    void decodeLocations(const GraphEntry* entry, DiscreteState& state) override;
    void decodeDiscrete(uint64_t locations, uint64_t integers, SymbolicState& state) override;
    void leaveBackwardWaiting(GraphEntry* entry) override;
    void leaveForwardWaiting(GraphEntry* entry) override;
    void resetAll() override;
    void reinitialise(pipeline::Sink<waitingkey_t>* sink, bool fromGoal, Expression* goal, bool fromLosing,
                      Expression* losing) override;
    AcceptingRefinement refineAccepting(bool requeueLosing, WaitingList& list) override;
    dbm::fed_t& winningFed(GraphEntry* entry) override { return entry->winning; }
    dbm::fed_t& losingFed(GraphEntry* entry) override { return entry->losing; }
    dbm::fed_t& thirdFed(GraphEntry* entry) override { return entry->third; }
    bool initialDecided() override;
    dbm::fed_t zoneOf(const GraphEntry* entry) override;
    std::unique_ptr<SingleWaitingList> restrictToTimeBound(uint32_t clock, int32_t bound, Expression* offset,
                                                           Expression* goal, Expression* losing) override;
    void setZoneStorage(std::shared_ptr<base::DataAllocator> context) override;
    // 1: entries in the graph; 2: entries pruned.
    int64_t getStatistic(int id) override;

    // Removes the dead part of the graph around an entry that has no successors and empty sets: the
    // entry itself when its predecessors lead only to prune roots, and predecessors left without
    // successors, with empty sets and without predecessors of their own.
    void prune(GraphEntry* root);
    // Whether an entry popped by prune may go.
    static bool canPrune(const GraphEntry* entry);

    System* system = nullptr;
    uint32_t dimension = 0;
    std::shared_ptr<storage::ZoneStorage> zones;
    const bool compact;
    bool pruning = false;
    uint64_t prunedCount = 0;
    bool buchi = false;
    PointerSet* goalCounter = nullptr;
    PointerSet* winCounter = nullptr;

protected:
    void freeEntry(GraphEntry* entry) override;

private:
    enum class Comparison { Unrelated, Covered, Contained, ContainedStrictly };

    // The interned parts of a discrete state, without interning them.
    struct StoredParts {
        uint32_t bucket;
        uint64_t locations;
        uint64_t integers;
        bool matches(const GraphEntry* e) const {
            return e->hash == bucket && e->locations == locations && e->integers == integers;
        }
    };
    void requireStorages() const;
    // False when either part was never stored, so that no entry can hold the state.
    bool lookUpParts(const DiscreteState& state, StoredParts& parts);
    Comparison compareWithEntry(const dbm::dbmref_t& zone, int32_t value, const GraphEntry* entry);
    // A new entry for the state with the given handles (taking their references, which it gives back when
    // it fails) and zone.
    GraphEntry* createEntry(SymbolicState& state, const dbm::dbmref_t& zone, uint64_t locations,
                            uint64_t integers, uint32_t bucket);
    void absorbCovered(GraphEntry* entry, std::vector<GraphEntry*>& covered);
    void releaseContents(GraphEntry* entry);
    // Entries come from a pool of the graph: one insertion should cost no more than a store's put.
    GraphEntry* allocateEntry();
    void destroyEntry(GraphEntry* entry);
    // Frees the edges the entry owns and forgets its lists, for tearing the whole graph down.
    void dropEdges(GraphEntry* entry);
    // Deletes every edge into and out of an entry.
    void isolate(GraphEntry* entry);
    // Marks an entry queued for back-propagation and puts its key, unless one is pending.
    void queueBackward(GraphEntry* entry, pipeline::Sink<waitingkey_t>& sink);
    void loadZone(const GraphEntry* entry, dbm::dbmref_t& zone);
    void storeZone(GraphEntry* entry, const dbm::dbmref_t& zone);

    // The empty federation of the dimension that new entries share until they write their sets.
    dbm::fed_t emptySets;
    pdalloc::allocator_t entryPool;
};

// The graph's two factories, as the filter registry takes them.
std::shared_ptr<pipeline::Connectable> createZerkStateSet(const FilterConfiguration* configuration);
std::shared_ptr<pipeline::Connectable> createCompactZerkStateSet(const FilterConfiguration* configuration);

} // namespace zerk
