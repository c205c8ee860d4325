// Clock difference diagrams: reduced, ordered, shared decision diagrams over clock differences and boolean
// variables. The kernel is one process-wide, single-threaded instance.
//
// A `cddref_t` is the address of a node with bit 0 as the complement (negation) bit. Results of every
// operation below carry no count of their own: the caller takes one at once (`cddRefTake`) and drops it
// when done. A count of 1023 is permanent. A node that loses its last count stays findable (dead) until a
// garbage collection reclaims it; collections only run while a node is being made, so every uncounted
// reference an operation holds across node making must be protected (`cddProtect` / `cddUnprotect`).
//
// Kernel errors are integer codes written as "CDD Error: %d\n" on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zones/dbm.h"

using cddref_t = uintptr_t;

// Node header: chain link, node word (bits 0-19 level, 20-29 count, 30 traversal mark, 31 dead) and, for
// extra terminals, the terminal number. Children follow at byte 16: two references for a boolean level, n
// interval records for a clock-difference level.
struct alignas(16) cddvertex_t {
    cddvertex_t* next;
    uint32_t word;
    uint32_t number;
};
static_assert(sizeof(cddvertex_t) == 16);

// One interval of a clock node: the values of x_i - x_j within `bound` and not within the previous bound.
struct cddrecord_t {
    cddref_t child;
    dbm::rawbound_t bound;
    uint32_t reserved; // always zero, so equal interval lists are equal bytes
};
static_assert(sizeof(cddrecord_t) == 16);

inline constexpr uint32_t CDD_CLOCK_LEVEL = 0;
inline constexpr uint32_t CDD_BOOLEAN_LEVEL = 1;
inline constexpr uint32_t CDD_TERMINAL_LEVEL = 0xfffff;
inline constexpr uint32_t CDD_PERMANENT = 0x3ff;
// The bound below every value, for intervals without a lower end.
inline constexpr dbm::rawbound_t CDD_MINUS_INF = dbm::rawbound_t(0x80000002u);

struct cddlevel_t {
    uint32_t type; // CDD_CLOCK_LEVEL or CDD_BOOLEAN_LEVEL
    int32_t i;
    int32_t j;
    int32_t pair; // i(i-1)/2 + j for clock levels
};

struct cddgcstats_t {
    uint32_t slots;    // node slots of the collected store
    int32_t freeNodes; // free after the collection
    int64_t timeMs;
    int64_t totalMs;
    uint32_t number;
};

struct cddrehashstats_t {
    uint32_t level;
    uint32_t buckets;
    uint32_t keys;
    uint32_t capacity;
    uint32_t number;
    int64_t timeMs;
    int64_t totalMs;
};

using cddprecollecthook_t = void (*)();
using cddcollecthook_t = void (*)(const cddgcstats_t& stats);
using cddrehashhook_t = void (*)(const cddrehashstats_t& stats);

// ---- Terminals and references ----
extern cddvertex_t cddTerminal;
inline cddref_t cddFalse() {
    return reinterpret_cast<cddref_t>(&cddTerminal);
}
inline cddref_t cddTrue() {
    return reinterpret_cast<cddref_t>(&cddTerminal) | 1;
}
inline cddref_t cddNegate(cddref_t r) {
    return r ^ 1;
}
inline cddvertex_t* cddNodeOf(cddref_t r) {
    return reinterpret_cast<cddvertex_t*>(r & ~cddref_t(1));
}
inline uint32_t cddLevelOf(const cddvertex_t* v) {
    return v->word & 0xfffff;
}
inline uint32_t cddCountOf(const cddvertex_t* v) {
    return (v->word >> 20) & 0x3ff;
}

// ---- Set-up and levels ----
int32_t cddInitialize(int32_t maxIntervals, int32_t cacheEntries, int64_t stackSlots);
int32_t cddEnsureInitialized();
int32_t cddIsInitialized();
void cddShutdown();
void cddShutdownIfInitialized();
int32_t cddAddClocks(int32_t n);
int32_t cddClockCount();
int32_t cddAddBooleanLevels(int32_t n);
int32_t cddBooleanLevelCount();
int32_t cddLevelCount();
cddlevel_t cddLevelInfo(int32_t level);
// The level of the clock pair (i, j), either order; throws std::out_of_range for clocks the kernel lacks
// or i = j.
int32_t cddPairLevel(int32_t i, int32_t j);
void cddAddExtraTerminals(int32_t n);
int32_t cddExtraTerminalCount();
uint32_t cddTerminalNumber(cddref_t r);
// The extra terminal with this number (uncomplemented).
cddref_t cddExtraTerminal(int32_t number);

// ---- Hooks and version ----
void cddSetPreCollectHook(cddprecollecthook_t hook);
void cddSetCollectReportHook(cddcollecthook_t hook);
void cddSetRehashReportHook(cddrehashhook_t hook);
void cddSetUnusedHook(void (*hook)());
const char* cddVersionText();
int32_t cddVersion();

// ---- Counted references ----
void cddRefTake(cddref_t* location, cddref_t r);
void cddRefCopy(cddref_t* location, const cddref_t* source);
void cddRefDrop(cddref_t* location);
void cddRefAssign(cddref_t* location, const cddref_t* source);
void cddRefAssignRaw(cddref_t* result, cddref_t* location, cddref_t r);

// ---- Node making (results uncounted) ----
cddref_t cddMakeBooleanNode(int32_t level, cddref_t low, cddref_t high);
// A clock node from the n records at positions first .. first + n - 1 of the work stack. The first child
// must be uncomplemented and adjacent children different (one record gives its child).
cddref_t cddMakeClockNode(int32_t level, size_t first, int32_t n);
cddref_t cddBooleanVar(int32_t level);

// The work stack: interval records of nodes being built, addressed by position so that it may grow.
size_t cddStackTop();
void cddStackPush(cddref_t child, dbm::rawbound_t bound);
void cddStackRestore(size_t top);
cddrecord_t& cddStackAt(size_t position);

// ---- Counts ----
void cddDeref(cddref_t r);
void cddRevive(cddvertex_t* node);
// Plain increment and decrement around calls that may collect garbage (no death processing).
void cddProtect(cddref_t r);
void cddUnprotect(cddref_t r);

// ---- Predicates ----
int32_t cddIsTerminal(cddref_t r);
int32_t cddIsExtraTerminal(cddref_t r);
int32_t cddIsTrueLike(cddref_t r);
int32_t cddIsFalseLike(cddref_t r);
// Intervals of a clock node, 2 for a boolean node, 0 for a terminal.
int32_t cddChildCount(cddref_t r);
// The records of a clock node (children without the node's complement bit applied).
const cddrecord_t* cddRecordsOf(cddref_t r);
// The false- and true-children of a boolean node (without the node's complement bit applied).
const cddref_t* cddBooleanChildrenOf(cddref_t r);

// ---- Caches, collection, counting ----
void cddClearDeadCacheEntries();
void cddClearCaches();
void cddCollectIfNeeded();
int32_t cddCountNodes(cddref_t r);
int32_t cddCountEdges(cddref_t r);
// Writes the terminal and every live node, one line each (standard error unless told otherwise, since
// standard output carries protocol lines).
void cddPrintNodeTables(std::FILE* out = stderr);
int32_t cddReportError(int32_t code);

// Apply-cache figures, for benchmarks.
struct cddcachestats_t {
    uint64_t lookups;
    uint64_t hits;
};
cddcachestats_t cddApplyCacheStats();

// ---- Operations ----
cddref_t cddCombine(cddref_t a, cddref_t b, int32_t operation); // 0 conjunction, 1 exclusive or
inline cddref_t cddAnd(cddref_t a, cddref_t b) {
    return cddCombine(a, b, 0);
}
inline cddref_t cddXor(cddref_t a, cddref_t b) {
    return cddCombine(a, b, 1);
}
inline cddref_t cddOr(cddref_t a, cddref_t b) {
    return cddNegate(cddCombine(cddNegate(a), cddNegate(b), 0));
}
inline cddref_t cddMinus(cddref_t a, cddref_t b) {
    return cddCombine(a, cddNegate(b), 0);
}
cddref_t cddDropInfeasible(cddref_t a);
cddref_t cddFromDbmMatrix(const dbm::rawbound_t* matrix, int32_t dim);
void cddFromDbm(cddref_t* location, const dbm::rawbound_t* matrix, int32_t dim);
// Writes one zone of a into out (dimension dim) and returns a without it. When the path taken is only
// feasible with a negative clock, out is left empty (entry (0, 0) below <= 0) and the result is a within
// the non-negative clocks.
cddref_t cddExtractDbm(cddref_t a, dbm::rawbound_t* out, uint32_t dim);
cddref_t cddInterval(int32_t level, dbm::rawbound_t lower, dbm::rawbound_t upper);
cddref_t cddUpperBound(int32_t level, dbm::rawbound_t bound);
cddref_t cddClockInterval(int32_t i, int32_t j, dbm::rawbound_t lower, dbm::rawbound_t upper);
cddref_t cddConstraint(int32_t i, int32_t j, dbm::rawbound_t bound);
void cddMarkClockLevels(int32_t* flags, int32_t clock);
cddref_t cddAndExtraTerminal(cddref_t a, int32_t number);

// The complement of a bound: x_i - x_j within b fails exactly when x_j - x_i is within 1 - b.
inline dbm::rawbound_t cddComplementBound(dbm::rawbound_t b) {
    if (b == CDD_MINUS_INF) return dbm::INF;
    if (b >= dbm::INF) return CDD_MINUS_INF;
    return 1 - b;
}

// The path constraint store: an incremental consistency test of conjunctions of clock difference
// constraints (Bellman-Ford with subtree disassembly over potentials kept between tests).
struct cddpathstore_t {
    struct Potential {
        int64_t value;
        int32_t strict;
    };
    struct Edge {
        uint32_t other;
        dbm::rawbound_t bound;
    };
    uint32_t n = 0;
    Potential* potential = nullptr;
    Edge* edges = nullptr; // n - 1 slots per clock
    uint32_t* edgeCount = nullptr;
    uint32_t* queueNext = nullptr; // circular list over n + 1 entries, entry n the head
    uint32_t* queuePrev = nullptr;
    uint8_t* marked = nullptr;
    // Per test: tree depth, preorder thread, whether in the tree.
    uint32_t* depth = nullptr;
    uint32_t* threadNext = nullptr;
    uint32_t* threadPrev = nullptr;
    uint8_t* inTree = nullptr;
    void* memory = nullptr;
};
// Empties the store for n clocks (allocating its arrays); cddPathStoreFree releases them.
void cddPathStoreInit(cddpathstore_t* store, uint32_t n);
void cddPathStoreFree(cddpathstore_t* store);
void cddPathStorePush(cddpathstore_t* store, uint32_t i, uint32_t j, dbm::rawbound_t b);
void cddPathStorePop(cddpathstore_t* store, uint32_t i);
int32_t cddPathStoreConsistent(cddpathstore_t* store);
cddref_t cddReduce(cddref_t a, cddpathstore_t* store);

// ---- Quantification and further operations ----
cddref_t cddIte(cddref_t a, cddref_t b, cddref_t c);
cddref_t cddAndInterval(cddref_t a, int32_t level, dbm::rawbound_t lower, dbm::rawbound_t upper);
cddref_t cddExists(cddref_t a, const int32_t* levelFlags, const int32_t* clockFlags);
cddref_t cddReplace(cddref_t a, const int32_t* levelMap, const int32_t* clockMap);
cddref_t cddCombineReduce(cddref_t a, cddref_t b, int32_t operation);
cddref_t cddMergeRedundant(cddref_t a);
int32_t cddContainsDbm(cddref_t a, const dbm::rawbound_t* matrix, int32_t dim);
