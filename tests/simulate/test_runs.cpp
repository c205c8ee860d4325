// Bounded runs: the time and step bounds, the run monitor with its stop predicate, ticks and recorder, the
// extremum observer's choice of when to evaluate again, and the run loop with its strategy phase, Zeno and
// time-lock rules and stop requests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "simulate/concrete_trace.h"
#include "simulate/extremum_observer.h"
#include "simulate/run_loop.h"
#include "simulate/run_monitor.h"
#include "simulate/simulation_errors.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace simtest;
using kavrel::test::CountingJob;

// Marks a value in the tables below that is not checked; one case also feeds it in as a strategy's
// answer.
const double nan = std::numeric_limits<double>::quiet_NaN();

// One clock and one integer; P's edge sets v.
const std::string monitored =
    nta("clock x; int v;", {templ("P", {{"A", "", "", ""}}, {{"A", "A", "", "", "v = 1"}})}, "system P;");

TEST(RunMonitor, DelayCaps) {
    struct Case {
        const char* name;
        bool steps; // a step bound of 3 instead of a clock bound of 10 on x
        std::string predicate;
        double x;
        double asked;
        double delay;
        bool fits;
        bool stopped; // by the predicate, after the delay
    };
    // `fits` turns false where the bound cuts the delay, not where the predicate does: asked for
    // 12 from 0, the bound alone would give 10 and false, but the window opening at 3 comes first
    // and gives 3 and true. In the first case only 5e-7 is left to the bound, yet the delay is
    // 2e-6, so x ends slightly past 10.
    const Case cases[] = {
        {"at 9.9999995 the delay ends 2e-6 later", false, "", 9.9999995, 1, 2e-6, false, false},
        {"at 3 a delay of 5 fits", false, "", 3, 5, 5, true, false},
        {"at 3 a delay of 8 ends on the bound", false, "", 3, 8, 7, false, false},
        // The delay ends at the first instant the predicate's clock constraints let it hold: the point
        // where a closed window starts, just after the change that opens an open one. Whether it holds
        // there is for afterDelay to say, on the state the delay reaches.
        {"a predicate holding from 3 is looked at there", false, "x >= 3", 0, 5, 3, true, true},
        {"one holding after 3 is looked at just after", false, "x > 3", 0, 5, nextAbove(3.0, 2e-6), true,
         true},
        {"one holding at 3 only is looked at there", false, "x == 3", 0, 5, 3, true, true},
        {"one holding at 3 only with the data false does not cap", false, "x == 3 && v == 1", 0, 5, 5, true,
         false},
        {"within a delay the bound cuts too", false, "x >= 3", 0, 12, 3, true, true},
        {"a window of the clocks with the data false does not cap", false, "x >= 3 && v == 1", 0, 5, 5, true,
         false},
        {"nor written the other way round", false, "v == 1 && x >= 3", 0, 5, 5, true, false},
        {"an empty window of the clocks does not cap", false, "x >= 3 && x <= 2", 0, 5, 5, true, false},
        {"a disjunction caps at its first window", false, "(x >= 4 && x <= 4.5) || (x >= 1 && v == 0)", 0, 5,
         1, true, true},
        {"a window closed by the data is passed over", false, "(x >= 1 && x <= 2 && v == 1) || x >= 3.5", 0,
         5, 3.5, true, true},
        {"before the predicate holds the delay is whole", false, "x >= 3", 0, 2, 2, true, false},
        {"a predicate already true never caps", false, "x >= 3", 4, 5, 5, true, true},
        {"a predicate over data never caps", false, "v == 0", 0, 5, 5, true, false},
        {"a step bound passes a finite delay", true, "", 0, 5, 5, true, false},
        {"a step bound does not fit an infinite delay", true, "", 0, inf, inf, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(monitored);
        sim.value("x") = c.x;
        const ExpressionPtr predicate = c.predicate.empty() ? nullptr : sim.compile(c.predicate);
        // Takes either kind of monitor and calls it in the order of a run: limit the delay, let it
        // pass, then tell the monitor. Were afterDelay called before the state moved, the
        // predicate would be tested at the old clock values.
        auto check = [&](auto& monitor) {
            const auto [delay, fits] = monitor.limitDelay(*sim.state, sim.gen().rates, c.asked);
            EXPECT_EQ(delay, c.delay);
            EXPECT_EQ(fits, c.fits);
            EXPECT_FALSE(monitor.stopped) << "only the state the delay reaches tells";
            if (std::isfinite(delay)) sim.gen().delay(*sim.state, delay);
            monitor.afterDelay(*sim.state, delay, 0);
            EXPECT_EQ(monitor.stopped, c.stopped);
        };
        if (c.steps) {
            RunMonitor<StepBound> monitor(*sim.system, predicate, StepBound{3, 0});
            check(monitor);
        } else {
            RunMonitor<ClockBound> monitor(*sim.system, predicate, ClockBound{sim.clockIndex("x"), 10});
            check(monitor);
        }
    }
}

TEST(RunMonitor, ChecksAfterDelaysAndTransitions) {
    Sim sim(monitored);
    Edge* edges[] = {sim.edge("P", "A"), nullptr};
    const Transition t = internTransition(edges);

    // The result of reset tells whether there is anything to run: a bound of 0 steps is used up
    // before the first one.
    RunMonitor<StepBound> none(*sim.system, nullptr, StepBound{0, 0});
    EXPECT_FALSE(none.reset());
    RunMonitor<StepBound> three(*sim.system, nullptr, StepBound{3, 0});
    EXPECT_TRUE(three.reset());
    EXPECT_TRUE(three.afterTransition(*sim.state, t));
    EXPECT_TRUE(three.afterTransition(*sim.state, t));
    // The third transition uses up the bound of 3. A used-up count does not make afterDelay return
    // false: with a process about to fire, the next call still returns true.
    EXPECT_FALSE(three.afterTransition(*sim.state, t));
    EXPECT_TRUE(three.afterDelay(*sim.state, 1, 0));
    EXPECT_FALSE(three.afterDelay(*sim.state, 1, -1)) << "nobody fires after the delay";

    // A clock predicate that already holds stops the run at the next check after a delay.
    sim.value("x") = 4;
    // No delay is applied here: the predicate is tested on the state as it stands, with x at 4,
    // whatever delay is passed in. `stopped` stays set until reset clears it for the next run.
    RunMonitor<ClockBound> clocks(*sim.system, sim.compile("x >= 3"), ClockBound{sim.clockIndex("x"), 10});
    EXPECT_TRUE(clocks.predicateReadsClocks);
    EXPECT_FALSE(clocks.afterDelay(*sim.state, 1, 0));
    EXPECT_TRUE(clocks.stopped);
    EXPECT_TRUE(clocks.reset());
    EXPECT_FALSE(clocks.stopped);

    // A predicate over data is tested after transitions only.
    sim.integer("v") = 1;
    RunMonitor<ClockBound> data(*sim.system, sim.compile("v == 1"), ClockBound{sim.clockIndex("x"), 10});
    EXPECT_FALSE(data.predicateReadsClocks);
    // v is already 1, yet the check after a delay passes over it, since the passing of time does
    // not change v; the check after a transition then stops the run.
    EXPECT_TRUE(data.afterDelay(*sim.state, 1, 0));
    EXPECT_FALSE(data.stopped);
    EXPECT_FALSE(data.afterTransition(*sim.state, t));
    EXPECT_TRUE(data.stopped);
}

TEST(RunMonitor, TicksAndTheRecorder) {
    Sim sim(monitored);
    Edge* edges[] = {sim.edge("P", "A"), nullptr};
    const Transition t = internTransition(edges);
    for (bool silent : {false, true}) {
        RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{1, 10});
        auto job = std::make_shared<CountingJob>(5);
        monitor.job = job;
        monitor.silent = silent;
        monitor.afterDelay(*sim.state, 1, 0);
        monitor.afterTransition(*sim.state, t);
        EXPECT_EQ(job->ticks, silent ? 0 : 2) << silent;
    }
    RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{1, 10});
    ConcreteTrace trace(*sim.state);
    monitor.recorder = &trace;
    // With a recorder attached the calls keep the order of a run: limitDelay on the state before
    // the delay, afterDelay on the state it reaches, finish to close the trace. The delay of 1
    // becomes an entry although no transition follows it.
    monitor.limitDelay(*sim.state, sim.gen().rates, 1);
    sim.gen().delay(*sim.state, 1);
    monitor.afterDelay(*sim.state, 1, 0);
    monitor.finish(*sim.state);
    // finish lets go of the recorder, which the test owns, so the same monitor can go on to
    // another run without writing into a finished trace.
    EXPECT_EQ(monitor.recorder, nullptr);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace.entries[0].delay, 1);
    // The next run is not recorded.
    monitor.limitDelay(*sim.state, sim.gen().rates, 1);
    monitor.finish(*sim.state);
    EXPECT_EQ(trace.size(), 1u);
}

TEST(ExtremumObserver, EvaluatesAgainOnlyWhenTheTransitionMayHaveChangedTheValue) {
    // P writes a or b; Q moves from Out to Y.
    const std::string model = nta(
        "int a; int b;",
        {templ("P", {{"A", "", "", ""}}, {{"A", "A", "", "", "b = b + 1"}, {"A", "A", "", "", "a = a + 1"}}),
         templ("Q", {{"Out", "", "", ""}, {"Y", "", "", ""}}, {{"Out", "Y"}})},
        "system P, Q;");
    struct Case {
        const char* name;
        std::string expression;
        const char* process;
        const char* from;
        size_t edge;
        double max; // after the transition, with `a` set to 7 behind the observer's back
    };
    // The observer is not told of the write of 7, so the maximum shows whether it evaluated again.
    // Writing b leaves it at 0; writing a gives 7; moving Q to Y gives 7 + 100 = 107; moving P,
    // whose location the expression does not read, leaves 0.
    const Case cases[] = {
        {"a write of another variable", "a", "P", "A", 0, 0},
        {"a write of the observed variable", "a", "P", "A", 1, 7},
        {"a move of a process whose location is read", "a + (Q.Y ? 100 : 0)", "Q", "Out", 0, 107},
        {"a move of another process", "a + (Q.Y ? 100 : 0)", "P", "A", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(model);
        ExtremumObserver<StepBound> observer(*sim.system, sim.compile(c.expression, true), StepBound{10, 0});
        EXPECT_FALSE(observer.reads.readsTime);
        EXPECT_TRUE(observer.start(*sim.state));
        EXPECT_EQ(observer.max, 0);
        Edge* edges[] = {sim.edge(c.process, c.from, c.edge), nullptr};
        const Transition t = internTransition(edges);
        // The transition has to fire in the context the observer made for this state, before the
        // observer is told of it.
        auto context = observer.makeLogContext(*sim.state);
        sim.gen().takeTransition(*sim.state, *context, t);
        // Only an evaluation after the transition can see this value.
        sim.integer("a") = 7;
        EXPECT_TRUE(observer.afterTransition(*sim.state, t));
        EXPECT_EQ(observer.max, c.max);
        EXPECT_EQ(observer.min, 0);
        // finish evaluates once more, so the 7 that a skipped evaluation missed does reach the
        // maximum: 0 becomes 7, and 107 stays.
        observer.finish(*sim.state);
        EXPECT_EQ(observer.max, std::max(7.0, c.max));
    }
    // Processes read are found by bisection.
    Sim sim(model);
    ExtremumObserver<ClockBound> observer(*sim.system, sim.compile("Q.Y", true), ClockBound{1, 10});
    EXPECT_FALSE(observer.readsProcess(0));
    EXPECT_TRUE(observer.readsProcess(1));
    EXPECT_FALSE(observer.readsProcess(2));
    // The intervals include both ends. 4 lies inside [3, 5]; 1 and 2 fall in the gap, 6 lies past
    // the last interval, and an empty set contains nothing.
    EXPECT_TRUE(intervalSetContains({{0, 0}, {3, 5}}, 4));
    for (uint32_t out : {1u, 2u, 6u}) EXPECT_FALSE(intervalSetContains({{0, 0}, {3, 5}}, out)) << out;
    EXPECT_FALSE(intervalSetContains({}, 0));
}

TEST(ExtremumObserver, FollowsTimeWhenItReadsAClock) {
    Sim sim(nta("clock x;", {templ("P", {{"A", "x <= 4", "", ""}}, {{"A", "A", "x >= 4", "", "x = 0"}})},
                "system P;"));
    // The bound is on #time because x is reset at 4 and would never reach 10. Invariant and guard
    // meet at 4, so the delays are 4, 4 and a last one cut to 2, whatever the seed, and x * 2.0
    // peaks at 8 just before each reset.
    ExtremumObserver<ClockBound> observer(*sim.system, sim.compile("x * 2.0", true),
                                          ClockBound{sim.clockIndex("#time"), 10});
    EXPECT_TRUE(observer.reads.readsTime);
    ASSERT_TRUE(observer.start(*sim.state));
    TraceGenerator& g = sim.gen();
    EXPECT_TRUE(g.runExtremum(*sim.state, observer));
    observer.finish(*sim.state);
    EXPECT_EQ(observer.min, 0);
    EXPECT_EQ(observer.max, 8);
    EXPECT_EQ(sim.value("#time"), 10);
}

// A strategy that answers delays from a list (then 0) and records when and with which limit it was asked
// for an edge.
struct DelayingStrategy : kavrel::test::StubStrategy {
    bool choosesDelay() const override { return true; }
    double chooseDelay(ConcreteState&) override {
        if (delays.empty()) return 0.0;
        const double d = delays.front();
        delays.erase(delays.begin());
        return d;
    }
    EdgeChoice chooseEdge(ConcreteState& state, double limit) override {
        // values[1] is the run's time, so `asked` keeps when each question came. The empty choice
        // returned below names no edge.
        asked.emplace_back(state.values[1], limit);
        return {};
    }
    std::vector<double> delays;
    std::vector<std::pair<double, double>> asked;
};

// A monitor that asks the generator to stop after the first delay, or while the first transition fires.
struct StoppingMonitor {
    // Not owned. It must be the generator that runs the loop, as its flag is what ends the run.
    TraceGenerator* generator;
    bool afterTheDelay;
    // The delay passes whole, and the checks below return true, so none of this monitor's answers
    // ends the run; the stop request has to.
    std::pair<double, bool> limitDelay(ConcreteState&, const std::vector<double>&, double d) {
        return {d, true};
    }
    bool afterDelay(ConcreteState&, double, int64_t) {
        if (afterTheDelay) generator->stopRequested = true;
        return true;
    }
    void recordTransition(const ConcreteState&, Transition) {
        if (!afterTheDelay) generator->stopRequested = true;
    }
    bool afterTransition(ConcreteState&, Transition) { return true; }
};

VerificationOptions discretization(double step) {
    VerificationOptions o;
    o.discretization = step;
    return o;
}

TEST(RunLoop, EndsOfARun) {
    // No time passes in a committed location, so the loop keeps firing at time 0 until the limit
    // of 100000 transitions is passed.
    const std::string committedLoop =
        nta("clock x;", {templ("P", {{"C", "", "", "committed"}}, {{"C", "C"}})}, "system P;");
    // Invariant and guard meet at 0.5, so each step takes exactly 0.5: five steps end at 2.5, and
    // 1000 time units take about 2000 transitions.
    const std::string halfUnits =
        nta("clock x;", {templ("P", {{"A", "x <= 0.5", "", ""}}, {{"A", "A", "x >= 0.5", "", "x = 0"}})},
            "system P;");
    // With neither an invariant nor an edge nothing limits the delay, so it is infinite: the clock
    // bound cuts it to 1000, while a step bound does not and the time ends at infinity.
    const std::string still = nta("clock x;", {templ("P", {{"A", "", "", ""}}, {})}, "system P;");
    // The invariant allows 2 time units and there is no edge to leave by, so after them neither
    // time nor a transition can go on.
    const std::string timeLock = nta("clock x;", {templ("P", {{"A", "x <= 2", "", ""}}, {})}, "system P;");
    struct Case {
        const char* name;
        std::string model;
        bool steps;          // bounded by 5 transitions instead of 1000 time units
        std::string outcome; // "true", "false", or the beginning of the error text
        double time;         // the time at the end of a run that ends
    };
    const Case cases[] = {
        {"a committed self-loop is Zeno", committedLoop, false,
         "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\nExecuted "
         "more "
         "than 100000 discrete transition while delaying only 0 time units.",
         nan},
        {"steps 0.5 apart are not Zeno with a window of 0.1", halfUnits, false, "true", 1000},
        {"an infinite delay ends at the clock bound", still, false, "true", 1000},
        {"an infinite delay ends a step-bounded run", still, true, "true", inf},
        {"a step-bounded run ends after its steps", halfUnits, true, "true", 2.5},
        {"no transition after the delays is a time-lock", timeLock, false,
         "Time-lock error:\nState:\n( P.A )", nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model, 7, discretization(0.1));
        TraceGenerator& g = sim.gen();
        std::string outcome;
        try {
            bool result;
            if (c.steps) {
                RunMonitor<StepBound> monitor(*sim.system, nullptr, StepBound{5, 0});
                result = g.simulateSteps(*sim.state, monitor);
            } else {
                RunMonitor<ClockBound> monitor(*sim.system, nullptr,
                                               ClockBound{sim.clockIndex("#time"), 1000});
                result = g.simulate(*sim.state, monitor);
            }
            outcome = result ? "true" : "false";
            // The difference of two infinities is NaN, which no tolerance accepts, so an infinite
            // end is compared exactly.
            if (std::isinf(c.time))
                EXPECT_EQ(g.currentState->values[1], c.time);
            else
                EXPECT_NEAR(g.currentState->values[1], c.time, 2e-6); // a last delay is at least 2e-6
        } catch (const InvalidStateReachedError& e) {
            // Only the expected beginning is compared, so the rows need not spell out the whole
            // text.
            outcome = std::string(e.what()).substr(0, c.outcome.size());
        }
        EXPECT_EQ(outcome, c.outcome);
        // simulate and simulateSteps leave their result in the generator's currentState, so one
        // start state can serve several runs.
        EXPECT_EQ(sim.state->values[1], 0) << "the initial state stays as it was";
    }
}

TEST(RunLoop, StopRequests) {
    const std::string model =
        nta("clock x;", {templ("P", {{"A", "x <= 1", "", ""}}, {{"A", "A", "x >= 1", "", "x = 0"}})},
            "system P;");
    for (bool afterTheDelay : {true, false}) {
        Sim sim(model);
        StoppingMonitor monitor{&sim.gen(), afterTheDelay};
        // Unlike simulate, runLoop moves the state it is given, so the time can be read from it
        // below. A stop after the delay gives true, a stop while the transition fires gives false.
        // Either way the run ends in its first step, at time 1.
        const bool result = sim.gen().runLoop<StoppingMonitor, true, false>(*sim.state, monitor);
        EXPECT_EQ(result, afterTheDelay);
        EXPECT_EQ(sim.value("#time"), 1);
    }
}

TEST(RunLoop, TheStrategyDelaysFirst) {
    const std::string model = nta(
        "clock x;",
        {templ("P", {{"A", "x <= 5", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 4", "", "", "", false}})},
        "system P;");
    struct Case {
        double delay;
        double firstAsked; // when the strategy is first asked for an edge (limit 0)
    };
    // 2.5 lies within the invariant's 5, so the strategy is first asked for an edge at 2.5. A
    // negative answer is expected to be applied as it is, so the question comes at -1. For
    // infinity and NaN the test asks only that the run ends.
    const Case cases[] = {{2.5, 2.5}, {-1, -1}, {inf, nan}, {nan, nan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        Sim sim(model);
        auto strategy = std::make_shared<DelayingStrategy>();
        strategy->delays = {c.delay};
        sim.gen().strategy = strategy;
        RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{sim.clockIndex("#time"), 10});
        // Whatever the strategy answers, the run ends.
        try {
            sim.gen().simulate(*sim.state, monitor);
        } catch (const std::exception&) {
        }
        if (std::isnan(c.firstAsked)) continue;
        ASSERT_FALSE(strategy->asked.empty());
        EXPECT_EQ(strategy->asked.front(), std::make_pair(c.firstAsked, 0.0));
    }
}

TEST(RunLoop, EndHooksRunOnlyAfterARunThatEnds) {
    const std::string model = nta("clock x; int ended; void __ON_END__() { ended = 1; }",
                                  {templ("P", {{"A", "x <= 2", "", ""}}, {})}, "system P;");
    Sim sim(model);
    TraceGenerator& g = sim.gen();
    ConcreteTrace trace(*sim.state);

    // A step bound of 0: nothing is simulated, yet the monitor finishes and the end hooks run.
    RunMonitor<StepBound> none(*sim.system, nullptr, StepBound{0, 0});
    none.recorder = &trace;
    EXPECT_TRUE(g.simulateSteps(*sim.state, none));
    EXPECT_EQ(none.recorder, nullptr);
    EXPECT_EQ(g.currentState->integers[0], 1);

    // A time-lock leaves the run as it was: the recorder attached, the end hooks not run.
    RunMonitor<ClockBound> locked(*sim.system, nullptr, ClockBound{sim.clockIndex("#time"), 10});
    locked.recorder = &trace;
    EXPECT_THROW(g.simulate(*sim.state, locked), TimeLockError);
    EXPECT_EQ(locked.recorder, &trace);
    // This run started again from *sim.state, where `ended` is 0, so the 1 left by the run before
    // cannot be mistaken for a hook that ran now.
    EXPECT_EQ(g.currentState->integers[0], 0);
    EXPECT_EQ(g.currentState->values[1], 2);
}

} // namespace

namespace {

TEST(MemoryRegionVisitor, OneSetPerVariableClass) {
    Location location;
    location.id = 4;
    SystemMetaVariable systemMeta(0, 0, 9, "sm", false);
    systemMeta.number = 11;
    SystemMetaFPVariable systemMetaDouble(0, "smd", false);
    systemMetaDouble.number = 12;
    struct Case {
        const char* name = "";
        std::vector<VariablePtr> variables{};
        // The sets follow the variables in this order in each row. A set left out is expected to
        // be empty, so a row also checks that its variable is not reported under another class.
        IntervalSet<uint32_t> integers{}, doubles{}, metas{}, systemMetas{}, clocks{}, processes{}, locations{};
    };
    // A single cell or index n is the interval {n, n}. The three bits share word 2, so they add it
    // once. A location variable is reported in two sets: as process 2, and as location 4, the id
    // of the Location object.
    const Case cases[] = {
        {"constants read nothing", {std::make_shared<ConstantVariable>(3, false)}},
        {"an integer", {std::make_shared<StateVariable>(0, 0, 9, "i", 5)}, {{5, 5}}},
        {"three bits in one word are one cell",
         {std::make_shared<StateBitVariable>("b0", 0, 0, 2), std::make_shared<StateBitVariable>("b1", 1, 0, 2),
          std::make_shared<StateBitVariable>("b2", 2, 0, 2)},
         {{2, 2}}},
        {"a double", {std::make_shared<FPVariable>(0, "d", 3)}, {}, {{3, 3}}},
        {"a meta variable", {std::make_shared<StateMetaVariable>(0, 0, 9, "m", 1)}, {}, {}, {{1, 1}}},
        {"a clock", {std::make_shared<ClockVariable>("x", 6, 0)}, {}, {}, {}, {}, {{6, 6}}},
        {"a location", {std::make_shared<LocationVariable>("P.L", 2, &location)}, {}, {}, {}, {}, {}, {{2, 2}},
         {{4, 4}}},
        {"the same variable twice",
         {std::make_shared<StateVariable>(0, 0, 9, "i", 5), std::make_shared<StateVariable>(0, 0, 9, "i", 5)},
         {{5, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRegionVisitor regions;
        for (const VariablePtr& v : c.variables) v->acceptVariableVisitor(regions);
        EXPECT_EQ(regions.integerCells, c.integers);
        EXPECT_EQ(regions.doubleCells, c.doubles);
        EXPECT_EQ(regions.metaCells, c.metas);
        EXPECT_EQ(regions.systemMetaVariables, c.systemMetas);
        EXPECT_EQ(regions.clocks, c.clocks);
        EXPECT_EQ(regions.processes, c.processes);
        EXPECT_EQ(regions.locations, c.locations);
    }
    MemoryRegionVisitor regions;
    systemMeta.acceptVariableVisitor(regions);
    systemMetaDouble.acceptVariableVisitor(regions);
    // Integer and double system meta variables share one set, and the neighbouring numbers 11 and
    // 12 merge into one interval.
    EXPECT_EQ(regions.systemMetaVariables, (IntervalSet<uint32_t>{{11, 12}}));
}

} // namespace
