// Quantification and the further diagram operations against the point oracle: if-then-else, existential
// quantification of clocks and boolean levels, renaming, merging of redundant bounds and DBM containment.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cdd_test_util.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::INF;

namespace {

using CddQuant = CddKernelTest;

// Each federation has one to four DBMs. The same arguments give the same sequence, so failures can
// be repeated.
std::vector<std::vector<Matrix>> randomFeds(uint32_t seed, uint32_t n, int32_t maxConst, int count) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> size(1, 4);
    std::vector<std::vector<Matrix>> out;
    for (int k = 0; k < count; ++k) out.push_back(randomDbms(rng, n, maxConst, size(rng)));
    return out;
}

TEST_F(CddQuant, IfThenElse) {
    cddAddClocks(2);
    const int32_t v = cddAddBooleanLevels(1);
    // The two branches overlap for 1 < x_1 <= 2, so only the variable decides which of them
    // applies at a point.
    Ref b = cddConstraint(1, 0, boundLE(2)), c = cddConstraint(0, 1, boundLT(-1));
    EXPECT_EQ(cddIte(cddTrue(), b, c), cddref_t(b));
    EXPECT_EQ(cddIte(cddFalse(), b, c), cddref_t(c));
    Ref var = cddBooleanVar(v);
    Ref r = cddIte(var, b, c);
    for (int64_t x = 0; x <= 8; ++x)
        for (bool flag : {false, true}) {
            // The Boolean values are indexed by level and not by variable, so the vector must
            // reach up to level v.
            std::vector<bool> bools(size_t(v) + 1, false);
            bools[size_t(v)] = flag;
            // Points are scaled by 2, so x_1 <= 2 reads x <= 4 and x_1 > 1 reads x > 2.
            EXPECT_EQ(cddContainsScaled(r, {0, x}, 2, bools), flag ? x <= 4 : x > 2);
        }
    // Quantifying the boolean level leaves both branches.
    std::vector<int32_t> levels(size_t(cddLevelCount()), 0), clocks(2, 0);
    // The marks for levels are indexed by level number and those for clocks by clock number. Only
    // the Boolean level is marked here.
    levels[size_t(v)] = 1;
    Ref any = cddExists(r, levels.data(), clocks.data());
    Ref both = cddOr(b, c);
    EXPECT_TRUE(sameSet(any, both));
}

TEST_F(CddQuant, ExistsOverOneClock) {
    cddAddClocks(3);
    std::vector<int32_t> levels(3, 0), clocks(3, 0);
    // Only x_2 is removed. The bounds that its two constraints imply between the remaining clocks
    // must survive.
    clocks[2] = 1;
    // x_1 - x_2 <= 2 and x_2 <= 3 give x_1 <= 5.
    Ref diff = cddConstraint(1, 2, boundLE(2)), top = cddConstraint(2, 0, boundLE(3));
    Ref both = cddAnd(diff, top);
    Ref r = cddExists(both, levels.data(), clocks.data());
    Ref expected = cddConstraint(1, 0, boundLE(5));
    EXPECT_TRUE(sameSet(r, expected));
    // A clock that constrains nothing else disappears into TRUE.
    Ref alone = cddClockInterval(2, 0, boundLT(1), boundLE(4));
    // For each x_1 there is an x_2 from 1 to 4, so the result is the terminal itself.
    EXPECT_EQ(cddExists(alone, levels.data(), clocks.data()), cddTrue());
}

// Whether some value of clock `z` puts p (scaled by `scale`) into the DBMs; z runs over a grid twice as fine.
bool existsValue(const std::vector<Matrix>& dbms, uint32_t n, ScaledPoint p, int64_t scale, uint32_t z,
                 int64_t top) {
    // Doubling the scale gives z values between the grid points: for z strictly between 1/3 and
    // 2/3 it needs 1/2, which is 3 at scale 6 but missing at scale 3.
    for (auto& c : p) c *= 2;
    for (int64_t v = 0; v <= 2 * top; ++v) {
        // The value of z that came with the point is overwritten, so the answer depends on the
        // other clocks only.
        p[z] = v;
        if (setContainsScaled(dbms, n, p, 2 * scale)) return true;
    }
    return false;
}

TEST_F(CddQuant, ExistsMatchesOracle) {
    struct Setting {
        uint32_t n;
        int32_t maxConst;
        uint32_t z;
        int cases;
    };
    // The removed clock is once the last and once a middle one, since its pairs then lie on
    // different levels. Four clocks get smaller constants and fewer cases because the grid grows
    // quickly with the dimension.
    for (const Setting& s : {Setting{3, 4, 2, 40}, Setting{3, 4, 1, 40}, Setting{4, 2, 2, 12}}) {
        ensureClocks(s.n);
        std::vector<int32_t> levels(size_t(cddLevelCount()), 0), clocks(s.n, 0);
        clocks[s.z] = 1;
        uint32_t seed = 100 + s.n * 10 + s.z;
        for (const auto& dbms : randomFeds(seed, s.n, s.maxConst, s.cases)) {
            Ref d = cddOfDbms(dbms, s.n);
            Ref r = cddExists(d, levels.data(), clocks.data());
            const Grid grid(s.n, s.maxConst);
            // The value of z may have to exceed the largest grid coordinate, for instance when z -
            // x_1 has a positive lower bound. The search therefore goes further by 4 * (maxConst +
            // 2) units, 24 for a maxConst of 4.
            const int64_t zTop = grid.top + 4 * (s.maxConst + 2) * grid.scale;
            const auto diff = cddSetDifference(r, s.n, s.maxConst, [&](const ScaledPoint& p) {
                return existsValue(dbms, s.n, p, grid.scale, s.z, zTop);
            });
            EXPECT_FALSE(diff) << "n=" << s.n << " z=" << s.z << ": " << *diff;
        }
    }
}

TEST_F(CddQuant, ExistsOverTwoClocksIsTheProjection) {
    const uint32_t n = 4;
    ensureClocks(n);
    std::vector<int32_t> levels(size_t(cddLevelCount()), 0), clocks(n, 0);
    clocks[2] = clocks[3] = 1;
    for (const auto& dbms : randomFeds(31, n, 2, 25)) {
        Ref d = cddOfDbms(dbms, n);
        Ref r = cddExists(d, levels.data(), clocks.data());
        fed_t f = fedOf(dbms, n);
        // Freeing both clocks one after the other in the federation is the projection that a
        // single call on the diagram must match.
        f.unconstrainClock(2);
        f.unconstrainClock(3);
        const auto diff =
            cddSetDifference(r, n, 2, [&](const ScaledPoint& p) { return fedContainsScaled(f, p, n); });
        EXPECT_FALSE(diff) << *diff;
    }
}

TEST_F(CddQuant, ReplaceRenamesClocks) {
    const uint32_t n = 3;
    ensureClocks(n);
    // Entry k of a map is the new number of clock k, so the second map exchanges clocks 1 and 2
    // and leaves the reference clock in place.
    const std::vector<int32_t> identity = {0, 1, 2}, swapped = {0, 2, 1};
    for (const auto& dbms : randomFeds(7, n, 4, 25)) {
        Ref d = cddOfDbms(dbms, n);
        // Renaming nothing must return the very same reference, not just an equal set.
        EXPECT_EQ(cddReplace(d, nullptr, identity.data()), cddref_t(d));
        Ref r = cddReplace(d, nullptr, swapped.data());
        fed_t f = fedOf(dbms, n);
        f.swapClocks(1, 2);
        const auto diff =
            cddSetDifference(r, n, 4, [&](const ScaledPoint& p) { return fedContainsScaled(f, p, n); });
        EXPECT_FALSE(diff) << *diff;
    }
    // Two clocks renamed to one: their difference becomes 0.
    Ref lag = cddClockInterval(2, 1, boundLT(1), boundLE(3));
    const std::vector<int32_t> merge = {0, 1, 1};
    // The difference x_2 - x_1 had to lie between 1 and 3. With both clocks the same it is 0,
    // which fails.
    EXPECT_EQ(cddReplace(lag, nullptr, merge.data()), cddFalse());
    Ref near = cddConstraint(2, 1, boundLE(0));
    // The difference 0 satisfies <= 0, so the constraint vanishes into TRUE.
    EXPECT_EQ(cddReplace(near, nullptr, merge.data()), cddTrue());
}

TEST_F(CddQuant, MergeRedundantKeepsTheSet) {
    cddAddClocks(3);
    // x_2 - x_1 <= 1 is implied by x_2 <= 3 where x_1 > 2, so the bound x_1 <= 2 separates nothing.
    Ref left = cddAnd(cddConstraint(1, 0, boundLE(2)), cddConstraint(2, 0, boundLE(3)));
    Ref rightBase = cddAnd(cddConstraint(0, 1, boundLT(-2)), cddConstraint(2, 0, boundLE(3)));
    Ref right = cddAnd(rightBase, cddConstraint(2, 1, boundLE(1)));
    Ref d = cddOr(left, right);
    Ref merged = cddMergeRedundant(d);
    EXPECT_TRUE(sameSet(merged, d));
    EXPECT_LT(cddCountEdges(merged), cddCountEdges(d));
    Ref expected = cddConstraint(2, 0, boundLE(3));
    // Once the split at x_1 = 2 is gone, what remains is the single constraint x_2 <= 3, down to
    // the same reference.
    EXPECT_EQ(cddref_t(merged), cddref_t(expected));
    for (const auto& dbms : randomFeds(9, 3, 4, 30)) {
        Ref r = cddOfDbms(dbms, 3);
        Ref m = cddMergeRedundant(r);
        EXPECT_TRUE(sameSet(m, r));
        // Random diagrams may hold nothing to merge, so the edge count need not fall, but it must
        // not grow.
        EXPECT_LE(cddCountEdges(m), cddCountEdges(r));
    }
}

TEST_F(CddQuant, ContainsDbm) {
    const uint32_t n = 3;
    ensureClocks(n);
    std::mt19937 rng(17);
    const Matrix any = randomClosedDbm(rng, n, 4);
    EXPECT_EQ(cddContainsDbm(cddTrue(), any.data(), int32_t(n)), 1);
    EXPECT_EQ(cddContainsDbm(cddFalse(), any.data(), int32_t(n)), 0);
    int inside = 0;
    for (const auto& dbms : randomFeds(21, n, 4, 60)) {
        Ref d = cddOfDbms(dbms, n);
        const fed_t f = fedOf(dbms, n);
        for (int t = 0; t < 4; ++t) {
            // Pieces of the federation's own DBMs are often inside; random DBMs usually are not.
            Matrix m = t < 2 ? dbms[size_t(t) % dbms.size()] : randomClosedDbm(rng, n, 4);
            if (t == 1) {
                // Entry 1 * n is the upper bound of x_1. Tightening it makes a piece of a DBM that
                // is in the federation. The matrix must be closed again, and an empty piece is
                // skipped.
                m[1 * n] = std::min(m[1 * n], boundLE(2));
                if (!naiveClose(m, n)) continue;
            }
            // The expected answer comes from the federation's own subset test. A DBM may be
            // covered by several zones together without fitting into a single one.
            const bool expected = fed_t(handleOf(m, n)).isSubsetOf(f);
            inside += expected;
            EXPECT_EQ(cddContainsDbm(d, m.data(), int32_t(n)), expected ? 1 : 0);
        }
    }
    // The first try of each of the 60 rounds takes a DBM of the federation itself and is inside by
    // construction. More than 60 shows that other DBMs were found inside too.
    EXPECT_GT(inside, 60);
}

} // namespace
