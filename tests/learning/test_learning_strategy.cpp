// LearningStrategy<L> for the eight learner kinds: the learner index with the empty key at position 0,
// forgetting, copying, swapping, training, and what the strategy does with its learners' values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/exceptions.h"
#include "common/options.h"
#include "common/random.h"
#include "learning/learning_strategy.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::LearningModel;

// The vector is gone once the call returns, so the key has to hold its own copy of the numbers; a
// test can then keep the result, as the last test does with `here` and `there`.
StateKey key(std::vector<double> values) {
    return StateKey::copyOf(values.data(), values.size());
}

// The fixture holds nothing: it only carries the learner type, which each test body reads as
// TypeParam.
template <class L> class EveryLearner : public testing::Test {};

using Learners =
    testing::Types<NaiveCloud, SplitCloud, CovarianceCloud, LogisticRegressionCloud, romsel::SimpleMLearning,
                   romsel::MLearning, romsel::QLearning<romsel::RefinementTree>,
                   romsel::QLearning<romsel::SimpleRegressor>>;
// A kind added to the list must also be placed in the flags of the training test, which otherwise
// expects it to behave like a library learner that does not use next actions.
TYPED_TEST_SUITE(EveryLearner, Learners);

TYPED_TEST(EveryLearner, KeepsOneLearnerPerKeyAfterTheEmptyOne) {
    LearningModel m(ltest::fixture("game.xml"));
    LearningStrategy<TypeParam> strategy(m.system.get(), nullptr, false);
    ASSERT_EQ(strategy.getLearners().size(), 1u);
    ASSERT_EQ(strategy.getLearnerIndex().size(), 1u);
    EXPECT_EQ(strategy.getLearnerIndex().find(StateKeyView()), 0);

    // An unseen key gets the next free position and a new learner; a known key gets its old
    // position back. Position 0 is taken from the start, so the first real key lands at 1.
    EXPECT_EQ(strategy.positionFor(key({3})), 1u);
    EXPECT_EQ(strategy.positionFor(key({0.0})), 2u);
    EXPECT_EQ(strategy.positionFor(key({-0.0})), 2u); // the two zeros are one situation
    EXPECT_EQ(strategy.positionFor(key({3})), 1u);
    EXPECT_EQ(strategy.positionFor(key({std::nan("")})), 3u); // a NaN key matches nothing:
    EXPECT_EQ(strategy.positionFor(key({std::nan("")})), 4u); // every one is a new situation
    EXPECT_EQ(strategy.positionFor(StateKey()), 0u);
    // Eight requests leave five learners: the empty key's, those of 3 and zero, and one for each
    // NaN.
    EXPECT_EQ(strategy.getLearners().size(), 5u);
    EXPECT_EQ(&strategy.learnerFor(key({3})), &strategy.getLearners()[1]);

    // List and index have to shrink together, since an index entry left behind could point past
    // the single remaining learner. Numbering then restarts, so 3 gets position 1 again.
    strategy.forget();
    EXPECT_EQ(strategy.getLearners().size(), 1u);
    ASSERT_EQ(strategy.getLearnerIndex().size(), 1u);
    EXPECT_EQ(strategy.getLearnerIndex().find(StateKeyView()), 0);
    EXPECT_EQ(strategy.positionFor(key({3})), 1u);
}

TYPED_TEST(EveryLearner, CopiesAndSwapsWithinItsClass) {
    LearningModel m(ltest::fixture("game.xml"));
    // Set before the strategy is built, so that it takes seed 100 and its copy 101. Anything else
    // drawing a seed in between would break the engine comparison below.
    setRandomSeedCounter(100);
    LearningStrategy<TypeParam> strategy(m.system.get(), nullptr, true);
    strategy.setStateFeatures({m.feature("m")}, {"m"});
    // Greedy and a threshold of 9 differ from what a new strategy has, so the checks on the copy
    // can tell a reset from a copied value.
    strategy.setGreedy(true);
    strategy.setExplorationThreshold(9);
    strategy.positionFor(key({1}));
    strategy.positionFor(key({2}));

    std::unique_ptr<AbstractLearningStrategy> copied = strategy.copy();
    auto& copy = dynamic_cast<LearningStrategy<TypeParam>&>(*copied);
    EXPECT_EQ(copy.getLearnerIndex().size(), 3u);
    EXPECT_EQ(copy.getLearners().size(), 3u);
    EXPECT_TRUE(copy.isMinimize());
    EXPECT_FALSE(copy.isGreedy()); // flags of the run are not copied
    EXPECT_EQ(copy.getExplorationThreshold(), 0u);
    EXPECT_EQ(copy.getStateFeatureNames(), std::vector<std::string>{"m"});
    // Its own random engine, with the next seed.
    EXPECT_EQ(copy.getRandom().generator()(), RandomEngine(101).generator()());
    // Growing the copy must leave the original at three entries, which shows that they share no
    // index.
    copy.positionFor(key({5}));
    EXPECT_EQ(strategy.getLearnerIndex().size(), 3u);

    // Swapping with another class or with none exchanges nothing.
    LearningStrategy<std::conditional_t<std::is_same_v<TypeParam, NaiveCloud>, SplitCloud, NaiveCloud>> other(
        m.system.get(), nullptr, false);
    // A refused swap must leave the strategy whole: the greedy flag and the three learners are
    // checked after both attempts.
    for (AbstractLearningStrategy* wrong :
         {static_cast<AbstractLearningStrategy*>(&other), static_cast<AbstractLearningStrategy*>(nullptr)}) {
        try {
            strategy.swap(wrong);
            ADD_FAILURE() << "no refusal";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Invalid strategy type");
        }
    }
    EXPECT_TRUE(strategy.isGreedy());
    EXPECT_EQ(strategy.getLearners().size(), 3u);

    // Within the class the learned content moves; features and the threshold stay.
    LearningStrategy<TypeParam> fresh(m.system.get(), nullptr, false);
    // The two sides start with opposite minimise flags and with three learners against one, so an
    // exchange in one direction only would show.
    strategy.swap(&fresh);
    EXPECT_EQ(fresh.getLearners().size(), 3u);
    EXPECT_TRUE(fresh.isGreedy());
    EXPECT_TRUE(fresh.isMinimize());
    EXPECT_EQ(strategy.getLearners().size(), 1u);
    EXPECT_FALSE(strategy.isMinimize());
    EXPECT_EQ(strategy.getExplorationThreshold(), 9u);
    EXPECT_EQ(strategy.getStateFeatureNames(), std::vector<std::string>{"m"});
    EXPECT_TRUE(fresh.getStateFeatureNames().empty());
}

TYPED_TEST(EveryLearner, TrainsThroughTheSlotsOfItsKind) {
    constexpr bool cloud = std::is_same_v<TypeParam, NaiveCloud> || std::is_same_v<TypeParam, SplitCloud> ||
                           std::is_same_v<TypeParam, CovarianceCloud> ||
                           std::is_same_v<TypeParam, LogisticRegressionCloud>;
    // SplitCloud learns neither from offline samples nor from kept ones here, so it still has no
    // learner for the key when the others do.
    constexpr bool filterTrained = cloud && !std::is_same_v<TypeParam, SplitCloud>;
    constexpr bool split = std::is_same_v<TypeParam, SplitCloud>;
    constexpr bool qLearning = std::is_same_v<TypeParam, romsel::QLearning<romsel::RefinementTree>> ||
                               std::is_same_v<TypeParam, romsel::QLearning<romsel::SimpleRegressor>>;
    LearningModel m(ltest::fixture("game.xml"));
    LearningStrategy<TypeParam> strategy(m.system.get(), nullptr, false);
    strategy.setStateFeatures({m.feature("m")}, {"m"});
    strategy.setPointFeatures({m.feature("d", true)}, {"d"});
    EXPECT_EQ(strategy.usesNextActions(), qLearning);

    // One decision with two candidates counts as an evaluation only where a learner exists.
    std::vector<ActionCandidate> two = {{0, m.edge("Player", "A", "B"), 1, 0, 0, 0},
                                        {0, nullptr, 1, 0, 0, 0}};
    // Without a learner for the state's key the result is NaN, the candidates keep the value 1
    // they came with and the counter stands still.
    EXPECT_TRUE(std::isnan(strategy.evaluate(two, *m.state, 0)));
    EXPECT_EQ(two[0].value, 1.0);
    EXPECT_EQ(strategy.getEvaluationCounter(), 0u);

    // Offline samples train the library's learners only; the clouds ignore them.
    const double point = 1.5;
    const StateKey here = key({0});
    const StateKey there = key({2});
    // The situation reached gets an entry too: the empty key, {0} and {2} make three.
    strategy.addSample(here, there, StateKey::copyOf(&point, 1), StateKey::copyOf(&point, 1), {}, 0, 0, 1.0,
                       0.0, VerificationOptions());
    EXPECT_EQ(strategy.getLearnerIndex().size(), cloud ? 1u : 3u);
    strategy.addOnlineSample(key({3}), there, here, here, {}, 0, 0, 1.0, 0.0, VerificationOptions());
    // Looking up with find adds nothing, unlike positionFor, so -1 proves that the online sample
    // created no entry, whatever the kind.
    EXPECT_EQ(strategy.getLearnerIndex().find(key({3})), -1);

    // Samples kept by a filter train the key's cloud.
    ltest::KeptSamples kept;
    // The edge is always sampled at 1.5, while the null edge moves through 1.5, 2.5, 3.5 and 4.5.
    for (int i = 0; i < 4; ++i) kept.with(m.edge("Player", "A", "B"), {1.5}).with(nullptr, {1.5 + i});
    strategy.updateDistribution(here, kept);
    EXPECT_EQ(strategy.getLearnerIndex().find(here) >= 0, filterTrained || !cloud);

    // The state's key is {0}, the one just trained, so every kind but SplitCloud now finds a
    // learner.
    const double total = strategy.evaluate(two, *m.state, 0);
    EXPECT_EQ(std::isnan(total), split);
    EXPECT_EQ(strategy.getEvaluationCounter(), split ? 0u : 1u);
    strategy.setGreedy(true);
    // A greedy evaluation is not counted, so the counter keeps its value.
    strategy.evaluate(two, *m.state, 0);
    EXPECT_EQ(strategy.getEvaluationCounter(), split ? 0u : 1u);
    // Without arguments the call clears the counter of the library's learners from 1 to 0, while
    // the three filter-trained clouds keep their 1; SplitCloud was at 0 all along.
    strategy.updateDistribution();
    EXPECT_EQ(strategy.getEvaluationCounter(), filterTrained ? 1u : 0u);
}

} // namespace
