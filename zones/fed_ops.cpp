// Zone operations lifted to federations, tests against points and constraints, delays of clock valuations,
// clock remapping and direct access to the element list.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/exceptions.h"
#include "zones/fed.h"
#include "zones/fed_internal.h"
#include "zones/fed_valuation.h"

namespace dbm {

using namespace fedimpl;

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}

// Runs step on every element's handle in list order, unlinks each element whose handle the step
// left without a matrix, and returns whether anything remains. Most operations below are one call
// of this, so an operation that empties some DBMs leaves no empty handles behind. makeWritable
// comes first because handles and links are changed in place.
template <class Step> bool fed_t::applyToEach(Step step) {
    fedbody_t* body = makeWritable();
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body->head; l;) {
        step(l->dbm);
        // After a removal prev stays where it is, since it is now the predecessor of the element
        // that moved up. Only a surviving element becomes prev.
        if (!hasBody(l->dbm)) {
            l = removeAfter(*body, prev, l);
            continue;
        }
        prev = l;
        l = l->next;
    }
    return body->count > 0;
}

// ---------------------------------------------------------------------------------------------------------
// Constraining

bool fed_t::constrainClockEquals(uint32_t clock, int32_t value) {
    return applyToEach([&](dbmref_t& d) { d.constrainClockEquals(clock, value); });
}

bool fed_t::constrainDiff(uint32_t i, uint32_t j, rawbound_t bound) {
    return applyToEach([&](dbmref_t& d) { d.constrain(i, j, bound); });
}

bool fed_t::constrainAll(const diffconstraint_t* constraints, uint32_t count) {
    // A single constraint takes the one-constraint path. A count of 0 goes on to the list form, so
    // constraints[0] is not read then.
    if (count == 1) return constrainDiff(constraints[0].i, constraints[0].j, constraints[0].bound);
    return applyToEach([&](dbmref_t& d) { d.constrainAll(constraints, count); });
}

// The constraints name clocks by positions in table, and table gives the index each has in this
// federation. With table[2] = 5, a constraint on i = 2 acts on clock 5.
bool fed_t::constrainAllMapped(const uint32_t* table, const diffconstraint_t* constraints, uint32_t count) {
    if (count == 1)
        return constrainDiff(table[constraints[0].i], table[constraints[0].j], constraints[0].bound);
    return applyToEach([&](dbmref_t& d) { d.constrainAllIndexed(table, constraints, count); });
}

bool fed_t::constrainAllMapped(const uint32_t* table, const std::vector<diffconstraint_t>& constraints) {
    return constrainAllMapped(table, constraints.data(), uint32_t(constraints.size()));
}

// ---------------------------------------------------------------------------------------------------------
// Delay, past, updates, freeing

void fed_t::future() {
    applyToEach([](dbmref_t& d) { d.future(); });
}

void fed_t::futureWithStopped(const uint32_t* stopped) {
    // A null set means that no clock is stopped, which is the plain delay.
    if (stopped == nullptr) return future();
    applyToEach([&](dbmref_t& d) { d.futureWithStopped(stopped); });
}

void fed_t::past() {
    applyToEach([](dbmref_t& d) { d.past(); });
}

void fed_t::pastWithStopped(const uint32_t* stopped) {
    if (stopped == nullptr) return past();
    applyToEach([&](dbmref_t& d) { d.pastWithStopped(stopped); });
}

void fed_t::assignClockValue(uint32_t clock, int32_t value) {
    applyToEach([&](dbmref_t& d) { d.assignClockValue(clock, value); });
}

void fed_t::assignClockFromClock(uint32_t clock, uint32_t from) {
    // Assigning a clock to itself changes nothing, so the body is not even made writable.
    if (clock == from) return;
    applyToEach([&](dbmref_t& d) { d.assignClockFromClock(clock, from); });
}

void fed_t::shiftClock(uint32_t clock, int32_t value) {
    if (value == 0) return;
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) { shiftClockDbm(writable(d), n, clock, value); });
}

// Computes clock := from + value. The zero test has to come first: with value 0 and clock == from
// the call ends in assignClockFromClock, which returns at once. The general step therefore sees
// only distinct clocks and a nonzero value.
void fed_t::assignClockPlus(uint32_t clock, uint32_t from, int32_t value) {
    if (value == 0) return assignClockFromClock(clock, from);
    if (clock == from) return shiftClock(clock, value);
    applyToEach([&](dbmref_t& d) { d.assignClockPlus(clock, from, value); });
}

void fed_t::unconstrainClock(uint32_t clock) {
    applyToEach([&](dbmref_t& d) { d.unconstrainClock(clock); });
}

void fed_t::freeUpper(uint32_t clock) {
    applyToEach([&](dbmref_t& d) { d.freeUpper(clock); });
}

void fed_t::freeLower(uint32_t clock) {
    applyToEach([&](dbmref_t& d) { d.freeLower(clock); });
}

void fed_t::freeAllUpper() {
    applyToEach([](dbmref_t& d) { d.freeAllUpper(); });
}

void fed_t::freeAllLower() {
    applyToEach([](dbmref_t& d) { d.freeAllLower(); });
}

// ---------------------------------------------------------------------------------------------------------
// Weakening, strictness, extrapolation

void fed_t::weakenLowerBounds(uint32_t clock) {
    applyToEach([&](dbmref_t& d) { d.relaxLower(clock); });
}

void fed_t::weakenUpperBounds(uint32_t clock) {
    applyToEach([&](dbmref_t& d) { d.relaxUpper(clock); });
}

void fed_t::weakenAllBounds() {
    applyToEach([](dbmref_t& d) { d.relaxAll(); });
}

// Moves each finite upper bound v of a clock to the strict bound v + 1. A raw bound holds twice
// the value, plus 1 when non-strict: x <= 5 is 11 and x < 5 is 10, and (m | 1) + 1 turns both into
// 12, which is x < 6. Infinite bounds are left alone, and so are the lower bounds in row 0.
void fed_t::raiseUpperBounds() {
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) {
        rawbound_t* m = writable(d);
        for (uint32_t i = 1; i < n; ++i)
            if (m[i * n] < INF) m[i * n] = (m[i * n] | 1) + 1;
        closeDbm(m, n);
    });
}

// Making bounds strict can empty a DBM, so unlike the weakening methods this one reports whether
// any element is left.
bool fed_t::strictLower() {
    return applyToEach([](dbmref_t& d) { d.strictLower(); });
}

bool fed_t::strictUpper() {
    return applyToEach([](dbmref_t& d) { d.strictUpper(); });
}

// Each DBM is extrapolated by itself and in place. The results may overlap or include one another,
// and no merging is done here.
void fed_t::extrapolateMax(const int32_t* max) {
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) { extrapolateMaxBounds(writable(d), n, max); });
}

void fed_t::extrapolateMaxPlus(const int32_t* max) {
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) { extrapolateMaxBoundsDiagonal(writable(d), n, max); });
}

void fed_t::extrapolateLU(const int32_t* lower, const int32_t* upper) {
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) { extrapolateLUBounds(writable(d), n, lower, upper); });
}

void fed_t::extrapolateLUPlus(const int32_t* lower, const int32_t* upper) {
    const uint32_t n = body_->dim;
    applyToEach([&](dbmref_t& d) { extrapolateLUBoundsDiagonal(writable(d), n, lower, upper); });
}

// ---------------------------------------------------------------------------------------------------------
// Tests

bool fed_t::intersects(const fed_t& other) const {
    // Federations sharing one body hold the same set, which meets itself unless it is empty.
    if (body_ == other.body_) return body_->count > 0;
    if (other.body_->count == 0) return false;
    // The other side's matrix pointers are gathered once, so that the inner loop does not walk the
    // links again for each element.
    std::vector<const rawbound_t*> others;
    others.reserve(other.body_->count);
    for (const fedlink_t* l = other.body_->head; l; l = l->next) others.push_back(mat(l->dbm));
    for (const fedlink_t* l = body_->head; l; l = l->next)
        for (const rawbound_t* m : others)
            if (dbmsIntersect(mat(l->dbm), m, body_->dim)) return true;
    return false;
}

bool fed_t::intersectsDbm(const dbmref_t& handle) const {
    // An empty handle has no matrix to read and meets nothing.
    if (!hasBody(handle)) return false;
    return intersectsMatrix(mat(handle), body_->dim);
}

bool fed_t::intersectsMatrix(const rawbound_t* matrix, uint32_t dim) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (dbmsIntersect(mat(l->dbm), matrix, dim)) return true;
    return false;
}

// Tells whether some element has a point with x_i - x_j within bound, without changing or copying
// a DBM.
bool fed_t::intersectsConstraint(uint32_t i, uint32_t j, rawbound_t bound) const {
    const uint32_t n = body_->dim;
    for (const fedlink_t* l = body_->head; l; l = l->next) {
        if (!hasBody(l->dbm)) continue;
        const rawbound_t* m = mat(l->dbm);
        // The constraint is no tighter than the element's own bound, so the whole element
        // satisfies it.
        if (bound >= m[i * n + j]) return true;
        // Otherwise the constraint cuts the element, and something remains only if the opposite
        // bound is looser than the negation 1 - bound. For x >= 3 the opposite bound is -5 raw.
        // With x <= 3 (raw 7) the test is -6 < -5 and the point 3 remains; with x < 3 (raw 6) it
        // is -5 < -5 and nothing does.
        if (1 - bound < m[j * n + i]) return true;
    }
    return false;
}

bool fed_t::exceedsBound(uint32_t i, uint32_t j, rawbound_t bound) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (l->dbm.exceedsBound(i, j, bound)) return true;
    return false;
}

bool fed_t::hasUnboundedDbm() const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (hasNoUpperBounds(mat(l->dbm), body_->dim)) return true;
    return false;
}

bool fed_t::containsIntPoint(const int32_t* point, uint32_t dim) const {
    // The qualified name is needed because the method hides the free function of the same name.
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (dbm::containsIntPoint(point, mat(l->dbm), dim)) return true;
    return false;
}

bool fed_t::containsPoint(const double* point, uint32_t dim) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (containsRealPoint(point, mat(l->dbm), dim)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Delays of clock valuations

bool fed_t::earliestEntry(const double* x, uint32_t dim, double* delay, double* entryBound,
                          int32_t* entryStrict, const uint32_t* stopped) const {
    // Bound and strictness are written only as a pair, so passing one pointer without the other
    // yields neither.
    const bool report = entryBound != nullptr && entryStrict != nullptr;
    // With only the reference clock there is nothing to wait for: a non-empty federation is
    // entered at once, an empty one never.
    if (dim == 1) {
        const bool nonEmpty = body_->count > 0;
        *delay = nonEmpty ? 0 : kInfinity;
        if (report) *entryBound = nonEmpty ? 0 : kInfinity, *entryStrict = nonEmpty ? 0 : 1;
        return nonEmpty;
    }
    double best = kInfinity, bestBound = kInfinity;
    int32_t bestStrict = 1;
    for (const fedlink_t* l = body_->head; l; l = l->next) {
        double d, bound = kInfinity;
        int32_t strict = 1;
        entryDelayDbm(mat(l->dbm), dim, x, &d, &bound, &strict, stopped);
        // The strict comparison keeps the first element on a tie, along with its bound and
        // strictness, and an infinite answer never replaces the initial state.
        if (d < best) best = d, bestBound = bound, bestStrict = strict;
    }
    *delay = best;
    if (report) *entryBound = bestBound, *entryStrict = bestStrict;
    return best <= DBL_MAX;
}

// Finds the earliest entry, then follows the delay as far as it goes without leaving the union.
// Each round looks for an element containing the delayed point and moves on to that element's
// nearest upper bound. With elements [0, 3] and [2, 7] and x = 1, entry is 0, the first element
// carries the delay to 2 (point 3), and the second carries it to 6 (point 7).
bool fed_t::delayWindowFrom(const double* x, uint32_t dim, double* entry, double* leave, double* entryBound,
                            int32_t* entryStrict, double* leaveBound, int32_t* leaveStrict,
                            const uint32_t* stopped) const {
    const bool reportEntry = entryBound != nullptr && entryStrict != nullptr;
    const bool reportLeave = leaveBound != nullptr && leaveStrict != nullptr;
    const bool track = reportEntry && reportLeave;
    if (!earliestEntry(x, dim, entry, entryBound, entryStrict, stopped)) {
        *leave = 0;
        if (reportLeave) *leaveBound = 0, *leaveStrict = 0;
        return false;
    }
    double c = *entry;
    *leave = c;
    // The window starts with no length at the entry. After a strict entry the leave bound starts
    // just above the entry bound, because the bound itself is outside the element.
    if (reportLeave) {
        *leaveBound = c, *leaveStrict = 0;
        if (reportEntry) {
            if (*entryStrict)
                *leaveBound = nextAbove(*entryBound, 2e-6), *leaveStrict = 1;
            else
                *leaveBound = *entryBound, *leaveStrict = 0;
        }
    }
    // The largest leave bound so far; a later element replaces the reported bound only if its own
    // is at least as large.
    double G = reportEntry ? *entryBound : c;
    auto infinite = [&] {
        *leave = kInfinity;
        if (track) *leaveBound = kInfinity, *leaveStrict = 1;
        return true;
    };
    std::vector<double> y(dim);
    const fedlink_t* lastExtending = nullptr;
    bool extended = true;
    while (extended) {
        extended = false;
        for (const fedlink_t* l = body_->head; l; l = l->next) {
            // The point already stands at, or just below, this element's nearest upper bound.
            // Trying it again could only add ever smaller steps towards a strict bound.
            if (l == lastExtending) continue;
            y[0] = x[0];
            // Stopped clocks keep their value from x while the others advance by the whole delay
            // c. The point is rebuilt from x each time, not moved step by step.
            for (uint32_t j = 1; j < dim; ++j) y[j] = (stopped && hasClock(stopped, j)) ? x[j] : x[j] + c;
            const rawbound_t* m = mat(l->dbm);
            if (!containsRealPoint(y.data(), m, dim)) continue;
            // Only the reference clock exists, so no upper bound can end the delay.
            if (dim == 1) return infinite();
            bool found = false;
            double h = 0, g = 0;
            int32_t hStrict = 0;
            for (uint32_t i = 1; i < dim; ++i) {
                const rawbound_t o = m[i * dim];
                if (o >= INF) continue;
                const double v = double(o >> 1) - (y[i] - y[0]);
                double f = v;
                // A strict bound is never reached, so the step ends slightly below it. When the
                // remaining distance is smaller than the margin f turns negative, and the margin
                // shrinks tenfold, at most nine times.
                if (isStrict(o)) {
                    double w = 2e-6;
                    f = nextBelow(v, w);
                    for (int tries = 1; f < 0 && tries < 10; ++tries) {
                        w *= 0.1;
                        f = nextBelow(v, w);
                    }
                }
                if (!found || f < h) {
                    found = true;
                    h = f;
                    hStrict = isStrict(o) ? 1 : 0;
                    // Measured from x, not from y, so the reported bound is a total delay and
                    // carries none of the small margins kept below strict bounds.
                    g = double(o >> 1) - (x[i] - x[0]);
                }
            }
            // The element contains the point and has no finite upper bound, so the delay can go on
            // forever.
            if (!found) return infinite();
            // Only a real gain counts as an extension, so a step of length 0 cannot keep the loop
            // running. After a gain the scan starts again at the head, since an element passed
            // over earlier may contain the new point.
            if (c + h > *leave) {
                *leave = c + h;
                if (track && g >= G) G = g, *leaveBound = g, *leaveStrict = hStrict;
                lastExtending = l;
                c = c + h;
                extended = true;
                break;
            }
        }
    }
    return true;
}

// Takes the largest past delay that any single element reports, each limited by cap. Starting from
// 0, an empty federation gives delay 0 and the result false.
bool fed_t::largestPastDelay(const double* x, uint32_t dim, double* delay, double cap) const {
    double best = 0;
    for (const fedlink_t* l = body_->head; l; l = l->next) {
        double d = 0;
        pastDelayDbm(mat(l->dbm), dim, x, &d, cap);
        best = std::max(best, d);
    }
    *delay = best;
    return best > 0;
}

double fed_t::backwardReach(const double* v, uint32_t n) const {
    if (n <= 1) return 0;
    // The walk starts in the first element that contains v; if none does, the reach is 0.
    const fedlink_t* d = body_->head;
    while (d && !containsRealPoint(v, mat(d->dbm), n)) d = d->next;
    if (d == nullptr) return 0;
    double b = 0;
    for (;;) {
        const rawbound_t* m = mat(d->dbm);
        double e = kInfinity;
        for (uint32_t i = 1; i < n; ++i) {
            double reach = v[i] - b + double(m[i] >> 1);
            // Row 0 holds negated lower bounds, hence the addition above. On the first pass, with
            // b = 0 and v[i] = 5, a bound x >= 2 gives 3, and x > 2 gives 2.5.
            if (isStrict(m[i])) reach -= 0.5;
            e = std::min(e, reach);
        }
        if (e <= b) return b;
        const fedlink_t* next = nullptr;
        for (const fedlink_t* o = body_->head; o && !next; o = o->next) {
            if (o == d) continue;
            const rawbound_t* om = mat(o->dbm);
            bool fits = true;
            for (uint32_t j = 2; j < n && fits; ++j)
                fits = om[j * n] >= 1 - m[j] && v[j] <= double(om[j * n] >> 1) + 0.5;
            if (fits) next = o;
        }
        if (next == nullptr) return e;
        b = e;
        d = next;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Clock remapping and element access

void fed_t::shrinkExpand(const uint32_t* oldSet, const uint32_t* newSet, uint64_t words,
                         uint32_t* indexTable) {
    if (std::equal(oldSet, oldSet + words, newSet)) return;
    uint32_t d = 0;
    // The new dimension is the number of bits set in newSet.
    for (uint64_t w = 0; w < words; ++w) d += uint32_t(std::popcount(newSet[w]));
    if (body_->count == 0) {
        uint32_t next = 0;
        // Without elements only the numbering is needed: the clocks of newSet are counted in bit
        // order. For bits 0, 1 and 3 the table gets 0, 1 and 2 at those positions, and the entry
        // of the absent clock 2 stays as it was.
        for (uint64_t w = 0; w < words; ++w)
            for (uint32_t b = 0; b < 32; ++b)
                if ((newSet[w] >> b) & 1u) indexTable[w * 32 + b] = next++;
        clearToDimension(d);
        return;
    }
    // No clock but the reference is left, and a non-empty set shrinks to the whole one-dimensional
    // universe.
    if (d < 2) {
        assignDbm(universeDbm(1));
        indexTable[0] = 0;
        return;
    }
    std::vector<uint32_t> columns(d);
    computeResizeTables(oldSet, newSet, uint32_t(words), indexTable, columns.data());
    resizeByTable(columns.data(), d);
}

void fed_t::resizeByTable(const uint32_t* columns, uint32_t newDim) {
    if (body_->count == 0) {
        clearToDimension(newDim);
        return;
    }
    if (newDim < 2) {
        assignDbm(universeDbm(1));
        return;
    }
    // Each matrix is rebuilt in the same scratch buffer and its handle replaced. The old dimension
    // is taken from the handle, and the body's own dimension changes only once every element has
    // been rebuilt.
    fedbody_t* body = makeWritable();
    std::vector<rawbound_t> scratch(size_t(newDim) * newDim);
    for (fedlink_t* l = body->head; l; l = l->next) {
        dbm::resizeByTable(scratch.data(), mat(l->dbm), newDim, dimOf(l->dbm), columns);
        l->dbm = newDbm(scratch.data(), newDim);
    }
    body->dim = newDim;
}

void fed_t::swapClocks(uint32_t i, uint32_t j) {
    applyToEach([&](dbmref_t& d) { d.swapClocks(i, j); });
}

// The valuation comes from the first element alone, so the order of the list decides which part of
// the set it represents. An empty federation throws.
bool fed_t::pickValuation(double* x, uint32_t dim, const uint8_t* choose) const {
    if (body_->count == 0) throw std::out_of_range("No clock valuation for empty federations");
    return pickValuationDbm(mat(body_->head->dbm), dim, x, choose);
}

void fed_t::dropEmptyDbms() {
    // The step does nothing on purpose: applyToEach itself unlinks the handles that have no
    // matrix.
    applyToEach([](dbmref_t&) {});
}

// Hands all links to the caller and leaves the federation empty in its old dimension. The array
// out needs room for one pointer per element. The links keep their old next pointers, which
// adoptElements overwrites.
uint64_t fed_t::detachElements(fedlink_t** out) {
    if (body_->count == 0) return 0;
    fedbody_t* body = makeWritable();
    uint64_t k = 0;
    for (fedlink_t* l = body->head; l; l = l->next) out[k++] = l;
    body->head = nullptr;
    body->count = 0;
    return k;
}

// Replaces the content by the given links, in array order, and returns the last one so that a
// caller can go on from the end. The count must be at least 1, since the first and last entries
// are read unconditionally. The elements must have this federation's dimension, which is kept.
fedlink_t* fed_t::adoptElements(fedlink_t** elements, uint64_t count) {
    clearToDimension(body_->dim);
    for (uint64_t k = 0; k + 1 < count; ++k) elements[k]->next = elements[k + 1];
    elements[count - 1]->next = nullptr;
    body_->head = elements[0];
    body_->count = count;
    return elements[count - 1];
}

// Compares handle words, not matrices, so a DBM with the same bounds behind another handle is not
// found. Only the first match is removed.
bool fed_t::removeDbm(const dbmref_t& handle) {
    const uintptr_t word = wordOf(handle);
    fedbody_t* body = makeWritable();
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body->head; l; prev = l, l = l->next) {
        if (wordOf(l->dbm) == word) {
            removeAfter(*body, prev, l);
            return true;
        }
    }
    return false;
}

// Writes one pointer per element in list order, so out needs room for as many as the federation
// holds. The pointers refer to the elements' own matrices and are of use only while those exist.
void fed_t::collectMatrices(const rawbound_t** out) const {
    for (const fedlink_t* l = body_->head; l; l = l->next) *out++ = mat(l->dbm);
}

// ---------------------------------------------------------------------------------------------------------
// Handle-level valuation operations

bool entryDelay(const dbmref_t& d, const double* x, uint32_t dim, double* delay, double* entryBound,
                int32_t* entryStrict, const uint32_t* stopped) {
    if (!hasBody(d)) {
        *delay = kInfinity;
        if (entryBound && entryStrict) *entryBound = kInfinity, *entryStrict = 1;
        return false;
    }
    return entryDelayDbm(mat(d), dim, x, delay, entryBound, entryStrict, stopped);
}

bool leaveDelay(const dbmref_t& d, const double* x, uint32_t dim, double* delay, double* leaveBound,
                int32_t* leaveStrict, const uint32_t* stopped) {
    *delay = kInfinity;
    if (leaveBound && leaveStrict) *leaveBound = kInfinity, *leaveStrict = 1;
    if (!hasBody(d)) return false;
    if (dim <= 1) return true;
    return leaveDelayDbm(mat(d), dim, x, delay, leaveBound, leaveStrict, stopped);
}

bool pastDelay(const dbmref_t& d, const double* x, uint32_t dim, double* delay, double cap) {
    // An empty DBM gives an infinite delay here together with false, while largestPastDelay gives
    // 0 for an empty federation. Callers should look at the result before using the delay.
    if (!hasBody(d)) {
        *delay = kInfinity;
        return false;
    }
    return pastDelayDbm(mat(d), dim, x, delay, cap);
}

bool pickValuation(const dbmref_t& d, double* x, uint32_t dim, const uint8_t* choose) {
    if (!hasBody(d)) throw std::out_of_range("No clock valuation for empty DBMs");
    return pickValuationDbm(mat(d), dim, x, choose);
}

} // namespace dbm
