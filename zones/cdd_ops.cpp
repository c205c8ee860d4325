// Diagram operations: apply (conjunction, exclusive or) with its cache, reduction under the path constraint
// store, the diagram of one DBM, extraction of one zone, and the interval and constraint constructors.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "zones/cdd_internal.h"
#include "zones/mingraph.h"

using namespace cddimpl;
using dbm::INF;
using dbm::rawbound_t;

namespace {

// Releases the children of the records above base. It reads kernel.stackTop as its end, so it has
// to run before the caller resets the stack top to base.
void unprotectRecords(size_t base) {
    for (size_t k = base; k < kernel.stackTop; ++k) cddUnprotect(kernel.stack[k].child);
}

// Recursive core of cddCombine. The operation is read from the kernel, with 0 meaning conjunction
// and anything else exclusive or. Bit 0 of a reference complements it, so a == (b ^ 1) recognises
// an operand and its negation without visiting a node. The result comes back unprotected.
cddref_t apply(cddref_t a, cddref_t b) {
    const int32_t op = kernel.operation;
    const cddref_t F = cddFalse(), T = cddTrue();
    if (op == 0) {
        if (a == b || b == T) return a;
        if (a == F || b == F || a == (b ^ 1)) return F;
        if (a == T) return b;
    } else {
        if (a == b) return F;
        if (a == (b ^ 1)) return T;
        if (a == F) return b;
        if (b == F) return a;
        if (a == T) return b ^ 1;
        if (b == T) return a ^ 1;
    }
    // Both operations are commutative, so ordering the operands lets (a, b) and (b, a) share one
    // cache entry.
    if (a > b) std::swap(a, b);
    cddvertex_t* va = cddNodeOf(a);
    cddvertex_t* vb = cddNodeOf(b);
    // The shortcuts above settle pairs that are equal, complementary or contain true or false. Two
    // terminals that get here are different extra terminals, which have no defined combination:
    // the pair is reported and a is returned.
    if (isTerminalNode(va) && isTerminalNode(vb)) {
        reportTerminalPair(op);
        return a;
    }
    const uint64_t slot = applySlot(op, a, b);
    cddcacheentry_t& hit = kernel.applyCache[slot];
    ++kernel.applyLookups;
    if (hit.a == a && hit.b == b && hit.code == uint32_t(op)) {
        ++kernel.applyHits;
        // Storing an entry takes no protection on its result, so a hit goes through cddRevive
        // before the reference is handed out.
        cddRevive(cddNodeOf(hit.result));
        return hit.result;
    }
    const uint32_t level = std::min(cddLevelOf(va), cddLevelOf(vb));
    cddref_t result;
    if (isBooleanLevel(level)) {
        // An operand whose top node lies at another level does not depend on this one, so it goes
        // unchanged into both halves. Otherwise the complement bit of the reference is pushed down
        // onto the chosen child.
        auto split = [&](cddref_t r, cddvertex_t* v, int side) {
            return cddLevelOf(v) == level ? booleanChildren(v)[side] ^ (r & 1) : r;
        };
        const cddref_t r0 = apply(split(a, va, 0), split(b, vb, 0));
        // r0 is held by nothing but this local while the second recursion creates nodes, so it
        // stays protected until the new node refers to it.
        cddProtect(r0);
        const cddref_t r1 = apply(split(a, va, 1), split(b, vb, 1));
        result = cddMakeBooleanNode(int32_t(level), r0, r1);
        cddUnprotect(r0);
    } else {
        Cursor x(a, level), y(b, level);
        const size_t base = kernel.stackTop;
        cddref_t c = apply(x.child(), y.child());
        cddProtect(c);
        // Complement bits are kept canonical by storing the first child with bit 0 clear and
        // moving its bit k to the finished node. Children with low bits 1, 0, 1 are stored as 0,
        // 1, 0 and the result gets the 1.
        const cddref_t k = c & 1;
        for (;;) {
            // Merges the two interval lists by always closing at the nearer bound. If x has bounds
            // 4 and INF and y has 7 and INF, three pairs of children are combined, for the
            // intervals ending at 4, 7 and INF.
            const rawbound_t m = std::min(x.bound(), y.bound());
            if (m >= INF) break;
            x.passBound(m);
            y.passBound(m);
            const cddref_t e = apply(x.child(), y.child());
            // Neighbouring intervals with the same result are fused: a record is written when the
            // child changes, closing the previous one at m. Protection is taken at the same
            // moment, so there is exactly one per pushed record for unprotectRecords to release.
            if (e != c) {
                cddStackPush(c ^ k, m);
                cddProtect(e);
                c = e;
            }
        }
        cddStackPush(c ^ k, INF);
        result = cddMakeClockNode(int32_t(level), base, int32_t(kernel.stackTop - base)) ^ k;
        unprotectRecords(base);
        kernel.stackTop = base;
    }
    // The recursion may have filled this slot with another pair in the meantime; the newer entry
    // replaces it.
    cddcacheentry_t& entry = kernel.applyCache[slot];
    entry = cddcacheentry_t{result, a, b, uint32_t(op)};
    return result;
}

// Potentials are ordered: (a, s) is better than (a', s') when a < a', or a = a' and s > s'.
inline bool better(const cddpathstore_t::Potential& p, const cddpathstore_t::Potential& q) {
    return p.value < q.value || (p.value == q.value && p.strict > q.strict);
}

// Extends a potential along an edge. The upper bits of a bound are its value and a clear bit 0
// means strict: 7 (<= 3) adds 3 and no strictness, 6 (< 3) adds 3 and one. Counting strict edges
// makes a cycle of total value 0 with a strict edge still come out as negative.
inline cddpathstore_t::Potential through(const cddpathstore_t::Potential& p, rawbound_t b) {
    return cddpathstore_t::Potential{p.value + (b >> 1), p.strict + ((b & 1) ? 0 : 1)};
}

inline bool violated(const cddpathstore_t* s, uint32_t i, const cddpathstore_t::Edge& e) {
    return better(through(s->potential[i], e.bound), s->potential[e.other]);
}

// Appends u to a circular doubly linked list whose sentinel is index n. The caller must check
// marked first, since linking a queued clock twice would corrupt the list.
void enqueue(cddpathstore_t* s, uint32_t u) {
    const uint32_t head = s->n;
    const uint32_t last = s->queuePrev[head];
    s->queueNext[last] = u;
    s->queuePrev[u] = last;
    s->queueNext[u] = head;
    s->queuePrev[head] = u;
    s->marked[u] = 1;
}

void dequeue(cddpathstore_t* s, uint32_t u) {
    s->queueNext[s->queuePrev[u]] = s->queueNext[u];
    s->queuePrev[s->queueNext[u]] = s->queuePrev[u];
    s->marked[u] = 0;
}

void threadUnlink(cddpathstore_t* s, uint32_t x) {
    s->threadNext[s->threadPrev[x]] = s->threadNext[x];
    s->threadPrev[s->threadNext[x]] = s->threadPrev[x];
    s->inTree[x] = 0;
}

// Placing a child directly behind its parent keeps the thread in preorder. The subtree of a clock
// is therefore the run of entries after it with a greater depth, which cddPathStoreConsistent
// relies on.
void threadInsertAfter(cddpathstore_t* s, uint32_t at, uint32_t x) {
    const uint32_t next = s->threadNext[at];
    s->threadNext[at] = x;
    s->threadPrev[x] = at;
    s->threadNext[x] = next;
    s->threadPrev[next] = x;
    s->inTree[x] = 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Apply

cddref_t cddCombine(cddref_t a, cddref_t b, int32_t operation) {
    // Every level of the recursion reads this field, so it has to keep its value until apply
    // returns.
    kernel.operation = operation;
    return apply(a, b);
}

// ---------------------------------------------------------------------------------------------------------
// Path constraint store

void cddPathStoreInit(cddpathstore_t* s, uint32_t n) {
    cddPathStoreFree(s);
    // Edges are stored in one fixed row per source clock, with room for one edge to each other
    // clock. With n = 4 that is 4 rows of 3 edges; a store of one clock still gets a single slot.
    const uint32_t slots = n > 1 ? n - 1 : 1;
    const size_t bytes = sizeof(cddpathstore_t::Potential) * n +
                         sizeof(cddpathstore_t::Edge) * size_t(n) * slots +
                         sizeof(uint32_t) * (size_t(n) + 4 * (size_t(n) + 1) + n) + 2 * size_t(n) + 16;
    // All arrays share one block, with the byte flags last so that they cannot misalign the wider
    // ones. Zero filling gives the starting state: potentials at 0, no edges, nothing marked.
    char* memory = static_cast<char*>(std::calloc(1, bytes));
    if (!memory) {
        cddReportError(-1);
        throw std::bad_alloc();
    }
    s->memory = memory;
    s->n = n;
    char* p = memory;
    auto take = [&](size_t size) {
        char* q = p;
        p += size;
        return q;
    };
    s->potential = reinterpret_cast<cddpathstore_t::Potential*>(take(sizeof(cddpathstore_t::Potential) * n));
    s->edges =
        reinterpret_cast<cddpathstore_t::Edge*>(take(sizeof(cddpathstore_t::Edge) * size_t(n) * slots));
    s->edgeCount = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * n));
    s->queueNext = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * (n + 1)));
    s->queuePrev = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * (n + 1)));
    s->threadNext = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * (n + 1)));
    s->threadPrev = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * (n + 1)));
    s->depth = reinterpret_cast<uint32_t*>(take(sizeof(uint32_t) * n));
    s->marked = reinterpret_cast<uint8_t*>(take(n));
    s->inTree = reinterpret_cast<uint8_t*>(take(n));
    // An empty queue is a sentinel linked to itself. The thread's sentinel is set at the start of
    // each consistency check instead.
    s->queueNext[n] = s->queuePrev[n] = n;
}

void cddPathStoreFree(cddpathstore_t* s) {
    std::free(s->memory);
    *s = cddpathstore_t{};
}

void cddPathStorePush(cddpathstore_t* s, uint32_t i, uint32_t j, rawbound_t b) {
    const uint32_t slots = s->n > 1 ? s->n - 1 : 1;
    if (i >= s->n || j >= s->n || s->edgeCount[i] >= slots)
        throw std::length_error("path constraint outside the store's clocks");
    cddpathstore_t::Edge& e = s->edges[size_t(i) * slots + s->edgeCount[i]++];
    e = cddpathstore_t::Edge{j, b};
    // The source is queued only if the new edge is violated by the current potentials. An edge
    // that already holds costs the next check nothing, which makes checking along a diagram path
    // incremental.
    if (!s->marked[i] && violated(s, i, e)) enqueue(s, i);
}

// Removes the latest edge of source i, so pops must mirror pushes per source. Potentials stay as
// they are, because removing a constraint cannot violate another. If i is still queued, the next
// check just finds nothing to improve for it.
void cddPathStorePop(cddpathstore_t* s, uint32_t i) {
    --s->edgeCount[i];
}

// Relaxes edges from the queued sources until none is violated, or until a negative cycle shows
// that the constraints contradict each other. A tree records which clock last improved which, so a
// cycle is found when it closes rather than after a count of rounds.
int32_t cddPathStoreConsistent(cddpathstore_t* s) {
    const uint32_t n = s->n, head = n;
    const uint32_t slots = n > 1 ? n - 1 : 1;
    s->threadNext[head] = s->threadPrev[head] = head;
    std::memset(s->inTree, 0, n);
    while (s->queueNext[head] != head) {
        const uint32_t u = s->queueNext[head];
        dequeue(s, u);
        const cddpathstore_t::Edge* edges = s->edges + size_t(u) * slots;
        for (uint32_t k = 0; k < s->edgeCount[u]; ++k) {
            const uint32_t w = edges[k].other;
            const cddpathstore_t::Potential candidate = through(s->potential[u], edges[k].bound);
            if (!better(candidate, s->potential[w])) continue;
            s->potential[w] = candidate;
            // Example: edges 0 to 1 with value 1 and 1 to 0 with value -2, potentials at 0. Clock
            // 1 lowers clock 0 to -2 and becomes its parent. Clock 0 then lowers clock 1 to -1,
            // but lies in the subtree of 1, so the cycle of weight -1 is reported.
            if (s->inTree[w]) {
                // w's subtree leaves the tree and the queue: its labels will improve through w again.
                for (uint32_t x = s->threadNext[w]; x != head && s->depth[x] > s->depth[w];) {
                    if (x == u) {
                        // u lies below w: the path just relaxed closes a negative cycle.
                        while (s->queueNext[head] != head) dequeue(s, s->queueNext[head]);
                        // The potentials are left partly relaxed, so the queue is rebuilt from
                        // every source that still has a violated edge. Without this, a check made
                        // after the caller pops the offending edge could miss violations.
                        for (uint32_t c = 0; c < n; ++c) {
                            const cddpathstore_t::Edge* ce = s->edges + size_t(c) * slots;
                            for (uint32_t e = 0; e < s->edgeCount[c]; ++e)
                                if (violated(s, c, ce[e])) {
                                    enqueue(s, c);
                                    break;
                                }
                        }
                        return 0;
                    }
                    const uint32_t next = s->threadNext[x];
                    threadUnlink(s, x);
                    if (s->marked[x]) dequeue(s, x);
                    x = next;
                }
                threadUnlink(s, w);
            }
            // A source not yet in the tree becomes a root of depth 0, before w is hung below it.
            if (!s->inTree[u]) {
                threadInsertAfter(s, head, u);
                s->depth[u] = 0;
            }
            threadInsertAfter(s, u, w);
            s->depth[w] = s->depth[u] + 1;
            if (!s->marked[w]) enqueue(s, w);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Reduction

cddref_t cddReduce(cddref_t a, cddpathstore_t* s) {
    // Rebuilds a without the intervals that contradict the constraints in s. Pushes and pops
    // balance on normal return, so the store holds the caller's edges again. The loop runs again
    // only when a node is replaced by its last child.
    for (;;) {
        cddvertex_t* v = cddNodeOf(a);
        if (isTerminalNode(v)) return a;
        const uint32_t level = cddLevelOf(v);
        const cddref_t k = a & 1;
        if (isBooleanLevel(level)) {
            const cddref_t low = booleanChildren(v)[0] ^ k, high = booleanChildren(v)[1] ^ k;
            const cddref_t r0 = cddReduce(low, s);
            cddProtect(r0);
            const cddref_t r1 = cddReduce(high, s);
            const cddref_t result = cddMakeBooleanNode(int32_t(level), r0, r1);
            cddUnprotect(r0);
            return result;
        }
        const uint32_t i = uint32_t(kernel.levelInfo[level].i), j = uint32_t(kernel.levelInfo[level].j);
        const cddrecord_t* recs = records(v);
        const uint32_t n = intervalsOf(v);
        uint32_t index = 0;
        bool changed = false, dropped = false;
        cddPathStorePush(s, i, j, recs[0].bound);
        while (!cddPathStoreConsistent(s)) {
            cddPathStorePop(s, i);
            // The next record is the last one and has no upper bound. Since the path contradicts
            // the bound before it, the whole test is decided and the node gives way to that child.
            // With n = 2 this happens as soon as the first bound fails.
            if (index + 2 == n) {
                a = recs[n - 1].child ^ k;
                dropped = true;
                break;
            }
            ++index;
            changed = true;
            cddPathStorePush(s, i, j, recs[index].bound);
        }
        if (dropped) continue;

        const size_t base = kernel.stackTop;
        // No lower bound is pushed for the first feasible interval: if earlier ones were skipped,
        // the path contradicted their upper bounds and so already implies it.
        cddref_t f = cddReduce(recs[index].child ^ k, s);
        cddProtect(f);
        cddPathStorePop(s, i);
        if (f != (recs[index].child ^ k)) changed = true;
        const cddref_t kf = f & 1;
        rawbound_t m = recs[index].bound;
        ++index;
        while (m < INF) {
            const cddref_t c = recs[index].child ^ k;
            const rawbound_t u = recs[index].bound;
            // The lower end of this interval is the negation of the previous upper bound, as an
            // edge in the other direction: i - j <= 3 (7) turns into j - i < -3 (-6).
            cddPathStorePush(s, j, i, cddComplementBound(m));
            if (!cddPathStoreConsistent(s)) {
                // No later interval is feasible on this path.
                cddPathStorePop(s, j);
                changed = true;
                break;
            }
            // No check is needed after adding the upper bound. The path allows differences both
            // below and above m, and the allowed differences form one unbroken range, so part of
            // it falls between m and u.
            if (u < INF) cddPathStorePush(s, i, j, u);
            const cddref_t g = cddReduce(c, s);
            if (u < INF) cddPathStorePop(s, i);
            if (g != f) {
                cddStackPush(f ^ kf, m);
                cddProtect(g);
            }
            cddPathStorePop(s, j);
            if (g != c) changed = true;
            m = u;
            f = g;
            ++index;
        }
        // After an early exit, f's interval also takes over the unreachable range up to INF, which
        // saves a record and keeps the node covering the whole line.
        cddStackPush(f ^ kf, INF);
        // If no child changed and no interval was dropped, the records on the stack would describe
        // the same node, so a itself is returned.
        cddref_t result = a;
        if (changed) result = cddMakeClockNode(int32_t(level), base, int32_t(kernel.stackTop - base)) ^ kf;
        unprotectRecords(base);
        kernel.stackTop = base;
        return result;
    }
}

namespace {

// Ties the store to a scope, so its memory is released even if the reduction throws. Copying is
// disabled because two copies would free the same block.
struct PathStore {
    cddpathstore_t store;
    PathStore() { cddPathStoreInit(&store, uint32_t(kernel.clocks)); }
    ~PathStore() { cddPathStoreFree(&store); }
    PathStore(const PathStore&) = delete;
    PathStore& operator=(const PathStore&) = delete;
};

} // namespace

cddref_t cddDropInfeasible(cddref_t a) {
    if (cddIsTerminal(a)) return a;
    PathStore s;
    return cddReduce(a, &s.store);
}

// ---------------------------------------------------------------------------------------------------------
// DBMs

cddref_t cddFromDbmMatrix(const rawbound_t* m, int32_t dim) {
    if (dim > kernel.clocks) throw std::out_of_range("DBM with more clocks than the diagram kernel");
    // A diagonal entry below LE_ZERO marks an empty zone; cddExtractDbm writes the same mark.
    if (dim < 1 || m[0] < dbm::LE_ZERO) return cddFalse();
    const uint32_t d = uint32_t(dim);
    std::vector<uint32_t> bits(dbm::graphWords(d) + 1);
    dbm::analyzeMinimalGraph(m, d, bits.data());
    // Entry (i, j) of the matrix is bit i * d + j. With d = 6, entry (5, 4) is bit 34, which is
    // bit 2 of word 1. Bounds left out of the minimal graph are implied by others and get no node.
    auto bit = [&](uint32_t k) { return (bits[k >> 5] >> (k & 31)) & 1u; };
    cddref_t r = cddTrue();
    const cddref_t F = cddFalse();
    // Builds from the deepest level upwards, so that r is always a finished diagram below the node
    // being made.
    for (int32_t level = kernel.levels - 1; level >= 0; --level) {
        const cddlevel_t& info = kernel.levelInfo[level];
        if (info.type != CDD_CLOCK_LEVEL || uint32_t(info.i) >= d) continue;
        const uint32_t i = uint32_t(info.i), j = uint32_t(info.j);
        const bool lo = bit(j * d + i) != 0, up = bit(i * d + j) != 0;
        if (!lo && !up) continue;
        const size_t base = kernel.stackTop;
        cddref_t node;
        // Example: i - j between 2 and 5 has m[j * d + i] = -3 and m[i * d + j] = 11. The records
        // are false up to 4 (< 2), r up to 11 (<= 5), then false up to INF.
        if (lo) {
            cddStackPush(F, cddComplementBound(m[j * d + i]));
            cddStackPush(r, up ? m[i * d + j] : INF);
            if (up) cddStackPush(F, INF);
            node = cddMakeClockNode(level, base, int32_t(kernel.stackTop - base));
        } else {
            const cddref_t k = r & 1;
            cddStackPush(r ^ k, m[i * d + j]);
            cddStackPush(F ^ k, INF);
            node = cddMakeClockNode(level, base, 2) ^ k;
        }
        kernel.stackTop = base;
        // The new node is protected before r is released, since r is now reachable through it.
        cddProtect(node);
        cddUnprotect(r);
        r = node;
    }
    cddUnprotect(r);
    return r;
}

void cddFromDbm(cddref_t* location, const rawbound_t* matrix, int32_t dim) {
    cddRefTake(location, cddFromDbmMatrix(matrix, dim));
}

// Follows one path of a, which must not be false, to a terminal, writes its zone to out and
// returns a without that zone. Repeated calls on the result list a zone by zone.
cddref_t cddExtractDbm(cddref_t a, rawbound_t* out, uint32_t dim) {
    dbm::initDbm(out, dim);
    std::vector<uint32_t> touched(dbm::clockSetWords(dim) + 1, 0);
    bool empty = false;
    for (cddref_t r = a;;) {
        cddvertex_t* v = cddNodeOf(r);
        if (isTerminalNode(v)) break;
        const cddref_t k = r & 1;
        const uint32_t level = cddLevelOf(v);
        if (isBooleanLevel(level)) {
            const cddref_t low = booleanChildren(v)[0] ^ k;
            r = cddIsFalseLike(low) ? booleanChildren(v)[1] ^ k : low;
            continue;
        }
        const cddrecord_t* recs = records(v);
        // Neighbouring records have different children, so if the first is false the second is
        // not.
        const uint32_t index = cddIsFalseLike(recs[0].child ^ k) ? 1 : 0;
        const uint32_t i = uint32_t(kernel.levelInfo[level].i), j = uint32_t(kernel.levelInfo[level].j);
        if (i < dim && !empty) {
            const rawbound_t lower = cddComplementBound(lowerEnd(recs, index));
            if (lower < INF && !dbm::constrainTouched(out, dim, j, i, lower, touched.data())) empty = true;
            if (!empty && recs[index].bound < INF &&
                !dbm::constrainTouched(out, dim, i, j, recs[index].bound, touched.data()))
                empty = true;
        }
        r = recs[index].child ^ k;
    }
    if (!empty && !dbm::closeTouched(out, dim, touched.data())) empty = true;
    if (empty) {
        // The path needs a negative clock: no zone comes out, and a loses everything below zero.
        dbm::initDbm(out, dim);
        out[0] = -1;
        std::vector<rawbound_t> universe(size_t(dim) * dim);
        dbm::initDbm(universe.data(), dim);
        cddref_t nonNegative = 0;
        cddFromDbm(&nonNegative, universe.data(), int32_t(dim));
        const cddref_t result = cddAnd(a, nonNegative);
        // The result may share nodes with the temporary diagram, so it is protected while that is
        // dropped. It is returned unprotected.
        cddProtect(result);
        cddRefDrop(&nonNegative);
        cddUnprotect(result);
        return result;
    }
    cddref_t zone = 0;
    cddFromDbm(&zone, out, int32_t(dim));
    const cddref_t result = cddAnd(a, cddNegate(zone));
    cddProtect(result);
    cddRefDrop(&zone);
    cddUnprotect(result);
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Constructors

cddref_t cddInterval(int32_t level, rawbound_t lower, rawbound_t upper) {
    // The interval starts just past the bound lower and ends with upper: lower 4 (< 2) and upper
    // 11 (<= 5) give the range from 2 to 5, both included. Equal bounds leave nothing between
    // them.
    if (lower >= upper || lower >= INF || upper == CDD_MINUS_INF) return cddFalse();
    const size_t base = kernel.stackTop;
    cddref_t result;
    if (lower == CDD_MINUS_INF) {
        if (upper >= INF) return cddTrue();
        cddStackPush(cddFalse(), upper);
        cddStackPush(cddTrue(), INF);
        // The records describe the part beyond upper, with false first, and the negation turns
        // that into the part up to upper.
        result = cddNegate(cddMakeClockNode(level, base, 2));
    } else {
        cddStackPush(cddFalse(), lower);
        cddStackPush(cddTrue(), upper);
        // The last record of a node must end at INF, which an unbounded upper end already does.
        if (upper < INF) cddStackPush(cddFalse(), INF);
        result = cddMakeClockNode(level, base, int32_t(kernel.stackTop - base));
    }
    kernel.stackTop = base;
    return result;
}

cddref_t cddUpperBound(int32_t level, rawbound_t bound) {
    if (bound >= INF) return cddTrue();
    if (bound == CDD_MINUS_INF) return cddFalse();
    return cddInterval(level, CDD_MINUS_INF, bound);
}

cddref_t cddClockInterval(int32_t i, int32_t j, rawbound_t lower, rawbound_t upper) {
    const int32_t level = cddPairLevel(i, j);
    if (j < i) return cddInterval(level, lower, upper);
    // The level stores the difference with the larger clock first, so the interval is mirrored and
    // its ends swap. A range of 2 to 5 (4, 11) becomes -5 to -2 (-10, -3).
    return cddInterval(level, cddComplementBound(upper), cddComplementBound(lower));
}

cddref_t cddConstraint(int32_t i, int32_t j, rawbound_t bound) {
    if (bound >= INF) return cddTrue();
    const int32_t level = cddPairLevel(i, j);
    if (j < i) return cddUpperBound(level, bound);
    // An upper bound on i - j is a lower bound on the stored difference j - i: <= 3 (7) gives the
    // lower end -6, so the interval starts at -3.
    return cddInterval(level, cddComplementBound(bound), INF);
}

// Flags are set and never cleared, so calls for several clocks accumulate. The array needs
// kernel.levels entries, initialised by the caller.
void cddMarkClockLevels(int32_t* flags, int32_t clock) {
    for (int32_t level = 0; level < kernel.levels; ++level) {
        const cddlevel_t& info = kernel.levelInfo[level];
        if (info.type == CDD_CLOCK_LEVEL && (info.i == clock || info.j == clock)) flags[level] = 1;
    }
}

cddref_t cddAndExtraTerminal(cddref_t a, int32_t number) {
    // Under conjunction, true leaves of a become the extra terminal and false ones stay false. A
    // leaf that is already a different extra terminal ends in the terminal pair report of apply.
    return cddCombine(a, cddExtraTerminal(number), 0);
}
