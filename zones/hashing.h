// A small open-addressed pointer set, bucket doubling for intrusive chained hash tables, and rank tables of
// bit vectors.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

// Open addressing over pointer-sized slots: 0 empty, all ones deleted. Grows (doubling) above half load,
// or after a probe run longer than 7 slots while fewer than 16 slots per member exist.
class PointerSet {
public:
    PointerSet();
    ~PointerSet();
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;

    void clear();
    bool contains(const void* p) const;
    // Whether p was new.
    bool insert(const void* p);
    bool erase(const void* p);
    bool operator==(const PointerSet& other) const;

    uint64_t size() const { return size_; }
    uint64_t capacity() const { return capacity_; }

private:
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint64_t kDeleted = ~uint64_t(0);
    uint64_t home(uint64_t p) const { return (p >> 3) & (capacity_ - 1); }
    void grow();

    uint64_t* slots_;
    uint64_t capacity_;
    uint64_t size_;
};

// Bucket arrays of the chained tables, zero-filled by the system: a large array comes as untouched zero
// pages, so a table made with room to spare holds resident memory only where its buckets are used.
template <class Node> Node** allocateBuckets(uint64_t count) {
    void* p = std::calloc(count, sizeof(Node*));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<Node**>(p);
}
template <class Node> void freeBuckets(Node** buckets) {
    std::free(buckets);
}

// Doubles the bucket array of a chained table whose nodes sit in the bucket of their hash word under the
// mask: a node of old bucket i moves to i or i + n by bit n of its hash word (n the old bucket count).
// Node needs a `next` pointer; HashOf(node) gives the hash word. The array comes from allocateBuckets.
template <class Node, class HashOf>
void doubleChainedBuckets(Node**& buckets, uint32_t& mask, HashOf hashOf) {
    const uint32_t n = mask + 1;
    Node** fresh = allocateBuckets<Node>(uint64_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        for (Node* node = buckets[i]; node != nullptr;) {
            Node* following = node->next;
            Node*& head = fresh[(hashOf(node) & n) ? i + n : i];
            node->next = head;
            head = node;
            node = following;
        }
    }
    freeBuckets(buckets);
    buckets = fresh;
    mask = 2 * n - 1;
}

// The same for doubly linked nodes, which also carry `back`: the address of the pointer that points to them.
template <class Node, class HashOf> void doubleLinkedBuckets(Node**& buckets, uint32_t& mask, HashOf hashOf) {
    const uint32_t n = mask + 1;
    Node** fresh = allocateBuckets<Node>(uint64_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        for (Node* node = buckets[i]; node != nullptr;) {
            Node* following = node->next;
            Node** head = &fresh[(hashOf(node) & n) ? i + n : i];
            node->next = *head;
            node->back = head;
            if (*head) (*head)->back = &node->next;
            *head = node;
            node = following;
        }
    }
    freeBuckets(buckets);
    buckets = fresh;
    mask = 2 * n - 1;
}

// Writes to table[k], for each set bit k in ascending order, its rank among the set bits; returns their
// count.
uint32_t rankTableOfBits(const uint32_t* bits, uint32_t words, uint32_t* table);
