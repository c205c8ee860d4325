// One-word shared DBM handles with copy-on-write bodies, the per-dimension body pool and the process-wide
// table that interns equal DBMs into one body.
//
// A handle word with bit 0 set holds no body and stands for the empty DBM of dimension word >> 1 (word 3 is
// the cleared handle). Otherwise it points to a reference-counted body with a closed, non-empty matrix: every
// operation that empties a DBM releases the body and stores the empty word, then returns false.
#pragma once

#include <cstdint>
#include <utility>

#include "zones/dbm.h"

namespace dbm {

struct dbmbody_t {
    dbmbody_t* next;    // bucket chain of the DBM table (while interned)
    dbmbody_t** back;   // the pointer that points to this body (while interned)
    uint32_t info;      // bits 0-14 dimension, 15-30 hash bits, 31 interned
    uint32_t refcount;  // handles pointing here
    int64_t graphCount; // edges of the cached minimal graph; -1 when not computed

    static constexpr uint32_t kDimMask = 0x7fff;
    static constexpr uint32_t kInterned = 0x80000000u;
    static constexpr uint32_t kHashMask = 0x7fff8000u;

    uint32_t dimension() const { return info & kDimMask; }
    bool isInterned() const { return (info & kInterned) != 0; }
    rawbound_t* bounds() { return reinterpret_cast<rawbound_t*>(this + 1); }
    const rawbound_t* bounds() const { return reinterpret_cast<const rawbound_t*>(this + 1); }
    uint32_t* graphBits() {
        const uint32_t n = dimension();
        return reinterpret_cast<uint32_t*>(bounds() + n * n);
    }
    // The cached minimal graph (computed on first use); its edge count goes to *count.
    const uint32_t* minimalGraphBits(uint32_t* count);
};
static_assert(sizeof(dbmbody_t) == 32, "a body header takes 8 words");

// 32-bit words of a body of dimension n.
constexpr uint64_t dbmBodyWords(uint32_t n) {
    return 8 + uint64_t(n) * n + ((uint64_t(n) * n + 31) >> 5);
}

dbmbody_t* allocDbm(uint32_t dim);
void pushFreeDbm(dbmbody_t* body);
void releaseDbm(dbmbody_t* body);
void copyMinimalGraphTo(const dbmbody_t* src, dbmbody_t* dst);
void freePooledDbms();

// Figures of the shared DBM table, for tests and statistics.
struct DbmTableStats {
    uint64_t count;
    uint32_t buckets;
    uint32_t longestChain;
    bool growable;
};
DbmTableStats dbmTableStats();
// Calls f(body, slot) for every interned body with the slot that links to it; stops when f returns false.
bool forEachInternedDbm(bool (*f)(const dbmbody_t* body, dbmbody_t* const* slot, void* user), void* user);

class dbmref_t {
public:
    dbmref_t() noexcept : word_(3) {}
    // The empty DBM of a dimension.
    static dbmref_t empty(uint32_t dim) noexcept { return dbmref_t(uintptr_t(2) * dim + 1); }
    // A handle holding a copy of the matrix (closed and non-empty).
    static dbmref_t fromMatrix(const rawbound_t* matrix, uint32_t dim);
    static dbmref_t universe(uint32_t dim);
    // The permanent body of dimension 1.
    static dbmref_t dimensionOne();

    dbmref_t(const dbmref_t& other) noexcept : word_(other.word_) { retain(); }
    dbmref_t(dbmref_t&& other) noexcept : word_(std::exchange(other.word_, 3)) {}
    dbmref_t& operator=(const dbmref_t& other) noexcept {
        if (word_ != other.word_) {
            dbmref_t copy(other);
            swap(copy);
        }
        return *this;
    }
    dbmref_t& operator=(dbmref_t&& other) noexcept {
        if (this != &other) {
            drop();
            word_ = std::exchange(other.word_, 3);
        }
        return *this;
    }
    ~dbmref_t() { drop(); }
    void swap(dbmref_t& other) noexcept { std::swap(word_, other.word_); }

    uintptr_t word() const { return word_; }
    // Takes over one reference to a body (its count already includes it).
    static dbmref_t adoptBody(dbmbody_t* body) noexcept {
        return dbmref_t(reinterpret_cast<uintptr_t>(body));
    }
    // Gives up the body without touching its count and holds word 3; the caller owns the reference.
    dbmbody_t* releaseBody() noexcept {
        dbmbody_t* b = hasBody() ? body() : nullptr;
        word_ = 3;
        return b;
    }
    bool hasBody() const { return (word_ & 1) == 0; }
    bool isEmpty() const { return !hasBody(); }
    uint32_t dimension() const { return hasBody() ? body()->dimension() : uint32_t(word_ >> 1); }
    dbmbody_t* body() const { return reinterpret_cast<dbmbody_t*>(word_); }
    // The matrix of a handle with body.
    const rawbound_t* matrix() const { return body()->bounds(); }
    uint32_t refcount() const { return hasBody() ? body()->refcount : 0; }
    // Drops the body and holds the empty DBM of the current dimension.
    void setEmpty();

    // ---- Pool, references and table ----
    // A private, writable matrix (copying a shared body); the cached graph is reset and the body leaves
    // the table.
    rawbound_t* makeWritable();
    void intern();

    // ---- Construction ----
    void assignMatrix(const rawbound_t* matrix, uint32_t dim);
    void assignOrigin();
    void assignUniverse();
    void copyMatrixOut(rawbound_t* matrix, uint32_t dim) const;

    // ---- Tests and relations (a handle without body is the empty set) ----
    bool equals(const dbmref_t& other) const;
    bool equalsMatrix(const rawbound_t* matrix) const;
    relation_t relation(const dbmref_t& other) const;
    relation_t relationToMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool isSubsetOf(const dbmref_t& other) const;
    bool isStrictSubsetOfMatrix(const rawbound_t* matrix) const;
    bool isStrictSupersetOfMatrix(const rawbound_t* matrix) const;
    bool intersects(const dbmref_t& other) const;
    bool intersectsMatrix(const rawbound_t* matrix, uint32_t dim) const;
    bool containsOrigin() const;
    bool hasNoPinnedClock() const;
    bool exceedsBound(uint32_t i, uint32_t j, rawbound_t bound) const;
    int32_t clockFigure(uint32_t k) const;
    bool containsPoint(const double* point, uint32_t dim) const;
    bool containsIntPoint(const int32_t* point, uint32_t dim) const;

    // ---- Changing operations: false when the result is empty ----
    bool constrain(uint32_t i, uint32_t j, rawbound_t bound);
    bool constrainClockEquals(uint32_t k, int32_t value);
    bool constrainAll(const diffconstraint_t* constraints, uint32_t count);
    bool constrainAllIndexed(const uint32_t* indexTable, const diffconstraint_t* constraints, uint32_t count);
    bool intersectMatrix(const rawbound_t* matrix);
    // True only when the shared body strictly includes the matrix (the handle is then unchanged).
    bool intersectMatrixTestingInclusion(const rawbound_t* matrix, uint32_t dim);
    bool intersectWith(const dbmref_t& other);
    void hullWith(const dbmref_t& other);
    void hullWithMatrix(const rawbound_t* matrix, uint32_t dim);
    void future();
    void futureWithStopped(const uint32_t* stopped);
    void past();
    void pastWithStopped(const uint32_t* stopped);
    void unconstrainClock(uint32_t k);
    void freeUpper(uint32_t k);
    void freeLower(uint32_t k);
    void freeAllUpper();
    void freeAllLower();
    void assignClockValue(uint32_t k, int32_t value);
    void assignClockFromClock(uint32_t k, uint32_t j);
    void assignClockPlus(uint32_t k, uint32_t j, int32_t value);
    void updateClock(uint32_t k, uint32_t j, int32_t value);
    void swapClocks(uint32_t i, uint32_t j);
    bool strictLower();
    bool strictUpper();
    void relaxLower(uint32_t clock);
    void relaxUpper(uint32_t clock);
    void relaxAll();
    bool zeroAllBut(uint32_t clock);
    void open();
    void shrinkExpand(const uint32_t* oldSet, const uint32_t* newSet, uint32_t words, uint32_t* indexTable);
    void resizeByTable(const uint32_t* columns, uint32_t newDim);

private:
    explicit dbmref_t(uintptr_t word) noexcept : word_(word) {}
    void retain() const noexcept {
        if (hasBody()) ++body()->refcount;
    }
    void drop() noexcept;
    bool isShared() const { return body()->refcount > 1; }
    // Applies a matrix operation with copy-on-write: a shared body is kept when the operation leaves its
    // matrix unchanged. The operation returns false for an empty result.
    template <class Op> bool applyCopyOnWrite(Op&& op);
    void becomeFresh(const rawbound_t* matrix, uint32_t dim);

    friend void internDbm(dbmref_t& handle);

    uintptr_t word_;
};

void internDbm(dbmref_t& handle);
// Entry (0, i) = -2 v_i (x_i > v_i), or <= 0 for NO_BOUND; no other bound.
dbmref_t dbmFromLowerBounds(const int32_t* lowerBounds, uint32_t dim);

} // namespace dbm
