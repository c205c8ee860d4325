// The checker of probability estimates and hypothesis tests: its statistics over scripted runs (exact run
// counts), and whole queries over small models through the model checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/end_sinks.h"
#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/variables.h"
#include "simulate/concrete_trace.h"
#include "simulate/simulation_errors.h"
#include "smc/proba_checker.h"
#include "smc/statistics.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/smc/scripted.h"

namespace {

using namespace smctest;
using namespace pipeline::key;

class ScriptedChecker : public ProbaChecker {
public:
    std::function<Outcome(size_t)> script = [](size_t) { return Outcome{}; };
    size_t calls = 0;
    const std::shared_ptr<StrategyInterface>& heldStrategy() const { return strategy; }

protected:
    std::unique_ptr<ProbabilityRuns> makeRuns(uint32_t clockIndex) override {
        return std::make_unique<ScriptedRuns>(script, clockIndex, calls);
    }
};

// A checker over M1 notified as the model checker does it, with a job of the given kind and bound.
struct Scripted : Driven<Scripted, ScriptedChecker, SimpleStop> {
    ExpressionPtr predicate = std::make_shared<Constant>(0);
    double theta;
    uint8_t traceOption = 0;

    // boundKind 0 steps, 1 time; runs 0: none given.
    Scripted(int32_t kind, double theta = -1, int32_t boundKind = 1, int32_t bound = 10, int32_t runs = 0)
        : Driven(kind), theta(theta) {
        feedback = "old text";
        job->boundKind = boundKind;
        job->boundValue = bound;
        job->runs = runs;
    }

    void notify() {
        notifyFirst();
        checker.notify(EXPRESSION, predicate.get());
        checker.notify(PROBABILITY_BOUND, &theta);
        checker.notify(FEEDBACK, &feedback);
        checker.notify(STRATEGY, nullptr);
        checker.notify(SMCOPTIONS, &options);
        checker.notify(OPTIONTRACE, &traceOption);
    }

    void received(bool verdict) { EXPECT_EQ(sink.last, verdict); }
};

TEST(ProbaChecker, SequentialTest) {
    struct Case {
        const char* name;
        int32_t kind;
        bool reached;
        bool verdict;
        uint64_t runs;
        uint64_t successes;
    };
    // Each success adds ln(0.49/0.51), each failure ln(0.51/0.49); ln(0.05/0.95) and ln(0.95/0.05) are
    // crossed after 74 steps.
    const Case cases[] = {
        {"<> always reached: accepted", 6, true, true, 74, 74},
        {"<> never reached: rejected", 6, false, false, 74, 0},
        {"[] never violated: accepted", 5, false, true, 74, 74},
        {"[] always violated: rejected", 5, true, false, 74, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(c.kind, 0.5);
        s.checker.script = [&](size_t) { return always(c.reached); };
        EXPECT_EQ(s.run(), c.verdict);
        EXPECT_EQ(s.checker.calls, c.runs);
        EXPECT_EQ(s.job->runCount, c.runs);
        EXPECT_EQ(s.job->successCount, c.successes);
        EXPECT_EQ(s.feedback, "(" + std::to_string(c.successes) + "/" + std::to_string(c.runs) + " runs) ");
        EXPECT_FALSE(s.job->frequency->hasHistogram()) << "tests draw no histogram";
    }
}

TEST(ProbaChecker, Estimates) {
    struct Case {
        const char* name;
        int32_t runs; // of the query
        std::function<Outcome(size_t)> script;
        bool verdict;
        uint64_t done;
        uint64_t successes;
        bool histogram;
    };
    const Case cases[] = {
        // 1 - 0.025^(1/n) <= 0.05 from n = 72 on.
        {"all successes", 0, [](size_t) { return always(true); }, true, 72, 72, true},
        {"no success: no values for the histogram", 0, [](size_t) { return always(false); }, true, 72, 0,
         false},
        {"100 runs asked, all successes", 100, [](size_t) { return always(true); }, true, 100, 100, true},
        {"100 runs asked, the interval too wide", 100, [](size_t k) { return always(k % 2 == 0); }, false,
         100, 50, false},
        {"one run asked", 1, [](size_t) { return always(true); }, false, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(8, -1, 1, 10, c.runs);
        s.checker.script = c.script;
        EXPECT_EQ(s.run(), c.verdict);
        EXPECT_EQ(s.checker.calls, c.done);
        EXPECT_EQ(s.job->runCount, c.done);
        EXPECT_EQ(s.job->successCount, c.successes);
        const ProbabilityInterval expected = probabilityInterval(c.done, c.successes, 0.05);
        EXPECT_EQ(s.job->estimate.lower, expected.lower);
        EXPECT_EQ(s.job->estimate.upper, expected.upper);
        EXPECT_EQ(s.job->frequency->hasHistogram(), c.histogram);
        if (c.histogram) {
            EXPECT_EQ(s.job->frequency->values, std::vector<double>(c.done, 1.0));
            EXPECT_TRUE(s.job->frequency->continuous);
        }
    }
}

TEST(ProbaChecker, WithinTheBound) {
    struct Case {
        const char* name;
        int32_t kind;
        int32_t boundKind;
        double end;
        uint64_t successes;
    };
    const Case cases[] = {
        {"reached when the clock is exactly 10", 8, 1, 10, 1},
        {"reached 1e-12 past 10: too late", 8, 1, 10 + 1e-12, 0},
        {"[]: violated at 10", 7, 1, 10, 0},
        {"[]: violated only past 10", 7, 1, 10 + 1e-12, 1},
        {"a step bound counts steps, not clocks", 8, 0, 1e9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(c.kind, -1, c.boundKind, 10, 1);
        s.checker.script = [&](size_t) { return Outcome{true, true, c.end, {}, false}; };
        s.run();
        EXPECT_EQ(s.job->runCount, 1u);
        EXPECT_EQ(s.job->successCount, c.successes);
    }
}

TEST(ProbaChecker, Stops) {
    {
        SCOPED_TRACE("inside the third run: its counts are not written");
        Scripted s(8);
        s.checker.script = [](size_t k) { return Outcome{k != 2, true, 1, {}, false}; };
        EXPECT_FALSE(s.run());
        EXPECT_EQ(s.checker.calls, 3u);
        EXPECT_EQ(s.job->runCount, 0u);
        EXPECT_EQ(s.job->estimate.estimate, 0.5);
        EXPECT_EQ(s.feedback, "(2/2 runs) ");
    }
    {
        SCOPED_TRACE("between runs: the counts are written");
        Scripted s(8);
        s.checker.script = [&s](size_t k) {
            Outcome o = always(true);
            if (k == 2) o.during = [&s] { s.checker.notify(STOP, "Interrupted by the user"); };
            return o;
        };
        EXPECT_FALSE(s.run());
        EXPECT_EQ(s.checker.calls, 3u);
        EXPECT_EQ(s.job->runCount, 3u);
        EXPECT_EQ(s.job->successCount, 3u);
        EXPECT_EQ(s.feedback, "(3/3 runs) ");
    }
    {
        SCOPED_TRACE("before the first run");
        Scripted s(6, 0.5);
        s.notify();
        s.checker.notify(STOP, "stop");
        EXPECT_FALSE(s.checker.put(s.initial.get()));
        EXPECT_EQ(s.checker.calls, 0u);
        EXPECT_EQ(s.job->runCount, 0u);
        EXPECT_FALSE(s.sink.last);
        EXPECT_EQ(s.feedback, "(0/0 runs) ");
    }
}

TEST(ProbaChecker, RunLog) {
    const std::string path = testing::TempDir() + "proba_run.log";
    {
        std::ofstream old(path);
        old << "left from before";
    }
    Scripted s(8, -1, 1, 10, 5);
    s.options.probabilityLog = path;
    const bool outcomes[] = {true, false, false, true, true};
    s.checker.script = [&](size_t k) { return always(outcomes[k]); };
    testing::internal::CaptureStdout();
    s.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Simulations log: [10011]\n");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "10011");
    std::remove(path.c_str());

    // A path that cannot be opened: no log and no message; the query runs.
    Scripted dir(8, -1, 1, 10, 5);
    dir.options.probabilityLog = testing::TempDir();
    testing::internal::CaptureStdout();
    dir.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dir.job->runCount, 5u);
}

TEST(ProbaChecker, StateDump) {
    Scripted s(8, -1, 1, 10, 2);
    s.checker.script = [](size_t k) { return always(k == 0); };
    setenv("KAVREL_DUMP_STATE", "", 1);
    testing::internal::CaptureStderr();
    s.run();
    const std::string dumped = testing::internal::GetCapturedStderr();
    unsetenv("KAVREL_DUMP_STATE");
    std::ostringstream state;
    s.initial->printDiscrete(state);
    std::string line = state.str();
    if (line.back() != '\n') line += '\n';
    EXPECT_EQ(dumped, "1 " + line + "0 " + line);
}

TEST(ProbaChecker, RefusedParameters) {
    struct Case {
        const char* name;
        int32_t kind;
        double theta;
        int32_t boundKind;
        int32_t bound;
        std::string message;
        double alpha = 0.05, beta = 0.05;
    };
    // Error probabilities summing to 1 or more put the test's lower threshold at or above its upper one:
    // the first run would decide.
    const std::string errors = "alpha and beta must respect alpha + beta < 1";
    const Case cases[] = {
        {"threshold 0.995", 6, 0.995, 1, 10, "Invalid theta+delta = 1.005"},
        {"threshold 0.01", 6, 0.01, 1, 10, "Invalid theta-delta = 0"},
        {"threshold NaN", 5, std::nan(""), 1, 10, "Invalid theta+delta = nan"},
        {"alpha and beta 0.9", 6, 0.5, 1, 10, errors, 0.9, 0.9},
        {"alpha and beta summing to 1", 5, 0.5, 1, 10, errors, 0.25, 0.75},
    };
    const std::string path = testing::TempDir() + "refused.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream old(path);
            old << "old";
        }
        Scripted s(c.kind, c.theta, c.boundKind, c.bound);
        s.options.probabilityLog = path;
        s.options.alpha = c.alpha;
        s.options.beta = c.beta;
        s.notify();
        try {
            s.checker.put(s.initial.get());
            ADD_FAILURE() << "accepted";
        } catch (const std::logic_error& e) { // answered by the protocol, which goes on serving
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(s.checker.calls, 0u);
        std::ifstream file(path);
        EXPECT_EQ(file.peek(), EOF) << "the log was opened and emptied first";
    }
    std::remove(path.c_str());
    // A negative step bound, before anything else.
    Scripted steps(8, -1, 0, -1);
    steps.notify();
    try {
        steps.checker.put(steps.initial.get());
        ADD_FAILURE() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Step bounds cannot have negative numbers");
    }
    EXPECT_EQ(steps.checker.calls, 0u);
    EXPECT_EQ(steps.job->runCount, 0u);
    EXPECT_EQ(steps.feedback, "old text");
    // A threshold of 0 is an estimate.
    Scripted zero(6, 0);
    EXPECT_TRUE(zero.run());
    EXPECT_EQ(zero.checker.calls, 72u);
}

TEST(ProbaChecker, Notifications) {
    Scripted s(8);
    EXPECT_EQ(s.checker.statistic(3), 0);
    s.notify();
    EXPECT_EQ(s.checker.statistic(3), 389);
    EXPECT_EQ(s.checker.statistic(1), 0);
    auto strategy = std::make_shared<kavrel::test::StubStrategy>();
    s.checker.notify(STRATEGY, strategy.get());
    s.checker.notify(STRATEGY, nullptr);
    EXPECT_EQ(s.checker.heldStrategy(), strategy) << "a null strategy keeps the one given before";
    s.checker.notify(TELEMETRY, s.job->telemetry.get());
    EXPECT_EQ(s.job->telemetry->find("Load"), nullptr);
    s.checker.put(s.initial.get());
    EXPECT_EQ(s.checker.statistic(3), 389 - 72);

    // Values that no shared pointer owns are refused.
    ScriptedChecker fresh;
    Job onStack(8);
    EXPECT_THROW(fresh.notify(JOB, &onStack), std::bad_weak_ptr);
    Constant unowned(1);
    EXPECT_THROW(fresh.notify(EXPRESSION, &unowned), std::bad_weak_ptr);
    kavrel::test::StubStrategy loose;
    EXPECT_THROW(fresh.notify(STRATEGY, &loose), std::bad_weak_ptr);
}

TEST(ProbaChecker, WitnessRuns) {
    const uint32_t time = 1; // the global time clock of M1
    struct Case {
        const char* name;
        uint8_t option;
        int32_t boundKind;
        std::vector<Outcome> runs;
        double kept; // the end of the kept run's trace; -1: none
    };
    const std::vector<Case> cases = {
        {"no trace asked", 0, 1, {always(true)}, -1},
        {"the first qualifying run", 1, 1, {always(false), {true, true, 4}, {true, true, 2}}, 4},
        {"the earliest of every run",
         2,
         1,
         {{true, true, 4}, {true, true, 2}, {true, true, 3}, always(false)},
         2},
        {"a run past the bound does not qualify", 2, 1, {{true, true, 11}}, -1},
        {"a tie keeps the earlier run", 2, 0, {{true, true, 4}, {true, true, 2}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s(8, -1, c.boundKind, 10, static_cast<int32_t>(c.runs.size()));
        s.traceOption = c.option;
        s.checker.script = [&](size_t k) { return c.runs.at(k); };
        s.run();
        if (c.kept < 0) {
            EXPECT_EQ(s.job->concreteTrace, nullptr);
        } else {
            ASSERT_NE(s.job->concreteTrace, nullptr);
            EXPECT_EQ(s.job->concreteTrace->lastState().getValuesConst()[time], c.kept);
        }
    }
    // A run that reaches an invalid state leaves its trace with the job; the error passes and the counts
    // are not written.
    Scripted s(8);
    s.traceOption = 1;
    s.checker.script = [](size_t k) { return Outcome{true, false, 7, {}, k == 1}; };
    s.notify();
    EXPECT_THROW(s.checker.put(s.initial.get()), InvalidStateReachedError);
    ASSERT_NE(s.job->concreteTrace, nullptr);
    EXPECT_EQ(s.job->concreteTrace->lastState().getValuesConst()[time], 7);
    EXPECT_EQ(s.job->runCount, 0u);
}

// ---- Whole queries through the model checker ----

TEST(ProbaQueries, OnM1) {
    Loaded m1("smc/m1.xml");
    struct Case {
        const char* query;
        int32_t status;
        std::string feedback;
        uint64_t runs;
        bool histogram;
        std::string label;
    };
    const Case cases[] = {
        {"Pr[<=10](<> x == 1) >= 0.5", JOB_SATISFIED,
         "(74/74 runs) H0: Pr(<> \u2026) >= 0.51\nwith confidence 0.95.\n", 74, false, ""},
        {"Pr[<=10](<> x == 0) >= 0.5", JOB_UNSATISFIED,
         "(0/74 runs) H1: Pr(<> \u2026) <= 0.49\nwith confidence 0.95.\n", 74, false, ""},
        {"Pr[<=10]([] x == 1) >= 0.5", JOB_SATISFIED,
         "(74/74 runs) H0: Pr([] \u2026) >= 0.51\nwith confidence 0.95.\n", 74, false, ""},
        {"Pr[<=10](<> x == 1)", JOB_SATISFIED, "(72/72 runs) Pr(<> \u2026) in [0.950056,1] (95% CI)", 72,
         true, "run duration in time"},
        {"Pr[#<=1](<> P.L1)", JOB_SATISFIED, "(72/72 runs) Pr(<> \u2026) in [0.950056,1] (95% CI)", 72, true,
         "run length in steps"},
        {"Pr[#<=0](<> P.L1)", JOB_SATISFIED, "(0/72 runs) Pr(<> \u2026) in [0,0.0499441] (95% CI)", 72, false,
         ""},
        {"Pr[<=10]([] P.L0)", JOB_SATISFIED, "(0/72 runs) Pr([] \u2026) in [0,0.0499441] (95% CI)", 72, true,
         "run duration in time"},
        {"Pr[<=10; 30](<> x == 1)", JOB_UNSATISFIED, "(30/30 runs) ", 30, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = m1.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        EXPECT_EQ(m1.checker->getFeedback(), c.feedback);
        EXPECT_EQ(job->runCount, c.runs);
        EXPECT_EQ(job->frequency->hasHistogram(), c.histogram);
        if (c.histogram) {
            EXPECT_EQ(job->frequency->label, c.label);
        }
    }
    // Reached in the initial state: the time clock is 0 there, and no run was simulated.
    const auto initial = m1.check("Pr[<=10](<> x == 1)");
    EXPECT_EQ(initial->frequency->values, std::vector<double>(72, 0.0));
    EXPECT_EQ(initial->frequency->count, 1u);
    EXPECT_EQ(initial->frequency->width, std::ldexp(1.0, -52));
    // One step each: an integer-valued sample.
    const auto steps = m1.check("Pr[#<=1](<> P.L1)");
    EXPECT_EQ(steps->frequency->values, std::vector<double>(72, 1.0));
    EXPECT_FALSE(steps->frequency->continuous);
    EXPECT_EQ(steps->frequency->width, 1);
}

TEST(ProbaQueries, SimulatedRuns) {
    // A fair coin: the 95% interval holds 1/2. L1 of M1 is entered after a delay uniform in [0, 5], so
    // within 3 units of the named clock c with probability 3/5.
    struct Case {
        const char* model;
        const char* query;
        double p;
        const char* label;
    };
    const Case cases[] = {
        {"smc/coin.xml", "Pr[<=10](<> Coin.Heads)", 0.5, "run duration in time"},
        {"smc/m1.xml", "Pr[c<=3](<> P.L1)", 0.6, "c"},
        {"smc/m1.xml", "Pr[<=3]([] P.L0)", 0.4, "run duration in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Loaded model(c.model);
        std::string error;
        const auto job = model.check(c.query, 11, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_SATISFIED);
        EXPECT_LE(job->estimate.lower, c.p);
        EXPECT_GE(job->estimate.upper, c.p);
        EXPECT_LE(job->estimate.upper - job->estimate.lower, 0.1);
        EXPECT_GT(job->runCount, 300u);
        EXPECT_EQ(job->frequency->label, c.label);
        for (double v : job->frequency->values) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 3 + 2.3e-16);
        }
        // The same seed draws the same runs.
        const auto again = model.check(c.query, 11);
        EXPECT_EQ(again->runCount, job->runCount);
        EXPECT_EQ(again->successCount, job->successCount);
        EXPECT_EQ(again->frequency->values, job->frequency->values);
    }
}

TEST(ProbaQueries, TimeLockedRun) {
    // L0 must be left by c = 5 over an edge enabled only after 6: the query ends with the time-lock, and
    // the witness run it asked for shows the run up to where it stopped.
    VerificationOptions options;
    options.traceKind = 1;
    Loaded model("smc/timelock.xml", options);
    std::string error;
    const auto job = model.check("Pr[<=10](<> P.L1)", 1, &error);
    EXPECT_EQ(job->status, JOB_ERROR);
    EXPECT_EQ(error.rfind("Time-lock error:", 0), 0u) << error;
    ASSERT_NE(job->concreteTrace, nullptr);
    ASSERT_EQ(job->concreteTrace->size(), 1u);
    EXPECT_EQ(job->concreteTrace->entries[0].delay, 5);
    EXPECT_EQ(job->concreteTrace->lastState().getValuesConst()[model.system().timeClock], 5);
    EXPECT_EQ(job->runCount, 0u);
}

TEST(ProbaQueries, ExtremeLevels) {
    // Level 1: each end at the median of its beta distribution, 1 - 0.5^(1/n) <= 0.05 from 14 runs on.
    // Precision 1: the first run meets it. Level 1e-99, the least the options take: after n successes
    // the interval is [(5e-100)^(1/n), 1], wider than 0.05 below some 4,460 runs, so 10 runs end unprecise.
    struct Case {
        const char* options;
        const char* query;
        int32_t status;
        uint64_t runs;
    };
    const Case cases[] = {
        {"--alpha 1", "Pr[<=10](<> x == 1)", JOB_SATISFIED, 14},
        {"--epsilon 1", "Pr[<=10](<> x == 1)", JOB_SATISFIED, 1},
        {"--alpha 1e-99", "Pr[<=10; 10](<> x == 1)", JOB_UNSATISFIED, 10},
        {"--alpha 1e-99 --epsilon 1", "Pr[<=10](<> x == 1)", JOB_SATISFIED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Loaded m1("smc/m1.xml", c.options);
        std::string error;
        const auto job = m1.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        EXPECT_EQ(job->runCount, c.runs);
    }
}

// A coin's runs at the least alpha the options take: the interval of mixed counts after a few runs, whose
// inverse of the incomplete beta function used to give up on its iteration and end the query with the
// library's text, against the roots of the binomial tails (smc/statistics tests them); here the query
// answers, with every run counted.
TEST(ProbaQueries, MixedCountsAtTheLeastAlpha) {
    Loaded coin("smc/coin.xml", "--alpha 1e-99");
    for (const char* query :
         {"Pr[<=3; 5](<> Coin.Heads)", "Pr[<=3; 6](<> Coin.Heads)", "Pr[<=3; 40](<> Coin.Heads)"}) {
        SCOPED_TRACE(query);
        std::string error;
        const auto job = coin.check(query, 4, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_UNSATISFIED) << "far wider than epsilon";
        EXPECT_GT(job->successCount, 0u);
        EXPECT_LT(job->successCount, job->runCount);
        EXPECT_LT(job->estimate.lower, job->estimate.estimate);
        EXPECT_GT(job->estimate.upper, job->estimate.estimate);
    }
}

// Chains of locations left at decimal times (k/10 or k/100): each location's invariant bounds a clock by the
// time its edge's guard (written either way round) needs it at, over clocks that resets restart or not, and
// now and then beside a process that ticks at a decimal period of its own, so that the delays to a bound
// are summed from many pieces. The delay to a bound must leave the clock on it, however the sum rounds:
// every run reaches the chain's end at the time the decimals add up to.
TEST(ProbaQueries, ChainsOfDecimalBoundsReachTheirEndsInTime) {
    std::mt19937 engine(102);
    auto pick = [&](int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); };
    int ticked = 0;
    for (int chain = 0; chain < 60; ++chain) {
        const int denominator = pick(2) == 0 ? 10 : 100;
        const int length = 1 + pick(5);
        // The values of x and y in hundredths, kept exactly as integers.
        long clocks[2] = {0, 0};
        long now = 0;
        std::vector<simtest::L> locations;
        std::vector<simtest::T> edges;
        auto decimal = [&](long hundredths) {
            char text[32];
            std::snprintf(text, sizeof text, denominator == 10 ? "%.1f" : "%.2f", hundredths / 100.0);
            return std::string(text);
        };
        for (int k = 0; k < length; ++k) {
            const int c = pick(2);
            const std::string clock = c == 0 ? "x" : "y";
            const long delay = (1 + pick(3 * denominator)) * (100 / denominator);
            const long at = clocks[c] + delay;
            now += delay;
            clocks[0] += delay;
            clocks[1] += delay;
            const std::string bound = decimal(at);
            const std::string guard = pick(2) == 0 ? clock + " >= " + bound : bound + " <= " + clock;
            const int reset = pick(4);
            std::string update;
            if (reset < 2) {
                update = reset == 0 ? "x = 0" : "y = 0";
                clocks[reset] = 0;
            }
            locations.push_back({"L" + std::to_string(k), clock + " <= " + bound});
            edges.push_back({"L" + std::to_string(k), "L" + std::to_string(k + 1), guard, "", update});
        }
        locations.push_back({"L" + std::to_string(length)});
        std::vector<std::string> templates{simtest::templ("P", locations, edges)};
        std::string system = "system P;";
        if (pick(2) == 0) {
            // A period of k/100 or k/1000.
            char period[32];
            if (pick(2) == 0)
                std::snprintf(period, sizeof period, "%.2f", (1 + pick(100)) / 100.0);
            else
                std::snprintf(period, sizeof period, "%.3f", (5 + pick(300)) / 1000.0);
            templates.push_back(simtest::templ("Q", {{"Q0", "z <= " + std::string(period)}},
                                               {{"Q0", "Q0", "z >= " + std::string(period), "", "z = 0"}},
                                               "clock z;"));
            system = "system P, Q;";
            ++ticked;
        }
        const std::string xml = simtest::nta("clock x, y;", templates, system);
        SCOPED_TRACE(xml);
        Loaded model(xml);
        std::string error;
        const auto job = model.check("Pr[<=100](<> P.L" + std::to_string(length) + ")", 5, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(job->successCount, job->runCount);
        ASSERT_EQ(job->frequency->values.size(), job->successCount);
        for (const double end : job->frequency->values) EXPECT_NEAR(end, now / 100.0, 1e-9);
    }
    EXPECT_GE(ticked, 15);
}

// A broadcast sent where the sender's clock meets a decimal bound reaches a receiver whose guard bounds
// another clock that has run as long: P leaves L0 at a, where it may reset x, and sends at x = c - a (or c)
// under its invariant; Q's guard asks y >= c. At bounds of hundredths where a + (c - a) rounds short of c,
// the delay to the bound must leave y on Q's bound as well as x on P's.
TEST(ProbaQueries, ABroadcastAtADecimalBoundReachesItsReceivers) {
    int found = 0;
    for (int i = 3; i < 200 && found < 8; i += 11)
        for (int j = i + 5; j < 400 && found < 8; j += 17) {
            const double a = i / 100.0, c = j / 100.0;
            if (!(a + (c - a) < c)) continue;
            ++found;
            char bounds[3][16];
            std::snprintf(bounds[0], sizeof bounds[0], "%.2f", a);
            std::snprintf(bounds[1], sizeof bounds[1], "%.2f", c);
            std::snprintf(bounds[2], sizeof bounds[2], "%.2f", (j - i) / 100.0);
            const std::string at = bounds[0];
            const bool reset = found % 2 == 0;
            const std::string send = reset ? bounds[2] : bounds[1];
            const std::string xml =
                simtest::nta("clock x, y; broadcast chan b;",
                             {simtest::templ("P", {{"L0", "x <= " + at}, {"L1", "x <= " + send}, {"L2"}},
                                             {{"L0", "L1", "x >= " + at, "", reset ? "x = 0" : ""},
                                              {"L1", "L2", send + " <= x", "b!"}}),
                              simtest::templ("Q", {{"Q0"}, {"Q1"}},
                                             {{"Q0", "Q1", "y >= " + std::string(bounds[1]), "b?"}})},
                             "system P, Q;");
            SCOPED_TRACE(xml);
            Loaded model(xml);
            for (const char* query : {"Pr[<=5](<> P.L2)", "Pr[<=5](<> Q.Q1)"}) {
                std::string error;
                const auto job = model.check(query, 2, &error);
                ASSERT_EQ(error, "");
                EXPECT_EQ(job->successCount, job->runCount) << query;
            }
        }
    EXPECT_EQ(found, 8);
}

TEST(ProbaQueries, NeverPreciseEnoughUntilInterrupted) {
    // epsilon 0: no interval is narrow enough; the predicate holds initially, so no run simulates, and
    // still the client's stop ends the query between runs with the counts written.
    VerificationOptions options;
    options.epsilon = 0;
    options.silenceProgress = false;
    Loaded m1("smc/m1.xml", options);
    auto job = m1.job<StoppingJob>("Pr[<=10](<> x == 1)");
    job->stopAt = 500;
    job->checker = m1.checker.get();
    m1.check(job);
    EXPECT_EQ(job->status, JOB_UNSATISFIED);
    EXPECT_EQ(job->runCount, 500u);
    EXPECT_EQ(job->successCount, 500u);
    EXPECT_EQ(m1.checker->getFeedback(), "(500/500 runs) ");
}

} // namespace
