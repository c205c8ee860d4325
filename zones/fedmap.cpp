// Federation maps: open addressing with linear probing, growth above three quarters, copy on write.
#include "zones/fedmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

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

void freePack(fedpack_t& pack) {
    delete[] pack.bounds;
    pack = {};
}

// The bounds off the diagonal of every DBM (the diagonal of a non-empty DBM is <= 0), in list order, each
// against the same bound of the DBM before (of the first: no bound): a bit per bound, set when it differs,
// then the bounds that differ, each in one byte when all fit, else in two, the largest value of the width
// standing for no bound. The DBMs of one federation mostly share their bounds.
template <class Cell> bool fitsCell(rawbound_t b) {
    return b == INF || (b >= std::numeric_limits<Cell>::min() && b < std::numeric_limits<Cell>::max());
}

template <class Cell> Cell cellOf(rawbound_t b) {
    return b == INF ? std::numeric_limits<Cell>::max() : Cell(b);
}

template <class Cell> rawbound_t boundOf(Cell c) {
    return c == std::numeric_limits<Cell>::max() ? INF : rawbound_t(c);
}

// Calls differs(cell, bound) for every bound off the diagonal that differs from the DBM before.
template <class Differs> void forEachChange(const fed_t& fed, Differs differs) {
    const uint32_t n = fed.getDimension();
    const rawbound_t* before = nullptr;
    size_t cell = 0;
    for (const fedlink_t* l = fed.first(); l != nullptr; l = l->next) {
        const rawbound_t* m = l->dbm.matrix();
        for (uint32_t c = 0; c < n * n; ++c) {
            if (c % (n + 1) == 0) continue;
            if (m[c] != (before != nullptr ? before[c] : INF)) differs(cell, m[c]);
            ++cell;
        }
        before = m;
    }
}

// The bytes of the bits of a pack, even, so that two-byte bounds after them are aligned.
size_t bitBytesOf(uint32_t n, uint64_t count) {
    return ((size_t(n) * (n - 1) * count + 15) / 16) * 2;
}

// False, with nothing packed, when a DBM has no body or a bound does not fit 16 bits.
bool packFed(const fed_t& fed, fedpack_t& pack) {
    const uint32_t n = fed.getDimension();
    for (const fedlink_t* l = fed.first(); l != nullptr; l = l->next) {
        if (!l->dbm.hasBody()) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (l->dbm.matrix()[i * (n + 1)] != LE_ZERO) return false;
    }
    bool fits = true, narrow = true;
    size_t changes = 0;
    forEachChange(fed, [&](size_t, rawbound_t b) {
        fits = fits && fitsCell<int16_t>(b);
        narrow = narrow && fitsCell<int8_t>(b);
        ++changes;
    });
    if (!fits) return false;
    const size_t bitBytes = bitBytesOf(n, fed.size());
    auto bounds = std::make_unique<uint8_t[]>(bitBytes + (narrow ? changes : 2 * changes));
    uint8_t* bits = bounds.get();
    std::fill_n(bits, bitBytes, uint8_t(0));
    auto write = [&](auto* out) {
        forEachChange(fed, [&](size_t cell, rawbound_t b) {
            bits[cell / 8] |= uint8_t(1u << (cell % 8));
            *out++ = cellOf<std::remove_pointer_t<decltype(out)>>(b);
        });
    };
    if (narrow)
        write(reinterpret_cast<int8_t*>(bits + bitBytes));
    else
        write(reinterpret_cast<int16_t*>(bits + bitBytes));
    pack.bounds = bounds.release();
    pack.count = uint32_t(fed.size());
    pack.wide = !narrow;
    return true;
}

template <class Cell> std::vector<dbmref_t> unpackDbms(const fedpack_t& pack, uint32_t n) {
    const size_t bitBytes = bitBytesOf(n, pack.count);
    const uint8_t* bits = pack.bounds;
    const Cell* in = reinterpret_cast<const Cell*>(pack.bounds + bitBytes);
    // Each DBM starts from the one before: no bounds before the first.
    std::vector<rawbound_t> m(size_t(n) * n, INF);
    for (uint32_t i = 0; i < n; ++i) m[i * (n + 1)] = LE_ZERO;
    std::vector<dbmref_t> dbms;
    dbms.reserve(pack.count);
    size_t cell = 0;
    for (uint32_t k = 0; k < pack.count; ++k) {
        for (uint32_t c = 0; c < n * n; ++c) {
            if (c % (n + 1) == 0) continue;
            if ((bits[cell / 8] >> (cell % 8)) & 1) m[c] = boundOf(*in++);
            ++cell;
        }
        dbms.push_back(dbmref_t::fromMatrix(m.data(), n));
    }
    return dbms;
}

fed_t unpackFed(const fedpack_t& pack, uint32_t n) {
    fed_t fed(n);
    if (pack.count == 0) return fed;
    const std::vector<dbmref_t> dbms = pack.wide ? unpackDbms<int16_t>(pack, n) : unpackDbms<int8_t>(pack, n);
    // Last first, each pushed in front: the list comes out in its packed order.
    for (size_t k = dbms.size(); k-- > 0;) {
        fedlink_t* link = allocFedLink(nullptr);
        link->dbm = dbms[k];
        fed.pushFrontLink(link);
    }
    return fed;
}

void freeBodyMemory(fedmapbody_t* body) {
    freePack(body->unionPacked);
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

fedmapentry_t::~fedmapentry_t() {
    freePack(packed);
}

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
    if (!hasBody()) return;
    if (body()->refcount == 1) {
        unpack();
        return;
    }
    // A packed body stays packed for the other handles; the copy is made of what it reads.
    fedmapbody_t* old = body();
    fedmapbody_t* copy = newBody(old->mask, old->overlap);
    try {
        const uint32_t dim = old->unionFed.getDimension();
        copy->unionFed = old->packed ? unpackFed(old->unionPacked, dim) : old->unionFed;
        copy->count = old->count;
        for (uint32_t s = 0; s <= old->mask; ++s) {
            const fedmapentry_t* e = old->slots[s];
            if (!e) continue;
            copy->slots[s] = new fedmapentry_t{e->key, e->fed};
            if (old->packed) {
                copy->slots[s]->fed = unpackFed(e->packed, dim);
                copy->slots[s]->fed.internDbms();
            }
        }
    } catch (...) {
        freeFedMap(copy);
        throw;
    }
    --old->refcount;
    word_ = reinterpret_cast<uintptr_t>(copy);
}

void fedmap_t::grow() {
    unpack();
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
    if (!(b->overlap && key != 0)) {
        part.subtract(b->unionFed);
    } else if (const fedmapentry_t* waiting = *probe(b, 0); waiting != nullptr) {
        // Waiting never overlaps an action: where it came first it keeps its points, as the first key
        // does without overlap. A point that waits and also loops back to itself would otherwise be left
        // with the loop alone, a play that never gets on.
        part.subtract(waiting->fed);
    }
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
    if (e == nullptr) return fed_t(b->unionFed.getDimension());
    return b->packed ? unpackFed(e->packed, b->unionFed.getDimension()) : e->fed;
}

fed_t fedmap_t::federationAt(uint32_t index) const {
    fedmapbody_t* b = body();
    const fedmapentry_t* e = b->slots[index];
    return b->packed ? unpackFed(e->packed, b->unionFed.getDimension()) : e->fed;
}

fed_t fedmap_t::unionFederation() const {
    if (!hasBody()) return fed_t(getDimension());
    fedmapbody_t* b = body();
    return b->packed ? unpackFed(b->unionPacked, b->unionFed.getDimension()) : b->unionFed;
}

uint64_t fedmap_t::totalDbmCount() const {
    if (!hasBody()) return 0;
    uint64_t total = 0;
    for (uint32_t s = 0; s <= body()->mask; ++s)
        if (const fedmapentry_t* e = body()->slots[s])
            total += body()->packed ? e->packed.count : e->fed.size();
    return total;
}

void fedmap_t::pack() {
    if (!hasBody() || body()->packed) return;
    dropIndex();
    fedmapbody_t* b = body();
    if (b->unionFed.getDimension() <= 1) return;
    bool fits = packFed(b->unionFed, b->unionPacked);
    for (uint32_t s = 0; fits && s <= b->mask; ++s)
        if (b->slots[s]) fits = packFed(b->slots[s]->fed, b->slots[s]->packed);
    if (!fits) {
        freePack(b->unionPacked);
        for (uint32_t s = 0; s <= b->mask; ++s)
            if (b->slots[s]) freePack(b->slots[s]->packed);
        return;
    }
    const uint32_t dim = b->unionFed.getDimension();
    b->unionFed.clearToDimension(dim);
    for (uint32_t s = 0; s <= b->mask; ++s)
        if (b->slots[s]) b->slots[s]->fed.clearToDimension(dim);
    b->packed = 1;
}

void fedmap_t::unpack() {
    if (!isPacked()) return;
    fedmapbody_t* b = body();
    const uint32_t dim = b->unionFed.getDimension();
    // Everything is rebuilt before anything is given up, so that a failure leaves the map packed.
    fed_t unionFed = unpackFed(b->unionPacked, dim);
    std::vector<fed_t> feds;
    for (uint32_t s = 0; s <= b->mask; ++s) {
        if (!b->slots[s]) continue;
        feds.push_back(unpackFed(b->slots[s]->packed, dim));
        feds.back().internDbms();
    }
    b->unionFed = unionFed;
    freePack(b->unionPacked);
    size_t k = 0;
    for (uint32_t s = 0; s <= b->mask; ++s) {
        if (!b->slots[s]) continue;
        b->slots[s]->fed = feds[k++];
        freePack(b->slots[s]->packed);
    }
    b->packed = 0;
}

void fedmap_t::internDbms() {
    unpack();
    if (!hasBody()) return;
    for (uint32_t s = 0; s <= body()->mask; ++s)
        if (body()->slots[s]) body()->slots[s]->fed.internDbms();
}

} // namespace dbm
