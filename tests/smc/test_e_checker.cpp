// Expected values: whole E[...](max: e) and (min: e) queries through the model checker over a counter that
// steps once per time unit, so that every run gives the same exact value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smc/proba_e_checker.h"
#include "smc/statistics.h"
#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;

TEST(ProbaEQueries, ValuesOfEveryRun) {
    Loaded counter("smc/counter.xml");
    struct Case {
        const char* query;
        double value; // of every run
        uint64_t runs;
        std::string feedback;
        std::string label;
        bool continuous;
    };
    const Case cases[] = {
        {"E[#<=0; 5](max: a)", 0, 5, "(5 runs) E(max) = \u2248 0\n", "max: a", false},
        {"E[#<=3; 4](max: a)", 3, 4, "(4 runs) E(max) = \u2248 3\n", "max: a", false},
        {"E[#<=3; 4](min: a)", 0, 4, "(4 runs) E(min) = \u2248 0\n", "min: a", false},
        // The step at the bound itself is still taken.
        {"E[<=5; 2](max: a)", 5, 2, "(2 runs) E(max) = \u2248 5\n", "max: a", false},
        // A clock is looked at after every delay: it reaches 1 before each reset.
        {"E[<=5; 2](max: c)", 1, 2, "(2 runs) E(max) = \u2248 1\n", "max: c", true},
        {"E[#<=2; 1](max: a * 1.5)", 3, 1, "(1 runs) E(max) = \u2248 3\n", "max: a * 1.500000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = counter.check(c.query, 1, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_SATISFIED);
        EXPECT_EQ(job->samples, std::vector<double>(c.runs, c.value));
        EXPECT_EQ(job->estimate.lower, c.value);
        EXPECT_EQ(job->estimate.upper, c.value);
        EXPECT_EQ(job->estimate.estimate, c.value);
        EXPECT_EQ(counter.checker->getFeedback(), c.feedback);
        ASSERT_TRUE(job->frequency->hasHistogram());
        EXPECT_EQ(job->frequency->label, c.label);
        EXPECT_EQ(job->frequency->continuous, c.continuous);
        EXPECT_EQ(job->frequency->runs, c.runs);
    }
    // One run: the interval of one point has confidence 1.
    const auto one = counter.check("E[#<=2; 1](max: a)");
    EXPECT_EQ(one->estimate.alpha, 1);
}

// An inequality of clocks (x != 1, !(x == 1), x - y != 0) is observed as the other comparisons are, instead
// of being refused as an expression without a value. c is 1 where each delay ends and 0 after each reset;
// c - t is 0 only in the first step.
TEST(ProbaEQueries, InequalitiesOfClocks) {
    Loaded counter("smc/counter.xml");
    const struct {
        const char* query;
        double value;
    } cases[] = {
        {"E[<=3; 2](max: c != 1)", 1},      {"E[<=3; 2](min: c != 1)", 0},    {"E[<=3; 2](max: !(c == 1))", 1},
        {"E[<=3; 2](min: !(c == 1))", 0},   {"E[<=3; 2](min: c == 1)", 0},    {"E[<=3; 2](max: c - t != 0)", 1},
        {"E[<=3; 2](min: c - t != 0)", 0},  {"E[#<=0; 2](max: c != 1)", 1},  {"E[#<=0; 2](max: c - t != 0)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = counter.check(c.query, 1, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(job->status, JOB_SATISFIED);
        EXPECT_EQ(job->samples, std::vector<double>(2, c.value));
    }
}

TEST(ProbaEQueries, StoppedByTheClient) {
    struct Case {
        const char* name;
        const char* query;
        int stopAt;
        size_t values;
    };
    // Ticks come at the start of each run and after each delay and transition.
    const Case cases[] = {
        {"between runs that take no step", "E[#<=0; 10](max: a)", 3, 2},
        {"after the first transition of the first run", "E[#<=3; 10](max: a)", 3, 0},
        {"at the start of the third run", "E[#<=1; 10](max: a)", 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerificationOptions options;
        options.silenceProgress = false;
        Loaded counter("smc/counter.xml", options);
        auto job = counter.job<StoppingJob>(c.query);
        job->stopAt = c.stopAt;
        job->checker = counter.checker.get();
        counter.check(job);
        EXPECT_NE(job->status, JOB_ERROR);
        EXPECT_EQ(job->samples.size(), c.values);
        EXPECT_FALSE(job->frequency->hasHistogram()) << "only a finished query draws one";
        if (c.values == 0) {
            // Nothing to estimate from: the job keeps its estimate.
            EXPECT_EQ(job->estimate.lower, ProbabilityInterval().lower);
            EXPECT_EQ(job->estimate.upper, ProbabilityInterval().upper);
        }
        EXPECT_EQ(counter.checker->getFeedback().rfind("(" + std::to_string(c.values) + " runs) ", 0), 0u)
            << counter.checker->getFeedback();
    }
}

TEST(ProbaEQueries, AnInfiniteValueEndsTheQuery) {
    Loaded counter("smc/counter.xml");
    std::string error;
    const auto job = counter.check("E[<=3; 2](max: c * 1e308 * 1e308)", 1, &error);
    EXPECT_EQ(job->status, JOB_ERROR);
    EXPECT_EQ(error.rfind("Overflow on observed variable: c * ", 0), 0u) << error;
    EXPECT_TRUE(job->samples.empty());
}

TEST(ProbaEQueries, KeepsTheFirstRunsTrace) {
    VerificationOptions options;
    options.traceKind = 1;
    Loaded counter("smc/counter.xml", options);
    const auto job = counter.check("E[#<=3; 3](max: a)");
    ASSERT_NE(job->concreteTrace, nullptr);
    EXPECT_EQ(job->concreteTrace->lastState().getValuesConst()[counter.system().timeClock], 3);
}

} // namespace
