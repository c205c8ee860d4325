// The simulator follows a learned strategy: it asks the strategy for an edge and resolves a probabilistic
// branch among the branch's edges by their weights.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/options.h"
#include "learning/learning_strategy.h"
#include "simulate/trace_generator.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"

namespace {

TEST(SimulatedRuns, FollowTheLearnedStrategyAndResolveBranches) {
    ltest::LearningModel m(ltest::fixture("game.xml"));
    auto strategy = std::make_shared<LearningStrategy<NaiveCloud>>(m.system.get(), nullptr, false);
    strategy->setStateFeatures({m.feature("m")}, {"m"});
    strategy->setGreedy(true);
    const Edge* toC = m.edge("Player", "A", "C");
    const Edge* branchB = m.edge("Player", "A", "B", 1);
    ltest::KeptSamples atZero;
    atZero.with(toC).with(toC).with(nullptr);
    strategy->updateDistribution(StateKey::copyOf(std::vector<double>{0}.data(), 1), atZero);
    ltest::KeptSamples atOne;
    atOne.with(branchB).with(branchB);
    strategy->updateDistribution(StateKey::copyOf(std::vector<double>{1}.data(), 1), atOne);

    VerificationOptions options;
    TraceGenerator generator(*m.system, options);
    generator.strategy = strategy;
    EXPECT_EQ(strategy->chooseDelay(*m.state), 0.0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(generator.chooseStrategyEdge(*m.state, 0.0).edge, toC);

    // The branch the strategy names is one action: its edges are taken by their weights, 1 to 3.
    m.set("m", 1);
    std::map<std::string, int> taken;
    for (int i = 0; i < 4000; ++i) {
        const Edge* e = generator.chooseStrategyEdge(*m.state, 0.0).edge;
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->branchNumber, 0);
        ++taken[ltest::describe(e)];
    }
    EXPECT_NEAR(taken["Player.A->C"], 3000, 150);
    EXPECT_NEAR(taken["Player.A->B"], 1000, 150);
}

} // namespace
