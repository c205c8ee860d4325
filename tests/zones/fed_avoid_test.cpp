// Predecessors and successors that avoid a bad set, against an exact oracle on the grid: for a point p the
// delays t >= 0 at which p + t (or p - t) lies in a zone form one interval, computed exactly in grid units.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "test_fed_util.h"
#include "zones/fed.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::INF;

namespace {

// The delays t >= 0 (in grid units) with p + sign * t in the zone.
struct Delays {
    bool empty = false;
    int64_t lo = 0;
    bool loOpen = false;
    bool hiInfinite = true;
    int64_t hi = 0;
    bool hiOpen = false;
};

Delays delaysIn(const rawbound_t* m, uint32_t n, const ScaledPoint& p, int64_t scale, int sign) {
    Delays d;
    auto lower = [&](int64_t v, bool open) {
        if (v > d.lo || (v == d.lo && open)) {
            d.lo = v;
            d.loOpen = open;
        }
    };
    auto upper = [&](int64_t v, bool open) {
        if (d.hiInfinite || v < d.hi || (v == d.hi && open)) {
            d.hi = v;
            d.hiOpen = open;
            d.hiInfinite = false;
        }
    };
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const rawbound_t b = m[i * n + j];
            if (i == j || b >= INF) continue;
            const int64_t v = int64_t(dbm::boundValue(b)) * scale;
            const bool open = dbm::isStrict(b);
            // (p_i + a t) - (p_j + a' t) <= v, where clock 0 does not move.
            const int64_t a = (i == 0 ? 0 : sign) - (j == 0 ? 0 : sign);
            const int64_t rest = v - (p[i] - p[j]);
            if (a == 0) {
                if (open ? rest <= 0 : rest < 0) d.empty = true;
            } else if (a > 0) {
                upper(rest, open);
            } else {
                lower(-rest, open);
            }
        }
    if (!d.hiInfinite && (d.hi < d.lo || (d.hi == d.lo && (d.loOpen || d.hiOpen)))) d.empty = true;
    return d;
}

// Whether some delay reaches a good zone without any bad zone met at or before it.
bool reachesAvoiding(const std::vector<Matrix>& good, const std::vector<Matrix>& bad, uint32_t n,
                     const ScaledPoint& p, int64_t scale, int sign) {
    bool anyBad = false, cutOpen = true;
    int64_t cut = 0;
    for (const Matrix& b : bad) {
        const Delays d = delaysIn(b.data(), n, p, scale, sign);
        if (d.empty) continue;
        if (!anyBad || d.lo < cut || (d.lo == cut && !d.loOpen)) {
            if (!anyBad || d.lo < cut)
                cutOpen = d.loOpen;
            else
                cutOpen = cutOpen && d.loOpen;
            cut = d.lo;
            anyBad = true;
        }
    }
    for (const Matrix& g : good) {
        const Delays d = delaysIn(g.data(), n, p, scale, sign);
        if (d.empty) continue;
        if (!anyBad || d.lo < cut || (d.lo == cut && !d.loOpen && cutOpen)) return true;
    }
    return false;
}

std::vector<Matrix> matricesOf(const fed_t& f) {
    std::vector<Matrix> out;
    const uint32_t n = f.getDimension();
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next)
        out.emplace_back(l->dbm.matrix(), l->dbm.matrix() + n * n);
    return out;
}

Matrix interval1(rawbound_t lower, rawbound_t upper) {
    Matrix m = universeMatrix(2);
    m[1] = lower; // x_0 - x_1
    m[2] = upper; // x_1 - x_0
    EXPECT_TRUE(naiveClose(m, 2));
    return m;
}

fed_t fed1(const std::vector<std::pair<rawbound_t, rawbound_t>>& pieces) {
    std::vector<Matrix> dbms;
    for (const auto& [lo, up] : pieces) dbms.push_back(interval1(lo, up));
    return fedOf(dbms, 2);
}

bool sameSet(const fed_t& a, const fed_t& b) {
    return fed_t(a).exactRelation(b) == dbm::EQUAL;
}

TEST(FedAvoid, OneClockCases) {
    // Lower bounds are written as x_0 - x_1 bounds: x >= 4 is (0,1) <= -4.
    const fed_t G = fed1({{boundLE(-4), boundLE(5)}});
    struct Case {
        const char* name;
        fed_t bad;
        fed_t expected;
    };
    const std::vector<Case> cases = {
        {"bad before", fed1({{boundLE(-2), boundLE(3)}}), fed1({{boundLT(-3), boundLE(5)}})},
        {"bad after", fed1({{boundLE(-6), boundLE(7)}}), fed1({{boundLE(0), boundLE(5)}})},
        {"no bad", fed_t(2), fed1({{boundLE(0), boundLE(5)}})},
        {"bad inside", fed1({{boundLE(-2), boundLE(3)}, {boundLE(-6), boundLE(7)}}),
         fed1({{boundLT(-3), boundLE(5)}})},
        {"bad splits good", fed1({{boundLE(-4), boundLT(5)}}), fed1({{boundLE(-5), boundLE(5)}})},
    };
    for (const Case& c : cases) {
        fed_t r = G;
        r.pastAvoiding(c.bad);
        EXPECT_TRUE(sameSet(r, c.expected)) << c.name;
    }
    // Good and bad the same body: nothing is left.
    fed_t same = G;
    same.pastAvoiding(same);
    EXPECT_TRUE(same.isEmpty());
    // A bad zone inside the good one: points of G in B are lost, points after B stay.
    fed_t wide = fed1({{boundLE(-2), boundLE(6)}});
    wide.pastAvoiding(fed1({{boundLE(-3), boundLE(4)}}));
    EXPECT_TRUE(sameSet(wide, fed1({{boundLE(0), boundLT(3)}, {boundLT(-4), boundLE(6)}})));
    // Within an invariant x <= 4.
    const Matrix inv = interval1(boundLE(0), boundLE(4));
    for (const fed_t& bad : {fed_t(2), fed1({{boundLE(-1), boundLE(2)}}),
                             fed1({{boundLE(-1), boundLE(2)}, {boundLE(-9), boundLE(9)}})}) {
        fed_t r = fed1({{boundLE(-3), boundLE(5)}});
        r.pastAvoiding(bad, inv.data());
        EXPECT_TRUE(r.isWithinMatrix(inv.data(), 2));
        EXPECT_FALSE(r.isEmpty());
    }
}

struct Inputs {
    uint32_t n;
    int32_t maxConst;
    std::vector<Matrix> good, bad;
    Matrix invariant;
};

std::vector<Inputs> randomInputs(uint32_t seed, int perDimension, size_t maxBad) {
    std::mt19937 rng(seed);
    std::vector<Inputs> out;
    for (uint32_t n = 2; n <= 3; ++n) {
        std::uniform_int_distribution<size_t> goodCount(1, 4), badCount(1, maxBad);
        for (int k = 0; k < perDimension; ++k)
            out.push_back({n, 4, randomDbms(rng, n, 4, goodCount(rng)), randomDbms(rng, n, 4, badCount(rng)),
                           randomClosedDbm(rng, n, 4, n)});
    }
    return out;
}

TEST(FedAvoid, PredecessorsMatchOracle) {
    enum Form { Federation, SingleDbm, SingleMatrix };
    for (const Form form : {Federation, SingleDbm, SingleMatrix}) {
        for (const Inputs& in : randomInputs(41 + form, 40, form == Federation ? 4 : 1)) {
            for (const bool withInvariant : {false, true}) {
                fed_t good = fedOf(in.good, in.n);
                const rawbound_t* inv = withInvariant ? in.invariant.data() : nullptr;
                if (inv) good.intersectWithMatrix(inv);
                const std::vector<Matrix> goodDbms = matricesOf(good);
                const fed_t bad = fedOf(in.bad, in.n);
                fed_t r = good;
                if (form == Federation)
                    r.pastAvoiding(bad, inv);
                else if (form == SingleDbm)
                    r.pastAvoidingDbm(bad.first()->dbm, inv);
                else
                    r.pastAvoidingMatrix(in.bad[0].data(), in.n, inv);
                EXPECT_FALSE(brokenInvariant(r));
                const int64_t s = in.n;
                const auto diff = fedSetDifference(r, in.n, in.maxConst, [&](const ScaledPoint& p) {
                    if (inv && !containsScaled(inv, in.n, p, s)) return false;
                    return reachesAvoiding(goodDbms, in.bad, in.n, p, s, +1);
                });
                EXPECT_FALSE(diff) << "form " << form << " n=" << in.n << " invariant " << withInvariant
                                   << ": " << *diff;
            }
        }
    }
}

TEST(FedAvoid, InclusionInPredecessors) {
    fed_t some = fed1({{boundLE(0), boundLE(3)}});
    EXPECT_TRUE(fed_t(2).isWithinPastAvoiding(some, some));
    EXPECT_FALSE(some.isWithinPastAvoiding(fed_t(2), fed_t(2)));
    EXPECT_FALSE(some.isWithinPastAvoiding(some, some));
    EXPECT_TRUE(some.isWithinPastAvoiding(some, fed_t(2)));
    int within = 0;
    for (const Inputs& in : randomInputs(51, 40, 3)) {
        const fed_t good = fedOf(in.good, in.n), bad = fedOf(in.bad, in.n);
        fed_t pred = good;
        pred.pastAvoiding(bad);
        // The exact predecessors always pass (the test intersects over bad DBMs and so can only say more).
        EXPECT_TRUE(pred.isWithinPastAvoiding(good, bad));
        // With one bad DBM the test is exact.
        const fed_t one(bad.first()->dbm);
        fed_t predOne = good;
        predOne.pastAvoiding(one);
        std::mt19937 rng(in.n * 1000 + uint32_t(in.good.size()));
        for (int t = 0; t < 4; ++t) {
            fed_t probe(handleOf(randomClosedDbm(rng, in.n, 4), in.n));
            if (t == 0) probe = predOne;
            if (t == 1 && !predOne.isEmpty()) probe = fed_t(predOne.first()->dbm);
            const bool expected = probe.isSubsetOf(predOne);
            within += expected;
            EXPECT_EQ(probe.isWithinPastAvoiding(good, one), expected);
        }
    }
    EXPECT_GT(within, 40);
}

// Points of the grid twice as fine around p, one step in every direction.
bool nearSet(const std::function<bool(const ScaledPoint&, int64_t)>& in, const ScaledPoint& p, int64_t scale,
             uint32_t n) {
    ScaledPoint q(n, 0);
    std::vector<int> offset(n, -1);
    offset[0] = 0;
    for (;;) {
        bool valid = true;
        for (uint32_t c = 1; c < n; ++c) {
            q[c] = 2 * p[c] + offset[c];
            valid = valid && q[c] >= 0;
        }
        if (valid && in(q, 2 * scale)) return true;
        uint32_t c = 1;
        while (c < n && offset[c] == 1) offset[c++] = -1;
        if (c == n) return false;
        ++offset[c];
    }
}

TEST(FedAvoid, SuccessorsAvoidingBadSet) {
    // Bad includes this: nothing is left.
    fed_t f = fed1({{boundLE(-1), boundLE(2)}});
    EXPECT_TRUE(f.futureAvoiding(fed1({{boundLE(0), boundLE(3)}})));
    EXPECT_TRUE(f.isEmpty());
    fed_t g = fed1({{boundLE(-1), boundLE(2)}});
    EXPECT_TRUE(g.futureAvoiding(fed_t(2)));
    EXPECT_TRUE(sameSet(g, fed1({{boundLE(-1), INF}})));
    // A bad zone after the source cuts the successors below it, relaxed to a closed bound.
    fed_t h = fed1({{boundLE(-1), boundLE(2)}});
    EXPECT_TRUE(h.futureAvoiding(fed1({{boundLE(-4), boundLE(6)}})));
    EXPECT_TRUE(sameSet(h, fed1({{boundLE(-1), boundLE(4)}})));

    int checked = 0;
    for (const Inputs& in : randomInputs(61, 40, 3)) {
        fed_t r = fedOf(in.good, in.n);
        const fed_t before = r;
        if (!r.futureAvoiding(fedOf(in.bad, in.n))) {
            EXPECT_EQ(r.body(), before.body());
            continue;
        }
        ++checked;
        EXPECT_FALSE(brokenInvariant(r));
        auto exact = [&](const ScaledPoint& p, int64_t s) {
            return reachesAvoiding(in.good, in.bad, in.n, p, s, -1);
        };
        // Each bad DBM is avoided on its own and the relaxed results intersected: a point added by the
        // relaxation lies on the closure of what avoids each bad DBM alone (it may touch a bad zone).
        auto nearEachAlone = [&](const ScaledPoint& p, int64_t s) {
            for (const Matrix& c : in.bad) {
                const std::vector<Matrix> one = {c};
                auto alone = [&](const ScaledPoint& q, int64_t t) {
                    return reachesAvoiding(in.good, one, in.n, q, t, -1);
                };
                if (!alone(p, s) && !nearSet(alone, p, s, in.n)) return false;
            }
            return true;
        };
        const Grid grid(in.n, in.maxConst);
        grid.forEach([&](const ScaledPoint& p) {
            const bool got = fedContainsScaled(r, p, grid.scale), want = exact(p, grid.scale);
            if (want) {
                EXPECT_TRUE(got) << showPoint(p, grid.scale) << " missing";
            } else if (got) {
                EXPECT_TRUE(nearEachAlone(p, grid.scale)) << showPoint(p, grid.scale) << " extra";
            }
            return !testing::Test::HasFailure();
        });
    }
    EXPECT_GT(checked, 40);
}

TEST(FedAvoid, PastOfDifference) {
    // {x1 = x2 <= 10} and {x1 in [0, 1], x2 in [3, 4]} minus {x1, x2 <= 5}: the first DBM reaches beyond
    // the subtrahend and keeps its whole past; the second lies inside it and contributes nothing.
    Matrix diagonal = universeMatrix(3);
    diagonal[1 * 3 + 2] = diagonal[2 * 3 + 1] = boundLE(0);
    diagonal[1 * 3] = boundLE(10);
    ASSERT_TRUE(naiveClose(diagonal, 3));
    Matrix box = universeMatrix(3);
    box[1 * 3] = boundLE(1);
    box[2 * 3] = boundLE(4);
    box[2] = boundLE(-3);
    ASSERT_TRUE(naiveClose(box, 3));
    Matrix x = universeMatrix(3);
    x[1 * 3] = x[2 * 3] = boundLE(5);
    ASSERT_TRUE(naiveClose(x, 3));
    const fed_t start = fedOf({diagonal, box}, 3);
    EXPECT_FALSE(start.hasDbmAboveMatrix(universeMatrix(3).data(), 3));
    EXPECT_TRUE(start.hasDbmAboveMatrix(x.data(), 3));
    fed_t expected = start;
    expected.subtractMatrix(x.data());
    expected.past();
    for (int form = 0; form < 3; ++form) {
        fed_t r = start;
        if (form == 0) r.pastOfDifferenceMatrix(x.data());
        if (form == 1) r.pastOfDifferenceDbm(handleOf(x, 3));
        if (form == 2) r.pastOfDifference(fedOf({x}, 3));
        EXPECT_TRUE(sameSet(r, expected)) << form;
        EXPECT_FALSE(r.containsIntPoint(std::vector<int32_t>{0, 0, 3}.data(), 3)) << form;
    }
    // Random federations: always the past of the exact difference.
    for (const Inputs& in : randomInputs(71, 40, 3)) {
        const fed_t a = fedOf(in.good, in.n), b = fedOf(in.bad, in.n);
        fed_t want = a;
        want.subtract(b);
        want.past();
        fed_t got = a;
        got.pastOfDifference(b);
        EXPECT_TRUE(sameSet(got, want));
        fed_t one = a, wantOne = a;
        one.pastOfDifferenceDbm(b.first()->dbm);
        wantOne.subtractDbm(b.first()->dbm);
        wantOne.past();
        EXPECT_TRUE(sameSet(one, wantOne));
    }
}

} // namespace
