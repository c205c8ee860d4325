// Extrapolation bounds: what each clock constraint form contributes, merging, clock copies, the walk over
// locations and edges, and the text form.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/extrapolation.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

using rtest::constant;
using Bounds = std::map<uint32_t, int32_t>;
using Diffs = std::vector<std::tuple<uint32_t, uint32_t, int32_t>>;
// Clock 0 is the reference: a fresh info already holds a bound of 0 for it, so {0, 0} appears in
// the expected maps. The numbers matter, since the printed "(2,2)" further down is clock X with
// bound 2.
constexpr uint32_t X = 2, Y = 3;

// Builds a term f - s <= bound, or < when strict. The clocks that receive bounds come from the
// interval sets f and s, and the range of the bound from {lo, hi}. The constants 1 and 0 only
// stand in for the two clock operands, which is why an error text spells the constraint as "1 - 0
// < ...".
std::shared_ptr<ClockExpr> term(IntervalSet<int32_t> f, IntervalSet<int32_t> s, int32_t lo, int32_t hi,
                                bool strict) {
    return std::make_shared<ClockExpr>(
        ClockTerm(constant(1), constant(0), constant(lo), strict, std::move(f), std::move(s), {lo, hi}, {}));
}

// Flattens the differences into tuples in the container's own iteration order. The expected lists
// below are therefore written sorted by first clock, second clock and then bound.
Diffs diffs(const ExtrapolationInfo& info) {
    Diffs out;
    for (const auto& d : info.differences) out.emplace_back(d.i, d.j, d.bound);
    return out;
}

TEST(Extrapolation, WhatEachConstraintContributes) {
    struct Case {
        const char* name;
        ExpressionPtr constraint;
        Bounds lower, upper;
        Diffs differences;
    };
    // Expected differences are encoded bounds: 2 * c for a strict bound and 2 * c + 1 for a
    // non-strict one, so "< 3" gives 6 and "<= 0" gives 1. A non-strict term also records the
    // strict opposite, 2 * -c, for each value. With c in [-1, 1] that makes -1, 1, 3 for x - y and
    // -2, 0, 2 for y - x. Per-clock bounds are plain integers: X takes the largest c and Y the
    // largest -c.
    const std::vector<Case> cases = {
        {"x <= 5", term({{X, X}}, {}, 5, 5, false), {{0, 0}}, {{0, 0}, {X, 5}}, {}},
        {"0 - x <= -5", term({}, {{X, X}}, -5, -5, false), {{0, 0}, {X, 5}}, {{0, 0}}, {}},
        {"0 - x <= 0 adds nothing", term({}, {{X, X}}, 0, 0, false), {{0, 0}}, {{0, 0}}, {}},
        {"0 - x < 0", term({}, {{X, X}}, 0, 0, true), {{0, 0}, {X, 0}}, {{0, 0}}, {}},
        {"x - y < 3", term({{X, X}}, {{Y, Y}}, 3, 3, true), {{0, 0}, {X, 3}}, {{0, 0}, {X, 3}}, {{X, Y, 6}}},
        {"x - y <= 0",
         term({{X, X}}, {{Y, Y}}, 0, 0, false),
         {{0, 0}, {X, 0}},
         {{0, 0}, {X, 0}},
         {{X, Y, 1}, {Y, X, 0}}},
        {"x - y <= c with c in [-1, 1]",
         term({{X, X}}, {{Y, Y}}, -1, 1, false),
         {{0, 0}, {X, 1}, {Y, 1}},
         {{0, 0}, {X, 1}, {Y, 1}},
         {{X, Y, -1}, {X, Y, 1}, {X, Y, 3}, {Y, X, -2}, {Y, X, 0}, {Y, X, 2}}},
        {"x - x is no difference",
         term({{X, X}}, {{X, X}}, 2, 2, false),
         {{0, 0}, {X, 2}},
         {{0, 0}, {X, 2}},
         {}},
        {"simple x <= 3",
         std::make_shared<SimpleConstraintExpr>(X, 0, dbm::boundLE(3)),
         {{0, 0}},
         {{0, 0}, {X, 3}},
         {}},
        {"simple x > 4",
         std::make_shared<SimpleConstraintExpr>(0, X, dbm::boundLT(-4)),
         {{0, 0}, {X, 4}},
         {{0, 0}},
         {}},
        {"simple x >= 0 adds nothing",
         std::make_shared<SimpleConstraintExpr>(0, X, dbm::boundLE(0)),
         {{0, 0}},
         {{0, 0}},
         {}},
        {"simple x - y <= -2",
         std::make_shared<SimpleConstraintExpr>(X, Y, dbm::boundLE(-2)),
         {{0, 0}, {Y, 2}},
         {{0, 0}, {Y, 2}},
         {{X, Y, dbm::boundLE(-2)}}},
        {"constraints under a conjunction and a disjunction",
         std::make_shared<AndExpr>(std::make_shared<OrExpr>(term({{X, X}}, {}, 5, 5, false), constant(1)),
                                   std::make_shared<SimpleConstraintExpr>(Y, 0, dbm::boundLE(7))),
         {{0, 0}},
         {{0, 0}, {X, 5}, {Y, 7}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtrapolationInfo info;
        // The info is itself the visitor, so one accept call adds everything found below the
        // constraint. A new info per case keeps bounds from leaking into the next row.
        c.constraint->accept(info);
        EXPECT_EQ(info.lowerBounds, c.lower);
        EXPECT_EQ(info.upperBounds, c.upper);
        EXPECT_EQ(diffs(info), c.differences);
    }
}

TEST(Extrapolation, AddingAndMerging) {
    ExtrapolationInfo a;
    // This value is refused outright: the call reports no change and creates no entry.
    EXPECT_FALSE(a.addLowerBound(X, -1073741823));
    // Absence is tested with count, because operator[] on the map would insert a zero bound and
    // change the object under test.
    EXPECT_EQ(a.lowerBounds.count(X), 0u);
    EXPECT_TRUE(a.addLowerBound(X, 9));
    // Bounds only grow. A value below the stored 9 is ignored and reported as no change.
    EXPECT_FALSE(a.addLowerBound(X, 7));
    EXPECT_EQ(a.lowerBounds[X], 9);
    // Merging an info into itself must be harmless and report that nothing changed.
    EXPECT_FALSE(a.merge(a));

    ExtrapolationInfo b;
    b.addLowerBound(X, 20);
    b.addUpperBound(X, 20);
    b.addUpperBound(Y, 4);
    b.differences.insert({X, Y, 5});
    // x excluded: its bounds stay, the difference on x still comes over.
    EXPECT_TRUE(a.mergeExcept(b, {{X, X}}));
    EXPECT_EQ(a.lowerBounds[X], 9);
    EXPECT_EQ(a.upperBounds.count(X), 0u);
    EXPECT_EQ(a.upperBounds[Y], 4);
    EXPECT_EQ(diffs(a), (Diffs{{X, Y, 5}}));
    // The same restricted merge a second time finds nothing new. The result tells whether the
    // target changed, not whether the source held something.
    EXPECT_FALSE(a.mergeExcept(b, {{X, X}}));
    // Without the exclusion the bounds of X come over too: the lower bound rises from 9 to 20, the
    // larger of the two.
    EXPECT_TRUE(a.merge(b));
    EXPECT_EQ(a.lowerBounds[X], 20);
    EXPECT_FALSE(a.merge(b));

    // A difference alone makes a change.
    ExtrapolationInfo c;
    c.differences.insert({Y, X, 1});
    // The bounds of c add nothing to a, so the true result can come only from the difference.
    EXPECT_TRUE(a.merge(c));
    EXPECT_EQ(a.differences.size(), 2u);

    // A copy keeps the constraints it was made with when either side changes.
    ExtrapolationInfo d = a;
    EXPECT_TRUE(d.differences.insert({X, Y, 9}));
    EXPECT_FALSE(d.differences.insert({X, Y, 9}));
    EXPECT_EQ(a.differences.size(), 2u);
    EXPECT_FALSE(d.merge(a));
    // The third constraint, added to d alone, now reaches a, and both hold the same three.
    EXPECT_TRUE(a.merge(d));
    EXPECT_EQ(diffs(a), diffs(d));
    // The independence holds in the other direction as well: a grows to four constraints while d
    // stays at three.
    EXPECT_TRUE(a.differences.insert({Y, X, 3}));
    EXPECT_EQ(d.differences.size(), 3u);
}

// A supremum keeps the upper side of its clocks exact, an infimum the lower side; the clocks keep their
// own bounds, beyond which the other side is abstracted. Merges and clock copies carry the sides along.
TEST(Extrapolation, SupAndInfQueriesKeepOneSideOfTheClockExact) {
    using Clocks = std::set<uint32_t>;
    ExtrapolationInfo info;
    info.addLowerBound(X, 4);
    info.addUpperBound(X, 4);
    // Intervals are closed at both ends, so {X, Y} covers clocks 2 and 3, and both end up in
    // exactUpper. The bounds of 4 set before stay as they are.
    ClockSupExpr sup(constant(X), {{X, Y}});
    sup.accept(info);
    EXPECT_EQ(info.lowerBounds, (Bounds{{0, 0}, {X, 4}}));
    EXPECT_EQ(info.upperBounds, (Bounds{{0, 0}, {X, 4}}));
    EXPECT_EQ(info.exactUpper, (Clocks{X, Y}));
    EXPECT_TRUE(info.exactLower.empty());
    ExtrapolationInfo other;
    ClockInfExpr inf(constant(Y), {{Y, Y}});
    inf.accept(other);
    EXPECT_EQ(other.exactLower, Clocks{Y});
    EXPECT_TRUE(other.exactUpper.empty());
    // The infimum marks Y in exactLower but gives it no bound of its own.
    EXPECT_EQ(other.upperBounds.count(Y), 0u);

    ExtrapolationInfo merged;
    EXPECT_TRUE(merged.merge(other));
    EXPECT_FALSE(merged.merge(other));
    // The exclusion applies to the exact sides too: Y is left out of exactUpper, while the
    // exactLower mark that merged already had for Y stays.
    EXPECT_TRUE(merged.mergeExcept(info, {{Y, Y}}));
    EXPECT_EQ(merged.exactUpper, Clocks{X});
    EXPECT_EQ(merged.exactLower, Clocks{Y});

    // y := x: x's value ends in y, so x keeps the side that y must keep.
    const ExtrapolationInfo copied = ExtrapolationInfo::transferToReadClocks(other, {{Y, Y}}, {{X, X}});
    EXPECT_EQ(copied.exactLower, Clocks{X});
}

// The arguments are the bounds after an assignment, the written clocks and the read clocks. Each
// read clock inherits what was required of the written ones, and constraints on clocks that were
// not written are dropped.
TEST(Extrapolation, TransferToReadClocks) {
    constexpr uint32_t Z = 4, W = 5;
    ExtrapolationInfo from;
    from.addUpperBound(X, 10);
    from.addLowerBound(X, 3);
    from.addUpperBound(Z, 99);           // neither written nor read: not carried
    from.differences.insert({X, Z, 7});  // written - other
    from.differences.insert({Z, X, 8});  // other - written
    from.differences.insert({X, W, 9});  // both written
    from.differences.insert({Z, Y, 11}); // neither
    // X and W are replaced by each of Y and Z. X - Z with 7 gives Y - Z, Z - X with 8 gives Z - Y,
    // and X - W with 9 gives both orders. Pairs that would become Z - Z vanish. Z gets 10 from X,
    // not its own 99.
    const ExtrapolationInfo to =
        ExtrapolationInfo::transferToReadClocks(from, {{X, X}, {W, W}}, {{Y, Y}, {Z, Z}});
    EXPECT_EQ(to.upperBounds, (Bounds{{0, 0}, {Y, 10}, {Z, 10}}));
    EXPECT_EQ(to.lowerBounds, (Bounds{{0, 0}, {Y, 3}, {Z, 3}}));
    EXPECT_EQ(diffs(to), (Diffs{{Y, Z, 7}, {Y, Z, 9}, {Z, Y, 8}, {Z, Y, 9}}));
    // With no clock read there is nothing to carry the bounds to, so only the reference clock's
    // entry remains.
    const ExtrapolationInfo none = ExtrapolationInfo::transferToReadClocks(from, {{X, X}}, {});
    EXPECT_EQ(none.upperBounds, (Bounds{{0, 0}}));
    EXPECT_TRUE(none.differences.empty());
}

TEST(Extrapolation, WalksInvariantsClockGuardsAndUpdatesOnly) {
    System system;
    rtest::addClocks(system, {"x", "y"});
    ProcessPtr p = rtest::addProcess(system, "P", {"A", "B"});
    p->locations[0]->invariant = term({{X, X}}, {}, 5, 5, false);
    EdgePtr e = rtest::addEdge(*p, 0, 1);
    e->clockGuard = term({{Y, Y}}, {}, 6, 6, false);
    // Were this guard visited, the upper bound of Y would be 50 instead of the 6 expected below.
    e->integerGuard = term({{Y, Y}}, {}, 50, 50, false); // a data guard is never read
    // Encodes 0 - x <= -2, that is x >= 2, which shows up as the lower bound 2 of X.
    e->update = std::make_shared<SimpleConstraintExpr>(0, X, dbm::boundLE(-2));
    ExtrapolationInfo info;
    system.accept(info);
    EXPECT_EQ(info.upperBounds, (Bounds{{0, 0}, {X, 5}, {Y, 6}}));
    EXPECT_EQ(info.lowerBounds, (Bounds{{0, 0}, {X, 2}}));

    std::ostringstream os;
    printExtrapolationInfo(os, ExtrapolationInfo());
    EXPECT_EQ(os.str(),
              "Maximum lower bounds: (0,0) \nMaximum upper bounds: (0,0) \nDifference constraints: \n");
    info.differences.insert({X, Y, dbm::boundLT(3)});
    os.str("");
    printExtrapolationInfo(os, info);
    // The first 41 characters cover the whole lower bound line and the start of the next. Clock 0
    // is listed before clock 2, each as (clock,bound).
    EXPECT_EQ(os.str().substr(0, 41), "Maximum lower bounds: (0,0) (2,2) \nMaximu");
    EXPECT_NE(os.str().find("Difference constraints: "), std::string::npos);
}

// A difference is stored per value of the bound's range, so the cost grows with the width of that
// range and not with the number of constraints.
TEST(Extrapolation, WideBoundRangesAreEnumeratedWithinALimitAndRefusedBeyond) {
    // A bound read from a 16-bit variable: every value is kept as a difference constraint.
    ExtrapolationInfo info;
    term({{X, X}}, {{Y, Y}}, -32768, 32767, false)->accept(info);
    // The range holds 65536 values, and a non-strict term stores two differences for each: x - y
    // <= c and y - x < -c.
    EXPECT_EQ(info.differences.size(), 2u * 65536u);
    EXPECT_EQ(info.upperBounds[X], 32767);
    // The bound of Y is the negated lower end of the range, hence one more than that of X.
    EXPECT_EQ(info.upperBounds[Y], 32768);

    // The widest range the compiler accepts cannot be enumerated: refused, naming the constraint.
    ExtrapolationInfo wide;
    try {
        // This range spans 2147483645 values. The info has to throw instead of trying to store
        // them.
        term({{X, X}}, {{Y, Y}}, -1073741822, 1073741822, true)->accept(wide);
        ADD_FAILURE();
    } catch (const LogicError& e) {
        // The message contains the printed term: the two placeholder operands, the strict sign and
        // the lower end that term() passes as the bound expression.
        EXPECT_NE(std::string(e.what()).find("1 - 0 < -1073741822"), std::string::npos) << e.what();
    }
}

} // namespace
