// The paths along which the onset of a predicate is looked for: where a difference of two values reaches a
// bound, against the closed forms of values that the paths reproduce exactly (linear motion, and the
// quadratics and cubics that a cubic Hermite interpolant of one step is).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "simulate/predicate_onset.h"

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

void expectCrossing(double found, double expected, double tolerance) {
    if (expected == never)
        EXPECT_EQ(found, never);
    else
        EXPECT_NEAR(found, expected, tolerance);
}

TEST(DelayPaths, LinearCrossings) {
    // Index 0 is the reference; x at 0.7 moves at 1, y at 2 at 0.5, z stays at 3.
    const std::vector<double> values{0, 0.7, 2, 3};
    const std::vector<double> rates{0, 1, 0.5, 0};
    const LinearPath path(values.data(), &rates);
    struct Case {
        ClockIndex i, j;
        double bound, after, crossing;
    };
    const Case cases[] = {
        {1, 0, 1.3, 0, 0.6},   // x reaches 1.3
        {0, 1, -1.3, 0, 0.6},  // the same as a lower bound
        {1, 2, 0, 0, 2.6},     // x catches up with y: 0.7 + t = 2 + t/2
        {1, 0, 0.5, 0, never}, // behind: reached before the delay
        {3, 0, 4, 0, never},   // a value that stays never reaches another
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " - " << c.j << " vs " << c.bound << " after " << c.after);
        expectCrossing(path.crossing(c.i, c.j, c.bound, c.after), c.crossing, 1e-12);
    }
    // A crossing is not after itself.
    EXPECT_EQ(path.crossing(1, 0, 1.3, path.crossing(1, 0, 1.3, 0)), never);
    EXPECT_DOUBLE_EQ(path.value(1, 0.6), 1.3);
    const LinearPath still(values.data(), nullptr);
    EXPECT_EQ(still.value(1, 5), 0.7);
    EXPECT_EQ(still.crossing(1, 0, 1.3, 0), never);
}

TEST(DelayPaths, StepCrossingsOfTheInterpolant) {
    // Over a step of length 2: y = 1 + t^2 (rates 0 and 4 at the ends), w = t^3 / 4 - 3 t^2 / 4 + t / 2 + 1
    // (roots of w - 1 at 0, 1 and 2; rates 1/2 at both ends), u = 2 - t (linear).
    const double h = 2;
    const std::vector<double> start{0, 1, 1, 2};
    const std::vector<double> startRates{0, 0, 0.5, -1};
    const std::vector<double> end{0, 5, 1, 0};
    const std::vector<double> endRates{0, 4, 0.5, -1};
    const StepPath path(h, start, startRates, end, endRates);
    auto w = [](double t) { return t * t * t / 4 - 3 * t * t / 4 + t / 2 + 1; };
    for (const double t : {0.3, 1.0, 1.7}) {
        EXPECT_NEAR(path.value(1, t), 1 + t * t, 1e-12);
        EXPECT_NEAR(path.value(2, t), w(t), 1e-12);
        EXPECT_NEAR(path.value(3, t), 2 - t, 1e-12);
    }
    struct Case {
        ClockIndex i, j;
        double bound, after, crossing;
    };
    const Case cases[] = {
        {1, 0, 2, 0, 1},                        // a rising value without a turn within the step
        {1, 0, 3, 0, std::sqrt(2.0)},           // the other end of the band (2, 3)
        {0, 1, -3, 0, std::sqrt(2.0)},          // as a lower bound
        {1, 0, 2, 1, never},                    // passed already
        {1, 0, 6, 0, never},                    // beyond the step's end
        {2, 0, 1, 0, 1},                        // w starts on the bound: its next crossing
        {2, 0, 1, 1, 2},                        // and the one at the step's end
        {2, 0, 1.1, 0, never},                  // w's hump stays below 1.1 (its top is 1 + 0.096)
        {1, 3, 0, 0, (std::sqrt(5.0) - 1) / 2}, // y meets u: 1 + t^2 = 2 - t
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.i << " - " << c.j << " vs " << c.bound << " after " << c.after);
        expectCrossing(path.crossing(c.i, c.j, c.bound, c.after), c.crossing, 1e-9);
    }
}

} // namespace
