// Shared DBM handles, the body pool and the DBM table.
#include "zones/dbmref.h"

#include <xxhash.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "common/load_ticks.h"
#include "zones/dbm_stack.h"
#include "zones/hashing.h"
#include "zones/mingraph.h"

namespace dbm {

namespace {

// Process-wide zone state, created on first use and torn down in the reverse order of its creation: the
// table, then the pool, then the permanent dimension-1 body.
struct ZoneGlobals {
    // The shared DBM table.
    uint64_t count = 0;
    // One less than the bucket count, which is a power of two, so `hash & mask` picks a bucket.
    // The constructor allocates mask + 1 = 32768 of them.
    uint32_t mask = 0x7fff;
    // Sets the load at which the table grows: internDbm doubles it once count exceeds mask >>
    // shift. With 0 and the first mask, that is at the 32768th interned body.
    uint32_t shift = 0;
    bool growable = true;
    // Each bucket heads a doubly linked chain. A body's `back` holds the address of the pointer
    // that leads to it, either the bucket itself or the `next` of the body before it.
    dbmbody_t** buckets = nullptr;
    // The body pool: free lists by dimension, linked through the bodies' own `next` field, so returning a
    // body never allocates. Lists are added when a body of a new dimension is allocated.
    std::vector<dbmbody_t*> freeLists;
    // The library's own reference to the dimension-1 body.
    dbmref_t one;

    ZoneGlobals();
    ~ZoneGlobals();
};

// Set once the globals are destroyed. Constant-initialised, so it stays readable during static destruction:
// handles held by static objects that outlive the globals free their bodies directly instead of touching the
// pool.
bool zonesGone = false;

// Built on the first call. The constructor must not reach this function again, directly or through
// allocDbm or internDbm, because the static would still be under initialisation.
ZoneGlobals& globals() {
    static ZoneGlobals g;
    return g;
}

// Gives a body with one reference, owned by the caller. Setting info to the bare dimension wipes
// the hash bits and interned flag left by an earlier use from the pool, and -1 marks the minimal
// graph as not analysed. The bounds are left as they were, so the caller has to write all n * n of
// them.
dbmbody_t* newBody(uint32_t n) {
    dbmbody_t* b = allocDbm(n);
    b->refcount = 1;
    b->info = n;
    b->graphCount = -1;
    return b;
}

// Hashes the raw bytes of the whole n * n matrix and folds the 64 bits into 32 by xor, so equal
// matrices of one dimension get equal hashes.
uint32_t foldedHash(const rawbound_t* bounds, uint32_t n) {
    const uint64_t h = XXH3_64bits_withSeed(bounds, size_t(n) * n * sizeof(rawbound_t), 0);
    return uint32_t(h >> 32) ^ uint32_t(h);
}

// Takes a body out of its chain without walking it, since `back` works the same for a bucket head
// and for a body further down. The interned flag stays set, so a caller that keeps the body alive
// must clear it. Call this before pushBody, which reuses `next`.
void unlink(ZoneGlobals& g, dbmbody_t* b) {
    *b->back = b->next;
    if (b->next) b->next->back = b->back;
    --g.count;
}

void doubleBuckets(ZoneGlobals& g) {
    // The info word repeats the hash bits from bit 15 up, and the table never has fewer than 0x8000 buckets.
    doubleLinkedBuckets(g.buckets, g.mask, [](const dbmbody_t* b) { return b->info; });
    // Masks have the form 2^k - 1, so growth goes on through 0x1ffffff and ends once the mask
    // reaches 0x3ffffff, that is 2^26 buckets.
    g.growable = g.mask <= 0x3fffffe;
}

void pushBody(ZoneGlobals& g, dbmbody_t* body);

ZoneGlobals::ZoneGlobals() {
    buckets = allocateBuckets<dbmbody_t>(size_t(mask) + 1);
    // Lists for dimensions 0 to 15; allocDbm adds the larger ones.
    freeLists.assign(16, nullptr);
    // Allocated directly because allocDbm would call globals() while this object is still being
    // constructed.
    auto* b = static_cast<dbmbody_t*>(::operator new(dbmBodyWords(1) * sizeof(uint32_t)));
    b->info = 1;
    b->refcount = 1;
    b->graphCount = -1;
    b->bounds()[0] = LE_ZERO;
    // Interned once the globals are complete (see ready()).
    one = dbmref_t::adoptBody(b);
}

// Frees the pooled bodies, reading each `next` before its body is deleted. The heads end up null,
// so the lists can be used again afterwards.
void freePool(ZoneGlobals& g) {
    for (dbmbody_t*& head : g.freeLists) {
        while (head) {
            dbmbody_t* body = head;
            head = body->next;
            ::operator delete(body);
        }
    }
}

// The flag is set first, so that handles dropped from here on bypass the table and the pool. The
// order below matters: unlinking writes into the buckets, and the dimension-1 body has to reach
// its free list before the pool is emptied. If other handles still refer to that body it is left
// alone, and the last of them deletes it through releaseDbm.
ZoneGlobals::~ZoneGlobals() {
    zonesGone = true;
    // Runs while the globals are being destroyed: work on this object directly.
    if (dbmbody_t* b = one.releaseBody(); b && --b->refcount == 0) {
        if (b->isInterned()) unlink(*this, b);
        pushBody(*this, b);
    }
    freePool(*this);
    freeBuckets(buckets);
    buckets = nullptr;
}

// Interns the dimension-1 body once the globals are complete.
ZoneGlobals& ready() {
    // Interning is done here and not in the constructor because internDbm itself calls globals().
    // After the first call the flag test makes this a plain lookup.
    ZoneGlobals& g = globals();
    if (!g.one.body()->isInterned()) internDbm(g.one);
    return g;
}

// Bodies live in one allocation; free lists hold them between uses.
// Never allocates: it runs in releases, which may happen while an exception unwinds.
void pushBody(ZoneGlobals& g, dbmbody_t* body) {
    // The body must have no references left and be out of the table already, because its `next`
    // now links the free list. The dimension is read from the info word, which must therefore
    // still be intact.
    const uint32_t n = body->dimension();
    if (n >= g.freeLists.size()) {
        ::operator delete(body); // not from allocDbm; there is no list to keep it in
        return;
    }
    body->next = g.freeLists[n];
    g.freeLists[n] = body;
}

// Whether scan holds for some index in [from, to), stopping at the first hit; an empty range gives
// false. The handle operations use it to see that a shared matrix would not change, and so avoid
// copying it.
template <class Scan> bool anyEntry(uint32_t from, uint32_t to, Scan&& scan) {
    for (uint32_t k = from; k < to; ++k)
        if (scan(k)) return true;
    return false;
}

// Lowers the entries above LE_ZERO between clocks other than c to LE_ZERO, which forces those
// clocks, the reference clock 0 included, to be equal. Returns false when the zone becomes empty.
// The amount of closing work depends on how many entries changed.
bool zeroAllButDbm(rawbound_t* m, uint32_t n, uint32_t c) {
    KAVREL_STACK_CLOCKSET(touched, n);
    uint32_t changes = 0, lastI = 0, lastK = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == c) continue;
        for (uint32_t k = 0; k < n; ++k) {
            if (k == c || k == i || m[i * n + k] <= LE_ZERO) continue;
            m[i * n + k] = LE_ZERO;
            // The opposite entry already demands a strictly negative difference, so the two clocks
            // can't be equal and the zone is empty. The matrix is left half changed, and the
            // caller must discard it.
            if (m[k * n + i] < 1) return false;
            addClock(touched, i);
            addClock(touched, k);
            ++changes;
            lastI = i;
            lastK = k;
        }
    }
    // A single change to a closed matrix whose opposite entry passed the test above can't empty
    // it, so there is no result to look at. With two clocks there is no third one to carry the
    // change to. Several changes may contradict each other together, so there the closing decides.
    if (changes == 1 && n > 2)
        closeAfterTighten(m, n, lastI, lastK);
    else if (changes > 1)
        return closeTouched(m, n, touched);
    return true;
}

// Makes the lower bounds in row 0 strict first. The second loop then moves each remaining finite
// non-strict entry to the next raw value, which is the strict bound one higher: raw 7 (<= 3)
// becomes 8 (< 4). Strict and infinite entries and the diagonal stay.
void openDbm(rawbound_t* m, uint32_t n) {
    for (uint32_t j = 1; j < n; ++j) m[j] = strictBound(m[j]);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            if (i != j && m[i * n + j] < INF && isNonStrict(m[i * n + j])) m[i * n + j] += 1;
}

} // namespace

// Analyses the matrix on first use and keeps the result in the body, where handles sharing it find
// it too. A negative graphCount means not analysed, so code that changes the bounds must reset it,
// as makeWritable does.
const uint32_t* dbmbody_t::minimalGraphBits(uint32_t* count) {
    if (graphCount < 0) graphCount = analyzeMinimalGraph(bounds(), dimension(), graphBits());
    *count = uint32_t(graphCount);
    return graphBits();
}

// Returns a body whose fields and bounds are not set up; one from the pool still carries its old
// contents. newBody is the variant that fills in the header.
dbmbody_t* allocDbm(uint32_t dim) {
    if (zonesGone) return static_cast<dbmbody_t*>(::operator new(dbmBodyWords(dim) * sizeof(uint32_t)));
    ZoneGlobals& g = globals();
    // The list for this dimension is made here, where a failed allocation may throw, so that
    // pushBody later finds it and need not allocate.
    if (dim >= g.freeLists.size()) g.freeLists.resize(size_t(dim) + 1, nullptr);
    if (dbmbody_t* body = g.freeLists[dim]) {
        g.freeLists[dim] = body->next;
        return body;
    }
    return static_cast<dbmbody_t*>(::operator new(dbmBodyWords(dim) * sizeof(uint32_t)));
}

// Gives back a body that is not in the table. Unlike releaseDbm it does not unlink, so an interned
// body passed here would leave its chain pointing into the pool.
void pushFreeDbm(dbmbody_t* body) {
    if (zonesGone) {
        ::operator delete(body);
        return;
    }
    pushBody(globals(), body);
}

// Runs when the last reference is gone. An interned body leaves its chain first, since pushBody
// overwrites the `next` that unlink needs.
void releaseDbm(dbmbody_t* body) {
    if (zonesGone) {
        ::operator delete(body); // the table and the pool are gone
        return;
    }
    ZoneGlobals& g = globals();
    if (body->isInterned()) unlink(g, body);
    pushBody(g, body);
}

// Saves a second analysis of an equal matrix. Both bodies must have the same dimension, as the
// size copied comes from src.
void copyMinimalGraphTo(const dbmbody_t* src, dbmbody_t* dst) {
    const uint32_t n = src->dimension();
    dst->graphCount = src->graphCount;
    // The graph bits lie directly behind the n * n bounds in the same allocation.
    const uint32_t* from = reinterpret_cast<const uint32_t*>(src->bounds() + n * n);
    std::memcpy(dst->graphBits(), from, graphWords(n) * sizeof(uint32_t));
}

// Gives only the unused pooled bodies back to the heap; bodies held by handles or the table stay.
void freePooledDbms() {
    freePool(globals());
}

// Walks each chain to find the longest, so the cost grows with buckets plus bodies. Going through
// ready() means the dimension-1 body is counted.
DbmTableStats dbmTableStats() {
    ZoneGlobals& g = ready();
    DbmTableStats s{g.count, g.mask + 1, 0, g.growable};
    for (uint32_t b = 0; b <= g.mask; ++b) {
        uint32_t len = 0;
        for (dbmbody_t* e = g.buckets[b]; e; e = e->next) ++len;
        if (len > s.longestChain) s.longestChain = len;
    }
    return s;
}

// Calls f for the interned bodies and also checks the chains: the result is false as soon as f
// returns false or a body's `back` is not the address of the pointer it was reached through. f
// must not unlink or free the body, since `back` and `next` are read after the call.
bool forEachInternedDbm(bool (*f)(const dbmbody_t*, dbmbody_t* const*, void*), void* user) {
    ZoneGlobals& g = ready();
    for (uint32_t b = 0; b <= g.mask; ++b) {
        dbmbody_t* const* slot = &g.buckets[b];
        for (dbmbody_t* e = *slot; e; slot = &e->next, e = e->next)
            if (!f(e, e->back, user) || e->back != slot) return false;
    }
    return true;
}

// Makes the handle point to the one table body with its matrix. If an equal body exists, the
// handle moves over to it and gives up its reference to its own; otherwise its own body joins the
// table. Once the globals are gone, the handle stays as it is.
void internDbm(dbmref_t& handle) {
    assert(handle.hasBody());
    if (zonesGone) return;
    ZoneGlobals& g = globals();
    dbmbody_t* b = handle.body();
    if (b->isInterned()) return;
    const uint32_t n = b->dimension();
    const uint32_t f = foldedHash(b->bounds(), n);
    // The info word now holds hash bits, interned flag and dimension together, so one comparison
    // in the loop rejects most other bodies before the matrices are compared.
    b->info = (f & dbmbody_t::kHashMask) | (b->info & (dbmbody_t::kInterned | dbmbody_t::kDimMask)) |
              dbmbody_t::kInterned;
    dbmbody_t** slot = &g.buckets[f & g.mask];
    for (dbmbody_t* e = *slot; e; e = e->next) {
        if (e->info != b->info ||
            std::memcmp(e->bounds(), b->bounds(), size_t(n) * n * sizeof(rawbound_t)) != 0)
            continue;
        ++e->refcount;
        handle.word_ = reinterpret_cast<uintptr_t>(e);
        // Keeps an analysis already done on the body being given up.
        if (e->graphCount < 0 && b->graphCount >= 0) copyMinimalGraphTo(b, e);
        // This body was never linked. If other handles still hold it, a flag left set would make
        // their release unlink it through a meaningless `back`.
        b->info &= ~dbmbody_t::kInterned;
        if (--b->refcount == 0) pushBody(g, b);
        return;
    }
    // Inserted at the head of the chain; the former head's `back` must move to this body's `next`,
    // or unlinking it later would write to the wrong place.
    b->next = *slot;
    b->back = slot;
    if (*slot) (*slot)->back = &b->next;
    *slot = b;
    ++g.count;
    if (g.count > (g.mask >> g.shift) && g.growable) doubleBuckets(g);
}

// Builds the zone in which each clock lies strictly above its lower bound, with no upper bounds.
// For a bound of 3, the row 0 entry says 0 - x < -3, so x > 3; NO_BOUND gives x >= 0.
// lowerBounds[0] is not read. The result needs no closing, because the other rows are INF off the
// diagonal and no path through them can tighten anything.
dbmref_t dbmFromLowerBounds(const int32_t* lowerBounds, uint32_t dim) {
    if (dim <= 1) return dbmref_t::dimensionOne();
    dbmbody_t* b = newBody(dim);
    rawbound_t* m = b->bounds();
    fillInts(m, m + dim * dim, INF);
    for (uint32_t i = 0; i < dim; ++i) m[i * dim + i] = LE_ZERO;
    for (uint32_t i = 1; i < dim; ++i) m[i] = lowerBounds[i] == NO_BOUND ? LE_ZERO : boundLT(-lowerBounds[i]);
    return dbmref_t::adoptBody(b);
}

// ---------------------------------------------------------------------------------------------------------

dbmref_t dbmref_t::dimensionOne() {
    return ready().one;
}

// Starts from an empty handle, which owns no body, so assignMatrix goes straight to making one.
dbmref_t dbmref_t::fromMatrix(const rawbound_t* matrix, uint32_t dim) {
    dbmref_t h = empty(dim);
    h.assignMatrix(matrix, dim);
    return h;
}

dbmref_t dbmref_t::universe(uint32_t dim) {
    dbmref_t h = empty(dim);
    h.assignUniverse();
    return h;
}

// Gives up the reference but leaves word_ as it was, possibly pointing to a released body. Callers
// must store a new word right after.
void dbmref_t::drop() noexcept {
    if (!hasBody()) return;
    dbmbody_t* b = body();
    if (--b->refcount == 0) releaseDbm(b);
}

// The dimension is read before the drop, which may release the body that holds it. An empty zone
// is stored as the odd word 2 * n + 1, for example 7 for dimension 3, which can't be the address
// of an aligned body. Empty handles of equal dimension thus have equal words.
void dbmref_t::setEmpty() {
    const uint32_t n = dimension();
    drop();
    word_ = uintptr_t(2) * n + 1;
}

// The matrix is copied before the old body is dropped, so it may point into that body, and a
// failed allocation leaves the handle unchanged.
void dbmref_t::becomeFresh(const rawbound_t* matrix, uint32_t dim) {
    if (dim <= 1) {
        *this = dimensionOne();
        return;
    }
    dbmbody_t* b = newBody(dim);
    std::memcpy(b->bounds(), matrix, size_t(dim) * dim * sizeof(rawbound_t));
    drop();
    word_ = reinterpret_cast<uintptr_t>(b);
}

// Returns bounds that this handle alone owns. A sole owner keeps its body, but the cached graph is
// voided and the body leaves the table, whose hash and chain would no longer match the changed
// bounds. A shared body is copied, and the copy is not interned. Matrix pointers fetched earlier
// may still refer to the shared body, so write only through the result.
rawbound_t* dbmref_t::makeWritable() {
    assert(hasBody());
    dbmbody_t* b = body();
    if (b->refcount <= 1) {
        b->graphCount = -1;
        if (b->isInterned() && !zonesGone) {
            unlink(globals(), b);
            b->info &= ~dbmbody_t::kInterned;
        }
        return b->bounds();
    }
    const uint32_t n = b->dimension();
    dbmbody_t* fresh = newBody(n);
    std::memcpy(fresh->bounds(), b->bounds(), size_t(n) * n * sizeof(rawbound_t));
    // No test for zero is needed: the count was at least two.
    --b->refcount;
    word_ = reinterpret_cast<uintptr_t>(fresh);
    return fresh->bounds();
}

void dbmref_t::intern() {
    internDbm(*this);
}

// Runs op on the matrix, where a false result means the zone became empty. An unshared body is
// changed in place. For a shared one the work happens on a copy, and a new body is made only if
// the outcome differs, so an operation without effect keeps the sharing, the table entry and the
// cached graph.
template <class Op> bool dbmref_t::applyCopyOnWrite(Op&& op) {
    assert(hasBody());
    const uint32_t n = dimension();
    if (!isShared()) {
        if (!op(makeWritable(), n)) {
            setEmpty();
            return false;
        }
        return true;
    }
    // Work on a scratch copy; keep the shared body when nothing changed.
    const size_t entries = size_t(n) * n;
    // Up to dimension 32 (1024 entries) this stays on the stack.
    detail::WordBuffer scratch(entries);
    rawbound_t* m = reinterpret_cast<rawbound_t*>(scratch.data());
    std::memcpy(m, matrix(), entries * sizeof(rawbound_t));
    if (!op(m, n)) {
        setEmpty();
        return false;
    }
    if (std::memcmp(m, matrix(), entries * sizeof(rawbound_t)) != 0) becomeFresh(m, n);
    return true;
}

// Equal contents leave the handle untouched, and with them its interned state and cached graph.
// The matrix must be non-empty and closed, as it is stored unchecked.
void dbmref_t::assignMatrix(const rawbound_t* matrix, uint32_t dim) {
    if (dim <= 1) {
        *this = dimensionOne();
        return;
    }
    if (hasBody() && dimension() == dim) {
        if (intArraysEqual(this->matrix(), matrix, size_t(dim) * dim)) return;
        if (!isShared()) {
            std::memcpy(makeWritable(), matrix, size_t(dim) * dim * sizeof(rawbound_t));
            return;
        }
    }
    becomeFresh(matrix, dim);
}

// Sets all entries to LE_ZERO, so that all clocks equal zero. Dimension 1 or less takes the
// permanent body instead.
void dbmref_t::assignOrigin() {
    const uint32_t n = dimension();
    if (n <= 1) {
        *this = dimensionOne();
        return;
    }
    // Filled in place: a zone of many clocks is the largest thing a load makes, and a scratch copy of it
    // would double the load's peak and its time.
    const size_t entries = size_t(n) * n;
    if (hasBody() && isShared()) {
        const rawbound_t* m = matrix();
        if (std::all_of(m, m + entries, [](rawbound_t b) { return b == LE_ZERO; })) return;
    }
    // A new body is taken without copying the old bounds, since all of them are overwritten below.
    // makeWritable then finds a single owner and just returns the bounds.
    if (!hasBody() || isShared()) {
        dbmbody_t* b = newBody(n);
        drop();
        word_ = reinterpret_cast<uintptr_t>(b);
    }
    rawbound_t* m = makeWritable();
    // A tick every 512 bytes, each about the cost of the load's other ticks, so that its reports stay on
    // time: a load that builds the zone of tens of thousands of clocks answers a stop.
    // A zone of a million entries or fewer fills in a few milliseconds: it does not tick.
    constexpr size_t chunk = 128;
    // Ticking therefore starts at dimension 1025, as 1024 * 1024 is exactly the limit.
    const bool ticked = entries > (size_t{1} << 20);
    try {
        for (size_t from = 0; from < entries; from += chunk) {
            if (ticked) kavrel::loadTick();
            fillInts(m + from, m + std::min(entries, from + chunk), LE_ZERO);
        }
    } catch (...) {
        // A tick may throw with the matrix partly filled. Emptying the handle keeps such a matrix
        // from being used as a zone.
        setEmpty();
        throw;
    }
}

// Built aside and then assigned, so that a handle which already holds this zone keeps its body.
void dbmref_t::assignUniverse() {
    const uint32_t n = dimension();
    detail::WordBuffer scratch(size_t(n) * n);
    rawbound_t* m = reinterpret_cast<rawbound_t*>(scratch.data());
    initDbm(m, n);
    assignMatrix(m, n);
}

// An empty zone writes only out[0] = -1, a negative diagonal entry that marks it as empty; the
// rest of out is not touched. Otherwise dim must be the handle's own dimension.
void dbmref_t::copyMatrixOut(rawbound_t* out, uint32_t dim) const {
    if (!hasBody()) {
        out[0] = -1;
        return;
    }
    std::memcpy(out, matrix(), size_t(dim) * dim * sizeof(rawbound_t));
}

bool dbmref_t::equals(const dbmref_t& other) const {
    if (word_ == other.word_) return true;
    // Two empty handles of one dimension have equal words and were caught above, so an empty
    // handle here differs from the other.
    if (!hasBody() || !other.hasBody()) return false;
    const uint32_t n = dimension();
    return n == other.dimension() && intArraysEqual(matrix(), other.matrix(), size_t(n) * n);
}

bool dbmref_t::equalsMatrix(const rawbound_t* m) const {
    if (!hasBody()) return false;
    const uint32_t n = dimension();
    return intArraysEqual(matrix(), m, size_t(n) * n);
}

relation_t dbmref_t::relation(const dbmref_t& other) const {
    if (word_ == other.word_) return EQUAL;
    if (dimension() != other.dimension()) return DIFFERENT;
    if (!hasBody()) return other.hasBody() ? SUBSET : EQUAL;
    if (!other.hasBody()) return SUPERSET;
    return relateDbms(matrix(), other.matrix(), dimension());
}

// The matrix is taken to be non-empty, which makes an empty handle of the same dimension a proper
// subset.
relation_t dbmref_t::relationToMatrix(const rawbound_t* m, uint32_t dim) const {
    if (!hasBody()) return dim == dimension() ? SUBSET : DIFFERENT;
    return dim == dimension() ? relateDbms(matrix(), m, dim) : DIFFERENT;
}

bool dbmref_t::isSubsetOf(const dbmref_t& other) const {
    if (word_ == other.word_) return true;
    if (dimension() != other.dimension()) return false;
    if (!hasBody()) return true;
    if (!other.hasBody()) return false;
    return isSubsetDbm(matrix(), other.matrix(), dimension());
}

bool dbmref_t::isStrictSubsetOfMatrix(const rawbound_t* m) const {
    return !hasBody() || relateDbms(matrix(), m, dimension()) == SUBSET;
}

bool dbmref_t::isStrictSupersetOfMatrix(const rawbound_t* m) const {
    return hasBody() && relateDbms(matrix(), m, dimension()) == SUPERSET;
}

bool dbmref_t::intersects(const dbmref_t& other) const {
    return hasBody() && other.hasBody() && dbmsIntersect(matrix(), other.matrix(), dimension());
}

bool dbmref_t::intersectsMatrix(const rawbound_t* m, uint32_t dim) const {
    return hasBody() && dbmsIntersect(matrix(), m, dim);
}

bool dbmref_t::containsOrigin() const {
    return hasBody() && containsOriginDbm(matrix(), dimension());
}

// A clock is pinned when both its bounds are non-strict and meet. For x = 3 the raw upper bound is
// 7 and the raw lower bound is -5, and 2 - (-5) = 7. An empty zone gives false.
bool dbmref_t::hasNoPinnedClock() const {
    if (!hasBody()) return false;
    const uint32_t n = dimension();
    const rawbound_t* m = matrix();
    for (uint32_t i = 1; i < n; ++i) {
        const rawbound_t up = m[i * n], low = m[i];
        if (isNonStrict(up) && isNonStrict(low) && up < INF && up == 2 - low) return false;
    }
    return true;
}

bool dbmref_t::exceedsBound(uint32_t i, uint32_t j, rawbound_t bound) const {
    return hasBody() && bound < matrix()[i * dimension() + j];
}

// The largest value, over clocks with a finite upper bound, of that bound minus the clock's
// difference bound to k. Strictness is dropped by the shifts. An empty zone gives NO_BOUND, and a
// zone without finite upper bounds gives INF_VALUE.
int32_t dbmref_t::clockFigure(uint32_t k) const {
    if (!hasBody()) return NO_BOUND;
    const uint32_t n = dimension();
    const rawbound_t* m = matrix();
    bool any = false;
    int32_t best = 0;
    for (uint32_t i = 1; i < n; ++i) {
        if (m[i * n] >= INF) continue;
        // With an upper bound of 5 (raw 11) and a difference bound of 2 (raw 5) this gives 5 - 2 =
        // 3. In a closed matrix the difference bound is finite whenever the upper bound is.
        const int32_t v = (m[i * n] >> 1) - (m[i * n + k] >> 1);
        if (!any || v > best) best = v;
        any = true;
    }
    return any ? best : INF_VALUE;
}

bool dbmref_t::containsPoint(const double* point, uint32_t dim) const {
    return hasBody() && containsRealPoint(point, matrix(), dim);
}

bool dbmref_t::containsIntPoint(const int32_t* point, uint32_t dim) const {
    // Qualified because the plain name would find this member function.
    return hasBody() && dbm::containsIntPoint(point, matrix(), dim);
}

// Adds one bound and returns false if the zone becomes empty. A bound no tighter than the present
// one changes nothing and causes no copy.
bool dbmref_t::constrain(uint32_t i, uint32_t j, rawbound_t bound) {
    assert(hasBody());
    const uint32_t n = dimension();
    const rawbound_t* m = matrix();
    if (bound >= m[i * n + j]) return true;
    // In a closed matrix the opposite entry alone decides emptiness: with xj - xi <= -5 present,
    // adding xi - xj <= 3 leaves a negative cycle. Testing before makeWritable saves copying a
    // body that would be discarded.
    if (m[j * n + i] <= contradiction(bound)) {
        setEmpty();
        return false;
    }
    rawbound_t* w = makeWritable();
    w[i * n + j] = bound;
    if (n > 2) closeAfterTighten(w, n, i, j);
    return true;
}

// Tightens both bounds of clock k to the value. For a clock in [0, 3] and value 5, the upper bound
// stays <= 3 and the lower becomes >= 5, which the contradiction test finds before anything is
// copied.
bool dbmref_t::constrainClockEquals(uint32_t k, int32_t value) {
    assert(hasBody());
    const uint32_t n = dimension();
    const rawbound_t* m = matrix();
    const rawbound_t up = std::min(m[k * n], boundLE(value)), low = std::min(m[k], boundLE(-value));
    if (up == m[k * n] && low == m[k]) return true;
    if (contradiction(up) >= low) {
        setEmpty();
        return false;
    }
    rawbound_t* w = makeWritable();
    w[k * n] = up;
    w[k] = low;
    // Both changed entries join clocks 0 and k, so new shorter paths run through those two, and
    // closing through each of them is enough.
    if (!closeThroughClock(w, n, 0) || !closeThroughClock(w, n, k)) {
        setEmpty();
        return false;
    }
    return true;
}

namespace {

// Shared body of constrainAll and constrainAllIndexed. A sole owner hands the work to `unique` in
// place. A shared matrix is only read at first, to find contradictions and count the constraints
// that tighten it, and is copied just when at least one does. `map` turns a constraint's clock
// into a matrix index and must agree with what `unique` does with `table`.
template <class MapIndex>
bool constrainHandle(dbmref_t& h, const diffconstraint_t* cs, uint32_t count, MapIndex map,
                     bool (*unique)(rawbound_t*, uint32_t, const diffconstraint_t*, uint32_t,
                                    const uint32_t*),
                     const uint32_t* table) {
    const uint32_t n = h.dimension();
    if (h.refcount() <= 1) {
        if (!unique(h.makeWritable(), n, cs, count, table)) {
            h.setEmpty();
            return false;
        }
        return true;
    }
    if (count == 0) return true;
    // Decide emptiness by the opposite entries on the shared matrix before copying.
    const rawbound_t* m = h.matrix();
    // Counts the constraints tighter than the shared matrix and keeps the position of the last,
    // which is the only one when the count is 1.
    uint32_t remembered = 0, last = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t i = map(cs[c].i), j = map(cs[c].j);
        if (cs[c].bound < m[i * n + j]) {
            if (m[j * n + i] <= contradiction(cs[c].bound)) {
                h.setEmpty();
                return false;
            }
            ++remembered;
            last = c;
        }
    }
    if (remembered == 0) return true;
    // From here on only w may be used; m still refers to the shared body.
    rawbound_t* w = h.makeWritable();
    if (remembered == 1) {
        const uint32_t i = map(cs[last].i), j = map(cs[last].j);
        w[i * n + j] = cs[last].bound;
        if (n > 2) closeAfterTighten(w, n, i, j);
        return true;
    }
    // Compared with w again, so that of several constraints on the same entry the tightest wins.
    // The first pass tested each constraint only against the old matrix, so contradictions among
    // the new ones show up in closeTouched.
    KAVREL_STACK_CLOCKSET(touched, n);
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t i = map(cs[c].i), j = map(cs[c].j);
        if (cs[c].bound < w[i * n + j]) {
            w[i * n + j] = cs[c].bound;
            addClock(touched, i);
            addClock(touched, j);
        }
    }
    if (!closeTouched(w, n, touched)) {
        h.setEmpty();
        return false;
    }
    return true;
}

} // namespace

bool dbmref_t::constrainAll(const diffconstraint_t* constraints, uint32_t count) {
    return constrainHandle(
        *this, constraints, count, [](uint32_t x) { return x; },
        [](rawbound_t* m, uint32_t n, const diffconstraint_t* cs, uint32_t c, const uint32_t*) {
            return constrainDbmMany(m, n, cs, c);
        },
        nullptr);
}

// As constrainAll, but constraint clocks are looked up in indexTable, which must have an entry for
// each clock that occurs.
bool dbmref_t::constrainAllIndexed(const uint32_t* indexTable, const diffconstraint_t* constraints,
                                   uint32_t count) {
    return constrainHandle(
        *this, constraints, count, [indexTable](uint32_t x) { return indexTable[x]; },
        [](rawbound_t* m, uint32_t n, const diffconstraint_t* cs, uint32_t c, const uint32_t* t) {
            return constrainDbmIndexed(m, n, t, cs, c);
        },
        indexTable);
}

// The matrix must have the handle's dimension. For a shared body the relation is tested first: a
// subset stays as it is, a superset simply becomes s, and neither copies the old matrix.
bool dbmref_t::intersectMatrix(const rawbound_t* s) {
    if (!hasBody()) return false;
    const uint32_t n = dimension();
    if (isShared()) {
        const relation_t r = relateDbms(matrix(), s, n);
        if (r == SUBSET || r == EQUAL) return true;
        if (r == SUPERSET) {
            becomeFresh(s, n);
            return true;
        }
        // A cheap way out before copying; passing it does not prove that the zones meet, which
        // intersectDbm settles.
        if (!dbmsMayIntersect(matrix(), s, n)) {
            setEmpty();
            return false;
        }
    }
    if (!intersectDbm(makeWritable(), s, n)) {
        setEmpty();
        return false;
    }
    return true;
}

// Returns true only when a shared handle contains s. The handle is then unchanged and the caller
// has to put s in its place. A false result does not mean empty; ask hasBody() for that.
bool dbmref_t::intersectMatrixTestingInclusion(const rawbound_t* s, uint32_t dim) {
    if (!hasBody()) return false;
    const uint32_t n = dim;
    if (isShared()) {
        const relation_t r = relateDbms(matrix(), s, n);
        if (r == SUBSET || r == EQUAL) return false;
        if (r == SUPERSET) return true;
        if (!dbmsMayIntersect(matrix(), s, n)) {
            setEmpty();
            return false;
        }
    }
    if (!intersectDbm(makeWritable(), s, n)) setEmpty();
    return false;
}

bool dbmref_t::intersectWith(const dbmref_t& other) {
    if (!hasBody()) return false;
    if (!other.hasBody()) {
        setEmpty();
        return false;
    }
    if (word_ == other.word_) return true;
    // When the other zone is the whole intersection, its handle is copied, so both share one body
    // and no matrix is duplicated.
    if (intersectMatrixTestingInclusion(other.matrix(), dimension())) *this = other;
    return hasBody();
}

void dbmref_t::hullWith(const dbmref_t& other) {
    if (!other.hasBody()) return;
    if (!hasBody()) {
        *this = other;
        return;
    }
    hullWithMatrix(other.matrix(), dimension());
}

// Widens the handle to cover s as well; an empty handle simply takes s.
void dbmref_t::hullWithMatrix(const rawbound_t* s, uint32_t dim) {
    if (!hasBody()) {
        assignMatrix(s, dim);
        return;
    }
    const uint32_t n = dim;
    if (isShared()) {
        const rawbound_t* m = matrix();
        // If no entry of s is looser, s adds nothing and the shared body stays. The range leaves
        // out the first and last entries, which lie on the diagonal: for dimension 3 it covers 1
        // to 7.
        if (!anyEntry(1, n * n - 1, [&](uint32_t k) { return s[k] > m[k]; })) return;
    }
    hullIntoDbm(makeWritable(), s, n);
}

// A shared zone whose upper bounds are all INF is its own future, so it is not copied.
void dbmref_t::future() {
    assert(hasBody());
    const uint32_t n = dimension();
    if (isShared() && !anyEntry(1, n, [&](uint32_t i) { return matrix()[i * n] < INF; })) return;
    futureDbm(makeWritable(), n);
}

void dbmref_t::futureWithStopped(const uint32_t* stopped) {
    futureWithStoppedDbm(makeWritable(), dimension(), stopped);
}

void dbmref_t::past() {
    applyCopyOnWrite([](rawbound_t* m, uint32_t n) {
        pastDbmFrom(m, n, 1);
        return true;
    });
}

void dbmref_t::pastWithStopped(const uint32_t* stopped) {
    pastWithStoppedDbm(makeWritable(), dimension(), stopped);
}

// For operations that can't empty the zone. The call is written in terms of m and n, the lambda's
// own parameters.
#define KAVREL_COW(call)                                                                                     \
    applyCopyOnWrite([&](rawbound_t* m, uint32_t n) {                                                        \
        call;                                                                                                \
        return true;                                                                                         \
    })

void dbmref_t::unconstrainClock(uint32_t k) {
    KAVREL_COW(unconstrainClockDbm(m, n, k));
}
void dbmref_t::freeUpper(uint32_t k) {
    KAVREL_COW(freeUpperDbm(m, n, k));
}
void dbmref_t::freeLower(uint32_t k) {
    KAVREL_COW(freeLowerDbm(m, n, k));
}
void dbmref_t::freeAllUpper() {
    // Tested first so that an unshared body is not pulled out of the table, nor its cached graph
    // voided, for nothing.
    if (isFreeAllUpperDbm(matrix(), dimension())) return;
    KAVREL_COW(freeAllUpperDbm(m, n));
}
void dbmref_t::freeAllLower() {
    if (firstNotFreeLower(matrix(), dimension()) == 0) return;
    KAVREL_COW(freeAllLowerDbm(m, n));
}
void dbmref_t::assignClockValue(uint32_t k, int32_t value) {
    // A closed zone whose clock k is fixed at the value already stays as it is; a load assigns every clock
    // its initial value, and the column writes of each assignment made that quadratic in the clocks.
    if (hasBody()) {
        const rawbound_t* m = matrix();
        if (m[size_t(k) * dimension()] == boundLE(value) && m[k] == boundLE(-value)) return;
    }
    KAVREL_COW(assignClockValueDbm(m, n, k, value));
}
void dbmref_t::assignClockFromClock(uint32_t k, uint32_t j) {
    KAVREL_COW(assignClockFromClockDbm(m, n, k, j));
}
void dbmref_t::assignClockPlus(uint32_t k, uint32_t j, int32_t value) {
    KAVREL_COW(assignClockPlusDbm(m, n, k, j, value));
}
// Sets clock k to clock j plus value, choosing the cheapest form: a plain copy when value is 0, a
// shift when both are the same clock, and nothing when both hold. An empty handle is ignored.
void dbmref_t::updateClock(uint32_t k, uint32_t j, int32_t value) {
    if (!hasBody()) return;
    if (k != j) {
        if (value != 0)
            assignClockPlus(k, j, value);
        else
            assignClockFromClock(k, j);
        return;
    }
    if (value == 0) return;
    shiftClockDbm(makeWritable(), dimension(), k, value);
}
void dbmref_t::swapClocks(uint32_t i, uint32_t j) {
    const uint32_t n = dimension();
    // Both differences being <= 0 means the clocks are equal, so in a closed matrix swapping them
    // changes nothing.
    if (matrix()[i * n + j] == LE_ZERO && matrix()[j * n + i] == LE_ZERO) return;
    swapClocksDbm(makeWritable(), n, i, j);
}
// Can empty the zone: a clock fixed at 3 has no value left once its lower bound is strict.
bool dbmref_t::strictLower() {
    if (!strictLowerDbm(makeWritable(), dimension())) {
        setEmpty();
        return false;
    }
    return true;
}
bool dbmref_t::strictUpper() {
    if (!strictUpperDbm(makeWritable(), dimension())) {
        setEmpty();
        return false;
    }
    return true;
}
void dbmref_t::relaxLower(uint32_t clock) {
    KAVREL_COW(relaxLowerDbm(m, n, clock));
}
void dbmref_t::relaxUpper(uint32_t clock) {
    KAVREL_COW(relaxUpperDbm(m, n, clock));
}
void dbmref_t::relaxAll() {
    KAVREL_COW(relaxAllDbm(m, n));
}

bool dbmref_t::zeroAllBut(uint32_t clock) {
    // A contradiction empties the handle like every other emptying operation: a handle never points to an
    // empty matrix.
    if (!zeroAllButDbm(makeWritable(), dimension(), clock)) {
        setEmpty();
        return false;
    }
    return true;
}

void dbmref_t::open() {
    openDbm(makeWritable(), dimension());
}

// Moves the zone from the clocks in oldSet to those in newSet, both bit sets of `words` words, and
// fills indexTable with the new positions. Equal sets return at once with indexTable unwritten, so
// callers can't rely on it then.
void dbmref_t::shrinkExpand(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words,
                            uint32_t* indexTable) {
    if (intArraysEqual(reinterpret_cast<const int32_t*>(oldSet), reinterpret_cast<const int32_t*>(newSet),
                       words))
        return;
    uint32_t d = 0;
    for (uint32_t w = 0; w < words; ++w) d += uint32_t(__builtin_popcount(newSet[w]));
    if (!hasBody()) {
        // An empty zone still needs its table: the clocks of newSet are numbered in ascending
        // order, so bits 0, 2 and 5 map to 0, 1 and 2, and the new dimension is 3.
        uint32_t next = 0;
        for (uint32_t w = 0; w < words; ++w)
            for (uint32_t b = 0; b < 32; ++b)
                if ((newSet[w] >> b) & 1) indexTable[32 * w + b] = next++;
        *this = empty(d);
        return;
    }
    if (d < 2) {
        *this = dimensionOne();
        indexTable[0] = 0;
        return;
    }
    // The old body is read while the new one is filled, so it is dropped only afterwards.
    dbmbody_t* fresh = newBody(d);
    shrinkExpandDbm(matrix(), fresh->bounds(), dimension(), oldSet, newSet, words, indexTable);
    drop();
    word_ = reinterpret_cast<uintptr_t>(fresh);
}

// Rebuilds the matrix at newDim as directed by columns. An empty handle only changes its
// dimension, and a newDim below 2 gives the permanent dimension-1 body; columns is not read in
// either case.
void dbmref_t::resizeByTable(const uint32_t* columns, uint32_t newDim) {
    if (!hasBody()) {
        *this = empty(newDim);
        return;
    }
    if (newDim < 2) {
        *this = dimensionOne();
        return;
    }
    dbmbody_t* fresh = newBody(newDim);
    dbm::resizeByTable(fresh->bounds(), matrix(), newDim, dimension(), columns);
    drop();
    word_ = reinterpret_cast<uintptr_t>(fresh);
}

} // namespace dbm
