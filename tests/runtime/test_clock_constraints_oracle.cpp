// Zones turned into constraints and read back, and the symbolic disjunction, against the grid oracle of
// the zone tests on random zones of two clocks.

#include <gtest/gtest.h>

#include <random>

#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"
#include "tests/zones/test_fed_util.h"
#include "zones/fed_text.h"

namespace {

using namespace kavrel::test;

// The reference clock counts as a dimension, so every matrix is 3 by 3 and index 0 is never a real
// clock.
constexpr uint32_t kDim = 3; // the reference clock, "#time" and x
constexpr int32_t kMax = 3;

struct Names : dbm::ClockAccessor {
    std::string names[kDim] = {"t0", "time", "x"};
    const std::string& getClockName(uint32_t c) const override { return names[c]; }
};

// Shares one symbolic state between the rounds, so a round must assign state->zone before it
// evaluates anything. The fixed seed makes a failing round repeat with the same zones.
struct Oracle : ::testing::Test {
    System system;
    SymbolicState* state = nullptr;
    std::mt19937 rng{20261214};
    Oracle() {
        rtest::addClocks(system, {"x"});
        rtest::addProcess(system, "P", {"A"});
        // Created only once the clocks and the process are in the system, because the state is
        // built from it. The raw pointer is owned here and goes back through recycle in the
        // destructor.
        state = SymbolicState::create(&system);
    }
    ~Oracle() override { SymbolicState::recycle(state); }
    // Gives between 1 and most matrices, so a set is never empty as a list.
    std::vector<Matrix> randomSet(size_t most) { return randomDbms(rng, kDim, kMax, 1 + rng() % most); }
    std::function<bool(const ScaledPoint&)> member(const std::vector<Matrix>& set, int64_t scale) {
        // The set is captured by value, so the predicate stays valid after the caller's vector is
        // gone.
        return [set, scale](const ScaledPoint& p) { return setContainsScaled(set, kDim, p, scale); };
    }
};

TEST_F(Oracle, FederationReadBackWithinItsContext) {
    Names names;
    const int64_t scale = Grid(kDim, kMax).scale;
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Matrix> f = randomSet(3);
        const std::vector<Matrix> c = randomSet(1);
        const dbm::fed_t context = fedOf(c, kDim);
        ExpressionPtr e = federationToConstraint(fedOf(f, kDim), context, names);
        // The constraint was built relative to the context, so it is only meaningful when
        // evaluated on a zone that starts as that same context.
        state->zone = context;
        if (!e) {
            // Nothing to add: some zone of f already holds the whole context.
            auto inF = member(f, scale);
            // The predicate is context and f together. Finding no differing point against the
            // context alone shows that the context lies inside f.
            EXPECT_FALSE(fedSetDifference(context, kDim, kMax, [&](const ScaledPoint& p) {
                             return setContainsScaled(c, kDim, p, scale) && inF(p);
                         }).has_value());
            continue;
        }
        SymbolicEvalContext ctx(state);
        ++checked;
        // Evaluation narrows state->zone in place. The returned number only tells whether anything
        // is left, which is compared with the zone below.
        const int32_t r = e->evaluate(ctx);
        auto expected = [&](const ScaledPoint& p) {
            return setContainsScaled(c, kDim, p, scale) && setContainsScaled(f, kDim, p, scale);
        };
        const auto diff = fedSetDifference(state->zone, kDim, kMax, expected);
        EXPECT_FALSE(diff.has_value()) << *diff;
        EXPECT_EQ(r != 0, !state->zone.isEmpty());
    }
    // Rounds without a constraint skip the main comparison, so this keeps the test from passing
    // with hardly any constraint evaluated.
    EXPECT_GT(checked, 100);
}

TEST_F(Oracle, DisjunctionIsTheUnionOfBothConstrainedZones) {
    Names names;
    const int64_t scale = Grid(kDim, kMax).scale;
    dbm::fed_t universe(kDim);
    // With the universe as context no bound of a or b can be left out as already implied, so each
    // constraint stands for its whole zone.
    universe.assignUniverse();
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Matrix> a = randomSet(1), b = randomSet(1), z = randomSet(2);
        ExpressionPtr left = federationToConstraint(fedOf(a, kDim), universe, names);
        ExpressionPtr right = federationToConstraint(fedOf(b, kDim), universe, names);
        // A null constraint means that the zone adds nothing to the universe, and the disjunction
        // needs two real operands.
        if (!left || !right) continue;
        ++checked;
        OrExpr both(left, right);
        state->zone = fedOf(z, kDim);
        SymbolicEvalContext ctx(state);
        const int32_t r = both.evaluate(ctx);
        // The result must be z cut with a, joined with z cut with b. If the left operand's
        // narrowing leaked into the right one, points of z that lie only in b would be missing.
        auto expected = [&](const ScaledPoint& p) {
            return setContainsScaled(z, kDim, p, scale) &&
                   (setContainsScaled(a, kDim, p, scale) || setContainsScaled(b, kDim, p, scale));
        };
        const auto diff = fedSetDifference(state->zone, kDim, kMax, expected);
        EXPECT_FALSE(diff.has_value()) << *diff;
        EXPECT_EQ(r != 0, !state->zone.isEmpty());
    }
    EXPECT_GT(checked, 100);
}

} // namespace
