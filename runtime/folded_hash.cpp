#include "runtime/folded_hash.h"

#include <xxhash.h>

namespace storage {
uint32_t foldedHash(const void* data, size_t bytes, uint64_t seed) {
    const XXH64_hash_t h = XXH3_64bits_withSeed(data, bytes, seed);
    return uint32_t(h >> 32) ^ uint32_t(h);
}
} // namespace storage
