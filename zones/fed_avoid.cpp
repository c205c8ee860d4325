// Timed predecessors that avoid a bad set (the backward step of timed games), their inclusion test, the
// delay successors that avoid a bad set, and the past of a difference.
//
// For one good DBM g and one bad DBM f (P = past within the invariant):
//   Pred(g, f) = (P(g) - P(f)) u (past((P(f) n g) - f) within the invariant).
// Points of the first part never reach f; the second reach g after leaving f. Along one delay line a zone is
// met in one interval of time, so a point avoids every bad DBM exactly when it avoids each alone at its
// earliest entry into g: the result is the union over g of the intersection over f of Pred(g, f).
#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace dbm {

using namespace fedimpl;

namespace {

dbmref_t pastWithin(const dbmref_t& x, const rawbound_t* invariant) {
    dbmref_t p = x;
    p.past();
    if (invariant && p.hasBody()) p.intersectMatrix(invariant);
    return p;
}

fed_t fedOf(const dbmref_t& d, uint32_t n) {
    fed_t f(n);
    if (d.hasBody()) f.assignNonEmptyDbm(d);
    return f;
}

void pastWithin(fed_t& f, const rawbound_t* invariant) {
    f.past();
    if (invariant && !f.isEmpty()) f.intersectWithMatrix(invariant);
}

// The past of (K n g) - f, within the invariant: the part of g's predecessors that reach g after f.
fed_t pastAfterBad(const dbmref_t& K, const dbmref_t& g, const dbmref_t& f, const rawbound_t* invariant,
                   uint32_t n) {
    dbmref_t kg = K;
    if (!kg.hasBody() || !kg.intersectWith(g)) return fed_t(n);
    fed_t d = fed_t::differenceOfDbms(kg, f);
    pastWithin(d, invariant);
    return d;
}

// Pred(g, f) united over every DBM g of good, for one bad zone f given by what the callers hold: whether
// it meets a zone, the zone itself (made only when needed), and its subtraction from a set.
template <class Meets, class Zone, class Subtract>
fed_t predecessorsAvoidingOne(const fed_t& good, uint32_t n, const rawbound_t* invariant, Meets meets,
                              Zone zone, Subtract subtractBad) {
    // The parts are collected and reduced once, in their order: the same comparisons, and so the same
    // result, as reducing the union part by part, with one pass over the growing list instead of one per
    // part.
    fed_t parts(n);
    dbmref_t badPast;
    bool badPastKnown = false;
    for (const fedlink_t* l = good.first(); l; l = l->next) {
        const dbmref_t pg = pastWithin(l->dbm, invariant);
        fed_t m = fedOf(pg, n);
        if (pg.hasBody() && meets(pg)) {
            if (!badPastKnown) {
                badPast = pastWithin(zone(), invariant);
                badPastKnown = true;
            }
            m.subtractDbm(badPast);
            fed_t x = fedOf(badPast, n);
            x.intersectWithDbm(l->dbm);
            subtractBad(x);
            pastWithin(x, invariant);
            m.appendAndMerge(x);
        }
        parts.appendMoving(m);
    }
    fed_t result(n);
    result.appendAndMerge(parts);
    return result;
}

bool isAbove(const rawbound_t* d, const rawbound_t* x, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i)
        if (d[i * n] <= x[i * n]) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Predecessors avoiding a bad set

void fed_t::pastAvoidingDbm(const dbmref_t& bad, const rawbound_t* invariant) {
    if (isEmpty()) return;
    if (!bad.hasBody()) {
        pastWithin(*this, invariant);
        return;
    }
    const uint32_t n = body_->dim;
    *this = predecessorsAvoidingOne(
        fed_t(*this), n, invariant, [&](const dbmref_t& z) { return z.intersects(bad); },
        [&]() -> const dbmref_t& { return bad; }, [&](fed_t& x) { x.subtractDbm(bad); });
}

void fed_t::pastAvoidingMatrix(const rawbound_t* bad, uint32_t dim, const rawbound_t* invariant) {
    if (isEmpty()) return;
    const uint32_t n = body_->dim;
    *this = predecessorsAvoidingOne(
        fed_t(*this), n, invariant, [&](const dbmref_t& z) { return z.intersectsMatrix(bad, dim); },
        [&] {
            dbmref_t zone = dbmref_t::empty(n);
            zone.assignMatrix(bad, dim);
            return zone;
        },
        [&](fed_t& x) { x.subtractMatrix(bad); });
}

void fed_t::pastAvoiding(const fed_t& bad, const rawbound_t* invariant) {
    if (body_ == bad.body_) {
        clear();
        return;
    }
    if (bad.size() == 1) return pastAvoidingDbm(bad.first()->dbm, invariant);
    if (bad.isEmpty()) {
        pastWithin(*this, invariant);
        return;
    }
    if (isEmpty()) return;
    const uint32_t n = body_->dim;
    const fed_t good(*this), badSet(bad);
    fed_t parts(n); // reduced once at the end, as in predecessorsAvoidingOne
    for (const fedlink_t* l = good.first(); l; l = l->next) {
        const dbmref_t& g = l->dbm;
        const dbmref_t pg = pastWithin(g, invariant);
        fed_t acc = fedOf(pg, n);
        const fedlink_t* f = badSet.first();
        if (pg.hasBody() && pg.intersects(f->dbm)) {
            const dbmref_t I = pastWithin(f->dbm, invariant);
            acc.subtractDbm(I);
            fed_t d = pastAfterBad(I, g, f->dbm, invariant, n);
            acc.appendAndMerge(d);
        }
        for (f = f->next; f && !acc.isEmpty(); f = f->next) {
            if (!pg.intersects(f->dbm)) continue;
            // acc lies in P(g), so acc n Pred(g, f) = (acc - K) u (acc n past((K n g) - f)): one
            // subtraction and an intersection with the few DBMs of the second part.
            const dbmref_t K = pastWithin(f->dbm, invariant);
            fed_t d = pastAfterBad(K, g, f->dbm, invariant, n);
            fed_t through = acc;
            acc.subtractDbm(K);
            if (!d.isEmpty()) {
                through.intersectWith(d);
                acc.appendAndMerge(through);
            }
        }
        parts.appendMoving(acc);
    }
    fed_t result(n);
    result.appendAndMerge(parts);
    *this = result;
}

bool fed_t::isWithinPastAvoiding(const fed_t& good, const fed_t& bad) const {
    if (isEmpty()) return true;
    if (good.isEmpty() || good.body_ == bad.body_) return false;
    fed_t goodPast = good;
    goodPast.past();
    const relation_t a = approxRelation(goodPast);
    if (bad.isEmpty()) return (a & SUBSET) != 0;
    if (!(a & SUBSET)) return false;
    // (past(Q) - past(r)) u past((Q n past(r)) - r)
    auto predecessors = [&](const dbmref_t& r) {
        dbmref_t pr = r;
        pr.past();
        fed_t inside = good;
        if (pr.hasBody())
            inside.intersectWithDbm(pr);
        else
            inside.clear();
        fed_t u = goodPast;
        u.subtractDbm(pr);
        if (!inside.isEmpty()) {
            inside.subtractDbm(r);
            inside.past();
            if (!inside.isEmpty()) u.joinMovingReduced(inside);
        }
        return u;
    };
    const fed_t badSet(bad);
    fed_t u = predecessors(badSet.first()->dbm);
    if (badSet.size() == 1) return isSubsetOf(u);
    if (!(approxRelation(u) & SUBSET)) return false;
    for (const fedlink_t* r = badSet.first()->next; r; r = r->next) {
        const fed_t w = predecessors(r->dbm);
        if (!(approxRelation(w) & SUBSET)) return false;
        u.intersectWith(w);
    }
    return isSubsetOf(u);
}

// ---------------------------------------------------------------------------------------------------------
// Successors avoiding a bad set

bool fed_t::futureAvoidingStep(fed_t& out, const dbmref_t& d, const dbmref_t& future, const dbmref_t& c) {
    if (d.isSubsetOf(c)) return true;
    const uint32_t n = d.dimension();
    dbmref_t upc = c;
    upc.future();
    const fed_t wc = fedOf(upc, n);
    out.assignDbm(future);
    fed_t x = fedOf(d, n);
    x.intersectWith(wc);
    x.subtractDbm(c);
    x.future();
    out.subtract(wc);
    out.uniteWith(x);
    const fed_t before = out;
    fedbody_t* body = out.makeWritable();
    for (fedlink_t* l = body->head; l; l = l->next) l->dbm.relaxLower(0);
    if (body->count > 1) body->removeIncluded(n);
    fed_t boundary = fed_t::upperBoundary(out);
    boundary.subtractDbm(d);
    fed_t meet = before;
    meet.intersectWith(boundary);
    return meet.isEmpty();
}

bool fed_t::futureAvoiding(const fed_t& bad) {
    if (body_ == bad.body_ || (approxRelation(bad) & SUBSET)) {
        clear();
        return true;
    }
    if (bad.isEmpty() || isEmpty()) {
        future();
        return true;
    }
    const uint32_t n = body_->dim;
    const fed_t source(*this), badSet(bad);
    fed_t result(n);
    for (const fedlink_t* l = source.first(); l; l = l->next) {
        dbmref_t up = l->dbm;
        up.future();
        fed_t x(n);
        if (!futureAvoidingStep(x, l->dbm, up, badSet.first()->dbm)) return false;
        for (const fedlink_t* c = badSet.first()->next; c && !x.isEmpty(); c = c->next) {
            fed_t y(n);
            if (!futureAvoidingStep(y, l->dbm, up, c->dbm)) return false;
            x.intersectWith(y);
        }
        result.appendAndMerge(x);
    }
    *this = result;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Past of a difference

namespace {

// this := this - x, except that a DBM lying above x in every clock stays whole: its past is unchanged by
// the cut, while the others lose what only x's part of them reached.
template <class Cut> void cutUnlessAbove(fed_t& self, const rawbound_t* x, Cut cut) {
    const uint32_t n = self.getDimension();
    const fed_t source(self);
    fed_t result(n);
    for (const fedlink_t* l = source.first(); l; l = l->next) {
        fed_t piece(l->dbm);
        if (!isAbove(mat(l->dbm), x, n)) cut(piece);
        result.appendMoving(piece);
    }
    self = result;
}

} // namespace

void fed_t::pastOfDifferenceDbm(const dbmref_t& x) {
    if (isEmpty()) return;
    if (x.hasBody()) cutUnlessAbove(*this, mat(x), [&](fed_t& piece) { piece.subtractDbm(x); });
    past();
}

void fed_t::pastOfDifferenceMatrix(const rawbound_t* x) {
    if (isEmpty()) return;
    cutUnlessAbove(*this, x, [&](fed_t& piece) { piece.subtractMatrix(x); });
    past();
}

void fed_t::pastOfDifference(const fed_t& x) {
    if (isEmpty()) return;
    const fed_t subtrahends(x);
    for (const fedlink_t* l = subtrahends.first(); l && !isEmpty(); l = l->next)
        if (l->dbm.hasBody())
            cutUnlessAbove(*this, mat(l->dbm), [&](fed_t& piece) { piece.subtractDbm(l->dbm); });
    past();
}

bool fed_t::hasDbmAboveMatrix(const rawbound_t* matrix, uint32_t dim) const {
    for (const fedlink_t* l = body_->head; l; l = l->next)
        if (isAbove(mat(l->dbm), matrix, dim)) return true;
    return false;
}

} // namespace dbm
