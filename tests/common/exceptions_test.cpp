/*
 * Pins down the exception classes and the nextAbove and nextBelow helpers. The exception tests
 * build objects directly and check the formatted text, the base classes that handlers can rely on,
 * and who owns the stored strings. The numeric tests compare results exactly, with no tolerance,
 * over ordinary, infinite, huge and NaN inputs, then check which steps are refused. The tests
 * share no state, so they can run in any order.
 */
#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

TEST(Exceptions, RuntimeMessageIsFormattedAndCut) {
    EXPECT_STREQ(RuntimeException("Invalid theta+delta = %g", 1.5).what(), "Invalid theta+delta = 1.5");
    // 300 characters exceed what a message holds, so what() must keep exactly the first 255 and
    // still end in a terminator.
    const std::string longText(300, 'x');
    RuntimeException cut("%s", longText.c_str());
    EXPECT_EQ(std::strlen(cut.what()), 255u);
    EXPECT_EQ(std::string(cut.what()), longText.substr(0, 255));
    // A ready text with a per cent sign survives when handed over through "%s".
    EXPECT_STREQ(InterruptedException("%s", "stop at 100%d").what(), "stop at 100%d");
}

// EXPECT_THROW also accepts a class derived from the named one, so each line checks a base that a
// handler may catch.
TEST(Exceptions, CatchableAsTheirFamilies) {
    EXPECT_THROW(throw RuntimeException("x"), KavrelException);
    EXPECT_THROW(throw SuccessorException("s", "c", "m"), RuntimeException);
    EXPECT_THROW(throw QueryError("q"), LogicError);
    EXPECT_THROW(throw Bug("b"), std::logic_error);
    EXPECT_THROW(throw FatalError("f"), std::logic_error);
    EXPECT_THROW(throw OptionsException("o"), std::logic_error);
}

TEST(Exceptions, OptionsExceptionNamesTheValue) {
    EXPECT_STREQ(OptionsException("diagnostic", -7).what(), "Invalid value -7 used for diagnostic");
    EXPECT_STREQ(OptionsException("exploration", 12).what(), "Invalid value 12 used for exploration");
}

TEST(Exceptions, SuccessorExceptionOwnsItsTexts) {
    char state[] = "P.a";
    char channel[] = "go";
    char message[] = "$Combinatorial_explosion_caused_overflow";
    SuccessorException e(state, channel, message);
    // Overwriting the caller's arrays shows that the exception kept copies, not pointers. The size
    // less one leaves the terminator in place.
    std::memset(state, 'z', sizeof state - 1);
    std::memset(channel, 'z', sizeof channel - 1);
    std::memset(message, 'z', sizeof message - 1);
    EXPECT_STREQ(e.getStateText(), "P.a");
    EXPECT_STREQ(e.getChannelName(), "go");
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
    SuccessorException copy(e);
    SuccessorException assigned("a", "b", "c");
    assigned = e;
    EXPECT_STREQ(copy.getStateText(), "P.a");
    EXPECT_STREQ(assigned.getChannelName(), "go");
    // Compares the pointers, not the characters: a copy must have its own storage.
    EXPECT_NE(copy.getStateText(), e.getStateText());
}

TEST(Exceptions, NextAboveAndBelow) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, step, above, below;
    };
    const Case cases[] = {
        {1.0, 1e-6, 1.0 + 1e-6, 1.0 - 1e-6},
        {0.0, 2e-6, 2e-6, -2e-6},
        {inf, 2e-6, inf, inf},
        {-inf, 2e-6, -inf, -inf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextAbove(c.x, c.step), c.above) << c.x;
        EXPECT_EQ(nextBelow(c.x, c.step), c.below) << c.x;
    }
    // Far from zero the step is doubled until the sum is no longer absorbed: the result is x plus the
    // smallest power-of-two multiple of the step that leaves x.
    const double big = 1e20;
    const double above = nextAbove(big, 2e-6);
    const double below = nextBelow(big, 2e-6);
    EXPECT_GT(above, big);
    EXPECT_LT(below, big);
    // Doubles near 1e20 lie 16384 apart, so an addend below 8192 is absorbed. Doubling 2e-6 32
    // times gives about 8590, which rounds to the neighbouring double.
    EXPECT_EQ(above, std::nextafter(big, inf));
    EXPECT_EQ(below, std::nextafter(big, -inf));
    double step = 2e-6;
    while (!(big + step > big)) step *= 2;
    EXPECT_EQ(above, big + step);
    // NaN equals nothing, itself included, hence isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(nextAbove(std::nan(""), 1e-6)));
    EXPECT_TRUE(std::isnan(nextBelow(std::nan(""), 1e-6)));
}

// A step that is not positive would be doubled forever: it is refused.
TEST(Exceptions, NextAboveAndBelowRefuseSteps) {
    // NaN fails every ordered comparison, so a plain test for step <= 0 would let it through.
    for (double step : {0.0, -0.0, -1e-6, -std::numeric_limits<double>::infinity(), std::nan("")}) {
        for (double x : {1.0, 0.0, std::numeric_limits<double>::infinity()}) {
            EXPECT_THROW(nextAbove(x, step), Bug) << x << " " << step;
            EXPECT_THROW(nextBelow(x, step), Bug) << x << " " << step;
        }
    }
}

} // namespace
