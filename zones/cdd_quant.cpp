// Further diagram operations: if-then-else, existential quantification with bound propagation, renaming,
// conjunction with reduction in one pass, merging of redundant interval bounds, and DBM containment.
#include <algorithm>
#include <vector>

#include "zones/cdd_internal.h"

using namespace cddimpl;
using dbm::INF;
using dbm::rawbound_t;

namespace {

// The int64_t parameter lets callers form the sum of two 32-bit bounds without overflow before it
// is cut back. A sum that reaches either infinity becomes that infinity, so the result stays a
// usable raw bound.
inline rawbound_t clampRaw(int64_t raw) {
    if (raw >= INF) return INF;
    if (raw <= int64_t(CDD_MINUS_INF)) return CDD_MINUS_INF;
    return rawbound_t(raw);
}

// Upper ends: values add, strict when either is.
rawbound_t addUpper(rawbound_t a, rawbound_t b) {
    // INF is tested first, so INF combined with CDD_MINUS_INF gives no upper bound. addLower tests
    // in the opposite order and gives no lower bound for that mix. Both err towards the wider
    // interval.
    if (a >= INF || b >= INF) return INF;
    if (a == CDD_MINUS_INF || b == CDD_MINUS_INF) return CDD_MINUS_INF;
    // A raw bound is twice its value, plus 1 when non-strict. One strict operand must leave the
    // sum strict, and two set low bits would carry, so 1 comes off when either bit is set: <= 3
    // (7) and < 2 (4) give 7 + 4 - 1 = 10, which is < 5.
    return clampRaw(int64_t(a) + b - ((a | b) & 1));
}

// Lower ends (the bound the values fail): values add, non-strict when either is.
rawbound_t addLower(rawbound_t a, rawbound_t b) {
    if (a == CDD_MINUS_INF || b == CDD_MINUS_INF) return CDD_MINUS_INF;
    if (a >= INF || b >= INF) return INF;
    // Failing <= 3 (7) means > 3 and failing < 2 (4) means >= 2. The sum is then > 5, which is
    // failing <= 5, raw 11 = 7 + 4. Two set low bits need the 1 taken off: > 3 and > 2 give 7 + 5
    // - 1 = 11.
    return clampRaw(int64_t(a) + b - (a & b & 1));
}

// The Held wrapper owns the new reference, so intermediate diagrams are given back at scope end,
// also when an exception passes. The public functions call release() to hand the last one to their
// caller.
Held orOf(cddref_t a, cddref_t b) {
    return Held(cddOr(a, b));
}

Held andOf(cddref_t a, cddref_t b) {
    return Held(cddAnd(a, b));
}

// Computes (a and b) or (not a and c), with the or written as the negation of a conjunction of
// negations. d and e stay held until that last conjunction is built.
Held iteOf(cddref_t a, cddref_t b, cddref_t c) {
    Held d(cddAnd(a, b));
    Held e(cddAnd(cddNegate(a), c));
    return Held(cddNegate(cddAnd(cddNegate(d), cddNegate(e))));
}

// A null array flags nothing, so a caller can quantify over booleans alone or clocks alone.
bool flagged(const int32_t* flags, int32_t index) {
    return flags != nullptr && index >= 0 && flags[index] != 0;
}

// The result of a one-operand operation on a cached under the current stamp, revived; 0 when there is none.
cddref_t cachedUnary(const cddcacheentry_t* cache, cddref_t a) {
    // Each operand has one slot. The stamp rises with every cddExists or cddReplace call, so an
    // entry made under other flags or maps cannot match and the cache needs no clearing in
    // between.
    const cddcacheentry_t& hit = cache[a % kernel.cacheSize];
    if (hit.a != a || hit.code != kernel.stamp) return 0;
    cddRevive(cddNodeOf(hit.result));
    return hit.result;
}

void storeUnary(cddcacheentry_t* cache, cddref_t a, cddref_t result) {
    // Overwrites whatever shared the slot; a displaced result is merely computed again.
    cache[a % kernel.cacheSize] = cddcacheentry_t{result, a, 0, kernel.stamp};
}

// ---- Existential quantification ----

struct Quantifier {
    const int32_t* levelFlags;
    const int32_t* clockFlags;
    uint32_t n;
    // Row-major n by n bounds, entry (i, j) limiting x_i - x_j. It holds the intervals of the
    // quantified pairs on the current path, and INF stands for no bound.
    std::vector<rawbound_t> matrix;

    rawbound_t& at(int32_t i, int32_t j) { return matrix[size_t(i) * n + size_t(j)]; }

    Held exists(cddref_t a) {
        cddvertex_t* v = cddNodeOf(a);
        if (isTerminalNode(v)) return Held(a);
        if (const cddref_t cached = cachedUnary(kernel.quantCache, a)) return Held(cached);
        const uint32_t level = cddLevelOf(v);
        // The low bit of a reference negates the diagram. It is pushed into the children before
        // recursing because quantification does not commute with negation: exists(not f) differs
        // from not exists(f).
        const cddref_t k = a & 1;
        Held result;
        if (isBooleanLevel(level)) {
            Held low = exists(booleanChildren(v)[0] ^ k);
            Held high = exists(booleanChildren(v)[1] ^ k);
            if (flagged(levelFlags, int32_t(level))) {
                // A quantified boolean disappears: the result holds where either value of the
                // variable allows it.
                result = orOf(low, high);
            } else {
                Held var(cddBooleanVar(int32_t(level)));
                // Quantifying the children may have brought in intervals on levels at or above
                // this one, so a plain node over them could break the level order. iteOf rebuilds
                // the diagram in order.
                result = iteOf(var, high, low);
            }
        } else {
            const int32_t i = kernel.levelInfo[level].i, j = kernel.levelInfo[level].j;
            const cddrecord_t* recs = records(v);
            const uint32_t count = intervalsOf(v);
            result = Held(cddFalse());
            if (!flagged(clockFlags, i) && !flagged(clockFlags, j)) {
                for (uint32_t t = 0; t < count; ++t) {
                    Held child = exists(recs[t].child ^ k);
                    Held interval(cddInterval(int32_t(level), lowerEnd(recs, t), recs[t].bound));
                    Held term = andOf(interval, child);
                    result = orOf(result, term);
                }
            } else {
                for (uint32_t t = 0; t < count; ++t) {
                    const rawbound_t lo = lowerEnd(recs, t), up = recs[t].bound;
                    const rawbound_t savedJI = at(j, i), savedIJ = at(i, j);
                    // Failing x_i - x_j <= 3 means x_j - x_i < -3, so the complement of the lower
                    // end is the upper bound that entry (j, i) expects.
                    at(j, i) = cddComplementBound(lo);
                    at(i, j) = up;
                    // This interval is about to be dropped. What it implies for the clocks that
                    // remain must first be written into the child, or the result would admit too
                    // many points.
                    Held m = propagate(recs[t].child ^ k, lo, i, j, up);
                    Held e = exists(m);
                    result = orOf(result, e);
                    // Both entries go back to their former values, so the next interval and the
                    // callers see only the bounds of their own path.
                    at(j, i) = savedJI;
                    at(i, j) = savedIJ;
                }
            }
        }
        storeUnary(kernel.quantCache, a, result);
        return result;
    }

    // a under the outer interval b < x_I - x_J <= c of a quantified pair: every level below that shares the
    // quantified clock gets the constraint derived through it.
    Held propagate(cddref_t a, rawbound_t b, int32_t I, int32_t J, rawbound_t c) {
        cddvertex_t* v = cddNodeOf(a);
        if (isTerminalNode(v)) return Held(a);
        // The hash only picks the slot. A hit needs the same diagram, both ends, the pair and the
        // stamp.
        const uint64_t mix =
            (uint64_t(a) * 0x9e3779b97f4a7c15ull) ^ (uint64_t(uint32_t(b)) * 0xc2b2ae3d27d4eb4full) ^
            (uint64_t(uint32_t(c)) * 0x165667b19e3779f9ull) ^ (uint64_t(I) << 40) ^ (uint64_t(J) << 20);
        cddboundentry_t& hit = kernel.boundCache[(mix ^ (mix >> 29)) % kernel.cacheSize];
        if (hit.a == a && hit.lower == b && hit.upper == c && hit.i == I && hit.j == J &&
            hit.stamp == kernel.stamp) {
            cddRevive(cddNodeOf(hit.result));
            return Held(hit.result);
        }
        const uint32_t level = cddLevelOf(v);
        const cddref_t k = a & 1;
        Held result;
        if (isBooleanLevel(level)) {
            Held high = propagate(booleanChildren(v)[1] ^ k, b, I, J, c);
            Held low = propagate(booleanChildren(v)[0] ^ k, b, I, J, c);
            Held var(cddBooleanVar(int32_t(level)));
            // A derived interval may lie on a level above this one, so the children are joined by
            // iteOf rather than placed directly under a new node.
            result = iteOf(var, high, low);
        } else {
            const int32_t g = kernel.levelInfo[level].i, h = kernel.levelInfo[level].j;
            const cddrecord_t* recs = records(v);
            const uint32_t count = intervalsOf(v);
            result = Held(cddFalse());
            for (uint32_t t = 0; t < count; ++t) {
                const rawbound_t f = lowerEnd(recs, t), B = recs[t].bound;
                Held child = propagate(recs[t].child ^ k, b, I, J, c);
                Held interval(cddInterval(int32_t(level), f, B));
                Held term = andOf(interval, child);
                int32_t p = -1, q = -1;
                rawbound_t lo = CDD_MINUS_INF, up = INF;
                // The four cases differ in which clock the two pairs share and on which side. Here
                // x_I leads both, so subtracting cancels it: 1 < x_I - x_J <= 5 and 2 < x_I - x_h
                // <= 4 give -3 < x_h - x_J < 3, from 1 - 4 and 5 - 2.
                if (I == g && flagged(clockFlags, I)) {
                    p = h, q = J;
                    lo = cddComplementBound(addUpper(B, cddComplementBound(b)));
                    up = addUpper(c, cddComplementBound(f));
                } else if (J == g && flagged(clockFlags, J)) {
                    // The shared clock ends one difference and starts the other, so the two add
                    // up: x_I - x_h = (x_I - x_J) + (x_J - x_h), and lower and upper ends are
                    // summed separately.
                    p = I, q = h;
                    lo = addLower(b, f);
                    up = addUpper(c, B);
                } else if (I == h && flagged(clockFlags, I)) {
                    p = g, q = J;
                    lo = addLower(b, f);
                    up = addUpper(c, B);
                } else if (J == h && flagged(clockFlags, J)) {
                    // Both differences subtract x_J, so x_g - x_I is the inner one minus the outer
                    // one. The lower end therefore uses c and the upper end uses b.
                    p = g, q = I;
                    lo = cddComplementBound(addUpper(c, cddComplementBound(f)));
                    up = addUpper(B, cddComplementBound(b));
                }
                // p stays -1 when no quantified clock is shared. p equals q when this level
                // compares the same two clocks as the outer interval; a clock's difference to
                // itself yields no constraint.
                if (p >= 0 && p != q) {
                    const rawbound_t heldLo = cddComplementBound(at(q, p)), heldUp = at(p, q);
                    // The extra conjunction is made only when the derived interval is tighter on
                    // some side than what the matrix holds for p and q, which avoids needless
                    // diagrams.
                    if (lo > heldLo || up < heldUp) {
                        Held derived(cddClockInterval(p, q, std::max(lo, heldLo), std::min(up, heldUp)));
                        term = andOf(term, derived);
                    }
                }
                result = orOf(result, term);
            }
        }
        // The recursion above may have refilled this slot since the lookup; the write replaces its
        // content either way.
        kernel.boundCache[(mix ^ (mix >> 29)) % kernel.cacheSize] =
            cddboundentry_t{result, a, b, c, I, J, kernel.stamp};
        return result;
    }
};

// ---- Renaming ----

struct Renamer {
    const int32_t* levelMap;
    const int32_t* clockMap;

    // A null map leaves the clocks as they are; otherwise the map is indexed by the old clock
    // number.
    int32_t clock(int32_t c) const { return clockMap ? clockMap[c] : c; }

    Held rename(cddref_t a) {
        cddvertex_t* v = cddNodeOf(a);
        if (isTerminalNode(v)) return Held(a);
        if (const cddref_t cached = cachedUnary(kernel.renameCache, a)) return Held(cached);
        const uint32_t level = cddLevelOf(v);
        const cddref_t k = a & 1;
        Held result;
        if (isBooleanLevel(level)) {
            Held high = rename(booleanChildren(v)[1] ^ k);
            Held low = rename(booleanChildren(v)[0] ^ k);
            Held var(cddBooleanVar(levelMap ? levelMap[level] : int32_t(level)));
            // Renaming can change the order of the levels, so the renamed children may start above
            // the new variable. iteOf sorts that out, as the interval conjunctions do for clock
            // levels below.
            result = iteOf(var, high, low);
        } else {
            const int32_t i = clock(kernel.levelInfo[level].i), j = clock(kernel.levelInfo[level].j);
            const cddrecord_t* recs = records(v);
            const uint32_t count = intervalsOf(v);
            result = Held(cddFalse());
            for (uint32_t t = 0; t < count; ++t) {
                const rawbound_t lo = lowerEnd(recs, t), up = recs[t].bound;
                Held child = rename(recs[t].child ^ k);
                Held interval;
                // A difference of 0 lies in the interval when it fails lo and meets up. For 0 <= d
                // <= 2, lo is 0 and up is 5, so the test against LE_ZERO (1) holds; for 0 < d, lo
                // is 1 and it does not.
                if (i == j) {
                    // Both clocks renamed to one: their difference is 0.
                    interval = Held(lo < dbm::LE_ZERO && up >= dbm::LE_ZERO ? cddTrue() : cddFalse());
                } else {
                    interval = Held(cddClockInterval(i, j, lo, up));
                }
                Held term = andOf(interval, child);
                result = orOf(result, term);
            }
        }
        storeUnary(kernel.renameCache, a, result);
        return result;
    }
};

// ---- Conjunction with reduction ----

cddref_t combineReduce(cddref_t a, cddref_t b, cddpathstore_t* s) {
    // Combines a and b under the constraints held in s, the path from the root, and leaves out
    // branches these contradict. Operation 0 is conjunction, anything else exclusive or. Each push
    // on s is matched by a pop before returning normally, so a caller finds its path unchanged.
    for (;;) {
        const int32_t op = kernel.operation;
        const cddref_t F = cddFalse(), T = cddTrue();
        if (op == 0) {
            // Even when one operand decides the result, it still goes through cddReduce, since its
            // own intervals may clash with the path.
            if (a == b || b == T) return cddReduce(a, s);
            if (a == T) return cddReduce(b, s);
            if (a == F || b == F || a == (b ^ 1)) return F;
            if (cddIsExtraTerminal(a)) return (a & 1) ? a : cddReduce(b, s);
            if (cddIsExtraTerminal(b)) return (b & 1) ? b : cddReduce(a, s);
        } else {
            if (a == b) return F;
            if (a == (b ^ 1)) return T;
            if (a == F) return cddReduce(b, s);
            if (b == F) return cddReduce(a, s);
            if (a == T) return cddReduce(b ^ 1, s);
            if (b == T) return cddReduce(a ^ 1, s);
        }
        // Both operations are commutative, so ordering the operands lets (a, b) and (b, a) share
        // one cache slot.
        if (a > b) std::swap(a, b);
        cddvertex_t* va = cddNodeOf(a);
        cddvertex_t* vb = cddNodeOf(b);
        if (isTerminalNode(va) && isTerminalNode(vb)) {
            reportTerminalPair(op);
            return a;
        }
        const uint64_t slot = applySlot(op, a, b);
        const cddcacheentry_t& hit = kernel.applyCache[slot];
        if (hit.a == a && hit.b == b && hit.code == uint32_t(op)) {
            // The entry holds the plain result, without regard to the path, so it must still be
            // reduced under s. The result computed further down is not stored here, because it
            // holds only under the constraints of s.
            const cddref_t cached = hit.result;
            cddRevive(cddNodeOf(cached));
            cddProtect(cached);
            const cddref_t result = cddReduce(cached, s);
            // Giving up cached may free nodes that the reduced result shares with it, so the
            // result is protected across the cddDeref.
            cddProtect(result);
            cddDeref(cached);
            cddUnprotect(result);
            return result;
        }
        const uint32_t level = std::min(cddLevelOf(va), cddLevelOf(vb));
        if (isBooleanLevel(level)) {
            // An operand whose root lies below this level does not depend on the variable and
            // passes unchanged to both sides.
            auto split = [&](cddref_t r, cddvertex_t* v, int side) {
                return cddLevelOf(v) == level ? booleanChildren(v)[side] ^ (r & 1) : r;
            };
            const cddref_t r0 = combineReduce(split(a, va, 0), split(b, vb, 0), s);
            // r0 has no owner yet, so it is protected while the second call creates nodes.
            cddProtect(r0);
            const cddref_t r1 = combineReduce(split(a, va, 1), split(b, vb, 1), s);
            const cddref_t result = cddMakeBooleanNode(int32_t(level), r0, r1);
            cddUnprotect(r0);
            return result;
        }
        const uint32_t i = uint32_t(kernel.levelInfo[level].i), j = uint32_t(kernel.levelInfo[level].j);
        Cursor x(a, level), y(b, level);
        // The first merged interval consistent with the path.
        bool last = false;
        rawbound_t m = 0;
        for (;;) {
            // The cursors walk both operands' intervals in step; the nearer of the two ends closes
            // the current merged interval.
            m = std::min(x.bound(), y.bound());
            if (m >= INF) {
                last = true;
                break;
            }
            // Intervals lying wholly below what the path allows are skipped. If the path implies a
            // difference above 5 and the ends are 3 and 8, pushing <= 3 is inconsistent and <= 8
            // is the first to fit.
            cddPathStorePush(s, i, j, m);
            if (cddPathStoreConsistent(s)) break;
            cddPathStorePop(s, i);
            x.passBound(m);
            y.passBound(m);
        }
        if (last) {
            // Only the unbounded last interval can be reached, so this level decides nothing. The
            // loop goes on with the two children instead of building a node or recursing.
            a = x.child();
            b = y.child();
            continue;
        }
        const size_t base = kernel.stackTop;
        cddref_t f = combineReduce(x.child(), y.child(), s);
        cddProtect(f);
        cddPathStorePop(s, i);
        // The negation bit of the first child is factored out of the children and put on the
        // node's reference, so the first stored child is never negated.
        const cddref_t kf = f & 1;
        x.passBound(m);
        y.passBound(m);
        for (rawbound_t previous = m; previous < INF;) {
            m = std::min(x.bound(), y.bound());
            // Later intervals start higher still, so once the path cannot exceed previous, none of
            // them can be reached and the walk ends.
            cddPathStorePush(s, j, i, cddComplementBound(previous));
            if (!cddPathStoreConsistent(s)) {
                cddPathStorePop(s, j);
                break;
            }
            // No consistency test is needed here. The path allows a difference up to the first m
            // and one above previous, and a zone is convex, so it also allows one between previous
            // and m.
            if (m < INF) cddPathStorePush(s, i, j, m);
            const cddref_t g = combineReduce(x.child(), y.child(), s);
            if (m < INF) cddPathStorePop(s, i);
            cddPathStorePop(s, j);
            // Neighbours with the same result are joined by not recording the end between them.
            // Otherwise the finished interval goes on the stack, which takes over the protection
            // of f.
            if (g != f) {
                cddStackPush(f ^ kf, previous);
                cddProtect(g);
                f = g;
            }
            x.passBound(m);
            y.passBound(m);
            previous = m;
        }
        // The last reachable child is extended to INF, since the path excludes what lies beyond.
        // With ends 3, 8, INF and a path confined to 5 < d < 7, only the second child remains, as
        // a single record.
        cddStackPush(f ^ kf, INF);
        const cddref_t result = cddMakeClockNode(int32_t(level), base, int32_t(kernel.stackTop - base)) ^ kf;
        // The children are released only after the node has been built over them. Resetting
        // stackTop returns the stack to what the calling level had on it.
        for (size_t t = base; t < kernel.stackTop; ++t) cddUnprotect(kernel.stack[t].child);
        kernel.stackTop = base;
        return result;
    }
}

// ---- Merging redundant bounds ----

Held andInterval(cddref_t a, int32_t level, rawbound_t lo, rawbound_t up) {
    Held interval(cddInterval(level, lo, up));
    return andOf(a, interval);
}

// Walks the intervals from left to right, growing a run (lo, up] with union c for as long as the
// ends inside it can be dropped without changing the meaning. Finished runs are collected in sum,
// and their children are treated the same way.
Held mergeRedundant(cddref_t a) {
    cddvertex_t* v = cddNodeOf(a);
    if (isTerminalNode(v)) return Held(a);
    const uint32_t level = cddLevelOf(v);
    const cddref_t k = a & 1;
    if (isBooleanLevel(level)) {
        Held low = mergeRedundant(booleanChildren(v)[0] ^ k);
        Held high = mergeRedundant(booleanChildren(v)[1] ^ k);
        return Held(cddMakeBooleanNode(int32_t(level), low, high));
    }
    const cddrecord_t* recs = records(v);
    const uint32_t count = intervalsOf(v);
    rawbound_t lo = CDD_MINUS_INF, up = recs[0].bound;
    Held c(recs[0].child ^ k);
    Held sum(cddFalse());
    for (uint32_t t = 1; t < count; ++t) {
        const cddref_t next = recs[t].child ^ k;
        const rawbound_t nextUp = recs[t].bound;
        Held left = andInterval(c, int32_t(level), lo, up);
        Held right = andInterval(next, int32_t(level), up, nextUp);
        // x keeps the end at up, with c to its left and next to its right, while y lets the union
        // of both hold over the whole stretch. They agree when the children's own constraints
        // already exclude the wrong side.
        Held x = orOf(left, right);
        Held both = orOf(c, next);
        Held y = andInterval(both, int32_t(level), lo, nextUp);
        Held difference(cddXor(x, y));
        // The two may differ in points that no clock values reach, so infeasible paths are removed
        // before comparing with false.
        if (cddDropInfeasible(difference) == cddFalse()) {
            up = nextUp;
            c = std::move(both);
        } else {
            Held merged = mergeRedundant(c);
            Held term = andInterval(merged, int32_t(level), lo, up);
            sum = orOf(sum, term);
            lo = up;
            up = nextUp;
            c = Held(next);
        }
    }
    Held merged = mergeRedundant(c);
    // The run still starts at the very bottom, so every end was redundant and the level is
    // dropped.
    if (lo == CDD_MINUS_INF) return merged;
    Held term = andInterval(merged, int32_t(level), lo, INF);
    return orOf(sum, term);
}

// ---- Containment ----

int32_t containsDbm(cddref_t a, const rawbound_t* m, uint32_t n) {
    // Returns 1 when all points of the zone m satisfy a. m must be closed, because the
    // constraining step below relies on that.
    cddvertex_t* v = cddNodeOf(a);
    if (isTerminalNode(v)) return cddIsTrueLike(a);
    const uint32_t level = cddLevelOf(v);
    const cddref_t k = a & 1;
    if (isBooleanLevel(level))
        return containsDbm(booleanChildren(v)[0] ^ k, m, n) && containsDbm(booleanChildren(v)[1] ^ k, m, n)
                   ? 1
                   : 0;
    const uint32_t i = uint32_t(kernel.levelInfo[level].i), j = uint32_t(kernel.levelInfo[level].j);
    // The matrix says nothing about such a clock, so containment is denied.
    if (i >= n || j >= n) return 0;
    const cddrecord_t* recs = records(v);
    const uint32_t count = intervalsOf(v);
    std::vector<rawbound_t> copy(size_t(n) * n);
    for (uint32_t t = 0; t < count; ++t) {
        const cddref_t child = recs[t].child ^ k;
        // A true child covers its whole interval, so there is no need to copy and constrain the
        // matrix.
        if (cddIsTrueLike(child)) continue;
        std::copy(m, m + size_t(n) * n, copy.begin());
        dbm::diffconstraint_t constraints[2];
        uint32_t used = 0;
        // The lower end becomes a bound on x_j - x_i, hence the swapped indices; an infinite end
        // adds no constraint.
        const rawbound_t lower = cddComplementBound(lowerEnd(recs, t));
        if (lower < INF) constraints[used++] = dbm::diffconstraint_t{j, i, lower};
        if (recs[t].bound < INF) constraints[used++] = dbm::diffconstraint_t{i, j, recs[t].bound};
        // The zone does not meet this interval, so the child has nothing to cover.
        if (!dbm::constrainDbmMany(copy.data(), n, constraints, used)) continue;
        if (!containsDbm(child, copy.data(), n)) return 0;
    }
    return 1;
}

} // namespace

cddref_t cddIte(cddref_t a, cddref_t b, cddref_t c) {
    return iteOf(a, b, c).release();
}

cddref_t cddAndInterval(cddref_t a, int32_t level, rawbound_t lower, rawbound_t upper) {
    return andInterval(a, level, lower, upper).release();
}

cddref_t cddExists(cddref_t a, const int32_t* levelFlags, const int32_t* clockFlags) {
    // Invalidates the cached results of earlier calls, which may have used other flags.
    ++kernel.stamp;
    Quantifier q{levelFlags, clockFlags, uint32_t(kernel.clocks), {}};
    q.matrix.assign(size_t(q.n) * q.n, INF);
    return q.exists(a).release();
}

cddref_t cddReplace(cddref_t a, const int32_t* levelMap, const int32_t* clockMap) {
    // Results renamed under earlier maps must not be found again.
    ++kernel.stamp;
    Renamer r{levelMap, clockMap};
    return r.rename(a).release();
}

cddref_t cddCombineReduce(cddref_t a, cddref_t b, int32_t operation) {
    kernel.operation = operation;
    cddpathstore_t store;
    cddPathStoreInit(&store, uint32_t(kernel.clocks));
    try {
        const cddref_t result = combineReduce(a, b, &store);
        cddPathStoreFree(&store);
        return result;
    } catch (...) {
        // The path store is a plain struct without a destructor of its own use here, so it is
        // freed by hand before the exception goes on.
        cddPathStoreFree(&store);
        throw;
    }
}

cddref_t cddMergeRedundant(cddref_t a) {
    return mergeRedundant(a).release();
}

int32_t cddContainsDbm(cddref_t a, const rawbound_t* matrix, int32_t dim) {
    if (dim < 1) return 1;
    return containsDbm(a, matrix, uint32_t(dim));
}
