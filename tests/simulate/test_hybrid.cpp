// Numerical integration of hybrid variables: the adaptive step, its error control, fall-backs and stability,
// the refusals of values that overflowed or of a step that cannot advance, and what happens between step
// ends: guards that turn on, invariants that stop holding and extremes, against the closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "simulate/concrete_commands.h"
#include "simulate/extremum_observer.h"
#include "simulate/run_monitor.h"
#include "simulate/simulation_errors.h"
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

// Below the tolerance the error no longer limits the step of y' = -100 y: it grows to the step that keeps
// the fifth-order factor R(-100 h) positive (h = 0.015, R = 0.2156 against e^-1.5 = 0.2231) and no further,
// where it used to grow fivefold a step and let y change sign.
TEST(Hybrid, ADecayingValueNeverOutgrowsTheStableStep) {
    Sim sim(decay("-100 * v"), 7, errors(0.01, 0.01, 0.01));
    TraceGenerator& g = sim.gen();
    sim.value("v") = 1e-4;
    g.integrationMode = true;
    double h = 0.01;
    // Five steps, before the values come within 2e-9 of 0 and settle there.
    for (int step = 0; step < 5; ++step) {
        const double before = sim.value("v");
        h = g.integrationStep(*sim.state, 1);
        EXPECT_LE(h, 0.015 * (1 + 1e-12)) << step;
        EXPECT_GT(sim.value("v"), 0) << step;
        EXPECT_NEAR(sim.value("v") / before, fifthOrder(100 * h), 1e-12) << step;
    }
    EXPECT_NEAR(h, 0.015, 1e-12);
    EXPECT_NEAR(g.nextStep, 0.015, 1e-12);
}

// The time of every transition of a run and the times at which its delays end.
struct RunTimes : AbstractTraceRecorder {
    void recordState(const ConcreteState&) override {}
    void addDelay(double, const ConcreteState& state) override {
        stepEnds.push_back(state.getValuesConst()[1]);
    }
    void recordTransition(Edge* const*, const ConcreteState& state) override {
        firings.push_back(state.getValuesConst()[1]);
    }
    void finish(const ConcreteState&) override {}
    std::vector<double> firings;
    std::vector<double> stepEnds;
};

RunTimes runTimes(Sim& sim, int32_t bound) {
    RunTimes times;
    RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{1, bound});
    monitor.recorder = &times;
    sim.gen().simulate(*sim.state, monitor);
    return times;
}

// y' = y (1 - y) from 0.1: y = 1 / (1 + 9 e^-t) reaches 0.5 at ln 9.
std::string logistic(const std::string& invariant, const std::vector<T>& edges) {
    return nta("clock y = 0.1; urgent broadcast chan go;",
               {templ("P", {{"A", invariant + "y' == y * (1 - y)", "", ""}, {"Done", "", "", ""}}, edges)},
               "system P;");
}

// T' = 30 - T heating from 20, T' = -(T - 10) / 2 cooling, switching at 25 and at 18: the first switch at
// ln 2, then cooling for 2 ln(15 / 8) and heating for ln(12 / 5) in turn.
const std::string thermostat =
    nta("clock T = 20.0; urgent broadcast chan go;",
        {templ("H", {{"On", "T' == 30 - T", "", ""}, {"Off", "T' == -(T - 10) / 2", "", ""}},
               {{"On", "Off", "T >= 25", "go!"}, {"Off", "On", "T <= 18", "go!"}})},
        "system H;");

std::vector<double> thermostatSwitches(int count) {
    std::vector<double> times{std::log(2.0)};
    while (static_cast<int>(times.size()) < count)
        times.push_back(times.back() + (times.size() % 2 == 1 ? 2 * std::log(15.0 / 8) : std::log(12.0 / 5)));
    return times;
}

// An urgent edge guarded by an integrated value fires where the guard turns on, not at the end of the step
// in which it does (the first steps from 0.1 go to 1.25 and 3, so the logistic guard used to fire at 3 or
// not at all within 3, the thermostat switched first at 1.151).
TEST(Hybrid, GuardsOnIntegratedValuesFireWhereTheyTurnOn) {
    const VerificationOptions usual = errors(0.01, 0.01, 0.01);
    const VerificationOptions tight = errors(0.01, 1e-5, 1e-5);
    const std::string slowDecay = nta("clock y = 1.0; urgent broadcast chan go;",
                                      {templ("P", {{"A", "y' == -y / 1000", "", ""}, {"Done", "", "", ""}},
                                             {{"A", "Done", "y <= 0.5", "go!"}})},
                                      "system P;");
    struct Case {
        const char* name;
        std::string model;
        VerificationOptions options;
        int32_t bound;
        std::vector<double> exact; // the firing times
        double tolerance;
    };
    const Case cases[] = {
        {"logistic", logistic("", {{"A", "Done", "y >= 0.5", "go!"}}), usual, 3, {std::log(9.0)}, 1e-3},
        {"logistic, tight",
         logistic("", {{"A", "Done", "y >= 0.5", "go!"}}),
         tight,
         3,
         {std::log(9.0)},
         1e-5},
        {"thermostat", thermostat, usual, 10, thermostatSwitches(9), 0.01},
        {"thermostat, tight", thermostat, tight, 10, thermostatSwitches(9), 1e-4},
        {"slow decay, tight", slowDecay, tight, 694, {1000 * std::log(2.0)}, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model, 7, c.options);
        const RunTimes run = runTimes(sim, c.bound);
        ASSERT_EQ(run.firings.size(), c.exact.size());
        for (size_t k = 0; k < c.exact.size(); ++k) EXPECT_NEAR(run.firings[k], c.exact[k], c.tolerance) << k;
    }
}

// A receiver's guard turning on ends the step there as well: a sender firing then finds it enabled.
TEST(Hybrid, AReceiversGuardOnAnIntegratedValueEndsTheStepWhereItTurnsOn) {
    const std::string model = nta(
        "clock y = 0.1; broadcast chan go;",
        {templ("P", {{"A", "y' == y * (1 - y)", "", ""}}, {}),
         templ("Q", {{"Wait", "", "", ""}, {"Heard", "", "", ""}}, {{"Wait", "Heard", "y >= 0.5", "go?"}})},
        "system P, Q;");
    Sim sim(model);
    const RunTimes run = runTimes(sim, 3);
    EXPECT_TRUE(run.firings.empty());
    const auto near = [&](double t) { return std::fabs(t - std::log(9.0)) < 1e-3; };
    EXPECT_EQ(std::count_if(run.stepEnds.begin(), run.stepEnds.end(), near), 1);
}

// An invariant on an integrated value ends the step where its bound is reached; from there the run goes on
// as at a clock invariant's bound: an edge enabled there fires (urgent or not), and where none is, the run
// ends in a time-lock. Every case used to overshoot the bound ("invalid invariant").
TEST(Hybrid, AnInvariantOnAnIntegratedValueIsReachedNotOvershot) {
    struct Case {
        const char* name;
        std::vector<T> edges;
        bool fires;
    };
    const Case cases[] = {
        {"an urgent edge", {{"A", "Done", "y >= 0.5", "go!"}}, true},
        {"an edge without synchronisation", {{"A", "Done", "y >= 0.5"}}, true},
        {"no edge", {}, false},
    };
    for (const VerificationOptions& options : {errors(0.01, 0.01, 0.01), errors(0.01, 1e-5, 1e-5)})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(options.truncationError));
            Sim sim(logistic("y <= 0.5 && ", c.edges), 7, options);
            TraceGenerator& g = sim.gen();
            RunTimes run;
            try {
                run = runTimes(sim, 3);
                EXPECT_TRUE(c.fires) << "no time-lock";
            } catch (const TimeLockError&) {
                EXPECT_FALSE(c.fires);
                EXPECT_NEAR(g.currentState->values[1], std::log(9.0), 1e-3);
                continue;
            }
            ASSERT_EQ(run.firings.size(), 1u);
            EXPECT_NEAR(run.firings[0], std::log(9.0), 1e-3);
        }
}

// y = sin(w t) (y' == w cos(w t)) or y = cos(w t) (y' == -w sin(w t)), with an urgent edge guarded near the
// extreme: the guard's window opens and closes inside one step of the error control, so neither end of the
// step shows it (the sine at w = 1 took one step from 0.25 to 2.79, over the whole window of y >= 0.5).
std::string wave(bool sine, double w, const std::string& guard) {
    const std::string f = std::to_string(w);
    const std::string rate =
        sine ? "y' == " + f + " * cos(" + f + " * t)" : "y' == -" + f + " * sin(" + f + " * t)";
    return nta(std::string("clock y = ") + (sine ? "0.0" : "1.0") + "; clock t; urgent broadcast chan go;",
               {templ("P", {{"A", rate, "", ""}, {"Done", "", "", ""}}, {{"A", "Done", guard, "go!"}})},
               "system P;");
}

// The guard's window is found wherever it lies in a step and the edge fires where it opens: sine and
// cosine at several frequencies, thresholds up to 1e-2 from the extreme at the default tolerances and up to
// 1e-3 at tight ones, against the closed form.
TEST(Hybrid, AGuardsWindowWithinOneStepIsFound) {
    const double pi = std::acos(-1.0);
    const VerificationOptions usual = errors(0.01, 0.01, 0.01);
    const VerificationOptions tight = errors(0.01, 1e-6, 1e-6);
    int cases = 0;
    for (const bool sine : {true, false})
        for (const double w : {0.5, 1.0, 2.0, 5.0})
            for (const double c : {0.5, 0.9, 0.99, 0.999})
                for (const VerificationOptions& options : {usual, tight}) {
                    const bool isTight = options.truncationError < 0.01;
                    // The default tolerances let the values themselves stray by about 1e-3 over the long
                    // steps they allow here: a threshold that close to the extreme needs tight ones.
                    if (!isTight && c > 0.99) continue;
                    // The sine rises to c at asin(c) / w, the cosine falls to -c at acos(-c) / w.
                    const std::string guard =
                        sine ? "y >= " + std::to_string(c) : "y <= -" + std::to_string(c);
                    const double exact = (sine ? std::asin(c) : std::acos(-c)) / w;
                    SCOPED_TRACE((sine ? "sin, w " : "cos, w ") + std::to_string(w) + ", " + guard +
                                 (isTight ? ", tight" : ""));
                    Sim sim(wave(sine, w, guard), 7, options);
                    const RunTimes run = runTimes(sim, static_cast<int32_t>(std::ceil(2 * pi / w)));
                    ASSERT_FALSE(run.firings.empty()) << "the window was stepped over";
                    // Near the extreme the time is the square root of the value's error over the curvature.
                    const double valueError = isTight ? 1e-6 : 2e-3;
                    const double tolerance = std::sqrt(2 * valueError) / w + (isTight ? 1e-4 : 0.01);
                    EXPECT_NEAR(run.firings[0], exact, tolerance);
                    ++cases;
                }
    EXPECT_EQ(cases, 56);
}

// The oscillator y' = v, v' = -y from (0, 1) (y = sin t): a guard y >= 0.99 whose window lies within a step
// fires at asin(0.99); an invariant y <= 0.99 is reached, not passed inside a step, and the edge guarded
// y >= 0.99 that is enabled only there fires at its bound (the run went on to a largest y of 1.0018).
TEST(Hybrid, TheOscillatorMeetsAGuardOrInvariantInsideAStep) {
    struct Case {
        const char* name;
        std::string invariant;
        std::string sync;
    };
    const Case cases[] = {
        {"urgent edge", "", "go!"},
        {"invariant and a plain edge", "y <= 0.99 && ", ""},
    };
    for (const VerificationOptions& options : {errors(0.01, 0.01, 0.01), errors(0.01, 1e-6, 1e-6)})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(options.truncationError));
            const std::string model = nta(
                "clock y = 0.0; clock v = 1.0; urgent broadcast chan go;",
                {templ("P", {{"A", c.invariant + "y' == v && v' == -y", "", ""}, {"Done", "y' == 0", "", ""}},
                       {{"A", "Done", "y >= 0.99", c.sync}})},
                "system P;");
            Sim sim(model, 7, options);
            ExtremumObserver<ClockBound> observer(*sim.system, sim.compile("y", true), ClockBound{1, 3});
            RunTimes times;
            observer.recorder = &times;
            TraceGenerator& g = sim.gen();
            g.startRun(*sim.state);
            ASSERT_TRUE(observer.start(*g.currentState));
            g.runExtremum(*g.currentState, observer);
            observer.finish(*g.currentState);
            ASSERT_EQ(times.firings.size(), 1u);
            EXPECT_NEAR(times.firings[0], std::asin(0.99), options.truncationError < 0.01 ? 1e-3 : 0.02);
            EXPECT_EQ(g.currentState->locations[0]->name, "Done");
            if (!c.invariant.empty()) {
                EXPECT_LE(observer.max, 0.99 + 1e-6);
            }
        }
}

// h' = -sqrt(h) from 4 (h = (2 - t / 2)^2, 1 at t = 2): a trial stage of the error control that carries h
// below 0 rejects the step instead of ending the run with the square root's error, at any tolerance; a
// value that really leaves the domain still reports it.
TEST(Hybrid, AStageOutsideTheRatesDomainRejectsTheStep) {
    const std::string model = [](const std::string& rate) {
        return nta("clock h = 4.0; urgent broadcast chan go;",
                   {templ("P", {{"A", "h' == " + rate, "", ""}, {"Done", "", "", ""}},
                          {{"A", "Done", "h <= 1", "go!"}})},
                   "system P;");
    }("-sqrt(h)");
    for (const VerificationOptions& options : {errors(0.01, 0.01, 0.01), errors(0.01, 1e-6, 1e-6)}) {
        SCOPED_TRACE(options.truncationError);
        Sim sim(model, 7, options);
        const RunTimes run = runTimes(sim, 3);
        ASSERT_EQ(run.firings.size(), 1u);
        EXPECT_NEAR(run.firings[0], 2, options.truncationError < 0.01 ? 1e-5 : 0.01);
    }
    // h' = -1 - sqrt(h) reaches 0 before t = 4 and goes on below it.
    const std::string falling =
        nta("clock h = 1.0;", {templ("P", {{"A", "h' == -1 - sqrt(h)", "", ""}}, {})}, "system P;");
    Sim sim(falling);
    RunMonitor<ClockBound> monitor(*sim.system, nullptr, ClockBound{1, 4});
    try {
        sim.gen().simulate(*sim.state, monitor);
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(std::string(e.what()), "Sqrt of negative number");
    }
}

// The extremum observer sees the values between step ends where an integrated value turns.
TEST(Hybrid, ExtremesBetweenStepEnds) {
    const std::string pair =
        nta("clock x = 1.0; clock y = 0.0;",
            {templ("P", {{"A", "x' == -2 * x + y && y' == x - 2 * y", "", ""}}, {})}, "system P;");
    struct Case {
        const char* name;
        std::string model;
        std::string expression;
        int32_t bound;
        bool maximum;
        double exact;
        double tolerance;
    };
    const Case cases[] = {
        // y = cos t, least at pi; the steps at the defaults straddle it from 2.595 to 3.967.
        {"oscillator", oscillator, "y", 4, false, -1, 0.005},
        // y = (e^-t - e^-3t) / 2, largest at ln 3 / 2.
        {"coupled pair", pair, "y", 3, true, 1 / (3 * std::sqrt(3.0)), 0.01 / (3 * std::sqrt(3.0))},
        {"thermostat, largest", thermostat, "T", 20, true, 25, 0.05},
        {"thermostat, least", thermostat, "T", 20, false, 18, 0.05},
        // A value that only falls keeps its end value.
        {"decay", decayFromOne, "y", 1, false, fifthOrder(1), 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model);
        ExtremumObserver<ClockBound> observer(*sim.system, sim.compile(c.expression, true),
                                              ClockBound{1, c.bound});
        TraceGenerator& g = sim.gen();
        g.startRun(*sim.state);
        ASSERT_TRUE(observer.start(*g.currentState));
        g.runExtremum(*g.currentState, observer);
        observer.finish(*g.currentState);
        EXPECT_NEAR(c.maximum ? observer.max : observer.min, c.exact, c.tolerance);
        EXPECT_EQ(g.currentState->values[1], c.bound);
    }
}

// Decays far faster than the step the tolerance allows never change sign: y' = -100 y with an urgent edge
// guarded y < 0 never fires (it did in every run; y comes within 2e-9 of 0 and settles there), and
// y' = -10 y stays near e^-10 at 1 (it fell to -1.6e-6).
TEST(Hybrid, DecayingValuesKeepTheirSign) {
    const std::string stiff = nta("clock y = 1.0; urgent broadcast chan go;",
                                  {templ("P", {{"A", "y' == -100 * y", "", ""}, {"Done", "", "", ""}},
                                         {{"A", "Done", "y < 0", "go!"}})},
                                  "system P;");
    const std::string fast =
        nta("clock y = 1.0;", {templ("P", {{"A", "y' == -10 * y", "", ""}}, {})}, "system P;");
    for (const std::string& model : {stiff, fast}) {
        Sim sim(model);
        ExtremumObserver<ClockBound> observer(*sim.system, sim.compile("y", true), ClockBound{1, 1});
        TraceGenerator& g = sim.gen();
        g.startRun(*sim.state);
        ASSERT_TRUE(observer.start(*g.currentState));
        g.runExtremum(*g.currentState, observer);
        observer.finish(*g.currentState);
        EXPECT_EQ(g.currentState->locations[0]->name, "A");
        if (model == fast)
            EXPECT_NEAR(observer.min, std::exp(-10.0), 0.2 * std::exp(-10.0));
        else
            EXPECT_EQ(observer.min, 0);
    }
}

} // namespace
