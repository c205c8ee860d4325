// Learning queries through the learning filter: the features and objective it reads from the job, the
// learning loop's counts, verdicts and statistics text, the best strategy it keeps, and its refusals.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "learning/learning_strategy.h"
#include "runtime/variables.h"
#include "simulate/simulation_errors.h"
#include "tests/learning/learning_fixture.h"
#include "tests/learning/query_fixture.h"

namespace {

using ltest::Loc;
using ltest::Tr;

// After the environment's move at a time within [0, 1], two controllable routes to the goal, one costing 1
// and one costing 5.
std::string routes() {
    return ltest::nta(
        "int cost; clock x;",
        ltest::templ("P", {Loc{"W", "x &lt;= 1"}, Loc{"S"}, Loc{"G"}},
                     {Tr{"W", "S", "", "", false}, Tr{"S", "G", "", "", true, "cost = cost + 5"},
                      Tr{"S", "G", "", "", true, "cost = cost + 1"}}),
        "system P;");
}

const char* minimise = "strategy S = minE(cost) [<=10] {} -> {} : <> P.G";

std::string statistics(uint64_t runs, uint64_t resets, uint64_t sinceReset, uint64_t total) {
    return "(" + std::to_string(runs) +
           " runs)\nLearning statistics for best strategy: \n\tNumber of resets: " + std::to_string(resets) +
           "\n\tNumber of iterations in last reset: " + std::to_string(sinceReset) +
           "\n\tNumber of iterations in total: " + std::to_string(total) + "\n\n";
}

// The edge the stored strategy takes greedily once the environment has moved at time 0.5.
std::string greedyChoice(ltest::Game& g) {
    auto strategy = std::dynamic_pointer_cast<AbstractLearningStrategy>(g.slot);
    if (!strategy) return "no strategy";
    std::unique_ptr<ConcreteState> s(g.system().initialConcreteState());
    const Process& p = *g.system().findProcess("P");
    s->setLocation(p.index, p.locations[1]);
    auto* x = dynamic_cast<ClockVariable*>(g.system().findVariable("x").get());
    s->getValues()[x->clockIndex] = 0.5;
    const Edge* e = strategy->chooseEdge(*s, 0.0).edge;
    if (e == nullptr) return "WAIT";
    std::ostringstream text;
    e->print(text, 0);
    return text.str();
}

TEST(LearningQueries, AutomaticFeaturesLeaveOutTheEnginesOwn) {
    ltest::Game g(ltest::nta("int x; clock c; double d;",
                             ltest::templ("P", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B"}}) +
                                 ltest::templ("Q", {Loc{"A"}}, {}),
                             "system P, Q;"));
    g.system().ensureDepthVariable();
    auto z = g.filter(g.job("strategy S = minE(x) [<=5] : <> P.B"));
    EXPECT_EQ(z->getStateFeatureNames(), (std::vector<std::string>{"P.location", "Q.location", "x"}));
    EXPECT_EQ(z->getPointFeatureNames(), (std::vector<std::string>{"c", "d"}));
    ASSERT_EQ(z->getStateFeatures().size(), 3u);
    ASSERT_EQ(z->getPointFeatures().size(), 2u);
    EXPECT_EQ(z->getPointFeatures()[0], g.system().findVariable("c"));
    EXPECT_EQ(z->getPointFeatures()[1], g.system().findVariable("d"));
}

TEST(LearningQueries, NamedFeaturesAndTheObjective) {
    ltest::Game g(ltest::nta("int x; int y; clock c; double d = 2.5;",
                             ltest::templ("P", {Loc{"A"}, Loc{"B"}}, {Tr{"A", "B"}}), "system P;"));
    {
        auto z = g.filter(g.job("strategy S = minE(d) [<=5] {x, y + 1} -> {c} : <> P.B"));
        EXPECT_EQ(z->getStateFeatureNames(), (std::vector<std::string>{"x", "y + 1"}));
        EXPECT_EQ(z->getPointFeatureNames(), (std::vector<std::string>{"c"}));
        // A double objective is read exactly.
        std::unique_ptr<ConcreteState> s(g.system().initialConcreteState());
        EXPECT_EQ(evaluateObjective(*s, *z->getObjective()), 2.5);
    }
    {
        // Without a price the query minimises the time to the goal: the global time clock.
        auto z = g.filter(g.job("strategy S = minE[<=5] {} -> {} : <> P.B"));
        auto* clock = dynamic_cast<ClockVariable*>(z->getObjective().get());
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->clockIndex, g.system().timeClock);
        EXPECT_TRUE(z->getStateFeatures().empty());
    }
}

TEST(LearningQueries, LoopCountsVerdictsAndStatistics) {
    struct Case {
        const char* name;
        const char* options;
        const char* query;
        bool verdict;
        std::string feedback;
        // Counts of 0, below the least the options take, set on the record directly: the loop copes with
        // them all the same.
        void (*zeros)(VerificationOptions&) = nullptr;
    };
    const char* unreachable = "strategy S = minE(cost) [<=10] {} -> {} : <> cost > 10";
    const Case cases[] = {
        {"no iteration", "", minimise, false, statistics(0, 0, 0, 1),
         [](VerificationOptions& o) { o.maxIterations = 0; }},
        {"no evaluation run", "--total-runs 4 --max-iterations 2", minimise, false, statistics(8, 0, 0, 1),
         [](VerificationOptions& o) { o.evalRuns = 0; }},
        {"no reset allowed: one iteration", "--total-runs 10 --eval-runs 2 --max-iterations 5", minimise,
         true, statistics(12, 0, 1, 1), [](VerificationOptions& o) { o.maxResetLearning = 0; }},
        {"a batch ends at its good runs", "--total-runs 50 --good-runs 5 --eval-runs 3 --max-iterations 1",
         minimise, true, statistics(8, 0, 1, 1)},
        // Every batch without a good run resets, until the resets run out.
        {"no good run", "--total-runs 4 --eval-runs 3", unreachable, false, statistics(12, 0, 0, 1)},
        // The second iteration's strategy takes the cheap route as the first one did: an equal evaluation
        // keeps the earlier strategy, for either direction.
        {"equal evaluations", "--total-runs 40 --good-runs 40 --eval-runs 10 --max-iterations 2", minimise,
         true, statistics(100, 0, 1, 1)},
        {"equal evaluations, maximising", "--total-runs 40 --good-runs 40 --eval-runs 10 --max-iterations 2",
         "strategy S = maxE(cost) [<=10] {} -> {} : <> P.G", true, statistics(100, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        ltest::Game g(routes(), c.options);
        if (c.zeros != nullptr) c.zeros(g.options);
        EXPECT_EQ(g.learn(c.query), c.verdict) << c.name;
        EXPECT_EQ(g.feedback, c.feedback) << c.name;
        EXPECT_EQ(g.slot != nullptr, c.verdict) << c.name;
    }
}

TEST(LearningQueries, TheBestStrategyFollowsTheObjective) {
    struct Case {
        const char* method;
        const char* query;
        const char* choice;
    };
    const Case cases[] = {
        {"3", "strategy S = minE(cost) [<=10] {} -> {} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
        {"3", "strategy S = maxE(cost) [<=10] {} -> {} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 5 }"},
        {"4", "strategy S = minE(cost) [<=10] {} -> {} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
        {"4", "strategy S = maxE(cost) [<=10] {} -> {} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 5 }"},
        {"5", "strategy S = minE(cost) [<=10] {} -> {} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
        {"0", "strategy S = minE(cost) [<=10] {} -> {x} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
        {"1", "strategy S = minE(cost) [<=10] {} -> {x} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
        {"2", "strategy S = minE(cost) [<=10] {} -> {x} : <> P.G", "P.S->P.G { 1, tau, cost := cost + 1 }"},
    };
    for (const Case& c : cases) {
        ltest::Game g(routes(), std::string("--learning-method ") + c.method +
                                    " --total-runs 40 --good-runs 40 --eval-runs 10 --max-iterations 3");
        ASSERT_TRUE(g.learn(c.query)) << c.method << " " << c.query;
        EXPECT_EQ(greedyChoice(g), c.choice) << c.method << " " << c.query;
    }
}

// The steps open only when the invariant runs out, after every decision to wait: learning takes them
// there instead of ending in a time-lock, and the strategy learned takes the step of 2 every time.
TEST(LearningQueries, EdgesThatOpenAtTheInvariantsBoundAreLearned) {
    for (const char* method : {"0", "3", "4"}) {
        SCOPED_TRACE(method);
        ltest::Game g(ltest::fixture("bound_steps.xml"),
                      std::string("--learning-method ") + method +
                          " --total-runs 40 --good-runs 40 --eval-runs 10 --max-iterations 3");
        ASSERT_TRUE(g.learn("strategy S = maxE(r) [<=11] {n} -> {} : <> P.G"));
        auto strategy = std::dynamic_pointer_cast<AbstractLearningStrategy>(g.slot);
        ASSERT_NE(strategy, nullptr);
        std::unique_ptr<ConcreteState> s(g.system().initialConcreteState());
        auto* x = dynamic_cast<ClockVariable*>(g.system().findVariable("x").get());
        auto* n = dynamic_cast<StateVariable*>(g.system().findVariable("n").get());
        s->getValues()[x->clockIndex] = 1;
        for (int32_t step = 0; step < 3; ++step) {
            s->integers[n->getIndex()] = step;
            const Edge* e = strategy->chooseEdge(*s, 0.0).edge;
            ASSERT_NE(e, nullptr) << step;
            std::ostringstream text;
            e->print(text, 0);
            EXPECT_NE(text.str().find("r := r + 2"), std::string::npos) << step << ": " << text.str();
        }
    }
}

TEST(LearningQueries, AThousandFeatures) {
    ltest::Game g(routes(), "--total-runs 20 --good-runs 20 --eval-runs 5 --max-iterations 2");
    std::string list = "cost";
    for (int i = 1; i < 1000; ++i) list += ", cost + " + std::to_string(i % 7);
    auto j = g.job("strategy S = minE(cost) [<=10] {" + list + "} -> {x} : <> P.G");
    auto z = g.filter(j);
    EXPECT_EQ(z->getStateFeatures().size(), 1000u);
    EXPECT_TRUE(g.run(*z));
    auto learned = std::dynamic_pointer_cast<AbstractLearningStrategy>(g.slot);
    ASSERT_NE(learned, nullptr);
    EXPECT_EQ(learned->getStateFeatureNames().size(), 1000u);
    EXPECT_EQ(greedyChoice(g), "P.S->P.G { 1, tau, cost := cost + 1 }");
}

TEST(LearningQueries, StopsKeepTheBestStrategy) {
    ltest::Game g(routes(), "--total-runs 20 --good-runs 20 --eval-runs 5 --max-iterations 1000000");
    auto j = g.job(minimise);
    // Ticks come once per run and after every step: the stop arrives in the third iteration.
    j->stopAt = 150;
    auto z = g.filter(j, nullptr, false);
    EXPECT_TRUE(g.run(*z));
    EXPECT_EQ(j->ticks, 150);
    EXPECT_NE(g.slot, nullptr);
    EXPECT_LT(z->getRuns(), 100u);
    EXPECT_EQ(g.feedback.rfind("(", 0), 0u);
}

TEST(LearningQueries, StatisticsOfTheFilter) {
    ltest::Game g(routes(), "--total-runs 7 --max-iterations 9 --max-reset-learning 2");
    auto z = g.filter(g.job(minimise));
    EXPECT_EQ(z->statistic(4), 9);
    EXPECT_EQ(z->statistic(5), 2);
    EXPECT_EQ(z->statistic(6), 0);
    // No run is pending before the learning starts.
    EXPECT_EQ(z->statistic(7), 7);
    EXPECT_EQ(z->statistic(9), 0);
}

TEST(LearningQueries, ImitationOfALearnedStrategy) {
    ltest::Game g(routes(), "--total-runs 10 --good-runs 10 --eval-runs 4 --max-iterations 3");
    ASSERT_TRUE(g.learn("strategy A = maxE(cost) [<=10] {} -> {} : <> P.G"));
    const std::shared_ptr<StrategyInterface> expensive = g.slot;
    EXPECT_TRUE(g.learn(minimise, expensive));
    EXPECT_NE(g.slot, expensive);

    // With an even number of runs per batch the first training run follows the imitated strategy: a batch
    // that ends after one good run learns only the dear route, whatever the seed.
    g.options.learningMethod = 4;
    g.options.totalRuns = 2;
    g.options.goodRuns = 1;
    g.options.maxIterations = 1;
    const Edge* dear = g.system().findProcess("P")->edges[1].get();
    const double one = 1;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        ASSERT_TRUE(g.learn(minimise, expensive, seed));
        using Table = LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>;
        auto* table = dynamic_cast<Table*>(g.slot.get());
        ASSERT_NE(table, nullptr);
        const auto& entries = table->learnerFor(StateKey::copyOf(&one, 1)).entries;
        ASSERT_EQ(entries.size(), 1u) << seed;
        EXPECT_EQ(entries[0].action, actionId(dear)) << seed;
    }

    // Without an evaluation the imitation ends with no best strategy: learning goes on without a base.
    ltest::Game h(routes(), "--total-runs 4 --max-iterations 3 --max-imitation 1");
    h.options.evalRuns = 0; // below the least the options take
    EXPECT_FALSE(h.learn(minimise, expensive));
    EXPECT_EQ(h.feedback, statistics(12, 0, 0, 1));
}

TEST(LearningQueries, Refusals) {
    ltest::Game g(routes());
    // A strategy to imitate must be a learned one.
    auto zone = std::make_shared<kavrel::test::StubStrategy>();
    EXPECT_THROW(g.filter(g.job(minimise), zone), Bug);
    // A job, or a learned strategy to imitate, that no shared pointer owns.
    {
        auto z = std::make_unique<ZerkSMC>(g.options, g.options, &g.slot, nullptr);
        z->notify(pipeline::key::SYSTEM, &g.system());
        kavrel::test::CountingJob loose(36);
        EXPECT_THROW(z->notify(pipeline::key::JOB, &loose), std::bad_weak_ptr);
        LearningStrategy<NaiveCloud> looseStrategy(&g.system(), nullptr, true);
        EXPECT_THROW(z->notify(pipeline::key::STRATEGY, &looseStrategy), std::bad_weak_ptr);
    }
    // A learning method the option parser would not let through builds no strategy.
    {
        ltest::Game h(routes());
        h.options.learningMethod = 9;
        auto z = h.filter(h.job(minimise));
        try {
            z->init();
            ADD_FAILURE() << "learned without a method";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Unknown learning method");
        }
    }
    // A negative step bound, before anything else.
    {
        auto j = g.job("strategy S = minE(cost) [#<=1] {} -> {} : <> P.G");
        j->boundValue = -1;
        auto z = g.filter(j);
        z->init();
        std::unique_ptr<ConcreteState> initial(g.system().initialConcreteState());
        EXPECT_THROW(z->put(initial.get()), std::logic_error);
        EXPECT_EQ(g.feedback, "untouched");
    }
    // A step bound of 0 takes no step: no run reaches the goal, also not one that starts there.
    {
        ltest::Game h(routes(), "--total-runs 3 --max-iterations 1");
        EXPECT_FALSE(h.learn("strategy S = minE(cost) [#<=0] {} -> {} : <> cost == 0"));
        EXPECT_EQ(h.feedback, statistics(3, 0, 0, 1));
    }
    // A learned strategy cannot be the strategy a learning runs under: the first decision refuses.
    {
        ltest::Game h(routes(), "--total-runs 3 --eval-runs 1 --max-iterations 1");
        ASSERT_TRUE(h.learn(minimise));
        h.under = h.slot;
        EXPECT_THROW(h.learn(minimise), RuntimeException);
    }
}

TEST(LearningQueries, TimeLocksAndZenoRunsEndTheLearningWithoutAnswer) {
    struct Case {
        const char* name;
        std::vector<Loc> locations;
        std::vector<Tr> edges;
        bool zeno;         // else a time-lock
        const char* error; // the start of the error's text
    };
    const Case cases[] = {
        {"the invariant ends at 1 and no edge leaves S after it",
         {Loc{"S", "x &lt;= 1"}, Loc{"G"}},
         {Tr{"S", "G", "x &lt; 1 &amp;&amp; cost &gt; 0"}},
         false,
         "Time-lock error:"},
        {"the only move of committed S is a controllable loop",
         {Loc{"S", "", "committed"}, Loc{"G"}},
         {Tr{"S", "S"}},
         true,
         "Probably Zeno behavior"},
    };
    for (const Case& c : cases) {
        ltest::Game g(ltest::nta("int cost; clock x;", ltest::templ("P", c.locations, c.edges), "system P;"),
                      "--total-runs 3");
        auto z = g.filter(g.job(minimise));
        z->init();
        std::unique_ptr<ConcreteState> initial(g.system().initialConcreteState());
        try {
            z->put(initial.get());
            ADD_FAILURE() << c.name << ": learned";
        } catch (const InvalidStateReachedError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.name << ": " << e.what();
            EXPECT_EQ(dynamic_cast<const ZenoError*>(&e) != nullptr, c.zeno) << c.name;
            EXPECT_EQ(dynamic_cast<const TimeLockError*>(&e) != nullptr, !c.zeno) << c.name;
        }
        EXPECT_EQ(g.feedback, "untouched") << c.name;
        EXPECT_EQ(g.slot, nullptr) << c.name;
        EXPECT_FALSE(g.sink.last) << c.name;
    }
}

} // namespace
