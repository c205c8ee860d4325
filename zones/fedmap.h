// Federations under integer keys together with the union of everything added: the timed games keep their
// strategies in such maps (an action key to the zone where it is chosen). Unless overlap is allowed, what
// is added under a key is first reduced by the union, so each valuation belongs to at most one key.
//
// A map is one word: bit 0 set means no body yet (bit 1 the overlap flag, the rest the dimension), else a
// pointer to a reference-counted body shared on copy and copied before a change.
//
// A map that takes no more adds for a while can be packed: its federations are then kept as the bounds
// in which each DBM differs from the one before, at 8 or 16 bits a bound, a small part of what the DBMs
// take, and are rebuilt, the same DBMs in the same order, when the map is used again.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "zones/fed.h"

namespace dbm {

// The DBMs of a federation as the bounds off the diagonal that differ from the DBM before, in list order.
struct fedpack_t {
    uint8_t* bounds = nullptr; // null when nothing is packed
    uint32_t count = 0;
    bool wide = false;
};

struct fedmapentry_t {
    uint64_t key;
    fed_t fed;                                        // empty while the map is packed
    std::unique_ptr<fedmergeindex_t> index = nullptr; // of fed while adds keep one
    fedpack_t packed = {};
    ~fedmapentry_t();
};

struct fedmapbody_t {
    uint32_t refcount;
    fed_t unionFed; // of everything added
    uint64_t count;
    uint32_t mask; // slots - 1, slots a power of two
    uint8_t overlap;
    uint8_t packed; // the federations are in the packs, unionFed and the entries' feds empty
    fedpack_t unionPacked;
    fedmergeindex_t* index;  // of unionFed while adds keep one, else null
    fedmapentry_t* slots[1]; // mask + 1 of them, each null or an entry; filled slots are never emptied
};

fedmapbody_t* allocFedMap(uint32_t dim, bool overlap);
void freeFedMap(fedmapbody_t* body);

class fedmap_t {
public:
    explicit fedmap_t(uint32_t dim = 1, bool overlap = false)
        : word_((uintptr_t(dim) << 2) | (uintptr_t(overlap) << 1) | 1) {}
    fedmap_t(const fedmap_t& other) : word_(other.word_) {
        if (hasBody()) ++body()->refcount;
    }
    fedmap_t& operator=(const fedmap_t& other) {
        if (this != &other) {
            fedmap_t copy(other);
            std::swap(word_, copy.word_);
        }
        return *this;
    }
    ~fedmap_t() { release(); }

    uintptr_t word() const { return word_; }
    bool hasBody() const { return (word_ & 1) == 0; }
    fedmapbody_t* body() const { return reinterpret_cast<fedmapbody_t*>(word_); }
    uint32_t getDimension() const;
    bool allowsOverlap() const { return hasBody() ? body()->overlap != 0 : (word_ & 2) != 0; }
    uint64_t size() const { return hasBody() ? body()->count : 0; }
    uint32_t slotCount() const { return hasBody() ? body()->mask + 1 : 0; }
    // The entry in a slot, or null. The federation of an entry of a packed map is in federationAt.
    const fedmapentry_t* slot(uint32_t index) const { return body()->slots[index]; }
    // The federation of the entry in a slot (that holds one).
    fed_t federationAt(uint32_t index) const;

    // Adds fed under key (reduced by the union unless overlap is allowed and key is not 0; with overlap,
    // another key is reduced by key 0's entry, so that key 0 never overlaps one); fed is left empty. A long union or federation of a key keeps the bound index of its DBMs between adds, which
    // dropIndex frees: a caller that fills many maps one after the other drops the indices of each map
    // when it is done with it.
    void add(uint64_t key, fed_t& fed);
    void dropIndex();
    // Packs the federations (dropping the indices), unless a bound does not fit 16 bits; every change
    // unpacks them first. Reading a packed map rebuilds what it reads each time: a map read again and
    // again is unpacked first.
    void pack();
    void unpack();
    bool isPacked() const { return hasBody() && body()->packed != 0; }
    // The federation under key, or an empty one.
    fed_t lookup(uint64_t key) const;
    fed_t unionFederation() const;
    uint64_t totalDbmCount() const;
    void internDbms();
    void makeWritable();
    void grow();
    // Drops this handle's reference; the map becomes the body-less word of its dimension and flag.
    void release();

private:
    uintptr_t word_;
};

} // namespace dbm
