// Diagrams to federations and back, and maps of diagrams by integer key.
#include "zones/cdd_fed.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "zones/cdd_internal.h"

using cddimpl::Held;
using dbm::fed_t;
using dbm::rawbound_t;

namespace {

// Replaces the counted diagram in *location by r (taking a count on r first).
void replaceCounted(cddref_t* location, cddref_t r) {
    cddref_t next = 0;
    // The count comes before the drop: r may be the diagram already held in *location or a part of
    // it, which the drop could otherwise leave dead.
    cddRefTake(&next, r);
    cddRefDrop(location);
    *location = next;
}

size_t bodyBytes(uint32_t mask) {
    return sizeof(cddmapbody_t) + sizeof(cddmapentry_t*) * mask;
}

cddmapbody_t* newBody(uint32_t mask, uint8_t overlap) {
    auto* body = static_cast<cddmapbody_t*>(std::calloc(1, bodyBytes(mask)));
    if (!body) throw std::bad_alloc();
    body->refcount = 1;
    body->unionDiagram = cddFalse();
    body->mask = mask;
    body->overlap = overlap;
    return body;
}

// Linear probing from the key's low bits, returning the key's slot or the empty one where it
// belongs. The loop ends because addReduced grows the table in time to leave an empty slot: with
// mask 3 it holds at most three entries between calls.
cddmapentry_t** probe(cddmapbody_t* body, uint64_t key) {
    for (uint32_t s = uint32_t(key) & body->mask;; s = (s + 1) & body->mask)
        if (!body->slots[s] || body->slots[s]->key == key) return &body->slots[s];
}

void dropLayers(cddref_t** layers) {
    cddref_t* l = std::exchange(*layers, nullptr);
    if (!l) return;
    for (uint32_t i = 0; i < CDD_MAP_LAYERS; ++i) cddRefDrop(&l[i]);
    delete[] l;
}

cddref_t* copyLayers(const cddref_t* layers) {
    if (!layers) return nullptr;
    auto* copy = new cddref_t[CDD_MAP_LAYERS];
    for (uint32_t i = 0; i < CDD_MAP_LAYERS; ++i) cddRefCopy(&copy[i], &layers[i]);
    return copy;
}

// Folds the layers into *diagram, oldest first, reducing as the adds did. The set is unchanged, so a body
// shared by copies may be folded by any of them.
void fold(cddref_t* diagram, cddref_t** layers) {
    if (!*layers) return;
    Held all(cddFalse());
    for (uint32_t i = CDD_MAP_LAYERS; i-- > 0;) {
        const cddref_t layer = (*layers)[i];
        if (layer == cddFalse()) continue;
        all = Held(all == cddFalse() ? layer : cddDropInfeasible(Held(cddOr(all, layer))));
    }
    replaceCounted(diagram, all);
    // The count of adds is not reset by a fold, so past the eager limit the next add starts new
    // layers, with the folded diagram as the oldest.
    dropLayers(layers);
}

void fold(cddmapentry_t* entry) {
    if (entry) fold(&entry->diagram, &entry->layers);
}

// Adds a reduced part to the diagram kept in *diagram or its layers; *adds counts the adds.
void addPart(cddref_t* diagram, cddref_t** layers, uint32_t* adds, cddref_t part) {
    if (*diagram == cddFalse() && !*layers) {
        replaceCounted(diagram, part);
        *adds = 1;
        return;
    }
    // Adds 2 to 16 merge whole here. The 17th makes the layers, moves the diagram so far to the
    // oldest one and lands in layer 0; the 18th merges with layer 0 and moves on to layer 1; the
    // 19th fills layer 0 again.
    if (!*layers && ++*adds <= CDD_MAP_EAGER_ADDS) {
        replaceCounted(diagram, cddDropInfeasible(Held(cddOr(*diagram, part))));
        return;
    }
    if (!*layers) {
        *layers = new cddref_t[CDD_MAP_LAYERS];
        for (uint32_t i = 0; i < CDD_MAP_LAYERS; ++i) (*layers)[i] = cddFalse();
        std::swap((*layers)[CDD_MAP_LAYERS - 1], *diagram);
    }
    cddref_t* l = *layers;
    Held carry(part);
    for (uint32_t i = 0;; ++i) {
        if (l[i] == cddFalse()) {
            replaceCounted(&l[i], carry);
            return;
        }
        carry = Held(cddDropInfeasible(Held(cddOr(l[i], carry))));
        // The last layer has nowhere to carry to, so it keeps the merged result and takes in
        // whatever reaches it later.
        if (i + 1 == CDD_MAP_LAYERS) {
            replaceCounted(&l[i], carry);
            return;
        }
        replaceCounted(&l[i], cddFalse());
    }
}

// What of the reduced diagram d lies outside the set kept in diagram or its layers, reduced.
Held outside(cddref_t d, cddref_t diagram, const cddref_t* layers) {
    Held rest(d);
    if (!layers)
        rest = Held(cddMinus(d, diagram));
    else
        for (uint32_t i = 0; i < CDD_MAP_LAYERS && rest != cddFalse(); ++i)
            if (layers[i] != cddFalse()) rest = Held(cddMinus(rest, layers[i]));
    // The differences may leave paths with no points in them; reducing here lets addReduced test
    // the result against FALSE for nothing new.
    return Held(cddDropInfeasible(rest));
}

} // namespace

void cddToFederation(fed_t& out, cddref_t* location, uint32_t dim) {
    if (dim == 0) dim = uint32_t(cddClockCount() > 1 ? cddClockCount() : 1);
    out = fed_t(dim);
    std::vector<rawbound_t> matrix(size_t(dim) * dim);
    try {
        while (*location != cddFalse()) {
            Held rest(cddExtractDbm(*location, matrix.data(), dim));
            replaceCounted(location, cddDropInfeasible(rest));
            // An entry (0, 0) below LE_ZERO would bound a clock's difference to itself under zero,
            // which no point meets, so that zone is empty and left out.
            if (matrix[0] >= dbm::LE_ZERO) out.uniteWithDbm(dbm::dbmref_t::fromMatrix(matrix.data(), dim));
        }
    } catch (...) {
        // What is left of the diagram stays counted in *location, and dropping it is up to the
        // caller.
        out.clear();
        throw;
    }
}

// The slot must hold an entry with its layers folded, as cddmap_t::slot gives it; with layers
// still set the diagram reads FALSE. The conversion consumes its argument, so it works on a
// counted copy, which on success ends as FALSE with nothing to drop.
void federationOfCddEntry(fed_t& out, cddmapentry_t* const* slot, uint32_t dim) {
    cddref_t copy = 0;
    cddRefTake(&copy, (*slot)->diagram);
    try {
        cddToFederation(out, &copy, dim);
    } catch (...) {
        cddRefDrop(&copy);
        throw;
    }
}

cddmapbody_t* allocCddMap(bool overlap) {
    // Two slots at first; grow takes the mask through 3, 7 and 15, so it stays one less than a
    // power of two and can cut keys with &.
    return newBody(1, overlap ? 1 : 0);
}

// Frees without looking at refcount, which release has brought to zero by then; makeWritable also
// uses it to discard a half-built copy.
void freeCddMap(cddmapbody_t* body) {
    for (uint32_t s = 0; s <= body->mask; ++s) {
        cddmapentry_t* e = body->slots[s];
        if (!e) continue;
        cddRefDrop(&e->diagram);
        dropLayers(&e->layers);
        delete e;
    }
    cddRefDrop(&body->unionDiagram);
    dropLayers(&body->unionLayers);
    std::free(body);
}

void cddmap_t::release() {
    if (!hasBody()) return;
    cddmapbody_t* b = body();
    const bool overlap = b->overlap != 0;
    if (--b->refcount == 0) freeCddMap(b);
    // Bit 0 says there is no body and bit 1 carries the overlap choice (3 with overlap, 1
    // without), so a released map can be filled again under the same rule.
    word_ = 1 | (uintptr_t(overlap) << 1);
}

// Gives this map a body of its own before a change, so that maps sharing the old one keep their
// contents. Entries are new, but their diagrams are shared by count.
void cddmap_t::makeWritable() {
    if (!hasBody() || body()->refcount == 1) return;
    cddmapbody_t* old = body();
    cddmapbody_t* copy = newBody(old->mask, old->overlap);
    cddRefCopy(&copy->unionDiagram, &old->unionDiagram);
    copy->count = old->count;
    copy->unionAdds = old->unionAdds;
    try {
        copy->unionLayers = copyLayers(old->unionLayers);
        for (uint32_t s = 0; s <= old->mask; ++s) {
            if (!old->slots[s]) continue;
            auto* e = new cddmapentry_t{old->slots[s]->key, 0, nullptr, old->slots[s]->adds};
            cddRefCopy(&e->diagram, &old->slots[s]->diagram);
            // In the slot before its layers are copied, so that freeCddMap finds the entry if that
            // copy throws.
            copy->slots[s] = e;
            e->layers = copyLayers(old->slots[s]->layers);
        }
    } catch (...) {
        freeCddMap(copy);
        throw;
    }
    --old->refcount;
    word_ = reinterpret_cast<uintptr_t>(copy);
}

// Moves the entries and the union without touching counts, so the body must belong to this map
// alone; addReduced sees to that through makeWritable. Key 6 sits at slot 2 under mask 3 and at
// slot 6 under mask 7, if those are free.
void cddmap_t::grow() {
    cddmapbody_t* old = body();
    cddmapbody_t* grown = newBody(2 * old->mask + 1, old->overlap);
    grown->count = old->count;
    grown->unionDiagram = old->unionDiagram;
    grown->unionLayers = old->unionLayers;
    grown->unionAdds = old->unionAdds;
    for (uint32_t s = 0; s <= old->mask; ++s) {
        cddmapentry_t* e = old->slots[s];
        if (!e) continue;
        uint32_t t = uint32_t(e->key) & grown->mask;
        while (grown->slots[t]) t = (t + 1) & grown->mask;
        grown->slots[t] = e;
    }
    std::free(old);
    word_ = reinterpret_cast<uintptr_t>(grown);
}

void cddmap_t::add(uint64_t key, cddref_t* diagram) {
    cddEnsureInitialized();
    replaceCounted(diagram, cddDropInfeasible(*diagram));
    addReduced(key, diagram);
}

void cddmap_t::addReduced(uint64_t key, cddref_t* diagram) {
    if (!hasBody())
        word_ = reinterpret_cast<uintptr_t>(allocCddMap((word_ & 2) != 0));
    else
        makeWritable();
    cddmapbody_t* b = body();
    Held part;
    if (b->overlap && key != 0) {
        // Waiting never overlaps an action: where it came first it keeps its points (see fedmap_t::add).
        const cddmapentry_t* waiting = *probe(b, 0);
        part = waiting != nullptr ? outside(*diagram, waiting->diagram, waiting->layers)
                                  : Held(cddDropInfeasible(*diagram));
    } else
        part = outside(*diagram, b->unionDiagram, b->unionLayers);
    if (part == cddFalse()) return;
    // The union takes the whole diagram while it is reduced whole, as it always did (the same diagram comes
    // out), and only what is new of it in layers: as a set the same.
    addPart(&b->unionDiagram, &b->unionLayers, &b->unionAdds,
            b->unionLayers || b->unionAdds >= CDD_MAP_EAGER_ADDS ? cddref_t(part) : *diagram);
    cddRefDrop(diagram);
    *diagram = cddFalse();
    cddmapentry_t** slot = probe(b, key);
    if (!*slot) {
        auto* e = new cddmapentry_t{key, 0, nullptr, 1};
        cddRefTake(&e->diagram, part);
        *slot = e;
        ++b->count;
    } else
        addPart(&(*slot)->diagram, &(*slot)->layers, &(*slot)->adds, part);
    // Grows past three quarters full: four slots take three entries (12 < 12 fails) and the fourth
    // makes it eight slots. It comes last because it frees the body that slot points into.
    if (3 * uint64_t(b->mask) + 3 < 4 * b->count) grow();
}

cddref_t cddOfFederation(const fed_t& fed) {
    cddEnsureInitialized();
    const int32_t dim = int32_t(fed.getDimension());
    if (dim > cddClockCount()) cddAddClocks(dim - cddClockCount());
    Held acc(cddFalse());
    for (const dbm::fedlink_t* l = fed.first(); l; l = l->next) {
        Held zone(cddFromDbmMatrix(l->dbm.matrix(), dim));
        Held both(cddOr(acc, zone));
        acc = Held(cddDropInfeasible(both));
    }
    cddref_t diagram = 0;
    cddRefTake(&diagram, acc);
    return diagram;
}

void cddmap_t::addFederation(uint64_t key, fed_t& fed) {
    cddref_t diagram = cddOfFederation(fed);
    fed.clear();
    try {
        addReduced(key, &diagram);
    } catch (...) {
        cddRefDrop(&diagram);
        throw;
    }
    // Either FALSE, which carries no count, or the diagram left over because nothing in it was
    // new.
    cddRefDrop(&diagram);
}

cddref_t cddmap_t::lookup(uint64_t key) const {
    cddEnsureInitialized();
    cddref_t out = cddFalse();
    if (!hasBody()) return out;
    cddmapentry_t* e = *probe(body(), key);
    // The probe may end at an empty slot, which fold skips, and the answer is then FALSE.
    fold(e);
    if (e) cddRefTake(&out, e->diagram);
    return out;
}

cddmapentry_t* const* cddmap_t::slot(uint32_t index) const {
    cddmapentry_t* const* s = &body()->slots[index];
    fold(*s);
    return s;
}

cddref_t cddmap_t::unionDiagram() const {
    cddref_t out = cddFalse();
    if (!hasBody()) return out;
    fold(&body()->unionDiagram, &body()->unionLayers);
    cddRefTake(&out, body()->unionDiagram);
    return out;
}
