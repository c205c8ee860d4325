// Minimal constraint graphs of closed DBMs and the compact word encoding of zones kept by the state stores.
//
// An encoding is a sequence of 32-bit words; word 0 is the header:
//   bits 0-15 dimension, 16 bounds as 16-bit values, 17 index pairs (only with 18), 18 minimal graph,
//   19-20 index width code w (indices take 4 << w bits), 21 edge count in word 1, 22-31 edge count < 1024.
// Reading an encoding with bit 17 but not bit 18 ends the process (status 2): it can only come from
// corrupted memory.
#pragma once

#include <cstdint>

#include "zones/dbm.h"

namespace dbm {

// One word of an encoded DBM; an encoding is passed as a pointer to its header word.
using encodeddbm_t = uint32_t;

// The writers place the encoding through the caller's allocator: called once with the total number of
// words (caller's offset included); returns the block.
using encodingallocator_t = uint32_t* (*)(uint32_t words, void* userData);

inline constexpr uint32_t ENC_16BIT = 0x10000;
inline constexpr uint32_t ENC_PAIRS = 0x20000;
inline constexpr uint32_t ENC_MINIMAL = 0x40000;
inline constexpr uint32_t ENC_WIDTH_SHIFT = 19;
inline constexpr uint32_t ENC_LONG_COUNT = 0x200000;
inline constexpr uint32_t ENC_COUNT_SHIFT = 22;
inline constexpr uint32_t ENC_UNIVERSE = ENC_MINIMAL | ENC_PAIRS; // | n: the zone x >= 0 of dimension n
inline constexpr int32_t ENC_INF16 = 32766;                       // infinity in the full 16-bit variant
inline constexpr uint32_t ENC_MAX16_MAGNITUDE = 32765;

// Words of a minimal-graph bit matrix for dimension n.
constexpr uint32_t graphWords(uint32_t n) {
    return uint32_t((uint64_t(n) * n + 31) >> 5);
}

uint32_t analyzeMinimalGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits);
uint32_t dropImpliedLowerEdges(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t edges);
uint32_t restoreImpliedLowerEdges(uint32_t* bits, const rawbound_t* dbm, uint32_t dim, uint32_t edges);
// Lists the first `edges` edges of the bit matrix as i | j << 16.
void graphEdgePairs(const uint32_t* bits, uint32_t edges, uint32_t* out, uint32_t dim);

encodeddbm_t* encodeDbm(const rawbound_t* dbm, uint32_t dim, bool minimal, bool allow16,
                        encodingallocator_t allocate, void* userData, uint32_t offset);
encodeddbm_t* encodeDbmFromGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t edges,
                                 bool allow16, encodingallocator_t allocate, void* userData, uint32_t offset);

uint32_t encodedDbmDimension(const encodeddbm_t* enc);
uint32_t encodedDbmWords(const encodeddbm_t* enc);
// 0 for a header 1; 1 full 32-bit, 4 full 16-bit, 2/5 minimal bit matrix 32/16-bit, 3/6 minimal pairs
// 32/16-bit; 7 invalid.
uint32_t encodedDbmFormatNumber(const encodeddbm_t* enc);

// Writes the closed DBM; returns the header for a header <= 1, else the dimension.
uint32_t decodeDbm(rawbound_t* out, const encodeddbm_t* enc);
void hullWithEncodedDbm(rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc, rawbound_t* scratch);
relation_t relateDbmToEncoded(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                              rawbound_t* scratch);
relation_t relateDbmToEncodedSubset(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                                    rawbound_t* scratch);
bool equalsEncodedDbm(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc);
bool equalsEncodedDbmByGraph(const rawbound_t* dbm, uint32_t dim, uint32_t* bits, uint32_t* edges,
                             const encodeddbm_t* enc);
bool equalsEncodedDbmByDecoding(const rawbound_t* dbm, uint32_t dim, const encodeddbm_t* enc,
                                rawbound_t* scratch);
bool encodedDbmContainsOrigin(const encodeddbm_t* enc);
// The minimal graph of the encoded zone; `scratch` receives the decoded DBM unless `scratchHoldsZone`.
uint32_t encodedDbmGraph(uint32_t* bits, const encodeddbm_t* enc, bool scratchHoldsZone, rawbound_t* scratch);

// The library's own allocator pair (new[] / delete[]).
uint32_t* allocateEncodingWords(uint32_t words, void* userData);
void releaseEncodingWords(uint32_t* block);

} // namespace dbm
