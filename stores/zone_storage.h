#pragma once
// Interning storage of the zones of stored states, in the zone library's encoded forms. A stored zone is
// named by a handle, the number of its block (below 2^32, so that a stored state keeps it in 32 bits); 0
// stands for the zone of dimension 1, which is never stored. Numbers of released blocks are reused. Recently
// decoded zones are kept in a small cache so that repeated tests against one stored zone decode it once.

#include <cstdint>
#include <memory>
#include <vector>

#include "zones/allocator.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"

namespace storage {

class ZoneStorage : public std::enable_shared_from_this<ZoneStorage> {
public:
    virtual ~ZoneStorage() = default;

    // Makes z a private DBM equal to the stored zone; returns its dimension.
    virtual uint32_t loadZone(dbm::dbmref_t& z, uint64_t handle) = 0;
    // Interns z (non-empty unless of dimension 1) under its hash.
    virtual uint64_t storeZone(const dbm::dbmref_t& z, uint32_t hash) = 0;
    virtual void releaseZone(uint64_t handle) = 0;
    // Relation code of z to the stored zone (3 equal, 1 z includes it, 2 z is included in it, 0 neither).
    virtual dbm::relation_t relationWith(const dbm::dbmref_t& z, uint64_t handle) = 0;
    virtual dbm::relation_t relationBetween(uint64_t a, uint64_t b) = 0;
    // Widens z (non-empty) to its convex hull with the stored zone.
    virtual void hullWith(dbm::dbmref_t& z, uint64_t handle) = 0;
    virtual uint32_t dimensionOf(uint64_t handle) = 0;
    // Whether the memory of its zones goes with it: nothing else holds the allocator they came from.
    virtual bool ownsItsMemory() const { return false; }
};

// A stored block: this header of two 32-bit words, then the encoded zone. Blocks of a bucket are chained
// by handle; a block's reference count lies beside the table's block pointers, where only storing and
// releasing look.
struct ZoneBlock {
    uint32_t next; // handle of the bucket's next block, 0 at its end
    uint32_t hash;

    static constexpr uint32_t kHeaderWords = 2;
    uint32_t* encoding() { return reinterpret_cast<uint32_t*>(this) + kHeaderWords; }
};

class AbstractZoneStorage : public ZoneStorage {
public:
    // A reference count that reaches this value sticks: the zone is kept for ever.
    static constexpr uint16_t kStuck = 0xffff;

    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t loadShift);
    ~AbstractZoneStorage() override;
    AbstractZoneStorage(const AbstractZoneStorage&) = delete;
    AbstractZoneStorage& operator=(const AbstractZoneStorage&) = delete;

    uint64_t size() const { return count; }
    uint32_t bucketMask() const { return mask; }
    bool ownsItsMemory() const override { return allocator.use_count() == 1; }
    // Reference count of a stored zone (65535: kept for ever).
    uint32_t referencesOf(uint64_t handle) const { return references[handle]; }
    const uint32_t* encodingOf(uint64_t handle) const { return blocks[handle]->encoding(); }

protected:
    ZoneBlock* blockOf(uint64_t handle) const { return blocks[handle]; }
    // The handle of the block under hash that `equal` accepts, or 0.
    template <class Equal> uint64_t find(uint32_t hash, Equal&& equal) const {
        for (uint32_t h = buckets[hash & mask]; h != 0;) {
            ZoneBlock* b = blocks[h];
            if (b->hash == hash && equal(uint64_t(h), b)) return h;
            h = b->next;
        }
        return 0;
    }
    // Numbers a new block with one reference, links it at the head of its bucket and grows the table
    // when it is due.
    uint64_t link(ZoneBlock* block, uint32_t hash);
    // Unlinks a block and frees its number.
    void unlink(uint64_t handle);

    std::shared_ptr<base::DataAllocator> allocator;
    uint64_t count = 0;
    uint32_t mask = 65535;
    uint8_t loadShift;
    bool growable = true;
    // Heads of the buckets by handle; zero-filled by the system, so that unused buckets take no memory.
    uint32_t* buckets;
    std::vector<ZoneBlock*> blocks{nullptr}; // by handle; handle 0 has no block
    std::vector<uint16_t> references{0};     // by handle
    std::vector<uint32_t> freeHandles;

private:
    void doubleBuckets();
};

class DBMStorage : public AbstractZoneStorage {
public:
    static constexpr uint32_t kCacheSlots = 373;

    DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t loadShift, bool allow16);
    ~DBMStorage() override;

    uint32_t loadZone(dbm::dbmref_t& z, uint64_t handle) override;
    uint64_t storeZone(const dbm::dbmref_t& z, uint32_t hash) override;
    void releaseZone(uint64_t handle) override;
    dbm::relation_t relationWith(const dbm::dbmref_t& z, uint64_t handle) override;
    dbm::relation_t relationBetween(uint64_t a, uint64_t b) override;
    void hullWith(dbm::dbmref_t& z, uint64_t handle) override;
    uint32_t dimensionOf(uint64_t handle) override;

    // Whether the decode cache holds the zone of a handle (for tests).
    bool isCached(uint64_t handle) const { return cache[handle % kCacheSlots].handle == handle; }

protected:
    struct CacheSlot {
        uint64_t handle = 0; // 0: empty
        uint32_t dimension = 0;
        uint32_t capacity = 0; // entries the matrix can hold
        dbm::rawbound_t* matrix = nullptr;
    };

    // After a match: one reference more and z's matrix in the cache.
    uint64_t matched(uint64_t handle, const dbm::dbmref_t& z);
    CacheSlot& slotFor(uint64_t handle, uint32_t dimension);
    void cacheMatrix(uint64_t handle, const dbm::rawbound_t* matrix, uint32_t dimension);
    void ensureScratch(uint32_t dimension);

    bool allow16;
    uint32_t scratchDimension = 13;
    dbm::rawbound_t* scratch;
    CacheSlot cache[kCacheSlots];
};

// Stores the bounds of each zone's minimal constraint graph only.
class MinDBMStorage : public DBMStorage {
public:
    using DBMStorage::DBMStorage;
    uint64_t storeZone(const dbm::dbmref_t& z, uint32_t hash) override;
};

// Kinds: 0 full copy, 1 full copy with 16-bit bounds when they fit, 2 minimal graph, 3 minimal graph with
// 16-bit bounds; any other kind is made as kind 1.
std::shared_ptr<ZoneStorage> createZoneStorage(std::shared_ptr<base::DataAllocator> allocator,
                                               uint8_t loadShift, uint32_t kind);
const char* zoneStorageKindName(uint32_t kind);

} // namespace storage
