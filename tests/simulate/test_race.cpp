// The race between processes, the choice of edges and receivers, the firing of transitions, and the exact
// order in which random numbers are drawn: a seeded run must replay draw for draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "simulate/simulation_errors.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace simtest;

// S waits uniformly in [2, 5] and broadcasts to the receivers; T1 and T2 start urgent and tie at delay 0,
// each entering a branch point with weights 1 and 3.
const std::string raceModel = nta(
    "broadcast chan b; clock x;",
    {templ("S", {{"A", "x <= 5", "", ""}, {"B", "", "1", ""}},
           {{"A", "B", "x >= 2", "b!"}, {"B", "A", "", "", "x = 0"}}),
     templ("R", {{"W", "", "", ""}, {"D", "", "", ""}}, {{"W", "D", "", "b?"}}),
     templ("T",
           {{"U", "", "", "urgent"}, {"P", "", "", "branchpoint"}, {"V1", "", "", ""}, {"V2", "", "", ""}},
           {{"U", "P"}, {"P", "V1", "", "", "", "1"}, {"P", "V2", "", "", "", "3"}})},
    "R1 = R(); R2 = R(); R3 = R(); T1 = T(); T2 = T(); system S, R1, R2, R3, T1, T2;");

struct Step {
    int64_t process;
    double delay;
    std::vector<Edge*> transition;
};

Step step(TraceGenerator& g, ConcreteState& state) {
    DelayStep d = g.nextDelay(state);
    double total = d.delay;
    g.delay(state, d.delay);
    while (d.kind != 0) {
        d = g.nextDelay(state);
        total += d.delay;
        g.delay(state, d.delay);
    }
    Edge* edge = g.chooseTransition(state);
    std::vector<Edge*> transition = g.collectReceivers(state, edge);
    ConcreteEvalContext ctx(&state);
    g.takeTransition(state, ctx, transition.data());
    return {g.nextProcess, total, transition};
}

TEST(Race, ASeededRunReplaysDrawForDraw) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        Sim sim(raceModel, seed);
        TraceGenerator& g = sim.gen();
        RandomEngine reference(seed);
        // Step 1: S draws its delay; T1 and T2 tie at 0 and one wins; its branch is drawn by weight.
        const double sDelay = reference.uniformRange(2, std::nextafter(5.0, 6.0));
        const uint32_t tie = reference.uniformIndex(0, 1);
        const double branch1 = reference.uniformRange(0, std::nextafter(4.0, 5.0));
        Step first = step(g, *sim.state);
        EXPECT_EQ(first.process, static_cast<int64_t>(sim.process(tie == 0 ? "T1" : "T2")));
        EXPECT_EQ(first.delay, 0);
        EXPECT_EQ(first.transition[0]->target->name, branch1 <= 1 ? "V1" : "V2");
        EXPECT_EQ(g.rows[0].pendingDelay, sDelay);
        // Step 2: the other urgent process fires at once, alone in the race.
        const double branch2 = reference.uniformRange(0, std::nextafter(4.0, 5.0));
        Step second = step(g, *sim.state);
        EXPECT_EQ(second.process, static_cast<int64_t>(sim.process(tie == 0 ? "T2" : "T1")));
        EXPECT_EQ(second.transition[0]->target->name, branch2 <= 1 ? "V1" : "V2");
        // Step 3: S broadcasts to all three receivers after its own delay.
        Step third = step(g, *sim.state);
        EXPECT_EQ(third.process, 0);
        EXPECT_EQ(third.delay, sDelay);
        ASSERT_EQ(third.transition.size(), 5u);
        for (size_t k = 1; k < 4; ++k) EXPECT_EQ(third.transition[k]->process->name, "R" + std::to_string(k));
        EXPECT_EQ(third.transition[4], nullptr);
        // Step 4: S leaves B after an exponential delay of rate 1.
        const double back = reference.exponential(1);
        Step fourth = step(g, *sim.state);
        EXPECT_EQ(fourth.process, 0);
        EXPECT_EQ(fourth.delay, back);
        EXPECT_EQ(g.randomEngine.generator()(), reference.generator()()) << "seed " << seed;
    }
}

TEST(Race, EqualSeedsGiveEqualRuns) {
    Sim a(raceModel, 11);
    Sim b(raceModel, 11);
    Sim c(raceModel, 12);
    bool differs = false;
    for (int k = 0; k < 40; ++k) {
        const Step x = step(a.gen(), *a.state);
        const Step y = step(b.gen(), *b.state);
        const Step z = step(c.gen(), *c.state);
        ASSERT_EQ(x.process, y.process) << k;
        ASSERT_EQ(x.delay, y.delay) << k;
        ASSERT_EQ(x.transition.size(), y.transition.size()) << k;
        for (size_t e = 0; e + 1 < x.transition.size(); ++e)
            ASSERT_EQ(x.transition[e]->process->name + "." + x.transition[e]->target->name,
                      y.transition[e]->process->name + "." + y.transition[e]->target->name)
                << k;
        differs = differs || x.delay != z.delay;
    }
    EXPECT_TRUE(a.state->equals(*b.state));
    EXPECT_TRUE(differs);
}

TEST(Race, ChoiceFaults) {
    struct Case {
        const char* name;
        std::string xml;
        const char* message;
        std::string context;
    };
    const Case cases[] = {
        {"all branch weights 0",
         nta("",
             {templ("P", {{"U", "", "", "urgent"}, {"B", "", "", "branchpoint"}, {"V", "", "", ""}},
                    {{"U", "B"}, {"B", "V", "", "", "", "0"}, {"B", "V", "", "", "", "0"}})},
             "system P;"),
         "$Sum_of_branch_weights_must_be_greater_than_0", ""},
        {"two receivers in one process",
         nta("chan c;",
             {templ("S", {{"A", "", "", "urgent"}, {"B", "", "", ""}}, {{"A", "B", "", "c!"}}),
              templ("R", {{"W", "", "", ""}, {"D", "", "", ""}},
                    {{"W", "D", "", "c?"}, {"W", "W", "", "c?"}})},
             "system S, R;"),
         "$Non_deterministic_input_is_not_supported_by_SMC", "c?"},
    };
    for (const Case& c : cases) {
        Sim sim(c.xml);
        try {
            step(sim.gen(), *sim.state);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.context, c.context) << c.name;
        }
    }
}

TEST(Race, ACommittedProcessFiresFirstAtZero) {
    const std::string xml =
        nta("clock x;",
            {templ("P", {{"A", "x <= 1", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 0"}}),
             templ("C", {{"K", "", "", "committed"}, {"E", "", "", ""}}, {{"K", "E", "", "", ""}})},
            "system P, C;");
    Sim sim(xml);
    TraceGenerator& g = sim.gen();
    const DelayStep d = g.nextDelay(*sim.state);
    EXPECT_EQ(d.delay, 0);
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(g.nextProcess, 1);
    EXPECT_FALSE(g.rows[0].sampled) << "no delay is sampled while a location is committed";
}

TEST(Race, TimeLocks) {
    // The edge's data guard is false: nobody is enabled, the step is only the invariant's bound, and after
    // it time cannot pass.
    Sim race(nta("clock x; int v;",
                 {templ("P", {{"A", "x <= 4", "", ""}, {"B", "", "", ""}}, {{"A", "B", "v == 1"}})},
                 "system P;"));
    DelayStep d = race.gen().nextDelay(*race.state);
    EXPECT_EQ(race.gen().nextProcess, -1);
    EXPECT_EQ(d.delay, 4);
    EXPECT_EQ(d.kind, 1);
    race.gen().delay(*race.state, d.delay);
    race.gen().rows[0].sampled = false;
    try {
        race.gen().nextDelay(*race.state);
        ADD_FAILURE() << "no time-lock";
    } catch (const TimeLockError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Time-lock error:\nState:\n", 0), 0u) << e.what();
    }
    // The edge would be enabled at 7, after the invariant ends: P wins the race at 4 and finds no edge.
    Sim late(nta("clock x;",
                 {templ("P", {{"A", "x <= 4", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 7"}})},
                 "system P;"));
    d = late.gen().nextDelay(*late.state);
    EXPECT_EQ(late.gen().nextProcess, 0);
    EXPECT_EQ(d.delay, 4);
    late.gen().delay(*late.state, d.delay);
    try {
        late.gen().chooseTransition(*late.state);
        ADD_FAILURE() << "no time-lock";
    } catch (const TimeLockError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Time-lock error:\nin P.A\nState:\n", 0), 0u) << e.what();
    }
}

// A strategy that always proposes one edge after a fixed delay.
struct ProposingStrategy : kavrel::test::StubStrategy {
    EdgeChoice chooseEdge(ConcreteState&, double) override { return {edge, delay}; }
    const Edge* edge = nullptr;
    double delay = 0;
};

TEST(Race, AStrategysBranchIsDrawnByWeightAndWinsByItsDelay) {
    const std::string xml = nta(
        "clock x;",
        {templ(
            "P",
            {{"A", "x <= 10", "", ""}, {"B", "", "", "branchpoint"}, {"V1", "", "", ""}, {"V2", "", "", ""}},
            {{"A", "B", "x >= 5"}, {"B", "V1", "", "", "", "2"}, {"B", "V2", "", "", "", "6"}})},
        "system P;");
    for (uint32_t seed : {3u, 4u, 5u}) {
        Sim sim(xml, seed);
        TraceGenerator& g = sim.gen();
        auto strategy = std::make_shared<ProposingStrategy>();
        strategy->edge = sim.edge("P", "A", 0);
        strategy->delay = 1.5;
        g.strategy = strategy;
        RandomEngine reference(seed);
        const double r = reference.uniformReal(8);
        g.strategyChoice = g.chooseStrategyEdge(*sim.state, 0);
        EXPECT_EQ(g.strategyChoice.edge->target->name, r <= 2 ? "V1" : "V2") << seed;
        // Controllable edges are left to the strategy, so nobody else is enabled: the strategy wins.
        const DelayStep d = g.nextDelay(*sim.state);
        EXPECT_TRUE(g.strategyWon);
        EXPECT_EQ(d.delay, 1.5);
        EXPECT_EQ(g.chooseTransition(*sim.state), g.strategyChoice.edge);
        EXPECT_EQ(g.randomEngine.generator()(), reference.generator()()) << seed;
    }
}

// The controllable edges open only at the invariant's bound, after the strategy chose to wait: the race
// leaves them to the strategy and time cannot pass any more. An edge enabled now is taken rather than
// ending the run in a time-lock: the strategy's own when it names one, else an action drawn uniformly, the
// edges of a branch point being one action drawn by weight.
TEST(Race, WhereTimeCannotPassAControllableEdgeIsTaken) {
    const std::string xml = nta("clock x; int n;",
                                {templ("P",
                                       {{"A", "x <= 1", "", ""},
                                        {"B", "", "", "branchpoint"},
                                        {"V1", "", "", ""},
                                        {"V2", "", "", ""},
                                        {"W", "", "", ""},
                                        {"Z", "", "", ""}},
                                       {{"A", "W", "x >= 1 && n == 0"},
                                        {"A", "B", "x >= 1 && n == 0"},
                                        {"B", "V1", "", "", "", "1"},
                                        {"B", "V2", "", "", "", "3"},
                                        {"A", "Z", "n == 2"}})},
                                "system P;");
    struct Case {
        const char* name;
        bool proposes; // the strategy names the edge to W once it is enabled
        double w, v1, v2;
    };
    // Two actions, W and the branch point (weights 1 and 3): 1/2, 1/8, 3/8.
    const Case cases[] = {{"the strategy's edge", true, 1, 0, 0},
                          {"no edge named: a uniform draw", false, 0.5, 0.125, 0.375}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(xml, 5);
        TraceGenerator& g = sim.gen();
        auto strategy = std::make_shared<ProposingStrategy>();
        g.strategy = strategy;
        // At 0 nothing is enabled and the strategy waits: the step is the invariant's bound.
        g.strategyChoice = g.chooseStrategyStep(*sim.state);
        DelayStep d = g.nextDelay(*sim.state);
        ASSERT_EQ(g.nextProcess, -1);
        ASSERT_EQ(d.delay, 1);
        ASSERT_EQ(d.kind, 1);
        g.delay(*sim.state, d.delay);
        if (c.proposes) strategy->edge = sim.edge("P", "A", 0);
        const int draws = 4000;
        std::map<std::string, int> taken;
        for (int k = 0; k < draws; ++k) {
            g.strategyChoice = {};
            d = g.nextDelay(*sim.state);
            ASSERT_TRUE(g.strategyWon);
            ASSERT_EQ(g.nextProcess, 0);
            ASSERT_EQ(d.delay, 0);
            ASSERT_EQ(d.kind, 0);
            ++taken[g.chooseTransition(*sim.state)->target->name];
        }
        EXPECT_EQ(taken.count("Z"), 0u);
        const std::pair<const char*, double> expected[] = {{"W", c.w}, {"V1", c.v1}, {"V2", c.v2}};
        for (const auto& [target, p] : expected) {
            // Within 4.5 standard deviations of the binomial count.
            const double sd = std::sqrt(draws * p * (1 - p));
            EXPECT_NEAR(taken[target], draws * p, 4.5 * sd) << target;
        }
        // With no controllable edge enabled and none named, the run is time-locked.
        sim.integer("n") = 1;
        strategy->edge = nullptr;
        g.strategyChoice = {};
        EXPECT_THROW(g.nextDelay(*sim.state), TimeLockError);
    }
}

TEST(Race, TimePassesWithRatesAndSnapsOntoIntegers) {
    Sim sim(nta("clock x;", {templ("P", {{"A", "", "", ""}}, {})}, "system P;"));
    TraceGenerator& g = sim.gen();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start;
        double d;
        double expected;
    };
    const Case cases[] = {
        {2.4999999995, 0.5, 3.0},           // lands within 2e-9 of 3 after a delay above 2e-9
        {2.9999999985, 1e-9, 2.9999999995}, // too short a delay to snap
        {3e9 - 1, 1, 3e9},                  // beyond the 32-bit range: left alone
        {1e300, 1, 1e300},
        {nan, 1, nan},
        {-2.2500000005, 0.25, -2.0}, // and below zero
    };
    for (const Case& c : cases) {
        sim.value("x") = c.start;
        g.delay(*sim.state, c.d);
        const double got = sim.value("x");
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.expected) << c.start << " + " << c.d;
    }
}

// The delay to a bound of the current location's invariant or edges leaves the clock on it, however the
// delay and the value round: from 0.4 the delay to 1.45 is 1.0499999999999998, which added to 0.4 gives
// 1.4499999999999997, short of the guard x >= 1.45. A clock farther from the bound than rounding, a strict
// bound, and a bound that time does not move its clock across (a stopped clock) leave the value where the
// delay took it.
TEST(Race, ADelayToADecimalBoundLeavesTheClockOnIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string invariant, guard;
        const char* clock; // the clock looked at, which starts at `start`
        double start;
        double delay; // NaN: the delay the process samples
        double expected;
    };
    const double sum = 0.4 + (1.45 - 0.4); // where the sum alone ends
    const Case cases[] = {
        {"the invariant's and the guard's bound", "x <= 1.45", "x >= 1.45", "x", 0.4, nan, 1.45},
        {"the guard written the other way round", "x <= 1.45", "1.45 <= x", "x", 0.4, nan, 1.45},
        {"the delay to the bound given", "x <= 1.45", "x >= 1.45", "x", 0.4, 1.45 - 0.4, 1.45},
        {"a hundredth, from a reset clock's value", "x <= 2.07", "x >= 2.07", "x", 0.1, nan, 2.07},
        {"short of the bound by more than rounding", "x <= 1.45", "x >= 1.45", "x", 0.4, 1.45 - 0.4 - 1e-6,
         0.4 + (1.45 - 0.4 - 1e-6)},
        {"a strict bound", "x < 1.45", "x >= 1", "x", 0.4, 1.45 - 0.4, sum},
        {"a stopped clock", "x <= 3 && y' == 0", "y >= 1.45", "y", sum, 1, sum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(nta("clock x, y;", {templ("P", {{"A", c.invariant}, {"B"}}, {{"A", "B", c.guard}})},
                    "system P;"));
        sim.value(c.clock) = c.start;
        sim.gen().computeRates(*sim.state, sim.gen().rates);
        const double sampled = sim.sample("P");
        sim.gen().delay(*sim.state, std::isnan(c.delay) ? sampled : c.delay);
        EXPECT_EQ(sim.value(c.clock), c.expected);
    }
    // A value integrated numerically keeps what the integration gives it, however near a bound: y' depends
    // on y, and the delay takes y from just short of the guard's bound to just past it.
    Sim hybrid(nta("clock x; clock y = 20.0;",
                   {templ("P", {{"A", "y' == 0.5 * (30 - y)"}, {"B"}}, {{"A", "B", "y >= 24.8047"}})},
                   "system P;"));
    TraceGenerator& g = hybrid.gen();
    const double start = 24.8047 - 1e-9;
    hybrid.value("y") = start;
    g.computeRates(*hybrid.state, g.rates);
    ASSERT_TRUE(g.hybridLocations(*hybrid.state));
    hybrid.sample("P");
    const double rate = g.rates[hybrid.clockIndex("y")];
    g.delay(*hybrid.state, 1e-9);
    EXPECT_EQ(hybrid.value("y"), std::fma(1e-9, rate, start));
}
} // namespace
