// Federation set semantics against the grid oracle: random federations of 1-3 clocks, 1-6 DBMs, small
// constants. Every operation must denote exactly the expected set and keep the list well formed.
#include <gtest/gtest.h>

#include "test_fed_util.h"
#include "zones/fed.h"

using namespace kavrel::test;
using dbm::fed_t;

namespace {

struct Inputs {
    uint32_t n;
    int32_t maxConst;
    // Each list is asked for one to six DBMs, so the tests use a[0], b[0] and first() without
    // checking for an empty federation.
    std::vector<Matrix> a, b;
};

// Random cases per dimension; three clocks use smaller constants to keep the grid small.
std::vector<Inputs> randomInputs(uint32_t seed, int perDimension) {
    // A fixed seed repeats the same inputs on each run, though uniform_int_distribution may give
    // other numbers with another standard library.
    std::mt19937 rng(seed);
    std::vector<Inputs> out;
    for (uint32_t n = 2; n <= 4; ++n) {
        const int32_t maxConst = n == 4 ? 2 : 5;
        std::uniform_int_distribution<size_t> count(1, 6);
        for (int k = 0; k < perDimension; ++k)
            out.push_back({n, maxConst, randomDbms(rng, n, maxConst, count(rng)),
                           randomDbms(rng, n, maxConst, count(rng))});
    }
    return out;
}

using Membership = std::function<bool(bool inA, bool inB)>;

// Pairs an operation with its pointwise meaning. apply changes or replaces a; expected then says
// for each grid point, from membership in the input matrices alone, whether the result must
// contain it.
struct BinaryCase {
    const char* name;
    std::function<void(fed_t& a, const fed_t& b, const Inputs& in)> apply;
    // Whether b is only its first DBM for this operation.
    bool firstOfB;
    // Null for the operations that build a new federation A0 - B0 instead of combining the whole
    // of a with b.
    Membership expected;
};

TEST(FedSets, BinaryOperationsMatchOracle) {
    const std::vector<BinaryCase> cases = {
        {"uniteWith", [](fed_t& a, const fed_t& b, const Inputs&) { a.uniteWith(b); }, false,
         [](bool x, bool y) { return x || y; }},
        {"uniteWithDbm", [](fed_t& a, const fed_t& b, const Inputs&) { a.uniteWithDbm(b.first()->dbm); },
         true, [](bool x, bool y) { return x || y; }},
        {"uniteWithMatrix",
         [](fed_t& a, const fed_t&, const Inputs& in) { a.uniteWithMatrix(in.b[0].data()); }, true,
         [](bool x, bool y) { return x || y; }},
        {"intersectWith", [](fed_t& a, const fed_t& b, const Inputs&) { a.intersectWith(b); }, false,
         [](bool x, bool y) { return x && y; }},
        {"intersectWithDbm",
         [](fed_t& a, const fed_t& b, const Inputs&) { a.intersectWithDbm(b.first()->dbm); }, true,
         [](bool x, bool y) { return x && y; }},
        {"intersectWithMatrix",
         [](fed_t& a, const fed_t&, const Inputs& in) { a.intersectWithMatrix(in.b[0].data()); }, true,
         [](bool x, bool y) { return x && y; }},
        {"subtract", [](fed_t& a, const fed_t& b, const Inputs&) { a.subtract(b); }, false,
         [](bool x, bool y) { return x && !y; }},
        {"subtractDbm", [](fed_t& a, const fed_t& b, const Inputs&) { a.subtractDbm(b.first()->dbm); }, true,
         [](bool x, bool y) { return x && !y; }},
        {"subtractMatrix", [](fed_t& a, const fed_t&, const Inputs& in) { a.subtractMatrix(in.b[0].data()); },
         true, [](bool x, bool y) { return x && !y; }},
        {"differenceOfMatrices",
         [](fed_t& a, const fed_t&, const Inputs& in) {
             // Overwrites the a that was passed in, so the loop below can check it like the result
             // of an in-place operation.
             a = fed_t::differenceOfMatrices(in.a[0].data(), in.b[0].data(), in.n);
         },
         true, nullptr},
        {"differenceOfDbms",
         [](fed_t& a, const fed_t& b, const Inputs&) {
             // Counts on fedOf keeping the order of the list: the oracle uses in.a[0] and in.b[0],
             // so first() has to be that same DBM.
             a = fed_t::differenceOfDbms(a.first()->dbm, b.first()->dbm);
         },
         true, nullptr},
        {"differenceOfDbmAndMatrix",
         [](fed_t& a, const fed_t&, const Inputs& in) {
             a = fed_t::differenceOfDbmAndMatrix(a.first()->dbm, in.b[0].data());
         },
         true, nullptr},
    };
    for (const Inputs& in : randomInputs(11, 12)) {
        for (const BinaryCase& c : cases) {
            fed_t a = fedOf(in.a, in.n);
            const fed_t b = fedOf(in.b, in.n);
            const fed_t aCopy = a; // a shared body must not be changed for its other holder
            c.apply(a, b, in);
            // Only the matrices that apply really used may count on the right-hand side; with all
            // of in.b, the oracle would demand points added or removed that a first-DBM form never
            // touches.
            const std::vector<Matrix> bSet = c.firstOfB ? std::vector<Matrix>{in.b[0]} : in.b;
            // The constructor forms take a's first DBM and b's first DBM: A0 - B0.
            const bool fromFirst = c.expected == nullptr;
            const std::vector<Matrix> aSet = fromFirst ? std::vector<Matrix>{in.a[0]} : in.a;
            auto expected = [&](const ScaledPoint& p) {
                // Points carry coordinates multiplied by n, so fractions can be tested in
                // integers: with n = 3, coordinate 4 stands for 4/3. Only such points tell x < 2
                // from x <= 1.
                const int64_t scale = in.n;
                const bool inA = setContainsScaled(aSet, in.n, p, scale);
                const bool inB = setContainsScaled(bSet, in.n, p, scale);
                return fromFirst ? (inA && !inB) : c.expected(inA, inB);
            };
            const auto broken = brokenInvariant(a);
            ASSERT_FALSE(broken) << c.name << ": " << *broken;
            const auto diff = fedSetDifference(a, in.n, in.maxConst, expected);
            ASSERT_FALSE(diff) << c.name << " dim " << in.n << ": " << *diff;
            // aCopy was taken from a before apply, so a write into a shared body without copying
            // it first would show up here as a changed set.
            const auto unchanged = fedSetDifference(aCopy, in.n, in.maxConst, [&](const ScaledPoint& p) {
                return setContainsScaled(in.a, in.n, p, in.n);
            });
            ASSERT_FALSE(unchanged) << c.name << " changed the other holder: " << *unchanged;
        }
    }
}

TEST(FedSets, InclusionAndRelationMatchOracle) {
    for (const Inputs& in : randomInputs(23, 12)) {
        const fed_t a = fedOf(in.a, in.n);
        // b is sometimes a superset of a, so that inclusion holds in a fair share of cases.
        std::vector<Matrix> bDbms = in.b;
        if (in.b.size() % 2 == 0) bDbms.insert(bDbms.end(), in.a.begin(), in.a.end());
        const fed_t b = fedOf(bDbms, in.n);
        // Both inclusions start as true and a single point refutes one: a point only in a refutes
        // a in b, and the other way round.
        bool aInB = true, bInA = true;
        Grid(in.n, in.maxConst).forEach([&](const ScaledPoint& p) {
            const bool x = setContainsScaled(in.a, in.n, p, in.n),
                       y = setContainsScaled(bDbms, in.n, p, in.n);
            if (x && !y) aInB = false;
            if (y && !x) bInA = false;
            // Returning false ends the walk; once both inclusions are refuted, no further point
            // can matter.
            return aInB || bInA;
        });
        EXPECT_EQ(a.isSubsetOf(b), aInB);
        EXPECT_EQ(b.isSubsetOf(a), bInA);
        // SUBSET and SUPERSET are separate bits: both together mean equality, and neither means
        // that the sets are incomparable.
        EXPECT_EQ(a.exactRelation(b), (aInB ? dbm::SUBSET : 0u) | (bInA ? dbm::SUPERSET : 0u));
        // A federation made of the one DBM gives the reference value through isSubsetOf, which the
        // grid has just checked. The DBM may be covered by several DBMs of b together without
        // lying inside a single one.
        EXPECT_EQ(dbm::isIncludedInFederation(a.first()->dbm, b), fed_t(a.first()->dbm).isSubsetOf(b));
        EXPECT_EQ(b.containsMatrix(in.a[0].data(), in.n), fed_t(a.first()->dbm).isSubsetOf(b));
    }
}

// Reductions never change the set.
TEST(FedSets, ReductionsKeepTheSet) {
    struct Case {
        const char* name;
        std::function<void(fed_t&)> apply;
    };
    const std::vector<Case> cases = {
        {"mergeByHull level 0", [](fed_t& f) { f.mergeByHull(0, 0); }},
        {"mergeByHull level 1", [](fed_t& f) { f.mergeByHull(0, 1); }},
        {"mergeByHull level 2", [](fed_t& f) { f.mergeByHull(0, 2); }},
        {"mergeByHull level 0 without heuristic",
         [](fed_t& f) {
             // This switch is not part of f and stays in force for later merges, so it has to be
             // set back to true or the following cases would run without the heuristic.
             dbm::setHullMergeHeuristic(false);
             f.mergeByHull(0, 0);
             dbm::setHullMergeHeuristic(true);
         }},
        {"removeRedundant", [](fed_t& f) { f.removeRedundant(); }},
        {"reduceByHullComplement", [](fed_t& f) { f.reduceByHullComplement(); }},
        {"mergeByGrowingHull", [](fed_t& f) { f.mergeByGrowingHull(); }},
        {"reduceByTouchingGroups", [](fed_t& f) { f.reduceByTouchingGroups(); }},
        {"removeIncluded", [](fed_t& f) { f.makeWritable()->removeIncluded(f.getDimension()); }},
    };
    for (const Inputs& in : randomInputs(37, 14)) {
        // Overlapping and adjacent DBMs make the reductions work: add the pieces of a − b and a ∩ b.
        fed_t source = fedOf(in.a, in.n);
        fed_t pieces = source;
        pieces.subtract(fedOf(in.b, in.n));
        fed_t common = source;
        common.intersectWith(fedOf(in.b, in.n));
        // The pieces added below all lie inside a, so the list still describes exactly the set of
        // in.a, only with more DBMs.
        std::vector<Matrix> all = in.a;
        for (const fed_t* f : {&pieces, &common})
            for (const dbm::fedlink_t* l = f->first(); l; l = l->next)
                all.emplace_back(dbm::fedimpl::mat(l->dbm), dbm::fedimpl::mat(l->dbm) + in.n * in.n);
        for (const Case& c : cases) {
            fed_t f = fedOf(all, in.n);
            const uint64_t before = f.size();
            c.apply(f);
            // A reduction may leave the list as it was, but it may not make it longer.
            EXPECT_LE(f.size(), before) << c.name;
            const auto broken = brokenInvariant(f);
            ASSERT_FALSE(broken) << c.name << ": " << *broken;
            const auto diff = fedSetDifference(f, in.n, in.maxConst, [&](const ScaledPoint& p) {
                return setContainsScaled(all, in.n, p, in.n);
            });
            ASSERT_FALSE(diff) << c.name << " dim " << in.n << ": " << *diff;
        }
    }
}

// Zone operations lifted to federations act DBM by DBM.
TEST(FedSets, LiftedZoneOperationsActOnEveryDbm) {
    struct Case {
        const char* name;
        std::function<void(fed_t&)> onFed;
        std::function<bool(Matrix&, uint32_t)> onMatrix; // false: the DBM is gone
    };
    // A bit set over the clocks in which only bit 1 is set, so clock 1 is the stopped one.
    const uint32_t stopped[1] = {1u << 1};
    // Matrix operations that cannot empty a zone report true through the comma operator. The
    // constraining ones, strictLower and raiseUpperBounds pass on their own result, so that a DBM
    // which becomes empty is left out of the expected list.
    const std::vector<Case> cases = {
        {"future", [](fed_t& f) { f.future(); },
         [](Matrix& m, uint32_t n) { return dbm::futureDbm(m.data(), n), true; }},
        {"futureWithStopped", [&](fed_t& f) { f.futureWithStopped(stopped); },
         [&](Matrix& m, uint32_t n) { return dbm::futureWithStoppedDbm(m.data(), n, stopped), true; }},
        {"past", [](fed_t& f) { f.past(); },
         [](Matrix& m, uint32_t n) { return dbm::pastDbmFrom(m.data(), n, 1), true; }},
        {"pastWithStopped", [&](fed_t& f) { f.pastWithStopped(stopped); },
         [&](Matrix& m, uint32_t n) { return dbm::pastWithStoppedDbm(m.data(), n, stopped), true; }},
        {"assignClockValue", [](fed_t& f) { f.assignClockValue(1, 2); },
         [](Matrix& m, uint32_t n) { return dbm::assignClockValueDbm(m.data(), n, 1, 2), true; }},
        {"assignClockPlus", [](fed_t& f) { f.assignClockPlus(1, f.getDimension() - 1, 1); },
         [](Matrix& m, uint32_t n) { return dbm::assignClockPlusDbm(m.data(), n, 1, n - 1, 1), true; }},
        {"freeUpper", [](fed_t& f) { f.freeUpper(1); },
         [](Matrix& m, uint32_t n) { return dbm::freeUpperDbm(m.data(), n, 1), true; }},
        {"freeAllLower", [](fed_t& f) { f.freeAllLower(); },
         [](Matrix& m, uint32_t n) { return dbm::freeAllLowerDbm(m.data(), n), true; }},
        {"unconstrainClock", [](fed_t& f) { f.unconstrainClock(1); },
         [](Matrix& m, uint32_t n) { return dbm::unconstrainClockDbm(m.data(), n, 1), true; }},
        {"constrainDiff", [](fed_t& f) { f.constrainDiff(1, 0, dbm::boundLT(2)); },
         [](Matrix& m, uint32_t n) { return naiveConstrain(m, n, 1, 0, dbm::boundLT(2)); }},
        {"constrainClockEquals", [](fed_t& f) { f.constrainClockEquals(1, 1); },
         [](Matrix& m, uint32_t n) { return dbm::constrainClockEqualsDbm(m.data(), n, 1, 1); }},
        {"strictLower", [](fed_t& f) { f.strictLower(); },
         [](Matrix& m, uint32_t n) { return dbm::strictLowerDbm(m.data(), n); }},
        {"raiseUpperBounds", [](fed_t& f) { f.raiseUpperBounds(); },
         [](Matrix& m, uint32_t n) {
             // Each finite upper bound becomes the strict bound at the next integer: raw 10 (x <
             // 5) and raw 11 (x <= 5) both give 11 + 1 = 12, which is x < 6 for the second and
             // also for the first.
             for (uint32_t i = 1; i < n; ++i)
                 if (m[i * n] < dbm::INF) m[i * n] = (m[i * n] | 1) + 1;
             // Raising cells one by one can leave some looser than the other bounds imply, so the
             // matrix has to be closed again.
             return dbm::closeDbm(m.data(), n);
         }},
    };
    for (const Inputs& in : randomInputs(41, 6)) {
        for (const Case& c : cases) {
            fed_t f = fedOf(in.a, in.n);
            c.onFed(f);
            // Each input DBM is copied first, since onMatrix writes in place and the next case
            // needs in.a unchanged.
            std::vector<Matrix> expected;
            for (Matrix m : in.a)
                if (c.onMatrix(m, in.n)) expected.push_back(m);
            const auto broken = brokenInvariant(f);
            ASSERT_FALSE(broken) << c.name << ": " << *broken;
            // The sizes must match too: the federation may neither merge results nor keep a DBM
            // that became empty.
            ASSERT_EQ(f.size(), expected.size()) << c.name;
            // The grid reaches one further than the inputs, because raising x <= maxConst gives x
            // < maxConst + 1 and assignClockPlus adds 1 as well.
            const auto diff = fedSetDifference(f, in.n, in.maxConst + 1, [&](const ScaledPoint& p) {
                return setContainsScaled(expected, in.n, p, in.n);
            });
            ASSERT_FALSE(diff) << c.name << " dim " << in.n << ": " << *diff;
        }
    }
}

// The lower boundary is the set of points on a non-strict lower face of some DBM that lie in no DBM's
// lower-strict interior; extrapolation with diagonals keeps each DBM on one side of every constraint.
TEST(FedSets, BoundariesAndDiagonalExtrapolation) {
    for (const Inputs& in : randomInputs(53, 8)) {
        const fed_t source = fedOf(in.a, in.n);
        const fed_t lower = fed_t::lowerBoundary(source);
        const fed_t upper = fed_t::upperBoundary(source);
        for (const fed_t* f : {&lower, &upper}) ASSERT_FALSE(brokenInvariant(*f));
        auto onFace = [&](const ScaledPoint& p, bool up) {
            bool face = false, interior = false;
            for (const Matrix& m : in.a) {
                if (!containsScaled(m.data(), in.n, p, in.n)) continue;
                for (uint32_t i = 1; i < in.n; ++i) {
                    // Column 0 holds the upper bounds of x_i and row 0 the bounds of -x_i, which
                    // is why a lower face is compared with -p[i]. With n = 3, x <= 2 is raw 5, 5
                    // >> 1 = 2, and the face lies at p[i] = 6; x >= 2 is raw -3, -3 >> 1 = -2, and
                    // -p[i] = -6 matches.
                    const dbm::rawbound_t b = up ? m[i * in.n] : m[i];
                    if (b < dbm::INF && dbm::isNonStrict(b) &&
                        (up ? p[i] == int64_t(b >> 1) * in.n : -p[i] == int64_t(b >> 1) * in.n))
                        face = true;
                }
                // The strict functions change their matrix, so they get a copy, and a false result
                // means no interior to test. With a single DBM this step is skipped and the face
                // alone decides.
                Matrix strict = m;
                if (in.a.size() > 1 &&
                    (up ? dbm::strictUpperDbm(strict.data(), in.n)
                        : dbm::strictLowerDbm(strict.data(), in.n)) &&
                    containsScaled(strict.data(), in.n, p, in.n))
                    interior = true;
            }
            // Decided only after the loop, since the interior of a later DBM can cancel a face
            // found earlier.
            return face && !interior;
        };
        auto diff = fedSetDifference(lower, in.n, in.maxConst,
                                     [&](const ScaledPoint& p) { return onFace(p, false); });
        ASSERT_FALSE(diff) << "lowerBoundary dim " << in.n << ": " << *diff;
        diff =
            fedSetDifference(upper, in.n, in.maxConst, [&](const ScaledPoint& p) { return onFace(p, true); });
        ASSERT_FALSE(diff) << "upperBoundary dim " << in.n << ": " << *diff;

        // In dimension 2 both indices of the first constraint are clock 1, so it reads x1 - x1 < 1
        // and holds trivially: raw 2 against the diagonal's raw 1.
        const std::vector<dbm::diffconstraint_t> diagonals = {{1, in.n - 1, dbm::boundLT(1)},
                                                              {in.n - 1, 0, dbm::boundLE(1)}};
        std::vector<int32_t> max(in.n, 1);
        max[0] = 0;
        fed_t f = source;
        f.extrapolateMaxWithDiagonals(diagonals.data(), diagonals.data() + diagonals.size(), max.data());
        ASSERT_FALSE(brokenInvariant(f));
        for (const dbm::fedlink_t* l = f.first(); l; l = l->next) {
            const dbm::rawbound_t* m = dbm::fedimpl::mat(l->dbm);
            // A DBM lies on one side if its own bound is at least as tight as c, or if its
            // opposite bound is at least as tight as the negation of c. That negation is 1 -
            // bound: < 1 (raw 2) turns into raw -1, <= -1 for the swapped difference, and <= 1
            // (raw 3) into raw -2, < -1.
            for (const auto& c : diagonals)
                EXPECT_TRUE(c.bound >= m[c.i * in.n + c.j] || 1 - c.bound >= m[c.j * in.n + c.i])
                    << "a DBM straddles x" << c.i << "-x" << c.j;
        }
        // Extrapolation only adds points.
        diff = fedSetDifference(source, in.n, in.maxConst, [&](const ScaledPoint& p) {
            // Compares source with the part of it that f still covers, so points that f has gained
            // do not count as errors.
            return setContainsScaled(in.a, in.n, p, in.n) && fedContainsScaled(f, p, in.n);
        });
        ASSERT_FALSE(diff) << "extrapolateMaxWithDiagonals lost " << *diff;
    }
}

} // namespace

// Two zones whose pairwise opposite bounds agree but whose constraints chain into a contradiction:
// A = {x2 >= 3, x3 - x1 <= 0} and B = {x1 < 1, x2 - x3 <= 1} do not meet (x1 >= x3 >= x2 - 1 >= 2). Every
// intersection test answers exactly; a pair that meets still answers yes.
TEST(FedSets, IntersectionTestsAreExact) {
    using namespace dbm;
    const uint32_t n = 4;
    // Adds the constraints one at a time to the universe. The expectation makes sure that no zone
    // is empty by itself, as a disjoint answer would then prove nothing.
    auto zone = [&](std::vector<diffconstraint_t> cs) {
        Matrix m = universeMatrix(n);
        for (const diffconstraint_t& c : cs) EXPECT_TRUE(constrainDbm(m.data(), n, c.i, c.j, c.bound));
        return m;
    };
    const Matrix a = zone({{0, 2, boundLE(-3)}, {3, 1, boundLE(0)}});
    const Matrix b = zone({{1, 0, boundLT(1)}, {2, 3, boundLE(1)}});
    // Here x1 <= 2 replaces x1 < 1. The chain x1 >= x3 >= x2 - 1 >= 2 then leaves exactly one
    // common point, x1 = 2, x2 = 3, x3 = 2, so treating a single bound as strict would already
    // lose it.
    const Matrix meets = zone({{1, 0, boundLE(2)}, {2, 3, boundLE(1)}});
    struct Case {
        const char* name;
        std::function<bool(const Matrix&, const Matrix&)> test;
    };
    auto handle = [&](const Matrix& m) { return dbmref_t::fromMatrix(m.data(), n); };
    const std::vector<Case> cases = {
        {"dbmsIntersect",
         [&](const Matrix& x, const Matrix& y) { return dbmsIntersect(x.data(), y.data(), n); }},
        {"fed_t::intersects",
         [&](const Matrix& x, const Matrix& y) { return fed_t(handle(x)).intersects(fed_t(handle(y))); }},
        {"fed_t::intersectsDbm",
         [&](const Matrix& x, const Matrix& y) { return fed_t(handle(x)).intersectsDbm(handle(y)); }},
        {"fed_t::intersectsMatrix",
         [&](const Matrix& x, const Matrix& y) { return fed_t(handle(x)).intersectsMatrix(y.data(), n); }},
        {"dbmref_t::intersects",
         [&](const Matrix& x, const Matrix& y) { return handle(x).intersects(handle(y)); }},
        {"dbmref_t::intersectsMatrix",
         [&](const Matrix& x, const Matrix& y) { return handle(x).intersectsMatrix(y.data(), n); }},
        {"intersectsFederation",
         [&](const Matrix& x, const Matrix& y) {
             // Named so that the federation lives until the call returns, since only its body is
             // passed on.
             const fed_t f(handle(y));
             return intersectsFederation(handle(x), f.body());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both orders are tried, because several of these tests take different types on their two
        // sides and could go wrong in one direction only.
        EXPECT_FALSE(c.test(a, b));
        EXPECT_FALSE(c.test(b, a));
        EXPECT_TRUE(c.test(a, meets));
        EXPECT_TRUE(c.test(meets, a));
    }
    // The quick filter keeps its pairwise answer.
    EXPECT_TRUE(dbmsMayIntersect(a.data(), b.data(), n));
}
