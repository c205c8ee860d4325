// modelCheck through the session: parsing, the job's run with its progress frame, and the result built
// from what the job recorded.
#include "common/exceptions.h"
#include "explore/trace.h"
#include "server/protocol_handler.h"
#include "server/session_job.h"
#include "tests/server/session_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace sessiontest;

TEST(ResultTexts, FormatValueList) {
    struct Case {
        std::string text;
        std::string list;
        int count;
    };
    const Case cases[] = {
        {"", "", 0},
        {"5", "5", 1},
        {"1, 2, \u221e, ???", "1, 2, \u221e", 3},
        {"\u221e", "\u221e", 1},
        {"0.5 1234567", "0.5, 1.23457e+06", 2},
        {"x y -3", "-3", 1},
        {"1, 2, 3, 4, 5, 6, 7, 8, 9", "1, 2, 3, 4, 5, 6, 7, 8, 9", 9},
        {"1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12", "1, 2, 3, 4, 5, 6, 7, 8, 9, \u2026", 10},
    };
    for (const Case& c : cases) {
        auto [list, count] = formatValueList(c.text);
        EXPECT_EQ(list, c.list) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(ResultTexts, NumericTokensAndDigits) {
    EXPECT_EQ(numericTokens("explored 12 states, 7/9; depth: 30", " .,'/;:"),
              (std::vector<std::string>{"12", "7", "9", "30"}));
    EXPECT_EQ(numericTokens("1.5e3", " .,'/;:"), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(numericTokens("", " ").empty());
    EXPECT_TRUE(isAllDigits("0123"));
    EXPECT_FALSE(isAllDigits(""));
    EXPECT_FALSE(isAllDigits("12a"));
    EXPECT_FALSE(isAllDigits("-1"));
}

// A trace of a given number of steps.
struct FixedTrace : Trace {
    explicit FixedTrace(int steps) : steps(steps) {}
    void reset() override { at = 0; }
    void next() override { ++at; }
    int size() override { return steps; }
    Transition current() override { return nullptr; }
    bool atEnd() override { return at >= steps; }
    int steps;
    int at = 0;
};

class ModelCheckTest : public ::testing::Test {
protected:
    ModelCheckTest() {
        useScript(session, script);
        session.loadSystem(VALID_MODEL);
    }
    // Runs one query whose check is `run`.
    QueryResult check(const std::string& query, std::function<void(AbstractJob&)> run) {
        script.run = std::move(run);
        return session.modelCheck(query);
    }

    Script script; // outlives the session's checker
    engine_session session;
};

TEST_F(ModelCheckTest, TextWithoutQueryGivesStatusFiveAndNoJob) {
    int runs = 0;
    for (const char* text : {"", "// only a comment"}) {
        QueryResult result = check(text, [&](AbstractJob&) { ++runs; });
        ASSERT_EQ(result.index(), 0u) << text;
        const auto& symbolic = std::get<SymbolicResult>(result);
        EXPECT_EQ(symbolic.status, 5);
        EXPECT_EQ(symbolic.message, "");
        EXPECT_EQ(symbolic.result, "");
        EXPECT_EQ(symbolic.cyclelen, -1);
        EXPECT_FALSE(symbolic.trace);
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(ModelCheckTest, TwoQueriesAreRefused) {
    try {
        check("0 A[] p\n1 E<> q", [](AbstractJob&) {});
        FAIL();
    } catch (const protocol_error& e) {
        EXPECT_STREQ(e.what(), "$Can_only_handle_one_property_at_a_time");
    }
}

TEST_F(ModelCheckTest, QueryErrorIsReportedOnce) {
    QueryResult first = check("error", [](AbstractJob&) {});
    ASSERT_EQ(first.index(), 2u);
    EXPECT_EQ(std::get<ErrorResult>(first).diagnostic.message, "$syntax_error");
    EXPECT_TRUE(session.document->errors.empty());
    QueryResult second = check("0 A[] p", [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); });
    ASSERT_EQ(second.index(), 0u);
    EXPECT_EQ(std::get<SymbolicResult>(second).status, 0);
}

TEST_F(ModelCheckTest, ErrorsOfTheLoadAnswerTheFirstQuery) {
    script.initialiseErrors = {"$first", "$second"};
    session.loadSystem(VALID_MODEL);
    ASSERT_TRUE(session.modelChecker);
    QueryResult first = check("0 A[] p", [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); });
    ASSERT_EQ(first.index(), 2u);
    EXPECT_EQ(std::get<ErrorResult>(first).diagnostic.message, "$first");
    QueryResult second = check("0 A[] p", [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); });
    EXPECT_EQ(second.index(), 0u);
}

TEST_F(ModelCheckTest, StatusCodes) {
    const std::pair<int32_t, int32_t> table[] = {{JOB_SATISFIED, 0},
                                                 {JOB_UNSATISFIED, 1},
                                                 {JOB_MAYBE_SATISFIED, 2},
                                                 {JOB_MAYBE_UNSATISFIED, 3},
                                                 {JOB_ERROR, 4}};
    for (auto [status, code] : table) {
        QueryResult result = check("0 A[] p", [status](AbstractJob& job) { job.setStatus(status); });
        EXPECT_EQ(std::get<SymbolicResult>(result).status, code) << status;
    }
    for (int32_t unfinished : {JOB_WAITING, JOB_RUNNING}) {
        try {
            check("0 A[] p", [unfinished](AbstractJob& job) { job.setStatus(unfinished); });
            FAIL();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Internal error");
        }
    }
}

TEST_F(ModelCheckTest, FailedJobWithDocumentErrorsAnswersTheLastError) {
    QueryResult result = check("0 A[] p", [this](AbstractJob& job) {
        job.setStatus(JOB_ERROR);
        session.document->addError(ZOLT::position_t(), "$one", "");
        session.document->addError(ZOLT::position_t(), "$two", "");
        job.trace = std::make_shared<FixedTrace>(2);
    });
    ASSERT_EQ(result.index(), 2u);
    const auto& error = std::get<ErrorResult>(result);
    EXPECT_EQ(error.diagnostic.message, "$two");
    EXPECT_TRUE(error.trace);
    EXPECT_FALSE(error.concreteTrace);
    EXPECT_TRUE(session.document->errors.empty());
}

TEST_F(ModelCheckTest, SymbolicTraces) {
    QueryResult withLoop = check("2 E[] p", [](AbstractJob& job) {
        job.setStatus(JOB_SATISFIED);
        job.trace = std::make_shared<FixedTrace>(3);
        job.loopTrace = std::make_shared<FixedTrace>(2);
    });
    EXPECT_EQ(std::get<SymbolicResult>(withLoop).cyclelen, 2);
    EXPECT_TRUE(std::get<SymbolicResult>(withLoop).trace);
    QueryResult prefixOnly = check("1 E<> p", [](AbstractJob& job) {
        job.setStatus(JOB_SATISFIED);
        job.trace = std::make_shared<FixedTrace>(3);
        job.loopTrace = std::make_shared<NullTrace>();
    });
    EXPECT_EQ(std::get<SymbolicResult>(prefixOnly).cyclelen, 0);
    script.traceAvailable = false;
    try {
        check("1 E<> p", [](AbstractJob& job) {
            job.setStatus(JOB_SATISFIED);
            job.trace = std::make_shared<FixedTrace>(1);
        });
        FAIL();
    } catch (const protocol_error& e) {
        EXPECT_STREQ(e.what(), "$Cannot_generate_trace");
    }
}

TEST_F(ModelCheckTest, SupAndInfValues) {
    struct Case {
        int kind;
        std::string feedback;
        std::string message;
        std::string result;
    };
    const std::string twelve = "sup: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12:\ndetail\n";
    const Case cases[] = {
        {40, "sup: 7:\nP.v <= 7\n", "", "7"},
        {41, "inf: \u221e:\nx > 3\n", "", "\u221e"},
        {40, twelve, twelve, "1, 2, 3, 4, 5, 6, 7, 8, 9, \u2026"},
        {40, "sup: 1, 2:\n", "sup: 1, 2:\n", "1, 2"},
        {40, "7", "", "7"},
        {0, "sup: 7:\n", "sup: 7:\n", ""},
    };
    for (const Case& c : cases) {
        script.feedback = c.feedback;
        QueryResult result =
            check(std::to_string(c.kind) + " query", [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); });
        const auto& symbolic = std::get<SymbolicResult>(result);
        EXPECT_EQ(symbolic.message, c.message) << c.feedback;
        EXPECT_EQ(symbolic.result, c.result) << c.feedback;
    }
}

TEST_F(ModelCheckTest, RandomizedSearchBounds) {
    session.reset_options("--exploration 1");
    const std::pair<std::string, std::string> cases[] = {
        {"Explored 120 states: 17/40, 5", "LB/UB: 120/17 (depth: 40)"},
        {"found 3/4", "Timed out"},
        {"", "Timed out"},
    };
    for (const auto& [feedback, text] : cases) {
        script.feedback = feedback;
        QueryResult result = check("1 E<> p", [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); });
        ASSERT_EQ(result.index(), 1u);
        EXPECT_EQ(std::get<StatisticalResult>(result).result, text) << feedback;
    }
}

void fillHistogram(AbstractJob& job) {
    job.frequency->buckets = {1, 2};
    job.frequency->width = 0.5;
}

TEST_F(ModelCheckTest, StatisticalResultsAndPlots) {
    struct Case {
        const char* name;
        int kind;
        std::function<void(AbstractJob&)> fill;
        std::vector<int> plots;
        int runs;
        bool estimate;
    };
    const auto with = [](std::function<void(AbstractJob&)> more) {
        return [more](AbstractJob& job) {
            job.setStatus(JOB_SATISFIED);
            job.runCount = 389;
            job.samples = {1, 2, 3};
            job.estimate = {0.2, 0.3, 0.25, 0.05};
            more(job);
        };
    };
    const auto histogram = [](AbstractJob& job) { fillHistogram(job); };
    const auto comparison = [](AbstractJob& job) { job.comparison->count = 3; };
    const auto both = [](AbstractJob& job) {
        fillHistogram(job);
        job.comparison->count = 3;
    };
    const auto nothing = [](AbstractJob&) {};
    const Case cases[] = {
        {"kind 8 with histogram", 8, with(histogram), {6, 5, 3, 4, 1, 2, 0}, 389, true},
        {"kind 8 with histogram and comparison", 8, with(both), {6, 5, 3, 4, 1, 2, 0, 8}, 389, true},
        {"kind 8 without histogram", 8, with(nothing), {}, 389, true},
        {"kind 8 with comparison only", 8, with(comparison), {8}, 389, true},
        {"histogram without width",
         8,
         with([](AbstractJob& job) { job.frequency->buckets = {1}; }),
         {},
         389,
         true},
        {"kind 7: no plots at all", 7, with(both), {}, 389, true},
        {"kind 10 counts samples", 10, with(histogram), {6, 3, 1, 2, 0}, 3, true},
        {"kind 11 plots the runs", 11, with(nothing), {7}, -1, false},
        {"kind 12 with accepting runs",
         12,
         with([](AbstractJob& job) {
             job.simulation->hasPredicate = true;
             job.simulation->accepted = 4;
         }),
         {7},
         389,
         true},
        {"kind 12 without accepting runs",
         12,
         with([](AbstractJob& job) { job.simulation->hasPredicate = true; }),
         {},
         389,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryResult result = check(std::to_string(c.kind) + " Pr", c.fill);
        ASSERT_EQ(result.index(), 1u);
        const auto& stat = std::get<StatisticalResult>(result);
        std::vector<int> kinds;
        for (const PlotRecord& plot : stat.plots) {
            kinds.push_back(plot.kind);
            if (plot.kind <= 6) {
                EXPECT_EQ(plot.alpha, session.options.alpha);
                EXPECT_EQ(plot.epsilon, session.options.epsilon);
                ASSERT_TRUE(plot.frequency);
                EXPECT_EQ(plot.frequency->buckets.size(), 2u);
            }
        }
        EXPECT_EQ(kinds, c.plots);
        EXPECT_EQ(stat.runs, c.runs);
        if (c.estimate) {
            EXPECT_EQ(stat.result, "0.25 \u00b1 0.05 (95% CI)");
            EXPECT_EQ(stat.interval.estimate, 0.25);
        } else {
            EXPECT_EQ(stat.result, "");
            EXPECT_EQ(stat.interval.upper, 1);
        }
    }
}

TEST_F(ModelCheckTest, SimulationAxisTitles) {
    const std::pair<int32_t, std::string> cases[] = {{0, "steps"}, {1, "time"}, {2, ""}, {5, ""}};
    for (const auto& [bound, title] : cases) {
        QueryResult result = check("11 simulate", [bound](AbstractJob& job) {
            job.setStatus(JOB_SATISFIED);
            job.boundKind = bound;
        });
        EXPECT_EQ(std::get<StatisticalResult>(result).plots.at(0).axisTitle, title) << bound;
    }
}

// Answers the n-th progress report with "interrupt".
struct InterruptingListener : progress_listener {
    int reports = 0;
    int interruptAt = 0;
    bool progress(const ProgressReport&) override { return ++reports == interruptAt; }
};

TEST_F(ModelCheckTest, ProgressFramesTheRun) {
    InterruptingListener listener;
    int reportsBeforeRun = -1;
    const auto run = [&](AbstractJob& job) {
        reportsBeforeRun = listener.reports;
        job.setStatus(JOB_SATISFIED);
    };
    check("0 A[] p", run); // no listener: nothing is reported
    EXPECT_EQ(listener.reports, 0);
    session.progressListener = &listener;
    session.options.silenceProgress = true;
    check("0 A[] p", run);
    EXPECT_EQ(reportsBeforeRun, 1);
    EXPECT_EQ(listener.reports, 1);
    session.options.silenceProgress = false;
    check("0 A[] p", run);
    EXPECT_EQ(listener.reports, 3);
}

TEST_F(ModelCheckTest, InterruptedStatisticalQuery) {
    InterruptingListener listener;
    listener.interruptAt = 1; // the report before the search
    session.progressListener = &listener;
    QueryResult result = check("11 simulate", [](AbstractJob& job) {
        job.setStatus(JOB_SATISFIED);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        SimulationJob& simulation = *job.simulation;
        simulation.variables.resize(2);
        simulation.variables[0].runs = {DataSet{{{0, 1}, {1, nan}, {2, 3}}}, DataSet{{{0, nan}}}};
        simulation.variables[1].runs = {DataSet{{{0, nan}}}};
    });
    const auto& stat = std::get<StatisticalResult>(result);
    EXPECT_EQ(stat.status, 5);
    EXPECT_EQ(script.stops, std::vector<std::string>{"Interrupted by the user"});
    const SimulationJob& simulation = *stat.plots.at(0).simulation;
    ASSERT_EQ(simulation.variables.size(), 1u);
    ASSERT_EQ(simulation.variables[0].runs.size(), 1u);
    EXPECT_EQ(simulation.variables[0].runs[0].points.size(), 2u);
    EXPECT_EQ(simulation.variables[0].runs[0].points[1].y, 3);
}

// Once the result is made nothing reads the search's stores: every answered query releases them, and a
// text that made no job ran no search.
TEST_F(ModelCheckTest, AnsweredQueriesReleaseTheirSearch) {
    auto sat = [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); };
    check("0 A[] p", sat);
    EXPECT_EQ(script.searchesReleased, 1);
    check("1 E<> q", sat);
    EXPECT_EQ(script.searchesReleased, 2);
    check("", sat);
    check("error", sat);
    EXPECT_EQ(script.searchesReleased, 2);
}

// The session turns each parsed query into a job and keeps none of the queries it is done with.
TEST_F(ModelCheckTest, QueriesAreNotKeptOnceTheirJobsAreMade) {
    auto sat = [](AbstractJob& job) { job.setStatus(JOB_SATISFIED); };
    for (int k = 0; k < 50; ++k) check("0 A[] p", sat);
    ASSERT_NE(session.propertyBuilder, nullptr);
    EXPECT_TRUE(session.propertyBuilder->getProperties().empty());
    EXPECT_THROW(check("0 A[] p\n1 E<> q", sat), protocol_error);
    EXPECT_TRUE(session.propertyBuilder->getProperties().empty());
}

TEST_F(ModelCheckTest, StartStateGoesToTheJob) {
    SymbolicState* start = session.getModelChecker().getSystem().initialSymbolicState();
    SymbolicState* seen = nullptr;
    script.run = [&](AbstractJob& job) {
        seen = job.getStartState();
        job.setStatus(JOB_SATISFIED);
    };
    session.modelCheck("0 A[] p", PooledState(start));
    EXPECT_EQ(seen, start);
    System& system = session.getModelChecker().getSystem();
    EXPECT_EQ(system.outstandingStates, 0);
    // A text without query makes no job, and a query error stops before the job: the state goes back to
    // the pool all the same.
    session.modelCheck("", PooledState(system.initialSymbolicState()));
    EXPECT_EQ(system.outstandingStates, 0);
    session.modelCheck("error", PooledState(system.initialSymbolicState()));
    EXPECT_EQ(system.outstandingStates, 0);
    EXPECT_THROW(session.modelCheck("0 A[] p\n0 A[] q", PooledState(system.initialSymbolicState())),
                 protocol_error);
    EXPECT_EQ(system.outstandingStates, 0);
}

} // namespace
