// Trainers: which steps of a guided run become samples, how they are scored, what the learned strategy
// receives, and the exploration schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/options.h"
#include "learning/learning_strategy.h"
#include "learning/trainer.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::Loc;
using ltest::Tr;

// The largest possible threshold. The schedule cases below expect it once the good index has
// passed the deterministic limit, and also where a mean is too large to convert.
constexpr uint64_t allOnes = std::numeric_limits<uint64_t>::max();

// P sends on a broadcast channel from A under its control; Q receives it without; R's edge is controllable.
std::string broadcastGame() {
    // The last argument of each edge says whether it is controllable. R's edge has no
    // synchronisation, so it gives a step of one edge, while P and Q together give a step that
    // mixes a controllable sender with an uncontrollable receiver.
    return ltest::nta("broadcast chan c; int k; clock x;",
                      ltest::templ("P", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B", "", "c!", true}}) +
                          ltest::templ("Q", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B", "", "c?", false}}) +
                          ltest::templ("R", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B", "", "", true}}),
                      "system P, Q, R;");
}

// Runs the three ways of reading an expression from a state over the same state and expects
// identical doubles. A difference between training and deciding would make the strategy look up
// values it was never trained on.
TEST(Trainers, ValuesOfObjectivesAndFeatures) {
    ltest::LearningModel m(ltest::fixture("game.xml"));
    m.set("k", 7);
    m.clock("x", 3.25);
    struct Case {
        ExpressionPtr expression;
        double value;
    };
    const Case cases[] = {
        {m.variable("k"), 7.0},
        // A clock gives its value, not its index.
        {m.variable("x"), 3.25},
        // A double variable gives its exact value, not its integer part.
        {m.variable("d"), 1.5},
        {m.feature("d * 2", true), 3.0},
        {m.feature("k + 1"), 8.0},
    };
    std::vector<ExpressionPtr> all;
    for (const Case& c : cases) {
        EXPECT_EQ(evaluateObjective(*m.state, *c.expression), c.value) << c.expression->toString();
        // The monitor of guided runs reads the objective alike.
        EXPECT_EQ(ObjectiveValue(c.expression)(*m.state), c.value) << c.expression->toString();
        all.push_back(c.expression);
    }
    // The values come out in the order of the expressions, so the expected vector is the value
    // column of the cases read from the top, with 1.5 * 2 = 3 and 7 + 1 = 8 at the end.
    std::vector<double> values;
    fillFeatureValues(*m.state, all, values);
    EXPECT_EQ(values, (std::vector<double>{7.0, 3.25, 1.5, 3.0, 8.0}));
    // Decisions read the features as training does.
    LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
    // The name list is given the same length as the feature list.
    strategy.setPointFeatures(all, std::vector<std::string>(all.size()));
    // evaluateFeatures writes through a bare pointer, so the buffer must already have one slot for
    // each feature.
    std::vector<double> decided(all.size());
    strategy.evaluateFeatures(*m.state, strategy.getPointFeatures(), decided.data());
    EXPECT_EQ(decided, values);
}

// Each case drives one run of a single step by hand: set up, begin, mark a choice or not, record,
// accept. Whether the step was kept then shows in what the trainer or the learner holds.
TEST(Trainers, RecordOnlyStepsTheSamplingStrategyChose) {
    ltest::LearningModel m(broadcastGame());
    VerificationOptions options;
    options.learningMethod = 3;
    Edge* send = m.edge("P", "A", "B");
    Edge* receive = m.edge("Q", "A", "B");
    Edge* own = m.edge("R", "A", "B");
    // The edge arrays end with nullptr because recordTransition gets a bare pointer and no length.
    Edge* const synchronised[] = {send, receive, nullptr};
    Edge* const alone[] = {own, nullptr};

    struct Case {
        const char* name;
        int32_t method;
        Edge* const* transition;
        bool chose;
        bool recorded;
    };
    // The two synchronised cases pass the same edges and differ only in the method. The filter
    // trainer drops the step because Q's receiver is uncontrollable, while the Q-learning trainer
    // keeps it because P's sender comes first and is controllable.
    const Case cases[] = {
        {"no choice of the sampling strategy", 3, alone, false, false},
        {"a controllable edge chosen", 3, alone, true, true},
        {"filter trainer: a receiver outside control", 3, synchronised, true, false},
        {"Q-learning trainer: the first edge decides", 4, synchronised, true, true},
        {"Q-learning trainer: no choice", 4, alone, false, false},
    };
    for (const Case& c : cases) {
        options.learningMethod = c.method;
        std::shared_ptr<Trainer> trainer = makeTrainer(options, true);
        // The learned strategy has to match the trainer that makeTrainer picks for the method: a
        // NaiveCloud strategy for 3, a Q-learning one for 4.
        std::shared_ptr<AbstractLearningStrategy> learned =
            c.method == 3 ? std::shared_ptr<AbstractLearningStrategy>(
                                std::make_shared<LearningStrategy<NaiveCloud>>(m.system.get(), nullptr, true))
                          : std::make_shared<LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>>(
                                m.system.get(), nullptr, true);
        learned->setStateFeatures({m.feature("k")}, {"k"});
        learned->setPointFeatures({}, {});
        trainer->setStrategy(learned);
        // The learned strategy also samples here, so a choice written to it is the one the trainer
        // looks at.
        trainer->setSamplingStrategy(learned);
        trainer->setObjective(m.variable("k"));
        trainer->beginRun(*m.state, 0, 1);
        // Writing the choice directly replaces a real decision. Without it the edge stays null and
        // the step counts as one the strategy did not choose.
        if (c.chose) learned->lastChoice().edge = c.transition[0];
        trainer->recordTransition(c.transition, *m.state);
        // A recorded step takes the choice: the next step needs one of its own.
        if (c.recorded) {
            EXPECT_EQ(learned->lastChoice().edge, nullptr) << c.name;
        }
        // The arguments are the final objective value, the horizon and the good index. The counts
        // are checked only after this call, once the run has been handed over for learning.
        trainer->acceptRun(*m.state, 10.0, 100, 0);
        if (c.method == 3) {
            // A dynamic_cast to a reference throws std::bad_cast on the wrong type, so a wrong
            // trainer fails the test instead of going unnoticed.
            auto& filters = dynamic_cast<FilterTrainer<HeapFilter>&>(*trainer);
            EXPECT_EQ(filters.getGroups().size(), c.recorded ? 1u : 0u) << c.name;
        } else {
            auto& q = dynamic_cast<LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>&>(*learned);
            // One learner is present even when nothing was recorded, so a recorded step shows as a
            // second one.
            EXPECT_EQ(q.getLearners().size(), c.recorded ? 2u : 1u) << c.name;
        }
    }
}

TEST(Trainers, FilterScores) {
    ltest::LearningModel m(broadcastGame());
    Edge* own = m.edge("R", "A", "B");
    Edge* const alone[] = {own, nullptr};
    struct Case {
        uint64_t filter;
        std::vector<double> scores; // best first
    };
    // Steps at objective values 3 and 7, final value 10: the objective still to come, or with the global
    // filter the run's final value for every step.
    const Case cases[] = {{0, {3, 7}}, {2, {10, 10}}};
    // With filter 0, k = 3 leaves 10 - 3 = 7 and k = 7 leaves 10 - 7 = 3. The lower score ranks
    // first, so the result {3, 7} is the reverse of the recording order.
    for (const Case& c : cases) {
        VerificationOptions options;
        options.learningMethod = 3;
        options.filter = c.filter;
        std::shared_ptr<Trainer> trainer = makeTrainer(options, true);
        auto learned = std::make_shared<LearningStrategy<NaiveCloud>>(m.system.get(), nullptr, true);
        // Without state features the values 3 and 7 of k do not separate the steps, so both land
        // in one group.
        learned->setStateFeatures({}, {});
        trainer->setStrategy(learned);
        trainer->setSamplingStrategy(learned);
        trainer->setObjective(m.variable("k"));
        for (int32_t value : {3, 7}) {
            m.set("k", value);
            // A wait is a choice without an edge and has a flag of its own. recordTransition has
            // to clear it, or one wait would count for the next step as well.
            learned->waitChosen() = true;
            trainer->recordTransition(alone, *m.state);
            EXPECT_FALSE(learned->waitChosen());
        }
        trainer->acceptRun(*m.state, 10.0, 100, 0);
        const auto& groups = dynamic_cast<FilterTrainer<HeapFilter>&>(*trainer).getGroups();
        // This must stop the test on failure, since dereferencing begin() of an empty container
        // below is undefined.
        ASSERT_EQ(groups.size(), 1u);
        std::vector<double> scores;
        for (const FilterSample& s : groups.begin()->second.samples()) {
            scores.push_back(s.score);
            // A sample without an action stands for waiting.
            EXPECT_EQ(s.action, nullptr);
        }
        EXPECT_EQ(scores, c.scores) << c.filter;
    }
}

TEST(Trainers, ExplorationThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double mean;
        uint64_t goodIndex;
        // Both limits are shares of the horizon: 0.2 of 100 puts the lower bound at index 20.
        double randomLimit, deterministicLimit;
        uint64_t threshold;
    };
    // Index 40 lies halfway between 20 and 60, so a mean of 10 gives 0.5 * 10 = 5. Equal limits
    // leave no interval to divide by, so index 50 jumps straight to the maximum. Converting a
    // negative, NaN or too large double to an unsigned integer is undefined in C++, hence the
    // saturating cases.
    const Case cases[] = {
        // Equal limits (the defaults): no share in between.
        {10, 49, 0.5, 0.5, 0},
        {10, 50, 0.5, 0.5, allOnes},
        {10, 51, 0.5, 0.5, allOnes},
        // From 20 to 60 of a horizon of 100 the threshold grows to the mean.
        {10, 19, 0.2, 0.6, 0},
        {10, 20, 0.2, 0.6, 0},
        {10, 40, 0.2, 0.6, 5},
        {10, 60, 0.2, 0.6, 10},
        {10, 61, 0.2, 0.6, allOnes},
        // Conversions saturate.
        {-4, 40, 0.2, 0.6, 0},
        {nan, 40, 0.2, 0.6, 0},
        {1e30, 40, 0.2, 0.6, allOnes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(explorationThreshold(c.mean, c.goodIndex, 100, c.randomLimit, c.deterministicLimit),
                  c.threshold)
            << c.mean << " " << c.goodIndex << " " << c.randomLimit << " " << c.deterministicLimit;
}

TEST(Trainers, QLearningTrainerSetsTheSchedule) {
    ltest::LearningModel m(broadcastGame());
    Edge* own = m.edge("R", "A", "B");
    Edge* const alone[] = {own, nullptr};
    VerificationOptions options;
    options.learningMethod = 4;
    options.randomSearchLimit = 0.2;
    options.deterministicSearchLimit = 0.6;
    std::shared_ptr<Trainer> trainer = makeTrainer(options, true);
    auto learned = std::make_shared<LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>>(
        m.system.get(), nullptr, true);
    // A separate strategy object to sample with. Runs it guides count as imitated, while the
    // threshold is still read from the learned strategy.
    auto imitated = std::shared_ptr<AbstractLearningStrategy>(learned->copy());
    learned->setStateFeatures({m.feature("k")}, {"k"});
    trainer->setStrategy(learned);
    trainer->setObjective(m.variable("k"));

    struct Case {
        const char* name;
        bool imitating;
        bool step;
        uint64_t goodIndex;
        uint64_t threshold;
    };
    // With limits 0.2 and 0.6 of 100, index 10 is below 20 and index 70 above 60. The last case
    // repeats index 10 with the other sampler and gets the maximum instead of 0, so the sampler
    // decides there and not the index.
    const Case cases[] = {
        {"an empty run leaves the threshold", false, false, 40, 7},
        {"the learned strategy below the random share", false, true, 10, 0},
        {"the learned strategy past the deterministic share", false, true, 70, allOnes},
        {"the imitated strategy: greedy", true, true, 10, allOnes},
    };
    for (const Case& c : cases) {
        // Set again for each case, since the previous one may have changed it. The value 7 differs
        // from both 0 and the maximum, so an untouched threshold can be told apart.
        learned->setExplorationThreshold(7);
        const std::shared_ptr<AbstractLearningStrategy>& sampler = c.imitating ? imitated : learned;
        trainer->setSamplingStrategy(sampler);
        trainer->beginRun(*m.state, 0, 1);
        if (c.step) {
            // The choice goes to whichever strategy samples, because that is where the trainer
            // looks for it.
            sampler->lastChoice().edge = own;
            trainer->recordTransition(alone, *m.state);
        }
        trainer->acceptRun(*m.state, 4.0, 100, c.goodIndex);
        EXPECT_EQ(learned->getExplorationThreshold(), c.threshold) << c.name;
    }
}

TEST(Trainers, BatchesReleaseTheirRecords) {
    ltest::LearningModel m(broadcastGame());
    Edge* own = m.edge("R", "A", "B");
    Edge* const alone[] = {own, nullptr};
    VerificationOptions options;
    options.learningMethod = 3;
    // Held as the concrete type, so getGroups and recordCount can be called without a cast.
    auto trainer = std::make_shared<FilterTrainer<HeapFilter>>(options, true, true);
    auto learned = std::make_shared<LearningStrategy<NaiveCloud>>(m.system.get(), nullptr, true);
    learned->setStateFeatures({m.feature("k")}, {"k"});
    learned->setPointFeatures({m.variable("x")}, {"x"});
    trainer->setStrategy(learned);
    trainer->setSamplingStrategy(learned);
    trainer->setObjective(m.variable("k"));
    // Equal records share one array (the key k = 0 and the point x = 0 are one); distinct points each get
    // their own until the batch is trained.
    for (int run = 0; run < 50; ++run) {
        // The remainder gives x the values 0 to 4 only, so 50 runs make five distinct points. The
        // key k = 0 equals the point x = 0, which is why the count is 5 and not 6.
        m.clock("x", run % 5);
        learned->lastChoice().edge = own;
        trainer->recordTransition(alone, *m.state);
        trainer->acceptRun(*m.state, 1.0, 100, 0);
    }
    EXPECT_EQ(trainer->recordCount(), 5u);
    trainer->train();
    EXPECT_EQ(trainer->getGroups().size(), 0u);
    EXPECT_EQ(trainer->recordCount(), 0u);

    // Within one batch, points that no filter keeps any more do not pile up.
    options.runsPerState = 10;
    for (int run = 0; run < 20000; ++run) {
        // Here x is new in every run, so nothing can be shared and only releasing records keeps
        // the count down.
        m.clock("x", run);
        learned->lastChoice().edge = own;
        trainer->recordTransition(alone, *m.state);
        trainer->acceptRun(*m.state, 1.0, 100, 0);
    }
    // Only an upper bound is checked: 20000 distinct points went in without a call to train, and
    // keeping them all would exceed it by far.
    EXPECT_LT(trainer->recordCount(), 2100u);
}

} // namespace
