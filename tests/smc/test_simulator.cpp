// Simulation queries through the model checker: the exact polylines of the observed expressions over a
// counter that steps once per time unit, the filtered queries' counts and slots, and the dump files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "smc/proba_simulator.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;
using Points = std::vector<std::pair<double, double>>;

Points points(const DataSet& data) {
    Points out;
    for (const DataPoint& p : data.points) out.emplace_back(p.x, p.y);
    return out;
}

// The time of the cut at c >= 0.5 after a reset at `reset`: just after the flip.
double flip(double reset) {
    return reset + nextAbove(0.5, 2e-6);
}

TEST(SimulationQueries, Trajectories) {
    Loaded counter("smc/counter.xml");
    // The bound ends the last delay 2e-6 after its transition.
    const double f0 = flip(0), f1 = flip(1), f2 = flip(2), end = 3 + 2e-6;
    const Points flips = {{0, 0}, {f0, 0}, {f0, 1}, {1, 1}, {1, 0}, {f1, 0}, {f1, 1}, {2, 1},
                          {2, 0}, {f2, 0}, {f2, 1}, {3, 1}, {end, 0}};
    struct Case {
        const char* name;
        const char* query;
        std::vector<Points> expected; // per observed expression, of the one run
    };
    const Case cases[] = {
        {"an integer changing at a transition: held, then the jump", "simulate[#<=3; 1]{a}",
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}}}},
        {"a meta variable written by the edge", "simulate[#<=2; 1]{m, m + a}",
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}, {{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 4}}}},
        {"a clock test flips where the delay is cut", "simulate[<=3; 1]{c >= 0.5}", {flips}},
        {"two tests flipping at one time are both drawn as jumps", "simulate[<=3; 1]{c >= 0.5, c >= 0.5 || a > 5}",
         {flips, flips}},
        {"a step bound of 0 samples the initial state", "simulate[#<=0; 1]{a, c}", {{{0, 0}}, {{0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto job = counter.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_SATISFIED);
        const SimulationJob& s = *job->simulation;
        EXPECT_EQ(s.runsDone, 1u);
        ASSERT_EQ(s.variables.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            ASSERT_EQ(s.variables[i].runs.size(), 1u);
            EXPECT_EQ(points(s.variables[i].runs[0]), c.expected[i]) << s.variables[i].name;
        }
        EXPECT_EQ(counter.checker->getFeedback(), "") << "an unfiltered query writes no feedback";
    }
    // Every step-bounded run starts at x = 0.
    const auto two = counter.check("simulate[#<=2; 2]{a}");
    const Points run = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}};
    ASSERT_EQ(two->simulation->variables[0].runs.size(), 2u);
    EXPECT_EQ(points(two->simulation->variables[0].runs[0]), run);
    EXPECT_EQ(points(two->simulation->variables[0].runs[1]), run);
}

// An inequality of clocks is observed as the other comparisons of clocks are, where it used to be refused as
// an expression without a value: each written form draws the trajectory of the disjunction of the two strict
// bounds. c is 1 only at the instants its steps end, where the samples take the value on the piece after.
TEST(SimulationQueries, InequalitiesOfClocksAreObserved) {
    Loaded counter("smc/counter.xml");
    // The bound ends the last delay 2e-6 after its transition.
    const double end = 3 + 2e-6;
    const struct {
        std::vector<const char*> forms;
        Points expected;
    } cases[] = {
        {{"c < 1 || c > 1", "c != 1", "!(c == 1)", "1 != c", "c - 1 != 0"}, {{0, 1}, {end, 1}}},
        {{"c - t < 0 || c - t > 0", "c - t != 0", "!(t - c == 0)"}, {{0, 0}, {1, 0}, {1, 1}, {end, 1}}},
    };
    for (const auto& c : cases)
        for (const char* form : c.forms) {
            const std::string query = std::string("simulate[<=3; 1]{") + form + "}";
            SCOPED_TRACE(query);
            std::string error;
            const auto job = counter.check(query, 1, &error);
            ASSERT_EQ(error, "");
            EXPECT_EQ(job->status, JOB_SATISFIED);
            const SimulationJob& s = *job->simulation;
            ASSERT_EQ(s.variables.size(), 1u);
            ASSERT_EQ(s.variables[0].runs.size(), 1u);
            EXPECT_EQ(points(s.variables[0].runs[0]), c.expected);
        }
}

TEST(SimulationQueries, Filtered) {
    struct Case {
        const char* model;
        const char* query;
        int32_t status;
        uint64_t tried;
        uint64_t accepted;
        size_t slots; // data sets per observed expression
        size_t filled;
    };
    const Case cases[] = {
        // The predicate holds initially: every run accepts without being simulated.
        {"smc/m1.xml", "simulate[<=10; 5]{x} : 2 : x == 1", JOB_SATISFIED, 2, 2, 2, 2},
        {"smc/m1.xml", "simulate[<=10; 5]{x} : x == 1", JOB_SATISFIED, 5, 5, 5, 5},
        {"smc/m1.xml", "simulate[<=10; 5]{x} : 2 : x == 0", JOB_UNSATISFIED, 5, 0, 2, 0},
        // No more slots than runs, however large the limit.
        {"smc/m1.xml", "simulate[<=10; 3]{x} : 1000000 : P.L1", JOB_SATISFIED, 3, 3, 3, 3},
        {"smc/counter.xml", "simulate[#<=5; 10]{a} : 1 : a == 3", JOB_SATISFIED, 1, 1, 1, 1},
        // Reached only at the fourth step: no run of three steps accepts.
        {"smc/counter.xml", "simulate[#<=3; 4]{a} : 2 : a == 4", JOB_UNSATISFIED, 4, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Loaded model(c.model);
        std::string error;
        const auto job = model.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        const SimulationJob& s = *job->simulation;
        EXPECT_EQ(s.runsDone, c.tried);
        EXPECT_EQ(s.accepted, c.accepted);
        EXPECT_EQ(job->runCount, c.tried);
        EXPECT_EQ(job->successCount, c.accepted);
        EXPECT_EQ(model.checker->getFeedback(), "Tried " + std::to_string(c.tried) + " runs in total and found " +
                                                    std::to_string(c.accepted) + " accepting runs.");
        ASSERT_EQ(s.variables.size(), 1u);
        // The data sets grow with the runs stored; the chart counts every run the query may store.
        EXPECT_LE(s.variables[0].runs.size(), c.slots);
        EXPECT_EQ(s.chartedRuns(s.variables[0]), c.slots);
        size_t filled = 0;
        for (const DataSet& d : s.variables[0].runs) filled += d.points.empty() ? 0 : 1;
        EXPECT_EQ(filled, c.filled);
    }
    // The accepting run of a coin that needs several tries fills the first slot; the rejected ones before
    // it left nothing behind.
    Loaded coin("smc/coin.xml");
    const auto job = coin.check("simulate[<=3; 100]{Coin.Heads} : 1 : Coin.Heads", 7);
    const SimulationJob& s = *job->simulation;
    EXPECT_EQ(s.accepted, 1u);
    ASSERT_EQ(s.variables[0].runs.size(), 1u);
    const Points& last = points(s.variables[0].runs[0]);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().second, 1) << "the kept run is the accepting one";
    EXPECT_EQ(last.front(), std::make_pair(0.0, 0.0));
}

// A run bounded by a clock that runs at 2 ends where that clock reaches its bound, at half the time: its last
// state, the one its filter is last tested on, and its last sample lie there. The bound's delay used to take
// the clock as running at 1: runs of double_rate_bound.xml under x <= 4 went on to x = 8, t = 4.
TEST(SimulationQueries, RunsBoundedByAFastClockEndOnItsBound) {
    struct Case {
        const char* query;
        uint64_t accepted; // of 2 runs
    };
    const Case cases[] = {
        {"simulate[x<=4; 2]{x} : t > 2", 0},
        {"simulate[x<=4; 2]{t} : 2 < t", 0},
        {"simulate[x<=4; 2]{x} : !(x <= 4)", 0},
        {"simulate[x<=4; 2]{x} : x - t > 2", 0},
        {"simulate[x<=4; 2]{x, t} : t >= 2 && x == 4", 2},
        {"simulate[x<=4; 2]{x} : x >= 4", 2},
    };
    Loaded doubled("smc/double_rate_bound.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = doubled.check(c.query, 1, &error);
        ASSERT_EQ(error, "");
        const SimulationJob& s = *job->simulation;
        EXPECT_EQ(s.runsDone, 2u);
        EXPECT_EQ(s.accepted, c.accepted);
        for (const ObservedVariable& v : s.variables)
            for (const DataSet& run : v.runs) {
                if (run.points.empty()) continue;
                // Samples are drawn over the bound's clock.
                for (const DataPoint& p : run.points) EXPECT_LE(p.x, 4) << v.name;
                EXPECT_EQ(run.points.back().x, 4) << v.name << ": the run ends where x reaches its bound";
            }
    }
    EXPECT_EQ(doubled.check("E[x<=4; 2](max: t)")->estimate.estimate, 2);
    EXPECT_EQ(doubled.check("E[x<=4; 2](max: x)")->estimate.estimate, 4);
}

// Hybrid models without edges, whose one integrated value is known in closed form: a filtered simulation
// accepts its run exactly when the value meets the filter within the bound, and samples the value along the
// closed form on the way. Accepting used to be taken for Zeno behaviour where the value's rate grows.
TEST(SimulationQueries, FilteredHybridRunsWithoutEdges) {
    struct Shape {
        const char* start;
        const char* rate;
        double (*value)(double);
    };
    const Shape shapes[] = {
        {"0.0", "2 * x", [](double t) { return t * t; }},
        {"0.0", "cos(x)", [](double t) { return std::sin(t); }},
        {"1.0", "-y", [](double t) { return std::exp(-t); }},
        {"0.0", "3 * x * x", [](double t) { return t * t * t; }},
    };
    const char* const ops[] = {">=", "<=", "=="};
    const double constants[] = {0.05, 0.25, 0.5, 0.77, 0.93, 1.5, 3.2, 7.5};
    int accepted = 0, refused = 0;
    for (const Shape& shape : shapes) {
        Loaded model(simtest::nta("clock x; clock y = " + std::string(shape.start) + ";",
                                  {simtest::templ("P", {{"A", "y' == " + std::string(shape.rate)}}, {})},
                                  "system P;"));
        for (const int bound : {1, 2})
            for (const char* op : ops)
                for (const double c : constants) {
                    // The range of the value over [0, bound], on a fine grid: every shape is monotone there
                    // but the sine, whose turn at pi/2 the grid meets within 1e-7.
                    double low = shape.value(0), high = low;
                    for (int k = 1; k <= 20000; ++k) {
                        const double v = shape.value(bound * k / 20000.0);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                    const std::string o = op;
                    const bool meets = o == ">=" ? high >= c : o == "<=" ? low <= c : low <= c && c <= high;
                    // Too close to an end of the range to tell from the integration's error.
                    if (std::fabs(c - low) < 1e-2 || std::fabs(c - high) < 1e-2) continue;
                    char number[32];
                    std::snprintf(number, sizeof number, "%g", c);
                    const std::string query =
                        "simulate[<=" + std::to_string(bound) + "; 1]{y} : y " + o + " " + number;
                    SCOPED_TRACE(std::string(shape.rate) + ": " + query);
                    std::string error;
                    const auto job = model.check(query, 1, &error);
                    ASSERT_EQ(error, "");
                    EXPECT_EQ(job->status, meets ? JOB_SATISFIED : JOB_UNSATISFIED);
                    const SimulationJob& s = *job->simulation;
                    EXPECT_EQ(s.runsDone, 1u);
                    EXPECT_EQ(s.accepted, meets ? 1u : 0u);
                    (meets ? accepted : refused) += 1;
                    if (!meets) continue;
                    ASSERT_EQ(s.variables[0].runs.size(), 1u);
                    const Points run = points(s.variables[0].runs[0]);
                    ASSERT_FALSE(run.empty());
                    for (const auto& [t, y] : run)
                        EXPECT_NEAR(y, shape.value(t), 0.02 * (1 + std::fabs(y))) << t;
                    // The run ends where the value meets the filter, not beyond the bound.
                    EXPECT_LE(run.back().first, bound + 1e-5);
                }
    }
    EXPECT_GE(accepted, 20);
    EXPECT_GE(refused, 20);
}

TEST(SimulationQueries, StoppedByTheClient) {
    // Ticks come at the start of each run and after each delay and transition; the run stopped midway is
    // kept but not counted.
    VerificationOptions options;
    options.silenceProgress = false;
    Loaded counter("smc/counter.xml", options);
    auto job = counter.job<StoppingJob>("simulate[#<=2; 10]{a}");
    job->stopAt = 13; // the first transition of the third run
    job->checker = counter.checker.get();
    counter.check(job);
    const SimulationJob& s = *job->simulation;
    EXPECT_EQ(s.runsDone, 2u);
    std::vector<Points> runs;
    for (const DataSet& d : s.variables[0].runs)
        if (!d.points.empty()) runs.push_back(points(d));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2], (Points{{0, 0}, {1, 0}, {1, 1}}));
}

// Runs the query with the working directory set to a fresh temporary directory.
struct InTempDir {
    std::string dir;
    std::string previous;
    InTempDir() {
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        dir = testing::TempDir() + "simulation_dump_XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InTempDir() {
        EXPECT_EQ(chdir(previous.c_str()), 0);
        std::remove((dir + "/sampling.log").c_str());
        std::remove((dir + "/simulation_tail.log").c_str());
        rmdir(dir.c_str());
    }
    std::string read(const char* name) const {
        std::ifstream file(dir + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    bool exists(const char* name) const { return std::ifstream(dir + "/" + name).good(); }
};

TEST(SimulationQueries, DumpFiles) {
    {
        InTempDir here;
        Loaded counter("smc/counter.xml");
        counter.check("simulate[<=3; 1]{a}");
        EXPECT_FALSE(here.exists("sampling.log"));
        EXPECT_FALSE(here.exists("simulation_tail.log"));
    }
    {
        InTempDir here;
        VerificationOptions options;
        options.samplingTime = 0.5;
        Loaded counter("smc/counter.xml", options);
        setenv("KAVREL_DUMP_STATE", "1", 1);
        counter.check("simulate[#<=2; 2]{a, 2 * a}");
        unsetenv("KAVREL_DUMP_STATE");
        // One header, then the grid of each run, interpolated between the samples; the grid restarts with
        // every run.
        EXPECT_EQ(here.read("sampling.log"), "0 0 0\n"
                                             "0.5 0.5 1\n1 1 2\n1.5 1.5 3\n2 2 4\n"
                                             "0.5 0.5 1\n1 1 2\n1.5 1.5 3\n2 2 4\n");
        EXPECT_EQ(here.read("simulation_tail.log"), " 2 2 2 4\n 2 2 2 4\n");
    }
    {
        // A directory where a dump file should be: the query fails before it simulates.
        InTempDir here;
        ASSERT_EQ(mkdir("sampling.log", 0700), 0);
        VerificationOptions options;
        options.samplingTime = 1;
        Loaded counter("smc/counter.xml", options);
        try {
            counter.check("simulate[<=3; 1]{a}");
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed to write to sampling.log", 0), 0u) << e.what();
            EXPECT_EQ(e.code().value(), EISDIR);
        }
        rmdir("sampling.log");
    }
}

// The grid of the sampling log is k x period: summing the period would carry 20 x 0.1 past 2 and lose the
// last point; a grid of more points than doubles count is refused before anything is written; a long
// grid keeps the progress going and stops with the query.
TEST(SimulationQueries, SamplingLogGrid) {
    {
        InTempDir here;
        VerificationOptions options;
        options.samplingTime = 0.1;
        Loaded counter("smc/counter.xml", options);
        counter.check("simulate[#<=2; 1]{a}");
        std::istringstream log(here.read("sampling.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 21u);
        EXPECT_EQ(lines[3], "0.3 0.3");
        EXPECT_EQ(lines.back(), "2 2");
    }
    {
        InTempDir here;
        Loaded counter("smc/coin.xml", "--sampling-time 1e-300");
        std::string error;
        const auto job = counter.check("simulate[<=5; 3]{c}", 1, &error);
        EXPECT_EQ(job->status, JOB_ERROR);
        EXPECT_NE(error.find("2^53 grid points"), std::string::npos) << error;
        EXPECT_FALSE(here.exists("sampling.log"));
    }
    {
        InTempDir here;
        VerificationOptions options;
        options.silenceProgress = false;
        options.samplingTime = 1e-9;
        Loaded counter("smc/counter.xml", options);
        auto job = counter.job<StoppingJob>("simulate[<=3; 1]{a}");
        job->stopAt = 5;
        job->checker = counter.checker.get();
        counter.check(job);
        // 3e9 points without the stop; it comes after a few stretches of them.
        EXPECT_GE(job->ticks, 5);
        EXPECT_LT(here.read("sampling.log").size(), 100000000u);
    }
}

} // namespace

namespace {

// A run that reaches a time-lock ends the query with the error; the recorded run up to the time-lock goes
// to the job, whichever checker ran it.
TEST(MonitoredQueries, TimeLockHandsTheRunToTheJob) {
    const char* queries[] = {"E[<=10; 3](max: x)", "simulate[<=10; 3]{x}", "simulate[<=10; 3]{x} : 1 : P.L1"};
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        VerificationOptions options;
        options.traceKind = 1;
        Loaded model("smc/timelock.xml", options);
        std::string error;
        const auto job = model.check(query, 1, &error);
        EXPECT_EQ(job->status, JOB_ERROR);
        EXPECT_EQ(error.rfind("Time-lock error:", 0), 0u) << error;
        ASSERT_NE(job->concreteTrace, nullptr);
        EXPECT_EQ(job->concreteTrace->lastState().getValuesConst()[model.system().timeClock], 5);
    }
}

} // namespace

namespace {

// The change filter over 1,000 observed expressions: after a transition only the one over the written
// variable is evaluated again; an expression that never changes keeps two points per run.
TEST(TrajectoryMonitor, EvaluatesOnlyWhatATransitionWrote) {
    Loaded counter("smc/counter.xml");
    System& system = counter.system();
    VariablePtr a, b;
    for (const VariablePtr& v : system.variables) {
        if (v->getName() == "a") a = v;
        if (v->getName() == "b") b = v;
    }
    ASSERT_TRUE(a && b);
    auto job = std::make_shared<SimulationJob>();
    job->runs = 2;
    for (int k = 0; k < 999; ++k) job->variables.push_back({"b", b});
    job->variables.push_back({"a", a});
    VerificationOptions options;
    TraceGenerator g(system, options);
    TrajectoryMonitor<StepBound> monitor(system, job, 10.0 / 4000, nullptr, nullptr, 0, nullptr, StepBound{10, 0});
    const std::unique_ptr<ConcreteState> initial(system.initialConcreteState());
    for (int run = 0; run < 2; ++run) {
        g.startRun(*initial);
        ConcreteState& state = *g.currentState;
        ASSERT_TRUE(monitor.beginRun(state));
        const uint64_t before = monitor.evaluations;
        EXPECT_TRUE(runTrajectorySteps(g, state, monitor));
        EXPECT_EQ(monitor.evaluations - before, 10u) << "one per transition";
        monitor.endRun(state);
        monitor.commitRun(true);
    }
    EXPECT_EQ(monitor.evaluations, 2 * (4 * 1000 + 10u));
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(points(job->variables[0].runs[run]), (Points{{0, 0}, {10, 0}}));
        EXPECT_EQ(job->variables[999].runs[run].points.size(), 21u);
    }
}

} // namespace
