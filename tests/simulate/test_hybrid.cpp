// Numerical integration of hybrid variables: the adaptive step, its error control and fall-backs, and the
// refusals of values that overflowed or of a step that cannot advance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "runtime/evaluation_errors.h"
#include "simulate/concrete_commands.h"
#include "simulate/run_monitor.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using namespace simtest;

std::string decay(const std::string& derivative) {
    return nta("hybrid clock v; clock w;",
               {templ("P", {{"A", "v' == " + derivative + " && w' == 0", "", ""}, {"B", "", "", ""}},
                      {{"A", "B", "w >= 1"}})},
               "system P;");
}

VerificationOptions errors(double discretization, double truncation, double timeTruncation) {
    VerificationOptions o;
    o.discretization = discretization;
    o.truncationError = truncation;
    o.truncationTimeError = timeTruncation;
    return o;
}

// The fifth-order solution of v' = -v after a step h from 1.
double fifthOrder(double h) {
    const double z = -h;
    return 1 + z + z * z / 2 + z * z * z / 6 + std::pow(z, 4) / 24 + std::pow(z, 5) / 120 +
           std::pow(z, 6) / 2080;
}
// Its distance from the fourth-order one.
double stepError(double h) {
    return std::pow(h, 5) / 780 + std::pow(h, 6) / 2080;
}

TEST(Hybrid, AdaptiveSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::string derivative;
        double v; // start value
        VerificationOptions options;
        double start; // the step tried first
        double taken; // NaN: not checked
        double next;  // NaN: not checked
        double after; // v after a delay of the step taken; NaN: not checked
    };
    const Case cases[] = {
        {"no tolerance shrinks to the discretization", "-v", 1, errors(0.01, 0.01, 0), 0.1, 0.01, 0.01, nan},
        {"a grown step beyond the tolerance falls back", "-v", 1, errors(0.01, 50 * stepError(0.01), 1), 0.01,
         0.01, nan, fifthOrder(0.01)},
        {"no error grows by at most five", "w", 1, errors(0.01, 0.01, 0.01), 0.01, 0.01, 0.05, 1},
        {"no error and no tolerance", "w", 1, errors(0.01, 0.01, 0), 0.01, 0.01, 0.01, 1},
        {"an undefined stage is beyond any tolerance", "-v", nan, errors(0.01, 0.01, 0.01), 0.1, 0.01, 0.01,
         nan},
        {"a stiff equation shrinks to the discretization", "-1000000000 * v", 1, errors(0.01, 0.01, 0.01),
         0.1, 0.01, 0.01, nan},
        {"a negative tolerance counts as none", "-v", 1, errors(0.01, -1, 0.01), 0.1, 0.01, 0.01, nan},
    };
    for (const Case& c : cases) {
        Sim sim(decay(c.derivative), 7, c.options);
        TraceGenerator& g = sim.gen();
        sim.value("v") = c.v;
        g.refreshRates(*sim.state);
        const auto [taken, next] = g.rkfStep(*sim.state, c.start, c.start);
        if (!std::isnan(c.taken)) {
            EXPECT_DOUBLE_EQ(taken, c.taken) << c.name;
        }
        if (!std::isnan(c.next)) {
            EXPECT_DOUBLE_EQ(next, c.next) << c.name;
        }
        if (!std::isnan(c.next)) {
            EXPECT_LE(next, 5 * taken) << c.name;
        }
        if (std::isnan(c.v))
            EXPECT_TRUE(std::isnan(sim.value("v"))) << c.name;
        else
            EXPECT_EQ(sim.value("v"), c.v) << c.name << ": the values are left as found";
        if (!std::isnan(c.after)) {
            g.delay(*sim.state, taken);
            EXPECT_NEAR(sim.value("v"), c.after, 1e-15) << c.name;
        }
    }
}

// An accepted step moves the values to the fifth-order solution whose error was measured; a shorter delay
// is integrated by a step of its own length. The rates left for delay sampling carry every value from the
// start of the step to that solution.
TEST(Hybrid, AnAcceptedStepMovesToItsFifthOrderSolution) {
    Sim sim(decay("-v"), 7, errors(0.01, 0.01, 0.01));
    TraceGenerator& g = sim.gen();
    const uint32_t v = sim.clockIndex("v");
    const uint32_t w = sim.clockIndex("w");
    sim.value("v") = 1;
    g.integrationMode = true;
    const double before = sim.state->values[1];
    const double d = g.integrationStep(*sim.state, 100);
    EXPECT_EQ(d, g.stepTaken);
    EXPECT_GT(d, 0.01) << "a smooth equation lets the step grow";
    EXPECT_NEAR(sim.value("v"), fifthOrder(d), 1e-15);
    EXPECT_DOUBLE_EQ(sim.state->values[1], before + d);
    EXPECT_EQ(sim.value("w"), 0);

    const double start = sim.value("v");
    g.refreshRates(*sim.state);
    const double h = g.rkfStep(*sim.state, g.nextStep, g.nextStep).first;
    EXPECT_EQ(sim.value("v"), start);
    EXPECT_EQ(g.rates[1], 1) << "a constant rate is kept as it is";
    EXPECT_EQ(g.rates[w], 0);
    EXPECT_NEAR(g.rates[v], start * (fifthOrder(h) - 1) / h, 1e-13);
    g.delay(*sim.state, h / 3);
    EXPECT_NEAR(sim.value("v"), start * fifthOrder(h / 3), 1e-15) << "not moved along the rates";
    EXPECT_DOUBLE_EQ(sim.state->values[1], before + d + h / 3);
}

// y' = -y from 1, the oscillator y' = v, v' = -y from (1, 0), and y' = y^2 from 1, which leaves the doubles
// after t = 1: plain clocks whose rates read the values.
const std::string decayFromOne =
    nta("clock y = 1.0;", {templ("P", {{"A", "y' == -y", "", ""}}, {})}, "system P;");
const std::string oscillator = nta("clock y = 1.0; clock v = 0.0;",
                                   {templ("P", {{"A", "y' == v && v' == -y", "", ""}}, {})}, "system P;");
const std::string blowUp =
    nta("clock y = 1.0;", {templ("P", {{"A", "y' == y * y", "", ""}}, {})}, "system P;");

// The ways the simulator lets time pass: a run under a time bound, advance, the client's step and the
// series of concreteGetHorizon.
const char* const ways[] = {"run", "advance", "applyStep", "horizon"};

// y at time t, reached from the start one of these ways.
double yAt(Sim& sim, const std::string& way, int32_t t) {
    TraceGenerator& g = sim.gen();
    const uint32_t y = sim.clockIndex("y");
    if (way == "run") {
        RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{1, t});
        g.simulate(*sim.state, monitor);
        EXPECT_EQ(g.currentState->values[1], t);
        return g.currentState->values[y];
    }
    if (way == "horizon") {
        const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options,
                                                 {std::make_unique<ConcreteState>(*sim.state), double(t)});
        EXPECT_EQ(run.clockSeries[y].points.back().x, t);
        return run.clockSeries[y].points.back().y;
    }
    ConcreteState state(*sim.state);
    if (way == "advance")
        g.advance(state, t);
    else
        g.applyStep(state, t, nullptr);
    EXPECT_EQ(state.values[1], t);
    return state.values[y];
}

TEST(Hybrid, IntegratedValuesFollowTheClosedForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VerificationOptions usual = errors(0.01, 0.01, 0.01);
    const VerificationOptions tight = errors(0.01, 1e-5, 1e-5);
    struct Case {
        const char* name;
        std::string model;
        int32_t time;
        VerificationOptions options;
        double exact;
        double tolerance; // from the exact value
        double method;    // the method's own solution, by hand; NaN: not checked
    };
    // From 1 the first step grows to 1.25 (accepted, its error within the tolerance); a shorter delay is
    // integrated by one step of its own length.
    const Case cases[] = {
        {"decay to 1", decayFromOne, 1, usual, std::exp(-1.0), 0.01 * std::exp(-1.0), fifthOrder(1)},
        {"decay to 2", decayFromOne, 2, usual, std::exp(-2.0), 0.015 * std::exp(-2.0),
         fifthOrder(1.25) * fifthOrder(0.75)},
        {"oscillator to 10", oscillator, 10, usual, std::cos(10.0), 0.05, nan},
        {"decay to 1, tight", decayFromOne, 1, tight, std::exp(-1.0), 0.001 * std::exp(-1.0), nan},
        {"decay to 2, tight", decayFromOne, 2, tight, std::exp(-2.0), 0.001 * std::exp(-2.0), nan},
        {"oscillator to 10, tight", oscillator, 10, tight, std::cos(10.0), 0.001 * std::fabs(std::cos(10.0)),
         nan},
    };
    for (const Case& c : cases)
        for (const std::string way : ways) {
            SCOPED_TRACE(std::string(c.name) + " by " + way);
            Sim sim(c.model, 7, c.options);
            const double y = yAt(sim, way, c.time);
            EXPECT_NEAR(y, c.exact, c.tolerance);
            if (!std::isnan(c.method)) {
                EXPECT_NEAR(y, c.method, 1e-15);
            }
            // Every run of a deterministic model starts its steps afresh and ends where the first did.
            if (way == "run") {
                for (int again = 0; again < 2; ++again) EXPECT_EQ(yAt(sim, way, c.time), y);
            }
        }
}

TEST(Hybrid, ASolutionThatLeavesTheDoublesEndsWithAnErrorNamingIt) {
    const std::string advice = "Try decreasing the discretization step in Options->Statistical Parameters:\n";
    for (const std::string way : ways) {
        SCOPED_TRACE(way);
        Sim sim(blowUp);
        try {
            yAt(sim, way, 5);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // The series of concreteGetHorizon refuse the value themselves.
            EXPECT_EQ(e.what(), way == "horizon" ? "Overflow on observed variable: y"
                                                 : advice + "Arithmetic error while integrating y");
        }
    }
}

TEST(Hybrid, TheSimulatorStepsInIntegrationMode) {
    Sim sim(decay("-v"), 7, errors(0.01, 0.01, 0.01));
    TraceGenerator& g = sim.gen();
    sim.value("v") = 1;
    EXPECT_TRUE(sim.system->integrationRequired);
    EXPECT_TRUE(g.hybridLocations(*sim.state));
    EXPECT_TRUE(g.hasHybridDynamics(*sim.state));
    const DelayStep d = g.nextDelay(*sim.state);
    EXPECT_TRUE(g.integrationMode);
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.delay, g.stepTaken);
    // Constant rates need no integration.
    Sim plain(nta("clock x;", {templ("P", {{"A", "x <= 3", "", ""}}, {})}, "system P;"));
    EXPECT_FALSE(plain.system->integrationRequired);
    EXPECT_FALSE(plain.gen().hasHybridDynamics(*plain.state));
}

// Two hybrid clocks: declared first, `a` takes the highest continuous index; b's rate reads a.
const std::string twoHybrid =
    nta("hybrid clock a, b;", {templ("P", {{"A", "a' == 1 && b' == a", "", ""}}, {})}, "system P;");

TEST(Hybrid, ValuesThatLeaveTheDoublesAreRefused) {
    const std::string advice = "Try decreasing the discretization step in Options->Statistical Parameters:\n";
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string model;
        const char* clock;
        double value;
        std::string message;
    };
    const Case cases[] = {
        {decay("-v"), "v", inf, advice + "Overflow while integrating v"},
        {decay("-v"), "v", -inf, advice + "Overflow while integrating v"},
        {decay("-v"), "v", std::numeric_limits<double>::quiet_NaN(),
         advice + "Arithmetic error while integrating v"},
        // The text names the clock whose value failed, also where hybrid clocks are numbered downwards.
        {twoHybrid, "a", inf, advice + "Overflow while integrating a"},
        {twoHybrid, "b", inf, advice + "Overflow while integrating b"},
    };
    EXPECT_EQ(advice.size(), 75u);
    for (const Case& c : cases) {
        Sim sim(c.model);
        sim.value(c.clock) = c.value;
        try {
            sim.gen().checkValues(*sim.state);
            ADD_FAILURE() << "no error for " << c.value;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(Hybrid, EveryContinuousIndexNamesItsOwnClock) {
    Sim sim(twoHybrid);
    const System& system = *sim.system;
    for (const auto* list : {&system.clocks, &system.hybridClocks, &system.dynamicClocks})
        for (Variable* clock : *list) {
            const ContinuousIndex i = static_cast<ClockVariable*>(clock)->clockIndex;
            EXPECT_EQ(system.getContinuousVariable(i), clock) << clock->name;
        }
    // Only b's rate reads a clock, so only b is integrated numerically.
    const auto index = [&](const char* name) {
        return static_cast<int32_t>(dynamic_cast<ClockVariable&>(*system.findVariable(name)).clockIndex);
    };
    ASSERT_TRUE(sim.gen().hybridLocations(*sim.state));
    EXPECT_EQ(sim.gen().hybridIntervals, (IntervalSet<int32_t>{{index("b"), index("b")}}));
}

// dx_i/dt = x_(i-1) for a few thousand clocks in one invariant: the model loads at once and every rate
// reads its predecessor.
TEST(Hybrid, AChainOfThousandsOfRatesLoadsAndIntegrates) {
    constexpr int n = 3000;
    std::string declaration = "hybrid clock x0";
    std::string invariant = "x0' == 1";
    for (int i = 1; i < n; ++i) {
        declaration += ", x" + std::to_string(i);
        invariant += " && x" + std::to_string(i) + "' == x" + std::to_string(i - 1);
    }
    Sim sim(nta(declaration + ";", {templ("P", {{"A", invariant, "", ""}}, {})}, "system P;"));
    TraceGenerator& g = sim.gen();
    for (int i = 0; i < n; ++i) sim.value("x" + std::to_string(i)) = i;
    g.computeRates(*sim.state, g.rates);
    for (int i : {1, 2, n / 2, n - 1}) {
        const std::string name = "x" + std::to_string(i);
        const auto& clock = dynamic_cast<ClockVariable&>(*sim.system->findVariable(name));
        EXPECT_EQ(g.rates[clock.clockIndex], i - 1) << name;
    }
    const double step = g.integrationStep(*sim.state, 0.01);
    EXPECT_EQ(step, 0.01);
    EXPECT_NEAR(sim.value("x0"), 0.01, 1e-15);
    EXPECT_GT(sim.value("x1"), 1);
    EXPECT_NO_THROW(g.checkValues(*sim.state));
}

TEST(Hybrid, IntegrationNeedsAPositiveStep) {
    const char* message = "The discretization step must be positive to integrate hybrid dynamics";
    Sim sim(decay("-v"), 7, errors(0, 0.01, 0.01));
    TraceGenerator& g = sim.gen();
    sim.value("v") = 1;
    for (int entry = 0; entry < 4; ++entry) {
        try {
            if (entry == 0) g.nextDelay(*sim.state);
            if (entry == 1) g.integrate(*sim.state, 1);
            if (entry == 2) g.integrationStep(*sim.state, 1);
            if (entry == 3) g.rkfStep(*sim.state, 0.1, 0.1);
            ADD_FAILURE() << "entry " << entry << " integrated with step 0";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), message) << entry;
        }
    }
}

TEST(Hybrid, LinearAdvanceMovesByRateTimesDelay) {
    Sim sim(nta("clock x; clock y;", {templ("P", {{"A", "y' == 2", "", ""}}, {})}, "system P;"));
    TraceGenerator& g = sim.gen();
    sim.value("x") = 0.49999999999;
    sim.value("y") = 1;
    g.advance(*sim.state, 0.5);
    EXPECT_EQ(sim.value("x"), 1.0) << "within 1e-10 of an integer";
    EXPECT_EQ(sim.value("y"), 2.0);
    g.advance(*sim.state, 0.25);
    EXPECT_EQ(sim.value("x"), 1.25);
    EXPECT_EQ(sim.value("y"), 2.5);
}

} // namespace
