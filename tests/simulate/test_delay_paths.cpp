// The paths along which the onset of a predicate is looked for: where a difference of two values, or a sum of
// scaled values, reaches a bound, against the closed forms of values that the paths reproduce exactly (linear motion, and the
// quadratics and cubics that a cubic Hermite interpolant of one step is).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "simulate/predicate_onset.h"

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// x_i - x_j as terms, without the reference.
std::vector<ScaledClock> difference(ClockIndex i, ClockIndex j) {
    std::vector<ScaledClock> terms;
    if (i != 0) terms.push_back({i, 1});
    if (j != 0) terms.push_back({j, -1});
    return terms;
}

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
        const char* name;
        std::vector<ScaledClock> terms;
        double bound, after, crossing;
        bool steady;
    };
    const Case cases[] = {
        {"x reaches 1.3", difference(1, 0), 1.3, 0, 0.6, false},
        {"the same as a lower bound", difference(0, 1), -1.3, 0, 0.6, false},
        {"x catches up with y: 0.7 + t = 2 + t/2", difference(1, 2), 0, 0, 2.6, false},
        {"behind: reached before the delay", difference(1, 0), 0.5, 0, never, false},
        {"a value that stays never reaches another", difference(3, 0), 4, 0, never, true},
        {"x + 2y = 4.7 + 2t", {{1, 1}, {2, 2}}, 5.9, 0, 0.6, false},
        {"2z - x = 5.3 - t", {{3, 2}, {1, -1}}, 5, 0, 0.3, false},
        {"x / 2 + z + y = 5.35 + t", {{1, 0.5}, {3, 1}, {2, 1}}, 6.35, 0, 1, false},
        {"x - 2y stays at -3.3", {{1, 1}, {2, -2}}, -3.3, 0, never, true},
        {"a sum that went past its bound", {{1, 1}, {2, 1}}, 2, 0, never, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCrossing(path.crossing(c.terms, c.bound, c.after), c.crossing, 1e-12);
        EXPECT_EQ(path.steady(c.terms), c.steady);
        if (c.crossing != never) {
            EXPECT_NEAR(path.sum(c.terms, c.crossing), c.bound, 1e-12);
        }
    }
    // A crossing is not after itself.
    const auto x = difference(1, 0);
    EXPECT_EQ(path.crossing(x, 1.3, path.crossing(x, 1.3, 0)), never);
    EXPECT_DOUBLE_EQ(path.value(1, 0.6), 1.3);
    const LinearPath still(values.data(), nullptr);
    EXPECT_EQ(still.value(1, 5), 0.7);
    EXPECT_EQ(still.crossing(x, 1.3, 0), never);
    EXPECT_EQ(still.crossing({{{1, 1}, {2, 3}}}, 7, 0), never);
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
        const char* name;
        std::vector<ScaledClock> terms;
        double bound, after, crossing;
    };
    const Case cases[] = {
        {"a rising value without a turn within the step", difference(1, 0), 2, 0, 1},
        {"the other end of the band (2, 3)", difference(1, 0), 3, 0, std::sqrt(2.0)},
        {"as a lower bound", difference(0, 1), -3, 0, std::sqrt(2.0)},
        {"passed already", difference(1, 0), 2, 1, never},
        {"beyond the step's end", difference(1, 0), 6, 0, never},
        {"w starts on the bound: its next crossing", difference(2, 0), 1, 0, 1},
        {"and the one at the step's end", difference(2, 0), 1, 1, 2},
        {"w's hump stays below 1.1 (its top is 1 + 0.096)", difference(2, 0), 1.1, 0, never},
        {"y meets u: 1 + t^2 = 2 - t", difference(1, 3), 0, 0, (std::sqrt(5.0) - 1) / 2},
        {"y + u = 3 - t + t^2 turns at 1/2 and is back on 3 at 1", {{1, 1}, {3, 1}}, 3, 0, 1},
        {"y + 2u = 5 - 2t + t^2 reaches 4.5 at 1 - sqrt(0.5)", {{1, 1}, {3, 2}}, 4.5, 0, 1 - std::sqrt(0.5)},
        {"2w - y = t^3/2 - 5t^2/2 + t + 1 is back on 1 at (5 - sqrt 17) / 2", {{2, 2}, {1, -1}}, 1, 0,
         (5 - std::sqrt(17.0)) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCrossing(path.crossing(c.terms, c.bound, c.after), c.crossing, 1e-9);
    }
}

} // namespace
