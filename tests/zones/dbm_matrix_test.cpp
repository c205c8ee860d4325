// The matrix routines against the naive Floyd-Warshall reference on random closed DBMs of dimensions 1-4,
// plus the hand-picked edge cases of strictness, small dimensions and the array helpers.
#include <gtest/gtest.h>

#include <random>

#include "tests/zones/zone_oracle.h"
#include "zones/dbm.h"

using namespace dbm;
using kavrel::test::Matrix;
using kavrel::test::naiveClose;
using kavrel::test::naiveConstrain;
using kavrel::test::randomClosedDbm;
using kavrel::test::showMatrix;
using kavrel::test::universeMatrix;

namespace {

// Runs each matrix routine on a copy of a random or hand-written matrix and compares it with a
// reference built from plain entry-by-entry steps and a naive closure. The randomized tests build
// a base zone, derive the reference first, then give every routine its own copy, because the
// routines work in place. Most results pass through one helper that checks emptiness before
// entries. The later tests use fixed matrices whose expected entries are written out. No state is
// shared between tests, and each random test seeds its own generator.
constexpr int kRounds = 400;

// The constant is drawn from -maxConst to maxConst, both included, and a second draw picks weak or
// strict, so negative lower bounds and strict bounds both occur.
rawbound_t randomBound(std::mt19937& rng, int32_t maxConst) {
    std::uniform_int_distribution<int32_t> value(-maxConst, maxConst);
    const int32_t v = value(rng);
    return (rng() & 1) ? boundLE(v) : boundLT(v);
}

// Compares a result of a routine with the naive reference: emptiness must agree, and non-empty results
// must be equal entry by entry (closed non-empty DBMs are canonical).
void expectSameZone(bool ok, const Matrix& got, bool refOk, const Matrix& ref, uint32_t n, const char* what) {
    // A fatal failure here leaves only this helper, not the calling test, and stops before the
    // entries of an empty matrix are compared with those of a non-empty one.
    ASSERT_EQ(ok, refOk) << what << "\n" << showMatrix(ref, n);
    // For an empty zone only the emptiness mark is checked. The remaining entries depend on where
    // a routine stopped, so comparing them with the reference would fail for no reason.
    if (!ok) {
        EXPECT_TRUE(isEmptyDbm(got.data(), n)) << what;
        return;
    }
    EXPECT_EQ(got, ref) << what << "\ngot\n" << showMatrix(got, n) << "want\n" << showMatrix(ref, n);
    EXPECT_TRUE(isValidDbm(got.data(), n)) << what;
}

} // namespace

TEST(DbmMatrix, ClosuresAgreeWithFloydWarshall) {
    std::mt19937 rng(11);
    for (int round = 0; round < kRounds; ++round) {
        // The dimension cycles through 1, 2, 3, 4, so round 5 has dimension 2. In dimension 1 only
        // the reference clock exists and every constraint falls on (0, 0).
        const uint32_t n = 1 + round % 4;
        std::uniform_int_distribution<uint32_t> clock(0, n - 1);
        const Matrix base = randomClosedDbm(rng, n, 6);
        ASSERT_TRUE(isClosedDbm(base.data(), n));
        // Both indices may be equal, so diagonal constraints are tested too.
        const uint32_t i = clock(rng), j = clock(rng);
        const rawbound_t b = randomBound(rng, 8);

        Matrix ref = base;
        const bool refOk = naiveConstrain(ref, n, i, j, b);

        Matrix single = base;
        // The helper takes the matrix by const reference, so it reads the entries after the
        // routine has changed them, whatever order the arguments are evaluated in. Taking it by
        // value could compare the untouched copy.
        expectSameZone(constrainDbm(single.data(), n, i, j, b), single, refOk, ref, n, "constrainDbm");

        // Tighten by hand, then each closure variant must rebuild the full closure.
        if (b < base[i * n + j] && base[j * n + i] > contradiction(b)) {
            // The condition above admits only a bound that really lowers (i, j) and does not clash
            // with (j, i). In a closed matrix (j, i) is already the shortest way back, so no
            // negative cycle can arise and the tightened zone stays non-empty.
            Matrix tight = base;
            tight[i * n + j] = b;
            Matrix viaTighten = tight;
            closeAfterTighten(viaTighten.data(), n, i, j);
            // No result of closeAfterTighten is used, so the literal true stands for the
            // non-emptiness that the condition above guarantees.
            expectSameZone(true, viaTighten, refOk, ref, n, "closeAfterTighten");

            Matrix viaTouched = tight;
            uint32_t set[1] = {0};
            // Lowering (i, j) touches both its row clock and its column clock, so both go into the
            // set. One word is enough for these dimensions.
            addClock(set, i);
            addClock(set, j);
            expectSameZone(closeTouched(viaTouched.data(), n, set), viaTouched, refOk, ref, n,
                           "closeTouched");

            Matrix viaFull = tight;
            expectSameZone(closeDbm(viaFull.data(), n), viaFull, refOk, ref, n, "closeDbm");
        }

        Matrix touched = base;
        uint32_t set[1] = {0};
        const bool contradicted = !constrainTouched(touched.data(), n, i, j, b, set);
        // Only one direction is asserted: an early contradiction must mean an empty reference. If
        // constrainTouched returns true, the matrix is not closed yet and closeTouched, using the
        // set just filled, gives the final verdict.
        if (contradicted)
            EXPECT_FALSE(refOk);
        else
            expectSameZone(closeTouched(touched.data(), n, set), touched, refOk, ref, n, "constrainTouched");
    }
}

TEST(DbmMatrix, ConstraintArraysAgreeWithSequentialConstraints) {
    std::mt19937 rng(12);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 1 + round % 4;
        std::uniform_int_distribution<uint32_t> clock(0, n - 1);
        const Matrix base = randomClosedDbm(rng, n, 6);
        // The count runs from 0 to 4 while the dimension has period 4. As 4 and 5 share no factor,
        // 20 rounds meet every pairing, including an empty array in each dimension.
        std::vector<diffconstraint_t> cs(round % 5);
        Matrix ref = base;
        bool refOk = true;
        for (auto& c : cs) {
            // Braced initializers are evaluated from left to right, so the three draws come in a
            // fixed order and a seed gives the same constraints.
            c = {clock(rng), clock(rng), randomBound(rng, 8)};
            // The short circuit stops changing the reference once it is empty, but the array is
            // still filled to its end, so constrainDbmMany also meets constraints that follow a
            // contradiction.
            refOk = refOk && naiveConstrain(ref, n, c.i, c.j, c.bound);
        }
        Matrix many = base;
        expectSameZone(constrainDbmMany(many.data(), n, cs.data(), uint32_t(cs.size())), many, refOk, ref, n,
                       "constrainDbmMany");
        if (!refOk) {
            // Entry (0, 0) must hold exactly -1, the mark of an emptied matrix, which is a tighter
            // check than asking isEmptyDbm alone.
            EXPECT_EQ(many[0], -1);
        }

        // The indexed form maps clocks through a table: reverse the clock numbering of the constraints.
        std::vector<uint32_t> table(n);
        // The table is its own inverse, so mapping the reversed constraints through it gives back
        // the originals and the same reference applies. For n = 3 it is {2, 1, 0}: constraint (2,
        // 0) is stored as (0, 2) and looked up as (2, 0) again.
        for (uint32_t k = 0; k < n; ++k) table[k] = n - 1 - k;
        std::vector<diffconstraint_t> reversed = cs;
        for (auto& c : reversed) c = {table[c.i], table[c.j], c.bound};
        Matrix indexed = base;
        expectSameZone(
            constrainDbmIndexed(indexed.data(), n, table.data(), reversed.data(), uint32_t(reversed.size())),
            indexed, refOk, ref, n, "constrainDbmIndexed");
    }
}

TEST(DbmMatrix, ClockEqualsAgreesWithTwoConstraints) {
    std::mt19937 rng(13);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 2 + round % 3;
        const Matrix base = randomClosedDbm(rng, n, 6);
        // The index stays between 1 and n - 1, so clock 0, the reference, is never set equal to a
        // constant.
        const uint32_t k = 1 + round % (n - 1);
        const int32_t c = int32_t(rng() % 8);
        Matrix ref = base;
        // Equality is the pair x_k - 0 <= c and 0 - x_k <= -c. If the first already empties the
        // zone, the second is skipped and the reference counts as empty.
        const bool refOk =
            naiveConstrain(ref, n, k, 0, boundLE(c)) && naiveConstrain(ref, n, 0, k, boundLE(-c));
        Matrix got = base;
        expectSameZone(constrainClockEqualsDbm(got.data(), n, k, c), got, refOk, ref, n, "clockEquals");
        if (!refOk) {
            EXPECT_EQ(got[0], -1);
        }
    }
}

TEST(DbmMatrix, IntersectionsAndRelationsAgreeWithReference) {
    std::mt19937 rng(14);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 1 + round % 4;
        const Matrix a = randomClosedDbm(rng, n, 5), b = randomClosedDbm(rng, n, 5);

        Matrix ref(n * n), relaxedRef(n * n);
        for (uint32_t k = 0; k < n * n; ++k) {
            // An intersection is the smaller bound of each pair, followed by a closure. For the
            // relaxed form both bounds are made weak before the minimum is taken, not after.
            ref[k] = std::min(a[k], b[k]);
            relaxedRef[k] = std::min(relaxBound(a[k]), relaxBound(b[k]));
        }
        const bool refOk = naiveClose(ref, n);
        const bool relaxedOk = naiveClose(relaxedRef, n);

        Matrix got = a;
        expectSameZone(intersectDbm(got.data(), b.data(), n), got, refOk, ref, n, "intersectDbm");
        EXPECT_EQ(dbmsIntersect(a.data(), b.data(), n), refOk);

        Matrix relaxed(n * n);
        expectSameZone(intersectRelaxedDbm(relaxed.data(), a.data(), b.data(), n), relaxed, relaxedOk,
                       relaxedRef, n, "intersectRelaxedDbm");

        // In closed non-empty matrices, inclusion of zones is the same as <= on every entry, so
        // these loops need no closure. When both flags hold the expected value is EQUAL, and when
        // neither holds it is 0.
        bool aInB = true, bInA = true;
        for (uint32_t k = 0; k < n * n; ++k) {
            aInB = aInB && a[k] <= b[k];
            bInA = bInA && b[k] <= a[k];
        }
        EXPECT_EQ(relateDbms(a.data(), b.data(), n), (aInB ? SUBSET : 0u) | (bInA ? SUPERSET : 0u));
        EXPECT_EQ(isSubsetDbm(a.data(), b.data(), n), aInB);
        EXPECT_EQ(relateDbms(a.data(), a.data(), n), EQUAL);

        Matrix hull = a;
        hullIntoDbm(hull.data(), b.data(), n);
        EXPECT_TRUE(isClosedDbm(hull.data(), n));
        // The entrywise maximum of two closed matrices is closed already, since any path in it is
        // at least as long as the same path in either operand. This is why the hull needs no
        // closure step.
        for (uint32_t k = 0; k < n * n; ++k) EXPECT_EQ(hull[k], std::max(a[k], b[k]));
    }
}

TEST(DbmMatrix, FullClosureOfRandomMatrices) {
    std::mt19937 rng(15);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 1 + round % 4;
        Matrix m = universeMatrix(n);
        // The modulus skips the diagonal, whose flat indices are multiples of n + 1: 0, 4 and 8
        // for n = 3. Taking the minimum with the universe entry keeps the bounds x >= 0 in row 0,
        // so a random bound can only tighten.
        for (uint32_t k = 0; k < n * n; ++k)
            if (k % (n + 1) != 0 && rng() % 3 == 0) m[k] = std::min(m[k], randomBound(rng, 6));
        Matrix ref = m;
        const bool refOk = naiveClose(ref, n);
        const bool ok = closeDbm(m.data(), n);
        expectSameZone(ok, m, refOk, ref, n, "closeDbm");
        if (!ok) {
            EXPECT_EQ(m[0], -1);
        }
    }
}

TEST(DbmMatrix, PointMembership) {
    std::mt19937 rng(16);
    for (int round = 0; round < kRounds; ++round) {
        const uint32_t n = 2 + round % 3;
        const Matrix m = randomClosedDbm(rng, n, 4);
        std::vector<int32_t> p(n, 0);
        kavrel::test::ScaledPoint s(n, 0);
        // Index 0 stays 0 because it belongs to the reference clock. The same integers go to the
        // scaled oracle with scale 1, to the integer test and, converted, to the floating-point
        // test, so all three must agree.
        for (uint32_t k = 1; k < n; ++k) s[k] = p[k] = int32_t(rng() % 6);
        const bool in = kavrel::test::containsScaled(m.data(), n, s, 1);
        EXPECT_EQ(containsIntPoint(p.data(), m.data(), n), in);
        std::vector<double> d(p.begin(), p.end());
        EXPECT_EQ(containsRealPoint(d.data(), m.data(), n), in);
    }
}

TEST(DbmMatrix, SwapClocksIsAnInvolutionAndMovesPoints) {
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        const uint32_t n = round < 38 ? 3 : 4; // the three-clock grid is large: two rounds only
        const Matrix m = randomClosedDbm(rng, n, 4);
        Matrix swapped = m;
        swapClocksDbm(swapped.data(), n, 1, n - 1);
        EXPECT_TRUE(isValidDbm(swapped.data(), n));
        // The predicate states membership from the other side: a point lies in the swapped zone
        // exactly when exchanging its coordinates 1 and n - 1 gives a point of m. For n = 3 these
        // are clocks 1 and 2, for n = 4 clocks 1 and 3.
        auto diff =
            kavrel::test::setDifference(swapped.data(), n, 4, [&](const kavrel::test::ScaledPoint& p) {
                auto q = p;
                std::swap(q[1], q[n - 1]);
                return kavrel::test::containsScaled(m.data(), n, q, n);
            });
        // The message is evaluated only on failure, so the dereference happens only when a
        // differing point exists.
        EXPECT_FALSE(diff) << *diff;
        swapClocksDbm(swapped.data(), n, 1, n - 1);
        EXPECT_EQ(swapped, m);
    }
}

TEST(DbmMatrix, SmallDimensions) {
    // Dimension 1: the universe is {1}; a constraint below 1 on (0, 0) empties it.
    Matrix one = universeMatrix(1);
    EXPECT_EQ(one, Matrix{1});
    uint32_t set[1] = {0};
    EXPECT_TRUE(closeTouched(one.data(), 1, set));
    Matrix other = universeMatrix(1);
    EXPECT_TRUE(intersectDbm(one.data(), other.data(), 1));
    EXPECT_EQ(relateDbms(one.data(), other.data(), 1), EQUAL);
    EXPECT_TRUE(isSubsetDbm(one.data(), other.data(), 1));
    // The bound 1 is 0 <= 0 and equals the diagonal, so nothing changes. The bound 0 on the next
    // line is 0 < 0, which no point satisfies.
    EXPECT_TRUE(constrainDbm(one.data(), 1, 0, 0, 1));
    EXPECT_FALSE(constrainDbm(one.data(), 1, 0, 0, 0));
    EXPECT_TRUE(isEmptyDbm(one.data(), 1));
    Matrix viaMany = universeMatrix(1);
    const diffconstraint_t below{0, 0, 0};
    EXPECT_FALSE(constrainDbmMany(viaMany.data(), 1, &below, 1));

    // Dimension 2: single tightened entries are closed without any closure.
    struct Case {
        uint32_t i, j;
        rawbound_t b;
        Matrix want;
    };
    // Entries are listed as (0, 0), (0, 1), (1, 0), (1, 1). The cases are x <= 3, x > 2 and x <=
    // 0; with the built-in x >= 0, the last pins x to 0 and makes all four entries 1.
    const std::vector<Case> cases = {
        {1, 0, boundLE(3), {1, 1, boundLE(3), 1}},
        {0, 1, boundLT(-2), {1, boundLT(-2), INF, 1}},
        {1, 0, boundLE(0), {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        Matrix m = universeMatrix(2);
        ASSERT_TRUE(constrainDbm(m.data(), 2, c.i, c.j, c.b));
        EXPECT_EQ(m, c.want);
        Matrix viaIntersect = universeMatrix(2);
        ASSERT_TRUE(intersectDbm(viaIntersect.data(), c.want.data(), 2));
        EXPECT_EQ(viaIntersect, c.want);
    }
}

TEST(DbmMatrix, ContradictionEmptiesEvenWithoutClosure) {
    // x >= 5 in dimension 2 and dimension 3; x <= 4 contradicts it by the opposite entry alone.
    for (uint32_t n : {2u, 3u}) {
        Matrix m = universeMatrix(n);
        ASSERT_TRUE(constrainDbm(m.data(), n, 0, 1, boundLE(-5)));
        Matrix viaOne = m, viaMany = m, viaIntersect = m;
        // The cycle through (1, 0) and (0, 1) sums to 4 - 5 = -1, below zero, so no point is left.
        EXPECT_FALSE(constrainDbm(viaOne.data(), n, 1, 0, boundLE(4)));
        EXPECT_EQ(viaOne[0], -1);
        const diffconstraint_t c{1, 0, boundLE(4)};
        EXPECT_FALSE(constrainDbmMany(viaMany.data(), n, &c, 1));
        EXPECT_EQ(viaMany[0], -1);
        Matrix upper = universeMatrix(n);
        // Index n is entry (1, 0). For n = 3 the matrix is deliberately not closed, as (1, 2)
        // still holds INF although x <= 4 bounds it; the clash with (0, 1) must be found all the
        // same.
        upper[n] = boundLE(4);
        EXPECT_FALSE(intersectDbm(viaIntersect.data(), upper.data(), n));
        EXPECT_EQ(viaIntersect[0], -1);
        // A looser or equal constraint changes nothing.
        Matrix same = m;
        EXPECT_TRUE(constrainDbm(same.data(), n, 0, 1, boundLE(-5)));
        EXPECT_TRUE(constrainDbm(same.data(), n, 0, 1, boundLE(-4)));
        EXPECT_EQ(same, m);
    }
}

TEST(DbmMatrix, StrictnessOrdering) {
    // Index 2 is entry (1, 0), the upper bound of x. The bounds order as < 3, then <= 3, then < 4,
    // so the hull must keep < 4 and the intersection <= 3.
    Matrix le3 = universeMatrix(2), lt4 = universeMatrix(2), lt3 = universeMatrix(2);
    le3[2] = boundLE(3);
    lt4[2] = boundLT(4);
    lt3[2] = boundLT(3);
    Matrix hull = le3;
    hullIntoDbm(hull.data(), lt4.data(), 2);
    EXPECT_EQ(hull, lt4);
    Matrix meet = lt4;
    ASSERT_TRUE(intersectDbm(meet.data(), le3.data(), 2));
    EXPECT_EQ(meet, le3);

    // Real points are compared with a small tolerance: 3 + 5e-15 still satisfies x <= 3, while 3 -
    // 5e-15 counts as 3 and fails x < 3.
    const double justAbove[2] = {0, 3 + 5e-15}, justBelow[2] = {0, 3 - 5e-15};
    EXPECT_TRUE(containsRealPoint(justAbove, le3.data(), 2));
    EXPECT_FALSE(containsRealPoint(justBelow, lt3.data(), 2));

    // The first and the last diagonal entries are not compared.
    std::mt19937 rng(5);
    Matrix a = randomClosedDbm(rng, 3, 4);
    Matrix b = a;
    // The value -1 in entry 0 is also the emptiness mark, so relateDbms does not notice an emptied
    // operand; emptiness has to be settled before it is called.
    b[0] = -1;
    b[8] = 7;
    EXPECT_EQ(relateDbms(a.data(), b.data(), 3), EQUAL);
}

TEST(DbmMatrix, RelaxedIntersectionOfTouchingZones) {
    // x <= 3 and x > 3 do not intersect, but their topological closures touch at x = 3.
    Matrix upto = universeMatrix(2), above = universeMatrix(2), out(4);
    upto[2] = boundLE(3);
    above[1] = boundLT(-3);
    EXPECT_FALSE(dbmsIntersect(upto.data(), above.data(), 2));
    ASSERT_TRUE(intersectRelaxedDbm(out.data(), upto.data(), above.data(), 2));
    EXPECT_EQ(out, (Matrix{1, boundLE(-3), boundLE(3), 1}));
    Matrix far = universeMatrix(2);
    // Relaxed, x > 4 becomes x >= 4, which still leaves a gap to x <= 3: 3 - 4 = -1 is negative,
    // so even the topological closures do not meet.
    far[1] = boundLT(-4);
    EXPECT_FALSE(intersectRelaxedDbm(out.data(), upto.data(), far.data(), 2));
}

TEST(DbmMatrix, TestsAndHelpers) {
    Matrix m = universeMatrix(3);
    EXPECT_TRUE(isFreeAllUpperDbm(m.data(), 3));
    EXPECT_TRUE(hasNoUpperBounds(m.data(), 3));
    EXPECT_EQ(firstNotFreeLower(m.data(), 3), 0u);
    EXPECT_TRUE(diagonalAtMostZero(m.data(), 3));
    ASSERT_TRUE(constrainDbm(m.data(), 3, 2, 0, boundLE(4)));
    EXPECT_FALSE(hasNoUpperBounds(m.data(), 3));
    EXPECT_FALSE(isFreeAllUpperDbm(m.data(), 3));
    // Closure copied the upper bound into (2, 1): every row still equals its column 0.
    EXPECT_EQ(firstNotFreeLower(m.data(), 3), 0u);
    ASSERT_TRUE(constrainDbm(m.data(), 3, 1, 2, boundLE(1)));
    // The result packs the row in the low half and the column in the high half. Here x1 - x2 <= 1
    // and x2 <= 4 give x1 <= 5, so (1, 2) holds 1 while (1, 0) holds 5, and row 1, column 2 is
    // reported.
    EXPECT_EQ(firstNotFreeLower(m.data(), 3), 1u | (2u << 16));
    ASSERT_TRUE(constrainDbm(m.data(), 3, 0, 1, boundLT(-1)));
    EXPECT_FALSE(containsOriginDbm(m.data(), 3));
    // Now x1 > 1 makes (0, 1) differ from (0, 0), and row 0 is reported before row 1.
    EXPECT_EQ(firstNotFreeLower(m.data(), 3), 0u | (1u << 16));

    // Magnitudes: b for b >= 0, -b - 1 below; the last entry of an odd-sized matrix is not looked at.
    const Matrix mag = {5, -9, INF, 0x40};
    // The entry -9 contributes 8, and INF contributes nothing. The magnitudes are combined
    // bitwise, so the result bounds their bits and is not their maximum.
    EXPECT_EQ(boundMagnitudeBits(mag.data(), 2), 5u | 8u | 0x40u);
    const Matrix odd = {1, 1, 1, 1, 1, 1, 1, 1, 0x1000};
    EXPECT_EQ(boundMagnitudeBits(odd.data(), 3), 1u);

    const int32_t threes[] = {3, 3, 3}, mixed[] = {3, 4};
    EXPECT_EQ(anyEntryDiffers(threes, 0, 9), 0u);
    EXPECT_EQ(anyEntryDiffers(threes, 3, 3), 0u);
    // The differences are collected by exclusive or: 3 ^ 3 = 0 and 4 ^ 3 = 7. Callers may rely on
    // zero against non-zero.
    EXPECT_EQ(anyEntryDiffers(mixed, 2, 3), 7u);
    const int32_t a[] = {1, 2, 99}, b[] = {1, 2, 77};
    EXPECT_TRUE(intArraysEqual(a, a, 3));
    EXPECT_TRUE(intArraysEqual(a, b, 2));
    EXPECT_FALSE(intArraysEqual(a, b, 3));
    EXPECT_FALSE(intArraysEqual(a, nullptr, 2));
    int32_t fill[4] = {0, 0, 0, 0};
    // The end pointer is exclusive: only fill[1] and fill[2] become 8, which gives the sum 16 and
    // leaves fill[3] at 0.
    fillInts(fill + 1, fill + 3, 8);
    EXPECT_EQ(fill[0] + fill[1] + fill[2] + fill[3], 16);
    EXPECT_EQ(fill[3], 0);
}
