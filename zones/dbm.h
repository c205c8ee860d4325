// Difference bound matrices over raw bounds: the bound encoding, closure, constraining, relations, clock
// updates, extrapolation and resizing. Every routine works on a caller-owned row-major n x n array; none
// allocates heap memory or keeps state. Matrices passed in are closed and non-empty unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbm {

// One bound x_i - x_j < v (raw v << 1) or <= v (raw (v << 1) | 1). Smaller raw values are tighter.
using rawbound_t = int32_t;

// Relation codes between zones A and B (A first).
using relation_t = uint32_t;
inline constexpr relation_t DIFFERENT = 0;
inline constexpr relation_t SUPERSET = 1; // A includes B
inline constexpr relation_t SUBSET = 2;   // A is included in B
inline constexpr relation_t EQUAL = 3;

// One constraint x_i - x_j bounded by `bound`.
struct diffconstraint_t {
    uint32_t i;
    uint32_t j;
    rawbound_t bound;
};

inline constexpr rawbound_t INF = 0x7ffffffe; // no bound; even, so strict
inline constexpr rawbound_t LE_ZERO = 1;
inline constexpr rawbound_t LS_ZERO = 0;
inline constexpr int32_t INF_VALUE = 0x3fffffff; // value of INF
// Extrapolation bound meaning "no relevant bound" for a clock.
inline constexpr int32_t NO_BOUND = -1073741823; // 0xc0000001
// The smallest value that still counts as a real extrapolation bound.
inline constexpr int32_t MIN_REAL_BOUND = -1073741822;

constexpr rawbound_t boundLE(int32_t v) {
    return static_cast<rawbound_t>(static_cast<uint32_t>(v) << 1) | 1;
}
constexpr rawbound_t boundLT(int32_t v) {
    return static_cast<rawbound_t>(static_cast<uint32_t>(v) << 1);
}
constexpr int32_t boundValue(rawbound_t b) {
    return b >> 1;
}
constexpr bool isStrict(rawbound_t b) {
    return (b & 1) == 0;
}
constexpr bool isNonStrict(rawbound_t b) {
    return (b & 1) != 0;
}
constexpr bool isFinite(rawbound_t b) {
    return b < INF;
}
// Sum of two finite bounds: non-strict only when both are.
constexpr rawbound_t addFinite(rawbound_t a, rawbound_t b) {
    return a + b - ((a | b) & 1);
}
// Sum with infinity absorbing.
constexpr rawbound_t addBounds(rawbound_t a, rawbound_t b) {
    return (a >= INF || b >= INF) ? INF : addFinite(a, b);
}
// The bound on x_j - x_i that contradicts bound b on x_i - x_j.
constexpr rawbound_t contradiction(rawbound_t b) {
    return 1 - b;
}
constexpr rawbound_t relaxBound(rawbound_t b) {
    return b >= INF ? b : (b | 1);
}
constexpr rawbound_t strictBound(rawbound_t b) {
    return b >= INF ? b : (b & ~1);
}

// Clock sets: clock i is bit i % 32 of word i / 32.
constexpr uint32_t clockSetWords(uint32_t n) {
    return (n + 31) >> 5;
}
inline void addClock(uint32_t* set, uint32_t i) {
    set[i >> 5] |= 1u << (i & 31);
}
inline bool hasClock(const uint32_t* set, uint32_t i) {
    return (set[i >> 5] >> (i & 31)) & 1u;
}

const char* relationName(uint32_t code);

// ---- Closure ----
bool closeDbm(rawbound_t* dbm, uint32_t dim);
bool closeTouched(rawbound_t* dbm, uint32_t dim, const uint32_t* touched);
void closeAfterTighten(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j);
bool closeThroughClock(rawbound_t* dbm, uint32_t dim, uint32_t k);
void closeSkippingInactive(rawbound_t* dbm, uint32_t dim, const int32_t* first, const int32_t* second);
// Re-closes a matrix that was closed before some entries were loosened: only the rows in `rows` are
// updated, through the clocks in `through`. Exact when every loosened entry lies in one of the rows, or
// can be tightened by no path at all, and every clock left out of `through` shortens no path into those
// rows. No emptiness test (loosening cannot empty a matrix).
void closeRows(rawbound_t* dbm, uint32_t dim, const uint32_t* rows, const uint32_t* through);
bool isClosedDbm(const rawbound_t* dbm, uint32_t dim);
// The row update row_i := min(row_i, b + row_k) over the finite entries of row_k (b finite).
void tightenRow(rawbound_t* row, rawbound_t b, const rawbound_t* through, uint32_t dim);

// ---- Construction and tests ----
void initDbm(rawbound_t* dbm, uint32_t dim);
bool isInitDbm(const rawbound_t* dbm, uint32_t dim);
bool isEmptyDbm(const rawbound_t* dbm, uint32_t dim);
bool diagonalAtMostZero(const rawbound_t* dbm, uint32_t dim);
bool isValidDbm(const rawbound_t* dbm, uint32_t dim);
bool containsOriginDbm(const rawbound_t* dbm, uint32_t dim);
bool hasNoUpperBounds(const rawbound_t* dbm, uint32_t dim);
bool isFreeAllUpperDbm(const rawbound_t* dbm, uint32_t dim);
uint32_t firstNotFreeLower(const rawbound_t* dbm, uint32_t dim);
bool containsIntPoint(const int32_t* point, const rawbound_t* dbm, uint32_t dim);
bool containsRealPoint(const double* point, const rawbound_t* dbm, uint32_t dim);
uint32_t boundMagnitudeBits(const rawbound_t* dbm, uint32_t dim);

// ---- Relations and set operations ----
relation_t relateDbms(const rawbound_t* a, const rawbound_t* b, uint32_t dim);
bool isSubsetDbm(const rawbound_t* a, const rawbound_t* b, uint32_t dim);
void hullIntoDbm(rawbound_t* a, const rawbound_t* b, uint32_t dim);
bool intersectDbm(rawbound_t* a, const rawbound_t* b, uint32_t dim);
bool intersectRelaxedDbm(rawbound_t* out, const rawbound_t* a, const rawbound_t* b, uint32_t dim);
// Exact: whether two closed matrices have a common valuation.
bool dbmsIntersect(const rawbound_t* a, const rawbound_t* b, uint32_t dim);
// The quick pairwise test: false only when the two do not meet; true may still be wrong. For filters.
bool dbmsMayIntersect(const rawbound_t* a, const rawbound_t* b, uint32_t dim);
void swapClocksDbm(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j);

// ---- Constraining ----
bool constrainDbm(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, rawbound_t bound);
bool constrainTouched(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, rawbound_t bound,
                      uint32_t* touched);
bool constrainDbmMany(rawbound_t* dbm, uint32_t dim, const diffconstraint_t* constraints, uint32_t count);
bool constrainDbmIndexed(rawbound_t* dbm, uint32_t dim, const uint32_t* indexTable,
                         const diffconstraint_t* constraints, uint32_t count);
bool constrainClockEqualsDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value);

// ---- Array helpers ----
uint32_t anyEntryDiffers(const int32_t* data, size_t count, int32_t value);
bool intArraysEqual(const int32_t* a, const int32_t* b, size_t count);
void fillInts(int32_t* first, int32_t* last, int32_t value);

// ---- Delay and past ----
void futureDbm(rawbound_t* dbm, uint32_t dim);
void futureWithStoppedDbm(rawbound_t* dbm, uint32_t dim, const uint32_t* stopped);
void pastDbmFrom(rawbound_t* dbm, uint32_t dim, uint32_t firstClock);
void pastWithStoppedDbm(rawbound_t* dbm, uint32_t dim, const uint32_t* stopped);

// ---- Clock updates (k is never the reference clock) ----
void assignClockValueDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value);
void assignClockFromClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, uint32_t j);
void shiftClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value);
void assignClockPlusDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, uint32_t j, int32_t value);
void unconstrainClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k);
void freeUpperDbm(rawbound_t* dbm, uint32_t dim, uint32_t k);
void freeAllUpperDbm(rawbound_t* dbm, uint32_t dim);
void freeLowerDbm(rawbound_t* dbm, uint32_t dim, uint32_t k);
void freeAllLowerDbm(rawbound_t* dbm, uint32_t dim);

// ---- Strictness ----
void relaxAllDbm(rawbound_t* dbm, uint32_t dim);
void relaxLowerDbm(rawbound_t* dbm, uint32_t dim, uint32_t clock);
void relaxUpperDbm(rawbound_t* dbm, uint32_t dim, uint32_t clock);
bool strictLowerDbm(rawbound_t* dbm, uint32_t dim);
bool strictUpperDbm(rawbound_t* dbm, uint32_t dim);

// ---- Extrapolation (bounds are plain values per clock; NO_BOUND marks an irrelevant clock) ----
void extrapolateMaxBounds(rawbound_t* dbm, uint32_t dim, const int32_t* max);
void extrapolateMaxBoundsDiagonal(rawbound_t* dbm, uint32_t dim, const int32_t* max);
void extrapolateLUBounds(rawbound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper);
void extrapolateLUBoundsDiagonal(rawbound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper);

// ---- Resizing ----
// Column table entry for a clock the old matrix does not have.
inline constexpr uint32_t NEW_CLOCK = 0xffffffffu;
uint32_t computeResizeTables(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words,
                             uint32_t* indexTable, uint32_t* columns);
void resizeByTable(rawbound_t* dst, const rawbound_t* src, uint32_t newDim, uint32_t oldDim,
                   const uint32_t* columns);
uint32_t shrinkExpandDbm(const rawbound_t* src, rawbound_t* dst, uint32_t oldDim, const uint32_t* oldSet,
                         const uint32_t* newSet, uint32_t words, uint32_t* indexTable);

} // namespace dbm
