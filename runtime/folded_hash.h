#pragma once
// The 32-bit hash of a byte range that the state stores and the liveness search's stack key states by:
// XXH3-64 with the given seed, its high half XOR its low half. Chaining hashes passes a folded value on as
// the next range's seed.

#include <cstddef>
#include <cstdint>

class Location;

namespace storage {
uint32_t foldedHash(const void* data, size_t bytes, uint64_t seed = 0);
// The folded hash of the slots' location numbers (~0 for an empty slot), which, unlike their addresses,
// are the same in every run: what a store or a game walks in the order of such hashes comes out the same.
uint32_t locationNumbersHash(Location* const* locations, size_t slots);
} // namespace storage
