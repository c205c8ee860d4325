// Reductions that replace DBMs by fewer, larger ones without changing the set; boundaries; max-bound
// extrapolation that keeps diagonal constraints.
#include <algorithm>
#include <limits>
#include <vector>

#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace dbm {

using namespace fedimpl;

namespace {

// Raw sum of two finite bounds: non-strict only when both are.
rawbound_t rawSum(rawbound_t a, rawbound_t b) {
    return a + b - ((a | b) & 1);
}

struct PairFacts {
    bool disjoint = false;
    bool superset = true; // A includes B
    bool subset = true;   // A is included in B
    uint32_t similar = 0; // s(A, B)
    bool eqAny = false;
    bool eqPair = false;
};

// Compares A and B over the pairs (i, k), 1 <= i < n, k < i; stops at the first pair showing them disjoint.
PairFacts comparePair(const rawbound_t* a, const rawbound_t* b, uint32_t n) {
    PairFacts f;
    f.similar = n <= 2 ? 1 : 0;
    f.eqAny = f.eqPair = n < 3;
    for (uint32_t i = 1; i < n; ++i) {
        bool clockSimilar = false;
        for (uint32_t k = 0; k < i; ++k) {
            const rawbound_t aik = a[i * n + k], aki = a[k * n + i];
            const rawbound_t bik = b[i * n + k], bki = b[k * n + i];
            if ((aki < INF && bik < INF && rawSum(aki, bik) <= 0) ||
                (aik < INF && bki < INF && rawSum(aik, bki) <= 0)) {
                f.disjoint = true;
                return f;
            }
            f.superset = f.superset && aik >= bik && aki >= bki;
            f.subset = f.subset && aik <= bik && aki <= bki;
            const bool e1 = aik == bik, e2 = aki == bki;
            if (e1 && e2) {
                clockSimilar = true;
                f.eqPair = true;
            }
            if (e1 || e2) f.eqAny = true;
        }
        if (clockSimilar) ++f.similar;
    }
    return f;
}

// F := F minus one DBM.
void subtractHandle(fed_t& f, const dbmref_t& d) {
    f.subtractDbm(d);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Hull merging

namespace {

// Pairs of a merge below this count are compared directly; above, through the box index.
uint64_t hullIndexThreshold = 256;
// Fewer elements than this to compare are compared directly, however long the list.
constexpr uint64_t kIndexedMinimum = 8;

// What the comparison of one pair leads to; shared by the direct and the indexed merge, so that both
// make the same decisions in the same order.
enum class PairStep { Next, DropB, DropA, Merged };

// The decision for the pair (a, b) of the list of `body`, b possibly replaced by the hull of both.
PairStep stepForPair(fedbody_t& body, fedlink_t* a, fedlink_t* b, uint32_t n, int level) {
    const PairFacts f = comparePair(mat(a->dbm), mat(b->dbm), n);
    if (f.disjoint) return PairStep::Next;
    if (f.superset) return PairStep::DropB;
    if (f.subset) return PairStep::DropA;
    const bool tryHull = (level == 0 && hullMergeHeuristic()) ? f.similar + 2 >= n : f.similar >= 1;
    if (!tryHull) return PairStep::Next;
    const bool convex = hullIsUnion(mat(a->dbm), mat(b->dbm), n);
    if (!convex && level < 1) return PairStep::Next;
    dbmref_t hull = b->dbm;
    hull.hullWith(a->dbm);
    if (!convex) {
        // What the hull holds beyond b and a may still lie in the other DBMs.
        fed_t rest(hull);
        rest.subtractDbm(b->dbm);
        rest.subtractDbm(a->dbm);
        bool accept = rest.isEmpty();
        for (fedlink_t* c = body.head; c && !accept; c = c->next) {
            if (c == a || c == b) continue;
            if (level == 1)
                rest.makeWritable()->dropDbmsInside(mat(c->dbm), n);
            else
                subtractHandle(rest, c->dbm);
            accept = rest.isEmpty();
        }
        if (!accept) return PairStep::Next;
    }
    b->dbm = hull;
    return PairStep::Merged;
}

} // namespace

// The index's types live in a named namespace: the kept index of fed.h holds one.
namespace fedimpl {

// The bounds of every clock difference of each element, and of each block of kBlock consecutive elements
// (the loosest over the block): hi holds x_i - x_k <= hi and lo holds x_k - x_i <= lo for each pair
// (i, k), k < i, the clock bounds (k = 0) first. Two DBMs are disjoint exactly when, for some pair, the
// bound of one and the opposite bound of the other add up to at most 0, which comparePair tests; for a
// fixed bound y, rawSum(x, y) <= 0 holds exactly when x <= 1 - y, so b's bounds become thresholds that
// test an element, or a whole block, by comparisons only.
struct DifferenceBounds {
    static constexpr size_t kBlock = 16;       // elements per block
    static constexpr size_t kSuperBlock = 256; // elements per group of blocks
    uint32_t n;
    uint32_t pairs;
    std::vector<uint32_t> hiIndex, loIndex; // matrix positions of (i, k) and (k, i) per pair
    // Elements block by block, each bound of a block's elements side by side (hi of each pair, then lo),
    // so that a block is tested against b in a few vector operations.
    std::vector<rawbound_t> bounds;
    // The loosest bounds of each block and of each group: hi of each pair, then lo.
    std::vector<rawbound_t> blockBounds, superBounds;
    std::vector<rawbound_t> thresholds; // of the current b: below (from hi), then above (from lo)

    DifferenceBounds(uint32_t n, size_t count) : n(n), pairs(n * (n - 1) / 2), thresholds(2 * pairs) {
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t i = k + 1; i < n; ++i) {
                hiIndex.push_back(i * n + k);
                loIndex.push_back(k * n + i);
            }
        }
        cover(count);
    }
    // Room for the bounds of `count` elements; those recorded stay.
    void cover(size_t count) {
        const size_t blocks = (count + kBlock - 1) / kBlock;
        if (blockBounds.size() >= 2 * size_t(pairs) * blocks) return;
        bounds.resize(2 * size_t(pairs) * kBlock * blocks);
        blockBounds.resize(2 * size_t(pairs) * blocks);
        superBounds.resize(2 * size_t(pairs) * ((count + kSuperBlock - 1) / kSuperBlock));
    }
    rawbound_t* ofBlockElements(size_t k) { return &bounds[2 * size_t(pairs) * kBlock * k]; }
    rawbound_t* ofBlock(size_t k) { return &blockBounds[2 * size_t(pairs) * k]; }
    rawbound_t* ofSuperBlock(size_t k) { return &superBounds[2 * size_t(pairs) * k]; }
    // Records e's bounds; elements are set in order, each block and group starting with its first.
    void set(size_t e, const rawbound_t* m) { record(e, m, e % kBlock == 0, e % kSuperBlock == 0); }
    // Records e's bounds after e grew; its block and group grow with it.
    void update(size_t e, const rawbound_t* m) { record(e, m, false, false); }
    void record(size_t e, const rawbound_t* m, bool firstOfBlock, bool firstOfGroup) {
        rawbound_t* x = ofBlockElements(e / kBlock) + e % kBlock;
        rawbound_t* block = ofBlock(e / kBlock);
        rawbound_t* group = ofSuperBlock(e / kSuperBlock);
        for (uint32_t q = 0; q < 2 * pairs; ++q) {
            const rawbound_t v = m[q < pairs ? hiIndex[q] : loIndex[q - pairs]];
            x[q * kBlock] = v;
            block[q] = firstOfBlock ? v : std::max(block[q], v);
            group[q] = firstOfGroup ? v : std::max(group[q], v);
        }
    }
    // The largest x with rawSum(x, y) <= 0, or the least value when no x qualifies (y infinite); never as
    // large as INF, which no threshold may admit.
    static rawbound_t threshold(rawbound_t y) {
        if (y >= INF) return std::numeric_limits<rawbound_t>::min();
        return rawbound_t(std::min<int64_t>(1 - int64_t(y), INF - 1));
    }
    void target(size_t b) {
        const rawbound_t* x = ofBlockElements(b / kBlock) + b % kBlock;
        for (uint32_t p = 0; p < pairs; ++p) {
            thresholds[p] = threshold(x[p * kBlock]);                   // lo at most this: below b
            thresholds[pairs + p] = threshold(x[(pairs + p) * kBlock]); // hi at most this: above b
        }
    }
    // Whether the loosest bounds x of a block or group keep all of it apart from b on some pair.
    bool apart(const rawbound_t* x) const {
        const rawbound_t* below = thresholds.data();
        const rawbound_t* above = below + pairs;
        for (uint32_t p = 0; p < pairs; ++p)
            if (x[pairs + p] <= below[p] || x[p] <= above[p]) return true;
        return false;
    }
    // Marks the elements of block k that some pair keeps apart from b.
    void apartInBlock(size_t k, uint8_t* apartOut) const {
        const rawbound_t* x = &bounds[2 * size_t(pairs) * kBlock * k];
        uint8_t mark[kBlock] = {};
        for (uint32_t p = 0; p < pairs; ++p) {
            const rawbound_t* hi = x + size_t(p) * kBlock;
            const rawbound_t* lo = x + size_t(pairs + p) * kBlock;
            const rawbound_t below = thresholds[p], above = thresholds[pairs + p];
            for (size_t j = 0; j < kBlock; ++j) mark[j] |= uint8_t((lo[j] <= below) | (hi[j] <= above));
        }
        std::copy(mark, mark + kBlock, apartOut);
    }
};

// The elements of a list by position, linked both ways, with the bounds of each. A removed element is
// unlinked from the list at once, so the list stays whole for the hull tests, and keeps its position,
// marked dead, so that the positions and bounds of the others stay valid.
struct IndexedList {
    DifferenceBounds bounds;
    std::vector<fedlink_t*> nodes;
    std::vector<int64_t> prev, next;
    std::vector<uint8_t> alive;
    int64_t tail = -1; // the last live element
    uint64_t dead = 0;

    IndexedList(uint32_t n, size_t count) : bounds(n, count) {
        nodes.reserve(count);
        prev.reserve(count);
        next.reserve(count);
        alive.reserve(count);
    }
    // Records the element at the end; the caller links it into the list.
    void push(fedlink_t* l) {
        const size_t e = nodes.size();
        bounds.cover(e + 1);
        nodes.push_back(l);
        prev.push_back(tail);
        next.push_back(-1);
        alive.push_back(1);
        if (tail >= 0) next[size_t(tail)] = int64_t(e);
        tail = int64_t(e);
        bounds.set(e, mat(l->dbm));
    }
    void kill(fedbody_t& body, size_t e) {
        const int64_t p = prev[e], q = next[e];
        if (p >= 0)
            nodes[size_t(p)]->next = q >= 0 ? nodes[size_t(q)] : nullptr;
        else
            body.head = q >= 0 ? nodes[size_t(q)] : nullptr;
        if (p >= 0) next[size_t(p)] = q;
        if (q >= 0) prev[size_t(q)] = p;
        if (tail == int64_t(e)) tail = p;
        alive[e] = 0;
        ++dead;
        --body.count;
        freeFedLink(nodes[e]);
    }
    // The merge of the elements from position `from` on with those before them: the same steps as the
    // direct loop, in the same order, but the pairs that a bound keeps apart, which comparePair would find
    // disjoint, are passed over by comparisons with b's thresholds, a group of blocks or a block at a time
    // where their loosest bounds suffice.
    void merge(fedbody_t& body, size_t from, int level);
};

void IndexedList::merge(fedbody_t& body, size_t from, int level) {
    constexpr size_t kBlock = DifferenceBounds::kBlock, kSuperBlock = DifferenceBounds::kSuperBlock;
    const uint32_t n = bounds.n;
    uint8_t apart[kBlock];
    for (size_t b = from; b < nodes.size(); ++b) {
        if (!alive[b]) continue;
        bounds.target(b);
        bool removedB = false;
        size_t markedBlock = ~size_t(0); // the block whose elements `apart` describes
        for (size_t a = 0; a < b && !removedB;) {
            if (a % kSuperBlock == 0 && bounds.apart(bounds.ofSuperBlock(a / kSuperBlock))) {
                a += kSuperBlock;
                continue;
            }
            if (a % kBlock == 0 && bounds.apart(bounds.ofBlock(a / kBlock))) {
                a += kBlock;
                continue;
            }
            if (a / kBlock != markedBlock) {
                markedBlock = a / kBlock;
                bounds.apartInBlock(markedBlock, apart);
            }
            if (!alive[a] || apart[a % kBlock]) {
                ++a;
                continue;
            }
            switch (stepForPair(body, nodes[a], nodes[b], n, level)) {
            case PairStep::Next:
                ++a;
                break;
            case PairStep::DropB:
                kill(body, b);
                removedB = true;
                break;
            case PairStep::DropA:
                kill(body, a);
                ++a;
                break;
            case PairStep::Merged:
                kill(body, a);
                bounds.update(b, mat(nodes[b]->dbm));
                bounds.target(b);
                markedBlock = ~size_t(0);
                a = 0;
                break;
            }
        }
    }
}

} // namespace fedimpl

namespace {

// The merge of a long list through a bound index made for it.
void mergeIndexed(fedbody_t& body, uint32_t n, uint64_t skip, int level) {
    IndexedList list(n, body.count);
    for (fedlink_t* l = body.head; l; l = l->next) list.push(l);
    list.merge(body, std::max<uint64_t>(skip, 1), level);
}

} // namespace

// With h the hull, h minus a is the union, over the bounds a_ij tighter than h_ij, of h with that bound
// negated: a shares its other bounds with h. Each such piece is h tightened by one constraint, closed in
// one step, and the union is convex exactly when every piece lies in b, that is within b's bounds where b
// is tighter than h. This decides what "h minus b lies in a" decides, without splitting h into DBMs.
bool fedimpl::hullIsUnion(const rawbound_t* a, const rawbound_t* b, uint32_t n) {
    // Sums of raw bounds, wide so that three of them cannot overflow; INF absorbs.
    auto add = [](int64_t x, int64_t y) -> int64_t {
        if (x >= INF || y >= INF) return INF;
        return x + y - ((x | y) & 1);
    };
    auto h = [&](uint32_t x, uint32_t y) { return int64_t(std::max(a[x * n + y], b[x * n + y])); };
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            if (i == j || a[i * n + j] >= b[i * n + j]) continue;
            // The piece where x_j - x_i is bounded by the contradiction of a's bound on x_i - x_j.
            const int64_t c = 1 - int64_t(a[i * n + j]);
            if (add(h(i, j), c) <= LS_ZERO) continue; // empty
            for (uint32_t k = 0; k < n; ++k) {
                const int64_t toJ = add(h(k, j), c);
                for (uint32_t l = 0; l < n; ++l) {
                    if (k == l || b[k * n + l] >= a[k * n + l]) continue;
                    if (std::min(h(k, l), add(toJ, h(i, l))) > b[k * n + l]) return false;
                }
            }
        }
    }
    return true;
}

void fedimpl::setHullIndexThreshold(uint64_t pairs) {
    hullIndexThreshold = pairs;
}

void fedbody_t::mergeByHull(uint32_t n, uint64_t skip, int level) {
    if (count <= 1 || skip >= count) return;
    // The index costs about as much to build as comparing a few elements with the whole list directly, so
    // that a few elements appended to a long list are compared directly.
    const uint64_t compared = count - std::max<uint64_t>(skip, 1);
    if (n > 1 && count * compared > hullIndexThreshold && compared >= kIndexedMinimum) {
        mergeIndexed(*this, n, skip, level);
        return;
    }
    // The first element has nothing before it to be compared with.
    fedlink_t* prevB = nullptr;
    fedlink_t* b = head;
    for (uint64_t k = 0; k < std::max<uint64_t>(skip, 1); ++k) {
        prevB = b;
        b = b->next;
    }
    while (b) {
        if (n <= 1) {
            b = removeAfter(*this, prevB, b);
            continue;
        }
        bool removedB = false;
        fedlink_t* prevA = nullptr;
        for (fedlink_t* a = head; a != b;) {
            switch (stepForPair(*this, a, b, n, level)) {
            case PairStep::Next:
                prevA = a;
                a = a->next;
                break;
            case PairStep::DropB:
                b = removeAfter(*this, prevB, b);
                removedB = true;
                break;
            case PairStep::DropA:
                if (prevB == a) prevB = prevA;
                a = removeAfter(*this, prevA, a);
                break;
            case PairStep::Merged:
                if (prevB == a) prevB = prevA;
                removeAfter(*this, prevA, a);
                prevA = nullptr;
                a = head;
                break;
            }
            if (removedB) break;
        }
        if (!removedB) {
            prevB = b;
            b = b->next;
        }
    }
}

void fed_t::mergeByHull(uint64_t skip, int level) {
    makeWritable()->mergeByHull(body_->dim, skip, level);
}

void fed_t::appendAndMerge(fed_t& other) {
    fedbody_t* body = makeWritable();
    fedbody_t* o = other.makeWritable();
    const uint64_t before = body->count;
    appendList(*body, *o);
    body->mergeByHull(body->dim, before, 0);
}

// Lists shorter than this are merged directly, without a kept index.
constexpr uint64_t kKeptIndexMinimum = 64;

struct fedmergeindex_t::state_t {
    IndexedList list;
    // The list described: its body, first element and length after the last merge.
    const fedbody_t* body;
    const fedlink_t* head;
    uint64_t count;

    explicit state_t(fedbody_t& f) : list(f.dim, f.count) {
        for (fedlink_t* l = f.head; l; l = l->next) list.push(l);
        remember(f);
    }
    void remember(const fedbody_t& f) {
        body = &f;
        head = f.head;
        count = f.count;
    }
    bool describes(const fedbody_t& f) const {
        return body == &f && head == f.head && count == f.count && list.bounds.n == f.dim;
    }
};

fedmergeindex_t::~fedmergeindex_t() {
    reset();
}

void fedmergeindex_t::reset() {
    delete state_;
    state_ = nullptr;
    notedBody_ = nullptr;
}

void fedmergeindex_t::note(const fedbody_t& body) {
    notedBody_ = &body;
    notedHead_ = body.head;
    notedCount_ = body.count;
}

bool fedmergeindex_t::noted(const fedbody_t& body) const {
    return notedBody_ == &body && notedHead_ == body.head && notedCount_ == body.count;
}

void fedmergeindex_t::describe(fedbody_t& body) {
    reset();
    state_ = new state_t(body);
}

void fed_t::appendAndMerge(fed_t& other, fedmergeindex_t& index) {
    fedbody_t* body = makeWritable();
    fedbody_t* o = other.makeWritable();
    if (o->count == 0) return;
    if (body->dim <= 1 || body->count + o->count < kKeptIndexMinimum) {
        // The merge changes the list behind the index, which may yet match it by its first element and
        // length when the list is long again.
        index.reset();
        appendAndMerge(other);
        return;
    }
    if (index.state_ == nullptr || !index.state_->describes(*body)) {
        if (!index.noted(*body)) {
            index.reset();
            appendAndMerge(other);
            index.note(*body);
            return;
        }
        index.describe(*body);
    }
    IndexedList& list = index.state_->list;
    const size_t from = list.nodes.size();
    if (list.tail >= 0)
        list.nodes[size_t(list.tail)]->next = o->head;
    else
        body->head = o->head;
    for (fedlink_t* l = o->head; l; l = l->next) list.push(l);
    body->count += o->count;
    o->head = nullptr;
    o->count = 0;
    // The first element has nothing before it to be compared with.
    list.merge(*body, std::max<size_t>(from, 1), 0);
    // Dead positions cost a little on every pass: past half of the index, it is made again.
    if (list.dead > kKeptIndexMinimum && list.dead > body->count) index.describe(*body);
    index.state_->remember(*body);
}

// ---------------------------------------------------------------------------------------------------------
// Exact removal of redundant DBMs

void fedbody_t::removeRedundant() {
    if (count < 2) return;
    fedlink_t* prev = nullptr;
    for (fedlink_t* e = head; e;) {
        // Take e out; the rest of the list is what it is tested against.
        fedlink_t* next = e->next;
        if (prev)
            prev->next = next;
        else
            head = next;
        --count;
        bool coversAll = true;
        for (const fedlink_t* l = head; l && coversAll; l = l->next)
            coversAll = isSubsetDbm(mat(l->dbm), mat(e->dbm), dim);
        if (coversAll) {
            freeFedLinks(head);
            e->next = nullptr;
            head = e;
            count = 1;
            return;
        }
        if (includedInBody(e->dbm, *this)) {
            freeFedLink(e);
            if (count == 1) return;
            e = next;
            continue;
        }
        e->next = next;
        if (prev)
            prev->next = e;
        else
            head = e;
        ++count;
        prev = e;
        e = next;
    }
}

void fed_t::removeRedundant() {
    makeWritable()->removeRedundant();
}

// ---------------------------------------------------------------------------------------------------------
// Costlier reductions (in place: the set does not change)

void fed_t::reduceByHullComplement() {
    fedbody_t* body = body_;
    if (body->count <= 1) return;
    dbmref_t hull = body->head->dbm;
    for (const fedlink_t* l = body->head->next; l; l = l->next) hull.hullWith(l->dbm);
    fed_t d(hull);
    d.subtract(*this);
    if (d.size() > 5 * body->count) return;
    d.mergeByHull(0, 0);
    if (d.size() > body->count) return;
    fed_t e(hull);
    e.subtract(d);
    if (e.size() >= 3 * (body->count + d.size())) return;
    e.mergeByHull(0, 0);
    if (e.size() < body->count) {
        fedbody_t* eb = e.makeWritable();
        std::swap(body->head, eb->head);
        std::swap(body->count, eb->count);
    }
}

void fed_t::mergeByGrowingHull() {
    fedbody_t* F = body_;
    const uint32_t n = F->dim;
    if (F->count <= 1) return;
    fedbody_t X = tempBody(n);
    auto moveToFrontOfX = [&](fedlink_t* prevA, fedlink_t* a) {
        prevA->next = a->next;
        --F->count;
        a->next = X.head;
        X.head = a;
        ++X.count;
        return prevA->next;
    };
    auto flushX = [&]() { appendList(*F, X); };
    fedlink_t* cursorPrev = nullptr;
    fedlink_t* c = F->head;
    while (c) {
        dbmref_t C = c->dbm;
        dbmref_t R = C;
        bool restart = false;
        fedlink_t* prevA = c;
        for (fedlink_t* a = c->next; a && !restart;) {
            const rawbound_t* r = mat(R);
            const rawbound_t* am = mat(a->dbm);
            PairFacts f;
            if (n < 2) {
                f.subset = true;
            } else {
                f = comparePair(r, am, n);
            }
            if (f.disjoint) {
                prevA = a;
                a = a->next;
            } else if (f.subset) {
                // C lies in R, which lies in A: c goes and the step restarts at the cursor.
                removeAfter(*F, cursorPrev, c);
                flushX();
                restart = true;
            } else if (f.superset) {
                a = moveToFrontOfX(prevA, a);
            } else if (f.eqPair) {
                dbmref_t h = C;
                h.hullWith(a->dbm);
                fed_t s(h);
                s.subtractDbm(C);
                s.subtractDbm(a->dbm);
                if (s.isEmpty()) {
                    c->dbm = h;
                    removeAfter(*F, prevA, a);
                    flushX();
                    restart = true;
                } else {
                    R.hullWith(a->dbm);
                    a = moveToFrontOfX(prevA, a);
                }
            } else if (f.eqAny) {
                R.hullWith(a->dbm);
                a = moveToFrontOfX(prevA, a);
            } else {
                prevA = a;
                a = a->next;
            }
        }
        if (restart) {
            c = cursorPrev ? cursorPrev->next : F->head;
            continue;
        }
        if (X.count == 0) {
            cursorPrev = c;
            c = c->next;
            continue;
        }
        prevA = c;
        for (fedlink_t* a = c->next; a;) {
            if (isSubsetDbm(mat(a->dbm), mat(R), n))
                a = moveToFrontOfX(prevA, a);
            else {
                prevA = a;
                a = a->next;
            }
        }
        X.mergeByHull(n, 0, 0);
        fed_t z(R);
        if (n <= 1) {
            z.clear();
        } else {
            z.subtractDbm(C);
            for (const fedlink_t* x = X.head; x && !z.isEmpty(); x = x->next) z.subtractDbm(x->dbm);
        }
        if (z.isEmpty()) {
            c->dbm = R;
            freeFedLinks(X.head);
            X.head = nullptr;
            X.count = 0;
            if (F->count == 1) return;
            continue;
        }
        z.mergeByHull(0, 0);
        fed_t w(R);
        for (const fedlink_t* zl = z.first(); zl; zl = zl->next) w.subtractDbm(zl->dbm);
        w.mergeByHull(0, 0);
        if (X.count < w.size()) {
            fedlink_t* holder = allocFedLink(X.head);
            holder->dbm = C;
            X.head = holder;
            ++X.count;
            X.removeRedundant();
            if (X.head && wordOf(X.head->dbm) == wordOf(C)) {
                removeAfter(X, nullptr, X.head);
                flushX();
                cursorPrev = c;
                c = c->next;
                continue;
            }
            removeAfter(*F, cursorPrev, c);
            flushX();
        } else {
            freeFedLinks(X.head);
            X.head = nullptr;
            X.count = 0;
            removeAfter(*F, cursorPrev, c);
            fedbody_t* wb = w.makeWritable();
            appendList(*F, *wb);
        }
        c = cursorPrev ? cursorPrev->next : F->head;
    }
}

void fed_t::reduceByTouchingGroups() {
    fedbody_t* body = body_;
    if (body->count <= 1) return;
    if (body->count == 2) {
        mergeByGrowingHull();
        return;
    }
    const uint32_t n = body->dim;
    std::vector<rawbound_t> scratch(size_t(n) * n);
    fedbody_t res = tempBody(n);
    while (body->head) {
        fed_t group(n);
        fedbody_t* g = group.makeWritable();
        fedlink_t* first = body->head;
        body->head = first->next;
        --body->count;
        first->next = nullptr;
        g->head = first;
        g->count = 1;
        fedlink_t* lastInserted = first;
        for (fedlink_t* member = g->head; member; member = member->next) {
            fedlink_t* prev = nullptr;
            for (fedlink_t* e = body->head; e;) {
                if (intersectRelaxedDbm(scratch.data(), mat(member->dbm), mat(e->dbm), n)) {
                    fedlink_t* next = e->next;
                    if (prev)
                        prev->next = next;
                    else
                        body->head = next;
                    --body->count;
                    e->next = lastInserted->next;
                    lastInserted->next = e;
                    lastInserted = e;
                    ++g->count;
                    e = next;
                    continue;
                }
                prev = e;
                e = e->next;
            }
        }
        group.mergeByGrowingHull();
        group.reduceByHullComplement();
        joinShorter(res, *group.body());
    }
    body->head = res.head;
    body->count = res.count;
}

// ---------------------------------------------------------------------------------------------------------
// Boundaries

namespace {

// The faces of D where a clock sits on its non-strict lower (upper) bound, each pushed in front of T.
void facesOf(const dbmref_t& d, uint32_t n, bool upper, bool pastOfFace, fedbody_t& t) {
    const rawbound_t* m = mat(d);
    for (uint32_t i = 1; i < n; ++i) {
        const rawbound_t bound = upper ? m[i * n] : m[i];
        if (!isNonStrict(bound) || bound >= INF) continue;
        dbmref_t face = d;
        const bool nonEmpty = upper ? face.constrain(0, i, 2 - bound) : face.constrain(i, 0, 2 - bound);
        if (!nonEmpty) continue;
        if (pastOfFace) face.past();
        fedlink_t* link = allocFedLink(t.head);
        link->dbm = face;
        t.head = link;
        ++t.count;
    }
}

fed_t boundary(const fed_t& source, bool upper) {
    const uint32_t n = source.getDimension();
    fed_t res(n);
    fedbody_t* r = res.makeWritable();
    for (const fedlink_t* l = source.first(); l; l = l->next) {
        fedbody_t t = tempBody(n);
        facesOf(l->dbm, n, upper, false, t);
        const uint64_t before = r->count;
        appendList(*r, t);
        r->mergeByHull(n, before, 0);
    }
    if (source.size() > 1) {
        for (const fedlink_t* l = source.first(); l && !res.isEmpty(); l = l->next) {
            dbmref_t interior = l->dbm;
            const bool nonEmpty = upper ? interior.strictUpper() : interior.strictLower();
            if (nonEmpty) res.subtractDbm(interior);
        }
    }
    return res;
}

} // namespace

fed_t fed_t::lowerBoundary(const fed_t& source) {
    if (source.isEmpty() || source.getDimension() <= 1) return source;
    return boundary(source, false);
}

fed_t fed_t::upperBoundary(const fed_t& source) {
    if (source.isEmpty()) return source;
    if (source.getDimension() <= 1) return fed_t(source.getDimension());
    return boundary(source, true);
}

fed_t fed_t::pastOfLowerFaces(const fed_t& source) {
    if (source.isEmpty()) return source;
    const uint32_t n = source.getDimension();
    if (n <= 1) return fed_t(n);
    for (const fedlink_t* l = source.first(); l; l = l->next)
        for (uint32_t i = 1; i < n; ++i)
            if (isStrict(mat(l->dbm)[i])) return fed_t(n);
    fed_t res(n);
    for (const fedlink_t* l = source.first(); l; l = l->next) {
        fed_t t(n);
        fedbody_t* tb = t.makeWritable();
        facesOf(l->dbm, n, false, true, *tb);
        res.appendAndMerge(t);
    }
    return res;
}

// ---------------------------------------------------------------------------------------------------------
// Extrapolation keeping diagonal constraints

// Splits the federation's DBMs so that each lies wholly on one side of every listed constraint, extrapolates
// each with `extrapolate` (DBM, dimension), and gives each back the side it lay on.
namespace {
template <class Extrapolate>
void extrapolateKeepingDiagonals(fed_t& fed, const diffconstraint_t* first, const diffconstraint_t* last,
                                 Extrapolate extrapolate) {
    fedbody_t* body = fed.makeWritable();
    const uint32_t n = body->dim;
    for (const diffconstraint_t* c = first; c != last; ++c) {
        if (body->count == 0) {
            body->mergeByHull(n, 0, 0);
            return;
        }
        for (fedlink_t* l = body->head; l; l = l->next) {
            const rawbound_t* m = mat(l->dbm);
            const bool inside = c->bound >= m[c->i * n + c->j];
            const bool insideNegation = 1 - c->bound >= m[c->j * n + c->i];
            if (inside != insideNegation) continue;
            fedlink_t* split = allocFedLink(l->next);
            split->dbm = l->dbm;
            split->dbm.constrain(c->i, c->j, c->bound);
            l->dbm.constrain(c->j, c->i, 1 - c->bound);
            l->next = split;
            ++body->count;
            l = split;
        }
    }
    std::vector<diffconstraint_t> sides;
    fedlink_t* prev = nullptr;
    for (fedlink_t* l = body->head; l;) {
        sides.clear();
        for (const diffconstraint_t* c = first; c != last; ++c) sides.push_back(constraintSideOf(l, *c));
        std::reverse(sides.begin(), sides.end());
        extrapolate(writable(l->dbm), n);
        bool nonEmpty = true;
        for (const diffconstraint_t& side : sides) {
            nonEmpty = l->dbm.constrain(side.i, side.j, side.bound);
            if (!nonEmpty) break;
        }
        if (!nonEmpty) {
            l = removeAfter(*body, prev, l);
            continue;
        }
        prev = l;
        l = l->next;
    }
    body->mergeByHull(n, 0, 0);
}
} // namespace

void fed_t::extrapolateMaxWithDiagonals(const diffconstraint_t* first, const diffconstraint_t* last,
                                        const int32_t* max) {
    extrapolateKeepingDiagonals(*this, first, last,
                                [max](rawbound_t* dbm, uint32_t n) { extrapolateMaxBounds(dbm, n, max); });
}

void fed_t::extrapolateLUWithDiagonals(const diffconstraint_t* first, const diffconstraint_t* last,
                                       const int32_t* lower, const int32_t* upper) {
    extrapolateKeepingDiagonals(*this, first, last, [lower, upper](rawbound_t* dbm, uint32_t n) {
        extrapolateLUBounds(dbm, n, lower, upper);
    });
}

} // namespace dbm
