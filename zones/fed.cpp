/*
 * Implements federations: unions of DBMs of one dimension, kept as a singly linked list of
 * dbmref_t handles under a reference-counted body. A changing method first calls makeWritable or
 * replaces the body, so other federations sharing it see no change; the DBMs inside have their own
 * copy-on-write. Bodies and links come from two process-wide pools and return there. The stored
 * count must match the list length, and listed DBMs are non-empty, so an operation that empties
 * one also unlinks it. Pools and reference counts have no locking, so all use must be serialised.
 */
#include "zones/fed.h"

#include <algorithm>
#include <new>
#include <vector>

#include <xxhash.h>

#include "zones/fed_internal.h"

namespace dbm {

using namespace fedimpl;

namespace {

// A pool of fixed-size records taken from blocks; records never go back to the general allocator while
// the program runs. Each record is constructed once when its block is threaded.
template <class T, size_t PerBlock> class Pool {
public:
    constexpr Pool() = default;
    // Two copies would free the same blocks.
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { freeAll(); }

    // Pops a record without constructing it again, so it still holds what its last user left, and
    // its first pointer holds the old free-list link. The alloc functions therefore set the fields
    // they need.
    T* take() {
        if (free_ == nullptr) refill();
        T* record = free_;
        free_ = next(record);
        return record;
    }
    void give(T* record) {
        setNext(record, free_);
        free_ = record;
    }
    // Runs at exit after the DBM table is gone, so records are not destroyed: a free record holds no DBM
    // body, and a DBM still held by a live federation is left to the process's end.
    void freeAll() {
        while (blocks_) {
            Block* previous = blocks_->previous;
            ::operator delete(blocks_);
            blocks_ = previous;
        }
        free_ = nullptr;
    }

private:
    struct Block {
        Block* previous;
    };
    // Records start one maximum alignment past the block header, which keeps them suitably aligned
    // whatever the header's size within it.
    static T* recordsOf(Block* block) {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(block) + alignof(std::max_align_t));
    }
    // The free list runs through the first pointer field of each record.
    static T* next(T* record) { return *reinterpret_cast<T**>(record); }
    static void setNext(T* record, T* next) { *reinterpret_cast<T**>(record) = next; }

    // Runs only when the free list is empty, because it overwrites free_ with the new block's
    // records.
    void refill() {
        void* raw = ::operator new(alignof(std::max_align_t) + sizeof(T) * PerBlock);
        Block* block = static_cast<Block*>(raw);
        block->previous = blocks_;
        blocks_ = block;
        T* records = recordsOf(block);
        for (size_t k = 0; k < PerBlock; ++k) new (&records[k]) T();
        // Threads the records in address order, so a new block is handed out from front to back.
        for (size_t k = 0; k + 1 < PerBlock; ++k) setNext(&records[k], &records[k + 1]);
        setNext(&records[PerBlock - 1], nullptr);
        free_ = records;
    }

    Block* blocks_ = nullptr;
    T* free_ = nullptr;
};

// A body record with a leading free-list link, so the body's own fields stay untouched while pooled.
struct BodyRecord {
    BodyRecord* nextFree = nullptr;
    fedbody_t body{};
};

// The constexpr constructor makes both pools constant-initialised, so static initialisers
// elsewhere can already build federations.
Pool<BodyRecord, 200> bodyPool;
Pool<fedlink_t, 600> linkPool;

bool hullHeuristic = true;

// Valid only for bodies that came from bodyPool. A body on the stack, such as the one in
// addOpenedDbms, has no record around it and must not reach freeFed.
BodyRecord* recordOf(fedbody_t* body) {
    return reinterpret_cast<BodyRecord*>(reinterpret_cast<char*>(body) - offsetof(BodyRecord, body));
}

uint32_t fold(uint64_t h) {
    return uint32_t(h >> 32) ^ uint32_t(h);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Pool primitives

fedbody_t* allocFed(uint32_t dim, uint64_t count, fedlink_t* head) {
    // The caller passes ownership of the list, and count must be its length. The new body starts
    // with the caller as its one owner.
    fedbody_t* body = &bodyPool.take()->body;
    body->count = count;
    body->head = head;
    body->refcount = 1;
    body->dim = dim;
    return body;
}

fedbody_t* allocEmptyFed(uint32_t dim) {
    return allocFed(dim, 0, nullptr);
}

// An empty handle becomes a federation without DBMs rather than a link holding an empty DBM.
// Otherwise the link shares the handle's body.
fedbody_t* fedFromDbm(const dbmref_t& handle) {
    if (!hasBody(handle)) return allocEmptyFed(dimOf(handle));
    fedlink_t* link = allocFedLink(nullptr);
    link->dbm = handle;
    return allocFed(dimOf(handle), 1, link);
}

// Ignores the reference count, so the caller must know that nobody else holds the body; releaseFed
// makes that check.
void freeFed(fedbody_t* body) {
    freeFedLinks(body->head);
    body->head = nullptr;
    body->count = 0;
    bodyPool.give(recordOf(body));
}

void releaseFed(fedbody_t* body) {
    if (--body->refcount == 0) freeFed(body);
}

fedlink_t* allocFedLink(fedlink_t* next) {
    fedlink_t* link = linkPool.take();
    link->next = next;
    return link;
}

void freeFedLink(fedlink_t* link) {
    // Drops the DBM reference now, not when the record is next used. Pool::freeAll relies on free
    // records holding no body.
    link->dbm = dbmref_t();
    linkPool.give(link);
}

// Puts a copy of each link in front of `tail`, which reverses the order: A, B with tail T gives B,
// A, T. Only links are copied; the matrices stay shared through their handles.
fedlink_t* copyFedLinks(const fedlink_t* first, fedlink_t* tail) {
    for (const fedlink_t* source = first; source; source = source->next) {
        fedlink_t* copy = allocFedLink(tail);
        copy->dbm = source->dbm;
        tail = copy;
    }
    return tail;
}

void freeFedLinks(fedlink_t* first) {
    while (first) {
        // Read before the link goes back, since the pool reuses the record's first pointer.
        fedlink_t* next = first->next;
        freeFedLink(first);
        first = next;
    }
}

// Relinks without copying, so both arguments end up in one list. Adjusting the counts is left to
// the caller.
fedlink_t* concatFedLinks(fedlink_t* a, fedlink_t* b) {
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    lastOf(a)->next = b;
    return a;
}

void setHullMergeHeuristic(bool on) {
    hullHeuristic = on;
}
bool hullMergeHeuristic() {
    return hullHeuristic;
}

// ---------------------------------------------------------------------------------------------------------
// Construction and assignment

fedbody_t* fed_t::makeWritable() {
    // Replaces a shared body by a private one with copied links, in reversed order. Link pointers
    // taken before this call may belong to the other owners' list, so fetch head from the returned
    // body.
    if (body_->refcount > 1) {
        // A plain decrement is enough: the count was above 1, so the old body stays alive while
        // its list is copied.
        --body_->refcount;
        body_ = allocFed(body_->dim, body_->count, copyFedLinks(body_->head, nullptr));
    }
    return body_;
}

void fed_t::clear() {
    if (body_->count == 0) return;
    clearToDimension(body_->dim);
}

// Leaves the federation empty in the given dimension. A shared body is left to its other owners; a
// private one is emptied and reused.
fedbody_t* fed_t::clearToDimension(uint32_t dim) {
    if (body_->refcount > 1) {
        --body_->refcount;
        body_ = allocEmptyFed(dim);
        return body_;
    }
    freeFedLinks(body_->head);
    body_->head = nullptr;
    body_->count = 0;
    body_->dim = dim;
    return body_;
}

void fed_t::assignDbm(const dbmref_t& handle) {
    if (!hasBody(handle))
        clearToDimension(dimOf(handle));
    else
        assignNonEmptyDbm(handle);
}

// The handle must have a body; assignDbm sends empty handles to clearToDimension instead.
void fed_t::assignNonEmptyDbm(const dbmref_t& handle) {
    if (body_->refcount > 1) {
        --body_->refcount;
        body_ = fedFromDbm(handle);
        return;
    }
    // The new element takes its reference before the old list goes, so a handle that is one of the old
    // DBMs survives.
    fedlink_t* link = allocFedLink(nullptr);
    link->dbm = handle;
    fedlink_t* old = body_->head;
    body_->head = link;
    freeFedLinks(old);
    body_->count = 1;
    body_->dim = dimOf(handle);
}

void fed_t::assignMatrix(const rawbound_t* matrix) {
    const uint32_t dim = body_->dim;
    // With a private body and one DBM the link is kept and only its handle changes.
    if (body_->refcount == 1 && body_->count == 1) {
        body_->head->dbm = newDbm(matrix, dim);
        return;
    }
    fedlink_t* link = allocFedLink(nullptr);
    // Built before the old list is freed, so the matrix may be that of one of the old DBMs.
    link->dbm = newDbm(matrix, dim);
    if (body_->refcount > 1) {
        --body_->refcount;
        body_ = allocFed(dim, 1, link);
        return;
    }
    freeFedLinks(body_->head);
    body_->head = link;
    body_->count = 1;
}

void fed_t::assignOrigin() {
    const uint32_t dim = body_->dim;
    if (body_->count == 1) {
        const rawbound_t* m = mat(body_->head->dbm);
        // The origin has the bound <= 0 in every cell. Finding it already there keeps the body and
        // its sharing as they are.
        if (std::all_of(m, m + size_t(dim) * dim, [](rawbound_t b) { return b == LE_ZERO; })) return;
    }
    assignNonEmptyDbm(originDbm(dim));
}

void fed_t::assignUniverse() {
    const uint32_t dim = body_->dim;
    if (body_->count == 1 && isInitDbm(mat(body_->head->dbm), dim)) return;
    assignNonEmptyDbm(universeDbm(dim));
}

// ---------------------------------------------------------------------------------------------------------
// List moves

void fed_t::joinMoving(fed_t& other) {
    if (other.body_->count == 0) return;
    // Links themselves move between the lists, so both must be private. If the two federations
    // share one body, this call splits them and the next finds other as sole owner.
    fedbody_t* a = makeWritable();
    fedbody_t* b = other.makeWritable();
    joinShorter(*a, *b);
}

void fed_t::joinMovingReduced(fed_t& other) {
    if (other.body_->count == 0) return;
    fedbody_t* a = makeWritable();
    fedbody_t* b = other.makeWritable();
    // Drops DBMs lying inside a single DBM of the other side. Inclusions within one side are not
    // looked for.
    a->removeMutuallyIncluded(b);
    joinShorter(*a, *b);
}

void fed_t::appendMoving(fed_t& other) {
    if (other.body_->count == 0) return;
    fedbody_t* a = makeWritable();
    appendList(*a, *other.makeWritable());
}

void fed_t::prependMoving(fed_t& other) {
    if (other.body_->count == 0) return;
    fedbody_t* a = makeWritable();
    fedbody_t* b = other.makeWritable();
    // The other list goes in front, and its body is then emptied so that each link has one owner.
    b->head = concatFedLinks(b->head, a->head);
    a->head = b->head;
    a->count += b->count;
    b->head = nullptr;
    b->count = 0;
}

// Takes over the link, whose DBM must be non-empty and of this federation's dimension.
void fed_t::pushFrontLink(fedlink_t* link) {
    fedbody_t* body = makeWritable();
    link->next = body->head;
    body->head = link;
    ++body->count;
}

// ---------------------------------------------------------------------------------------------------------
// Convex hulls

void fed_t::collapseToHull() {
    if (body_->count < 2) return;
    fedbody_t* body = makeWritable();
    fedlink_t* first = body->head;
    while (first->next) {
        first->dbm.hullWith(first->next->dbm);
        removeAfter(*body, first, first->next);
    }
}

void fed_t::hullWithFed(const fed_t& other) {
    collapseToHull();
    if (other.body_->count == 0) return;
    // Starts as a shared handle to the other's first DBM; copy-on-write in hullWith keeps that DBM
    // unchanged.
    dbmref_t hull = other.body_->head->dbm;
    for (const fedlink_t* l = other.body_->head->next; l; l = l->next) hull.hullWith(l->dbm);
    hullWithDbm(hull);
}

void fed_t::hullWithDbm(const dbmref_t& handle) {
    collapseToHull();
    // Even when an empty handle adds nothing, this federation has already been collapsed to its
    // hull.
    if (!hasBody(handle)) return;
    if (body_->count == 0) {
        assignDbm(handle);
        return;
    }
    makeWritable()->head->dbm.hullWith(handle);
}

void fed_t::hullWithMatrix(const rawbound_t* matrix) {
    collapseToHull();
    if (body_->count == 0) {
        assignMatrix(matrix);
        return;
    }
    makeWritable()->head->dbm.hullWithMatrix(matrix, body_->dim);
}

// ---------------------------------------------------------------------------------------------------------
// Relations and tests

namespace {

// Every DBM against one matrix: subset when every DBM lies in it, superset when one DBM includes it.
relation_t aggregateRelation(const fedbody_t* body, const rawbound_t* m) {
    // Callers rule out an empty list. The superset side can miss a joint cover: [0,2] and [1,3]
    // together cover [0,3], but neither does so alone, so the answer is only SUBSET.
    const uint32_t dim = body->dim;
    if (body->count == 1) return relateDbms(mat(body->head->dbm), m, dim);
    bool subset = true, superset = false;
    for (const fedlink_t* l = body->head; l; l = l->next) {
        const relation_t r = relateDbms(mat(l->dbm), m, dim);
        subset = subset && (r & SUBSET);
        superset = superset || (r & SUPERSET);
    }
    return (subset ? SUBSET : 0) | (superset ? SUPERSET : 0);
}

} // namespace

// Compares DBM by DBM, so a reported inclusion holds, but one that needs several DBMs together
// goes unreported. Identical bodies are answered without looking at a matrix.
relation_t fed_t::approxRelation(const fed_t& other) const {
    const fedbody_t* a = body_;
    const fedbody_t* b = other.body_;
    if (a == b) return EQUAL;
    if (a->dim != b->dim) return DIFFERENT;
    if (a->count == 0) return b->count == 0 ? EQUAL : SUBSET;
    if (b->count == 0) return SUPERSET;
    if (b->count == 1) return aggregateRelation(a, mat(b->head->dbm));
    // One array serves both roles: bit 1 of word i speaks of this federation's i-th DBM (inside some DBM of
    // other), bit 0 of word j of other's j-th DBM (inside some DBM of this).
    std::vector<uint32_t> words(std::max(a->count, b->count), 0);
    size_t i = 0;
    for (const fedlink_t* x = a->head; x; x = x->next, ++i) {
        size_t j = 0;
        for (const fedlink_t* y = b->head; y; y = y->next, ++j) {
            // Both facts this pair could add are already known, so the matrix comparison is
            // spared.
            if ((words[i] & SUBSET) && (words[j] & SUPERSET)) continue;
            const relation_t r = relateDbms(mat(x->dbm), mat(y->dbm), a->dim);
            words[i] |= r & SUBSET;
            words[j] |= r & SUPERSET;
        }
    }
    // Each inclusion holds only if every DBM of the included side found a DBM around it.
    bool subset = true, superset = true;
    for (size_t k = 0; k < a->count; ++k) subset = subset && (words[k] & SUBSET);
    for (size_t k = 0; k < b->count; ++k) superset = superset && (words[k] & SUPERSET);
    return (subset ? SUBSET : 0) | (superset ? SUPERSET : 0);
}

relation_t fed_t::relationToDbm(const dbmref_t& handle) const {
    if (dimOf(handle) != body_->dim) return DIFFERENT;
    if (body_->count == 0) return hasBody(handle) ? SUBSET : EQUAL;
    if (!hasBody(handle)) return SUPERSET;
    return aggregateRelation(body_, mat(handle));
}

relation_t fed_t::relationToMatrix(const rawbound_t* matrix, uint32_t dim) const {
    if (dim != body_->dim) return DIFFERENT;
    if (body_->count == 0) return SUBSET;
    return aggregateRelation(body_, matrix);
}

// A union lies in a DBM exactly when each member does, so that side is decided member by member.
// The other side goes to isIncludedInFederation, because several DBMs may cover the handle
// jointly.
relation_t fed_t::exactRelationToDbm(const dbmref_t& handle) const {
    if (dimOf(handle) != body_->dim) return DIFFERENT;
    bool subset = body_->count == 0;
    if (!subset && hasBody(handle)) subset = isWithinDbm(handle);
    const bool superset = isIncludedInFederation(handle, *this);
    return (subset ? SUBSET : 0) | (superset ? SUPERSET : 0);
}

bool fed_t::isWithinDbm(const dbmref_t& handle) const {
    if (body_->count == 0) return true;
    if (!hasBody(handle)) return false;
    return isWithinMatrix(mat(handle), body_->dim);
}

bool fed_t::someDbmContains(const dbmref_t& handle) const {
    if (!hasBody(handle)) return true;
    return someDbmContainsMatrix(mat(handle), body_->dim);
}

bool fed_t::isWithinMatrix(const rawbound_t* matrix, uint32_t dim) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (!isSubsetDbm(mat(l->dbm), matrix, dim)) return false;
    return true;
}

// True is proof of inclusion; false is not proof against it, since DBMs may cover the matrix
// together.
bool fed_t::someDbmContainsMatrix(const rawbound_t* matrix, uint32_t dim) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (isSubsetDbm(matrix, mat(l->dbm), dim)) return true;
    return false;
}

bool fed_t::containsOrigin() const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (l->dbm.containsOrigin()) return true;
    return false;
}

bool fed_t::hasDbmWithoutPinnedClock() const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (l->dbm.hasNoPinnedClock()) return true;
    return false;
}

// Changes the federation: zeroAllBut is applied to each DBM and those it empties are removed.
// Returns the largest upper bound of the clock among the rest, and at least 0.
int32_t fed_t::zeroOthersMaxUpper(uint32_t clock) {
    fedbody_t* body = makeWritable();
    const uint32_t dim = body->dim;
    int32_t best = 0;
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body->head; l;) {
        if (!l->dbm.zeroAllBut(clock)) {
            l = removeAfter(*body, prev, l);
            continue;
        }
        // The shift removes the strictness bit, so x <= 5 (11) and x < 5 (10) both count as 5.
        best = std::max(best, int32_t(at(mat(l->dbm), dim, clock, 0) >> 1));
        prev = l;
        l = l->next;
    }
    return best;
}

int32_t fed_t::largestClockFigure(uint32_t clock) const {
    if (body_->count == 0) return NO_BOUND;
    // Infinite figures are skipped, so this value is returned only if no DBM has a finite one. The
    // found flag lets the first finite figure replace it.
    int32_t best = INF_VALUE;
    bool found = false;
    for (const fedlink_t* l = body_->head; l; l = l->next) {
        const int32_t figure = l->dbm.clockFigure(clock);
        if (figure >= INF_VALUE) continue;
        if (!found || figure > best) best = figure;
        found = true;
    }
    return best;
}

dbmref_t fed_t::tightestLowerBounds(const int32_t* lowerBounds) const {
    const uint32_t dim = body_->dim;
    dbmref_t result = dbmFromLowerBounds(lowerBounds, dim);
    // Row 0 bounds the negated clocks, so the smallest entry is the highest lower bound: x > 3 is
    // -6, x >= 5 is -9, and -9 wins. Because no other bound is set, lowering row 0 leaves the
    // matrix closed.
    rawbound_t* m = writable(result);
    for (const fedlink_t* l = body_->head; l; l = l->next)
        for (uint32_t i = 0; i < dim; ++i) m[i] = std::min(m[i], mat(l->dbm)[i]);
    return result;
}

void fed_t::internDbms() {
    // Works on a shared list without makeWritable, as a handle may change to an equal body but the
    // set stays the same.
    for (fedlink_t* l = body_->head; l; l = l->next) internDbm(l->dbm);
}

void fed_t::addOpenedDbms() {
    fedbody_t* body = makeWritable();
    // A body on the stack that only collects links; joinShorter has to take them over before it
    // goes out of scope.
    fedbody_t side = tempBody(body->dim);
    for (fedlink_t* l = body->head; l; l = l->next) {
        fedlink_t* copy = allocFedLink(side.head);
        // Taken before open() changes the element, so copy-on-write leaves the unopened matrix
        // with this copy.
        copy->dbm = l->dbm;
        side.head = copy;
        ++side.count;
        l->dbm.open();
    }
    joinShorter(*body, side);
}

// ---------------------------------------------------------------------------------------------------------
// Body-level steps

uint32_t fedbody_t::hash(uint32_t seed) const {
    const size_t cells = size_t(dim) * dim;
    std::vector<uint32_t> hashes;
    hashes.reserve(count);
    for (const fedlink_t* l = head; l; l = l->next)
        hashes.push_back(fold(XXH3_64bits_withSeed(mat(l->dbm), cells * sizeof(rawbound_t), cells)));
    std::sort(hashes.begin(), hashes.end());
    return fold(XXH3_64bits_withSeed(hashes.data(), hashes.size() * sizeof(uint32_t), seed));
}

// Compares each DBM with those after it and removes the ones inside another single DBM. Of equal
// DBMs the earlier stays.
void fedbody_t::removeIncluded(uint32_t n) {
    fedlink_t* prevA = nullptr;
    for (fedlink_t* a = head; a;) {
        bool removedA = false;
        fedlink_t* prevB = a;
        for (fedlink_t* b = a->next; b;) {
            const relation_t r = relateDbms(mat(a->dbm), mat(b->dbm), n);
            if (r == SUBSET) {
                // removeAfter returns the successor, so a already stands on the next DBM and prevA
                // remains its predecessor.
                a = removeAfter(*this, prevA, a);
                removedA = true;
                break;
            }
            if (r == SUPERSET || r == EQUAL) {
                b = removeAfter(*this, prevB, b);
                continue;
            }
            prevB = b;
            b = b->next;
        }
        if (!removedA) {
            prevA = a;
            a = a->next;
        }
    }
}

void fedbody_t::removeMutuallyIncluded(fedbody_t* other) {
    fedlink_t* prevA = nullptr;
    for (fedlink_t* a = head; a && other->head;) {
        bool removedA = false;
        fedlink_t* prevB = nullptr;
        for (fedlink_t* b = other->head; b;) {
            const relation_t r = a->dbm.relation(b->dbm);
            if (r == SUPERSET) {
                b = removeAfter(*other, prevB, b);
                continue;
            }
            // On equality only this side's DBM goes, so one copy remains. Anything a has already
            // removed from other lies inside a, and hence inside b, so no points are lost.
            if (r == SUBSET || r == EQUAL) {
                a = removeAfter(*this, prevA, a);
                removedA = true;
                break;
            }
            prevB = b;
            b = b->next;
        }
        if (!removedA) {
            prevA = a;
            a = a->next;
        }
    }
}

namespace {

// Intersects each DBM with the matrix; `replacement` gives what a DBM strictly including the matrix
// becomes (only the first such DBM; later ones would repeat it and go).
template <class Replacement>
void intersectEach(fedbody_t& body, const rawbound_t* matrix, Replacement replacement) {
    bool replaced = false;
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body.head; l;) {
        // A true result leaves the handle unchanged, and the intersection is then the matrix
        // itself. In the other case the handle has been intersected in place and may now be empty.
        if (l->dbm.intersectMatrixTestingInclusion(matrix, body.dim)) {
            if (!replaced) {
                l->dbm = replacement();
                replaced = true;
            } else {
                setEmpty(l->dbm);
            }
        }
        if (!hasBody(l->dbm)) {
            l = removeAfter(body, prev, l);
            continue;
        }
        prev = l;
        l = l->next;
    }
}

} // namespace

void fedbody_t::intersectMatrix(const rawbound_t* matrix, uint32_t n) {
    intersectEach(*this, matrix, [&] { return newDbm(matrix, n); });
}

void fedbody_t::intersectDbm(const dbmref_t& handle) {
    // Hands out the handle rather than a new matrix, so the result shares its body. The handle
    // must not be empty.
    intersectEach(*this, mat(handle), [&] { return handle; });
}

// Prepares the list for adding the matrix: DBMs inside or equal to it are removed. False means
// some DBM strictly includes it, so adding it would bring no new points.
bool fedbody_t::dropDbmsInside(const rawbound_t* matrix, uint32_t n) {
    bool accept = true;
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = head; l;) {
        const relation_t r = relateDbms(mat(l->dbm), matrix, n);
        if (r == SUBSET || r == EQUAL) {
            l = removeAfter(*this, prev, l);
            continue;
        }
        if (r == SUPERSET) accept = false;
        prev = l;
        l = l->next;
    }
    return accept;
}

// ---------------------------------------------------------------------------------------------------------
// Splitting one DBM by another

fedlist_t subtractFromLink(fedlink_t* link, const rawbound_t* c, uint32_t n, const uint32_t* graph,
                           uint32_t edges) {
    // Splits D, the link's DBM, into disjoint pieces outside C. For D = [0,10] and C = [3,5] the
    // gaps score -6 below and -10 above, so the upper cut goes first: it yields (5,10] and leaves
    // D = [0,5]. The lower cut is then the last and narrows D to [0,3).
    fedlist_t pieces;
    if (edges == 0) return pieces;
    // Candidate cuts: edges of the subtrahend's minimal graph where it is tighter than D.
    std::vector<uint32_t> candidates;
    candidates.reserve(edges);
    {
        const rawbound_t* d = mat(link->dbm);
        const uint32_t cells = n * n;
        for (uint32_t p = 0; p < cells; ++p) {
            if (((graph[p >> 5] >> (p & 31)) & 1u) == 0) continue;
            // Where D is already as tight, the edge cuts nothing off. Row and column share one
            // word, 16 bits each, which fits because a dimension has at most 15 bits.
            if (c[p] < d[p]) candidates.push_back((p / n) | ((p % n) << 16));
        }
    }
    // No edge cuts D, so D lies inside C and nothing of it remains.
    if (candidates.empty()) {
        freeFedLink(link);
        return pieces;
    }
    // The first write makes the body private; after that the matrix is changed in place, so
    // reading its address again is enough.
    bool ownWritable = false;
    auto writableD = [&]() -> rawbound_t* {
        if (!ownWritable) {
            ownWritable = true;
            return writable(link->dbm);
        }
        return const_cast<rawbound_t*>(mat(link->dbm));
    };
    for (;;) {
        // Fetched anew each round, since the previous round may have moved D to a private body and
        // tightened it.
        const rawbound_t* d = mat(link->dbm);
        int32_t best = 0x7fffffff;
        size_t chosen = 0;
        for (size_t k = 0; k < candidates.size();) {
            const uint32_t i = candidates[k] & 0xffff, j = candidates[k] >> 16;
            const rawbound_t cij = c[i * n + j];
            // 1 - b is the negated bound: x_i - x_j <= 3 is 7, and its negation x_j - x_i < -3 is
            // -6. If D has -8 there, it lies wholly beyond the cut.
            if (1 - cij >= d[j * n + i]) {
                // D misses C's half-space here, so D and C are disjoint: D stays whole.
                link->next = pieces.head;
                pieces.head = link;
                ++pieces.count;
                return pieces;
            }
            // Earlier cuts have brought D inside this edge. The last candidate takes its place, so
            // k must not advance.
            if (cij >= d[i * n + j]) {
                candidates[k] = candidates.back();
                candidates.pop_back();
                if (candidates.empty()) {
                    freeFedLink(link);
                    return pieces;
                }
                continue;
            }
            // Once an unbounded gap has been found no score can beat it, but the loop goes on for
            // the two tests above.
            if (best >= int32_t(0x80000003)) {
                int32_t score;
                const rawbound_t dij = d[i * n + j];
                if (dij >= INF) {
                    score = int32_t(0x80000002);
                } else {
                    // A cut implied through a third clock goes last; otherwise the widest gap first.
                    bool implied = false;
                    const uint32_t cut = uint32_t(cij | 1);
                    for (uint32_t k2 = 0; k2 < n && !implied; ++k2) {
                        if (k2 == i || k2 == j) continue;
                        const rawbound_t ckj = c[k2 * n + j], dik = d[i * n + k2];
                        // Odd bounds are summed, so a tie does not count: with D at most 2 and C
                        // at most 1 on the two steps, 5 + 3 = 8 implies a cut at 4 (9) but not one
                        // at 3 (7). This only affects the order of cuts.
                        if (ckj < INF && dik < INF &&
                            int32_t(cut - (uint32_t(ckj | 1) + uint32_t(dik | 1))) >= 0)
                            implied = true;
                        const rawbound_t cik = c[i * n + k2], dkj = d[k2 * n + j];
                        if (cik < INF && dkj < INF &&
                            int32_t(cut - (uint32_t(cik | 1) + uint32_t(dkj | 1))) >= 0)
                            implied = true;
                    }
                    // A wider gap gives a smaller score: 7 against 21 is -14, 7 against 11 is -4.
                    // The score for implied cuts is still below the starting value of best, so one
                    // is chosen if nothing else is left.
                    score = implied ? 0x7ffffffe : int32_t(uint32_t(cij | 1) - uint32_t(dij));
                }
                if (score < best) {
                    best = score;
                    chosen = k;
                }
            }
            ++k;
        }
        // The index is still right, since removals after it was set happened only at higher
        // positions.
        const uint32_t i = candidates[chosen] & 0xffff, j = candidates[chosen] >> 16;
        const rawbound_t cij = c[i * n + j];
        candidates[chosen] = candidates.back();
        candidates.pop_back();
        if (candidates.empty()) {
            // The last cut narrows D itself to the part outside C.
            rawbound_t* w = writableD();
            w[j * n + i] = 1 - cij;
            // One tightened entry can only shorten paths through a third clock, so with n of 2
            // there is nothing to close.
            if (n > 2) closeAfterTighten(w, n, j, i);
            link->next = pieces.head;
            pieces.head = link;
            ++pieces.count;
            return pieces;
        }
        // The piece of D beyond the cut; D keeps the side inside the cut.
        dbmref_t piece = newDbm(d, n);
        rawbound_t* p = writable(piece);
        p[j * n + i] = 1 - cij;
        if (n > 2) closeAfterTighten(p, n, j, i);
        fedlink_t* element = allocFedLink(pieces.head);
        element->dbm = piece;
        pieces.head = element;
        ++pieces.count;
        rawbound_t* w = writableD();
        w[i * n + j] = cij;
        if (n > 2) closeAfterTighten(w, n, i, j);
    }
}

// Returns c if some point of the DBM satisfies it, otherwise its negation, which then holds for
// the whole DBM. For c with bound 7 and an opposite entry of -8, the result is the swapped pair
// with bound -6. A handle without body also gets the negation.
diffconstraint_t constraintSideOf(const fedlink_t* link, const diffconstraint_t& c) {
    if (hasBody(link->dbm)) {
        const rawbound_t* d = mat(link->dbm);
        const uint32_t n = dimOf(link->dbm);
        if (d[c.i * n + c.j] <= c.bound || d[c.j * n + c.i] > 1 - c.bound) return c;
    }
    return diffconstraint_t{c.j, c.i, 1 - c.bound};
}

} // namespace dbm
