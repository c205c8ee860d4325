#pragma once
// A chained hash table of caller-owned records. Each record begins with its link and its 32-bit hash; the
// top bits of the hash select the bucket. The table never allocates, copies, compares or frees a record:
// callers walk a bucket's chain themselves to look something up.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "common/exceptions.h"

struct IntrusiveHashNode {
    IntrusiveHashNode* next;
    uint32_t hash;
};

class IntrusiveHashTable {
public:
    IntrusiveHashTable() { initWithLog2(12); }
    ~IntrusiveHashTable() { freeBuckets(); }
    IntrusiveHashTable(const IntrusiveHashTable&) = delete;
    IntrusiveHashTable& operator=(const IntrusiveHashTable&) = delete;

    // 2^n empty buckets; for a table without a bucket array.
    void initWithLog2(uint32_t n) {
        auto* fresh = new IntrusiveHashNode*[uint64_t(1) << n]();
        delete[] buckets;
        buckets = fresh;
        bucketCount = uint64_t(1) << n;
        growLimit = bucketCount * 2;
        shift = 32 - n;
        count = 0;
    }

    uint64_t bucketOf(uint32_t hash) const { return uint64_t(hash) >> shift; }
    IntrusiveHashNode* bucket(uint64_t index) const { return buckets[index]; }

    void insert(IntrusiveHashNode* node) {
        // The larger array comes first, so that a failed allocation leaves the table as it was.
        std::unique_ptr<IntrusiveHashNode*[]> fresh;
        if (count + 1 > growLimit) fresh.reset(new IntrusiveHashNode*[bucketCount * 2]());
        IntrusiveHashNode*& head = buckets[bucketOf(node->hash)];
        node->next = head;
        head = node;
        ++count;
        if (fresh) grow(fresh.release());
    }

    // Unlinks a record of this table. A record that is not in its chain is a caller's fault.
    void remove(IntrusiveHashNode* node) {
        IntrusiveHashNode** link = &buckets[bucketOf(node->hash)];
        while (*link != node) {
            if (*link == nullptr) throw Bug("Record to remove is not in the hash table");
            link = &(*link)->next;
        }
        unlinkAt(link);
    }

    // Unlinks the record that *link points to, for callers that walked the chain themselves.
    void unlinkAt(IntrusiveHashNode** link) {
        IntrusiveHashNode* node = *link;
        *link = node->next;
        node->next = nullptr;
        --count;
    }

    // Detaches a bucket's whole chain and returns its first record; the records keep their links.
    IntrusiveHashNode* takeBucket(uint64_t index) {
        IntrusiveHashNode* first = buckets[index];
        buckets[index] = nullptr;
        for (IntrusiveHashNode* n = first; n != nullptr; n = n->next) --count;
        return first;
    }

    // Empties every bucket without touching the records.
    void clear() {
        std::memset(buckets, 0, bucketCount * sizeof(IntrusiveHashNode*));
        count = 0;
    }

    // Deletes the bucket array; the records stay the caller's.
    void freeBuckets() {
        delete[] buckets;
        buckets = nullptr;
    }

    // Visits buckets in ascending order, each chain from its head. Only the record returned last may be
    // removed while iterating.
    class Iterator {
    public:
        explicit Iterator(const IntrusiveHashTable& table)
            : table(&table), nextBucket(0), buckets(table.bucketCount) {
            advance();
        }
        bool next(IntrusiveHashNode*& out) {
            if (current == nullptr) return false;
            out = current;
            current = current->next;
            if (current == nullptr) advance();
            return true;
        }

    private:
        void advance() {
            while (current == nullptr && nextBucket < buckets) current = table->buckets[nextBucket++];
        }
        const IntrusiveHashTable* table;
        uint64_t nextBucket;
        uint64_t buckets;
        IntrusiveHashNode* current = nullptr;
    };

    IntrusiveHashNode** buckets = nullptr;
    uint64_t bucketCount = 0;
    uint64_t growLimit = 0;
    uint32_t shift = 32;
    uint64_t count = 0;

private:
    // Old bucket b splits into 2b and 2b + 1 by the hash bit at the new shift; no hash is recomputed.
    void grow(IntrusiveHashNode** fresh) {
        const uint32_t newShift = shift - 1;
        for (uint64_t b = 0; b < bucketCount; ++b) {
            IntrusiveHashNode* n = buckets[b];
            while (n != nullptr) {
                IntrusiveHashNode* following = n->next;
                IntrusiveHashNode*& head = fresh[n->hash >> newShift];
                n->next = head;
                head = n;
                n = following;
            }
        }
        delete[] buckets;
        buckets = fresh;
        bucketCount *= 2;
        growLimit *= 2;
        shift = newShift;
    }
};
