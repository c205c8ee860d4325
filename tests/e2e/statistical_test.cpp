// Whole engine sessions with probability queries: replies with their texts and charts, the refusals of
// query parameters and of options out of their ranges (the engine goes on serving), the run log on the
// protocol channel, a fair coin, and hybrid models against the closed forms of their values.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <boost/math/special_functions/beta.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::fixture;
using kavrel::test::replies;
using kavrel::test::requestLine;
using kavrel::test::runProcess;

// A number as the reply writes it.
std::string number(double v) {
    std::ostringstream out;
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(18);
    out << v;
    return out.str();
}

std::string points(const std::vector<std::pair<double, double>>& list) {
    std::string out;
    for (const auto& [x, y] : list)
        out += (out.empty() ? "" : ",") + std::string(R"({"x":)") + number(x) + R"(,"y":)" + number(y) + "}";
    return out;
}

std::string series(const std::string& title, const std::string& type, const std::string& color,
                   const std::vector<std::pair<double, double>>& list) {
    return R"({"title":")" + title + R"(","type":")" + type + R"(","color":")" + color + R"(","points":[)" +
           points(list) + "]}";
}

std::string chart(const std::string& title, const std::string& xlabel, const std::string& ylabel,
                  const std::vector<std::string>& data, const std::string& comments) {
    std::string out =
        R"({"title":")" + title + R"(","xlabel":")" + xlabel + R"(","ylabel":")" + ylabel + R"(","data":[)";
    for (size_t k = 0; k < data.size(); ++k) out += (k == 0 ? "" : ",") + data[k];
    return out + R"(],"comments":")" + comments + "\"}";
}

std::string statistical(const char* status, const std::string& message, const std::string& result,
                        const std::vector<std::string>& plots) {
    std::string out = R"({"res":"ok","info":{"status":")" + std::string(status) + R"(","message":")" +
                      message + R"(","result":")" + result + R"(","stat":true,"plots":[)";
    for (size_t k = 0; k < plots.size(); ++k) out += (k == 0 ? "" : ",") + plots[k];
    return out + R"(],"trace":null}})";
}

// M1: x = 1 from the start, so Pr(<> x == 1) is decided in the initial state of every run, at time 0.
TEST(Statistical, EstimateAndTestOnM1) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
                       requestLine("modelCheck", "Pr[<=10](<> x == 1) >= 0.5") +
                       requestLine("modelCheck", "Pr[<=10](<> x == 1)") + requestLine("setOptions", "-w 5") +
                       requestLine("modelCheck", "Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)") +
                       requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 5u) << result.out;
    EXPECT_EQ(r[1],
              statistical("T", "(74/74 runs) H0: Pr(<> \u2026) >= 0.51\nwith confidence 0.95.\n", "", {}));

    // 72 values of 0: one bucket of width 2^-52 holding all of them. Clopper-Pearson ends at 95%.
    const double w = std::ldexp(1.0, -52);
    const double lo72 = boost::math::ibeta_inv(72.0, 1.0, 0.025);
    const double hi0 = boost::math::ibetac_inv(1.0, 72.0, 0.025);
    const std::string comments =
        "Parameters: \u03b1=0.05, \u03b5=0.05, bucket width=2.2204e-16, bucket count=1\n"
        "Runs: 72 in total, 72 (100%) displayed, 0 (0%) remaining\n"
        "Span of displayed sample: [0, 0]\n"
        "Mean estimate of displayed sample: \u2248 0";
    const std::string label = "run duration in time";
    const std::string bars = "b(0.000000)";
    const auto average = [](double height) {
        return series("average", "pl", "0x00DD00", {{0, 0}, {0, height}});
    };
    const std::string cumulative = series("cumulative", "l", "0x000000", {{0, 0}, {w, 1}});
    const std::vector<std::string> charts = {
        chart("Probability Density Distribution", label, "probability density",
              {series("density", bars, "0x0000FF", {{0, 72 / (72 * w)}}), average(72.0 / 72 / w)}, comments),
        chart("Probability Density Confidence Intervals", label, "probability density",
              {series("upper limit", bars, "0xA0A0FF", {{0, 1 / w}}),
               series("lower limit", bars, "0x0000FF", {{0, lo72 / w}}), average(1 / w)},
              comments),
        chart("Probability Distribution", label, "probability",
              {series("probability", bars, "0x0000FF", {{0, 1}}), average(1)}, comments),
        chart("Probability Confidence Intervals", label, "probability",
              {series("upper limit", bars, "0xA0A0FF", {{0, 1}}),
               series("lower limit", bars, "0x0000FF", {{0, lo72}}), average(1)},
              comments),
        chart("Cumulative Probability Distribution", label, "probability", {cumulative, average(1)},
              comments),
        chart("Cumulative Probability Confidence Intervals", label, "probability",
              {series("upper limit", "k", "0x0000DD", {{0, hi0}, {w, 1}}),
               series("lower limit", "k", "0xDD0000", {{0, 0}, {w, lo72}}), cumulative, average(1)},
              comments),
        chart("Frequency Histogram", label, "count",
              {series("count", bars, "0x0000FF", {{0, 72}}), average(72)}, comments),
    };
    EXPECT_EQ(r[2], statistical("T", "(72/72 runs) Pr(<> \u2026) in [0.950056,1] (95% CI)",
                                "\u2265 0.950056 (95% CI)", charts));

    // Bound 10 in steps of 5: thresholds 5 and 10; the first side holds from time 0 at each of them.
    EXPECT_EQ(r[4],
              statistical("T", "(60 runs) Pr(\u2026)/Pr(\u2026) >= 1.1 with confidence 0.95.\n", "",
                          {chart("Probability Comparison", "time", "comparison",
                                 {series("Probability comparison", "b", "0xA0A0A0", {{0, 1}, {5, 1}})},
                                 "Value 0.0 means less-than is true.\nValue 0.5 means probabilities are "
                                 "indistinguishable.\nValue 1.0 means greater-than is true.\n")}));
    EXPECT_EQ(result.exitStatus, 0);
}

// P reaches Goal after a delay drawn from the exponential rate 1:2.
const char* const exponentialGoal = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock c;</declaration>
<template><name>T</name>
<location id="s"><name>Start</name><label kind="exponentialrate">1:2</label></location>
<location id="g"><name>Goal</name></location><init ref="s"/>
<transition><source ref="s"/><target ref="g"/></transition></template>
<system>P = T(); system P;</system></nta>)";

TEST(Statistical, RefusedParametersLeaveTheEngineServing) {
    // A test's indifference region, its error probabilities or a comparison's thresholds are faults of the
    // one query: it ends with
    // an error result naming the fault, as other invalid query parameters do, and the next query is
    // answered too. A NaN threshold never reaches a query.
    struct Case {
        const char* model;
        std::string options;
        const char* optionsReply;
        const char* query;
        const char* error; // of the query's result
        const char* next;
    };
    const char* const ok = R"({"res":"ok","info":""})";
    const Case cases[] = {
        {exponentialGoal, "", ok, "Pr[<=2](<> P.Goal) >= 0.995", "Invalid theta+delta = 1.005",
         "Pr[<=2](<> P.Goal) >= 0.5"},
        {"smc/m1.xml", "", ok, "Pr[<=10](<> x == 1) >= 0.01", "Invalid theta-delta = 0",
         "Pr[<=10](<> x == 1) >= 0.5"},
        {"smc/m1.xml", "--u0 1.1 --u1 0.9", ok, "Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)",
         "u0 and u1 must respect u0 < u1", "Pr[<=10](<> x == 1) >= 0.5"},
        // Error probabilities summing to 1 or more would decide a test on its first run.
        {exponentialGoal, "--alpha 0.9 --beta 0.9", ok, "Pr[<=2](<> P.Goal) >= 0.9",
         "alpha and beta must respect alpha + beta < 1", "Pr[<=2](<> P.Goal)"},
        {"smc/m1.xml", "--alpha 0.5 --beta 0.5", ok, "Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)",
         "alpha and beta must respect alpha + beta < 1", "Pr[<=10](<> x == 1)"},
        {"smc/m1.xml", "--u0 nan", R"({"#error":"Invalid value nan used for --u0"})",
         "Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)", nullptr, "Pr[<=10](<> x == 1) >= 0.5"},
        {"smc/m1.xml", "--u1 nan", R"({"#error":"Invalid value nan used for --u1"})",
         "Pr[<=10](<> x == 1) >= Pr[<=10](<> x == 0)", nullptr, "Pr[<=10](<> x == 1) >= 0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string model = std::string(c.model).rfind("smc/", 0) == 0 ? fixture(c.model) : c.model;
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", model) + requestLine("setOptions", c.options) +
                           requestLine("modelCheck", c.query) + requestLine("modelCheck", c.next) +
                           requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 4u) << result.out;
        EXPECT_EQ(r[1], c.optionsReply);
        if (c.error != nullptr) {
            EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"status":"E","error":{)", 0), 0u) << r[2];
            EXPECT_NE(r[2].find(std::string(R"("msg":")") + c.error + R"(","ctx":")" + c.query + "\""),
                      std::string::npos)
                << r[2];
        } else {
            // Under the thresholds in force before: the first side always wins, u1 = 1.1.
            EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"status":"T","message":"(60 runs) Pr)", 0), 0u)
                << r[2];
        }
        EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[3];
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// A time bound of 0 on either side of a comparison is refused at that bound, with its text; a simulation
// with an accepting predicate is named by its whole text. The engine goes on serving.
TEST(Statistical, ZeroTimeBoundsAreRefusedOnEitherSide) {
    struct Case {
        const char* query;
        const char* error; // the beginning of the reply
    };
    const Case cases[] = {
        {"Pr[<=0]([] P.L0) >= Pr[<=2]([] P.L0)",
         R"({"res":"error","info":{"path":"","begln":1,"begcol":6,"endln":1,"endcol":7,)"
         "\"msg\":\"Invalid_bound_value: 0\n\""},
        {"Pr[<=2](<> P.L1) >= Pr[<=0]([] P.L0)",
         R"({"res":"error","info":{"path":"","begln":1,"begcol":26,"endln":1,"endcol":27,)"
         "\"msg\":\"Invalid_bound_value: 0\n\""},
        {"simulate [<=0; 5] {x} : 2 : P.L1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto result = runProcess(
            enginePath(), {},
            requestLine("newXMLSystem3", fixture("smc/m1.xml")) + requestLine("modelCheck", c.query) +
                requestLine("modelCheck", "Pr[<=2](<> P.L1) >= 0.1") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 3u) << result.out;
        if (c.error != nullptr) {
            EXPECT_EQ(r[1].substr(0, std::string(c.error).size()), c.error) << r[1];
        } else {
            EXPECT_EQ(r[1].rfind(R"({"res":"error",)", 0), 0u) << r[1];
            EXPECT_NE(r[1].find("\"msg\":\"Invalid_bound_value: simulate[5x <=0]{x} : 2 : P.L1\n\""),
                      std::string::npos)
                << r[1];
        }
        EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[2];
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST(Statistical, OptionsOutsideTheirRangesAreRefused) {
    // Levels and precisions of 0 would run an estimate for ever (its interval stays [0, 1]) and an
    // expected value into the library's quantile error; counts below their least value, or wrapped from
    // a negative word, would be taken as they are. Each is refused with the option's name and the options
    // in force stay: here alpha 0.01, which the next estimate's level shows.
    const std::string refused = R"({"#error":"Invalid value )";
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
            requestLine("setOptions", "--alpha 0.01 --runs-pr-state 7 --silence-progress") +
            requestLine("setOptions", "--alpha 0 --silence-progress") +
            requestLine("modelCheck", "E[<=10; 5](max: x)") +
            requestLine("setOptions", "--alpha -1 --silence-progress") +
            requestLine("setOptions", "--epsilon 0 --silence-progress") +
            requestLine("modelCheck", "Pr[<=10](<> P.L1)") +
            requestLine("setOptions", "--alpha 0 --beta 0 --silence-progress") +
            requestLine("modelCheck", "Pr[<=10](<> P.L1) >= 0.5") +
            requestLine("setOptions", "--good-runs -1") + requestLine("setOptions", "--runs-pr-state 0") +
            requestLine("setOptions", "--alpha 1.5") + requestLine("setOptions", "--beta 1.5") +
            requestLine("setOptions", "--epsilon 1.000001") + requestLine("setOptions", "--upper-delta 2") +
            requestLine("getOptionsInfo", "") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 16u) << result.out;
    EXPECT_EQ(r[1], R"({"res":"ok","info":""})");
    EXPECT_EQ(r[2], refused + R"(0.000000 used for --alpha"})");
    EXPECT_EQ(r[3].rfind(std::string(R"({"res":"ok","info":{"status":"T","message":"(5 runs) E(max) = )") +
                             "\u2248 1\n",
                         0),
              0u)
        << r[3];
    EXPECT_EQ(r[4], refused + R"(-1.000000 used for --alpha"})");
    EXPECT_EQ(r[5], refused + R"(0.000000 used for --epsilon"})");
    // At the level in force, 0.01.
    EXPECT_NE(r[6].find("(99% CI)"), std::string::npos) << r[6];
    EXPECT_EQ(r[7], refused + R"(0.000000 used for --alpha"})");
    EXPECT_EQ(r[8].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[8];
    EXPECT_EQ(r[9], refused + R"(18446744073709551615 used for --good-runs"})");
    EXPECT_EQ(r[10], refused + R"(0 used for --runs-pr-state"})");
    // Past the largest value the dialog declares, 1: refused as well, not clamped to it.
    EXPECT_EQ(r[11], refused + R"(1.500000 used for --alpha"})");
    EXPECT_EQ(r[12], refused + R"(1.500000 used for --beta"})");
    EXPECT_EQ(r[13], refused + R"(1.000001 used for --epsilon"})");
    EXPECT_EQ(r[14], refused + R"(2.000000 used for --upper-delta"})");
    for (const char* kept :
         {"name='--alpha' display='m_option_alpha' type='decimal' rangemin='1e-99' "
          "rangemax='1' default='0.05' value='0.01'",
          "name='--runs-pr-state' display='m_option_good_runs' type='integer' rangemin='1' "
          "rangemax='1000000' default='100' value='7'",
          "name='--good-runs' display='m_option_successful_runs' type='integer' "
          "rangemin='1' rangemax='1000000' default='200' value='200'",
          "name='--beta' display='m_option_beta' type='decimal' rangemin='1e-99' "
          "rangemax='1' default='0.05' value='0.05'",
          "name='--epsilon' display='m_option_epsilon' type='decimal' rangemin='1e-99' "
          "rangemax='1' default='0.05' value='0.05'"}) {
        EXPECT_NE(r[15].find(kept), std::string::npos) << kept;
    }
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Statistical, RunLogOnTheProtocolChannel) {
    const std::string path = testing::TempDir() + "e2e_probability.log";
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
                       requestLine("setOptions", "--probability-log " + path) +
                       requestLine("modelCheck", "Pr[<=10; 5](<> x == 1)") +
                       requestLine("setOptions", "--probability-log " + testing::TempDir()) +
                       requestLine("modelCheck", "Pr[<=10; 5](<> x == 1)") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 5u) << result.out;
    // The log line comes whole, right before the reply of its query; a path that cannot be written gives
    // none.
    const std::string reply = statistical("F", "(5/5 runs) ", "\u2265 0.478176 (95% CI)", {});
    EXPECT_EQ(r[2], "Simulations log: [11111]" + reply);
    EXPECT_NE(result.out.find("\nSimulations log: [11111]\n" + reply + "\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(r[4], reply);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "11111");
    std::remove(path.c_str());
}

TEST(Statistical, FairCoin) {
    // The engine seeds its random engines from the second it started in, so two processes may draw
    // different runs: the interval is checked at a level where missing 1/2 is negligible (the same runs
    // from the same seed are shown in-process, where the seed can be set). Progress reports are off: a
    // slow machine would otherwise ask for an answer in the middle of the query.
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/coin.xml")) +
                       requestLine("setOptions", "--alpha 0.0001 --silence-progress") +
                       requestLine("modelCheck", "Pr[<=10](<> Coin.Heads)") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 3u) << result.out;
    const std::string::size_type open = r[2].find(") in [");
    ASSERT_NE(open, std::string::npos) << r[2];
    double lower = 0, upper = 0;
    ASSERT_EQ(std::sscanf(r[2].c_str() + open, ") in [%lf,%lf]", &lower, &upper), 2) << r[2];
    EXPECT_LE(lower, 0.5);
    EXPECT_GE(upper, 0.5);
    EXPECT_LE(upper - lower, 0.1);
    EXPECT_NE(r[2].find("(99.99% CI)"), std::string::npos) << r[2];
}

// A given seed makes two engine processes draw the same runs, and giving it again starts the draws over.
TEST(Statistical, GivenSeedRepeatsTheRuns) {
    const std::string seeded = requestLine("setOptions", "--seed 7 --silence-progress");
    const std::string estimate = requestLine("modelCheck", "Pr[<=10](<> Coin.Heads)");
    const std::string session = seeded + requestLine("newXMLSystem3", fixture("smc/coin.xml")) + seeded +
                                estimate + seeded + estimate + requestLine("quit", "");
    const auto first = replies(runProcess(enginePath(), {}, session).out);
    const auto second = replies(runProcess(enginePath(), {}, session).out);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[3], first[5]);
}

// Every run of E[#<=0](max: x) takes x in the initial state: five values of 1, one whole-width bucket.
TEST(Statistical, ExpectedValueOnM1) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
                       requestLine("modelCheck", "E[#<=0; 5](max: x)") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 2u) << result.out;
    const double lo5 = boost::math::ibeta_inv(5.0, 1.0, 0.025);
    const double hi0 = boost::math::ibetac_inv(1.0, 5.0, 0.025);
    const std::string comments = "Parameters: \u03b1=0.05, \u03b5=0.05, bucket width=1, bucket count=1\n"
                                 "Runs: 5 in total, 5 (100%) displayed, 0 (0%) remaining\n"
                                 "Displayed sample set: { 1, 1, 1, 1, 1 }\n"
                                 "Mean estimate of displayed sample: \u2248 1";
    const std::string label = "max: x";
    const std::string bars = "b(1.000000)";
    const auto average = [](double height) {
        return series("average", "pl", "0x00DD00", {{1, 0}, {1, height}});
    };
    const std::string cumulative = series("cumulative", "l", "0x000000", {{1, 0}, {2, 1}});
    const std::vector<std::string> charts = {
        chart("Probability Density Distribution", label, "probability density",
              {series("density", bars, "0x0000FF", {{1, 1}}), average(1)}, comments),
        chart("Probability Distribution", label, "probability",
              {series("probability", bars, "0x0000FF", {{1, 1}}), average(1)}, comments),
        chart("Cumulative Probability Distribution", label, "probability", {cumulative, average(1)},
              comments),
        chart("Cumulative Probability Confidence Intervals", label, "probability",
              {series("upper limit", "k", "0x0000DD", {{1, hi0}, {2, 1}}),
               series("lower limit", "k", "0xDD0000", {{1, 0}, {2, lo5}}), cumulative, average(1)},
              comments),
        chart("Frequency Histogram", label, "count",
              {series("count", bars, "0x0000FF", {{1, 5}}), average(5)}, comments),
    };
    EXPECT_EQ(r[1], statistical("T", "(5 runs) E(max) = \u2248 1\n", "\u2248 1", charts));
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Statistical, SimulationsOnM1) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
                       requestLine("modelCheck", "simulate[#<=0; 2]{x}") +
                       requestLine("modelCheck", "simulate[<=10; 2]{x} : 1 : x == 1") +
                       requestLine("modelCheck", "simulate[<=10; 3]{x} : x == 0") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 4u) << result.out;
    // Each run's series has its own colour; only the first carries the expression's name.
    EXPECT_EQ(
        r[1],
        statistical(
            "T", "", "",
            {chart("Simulations (2)", "steps", "value",
                   {series("x", "l", "0xff0000", {{0, 1}}), series("", "l", "0xff2d2d", {{0, 1}})}, "")}));
    EXPECT_EQ(r[2],
              statistical(
                  "T", "Tried 1 runs in total and found 1 accepting runs.", "\u2265 0.025 (95% CI)",
                  {chart("Simulations (1)", "time", "value", {series("x", "l", "0xff0000", {{0, 1}})}, "")}));
    // No accepting run: the interval and no chart.
    EXPECT_EQ(r[3], statistical("F", "Tried 3 runs in total and found 0 accepting runs.",
                                "\u2264 0.707598 (95% CI)", {}));
    EXPECT_EQ(result.exitStatus, 0);
}

// The runs of a clock-bounded simulation end at the bound, here a clock of the model.
TEST(Statistical, SimulationBoundedByAClock) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("smc/counter.xml")) +
                       requestLine("modelCheck", "simulate[t<=2; 1]{a}") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 2u) << result.out;
    // The step at t = 2 is drawn as a jump and folded into the bound's last 2e-6.
    EXPECT_EQ(
        r[1],
        statistical(
            "T", "", "",
            {chart("Simulations (1)", "t", "value",
                   {series("a", "l", "0xff0000", {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2 + 2e-6, 2}})}, "")}));
    EXPECT_EQ(result.exitStatus, 0);
}

// x == 1 holds from the start: every run is decided at its first observation.
TEST(Statistical, MitlProbabilityOnM1) {
    const auto result = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", fixture("smc/m1.xml")) +
                                       requestLine("modelCheck", "Pr (x == 1 && true U[0,3] x == 1)") +
                                       requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 2u) << result.out;
    const std::string head =
        R"({"res":"ok","info":{"status":"T","message":"(72/72 runs) Pr(MITL) in [0.950056,1] )"
        "(95% CI).\n\",\"result\":\"\u2265 0.950056 (95% CI)\",\"stat\":true,\"plots\":[{\"title\":"
        "\"Probability Density Distribution\",\"xlabel\":\"run duration in time\"";
    EXPECT_EQ(r[1].substr(0, head.size()), head);
    EXPECT_EQ(result.exitStatus, 0);
}

// A million runs are stopped by the interrupt that answers a progress report; the runs finished by then
// make the estimate, and the run cut short is not one of them. The report after the query is answered too.
// An interrupt that answers the report before the runs start stops them all.
TEST(Statistical, ExpectedValueInterrupted) {
    const auto result = runProcess(
        enginePath(), {},
        requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", fixture("smc/counter.xml")) +
            requestLine("modelCheck", "E[#<=10; 1000000](max: a)") + requestLine("continue", "") +
            requestLine("interrupt", "") + requestLine("continue", "") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 6u) << result.out;
    EXPECT_EQ(r[2].rfind(R"({"res":"prog",)", 0), 0u) << r[2];
    EXPECT_EQ(r[3].rfind(R"({"res":"prog",)", 0), 0u) << r[3];
    EXPECT_EQ(r[5].rfind(R"({"res":"ok","info":{"status":"I","message":"()", 0), 0u) << r[5];
    EXPECT_NE(r[5].find(" runs) E(max) = \u2248 10\n\",\"result\":\"\u2248 10\",\"stat\":true,\"plots\":[],"),
              std::string::npos)
        << r[5];
    EXPECT_EQ(result.exitStatus, 0);
    // Interrupted at the report before the runs start: none is made.
    const auto first = runProcess(
        enginePath(), {},
        requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", fixture("smc/counter.xml")) +
            requestLine("modelCheck", "E[#<=10; 1000000](max: a)") + requestLine("interrupt", "") +
            requestLine("continue", "") + requestLine("getVersion", "") + requestLine("quit", ""));
    const auto f = replies(first.out);
    ASSERT_EQ(f.size(), 6u) << first.out;
    EXPECT_EQ(f[2].rfind(R"({"res":"prog",)", 0), 0u) << f[2];
    EXPECT_EQ(f[3].rfind(R"({"res":"prog",)", 0), 0u) << f[3];
    EXPECT_EQ(f[4].rfind(R"({"res":"ok","info":{"status":"I","message":"(0 runs) E(max) = )", 0), 0u) << f[4];
    EXPECT_EQ(f[5].rfind(R"({"res":"ok","info":)", 0), 0u) << f[5];
    EXPECT_EQ(first.exitStatus, 0);
}

// One process in one location whose invariant gives the rates; `declaration` holds the clocks.
std::string ratesModel(const std::string& declaration, const std::string& rates) {
    return R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>)" + declaration +
           R"(</declaration><template><name>P</name><location id="a"><name>A</name><label kind="invariant">)" +
           rates + R"(</label></location><init ref="a"/></template><system>system P;</system></nta>)";
}

// The number after "\u2248 " in a reply's result: all runs gave this value.
double sameInEveryRun(const std::string& reply) {
    const std::string mark = "\"result\":\"\u2248 ";
    const size_t at = reply.find(mark);
    EXPECT_NE(at, std::string::npos) << reply;
    return at == std::string::npos ? std::nan("") : std::stod(reply.substr(at + mark.size()));
}

// Hybrid values integrated through whole queries: y' = -y from 1 against e^-t at the default and at tight
// tolerances, every run alike; the oscillator y' = v, v' = -y against cos 10; and a solution that leaves the
// doubles, whose error names it, after which the engine goes on serving.
TEST(Statistical, IntegratedValuesOfHybridModels) {
    const std::string decay = ratesModel("clock y = 1.0;", "y' == -y");
    const std::string oscillator = ratesModel("clock y = 1.0; clock v = 0.0;", "y' == v &amp;&amp; v' == -y");
    const std::string blowUp = ratesModel("clock y = 1.0;", "y' == y * y");
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", decay) + requestLine("modelCheck", "E[<=1; 20](min: y)") +
            requestLine("modelCheck", "E[<=2; 20](min: y)") +
            requestLine("setOptions", "--truncation-error 1e-5 --truncation-time-error 1e-5") +
            requestLine("modelCheck", "E[<=1; 20](min: y)") +
            requestLine("modelCheck", "E[<=2; 20](min: y)") + requestLine("newXMLSystem3", oscillator) +
            requestLine("setOptions", "") + requestLine("modelCheck", "simulate[<=10; 1]{y}") +
            requestLine("newXMLSystem3", blowUp) + requestLine("modelCheck", "E[<=5; 3](max: y)") +
            requestLine("getVersion", "") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 12u) << result.out;
    EXPECT_NEAR(sameInEveryRun(r[1]), std::exp(-1.0), 0.01 * std::exp(-1.0));
    EXPECT_NEAR(sameInEveryRun(r[2]), std::exp(-2.0), 0.015 * std::exp(-2.0));
    EXPECT_NEAR(sameInEveryRun(r[4]), std::exp(-1.0), 0.001 * std::exp(-1.0));
    EXPECT_NEAR(sameInEveryRun(r[5]), std::exp(-2.0), 0.001 * std::exp(-2.0));
    // The last point of the run's series is at time 10.
    const size_t last = r[8].rfind(R"({"x":)");
    ASSERT_NE(last, std::string::npos) << r[8];
    EXPECT_EQ(std::stod(r[8].substr(last + 5)), 10) << r[8];
    EXPECT_NEAR(std::stod(r[8].substr(r[8].find(R"("y":)", last) + 4)), std::cos(10.0), 0.05) << r[8];
    EXPECT_EQ(r[10].rfind(R"({"res":"ok","info":{"status":"E","error":)", 0), 0u) << r[10];
    EXPECT_NE(r[10].find("\"msg\":\"Try decreasing the discretization step in Options->Statistical "
                         "Parameters:\nArithmetic error while integrating y\""),
              std::string::npos)
        << r[10];
    EXPECT_EQ(r[11].rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u) << r[11];
    EXPECT_EQ(result.exitStatus, 0);
}

// The estimate in a reply's result, whether all runs gave it ("\u2248 v") or it has an interval ("v \u00b1 w").
double estimateOf(const std::string& reply) {
    const std::string mark = "\"result\":\"";
    const size_t at = reply.find(mark);
    EXPECT_NE(at, std::string::npos) << reply;
    if (at == std::string::npos) return std::nan("");
    const std::string value = reply.substr(at + mark.size());
    const std::string same = "\u2248 ";
    return std::stod(value.rfind(same, 0) == 0 ? value.substr(same.size()) : value);
}

// The message of a reply.
std::string messageOf(const std::string& reply) {
    const std::string mark = "\"message\":\"";
    const size_t at = reply.find(mark);
    if (at == std::string::npos) return reply;
    return reply.substr(at + mark.size(), reply.find('"', at + mark.size()) - at - mark.size());
}

// What happens between the ends of integration steps, against the closed forms: urgent edges guarded by
// integrated values fire where the guards turn on (logistic growth at ln 9, a thermostat first switching at
// ln 2 and staying within [18, 25], a slow decay at 1000 ln 2), an invariant on an integrated value is met
// instead of overshot, the extremes between step ends are seen (cos t least at pi; the pair x' = -2x + y,
// y' = x - 2y from (1, 0) has y = (e^-t - e^-3t) / 2, largest at ln 3 / 2), and fast decays never turn
// negative (y' = -100 y never meets y < 0; y' = -10 y at 1 is e^-10).
TEST(Statistical, HybridRunsBetweenStepEnds) {
    const std::string oscillator = ratesModel("clock y = 1.0; clock v = 0.0;", "y' == v &amp;&amp; v' == -y");
    const std::string pair =
        ratesModel("clock x = 1.0; clock y = 0.0;", "x' == -2 * x + y &amp;&amp; y' == x - 2 * y");
    const std::string fastDecay = ratesModel("clock y = 1.0;", "y' == -10 * y");
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("smc/logistic.xml")) +
            requestLine("modelCheck", "Pr[<=3](<> P.Done)") +
            requestLine("modelCheck", "E[<=3; 3](max: at)") +
            requestLine("newXMLSystem3", fixture("smc/logistic_invariant.xml")) +
            requestLine("modelCheck", "Pr[<=3](<> P.Done)") +
            requestLine("modelCheck", "E[<=3; 3](max: at)") +
            requestLine("newXMLSystem3", fixture("smc/thermostat.xml")) +
            requestLine("modelCheck", "E[<=10; 3](max: firstOff)") +
            requestLine("modelCheck", "E[<=20; 3](max: T)") +
            requestLine("modelCheck", "E[<=20; 3](min: T)") + requestLine("newXMLSystem3", oscillator) +
            requestLine("modelCheck", "E[<=4; 3](min: y)") + requestLine("newXMLSystem3", pair) +
            requestLine("modelCheck", "E[<=3; 3](max: y)") +
            requestLine("newXMLSystem3", fixture("smc/stiff_decay.xml")) +
            requestLine("modelCheck", "Pr[<=1](<> P.Done)") + requestLine("newXMLSystem3", fastDecay) +
            requestLine("modelCheck", "E[<=1; 3](min: y)") +
            requestLine("setOptions", "--truncation-error 1e-5 --truncation-time-error 1e-5") +
            requestLine("newXMLSystem3", fixture("smc/slow_decay.xml")) +
            requestLine("modelCheck", "Pr[<=694](<> P.Done)") +
            requestLine("modelCheck", "E[<=694; 3](max: at)") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 22u) << result.out;
    const std::string always = "(72/72 runs) Pr(<> \u2026) in [0.950056,1] (95% CI)";
    const std::string never = "(0/72 runs) Pr(<> \u2026) in [0,0.0499441] (95% CI)";
    EXPECT_EQ(messageOf(r[1]), always);
    EXPECT_NEAR(estimateOf(r[2]), std::log(9.0), 1e-3);
    EXPECT_EQ(messageOf(r[4]), always);
    EXPECT_NEAR(estimateOf(r[5]), std::log(9.0), 1e-3);
    EXPECT_NEAR(estimateOf(r[7]), std::log(2.0), 0.01);
    EXPECT_NEAR(estimateOf(r[8]), 25, 0.05);
    EXPECT_NEAR(estimateOf(r[9]), 18, 0.05);
    EXPECT_NEAR(estimateOf(r[11]), -1, 0.005);
    EXPECT_NEAR(estimateOf(r[13]), 1 / (3 * std::sqrt(3.0)), 0.01 / (3 * std::sqrt(3.0)));
    EXPECT_EQ(messageOf(r[15]), never);
    EXPECT_NEAR(estimateOf(r[17]), std::exp(-10.0), 0.2 * std::exp(-10.0));
    EXPECT_EQ(messageOf(r[20]), always);
    EXPECT_NEAR(estimateOf(r[21]), 1000 * std::log(2.0), 1e-3);
    EXPECT_EQ(result.exitStatus, 0);
}

// Randomized exploration on M1, whose process moves to L1 once within 5 time units and then stays: the
// first run finds L1 in one step; x never becomes 2, so that query times out; other query kinds are refused.
TEST(Statistical, RandomizedExplorationOnM1) {
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("smc/m1.xml")) + requestLine("setOptions", "--exploration 1") +
            requestLine("modelCheck", "E<> P.L1") + requestLine("modelCheck", "A[] P.L0") +
            requestLine("setOptions", "--exploration 1 --rtimeout 1") +
            requestLine("modelCheck", "E<> P.L1") +
            requestLine("setOptions", "--exploration 1 --rtimeout 1") +
            requestLine("modelCheck", "E<> x == 2") + requestLine("modelCheck", "Pr[<=10](<> x == 1)") +
            requestLine("setOptions", "--exploration 1 --diagnostic 0") +
            requestLine("modelCheck", "E<> P.L1") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 11u) << result.out;
    const std::string found =
        "Found with probability distribution: LB/UB: 40/60 and curr. depth/max depth: 1/16";
    EXPECT_EQ(r[2], statistical("T", found, "LB/UB: 40/60 (depth: 1)", {}));
    EXPECT_EQ(r[3], statistical("F", found, "LB/UB: 40/60 (depth: 1)", {}));
    EXPECT_EQ(r[5], statistical("T", found, "LB/UB: 40/60 (depth: 1)", {}));
    EXPECT_EQ(r[7], statistical("N", "Timeout reached before any results were produced", "Timed out", {}));
    EXPECT_EQ(r[8].rfind(R"({"res":"ok","info":{"status":"E","error":)", 0), 0u) << r[8];
    EXPECT_NE(r[8].find("Randomized exploration is supported only for A[] and E<> queries."),
              std::string::npos)
        << r[8];
    // The run that found L1 as the reply's trace: from the initial state, one step into L1.
    EXPECT_EQ(r[10].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[10];
    EXPECT_EQ(r[10].find(R"("trace":null)"), std::string::npos) << r[10];
    EXPECT_EQ(result.exitStatus, 0);
}

// Meta variables keep their values outside the states: every run starts them at the values the model
// declares, globally or in a template, also after a run before has changed them (the edge at 1 adds 1).
TEST(Statistical, MetaVariablesStartEveryRunAtTheirInitialValues) {
    struct meta_case_t {
        std::string global; // declarations of the model
        std::string local;  // declarations of P
        std::string name;   // the meta variable v as a query names it
        std::string initial;
        std::string plusOne;
        std::string plusTwo;
    };
    const std::vector<meta_case_t> cases = {
        {"meta double v = 1.5;", "", "v", "1.5", "2.5", "3.5"},
        {"meta int v = 3;", "", "v", "3", "4", "5"},
        {"", "meta double v = 0.75;", "p.v", "0.75", "1.75", "2.75"},
        {"", "meta int v = -4;", "p.v", "-4", "-3", "-2"},
    };
    for (const meta_case_t& c : cases) {
        SCOPED_TRACE(c.global + c.local);
        const std::string xml = "<nta><declaration>clock x; " + c.global +
                                "</declaration><template><name>P</name><declaration>" + c.local +
                                "</declaration><location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= "
                                "1</label></location><location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
                                "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= "
                                "1</label><label kind=\"assignment\">v = v + 1</label></transition></template>"
                                "<system>p = P(); system p;</system></nta>";
        const auto r = kavrel::test::textSession(xml, {{"modelCheck", "E[<=2; 5](max: " + c.name + ")"},
                                                       {"modelCheck", "Pr[<=2](<> " + c.name + " == " + c.initial + ")"},
                                                       {"modelCheck", "Pr[<=2](<> " + c.name + " == " + c.plusTwo + ")"}});
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(messageOf(r[1]), "(5 runs) E(max) = \u2248 " + c.plusOne + "\n");
        EXPECT_EQ(messageOf(r[2]), "(72/72 runs) Pr(<> \u2026) in [0.950056,1] (95% CI)");
        EXPECT_EQ(messageOf(r[3]), "(0/72 runs) Pr(<> \u2026) in [0,0.0499441] (95% CI)");
    }
}

} // namespace
