// Closure, constraining, relations and set operations on raw-bound matrices.
#include "zones/dbm.h"

#include <alloca.h>
#include <cassert>
#include <cstring>

#include "zones/bound_range.h"
#include "zones/dbm_stack.h"

namespace dbm {

// The code is the index into the table, so the order of the names is tied to the numbering; codes
// above 3 give "Error".
const char* relationName(uint32_t code) {
    static const char* const names[] = {"Different", "Superset", "Subset", "Equal"};
    return code <= 3 ? names[code] : "Error";
}

namespace {
// Sticky: once a bound has been lost it stays set through later operations until
// clearBoundRangeExceeded is called, so a caller can clear it, run several operations and ask
// once.
bool rangeExceeded = false;
// The loosest and tightest finite raw bounds whose sums stay exact: values within +-(2^30 - 2).
constexpr rawbound_t HIGHEST_FINITE = boundLE(INF_VALUE - 1);
constexpr rawbound_t LOWEST_FINITE = boundLT(-(INF_VALUE - 1));

inline rawbound_t sumOf(rawbound_t b, rawbound_t t) {
    // Unsigned, because b + INF may pass the signed range; such a sum is never used.
    return static_cast<rawbound_t>(static_cast<uint32_t>(b) + static_cast<uint32_t>(t) -
                                   static_cast<uint32_t>((b | t) & 1));
}

// For finite bounds b and t: b + t stays within the encodable range exactly when t lies within
// [LOWEST_FINITE - b + (b & 1), HIGHEST_FINITE - b + (b & 1)]; only one end can be passed, the one on b's
// side (t itself lies within the range). The sum is non-decreasing in t and the lowest t reaches
// LOWEST_FINITE itself, so clamping t there offers "< -(2^30 - 2)".
inline rawbound_t lowestAddend(rawbound_t b) {
    // For b = -9 (<= -5) this is LOWEST_FINITE + 10, and the sum -9 + (LOWEST_FINITE + 10) - 1 is
    // LOWEST_FINITE exactly.
    return LOWEST_FINITE - b + (b & 1);
}
inline rawbound_t highestAddend(rawbound_t b) {
    // For b = 7 (<= 3) this is HIGHEST_FINITE - 6, and the sum 7 + (HIGHEST_FINITE - 6) - 1 is
    // HIGHEST_FINITE exactly.
    return HIGHEST_FINITE - b + (b & 1);
}

// The sum b + t (both finite) as tightenRow offers it to an entry `current`; notes a lost exact bound.
inline rawbound_t offeredSum(rawbound_t b, rawbound_t t, rawbound_t current) {
    if (b < 0) {
        const rawbound_t lowest = lowestAddend(b);
        if (t >= lowest) return sumOf(b, t);
        // The clamped bound is looser than the true sum. It still holds for all points the exact
        // bound would admit, but precision is lost, so the flag is set.
        rangeExceeded = true;
        return LOWEST_FINITE;
    }
    if (t <= highestAddend(b)) return sumOf(b, t);
    // A sum past the top exceeds any finite entry, so it could not have tightened one and nothing
    // is lost. Only an entry that was INF misses a finite bound.
    if (current >= INF) rangeExceeded = true;
    return INF;
}
} // namespace

bool boundRangeExceeded() {
    return rangeExceeded;
}

// Shifts a finite raw bound by delta, given in raw units, where one unit of value counts 2. The
// sum is formed in 64 bits. Past the top it becomes INF, past the bottom LOWEST_FINITE; both are
// looser than the exact bound, and both set the flag.
int32_t movedBound(int32_t b, int64_t delta) {
    assert(isFinite(b));
    const int64_t moved = int64_t(b) + delta;
    if (moved > HIGHEST_FINITE) {
        rangeExceeded = true;
        return INF;
    }
    if (moved < LOWEST_FINITE) {
        rangeExceeded = true;
        return LOWEST_FINITE;
    }
    return static_cast<int32_t>(moved);
}

int32_t checkedSum(int32_t a, int32_t b) {
    assert(isFinite(a) && isFinite(b));
    // The correction makes the sum strict if either bound is: 7 (<= 3) and 4 (< 2) give 7 + (4 -
    // 1) = 10, which is < 5.
    return movedBound(a, int64_t(b) - ((a | b) & 1));
}
void clearBoundRangeExceeded() {
    rangeExceeded = false;
}

namespace {

// The least entry and the largest finite entry of a row that serves as `through` for many rows: with them
// one comparison per row tells whether every sum of that row stays within the range.
struct Addends {
    rawbound_t least, most;
};

Addends addendsOf(const rawbound_t* through, uint32_t dim) {
    // For a row without finite entries least stays INF and most stays LOWEST_FINITE, so the range
    // test in tightenRow passes and the exact loop runs.
    Addends a{INF, LOWEST_FINITE};
    for (uint32_t m = 0; m < dim; ++m) {
        const rawbound_t t = through[m];
        a.least = t < a.least ? t : a.least;
        // INF must not count as the largest addend, since it offers no sum. It is replaced by the
        // lowest value instead of being skipped, which keeps the loop free of branches.
        const rawbound_t finite = t < INF ? t : LOWEST_FINITE;
        a.most = finite > a.most ? finite : a.most;
    }
    return a;
}

// The row update when every sum fits. No branch per entry, so the compiler vectorises the loop: an
// infinite entry of `through` offers INF, which tightens nothing.
void tightenRowExact(rawbound_t* row, rawbound_t b, const rawbound_t* through, uint32_t dim) {
    for (uint32_t m = 0; m < dim; ++m) {
        const rawbound_t t = through[m];
        const rawbound_t offered = t < INF ? sumOf(b, t) : INF;
        row[m] = offered < row[m] ? offered : row[m];
    }
}

// The row update when some sum passes the encodable range: each sum as offeredSum gives it. Kept out of
// line, so that the common path stays small.
[[gnu::noinline]] void tightenRowPastRange(rawbound_t* row, rawbound_t b, const rawbound_t* through,
                                           uint32_t dim) {
    for (uint32_t m = 0; m < dim; ++m) {
        const rawbound_t t = through[m];
        if (t >= INF) continue;
        const rawbound_t offered = offeredSum(b, t, row[m]);
        row[m] = offered < row[m] ? offered : row[m];
    }
}

inline void tightenRow(rawbound_t* row, rawbound_t b, const rawbound_t* through, uint32_t dim,
                       Addends addends) {
    assert(isFinite(b));
    // A negative b can only push sums past the bottom and a non-negative one only past the top, so
    // one comparison with the matching extreme covers the whole row.
    if (b < 0 ? addends.least >= lowestAddend(b) : addends.most <= highestAddend(b))
        tightenRowExact(row, b, through, dim);
    else
        tightenRowPastRange(row, b, through, dim);
}

} // namespace

// Scans through for its extremes on each call. The closing functions below apply one row to many
// others and compute the extremes once instead.
void tightenRow(rawbound_t* row, rawbound_t b, const rawbound_t* through, uint32_t dim) {
    tightenRow(row, b, through, dim, addendsOf(through, dim));
}

// Shortest paths over all clocks: pass k allows k as an intermediate stop. It ends at the first
// negative cycle, with dbm[0] set to -1 by closeThroughClock and the remaining entries not closed.
bool closeDbm(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t k = 0; k < dim; ++k) {
        if (!closeThroughClock(dbm, dim, k)) return false;
    }
    return true;
}

// Restores closure when the matrix was closed before and the tightened entries have both clocks in
// touched. A newly shorter path must use such an entry, so passes through the touched clocks
// suffice.
bool closeTouched(rawbound_t* dbm, uint32_t dim, const uint32_t* touched) {
    if (dim < 2) return true;
    for (uint32_t k = 0; k < dim; ++k) {
        if (!hasClock(touched, k)) continue;
        const rawbound_t* rowK = dbm + k * dim; // row k does not change in its own pass
        const Addends addends = addendsOf(rowK, dim);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k) continue;
            rawbound_t* rowI = dbm + i * dim;
            if (rowI[k] < INF) tightenRow(rowI, rowI[k], rowK, dim, addends);
            // A diagonal entry below LE_ZERO (1) says that a clock is less than itself, so the
            // zone is empty. Unlike closeThroughClock, this function does not set dbm[0] to -1;
            // constrainArray does so itself.
            if (rowI[i] < 1) return false;
        }
    }
    return true;
}

// Restores closure after the single entry (i, j) was tightened in a closed matrix, in time
// quadratic in dim. The caller must already have ruled out a contradiction with (j, i), because
// nothing is reported here. With two clocks or fewer there is no third one to derive a bound for.
void closeAfterTighten(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j) {
    if (dim <= 2) return;
    const rawbound_t d = dbm[i * dim + j];
    assert(isFinite(d));
    const rawbound_t* rowJ = dbm + j * dim;
    // Row j stays as it is throughout, because a path from j through i back to j cannot be
    // negative once (j, i) has been checked. Its extremes therefore serve for all rows.
    const Addends addends = addendsOf(rowJ, dim);
    tightenRow(dbm + i * dim, d, rowJ, dim, addends);
    for (uint32_t r = 0; r < dim; ++r) {
        rawbound_t* rowR = dbm + r * dim;
        if (rowR[i] >= INF) continue;
        // The new way from r to j leads through i. With (r, i) at -1 (<= -1) and d at 5 (<= 2), it
        // offers -1 + 5 - 1 = 3, which is <= 1. If that does not improve (r, j), no entry of row r
        // can gain through j, as the matrix was closed.
        const rawbound_t v = offeredSum(rowR[i], d, rowR[j]);
        if (v < rowR[j]) {
            rowR[j] = v;
            tightenRow(rowR, v, rowJ, dim, addends);
        }
    }
}

// One pass of the closure, with k as the intermediate clock. Row k is skipped because a way from k
// through k gains nothing.
bool closeThroughClock(rawbound_t* dbm, uint32_t dim, uint32_t k) {
    const rawbound_t* rowK = dbm + k * dim;
    const Addends addends = addendsOf(rowK, dim);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        rawbound_t* rowI = dbm + i * dim;
        if (rowI[k] < INF) tightenRow(rowI, rowI[k], rowK, dim, addends);
        if (rowI[i] < 1) {
            // Puts the mark for emptiness on the first diagonal entry, where isEmptyDbm finds it.
            // The rows after i are left untouched.
            dbm[0] = -1;
            return false;
        }
    }
    return true;
}

// Closure that leaves out, as intermediate stops, the clocks with NO_BOUND in both arrays; a bound
// in one of them is enough to keep the pass. Emptiness is not tested, so the caller has to look at
// the diagonal.
void closeSkippingInactive(rawbound_t* dbm, uint32_t dim, const int32_t* first, const int32_t* second) {
    for (uint32_t k = 0; k < dim; ++k) {
        if (first[k] == NO_BOUND && second[k] == NO_BOUND) continue;
        const rawbound_t* rowK = dbm + k * dim;
        const Addends addends = addendsOf(rowK, dim);
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k) continue;
            rawbound_t* rowI = dbm + i * dim;
            if (rowI[k] < INF) tightenRow(rowI, rowI[k], rowK, dim, addends);
        }
    }
}

// Updates only the rows in the set rows, using only the clocks in through as intermediate stops.
// Row k is read as it stands, whether or not it is among the updated ones.
void closeRows(rawbound_t* dbm, uint32_t dim, const uint32_t* rows, const uint32_t* through) {
    for (uint32_t k = 0; k < dim; ++k) {
        if (!hasClock(through, k)) continue;
        const rawbound_t* rowK = dbm + k * dim;
        const Addends addends = addendsOf(rowK, dim);
        for (uint32_t w = 0; w < clockSetWords(dim); ++w) {
            // Visits the set bits from the lowest up, clearing one each time: binary 1010 in word
            // 1 gives clocks 33 and 35.
            for (uint32_t bits = rows[w]; bits != 0; bits &= bits - 1) {
                const uint32_t i = 32 * w + uint32_t(__builtin_ctz(bits));
                rawbound_t* rowI = dbm + i * dim;
                if (i != k && rowI[k] < INF) tightenRow(rowI, rowI[k], rowK, dim, addends);
            }
        }
    }
}

// Tests the triangle inequality for all triples: no entry may be looser than the sum of two finite
// entries leading the same way. Infinite entries offer no sum and are skipped.
bool isClosedDbm(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const rawbound_t bij = dbm[i * dim + j];
            if (bij >= INF) continue;
            for (uint32_t m = 0; m < dim; ++m) {
                const rawbound_t bjm = dbm[j * dim + m];
                if (bjm < INF && addFinite(bij, bjm) < dbm[i * dim + m]) return false;
            }
        }
    }
    return true;
}

void initDbm(rawbound_t* dbm, uint32_t dim) {
    if (dim == 0) return;
    // Row 0 bounds 0 - x_j, so LE_ZERO there says that no clock is negative. The other rows are
    // unbounded apart from their diagonal, which is written after the fill so that INF does not
    // overwrite it.
    fillInts(dbm, dbm + dim, LE_ZERO);
    fillInts(dbm + dim, dbm + dim * dim, INF);
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim + i] = LE_ZERO;
}

bool isInitDbm(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const rawbound_t expected = (i == 0 || i == j) ? LE_ZERO : INF;
            if (dbm[i * dim + j] != expected) return false;
        }
    }
    return true;
}

// Looks at the diagonal alone. It finds emptiness that closing or constraining has already
// recorded there, not a contradiction still hidden in a matrix that was never closed.
bool isEmptyDbm(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i)
        if (dbm[i * dim + i] < 1) return true;
    return false;
}

bool diagonalAtMostZero(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i)
        if (dbm[i * dim + i] > 1) return false;
    return true;
}

// Valid means closed, non-empty and without negative clocks: the last loop requires row 0, the
// bounds on -x_j, to be at most LE_ZERO (1).
bool isValidDbm(const rawbound_t* dbm, uint32_t dim) {
    if (!isClosedDbm(dbm, dim)) return false;
    for (uint32_t i = 0; i < dim; ++i)
        if (dbm[i * dim + i] < 1) return false;
    for (uint32_t j = 0; j < dim; ++j)
        if (dbm[j] > 1) return false;
    return true;
}

// Row 0 is enough for a valid matrix. A bound such as x_i - x_j < 0 together with -x_i <= 0 yields
// -x_j < 0, which closure has already put into row 0.
bool containsOriginDbm(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t j = 1; j < dim; ++j)
        if (dbm[j] < 1) return false;
    return true;
}

bool hasNoUpperBounds(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i)
        if (dbm[i * dim] < INF) return false;
    return true;
}

bool isFreeAllUpperDbm(const rawbound_t* dbm, uint32_t dim) {
    if (dim == 0) return true;
    // Of row 0 only the diagonal entry is compared, so the lower bounds of the clocks may be
    // anything.
    if (dbm[0] != LE_ZERO) return false;
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const rawbound_t expected = i == j ? LE_ZERO : INF;
            if (dbm[i * dim + j] != expected) return false;
        }
    }
    return true;
}

// Seeks an entry in columns 1 and up, off the diagonal, that differs from its row's bound in
// column 0. For row 0 this means that the lower bounds have to equal dbm[0].
uint32_t firstNotFreeLower(const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        const rawbound_t upper = dbm[i * dim];
        for (uint32_t j = 1; j < dim; ++j) {
            // Packs the pair into one word, so both indices must fit in 16 bits: (2, 3) gives 2 +
            // 3 * 65536 = 196610. As j is at least 1, a hit is never 0, which leaves 0 free to
            // mean none.
            if (j != i && dbm[i * dim + j] != upper) return i | (j << 16);
        }
    }
    return 0;
}

bool containsIntPoint(const int32_t* point, const rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // The tightest bound that admits the difference is the non-strict one: a difference of
            // 3 needs 7, so <= 3 (7) passes and < 3 (6) fails. The 64-bit arithmetic keeps far
            // apart coordinates from overflowing.
            const int64_t needed = 2 * (int64_t(point[i]) - int64_t(point[j])) + 1;
            if (int64_t(dbm[i * dim + j]) < needed) return false;
        }
    }
    return true;
}

bool containsRealPoint(const double* point, const rawbound_t* dbm, uint32_t dim) {
    constexpr double tolerance = 1e-14;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const rawbound_t b = dbm[i * dim + j];
            if (b >= INF) continue;
            const double c = double(b >> 1) + point[j];
            // Rounding is allowed for in both directions. A non-strict bound may be overshot by
            // less than the tolerance, while a strict one must be undershot by more than it, so a
            // point on a strict bound is rejected.
            if (isNonStrict(b) ? point[i] - c >= tolerance : c - point[i] <= tolerance) return false;
        }
    }
    return true;
}

uint32_t boundMagnitudeBits(const rawbound_t* dbm, uint32_t dim) {
    // Rounded down to an even number of entries. For odd dim this leaves out just the last one,
    // which is on the diagonal.
    const uint32_t count = 2 * ((dim * dim) / 2);
    uint32_t bits = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const rawbound_t b = dbm[k];
        if (b >= INF) continue;
        // The bits are merged, so only the position of the highest one is meaningful: 5 and 8 give
        // 13, which says that four bits suffice. A negative b counts as -(b + 1), so -9 adds 8.
        bits |= b >= 0 ? uint32_t(b) : uint32_t(-(b + 1));
    }
    return bits;
}

// Four entries at a time: the lanes remember whether some entry of a was above (or below) b's, and the
// walk stops once both have been seen.
relation_t relateDbms(const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    // Compares entry by entry, which reflects inclusion of the zones when both matrices are closed
    // and not empty. The same array, or one without clocks, counts as equal.
    if (dim < 2 || a == b) return EQUAL;
    using detail::anyLane;
    using detail::Lanes;
    using detail::loadLanes;
    // The entries between the first and the last diagonal entry.
    const uint32_t end = dim * dim - 1;
    Lanes above{}, below{};
    uint32_t k = 1;
    for (; k + 4 <= end; k += 4) {
        const Lanes x = loadLanes(a + k), y = loadLanes(b + k);
        above |= x > y;
        below |= x < y;
        if (anyLane(above) && anyLane(below)) return DIFFERENT;
    }
    bool larger = anyLane(above), smaller = anyLane(below);
    // Up to three entries remain. For dim 3 the entries are 1 to 7: the lanes take 1 to 4 and this
    // loop takes 5 to 7.
    for (; k < end; ++k) {
        larger |= a[k] > b[k];
        smaller |= a[k] < b[k];
    }
    if (larger) return smaller ? DIFFERENT : SUPERSET;
    return smaller ? SUBSET : EQUAL;
}

// For a closed, non-empty a, inclusion holds exactly when no entry of a is looser than that of b.
// The first and last diagonal entries are left out.
bool isSubsetDbm(const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    if (dim < 2 || a == b) return true;
    const uint32_t last = dim * dim - 2;
    for (uint32_t k = 1; k <= last; ++k)
        if (a[k] > b[k]) return false;
    return true;
}

// Takes the looser bound for each pair, which gives the smallest zone around both. The entrywise
// maximum of two closed matrices is closed again, so no closing step follows.
void hullIntoDbm(rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    if (dim < 2) return;
    const uint32_t last = dim * dim - 2;
    for (uint32_t k = 1; k <= last; ++k)
        if (b[k] > a[k]) a[k] = b[k];
}

// Narrows a, which must be closed, to its common part with b. The changes are counted so that the
// cheapest sufficient closing step can be chosen. When it returns false, a is only partly updated.
bool intersectDbm(rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    if (dim <= 1) return true;
    KAVREL_STACK_CLOCKSET(touched, dim);
    uint32_t changes = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const rawbound_t bij = b[i * dim + j];
            if (bij < a[i * dim + j]) {
                a[i * dim + j] = bij;
                // Catches two bounds that exclude each other directly, before any closing. If b
                // tightens (j, i) later in the walk, the same test runs then against the new (i,
                // j), so the pair is not missed.
                if (a[j * dim + i] <= contradiction(bij)) {
                    a[0] = -1;
                    return false;
                }
                addClock(touched, i);
                addClock(touched, j);
                ++changes;
                lastI = i;
                lastJ = j;
            }
        }
    }
    // One change is handled by the quadratic update, which cannot fail after the test above.
    // Several changes may contradict each other along a longer path, so the closing step has the
    // last word.
    if (changes >= 2) return closeTouched(a, dim, touched);
    if (changes == 1 && dim != 2) closeAfterTighten(a, dim, lastI, lastJ);
    return true;
}

// Like intersectDbm, but the result goes to out and both operands pass through relaxBound before
// they are compared.
bool intersectRelaxedDbm(rawbound_t* out, const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    KAVREL_STACK_CLOCKSET(touched, dim);
    uint32_t changes = 0, lastI = 0, lastJ = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            rawbound_t current = relaxBound(a[i * dim + j]);
            out[i * dim + j] = current;
            const rawbound_t e = relaxBound(b[i * dim + j]);
            if (e < current) {
                out[i * dim + j] = e;
                // Reads (j, i) from a instead of out, because for j > i that row of out has not
                // been written yet.
                if (relaxBound(a[j * dim + i]) < contradiction(e)) {
                    out[0] = -1;
                    return false;
                }
                addClock(touched, i);
                addClock(touched, j);
                ++changes;
                lastI = i;
                lastJ = j;
            }
        }
    }
    if (changes == 1 && dim > 2)
        closeAfterTighten(out, dim, lastI, lastJ);
    else if (changes >= 2 && dim != 1)
        return closeTouched(out, dim, touched);
    return true;
}

// Tests each pair of clocks in one matrix against the opposite bound in the other. A false is
// final; a true only means that no single pair rules out a common point, which dbmsIntersect
// follows up.
bool dbmsMayIntersect(const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    if (dim < 2) return true;
    for (uint32_t i = 1; i < dim; ++i) {
        for (uint32_t c = 0; c < i; ++c) {
            const rawbound_t aic = a[i * dim + c], bic = b[i * dim + c];
            if (aic < INF && b[c * dim + i] <= contradiction(aic)) return false;
            if (bic < INF && a[c * dim + i] <= contradiction(bic)) return false;
        }
    }
    return true;
}

bool dbmsIntersect(const rawbound_t* a, const rawbound_t* b, uint32_t dim) {
    if (!dbmsMayIntersect(a, b, dim)) return false;
    if (dim < 3) return true; // one clock: the pairwise test is exact
    // A contradiction may need a path through several clocks: intersect and close to be sure.
    detail::WordBuffer scratch(size_t(dim) * dim);
    // intersectDbm overwrites its first operand, so it works on a copy and a stays intact.
    auto* m = reinterpret_cast<rawbound_t*>(scratch.data());
    std::memcpy(m, a, size_t(dim) * dim * sizeof(rawbound_t));
    return intersectDbm(m, b, dim);
}

// Exchanges the two columns and then the two rows, so diagonal entries land on the diagonal again
// and a closed matrix stays closed.
void swapClocksDbm(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j) {
    if (i == j) return;
    for (uint32_t r = 0; r < dim; ++r) {
        rawbound_t* row = dbm + r * dim;
        const rawbound_t t = row[i];
        row[i] = row[j];
        row[j] = t;
    }
    rawbound_t* rowI = dbm + i * dim;
    rawbound_t* rowJ = dbm + j * dim;
    for (uint32_t c = 0; c < dim; ++c) {
        const rawbound_t t = rowI[c];
        rowI[c] = rowJ[c];
        rowJ[c] = t;
    }
}

// Adds x_i - x_j <= or < bound to a closed matrix and closes it again. A bound no tighter than the
// present entry changes nothing.
bool constrainDbm(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, rawbound_t bound) {
    assert(i < dim && j < dim);
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    // In a closed matrix (j, i) is already the shortest way back, so this one comparison finds any
    // contradiction the new bound can cause.
    if (dbm[j * dim + i] <= contradiction(bound)) {
        dbm[0] = -1;
        return false;
    }
    if (dim > 2) closeAfterTighten(dbm, dim, i, j);
    return true;
}

// The same as constrainDbm with the closing step postponed: the caller collects clocks in touched
// over several calls and then runs closeTouched. Until then the matrix is not closed, and a true
// result does not yet prove the zone non-empty. On false, dbm[0] is not marked.
bool constrainTouched(rawbound_t* dbm, uint32_t dim, uint32_t i, uint32_t j, rawbound_t bound,
                      uint32_t* touched) {
    assert(i < dim && j < dim);
    if (bound >= dbm[i * dim + j]) return true;
    dbm[i * dim + j] = bound;
    if (dbm[j * dim + i] <= contradiction(bound)) return false;
    addClock(touched, i);
    addClock(touched, j);
    return true;
}

namespace {

template <class MapIndex>
bool constrainArray(rawbound_t* dbm, uint32_t dim, const diffconstraint_t* constraints, uint32_t count,
                    MapIndex map) {
    // Applies all constraints first and closes once at the end, which saves a closing step per
    // constraint. The matrix must be closed on entry. map turns the clock numbers of a constraint
    // into matrix indices.
    if (count == 0) return true;
    KAVREL_STACK_CLOCKSET(touched, dim);
    uint32_t changes = 0, lastI = 0, lastJ = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t i = map(constraints[c].i), j = map(constraints[c].j);
        assert(i < dim && j < dim);
        const rawbound_t bound = constraints[c].bound;
        if (bound < dbm[i * dim + j]) {
            dbm[i * dim + j] = bound;
            if (dbm[j * dim + i] <= contradiction(bound)) {
                dbm[0] = -1;
                return false;
            }
            addClock(touched, i);
            addClock(touched, j);
            ++changes;
            lastI = i;
            lastJ = j;
        }
    }
    if (changes == 0) return true;
    if (changes == 1) {
        if (dim > 2) closeAfterTighten(dbm, dim, lastI, lastJ);
        return true;
    }
    // Contradictions that need more than one pair of clocks show up only here. closeTouched leaves
    // dbm[0] alone, so the mark is set for it.
    if (dim > 1 && !closeTouched(dbm, dim, touched)) {
        dbm[0] = -1;
        return false;
    }
    return true;
}

} // namespace

bool constrainDbmMany(rawbound_t* dbm, uint32_t dim, const diffconstraint_t* constraints, uint32_t count) {
    return constrainArray(dbm, dim, constraints, count, [](uint32_t x) { return x; });
}

bool constrainDbmIndexed(rawbound_t* dbm, uint32_t dim, const uint32_t* indexTable,
                         const diffconstraint_t* constraints, uint32_t count) {
    // Looks both clocks of a constraint up in indexTable; the entries found must be below dim.
    return constrainArray(dbm, dim, constraints, count, [indexTable](uint32_t x) { return indexTable[x]; });
}

// Restricts the zone to x_k = value by tightening the entries (k, 0) and (0, k) of a closed
// matrix. The lower bound x_k >= value is stored as 0 - x_k <= -value.
bool constrainClockEqualsDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value) {
    assert(k > 0 && k < dim);
    const rawbound_t up = boundLE(value);
    const rawbound_t low = boundLE(-value);
    rawbound_t& upper = dbm[k * dim];
    rawbound_t& lower = dbm[k];
    bool lowerDone = false;
    if (up < upper) {
        upper = up;
        if (lower <= contradiction(up)) goto empty;
        lowerDone = lower <= low;
    } else if (lower <= low) {
        return true;
    }
    if (!lowerDone) {
        lower = low;
        // Example: for value 5 and a zone with x_k <= 4, the upper bound stays, the lower bound
        // becomes x_k >= 5, and this test finds that the two exclude each other.
        if (upper <= contradiction(low)) goto empty;
    }
    // The changed entries join clocks 0 and k only, so passes through these two restore closure.
    return closeThroughClock(dbm, dim, 0) && closeThroughClock(dbm, dim, k);
empty:
    dbm[0] = -1;
    dbm[k * dim + k] = -1;
    return false;
}

uint32_t anyEntryDiffers(const int32_t* data, size_t count, int32_t value) {
    uint32_t acc = 0;
    // Differences are gathered without an early exit, which keeps the loop simple to vectorise.
    // The result is non-zero when some entry differs from value, and 0 for an empty array.
    for (size_t k = 0; k < count; ++k) acc |= uint32_t(data[k] ^ value);
    return acc;
}

bool intArraysEqual(const int32_t* a, const int32_t* b, size_t count) {
    // Two null pointers count as equal whatever the count, while a single null is unequal even for
    // a count of 0.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return count == 0 || std::memcmp(a, b, count * sizeof(int32_t)) == 0;
}

void fillInts(int32_t* first, int32_t* last, int32_t value) {
    for (; first < last; ++first) *first = value;
}

} // namespace dbm
