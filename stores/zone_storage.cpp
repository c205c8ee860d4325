/*
 * Keeps each distinct zone once, as an encoded block found by hash and named by a handle with a
 * reference count. storeZone returns the handle of an equal zone with one more reference, or
 * encodes and links a new block; releaseZone undoes one store and frees the block with the last
 * reference. Handle 0 ends the bucket chains and also stands for the zone of dimension one, which
 * takes no block. A small cache of decoded matrices and one scratch matrix are shared by the
 * operations, so even loading and comparing change the object and must not run concurrently.
 */
#include "stores/zone_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zones/mingraph.h"

namespace storage {

namespace {
constexpr uint32_t kLargestGrowableMask = 67108863; // 2^26 - 1

// Relation code with A and B exchanged.
dbm::relation_t mirrored(dbm::relation_t r) {
    return r == dbm::SUPERSET ? dbm::SUBSET : (r == dbm::SUBSET ? dbm::SUPERSET : r);
}

// A bucket array of empty buckets, zero-filled by the system: a large one comes as untouched pages.
uint32_t* emptyBuckets(uint64_t count) {
    // Buckets come from calloc, so they must go back through std::free and not delete[].
    auto* buckets = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (buckets == nullptr) throw std::bad_alloc();
    return buckets;
}
} // namespace

// ---- Table of blocks ----

AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t loadShift)
    : allocator(std::move(allocator)), loadShift(loadShift), buckets(emptyBuckets(uint64_t(mask) + 1)) {}

AbstractZoneStorage::~AbstractZoneStorage() {
    std::free(buckets);
}

uint64_t AbstractZoneStorage::link(ZoneBlock* block, uint32_t hash) {
    uint64_t handle;
    if (!freeHandles.empty()) {
        handle = freeHandles.back();
        freeHandles.pop_back();
    } else {
        // Chains and the free list keep handles in 32 bits: the last new handle is UINT32_MAX,
        // given out when the array holds that many entries.
        if (blocks.size() > UINT32_MAX) throw std::bad_alloc();
        handle = blocks.size();
        blocks.push_back(nullptr);
        try {
            references.push_back(0);
        } catch (const std::bad_alloc&) {
            blocks.pop_back(); // the two arrays stay equal in length
            throw;
        }
    }
    blocks[handle] = block;
    references[handle] = 1;
    block->hash = hash;
    uint32_t& head = buckets[hash & mask];
    block->next = head;
    head = uint32_t(handle);
    ++count;
    // With a mask of 1023 and a shift of 1 the limit is 511, so the 512th block doubles the
    // buckets. Once the mask reaches the largest growable one, chains just get longer.
    if (growable && count > (mask >> loadShift)) {
        doubleBuckets();
        growable = mask < kLargestGrowableMask;
    }
    return handle;
}

void AbstractZoneStorage::doubleBuckets() {
    const uint32_t n = mask + 1;
    // Allocated before anything is changed, so that a failure leaves the old buckets in use.
    uint32_t* fresh = emptyBuckets(uint64_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t h = buckets[i]; h != 0;) {
            ZoneBlock* b = blocks[h];
            const uint32_t following = b->next;
            // The bucket count is a power of two, so doubling adds one hash bit and a block either
            // stays or moves up by n. With n = 8, hash 13 sits in bucket 5 and moves to 13.
            uint32_t& head = fresh[(b->hash & n) ? i + n : i];
            b->next = head;
            head = h;
            h = following;
        }
    }
    std::free(buckets);
    buckets = fresh;
    mask = 2 * n - 1;
}

void AbstractZoneStorage::unlink(uint64_t handle) {
    ZoneBlock* block = blocks[handle];
    // Walks the links rather than the blocks, so that the head of a chain and a later member are
    // removed alike. The handle must be linked, or the walk would not find its end.
    uint32_t* at = &buckets[block->hash & mask];
    while (*at != handle) at = &blocks[*at]->next;
    *at = block->next;
    --count;
    blocks[handle] = nullptr;
    references[handle] = 0;
    // Blocks are released while a search that ran out of memory unwinds: a number that cannot be kept
    // for reuse is left unused.
    try {
        freeHandles.push_back(uint32_t(handle));
    } catch (const std::bad_alloc&) {
    }
}

// ---- Full encodings ----

DBMStorage::DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t loadShift, bool allow16)
    : AbstractZoneStorage(std::move(allocator), loadShift), allow16(allow16),
      scratch(new dbm::rawbound_t[scratchDimension * scratchDimension]()) {}

DBMStorage::~DBMStorage() {
    delete[] scratch;
    for (CacheSlot& slot : cache) delete[] slot.matrix;
}

void DBMStorage::ensureScratch(uint32_t dimension) {
    if (dimension <= scratchDimension) return;
    const uint32_t d = dimension + 2;
    // Dimension 10 gets a 12 by 12 matrix, which spares a new allocation for the next two sizes.
    // The old contents are not carried over, and the old scratch goes only once the new one
    // exists.
    auto* bigger = new dbm::rawbound_t[size_t(d) * d]();
    delete[] scratch;
    scratch = bigger;
    scratchDimension = d;
}

DBMStorage::CacheSlot& DBMStorage::slotFor(uint64_t handle, uint32_t dimension) {
    // Each handle has exactly one possible slot, so handles that are equal modulo kCacheSlots
    // evict each other. The caller must fill the matrix, which still holds old or unset values.
    CacheSlot& slot = cache[handle % kCacheSlots];
    const uint32_t entries = dimension * dimension;
    if (slot.capacity < entries) {
        auto* matrix = new dbm::rawbound_t[entries];
        delete[] slot.matrix;
        slot.matrix = matrix;
        slot.capacity = entries;
    }
    slot.handle = handle;
    slot.dimension = dimension;
    return slot;
}

void DBMStorage::cacheMatrix(uint64_t handle, const dbm::rawbound_t* matrix, uint32_t dimension) {
    CacheSlot& slot = cache[handle % kCacheSlots];
    // The matrix may be the slot's own, and memcpy must not copy a range onto itself.
    if (slot.handle == handle && slot.matrix == matrix) return;
    slot.handle = 0; // a failed allocation leaves the slot empty rather than stale
    std::memcpy(slotFor(handle, dimension).matrix, matrix,
                size_t(dimension) * dimension * sizeof(dbm::rawbound_t));
}

uint64_t DBMStorage::matched(uint64_t handle, const dbm::dbmref_t& z) {
    // A count that has reached kStuck is neither raised here nor lowered in releaseZone, so such a
    // block stays for good instead of being freed too early.
    if (references[handle] != kStuck) ++references[handle];
    if (!isCached(handle)) cacheMatrix(handle, z.matrix(), z.dimension());
    return handle;
}

uint64_t DBMStorage::storeZone(const dbm::dbmref_t& z, uint32_t hash) {
    const uint32_t n = z.dimension();
    if (n <= 1) return 0;
    const dbm::rawbound_t* m = z.matrix();
    if (const uint64_t h =
            find(hash, [&](uint64_t, ZoneBlock* b) { return dbm::equalsEncodedDbm(m, n, b->encoding()); }))
        return matched(h, z);
    // The encoder leaves kHeaderWords in front of the encoding, where link writes the hash and the
    // chain.
    uint32_t* words =
        dbm::encodeDbm(m, n, false, allow16, &base::dataAllocate, allocator.get(), ZoneBlock::kHeaderWords);
    const uint64_t handle = link(reinterpret_cast<ZoneBlock*>(words), hash);
    cacheMatrix(handle, m, n);
    return handle;
}

void DBMStorage::releaseZone(uint64_t handle) {
    if (handle == 0) return;
    // Fetched before unlink, which clears the handle's entry while the block itself is still
    // needed to work out its size.
    ZoneBlock* block = blockOf(handle);
    if (references[handle] == kStuck) return;
    if (references[handle] > 1) {
        --references[handle];
        return;
    }
    unlink(handle);
    allocator->deallocate(reinterpret_cast<uint32_t*>(block),
                          ZoneBlock::kHeaderWords + dbm::encodedDbmWords(block->encoding()));
    // The handle may be given to another zone next, which would then be read from this stale
    // matrix.
    if (isCached(handle)) cache[handle % kCacheSlots].handle = 0;
}

uint32_t DBMStorage::loadZone(dbm::dbmref_t& z, uint64_t handle) {
    if (handle == 0) {
        z = dbm::dbmref_t::dimensionOne();
        return 1;
    }
    // A miss decodes straight into the slot, replacing whatever zone was there.
    if (!isCached(handle)) {
        const uint32_t n = dbm::encodedDbmDimension(encodingOf(handle));
        cache[handle % kCacheSlots].handle = 0;
        dbm::decodeDbm(slotFor(handle, n).matrix, encodingOf(handle));
    }
    const CacheSlot& slot = cache[handle % kCacheSlots];
    z.assignMatrix(slot.matrix, slot.dimension);
    return slot.dimension;
}

dbm::relation_t DBMStorage::relationWith(const dbm::dbmref_t& z, uint64_t handle) {
    if (handle == 0) return dbm::EQUAL;
    const uint32_t n = z.dimension();
    const CacheSlot& slot = cache[handle % kCacheSlots];
    if (slot.handle == handle)
        return slot.dimension == n ? dbm::relateDbms(z.matrix(), slot.matrix, n) : dbm::DIFFERENT;
    ensureScratch(n);
    // Cleared so that the test below can tell whether the comparison decoded the zone. A leftover
    // matrix from an earlier call would also start with LE_ZERO and would be cached under the
    // wrong handle.
    scratch[0] = 0;
    const dbm::relation_t r = dbm::relateDbmToEncoded(z.matrix(), n, encodingOf(handle), scratch);
    // A decoded matrix starts with the bound x0 - x0 <= 0, raw 1.
    if (scratch[0] == dbm::LE_ZERO) cacheMatrix(handle, scratch, n);
    return r;
}

dbm::relation_t DBMStorage::relationBetween(uint64_t a, uint64_t b) {
    // Handle 0 has no encoding to read, so it is settled here: against any other handle it is the
    // subset.
    if (a == 0 || b == 0) return a == 0 ? (b == 0 ? dbm::EQUAL : dbm::SUBSET) : dbm::SUPERSET;
    const uint32_t n = dimensionOf(a);
    if (dimensionOf(b) != n) return dbm::DIFFERENT;
    ensureScratch(n);
    const bool aCached = isCached(a), bCached = isCached(b);
    if (aCached && bCached)
        return dbm::relateDbms(cache[a % kCacheSlots].matrix, cache[b % kCacheSlots].matrix, n);
    if (aCached || bCached) {
        const uint64_t known = aCached ? a : b, other = aCached ? b : a;
        scratch[0] = 0;
        const dbm::relation_t r =
            dbm::relateDbmToEncoded(cache[known % kCacheSlots].matrix, n, encodingOf(other), scratch);
        if (scratch[0] == dbm::LE_ZERO) cacheMatrix(other, scratch, n);
        // The cached zone was the left operand. If that was b and the result is SUBSET, b lies
        // within a, so a's relation to b is SUPERSET.
        return aCached ? r : mirrored(r);
    }
    // There is only one scratch matrix, so the first zone needs a buffer of its own.
    std::vector<dbm::rawbound_t> first(size_t(n) * n);
    dbm::decodeDbm(first.data(), encodingOf(a));
    dbm::decodeDbm(scratch, encodingOf(b));
    const dbm::relation_t r = dbm::relateDbms(first.data(), scratch, n);
    cacheMatrix(a, first.data(), n);
    // If both handles share a slot, b simply replaces a; the relation has been computed by then.
    cacheMatrix(b, scratch, n);
    return r;
}

void DBMStorage::hullWith(dbm::dbmref_t& z, uint64_t handle) {
    if (handle == 0) return;
    const uint32_t n = z.dimension();
    const CacheSlot& slot = cache[handle % kCacheSlots];
    if (slot.handle == handle) {
        // A cached zone of another dimension leaves z as it is.
        if (slot.dimension == n) dbm::hullIntoDbm(z.makeWritable(), slot.matrix, n);
        return;
    }
    ensureScratch(n);
    dbm::hullWithEncodedDbm(z.makeWritable(), n, encodingOf(handle), scratch);
}

uint32_t DBMStorage::dimensionOf(uint64_t handle) {
    return handle == 0 ? 1 : dbm::encodedDbmDimension(encodingOf(handle));
}

// ---- Minimal-graph encodings ----

uint64_t MinDBMStorage::storeZone(const dbm::dbmref_t& z, uint32_t hash) {
    const uint32_t n = z.dimension();
    if (n <= 1) return 0;
    const dbm::rawbound_t* m = z.matrix();
    // A stored zone is found by comparing matrices (the cached one, or the encoding decoded into the
    // scratch), so that the minimal graph is only computed for a zone that is new to the storage.
    ensureScratch(n);
    auto equal = [&](uint64_t handle, ZoneBlock* b) {
        const CacheSlot& slot = cache[handle % kCacheSlots];
        if (slot.handle == handle)
            return slot.dimension == n && dbm::intArraysEqual(slot.matrix, m, size_t(n) * n);
        return dbm::equalsEncodedDbmByDecoding(m, n, b->encoding(), scratch);
    };
    if (const uint64_t h = find(hash, equal)) return matched(h, z);
    uint32_t edges;
    const uint32_t* graph = z.body()->minimalGraphBits(&edges);
    // The graph is cached in the body; the writer drops implied edges from a copy.
    const uint32_t words = dbm::graphWords(n);
    // Graphs of up to 16 words are copied to the stack, which avoids a heap allocation for each
    // new small zone.
    uint32_t stackBits[16];
    std::vector<uint32_t> heapBits;
    uint32_t* bits = stackBits;
    if (words > 16) {
        heapBits.resize(words);
        bits = heapBits.data();
    }
    std::memcpy(bits, graph, words * sizeof(uint32_t));
    uint32_t* block = dbm::encodeDbmFromGraph(m, n, bits, edges, allow16, &base::dataAllocate,
                                              allocator.get(), ZoneBlock::kHeaderWords);
    const uint64_t handle = link(reinterpret_cast<ZoneBlock*>(block), hash);
    cacheMatrix(handle, m, n);
    return handle;
}

std::shared_ptr<ZoneStorage> createZoneStorage(std::shared_ptr<base::DataAllocator> allocator,
                                               uint8_t loadShift, uint32_t kind) {
    switch (kind) {
    case 0:
        return std::make_shared<DBMStorage>(std::move(allocator), loadShift, false);
    case 2:
        return std::make_shared<MinDBMStorage>(std::move(allocator), loadShift, false);
    case 3:
        return std::make_shared<MinDBMStorage>(std::move(allocator), loadShift, true);
    // Kind 1 arrives here, and so does any number not listed: kind 7 gets the same storage as kind
    // 1, although zoneStorageKindName calls it unsupported.
    default:
        return std::make_shared<DBMStorage>(std::move(allocator), loadShift, true);
    }
}

const char* zoneStorageKindName(uint32_t kind) {
    switch (kind) {
    case 0:
        return "DBM copy without diagonal";
    case 1:
        return "DBM copy on int16 without diagonal";
    case 2:
        return "DBM minimal graph reduction";
    case 3:
        return "DBM minimal graph reduction on int16";
    default:
        return "Unsupported ZoneStorage chosen";
    }
}

} // namespace storage
