// Union, intersection, subtraction, inclusion and the related predicates of federations.
#include <algorithm>
#include <cassert>
#include <vector>

#include "zones/fed.h"
#include "zones/fed_internal.h"
#include "zones/mingraph.h"

namespace dbm {

using namespace fedimpl;

namespace {

// The minimal graph of a matrix subtrahend, computed on demand and without the edges x >= 0.
struct MatrixGraph {
    // One bit per matrix entry, row by row, packed into 32-bit words.
    std::vector<uint32_t> bits;
    uint32_t edges = 0;
    // Set on the first call of compute(), which makes later calls return at once. One object
    // therefore serves one matrix: a second matrix passed to it would get the first one's graph.
    bool done = false;

    void compute(const rawbound_t* c, uint32_t n) {
        if (done) return;
        done = true;
        // The size is rounded up to whole words: n = 6 has 36 entries, and (36 + 31) / 32 gives 2
        // words.
        bits.assign((size_t(n) * n + 31) / 32, 0);
        edges = analyzeMinimalGraph(c, n, bits.data());
        // The returned count replaces the first one, so zero edges means that the matrix bounds
        // nothing beyond x >= 0. Callers rely on this to recognise a subtrahend that leaves
        // nothing over.
        edges = dropImpliedLowerEdges(c, n, bits.data(), edges);
    }
};

} // namespace

namespace fedimpl {

namespace {

// The common step of subtracting one matrix: `graph` is null for a matrix subtrahend (computed lazily,
// and a graph without edges means the subtrahend is everything).
void subtractOne(fedbody_t& body, const rawbound_t* c, const uint32_t* graph, uint32_t edges) {
    const uint32_t n = body.dim;
    // Lives for the whole loop, so the graph is computed at most once, and not at all when no zone
    // meets the subtrahend.
    MatrixGraph lazy;
    fedbody_t result = tempBody(n);
    fedlink_t* rest = body.head;
    // The list is detached before the loop, so the body already counts as empty if the early
    // return below is taken.
    body.head = nullptr;
    body.count = 0;
    while (rest) {
        fedlink_t* link = rest;
        rest = rest->next;
        link->next = nullptr;
        // A zone that cannot meet the subtrahend moves over unchanged, without a graph or a cut.
        // Moved zones are pushed at the front, so their order is reversed.
        if (!dbmsMayIntersect(mat(link->dbm), c, n)) {
            link->next = result.head;
            result.head = link;
            ++result.count;
            continue;
        }
        const uint32_t* g = graph;
        uint32_t m = edges;
        if (g == nullptr) {
            lazy.compute(c, n);
            g = lazy.bits.data();
            m = lazy.edges;
            if (m == 0) {
                // The subtrahend is the whole non-negative space.
                freeFedLink(link);
                freeFedLinks(rest);
                freeFedLinks(result.head);
                return;
            }
        }
        // The link is handed over here and must not be used again; what is left of its zone comes
        // back as a list of pieces.
        fedlist_t cut = subtractFromLink(link, c, n, g, m);
        fedbody_t pieces{cut.count, cut.head, 1, n};
        // Pieces and earlier results are compared while they are still separate lists. joinShorter
        // then moves the pieces over and leaves `pieces` empty, so the stack body owns nothing
        // when it goes out of scope.
        result.removeMutuallyIncluded(&pieces);
        joinShorter(result, pieces);
    }
    body.head = result.head;
    body.count = result.count;
}

} // namespace

void subtractFromBody(fedbody_t& body, const rawbound_t* subtrahend, const uint32_t* graph, uint32_t edges) {
    subtractOne(body, subtrahend, graph, edges);
}

// Subtracts the zones of `other` one after another, each from what the previous ones left. `body`
// must be writable, because its links are cut and freed in place.
void subtractBodyFrom(fedbody_t& body, const fedbody_t& other) {
    for (const fedlink_t* l = other.head; l && body.count > 0; l = l->next) {
        // With no clock besides the reference there is nothing to split, so one subtrahend zone
        // removes everything.
        if (body.dim <= 1) {
            freeFedLinks(body.head);
            body.head = nullptr;
            body.count = 0;
            return;
        }
        uint32_t edges = 0;
        const uint32_t* graph = cachedGraph(l->dbm, &edges);
        // This case must be caught here: subtractOne checks for an empty graph only when it
        // computes the graph itself, not when it is given one.
        if (edges == 0) {
            freeFedLinks(body.head);
            body.head = nullptr;
            body.count = 0;
            return;
        }
        subtractOne(body, mat(l->dbm), graph, edges);
    }
}

// Tries the cheap tests first. An empty zone is included even in an empty body; otherwise one zone
// that holds the handle's DBM settles it, and only then is a subtraction made.
bool includedInBody(const dbmref_t& handle, const fedbody_t& body) {
    if (!hasBody(handle)) return true;
    if (body.count == 0) return false;
    for (const fedlink_t* l = body.head; l; l = l->next)
        if (isSubsetDbm(mat(handle), mat(l->dbm), body.dim)) return true;
    // Against a single zone the failed subset test is already exact.
    if (body.count == 1) return false;
    // Several zones may cover the DBM only jointly: x in [0,4] lies in neither [0,2] nor [2,4],
    // yet subtracting both leaves nothing.
    fed_t rest(handle);
    subtractBodyFrom(*rest.makeWritable(), body);
    return rest.isEmpty();
}

} // namespace fedimpl

// ---------------------------------------------------------------------------------------------------------
// Union

fed_t& fed_t::uniteWith(const fed_t& other) {
    if (body_ == other.body_ || other.body_->count == 0) return *this;
    // An empty federation takes over the other one whole, before the dimensions are compared, so
    // the two may differ in this case.
    if (body_->count == 0) {
        *this = other;
        return *this;
    }
    assert(other.body_->dim == body_->dim);
    const fed_t keep(other); // keeps other's list alive while this one changes
    fedbody_t* body = makeWritable();
    for (const fedlink_t* l = keep.body_->head; l; l = l->next) {
        // Drops the zones of this list that lie inside the new one; a false result means that the
        // new zone need not be added. The call can change the head, so the link below must be
        // allocated after it.
        if (!body->dropDbmsInside(mat(l->dbm), body->dim)) continue;
        fedlink_t* link = allocFedLink(body->head);
        link->dbm = l->dbm;
        body->head = link;
        ++body->count;
    }
    return *this;
}

fed_t& fed_t::uniteWithDbm(const dbmref_t& handle) {
    // This test comes before the one for an empty handle, so an empty handle still reaches
    // assignDbm when the federation is empty, but changes nothing otherwise.
    if (body_->count == 0) {
        assignDbm(handle);
        return *this;
    }
    if (!hasBody(handle)) return *this;
    assert(dimOf(handle) == body_->dim);
    fedbody_t* body = makeWritable();
    if (body->dropDbmsInside(mat(handle), body->dim)) {
        fedlink_t* link = allocFedLink(body->head);
        link->dbm = handle;
        body->head = link;
        ++body->count;
    }
    return *this;
}

// The matrix carries no dimension and is read with that of this federation. A DBM is made from it
// only if it is really added.
fed_t& fed_t::uniteWithMatrix(const rawbound_t* matrix) {
    if (body_->count == 0) {
        assignMatrix(matrix);
        return *this;
    }
    fedbody_t* body = makeWritable();
    if (body->dropDbmsInside(matrix, body->dim)) {
        fedlink_t* link = allocFedLink(body->head);
        link->dbm = newDbm(matrix, body->dim);
        body->head = link;
        ++body->count;
    }
    return *this;
}

namespace {

// Keeps the zones for which having no upper bounds at all equals `unbounded`. A zone with an upper
// bound on just some clocks therefore counts as bounded.
fed_t dbmsByUpperBounds(const fed_t& source, bool unbounded) {
    fed_t result(source.getDimension());
    for (const fedlink_t* l = source.first(); l; l = l->next) {
        if (!hasBody(l->dbm)) {
            // An empty member adds no zone, but passes its dimension on to the bounded result
            // while that is still empty.
            if (!unbounded && result.isEmpty()) result.clearToDimension(dimOf(l->dbm));
            continue;
        }
        if (hasNoUpperBounds(mat(l->dbm), dimOf(l->dbm)) == unbounded) result.uniteWithDbm(l->dbm);
    }
    return result;
}

} // namespace

fed_t fed_t::boundedDbmsOf(const fed_t& source) {
    return dbmsByUpperBounds(source, false);
}

fed_t fed_t::unboundedDbmsOf(const fed_t& source) {
    return dbmsByUpperBounds(source, true);
}

// ---------------------------------------------------------------------------------------------------------
// Intersection

fed_t& fed_t::intersectWith(const fed_t& other) {
    if (body_ == other.body_) return *this;
    if (other.body_->count == 0) {
        clear();
        return *this;
    }
    if (body_->count == 0) return *this;
    assert(other.body_->dim == body_->dim);
    // Holds the other list while this one is made writable and narrowed.
    const fed_t keep(other);
    const uint32_t n = body_->dim;
    fedbody_t* body = makeWritable();
    fedbody_t result = tempBody(n);
    // Against g2..gk: copies of this list (reversed, as a writable copy is); then this list against g1.
    // One reduction over them all, in that order, makes the same comparisons as reducing each part as it
    // is added, with one pass over the list instead of one per part.
    for (const fedlink_t* g = keep.body_->head->next; g; g = g->next) {
        // intersectDbm narrows a list in place, so each further zone of the other federation needs
        // its own copy of this list. With 2 zones here and 3 there, two copies are made and up to
        // 6 intersections result.
        fedbody_t part{body->count, copyFedLinks(body->head, nullptr), 1, n};
        part.intersectDbm(g->dbm);
        appendList(result, part);
    }
    // Has to come after the loop, since the copies must be taken from the list before it is
    // narrowed. Using the list itself for the first zone saves one copy.
    body->intersectDbm(keep.body_->head->dbm);
    // Taken before the lists are joined, because concatFedLinks joins links only and the count of
    // the body has to be corrected by hand.
    const uint64_t before = result.count;
    result.head = concatFedLinks(result.head, body->head);
    body->head = result.head;
    body->count += before;
    body->mergeByHull(n, 0, 0);
    return *this;
}

fed_t& fed_t::intersectWithDbm(const dbmref_t& handle) {
    if (!hasBody(handle)) {
        clear();
        return *this;
    }
    if (body_->count == 0) return *this;
    assert(dimOf(handle) == body_->dim);
    // The handle may be an element of this very list, which is changed below; the copy keeps the
    // original zone for the whole intersection.
    const dbmref_t keep(handle);
    fedbody_t* body = makeWritable();
    body->intersectDbm(keep);
    body->mergeByHull(body->dim, 0, 0);
    return *this;
}

fed_t& fed_t::intersectWithMatrix(const rawbound_t* matrix) {
    if (body_->count == 0) return *this;
    fedbody_t* body = makeWritable();
    body->intersectMatrix(matrix, body->dim);
    body->mergeByHull(body->dim, 0, 0);
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Subtraction

fed_t& fed_t::subtractDbm(const dbmref_t& handle) {
    if (body_->count == 0 || !hasBody(handle)) return *this;
    if (body_->dim <= 1) {
        clear();
        return *this;
    }
    assert(dimOf(handle) == body_->dim);
    // Zones that the subtrahend holds whole leave nothing, and need no minimal graph to find that out.
    bool within = true;
    // Stops at the first zone that sticks out, so the test costs little when a real cut is needed.
    for (const fedlink_t* l = body_->head; l != nullptr && within; l = l->next)
        within = isSubsetDbm(mat(l->dbm), mat(handle), body_->dim);
    if (within) {
        clear();
        return *this;
    }
    // Also keeps alive the body that owns the cached graph, to which `graph` points until the
    // subtraction is done.
    const dbmref_t keep(handle);
    uint32_t edges = 0;
    const uint32_t* graph = cachedGraph(keep, &edges);
    if (edges == 0) {
        clear();
        return *this;
    }
    subtractFromBody(*makeWritable(), mat(keep), graph, edges);
    return *this;
}

fed_t& fed_t::subtractMatrix(const rawbound_t* matrix) {
    if (body_->count == 0) return *this;
    if (body_->dim <= 1) {
        clear();
        return *this;
    }
    // The null graph makes subtractOne compute it at the first zone that meets the matrix.
    subtractFromBody(*makeWritable(), matrix, nullptr, 0);
    return *this;
}

fed_t& fed_t::subtract(const fed_t& other) {
    if (body_ == other.body_) {
        clear();
        return *this;
    }
    // A single zone goes through subtractDbm for its early test whether everything is covered.
    // That method also handles an empty federation on this side.
    if (other.body_->count == 1) return subtractDbm(other.body_->head->dbm);
    if (other.body_->count == 0 || body_->count == 0) return *this;
    assert(other.body_->dim == body_->dim);
    const fed_t keep(other);
    subtractBodyFrom(*makeWritable(), *keep.body_);
    return *this;
}

// Removes whole zones only and never cuts one. A zone goes if it is empty or if one single zone of
// `other` holds it, and stays if its dimension differs.
fed_t& fed_t::dropDbmsCoveredBy(const fed_t& other) {
    if (body_ == other.body_) {
        clear();
        return *this;
    }
    if (body_->count == 0) return *this;
    const fed_t keep(other);
    const fedbody_t* o = keep.body_;
    fedbody_t* body = makeWritable();
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body->head; l;) {
        bool drop = false;
        if (dimOf(l->dbm) == o->dim) {
            if (!hasBody(l->dbm)) {
                drop = true;
            } else if (o->count == 1) {
                const relation_t r = relateDbms(mat(o->head->dbm), mat(l->dbm), o->dim);
                drop = r == SUPERSET || r == EQUAL;
            } else if (o->count > 1) {
                // `any` gets the SUPERSET bit as soon as one zone of `other` holds this one, and
                // without that bit the zone stays. For [0,4] against [0,2] and [2,4] both
                // relations are SUBSET, so the result is SUBSET and [0,4] is kept, although the
                // two cover it together.
                relation_t all = SUBSET, any = 0;
                for (const fedlink_t* g = o->head; g; g = g->next) {
                    const relation_t r = relateDbms(mat(g->dbm), mat(l->dbm), o->dim);
                    all &= r;
                    any |= r & SUPERSET;
                }
                const relation_t combined = all | any;
                drop = combined == SUPERSET || combined == EQUAL;
            }
        }
        if (drop) {
            // removeAfter frees the link and returns its successor, so `prev` must stay where it
            // is.
            l = removeAfter(*body, prev, l);
            continue;
        }
        prev = l;
        l = l->next;
    }
    return *this;
}

namespace {

fed_t fromPieces(uint32_t n, const fedlist_t& pieces) {
    return fed_t(allocFed(n, pieces.count, pieces.head));
}

} // namespace

fed_t fed_t::differenceOfMatrices(const rawbound_t* a, const rawbound_t* c, uint32_t n) {
    if (n < 2) return fed_t(n);
    // Disjoint operands give back `a` whole before any graph is computed.
    if (!dbmsMayIntersect(a, c, n)) return fed_t(newDbm(a, n));
    MatrixGraph graph;
    graph.compute(c, n);
    if (graph.edges == 0) return fed_t(n);
    fedlink_t* link = allocFedLink(nullptr);
    link->dbm = newDbm(a, n);
    return fromPieces(n, subtractFromLink(link, c, n, graph.bits.data(), graph.edges));
}

fed_t fed_t::differenceOfDbms(const dbmref_t& a, const dbmref_t& c) {
    const uint32_t n = dimOf(a);
    // Equal words mean the same handle value, so the difference is empty without looking at the
    // matrices.
    if (!hasBody(a) || wordOf(a) == wordOf(c)) return fed_t(n);
    if (!hasBody(c) || !dbmsMayIntersect(mat(a), mat(c), n)) return fed_t(a);
    // Both zones are non-empty and not known to be disjoint here, so in dimension 1 the second
    // removes the first.
    if (n <= 1) return fed_t(n);
    uint32_t edges = 0;
    const uint32_t* graph = cachedGraph(c, &edges);
    if (edges == 0) return fed_t(n);
    fedlink_t* link = allocFedLink(nullptr);
    link->dbm = a;
    return fromPieces(n, subtractFromLink(link, mat(c), n, graph, edges));
}

fed_t fed_t::differenceOfDbmAndMatrix(const dbmref_t& a, const rawbound_t* c) {
    const uint32_t n = dimOf(a);
    if (!hasBody(a) || n <= 1) return fed_t(n);
    if (!dbmsMayIntersect(mat(a), c, n)) return fed_t(a);
    MatrixGraph graph;
    graph.compute(c, n);
    if (graph.edges == 0) return fed_t(n);
    fedlink_t* link = allocFedLink(nullptr);
    link->dbm = a;
    return fromPieces(n, subtractFromLink(link, c, n, graph.bits.data(), graph.edges));
}

// ---------------------------------------------------------------------------------------------------------
// Inclusion and relation

bool fed_t::isSubsetOf(const fed_t& other) const {
    if (body_->count == 0 || body_ == other.body_) return true;
    if (other.body_->count == 0) return false;
    if (body_->count == 1) return includedInBody(body_->head->dbm, *other.body_);
    const rawbound_t* g1 = mat(other.body_->head->dbm);
    bool quick = true;
    for (const fedlink_t* l = body_->head; l && quick; l = l->next)
        quick = (relateDbms(mat(l->dbm), g1, body_->dim) & SUBSET) != 0;
    if (quick) return true;
    // A union lies in one zone exactly when each of its members does, so the quick test was
    // already the full answer.
    if (other.body_->count == 1) return false;
    fed_t rest(*this);
    rest.subtract(other);
    return rest.isEmpty();
}

// Runs both inclusion tests and joins their bits: both give EQUAL, one gives SUBSET or SUPERSET.
// Each test may need a full subtraction.
relation_t fed_t::exactRelation(const fed_t& other) const {
    if (body_ == other.body_) return EQUAL;
    if (body_->dim != other.body_->dim) return DIFFERENT;
    return (isSubsetOf(other) ? SUBSET : 0) | (other.isSubsetOf(*this) ? SUPERSET : 0);
}

bool fed_t::containsMatrix(const rawbound_t* matrix, uint32_t n) const {
    if (body_->count == 0) return false;
    if (n <= 1) return true;
    if (someDbmContainsMatrix(matrix, n)) return true;
    if (body_->count == 1) return false;
    // Reached only when no single zone holds the matrix; as in includedInBody, several may still
    // cover it together.
    fed_t rest(n);
    rest.assignMatrix(matrix);
    rest.subtract(*this);
    return rest.isEmpty();
}

relation_t fed_t::exactRelationToMatrix(const rawbound_t* matrix, uint32_t n) const {
    if (n != body_->dim) return DIFFERENT;
    return (containsMatrix(matrix, n) ? SUPERSET : 0) | (isWithinMatrix(matrix, n) ? SUBSET : 0);
}

bool fed_t::noDbmWithinMatrix(const rawbound_t* matrix, uint32_t n) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (isSubsetDbm(mat(l->dbm), matrix, n)) return false;
    return true;
}

bool fed_t::hasMemberEqualTo(const dbmref_t& handle) const {
    // An empty handle is matched by dimension alone, without looking at the list.
    if (!hasBody(handle)) return dimOf(handle) == body_->dim;
    if (dimOf(handle) != body_->dim) return false;
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (l->dbm.equals(handle)) return true;
    return false;
}

bool fed_t::hasMemberEqualToMatrix(const rawbound_t* matrix, uint32_t n) const {
    if (n != body_->dim) return false;
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (hasBody(l->dbm) && l->dbm.equalsMatrix(matrix)) return true;
    return false;
}

// Compares handle words, not contents: a zone with the same matrix in another body is not found,
// unlike in hasMemberEqualTo.
bool fed_t::holdsDbm(const dbmref_t& handle) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (wordOf(l->dbm) == wordOf(handle)) return true;
    return false;
}

bool fed_t::hasEmptyMember() const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (!hasBody(l->dbm)) return true;
    return false;
}

rawbound_t fed_t::loosestUpperBound(uint32_t clock) const {
    // Returned as it is when the list is empty.
    rawbound_t best = rawbound_t(0x80000000);
    // Column 0 of the clock's row bounds the clock from above, so the largest entry is the
    // loosest.
    for (const fedlink_t* l = body_->head; l; l = l->next)
        best = std::max(best, mat(l->dbm)[clock * body_->dim]);
    return best;
}

rawbound_t fed_t::loosestLowerBound(uint32_t clock) const {
    rawbound_t best = rawbound_t(0x80000000);
    // Row 0 holds bounds on 0 - x, so the maximum is again the loosest: x >= 2 and x >= 5 stand as
    // -2 and -5, and -2 wins.
    for (const fedlink_t* l = body_->head; l; l = l->next) best = std::max(best, mat(l->dbm)[clock]);
    return best;
}

// ---------------------------------------------------------------------------------------------------------
// DBM against federation

bool intersectsFederation(const dbmref_t& handle, const fedbody_t* fed) {
    if (!hasBody(handle) || fed->count == 0) return false;
    for (const fedlink_t* l = fed->head; l; l = l->next)
        if (dbmsIntersect(mat(handle), mat(l->dbm), fed->dim)) return true;
    return false;
}

bool isIncludedInFederation(const dbmref_t& handle, const fed_t& fed) {
    return includedInBody(handle, *fed.body());
}

// Widens the handle by one zone after another. The result can hold points of neither side: [0,1]
// and [3,4] give [0,4]. An empty federation leaves the handle unchanged.
void hullWithFederation(dbmref_t& handle, const fedbody_t* fed) {
    for (const fedlink_t* l = fed->head; l; l = l->next) handle.hullWith(l->dbm);
}

} // namespace dbm
