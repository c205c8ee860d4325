// Probability queries whose predicate mixes clock constraints with integers and locations: a run reaches the
// predicate only where the whole predicate holds, whatever the order of its parts, against the predicate's
// truth along the one run of deterministic models, known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/simulate/simulate_fixture.h"
#include "tests/smc/smc_fixture.h"

namespace {

using namespace smctest;
using simtest::L;
using simtest::nta;
using simtest::T;
using simtest::templ;

struct Expected {
    const char* query;
    int32_t status;
    uint64_t successes; // of 72 runs; ignored for a hypothesis test
};

void checkAll(Loaded& model, const std::vector<Expected>& cases) {
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = model.check(c.query, 3, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->status, c.status);
        const bool hypothesis = std::string(c.query).find(") >= ") != std::string::npos;
        if (!hypothesis) {
            EXPECT_EQ(job->runCount, 72u);
            EXPECT_EQ(job->successCount, c.successes);
        }
    }
}

// The query from `seed`: 72 runs, every one successful when `truth`, none otherwise.
void expectAllOrNone(Loaded& model, const std::string& query, bool truth, uint32_t seed) {
    SCOPED_TRACE(query);
    std::string error;
    const auto job = model.check(query, seed, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(job->runCount, 72u);
    EXPECT_EQ(job->successCount, truth ? 72u : 0u);
}

// A filtered simulation from `seed`: both runs accept when `truth`, none otherwise.
void expectFilter(Loaded& model, const std::string& query, bool truth, uint32_t seed) {
    SCOPED_TRACE(query);
    std::string error;
    const auto job = model.check(query, seed, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(job->simulation->runsDone, 2u);
    EXPECT_EQ(job->simulation->accepted, truth ? 2u : 0u);
}

// k is never 1 and x never both at least 1 and at most 0.5: the clock constraints' window alone used to end
// every run as reaching the predicate when they came first, and no run when the integer test did.
TEST(StopPredicates, AWindowOfTheClocksAloneIsNotReached) {
    Loaded idle(nta("clock x; int k = 0;", {templ("P", {{"A"}}, {})}, "system P;"));
    checkAll(idle, {
                       {"Pr[<=2](<> x >= 1 && k == 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> k == 1 && x >= 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> x >= 1 && x <= 0.5)", JOB_SATISFIED, 0},
                       {"Pr[<=2](<> x <= 0.5 && x >= 1)", JOB_SATISFIED, 0},
                       {"Pr[<=2]([] !(x >= 1 && k == 1))", JOB_SATISFIED, 72},
                       {"Pr[<=2]([] !(k == 1 && x >= 1))", JOB_SATISFIED, 72},
                       {"Pr[<=2](<> x >= 1 && k == 1) >= 0.5", JOB_UNSATISFIED, 0},
                       {"Pr[<=2](<> k == 1 && x >= 1) >= 0.5", JOB_UNSATISFIED, 0},
                       // The clock constraints alone are reached, after 1.
                       {"Pr[<=2](<> x >= 1 && k == 0)", JOB_SATISFIED, 72},
                       {"Pr[<=2](<> k == 0 && x >= 1)", JOB_SATISFIED, 72},
                   });
    // y = e^-t is at most 0.5 only after ln 2, when t is no longer 0.
    Loaded decay(nta("clock y = 1.0; clock t;", {templ("P", {{"A", "y' == -y"}}, {})}, "system P;"));
    checkAll(decay, {
                        {"Pr[<=2](<> y <= 0.5 && t <= 0)", JOB_SATISFIED, 0},
                        {"Pr[<=2](<> t <= 0 && y <= 0.5)", JOB_SATISFIED, 0},
                        {"Pr[<=2](<> y <= 0.5 && t >= 0.5)", JOB_SATISFIED, 72},
                    });
}

// Every run of the fixture is in A with x = 1 at time 1: a predicate that holds at that instant only is met
// there, whatever the order of its parts, and its negation under [] fails in every run.
TEST(StopPredicates, APredicateOfOneInstantIsMet) {
    Loaded model("smc/point_window.xml");
    checkAll(model, {
                        {"Pr[<=10](<> x == 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x >= 1 && x <= 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x <= 1 && x >= 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> P.A && x == 1)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x == 1 && P.A)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> x == 1.3)", JOB_SATISFIED, 72},
                        {"Pr[<=10](<> !(x < 2.7 || x > 2.7))", JOB_SATISFIED, 72},
                        {"Pr[<=10]([] x != 1)", JOB_SATISFIED, 0},
                        {"Pr[<=10]([] !(x == 1 && P.A))", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x == 1) >= 0.5", JOB_SATISFIED, 0},
                        {"Pr[<=10]([] x != 1) >= 0.5", JOB_UNSATISFIED, 0},
                        // A point where the rest of the predicate fails is no more reached than before.
                        {"Pr[<=10](<> x == 1 && P.B)", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x == 1 && x > 1)", JOB_SATISFIED, 0},
                        {"Pr[<=10](<> x >= 1.5 && x <= 1.2)", JOB_SATISFIED, 0},
                    });
    // The run ends at the instant itself.
    std::string error;
    const auto job = model.check("Pr[<=10](<> x == 1.3)", 3, &error);
    ASSERT_EQ(job->frequency->values.size(), 72u);
    for (const double end : job->frequency->values) EXPECT_NEAR(end, 1.3, 1e-9);
}

// Nothing leaves A and nothing bounds its delay: the first delay has no end, and a step bound no transition
// to count. The predicate holds at some instant of that delay or at none; the values it leaves behind (x
// infinite, the stopped y undefined) are no instant of the run.
TEST(StopPredicates, AStepBoundWhoseLastDelayHasNoEnd) {
    Loaded idle(nta("clock x, y;", {templ("P", {{"A", "y' == 0"}}, {})}, "system P;"));
    checkAll(idle, {
                       {"Pr[#<=1](<> x == -1)", JOB_SATISFIED, 0},
                       {"Pr[#<=1](<> x <= 1 && x >= 2)", JOB_SATISFIED, 0},
                       {"Pr[#<=1]([] x != -1)", JOB_SATISFIED, 72},
                       {"Pr[#<=1](<> x == -1) >= 0.5", JOB_UNSATISFIED, 0},
                       {"Pr[#<=1](<> x < 0)", JOB_SATISFIED, 0},
                       {"Pr[#<=1](<> x > 3)", JOB_SATISFIED, 72},
                       {"Pr[#<=1](<> x == 2.5)", JOB_SATISFIED, 72},
                       {"Pr[#<=3]([] y == 0)", JOB_SATISFIED, 72},
                       {"Pr[#<=3]([] x - y >= 0)", JOB_SATISFIED, 72},
                       {"Pr[#<=3](<> x - y == -1)", JOB_SATISFIED, 0},
                       {"Pr[#<=3](<> y > 0 || x < 0)", JOB_SATISFIED, 0},
                   });
}

// A difference that a reset leaves on its bound stays there while both clocks run: no instant of B has it
// below or above the bound, however the two values round as they grow.
TEST(StopPredicates, ADifferenceOnItsBoundStaysOnIt) {
    Loaded model("smc/difference_on_bound.xml");
    checkAll(model, {
                        {"Pr[<=3](<> P.B && x - y < 2)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && x - y > 2)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && x - y < 2 && y > 0.25)", JOB_SATISFIED, 0},
                        {"Pr[<=3](<> P.B && y - x > -2)", JOB_SATISFIED, 0},
                        {"Pr[<=3]([] (P.B imply x - y == 2))", JOB_SATISFIED, 72},
                        {"Pr[<=3]([] (P.B imply x - y >= 2))", JOB_SATISFIED, 72},
                        {"Pr[<=3](<> P.B && x - y == 2 && y >= 0.5)", JOB_SATISFIED, 72},
                    });
}

// A clock stopped (or a difference of two clocks at one rate) at a decimal value that a sum of delays reaches
// is a rounding off that value: w = 1.6 - 0.4 is 1.2000000000000002, x - s = 1.3 - 0.7 is 0.6000000000000001.
// There the predicate must judge it as the guard out of that location does (w <= c fires): on c, so that >,
// < and != never hold and == always does; a constant truly off the value (by 1e-6) keeps the plain answers.
// Each row builds L0 (x <= a) -> L1 (x <= b) -> L2 (x <= b + 0.4) -> L3, with the row's rates and the guard
// `held <= c` into L3 (for a clock alone); in L2 `held` is the exact decimal c, worked out in integers.
TEST(StopPredicates, AValueFrozenAtADecimalSumOfDelays) {
    struct Row {
        const char* name;
        int a, b;                        // hundredths
        const char* rates[3];            // the invariant parts of L0, L1, L2 beside the bound on x
        const char* held;                // the value frozen in L2: w, or x - w
        int scale;                       // c in hundredths is scale * (b - a)
    };
    const std::vector<Row> rows = {
        {"a stopwatch stopped at 1.2", 40, 160, {"w' == 0", "", "w' == 0"}, "w", 1},
        {"a stopwatch stopped at 0.2", 10, 30, {"w' == 0", "", "w' == 0"}, "w", 1},
        {"a stopwatch stopped at 0.9", 30, 120, {"w' == 0", "", "w' == 0"}, "w", 1},
        {"a stopwatch stopped at 0.6", 70, 130, {"w' == 0", "", "w' == 0"}, "w", 1},
        {"a stopwatch at rate 2, then stopped at 2.4", 40, 160, {"w' == 0", "w' == 2", "w' == 0"}, "w", 2},
        {"a stopwatch at rate 2, then stopped at 0.6", 70, 100, {"w' == 0", "w' == 2", "w' == 0"}, "w", 2},
        // The guard on the difference fires there too (it used to time-lock at x = 1.7, w = 1.0999999999999999).
        {"a difference frozen at 0.6 by a stopwatch", 70, 130, {"", "w' == 0", ""}, "x - w", 1},
        {"a difference frozen at 1.2 by a stopwatch", 40, 160, {"", "w' == 0", ""}, "x - w", 1},
        {"a difference frozen at 0.2 by a stopwatch", 10, 30, {"", "w' == 0", ""}, "x - w", 1},
        {"a difference frozen at 0.9 by a stopwatch", 30, 120, {"", "w' == 0", ""}, "x - w", 1},
        {"a difference frozen at 1.7 by a stopwatch", 20, 190, {"", "w' == 0", ""}, "x - w", 1},
        // Right before as well: the sums land on the decimals.
        {"a stopwatch stopped at 1", 50, 150, {"w' == 0", "", "w' == 0"}, "w", 1},
    };
    auto decimal = [](long hundredths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(hundredths) / 100.0);
        return std::string(text);
    };
    auto join = [](const std::string& rate, const std::string& bound) {
        return rate.empty() ? bound : bound + " && " + rate;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long c = static_cast<long>(row.scale) * (row.b - row.a);
        const std::string held = row.held;
        const std::string b = decimal(row.b);
        const std::string end = decimal(row.b + 40);
        Loaded model(nta("clock x, w;",
                         {templ("P",
                                {{"L0", join(row.rates[0], "x <= " + decimal(row.a))},
                                 {"L1", join(row.rates[1], "x <= " + b)},
                                 {"L2", join(row.rates[2], "x <= " + end)},
                                 {"L3"}},
                                {{"L0", "L1", "x >= " + decimal(row.a)},
                                 {"L1", "L2", "x >= " + b},
                                 {"L2", "L3",
                                  "x >= " + end + " && " + held + " <= " + decimal(c)}})},
                         "system P;"));
        // The written forms of a bound on `held` (w alone or x - w) against k: each says held > k, held < k,
        // held != k or held == k.
        struct Form {
            std::string text;
            int sign; // +1: held > k, -1: held < k, 2: held != k, 0: held == k
        };
        auto forms = [&](const std::string& k) {
            std::vector<Form> out = {{held + " > " + k, 1},  {k + " < " + held, 1},  {held + " < " + k, -1},
                                     {k + " > " + held, -1}, {held + " != " + k, 2}, {held + " == " + k, 0}};
            if (held == "x - w") {
                out.push_back({"w - x < -" + k, 1});
                out.push_back({"w < x - " + k, 1});
                out.push_back({"-" + k + " > w - x", 1});
                out.push_back({"w - x > -" + k, -1});
                out.push_back({"w - x != -" + k, 2});
                out.push_back({"w - x == -" + k, 0});
            }
            return out;
        };
        // k is the value itself, or 1e-6 off it either way, where the plain comparison is right.
        const struct {
            std::string k;
            int where; // the sign of held - k
        } constants[] = {{decimal(c), 0}, {decimal(c) + "0001", -1}, {decimal(c - 1) + "9999", 1}};
        for (const auto& constant : constants)
            for (const Form& f : forms(constant.k)) {
                const bool truth = f.sign == 2 ? constant.where != 0 : f.sign == constant.where;
                expectAllOrNone(model, "Pr[<=3](<> P.L2 && " + f.text + ")", truth, 3);
                expectAllOrNone(model, "Pr[<=3]([] (P.L2 imply " + f.text + "))", truth, 3);
                expectAllOrNone(model, "Pr(<>[0,3] P.L2 && " + f.text + ")", truth, 3);
            }
        // The guard into L3 holds on the same value, under every seed.
        for (const uint32_t seed : {1, 3, 5})
            expectAllOrNone(model, "Pr[<=3](<> P.L3)", true, seed);
        std::string error;
        const auto test = model.check("Pr[<=3](<> P.L2 && " + held + " > " + decimal(c) + ") >= 0.5", 3, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(test->status, JOB_UNSATISFIED);
    }
}

// A difference of x and w frozen at a decimal by any rates: L0 -> L1 -> L2 -> L3 end at decimal times of g, each
// stretch gives x and w rates from {0, 1, 2}, the last one equal rates. The guard into L3 on the frozen
// x - w at its exact value (worked out in hundredths) holds as the run's predicate takes it, also where one of
// the two clocks never ran and the other carries all the rounding of the sums of delays (the first three runs
// time-locked there: x - w <= -2.23 at x = 1.27, w = 3.4999999999999996, and x - w == 26.6 where w sat at 0
// on entering L2; the fourth fires at x = 0); a bound 1e-6 off the value keeps the plain answer. Drawn runs
// follow.
TEST(StopPredicates, ADifferenceFrozenByAnyRatesAtADecimal) {
    struct Run {
        long ends[3];  // hundredths of g
        int rates[3][2]; // x's and w's rate in each stretch
    };
    std::vector<Run> runs = {
        {{7, 115, 242}, {{0, 1}, {0, 2}, {1, 1}}},
        {{1048, 1352, 1719}, {{0, 0}, {0, 1}, {1, 1}}},
        {{520, 1590, 2350}, {{1, 0}, {2, 0}, {2, 2}}},
        // x still at 0 when the edge fires, where the state's own test judges the guard.
        {{1048, 1352, 1719}, {{0, 0}, {0, 1}, {0, 0}}},
    };
    std::mt19937 draw(110);
    std::uniform_int_distribution<long> time(1, 30000);
    std::uniform_int_distribution<int> rate(0, 2);
    for (int k = 0; k < 24; ++k) {
        Run run{};
        for (long& end : run.ends) end = time(draw);
        std::sort(std::begin(run.ends), std::end(run.ends));
        if (run.ends[0] == run.ends[1] || run.ends[1] == run.ends[2]) continue;
        for (int s = 0; s < 2; ++s) run.rates[s][0] = rate(draw), run.rates[s][1] = rate(draw);
        run.rates[2][0] = run.rates[2][1] = rate(draw);
        runs.push_back(run);
    }
    auto decimal = [](long hundredths) {
        char text[40];
        std::snprintf(text, sizeof text, "%s%ld.%02ld", hundredths < 0 ? "-" : "", std::labs(hundredths) / 100,
                      std::labs(hundredths) % 100);
        return std::string(text);
    };
    // A negative constant in parentheses, as a model writes it; `plus` adds or subtracts it.
    auto constant = [&](long hundredths) {
        return hundredths < 0 ? "(" + decimal(hundredths) + ")" : decimal(hundredths);
    };
    auto plus = [&](long hundredths) {
        return (hundredths < 0 ? " - " : " + ") + decimal(std::labs(hundredths));
    };
    auto stretch = [](const char* clock, int r) {
        return r == 1 ? std::string() : " && " + std::string(clock) + "' == " + std::to_string(r);
    };
    for (const Run& run : runs) {
        long held = 0; // x - w at the end, in hundredths
        long start = 0;
        for (int s = 0; s < 3; ++s) {
            held += (run.rates[s][0] - run.rates[s][1]) * (run.ends[s] - start);
            start = run.ends[s];
        }
        auto model = [&](const std::string& guard, bool fallback) {
            std::vector<L> locations;
            const std::string names[] = {"L0", "L1", "L2"};
            for (int s = 0; s < 3; ++s)
                locations.push_back({names[s], "g <= " + decimal(run.ends[s]) + stretch("x", run.rates[s][0]) +
                                                   stretch("w", run.rates[s][1])});
            locations.push_back({"L3"});
            locations.push_back({"L4"});
            std::vector<T> edges = {{"L0", "L1", "g >= " + decimal(run.ends[0])},
                                    {"L1", "L2", decimal(run.ends[1]) + " <= g"},
                                    {"L2", "L3", "g >= " + decimal(run.ends[2]) + " && " + guard}};
            // Where the guard never holds, the run leaves by the other edge instead of time-locking.
            if (fallback) edges.push_back({"L2", "L4", "g >= " + decimal(run.ends[2])});
            return nta("clock x, w, g;", {templ("P", locations, edges)}, "system P;");
        };
        const std::string query = "Pr[<=" + std::to_string(run.ends[2] / 100 + 2) + "](<> P.L3)";
        const std::string c = constant(held);
        const std::string minusC = constant(-held);
        const std::string on[] = {"x - w <= " + c,       "x - w >= " + c,     "x - w == " + c,
                                  "x <= w" + plus(held), "x >= w" + plus(held), "x == w" + plus(held),
                                  "w - x >= " + minusC,  "w - x <= " + minusC, "w - x == " + minusC,
                                  "w" + plus(held) + " >= x"};
        for (const std::string& guard : on) {
            SCOPED_TRACE(model(guard, false));
            Loaded loaded(model(guard, false));
            expectAllOrNone(loaded, query, true, 5);
        }
        const std::string off[] = {"x - w <= " + decimal(held) + (held < 0 ? "0001" : "") + " - 0.000001",
                                   "x - w >= " + c + " + 0.000001", "w - x == " + minusC + " + 0.000001"};
        for (const std::string& guard : off) {
            SCOPED_TRACE(model(guard, true));
            Loaded loaded(model(guard, true));
            expectAllOrNone(loaded, query, false, 5);
        }
    }
}

// A sum or a multiple of clocks moves linearly between two steps of a run, so the run finds where it meets
// its bound as it finds it for one clock. In `clocks`, x runs to 1 in A and restarts in B, g is the time: x + g
// is 2.4 at 1.7 only, 2x is 1.5 at 0.75. In `stopped`, x runs in A and stops in B, y does the opposite: x + y is
// the time, 1.2 at 1.2, inside B's endless delay.
TEST(StopPredicates, SumsAndMultiplesOfClocksAreMetBetweenSteps) {
    Loaded clocks(nta("clock x, g;", {templ("P", {{"A", "x <= 1"}, {"B"}}, {{"A", "B", "x >= 1", "", "x = 0"}})},
                      "system P;"));
    Loaded stopped(nta("clock x, y;", {templ("P", {{"A", "x <= 1 && y' == 0"}, {"B", "x' == 0"}}, {{"A", "B", "x >= 1"}})},
                       "system P;"));
    struct Case {
        Loaded* model;
        const char* query;
        bool truth;
        double end; // where a successful run of a `<>` ends
    };
    const Case cases[] = {
        {&clocks, "Pr[<=3](<> x + g == 2.4)", true, 1.7},
        {&clocks, "Pr[<=3](<> x + g >= 2.4 && g <= 1.71)", true, 1.7},
        {&clocks, "Pr[<=3](<> 2*x >= 1.5 && x <= 0.76)", true, 0.75},
        {&clocks, "Pr[<=3](<> x*2 == 1.5)", true, 0.75},
        {&clocks, "Pr[<=3](<> x / 2 + g - 1 == 0.2)", true, 0.8},
        {&clocks, "Pr[<=3](<> 2 * (x + g) - 1 == 3.8)", true, 1.7},
        {&clocks, "Pr[<=3](<> x - g == -1)", true, 1},
        {&clocks, "Pr[<=3](<> x + g > 2.4 && x + g < 2.41)", true, 1.7},
        {&clocks, "Pr[<=3](<> x + g >= 2.4 && g < 1.7)", false, 0},
        {&clocks, "Pr[<=3]([] x + g != 2.4)", false, 0},
        {&clocks, "Pr[<=3]([] !(2*x == 1.5))", false, 0},
        {&clocks, "Pr[<=3](<> x + g == 2.4 && x == 0.8)", false, 0},
        {&clocks, "Pr[<=3](<> x <= 2*g - 0.5 && g < 0.6)", true, 0.5},
        {&stopped, "Pr[<=3](<> x + y == 1.2)", true, 1.2},
        {&stopped, "Pr[<=3]([] x + y != 1.2)", false, 0},
        {&stopped, "Pr[<=3](<> y - x == 0.2 && P.B)", true, 2.2},
        {&stopped, "Pr[<=3](<> x + y - 2*x == 0.2 && P.B)", true, 2.2},
        {&stopped, "Pr[<=3](<> x + y > 3.5)", false, 0},
    };
    for (const Case& c : cases)
        for (const uint32_t seed : {1, 3, 5, 9}) {
            SCOPED_TRACE(c.query + std::string(" seed ") + std::to_string(seed));
            std::string error;
            const auto job = c.model->check(c.query, seed, &error);
            ASSERT_EQ(error, "");
            ASSERT_EQ(job->runCount, 72u);
            EXPECT_EQ(job->successCount, c.truth ? 72u : 0u);
            if (!c.truth || std::string(c.query).find("<>") == std::string::npos) continue;
            ASSERT_EQ(job->frequency->values.size(), 72u);
            for (const double end : job->frequency->values) EXPECT_NEAR(end, c.end, 1e-5);
        }
    // A filter accepts every run there.
    for (const uint32_t seed : {1, 3, 5, 9}) {
        std::string error;
        const auto job = stopped.check("simulate[<=3; 2]{x} : x + y == 1.2", seed, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(job->simulation->accepted, 2u);
        EXPECT_EQ(job->status, JOB_SATISFIED);
    }
}

// P leaves A for B exactly at `at` (its invariant forces it), setting k to 5, and at once (B's invariant
// holds it there) for C, setting k to 7; Z only resets its own clock every `period`. The run's time is then
// a sum of decimal delays, which rounds a hair past or short of where P's clock says the bound is.
std::string dueAtTheBound(int at, const std::string& period) {
    const std::string a = std::to_string(at);
    return nta("clock x; int k = 0;",
               {templ("P", {{"A", "x <= " + a}, {"B", "x <= " + a}, {"C"}},
                      {{"A", "B", "x >= " + a, "", "k = 5"}, {"B", "C", "x >= " + a, "", "k = 7"}}),
                templ("Z", {{"Z0", "z <= " + period}}, {{"Z0", "Z0", "z >= " + period, "", "z = 0"}},
                      "clock z;")},
               "system P, Z;");
}

// A run bounded by time (or by P's own clock) at the instant P's transitions are due takes both of them,
// whatever rounding Z's decimal steps left in the time, in every kind of query; bounded one short of it, it
// takes neither. The sweep draws Z's periods from 0.03 to 0.99 against bounds 1, 2, 3 and 5; the rows are
// periods whose sums rounded the time past the bound.
TEST(StopPredicates, TransitionsDueAtTheTimeBoundAreTakenBesideDecimalSteps) {
    struct Row {
        int at;
        std::string period;
    };
    std::vector<Row> rows = {{1, "0.1"}, {3, "0.03"}, {3, "0.2"}, {3, "0.42"}, {3, "0.86"}, {3, "0.92"}};
    std::mt19937 draw(20261218);
    static const int bounds[] = {1, 2, 3, 5};
    for (int k = 0; k < 24; ++k) {
        char text[8];
        std::snprintf(text, sizeof text, "0.%02u", 3 + static_cast<unsigned>(draw() % 97));
        rows.push_back({bounds[draw() % 4], text});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE("due at " + std::to_string(row.at) + ", period " + row.period);
        Loaded model(dueAtTheBound(row.at, row.period));
        const std::string a = std::to_string(row.at);
        const std::string before = std::to_string(row.at - 1);
        for (const uint32_t seed : {1, 4}) {
            expectAllOrNone(model, "Pr[<=" + a + "](<> P.B)", true, seed);
            expectAllOrNone(model, "Pr[<=" + a + "](<> P.C)", true, seed);
            expectAllOrNone(model, "Pr[<=" + a + "]([] k == 0)", false, seed);
            expectAllOrNone(model, "Pr[x<=" + a + "](<> P.C && k == 7)", true, seed);
            if (row.at > 1) expectAllOrNone(model, "Pr[<=" + before + "](<> k != 0)", false, seed);
            expectFilter(model, "simulate[<=" + a + "; 2]{k} : P.C", true, seed);
            const auto e = model.check("E[<=" + a + "; 4](max: k)", seed);
            EXPECT_EQ(e->estimate.estimate, 7);
        }
    }
}

// The forms over instances. spawned_worker_window: a Worker lives from t = 1 to t = 4 (c = t - 1) and
// the run steps only at 1, 2 and 4; g = t - 1 from 1 on. summed_instances: W(0).c = W(1).c = g = t, steps at
// 3 and 4. Every window lies between steps; written in any form and atom order, it is met.
TEST(StopPredicates, QuantifiedClockFormsAreMetBetweenSteps) {
    Loaded spawned("smc/spawned_worker_window.xml");
    Loaded summed("smc/summed_instances.xml");
    struct Case {
        Loaded* model;
        const char* query;
        bool truth;
    };
    const Case cases[] = {
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c - 1.5 >= 0 && w.c <= 1.51))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c <= 1.51 && w.c - 1.5 >= 0))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (1.5 - w.c <= 0 && w.c <= 1.51))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (2*w.c >= 3 && w.c <= 1.51))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c / 2 >= 0.75 && w.c <= 1.51))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c + w.c >= 3 && w.c <= 1.51))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c + g >= 3 && w.c + g <= 3.02))", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c * 2 == 3))", true},
        {&spawned, "Pr[<=4]([] forall (w : Worker) (w.c - 1.5 < 0 || w.c > 1.51))", false},
        {&spawned, "Pr[<=4]([] !exists (w : Worker) (w.c * 2 == 3))", false},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c * 2 == 3) && g <= 1.5)", true},
        {&spawned, "Pr[<=4](<> exists (w : Worker) (w.c * 2 == 3.5) && g < 1.5)", false},
        {&summed, "Pr[<=4](<> (sum (i : id_t) W(i).c) >= 3 && (sum (i : id_t) W(i).c) <= 3.02)", true},
        {&summed, "Pr[<=4](<> (sum (i : id_t) W(i).c) == 3)", true},
        {&summed, "Pr[<=4](<> (sum (i : id_t) W(i).c) >= 3 && g <= 1.51)", true},
        {&summed, "Pr[<=4](<> (sum (i : id_t) (W(i).c + g)) / 4 == 1.5)", true},
        {&summed, "Pr[<=4]([] (sum (i : id_t) W(i).c) < 3 || (sum (i : id_t) W(i).c) > 3.02)", false},
        {&summed, "Pr[<=4](<> exists (i : id_t) (W(i).c - 1.5 >= 0 && W(i).c <= 1.51))", true},
    };
    for (const Case& c : cases)
        for (const uint32_t seed : {1, 3}) expectAllOrNone(*c.model, c.query, c.truth, seed);
    for (const uint32_t seed : {1, 3}) {
        expectFilter(spawned, "simulate[<=4; 2]{n} : exists (w : Worker) (w.c - 1.5 >= 0 && 1.51 - w.c >= 0)",
                     true, seed);
        expectFilter(summed, "simulate[<=4; 2]{g} : (sum (i : id_t) W(i).c) >= 3 && (sum (i : id_t) W(i).c) <= 3.02",
                     true, seed);
    }
}

// A linear value of the run's time t as query text: `slope` * t + `offset`.
struct LinearForm {
    const char* text;
    double slope;
    double offset;
    double at(double t) const { return slope * t + offset; }
};

// Random windows and points of the quantified forms against the closed forms of the two models above: each
// value is written as a bound in every form (V >= a, V - a >= 0, a - (V) <= 0, -(V) <= -a), its two bounds
// in either order, under <> and [] (as the negated window), in exists, forall and sum over a static range
// and over a dynamic template's live instances, and in filters. Windows also lie where no instance lives
// (before the spawn, after the exit), where exists never holds and forall always does.
TEST(StopPredicates, RandomQuantifiedWindowsAgreeWithTheClosedForms) {
    Loaded spawned("smc/spawned_worker_window.xml");
    Loaded summed("smc/summed_instances.xml");
    // The worker's forms, in t: c = t - 1 and g = t - 1 while it lives.
    const LinearForm workerForms[] = {
        {"w.c", 1, -1},         {"2*w.c", 2, -2},   {"w.c / 2", 0.5, -0.5},       {"w.c + w.c", 2, -2},
        {"w.c + g", 2, -2},     {"w.c * 2", 2, -2}, {"w.c - g + w.c", 1, -1},     {"3 * (w.c - 0.5)", 3, -4.5},
    };
    // Forms inside a static exists or forall (i bound), and static sums outside one.
    const LinearForm instanceForms[] = {{"W(i).c", 1, 0}, {"2 * W(i).c", 2, 0}, {"W(i).c + g", 2, 0}};
    const LinearForm sumForms[] = {
        {"(sum (i : id_t) W(i).c)", 2, 0},
        {"(sum (i : id_t) W(i).c) / 2", 1, 0},
        {"2 * (sum (i : id_t) W(i).c) - g", 3, 0},
        {"(sum (i : id_t) (W(i).c + g))", 4, 0},
        {"(sum (i : id_t) (2 * W(i).c)) - g", 3, 0},
    };
    std::mt19937 draw(20261219);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(draw() % n); };
    auto text = [](double v) {
        char out[32];
        std::snprintf(out, sizeof out, "%.10g", v);
        return std::string(out);
    };
    // One bound on V: V >= a (lower) or V <= a, in a drawn written form.
    auto bound = [&](const std::string& v, bool lower, double a) {
        const char* op = lower ? ">=" : "<=";
        const char* reversed = lower ? "<=" : ">=";
        switch (pick(4)) {
        case 1:
            return v + " - " + text(a) + " " + op + " 0";
        case 2:
            return text(a) + " - (" + v + ") " + reversed + " 0";
        case 3:
            return "-(" + v + ") " + reversed + " " + text(-a);
        default:
            return v + " " + op + " " + text(a);
        }
    };
    int reached = 0;
    int checked = 0;
    for (int k = 0; k < 90; ++k) {
        const int shape = k % 4; // dynamic, static exists/forall, static sum, dynamic point
        // A window [t0, t0 + width] of time in hundredths, between the models' steps or where no instance is.
        const double width = std::vector<double>{0.01, 0.02, 0.05, 0.2}[pick(4)];
        double t0 = 0;
        bool alive = true;
        const bool away = (shape == 0 || shape == 3) && pick(4) == 0;
        if (away) {
            t0 = pick(2) == 0 ? 0.05 + pick(60) / 100.0 : 4.1 + pick(60) / 100.0;
            alive = false;
        } else if (shape == 0 || shape == 3) {
            t0 = (pick(2) == 0 ? 1.05 : 2.05) + pick(70) / 100.0;
        } else {
            t0 = 0.05 + pick(250) / 100.0;
        }
        const double t1 = t0 + (shape == 3 ? 0 : width);
        const bool dynamic = shape == 0 || shape == 3;
        const LinearForm& f = dynamic ? workerForms[pick(std::size(workerForms))]
                              : shape == 1 ? instanceForms[pick(std::size(instanceForms))]
                                           : sumForms[pick(std::size(sumForms))];
        std::string v = f.text;
        // Where no instance lives the worker's forms still name a window of their own values.
        const double a = f.at(t0);
        const double b = f.at(t1);
        std::string window;
        if (shape == 3) {
            window = v + " == " + text(a);
        } else {
            std::string low = bound(v, true, a);
            std::string high = bound(v, false, b);
            if (pick(2) == 0) std::swap(low, high);
            window = low + " && " + high;
        }
        std::string some;
        std::string every;
        if (dynamic) {
            some = "exists (w : Worker) (" + window + ")";
            every = "forall (w : Worker) (!(" + window + "))";
        } else if (shape == 1) {
            some = "exists (i : id_t) (" + window + ")";
            every = "forall (i : id_t) (!(" + window + "))";
        } else {
            some = "(" + window + ")";
            every = "!(" + window + ")";
        }
        Loaded& model = dynamic ? spawned : summed;
        const bool truth = alive;
        const uint32_t seed = 1 + static_cast<uint32_t>(k % 5);
        expectAllOrNone(model, "Pr[<=5](<> " + some + ")", truth, seed);
        expectAllOrNone(model, "Pr[<=5]([] " + every + ")", !truth, seed);
        if (k % 3 == 0) expectFilter(model, "simulate[<=5; 2]{g} : " + some, truth, seed);
        reached += truth;
        ++checked;
    }
    EXPECT_GE(reached, checked / 2);
    EXPECT_LT(reached, checked);
}

// dueAtTheBound after thousands of Z's steps (1500 of 0.002 up to 3, 2000 of 0.0005 up to 1). The time is a
// sum of Z's delays and P's delay to its invariant's end had every one of them subtracted from it: their
// roundings add up, and after 1500 steps the instant P is due at the bound lay some 500 units in the last
// place of the bound past it. A fixed allowance of 128 such units ended every run there without P's
// transitions, so no run reached them within the bound. Whatever the number of steps, the runs take both
// transitions at the bound in every kind of query and form of predicate; bounded one short of it, neither. A
// few runs tell: the model is deterministic.
TEST(StopPredicates, TransitionsDueAtTheTimeBoundAreTakenAfterThousandsOfDecimalSteps) {
    struct Row {
        int at;
        const char* period;
    };
    const Row rows[] = {{3, "0.002"}, {2, "0.001"}, {1, "0.0005"}, {5, "0.002"}};
    for (const Row& row : rows) {
        SCOPED_TRACE("due at " + std::to_string(row.at) + ", period " + row.period);
        Loaded model(dueAtTheBound(row.at, row.period), "--epsilon 0.5");
        const std::string a = std::to_string(row.at);
        const std::string before = std::to_string(row.at - 1);
        const struct {
            std::string query;
            bool truth;
        } cases[] = {
            {"Pr[<=" + a + "](<> P.C)", true},
            {"Pr[<=" + a + "](<> k == 7)", true},
            {"Pr[<=" + a + "](<> !(k != 7) && x >= " + a + ")", true},
            {"Pr[<=" + a + "](<> " + a + " <= x && P.B)", true},
            {"Pr[x<=" + a + "](<> P.C && k == 7)", true},
            {"Pr[<=" + a + "]([] k == 0)", false},
            {"Pr[<=" + a + "]([] P.A || x < " + a + ")", false},
            {"Pr[<=" + before + "](<> k != 0)", false},
            {"Pr[<=" + before + "]([] P.A)", true},
        };
        for (const auto& c : cases) {
            if (row.at == 1 && c.query.find("[<=0]") != std::string::npos) continue; // no bound of 0
            SCOPED_TRACE(c.query);
            std::string error;
            const auto job = model.check(c.query, 2, &error);
            ASSERT_EQ(error, "");
            ASSERT_GT(job->runCount, 0u);
            EXPECT_EQ(job->successCount, c.truth ? job->runCount : 0u);
        }
        EXPECT_EQ(model.check("Pr[<=" + a + "](<> P.C) >= 0.9")->status, JOB_SATISFIED);
        expectFilter(model, "simulate[<=" + a + "; 2]{k} : P.C", true, 2);
        expectFilter(model, "simulate[<=" + a + "; 2]{k, x} : k == 7 && x <= " + a, true, 2);
        EXPECT_EQ(model.check("E[<=" + a + "; 2](max: k)", 2)->estimate.estimate, 7);
        // The bound's last delay, of 2e-6, from the instant P is due: no run goes on past that.
        EXPECT_NEAR(model.check("E[<=" + a + "; 2](max: x)", 2)->estimate.estimate, row.at + 2e-6, 1e-9);
    }
}

// The oscillator y' = v, v' = -y from (0, 1): y = sin t is at least 0.99 only on [1.429, 1.713], inside
// one integration step at the default tolerances (from 1.25 to 2.6), so no step end showed it.
TEST(StopPredicates, AnIntegratedValueMeetsThePredicateInsideAStep) {
    Loaded oscillator(nta("clock y = 0.0; clock v = 1.0; clock t;",
                          {templ("P", {{"A", "y' == v && v' == -y"}}, {})}, "system P;"));
    struct Case {
        const char* query;
        uint64_t successes;
        double from, to; // where a successful run ends
    };
    const Case cases[] = {
        {"Pr[<=3](<> y >= 0.99)", 72, std::asin(0.99), std::acos(-1.0) / 2},
        {"Pr[<=3](<> y >= 0.99 && t >= 1.5)", 72, 1.5, std::acos(-1.0) / 2},
        {"Pr[<=3](<> t >= 1.5 && y >= 0.99)", 72, 1.5, std::acos(-1.0) / 2},
        {"Pr[<=3](<> y >= 1.01)", 0, 0, 0},
        {"Pr[<=3](<> y >= 0.99 && t >= 1.8)", 0, 0, 0},
        {"Pr[<=3]([] y < 0.99)", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string error;
        const auto job = oscillator.check(c.query, 3, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(job->runCount, 72u);
        EXPECT_EQ(job->successCount, c.successes);
        if (c.successes == 0) continue;
        ASSERT_EQ(job->frequency->values.size(), c.successes);
        for (const double end : job->frequency->values) {
            EXPECT_GE(end, c.from - 0.01);
            EXPECT_LE(end, c.to + 0.01);
        }
    }
}

// Equalities on an integrated value that crosses them within a long integration step, at times that no step
// ends on: y = sin t (y' == cos(x)) rises to 1 at pi/2 and falls to sin 3 = 0.141 by 3, inside steps that
// the default tolerances let grow past 2, whose interpolant turns short of the values near the top. Each
// value c in (0, 1) is met at asin c and, from 0.141 up, again at pi - asin c; the oscillator (y' == v,
// v' == -y) gives the same sine with two integrated values, and y = e^-t (y' == -y) falls through every c
// below 1 once.
TEST(StopPredicates, AnEqualityOnAnIntegratedValueCrossedWithinALongStep) {
    struct Model {
        std::string xml;
        double (*at)(double);
    };
    const Model models[] = {
        {nta("clock x; clock y = 0.0;", {templ("P", {{"A", "y' == cos(x)"}}, {})}, "system P;"),
         [](double t) { return std::sin(t); }},
        {nta("clock x; clock y = 0.0; clock v = 1.0;", {templ("P", {{"A", "y' == v && v' == -y"}}, {})},
             "system P;"),
         [](double t) { return std::sin(t); }},
        {nta("clock x; clock y = 1.0;", {templ("P", {{"A", "y' == -y"}}, {})}, "system P;"),
         [](double t) { return std::exp(-t); }},
    };
    constexpr double bound = 3;
    std::mt19937 engine(102);
    std::uniform_real_distribution<double> unit(0, 1);
    int met = 0;
    int checked = 0;
    for (const Model& m : models) {
        Loaded model(m.xml);
        // The times the value meets c: sign changes of at(t) - c on a fine grid, each bisected.
        auto meetings = [&](double c) {
            std::vector<double> times;
            constexpr int steps = 3000;
            for (int k = 0; k < steps; ++k) {
                double lo = bound * k / steps;
                double hi = bound * (k + 1) / steps;
                if ((m.at(lo) < c) == (m.at(hi) < c)) continue;
                const bool rising = m.at(lo) < c;
                for (int i = 0; i < 100; ++i) ((m.at((lo + hi) / 2) < c) == rising ? lo : hi) = (lo + hi) / 2;
                times.push_back(hi);
            }
            return times;
        };
        for (int k = 0; k < 10; ++k) {
            // Three decimals, off any grid of the integration; some past the value's range.
            const double c =
                std::round((k % 5 == 4 ? 1 + unit(engine) : 0.05 + 0.945 * unit(engine)) * 1000) / 1000;
            // A turn of the value too close to c to tell a crossing from a touch.
            if (std::fabs(c - 1) < 5e-3) continue;
            const std::vector<double> times = meetings(c);
            // After the turn, where the sine meets c a second time.
            const double late = 1.6;
            const bool again =
                std::any_of(times.begin(), times.end(), [&](double t) { return t > late + 1e-3; });
            char number[16];
            std::snprintf(number, sizeof number, "%.3f", c);
            const std::string n = number;
            struct Query {
                std::string text;
                bool truth;
            };
            const Query queries[] = {
                {"Pr[<=3](<> y == " + n + ")", !times.empty()},
                {"Pr[<=3]([] y != " + n + ")", times.empty()},
                {"Pr[<=3](<> y - " + n + " == 0)", !times.empty()},
                {"Pr[<=3](<> (y == " + n + " && x >= 1.6))", again},
            };
            for (const Query& q : queries) {
                expectAllOrNone(model, q.text, q.truth, 5);
                ++checked;
                met += q.truth;
            }
            // A run ends where the value meets c first.
            if (times.empty()) continue;
            const auto job = model.check("Pr[<=3](<> y == " + n + ")", 5);
            ASSERT_EQ(job->frequency->values.size(), 72u);
            for (const double end : job->frequency->values) EXPECT_NEAR(end, times.front(), 0.02);
        }
    }
    EXPECT_GE(checked, 100);
    EXPECT_GE(met, checked / 4);
    EXPECT_LE(met, checked - checked / 4);
}

// Bands of integrated values met between two crossings inside one integration step, with values that do not
// turn there. y = 1 + t^2 on the fixture; z = 1.2 - e^-t from 0.2; the thermostat's T = 30 - 10 e^-(t/2)
// from 20. The answers come from these closed forms, with each band drawn at random and kept only where it
// lasts at least 2e-3 and is entered at least 2e-3 away from the time limit s.
TEST(StopPredicates, BandsOfMonotoneValuesAreMetInsideAStep) {
    struct Model {
        std::string xml;
        const char* value;
        std::function<double(double)> at; // the value at time t
        double bound;
    };
    const std::vector<Model> models = {
        {"smc/square_rise.xml", "y", [](double t) { return 1 + t * t; }, 3},
        {nta("clock t; clock z = 0.2;", {templ("P", {{"A", "z' == exp(-t)"}}, {})}, "system P;"), "z",
         [](double t) { return 1.2 - std::exp(-t); }, 5},
        {nta("clock t; clock T = 20.0;", {templ("H", {{"On", "T' == 0.5 * (30 - T)"}}, {})}, "system H;"),
         "T", [](double t) { return 30 - 10 * std::exp(-t / 2); }, 5},
    };
    std::mt19937 engine(86);
    std::uniform_real_distribution<double> unit(0, 1);
    int checked = 0;
    int met = 0;
    for (const Model& m : models) {
        Loaded model(m.xml);
        const double low = m.at(0);
        const double high = m.at(m.bound);
        for (int k = 0; k < 8; ++k) {
            // A band (a, b) of the value, and a time s before which it must be met: the value is monotone,
            // so the band is met by s exactly when it is entered before s, at the time where it reaches a.
            const double a = low + (high - low) * unit(engine) * 0.8;
            const double b = a + (high - low) * (k % 2 == 0 ? 0.02 : 0.2) * unit(engine);
            const double s = m.bound * unit(engine);
            // The times the value reaches a and b, by bisection of the monotone closed form.
            auto reaches = [&](double v) {
                double lo = 0;
                double hi = m.bound;
                for (int i = 0; i < 200; ++i) (m.at((lo + hi) / 2) < v ? lo : hi) = (lo + hi) / 2;
                return hi;
            };
            const double entered = reaches(a);
            if (std::fabs(entered - s) < 2e-3 || reaches(b) - entered < 2e-3) continue;
            const bool truth = entered < s;
            char query[200];
            std::snprintf(query, sizeof query, "Pr[<=%d](<> (%s > %.6f && %s < %.6f && t <= %.6f))",
                          static_cast<int>(m.bound), m.value, a, m.value, b, s);
            char reversed[200];
            std::snprintf(reversed, sizeof reversed, "Pr[<=%d](<> (t <= %.6f && %s < %.6f && %s > %.6f))",
                          static_cast<int>(m.bound), s, m.value, b, m.value, a);
            char always[200];
            std::snprintf(always, sizeof always, "Pr[<=%d]([] (t > %.6f || %s <= %.6f || %s >= %.6f))",
                          static_cast<int>(m.bound), s, m.value, a, m.value, b);
            for (const char* q : {static_cast<const char*>(query), static_cast<const char*>(reversed),
                                  static_cast<const char*>(always)}) {
                SCOPED_TRACE(q);
                std::string error;
                const auto job = model.check(q, 7, &error);
                ASSERT_EQ(error, "");
                EXPECT_EQ(job->runCount, 72u);
                EXPECT_EQ(job->successCount, (q != always) == truth ? 72u : 0u);
                ++checked;
            }
            met += truth;
        }
    }
    EXPECT_GE(checked, 45);
    EXPECT_GE(met, 4);
    EXPECT_LE(met, checked / 3 - 4);
}

// The same look serves guards: an urgent edge whose guard holds on a band of y = 1 + t^2 fires where y
// enters the band, inside a step in which y does not turn, and y keeps that value after it.
TEST(StopPredicates, AGuardOnABandOfAMonotoneValueFiresInsideAStep) {
    struct Case {
        double a, b; // the band [a, b] of y
    };
    for (const Case c : {Case{2, 2.1}, Case{4.18, 7.05}, Case{3, 3.02}, Case{9.5, 9.9}}) {
        char guard[64];
        std::snprintf(guard, sizeof guard, "y >= %g && y <= %g", c.a, c.b);
        SCOPED_TRACE(guard);
        Loaded model(
            nta("clock t; clock y = 1.0; urgent broadcast chan go;",
                {templ("P", {{"A", "y' == 2 * t"}, {"B", "y' == 0"}}, {{"A", "B", guard, "go!", ""}})},
                "system P;"));
        std::string error;
        const auto fired = model.check("Pr[<=4](<> P.B)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(fired->successCount, fired->runCount);
        const auto highest = model.check("E[<=4; 8](max: y)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_NEAR(highest->estimate.estimate, c.a, 1e-3 * c.a);
    }
}

// A rate whose domain ends at the bound of its location's invariant: no stage of a step is evaluated beyond
// the bound, where no run gets, so every run reaches L1 with y = 1 + 2/3 (the integral of sqrt(1 - x)).
TEST(StopPredicates, ARateWhoseDomainEndsAtTheInvariantsBound) {
    for (const char* options : {"", "--discretization 0.0001"}) {
        SCOPED_TRACE(options);
        Loaded model("smc/sqrt_domain.xml", options);
        std::string error;
        const auto reached = model.check("Pr[<=3](<> P.L1)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(reached->status, JOB_SATISFIED);
        EXPECT_EQ(reached->successCount, reached->runCount);
        const auto highest = model.check("E[<=3; 4](max: y)", 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(highest->status, JOB_SATISFIED);
        EXPECT_NEAR(highest->estimate.estimate, 1 + 2.0 / 3, 0.005 * (1 + 2.0 / 3));
    }
    // A location left where its invariant bounds the time, short of the end of the rate's domain.
    Loaded early(nta("clock t; clock y = 1.0;",
                     {templ("P", {{"A", "t <= 0.999 && y' == sqrt(1 - t)"}, {"B", "y' == 0"}},
                            {{"A", "B", "t >= 0.999", "", ""}})},
                     "system P;"));
    std::string error;
    const auto highest = early.check("E[<=2; 4](max: y)", 3, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(highest->status, JOB_SATISFIED);
    EXPECT_NEAR(highest->estimate.estimate, 1 + 2.0 / 3 * (1 - std::pow(0.001, 1.5)), 0.005);
}

// ---- Random predicates over a deterministic run ----

// P moves from A to B at time 1 (k = 1, y reset) and from B to C at 2.5 (k = 2), where y stops; x is the
// time. Along the run: y = t before 1, t - 1 until 2.5, then 1.5.
// P0 waits on an urgent broadcast whose guard its decaying z never meets; P1 moves at 1 and at 2. The urgent
// edge, enabled only later by the linear guess of z, used to make the race look at zero delays only, so that
// the step bound ended every run at once when P0 came first in the system.
TEST(StopPredicates, StepBoundsBesideAHybridProcess) {
    const std::string p0 =
        templ("P0", {{"L0", "z' == -z"}, {"L1", "z' == 0"}}, {{"L0", "L1", "z <= -0.5", "go!"}});
    const std::string p1 =
        templ("P1", {{"L0", "x1 <= 1"}, {"L1", "x1 <= 1"}, {"L2"}},
              {{"L0", "L1", "x1 >= 1", "", "x1 = 0"}, {"L1", "L2", "x1 >= 1", "", "x1 = 0"}});
    for (const char* order : {"system P0, P1;", "system P1, P0;"}) {
        SCOPED_TRACE(order);
        Loaded model(nta("clock t, x1; clock z = 1.0; urgent broadcast chan go;", {p0, p1}, order));
        checkAll(model, {
                            {"Pr[#<=2](<> P1.L2)", JOB_SATISFIED, 72},
                            {"Pr[#<=50](<> P1.L2)", JOB_SATISFIED, 72},
                            {"Pr[#<=1](<> P1.L2)", JOB_SATISFIED, 0},
                            {"Pr[#<=50](<> P0.L1)", JOB_SATISFIED, 0},
                        });
    }
}

// x runs from 0; at 1 the run moves to B and resets y onto x - y == 1, at 2.5 to C, where it stops y and
// resets u onto x - u == 2.5; w runs at rate 2 throughout. With `hybrid`, a second process integrates z from
// 1 at z' == -z, so that every step of the run is an integration step.
std::string stepping(bool hybrid) {
    const std::string rate = " && w' == 2";
    std::vector<std::string> processes{
        templ("P", {{"A", "x <= 1" + rate}, {"B", "x <= 2.5" + rate}, {"C", "y' == 0" + rate}},
              {{"A", "B", "x >= 1", "", "k = 1, y = 0"}, {"B", "C", "x >= 2.5", "", "k = 2, u = 0"}})};
    if (hybrid) processes.push_back(templ("H", {{"Z", "z' == -z"}}, {}));
    return nta(std::string("clock x, y, w, u; int k = 0;") + (hybrid ? " clock z = 1.0;" : ""), processes,
               hybrid ? "system P, H;" : "system P;");
}

// The run's state at time t; at the two switching times `after` picks the state after the switch.
struct RunPoint {
    double x, y, w, u, z;
    int k;
    char location;
};
RunPoint pointAt(double t, bool after) {
    RunPoint p{t, t, 2 * t, t, std::exp(-t), 0, 'A'};
    if (t < 1 || (t == 1 && !after)) return p;
    p.y = t - 1;
    p.k = 1;
    p.location = 'B';
    if (t < 2.5 || (t == 2.5 && !after)) return p;
    p.y = 1.5;
    p.u = t - 2.5;
    p.k = 2;
    p.location = 'C';
    return p;
}

// The values the atoms compare: clocks, differences of clocks at equal and at unequal rates (w - x and
// w - y), differences that a reset leaves on a bound (x - y == 1 in B, x - u == 2.5 in C), sums and
// multiples of clocks at rates 0, 1 and 2 with the integer k (one that stays at 0: 2 * x - w), and the
// integrated z.
struct Value {
    const char* text;
    double (*of)(const RunPoint&);
    bool integrated;
    double steady = -1; // the bound a reset leaves the value on, if any
};
const Value values[] = {
    {"x", [](const RunPoint& p) { return p.x; }, false},
    {"y", [](const RunPoint& p) { return p.y; }, false},
    {"x - y", [](const RunPoint& p) { return p.x - p.y; }, false, 1},
    {"w - x", [](const RunPoint& p) { return p.w - p.x; }, false},
    {"w - y", [](const RunPoint& p) { return p.w - p.y; }, false},
    {"x - u", [](const RunPoint& p) { return p.x - p.u; }, false, 2.5},
    {"x + y + k", [](const RunPoint& p) { return p.x + p.y + p.k; }, false},
    {"2 * y", [](const RunPoint& p) { return 2 * p.y; }, false},
    {"w + u - k", [](const RunPoint& p) { return p.w + p.u - p.k; }, false},
    {"x / 2 + y", [](const RunPoint& p) { return p.x / 2 + p.y; }, false},
    {"2 * x - w", [](const RunPoint& p) { return 2 * p.x - p.w; }, false, 0},
    {"y * 3 - x", [](const RunPoint& p) { return 3 * p.y - p.x; }, false},
    {"z", [](const RunPoint& p) { return p.z; }, true},
};
// Clock pairs compared with != and ==, as their differences against 0.
const Value pairs[] = {
    {"x ? y", [](const RunPoint& p) { return p.x - p.y; }, false},
    {"w ? x", [](const RunPoint& p) { return p.w - p.x; }, false},
    {"y ? u", [](const RunPoint& p) { return p.y - p.u; }, false},
};
// Integers, the bounds that the resets leave differences on, values away from both, one that no value ever
// reaches and one that only the values running on in C reach.
constexpr double constants[] = {-1, 0.3, 0.7, 1, 1.3, 1.8, 2, 2.2, 2.5, 2.7, 4.1};

// The value at the point; the closed form's own rounding (t - 1 at t = c + 1) is taken off a value that
// is c.
double valueOf(const Value& v, const RunPoint& p, double c) {
    const double value = v.of(p);
    return std::fabs(value - c) < 1e-12 ? c : value;
}

// A predicate as query text and as a function of the run's point.
struct Predicate {
    std::string text;
    std::function<bool(const RunPoint&)> holds;
};

std::string number(double c) {
    char text[16];
    std::snprintf(text, sizeof text, c == std::floor(c) ? "%.0f" : "%.1f", c);
    return text;
}

class PredicateDraw {
public:
    PredicateDraw(uint32_t seed, bool hybrid) : engine(seed), forms(seed + 1), hybrid(hybrid) {}

    Predicate draw(int depth) {
        const uint32_t kind = pick(depth > 0 ? 9 : 6);
        if (kind == 0) return clockAtom();
        if (kind == 3) return pointAtom();
        if (kind == 4) return pairAtom();
        if (kind == 5) return windowAtom();
        if (kind == 1) return integerAtom();
        if (kind == 2) return locationAtom();
        if (kind == 6) {
            Predicate a = draw(depth - 1);
            return {"!(" + a.text + ")", [h = a.holds](const RunPoint& p) { return !h(p); }};
        }
        Predicate a = draw(depth - 1);
        Predicate b = draw(depth - 1);
        if (kind == 7)
            return {"(" + a.text + " && " + b.text + ")",
                    [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) && g(p); }};
        return {"(" + a.text + " || " + b.text + ")",
                [f = a.holds, g = b.holds](const RunPoint& p) { return f(p) || g(p); }};
    }

    int pointsDrawn = 0;
    int inequalitiesDrawn = 0;

private:
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(engine() % n); }
    const Value& value() {
        const size_t n = std::size(values) - (hybrid ? 0 : 1);
        return values[pick(static_cast<uint32_t>(n))];
    }
    // Half the time the bound a reset leaves the value on, where it has one.
    double constant(const Value& v) {
        if (v.steady >= 0 && pick(2) == 0) return v.steady;
        return constants[pick(std::size(constants))];
    }

    // The comparison written as the value against the constant, or with both on one side (x - 1.3 != 0,
    // 1.3 - x > 0) or negated (-(x) < -1.3); its own draws, so that the predicates are those drawn before.
    std::string written(const std::string& name, uint32_t o, double c) {
        static const char* const ops[] = {"<", "<=", ">", ">=", "!="};
        static const uint32_t reversed[] = {2, 3, 0, 1, 4};
        switch (forms() % 4) {
        case 1:
            return name + " - " + number(c) + " " + ops[o] + " 0";
        case 2:
            return "-(" + name + ") " + ops[reversed[o]] + " " + number(-c);
        case 3:
            return number(c) + " - (" + name + ") " + ops[reversed[o]] + " 0";
        default:
            return name + " " + ops[o] + " " + number(c);
        }
    }
    Predicate compare(const Value& v, const std::string& name, uint32_t o, double c) {
        if (o == 4) ++inequalitiesDrawn;
        return {written(name, o, c), [&v, o, c](const RunPoint& p) {
                    const double value = valueOf(v, p, c);
                    switch (o) {
                    case 0:
                        return value < c;
                    case 1:
                        return value <= c;
                    case 2:
                        return value > c;
                    case 3:
                        return value >= c;
                    default:
                        return value != c;
                    }
                }};
    }
    Predicate clockAtom() {
        const Value& v = value();
        // Every other atom an inequality.
        const uint32_t o = pick(2) == 0 ? 4 : pick(4);
        return compare(v, v.text, o, constant(v));
    }
    // Two clocks, equal or not.
    Predicate pairAtom() {
        const Value& v = pairs[pick(std::size(pairs))];
        const bool equal = pick(3) == 0;
        std::string text = v.text;
        text.replace(text.find('?'), 1, equal ? "==" : "!=");
        if (!equal) {
            ++inequalitiesDrawn;
            return {text, [&v](const RunPoint& p) { return valueOf(v, p, 0) != 0; }};
        }
        ++pointsDrawn;
        return {text, [&v](const RunPoint& p) { return valueOf(v, p, 0) == 0; }};
    }
    // A window of one point: an equality, or two bounds on one value that meet.
    Predicate pointAtom() {
        ++pointsDrawn;
        const Value& v = value();
        const double c = constant(v);
        const std::string name = v.text;
        const bool equality = pick(2) == 0;
        return {equality ? name + " == " + number(c)
                         : name + " >= " + number(c) + " && " + name + " <= " + number(c),
                [&v, c](const RunPoint& p) { return valueOf(v, p, c) == c; }};
    }
    // A window of some length, strict or not at either end.
    Predicate windowAtom() {
        const Value& v = value();
        double a = constant(v);
        double b = constant(v);
        if (a > b) std::swap(a, b);
        Predicate low = compare(v, v.text, 2 + pick(2), a);
        Predicate high = compare(v, v.text, pick(2), b);
        return {"(" + low.text + " && " + high.text + ")",
                [f = low.holds, g = high.holds](const RunPoint& p) { return f(p) && g(p); }};
    }
    Predicate integerAtom() {
        static const char* const ops[] = {"==", "!=", "<", ">="};
        const uint32_t o = pick(4);
        const int j = static_cast<int>(pick(3));
        return {"k " + std::string(ops[o]) + " " + std::to_string(j), [o, j](const RunPoint& p) {
                    switch (o) {
                    case 0:
                        return p.k == j;
                    case 1:
                        return p.k != j;
                    case 2:
                        return p.k < j;
                    default:
                        return p.k >= j;
                    }
                }};
    }
    Predicate locationAtom() {
        const char location = static_cast<char>('A' + pick(3));
        return {std::string("P.") + location,
                [location](const RunPoint& p) { return p.location == location; }};
    }

    std::mt19937 engine;
    std::mt19937 forms;
    bool hybrid;
};

// The times in [0, bound] at which some value meets some constant (or a pair meets 0) within one of the
// run's three pieces, bracketed on a fine grid and bisected to the closed form's rounding.
std::vector<double> crossings(double bound) {
    std::vector<double> found;
    auto scan = [&](const Value& v, double c, double from, double to) {
        auto f = [&](double t) { return v.of(pointAt(t, t == from)) - c; };
        constexpr int steps = 4096;
        double a = from;
        double fa = f(a);
        if (fa == 0) found.push_back(a);
        for (int s = 1; s <= steps; ++s) {
            const double b = s == steps ? to : from + (to - from) * s / steps;
            const double fb = f(b);
            if (fb == 0) {
                found.push_back(b);
            } else if ((fa < 0) != (fb < 0) && fa != 0) {
                double lo = a;
                double hi = b;
                for (int round = 0; round < 200 && hi - lo > 1e-15; ++round) {
                    const double m = lo + (hi - lo) / 2;
                    ((f(m) < 0) == (fa < 0) ? lo : hi) = m;
                }
                found.push_back(hi);
            }
            a = b;
            fa = fb;
        }
    };
    const double pieces[][2] = {{0, 1}, {1, 2.5}, {2.5, bound}};
    for (const auto& piece : pieces) {
        for (const Value& v : values)
            for (const double c : constants) scan(v, c, piece[0], piece[1]);
        for (const Value& v : pairs) scan(v, 0, piece[0], piece[1]);
    }
    return found;
}

// Whether the predicate holds somewhere (`some`) or everywhere along the run up to `bound`: on the open
// pieces between the times where an atom may change, and at those times themselves, where the run passes
// through the state before a switch and the one after it.
bool truthAlongRun(const Predicate& p, bool some, double bound, const std::vector<double>& changes) {
    std::vector<double> cuts{0, 1, 2.5, bound};
    cuts.insert(cuts.end(), changes.begin(), changes.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double t) { return t > bound; }), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    bool truth = !some;
    auto see = [&](bool h) { truth = some ? truth || h : truth && h; };
    for (size_t i = 0; i + 1 < cuts.size(); ++i) see(p.holds(pointAt((cuts[i] + cuts[i + 1]) / 2, false)));
    for (const double t : cuts)
        for (const bool after : {false, true}) see(p.holds(pointAt(t, after)));
    return truth;
}

// Runs of the deterministic model reach a random predicate exactly when its closed form says: clock
// constraints, inequalities of clocks, differences at equal and unequal rates, points and windows, with
// integers and locations, as the run goes linearly and as it integrates a value beside it, under a time
// bound and under a step bound.
TEST(StopPredicates, RandomPredicatesAgreeWithTheRunsClosedForm) {
    // Long enough for the delays after a reset to round the two sides of a difference apart.
    constexpr double bound = 5;
    const std::vector<double> changes = crossings(bound);
    // Past 6.6 nothing changes any more: the closed form up to 100 is that of the whole run.
    constexpr double forever = 100;
    const std::vector<double> allChanges = crossings(forever);
    for (const bool hybrid : {false, true}) {
        SCOPED_TRACE(hybrid ? "integrating" : "linear");
        Loaded model(stepping(hybrid));
        PredicateDraw draw(hybrid ? 20261217 : 20261216, hybrid);
        std::mt19937 stepBounds(hybrid ? 3 : 4);
        const int wanted = hybrid ? 200 : 400;
        int checked = 0;
        int reached = 0;
        int endless = 0;
        for (int attempt = 0; attempt < 2 * wanted && checked < wanted; ++attempt) {
            const Predicate p = draw.draw(1 + attempt % 3);
            for (const bool some : {true, false}) {
                const bool truth = truthAlongRun(p, some, bound, changes);
                const std::string query = std::string("Pr[<=5](") + (some ? "<> " : "[] ") + p.text + ")";
                // The same predicate under a step bound: the run ends right after its first transition (at
                // 1) or its second (at 2.5), or, bounded by three, never: its last delay, in C, has no end.
                // There the predicate is asked of C alone (somewhere in C, or everywhere in C), which the
                // values at the endless delay's end once answered. Integrating runs go on stepping in C;
                // they are bounded by one or two transitions.
                const int steps = 1 + static_cast<int>(stepBounds() % (hybrid ? 2 : 3));
                const double end = steps == 1 ? 1 : steps == 2 ? 2.5 : forever;
                Predicate stepped = p;
                if (steps == 3 && some) {
                    stepped = {"(" + p.text + " && k == 2)",
                               [h = p.holds](const RunPoint& q) { return h(q) && q.k == 2; }};
                } else if (steps == 3) {
                    stepped = {"(" + p.text + " || k != 2)",
                               [h = p.holds](const RunPoint& q) { return h(q) || q.k != 2; }};
                }
                const bool stepTruth = truthAlongRun(stepped, some, end, steps == 3 ? allChanges : changes);
                const std::string stepQuery =
                    "Pr[#<=" + std::to_string(steps) + "](" + (some ? "<> " : "[] ") + stepped.text + ")";
                endless += steps == 3;
                expectAllOrNone(model, query, truth, 5);
                expectAllOrNone(model, stepQuery, stepTruth, 5);
                // A filter accepts the runs that reach the predicate.
                if (some && attempt % 2 == 0) expectFilter(model, "simulate[<=5; 2]{x} : " + p.text, truth, 5);
                ++checked;
                reached += truth;
            }
        }
        if (!hybrid) {
            EXPECT_GE(endless, wanted / 5);
        }
        // Both answers, windows of one point and inequalities are drawn often enough to mean something.
        EXPECT_GE(checked, wanted);
        EXPECT_GE(draw.pointsDrawn, wanted / 10);
        EXPECT_GE(draw.inequalitiesDrawn, wanted / 10);
        EXPECT_GE(reached, wanted / 5);
        EXPECT_LE(reached, checked - wanted / 5);
    }
}

// Both sides of a comparison of two probabilities and the atoms of MITL formulas take the predicates a single
// estimate takes, in every written form of a compiled comparison, with the same answers. Over the linear
// run, each side's probability is 0 or 1 by the closed form: sides that agree make the comparison true, and
// so does a first side that always holds where the second never does. An MITL atom is looked at where the
// run is observed: before each delay and after each transition, that is at 0 in A, at 1 in B and at 2.5 in
// C, whose delay has no end.
TEST(StopPredicates, ComparisonSidesAndMitlAtomsTakeEveryWrittenForm) {
    constexpr double bound = 5;
    const std::vector<double> changes = crossings(bound);
    Loaded model(stepping(false));
    PredicateDraw draw(20261218, false);
    std::mt19937 quantifiers(102);
    auto side = [&](const Predicate& p, bool some) {
        return std::string("Pr[<=5](") + (some ? "<> " : "[] ") + p.text + ")";
    };
    int verdicts[2] = {0, 0};
    for (int k = 0; k < 60; ++k) {
        const Predicate p = draw.draw(1 + k % 2);
        const Predicate q = draw.draw(1 + (k / 2) % 2);
        const bool someP = quantifiers() % 2 == 0;
        const bool someQ = quantifiers() % 2 == 0;
        const bool first = truthAlongRun(p, someP, bound, changes);
        const bool second = truthAlongRun(q, someQ, bound, changes);
        const bool verdict = first || !second;
        const std::string query = side(p, someP) + " >= " + side(q, someQ);
        SCOPED_TRACE(query);
        std::string error;
        const auto job = model.check(query, 3, &error);
        ASSERT_EQ(error, "");
        EXPECT_EQ(job->status, verdict ? JOB_SATISFIED : JOB_UNSATISFIED);
        ++verdicts[verdict];
    }
    EXPECT_GE(verdicts[0], 5);
    EXPECT_GE(verdicts[1], 5);

    const RunPoint observed[] = {pointAt(0, false), pointAt(1, true), pointAt(2.5, true)};
    int held = 0;
    int checked = 0;
    for (int k = 0; k < 150; ++k) {
        const Predicate p = draw.draw(k % 3);
        for (const bool some : {true, false}) {
            const bool truth = some ? std::any_of(std::begin(observed), std::end(observed), p.holds)
                                    : std::all_of(std::begin(observed), std::end(observed), p.holds);
            expectAllOrNone(model, std::string("Pr (") + (some ? "<>" : "[]") + "[0,5] (" + p.text + "))",
                            truth, 3);
            ++checked;
            held += truth;
        }
    }
    EXPECT_GE(draw.inequalitiesDrawn, 30);
    EXPECT_GE(held, checked / 5);
    EXPECT_LE(held, checked - checked / 5);
}

} // namespace
