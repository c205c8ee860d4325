// Internal helpers shared by the federation sources: the few handle accessors they need, element-list
// helpers and the body-level algorithms that work on lists rather than on a whole federation.
#pragma once

#include <cstdint>

#include "zones/fed.h"

namespace dbm::fedimpl {

inline bool hasBody(const dbmref_t& d) {
    return d.hasBody();
}
inline uint32_t dimOf(const dbmref_t& d) {
    return d.dimension();
}
inline const rawbound_t* mat(const dbmref_t& d) {
    return d.matrix();
}
inline rawbound_t* writable(dbmref_t& d) {
    return d.makeWritable();
}
inline uintptr_t wordOf(const dbmref_t& d) {
    return d.word();
}
// A fresh body (reference count 1, no cached graph) holding a copy of the matrix.
inline dbmref_t newDbm(const rawbound_t* matrix, uint32_t dim) {
    return dbmref_t::fromMatrix(matrix, dim);
}
// The handle without body of the given dimension.
inline dbmref_t emptyDbm(uint32_t dim) {
    return dbmref_t::empty(dim);
}
inline void setEmpty(dbmref_t& d) {
    d.setEmpty();
}
// The cached minimal graph of a handle's body.
inline const uint32_t* cachedGraph(const dbmref_t& d, uint32_t* edges) {
    return d.body()->minimalGraphBits(edges);
}
inline dbmref_t universeDbm(uint32_t dim) {
    return dbmref_t::universe(dim);
}
inline dbmref_t originDbm(uint32_t dim) {
    dbmref_t d = dbmref_t::empty(dim);
    d.assignOrigin();
    return d;
}

inline rawbound_t at(const rawbound_t* m, uint32_t dim, uint32_t i, uint32_t j) {
    return m[i * dim + j];
}

// The last element of a non-empty list.
inline fedlink_t* lastOf(fedlink_t* head) {
    while (head->next) head = head->next;
    return head;
}

// Links list b after list a (a first) into a.
inline void appendList(fedbody_t& a, fedbody_t& b) {
    a.head = concatFedLinks(a.head, b.head);
    a.count += b.count;
    b.head = nullptr;
    b.count = 0;
}

// Joins two lists by walking the shorter: when b holds at least as many elements, a comes first.
inline void joinShorter(fedbody_t& a, fedbody_t& b) {
    if (b.count == 0) return;
    if (b.count >= a.count) {
        a.head = concatFedLinks(a.head, b.head);
    } else {
        a.head = concatFedLinks(b.head, a.head);
    }
    a.count += b.count;
    b.head = nullptr;
    b.count = 0;
}

// Merges by hull compare the pairs of a list of more than this many pairs through a box index, which
// passes over pairs that are disjoint on some clock; for tests that compare both ways.
void setHullIndexThreshold(uint64_t pairs);

// Whether the union of two closed, non-empty DBMs of dimension n >= 2 is their hull (the bound-wise
// maximum of both), decided from the matrices alone.
bool hullIsUnion(const rawbound_t* a, const rawbound_t* b, uint32_t n);

// A body on the stack, for temporary lists.
inline fedbody_t tempBody(uint32_t dim) {
    return fedbody_t{0, nullptr, 1, dim};
}

// Unlinks `link` (after `prev`, or the head when prev is null) and returns it to the pool.
inline fedlink_t* removeAfter(fedbody_t& body, fedlink_t* prev, fedlink_t* link) {
    fedlink_t* next = link->next;
    if (prev)
        prev->next = next;
    else
        body.head = next;
    --body.count;
    freeFedLink(link);
    return next;
}

// this := this minus the matrix (n >= 2) on a writable body; `graph` null means: compute the matrix's
// graph at the first DBM that meets it.
void subtractFromBody(fedbody_t& body, const rawbound_t* subtrahend, const uint32_t* graph, uint32_t edges);
// this := this minus every DBM of other (other left unchanged), stopping when this is empty.
void subtractBodyFrom(fedbody_t& body, const fedbody_t& other);
// Whether the handle's DBM lies in the union of the body's DBMs.
bool includedInBody(const dbmref_t& handle, const fedbody_t& body);

} // namespace dbm::fedimpl
