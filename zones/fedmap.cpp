// Federation maps: open addressing with linear probing, growth above three quarters, copy on write.
#include "zones/fedmap.h"

#include <cstdlib>
#include <new>

namespace dbm {

namespace {

size_t bodyBytes(uint32_t mask) {
    return sizeof(fedmapbody_t) + sizeof(fedmapentry_t*) * mask;
}

fedmapbody_t* newBody(uint32_t mask, uint8_t overlap) {
    void* memory = std::calloc(1, bodyBytes(mask));
    if (!memory) throw std::bad_alloc();
    auto* body = static_cast<fedmapbody_t*>(memory);
    body->refcount = 1;
    new (&body->unionFed) fed_t(1);
    body->count = 0;
    body->mask = mask;
    body->overlap = overlap;
    return body;
}

void freeBodyMemory(fedmapbody_t* body) {
    delete body->index;
    body->unionFed.~fed_t();
    std::free(body);
}

fedmapentry_t** probe(fedmapbody_t* body, uint64_t key) {
    for (uint32_t s = uint32_t(key) & body->mask;; s = (s + 1) & body->mask)
        if (!body->slots[s] || body->slots[s]->key == key) return &body->slots[s];
}

void mergeIntoUnion(fedmapbody_t* body, fed_t& fed) {
    if (body->index == nullptr) body->index = new fedmergeindex_t;
    body->unionFed.appendAndMerge(fed, *body->index);
}

void mergeIntoEntry(fedmapentry_t* entry, fed_t& fed) {
    if (!entry->index) entry->index = std::make_unique<fedmergeindex_t>();
    entry->fed.appendAndMerge(fed, *entry->index);
}

} // namespace

fedmapbody_t* allocFedMap(uint32_t dim, bool overlap) {
    fedmapbody_t* body = newBody(1, overlap ? 1 : 0);
    body->unionFed = fed_t(dim);
    return body;
}

void freeFedMap(fedmapbody_t* body) {
    for (uint32_t s = 0; s <= body->mask; ++s) delete body->slots[s];
    freeBodyMemory(body);
}

uint32_t fedmap_t::getDimension() const {
    return hasBody() ? body()->unionFed.getDimension() : uint32_t(word_ >> 2);
}

void fedmap_t::release() {
    if (!hasBody()) return;
    fedmapbody_t* b = body();
    const uint32_t dim = b->unionFed.getDimension();
    const bool overlap = b->overlap != 0;
    if (--b->refcount == 0) freeFedMap(b);
    word_ = (uintptr_t(dim) << 2) | (uintptr_t(overlap) << 1) | 1;
}

void fedmap_t::makeWritable() {
    if (!hasBody() || body()->refcount == 1) return;
    fedmapbody_t* old = body();
    fedmapbody_t* copy = newBody(old->mask, old->overlap);
    try {
        copy->unionFed = old->unionFed;
        copy->count = old->count;
        for (uint32_t s = 0; s <= old->mask; ++s)
            if (old->slots[s]) copy->slots[s] = new fedmapentry_t{old->slots[s]->key, old->slots[s]->fed};
    } catch (...) {
        freeFedMap(copy);
        throw;
    }
    --old->refcount;
    word_ = reinterpret_cast<uintptr_t>(copy);
}

void fedmap_t::grow() {
    fedmapbody_t* old = body();
    fedmapbody_t* grown = newBody(2 * old->mask + 1, old->overlap);
    grown->count = old->count;
    grown->unionFed = old->unionFed;
    grown->index = old->index;
    old->index = nullptr;
    for (uint32_t s = 0; s <= old->mask; ++s) {
        fedmapentry_t* e = old->slots[s];
        if (!e) continue;
        uint32_t t = uint32_t(e->key) & grown->mask;
        while (grown->slots[t]) t = (t + 1) & grown->mask;
        grown->slots[t] = e;
    }
    freeBodyMemory(old);
    word_ = reinterpret_cast<uintptr_t>(grown);
}

void fedmap_t::add(uint64_t key, fed_t& fed) {
    if (!hasBody())
        word_ = reinterpret_cast<uintptr_t>(allocFedMap(uint32_t(word_ >> 2), (word_ & 2) != 0));
    else
        makeWritable();
    fedmapbody_t* b = body();
    fed_t part = fed;
    if (!(b->overlap && key != 0)) part.subtract(b->unionFed);
    if (part.isEmpty()) {
        fed.clear();
        return;
    }
    part.mergeByHull(0, 0);
    // The union takes the new part in whichever form has fewer DBMs.
    if (part.size() < fed.size()) {
        if (b->unionFed.isEmpty()) {
            b->unionFed = part;
        } else {
            fed_t copy = part;
            mergeIntoUnion(b, copy);
        }
        fed.clear();
    } else {
        mergeIntoUnion(b, fed);
    }
    fedmapentry_t** slot = probe(b, key);
    fedmapentry_t* entry = *slot;
    if (!entry) {
        entry = new fedmapentry_t{key, part};
        *slot = entry;
        ++b->count;
    } else {
        mergeIntoEntry(entry, part);
    }
    entry->fed.internDbms();
    if (4 * b->count > 3 * (uint64_t(b->mask) + 1)) grow();
}

void fedmap_t::dropIndex() {
    if (!hasBody()) return;
    fedmapbody_t* b = body();
    delete b->index;
    b->index = nullptr;
    for (uint32_t s = 0; s <= b->mask; ++s)
        if (b->slots[s]) b->slots[s]->index.reset();
}

fed_t fedmap_t::lookup(uint64_t key) const {
    if (!hasBody()) return fed_t(getDimension());
    fedmapbody_t* b = body();
    fedmapentry_t* e = *probe(b, key);
    return e ? e->fed : fed_t(b->unionFed.getDimension());
}

fed_t fedmap_t::unionFederation() const {
    return hasBody() ? body()->unionFed : fed_t(getDimension());
}

uint64_t fedmap_t::totalDbmCount() const {
    if (!hasBody()) return 0;
    uint64_t total = 0;
    for (uint32_t s = 0; s <= body()->mask; ++s)
        if (body()->slots[s]) total += body()->slots[s]->fed.size();
    return total;
}

void fedmap_t::internDbms() {
    if (!hasBody()) return;
    for (uint32_t s = 0; s <= body()->mask; ++s)
        if (body()->slots[s]) body()->slots[s]->fed.internDbms();
}

} // namespace dbm
