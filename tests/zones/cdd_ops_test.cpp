// Diagram operations against the point oracle: apply and negation, reduction of infeasible paths, the
// diagram of a DBM and zone extraction, federation round trips, constructors and the path store.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cdd_test_util.h"
#include "zones/cdd_internal.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::INF;

namespace {

using CddOps = CddKernelTest;

Matrix zoneOf(uint32_t n, const std::vector<std::tuple<uint32_t, uint32_t, rawbound_t>>& constraints) {
    // A constraint (i, j, b) bounds x_i - x_j by b. Taking the minimum means that a constraint can
    // only tighten the matrix, and the closing step then derives the implied bounds and must find
    // the zone non-empty.
    Matrix m = universeMatrix(n);
    for (const auto& [i, j, b] : constraints) m[i * n + j] = std::min(m[i * n + j], b);
    EXPECT_TRUE(naiveClose(m, n));
    return m;
}

TEST_F(CddOps, ApplyTerminalCases) {
    cddAddClocks(3);
    Ref a = cddOfDbms({zoneOf(3, {{1, 0, boundLE(3)}, {2, 1, boundLT(1)}})}, 3);
    // The last argument selects the operation: 0 is conjunction and 1 is exclusive or. The results
    // are compared as references, not as sets, so these cases must give back exactly the operand,
    // its complement or a terminal.
    EXPECT_EQ(cddCombine(a, a, 1), cddFalse());
    EXPECT_EQ(cddCombine(a, cddNegate(a), 0), cddFalse());
    EXPECT_EQ(cddCombine(a, cddTrue(), 0), cddref_t(a));
    EXPECT_EQ(cddCombine(a, cddNegate(a), 1), cddTrue());
    EXPECT_EQ(cddCombine(cddFalse(), a, 1), cddref_t(a));
    EXPECT_EQ(cddCombine(cddTrue(), a, 1), cddNegate(a));
    EXPECT_EQ(cddOr(a, cddFalse()), cddref_t(a));
}

TEST_F(CddOps, ReductionDropsInfeasiblePaths) {
    cddAddClocks(3);
    // x_1 <= 3 and x_1 > 5 on one level is FALSE at once.
    Ref low = cddConstraint(1, 0, boundLE(3));
    // A lower bound is written with the reference clock first: 0 - x_1 < -5 means x_1 > 5.
    Ref high = cddConstraint(0, 1, boundLT(-5));
    EXPECT_EQ(cddAnd(low, high), cddFalse());
    // x_1 <= 3, x_2 > 5, x_2 - x_1 <= 1: the only path to TRUE is infeasible.
    Ref y = cddConstraint(0, 2, boundLT(-5));
    Ref diag = cddConstraint(2, 1, boundLE(1));
    Ref ly = cddAnd(low, y);
    Ref all = cddAnd(ly, diag);
    // The conjunction does not compare bounds across levels, so the diagram still has a path to
    // TRUE although its set is empty: x_2 <= x_1 + 1 <= 4 contradicts x_2 > 5. A result other than
    // FALSE therefore does not prove a non-empty set until it has been reduced.
    EXPECT_NE(cddref_t(all), cddFalse());
    EXPECT_EQ(cddDropInfeasible(all), cddFalse());
    // A feasible diagram keeps its node when nothing changes.
    Ref box = cddAnd(low, diag);
    EXPECT_EQ(cddDropInfeasible(box), cddref_t(box));
}

TEST_F(CddOps, DiagramOfOneDbmAndItsExtraction) {
    cddAddClocks(2);
    // The zone is 1 <= x_1 <= 3, so its diagram needs three intervals: below, inside and above.
    const Matrix m = zoneOf(2, {{1, 0, boundLE(3)}, {0, 1, boundLE(-1)}});
    Ref d = cddFromDbmMatrix(m.data(), 2);
    ASSERT_EQ(cddChildCount(d), 3);
    // Bit 0 of a reference marks the complement. It is clear here because the first child is
    // FALSE, so the children can be read as stored.
    EXPECT_EQ(d & 1, 0u);
    const cddrecord_t* r = cddRecordsOf(d);
    EXPECT_EQ(r[0].child, cddFalse());
    // Records hold upper ends only. The lower bound x_1 >= 1 appears as its complement x_1 < 1,
    // which ends the interval before it.
    EXPECT_EQ(r[0].bound, boundLT(1));
    EXPECT_EQ(r[1].child, cddTrue());
    EXPECT_EQ(r[1].bound, boundLE(3));
    EXPECT_EQ(r[2].child, cddFalse());
    EXPECT_EQ(r[2].bound, INF);
    Matrix out(4);
    // Extraction writes one zone into the matrix and returns what is left of the diagram. With a
    // single zone the rest is FALSE.
    Ref rest = cddExtractDbm(d, out.data(), 2);
    EXPECT_EQ(out, m);
    EXPECT_EQ(cddref_t(rest), cddFalse());

    // First interval leading to FALSE: the second is taken, with the complement of the first bound as its
    // lower end.
    const Matrix above = zoneOf(2, {{0, 1, boundLT(-2)}});
    Ref a = cddFromDbmMatrix(above.data(), 2);
    EXPECT_EQ(cddRecordsOf(a)[0].child, cddFalse());
    Ref none = cddExtractDbm(a, out.data(), 2);
    // The FALSE interval ends at x_1 <= 2, and the complement of that bound gives back 0 - x_1 <
    // -2.
    EXPECT_EQ(out, above);
    EXPECT_EQ(cddref_t(none), cddFalse());
}

// The dimension n includes the reference clock 0, so n = 2 has one real clock. Each operand is the
// union of its list of DBMs.
struct RandomPair {
    uint32_t n;
    int32_t maxConst;
    std::vector<Matrix> a, b;
};

// The fixed seed makes a failing case come back on the next run. The count is per dimension, so 25
// yields 50 pairs.
std::vector<RandomPair> randomPairs(uint32_t seed, int perDimension) {
    std::mt19937 rng(seed);
    std::vector<RandomPair> out;
    for (uint32_t n = 2; n <= 3; ++n) {
        std::uniform_int_distribution<size_t> count(1, 5);
        for (int k = 0; k < perDimension; ++k)
            out.push_back({n, 4, randomDbms(rng, n, 4, count(rng)), randomDbms(rng, n, 4, count(rng))});
    }
    return out;
}

TEST_F(CddOps, ApplyAndNegationMatchOracle) {
    using Expect = std::function<bool(bool, bool)>;
    // Each diagram operation is paired with the truth function it must follow at every point
    // tested. The negation entry ignores its second operand.
    struct Case {
        const char* name;
        std::function<cddref_t(cddref_t, cddref_t)> op;
        Expect expected;
    };
    const std::vector<Case> cases = {
        {"and", [](cddref_t a, cddref_t b) { return cddAnd(a, b); }, [](bool x, bool y) { return x && y; }},
        {"or", [](cddref_t a, cddref_t b) { return cddOr(a, b); }, [](bool x, bool y) { return x || y; }},
        {"xor", [](cddref_t a, cddref_t b) { return cddXor(a, b); }, [](bool x, bool y) { return x != y; }},
        {"minus", [](cddref_t a, cddref_t b) { return cddMinus(a, b); },
         [](bool x, bool y) { return x && !y; }},
        {"not", [](cddref_t a, cddref_t) { return cddNegate(a); }, [](bool x, bool) { return !x; }},
        {"combineReduce", [](cddref_t a, cddref_t b) { return cddCombineReduce(a, b, 0); },
         [](bool x, bool y) { return x && y; }},
        {"combineReduce xor", [](cddref_t a, cddref_t b) { return cddCombineReduce(a, b, 1); },
         [](bool x, bool y) { return x != y; }},
    };
    for (const RandomPair& in : randomPairs(11, 25)) {
        ensureClocks(in.n);
        Ref a = cddOfDbms(in.a, in.n), b = cddOfDbms(in.b, in.n);
        for (const Case& c : cases) {
            Ref r = c.op(a, b);
            const auto diff = cddSetDifference(r, in.n, in.maxConst, [&](const ScaledPoint& p) {
                // Points are scaled by n: coordinate p stands for the value p / n. The fractions
                // between integers are what tell a strict bound from a non-strict one.
                const int64_t s = in.n;
                return c.expected(setContainsScaled(in.a, in.n, p, s), setContainsScaled(in.b, in.n, p, s));
            });
            // The message is only evaluated when the check fails, so diff is never dereferenced
            // while empty.
            EXPECT_FALSE(diff) << c.name << " n=" << in.n << ": " << *diff;
        }
    }
}

TEST_F(CddOps, ReducedDiagramsAreFalseExactlyWhenEmpty) {
    for (const RandomPair& in : randomPairs(12, 30)) {
        ensureClocks(in.n);
        Ref a = cddOfDbms(in.a, in.n), b = cddOfDbms(in.b, in.n);
        Ref meet = cddAnd(a, b);
        Ref reduced = cddDropInfeasible(meet);
        Ref fused = cddCombineReduce(a, b, 0);
        const fed_t fa = fedOf(in.a, in.n), fb = fedOf(in.b, in.n);
        // The federations decide emptiness without the kernel and serve as the reference for both
        // ways of reducing.
        const bool empty = !fa.intersects(fb);
        // Reducing afterwards and reducing during the conjunction must both reach the FALSE
        // terminal itself, so that emptiness can be tested by comparing references.
        EXPECT_EQ(reduced == cddFalse(), empty);
        EXPECT_EQ(fused == cddFalse(), empty);
        EXPECT_TRUE(sameSet(reduced, meet));
        EXPECT_TRUE(sameSet(fused, meet));
        // A reduced diagram is its own reduction.
        EXPECT_EQ(cddDropInfeasible(reduced), cddref_t(reduced));
    }
}

TEST_F(CddOps, FederationRoundTrips) {
    for (const RandomPair& in : randomPairs(13, 30)) {
        // The federation takes its dimension from the number of clocks in the kernel, so each case
        // starts a new kernel with exactly n clocks. The references of the previous round have
        // gone out of scope by then.
        cddShutdown();
        ASSERT_EQ(cddInitialize(64, 1000, 1000), 0);
        cddAddClocks(int32_t(in.n));
        const fed_t original = fedOf(in.a, in.n);
        Ref d = cddOfFed(original);
        // The conversion uses up the diagram behind the location it is given and leaves FALSE
        // there. It works on a second reference so that d can still be compared at the end.
        Ref consumed = d;
        fed_t back;
        cddToFederation(back, consumed.location());
        EXPECT_EQ(cddref_t(consumed), cddFalse());
        EXPECT_EQ(back.getDimension(), in.n);
        EXPECT_EQ(back.exactRelation(original), dbm::EQUAL);
        EXPECT_FALSE(brokenInvariant(back));
        // The inner loop starts behind x, so each pair of zones is looked at once. No two zones of
        // the result may overlap.
        for (const dbm::fedlink_t* x = back.first(); x; x = x->next)
            for (const dbm::fedlink_t* y = x->next; y; y = y->next) EXPECT_FALSE(x->dbm.intersects(y->dbm));
        Ref again = cddOfFed(back);
        EXPECT_TRUE(sameSet(again, d));
    }
}

TEST_F(CddOps, ConversionOfFalseTrueAndNegativeRegions) {
    cddAddClocks(3);
    fed_t f;
    Ref none = cddFalse();
    cddToFederation(f, none.location());
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 3u);
    // TRUE includes valuations with negative clocks; only the non-negative ones come out.
    Ref all = cddTrue();
    cddToFederation(f, all.location());
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(dbm::isInitDbm(f.first()->dbm.matrix(), 3));
    // x_1 < 0 has no zone at all.
    Ref negative = cddConstraint(1, 0, boundLT(0));
    cddToFederation(f, negative.location());
    EXPECT_TRUE(f.isEmpty());
    // A DBM over clocks the kernel lacks is refused rather than cut down.
    const Matrix wide = universeMatrix(4);
    EXPECT_THROW(cddFromDbmMatrix(wide.data(), 4), std::out_of_range);
    // Three clocks are numbered 0 to 2, so clock 3 is refused here as well.
    EXPECT_THROW(cddConstraint(3, 0, boundLE(1)), std::out_of_range);
}

TEST_F(CddOps, ConstructorsInEitherClockOrder) {
    cddAddClocks(3);
    struct Case {
        cddref_t (*make)();
        // The arguments are three times the clock values, so a bound of 1 appears as 3 and x_1 >=
        // 2 as a >= 6.
        std::function<bool(int64_t x1, int64_t x2)> expected; // scaled by 3
    };
    // An interval lies above its first bound, so boundLT(-1) lets -1 in while boundLE(0) keeps 0
    // out, and equal bounds leave nothing. Levels exist only for pairs with i > j, so calls such
    // as (1, 2) need their bounds mirrored. CDD_MINUS_INF as a lower end sets no limit, but as an
    // upper bound it admits no value.
    const std::vector<Case> cases = {
        {[] { return cddConstraint(2, 1, boundLT(1)); }, [](int64_t a, int64_t b) { return b - a < 3; }},
        {[] { return cddConstraint(1, 2, boundLT(1)); }, [](int64_t a, int64_t b) { return a - b < 3; }},
        {[] { return cddConstraint(0, 1, boundLE(-2)); }, [](int64_t a, int64_t) { return a >= 6; }},
        {[] { return cddClockInterval(1, 2, boundLT(-1), boundLE(2)); },
         [](int64_t a, int64_t b) { return a - b >= -3 && a - b <= 6; }},
        {[] { return cddClockInterval(2, 1, boundLE(0), INF); },
         [](int64_t a, int64_t b) { return b - a > 0; }},
        {[] { return cddClockInterval(1, 2, CDD_MINUS_INF, boundLT(2)); },
         [](int64_t a, int64_t b) { return a - b < 6; }},
        {[] { return cddClockInterval(1, 0, boundLE(3), boundLE(3)); },
         [](int64_t, int64_t) { return false; }},
        {[] { return cddUpperBound(0, INF); }, [](int64_t, int64_t) { return true; }},
        {[] { return cddUpperBound(0, CDD_MINUS_INF); }, [](int64_t, int64_t) { return false; }},
        {[] { return cddConstraint(1, 2, INF); }, [](int64_t, int64_t) { return true; }},
        {[] { return cddConstraint(2, 0, CDD_MINUS_INF); }, [](int64_t, int64_t) { return false; }},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        Ref r = cases[k].make();
        const auto diff =
            cddSetDifference(r, 3, 4, [&](const ScaledPoint& p) { return cases[k].expected(p[1], p[2]); });
        EXPECT_FALSE(diff) << "case " << k << ": " << *diff;
    }
}

TEST_F(CddOps, ExtraTerminalsLabelLeaves) {
    cddAddClocks(2);
    cddAddExtraTerminals(2);
    Ref low = cddConstraint(1, 0, boundLE(3));
    Ref labelled = cddAndExtraTerminal(low, 1);
    // The label counts as true, so x_1 = 2 is still contained.
    EXPECT_EQ(cddContainsScaled(labelled, {0, 2}, 1), true);
    // The first child of x_1 <= 3 is the true side, so the reference carries the complement bit
    // and the child is stored flipped. Combining it with that bit gives the leaf actually reached.
    Ref leaf = cddRecordsOf(labelled)[0].child ^ (labelled & 1);
    EXPECT_EQ(cddref_t(leaf), cddExtraTerminal(1));
    testing::internal::CaptureStderr();
    const cddref_t r = cddAnd(cddExtraTerminal(0), cddExtraTerminal(1));
    const cddref_t x = cddXor(cddExtraTerminal(0), cddExtraTerminal(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Diagram is wrong: 'and' between extra terminal nodes.\n"
              "Diagram is wrong: 'xor' between extra terminal nodes.\n");
    // Two different labels have no meaningful combination. After the message the kernel returns
    // the smaller reference, for both operations.
    EXPECT_EQ(r, std::min(cddExtraTerminal(0), cddExtraTerminal(1)));
    EXPECT_EQ(x, r);
}

TEST_F(CddOps, PathStoreFindsNegativeCycles) {
    cddpathstore_t s;
    cddPathStoreInit(&s, 4);
    struct Step {
        uint32_t i, j;
        rawbound_t b;
        bool consistent; // after the push; inconsistent pushes are popped again
    };
    // A push is inconsistent when it closes a cycle whose sum is below zero. With x3 <= x2 the
    // cycle through x2, x1 and 0 sums to 0 + 0 + 5 - 6 = -1. With x3 - x2 <= 1 it sums to exactly
    // 0 with no strict bound, which is allowed, while 1 and < -1 sum to < 0, which is not.
    const std::vector<Step> steps = {
        {1, 2, boundLE(0), true},   {2, 1, boundLE(0), true},   // x1 = x2
        {1, 2, boundLT(0), false},                              // x1 < x2 contradicts
        {1, 0, boundLE(5), true},   {0, 3, boundLE(-6), true},  // x1 <= 5, x3 >= 6
        {3, 2, boundLE(0), false},                              // x3 <= x2 = x1 <= 5
        {3, 2, boundLE(1), true},   {2, 3, boundLT(-1), false}, // x3 - x2 <= 1 and x2 - x3 < -1
        {0, 3, boundLE(-7), false},
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        cddPathStorePush(&s, steps[k].i, steps[k].j, steps[k].b);
        EXPECT_EQ(cddPathStoreConsistent(&s), steps[k].consistent ? 1 : 0) << "step " << k;
        // The pop names the first clock of the push it undoes. Without it the negative cycle would
        // stay in the store and spoil the checks that follow.
        if (!steps[k].consistent) cddPathStorePop(&s, steps[k].i);
    }
    EXPECT_EQ(cddPathStoreConsistent(&s), 1);
    cddPathStoreFree(&s);
}

TEST_F(CddOps, ManyClocksWithATinyWorkStack) {
    cddShutdown();
    ASSERT_EQ(cddInitialize(4, 1000, 16), 0);
    const uint32_t n = 13;
    // 13 clocks give 13 * 12 / 2 = 78 levels, so the recursion can go deep while the work stack
    // starts very small.
    cddAddClocks(int32_t(n));
    std::mt19937 rng(5);
    const std::vector<Matrix> a = randomDbms(rng, n, 6, 6), b = randomDbms(rng, n, 6, 6);
    testing::internal::CaptureStderr();
    Ref da = cddOfDbms(a, n), db = cddOfDbms(b, n);
    Ref both = cddOr(da, db), meet = cddAnd(da, db);
    // Coordinates are scaled by 13 and reach the value 8, beyond the largest constant 6. A full
    // grid over twelve clocks would be far too large, so points are drawn at random.
    std::uniform_int_distribution<int64_t> coord(0, 8 * int64_t(n));
    for (int t = 0; t < 3000; ++t) {
        ScaledPoint p(n, 0);
        for (uint32_t c = 1; c < n; ++c) p[c] = coord(rng);
        const bool inA = setContainsScaled(a, n, p, n), inB = setContainsScaled(b, n, p, n);
        EXPECT_EQ(cddContainsScaled(both, p, n), inA || inB);
        EXPECT_EQ(cddContainsScaled(meet, p, n), inA && inB);
    }
    fed_t back;
    // The conversion consumes its argument, so it gets a reference of its own.
    Ref copy = both;
    cddToFederation(back, copy.location());
    EXPECT_EQ(back.exactRelation(fedOf(a, n).uniteWith(fedOf(b, n))), dbm::EQUAL);
    // Collections run on the way (and report by default); no kernel error does.
    const std::string err = testing::internal::GetCapturedStderr();
    // Finding the first report shows that the node pool was small enough to force a collection
    // while the operations ran.
    EXPECT_NE(err.find("Garbage collection #1: "), std::string::npos);
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

} // namespace
