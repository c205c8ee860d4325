// Learning queries over the protocol: a strategy learned on a small game of two routes of different cost,
// stored by name, steering expectations and symbolic queries, written to a file and read back; an interrupted
// learning that keeps its best strategy; and the refusals.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using kavrel::test::enginePath;
using kavrel::test::fixture;
using kavrel::test::replies;
using kavrel::test::requestLine;
using kavrel::test::runProcess;

// The reply of a learning whose best strategy, if any, came from its first iteration.
std::string learned(uint64_t runs, const char* status = "T", int sinceReset = 1) {
    return std::string(R"({"res":"ok","info":{"status":")") + status + R"(","message":"()" +
           std::to_string(runs) +
           " runs)\nLearning statistics for best strategy: \n\tNumber of resets: 0\n\tNumber of iterations "
           "in "
           "last reset: " +
           std::to_string(sinceReset) + "\n\tNumber of iterations in total: 1\n\n" +
           R"(","result":"","stat":true,"plots":[],"trace":null}})";
}

std::string symbolic(const char* status) {
    return std::string(R"({"res":"ok","info":{"status":")") + status +
           R"(","message":"","result":"","stat":false,"cyclelen":-1,"trace":null}})";
}

// The head of an expected-value reply.
std::string expectation(const char* value) {
    return std::string(R"({"res":"ok","info":{"status":"T","message":"(200 runs) E(max) = )") + value +
           "\n\",\"result\":\"" + value + R"(","stat":true,"plots":[)";
}

TEST(Learning, LearnedStrategiesAreStoredWrittenAndFollowed) {
    const std::string dir = testing::TempDir() + "learning_XXXXXX";
    std::string made = dir;
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    const std::string file = made + "/cheap.json";
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("learning/routes.xml")) +
            requestLine("setOptions", "--seed 7 --max-iterations 1 --total-runs 1 --eval-runs 1") +
            requestLine("modelCheck", "minE(cost) [<=10] : <> P.G") +
            requestLine("setOptions",
                        "--seed 7 --total-runs 100 --good-runs 100 --eval-runs 20 --max-iterations 5") +
            requestLine("modelCheck", "strategy Cheap = minE(cost) [<=10] {cost} -> {} : <> P.G") +
            requestLine("modelCheck", "strategy Dear = maxE(cost) [<=10] {cost} -> {} : <> P.G") +
            requestLine("modelCheck", "E[<=10; 200](max: cost) under Cheap") +
            requestLine("modelCheck", "E[<=10; 200](max: cost) under Dear") +
            requestLine("modelCheck", "E<> P.G && cost == 5 under Cheap") +
            requestLine("modelCheck", "A[] (P.G imply cost == 1) under Cheap") +
            requestLine("modelCheck", "saveStrategy(\"" + file + "\", Cheap)") +
            requestLine("getStrategies", "") +
            // The written document reads back as a strategy that takes the same route.
            requestLine("modelCheck", "strategy Read = loadStrategy {cost} -> {} (\"" + file + "\")") +
            requestLine("modelCheck", "E[<=10; 200](max: cost) under Read") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 14u) << result.out;
    // The least learning the options take: one training run and one evaluation run.
    EXPECT_EQ(r[2], learned(2));
    // The first iteration's strategy is the best: 100 training and 20 evaluation runs per iteration.
    EXPECT_EQ(r[4], learned(600));
    EXPECT_EQ(r[5], learned(600));
    // Runs under each strategy take its route every time.
    EXPECT_EQ(r[6].substr(0, expectation("\u2248 1").size()), expectation("\u2248 1")) << r[6];
    EXPECT_EQ(r[7].substr(0, expectation("\u2248 5").size()), expectation("\u2248 5")) << r[7];
    // Symbolic exploration follows it too.
    EXPECT_EQ(r[8], symbolic("F"));
    EXPECT_EQ(r[9], symbolic("T"));
    EXPECT_EQ(r[11], R"({"res":"ok","info":["Cheap","Dear"]})");
    EXPECT_EQ(r[13].substr(0, expectation("\u2248 1").size()), expectation("\u2248 1")) << r[13];

    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{"
              "\n\t\t\"0\":\"P.S->P.G { 1, tau, cost := cost + 5 }\","
              "\n\t\t\"1\":\"P.S->P.G { 1, tau, cost := cost + 1 }\","
              "\n\t\t\"2\":\"WAIT\"\n\t},\"statevars\":[\n\t\t\"cost\"\n\t],\"pointvars\":[\n\t],"
              "\"locationnames\":{\n\t\t\"P.location\":{\n\t\t\t\"0\":\"W\",\n\t\t\t\"1\":\"S\","
              "\n\t\t\t\"2\":\"G\"\n\t\t}\n\t},\"regressors\":{"
              // Every run rewards a route by its exact cost.
              "\n\t\t\"(0)\":\n\t\t\t{\"type\":\"act->point->val\",\"representation\":\"simpletree\","
              "\"minimize\":1,\"regressor\":\n\t\t\t\t{\n\t\t\t\t\"0\" : 5,\n\t\t\t\t\"1\" : 1\n\t\t\t\t}"
              "\n\t\t\t}\n\t}\n}");
    std::filesystem::remove_all(made);
    EXPECT_EQ(result.exitStatus, 0);
}

// A learning without end is stopped by the interrupt that answers a progress report (the first report
// comes before the learning starts, one more after it); it keeps the best strategy found by then, which the
// next query uses. Stopped at the first report, it learns nothing and stores no strategy.
TEST(Learning, InterruptedLearningKeepsTheBestStrategy) {
    const auto result = runProcess(
        enginePath(), {},
        requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", fixture("learning/routes.xml")) +
            requestLine("setOptions",
                        "--seed 7 --total-runs 100 --good-runs 100 --eval-runs 20 --max-iterations "
                        "1000000 --max-reset-learning 1000000") +
            requestLine("modelCheck", "strategy S = minE(cost) [<=10] {cost} -> {} : <> P.G") +
            requestLine("continue", "") + requestLine("interrupt", "") + requestLine("continue", "") +
            requestLine("modelCheck", "E[<=10; 200](max: cost) under S") + requestLine("continue", "") +
            requestLine("continue", "") + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 10u) << result.out;
    for (size_t k : {3, 4, 5, 7, 8}) EXPECT_EQ(r[k].rfind(R"({"res":"prog",)", 0), 0u) << r[k];
    EXPECT_EQ(r[6].rfind(R"({"res":"ok","info":{"status":"I","message":"()", 0), 0u) << r[6];
    EXPECT_NE(r[6].find(" runs)\nLearning statistics for best strategy: \n"), std::string::npos) << r[6];
    EXPECT_EQ(r[9].substr(0, expectation("\u2248 1").size()), expectation("\u2248 1")) << r[9];
    EXPECT_EQ(result.exitStatus, 0);
    // Interrupted at the report before the learning starts: nothing is learned, so nothing is stored.
    const auto first = runProcess(
        enginePath(), {},
        requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", fixture("learning/routes.xml")) +
            requestLine("modelCheck", "strategy S = minE(cost) [<=10] {cost} -> {} : <> P.G") +
            requestLine("interrupt", "") + requestLine("continue", "") +
            requestLine("modelCheck", "E[<=10; 200](max: cost) under S") + requestLine("continue", "") +
            requestLine("continue", "") + requestLine("quit", ""));
    const auto f = replies(first.out);
    ASSERT_EQ(f.size(), 8u) << first.out;
    for (size_t k : {2, 3, 5, 6}) EXPECT_EQ(f[k].rfind(R"({"res":"prog",)", 0), 0u) << f[k];
    EXPECT_EQ(f[4].rfind(std::string(R"({"res":"ok","info":{"status":"I","message":"(0 runs))") + "\n", 0),
              0u)
        << f[4];
    EXPECT_NE(f[7].find(R"("msg":"Strategy 'S' does not exist")"), std::string::npos) << f[7];
    EXPECT_EQ(first.exitStatus, 0);
}

// Steps that open only when the invariant runs out are taken there, by the learning and by the runs under
// what it learned: three steps of 2, so r = 6 in every run. Methods whose learners cannot print what they
// learned write a document that is refused when read back, and the name it was to be read under keeps the
// learned strategy.
TEST(Learning, EdgesAtTheInvariantsBoundAndDocumentsWithoutValues) {
    const std::string dir = testing::TempDir() + "bound_steps_XXXXXX";
    std::string made = dir;
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    struct Row {
        int method;
        bool readsBack;
    };
    const Row rows[] = {{0, false}, {2, false}, {3, true}, {4, true}};
    std::string requests = requestLine("newXMLSystem3", fixture("learning/bound_steps.xml"));
    for (const Row& row : rows) {
        const std::string file = made + "/m" + std::to_string(row.method) + ".json";
        requests += requestLine("setOptions", "--seed 3 --learning-method " + std::to_string(row.method) +
                                                  " --total-runs 100 --good-runs 100 --eval-runs 20");
        requests += requestLine("modelCheck", "strategy S = maxE(r) [<=11] {n} -> {} : <> P.G");
        requests += requestLine("modelCheck", "saveStrategy(\"" + file + "\", S)");
        requests += requestLine("modelCheck", "strategy S = loadStrategy {n} -> {} (\"" + file + "\")");
        requests += requestLine("modelCheck", "E[<=11; 200](max: r) under S");
    }
    const auto result = runProcess(enginePath(), {}, requests + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 1 + 5 * std::size(rows)) << result.out;
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.method);
        const size_t at = 1 + 5 * k;
        EXPECT_EQ(r[at + 1].rfind(R"({"res":"ok","info":{"status":"T","message":"()", 0), 0u) << r[at + 1];
        if (row.readsBack)
            EXPECT_EQ(r[at + 3].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[at + 3];
        else
            EXPECT_EQ(r[at + 3], R"({"#error":"The strategy file holds no values for the situation (0): the )"
                                 R"(learning method that wrote it cannot print what it learned"})");
        EXPECT_EQ(r[at + 4].substr(0, expectation("\u2248 6").size()), expectation("\u2248 6")) << r[at + 4];
    }
    std::filesystem::remove_all(made);
    EXPECT_EQ(result.exitStatus, 0);
}

// A learning query's horizon is refused as the same bound of an expectation is.
TEST(Learning, HorizonsAreRefusedAsExpectationsAre) {
    struct Row {
        const char* bound;
        const char* named; // what the learning query's refusal names
    };
    const Row rows[] = {{"<=0", "0"}, {"<=-5", "-5"}, {"#<=-1", "-1"}, {"<=1.5", nullptr}};
    std::string requests = requestLine("newXMLSystem3", fixture("learning/routes.xml"));
    for (const Row& row : rows) {
        requests += requestLine("modelCheck", std::string("E[") + row.bound + "; 10](max: cost)");
        requests += requestLine("modelCheck", std::string("strategy S = minE(cost) [") + row.bound +
                                                  "] {cost} -> {} : <> P.G");
    }
    const auto result = runProcess(enginePath(), {}, requests + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 1 + 2 * std::size(rows)) << result.out;
    const std::string refused = R"({"res":"error","info":{"path":"","begln":1,)";
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& row = rows[k];
        SCOPED_TRACE(row.bound);
        const std::string& expected = r[1 + 2 * k];
        const std::string& learning = r[2 + 2 * k];
        if (row.named == nullptr) {
            for (const std::string* reply : {&expected, &learning}) {
                EXPECT_EQ(reply->rfind(R"({"res":"ok","info":{"status":"E","error":{)", 0), 0u) << *reply;
                EXPECT_NE(reply->find(R"("msg":"$Integer_expected","ctx":"1.5")"), std::string::npos)
                    << *reply;
            }
            continue;
        }
        EXPECT_NE(expected.find(std::string(R"("msg":"Invalid_bound_value: E[)") + row.bound + "; 10]"),
                  std::string::npos)
            << expected;
        EXPECT_EQ(expected.rfind(refused, 0), 0u) << expected;
        EXPECT_EQ(learning.rfind(refused, 0), 0u) << learning;
        EXPECT_NE(learning.find(std::string(R"("msg":"Invalid_bound_value: )") + row.named + "\n\""),
                  std::string::npos)
            << learning;
    }
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Learning, Refusals) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("learning/routes.xml")) +
                       requestLine("setOptions", "--learning-method -1") +
                       requestLine("modelCheck", "minE(cost) [<=10] : <> P.G") +
                       requestLine("setOptions", "--max-iterations 1 --total-runs 4 --eval-runs 2") +
                       requestLine("modelCheck", "strategy Z = control: A<> P.G") +
                       requestLine("modelCheck", "minE(cost) [<=10] : <> P.G imitate Z") +
                       requestLine("modelCheck", "strategy L = minE(cost) [<=10] : <> P.G") +
                       // A learned strategy cannot be the strategy a learning runs under: the engine ends.
                       requestLine("modelCheck", "minE(cost) [<=10] : <> P.G under L") +
                       requestLine("getStrategies", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 8u) << result.out;
    EXPECT_NE(r[2].find(R"("msg":"External learning methods are currently only supported on linux")"),
              std::string::npos)
        << r[2];
    EXPECT_NE(r[5].find(R"("msg":"Imitation strategy type not supported")"), std::string::npos) << r[5];
    EXPECT_EQ(r[6], learned(6));
    EXPECT_EQ(r[7], R"({"#error":"This type of strategy cannot be used in the `under` syntax of learning )"
                    R"((minE, maxE, minP, maxP) currently."})");
    EXPECT_EQ(result.exitStatus, 1);
}

} // namespace
