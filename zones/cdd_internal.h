// The diagram kernel's global state and node accessors, shared by the kernel, the operations and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "zones/cdd.h"

namespace cddimpl {

inline constexpr uintptr_t PAGE_BYTES = 0x10000;
inline constexpr uint32_t PAGE_HEADER = 16;
inline constexpr uint32_t MARK_BIT = 0x40000000u;
// Set while a node is dead (its count dropped to zero and it awaits collection). A node made but not yet
// counted also has count zero and must not be taken for dead: reviving it would count its children twice.
inline constexpr uint32_t DEAD_BIT = 0x80000000u;
inline constexpr uint32_t COUNT_ONE = 1u << 20;
inline constexpr uint32_t COUNT_MASK = 0x3ffu << 20;

struct cddtable_t {
    uint32_t level;
    uint32_t dead;
    uint32_t keys;
    uint32_t capacity;
    uint32_t shift;
    uint32_t buckets;
    cddvertex_t** bucket;
};

struct cddstore_t {
    int32_t nodeSize;
    int32_t freeNodes;
    int32_t pages;
    int32_t capacity;
    int32_t dead;
    int32_t live;
    int32_t collections;
    int32_t collectionTime;
    cddvertex_t* freeList;
    void* pageList;
    cddvertex_t* sentinel;
    uint32_t (*hash)(const cddvertex_t* node, uint32_t intervals);
    cddtable_t** tables; // by level, made on first use
    uint32_t intervals;  // 0 for the boolean store
    uint32_t slotsPerPage;
    size_t pageBytes; // 64 KB, more only for nodes that do not fit one
};

struct cddcacheentry_t {
    cddref_t result;
    cddref_t a;
    cddref_t b;
    uint32_t code;
};
static_assert(sizeof(cddcacheentry_t) == 32);

struct cddboundentry_t {
    cddref_t result;
    cddref_t a;
    int32_t lower;
    int32_t upper;
    int32_t i;
    int32_t j;
    uint32_t stamp;
};
static_assert(sizeof(cddboundentry_t) == 40);

struct Kernel {
    bool initialized = false;
    int32_t maxIntervals = 0;
    cddstore_t** stores = nullptr; // by interval count
    uint32_t storeSlots = 0;       // entries of `stores`
    cddstore_t* booleanStore = nullptr;
    uint32_t greatestIntervals = 0;
    int32_t clocks = 0;
    int32_t levels = 0;
    int32_t booleanLevels = 0;
    int32_t* pairLevel = nullptr; // by pair index
    size_t pairSlots = 0;
    cddlevel_t* levelInfo = nullptr;
    size_t levelSlots = 0;
    cddvertex_t** extraTerminals = nullptr;
    int32_t extraTerminalCount = 0;
    int32_t operation = 0;
    uint32_t stamp = 0;
    uint32_t cacheSize = 0;
    cddcacheentry_t* applyCache = nullptr;
    cddcacheentry_t* quantCache = nullptr;
    cddcacheentry_t* renameCache = nullptr;
    cddboundentry_t* boundCache = nullptr;
    cddrecord_t* stack = nullptr;
    size_t stackSlots = 0;
    size_t stackTop = 0;
    int64_t pagesAllocated = 0;
    uint32_t collections = 0;
    int64_t collectionTime = 0;
    uint32_t rehashes = 0;
    int64_t rehashTime = 0;
    uint64_t applyLookups = 0;
    uint64_t applyHits = 0;
    cddprecollecthook_t preCollect = nullptr;
    cddcollecthook_t collectReport = nullptr;
    cddrehashhook_t rehashReport = nullptr;
    char version[64] = {};
};

extern Kernel kernel;

inline bool isComplemented(cddref_t r) {
    return (r & 1) != 0;
}
inline cddref_t refOf(const cddvertex_t* v, cddref_t complement) {
    return reinterpret_cast<cddref_t>(v) | complement;
}
inline bool isDeadNode(const cddvertex_t* v) {
    return (v->word & DEAD_BIT) != 0;
}
inline bool isTerminalNode(const cddvertex_t* v) {
    return cddLevelOf(v) == CDD_TERMINAL_LEVEL;
}
inline cddrecord_t* records(cddvertex_t* v) {
    return reinterpret_cast<cddrecord_t*>(v + 1);
}
inline cddref_t* booleanChildren(cddvertex_t* v) {
    return reinterpret_cast<cddref_t*>(v + 1);
}
inline cddstore_t* storeOf(const cddvertex_t* v) {
    return *reinterpret_cast<cddstore_t**>((reinterpret_cast<uintptr_t>(v) & ~(PAGE_BYTES - 1)) + 8);
}
inline bool isBooleanLevel(uint32_t level) {
    return kernel.levelInfo[level].type == CDD_BOOLEAN_LEVEL;
}
// Intervals of an inner clock node.
inline uint32_t intervalsOf(const cddvertex_t* v) {
    return storeOf(v)->intervals;
}
inline void increment(cddvertex_t* v) {
    if ((v->word & COUNT_MASK) != COUNT_MASK) v->word += COUNT_ONE;
}
inline void decrementPlain(cddvertex_t* v) {
    if ((v->word & COUNT_MASK) != COUNT_MASK) v->word -= COUNT_ONE;
}

// The apply cache slot of (op, a, b). Apply and the conjunction with reduction share the cache.
inline uint64_t applySlot(int32_t op, cddref_t a, cddref_t b) {
    return ((uint64_t(op) + a) * 0xc00005u + b) * 0x40f1f9u % kernel.cacheSize;
}

// Two extra terminals meet in a binary operation only in a malformed diagram.
inline void reportTerminalPair(int32_t op) {
    std::fprintf(stderr, "Diagram is wrong: '%s' between extra terminal nodes.\n", op == 1 ? "xor" : "and");
}

// The lower end of a clock node's interval `index`: the bound of the interval before it; the first reaches
// down without bound.
inline dbm::rawbound_t lowerEnd(const cddrecord_t* recs, uint32_t index) {
    return index == 0 ? CDD_MINUS_INF : recs[index - 1].bound;
}

// The children of an operand at the level being split: its records with its complement bit applied, or
// the operand itself as one interval reaching to infinity.
struct Cursor {
    const cddrecord_t* records = nullptr;
    uint32_t count = 1;
    uint32_t index = 0;
    cddref_t complement = 0;
    cddref_t whole = 0;

    Cursor(cddref_t r, uint32_t level) {
        cddvertex_t* v = cddNodeOf(r);
        if (cddLevelOf(v) == level) {
            records = cddimpl::records(v);
            count = intervalsOf(v);
            complement = r & 1;
        } else {
            whole = r;
        }
    }
    cddref_t child() const { return records ? records[index].child ^ complement : whole; }
    dbm::rawbound_t bound() const { return records ? records[index].bound : dbm::INF; }
    // Steps past the interval that ends at m, when this operand's does.
    void passBound(dbm::rawbound_t m) {
        if (bound() == m) ++index;
    }
};

// Grows the work stack to hold `slots` entries (reports -1 and throws std::bad_alloc when it cannot).
void reserveStack(size_t slots);

uint32_t hashBoolean(cddref_t low, cddref_t high);

// A counted reference owned by a scope. Operations build their results as Held values: the result takes
// its count before the intermediate diagrams of the operation are dropped, and `release` hands it on
// uncounted (its count back to where it was, without death processing).
class Held {
public:
    Held() noexcept : r_(0) {}
    explicit Held(cddref_t r) : r_(r) {
        if (r_) cddProtect(r_);
    }
    Held(Held&& other) noexcept : r_(std::exchange(other.r_, 0)) {}
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            reset();
            r_ = std::exchange(other.r_, 0);
        }
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }
    void reset() {
        if (r_) cddDeref(std::exchange(r_, 0));
    }
    operator cddref_t() const { return r_; }
    cddref_t release() {
        const cddref_t r = std::exchange(r_, 0);
        if (r) cddUnprotect(r);
        return r;
    }

private:
    cddref_t r_;
};

uint32_t hashRecords(const cddrecord_t* records, uint32_t n);

} // namespace cddimpl
