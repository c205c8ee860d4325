// What the set oracle cannot see: list orders, sharing of bodies, which duplicate survives, the shape of
// subtraction results, hull-merging decisions and the hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <xxhash.h>

#include "test_fed_util.h"
#include "zones/fed.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::fedimpl::mat;

namespace {

// A zone of dimension n from constraints {i, j, raw bound}.
Matrix zone(uint32_t n, std::initializer_list<dbm::diffconstraint_t> constraints) {
    Matrix m = universeMatrix(n);
    for (const auto& c : constraints) naiveConstrain(m, n, c.i, c.j, c.bound);
    return m;
}

// x in [lo, hi] for one clock.
Matrix interval(int32_t lo, int32_t hi) {
    return zone(2, {{1, 0, boundLE(hi)}, {0, 1, boundLE(-lo)}});
}

// A box lo1 <= x <= hi1, lo2 <= y <= hi2.
Matrix box(int32_t lo1, int32_t hi1, int32_t lo2, int32_t hi2) {
    return zone(3,
                {{1, 0, boundLE(hi1)}, {0, 1, boundLE(-lo1)}, {2, 0, boundLE(hi2)}, {0, 2, boundLE(-lo2)}});
}

std::vector<uintptr_t> wordsOf(const fed_t& f) {
    std::vector<uintptr_t> out;
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next) out.push_back(l->dbm.word());
    return out;
}

TEST(FedStructure, CopyOnWriteReversesOnlyTheWriter) {
    fed_t a = fedOf({interval(0, 1), interval(3, 4), interval(6, 7)}, 2);
    const std::vector<uintptr_t> before = wordsOf(a);
    fed_t b = a;
    EXPECT_EQ(b.body(), a.body());
    b.makeWritable();
    EXPECT_NE(b.body(), a.body());
    EXPECT_EQ(wordsOf(a), before);
    EXPECT_EQ(wordsOf(b),
              std::vector<uintptr_t>(before.rbegin(), before.rend())); // bodies shared, order reversed
    // Operations that change nothing at all leave the body shared.
    fed_t c = a;
    c.assignClockFromClock(1, 1);
    c.shiftClock(1, 0);
    EXPECT_EQ(c.body(), a.body());
}

TEST(FedStructure, ListMovesKeepTheirOrders) {
    const Matrix m1 = interval(0, 0), m2 = interval(2, 2), m3 = interval(4, 4), m4 = interval(6, 6),
                 m5 = interval(8, 8);
    auto firstUppers = [](const fed_t& f) {
        std::vector<int32_t> out;
        for (const dbm::fedlink_t* l = f.first(); l; l = l->next) out.push_back(mat(l->dbm)[2] >> 1);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Matrix> self, other;
        std::function<void(fed_t&, fed_t&)> move;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"joinMoving, longer this: other first",
         {m1, m2, m3},
         {m4, m5},
         [](fed_t& a, fed_t& b) { a.joinMoving(b); },
         {6, 8, 0, 2, 4}},
        {"joinMoving, equal lengths: this first",
         {m1, m2},
         {m4, m5},
         [](fed_t& a, fed_t& b) { a.joinMoving(b); },
         {0, 2, 6, 8}},
        {"joinMoving, longer other: this first",
         {m1},
         {m4, m5},
         [](fed_t& a, fed_t& b) { a.joinMoving(b); },
         {0, 6, 8}},
        {"appendMoving", {m1, m2, m3}, {m4}, [](fed_t& a, fed_t& b) { a.appendMoving(b); }, {0, 2, 4, 6}},
        {"prependMoving", {m1}, {m4, m5}, [](fed_t& a, fed_t& b) { a.prependMoving(b); }, {6, 8, 0}},
        {"joinMovingReduced drops an equal DBM from this",
         {m1, m2, m3},
         {m2, m5},
         [](fed_t& a, fed_t& b) { a.joinMovingReduced(b); },
         {0, 4, 2, 8}},
    };
    for (const Case& c : cases) {
        fed_t a = fedOf(c.self, 2), b = fedOf(c.other, 2);
        c.move(a, b);
        EXPECT_EQ(firstUppers(a), c.expected) << c.name;
        EXPECT_TRUE(b.isEmpty()) << c.name;
        EXPECT_EQ(a.size(), c.expected.size()) << c.name;
    }
}

TEST(FedStructure, WhichDuplicateSurvives) {
    const Matrix small = interval(1, 2), big = interval(0, 5);
    // A DBM equal to one present replaces it, at the front.
    fed_t f = fedOf({interval(7, 8), small}, 2);
    const dbm::dbmref_t fresh = handleOf(small, 2);
    f.uniteWithDbm(fresh);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f.first()->dbm.word(), fresh.word());
    // A DBM strictly inside one present stays out.
    f.uniteWithDbm(handleOf(interval(7, 7), 2));
    EXPECT_EQ(f.size(), 2u);

    // removeIncluded keeps the earlier of two equal DBMs and drops included ones.
    fed_t g = fedOf({small, big, small}, 2);
    const uintptr_t bigWord = g.first()->next->dbm.word();
    g.makeWritable()->removeIncluded(2);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g.first()->dbm.word(), bigWord);
    fed_t equalPair = fedOf({small, small}, 2);
    const uintptr_t earlier = equalPair.first()->dbm.word();
    equalPair.makeWritable()->removeIncluded(2);
    ASSERT_EQ(equalPair.size(), 1u);
    EXPECT_EQ(equalPair.first()->dbm.word(), earlier);

    // removeMutuallyIncluded: an equal DBM leaves this list and stays in the other.
    fed_t self = fedOf({small, interval(9, 9)}, 2), other = fedOf({small}, 2);
    const uintptr_t otherWord = other.first()->dbm.word();
    self.makeWritable()->removeMutuallyIncluded(other.makeWritable());
    EXPECT_EQ(self.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other.first()->dbm.word(), otherWord);
}

TEST(FedStructure, IntersectionWithZoneInsideSharedDbmsGivesItOnce) {
    const Matrix z = interval(2, 3);
    const dbm::dbmref_t d1 = handleOf(interval(0, 5), 2), d2 = handleOf(interval(1, 6), 2);
    fed_t f(2);
    f.uniteWithDbm(d1);
    dbm::fedlink_t* link = dbm::allocFedLink(nullptr);
    link->dbm = d2;
    f.pushFrontLink(link); // both bodies are shared with d1 and d2
    f.makeWritable()->intersectMatrix(z.data(), 2);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.first()->dbm.equalsMatrix(z.data()));
}

TEST(FedStructure, SubtractionPiecesAreDisjointAndFew) {
    std::mt19937 rng(5);
    for (uint32_t n = 2; n <= 4; ++n) {
        for (int k = 0; k < 60; ++k) {
            const Matrix d = randomClosedDbm(rng, n, 4), c = randomClosedDbm(rng, n, 4);
            const dbm::dbmref_t cd = handleOf(c, n);
            uint32_t edges = 0;
            const uint32_t* graph = cd.body()->minimalGraphBits(&edges);
            dbm::fedlink_t* link = dbm::allocFedLink(nullptr);
            link->dbm = handleOf(d, n);
            const dbm::fedlist_t pieces = dbm::subtractFromLink(link, c.data(), n, graph, edges);
            EXPECT_LE(pieces.count, edges);
            std::vector<const dbm::rawbound_t*> ms;
            for (const dbm::fedlink_t* l = pieces.head; l; l = l->next) ms.push_back(mat(l->dbm));
            for (size_t i = 0; i < ms.size(); ++i)
                for (size_t j = i + 1; j < ms.size(); ++j) EXPECT_FALSE(dbm::dbmsIntersect(ms[i], ms[j], n));
            fed_t result(dbm::allocFed(n, pieces.count, pieces.head));
            const auto diff = fedSetDifference(result, n, 4, [&](const ScaledPoint& p) {
                return containsScaled(d.data(), n, p, n) && !containsScaled(c.data(), n, p, n);
            });
            ASSERT_FALSE(diff) << *diff;
        }
    }
}

TEST(FedStructure, SubtractionReusesTheElementWherePossible) {
    // One cutting edge: D itself is narrowed in place.
    fed_t f = fedOf({box(0, 4, 0, 4)}, 3);
    const uintptr_t word = f.first()->dbm.word();
    f.subtractDbm(handleOf(zone(3, {{1, 0, boundLE(2)}}), 3));
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f.first()->dbm.word(), word);
    EXPECT_EQ(mat(f.first()->dbm)[1], boundLT(-2)); // 2 < x
    // A disjoint subtrahend leaves the element untouched.
    fed_t g = fedOf({box(0, 1, 0, 1)}, 3);
    const uintptr_t gWord = g.first()->dbm.word();
    g.subtractMatrix(box(3, 4, 3, 4).data());
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g.first()->dbm.word(), gWord);
    // Subtracting a superset empties; subtracting from dimension 1 empties.
    g.subtractMatrix(box(0, 2, 0, 2).data());
    EXPECT_TRUE(g.isEmpty());
    // A zone held whole goes while the others keep what lies outside; a subtrahend holding every zone
    // empties.
    fed_t h = fedOf({box(0, 1, 0, 1), box(3, 6, 0, 1)}, 3);
    h.subtractDbm(handleOf(box(0, 4, 0, 2), 3));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h.first()->dbm.equalsMatrix(
        zone(3, {{1, 0, boundLE(6)}, {0, 1, boundLT(-4)}, {2, 0, boundLE(1)}, {0, 2, boundLE(0)}}).data()));
    h = fedOf({box(0, 1, 0, 1), box(3, 6, 0, 1)}, 3);
    h.subtractDbm(handleOf(box(0, 6, 0, 1), 3));
    EXPECT_TRUE(h.isEmpty());
    fed_t one(1);
    one.assignUniverse();
    fed_t otherOne(1);
    otherOne.assignUniverse();
    one.subtract(otherOne);
    EXPECT_TRUE(one.isEmpty());
}

TEST(FedStructure, HullMergeDecisions) {
    struct Case {
        const char* name;
        uint32_t n;
        std::vector<Matrix> dbms;
        uint64_t skip;
        int level;
        uint64_t expected;
    };
    // Boxes of dimension 4: p and q agree on z only (one shared row), and their hull minus both is covered
    // by r, which no level merges pairwise with p or q.
    auto cube = [](int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) {
        return zone(4, {{1, 0, boundLE(x1)},
                        {0, 1, boundLE(-x0)},
                        {2, 0, boundLE(y1)},
                        {0, 2, boundLE(-y0)},
                        {3, 0, boundLE(z1)},
                        {0, 3, boundLE(-z0)}});
    };
    const Matrix p = cube(0, 1, 0, 1, 0, 1), q = cube(1, 2, 0, 2, 0, 1), r = cube(0, 1, 1, 2, 0, 2);
    const std::vector<Case> cases = {
        {"squares sharing an edge merge at level 0", 3, {box(0, 1, 0, 1), box(1, 2, 0, 1)}, 0, 0, 1},
        {"squares touching at a corner stay apart", 3, {box(0, 1, 0, 1), box(1, 2, 1, 2)}, 0, 0, 2},
        {"corner squares at level 2", 3, {box(0, 1, 0, 1), box(1, 2, 1, 2)}, 0, 2, 2},
        {"equal DBMs keep one", 3, {box(0, 1, 0, 1), box(0, 1, 0, 1)}, 0, 0, 1},
        {"skip equal to the count compares nothing", 3, {box(0, 1, 0, 1), box(0, 1, 0, 1)}, 2, 0, 2},
        {"one shared row is not tried at level 0", 4, {p, q, r}, 0, 0, 3},
        {"one shared row is tried at level 1", 4, {p, q, r}, 0, 1, 2},
        {"dimension 1 keeps one", 1, {universeMatrix(1), universeMatrix(1), universeMatrix(1)}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        fed_t f = fedOf(c.dbms, c.n);
        f.mergeByHull(c.skip, c.level);
        EXPECT_EQ(f.size(), c.expected) << c.name;
    }
}

// Long lists are merged through an index of their bounds; it must make the very same decisions, in the
// same order, as comparing every pair: the same DBMs in the same order come out.
TEST(FedStructure, IndexedHullMergeMakesTheSameDecisions) {
    struct Restore {
        ~Restore() { dbm::fedimpl::setHullIndexThreshold(256); }
    } restore;
    std::mt19937 rng(1234);
    // Unit squares of a 20 by 20 grid in random order: most neighbours merge, so the index's blocks see
    // elements grow and go while they are passed over.
    std::vector<Matrix> grid;
    for (int32_t x = 0; x < 20; ++x)
        for (int32_t y = 0; y < 20; ++y) grid.push_back(box(x, x + 1, y, y + 1));
    for (uint32_t n : {2u, 3u, 4u, 5u}) {
        for (int level : {0, 1, 2}) {
            for (int round = 0; round < 5; ++round) {
                const size_t count = level == 0 ? 150 : 40;
                std::vector<Matrix> dbms;
                if (round == 4 && n == 3) {
                    dbms = grid;
                    std::shuffle(dbms.begin(), dbms.end(), rng);
                    if (level > 0) dbms.resize(120);
                } else {
                    dbms = randomDbms(rng, n, 6, count);
                }
                const uint64_t skip = (round % 4) * dbms.size() / 4;
                fed_t direct = fedOf(dbms, n), indexed = fedOf(dbms, n);
                dbm::fedimpl::setHullIndexThreshold(~uint64_t(0));
                direct.mergeByHull(skip, level);
                dbm::fedimpl::setHullIndexThreshold(0);
                indexed.mergeByHull(skip, level);
                ASSERT_EQ(direct.size(), indexed.size()) << n << " " << level << " " << round;
                for (const dbm::fedlink_t *a = direct.first(), *b = indexed.first(); a;
                     a = a->next, b = b->next)
                    ASSERT_TRUE(a->dbm.equals(b->dbm)) << n << " " << level << " " << round;
            }
        }
    }
}

namespace {

// The same DBMs in the same order (the lists walked to their ends, whatever the counts say).
::testing::AssertionResult sameList(const fed_t& a, const fed_t& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " against " << b.size() << " DBMs";
    size_t k = 0;
    const dbm::fedlink_t *x = a.first(), *y = b.first();
    for (; x && y; x = x->next, y = y->next, ++k)
        if (!x->dbm.equals(y->dbm)) return ::testing::AssertionFailure() << "DBM " << k << " differs";
    if (x || y || k != a.size())
        return ::testing::AssertionFailure() << "the lists hold other counts than they say";
    return ::testing::AssertionSuccess();
}

} // namespace

// A list that keeps taking a few DBMs at its end, merged through an index kept between the merges, ends as
// the plain merge leaves it, DBM by DBM: batches of one to twenty new DBMs on lists past the index's
// minimum length, one index serving two lists in turn (each batch, or a few batches each, so that the
// index is made for one list, left for the other and made again), a copy taken in between (the writer gets
// a reversed private list, which the index must not take for the one it describes), and many merges that
// leave most of the index's positions dead.
TEST(FedStructure, KeptMergeIndexMakesTheSameDecisions) {
    struct Case {
        const char* name;
        uint32_t n;
        size_t batches;
        size_t largestBatch;
        size_t switchEvery; // 0: one list; else the index serves two lists, this many batches each in turn
        bool copies;        // a copy of the list is taken, and kept, every few batches
        bool grid;          // unit squares that mostly merge, instead of random DBMs
    };
    const std::vector<Case> cases = {
        {"random DBMs in small batches", 3, 120, 3, 0, false, false},
        {"random DBMs in larger batches", 4, 40, 20, 0, false, false},
        {"two lists in turn", 3, 120, 4, 1, false, false},
        {"two lists, four batches each in turn", 3, 160, 3, 4, false, false},
        {"copies taken in between", 5, 80, 3, 0, true, false},
        {"merging squares leave dead positions", 3, 400, 2, 0, false, true},
    };
    std::mt19937 rng(4321);
    for (const Case& c : cases) {
        std::vector<Matrix> grid;
        for (int32_t x = 0; x < 20; ++x)
            for (int32_t y = 0; y < 20; ++y) grid.push_back(box(x, x + 1, y, y + 1));
        std::shuffle(grid.begin(), grid.end(), rng);
        size_t nextSquare = 0;
        std::uniform_int_distribution<size_t> batchSize(1, c.largestBatch);
        fed_t plain[2] = {fed_t(c.n), fed_t(c.n)}, kept[2] = {fed_t(c.n), fed_t(c.n)};
        std::vector<fed_t> copies;
        dbm::fedmergeindex_t index;
        uint64_t longest = 0;
        for (size_t k = 0; k < c.batches; ++k) {
            const size_t which = c.switchEvery == 0 ? 0 : (k / c.switchEvery) % 2;
            std::vector<Matrix> batch;
            if (c.grid) {
                for (size_t j = batchSize(rng); j > 0 && nextSquare < grid.size(); --j)
                    batch.push_back(grid[nextSquare++]);
            } else {
                batch = scatteredBoxes(rng, c.n, batchSize(rng));
            }
            if (batch.empty()) break;
            fed_t a = fedOf(batch, c.n), b = fedOf(batch, c.n);
            plain[which].appendAndMerge(a);
            kept[which].appendAndMerge(b, index);
            if (c.copies && k % 7 == 3) {
                copies.push_back(plain[which]);
                copies.push_back(kept[which]);
            }
            longest = std::max(longest, kept[which].size());
            ASSERT_TRUE(sameList(plain[which], kept[which])) << c.name << " batch " << k;
        }
        EXPECT_GE(longest, 64u) << c.name << ": the list stayed too short for the kept index";
    }
}

// A list that falls below the kept index's minimum length is merged without the index, which must then
// let go of it: here such a merge swaps one DBM for another, so that the list comes back to its former
// first element and length with other DBMs behind them.
TEST(FedStructure, KeptMergeIndexLetsGoOfAListMergedWithoutIt) {
    // Squares far enough apart never to merge, and bands along x that swallow the squares they cover.
    auto square = [](int32_t k) { return box(3 * k, 3 * k + 1, 0, 1); };
    auto band = [](int32_t from, int32_t to) { return box(3 * from, 3 * to + 1, 0, 2); };
    std::vector<std::vector<Matrix>> batches;
    for (int32_t k = 0; k < 63; k += 9) {
        std::vector<Matrix> nine;
        for (int32_t j = k; j < k + 9; ++j) nine.push_back(square(j));
        batches.push_back(nine);
    }
    batches.push_back({square(63)});               // 64 DBMs
    batches.push_back({square(64)});               // 65, merged through the index
    batches.push_back({band(59, 62)});             // 62: the band takes four squares
    batches.push_back({band(63, 63)});             // 62 again, merged without the index
    batches.push_back({square(70), square(71)});   // 64: long enough for the index again
    batches.push_back({square(72), band(64, 64)}); // and once more through it
    fed_t plain(3), kept(3);
    dbm::fedmergeindex_t index;
    for (size_t k = 0; k < batches.size(); ++k) {
        fed_t a = fedOf(batches[k], 3), b = fedOf(batches[k], 3);
        plain.appendAndMerge(a);
        kept.appendAndMerge(b, index);
        ASSERT_TRUE(sameList(plain, kept)) << "batch " << k;
    }
    EXPECT_EQ(plain.size(), 65u);
}

// Hull merging asks whether two DBMs' union is their hull; the answer read off the matrices must be the
// one subtraction gives (hull minus b minus a empty): on the two sides of a constraint cutting a DBM
// (convex), on two slices of a DBM that overlap, touch or leave a gap (either way), on random pairs
// (rarely convex), with small and larger constants.
TEST(FedStructure, HullIsUnionAgreesWithSubtraction) {
    std::mt19937 rng(77);
    auto bySubtraction = [](const Matrix& a, const Matrix& b, uint32_t n) {
        dbm::dbmref_t hull = dbm::dbmref_t::fromMatrix(b.data(), n);
        hull.hullWith(dbm::dbmref_t::fromMatrix(a.data(), n));
        fed_t rest(hull);
        rest.subtractDbm(dbm::dbmref_t::fromMatrix(b.data(), n));
        rest.subtractDbm(dbm::dbmref_t::fromMatrix(a.data(), n));
        return rest.isEmpty();
    };
    // Whether the constraint leaves a closed, non-empty DBM.
    auto constrained = [](Matrix m, uint32_t n, uint32_t i, uint32_t j, rawbound_t bound, Matrix& out) {
        if (bound >= m[i * n + j]) return false;
        m[i * n + j] = bound;
        if (!naiveClose(m, n)) return false;
        out = m;
        return true;
    };
    size_t convex = 0, checked = 0;
    for (uint32_t n : {2u, 3u, 4u, 5u}) {
        std::uniform_int_distribution<uint32_t> clock(0, n - 1);
        for (int32_t maxConst : {4, 1000}) {
            std::uniform_int_distribution<int32_t> value(-maxConst, maxConst);
            for (int round = 0; round < 600; ++round) {
                const Matrix d = randomClosedDbm(rng, n, maxConst);
                const uint32_t i = clock(rng), j = (i + 1 + clock(rng) % (n - 1)) % n;
                const rawbound_t bound = (round & 1) ? boundLE(value(rng)) : boundLT(value(rng));
                Matrix a, b;
                switch (round % 3) {
                case 0: // the two sides of one constraint
                    if (!constrained(d, n, i, j, bound, a) ||
                        !constrained(d, n, j, i, dbm::contradiction(bound), b))
                        continue;
                    break;
                case 1: // two sides of d overlapping, touching or apart
                    if (!constrained(d, n, i, j, bound, a) ||
                        !constrained(d, n, j, i, boundLE(value(rng)) - (round & 2) / 2, b))
                        continue;
                    break;
                default:
                    a = d;
                    b = randomClosedDbm(rng, n, maxConst);
                    break;
                }
                const bool expected = bySubtraction(a, b, n);
                ASSERT_EQ(dbm::fedimpl::hullIsUnion(a.data(), b.data(), n), expected)
                    << "n " << n << " round " << round;
                ASSERT_EQ(dbm::fedimpl::hullIsUnion(b.data(), a.data(), n), expected)
                    << "n " << n << " round " << round;
                ++checked;
                if (expected) ++convex;
            }
        }
    }
    // Both answers must have been exercised.
    EXPECT_GT(convex, checked / 10);
    EXPECT_LT(convex, checked * 9 / 10);
}

TEST(FedStructure, HashIgnoresOrder) {
    const std::vector<Matrix> dbms = {box(0, 1, 0, 1), box(3, 4, 0, 2), box(0, 6, 5, 6)};
    const fed_t a = fedOf(dbms, 3);
    const fed_t b = fedOf({dbms[2], dbms[0], dbms[1]}, 3);
    EXPECT_EQ(a.hash(7), b.hash(7));
    EXPECT_NE(a.hash(7), fedOf({dbms[0], dbms[1]}, 3).hash(7));
    const uint64_t empty = XXH3_64bits_withSeed(nullptr, 0, 9);
    EXPECT_EQ(fed_t(3).hash(9), uint32_t(empty >> 32) ^ uint32_t(empty));
}

TEST(FedStructure, ApproximateRelation) {
    const fed_t two = fedOf({interval(0, 2), interval(2, 4)}, 2);
    const fed_t whole = fedOf({interval(0, 4)}, 2);
    const fed_t middle = fedOf({interval(1, 3)}, 2);
    const fed_t pair = fedOf({interval(1, 1), interval(3, 3)}, 2);
    EXPECT_EQ(two.approxRelation(two), dbm::EQUAL);
    EXPECT_EQ(fed_t(2).approxRelation(fed_t(2)), dbm::EQUAL);
    EXPECT_EQ(fed_t(2).approxRelation(two), dbm::SUBSET);
    EXPECT_EQ(two.approxRelation(fed_t(2)), dbm::SUPERSET);
    EXPECT_EQ(two.approxRelation(fed_t(3)), dbm::DIFFERENT);
    EXPECT_EQ(two.approxRelation(whole), dbm::SUBSET);
    EXPECT_EQ(middle.approxRelation(two), dbm::DIFFERENT); // covered only by the two together
    EXPECT_EQ(middle.isSubsetOf(two), true);               // which the exact test sees
    EXPECT_EQ(pair.approxRelation(two), dbm::SUBSET);
}

TEST(FedStructure, ElementAccess) {
    fed_t f = fedOf({interval(0, 1), interval(3, 4), interval(6, 7)}, 2);
    const std::vector<uintptr_t> before = wordsOf(f);
    std::vector<dbm::fedlink_t*> links(3);
    ASSERT_EQ(f.detachElements(links.data()), 3u);
    EXPECT_TRUE(f.isEmpty());
    f.adoptElements(links.data(), 3);
    EXPECT_EQ(wordsOf(f), before);
    EXPECT_FALSE(f.removeDbm(handleOf(interval(3, 4), 2))); // equal by value only
    EXPECT_TRUE(f.removeDbm(f.first()->next->dbm));
    EXPECT_EQ(f.size(), 2u);
    // Equal clock sets change nothing and do not touch the table.
    const uint32_t set = 0b11;
    uint32_t table[2] = {77, 77};
    const fed_t shared = f;
    f.shrinkExpand(&set, &set, 1, table);
    EXPECT_EQ(f.body(), shared.body());
    EXPECT_EQ(table[0], 77u);
    const uint32_t onlyReference = 0b1;
    f.shrinkExpand(&set, &onlyReference, 1, table);
    EXPECT_EQ(f.getDimension(), 1u);
    EXPECT_EQ(f.size(), 1u);
}

} // namespace

namespace {

TEST(FedStructure, EdgeCasesOfTheOperations) {
    const Matrix unit = box(0, 1, 0, 1);
    // assignNonEmptyDbm with the federation's own only DBM keeps it alive.
    fed_t own = fedOf({unit}, 3);
    own.assignNonEmptyDbm(own.first()->dbm);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own.first()->dbm.equalsMatrix(unit.data()));
    EXPECT_FALSE(fed_t(3).containsOrigin());
    EXPECT_TRUE(own.containsOrigin());

    // Constraining: a bound no DBM meets empties; a looser one changes nothing and copies no DBM.
    fed_t f = fedOf({unit, box(3, 4, 0, 1)}, 3);
    const std::vector<uintptr_t> words = wordsOf(f);
    EXPECT_TRUE(f.constrainDiff(1, 0, boundLE(9)));
    EXPECT_EQ(wordsOf(f), words);
    EXPECT_FALSE(f.constrainDiff(0, 1, boundLT(-9)));
    EXPECT_TRUE(f.isEmpty());

    // A federation meets itself exactly when it holds a DBM.
    EXPECT_TRUE(own.intersects(own));
    EXPECT_FALSE(fed_t(3).intersects(fed_t(3)));

    // x = 0 exactly has no strict lower part.
    fed_t pinned = fedOf({interval(0, 0), interval(1, 2)}, 2);
    EXPECT_TRUE(pinned.strictLower());
    EXPECT_EQ(pinned.size(), 1u);

    // removeRedundant drops a DBM that only the others together cover.
    fed_t covered = fedOf({interval(1, 3), interval(0, 2), interval(2, 4)}, 2);
    covered.removeRedundant();
    ASSERT_EQ(covered.size(), 2u);
    EXPECT_EQ(dbm::fedimpl::mat(covered.first()->dbm)[2], boundLE(2));

    // Loosest bounds.
    EXPECT_EQ(fed_t(2).loosestUpperBound(1), dbm::rawbound_t(0x80000000));
    EXPECT_EQ(fedOf({interval(0, 2), zone(2, {{0, 1, boundLE(-1)}})}, 2).loosestUpperBound(1), dbm::INF);
    EXPECT_EQ(fedOf({interval(1, 2), interval(3, 5)}, 2).loosestLowerBound(1), boundLE(-1));

    // Constructor forms and relations at the edges.
    fed_t one = fed_t::differenceOfDbms(dbm::dbmref_t::universe(1), dbm::dbmref_t::empty(1));
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(fed_t(2).exactRelation(fed_t(3)), dbm::DIFFERENT);
    EXPECT_EQ(fed_t(2).exactRelation(fed_t(2)), dbm::EQUAL);
    const Matrix dimOne = universeMatrix(1);
    EXPECT_TRUE(fedOf({dimOne}, 1).containsMatrix(dimOne.data(), 1));

    // Boundaries of one clock.
    auto single = [](const fed_t& g) {
        return g.size() == 1 ? std::vector<dbm::rawbound_t>{dbm::fedimpl::mat(g.first()->dbm)[1],
                                                            dbm::fedimpl::mat(g.first()->dbm)[2]}
                             : std::vector<dbm::rawbound_t>{};
    };
    EXPECT_EQ(single(fed_t::lowerBoundary(fedOf({interval(1, 2)}, 2))),
              (std::vector<dbm::rawbound_t>{boundLE(-1), boundLE(1)}));
    EXPECT_TRUE(
        fed_t::lowerBoundary(fedOf({zone(2, {{0, 1, boundLT(-1)}, {1, 0, boundLE(2)}})}, 2)).isEmpty());
    const fed_t pair = fedOf({interval(0, 2), interval(1, 3)}, 2);
    EXPECT_EQ(single(fed_t::lowerBoundary(pair)), (std::vector<dbm::rawbound_t>{boundLE(0), boundLE(0)}));
    EXPECT_EQ(single(fed_t::upperBoundary(pair)), (std::vector<dbm::rawbound_t>{boundLE(-3), boundLE(3)}));
    EXPECT_TRUE(
        fed_t::pastOfLowerFaces(fedOf({interval(0, 2), zone(2, {{0, 1, boundLT(-1)}})}, 2)).isEmpty());
    // The past of the face x = 1 of 1 <= x <= 2 is x <= 1.
    EXPECT_EQ(single(fed_t::pastOfLowerFaces(fedOf({interval(1, 2)}, 2))),
              (std::vector<dbm::rawbound_t>{boundLE(0), boundLE(1)}));

    // Figures over clocks.
    fed_t zeroed = fedOf({box(0, 3, 0, 5), box(2, 4, 1, 2)}, 3);
    EXPECT_EQ(zeroed.zeroOthersMaxUpper(1), 3); // y pinned to 0 removes the second box
    EXPECT_EQ(zeroed.size(), 1u);
    EXPECT_EQ(fed_t(3).largestClockFigure(1), dbm::NO_BOUND);
}

} // namespace

namespace {

TEST(FedStructure, ConvexHullsFoldIntoTheFirstDbm) {
    std::mt19937 rng(17);
    for (int k = 0; k < 30; ++k) {
        const std::vector<Matrix> dbms = randomDbms(rng, 3, 5, 1 + size_t(k % 4));
        const std::vector<Matrix> more = randomDbms(rng, 3, 5, 2);
        Matrix expected = dbms[0];
        for (const Matrix& m : dbms) dbm::hullIntoDbm(expected.data(), m.data(), 3);
        fed_t f = fedOf(dbms, 3);
        const fed_t before = f;
        f.collapseToHull();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_TRUE(f.first()->dbm.equalsMatrix(expected.data()));
        EXPECT_EQ(before.size(), dbms.size()); // the other holder keeps its list
        for (const Matrix& m : more) dbm::hullIntoDbm(expected.data(), m.data(), 3);
        fed_t g = fedOf(dbms, 3);
        g.hullWithFed(fedOf(more, 3));
        ASSERT_EQ(g.size(), 1u);
        EXPECT_TRUE(g.first()->dbm.equalsMatrix(expected.data()));
        fed_t empty(3);
        empty.hullWithMatrix(dbms[0].data());
        EXPECT_TRUE(empty.first()->dbm.equalsMatrix(dbms[0].data()));
    }
}

} // namespace
