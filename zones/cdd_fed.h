// Clock difference diagrams and federations: conversion both ways, and `cddmap_t`, the diagram twin of
// dbm::fedmap_t (integer keys to diagrams, with one union diagram of everything stored).
//
// Maps hold counted diagrams, so every map must be released before the kernel shuts down.
#pragma once

#include <cstdint>
#include <utility>

#include "zones/cdd.h"
#include "zones/fed.h"

// out := the federation of the diagram in *location, of dimension dim (0: the kernel's clock count; a
// diagram over fewer clocks than the kernel has, as a model's after a larger model's, comes out in the
// model's own dimension); the diagram is consumed (the location ends as FALSE). The zones come out pairwise
// disjoint.
void cddToFederation(dbm::fed_t& out, cddref_t* location, uint32_t dim = 0);

// A map's diagram is reduced (infeasible paths dropped) whole on each of its first CDD_MAP_EAGER_ADDS adds;
// after that it grows as a binary counter of layers: layer i holds the reduced union of 2^i adds, and an
// add that finds layer i full merges into it and carries on. Reducing the whole of a growing diagram on
// every add made n adds cost n reductions of up to n parts; the layers cost about log n reductions per add,
// each of a diagram of the parts it merges, but more than the whole reduction while the diagram is small.
// Readers see one diagram: the layers are folded into it, reduced, when it is read.
inline constexpr uint32_t CDD_MAP_EAGER_ADDS = 16;
inline constexpr uint32_t CDD_MAP_LAYERS = 24;

struct cddmapentry_t {
    uint64_t key;
    cddref_t diagram; // counted, reduced; FALSE while layers is set
    cddref_t* layers; // null, or CDD_MAP_LAYERS counted diagrams (FALSE when empty), the last the oldest
    uint32_t adds;
};

struct cddmapbody_t {
    uint32_t refcount;
    cddref_t unionDiagram; // counted, reduced; FALSE when empty or while unionLayers is set
    cddref_t* unionLayers;
    uint32_t unionAdds;
    uint64_t count;
    uint32_t mask;
    uint8_t overlap;
    cddmapentry_t* slots[1]; // mask + 1 of them
};

// The diagram of the federation's union, reduced, with a count taken (the caller drops it). The kernel is
// set up and given the federation's clocks when it lacks them.
cddref_t cddOfFederation(const dbm::fed_t& fed);

// out := the federation of the slot's entry (dimension as for cddToFederation); the entry is left
// unchanged.
void federationOfCddEntry(dbm::fed_t& out, cddmapentry_t* const* slot, uint32_t dim = 0);

cddmapbody_t* allocCddMap(bool overlap);
void freeCddMap(cddmapbody_t* body);

class cddmap_t {
public:
    explicit cddmap_t(bool overlap = false) : word_(1 | (uintptr_t(overlap) << 1)) {}
    cddmap_t(const cddmap_t& other) : word_(other.word_) {
        if (hasBody()) ++body()->refcount;
    }
    cddmap_t& operator=(const cddmap_t& other) {
        if (this != &other) {
            cddmap_t copy(other);
            std::swap(word_, copy.word_);
        }
        return *this;
    }
    ~cddmap_t() { release(); }

    uintptr_t word() const { return word_; }
    bool hasBody() const { return (word_ & 1) == 0; }
    cddmapbody_t* body() const { return reinterpret_cast<cddmapbody_t*>(word_); }
    uint64_t size() const { return hasBody() ? body()->count : 0; }
    uint32_t slotCount() const { return hasBody() ? body()->mask + 1 : 0; }
    // The slot; its entry, if any, has its layers folded.
    cddmapentry_t* const* slot(uint32_t index) const;

    // Unites the diagram into the key's entry (reduced by the union unless overlap is allowed and key is
    // not 0; with overlap, another key is reduced by key 0's entry). *diagram is reduced in place and ends
    // as FALSE when something was added; when nothing is new it keeps the reduced diagram.
    void add(uint64_t key, cddref_t* diagram);
    // Converts the federation to a diagram, clears the federation, and adds the diagram.
    void addFederation(uint64_t key, dbm::fed_t& fed);
    // The key's diagram with a count taken (the caller drops it), or FALSE.
    cddref_t lookup(uint64_t key) const;
    // The union with a count taken (the caller drops it).
    cddref_t unionDiagram() const;
    void makeWritable();
    void grow();
    void release();

private:
    void addReduced(uint64_t key, cddref_t* diagram);

    uintptr_t word_;
};
