// Decisions of learned strategies at states of a compiled game: features, evaluation, choosing an edge,
// the symbolic restriction and transition checks, refusals, and hostile sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "common/options.h"
#include "common/random.h"
#include "explore/pipeline.h"
#include "learning/learning_strategy.h"
#include "learning/sample_filters.h"
#include "runtime/evaluation_errors.h"
#include "runtime/transition.h"
#include "tests/learning/doubles.h"
#include "tests/learning/learning_fixture.h"

namespace {

using ltest::LearningModel;

// The bound a permission carries when the strategy sets none. CheckTransition compares it with
// EXPECT_EQ, so it has to be this exact double and not an infinity.
constexpr double largest = std::numeric_limits<double>::max();

// Builds a situation from its feature values in feature order, so key({2}) is the situation where
// the only state feature evaluates to 2.
StateKey key(std::vector<double> values) {
    return StateKey::copyOf(values.data(), values.size());
}

// Makes the transition in which one edge fires alone: a tuple of that edge ended by a null
// pointer. The cast only fits the array's element type. No edge at all is asked for with
// emptyTransition() instead.
Transition transitionOf(const Edge* edge) {
    Edge* tuple[] = {const_cast<Edge*>(edge), nullptr};
    return internTransition(tuple);
}

// The game fixture with a strategy whose situations are the values of m.
template <class L = NaiveCloud> struct Game {
    // Must stay the first member: members are initialised in declaration order, and the edge
    // lookups below as well as the constructor read the model.
    LearningModel m{ltest::fixture("game.xml")};
    std::shared_ptr<LearningStrategy<L>> strategy;
    const Edge* toB = m.edge("Player", "A", "B");
    const Edge* toC = m.edge("Player", "A", "C");
    // The last argument picks the edge inside the branch, where the plain A->B and A->C above are
    // separate actions. Both branch edges stand for one action, represented by branchB.
    const Edge* branchB = m.edge("Player", "A", "B", 1);
    const Edge* branchC = m.edge("Player", "A", "C", 1);
    const Edge* environment = m.edge("Env", "E", "E");

    // The null argument is the strategy to learn under, here none. There are no point features, so
    // a decision depends on m alone until a test sets others.
    explicit Game(bool minimize = false) {
        strategy = std::make_shared<LearningStrategy<L>>(m.system.get(), nullptr, minimize);
        strategy->setStateFeatures({m.feature("m")}, {"m"});
        strategy->setPointFeatures({}, {});
    }
    // Trains the situation m = value from samples of the given actions.
    void train(double value, std::vector<const Edge*> actions) {
        // Each listed action becomes one sample, so repeating an action makes it the better one:
        // {toC, toC, toB} favours A->C by two to one. A null pointer in the list is a sample of
        // WAIT.
        ltest::KeptSamples kept;
        for (const Edge* a : actions) kept.with(a);
        strategy->updateDistribution(key({value}), kept);
    }
};

TEST(Decisions, FeaturesReadTheState) {
    Game<> g;
    g.m.clock("x", 2.5);
    g.m.set("m", 2);
    struct Case {
        const char* name;
        ExpressionPtr feature;
        double value;
        bool clock;
    };
    // The expected numbers follow from the state: m is 2, so m + 1 gives 3, x was set to 2.5, and
    // d holds 1.5 in the fixture.
    const Case cases[] = {
        {"an integer", g.m.feature("m + 1"), 3, false},
        {"a double", g.m.feature("d", true), 1.5, false},
        {"a clock variable: its value, not its index", g.m.variable("x"), 2.5, true},
        {"a clock as a double expression", g.m.feature("x", true), 2.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double value = 0;
        g.strategy->evaluateFeatures(*g.m.state, {c.feature}, &value);
        EXPECT_EQ(value, c.value);
        g.strategy->setPointFeatures({c.feature}, {"f"});
        // A strategy stops being state-only as soon as a point feature reads a clock, whichever
        // way the clock is written. The double d varies too, but it belongs to the discrete state.
        EXPECT_EQ(g.strategy->isStateOnly(), !c.clock);
    }

    // At a symbolic state a clock has no value.
    g.strategy->setPointFeatures({g.m.variable("x")}, {"x"});
    // m is still 2, so this trains the very situation the symbolic state falls into, and the
    // restriction has a learner whose point feature x it must evaluate.
    g.train(2, {g.toB});
    auto symbolic = g.m.symbolic();
    try {
        g.strategy->restrictToAction(*symbolic, transitionOf(g.toB));
        ADD_FAILURE() << "no refusal";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Clock value is not available in symbolic state");
    }

    // Without state features every state is the situation (1); the names stay empty.
    g.strategy->setStateFeatures({}, {});
    // The strategy supplies one constant feature itself when it is given none, so a key still has
    // one value.
    EXPECT_EQ(g.strategy->getStateFeatures().size(), 1u);
    EXPECT_TRUE(g.strategy->getStateFeatureNames().empty());
    g.strategy->setPointFeatures({}, {});
    // Trains the constant situation (1). The evaluation below finds it although m is 2, because m
    // is no longer a feature.
    g.train(1, {g.toC});
    std::vector<ActionCandidate> list = g.strategy->candidateActions(*g.m.state).candidates;
    EXPECT_FALSE(std::isnan(g.strategy->evaluate(list, *g.m.state, 0)));
}

TEST(Decisions, EvaluationErrorsPassAndLeaveNothingHalfDone) {
    // m starts at 3 while a has only the indices 0 and 1, so evaluating a[m] fails at the initial
    // state. The two edges out of A matter as well: with a single candidate chooseEdge would
    // return before evaluating a feature.
    LearningModel m(ltest::nta("int a[2]; int[0,3] m = 3;",
                               ltest::templ("P", {{"A"}, {"B"}, {"C"}}, {{"A", "B"}, {"A", "C"}}),
                               "system P;"));
    LearningStrategy<NaiveCloud> strategy(m.system.get(), nullptr, false);
    strategy.setStateFeatures({m.feature("a[m]")}, {"a[m]"});
    std::vector<ActionCandidate> list = strategy.candidateActions(*m.state).candidates;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_THROW(strategy.evaluate(list, *m.state, 0), CannotEvaluateExpression);
    EXPECT_THROW(strategy.chooseEdge(*m.state, 0), CannotEvaluateExpression);
    // The failure comes before anything is recorded: no evaluation is counted, no situation joins
    // the one entry a new strategy starts with, and no choice is kept.
    EXPECT_EQ(strategy.getEvaluationCounter(), 0u);
    EXPECT_EQ(strategy.getLearnerIndex().size(), 1u);
    EXPECT_EQ(strategy.lastChoice().edge, nullptr);
}

TEST(Decisions, ChooseEdgeConsultsTheLearnerOnlyAmongSeveral) {
    // No candidate: a committed process with nothing to do.
    LearningModel stuck(ltest::nta("", ltest::templ("P", {{"A", "", "committed"}}, {}), "system P;"));
    LearningStrategy<NaiveCloud> none(stuck.system.get(), nullptr, false);
    none.setStateFeatures({}, {});
    EdgeChoice c = none.chooseEdge(*stuck.state, 0);
    EXPECT_EQ(c.edge, nullptr);
    EXPECT_EQ(c.delay, 0.0);
    EXPECT_EQ(none.chooseDelay(*stuck.state), 0.0);
    EXPECT_FALSE(none.goalReached(*stuck.state));

    // One candidate: no learner asked, nothing kept.
    LearningModel single(ltest::nta("", ltest::templ("P", {{"A"}, {"B"}}, {{"A", "B"}}), "system P;"));
    LearningStrategy<NaiveCloud> one(single.system.get(), nullptr, false);
    one.setStateFeatures({}, {});
    one.updateDistribution(key({1}), ltest::KeptSamples());
    c = one.chooseEdge(*single.state, 0);
    EXPECT_EQ(c.edge, single.edge("P", "A", "B"));
    // evaluate is what advances this counter, so 0 shows that the only edge was returned without
    // an evaluation.
    EXPECT_EQ(one.getEvaluationCounter(), 0u);
    EXPECT_EQ(one.lastChoice().edge, nullptr);

    // Several: the trained cloud decides (greedy), and the choice is kept.
    Game<> g;
    // A->C holds two of the three samples. Greedy choice takes the best value instead of drawing
    // by weight, so all twenty decisions must agree; without setGreedy some of them could be A->B.
    g.train(0, {g.toC, g.toC, g.toB});
    g.strategy->setGreedy(true);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(g.strategy->chooseEdge(*g.m.state, 0).edge, g.toC);
    EXPECT_EQ(g.strategy->lastChoice().edge, g.toC);
    // A situation never learned: every edge alike, never WAIT.
    g.m.set("m", 2);
    int toB = 0;
    for (int i = 0; i < 200; ++i) {
        c = g.strategy->chooseEdge(*g.m.state, 0);
        ASSERT_NE(c.edge, nullptr);
        toB += c.edge == g.toB;
    }
    // Two equally likely edges over 200 draws give a mean of 100 and a standard deviation of about
    // 7, so a tolerance of 30 is more than four deviations wide.
    EXPECT_NEAR(toB, 100, 30);
}

TEST(Decisions, AskingNowOrLaterAnswersAsTwoQuestionsWould) {
    // The simulator asks for an edge within no delay and, when none comes, within any delay; a strategy may
    // answer both at once only where the second answer would repeat the first and change nothing.
    struct Case {
        const char* name;
        const char* player;  // the player's location
        bool exploreWaiting; // m = 0 learned with waiting alone, decided by weight: waiting is drawn often
    };
    const Case cases[] = {
        {"several candidates, an edge taken", "A", false},
        {"several candidates, waiting drawn among them", "A", true},
        {"waiting alone", "B", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LearningModel m{ltest::fixture("game.xml")};
        m.at("Player", c.player);
        std::shared_ptr<LearningStrategy<NaiveCloud>> s[2];
        // Two strategies with equal settings and equal training walk side by side: s[0] answers
        // with the combined call, s[1] with the two separate questions.
        for (auto& strategy : s) {
            // Reset before each construction so that both strategies start with the same random
            // stream. Otherwise their draws would differ by chance and the comparison would mean
            // nothing.
            setRandomSeedCounter(7);
            strategy = std::make_shared<LearningStrategy<NaiveCloud>>(m.system.get(), nullptr, false);
            strategy->setStateFeatures({m.feature("m")}, {"m"});
            strategy->setPointFeatures({}, {});
            // The null sample is WAIT. Greedy choice stays off, so the edges, which have no sample
            // here, can still be drawn and the loop meets both outcomes.
            if (c.exploreWaiting) strategy->updateDistribution(key({0}), ltest::KeptSamples().with(nullptr));
        }
        int waits = 0;
        for (int i = 0; i < 50; ++i) {
            const EdgeChoice once = s[0]->chooseEdgeNowOrLater(*m.state);
            EdgeChoice twice = s[1]->chooseEdge(*m.state, 0.0);
            // Counts the first questions that got no edge, before the second question overwrites
            // the answer.
            waits += twice.edge == nullptr;
            if (twice.edge == nullptr)
                twice = s[1]->chooseEdge(*m.state, std::numeric_limits<double>::infinity());
            // ASSERT and not EXPECT, since after one difference the two random streams may have
            // parted and later rounds would only repeat the failure.
            ASSERT_EQ(once.edge, twice.edge);
            ASSERT_EQ(once.delay, twice.delay);
            ASSERT_EQ(s[0]->getEvaluationCounter(), s[1]->getEvaluationCounter());
            ASSERT_EQ(s[0]->lastChoice().edge, s[1]->lastChoice().edge);
            ASSERT_EQ(s[0]->waitChosen(), s[1]->waitChosen());
        }
        // Guards the cases themselves: waiting must occur in the second and third, and must not
        // occur in the first, or a case would not exercise what its name says.
        EXPECT_EQ(waits > 0, c.exploreWaiting || std::string(c.player) == "B");
        // The next number of each generator agrees only if both consumed the same draws, which
        // equal answers alone would not show.
        EXPECT_EQ(s[0]->getRandom().uniformUpTo(1u << 30), s[1]->getRandom().uniformUpTo(1u << 30));
    }
}

TEST(Decisions, RestrictToActionAllowsTheBestActions) {
    struct Case {
        const char* name;
        int m;
        std::vector<int> trained; // 0: A->B, 1: A->C, 2: WAIT, 3: the A->B branch
        std::vector<int> allowed; // for A->B, A->C, WAIT and the A->C branch (represented by the A->B branch)
    };
    const Case cases[] = {
        {"an edge of the best value", 0, {0, 0, 1}, {1, 0, 0, 0}},
        {"an edge and WAIT of equal value: WAIT refused", 0, {0, 2}, {1, 0, 0, 0}},
        {"WAIT alone best", 0, {2, 2, 0}, {0, 0, 1, 0}},
        {"no learner: every candidate edge, never WAIT", 2, {}, {1, 1, 0, 0}},
        {"a branch is one action, named by its first edge", 1, {3, 3, 0}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game<> g;
        g.m.set("m", c.m);
        // Turns the numbers in `trained` into edges: {0, 0, 1} becomes two samples of A->B and one
        // of A->C, so only A->B is best and the expected row is {1, 0, 0, 0}.
        const Edge* actions[] = {g.toB, g.toC, nullptr, g.branchB};
        std::vector<const Edge*> samples;
        for (int t : c.trained) samples.push_back(actions[t]);
        // An empty list must not train at all, because the case needs a situation that has no
        // learner.
        if (!samples.empty()) g.train(c.m, samples);
        auto state = g.m.symbolic();
        // Asked in the order of `allowed`. The last question uses branchC although the samples
        // name branchB, so it passes only if the edge is mapped to its branch's representative
        // first.
        const Transition asked[] = {transitionOf(g.toB), transitionOf(g.toC), emptyTransition(),
                                    transitionOf(g.branchC)};
        std::vector<int> allowed;
        for (Transition t : asked) allowed.push_back(g.strategy->restrictToAction(*state, t));
        EXPECT_EQ(allowed, c.allowed);
        // Restricting a symbolic state does not count as an evaluation, unlike a call of evaluate.
        EXPECT_EQ(g.strategy->getEvaluationCounter(), 0u);
    }

    // A single candidate is allowed exactly; an empty list allows nothing.
    LearningModel single(ltest::nta("", ltest::templ("P", {{"A"}, {"B"}}, {{"A", "B"}}), "system P;"));
    LearningStrategy<NaiveCloud> one(single.system.get(), nullptr, false);
    one.setStateFeatures({}, {});
    auto s = single.symbolic();
    EXPECT_TRUE(one.restrictToAction(*s, transitionOf(single.edge("P", "A", "B"))));
    // WAIT is refused even though no learner was trained: with one candidate, only that
    // candidate's own edge is accepted.
    EXPECT_FALSE(one.restrictToAction(*s, emptyTransition()));
    LearningModel stuck(ltest::nta("", ltest::templ("P", {{"A", "", "committed"}}, {}), "system P;"));
    LearningStrategy<NaiveCloud> none(stuck.system.get(), nullptr, false);
    none.setStateFeatures({}, {});
    EXPECT_FALSE(none.restrictToAction(*stuck.symbolic(), emptyTransition()));
}

TEST(Decisions, RestrictStateDelaysOnlyWhenWaitingIsBest) {
    for (bool waitBest : {true, false}) {
        SCOPED_TRACE(waitBest);
        Game<> g;
        if (waitBest)
            g.train(0, {nullptr, nullptr, g.toB});
        else
            g.train(0, {g.toB});
        auto state = g.m.symbolic();
        // A copy taken beforehand, because restrictState changes the zone in place.
        const dbm::fed_t before = state->zone;
        g.strategy->restrictState(*state);
        // The zone must differ from the copy exactly when WAIT is best, that is when delay was
        // applied. With A->B best it stays as it was.
        EXPECT_EQ(state->zone.exactRelation(before) == dbm::EQUAL, !waitBest);
    }
}

TEST(Decisions, CheckTransition) {
    Game<> g;
    // A->B has two samples and A->C one, so A->C is known to the learner and is still refused for
    // not being best.
    g.train(0, {g.toB, g.toB, g.toC});
    struct Case {
        const char* name;
        Transition transition;
        TransitionPermission verdict;
    };
    // The environment's edge is permitted without being a learned action, since the strategy
    // decides only for controllable edges. An empty transition is refused here because WAIT is not
    // best.
    const Case cases[] = {
        {"a best action", transitionOf(g.toB), {largest, 0, 0, true}},
        {"a controllable edge that is not best", transitionOf(g.toC), {0, 0, 0, false}},
        {"an uncontrollable edge that is not best", transitionOf(g.environment), {largest, 0, largest, true}},
        {"no edge", emptyTransition(), {0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransitionPermission p = g.strategy->checkTransition(*g.m.state, c.transition);
        EXPECT_EQ(p.allowed, c.verdict.allowed);
        // The bounds of a refused transition are not part of what is checked, so only the verdict
        // is compared.
        if (!c.verdict.allowed) continue;
        EXPECT_EQ(p.limit, c.verdict.limit);
        EXPECT_EQ(p.earliest, c.verdict.earliest);
        EXPECT_EQ(p.latest, c.verdict.latest);
    }
}

TEST(Decisions, LearnedStrategiesCannotBeLearnedUnder) {
    Game<> g;
    double lo = 0;
    double hi = 0;
    try {
        g.strategy->actionWindow(*g.m.state, g.toB, lo, hi);
        ADD_FAILURE() << "no refusal";
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "This type of strategy cannot be used in the `under` syntax of learning (minE, maxE, "
                     "minP, maxP) currently.");
    }
    // Learning under a learned strategy fails at the first decision.
    auto learned = std::make_shared<LearningStrategy<NaiveCloud>>(g.m.system.get(), g.strategy, false);
    learned->setStateFeatures({}, {});
    EXPECT_THROW(learned->chooseEdge(*g.m.state, 0), RuntimeException);
}

TEST(Decisions, QLearningTargetsReachThroughTheNextSituation) {
    // Situation (0) takes A->B to (2), where WAIT was worth 10 and A->C 4.
    Game<romsel::QLearning<romsel::SimpleRegressor>> g(true);
    VerificationOptions options;
    options.discount = 0.5;
    const uint64_t b = actionId(g.toB);
    const uint64_t c = actionId(g.toC);
    // An empty next situation makes the target the reward alone, so WAIT (action 0) is worth 10
    // and A->C 4. Both must be stored before the sample of situation (0), which reads them.
    g.strategy->addSample(key({2}), StateKey(), StateKey(), StateKey(), {}, 0, 0, 10.0, 0, options);
    g.strategy->addSample(key({2}), StateKey(), StateKey(), StateKey(), {}, c, 0, 4.0, 0, options);
    g.strategy->addSample(key({0}), key({2}), StateKey(), StateKey(), {0, c}, b, 0, 1.0, 0, options);
    const auto& table = g.strategy->learnerFor(key({0}));
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].value.average, 1.0 + 0.5 * 4.0); // minimising: the best next value is 4

    // The tree form does the same through its best value at the next point.
    Game<romsel::QLearning<romsel::RefinementTree>> t(false);
    t.strategy->setPointFeatures({t.m.feature("d", true)}, {"d"});
    const StateKey p = key({1.5});
    t.strategy->addSample(key({2}), StateKey(), p, StateKey(), {}, c, 0, 4.0, 0, options);
    // The best value at (2) is the 4 stored for A->C at the same point, so the target is 1 + 0.5 *
    // 4 = 3. The next point matters because the tree's values depend on it.
    t.strategy->addSample(key({0}), key({2}), p, p, {c}, b, 0, 1.0, 0, options);
    const romsel::qvar_t q = t.strategy->learnerFor(key({0})).lookup(b, p.data(), 1);
    EXPECT_EQ(q.average, 1.0 + 0.5 * 4.0 * 1.0);
    // With discount 0 the reward alone.
    options.discount = 0.0;
    t.strategy->addSample(key({3}), key({2}), p, p, {c}, b, 0, 7.0, 0, options);
    EXPECT_EQ(t.strategy->learnerFor(key({3})).lookup(b, p.data(), 1).average, 7.0);
}

TEST(Decisions, ACopyEvolvesOnItsOwn) {
    Game<LogisticRegressionCloud> g;
    g.strategy->setPointFeatures({g.m.feature("d", true)}, {"d"});
    ltest::KeptSamples kept;
    // A->B gets the points 0 to 5 and A->C the points 10 to 15, two separate groups for the
    // regression to tell apart.
    for (int i = 0; i < 6; ++i) kept.with(g.toB, {double(i)}).with(g.toC, {double(i) + 10});
    g.strategy->updateDistribution(key({0}), kept);
    std::vector<ActionCandidate> list = g.strategy->candidateActions(*g.m.state).candidates;
    g.strategy->evaluate(list, *g.m.state, 0);

    std::unique_ptr<AbstractLearningStrategy> copy = g.strategy->copy();
    auto& same = dynamic_cast<LearningStrategy<LogisticRegressionCloud>&>(*copy);
    EXPECT_EQ(same.getEvaluationCounter(), 1u);
    // A copy starts with the same model as its original. Training the original afterwards gives it
    // another model and leaves the copy's in place, which the checks below rely on.
    EXPECT_EQ(same.learnerFor(key({0})).getModel(), g.strategy->learnerFor(key({0})).getModel());
    g.strategy->updateDistribution(key({0}), ltest::KeptSamples().with(g.toB, {1}));
    EXPECT_NE(same.learnerFor(key({0})).getModel(), g.strategy->learnerFor(key({0})).getModel());
    EXPECT_TRUE(same.learnerFor(key({0})).getModel());
    // The copy's buffers are its own: deciding in one does not disturb the other.
    g.m.set("m", 1);
    EXPECT_NE(copy->chooseEdge(*g.m.state, 0).edge, nullptr);
}

TEST(Decisions, HostileSizesStayHashLookups) {
    Game<NaiveCloud> g;
    g.strategy->setStateFeatures({g.m.feature("k")}, {"k"});
    constexpr int keys = 200000;
    for (int i = 0; i < keys; ++i) g.strategy->positionFor(key({double(i)}));
    // The extra entry is the one a new strategy already has, the same that remains after forget().
    EXPECT_EQ(g.strategy->getLearnerIndex().size(), size_t(keys) + 1);
    // Situation 123456 already has a position, so training reuses it; the copy's index further
    // down still counts keys + 1.
    g.train(123456, {g.toC});
    g.m.set("k", 123456);
    g.strategy->setGreedy(true);
    EXPECT_EQ(g.strategy->chooseEdge(*g.m.state, 0).edge, g.toC);
    std::unique_ptr<AbstractLearningStrategy> copy = g.strategy->copy();
    EXPECT_EQ(dynamic_cast<LearningStrategy<NaiveCloud>&>(*copy).getLearnerIndex().size(), size_t(keys) + 1);
    g.strategy->forget();
    EXPECT_EQ(g.strategy->getLearnerIndex().size(), 1u);
    EXPECT_EQ(g.strategy->getLearners().size(), 1u);

    // A NaN feature at every decision: each sample is a new situation, and the strategy stays usable.
    Game<romsel::QLearning<romsel::SimpleRegressor>> q;
    for (int i = 0; i < 1000; ++i)
        q.strategy->addSample(key({std::nan("")}), StateKey(), StateKey(), StateKey(), {}, 0, 0, 1.0, 0,
                              VerificationOptions());
    // NaN is not equal to itself, so no lookup finds an earlier key: 1000 samples add 1000
    // situations to the initial entry.
    EXPECT_EQ(q.strategy->getLearnerIndex().size(), 1001u);
    // The model's arithmetic refuses to make a NaN; the state holds one as if an external function wrote it.
    for (double& v : q.m.state->doubles)
        if (v == 1.5) v = std::nan("");
    q.strategy->setStateFeatures({q.m.feature("d", true)}, {"d"});
    std::vector<ActionCandidate> list = q.strategy->candidateActions(*q.m.state).candidates;
    EXPECT_TRUE(std::isnan(q.strategy->evaluate(list, *q.m.state, 0)));
    EXPECT_NE(q.strategy->chooseEdge(*q.m.state, 0).edge, nullptr);
    q.strategy->forget();
    EXPECT_EQ(q.strategy->getLearnerIndex().size(), 1u);

    // A filter offered many samples keeps its bounded selection.
    HeapFilter heap;
    // Only 97 different keys and 1013 different costs occur, so duplicates and ties are frequent,
    // and the selection must still end at exactly the limit of 100.
    for (int i = 0; i < 100000; ++i) heap.add(key({double(i % 97)}), g.toB, double(i % 1013), 100, false);
    EXPECT_EQ(heap.samples().size(), 100u);
}

} // namespace

namespace {

TEST(BranchRepresentative, NamesABranchByItsFirstEdge) {
    Game<> g;
    const System& system = *g.m.system;
    EXPECT_EQ(branchRepresentative(nullptr, system), nullptr);
    EXPECT_EQ(branchRepresentative(g.toC, system), g.toC); // no branch: itself
    EXPECT_EQ(branchRepresentative(g.branchB, system), g.branchB);
    EXPECT_EQ(branchRepresentative(g.branchC, system), g.branchB);
    // Shows that branchC is not the first edge of its branch, so the check above is a real mapping
    // and not an edge naming itself.
    EXPECT_NE(g.branchC->branchNumber, 0);
}

} // namespace
