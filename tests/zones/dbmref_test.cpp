// Shared DBM handles: copy-on-write against the matrix routines, emptying, interning and table growth.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <set>

#include "tests/zones/zone_oracle.h"
#include "zones/dbmref.h"

using namespace dbm;
using kavrel::test::Matrix;
using kavrel::test::randomClosedDbm;
using kavrel::test::showMatrix;
using kavrel::test::universeMatrix;

namespace {

// Checks that a handle operation yields the same matrix as the bare routine while other holders of
// the same body see no change. A handle's word identifies its body, or encodes an empty zone of
// dimension n as 2n + 1, so comparing words shows whether a body was shared, copied, replaced or
// dropped. Further tests follow a body through its life: built from a matrix, interned into a
// table of equal bodies, changed, released to a pool. Table and pool outlive single tests, so
// figures are compared with values read at the start of a test.
Matrix matrixOf(const dbmref_t& h) {
    const uint32_t n = h.dimension();
    return Matrix(h.matrix(), h.matrix() + n * n);
}

// Pairs one handle operation with the bare routine that defines its expected result. Both
// functions must use the same clocks and constants, and both must report emptiness through their
// return value.
struct CowCase {
    const char* name;
    // The handle operation; false for an empty result (operations without result return true).
    std::function<bool(dbmref_t&, uint32_t)> handleOp;
    // The same on a bare matrix.
    std::function<bool(rawbound_t*, uint32_t)> matrixOp;
};

// A bit set over clocks with only bit 1 set, so clock 1 stands still in the stopped-clock
// operations while the others move.
uint32_t stoppedOne[1] = {1u << 1};

const std::vector<CowCase>& cowCases() {
    // The list is built on first use and then shared. Where an operation has no result, the comma
    // expression runs it and then yields true, which means not empty. The operations address
    // clocks 1 and 2, so every zone needs dimension 3 or more.
    static const std::vector<CowCase> cases = {
        {"constrain x-y<=1", [](dbmref_t& h, uint32_t) { return h.constrain(1, 2, boundLE(1)); },
         [](rawbound_t* m, uint32_t n) { return constrainDbm(m, n, 1, 2, boundLE(1)); }},
        {"constrain x<=3", [](dbmref_t& h, uint32_t) { return h.constrain(1, 0, boundLE(3)); },
         [](rawbound_t* m, uint32_t n) { return constrainDbm(m, n, 1, 0, boundLE(3)); }},
        {"constrain x>3", [](dbmref_t& h, uint32_t) { return h.constrain(0, 1, boundLT(-3)); },
         [](rawbound_t* m, uint32_t n) { return constrainDbm(m, n, 0, 1, boundLT(-3)); }},
        {"x==2", [](dbmref_t& h, uint32_t) { return h.constrainClockEquals(1, 2); },
         [](rawbound_t* m, uint32_t n) { return constrainClockEqualsDbm(m, n, 1, 2); }},
        {"constrainAll",
         [](dbmref_t& h, uint32_t) {
             // With x as clock 1 and y as clock 2, these are x <= 4, y - x < 1 and y >= 1. The
             // same array is repeated for the matrix side and must stay identical.
             const diffconstraint_t cs[] = {{1, 0, boundLE(4)}, {2, 1, boundLT(1)}, {0, 2, boundLE(-1)}};
             return h.constrainAll(cs, 3);
         },
         [](rawbound_t* m, uint32_t n) {
             const diffconstraint_t cs[] = {{1, 0, boundLE(4)}, {2, 1, boundLT(1)}, {0, 2, boundLE(-1)}};
             return constrainDbmMany(m, n, cs, 3);
         }},
        {"constrainAllIndexed",
         [](dbmref_t& h, uint32_t) {
             // The table exchanges clocks 1 and 2, so the constraints act as y <= 2 and x > 1
             // rather than as written.
             const uint32_t table[] = {0, 2, 1};
             const diffconstraint_t cs[] = {{1, 0, boundLE(2)}, {0, 2, boundLT(-1)}};
             return h.constrainAllIndexed(table, cs, 2);
         },
         [](rawbound_t* m, uint32_t n) {
             const uint32_t table[] = {0, 2, 1};
             const diffconstraint_t cs[] = {{1, 0, boundLE(2)}, {0, 2, boundLT(-1)}};
             return constrainDbmIndexed(m, n, table, cs, 2);
         }},
        {"future", [](dbmref_t& h, uint32_t) { return h.future(), true; },
         [](rawbound_t* m, uint32_t n) { return futureDbm(m, n), true; }},
        {"futureWithStopped", [](dbmref_t& h, uint32_t) { return h.futureWithStopped(stoppedOne), true; },
         [](rawbound_t* m, uint32_t n) { return futureWithStoppedDbm(m, n, stoppedOne), true; }},
        {"past", [](dbmref_t& h, uint32_t) { return h.past(), true; },
         [](rawbound_t* m, uint32_t n) { return pastDbmFrom(m, n, 1), true; }},
        {"pastWithStopped", [](dbmref_t& h, uint32_t) { return h.pastWithStopped(stoppedOne), true; },
         [](rawbound_t* m, uint32_t n) { return pastWithStoppedDbm(m, n, stoppedOne), true; }},
        {"unconstrain", [](dbmref_t& h, uint32_t) { return h.unconstrainClock(2), true; },
         [](rawbound_t* m, uint32_t n) { return unconstrainClockDbm(m, n, 2), true; }},
        {"freeUpper", [](dbmref_t& h, uint32_t) { return h.freeUpper(1), true; },
         [](rawbound_t* m, uint32_t n) { return freeUpperDbm(m, n, 1), true; }},
        {"freeLower", [](dbmref_t& h, uint32_t) { return h.freeLower(1), true; },
         [](rawbound_t* m, uint32_t n) { return freeLowerDbm(m, n, 1), true; }},
        {"freeAllUpper", [](dbmref_t& h, uint32_t) { return h.freeAllUpper(), true; },
         [](rawbound_t* m, uint32_t n) { return freeAllUpperDbm(m, n), true; }},
        {"freeAllLower", [](dbmref_t& h, uint32_t) { return h.freeAllLower(), true; },
         [](rawbound_t* m, uint32_t n) { return freeAllLowerDbm(m, n), true; }},
        {"x:=1", [](dbmref_t& h, uint32_t) { return h.assignClockValue(1, 1), true; },
         [](rawbound_t* m, uint32_t n) { return assignClockValueDbm(m, n, 1, 1), true; }},
        {"x:=y", [](dbmref_t& h, uint32_t) { return h.assignClockFromClock(1, 2), true; },
         [](rawbound_t* m, uint32_t n) { return assignClockFromClockDbm(m, n, 1, 2), true; }},
        {"x:=y+2", [](dbmref_t& h, uint32_t) { return h.assignClockPlus(1, 2, 2), true; },
         [](rawbound_t* m, uint32_t n) { return assignClockPlusDbm(m, n, 1, 2, 2), true; }},
        {"update x:=x+1", [](dbmref_t& h, uint32_t) { return h.updateClock(2, 2, 1), true; },
         [](rawbound_t* m, uint32_t n) { return shiftClockDbm(m, n, 2, 1), true; }},
        {"swap", [](dbmref_t& h, uint32_t) { return h.swapClocks(1, 2), true; },
         [](rawbound_t* m, uint32_t n) { return swapClocksDbm(m, n, 1, 2), true; }},
        {"strictLower", [](dbmref_t& h, uint32_t) { return h.strictLower(); },
         [](rawbound_t* m, uint32_t n) { return strictLowerDbm(m, n); }},
        {"strictUpper", [](dbmref_t& h, uint32_t) { return h.strictUpper(); },
         [](rawbound_t* m, uint32_t n) { return strictUpperDbm(m, n); }},
        {"relaxLower", [](dbmref_t& h, uint32_t) { return h.relaxLower(1), true; },
         [](rawbound_t* m, uint32_t n) { return relaxLowerDbm(m, n, 1), true; }},
        {"relaxUpper", [](dbmref_t& h, uint32_t) { return h.relaxUpper(2), true; },
         [](rawbound_t* m, uint32_t n) { return relaxUpperDbm(m, n, 2), true; }},
        {"relaxAll", [](dbmref_t& h, uint32_t) { return h.relaxAll(), true; },
         [](rawbound_t* m, uint32_t n) { return relaxAllDbm(m, n), true; }},
    };
    return cases;
}

} // namespace

TEST(DbmRef, CopyOnWriteKeepsSharedBodiesUnlessChanged) {
    std::mt19937 rng(41);
    for (const auto& c : cowCases()) {
        // These copy a shared body whenever they cannot rule out a change cheaply.
        const std::string name = c.name;
        // The exemption goes by the case name: "Stopped" anywhere, "strict" or "update" at the
        // start, or exactly "swap". Renaming a case can therefore switch the sharing checks for it
        // on or off.
        const bool mayCopy = name.find("Stopped") != std::string::npos || name.find("strict") == 0 ||
                             name.find("update") == 0 || name == "swap";
        // Records whether changed and unchanged results both turned up, so that the checks further
        // down cannot pass merely because one branch never ran.
        std::set<bool> changedSeen;
        // Checks one zone; returns the expected result matrix when it is not empty.
        auto check = [&](const Matrix& z, uint32_t n) -> std::optional<Matrix> {
            // The expected result comes from the bare routine on a private copy. z itself must
            // stay intact, since it is also what the other holder should still see.
            Matrix want = z;
            const bool wantOk = c.matrixOp(want.data(), n);

            // Unique body: changed in place.
            dbmref_t unique = dbmref_t::fromMatrix(z.data(), n);
            // The word is saved before the operation. An unshared body has no other reader, so it
            // should be changed in place and the word should stay the same.
            const uintptr_t uniqueWord = unique.word();
            EXPECT_EQ(c.handleOp(unique, n), wantOk) << c.name;
            if (!wantOk) {
                // An emptied handle gives up its body and keeps only the dimension: 7 for
                // dimension 3, 9 for dimension 4. The shared case is skipped then, as there is no
                // result matrix to compare.
                EXPECT_EQ(unique.word(), 2u * n + 1) << c.name;
                return std::nullopt;
            }
            EXPECT_EQ(unique.word(), uniqueWord) << c.name;
            EXPECT_EQ(matrixOf(unique), want) << c.name << "\n" << showMatrix(z, n);

            // Shared body: the other holder never sees the change; the body is copied only on a change.
            dbmref_t shared = dbmref_t::fromMatrix(z.data(), n);
            // Copying a handle shares the body instead of the entries, so from here the operation
            // has to leave the original entries alone for the sake of the second holder.
            dbmref_t other = shared;
            EXPECT_TRUE(c.handleOp(shared, n)) << c.name;
            EXPECT_EQ(matrixOf(shared), want) << c.name;
            EXPECT_EQ(matrixOf(other), z) << c.name;
            const bool changed = want != z;
            changedSeen.insert(changed);
            // An operation without effect must keep the body shared; a needless copy would give
            // equal entries and be noticed only through the word.
            if (!changed && !mayCopy) {
                EXPECT_EQ(shared.word(), other.word()) << c.name;
            }
            if (changed) {
                EXPECT_NE(shared.word(), other.word()) << c.name;
                // After the split the old body belongs to the other handle alone. A higher count
                // would mean that the changed handle never gave up its reference.
                EXPECT_EQ(other.refcount(), 1u) << c.name;
            }
            return want;
        };
        for (int round = 0; round < 120; ++round) {
            const uint32_t n = 3 + round % 2;
            // Every round starts from a fresh random zone, and its result, if not empty, is fed
            // back in below. After x <= 3, for example, applying x <= 3 again changes nothing.
            const Matrix z = randomClosedDbm(rng, n, 4);
            // Most operations are idempotent: the second pass covers the unchanged case.
            if (const auto once = check(z, n)) check(*once, n);
        }
        if (!mayCopy) {
            EXPECT_EQ(changedSeen.size(), 2u) << c.name << ": both outcomes should occur";
        }
    }
}

TEST(DbmRef, SwappingEqualClocksKeepsTheSharedBody) {
    Matrix z = universeMatrix(3);
    // The first two constraints say x = y, and closure carries x <= 4 over to y. Rows and columns
    // 1 and 2 then match, so exchanging them gives the same matrix and no copy is justified.
    const diffconstraint_t cs[] = {{1, 2, LE_ZERO}, {2, 1, LE_ZERO}, {1, 0, boundLE(4)}};
    ASSERT_TRUE(constrainDbmMany(z.data(), 3, cs, 3));
    dbmref_t h = dbmref_t::fromMatrix(z.data(), 3), other = h;
    h.swapClocks(1, 2);
    EXPECT_EQ(h.word(), other.word());
}

TEST(DbmRef, EmptyingOnASharedBodyDecidesBeforeCopying) {
    Matrix z = universeMatrix(3);
    ASSERT_TRUE(constrainDbm(z.data(), 3, 0, 1, boundLE(-5))); // x >= 5
    dbmref_t h = dbmref_t::fromMatrix(z.data(), 3), other = h;
    // The first constraint, y <= 9, would change the zone on its own, and only the second, x < 5,
    // contradicts x >= 5. The whole array has to be judged before the shared body is given up.
    const diffconstraint_t cs[] = {{2, 0, boundLE(9)}, {1, 0, boundLT(5)}};
    EXPECT_FALSE(h.constrainAll(cs, 2));
    EXPECT_EQ(h.word(), 7u);
    // The count is back to 1, so the emptied handle has released its share, and the next check
    // shows that the remaining holder still has its entries.
    EXPECT_EQ(other.refcount(), 1u);
    EXPECT_EQ(matrixOf(other), z);

    dbmref_t c = other;
    EXPECT_FALSE(c.constrain(1, 0, boundLE(4)));
    EXPECT_EQ(c.word(), 7u);
    dbmref_t e = other;
    // x == 2 conflicts with x >= 5, so the equality form must also leave the shared body untouched
    // and turn this handle into the empty one.
    EXPECT_FALSE(e.constrainClockEquals(1, 2));
    EXPECT_EQ(e.word(), 7u);
    EXPECT_EQ(other.refcount(), 1u);

    // zeroAllBut: all clocks but y equal 0 contradicts x >= 5; the handle is emptied, not left pointing at
    // an empty matrix.
    dbmref_t zero = other;
    EXPECT_FALSE(zero.zeroAllBut(2));
    EXPECT_EQ(zero.word(), 7u);
    dbmref_t ok = dbmref_t::universe(3);
    // In the universe x can be 0, so the operation succeeds and the upper bound of x becomes <= 0.
    EXPECT_TRUE(ok.zeroAllBut(2));
    EXPECT_EQ(ok.matrix()[1 * 3 + 0], LE_ZERO);
}

TEST(DbmRef, ChangingAnInternedUniqueBodyTakesItOutOfTheTable) {
    Matrix z = universeMatrix(3);
    ASSERT_TRUE(constrainDbm(z.data(), 3, 1, 0, boundLE(7)));
    dbmref_t h = dbmref_t::fromMatrix(z.data(), 3);
    h.intern();
    // Read after interning, so this count includes h and must drop by exactly one when the body
    // leaves the table.
    const uint64_t before = dbmTableStats().count;
    ASSERT_TRUE(h.body()->isInterned());
    uint32_t count;
    // Asking for the minimal graph stores its size in the body. This puts a cached value there
    // that the change below has to discard.
    h.body()->minimalGraphBits(&count);
    EXPECT_GE(h.body()->graphCount, 0);
    // Tightening 7 to 6 happens in place because h is the only holder. The table finds bodies by
    // their entries, so the body must leave it, and the cached graph must be reset to -1 because
    // it describes the old entries.
    ASSERT_TRUE(h.constrain(1, 0, boundLE(6)));
    EXPECT_EQ(dbmTableStats().count, before - 1);
    EXPECT_FALSE(h.body()->isInterned());
    EXPECT_EQ(h.body()->graphCount, -1);
    EXPECT_EQ(h.body()->info & 0x80000000u, 0u);
}

TEST(DbmRef, InterningSharesEqualBodiesAndMovesTheGraphCache) {
    Matrix z = universeMatrix(4);
    ASSERT_TRUE(constrainDbm(z.data(), 4, 2, 3, boundLT(2)));
    dbmref_t first = dbmref_t::fromMatrix(z.data(), 4);
    first.intern();
    const uintptr_t survivor = first.word();
    first.intern(); // already interned: nothing
    EXPECT_EQ(first.word(), survivor);
    EXPECT_EQ(first.refcount(), 1u);

    dbmref_t second = dbmref_t::fromMatrix(z.data(), 4);
    // The address is kept only for the comparison after interning has released this body. It must
    // not be used to read the body then.
    dbmbody_t* secondBody = second.body();
    uint32_t edges;
    // The graph is computed on the second body alone; the first still has none. After interning,
    // the surviving first body should have taken the figure over instead of losing it with the
    // duplicate.
    second.body()->minimalGraphBits(&edges);
    EXPECT_EQ(first.body()->graphCount, -1);
    second.intern();
    EXPECT_EQ(second.word(), survivor);
    EXPECT_EQ(first.refcount(), 2u);
    EXPECT_EQ(first.body()->graphCount, int64_t(edges));
    // The second body went back to the pool: the next body of dimension 4 is that one.
    dbmbody_t* reused = allocDbm(4);
    EXPECT_EQ(reused, secondBody);
    // allocDbm returned a bare body that no handle owns, so the test has to hand it back itself.
    pushFreeDbm(reused);
}

// The sanitizer runtime reports every allocation to an installed hook; other builds skip the test.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

namespace {
// The hook stays installed for the rest of the process, so this flag limits counting to the
// measured section.
bool countingAllocations = false;
uint64_t allocations = 0;
// Runs inside every allocation, so it only bumps a counter; allocating here would call the hook
// again.
void onMalloc(const volatile void*, size_t) {
    if (countingAllocations) ++allocations;
}
void onFree(const volatile void*) {}
} // namespace

// Releasing a body returns it to the pool without allocating, so handles can be dropped while a
// std::bad_alloc unwinds.
TEST(DbmRef, ReleasingABodyNeverAllocates) {
    // The symbol is declared weak, so its address is null when the sanitizer runtime is not linked
    // in. Calling it without this test would jump to a null address.
    if (__sanitizer_install_malloc_and_free_hooks == nullptr) GTEST_SKIP() << "needs the sanitizer runtime";
    // Being static, the installation runs once per process, even if the test is repeated.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    ASSERT_TRUE(installed);
    struct Case {
        const char* name;
        // `twin` is an unshared copy of `h`.
        std::function<void(dbmref_t& h, dbmref_t& twin)> release;
    };
    const std::vector<Case> cases = {
        {"last handle of a private body", [](dbmref_t& h, dbmref_t&) { h = dbmref_t(); }},
        {"last handle of an interned body",
         [](dbmref_t& h, dbmref_t&) {
             h.intern();
             h = dbmref_t();
         }},
        {"an equal body found in the table",
         [](dbmref_t& h, dbmref_t& twin) {
             // h enters the table first, so interning the twin finds an equal body, and the twin's
             // own one is released inside the measured section.
             h.intern();
             twin.intern(); // the twin's own body goes back to the pool
             h = dbmref_t();
         }},
    };
    for (const Case& c : cases) {
        // Three sizes from small to large show that the release path needs no allocation whatever
        // the size of the body.
        for (uint32_t n : {3u, 40u, 300u}) {
            SCOPED_TRACE(std::string(c.name) + ", dimension " + std::to_string(n));
            Matrix z = universeMatrix(n);
            ASSERT_TRUE(constrainDbm(z.data(), n, 1, 0, boundLE(int32_t(n))));
            dbmref_t h = dbmref_t::fromMatrix(z.data(), n);
            // Built from the matrix again rather than copied from h, because a copied handle would
            // share the body and leave no duplicate to release.
            dbmref_t twin = dbmref_t::fromMatrix(z.data(), n);
            // Interning may grow the table: measure only what happens after the table is in place.
            dbmref_t warm = dbmref_t::fromMatrix(z.data(), n);
            // Interning and dropping an equal body first lets any table growth happen before
            // counting starts. The cases that intern during the measurement would otherwise count
            // that growth.
            warm.intern();
            warm = dbmref_t();
            // Counting covers the release alone. The trace text, the matrices and the test macros
            // may allocate, so the flag is set directly before the call and cleared before the
            // result is checked.
            allocations = 0;
            countingAllocations = true;
            c.release(h, twin);
            countingAllocations = false;
            EXPECT_EQ(allocations, 0u);
        }
    }
}

TEST(DbmRef, TableDoublesAndKeepsEveryBodyReachable) {
    const DbmTableStats start = dbmTableStats();
    std::vector<dbmref_t> handles;
    // Enough new bodies to end 16 above the current bucket count. With 1024 buckets and 100
    // bodies, for instance, that is 940 handles and 1040 bodies.
    const uint32_t target = uint32_t(start.buckets) + 16 - uint32_t(start.count);
    handles.reserve(target);
    Matrix z = universeMatrix(3);
    for (uint32_t k = 0; k < target; ++k) {
        // The two upper bounds encode k like digits, so no two matrices are equal: k = 4001 gives
        // 2 and 2, k = 1 gives 2 and 1. Equal ones would share a body and leave the count short of
        // the target.
        z[1 * 3 + 0] = boundLE(int32_t(k % 4000) + 1);
        z[2 * 3 + 0] = boundLE(int32_t(k / 4000) + 1);
        z[1 * 3 + 2] = INF;
        z[2 * 3 + 1] = INF;
        handles.push_back(dbmref_t::fromMatrix(z.data(), 3));
        handles.back().intern();
    }
    const DbmTableStats grown = dbmTableStats();
    // Exactly one doubling is expected: the count passes the old number of buckets by 16 but stays
    // well below the new one.
    EXPECT_EQ(grown.buckets, start.buckets * 2);
    EXPECT_EQ(grown.count, start.count + target);
    // Back-links point at the field that points to each body (checked inside the walk).
    EXPECT_TRUE(forEachInternedDbm([](const dbmbody_t*, dbmbody_t* const*, void*) { return true; }, nullptr));
    // Every body is still found: interning an equal copy lands on it.
    for (const auto& h : handles) {
        // Built from the entries, the copy starts with a body of its own, so landing on the same
        // word proves a lookup in the grown table and not mere sharing.
        dbmref_t copy = dbmref_t::fromMatrix(h.matrix(), 3);
        copy.intern();
        ASSERT_EQ(copy.word(), h.word());
    }
    // Dropping the last handle of an interned body also removes it from the table, so the count
    // returns to the starting figure while the buckets may stay doubled.
    handles.clear();
    EXPECT_EQ(dbmTableStats().count, start.count);
}

TEST(DbmRef, RelationsOfEmptyAndDifferentDimensions) {
    const dbmref_t empty3 = dbmref_t::empty(3), alsoEmpty3 = dbmref_t::empty(3), empty4 = dbmref_t::empty(4);
    const dbmref_t u3 = dbmref_t::universe(3), u4 = dbmref_t::universe(4);
    // Two empty zones of one dimension are equal, and an empty zone is a subset of any other zone
    // of that dimension. Different dimensions are unrelated, even when both zones are empty.
    EXPECT_EQ(empty3.relation(alsoEmpty3), EQUAL);
    EXPECT_EQ(empty3.relation(u3), SUBSET);
    EXPECT_EQ(u3.relation(empty3), SUPERSET);
    EXPECT_EQ(u3.relation(u4), DIFFERENT);
    EXPECT_EQ(empty3.relation(empty4), DIFFERENT);
    EXPECT_TRUE(empty3.isSubsetOf(u3));
    EXPECT_FALSE(u3.isSubsetOf(empty3));
    EXPECT_FALSE(u3.isSubsetOf(u4));
    EXPECT_FALSE(empty3.intersects(u3));
    EXPECT_TRUE(empty3.equals(alsoEmpty3));
    EXPECT_FALSE(empty3.equals(u3));
    EXPECT_EQ(empty3.relationToMatrix(u3.matrix(), 3), SUBSET);
    EXPECT_EQ(empty3.relationToMatrix(u4.matrix(), 4), DIFFERENT);
    EXPECT_TRUE(u3.equals(dbmref_t::universe(3)));
    // A default handle is the empty zone of dimension 1, which gives 2 * 1 + 1 = 3. It holds no
    // body.
    EXPECT_EQ(dbmref_t().word(), 3u);
    EXPECT_EQ(dbmref_t().dimension(), 1u);
}

TEST(DbmRef, DimensionOneIsTheSharedBody) {
    const dbmref_t one = dbmref_t::dimensionOne();
    ASSERT_TRUE(one.hasBody());
    EXPECT_TRUE(one.body()->isInterned());
    EXPECT_EQ(one.matrix()[0], LE_ZERO);

    dbmref_t shrunk = dbmref_t::universe(3);
    // Bit k stands for clock k: the old set holds clocks 0, 1 and 2, and the new one keeps only
    // the reference clock.
    const uint32_t oldSet[1] = {0b111}, newSet[1] = {0b1};
    uint32_t table[32] = {};
    // A value that cannot be a valid index here, so the later check for 0 proves that shrinkExpand
    // wrote the entry.
    table[0] = 99;
    shrunk.shrinkExpand(oldSet, newSet, 1, table);
    EXPECT_EQ(shrunk.word(), one.word());
    EXPECT_EQ(table[0], 0u);

    dbmref_t resized = dbmref_t::universe(3);
    const uint32_t cols[1] = {0};
    resized.resizeByTable(cols, 1);
    EXPECT_EQ(resized.word(), one.word());
    EXPECT_EQ(dbmref_t::universe(1).word(), one.word());

    dbmref_t emptyResized = dbmref_t::empty(3);
    // The table has one entry although dimension 5 is asked for. An empty handle has no columns to
    // copy, so only its encoded dimension changes, to 2 * 5 + 1 = 11, and the table must not be
    // read beyond its end.
    emptyResized.resizeByTable(cols, 5);
    EXPECT_EQ(emptyResized.word(), 11u);

    // Growing back: the added clock is free except x >= 0.
    dbmref_t grown = dbmref_t::universe(2);
    const uint32_t from[1] = {0b11}, to[1] = {0b111};
    grown.shrinkExpand(from, to, 1, table);
    EXPECT_EQ(grown.dimension(), 3u);
    EXPECT_TRUE(isInitDbm(grown.matrix(), 3));
}

TEST(DbmRef, PointQueriesAndFigures) {
    Matrix z = universeMatrix(3);
    // The constraints are x <= 3, x >= 3 and y < 5, so x is pinned to 3 and y has a strict upper
    // bound.
    const diffconstraint_t cs[] = {{1, 0, boundLE(3)}, {0, 1, boundLE(-3)}, {2, 0, boundLT(5)}};
    ASSERT_TRUE(constrainDbmMany(z.data(), 3, cs, 3));
    const dbmref_t h = dbmref_t::fromMatrix(z.data(), 3);
    EXPECT_FALSE(h.hasNoPinnedClock()); // x = 3
    EXPECT_TRUE(dbmref_t::universe(3).hasNoPinnedClock());
    const double in[3] = {0, 3, 4.5}, out[3] = {0, 3, 5};
    EXPECT_TRUE(h.containsPoint(in, 3));
    EXPECT_FALSE(h.containsPoint(out, 3));
    const int32_t ip[3] = {0, 3, 4};
    EXPECT_TRUE(h.containsIntPoint(ip, 3));
    EXPECT_FALSE(dbmref_t::empty(3).containsIntPoint(ip, 3));
    // The bound y < 5 is looser than y <= 4 and therefore exceeds it; against < 5 it is equal,
    // which does not count as exceeding.
    EXPECT_TRUE(h.exceedsBound(2, 0, boundLE(4)));
    EXPECT_FALSE(h.exceedsBound(2, 0, boundLT(5)));
    EXPECT_FALSE(h.containsOrigin());
    EXPECT_EQ(dbmref_t::empty(3).clockFigure(1), NO_BOUND);
    EXPECT_EQ(dbmref_t::universe(3).clockFigure(1), INF_VALUE);
    // The largest (i, 0) - (i, 1) in values over the clocks i with an upper bound.
    const int32_t want = std::max((z[3] >> 1) - (z[3 + 1] >> 1), (z[6] >> 1) - (z[6 + 1] >> 1));
    EXPECT_EQ(h.clockFigure(1), want);

    // A lower bound of 2 becomes the strict x > 2, stored as < -2 in row 0. NO_BOUND leaves only y
    // >= 0, and neither clock gets an upper bound.
    const int32_t lower[3] = {0, 2, NO_BOUND};
    const dbmref_t lb = dbmFromLowerBounds(lower, 3);
    EXPECT_EQ(matrixOf(lb), (Matrix{1, boundLT(-2), LE_ZERO, INF, 1, INF, INF, INF, 1}));

    rawbound_t copy[9];
    // An empty handle has no matrix to copy, so the output must at least carry the emptiness mark.
    // The other entries are not checked and should not be relied on.
    dbmref_t::empty(3).copyMatrixOut(copy, 3);
    EXPECT_EQ(copy[0], -1);
}

TEST(DbmRef, HullAndIntersectionOfHandles) {
    std::mt19937 rng(42);
    for (int round = 0; round < 200; ++round) {
        const uint32_t n = 2 + round % 3;
        const Matrix a = randomClosedDbm(rng, n, 4), b = randomClosedDbm(rng, n, 4);
        Matrix meet = a, hull = a;
        const bool meetOk = intersectDbm(meet.data(), b.data(), n);
        hullIntoDbm(hull.data(), b.data(), n);

        // The extra handle makes the body of ha shared, so the intersection cannot work in place,
        // and it also serves later as an unchanged starting point for the other variants.
        dbmref_t ha = dbmref_t::fromMatrix(a.data(), n), keep = ha;
        const dbmref_t hb = dbmref_t::fromMatrix(b.data(), n);
        const relation_t r = relateDbms(a.data(), b.data(), n);
        EXPECT_EQ(ha.intersectWith(hb), meetOk);
        if (meetOk)
            EXPECT_EQ(matrixOf(ha), meet);
        else
            EXPECT_EQ(ha.word(), 2u * n + 1);
        // A shared body strictly including the other takes the other's body.
        if (r == SUPERSET) {
            EXPECT_EQ(ha.word(), hb.word());
        }
        EXPECT_EQ(matrixOf(keep), a);

        dbmref_t viaMatrix = keep;
        EXPECT_EQ(viaMatrix.intersectMatrix(b.data()), meetOk);
        if (meetOk) {
            EXPECT_EQ(matrixOf(viaMatrix), meet);
        }
        dbmref_t testing = keep;
        // True is expected only when a strictly includes b; equal zones give false, as their
        // relation has the subset flag too.
        EXPECT_EQ(testing.intersectMatrixTestingInclusion(b.data(), n), r == SUPERSET);

        dbmref_t hh = keep;
        hh.hullWith(hb);
        EXPECT_EQ(matrixOf(hh), hull);
        // Here the flag test includes equality. If a already contains b, the hull is a, and the
        // shared body must be kept.
        if (r & SUPERSET) {
            EXPECT_EQ(hh.word(), keep.word());
        }
        dbmref_t fromEmpty = dbmref_t::empty(n);
        // The hull with an empty zone is the other operand, so the handle should join its body
        // rather than copy it.
        fromEmpty.hullWith(hb);
        EXPECT_EQ(fromEmpty.word(), hb.word());
    }
}

namespace {

// Holds handles in a static object created before the zone state exists, so it is destroyed after it.
[[noreturn]] void exitWithStaticHandles() {
    struct Holder {
        dbmref_t interned;
        dbmref_t plain;
    };
    // Default handles hold no body, so constructing the holder needs no table or pool. Static
    // objects are destroyed in reverse order of construction, which puts its destructor after that
    // of the zone state created by the lines below.
    static Holder holder;
    holder.interned = dbmref_t::universe(3);
    holder.interned.intern();
    // One interned and one plain handle, so that both ways of dropping a body, through the table
    // and straight to the pool, run during exit.
    holder.plain = dbmref_t::universe(4);
    // std::exit runs the destructors of static objects, which is the step under test; a quick exit
    // or an abort would skip them.
    std::exit(0);
}

} // namespace

TEST(DbmRefDeathTest, HandlesOutlivingTheZoneStateAtExit) {
    // Dropping those handles at exit must not touch the freed table or pool (the sanitizers would report it
    // and change the exit code). The threadsafe style starts a fresh process, where no zone state exists yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithStaticHandles(), testing::ExitedWithCode(0), "");
}
