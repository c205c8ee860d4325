// Clock valuations against zones and federations, and the texts of bounds, zones and federations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "test_fed_util.h"
#include "common/exceptions.h"
#include "zones/fed.h"
#include "zones/fed_text.h"
#include "zones/fed_valuation.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;

namespace {

// Checks entry delays, delay windows, backward reach, point picking and text output of zones and
// federations against values worked out by hand. zone() tightens the universe matrix, handleOf or
// fedOf turns the result into library objects, and the tests compare what comes back. Delays and
// picked clocks are compared as exact doubles, texts byte by byte. The print style and the line
// prefix are settings that outlast a single stream, so the test that changes them puts them back
// before it ends.
constexpr double kInf = std::numeric_limits<double>::infinity();

// naiveConstrain closes the matrix again after each constraint, so the result is closed whatever
// the order of the list. Its return value is ignored, so callers must pass constraints that can
// hold together. A constraint {i, j, b} bounds clock i minus clock j, and clock 0 is always 0: {1,
// 0, boundLE(4)} reads x <= 4, and {0, 1, boundLE(-7)} reads x >= 7.
Matrix zone(uint32_t n, std::initializer_list<dbm::diffconstraint_t> constraints) {
    Matrix m = universeMatrix(n);
    for (const auto& c : constraints) naiveConstrain(m, n, c.i, c.j, c.bound);
    return m;
}

// Index 0 is the reference clock and has no name. at() throws past index 3, so these names serve
// zones of dimension 4 at most.
class Names : public dbm::ClockAccessor {
public:
    const std::string& getClockName(uint32_t clock) const override { return names_.at(clock); }

private:
    std::vector<std::string> names_ = {"", "x", "y", "z"};
};

TEST(FedValuation, EntryDelays) {
    const double origin[2] = {0, 0};
    double delay, bound;
    int32_t strict;
    // x > 5 from 0: just above 5, entry bound 5, strict.
    const dbm::dbmref_t above5 = handleOf(zone(2, {{0, 1, boundLT(-5)}}), 2);
    ASSERT_TRUE(dbm::entryDelay(above5, origin, 2, &delay, &bound, &strict));
    // Compared for exact equality, so entryDelay has to arrive at the very double that nextAbove
    // gives for 5 and 2e-6.
    EXPECT_EQ(delay, nextAbove(5, 2e-6));
    EXPECT_EQ(bound, 5);
    EXPECT_EQ(strict, 1);
    // Already inside.
    const double at6[2] = {0, 6};
    ASSERT_TRUE(dbm::entryDelay(above5, at6, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(strict, 0);
    // A stopped clock never enters by delay.
    const uint32_t stopped = 1u << 1;
    // Bit 1 of the word marks clock 1 as stopped. x then stays at 0 however long the delay, so x >
    // 5 is out of reach. The null pointers show that the bound and strictness outputs are
    // optional.
    EXPECT_FALSE(dbm::entryDelay(above5, origin, 2, &delay, nullptr, nullptr, &stopped));
    EXPECT_EQ(delay, kInf);
    // No body: never.
    EXPECT_FALSE(dbm::entryDelay(dbm::dbmref_t::empty(2), origin, 2, &delay, &bound, &strict));
    // The outputs are written on failure too: bound becomes infinite instead of keeping its
    // earlier value.
    EXPECT_EQ(bound, kInf);
    // Federations: the earliest DBM wins; an empty one never enters.
    const fed_t f =
        fedOf({zone(2, {{0, 1, boundLE(-7)}}), zone(2, {{0, 1, boundLE(-3)}, {1, 0, boundLE(4)}})}, 2);
    // The list holds x >= 7 first and 3 <= x <= 4 second. The answer 3 comes from the second, so a
    // search that stopped at the first DBM it can enter would wrongly give 7.
    ASSERT_TRUE(f.earliestEntry(origin, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 3);
    EXPECT_FALSE(fed_t(2).earliestEntry(origin, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, kInf);
    // An entry that never happens is reported as an infinite delay with the strict flag set.
    EXPECT_EQ(strict, 1);
}

TEST(FedValuation, DelayWindows) {
    const double origin[2] = {0, 0};
    double entry, leave, entryBound, leaveBound;
    int32_t entryStrict, leaveStrict;
    // [0, 3] then [2, 5]: the second DBM extends the window.
    const fed_t overlapping =
        fedOf({zone(2, {{1, 0, boundLE(3)}}), zone(2, {{0, 1, boundLE(-2)}, {1, 0, boundLE(5)}})}, 2);
    // From 0 the first DBM would be left at 3, but the second covers 2 to 5 and so contains 3. The
    // window therefore runs on to 5 without a gap.
    ASSERT_TRUE(overlapping.delayWindowFrom(origin, 2, &entry, &leave, &entryBound, &entryStrict, &leaveBound,
                                            &leaveStrict));
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(leave, 5);
    EXPECT_EQ(leaveBound, 5);
    EXPECT_EQ(leaveStrict, 0);
    // A DBM without upper bound containing the entry point: the window never closes.
    const fed_t open = fedOf({zone(2, {{0, 1, boundLE(-1)}})}, 2);
    ASSERT_TRUE(open.delayWindowFrom(origin, 2, &entry, &leave, &entryBound, &entryStrict, &leaveBound,
                                     &leaveStrict));
    // x starts at 0 and the only constraint is x >= 1, so the window opens after a delay of 1.
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(leave, kInf);
    EXPECT_EQ(leaveBound, kInf);
    // Never entering: leave 0 and false.
    EXPECT_FALSE(
        fed_t(2).delayWindowFrom(origin, 2, &entry, &leave, nullptr, nullptr, &leaveBound, &leaveStrict));
    // Zero rather than infinity, so a window that never opens cannot be confused with one that
    // never closes.
    EXPECT_EQ(leave, 0);
    // A strict upper bound ends the window just below it.
    const fed_t strictUpper = fedOf({zone(2, {{1, 0, boundLT(4)}})}, 2);
    ASSERT_TRUE(strictUpper.delayWindowFrom(origin, 2, &entry, &leave));
    // The delay 4 itself is outside x < 4, so the last usable delay is a double just under it.
    EXPECT_EQ(leave, nextBelow(4, 2e-6));
}

TEST(FedValuation, PastDelayAndBackwardReach) {
    const double at[3] = {0, 5, 4};
    double delay;
    // 2 <= x and 1 < y: all clocks can go back until y reaches 1 (strict, so just above).
    const fed_t f = fedOf({zone(3, {{0, 1, boundLE(-2)}, {0, 2, boundLT(-1)}})}, 3);
    ASSERT_TRUE(f.largestPastDelay(at, 3, &delay, 100));
    // Going back by d needs 5 - d >= 2, so d <= 3, and 4 - d > 1, so d < 3. Both limits meet at 3
    // and the strict one decides, which leaves the double just below 3.
    EXPECT_EQ(delay, nextBelow(3, 2e-6));
    ASSERT_TRUE(f.largestPastDelay(at, 3, &delay, 1.5));
    // The last argument caps the result: 1.5 is less than the nearly 3 the zone would allow.
    EXPECT_EQ(delay, 1.5);
    EXPECT_FALSE(fed_t(3).largestPastDelay(at, 3, &delay, 100));
    // x allows 5 - 2 = 3, while y allows 4 - 1 - 0.5 = 2.5, and the smaller of the two is the
    // reach.
    EXPECT_EQ(f.backwardReach(at, 3), 2.5); // y's strict lower bound counts half a unit less
    const double outside[3] = {0, 0, 0};
    // A point outside the federation has a reach of 0; it is not treated as an error.
    EXPECT_EQ(f.backwardReach(outside, 3), 0);
}

TEST(FedValuation, PickValuation) {
    struct Case {
        const char* name;
        Matrix zone;
        double expected;
    };
    // A weak lower bound is taken as it is. A strict one moves up by 1 if that still fits, as 1 <
    // x <= 4 gives 2. In 2 < x < 3 the step would land on the excluded 3, so the midpoint 2.5 is
    // taken.
    const std::vector<Case> cases = {
        {"2 < x < 3", zone(2, {{0, 1, boundLT(-2)}, {1, 0, boundLT(3)}}), 2.5},
        {"1 <= x < 4", zone(2, {{0, 1, boundLE(-1)}, {1, 0, boundLT(4)}}), 1},
        {"1 < x <= 4", zone(2, {{0, 1, boundLT(-1)}, {1, 0, boundLE(4)}}), 2},
        {"x unbounded", universeMatrix(2), 0},
    };
    for (const Case& c : cases) {
        // Both entries start at 7, which no case expects, so a value that was never written shows
        // up, the reference clock's included.
        double x[2] = {7, 7};
        ASSERT_TRUE(fedOf({c.zone}, 2).pickValuation(x, 2)) << c.name;
        EXPECT_EQ(x[0], 0) << c.name;
        EXPECT_EQ(x[1], c.expected) << c.name;
        // A value of 0 is +0: clients print it, and -0 would show as "-0".
        EXPECT_FALSE(std::signbit(x[1])) << c.name;
    }
    // A clock not chosen keeps the caller's value and bounds the others: y - x <= 1 with x = 3.
    double xy[3] = {0, 3, 0};
    const uint8_t choose[3] = {1, 0, 1};
    const Matrix diagonal = zone(3, {{2, 1, boundLE(1)}, {0, 2, boundLE(-3)}});
    ASSERT_TRUE(dbm::pickValuation(handleOf(diagonal, 3), xy, 3, choose));
    EXPECT_EQ(xy[1], 3);
    // The zone asks for y >= 3, and x = 3 limits y to at most 3 + 1 = 4. The weak lower bound 3 is
    // picked.
    EXPECT_EQ(xy[2], 3);
    // Errors carry their exact texts.
    double x[2];
    // FAIL is reached only if nothing was thrown. An exception of another type passes the handler
    // and fails the test as well.
    try {
        fed_t(2).pickValuation(x, 2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
    }
    try {
        dbm::pickValuation(dbm::dbmref_t::empty(2), x, 2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
    // With x fixed at 5 outside x <= 2, no valuation fits.
    double fixed[2] = {0, 5};
    // Only the reference clock is marked as chosen, so x must stay at 5 and cannot be moved into
    // the zone.
    const uint8_t none[2] = {1, 0};
    try {
        dbm::pickValuation(handleOf(zone(2, {{1, 0, boundLE(2)}}), 2), fixed, 2, none);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Clock valuation");
    }
}

TEST(FedText, ConstraintTexts) {
    const Names names;
    struct Case {
        Matrix zone;
        uint32_t n;
        bool all;
        const char* expected;
    };
    // Opposite bounds that meet are joined into ==, and a difference bounded by 0 is written
    // without the number, as x<y. Some implied bounds are dropped: 2<=x and x<y force y above 2,
    // which is not printed. With the flag `all` set, even 0<=x appears.
    const std::vector<Case> cases = {
        {zone(3, {{1, 0, boundLE(5)}, {0, 2, boundLT(-3)}, {1, 2, boundLT(1)}}), 3, false,
         "(3<y && x<=5 && x-y<1)"},
        {zone(2, {{1, 0, boundLE(4)}, {0, 1, boundLE(-4)}}), 2, false, "(x==4)"},
        {zone(3, {{0, 1, boundLE(-2)}, {1, 2, boundLT(0)}}), 3, false, "(2<=x && x<y)"},
        {zone(3, {{1, 2, boundLE(0)}, {2, 1, boundLE(0)}}), 3, false, "(x==y)"},
        {zone(3, {{1, 2, boundLE(2)}, {2, 1, boundLE(-2)}}), 3, false, "(2<=x && x-y==2)"},
        {universeMatrix(3), 3, false, "true"},
        {zone(2, {{1, 0, boundLE(3)}}), 2, true, "(0<=x && x<=3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dbm::constraintsToString(handleOf(c.zone, c.n), names, c.all), c.expected) << c.expected;
    // A handle without a body and a federation without DBMs both read "false", as the universe
    // reads "true", so the text stays a logical formula.
    EXPECT_EQ(dbm::constraintsToString(dbm::dbmref_t::empty(3), names, false), "false");
    EXPECT_EQ(dbm::federationToString(fed_t(3), names, false), "false");
    const fed_t two =
        fedOf({zone(2, {{1, 0, boundLE(4)}, {0, 1, boundLE(-4)}}), zone(2, {{0, 1, boundLT(-6)}})}, 2);
    EXPECT_EQ(dbm::federationToString(two, names, false), "(x==4) || (6<x)");
}

TEST(FedText, RawBoundsAndArrays) {
    struct Case {
        dbm::rawbound_t bound;
        const char* expected;
    };
    // A raw bound is twice its value, plus one if it is weak: 10 is 2 * 5 and prints "<5", while
    // -5 is 2 * -3 + 1 and prints "<=-3". The extremes print as names instead of numbers.
    const std::vector<Case> bounds = {{0x7ffffffe, "<INF"},
                                      {-0x7ffffffe, "<-INF"},
                                      {int32_t(0x80000000), "<illegal"},
                                      {1, "<=0"},
                                      {10, "<5"},
                                      {-5, "<=-3"}};
    for (const Case& c : bounds) {
        std::ostringstream out;
        dbm::printRawBound(out, c.bound);
        EXPECT_EQ(out.str(), c.expected);
    }
    std::ostringstream values;
    // Plain values are not doubled, so they have their own infinity: 0x3fffffff is half of the raw
    // 0x7ffffffe. One more than that already prints as illegal.
    const int32_t v[4] = {0x3fffffff, -0x3fffffff, 0x40000000, -7};
    dbm::printBoundValueArray(values, v, 4);
    EXPECT_EQ(values.str(), "[INF -INF illegal -7]");
    std::ostringstream empties;
    // A null pointer is fine with a count of 0. The brackets come from the raw bound array alone,
    // since a constraint array is written without any.
    dbm::printRawBoundArray(empties, nullptr, 0);
    dbm::printDiffConstraintArray(empties, nullptr, 0);
    EXPECT_EQ(empties.str(), "[]");
    const dbm::diffconstraint_t cs[2] = {{1, 0, boundLE(5)}, {0, 1, boundLT(-2)}};
    std::ostringstream constraints;
    dbm::printDiffConstraintArray(constraints, cs, 2);
    // Separates the two notations: the array form writes indices in parentheses, the single form
    // writes x1 and x2.
    constraints << '|';
    dbm::printDiffConstraint(constraints, dbm::diffconstraint_t{1, 2, boundLE(5)});
    EXPECT_EQ(constraints.str(), "(1)-(0)<=5 (0)-(1)<-2|x1-x2<=5");
}

TEST(FedText, FederationStyles) {
    struct Case {
        fed_t fed;
        uint8_t style;
        const char* expected;
    };
    const Matrix origin = zone(2, {{1, 0, boundLE(0)}});
    const Matrix upTo3 = zone(2, {{1, 0, boundLT(3)}});
    // Row i, column j shows the bound on clock i minus clock j, so x < 3 appears as "<3" at the
    // start of the second row. origin lies inside upTo3, yet both are printed, because fedOf does
    // not reduce its list.
    const std::vector<Case> cases = {
        {fedOf({origin}, 2), 0, "1 DBM 2x2 {\n<=0\t<=0\t\\\n<=0\t<=0\t\\\n}"},
        {fed_t(3), 0, "0 DBM 3x3{}"},
        {fedOf({origin, upTo3}, 2), 0,
         "2 DBMs 2x2 {\n<=0\t<=0\t\\\n<=0\t<=0\t\\\n,\n<=0\t<=0\t\\\n<3\t<=0\t\\\n}"},
        {fedOf({universeMatrix(1)}, 1), 0, "1 DBM 1x1 {\n<=0\n}"},
        {fed_t(2), 1, "Fed(2) {}"},
        {fedOf({origin}, 2), 1, "Fed(2) { matrix\\\n<=0\t<=0\t\\\n<=0\t<=0\t\\\n}"},
        {fedOf({origin, upTo3}, 2), 1,
         "Fed(2) {[\n matrix\\\n<=0\t<=0\t\\\n<=0\t<=0\t\\\n,matrix\\\n<=0\t<=0\t\\\n<3\t<=0\t\\\n]}"},
        {fedOf({universeMatrix(1)}, 1), 1, "Fed(1) { matrix\\\n<=0 }"},
    };
    for (const Case& c : cases) {
        dbm::setFedPrintStyle(c.style);
        std::ostringstream out;
        out << c.fed;
        EXPECT_EQ(out.str(), c.expected);
    }
    // EXPECT_EQ lets the test go on after a mismatch, so this reset is reached even if a case
    // fails.
    dbm::setFedPrintStyle(0);
    // The line prefix starts every row and the closing brace.
    dbm::setDbmLinePrefix("# ");
    std::ostringstream prefixed;
    prefixed << fedOf({origin}, 2);
    // Null removes the prefix.
    dbm::setDbmLinePrefix(nullptr);
    EXPECT_EQ(prefixed.str(), "1 DBM 2x2 {\n# <=0\t<=0\t\\\n# <=0\t<=0\t\\\n# }");
}

TEST(FedText, DiffsAndFileTwinsWriteTheSameBytes) {
    // x <= 1 and x >= 2 closes to empty: the check warns and stars what closure changed.
    Matrix contradictory = universeMatrix(2);
    // Entries are set directly because zone() would close the matrix, and the check needs one
    // whose closure still changes something. Here x <= 1 and x >= 2 add up to 1 - 2 = -1 on the
    // diagonal, which means empty.
    contradictory[2] = boundLE(1);
    contradictory[1] = boundLE(-2);
    std::ostringstream check;
    dbm::printDbmClosureCheck(check, contradictory.data(), 2);
    // rfind from position 0 can match only at the start, so this is a prefix test; the rest of the
    // diff is pinned down only by the star.
    EXPECT_EQ(check.str().rfind("Warning: empty DBM! DBM diff 2x2:\n", 0), 0u) << check.str();
    EXPECT_NE(check.str().find('*'), std::string::npos);

    const Matrix m = zone(2, {{1, 0, boundLT(3)}});
    const dbm::diffconstraint_t cs[1] = {{1, 0, boundLE(5)}};
    const int32_t values[2] = {3, 0x3fffffff};
    struct Case {
        const char* name;
        std::function<void(std::ostream&)> toStream;
        std::function<void(FILE*)> toFile;
    };
    // Each row writes the same data through the stream function and its FILE twin. The lambdas
    // hold references to the locals above, so the table must not outlive them.
    const std::vector<Case> cases = {
        {"matrix", [&](std::ostream& o) { dbm::printRawMatrix(o, m.data(), 2); },
         [&](FILE* f) { dbm::printRawMatrixToFile(f, m.data(), 2); }},
        {"bound", [](std::ostream& o) { dbm::printRawBound(o, 10); },
         [](FILE* f) { dbm::printRawBoundToFile(f, 10); }},
        {"value", [](std::ostream& o) { dbm::printBoundValue(o, -3); },
         [](FILE* f) { dbm::printBoundValueToFile(f, -3); }},
        {"bound array", [&](std::ostream& o) { dbm::printRawBoundArray(o, m.data(), 4); },
         [&](FILE* f) { dbm::printRawBoundArrayToFile(f, m.data(), 4); }},
        {"value array", [&](std::ostream& o) { dbm::printBoundValueArray(o, values, 2); },
         [&](FILE* f) { dbm::printBoundValueArrayToFile(f, values, 2); }},
        {"constraints", [&](std::ostream& o) { dbm::printDiffConstraintArray(o, cs, 1); },
         [&](FILE* f) { dbm::printDiffConstraintArrayToFile(f, cs, 1); }},
        {"diff", [&](std::ostream& o) { dbm::printDbmDiff(o, m.data(), contradictory.data(), 2); },
         [&](FILE* f) { dbm::printDbmDiffToFile(f, m.data(), contradictory.data(), 2); }},
        {"closure check", [&](std::ostream& o) { dbm::printDbmClosureCheck(o, contradictory.data(), 2); },
         [&](FILE* f) { dbm::printDbmClosureCheckToFile(f, contradictory.data(), 2); }},
    };
    for (const Case& c : cases) {
        std::ostringstream expected;
        c.toStream(expected);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        c.toFile(file);
        // A stream open for update needs a repositioning between writing and reading; this also
        // goes back to the first byte.
        std::rewind(file);
        std::string got;
        // ch is an int so that EOF stays distinct from a byte of value 255.
        for (int ch; (ch = std::fgetc(file)) != EOF;) got.push_back(char(ch));
        std::fclose(file);
        EXPECT_EQ(got, expected.str()) << c.name;
        // Two twins that both wrote nothing would pass the comparison above.
        EXPECT_FALSE(got.empty()) << c.name;
    }
}

} // namespace
