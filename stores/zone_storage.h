#pragma once
// Interning storage of the zones of stored states, in the zone library's encoded forms. A stored zone is
// named by a handle, the number of its block (below 2^32, so that a stored state keeps it in 32 bits); 0
// stands for the zone of dimension 1, which is never stored. Numbers of released blocks are reused. Recently decoded zones are kept in a small cache so that repeated tests against one
// stored zone decode it once.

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
};

// A stored block: this header of six 32-bit words, then the encoded zone.
struct ZoneBlock {
    ZoneBlock* next;
    ZoneBlock** back; // the link that points to this block
    uint32_t counted; // bits 16-31: the zone hash's bits 16-31; bits 0-15: references, 65535 sticks
    uint32_t handle;

    static constexpr uint32_t kHeaderWords = 6;
    static constexpr uint32_t kStuck = 0xffff;
    uint32_t* encoding() { return reinterpret_cast<uint32_t*>(this) + kHeaderWords; }
};

class AbstractZoneStorage : public ZoneStorage {
public:
    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t loadShift);
    ~AbstractZoneStorage() override;
    AbstractZoneStorage(const AbstractZoneStorage&) = delete;
    AbstractZoneStorage& operator=(const AbstractZoneStorage&) = delete;

    uint64_t size() const { return count; }
    uint32_t bucketMask() const { return mask; }
    // Reference count of a stored zone (65535: kept for ever).
    uint32_t referencesOf(uint64_t handle) const { return blocks[handle]->counted & 0xffff; }
    const uint32_t* encodingOf(uint64_t handle) const { return blocks[handle]->encoding(); }

protected:
    ZoneBlock* blockOf(uint64_t handle) const { return blocks[handle]; }
    // Links a new block at the head of its bucket, grows the table when it is due, and numbers the block.
    uint64_t link(ZoneBlock* block, uint32_t hash);
    // Unlinks a block and frees its number.
    void unlink(uint64_t handle);

    std::shared_ptr<base::DataAllocator> allocator;
    uint64_t count = 0;
    uint32_t mask = 65535;
    uint8_t loadShift;
    bool growable = true;
    ZoneBlock** buckets;
    std::vector<ZoneBlock*> blocks{nullptr}; // by handle; handle 0 has no block
    std::vector<uint32_t> freeHandles;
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

    // The block of z under hash, or null; `equal` decides whether a block's encoding equals z.
    template <class Equal> ZoneBlock* find(uint32_t hash, Equal&& equal);
    // A new block holding the encoding the writer makes, linked under hash; its handle.
    uint64_t insertBlock(uint32_t* block, uint32_t hash);
    // After a match: one reference more and z's matrix in the cache.
    uint64_t matched(ZoneBlock* block, const dbm::dbmref_t& z);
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
