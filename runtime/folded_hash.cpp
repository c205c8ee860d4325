/*
 * Folds hashes of byte ranges to 32 bits, and hashes location arrays through the same function by
 * first copying out their ids.
 */
#include "runtime/folded_hash.h"

#include <xxhash.h>

#include <vector>

#include "runtime/model.h"

namespace storage {
uint32_t foldedHash(const void* data, size_t bytes, uint64_t seed) {
    const XXH64_hash_t h = XXH3_64bits_withSeed(data, bytes, seed);
    return uint32_t(h >> 32) ^ uint32_t(h);
}

uint32_t locationNumbersHash(Location* const* locations, size_t slots) {
    // Up to 64 slots fit this stack buffer; only longer arrays cost an allocation.
    uint32_t small[64];
    std::vector<uint32_t> large;
    uint32_t* ids = small;
    if (slots > 64) {
        large.resize(slots);
        ids = large.data();
    }
    for (size_t p = 0; p < slots; ++p) ids[p] = locations[p] != nullptr ? locations[p]->id : ~0u;
    return foldedHash(ids, slots * sizeof(uint32_t));
}
} // namespace storage
