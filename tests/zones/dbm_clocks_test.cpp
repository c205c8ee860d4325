// Delay, past, clock updates, releases, resizing and extrapolation against the set reference: every result
// must hold exactly the grid points that the definition of the operation gives.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "tests/zones/zone_oracle.h"
#include "zones/dbm.h"

using namespace dbm;
using kavrel::test::containsScaled;
using kavrel::test::existsOnRay;
using kavrel::test::Matrix;
using kavrel::test::randomClosedDbm;
using kavrel::test::ScaledPoint;
using kavrel::test::setDifference;
using kavrel::test::showMatrix;
using kavrel::test::universeMatrix;

namespace {

// The grids of the point comparisons are sized from this constant, so it stays small: a shift by 3
// on inputs up to 2 already needs a grid up to 5.
constexpr int32_t kInputConst = 2; // constants of the random inputs

// Random arguments shared by the operations; each case reads just the fields it needs. k is the
// clock being changed, j the source clock of a copy, c a non-negative constant. The stopped set is
// a bit set in a single word, with bit i standing for clock i, so it covers dimensions up to 32.
struct Params {
    uint32_t k, j;
    int32_t c;
    uint32_t stopped[1];
};

// A direction that moves clock k alone. With sign 1 the ray searches higher values of k, with sign
// -1 lower ones.
std::vector<int> unit(uint32_t n, uint32_t k, int sign) {
    std::vector<int> d(n, 0);
    d[k] = sign;
    return d;
}

// The direction of time: running clocks move together by sign and stopped ones stay. Entry 0 is
// left at 0 because the reference clock does not move; a step there would shift every bound
// against it.
std::vector<int> running(uint32_t n, const uint32_t* stopped, int sign) {
    std::vector<int> d(n, 0);
    for (uint32_t i = 1; i < n; ++i) d[i] = hasClock(stopped, i) ? 0 : sign;
    return d;
}

// Takes the point by value, so the caller's point keeps its coordinate and can still be compared
// with the changed copy.
ScaledPoint with(ScaledPoint p, uint32_t k, int64_t v) {
    p[k] = v;
    return p;
}

// Pairs a matrix operation with the definition of its result as a set. The predicate works on the
// untouched input zone and asks whether some point of it leads to p, so it needs neither closure
// nor the code under test. Coordinates are multiplied by the last argument, hence a constant c is
// compared as c * s: with scale 3, the value 2 is 6.
struct SetCase {
    const char* name;
    std::function<void(rawbound_t*, uint32_t, const Params&)> apply;
    // Membership of a scaled point in the expected result, given the input zone.
    std::function<bool(const Matrix&, uint32_t, const Params&, const ScaledPoint&, int64_t)> expected;
};

const std::vector<SetCase>& setCases() {
    static const std::vector<SetCase> cases = {
        {"future", [](rawbound_t* m, uint32_t n, const Params&) { futureDbm(m, n); },
         [](const Matrix& z, uint32_t n, const Params&, const ScaledPoint& p, int64_t s) {
             const uint32_t none[1] = {0};
             // Delay is checked backwards: p is in the future if letting all clocks run back from
             // p meets the input zone.
             return existsOnRay(z.data(), n, p, running(n, none, -1), s);
         }},
        {"futureWithStopped",
         [](rawbound_t* m, uint32_t n, const Params& a) { futureWithStoppedDbm(m, n, a.stopped); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // As for the plain future, but the stopped clocks keep p's value along the ray, so
             // the zone must be met at exactly those values.
             return existsOnRay(z.data(), n, p, running(n, a.stopped, -1), s);
         }},
        {"past", [](rawbound_t* m, uint32_t n, const Params&) { pastDbmFrom(m, n, 1); },
         [](const Matrix& z, uint32_t n, const Params&, const ScaledPoint& p, int64_t s) {
             const uint32_t none[1] = {0};
             // The sign is opposite to the future's: p is in the past if letting time pass from p
             // meets the input zone.
             return existsOnRay(z.data(), n, p, running(n, none, 1), s);
         }},
        {"pastWithStopped",
         [](rawbound_t* m, uint32_t n, const Params& a) { pastWithStoppedDbm(m, n, a.stopped); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             return existsOnRay(z.data(), n, p, running(n, a.stopped, 1), s);
         }},
        {"assignValue",
         [](rawbound_t* m, uint32_t n, const Params& a) { assignClockValueDbm(m, n, a.k, a.c); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // The old value of k is lost by the assignment, so any will do: the search starts at
             // 0 and runs upwards along k, covering all non-negative values, while p itself must
             // have k at the constant.
             return p[a.k] == a.c * s && existsOnRay(z.data(), n, with(p, a.k, 0), unit(n, a.k, 1), s);
         }},
        {"assignFromClock",
         [](rawbound_t* m, uint32_t n, const Params& a) { assignClockFromClockDbm(m, n, a.k, a.j); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // Copying a clock to itself changes nothing. Without this branch the equality below
             // would hold trivially and the search along k would accept points whose k lies
             // outside the zone.
             if (a.k == a.j) return containsScaled(z.data(), n, p, s);
             return p[a.k] == p[a.j] && existsOnRay(z.data(), n, with(p, a.k, 0), unit(n, a.k, 1), s);
         }},
        {"shift", [](rawbound_t* m, uint32_t n, const Params& a) { shiftClockDbm(m, n, a.k, a.c); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // A shift can be undone, so there is one candidate for the old point. The first test
             // rejects those where the old value would be negative: with c = 2 and scale 3, p[k] =
             // 7 came from 1, while p[k] = 5 has no origin.
             return p[a.k] >= a.c * s && containsScaled(z.data(), n, with(p, a.k, p[a.k] - a.c * s), s);
         }},
        {"assignPlus",
         [](rawbound_t* m, uint32_t n, const Params& a) { assignClockPlusDbm(m, n, a.k, a.j, a.c); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // With the same clock on both sides the operation is a shift, and the old value is
             // known rather than free, so the point is moved back instead of searched along k.
             if (a.k == a.j)
                 return p[a.k] >= a.c * s && containsScaled(z.data(), n, with(p, a.k, p[a.k] - a.c * s), s);
             // With two different clocks the old value of k is overwritten and may be anything,
             // while j is unchanged and fixes the new value of k.
             return p[a.k] == p[a.j] + a.c * s &&
                    existsOnRay(z.data(), n, with(p, a.k, 0), unit(n, a.k, 1), s);
         }},
        {"unconstrain", [](rawbound_t* m, uint32_t n, const Params& a) { unconstrainClockDbm(m, n, a.k); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // Setting k to 0 before the upward search makes the answer independent of p[k], which
             // is what releasing both bounds means.
             return existsOnRay(z.data(), n, with(p, a.k, 0), unit(n, a.k, 1), s);
         }},
        {"freeUpper", [](rawbound_t* m, uint32_t n, const Params& a) { freeUpperDbm(m, n, a.k); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // Without an upper bound on k, p belongs to the result if lowering k from p reaches
             // the zone. The search starts at p[k], so the lower bound still counts.
             return existsOnRay(z.data(), n, p, unit(n, a.k, -1), s);
         }},
        {"freeLower", [](rawbound_t* m, uint32_t n, const Params& a) { freeLowerDbm(m, n, a.k); },
         [](const Matrix& z, uint32_t n, const Params& a, const ScaledPoint& p, int64_t s) {
             // Mirror image of the upper release: raising k from p must reach the zone, so the
             // upper bound still counts.
             return existsOnRay(z.data(), n, p, unit(n, a.k, 1), s);
         }},
    };
    return cases;
}

} // namespace

TEST(DbmClocks, OperationsAgreeWithSetReference) {
    // The fixed seed makes every run draw the same zones and arguments, so a failure can be
    // repeated.
    std::mt19937 rng(21);
    for (const auto& c : setCases()) {
        for (int round = 0; round < 60; ++round) {
            const uint32_t n = round < 59 ? 2 + round % 2 : 4; // the three-clock grid is large: one round
            const Matrix z = randomClosedDbm(rng, n, kInputConst);
            Params a{};
            // Drawn from 1 to n - 1, because clock 0 is the reference and must not be assigned. In
            // dimension 2 both k and j are 1, so the branches for equal clocks are exercised
            // regularly.
            a.k = 1 + rng() % (n - 1);
            a.j = 1 + rng() % (n - 1);
            a.c = int32_t(rng() % (n == 4 ? 2 : 4));
            // A random subset of the clocks with bit 0 cleared, since the reference clock is not
            // one that can be stopped. For n = 3 the masks are 0, 2, 4 and 6.
            a.stopped[0] = (rng() % (1u << n)) & ~1u;
            // The operation works in place, so it gets a copy; the predicate and the failure
            // messages still need the input z.
            Matrix got = z;
            c.apply(got.data(), n, a);
            ASSERT_TRUE(isValidDbm(got.data(), n)) << c.name << "\n"
                                                   << showMatrix(z, n) << "->\n"
                                                   << showMatrix(got, n);
            // Shifts and assignments can raise constants by c, so the grid grows with it; on a
            // grid up to the input constant alone, a wrong bound above it could go unseen. The
            // final n handed to the predicate is the scale of the points.
            const auto diff = setDifference(got.data(), n, kInputConst + a.c,
                                            [&](const ScaledPoint& p) { return c.expected(z, n, a, p, n); });
            ASSERT_FALSE(diff) << c.name << " k=" << a.k << " j=" << a.j << " c=" << a.c
                               << " stopped=" << a.stopped[0] << ": " << *diff << "\n"
                               << showMatrix(z, n) << "->\n"
                               << showMatrix(got, n);
        }
    }
}

TEST(DbmClocks, StoppedClockKeepsItsBoundsInPast) {
    // x in [2, 4] stopped, y in [3, 5] running, y - x <= 2: the past keeps x's bounds and lowers y to 0.
    Matrix m = universeMatrix(3);
    const diffconstraint_t cs[] = {
        {1, 0, boundLE(4)}, {0, 1, boundLE(-2)}, {2, 0, boundLE(5)}, {0, 2, boundLE(-3)}, {2, 1, boundLE(2)}};
    // Closing these constraints also bounds x - y by 4 - 3 = 1, a value that the past has to
    // loosen once y may drop to 0.
    ASSERT_TRUE(constrainDbmMany(m.data(), 3, cs, 5));
    const Matrix before = m;
    const uint32_t stopped[1] = {1u << 1};
    pastWithStoppedDbm(m.data(), 3, stopped);
    EXPECT_EQ(m[1], before[1]);
    EXPECT_EQ(m[3], before[3]);
    // Entry 2 is the negated lower bound of y, so y >= 0 is expected. The next check then gives x
    // - y <= 4 + 0, raw 9 + 1 - 1 = 9, in place of the former 1.
    EXPECT_EQ(m[2], LE_ZERO);
    // x - y is bounded by x's upper bound plus y's new negated lower bound.
    EXPECT_EQ(m[1 * 3 + 2], addFinite(m[3], m[2]));
}

TEST(DbmClocks, ReleasingAllBoundsEqualsReleasingEachClock) {
    std::mt19937 rng(22);
    for (int round = 0; round < 200; ++round) {
        // Dimension 1 is included: no clock exists there, the loop below does not run, and the
        // joint releases must leave the matrix as it was.
        const uint32_t n = 1 + round % 5;
        const Matrix z = randomClosedDbm(rng, n, 6);
        Matrix allUpper = z, eachUpper = z, allLower = z, eachLower = z;
        freeAllUpperDbm(allUpper.data(), n);
        freeAllLowerDbm(allLower.data(), n);
        for (uint32_t k = 1; k < n; ++k) {
            freeUpperDbm(eachUpper.data(), n, k);
            freeLowerDbm(eachLower.data(), n, k);
        }
        // Entrywise equality is a fair test of equal sets because closed matrices of non-empty
        // zones are unique.
        EXPECT_EQ(allUpper, eachUpper) << showMatrix(z, n);
        EXPECT_EQ(allLower, eachLower) << showMatrix(z, n);
        EXPECT_TRUE(isFreeAllUpperDbm(allUpper.data(), n));
    }
}

TEST(DbmClocks, StrictAndRelaxedBounds) {
    std::mt19937 rng(23);
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = 2 + round % 3;
        const Matrix z = randomClosedDbm(rng, n, 4);
        for (bool lower : {true, false}) {
            Matrix ref = z;
            for (uint32_t i = 1; i < n; ++i) {
                // Negated lower bounds sit in row 0 and upper bounds in column 0, so one loop
                // builds both references. An infinite entry stays infinite when made strict.
                rawbound_t& e = lower ? ref[i] : ref[i * n];
                e = strictBound(e);
            }
            // Making bounds strict can empty the zone: x == 2 with a strict lower bound has the
            // cycle -4 + 5 - 1 = 0, which is below LE_ZERO. The reference therefore also supplies
            // the expected return value.
            const bool refOk = kavrel::test::naiveClose(ref, n);
            Matrix got = z;
            const bool ok = lower ? strictLowerDbm(got.data(), n) : strictUpperDbm(got.data(), n);
            ASSERT_EQ(ok, refOk) << showMatrix(z, n);
            // For an empty result the matrix entries carry no meaning, so just the first diagonal
            // entry is checked for its mark of -1.
            if (ok)
                EXPECT_EQ(got, ref) << showMatrix(z, n);
            else
                EXPECT_EQ(got[0], -1);
        }
        // Relaxing keeps the matrix closed, only loosens, and leaves no strict bound in the clock's column
        // (row) that no strict path reproduces.
        const uint32_t c = rng() % n;
        Matrix low = z, up = z;
        relaxLowerDbm(low.data(), n, c);
        relaxUpperDbm(up.data(), n, c);
        EXPECT_TRUE(isClosedDbm(low.data(), n)) << showMatrix(z, n) << showMatrix(low, n);
        EXPECT_TRUE(isClosedDbm(up.data(), n)) << showMatrix(z, n) << showMatrix(up, n);
        EXPECT_TRUE(isSubsetDbm(z.data(), low.data(), n));
        EXPECT_TRUE(isSubsetDbm(z.data(), up.data(), n));
        Matrix all = z;
        relaxAllDbm(all.data(), n);
        // Relaxing every entry at once keeps the triangle inequalities, so the result must be the
        // plain entrywise relaxation with no closure on top.
        for (uint32_t k = 1; k < n * n; ++k) EXPECT_EQ(all[k], relaxBound(z[k]));
    }
    // x < 3 alone: relaxing the upper bounds of x gives x <= 3.
    Matrix m = universeMatrix(2);
    // Writing the entry directly is fine here: with one clock and lower bound 0 there is no other
    // path to tighten. The raw value goes from 6 to 7.
    m[2] = boundLT(3);
    relaxUpperDbm(m.data(), 2, 1);
    EXPECT_EQ(m[2], boundLE(3));
}

TEST(DbmClocks, ResizeAddsFreeClocksAndProjectsRemovedOnes) {
    std::mt19937 rng(24);
    for (int round = 0; round < 80; ++round) {
        // Old clocks {0, 1, 3} (dimension 3); new clocks {0, 2, 3}: clock 1 goes, clock 2 comes.
        const Matrix z = randomClosedDbm(rng, 3, kInputConst);
        // Bit i stands for clock i, while matrix rows number the members of a set in order: clock
        // 3 has index 2 in both sets.
        const uint32_t oldSet[1] = {0b1011}, newSet[1] = {0b1101};
        // The two tables run in opposite directions: table leads from a clock to its new index,
        // cols from a new index to the old one, or to NEW_CLOCK where no old row exists.
        uint32_t table[32], cols[4];
        ASSERT_EQ(computeResizeTables(oldSet, newSet, 1, table, cols), 3u);
        EXPECT_EQ(table[0], 0u);
        EXPECT_EQ(table[2], 1u);
        EXPECT_EQ(table[3], 2u);
        EXPECT_EQ(cols[0], 0u);
        EXPECT_EQ(cols[1], NEW_CLOCK);
        EXPECT_EQ(cols[2], 2u);

        Matrix got(9);
        uint32_t table2[32];
        ASSERT_EQ(shrinkExpandDbm(z.data(), got.data(), 3, oldSet, newSet, 1, table2), 3u);
        ASSERT_TRUE(isValidDbm(got.data(), 3)) << showMatrix(got, 3);
        // New index 1 is the fresh clock 2, new index 2 the kept clock 3 (old index 2).
        const auto diff = setDifference(got.data(), 3, kInputConst, [&](const ScaledPoint& p) {
            // The removed clock, old index 1, starts at 0 and is searched upwards, so p is
            // accepted if some value of it fits. p[1] is ignored because the fresh clock has no
            // constraint.
            const ScaledPoint old = {0, 0, p[2]};
            return existsOnRay(z.data(), 3, old, unit(3, 1, 1), 3);
        });
        ASSERT_FALSE(diff) << *diff << "\n" << showMatrix(z, 3) << showMatrix(got, 3);

        // Adding a clock gives the shape of unconstraining it.
        const uint32_t grow[1] = {0b1111};
        Matrix grown(16);
        ASSERT_EQ(shrinkExpandDbm(z.data(), grown.data(), 3, oldSet, grow, 1, table2), 4u);
        Matrix reset = grown;
        // Constraining the fresh clock first gives the release something to undo. Had the resize
        // left the clock any bound of its own, the release would drop it and the matrices would
        // differ.
        ASSERT_TRUE(constrainClockEqualsDbm(reset.data(), 4, 2, 1));
        unconstrainClockDbm(reset.data(), 4, 2);
        EXPECT_EQ(reset, grown) << showMatrix(grown, 4);
    }
    // Down to dimension 1.
    const Matrix z = universeMatrix(2);
    const uint32_t oldSet[1] = {0b11}, newSet[1] = {0b1};
    uint32_t table[32];
    // Starts at a value other than the expected diagonal 1, so the check below shows that the
    // entry was really written.
    rawbound_t one = 7;
    EXPECT_EQ(shrinkExpandDbm(z.data(), &one, 2, oldSet, newSet, 1, table), 1u);
    EXPECT_EQ(one, 1);
}

TEST(DbmClocks, ExtrapolationsWidenAndAreIdempotent) {
    std::mt19937 rng(25);
    using Extrapolate = std::function<void(rawbound_t*, uint32_t, const int32_t*, const int32_t*)>;
    const std::vector<std::pair<const char*, Extrapolate>> variants = {
        {"Extra_M",
         [](rawbound_t* m, uint32_t n, const int32_t* l, const int32_t*) { extrapolateMaxBounds(m, n, l); }},
        {"Extra+_M", [](rawbound_t* m, uint32_t n, const int32_t* l,
                        const int32_t*) { extrapolateMaxBoundsDiagonal(m, n, l); }},
        {"Extra_LU", [](rawbound_t* m, uint32_t n, const int32_t* l,
                        const int32_t* u) { extrapolateLUBounds(m, n, l, u); }},
        {"Extra+_LU", [](rawbound_t* m, uint32_t n, const int32_t* l,
                         const int32_t* u) { extrapolateLUBoundsDiagonal(m, n, l, u); }},
    };
    for (const auto& [name, extrapolate] : variants) {
        // The names have different lengths, so M is found at index 6 in Extra_M and at index 7 in
        // Extra+_M; both LU names have other characters in those places.
        const bool maxForm = name[6] == 'M' || name[7] == 'M';
        for (int round = 0; round < 300; ++round) {
            const uint32_t n = 1 + round % 5;
            const Matrix z = randomClosedDbm(rng, n, 8);
            std::vector<int32_t> lower(n, 0), upper(n, 0);
            for (uint32_t i = 1; i < n; ++i) {
                lower[i] = rng() % 5 == 0 ? NO_BOUND : int32_t(rng() % 6);
                // In the LU forms a clock has either both bounds or neither. The last checks of
                // the round rely on this: they look at lower alone, yet expect both the upper and
                // the lower bound of the clock to be released.
                upper[i] = maxForm ? lower[i] : (lower[i] == NO_BOUND ? NO_BOUND : int32_t(rng() % 6));
            }
            Matrix once = z;
            extrapolate(once.data(), n, lower.data(), upper.data());
            ASSERT_TRUE(isValidDbm(once.data(), n)) << name << "\n"
                                                    << showMatrix(z, n) << showMatrix(once, n);
            EXPECT_TRUE(isSubsetDbm(z.data(), once.data(), n)) << name << "\n" << showMatrix(z, n);
            Matrix twice = once;
            extrapolate(twice.data(), n, lower.data(), upper.data());
            // A second run must find nothing left to loosen, otherwise the result would depend on
            // how often a zone is extrapolated.
            EXPECT_EQ(twice, once) << name << "\n" << showMatrix(z, n);
            // Below every clock's bounds nothing changes: a valuation with each x_i <= min(L_i, U_i) lies in
            // the result exactly when it lies in the input.
            if (n <= 3) {
                kavrel::test::Grid grid(n, 8);
                bool bounded = true;
                // The comparison needs a real limit for each clock, so rounds in which some clock
                // has NO_BOUND are left out.
                for (uint32_t i = 1; i < n; ++i) bounded = bounded && lower[i] != NO_BOUND;
                if (bounded) {
                    grid.forEach([&](const ScaledPoint& p) {
                        // Returning true moves on to the next grid point; points with a coordinate
                        // above its limit are skipped, since extrapolation may add those.
                        for (uint32_t i = 1; i < n; ++i)
                            if (p[i] > int64_t(std::min(lower[i], upper[i])) * grid.scale) return true;
                        const bool before = containsScaled(z.data(), n, p, grid.scale);
                        EXPECT_EQ(containsScaled(once.data(), n, p, grid.scale), before)
                            << name << " at " << kavrel::test::showPoint(p, grid.scale) << "\n"
                            << showMatrix(z, n) << showMatrix(once, n);
                        // Stops the walk once a check has failed, so a single defect does not
                        // print a message for every grid point.
                        return !testing::Test::HasFailure();
                    });
                }
            }
            if (std::string(name).find('+') != std::string::npos) continue;
            // A clock without bound keeps only x >= 0; differences to it take the other clock's upper bound.
            for (uint32_t k = 1; k < n; ++k) {
                if (lower[k] != NO_BOUND) continue;
                EXPECT_EQ(once[k], LE_ZERO) << name;
                for (uint32_t i = 0; i < n; ++i) {
                    if (i == k) continue;
                    EXPECT_EQ(once[k * n + i], INF) << name;
                    // As x_k >= 0 is all that is left of k, the tightest bound on x_i - x_k is the
                    // upper bound of x_i plus 0.
                    EXPECT_EQ(once[i * n + k], once[i * n]) << name;
                }
            }
        }
    }
}

// The diagonal extrapolations close only what their loosening can have opened: their results must equal
// the loosening written from the definitions followed by a full closure.
TEST(DbmClocks, DiagonalExtrapolationsEqualLooseningAndFullClosure) {
    std::mt19937 rng(26);
    // Drops the strictness bit, so < v and <= v compare alike with the clock bounds. The shift
    // rounds down, which also suits negative values: <= -2 is raw -3 and gives -2.
    const auto value = [](rawbound_t b) { return int64_t(b >> 1); };
    // The loosened lower bound, negated as in row 0: bound 3 gives x > 3, raw -6. A negative
    // argument, as for a clock without bound, gives plain x >= 0.
    const auto lowered = [](int32_t b) { return b >= 0 ? boundLT(-b) : LE_ZERO; };
    for (int round = 0; round < 4000; ++round) {
        const uint32_t n = 1 + round % 10;
        const Matrix z = randomClosedDbm(rng, n, 1 + round % 9);
        std::vector<int32_t> lower(n, 0), upper(n, 0);
        for (uint32_t i = 1; i < n; ++i) {
            lower[i] = rng() % 4 == 0 ? NO_BOUND : int32_t(rng() % 7);
            // Unlike in the previous test, a clock without lower bound may still have an upper
            // one, so the two roles are also tested apart.
            upper[i] = lower[i] == NO_BOUND && rng() % 2 ? NO_BOUND : int32_t(rng() % 7);
        }
        // Extra+_LU
        Matrix expected = z;
        for (uint32_t i = 1; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                if (j == i) continue;
                // All conditions read the input z and not the matrix being loosened, so the
                // visiting order does not matter. An entry goes if the clock's lower bound exceeds
                // L, if its own constant does, or if the other clock's lower bound exceeds U. With
                // x >= 5 and L = 3 the whole row of x becomes infinite.
                if (-value(z[i]) > lower[i] || value(z[i * n + j]) > lower[i] ||
                    (j > 0 && -value(z[j]) > upper[j]))
                    expected[i * n + j] = INF;
            }
        }
        // Row 0 is lowered rather than made infinite, because clocks stay non-negative: x >= 5
        // with U = 3 becomes x > 3.
        for (uint32_t j = 1; j < n; ++j)
            if (-value(z[j]) > upper[j]) expected[j] = lowered(upper[j]);
        // Loosening single entries can leave others that are no longer the tightest, so the
        // reference is closed before the entrywise comparison.
        closeDbm(expected.data(), n);
        Matrix got = z;
        extrapolateLUBoundsDiagonal(got.data(), n, lower.data(), upper.data());
        ASSERT_EQ(got, expected) << "Extra+_LU\n" << showMatrix(z, n);
        // Extra+_M with the lower bounds as maximal bounds
        expected = z;
        for (uint32_t i = 1; i < n; ++i) {
            const bool above = -value(z[i]) > lower[i];
            for (uint32_t j = 0; j < n; ++j) {
                if (j == i) continue;
                if (above || value(z[i * n + j]) > lower[i]) expected[i * n + j] = INF;
                // A clock wholly above its bound loses its column as well as its row. Row 0 is
                // left out here, as it gets the lowered bound below instead.
                if (above && j > 0) expected[j * n + i] = INF;
            }
            if (above) expected[i] = lowered(lower[i]);
        }
        closeDbm(expected.data(), n);
        got = z;
        extrapolateMaxBoundsDiagonal(got.data(), n, lower.data());
        ASSERT_EQ(got, expected) << "Extra+_M\n" << showMatrix(z, n);
    }
}

TEST(DbmClocks, ExtrapolationCases) {
    // Extra_M with bound 2: x >= 5 becomes x > 2 without upper bound; x in [1, 3] becomes x >= 1.
    const int32_t max[2] = {0, 2};
    Matrix far = universeMatrix(2);
    far[1] = boundLE(-5);
    extrapolateMaxBounds(far.data(), 2, max);
    EXPECT_EQ(far, (Matrix{1, boundLT(-2), INF, 1}));
    // The lower bound 1 does not exceed the bound 2 and stays, while the upper bound 3 does and is
    // dropped.
    Matrix mid = {1, boundLE(-1), boundLE(3), 1};
    extrapolateMaxBounds(mid.data(), 2, max);
    EXPECT_EQ(mid, (Matrix{1, boundLE(-1), INF, 1}));

    // A clock without bound is skipped as an intermediate: with y free, x - z is not re-derived through y.
    Matrix m = universeMatrix(4);
    const diffconstraint_t cs[] = {{1, 2, boundLE(1)}, {2, 3, boundLE(1)}, {3, 0, boundLE(2)}};
    // Closure derives x - z <= 2 through y, and from z <= 2 also y <= 3 and x <= 4.
    ASSERT_TRUE(constrainDbmMany(m.data(), 4, cs, 3));
    const int32_t bounds[4] = {0, 10, NO_BOUND, 10};
    Matrix e = m;
    extrapolateMaxBounds(e.data(), 4, bounds);
    // With y free, x - y loosens from 1 to the upper bound 4 of x, whereas x - z keeps its 2
    // although it was first derived through y.
    EXPECT_EQ(e[1 * 4 + 2], e[1 * 4 + 0]);
    EXPECT_EQ(e[2 * 4 + 3], INF);
    EXPECT_EQ(e[1 * 4 + 3], m[1 * 4 + 3]);

    // Extra+_LU: x >= 5 beyond L = 3 makes x's whole row infinite; nothing else changes.
    Matrix z = universeMatrix(3);
    const diffconstraint_t zc[] = {{0, 1, boundLE(-5)}, {1, 0, boundLE(7)}, {2, 0, boundLE(4)}};
    ASSERT_TRUE(constrainDbmMany(z.data(), 3, zc, 3));
    // The two roles differ on purpose for x: 5 exceeds L = 3 but not U = 10, so its row is dropped
    // while its lower bound stays.
    const int32_t l[3] = {0, 3, 10}, u[3] = {0, 10, 10};
    Matrix lu = z;
    extrapolateLUBoundsDiagonal(lu.data(), 3, l, u);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(lu[3 + j], j == 1 ? LE_ZERO : INF);
    // These are row 0 and the row of y. Entry 7 holds y - x <= 4 - 5 = -1, which must survive
    // although x lost its upper bound.
    for (uint32_t k : {0u, 1u, 2u, 6u, 7u, 8u}) EXPECT_EQ(lu[k], z[k]) << k;
}
