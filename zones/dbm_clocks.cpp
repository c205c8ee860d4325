// Delay, past, clock updates, strictness, extrapolation and resizing on raw-bound matrices. The updates and
// delays keep a closed matrix closed by construction, so none of them runs a closure.
#include <alloca.h>
#include <cassert>
#include <cstring>

#include "zones/bound_range.h"
#include "zones/dbm.h"
#include "zones/dbm_stack.h"

namespace dbm {

void futureDbm(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i) dbm[i * dim] = INF;
}

void futureWithStoppedDbm(rawbound_t* dbm, uint32_t dim, const uint32_t* stopped) {
    for (uint32_t i = 1; i < dim; ++i) {
        if (hasClock(stopped, i)) {
            // Running clocks move away from a stopped one.
            for (uint32_t j = 1; j < dim; ++j)
                if (j != i && !hasClock(stopped, j)) dbm[j * dim + i] = INF;
        } else {
            dbm[i * dim] = INF;
        }
    }
}

void pastDbmFrom(rawbound_t* dbm, uint32_t dim, uint32_t firstClock) {
    for (uint32_t j = firstClock; j < dim; ++j) {
        if (dbm[j] >= 1) continue;
        dbm[j] = LE_ZERO;
        for (uint32_t k = 1; k < dim; ++k)
            if (dbm[k] < INF && dbm[k * dim + j] < dbm[j]) dbm[j] = dbm[k * dim + j];
    }
}

void pastWithStoppedDbm(rawbound_t* dbm, uint32_t dim, const uint32_t* stopped) {
    for (uint32_t i = 1; i < dim; ++i)
        if (!hasClock(stopped, i) && dbm[i] < 1) dbm[i] = LE_ZERO;
    for (uint32_t i = 1; i < dim; ++i) {
        if (hasClock(stopped, i)) continue;
        for (uint32_t j = 1; j < dim; ++j) {
            if (hasClock(stopped, j)) continue;
            const rawbound_t toJ = dbm[j], ji = dbm[j * dim + i];
            if (toJ < INF && ji < INF) {
                // Compared exactly: a sum past the range above never tightens, and one below is noted.
                if (exactSum(toJ, ji) < dbm[i]) dbm[i] = checkedSum(toJ, ji);
            }
        }
        if (dbm[i] >= INF) continue;
        for (uint32_t j = 1; j < dim; ++j)
            if (hasClock(stopped, j))
                dbm[j * dim + i] = dbm[j * dim] < INF ? checkedSum(dbm[j * dim], dbm[i]) : INF;
    }
}

void assignClockValueDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value) {
    assert(k > 0 && k < dim);
    rawbound_t* rowK = dbm + k * dim;
    rowK[0] = boundLE(value);
    dbm[k] = boundLE(-value);
    for (uint32_t i = 1; i < dim; ++i) {
        rowK[i] = addBounds(dbm[i], rowK[0]);
        dbm[i * dim + k] = addBounds(dbm[i * dim], dbm[k]);
    }
}

void assignClockFromClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, uint32_t j) {
    assert(k > 0 && k < dim && j < dim);
    if (k == j) return;
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        dbm[k * dim + i] = dbm[j * dim + i];
        dbm[i * dim + k] = dbm[i * dim + j];
    }
}

void shiftClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, int32_t value) {
    assert(k > 0 && k < dim);
    if (value == 0) return;
    const int64_t delta = 2 * int64_t(value);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        if (dbm[k * dim + i] < INF) dbm[k * dim + i] = movedBound(dbm[k * dim + i], delta);
        if (dbm[i * dim + k] < INF) dbm[i * dim + k] = movedBound(dbm[i * dim + k], -delta);
    }
}

void assignClockPlusDbm(rawbound_t* dbm, uint32_t dim, uint32_t k, uint32_t j, int32_t value) {
    assert(k > 0 && k < dim && j < dim);
    if (k == j) return shiftClockDbm(dbm, dim, k, value);
    if (value == 0) return assignClockFromClockDbm(dbm, dim, k, j);
    const int64_t delta = 2 * int64_t(value);
    for (uint32_t i = 0; i < dim; ++i) {
        if (i == k) continue;
        const rawbound_t ji = dbm[j * dim + i], ij = dbm[i * dim + j];
        dbm[k * dim + i] = ji < INF ? movedBound(ji, delta) : INF;
        dbm[i * dim + k] = ij < INF ? movedBound(ij, -delta) : INF;
    }
    dbm[k * dim + k] = LE_ZERO;
}

void unconstrainClockDbm(rawbound_t* dbm, uint32_t dim, uint32_t k) {
    assert(k > 0 && k < dim);
    for (uint32_t j = 0; j < dim; ++j) {
        if (j == k) continue;
        dbm[k * dim + j] = INF;
        dbm[j * dim + k] = dbm[j * dim];
    }
}

void freeUpperDbm(rawbound_t* dbm, uint32_t dim, uint32_t k) {
    for (uint32_t i = 0; i < dim; ++i)
        if (i != k) dbm[k * dim + i] = INF;
}

void freeAllUpperDbm(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t i = 1; i < dim; ++i) {
        fillInts(dbm + i * dim, dbm + (i + 1) * dim, INF);
        dbm[i * dim + i] = LE_ZERO;
    }
}

void freeLowerDbm(rawbound_t* dbm, uint32_t dim, uint32_t k) {
    for (uint32_t i = 0; i < dim; ++i)
        if (i != k) dbm[i * dim + k] = dbm[i * dim];
}

void freeAllLowerDbm(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t j = 0; j < dim; ++j) {
        const rawbound_t upper = dbm[j * dim];
        for (uint32_t m = 1; m < dim; ++m)
            if (m != j) dbm[j * dim + m] = upper;
    }
}

void relaxAllDbm(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t k = 1; k < dim * dim; ++k) dbm[k] = relaxBound(dbm[k]);
}

void relaxLowerDbm(rawbound_t* dbm, uint32_t dim, uint32_t clock) {
    const uint32_t c = clock;
    for (uint32_t j = 0; j < dim; ++j) {
        rawbound_t& jc = dbm[j * dim + c];
        if (jc >= INF || isNonStrict(jc)) continue;
        jc |= 1;
        for (uint32_t k = 0; k < dim; ++k) {
            const rawbound_t jk = dbm[j * dim + k], kc = dbm[k * dim + c];
            if (jk < INF && kc < INF) {
                const rawbound_t path = jk + (kc | 1) - 1;
                if (path < jc) {
                    jc = path;
                    break;
                }
            }
        }
    }
}

void relaxUpperDbm(rawbound_t* dbm, uint32_t dim, uint32_t clock) {
    const uint32_t c = clock;
    for (uint32_t j = 0; j < dim; ++j) {
        rawbound_t& cj = dbm[c * dim + j];
        if (cj >= INF || isNonStrict(cj)) continue;
        cj |= 1;
        for (uint32_t k = 0; k < dim; ++k) {
            const rawbound_t ck = dbm[c * dim + k], kj = dbm[k * dim + j];
            if (ck < INF && kj < INF) {
                const rawbound_t path = (ck | 1) + kj - 1;
                if (path < cj) {
                    cj = path;
                    break;
                }
            }
        }
    }
}

namespace {

// Makes the non-strict bounds at entries (row(i), col(i)) strict for clocks 1..dim-1 and re-closes.
template <bool Lower> bool strictBounds(rawbound_t* dbm, uint32_t dim) {
    if (dim <= 1) return true;
    KAVREL_STACK_CLOCKSET(touched, dim);
    uint32_t changes = 0, last = 0;
    for (uint32_t i = 1; i < dim; ++i) {
        rawbound_t& entry = Lower ? dbm[i] : dbm[i * dim];
        const rawbound_t opposite = Lower ? dbm[i * dim] : dbm[i];
        if (entry >= INF || isStrict(entry)) continue;
        entry &= ~1;
        if (opposite <= contradiction(entry)) {
            dbm[0] = -1;
            return false;
        }
        addClock(touched, i);
        ++changes;
        last = i;
    }
    if (changes >= 2) {
        addClock(touched, 0);
        if (!closeTouched(dbm, dim, touched)) {
            dbm[0] = -1;
            return false;
        }
        return true;
    }
    if (changes == 1 && dim != 2) {
        if (Lower)
            closeAfterTighten(dbm, dim, 0, last);
        else
            closeAfterTighten(dbm, dim, last, 0);
    }
    return true;
}

// Lowered lower bound of a clock whose extrapolation bound is b: x > b, or x >= 0 for a negative b.
constexpr rawbound_t loweredBound(int32_t b) {
    return b >= 0 ? boundLT(-b) : LE_ZERO;
}
constexpr bool isRealBound(int32_t b) {
    return b >= MIN_REAL_BOUND;
}

// Extra_M and Extra_LU: `upper` bounds the lower bounds (row 0 and the column tests), `lower` the rows.
void extrapolateRowsAndColumns(rawbound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper) {
    if (dim < 2) return;
    bool changed = false;
    for (uint32_t i = 1; i < dim; ++i) {
        if ((dbm[i] >> 1) < -int64_t(upper[i])) {
            dbm[i] = loweredBound(upper[i]);
            changed |= isRealBound(upper[i]);
        }
    }
    for (uint32_t i = 1; i < dim; ++i) {
        rawbound_t* row = dbm + i * dim;
        for (uint32_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (upper[j] == NO_BOUND) {
                row[j] = row[0];
                continue;
            }
            const int32_t v = row[j] >> 1;
            if (lower[i] < v && row[j] < INF) {
                row[j] = INF;
                changed |= isRealBound(lower[i]);
            } else if (v < -int64_t(upper[j])) {
                row[j] = boundLT(-upper[j]);
                changed = true;
            }
        }
    }
    if (changed) closeSkippingInactive(dbm, dim, lower, upper);
}

} // namespace

bool strictLowerDbm(rawbound_t* dbm, uint32_t dim) {
    return strictBounds<true>(dbm, dim);
}
bool strictUpperDbm(rawbound_t* dbm, uint32_t dim) {
    return strictBounds<false>(dbm, dim);
}

void extrapolateMaxBounds(rawbound_t* dbm, uint32_t dim, const int32_t* max) {
    extrapolateRowsAndColumns(dbm, dim, max, max);
}

void extrapolateLUBounds(rawbound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper) {
    extrapolateRowsAndColumns(dbm, dim, lower, upper);
}

// The diagonal extrapolations only loosen entries. An entry that is loosened to infinity in a row that
// becomes wholly infinite, and a lowered lower bound whose column becomes infinite below row 0, stay as
// they are under the closure (no path leaves such a row, and no path but the one through row 0 enters
// such a column). Every other loosened entry marks its row; the closure then updates only the marked
// rows, through the clocks that have bounds and whose rows and columns are not of those kinds.
void extrapolateMaxBoundsDiagonal(rawbound_t* dbm, uint32_t dim, const int32_t* max) {
    if (dim < 2) return;
    KAVREL_STACK_CLOCKSET(rows, dim);
    KAVREL_STACK_CLOCKSET(through, dim);
    bool changed = false;
    for (uint32_t k = 0; k < dim; ++k)
        if (max[k] != NO_BOUND) addClock(through, k);
    for (uint32_t i = 1; i < dim; ++i) {
        rawbound_t* row = dbm + i * dim;
        if ((dbm[i] >> 1) < -int64_t(max[i])) {
            row[0] = INF;
            dbm[i] = loweredBound(max[i]);
            through[i / 32] &= ~(1u << (i % 32));
            // With x_i >= 0 left as its only bound, x_j - x_i is bounded as x_j is: the closure through
            // clock 0 would give x_j's bound back, so it is written at once and a clock that was free
            // already (the usual case of a clock that its location ignores) costs no closure.
            const bool onlyNonNegative = dbm[i] == LE_ZERO;
            for (uint32_t j = 1; j < dim; ++j) {
                if (j == i) continue;
                row[j] = INF;
                const rawbound_t loosened = onlyNonNegative ? dbm[j * dim] : INF;
                if (dbm[j * dim + i] != loosened) {
                    addClock(rows, j);
                    changed = true;
                }
                dbm[j * dim + i] = loosened;
            }
        } else {
            for (uint32_t j = 0; j < dim; ++j) {
                if (j != i && row[j] < INF && max[i] < (row[j] >> 1)) {
                    row[j] = INF;
                    addClock(rows, i);
                    changed = true;
                }
            }
        }
    }
    if (changed) closeRows(dbm, dim, rows, through);
}

namespace {
// Sets to infinity the finite entries of a row above `bound` and those of the columns in `mask` (-1 for a
// column, 0 otherwise), four at a time; answers whether any changed.
bool loosenRow(rawbound_t* row, uint32_t dim, int32_t bound, const int32_t* mask) {
    using detail::Lanes;
    Lanes any{};
    uint32_t j = 0;
    for (; j + 4 <= dim; j += 4) {
        const Lanes v = detail::loadLanes(row + j), m = detail::loadLanes(mask + j);
        const Lanes loosen = (v < INF) & (((v >> 1) > bound) | m);
        detail::storeLanes(row + j, (v & ~loosen) | (loosen & INF));
        any |= loosen;
    }
    bool changed = detail::anyLane(any);
    for (; j < dim; ++j) {
        const rawbound_t v = row[j];
        if (v < INF && (bound < (v >> 1) || mask[j] != 0)) {
            row[j] = INF;
            changed = true;
        }
    }
    return changed;
}
} // namespace

void extrapolateLUBoundsDiagonal(rawbound_t* dbm, uint32_t dim, const int32_t* lower, const int32_t* upper) {
    if (dim < 2) return;
    KAVREL_STACK_CLOCKSET(rows, dim);
    KAVREL_STACK_CLOCKSET(through, dim);
    // Columns of clocks above their upper bound lose every entry below row 0; as a mask, so that the rows are
    // tested several entries at a time.
    auto* aboveUpper = static_cast<int32_t*>(alloca(dim * sizeof(int32_t)));
    bool anyAbove = false;
    for (uint32_t j = 0; j < dim; ++j) {
        aboveUpper[j] = 0;
        if ((dbm[j] >> 1) < -int64_t(upper[j])) {
            aboveUpper[j] = -1;
            anyAbove = true;
        } else if (lower[j] != NO_BOUND || upper[j] != NO_BOUND) {
            addClock(through, j);
        }
    }
    bool changed = false;
    // Only rows 1.. change in this loop, so row 0 still holds its original values.
    for (uint32_t i = 1; i < dim; ++i) {
        rawbound_t* row = dbm + i * dim;
        if ((dbm[i] >> 1) < -int64_t(lower[i])) {
            fillInts(row, row + dim, INF);
            row[i] = LE_ZERO;
            through[i / 32] &= ~(1u << (i % 32));
            continue;
        }
        // Entries above the row's bound (the diagonal never is: its value is 0 and the bound is not
        // negative here), and entries of columns above their upper bound but the diagonal.
        const int32_t saved = aboveUpper[i];
        aboveUpper[i] = 0;
        if (loosenRow(row, dim, lower[i], aboveUpper)) {
            addClock(rows, i);
            changed = true;
        }
        aboveUpper[i] = saved;
    }
    if (anyAbove)
        for (uint32_t j = 1; j < dim; ++j)
            if (aboveUpper[j] != 0) dbm[j] = loweredBound(upper[j]);
    if (changed) closeRows(dbm, dim, rows, through);
}

uint32_t computeResizeTables(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words,
                             uint32_t* indexTable, uint32_t* columns) {
    uint32_t j = 0, s = 0;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t oldBits = oldSet[w], newBits = newSet[w];
        for (uint32_t p = 0; (oldBits | newBits) != 0; ++p, oldBits >>= 1, newBits >>= 1) {
            if (newBits & 1) {
                indexTable[32 * w + p] = j;
                columns[j] = (oldBits & 1) ? s : NEW_CLOCK;
                ++j;
            }
            if (oldBits & 1) ++s;
        }
    }
    return j;
}

void resizeByTable(rawbound_t* dst, const rawbound_t* src, uint32_t newDim, uint32_t oldDim,
                   const uint32_t* columns) {
    dst[0] = LE_ZERO;
    if (newDim <= 1) return;
    for (uint32_t i = 1; i < newDim; ++i) dst[i] = columns[i] == NEW_CLOCK ? LE_ZERO : src[columns[i]];
    for (uint32_t j = 1; j < newDim; ++j) {
        rawbound_t* row = dst + j * newDim;
        const uint32_t o = columns[j];
        if (o == NEW_CLOCK) {
            fillInts(row, row + newDim, INF);
        } else {
            const rawbound_t* oldRow = src + o * oldDim;
            const rawbound_t upper = oldRow[0];
            row[0] = upper;
            for (uint32_t m = 1; m < newDim; ++m)
                row[m] = columns[m] == NEW_CLOCK ? upper : oldRow[columns[m]];
        }
    }
    for (uint32_t j = 1; j < newDim; ++j) dst[j * newDim + j] = LE_ZERO;
}

uint32_t shrinkExpandDbm(const rawbound_t* src, rawbound_t* dst, uint32_t oldDim, const uint32_t* oldSet,
                         const uint32_t* newSet, uint32_t words, uint32_t* indexTable) {
    uint32_t* columns = static_cast<uint32_t*>(alloca((32 * words + 1) * sizeof(uint32_t)));
    const uint32_t newDim = computeResizeTables(oldSet, newSet, words, indexTable, columns);
    resizeByTable(dst, src, newDim, oldDim, columns);
    return newDim;
}

} // namespace dbm
