/*
 * Gives each distinct tuple of edge pointers one lasting address, so that callers can compare
 * transitions by pointer. A lookup hashes the tuple, walks one bucket of a process-wide table and
 * copies the tuple into a new node only on a miss. The addresses handed out point into those nodes
 * and hold until the table is cleared.
 */
#include "runtime/transition.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include <xxhash.h>

#include "runtime/intrusive_hash_table.h"
#include "runtime/model.h"

namespace {

// A node is the table's link followed by the tuple's entries, terminator included.
Edge** entriesOf(IntrusiveHashNode* node) {
    return reinterpret_cast<Edge**>(reinterpret_cast<char*>(node) + sizeof(IntrusiveHashNode));
}

struct TransitionTable {
    IntrusiveHashTable table;
    void clear() {
        for (uint64_t b = 0; b < table.bucketCount; ++b) {
            IntrusiveHashNode* n = table.takeBucket(b);
            while (n != nullptr) {
                // The link must be read before free, as the node's memory is gone afterwards.
                IntrusiveHashNode* next = n->next;
                std::free(n);
                n = next;
            }
        }
    }
};

// Never destroyed: exit handlers registered before its first use (the session's release at exit) run after
// the destructors of statics made later, and still clear it.
TransitionTable& globalTable() {
    static auto* table = new TransitionTable();
    return *table;
}

// Hashes the edge addresses, not what the edges hold, then folds 64 bits into 32:
// 0x0000000100000003 becomes 3 ^ 1 = 2.
uint32_t hashTuple(const Edge* const* tuple, size_t n) {
    const XXH64_hash_t h = XXH3_64bits(tuple, n * sizeof(Edge*));
    return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

bool sameEntries(const Edge* const* a, const Edge* const* b) {
    for (;; ++a, ++b) {
        // Testing for a difference first keeps both walks in bounds: {e1, null} against {e1, e2,
        // null} stops at the second entry, where null differs from e2.
        if (*a != *b) return false;
        if (*a == nullptr) return true;
    }
}

} // namespace

size_t transitionSize(const Edge* const* tuple) {
    // Starting at 1 counts the terminator: {e1, e2, null} gives 3 and an empty tuple gives 1.
    size_t n = 1;
    while (tuple[n - 1] != nullptr) ++n;
    return n;
}

Transition internTransition(Edge* const* tuple) {
    const size_t n = transitionSize(tuple);
    const uint32_t h = hashTuple(tuple, n);
    IntrusiveHashTable& table = globalTable().table;
    for (IntrusiveHashNode* node = table.bucket(table.bucketOf(h)); node != nullptr; node = node->next) {
        if (node->hash == h && sameEntries(entriesOf(node), tuple)) return entriesOf(node);
    }
    auto* node = static_cast<IntrusiveHashNode*>(std::malloc(sizeof(IntrusiveHashNode) + n * sizeof(Edge*)));
    if (node == nullptr) throw std::bad_alloc(); // the protocol answers "$memory_exhausted"
    node->next = nullptr;
    node->hash = h;
    // The hash is set before the insert; the entries may follow it because no lookup runs in
    // between.
    table.insert(node);
    std::memcpy(entriesOf(node), tuple, n * sizeof(Edge*));
    return entriesOf(node);
}

bool transitionsEqual(const Edge* const* a, const Edge* const* b) {
    return a == b || sameEntries(a, b);
}

// One uncontrollable edge makes the answer false; an empty transition counts as controllable.
bool transitionIsControllable(Transition transition) {
    for (Transition e = transition; *e != nullptr; ++e)
        if (!(*e)->controllable) return false;
    return true;
}

std::ostream& printTransition(std::ostream& os, Transition transition) {
    for (Transition e = transition; *e != nullptr; ++e) (*e)->print(os, 0) << "\n";
    return os;
}

void clearTransitionTable() {
    globalTable().clear();
}

size_t transitionTableSize() {
    return globalTable().table.count;
}
