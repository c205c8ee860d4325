// Candidate values from learners: the clouds' completion, selection weights with their IEEE corner cases,
// and the regressor table's lookup and Q-learning step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "learning/learner_values.h"
#include "tests/learning/doubles.h"

namespace {

// Its negative marks an action unknown to a cloud in the cases below, whereas the regressor cases
// use NaN for an action without a value.
constexpr double infinity = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// What a case needs to say about a candidate. The defaults let {v} stand for a bare value, and {3,
// 1, -4} reads as value 3, support 1, variance -4.
struct In {
    double value;
    uint64_t support = 0;
    double variance = 0.0;
};

std::vector<ActionCandidate> make(const std::vector<In>& in) {
    std::vector<ActionCandidate> list;
    for (const In& i : in) list.push_back(ActionCandidate{0.0, nullptr, i.value, i.support, i.variance, 0});
    return list;
}

// Equal as doubles, with NaN equal to NaN.
void expectValues(const std::vector<ActionCandidate>& list, const std::vector<double>& expected) {
    // A length mismatch has to end the helper here, because the loop indexes `expected` by
    // positions of `list`.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(list[i].value)) << i;
        else
            EXPECT_DOUBLE_EQ(list[i].value, expected[i]) << i;
    }
}

TEST(LearnerValues, FinishCloudValues) {
    struct Case {
        const char* name;
        std::vector<double> values;
        bool greedy;
        std::vector<double> expected;
        double total;
    };
    const Case cases[] = {
        {"greedy: unknown weighs 0", {-infinity, 2, 3}, true, {0, 2, 3}, 5},
        {"exploring: unknown takes the best known weight", {-infinity, 2, 3}, false, {3, 2, 3}, 8},
        {"exploring with nothing known", {-infinity, -infinity}, false, {0, 0}, 0},
        {"greedy sums infinities", {1, infinity}, true, {1, infinity}, infinity},
        {"exploring ignores NaN for the best", {nan, -infinity, 1}, false, {nan, 1, 1}, nan},
        {"empty", {}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<In> in;
        for (double v : c.values) in.push_back({v});
        std::vector<ActionCandidate> list = make(in);
        // Rewrites the values in place and returns their sum. Exploring {-infinity, 2, 3} turns
        // the unknown into 3, the best known weight, hence the total of 8.
        const double total = finishCloudValues(list, c.greedy);
        expectValues(list, c.expected);
        // NaN compares unequal to itself, so an expected NaN needs its own check.
        if (std::isnan(c.total))
            EXPECT_TRUE(std::isnan(total));
        else
            EXPECT_EQ(total, c.total);
    }
}

TEST(LearnerValues, ExplorationWeights) {
    // The 6 is the sum of the supports 2 and 4 in the cases that use it. The bonus is about 0.67
    // for support 2 and 0.47 for support 4, so the less tried action gains more.
    const double bonus6 = 0.5 * std::sqrt(2 * std::log(6.0) / 2); // l × sqrt(2 ln sum / support)
    const double bonus6b = 0.5 * std::sqrt(2 * std::log(6.0) / 4);
    const double ln2 = std::sqrt(2 * std::log(2.0));
    struct Case {
        const char* name;
        std::vector<In> in;
        // The range is handed in and not derived from the candidates. With every lookup NaN it is
        // inverted, infinity down to -infinity, as a search for minimum and maximum leaves it when
        // it finds nothing.
        double lo, hi;
        bool greedy, minimize, belowThreshold;
        std::vector<double> expected;
    };
    // In the exploring case the values 1 and 3 scale to 0 and 1 over the range 1 to 3, and each
    // bonus is divided by 1.5, giving about 0.45, 1.32 and 1.33. In the last case the ratio is 1 /
    // 2; 0.5 to the power 1000 is about 9e-302, still above zero, while a power near the support
    // of 100000000 would underflow to 0.
    const Case cases[] = {
        {"every lookup NaN", {{nan}, {nan}, {nan}}, infinity, -infinity, false, false, false, {1, 1, 1}},
        {"fewer than two candidates", {{5, 3}}, 5, 5, false, false, false, {1}},
        {"lo = hi, greedy", {{2, 1}, {2, 1}, {nan}}, 2, 2, true, false, false, {1, 1, 0}},
        {"never observed, greedy", {{1, 2}, {3, 4}, {nan}}, 1, 3, true, false, false, {0, 1, 0}},
        {"minimising, greedy", {{1, 2}, {3, 4}, {nan}}, 1, 3, true, true, false, {1, 0, 0}},
        {"never observed, exploring: the best value, then the bonus",
         {{1, 2}, {3, 4}, {nan}},
         1,
         3,
         false,
         false,
         false,
         {bonus6 / 1.5, bonus6b / 1.5 + 1, 0.5 / 1.5 + 1}},
        {"below the threshold: no bonus", {{1, 2}, {3, 4}, {nan}}, 1, 3, false, false, true, {0, 1, 1}},
        {"a square root of a negative number: min(1, NaN) keeps 1",
         {{5, 1, 1}, {3, 1, -4}},
         3,
         5,
         false,
         false,
         false,
         {ln2 / 2 + 1, ln2 / 2 + 1}},
        {"the exponent stops at 1000",
         {{1, 0}, {2, 100000000}},
         0,
         2,
         false,
         false,
         true,
         {std::pow(0.5, 1000), 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ActionCandidate> list = make(c.in);
        const double total = explorationWeights(list, c.lo, c.hi, c.greedy, c.minimize, c.belowThreshold);
        expectValues(list, c.expected);
        double sum = 0;
        for (double v : c.expected) sum += v;
        // The returned total must be the sum of the rewritten weights, so a draw by weight can use
        // it without adding them up again.
        EXPECT_DOUBLE_EQ(total, sum);
    }
    // A never-observed action loses its support and variance when it takes the best value.
    std::vector<ActionCandidate> list = make({{1, 2}, {3, 4}, {nan, 9, 9}});
    explorationWeights(list, 1, 3, false, false, false);
    EXPECT_EQ(list[2].support, 0u);
    EXPECT_EQ(list[2].variance, 0.0);
}

TEST(LearnerValues, RegressorLookup) {
    ltest::Actions a(3);
    RegressorTable table;
    table.entries.push_back({actionId(a[0]), {4.0, 2.0, 0.5}, 7});
    // This action has an entry whose average is NaN, and a[2] has no entry at all. Both must come
    // back as NaN.
    table.entries.push_back({actionId(a[1]), {nan, 1.0, 0.0}, 1});
    std::vector<ActionCandidate> list = {{0, a[0], 0, 0, 0, 0}, {0, a[1], 0, 0, 0, 0}, {0, a[2], 0, 0, 0, 0}};
    const auto range = regressorLookup(table, list);
    EXPECT_EQ(list[0].value, 4.0);
    EXPECT_EQ(list[0].support, 7u); // the updates, not the capped count
    EXPECT_EQ(list[0].variance, 0.5);
    EXPECT_TRUE(std::isnan(list[1].value));
    EXPECT_TRUE(std::isnan(list[2].value));
    // The pair is the smallest and the largest value found. NaN takes no part in it, so the single
    // value 4 is both ends.
    EXPECT_EQ(range, std::make_pair(4.0, 4.0));
}

TEST(LearnerValues, RegressorUpdate) {
    // Position 2 knows actions 5 (10), 7 (20) and 9 (no value).
    auto tables = [] {
        std::vector<RegressorTable> t(3);
        t[2].entries = {{5, {10, 1, 0}, 1}, {7, {20, 1, 0}, 1}, {9, {nan, 1, 0}, 1}};
        return t;
    };
    struct Case {
        const char* name;
        uint64_t next;
        std::vector<uint64_t> nextActions;
        bool minimize;
        double discount;
        // The target is the reward 1 plus the discounted best next value: 1 + 20 * 0.5 = 11 when
        // maximising, 1 + 10 * 0.5 = 6 when minimising. With next actions 6 and 7 it is 11 even
        // when minimising, because 6 has no entry and the 10 belongs to action 5.
        double target;
    };
    const Case cases[] = {
        {"next position 0 ends the run", 0, {5, 7}, false, 0.5, 1},
        {"discount 0", 2, {5, 7}, false, 0.0, 1},
        {"maximising", 2, {5, 7}, false, 0.5, 1 + 20 * 0.5},
        {"minimising", 2, {5, 7}, true, 0.5, 1 + 10 * 0.5},
        {"only the next actions count", 2, {6, 7}, true, 0.5, 1 + 20 * 0.5},
        {"no next actions: every entry counts", 2, {}, true, 0.5, 1 + 10 * 0.5},
        {"no finite value among them", 2, {9}, false, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RegressorTable> t = tables();
        romsel::propts_t options;
        options.discount = c.discount;
        // Updates action 3 at position 1, which starts empty, so the first average equals the
        // target and can be compared exactly.
        regressorUpdate(t, 1, c.nextActions, 3, c.next, 1.0, c.minimize, options);
        ASSERT_EQ(t[1].entries.size(), 1u);
        EXPECT_EQ(t[1].entries[0].value.average, c.target);
        EXPECT_EQ(t[1].entries[0].updates, 1u);
    }

    // The weight of the average is capped at qlearning_alpha: 3, 6, 9, 12 give 8 (not their mean 7.5).
    std::vector<RegressorTable> t(1);
    romsel::propts_t options;
    options.qlearning_alpha = 2;
    // The old average weighs at most 2 against 1 for the new target: 3, then (3 + 6) / 2 = 4.5,
    // then (2 * 4.5 + 9) / 3 = 6, then (2 * 6 + 12) / 3 = 8.
    for (double target : {3.0, 6.0, 9.0, 12.0}) regressorUpdate(t, 0, {}, 4, 0, target, false, options);
    EXPECT_EQ(t[0].entries[0].value.average, 8.0);
    // The cap limits the weight only; the number of updates keeps counting.
    EXPECT_EQ(t[0].entries[0].updates, 4u);
    // Entries stay sorted by action id.
    for (uint64_t action : {9u, 1u, 6u}) regressorUpdate(t, 0, {}, action, 0, 1.0, false, options);
    std::vector<uint64_t> order;
    for (const auto& e : t[0].entries) order.push_back(e.action);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 4, 6, 9}));
}

} // namespace
