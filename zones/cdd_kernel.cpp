// The diagram kernel: node stores on 64 KB pages, per-level unique tables with sorted chains, 10-bit
// saturating counts with deferred freeing, garbage collection, rehashing, the operation caches and the work
// stack.
#include <xxhash.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/pages.h"
#include "zones/cdd_internal.h"

// All ten count bits and all twenty level bits are set, mark and dead bits clear: the count is
// saturated, so counting passes the terminal by, and it sits on the terminal level.
cddvertex_t cddTerminal = {nullptr, 0x3fffffffu, 0};

namespace cddimpl {

Kernel kernel;

namespace {

using kavrel::platform::allocateAlignedPages;
using kavrel::platform::freeAlignedPages;
using kavrel::platform::processorTimeMs;

void defaultCollectReport(const cddgcstats_t& s) {
    std::fprintf(stderr, "Garbage collection #%d: %d nodes / %d free", int(s.number), int(s.slots),
                 int(s.freeNodes));
    std::fprintf(stderr, " / %.1fs / %.1fs total\n", double(s.timeMs) / 1000.0, double(s.totalMs) / 1000.0);
}

void defaultRehashReport(const cddrehashstats_t& s) {
    std::fprintf(stderr, "Rehash #%d: level %d / %d buckets / %d keys / %d max / %.1fs / %.1fs total\n",
                 int(s.number), int(s.level), int(s.buckets), int(s.keys), int(s.capacity),
                 double(s.timeMs) / 1000.0, double(s.totalMs) / 1000.0);
}

[[noreturn]] void outOfMemory() {
    cddReportError(-1);
    throw std::bad_alloc();
}

// Must give the same value as the hash passed to findOrMake for these contents, since rehash uses
// it to split the buckets. The same holds for nodeHashRecords.
uint32_t nodeHashBoolean(const cddvertex_t* v, uint32_t) {
    const cddref_t* c = reinterpret_cast<const cddref_t*>(v + 1);
    return hashBoolean(c[0], c[1]);
}

uint32_t nodeHashRecords(const cddvertex_t* v, uint32_t n) {
    return hashRecords(reinterpret_cast<const cddrecord_t*>(v + 1), n);
}

bool isDeadRef(cddref_t r) {
    return (cddNodeOf(r)->word & DEAD_BIT) != 0;
}

// ---- Pages and slots ----

void addPage(cddstore_t* store) {
    // The alignment is what lets storeOf round a node's address down to 64 KB and read its store
    // from the page header, at byte 8 after the link to the next page.
    char* page = static_cast<char*>(allocateAlignedPages(store->pageBytes, PAGE_BYTES));
    if (!page) outOfMemory();
    std::memset(page, 0, PAGE_HEADER + size_t(store->slotsPerPage) * store->nodeSize);
    reinterpret_cast<void**>(page)[0] = store->pageList;
    reinterpret_cast<cddstore_t**>(page)[1] = store;
    store->pageList = page;
    // Slots chained in address order in front of the old free list.
    cddvertex_t* tail = store->freeList;
    for (uint32_t k = store->slotsPerPage; k-- > 0;) {
        cddvertex_t* v = reinterpret_cast<cddvertex_t*>(page + PAGE_HEADER + size_t(k) * store->nodeSize);
        v->next = tail;
        tail = v;
    }
    store->freeList = tail;
    store->capacity += int32_t(store->slotsPerPage);
    store->freeNodes += int32_t(store->slotsPerPage);
    ++store->pages;
    ++kernel.pagesAllocated;
}

cddvertex_t* popFree(cddstore_t* store) {
    cddvertex_t* v = store->freeList;
    store->freeList = v->next;
    --store->freeNodes;
    ++store->live;
    return v;
}

void collect(cddstore_t* store);

// The free list is tried first, then a collection if over a fifth of the store is dead, then a new
// page. With 2047 slots the collection needs 410 dead nodes: 40940 < 41000.
cddvertex_t* takeSlot(cddstore_t* store) {
    if (!store->freeList) {
        if (int64_t(store->capacity) * 20 < int64_t(store->dead) * 100) {
            // Cache entries naming dead nodes go first; after the collection their addresses may
            // belong to other nodes, and a cache hit would return the wrong diagram.
            cddClearDeadCacheEntries();
            collect(store);
        }
        if (!store->freeList) addPage(store);
    }
    return popFree(store);
}

cddstore_t* makeStore(uint32_t intervals) {
    auto* store = static_cast<cddstore_t*>(std::calloc(1, sizeof(cddstore_t)));
    if (!store) outOfMemory();
    store->intervals = intervals;
    // A 16-byte header is followed by two 8-byte children or by 16 bytes for each interval, so
    // three intervals take 64 bytes.
    store->nodeSize = intervals == 0 ? 32 : int32_t(16 * (intervals + 1));
    store->hash = intervals == 0 ? nodeHashBoolean : nodeHashRecords;
    const size_t usable = PAGE_BYTES - PAGE_HEADER;
    if (size_t(store->nodeSize) <= usable) {
        store->slotsPerPage = uint32_t(usable / store->nodeSize);
        store->pageBytes = PAGE_BYTES;
    } else {
        // One node per page: it starts within the first 64 KB, so its page is still found by rounding.
        store->slotsPerPage = 1;
        store->pageBytes = (PAGE_HEADER + store->nodeSize + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
    }
    if (kernel.levelSlots > 0) {
        store->tables = static_cast<cddtable_t**>(std::calloc(kernel.levelSlots, sizeof(cddtable_t*)));
        if (!store->tables) {
            std::free(store);
            outOfMemory();
        }
    }
    try {
        addPage(store);
    } catch (...) {
        std::free(store->tables);
        std::free(store);
        throw;
    }
    // The first slot becomes the zero-filled sentinel that ends every chain.
    store->sentinel = popFree(store);
    // Zero contents are never greater than the wanted ones, so the search in findOrMake stops here
    // without testing for the end of the chain.
    std::memset(static_cast<void*>(store->sentinel), 0, size_t(store->nodeSize));
    return store;
}

cddtable_t* tableOf(cddstore_t* store, uint32_t level) {
    cddtable_t* t = store->tables[level];
    if (t) return t;
    t = static_cast<cddtable_t*>(std::malloc(sizeof(cddtable_t)));
    if (!t) outOfMemory();
    t->level = level;
    t->dead = 0;
    t->keys = 0;
    t->capacity = 1024;
    // The bucket is the top bits of a 32-bit hash: a shift of 24 leaves 8 bits for 256 buckets.
    // rehash keeps the two in step, and the limit at four keys a bucket.
    t->shift = 24;
    t->buckets = 256;
    t->bucket = static_cast<cddvertex_t**>(std::malloc(sizeof(cddvertex_t*) * t->buckets));
    if (!t->bucket) {
        std::free(t);
        outOfMemory();
    }
    for (uint32_t k = 0; k < t->buckets; ++k) t->bucket[k] = store->sentinel;
    store->tables[level] = t;
    return t;
}

cddstore_t* storeForIntervals(uint32_t n) {
    // Doubling needs a nonzero start, which cddInitialize gives with at least 3 slots; the
    // interval limit it was given is thus a starting size and not a cap.
    if (n >= kernel.storeSlots) {
        uint32_t slots = kernel.storeSlots;
        while (slots <= n) slots *= 2;
        auto* grown = static_cast<cddstore_t**>(std::realloc(kernel.stores, sizeof(cddstore_t*) * slots));
        if (!grown) outOfMemory();
        for (uint32_t k = kernel.storeSlots; k < slots; ++k) grown[k] = nullptr;
        kernel.stores = grown;
        kernel.storeSlots = slots;
    }
    if (!kernel.stores[n]) {
        kernel.stores[n] = makeStore(n);
        if (n > kernel.greatestIntervals) kernel.greatestIntervals = n;
    }
    return kernel.stores[n];
}

// Clock stores start at 2, because cddMakeClockNode returns the child for a single interval and
// makes no node.
template <class F> void forEachStore(F f) {
    if (kernel.booleanStore) f(kernel.booleanStore);
    for (uint32_t n = 2; n < kernel.storeSlots; ++n)
        if (kernel.stores[n]) f(kernel.stores[n]);
}

// ---- Garbage collection and rehash ----

void collect(cddstore_t* store) {
    const int64_t start = processorTimeMs();
    if (kernel.preCollect) kernel.preCollect();
    int32_t freed = 0;
    for (size_t level = 0; level < kernel.levelSlots; ++level) {
        cddtable_t* t = store->tables[level];
        if (!t || t->dead == 0) continue;
        uint32_t unlinked = 0;
        for (uint32_t k = 0; k < t->buckets; ++k) {
            cddvertex_t** pos = &t->bucket[k];
            while (*pos != store->sentinel) {
                cddvertex_t* v = *pos;
                if ((v->word & DEAD_BIT) && cddCountOf(v) == 0) {
                    *pos = v->next;
                    // The link is reused for the free list only after the chain has been closed
                    // over the node; pos stays where it is and next looks at the successor.
                    v->next = store->freeList;
                    store->freeList = v;
                    ++unlinked;
                } else {
                    pos = &v->next;
                }
            }
        }
        t->keys -= unlinked;
        freed += int32_t(unlinked);
        t->dead = 0;
    }
    store->freeNodes += freed;
    store->dead -= freed;
    const int64_t elapsed = processorTimeMs() - start;
    ++store->collections;
    store->collectionTime += int32_t(elapsed);
    ++kernel.collections;
    kernel.collectionTime += elapsed;
    if (kernel.collectReport) {
        const cddgcstats_t stats{uint32_t(store->capacity), store->freeNodes, elapsed, kernel.collectionTime,
                                 kernel.collections};
        kernel.collectReport(stats);
    }
}

void rehash(cddstore_t* store, cddtable_t* t) {
    const int64_t start = processorTimeMs();
    const uint32_t buckets = t->buckets * 2;
    auto* grown = static_cast<cddvertex_t**>(std::malloc(sizeof(cddvertex_t*) * buckets));
    if (!grown) {
        // Longer chains still work; report and keep the table as it is.
        cddReportError(-1);
        return;
    }
    const uint32_t shift = t->shift - 1;
    for (uint32_t k = 0; k < t->buckets; ++k) {
        // One more hash bit splits bucket k into 2k and 2k + 1: hash 0x05800000 is in bucket 5 at
        // shift 24 and in bucket 11 at shift 23. Appending at the tails keeps both chains in
        // falling order, which findOrMake relies on.
        cddvertex_t** tails[2] = {&grown[2 * k], &grown[2 * k + 1]};
        for (cddvertex_t* v = t->bucket[k]; v != store->sentinel;) {
            cddvertex_t* next = v->next;
            const uint32_t side = (store->hash(v, store->intervals) >> shift) & 1;
            *tails[side] = v;
            tails[side] = &v->next;
            v = next;
        }
        *tails[0] = store->sentinel;
        *tails[1] = store->sentinel;
    }
    std::free(t->bucket);
    t->bucket = grown;
    t->buckets = buckets;
    t->shift = shift;
    t->capacity *= 2;
    const int64_t elapsed = processorTimeMs() - start;
    ++kernel.rehashes;
    kernel.rehashTime += elapsed;
    if (kernel.rehashReport) {
        const cddrehashstats_t stats{t->level,        t->buckets, t->keys,          t->capacity,
                                     kernel.rehashes, elapsed,    kernel.rehashTime};
        kernel.rehashReport(stats);
    }
}

// Nodes live inside the pages and go with them. The loop runs to kernel.levelSlots, so cddShutdown
// must call this before it resets that number.
void freeStore(cddstore_t* store) {
    for (size_t level = 0; level < kernel.levelSlots; ++level) {
        cddtable_t* t = store->tables ? store->tables[level] : nullptr;
        if (!t) continue;
        std::free(t->bucket);
        std::free(t);
    }
    std::free(store->tables);
    for (void* page = store->pageList; page;) {
        void* next = static_cast<void**>(page)[0];
        freeAlignedPages(page);
        page = next;
    }
    std::free(store);
}

// Grows every store's per-level table array to `levels` entries.
void growLevelArrays(size_t levels) {
    if (levels <= kernel.levelSlots) return;
    size_t slots = kernel.levelSlots ? kernel.levelSlots : 16;
    while (slots < levels) slots *= 2;
    auto* info = static_cast<cddlevel_t*>(std::realloc(kernel.levelInfo, sizeof(cddlevel_t) * slots));
    if (!info) outOfMemory();
    kernel.levelInfo = info;
    bool failed = false;
    forEachStore([&](cddstore_t* store) {
        if (failed) return;
        auto* tables = static_cast<cddtable_t**>(std::realloc(store->tables, sizeof(cddtable_t*) * slots));
        if (!tables) {
            failed = true;
            return;
        }
        for (size_t k = kernel.levelSlots; k < slots; ++k) tables[k] = nullptr;
        store->tables = tables;
    });
    if (failed) outOfMemory();
    // Raised only after all arrays have grown: the loops over a store's tables run up to it and
    // would read past a shorter array.
    kernel.levelSlots = slots;
}

// Node addresses pushed above the records in use, for the explicit drop and revive stacks.
inline void pushNode(size_t& top, cddvertex_t* v) {
    // top is the walker's own index: its entries lie above kernel.stackTop, which does not move,
    // so records pushed by an operation in progress stay intact.
    if (top >= kernel.stackSlots) reserveStack(top + 1);
    kernel.stack[top++].child = reinterpret_cast<cddref_t>(v);
}

template <class F> void forEachChild(cddvertex_t* v, F f) {
    if (isBooleanLevel(cddLevelOf(v))) {
        const cddref_t* c = booleanChildren(v);
        f(c[0]);
        f(c[1]);
    } else {
        const cddrecord_t* r = records(v);
        const uint32_t n = intervalsOf(v);
        for (uint32_t k = 0; k < n; ++k) f(r[k].child);
    }
}

// Undoes forEachMarked from the same root. It goes down only through nodes still marked, so each
// is cleared once, and without it the next walk would take these nodes for visited.
void clearMarks(cddvertex_t* root) {
    size_t top = kernel.stackTop;
    const size_t base = top;
    if (isTerminalNode(root) || !(root->word & MARK_BIT)) return;
    root->word &= ~MARK_BIT;
    pushNode(top, root);
    while (top > base) {
        cddvertex_t* v = reinterpret_cast<cddvertex_t*>(kernel.stack[--top].child);
        forEachChild(v, [&](cddref_t c) {
            cddvertex_t* w = cddNodeOf(c);
            if (isTerminalNode(w) || !(w->word & MARK_BIT)) return;
            w->word &= ~MARK_BIT;
            pushNode(top, w);
        });
    }
}

// Marks every inner node reachable from root and calls f on each once.
template <class F> void forEachMarked(cddvertex_t* root, F f) {
    size_t top = kernel.stackTop;
    const size_t base = top;
    if (isTerminalNode(root)) return;
    root->word |= MARK_BIT;
    pushNode(top, root);
    while (top > base) {
        cddvertex_t* v = reinterpret_cast<cddvertex_t*>(kernel.stack[--top].child);
        f(v);
        forEachChild(v, [&](cddref_t c) {
            cddvertex_t* w = cddNodeOf(c);
            if (isTerminalNode(w) || (w->word & MARK_BIT)) return;
            // Marked when pushed, not when popped, so a node with several parents is on the stack
            // once.
            w->word |= MARK_BIT;
            pushNode(top, w);
        });
    }
}

// The unique node of `level` in table t of store with the wanted contents. A chain is kept in falling
// order: compare(v) is positive while v's contents are greater than the wanted ones, 0 when equal. A node
// that is not there yet is made: `countChildren` counts its children before the slot is taken, so that a
// collection started by the allocation cannot reclaim them, and `fill` writes its contents.
template <class Compare, class CountChildren, class Fill>
cddvertex_t* findOrMake(cddstore_t* store, cddtable_t* t, uint32_t level, uint32_t hash, Compare compare,
                        CountChildren countChildren, Fill fill) {
    auto find = [&](bool& found) {
        cddvertex_t** pos = &t->bucket[hash >> t->shift];
        for (;;) {
            cddvertex_t* v = *pos;
            const int cmp = compare(v);
            if (cmp > 0) {
                pos = &v->next;
                continue;
            }
            found = cmp == 0 && v != store->sentinel;
            return pos;
        }
    };
    bool found = false;
    cddvertex_t** pos = find(found);
    if (found) {
        cddvertex_t* v = *pos;
        // The node found may be dead and still in the chain, so it is brought back before use. The
        // caller adds its own count in either case.
        cddRevive(v);
        return v;
    }
    countChildren();
    const uint32_t collections = kernel.collections;
    cddvertex_t* v = takeSlot(store);
    // A collection may have unlinked the node that pos points into, so the place is searched
    // again.
    if (collections != kernel.collections) pos = find(found);
    // Starts with count zero and the dead bit clear: alive but uncounted, until the caller counts
    // it.
    v->word = (v->word & MARK_BIT) | level;
    fill(v);
    v->next = *pos;
    *pos = v;
    // keys includes dead nodes until they are collected. After a failed rehash the number stays
    // over the limit, and the next new node tries again.
    if (++t->keys > t->capacity) rehash(store, t);
    return v;
}

} // namespace

uint32_t hashBoolean(cddref_t low, cddref_t high) {
    // Works on the low 32 bits and wraps around; nodes that collide are told apart by the full
    // comparison in findOrMake.
    return (uint32_t(low) * 0xc00005u + uint32_t(high)) * 0x40f1f9u;
}

uint32_t hashRecords(const cddrecord_t* records, uint32_t n) {
    // Hashes the raw bytes of the records, the reserved field included, so that field must be
    // zero. The interval count is the seed, and the two halves of the result are folded into 32
    // bits.
    const uint64_t h = XXH3_64bits_withSeed(records, size_t(n) * sizeof(cddrecord_t), n);
    return uint32_t(h ^ (h >> 32));
}

// Growing may move the stack, so pointers and references into it end here, while positions stay
// good.
void reserveStack(size_t slots) {
    if (slots <= kernel.stackSlots) return;
    size_t grown = kernel.stackSlots ? kernel.stackSlots : 1024;
    while (grown < slots) grown *= 2;
    auto* stack = static_cast<cddrecord_t*>(std::realloc(kernel.stack, sizeof(cddrecord_t) * grown));
    if (!stack) outOfMemory();
    kernel.stack = stack;
    kernel.stackSlots = grown;
}

} // namespace cddimpl

using namespace cddimpl;

// ---------------------------------------------------------------------------------------------------------
// Set-up and shutdown

int32_t cddReportError(int32_t code) {
    std::fprintf(stderr, "CDD Error: %d\n", int(code));
    return code;
}

int32_t cddInitialize(int32_t maxIntervals, int32_t cacheEntries, int64_t stackSlots) {
    if (kernel.initialized) return cddReportError(-5);
    cddTerminal = cddvertex_t{nullptr, 0x3fffffffu, 0};
    Kernel& k = kernel;
    k.collectReport = defaultCollectReport;
    k.rehashReport = defaultRehashReport;
    k.preCollect = nullptr;
    k.maxIntervals = maxIntervals;
    k.pagesAllocated = 0;
    k.collections = 0;
    k.collectionTime = 0;
    k.rehashes = 0;
    k.rehashTime = 0;
    k.applyLookups = 0;
    k.applyHits = 0;
    k.clocks = 0;
    k.levels = 0;
    k.booleanLevels = 0;
    k.greatestIntervals = 0;
    k.extraTerminalCount = 0;
    k.operation = 0;
    k.stamp = 0;

    // At least one entry, since cache slots are taken modulo the size.
    k.cacheSize = uint32_t(cacheEntries > 0 ? cacheEntries : 1);
    k.applyCache = static_cast<cddcacheentry_t*>(std::calloc(k.cacheSize, sizeof(cddcacheentry_t)));
    k.quantCache = static_cast<cddcacheentry_t*>(std::calloc(k.cacheSize, sizeof(cddcacheentry_t)));
    k.renameCache = static_cast<cddcacheentry_t*>(std::calloc(k.cacheSize, sizeof(cddcacheentry_t)));
    k.boundCache = static_cast<cddboundentry_t*>(std::calloc(k.cacheSize, sizeof(cddboundentry_t)));
    if (!k.applyCache || !k.quantCache || !k.renameCache || !k.boundCache) {
        cddReportError(-1);
        std::free(k.applyCache);
        std::free(k.quantCache);
        std::free(k.renameCache);
        std::free(k.boundCache);
        k.applyCache = k.quantCache = k.renameCache = nullptr;
        k.boundCache = nullptr;
        return cddReportError(-1);
    }

    k.stackSlots = size_t(stackSlots > 16 ? stackSlots : 16);
    k.stackTop = 0;
    k.stack = static_cast<cddrecord_t*>(std::malloc(sizeof(cddrecord_t) * k.stackSlots));
    // One slot for each interval count up to the maximum, and at least 3 so that index 2, the
    // smallest clock store, exists: 64 gives 65 slots.
    k.storeSlots = uint32_t(maxIntervals > 2 ? maxIntervals + 1 : 3);
    k.stores = static_cast<cddstore_t**>(std::calloc(k.storeSlots, sizeof(cddstore_t*)));
    if (!k.stack || !k.stores) {
        std::free(k.stack);
        std::free(k.stores);
        k.stack = nullptr;
        k.stores = nullptr;
        k.stackSlots = 0;
        k.storeSlots = 0;
        std::free(k.applyCache);
        std::free(k.quantCache);
        std::free(k.renameCache);
        std::free(k.boundCache);
        k.applyCache = k.quantCache = k.renameCache = nullptr;
        k.boundCache = nullptr;
        return cddReportError(-1);
    }
    try {
        k.booleanStore = makeStore(0);
    } catch (const std::bad_alloc&) {
        k.initialized = true;
        // Everything not yet made is still null or zero, so the full shutdown also clears up a
        // half-finished set-up.
        cddShutdown();
        return -1;
    }
    k.initialized = true;
    return 0;
}

// Returns 1 when the kernel was already running, 0 when it was set up here, and a negative code on
// failure.
int32_t cddEnsureInitialized() {
    if (kernel.initialized) return 1;
    const int32_t result = cddInitialize(64, 10000, 10000);
    // cddInitialize installs the printing reports, so they are taken out after it; a kernel
    // started this way collects and rehashes without printing.
    cddSetPreCollectHook(nullptr);
    cddSetCollectReportHook(nullptr);
    cddSetRehashReportHook(nullptr);
    return result;
}

int32_t cddIsInitialized() {
    return kernel.initialized ? 1 : 0;
}

// All nodes go, whatever their counts, so no reference to them may be used or dropped afterwards.
// The pointers and sizes are reset for a later cddInitialize.
void cddShutdown() {
    Kernel& k = kernel;
    std::free(k.applyCache);
    std::free(k.quantCache);
    std::free(k.renameCache);
    std::free(k.boundCache);
    k.applyCache = k.quantCache = k.renameCache = nullptr;
    k.boundCache = nullptr;
    forEachStore(freeStore);
    k.booleanStore = nullptr;
    std::free(k.stores);
    k.stores = nullptr;
    k.storeSlots = 0;
    std::free(k.stack);
    k.stack = nullptr;
    k.stackSlots = 0;
    k.stackTop = 0;
    std::free(k.levelInfo);
    k.levelInfo = nullptr;
    k.levelSlots = 0;
    std::free(k.pairLevel);
    k.pairLevel = nullptr;
    k.pairSlots = 0;
    for (int32_t t = 0; t < k.extraTerminalCount; ++t) delete k.extraTerminals[t];
    std::free(k.extraTerminals);
    k.extraTerminals = nullptr;
    k.extraTerminalCount = 0;
    k.clocks = k.levels = k.booleanLevels = 0;
    k.greatestIntervals = 0;
    k.initialized = false;
}

void cddShutdownIfInitialized() {
    if (kernel.initialized) cddShutdown();
}

// ---------------------------------------------------------------------------------------------------------
// Levels and terminals

int32_t cddAddClocks(int32_t n) {
    Kernel& k = kernel;
    if (n <= 0) return k.clocks;
    const int64_t c = k.clocks, total = c + n;
    // A level for each pair of clocks that has a new clock in it: going from 2 clocks to 4 adds 6
    // - 1 = 5 levels.
    const int64_t newLevels = total * (total - 1) / 2 - c * (c - 1) / 2;
    if (int64_t(k.levels) + newLevels >= int64_t(CDD_TERMINAL_LEVEL))
        throw std::length_error("too many levels for the diagram kernel");
    growLevelArrays(size_t(k.levels + newLevels));
    const size_t pairs = size_t(total * (total - 1) / 2);
    if (pairs > k.pairSlots) {
        auto* grown = static_cast<int32_t*>(std::realloc(k.pairLevel, sizeof(int32_t) * pairs));
        if (!grown) outOfMemory();
        k.pairLevel = grown;
        k.pairSlots = pairs;
    }
    for (int64_t clock = c; clock < total; ++clock)
        for (int64_t j = 0; j < clock; ++j) {
            // Pairs are numbered by the larger clock, so (3, 1) is pair 3 + 1 = 4. The number
            // differs from the level once boolean levels were added in between, and pairLevel maps
            // one to the other.
            const int32_t pair = int32_t(clock * (clock - 1) / 2 + j);
            k.levelInfo[k.levels] = cddlevel_t{CDD_CLOCK_LEVEL, int32_t(clock), int32_t(j), pair};
            k.pairLevel[pair] = k.levels++;
        }
    k.clocks = int32_t(total);
    return k.clocks;
}

int32_t cddClockCount() {
    return kernel.clocks;
}

// Returns the first of the new levels, or with n not positive the level that would come next.
// Failures come back as -1, where cddAddClocks throws.
int32_t cddAddBooleanLevels(int32_t n) {
    Kernel& k = kernel;
    const int32_t first = k.levels;
    if (n <= 0) return first;
    if (int64_t(k.levels) + n >= int64_t(CDD_TERMINAL_LEVEL)) return cddReportError(-1);
    try {
        growLevelArrays(size_t(k.levels) + size_t(n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    for (int32_t t = 0; t < n; ++t) k.levelInfo[k.levels++] = cddlevel_t{CDD_BOOLEAN_LEVEL, -1, -1, -1};
    k.booleanLevels += n;
    return first;
}

int32_t cddBooleanLevelCount() {
    return kernel.booleanLevels;
}

int32_t cddLevelCount() {
    return kernel.levels;
}

cddlevel_t cddLevelInfo(int32_t level) {
    if (level < 0 || level >= kernel.levels) throw std::out_of_range("no such diagram level");
    return kernel.levelInfo[level];
}

int32_t cddPairLevel(int32_t i, int32_t j) {
    // The order of the two clocks does not matter: (1, 3) is looked up as (3, 1). A clock with
    // itself has no level and throws.
    if (i < j) std::swap(i, j);
    if (j < 0 || i == j || i >= kernel.clocks)
        throw std::out_of_range("no such clock pair in the diagram kernel");
    return kernel.pairLevel[size_t(i) * (i - 1) / 2 + j];
}

void cddAddExtraTerminals(int32_t n) {
    Kernel& k = kernel;
    if (n <= 0) return;
    // The array holds pointers and may move; the terminals are allocated one by one, so references
    // to them stay valid.
    auto* grown = static_cast<cddvertex_t**>(
        std::realloc(k.extraTerminals, sizeof(cddvertex_t*) * size_t(k.extraTerminalCount + n)));
    if (!grown) outOfMemory();
    k.extraTerminals = grown;
    for (int32_t t = 0; t < n; ++t) {
        // The word equals that of cddTerminal, so these too sit on the terminal level with a
        // saturated count, and the number tells them apart.
        auto* v = new cddvertex_t{nullptr, 0x3fffffffu, uint32_t(k.extraTerminalCount)};
        k.extraTerminals[k.extraTerminalCount++] = v;
    }
}

int32_t cddExtraTerminalCount() {
    return kernel.extraTerminalCount;
}

uint32_t cddTerminalNumber(cddref_t r) {
    return cddNodeOf(r)->number;
}

cddref_t cddExtraTerminal(int32_t number) {
    if (number < 0 || number >= kernel.extraTerminalCount) throw std::out_of_range("no such extra terminal");
    return reinterpret_cast<cddref_t>(kernel.extraTerminals[number]);
}

// ---------------------------------------------------------------------------------------------------------
// Hooks and version

void cddSetPreCollectHook(cddprecollecthook_t hook) {
    kernel.preCollect = hook;
}
void cddSetCollectReportHook(cddcollecthook_t hook) {
    kernel.collectReport = hook;
}
void cddSetRehashReportHook(cddrehashhook_t hook) {
    kernel.rehashReport = hook;
}
void cddSetUnusedHook(void (*)()) {}

const char* cddVersionText() {
    std::snprintf(kernel.version, sizeof(kernel.version), "CDD package release %d.%d", 0, 3);
    return kernel.version;
}

int32_t cddVersion() {
    return 3;
}

// ---------------------------------------------------------------------------------------------------------
// Counted references

void cddProtect(cddref_t r) {
    // Counts the root alone. A dead node must go through cddRevive first, because its children
    // have lost the counts it held on them.
    increment(cddNodeOf(r));
}

void cddUnprotect(cddref_t r) {
    // A count that reaches zero here does not mark the node dead, so it is back in the state of a
    // new node, waiting to be counted.
    decrementPlain(cddNodeOf(r));
}

// Overwrites the location without dropping what was there, so it must not hold a counted
// reference.
void cddRefTake(cddref_t* location, cddref_t r) {
    *location = r;
    if (r) increment(cddNodeOf(r));
}

void cddRefCopy(cddref_t* location, const cddref_t* source) {
    *location = *source;
    if (*location) increment(cddNodeOf(*location));
}

void cddRefDrop(cddref_t* location) {
    if (*location) cddDeref(*location);
}

void cddRefAssign(cddref_t* location, const cddref_t* source) {
    if (*location == *source) return;
    const cddref_t incoming = *source;
    // Counted before the drop, since the new diagram may be a part of the old one.
    if (incoming) increment(cddNodeOf(incoming));
    if (*location) cddDeref(*location);
    *location = incoming;
}

// Leaves *location and *result each with a count on r. The old value of *result is overwritten
// without a drop, while a differing one in *location is dropped.
void cddRefAssignRaw(cddref_t* result, cddref_t* location, cddref_t r) {
    if (*location != r) {
        if (r) increment(cddNodeOf(r));
        if (*location) cddDeref(*location);
        *location = r;
    }
    *result = r;
    if (r) increment(cddNodeOf(r));
}

// Drops one count, and where a count reaches zero marks the node dead and drops one from each
// child, on an explicit stack so that deep diagrams do not use up the call stack. Dead nodes stay
// in their tables, where findOrMake can still bring them back.
void cddDeref(cddref_t r) {
    cddvertex_t* root = cddNodeOf(r);
    if (isTerminalNode(root)) return;
    size_t top = kernel.stackTop;
    const size_t base = top;
    pushNode(top, root);
    while (top > base) {
        cddvertex_t* v = reinterpret_cast<cddvertex_t*>(kernel.stack[--top].child);
        const uint32_t count = cddCountOf(v);
        if (count == 0) {
            cddReportError(-4);
            return;
        }
        // A saturated count has lost track of its owners, so it stays and the node is kept until
        // shutdown.
        if (count == CDD_PERMANENT) continue;
        v->word -= COUNT_ONE;
        if (count != 1) continue;
        v->word |= DEAD_BIT;
        cddstore_t* store = storeOf(v);
        ++store->dead;
        --store->live;
        ++store->tables[cddLevelOf(v)]->dead;
        // A child reached by two edges is pushed twice, matching the two counts it was given when
        // the node was made.
        forEachChild(v, [&](cddref_t c) {
            cddvertex_t* w = cddNodeOf(c);
            if (!isTerminalNode(w)) pushNode(top, w);
        });
    }
}

// Mirror of the death in cddDeref: the flag goes, the store and table figures are put back and the
// children are counted again. The node's own count stays zero; it is up to the caller to count it.
void cddRevive(cddvertex_t* node) {
    if (!(node->word & DEAD_BIT)) return;
    size_t top = kernel.stackTop;
    const size_t base = top;
    pushNode(top, node);
    while (top > base) {
        cddvertex_t* v = reinterpret_cast<cddvertex_t*>(kernel.stack[--top].child);
        v->word &= ~DEAD_BIT;
        cddstore_t* store = storeOf(v);
        --store->dead;
        ++store->live;
        --store->tables[cddLevelOf(v)]->dead;
        forEachChild(v, [&](cddref_t c) {
            cddvertex_t* w = cddNodeOf(c);
            if (isTerminalNode(w)) return;
            // With a dead child under two edges, the first raises its count to 1 and pushes it;
            // the second makes it 2 and does not.
            increment(w);
            // Revived once only: a dead child gets its flag cleared when popped.
            if ((w->word & DEAD_BIT) && cddCountOf(w) == 1) pushNode(top, w);
        });
    }
}

// ---------------------------------------------------------------------------------------------------------
// Node making

cddref_t cddMakeBooleanNode(int32_t level, cddref_t low, cddref_t high) {
    // A choice between equal children decides nothing, so no node is made.
    if (low == high) return low;
    // The low child is stored without its complement bit, which moves to the result: with low
    // complemented and high plain, the node holds low plain and high complemented. A function and
    // its negation thus share one node.
    const cddref_t b = low & 1;
    const cddref_t first = low ^ b, second = high ^ b;
    cddstore_t* store = kernel.booleanStore;
    cddvertex_t* v = findOrMake(
        store, tableOf(store, uint32_t(level)), uint32_t(level), hashBoolean(first, second),
        [&](cddvertex_t* w) {
            const cddref_t* c = booleanChildren(w);
            if (c[0] > first || (c[0] == first && c[1] > second)) return 1;
            return c[0] == first && c[1] == second ? 0 : -1;
        },
        [&] {
            increment(cddNodeOf(first));
            increment(cddNodeOf(second));
        },
        [&](cddvertex_t* w) {
            booleanChildren(w)[0] = first;
            booleanChildren(w)[1] = second;
        });
    return refOf(v, b);
}

cddref_t cddBooleanVar(int32_t level) {
    return cddMakeBooleanNode(level, cddFalse(), cddTrue());
}

// Builds the node from the n records at stack position first, which the caller has pushed in order
// and takes off again itself. The result is uncounted.
cddref_t cddMakeClockNode(int32_t level, size_t first, int32_t n) {
    if (n <= 0) throw std::invalid_argument("a clock node needs at least one interval");
    // With one interval the level splits nothing, so its child stands for the whole.
    if (n == 1) return kernel.stack[first].child;
    cddstore_t* store = storeForIntervals(uint32_t(n));
    const size_t bytes = size_t(n) * sizeof(cddrecord_t);
    // Comparison and hash both read these bytes; a leftover value would give equal contents a
    // second node.
    for (int32_t k = 0; k < n; ++k) kernel.stack[first + k].reserved = 0;
    // The byte order of memcmp need not follow that of bounds or children; the chain just needs
    // one fixed order with zero at the bottom.
    cddvertex_t* v = findOrMake(
        store, tableOf(store, uint32_t(level)), uint32_t(level),
        hashRecords(&kernel.stack[first], uint32_t(n)),
        [&](cddvertex_t* w) { return std::memcmp(records(w), &kernel.stack[first], bytes); },
        [&] {
            for (int32_t k = 0; k < n; ++k) increment(cddNodeOf(kernel.stack[first + k].child));
        },
        [&](cddvertex_t* w) { std::memcpy(static_cast<void*>(records(w)), &kernel.stack[first], bytes); });
    return refOf(v, 0);
}

size_t cddStackTop() {
    return kernel.stackTop;
}

void cddStackPush(cddref_t child, dbm::rawbound_t bound) {
    if (kernel.stackTop >= kernel.stackSlots) reserveStack(kernel.stackTop + 1);
    kernel.stack[kernel.stackTop++] = cddrecord_t{child, bound, 0};
}

void cddStackRestore(size_t top) {
    // Records on the stack carry no counts, so popping drops nothing.
    kernel.stackTop = top;
}

cddrecord_t& cddStackAt(size_t position) {
    return kernel.stack[position];
}

// ---------------------------------------------------------------------------------------------------------
// Predicates and access

int32_t cddIsTerminal(cddref_t r) {
    return isTerminalNode(cddNodeOf(r)) ? 1 : 0;
}

int32_t cddIsExtraTerminal(cddref_t r) {
    const cddvertex_t* v = cddNodeOf(r);
    return isTerminalNode(v) && v != &cddTerminal ? 1 : 0;
}

int32_t cddIsTrueLike(cddref_t r) {
    // An extra terminal counts as true when plain and as false when complemented.
    if (r == cddTrue()) return 1;
    return cddIsExtraTerminal(r) && !isComplemented(r) ? 1 : 0;
}

int32_t cddIsFalseLike(cddref_t r) {
    if (r == cddFalse()) return 1;
    return cddIsExtraTerminal(r) && isComplemented(r) ? 1 : 0;
}

int32_t cddChildCount(cddref_t r) {
    cddvertex_t* v = cddNodeOf(r);
    if (isTerminalNode(v)) return 0;
    if (isBooleanLevel(cddLevelOf(v))) return 2;
    return int32_t(intervalsOf(v));
}

const cddrecord_t* cddRecordsOf(cddref_t r) {
    // Needs a clock node. The children come as stored, so the caller applies the complement bit of
    // r to them, as Cursor does.
    return records(cddNodeOf(r));
}

const cddref_t* cddBooleanChildrenOf(cddref_t r) {
    return booleanChildren(cddNodeOf(r));
}

// ---------------------------------------------------------------------------------------------------------
// Caches and collection

void cddClearDeadCacheEntries() {
    Kernel& k = kernel;
    if (!k.applyCache) return;
    for (cddcacheentry_t* cache : {k.applyCache, k.quantCache, k.renameCache})
        for (uint32_t s = 0; s < k.cacheSize; ++s) {
            cddcacheentry_t& e = cache[s];
            if (e.a == 0) continue;
            // Clearing a is enough to free the entry. A zero b stands for no second operand and
            // has no node to look at.
            if (isDeadRef(e.a) || isDeadRef(e.result) || (e.b != 0 && isDeadRef(e.b))) e.a = 0;
        }
    std::memset(static_cast<void*>(k.boundCache), 0, sizeof(cddboundentry_t) * k.cacheSize);
}

void cddClearCaches() {
    Kernel& k = kernel;
    if (!k.applyCache) return;
    for (cddcacheentry_t* cache : {k.applyCache, k.quantCache, k.renameCache})
        std::memset(static_cast<void*>(cache), 0, sizeof(cddcacheentry_t) * k.cacheSize);
    std::memset(static_cast<void*>(k.boundCache), 0, sizeof(cddboundentry_t) * k.cacheSize);
}

void cddCollectIfNeeded() {
    const int64_t start = processorTimeMs();
    cddClearDeadCacheEntries();
    kernel.collectionTime += processorTimeMs() - start;
    forEachStore([](cddstore_t* store) {
        // A store is collected when at most 5% is free and over 20% dead: with 1000 slots, up to
        // 50 free and at least 201 dead.
        if (int64_t(store->freeNodes) * 100 <= int64_t(store->capacity) * 5 &&
            int64_t(store->capacity) * 20 < int64_t(store->dead) * 100)
            collect(store);
    });
}

cddcachestats_t cddApplyCacheStats() {
    return cddcachestats_t{kernel.applyLookups, kernel.applyHits};
}

// ---------------------------------------------------------------------------------------------------------
// Counting and printing

int32_t cddCountNodes(cddref_t r) {
    if (r == 0) return cddReportError(-18);
    int32_t count = 0;
    cddvertex_t* root = cddNodeOf(r);
    // Counts shared nodes once and terminals not at all; r and its complement give the same
    // number.
    forEachMarked(root, [&](cddvertex_t*) { ++count; });
    clearMarks(root);
    return count;
}

int32_t cddCountEdges(cddref_t r) {
    if (r == 0) return cddReportError(-18);
    int32_t count = 0;
    cddvertex_t* root = cddNodeOf(r);
    forEachMarked(
        root, [&](cddvertex_t* v) { count += isBooleanLevel(cddLevelOf(v)) ? 2 : int32_t(intervalsOf(v)); });
    clearMarks(root);
    return count;
}

void cddPrintNodeTables(std::FILE* out) {
    std::fprintf(out, "\"%p\" [true]\n", static_cast<void*>(&cddTerminal));
    for (int32_t level = 0; level < kernel.levels; ++level) {
        forEachStore([&](cddstore_t* store) {
            cddtable_t* t = store->tables[level];
            if (!t) return;
            for (uint32_t k = 0; k < t->buckets; ++k)
                for (cddvertex_t* v = t->bucket[k]; v != store->sentinel; v = v->next) {
                    // Dead nodes stay in the chains until a collection, so they are passed over.
                    if (v->word & DEAD_BIT) continue;
                    if (store->intervals == 0)
                        std::fprintf(out, "\"%p\" [level %d]\n", static_cast<void*>(v), int(level));
                    else
                        std::fprintf(out, "\"%p\" [level %d : %d-%d]\n", static_cast<void*>(v), int(level),
                                     int(kernel.levelInfo[level].i), int(kernel.levelInfo[level].j));
                }
        });
    }
}
