// The diagram kernel: set-up, levels, canonical node making, counts with deferred freeing and revival,
// permanent counts, collection and rehash reports, work stack growth and nodes of any interval count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdd_test_util.h"
#include "zones/cdd_internal.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::INF;

namespace {

using CddKernel = CddKernelTest;

// The node {FALSE, b}, {TRUE, inf} on a level, made on the work stack.
cddref_t aboveNode(int32_t level, rawbound_t b) {
    // The node maker takes a stack offset and a record count, so the top is noted before the two
    // pushes, and the stack is put back there once the node exists.
    const size_t base = cddStackTop();
    cddStackPush(cddFalse(), b);
    cddStackPush(cddTrue(), INF);
    const cddref_t r = cddMakeClockNode(level, base, 2);
    cddStackRestore(base);
    // No count has been taken on the node yet. A caller that keeps it has to take one, or it stays
    // at zero.
    return r;
}

// The tests read the live, dead, freeNodes and pages counters straight from the store that holds
// the node.
cddimpl::cddstore_t* storeOfRef(cddref_t r) {
    return cddimpl::storeOf(cddNodeOf(r));
}

TEST_F(CddKernel, SetUpTwiceAndVersion) {
    testing::internal::CaptureStderr();
    // The kernel is already running when the test body begins, so a second start is refused with
    // -5 and the code is printed once.
    EXPECT_EQ(cddInitialize(64, 10000, 10000), -5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CDD Error: -5\n");
    EXPECT_EQ(cddEnsureInitialized(), 1);
    EXPECT_EQ(cddIsInitialized(), 1);
    EXPECT_STREQ(cddVersionText(), "CDD package release 0.3");
    EXPECT_EQ(cddVersion(), 3);
    cddShutdown();
    EXPECT_EQ(cddIsInitialized(), 0);
    // This time the call has to start the kernel itself and returns 0. With the kernel already up
    // it returned 1.
    EXPECT_EQ(cddEnsureInitialized(), 0);
    EXPECT_EQ(cddIsInitialized(), 1);
}

TEST_F(CddKernel, LevelsOfClocksAndBooleans) {
    EXPECT_EQ(cddAddClocks(3), 3);
    const std::vector<std::pair<int32_t, int32_t>> pairs = {{1, 0}, {2, 0}, {2, 1}};
    ASSERT_EQ(cddLevelCount(), 3);
    for (int32_t l = 0; l < 3; ++l) {
        const cddlevel_t info = cddLevelInfo(l);
        EXPECT_EQ(info.type, CDD_CLOCK_LEVEL);
        EXPECT_EQ(std::make_pair(info.i, info.j), pairs[size_t(l)]);
        // Pairs are numbered with i > j, so (1, 0) gives 0, (2, 0) gives 1 and (2, 1) gives 2 * 1
        // / 2 + 1 = 2.
        EXPECT_EQ(info.pair, info.i * (info.i - 1) / 2 + info.j);
    }
    // The result is the first new level, 3, because the three clock pairs occupy levels 0 to 2.
    EXPECT_EQ(cddAddBooleanLevels(2), 3);
    EXPECT_EQ(cddBooleanLevelCount(), 2);
    // The result is the new total of clocks, not a level. Levels 3 and 4 are Boolean by now, so
    // the pairs of clock 3 with clocks 0, 1 and 2 land on levels 5 to 7.
    EXPECT_EQ(cddAddClocks(1), 4);
    for (int32_t l = 5, j = 0; l < 8; ++l, ++j) {
        EXPECT_EQ(cddLevelInfo(l).i, 3);
        EXPECT_EQ(cddLevelInfo(l).j, j);
    }
    EXPECT_EQ(cddPairLevel(3, 1), 6);
    EXPECT_EQ(cddPairLevel(1, 3), 6);
    // Four clocks are numbered 0 to 3, so clock 4 has no pair and the lookup throws.
    EXPECT_THROW(cddPairLevel(4, 0), std::out_of_range);
    EXPECT_EQ(cddLevelInfo(3).type, CDD_BOOLEAN_LEVEL);
    cddAddExtraTerminals(2);
    EXPECT_EQ(cddExtraTerminalCount(), 2);
    EXPECT_EQ(cddTerminalNumber(cddExtraTerminal(1)), 1u);
    EXPECT_EQ(cddIsExtraTerminal(cddExtraTerminal(0)), 1);
    EXPECT_EQ(cddIsTrueLike(cddExtraTerminal(0)), 1);
    EXPECT_EQ(cddIsFalseLike(cddNegate(cddExtraTerminal(0))), 1);
}

TEST_F(CddKernel, CanonicalNodes) {
    cddAddClocks(2);
    const int32_t b = cddAddBooleanLevels(1);
    // Equal children and single intervals give the child; no node is made.
    EXPECT_EQ(cddMakeBooleanNode(b, cddTrue(), cddTrue()), cddTrue());
    const size_t base = cddStackTop();
    cddStackPush(cddTrue(), INF);
    EXPECT_EQ(cddMakeClockNode(0, base, 1), cddTrue());
    cddStackRestore(base);
    // The variable is live although nothing holds it yet: a new node with count zero is not dead,
    // only one whose count has dropped back to zero.
    EXPECT_EQ(storeOfRef(cddBooleanVar(b))->live, 2); // the sentinel and the variable

    // The same node twice is one reference; a complemented first child complements the reference.
    Ref x = cddBooleanVar(b);
    EXPECT_EQ(cddBooleanVar(b), x);
    // The variable has FALSE as its first child. TRUE followed by FALSE is therefore the same node
    // seen through a complemented reference, and no second node is made.
    const cddref_t notX = cddMakeBooleanNode(b, cddTrue(), cddFalse());
    EXPECT_EQ(notX, cddNegate(x));
    Ref y = aboveNode(0, boundLE(3));
    EXPECT_EQ(aboveNode(0, boundLE(3)), y);
    EXPECT_NE(aboveNode(0, boundLT(3)), y);
    EXPECT_EQ(cddCountNodes(y), 1);
    EXPECT_EQ(cddCountEdges(y), 2);
    Ref both = cddAnd(x, y);
    // The conjunction is y's clock node on level 0 with the Boolean node on level 1 below it: two
    // nodes with two edges each.
    EXPECT_EQ(cddCountNodes(both), 2);
    EXPECT_EQ(cddCountEdges(both), 4);
    testing::internal::CaptureStderr();
    // Reference 0 stands for no diagram. Each count returns the error code and reports it once,
    // hence two lines.
    EXPECT_EQ(cddCountNodes(0), -18);
    EXPECT_EQ(cddCountEdges(0), -18);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CDD Error: -18\nCDD Error: -18\n");
}

TEST_F(CddKernel, DroppedNodesStayFindableAndRevive) {
    cddAddClocks(3);
    cddref_t upper = 0, parent = 0;
    cddRefTake(&upper, aboveNode(2, boundLE(4)));
    const size_t base = cddStackTop();
    cddStackPush(upper, boundLE(1));
    cddStackPush(cddFalse(), INF);
    cddRefTake(&parent, cddMakeClockNode(0, base, 2));
    cddStackRestore(base);
    const cddref_t oldParent = parent, oldUpper = upper;
    // Parent and child sit on levels 0 and 2 but are counted in the same store, which is why one
    // dead counter can reach 2 below.
    cddimpl::cddstore_t* store = storeOfRef(parent);
    const int32_t live = store->live;

    // This leaves the child alive, since the parent still holds a count on it.
    cddRefDrop(&upper);
    cddRefDrop(&parent); // the parent dies, and with it its child
    EXPECT_EQ(store->dead, 2);
    // A node is counted either as live or as dead, so both counters move by two.
    EXPECT_EQ(store->live, live - 2);

    // Rebuilding before a collection finds the dead nodes and revives both.
    cddRefTake(&upper, aboveNode(2, boundLE(4)));
    EXPECT_EQ(upper, oldUpper);
    // The stack was restored after the first build, so base is its top again and marks the start
    // of these two records.
    cddStackPush(upper, boundLE(1));
    cddStackPush(cddFalse(), INF);
    cddRefTake(&parent, cddMakeClockNode(0, base, 2));
    cddStackRestore(base);
    EXPECT_EQ(parent, oldParent);
    EXPECT_EQ(store->dead, 0);
    EXPECT_EQ(store->live, live);
    EXPECT_EQ(cddCountOf(cddNodeOf(upper)), 2u); // ours and the parent's
    cddRefDrop(&parent);
    cddRefDrop(&upper);
    EXPECT_EQ(store->dead, 2);
}

TEST_F(CddKernel, CountsSaturateIntoPermanence) {
    cddAddClocks(2);
    cddref_t r = aboveNode(0, boundLE(2));
    // 1100 takes are enough to drive the count to CDD_PERMANENT, where it stays.
    std::vector<cddref_t> refs(1100, 0);
    for (cddref_t& slot : refs) cddRefTake(&slot, r);
    EXPECT_EQ(cddCountOf(cddNodeOf(r)), CDD_PERMANENT);
    testing::internal::CaptureStderr();
    for (cddref_t& slot : refs) cddRefDrop(&slot);
    // These drops go beyond the number of takes. On an ordinary node they would report -4, but a
    // permanent count ignores them.
    for (int k = 0; k < 100; ++k) cddDeref(r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cddCountOf(cddNodeOf(r)), CDD_PERMANENT);
    EXPECT_EQ(storeOfRef(r)->dead, 0);
}

TEST_F(CddKernel, DroppingTwiceReportsMinusFour) {
    cddAddClocks(2);
    cddref_t r = 0;
    cddRefTake(&r, aboveNode(0, boundLE(2)));
    cddDeref(r);
    testing::internal::CaptureStderr();
    // The first drop already brought the count from 1 to 0, so there is nothing left to give back.
    cddDeref(r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CDD Error: -4\n");
}

// The report hooks are lambdas without captures, so their results go to variables at namespace
// scope. Each test clears its vector before setting the hook, or reports of an earlier test would
// be counted.
std::vector<cddrehashstats_t> rehashes;
std::vector<cddgcstats_t> collections;

TEST_F(CddKernel, TableDoublesAtTheKeyBeyondCapacity) {
    cddAddClocks(2);
    rehashes.clear();
    cddSetRehashReportHook([](const cddrehashstats_t& s) { rehashes.push_back(s); });
    std::vector<Ref> held;
    // The references are held so that all 1024 keys stay in the table, which is exactly as many as
    // it takes before growing.
    for (int32_t v = 0; v < 1024; ++v) held.emplace_back(aboveNode(0, boundLE(v)));
    EXPECT_TRUE(rehashes.empty());
    // The bound 5000 is not among 0 to 1023, so this is a new key, the 1025th.
    held.emplace_back(aboveNode(0, boundLE(5000)));
    ASSERT_EQ(rehashes.size(), 1u);
    EXPECT_EQ(rehashes[0].level, 0u);
    EXPECT_EQ(rehashes[0].buckets, 512u);
    EXPECT_EQ(rehashes[0].keys, 1025u);
    // The report describes the table after doubling: 512 buckets at four keys each make room for
    // 2048.
    EXPECT_EQ(rehashes[0].capacity, 2048u);
    EXPECT_EQ(rehashes[0].number, 1u);
    // Every node is still found after the split.
    for (int32_t v = 0; v < 1024; ++v) EXPECT_EQ(aboveNode(0, boundLE(v)), held[size_t(v)]);
}

TEST_F(CddKernel, DefaultReportsGoToStandardError) {
    cddShutdown();
    // No hook is set after this restart, so the output captured below comes from the kernel's own
    // reporting.
    ASSERT_EQ(cddInitialize(64, 100, 100), 0);
    cddAddClocks(2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<Ref> held;
    for (int32_t v = 0; v < 1025; ++v) held.emplace_back(aboveNode(0, boundLE(v)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(err.rfind("Rehash #1: level 0 / 512 buckets / 1025 keys / 2048 max / ", 0), 0u) << err;
}

TEST_F(CddKernel, CollectionRunsWhenSlotsRunOutWithAFifthDead) {
    cddAddClocks(2);
    collections.clear();
    cddSetCollectReportHook([](const cddgcstats_t& s) { collections.push_back(s); });
    // One page of 48-byte nodes holds 1365 slots, the first of which is the sentinel.
    std::vector<cddref_t> refs;
    // 1364 nodes and the sentinel fill the page exactly, leaving no free slot.
    for (int32_t v = 0; v < 1364; ++v) {
        refs.push_back(0);
        cddRefTake(&refs.back(), aboveNode(0, boundLE(v)));
    }
    cddimpl::cddstore_t* store = storeOfRef(refs[0]);
    EXPECT_EQ(store->capacity, 1365);
    EXPECT_EQ(store->freeNodes, 0);
    // Few dead: the next node takes a new page.
    for (int32_t v = 0; v < 200; ++v) cddRefDrop(&refs[size_t(v)]);
    // 200 dead of 1365 slots is below a fifth, which would be 273. The bound -1 is new, so no dead
    // node can be revived in its place and a slot is really needed.
    Ref extra = aboveNode(0, boundLE(-1));
    EXPECT_TRUE(collections.empty());
    EXPECT_EQ(store->pages, 2);
    // Fill the new page, then drop more than a fifth of all slots.
    std::vector<Ref> filler;
    while (store->freeNodes > 0) filler.emplace_back(aboveNode(0, boundLE(10000 + int32_t(filler.size()))));
    // With the 200 dropped earlier this makes 1000 dead of 2730 slots, well above the fifth of
    // 546.
    for (size_t v = 200; v < 1000; ++v) cddRefDrop(&refs[v]);
    const int32_t dead = store->dead;
    EXPECT_EQ(dead, 1000);
    Ref again = aboveNode(0, boundLE(-2));
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].slots, 2730u);
    EXPECT_EQ(collections[0].freeNodes, 1000);
    EXPECT_EQ(collections[0].number, 1u);
    EXPECT_EQ(store->dead, 0);
    // The collection freed 1000 slots and the node that triggered it took one of them, so no third
    // page was needed.
    EXPECT_EQ(store->freeNodes, 999);
    EXPECT_EQ(store->pages, 2);
    // The survivors are intact and still found.
    for (size_t v = 1000; v < refs.size(); ++v) EXPECT_EQ(aboveNode(0, boundLE(int32_t(v))), refs[v]);
    for (size_t v = 1000; v < refs.size(); ++v) cddRefDrop(&refs[v]);
}

TEST_F(CddKernel, WorkStackGrowsAndNodesTakeAnyIntervalCount) {
    cddShutdown();
    // A tiny work stack and a maximum of two intervals per node.
    ASSERT_EQ(cddInitialize(2, 100, 16), 0);
    cddAddClocks(2);
    testing::internal::CaptureStderr();
    // x_1 in one of many disjoint unit intervals: a node of 2 * 50 + 1 intervals.
    Ref set = cddFalse();
    for (int32_t v = 0; v < 50; ++v) {
        // The lower bound is the one the interval lies above, so boundLT(3 * v) includes 3 * v
        // itself: v = 1 gives 3 <= x_1 <= 4.
        Ref piece = cddInterval(0, boundLT(3 * v), boundLE(3 * v + 1));
        set = Ref(cddOr(set, piece));
    }
    EXPECT_EQ(cddChildCount(set), 101);
    for (int32_t x = 0; x < 150; ++x) {
        // Remainders 0 and 1 are the ends of a piece and remainder 2 falls in the gap after it.
        const bool inside = x % 3 != 2;
        EXPECT_EQ(cddContainsScaled(set, {0, x}, 1), inside) << x;
    }
    // A node wider than one 64 KB page.
    const size_t base = cddStackTop();
    // Record v covers the values above v - 1 up to v. The children alternate, so no two
    // neighbouring intervals are equal and all 5001 survive: 1 lies in a TRUE interval, 2 in a
    // FALSE one.
    for (int32_t v = 0; v < 5000; ++v) cddStackPush(v % 2 ? cddTrue() : cddFalse(), boundLE(v));
    cddStackPush(cddFalse(), INF);
    Ref wide = cddMakeClockNode(0, base, 5001);
    cddStackRestore(base);
    EXPECT_EQ(cddChildCount(wide), 5001);
    EXPECT_EQ(cddCountEdges(wide), 5001);
    EXPECT_TRUE(cddContainsScaled(wide, {0, 1}, 1));
    EXPECT_FALSE(cddContainsScaled(wide, {0, 2}, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CddKernel, ReferenceOperationsKeepCounts) {
    cddAddClocks(2);
    const cddref_t r = aboveNode(0, boundLE(1)), s = aboveNode(0, boundLE(2));
    cddref_t a = 0, b = 0, c = 0;
    cddRefTake(&a, r);
    cddRefCopy(&b, &a);
    EXPECT_EQ(cddCountOf(cddNodeOf(r)), 2u);
    cddRefTake(&c, s);
    // The slot gives up its count on r and takes one on s, so r falls from 2 to 1 and s rises from
    // 1 to 2.
    cddRefAssign(&b, &c); // b: r -> s
    EXPECT_EQ(cddCountOf(cddNodeOf(r)), 1u);
    EXPECT_EQ(cddCountOf(cddNodeOf(s)), 2u);
    cddref_t result = 0;
    cddRefAssignRaw(&result, &a, s); // a: r -> s, and result holds s too
    EXPECT_EQ(result, s);
    // The four counts on s belong to a, b, c and result.
    EXPECT_EQ(cddCountOf(cddNodeOf(s)), 4u);
    // Slot a held the last count on r, so reassigning it left r dead.
    EXPECT_EQ(storeOfRef(r)->dead, 1);
    for (cddref_t* p : {&a, &b, &c, &result}) cddRefDrop(p);
    EXPECT_EQ(storeOfRef(s)->dead, 2);
}

} // namespace
