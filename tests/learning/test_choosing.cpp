// Choosing among scored candidates: the best candidates, greedy and weighted choice, and the decision that
// keeps the last choice and the wait-chosen flag.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "learning/learning_strategy.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::LearningModel;

constexpr double infinity = std::numeric_limits<double>::infinity();

struct Choosing : testing::Test {
    LearningModel m{ltest::fixture("game.xml")};
    ltest::Actions a{3};
    LearningStrategy<NaiveCloud> strategy{m.system.get(), nullptr, false};

    ActionCandidate edge(size_t i, double value, uint64_t support = 0, double delay = 0) {
        return ActionCandidate{delay, a[i], value, support, 0.0, 0};
    }
    static ActionCandidate wait(double value, uint64_t support = 0, double delay = 0) {
        return ActionCandidate{delay, nullptr, value, support, 0.0, 0};
    }
    // How often each candidate is chosen in n decisions.
    std::vector<int> frequencies(const std::vector<ActionCandidate>& list, double total, int n) {
        std::vector<int> counts(list.size(), 0);
        for (int i = 0; i < n; ++i) {
            const EdgeChoice c = strategy.chooseAction(list, 0.0, total);
            for (size_t k = 0; k < list.size(); ++k)
                if (list[k].edge == c.edge) ++counts[k];
        }
        return counts;
    }
};

TEST_F(Choosing, BestCandidates) {
    struct Case {
        const char* name;
        std::vector<ActionCandidate> list;
        double maxDelay;
        std::vector<const Edge*> best;
        double value;
    };
    const Case cases[] = {
        {"highest value", {edge(0, 1), edge(1, 3), edge(2, 2)}, 0, {a[1]}, 3},
        {"ties keep every member", {edge(0, 3), edge(1, 3)}, 0, {a[0], a[1]}, 3},
        {"more support wins a tie", {edge(0, 3, 1), edge(1, 3, 5), edge(2, 3, 5)}, 0, {a[1], a[2]}, 3},
        {"an edge replaces WAIT of equal value", {wait(2), edge(0, 2)}, 0, {a[0]}, 2},
        {"WAIT after an edge of equal value is skipped", {edge(0, 2), wait(2)}, 0, {a[0]}, 2},
        {"WAIT of higher value", {edge(0, 2), wait(4)}, 0, {nullptr}, 4},
        {"NaN is skipped", {edge(0, std::nan("")), edge(1, -1)}, 0, {a[1]}, -1},
        {"minus infinity is a value", {edge(0, -infinity), wait(-infinity)}, 0, {a[0]}, -infinity},
        {"nothing", {}, 0, {}, -infinity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ActionCandidate> best;
        EXPECT_EQ(strategy.bestCandidates(c.list, c.maxDelay, best), c.value);
        std::vector<const Edge*> edges;
        for (const ActionCandidate& b : best) edges.push_back(b.edge);
        EXPECT_EQ(edges, c.best);
    }
    // A WAIT whose delay reaches past a maximal delay of exactly 0 is taken at once.
    std::vector<ActionCandidate> best;
    strategy.bestCandidates({wait(1, 0, 4.0)}, 0.0, best);
    EXPECT_EQ(best[0].delay, 0.0);
    strategy.bestCandidates({wait(1, 0, 4.0)}, 2.0, best);
    EXPECT_EQ(best[0].delay, 4.0);
}

TEST_F(Choosing, NoneOneOrSeveral) {
    strategy.lastChoice() = edge(0, 5);
    EdgeChoice c = strategy.chooseAction({}, 0.0, 1.0);
    EXPECT_EQ(c.edge, nullptr);
    EXPECT_EQ(c.delay, 0.0);
    EXPECT_EQ(strategy.lastChoice().edge, nullptr);
    EXPECT_EQ(strategy.lastChoice().value, 0.0);

    // One candidate: taken as it is, the last choice stays cleared, and WAIT sets no flag.
    c = strategy.chooseAction({wait(0.0, 0, 3.0)}, 1.0, std::nan(""));
    EXPECT_EQ(c.edge, nullptr);
    EXPECT_EQ(c.delay, 3.0);
    EXPECT_FALSE(strategy.waitChosen());
    EXPECT_EQ(strategy.lastChoice().value, 0.0);

    // Several: the choice is kept, and choosing WAIT sets the flag.
    c = strategy.chooseAction({edge(0, 1), wait(5)}, 0.0, std::nan(""));
    EXPECT_EQ(c.edge, nullptr);
    EXPECT_TRUE(strategy.waitChosen());
    EXPECT_EQ(strategy.lastChoice().value, 5.0);
    strategy.waitChosen() = false;
    c = strategy.chooseAction({edge(0, 7), wait(5)}, 0.0, std::nan(""));
    EXPECT_EQ(c.edge, a[0]);
    EXPECT_EQ(strategy.lastChoice().edge, a[0]);
    EXPECT_FALSE(strategy.waitChosen());
}

TEST_F(Choosing, GreedyOrWeighted) {
    const std::vector<ActionCandidate> list = {edge(0, 1), edge(1, 3)};
    // Nothing learned (NaN total): greedy, the best always.
    EXPECT_EQ(frequencies(list, std::nan(""), 200), (std::vector<int>{0, 200}));
    // Weighted by value: about 1 in 4 for the first.
    const std::vector<int> weighted = frequencies(list, 4.0, 4000);
    EXPECT_NEAR(weighted[0], 1000, 150);
    // A threshold of all ones keeps every decision greedy while the counter is below it.
    strategy.setExplorationThreshold(std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(frequencies(list, 4.0, 200), (std::vector<int>{0, 200}));
    strategy.setExplorationThreshold(0);
    strategy.setGreedy(true);
    EXPECT_EQ(frequencies(list, 4.0, 200), (std::vector<int>{0, 200}));
}

TEST_F(Choosing, WeightsThatAreNotPositiveChooseUniformly) {
    for (double total : {0.0, -2.0}) {
        const std::vector<int> counts = frequencies({edge(0, 0), edge(1, -2), edge(2, 0)}, total, 3000);
        for (int n : counts) EXPECT_NEAR(n, 1000, 150) << total;
    }
    // Equal best values share the greedy choice evenly; candidates of weight 0 never win a weighted draw.
    const std::vector<int> tied = frequencies({edge(0, 2), edge(1, 2), wait(1)}, std::nan(""), 2000);
    EXPECT_NEAR(tied[0], 1000, 150);
    EXPECT_EQ(tied[2], 0);
    EXPECT_EQ(frequencies({edge(0, 0), edge(1, 1)}, 1.0, 300), (std::vector<int>{0, 300}));
    // Every value NaN: nothing to prefer, so any candidate serves rather than none.
    const std::vector<int> unknown =
        frequencies({edge(0, std::nan("")), edge(1, std::nan(""))}, std::nan(""), 400);
    EXPECT_EQ(unknown[0] + unknown[1], 400);
    EXPECT_GT(unknown[0], 0);
}

TEST_F(Choosing, WaitTakesNoLongerThanTheEdgesAllow) {
    ActionCandidate c = strategy.chooseWeighted({wait(1, 0, 9.0)}, 1.0, 4.0);
    EXPECT_EQ(c.delay, 4.0);
    c = strategy.chooseWeighted({wait(0, 0, 9.0), wait(0, 0, 9.0)}, 0.0, 4.0);
    EXPECT_EQ(c.delay, 4.0);
    c = strategy.chooseWeighted({wait(1, 0, 9.0), edge(0, 0)}, 1.0,
                                4.0); // a weighted draw returns it unchanged
    EXPECT_EQ(c.delay, 9.0);
}

} // namespace
