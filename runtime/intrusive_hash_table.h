#pragma once
// A chained hash table of caller-owned nodes. Each node begins with its link and its 32-bit hash; the
// high bits of the hash select the bucket. Nodes are never copied or moved, only relinked.

#include <cstdint>
#include <cstring>
#include <new>

struct IntrusiveHashNode {
    IntrusiveHashNode* next;
    uint32_t hash;
};

class IntrusiveHashTable {
public:
    IntrusiveHashTable() : buckets(new IntrusiveHashNode*[4096]()) {}
    ~IntrusiveHashTable() { freeBuckets(); }
    IntrusiveHashTable(const IntrusiveHashTable&) = delete;
    IntrusiveHashTable& operator=(const IntrusiveHashTable&) = delete;

    uint32_t bucketOf(uint32_t hash) const { return hash >> shift; }
    IntrusiveHashNode* bucket(uint32_t index) const { return buckets[index]; }

    void insert(IntrusiveHashNode* node) {
        IntrusiveHashNode*& head = buckets[bucketOf(node->hash)];
        node->next = head;
        head = node;
        if (++count > growLimit) grow();
    }

    // Detaches a bucket's whole chain and returns its first node.
    IntrusiveHashNode* takeBucket(uint32_t index) {
        IntrusiveHashNode* first = buckets[index];
        buckets[index] = nullptr;
        for (IntrusiveHashNode* n = first; n != nullptr; n = n->next) --count;
        return first;
    }

    // Deletes the bucket array; the nodes stay the caller's.
    void freeBuckets() {
        delete[] buckets;
        buckets = nullptr;
    }

    IntrusiveHashNode** buckets;
    uint32_t bucketCount = 4096;
    uint32_t growLimit = 8192;
    uint32_t shift = 20;
    uint32_t count = 0;

private:
    void grow() {
        const uint32_t newCount = bucketCount * 2;
        auto** fresh = new IntrusiveHashNode*[newCount]();
        const uint32_t newShift = shift - 1;
        // Bucket b splits into 2b and 2b + 1 by the hash bit at the new shift position.
        for (uint32_t b = 0; b < bucketCount; ++b) {
            IntrusiveHashNode* n = buckets[b];
            while (n != nullptr) {
                IntrusiveHashNode* next = n->next;
                IntrusiveHashNode*& head = fresh[n->hash >> newShift];
                n->next = head;
                head = n;
                n = next;
            }
        }
        delete[] buckets;
        buckets = fresh;
        bucketCount = newCount;
        growLimit *= 2;
        shift = newShift;
    }
};
