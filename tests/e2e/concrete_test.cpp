// The interactive simulator's commands through the engine process: the user's step with the successors
// after it, random steps under both semantics, the series of a run that lets time pass, and the errors of
// each, after which the engine goes on serving.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::fixture;
using kavrel::test::replies;
using kavrel::test::requestLine;
using kavrel::test::runProcess;

// Numbers as the engine writes them.
const std::string two = "2.000000000000000000e+00";
const std::string four = "4.000000000000000000e+00";
const std::string zero = "0.000000000000000000e+00";
const std::string five = "5.000000000000000000e+00";

// The initial state of the fixtures with two clocks of P (x, y) and, for m5, one integer.
std::string state(const std::string& vars) {
    return R"({"locs":[0],"vars":[)" + vars +
           R"(],"fpvars":[],"clocks":[0,0,0,0],"lim":{"max":5,"strict":false}})";
}
std::string step(const std::string& state, const std::string& delay, const std::string& interval) {
    return R"({"state":)" + state + R"(,"delay":)" + delay + R"(,"edges":[],"interval":)" + interval + "}";
}
std::string random(const std::string& state, int semantics) {
    return R"({"state":)" + state + R"(,"semantics":)" + std::to_string(semantics) + R"(,"horizon":10})";
}
std::string horizon(const std::string& state, const std::string& h) {
    return R"({"state":)" + state + R"(,"horizon":)" + h + "}";
}

std::vector<std::string> session(const std::string& model,
                                 const std::vector<std::pair<std::string, std::string>>& requests) {
    std::string input = requestLine("newXMLSystem3", fixture(model));
    for (const auto& [command, args] : requests) input += requestLine(command, args);
    input += requestLine("getVersion", "") + requestLine("quit", "");
    const auto result = runProcess(enginePath(), {}, input);
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    std::vector<std::string> r = replies(result.out);
    EXPECT_EQ(r.size(), requests.size() + 2) << result.out;
    if (!r.empty()) {
        EXPECT_EQ(r.back().rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u) << "the engine goes on";
    }
    return r;
}

std::string error(const std::string& message) {
    return R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":")" + message +
           R"(","ctx":""}})";
}

const std::string edge = R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}])";

TEST(Concrete, SuccessorsAndTheSeriesOfTime) {
    const std::string m5 = state("3");
    const auto r = session("simulate/m5.xml", {
                                                  {"concreteGetSuccessor", step(m5, "1", "10")},
                                                  {"concreteGetHorizon", horizon(m5, "5")},
                                                  {"concreteGetHorizon", horizon(m5, "Infinity")},
                                                  {"concreteGetHorizon", horizon(m5, "-1")},
                                                  {"concreteGetSuccessor", step(m5, "-1", "10")},
                                              });
    ASSERT_EQ(r.size(), 7u);
    EXPECT_NE(r[1].find(R"("transitions":[{"edges":)" + edge + R"(,"ranges":[{"start":)" + two +
                        R"(,"finish":)" + four + R"(}]}],"maxDelay":)" + four + R"(,"gantt":[]}})"),
              std::string::npos)
        << r[1];
    EXPECT_NE(r[1].find(R"({"res":"ok","info":{"state":{"locs":[0],"vars":[3],)"), std::string::npos) << r[1];
    // The series of x, and of v, which time does not change.
    const std::string point0 = R"({"x":)" + zero + R"(,"y":)";
    EXPECT_NE(r[2].find(R"({"title":"P.x","type":"pl","color":"red","points":[)" + point0 + zero +
                        R"(},{"x":)" + five + R"(,"y":)" + five + "}]}"),
              std::string::npos)
        << r[2];
    EXPECT_NE(r[2].find(R"({"title":"v","type":"pl","color":"red","points":[)" + point0 +
                        "3.000000000000000000e+00},{\"x\":" + five + ",\"y\":3.000000000000000000e+00}]}"),
              std::string::npos)
        << r[2];
    EXPECT_EQ(r[3], R"({"#error":"Invalid horizon: Cannot be infinite or NaN"})");
    EXPECT_EQ(r[4], R"({"#error":"Invalid horizon: Cannot be negative"})");
    EXPECT_EQ(r[5], R"({"#error":"Invalid delay: Cannot be negative, infinite or NaN"})");

    // Without the reset of y, B's invariant would be broken on arrival: nothing to list.
    const auto none = session("simulate/m5_no_reset.xml", {{"concreteGetSuccessor", step(m5, "1", "10")}});
    ASSERT_EQ(none.size(), 3u);
    EXPECT_NE(none[1].find(R"("transitions":[],"maxDelay":)" + four), std::string::npos) << none[1];
}

TEST(Concrete, RandomSteps) {
    const std::string s = state("");
    const auto r = session("simulate/m6.xml", {
                                                  {"concreteGetRandom", random(s, 0)},
                                                  {"concreteGetRandom", random(s, 1)},
                                                  {"concreteGetRandom", random(s, 2)},
                                              });
    ASSERT_EQ(r.size(), 5u);
    for (size_t k : {1u, 2u})
        EXPECT_EQ(r[k], R"({"res":"ok","info":{"edges":)" + edge + R"(,"delay":)" + two + "}}") << k;
    EXPECT_EQ(r[3], R"({"#error":"Unknown random semantics selected"})");

    const auto locked = session("simulate/m7.xml", {
                                                       {"concreteGetRandom", random(s, 0)},
                                                       {"concreteGetRandom", random(s, 1)},
                                                   });
    ASSERT_EQ(locked.size(), 4u);
    EXPECT_EQ(locked[1], error("Deadlock: There are no outgoing transitions to choose from"));
    EXPECT_EQ(locked[2].rfind("{\"#error\":\"Time-lock error:\nState:\n", 0), 0u) << locked[2];
}

TEST(Concrete, HybridDynamicsNeedAFiniteInterval) {
    const std::string s = state("");
    const auto r = session("simulate/hybrid.xml", {
                                                      {"concreteGetSuccessor", step(s, "0", "Infinity")},
                                                      {"concreteGetSuccessor", step(s, "0", "10")},
                                                  });
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], R"({"#error":"Invalid horizon: Cannot be infinite or NaN"})");
    EXPECT_NE(r[2].find(R"("transitions":[])"), std::string::npos) << r[2];
}

// A state that does not fit the loaded system (one the client kept from the model before) is one bad request:
// it is answered with an error naming what does not fit, the rest of the request is read as leftovers, and
// the engine goes on serving.
TEST(Concrete, StatesOfAnotherModelAreRefusedAndTheEngineGoesOn) {
    // m5 has one process, the integer v, no doubles and four clock values.
    auto concrete = [](const std::string& locs, const std::string& vars, const std::string& fpvars,
                       const std::string& clocks) {
        return R"({"locs":[)" + locs + R"(],"vars":[)" + vars + R"(],"fpvars":[)" + fpvars +
               R"(],"clocks":[)" + clocks + R"(],"lim":{"max":5,"strict":false}})";
    };
    const std::string symbolic = R"({"locs":[0,0],"dbm":[],"vars":[]})";
    const std::string unfit = R"({"#error":"$State_inconsistent_with_current_system"})";
    struct Case {
        const char* command;
        std::string args;
        std::string reply;
    };
    const Case cases[] = {
        {"concreteGetSuccessor", step(concrete("0,0", "", "", "0,0,0,0,0"), "0", "1"),
         error("Wrong number of process locations")},
        {"concreteGetRandom", random(concrete("0", "", "", "0,0,0,0"), 0),
         error("Wrong number of state variable values")},
        {"concreteGetHorizon", horizon(concrete("0", "3", "1", "0,0,0,0"), "5"),
         error("Wrong number of fp variable values")},
        {"concreteGetSuccessor", step(concrete("0", "3", "", "0,0,0"), "0", "1"),
         error("Wrong number of clock values")},
        {"getSuccessors", symbolic, unfit},
        {"modelCheckState", R"({"state":)" + symbolic + R"(,"query":"E<> true"})", unfit},
    };
    for (const Case& c : cases) {
        const std::string input = requestLine("newXMLSystem3", fixture("simulate/m5.xml")) +
                                  requestLine(c.command, c.args) + requestLine("getVersion", "") +
                                  requestLine("quit", "");
        const auto result = runProcess(enginePath(), {}, input);
        EXPECT_EQ(result.exitStatus, 0) << c.command << ": " << result.out;
        const std::vector<std::string> r = replies(result.out);
        ASSERT_GE(r.size(), 3u) << c.command << ": " << result.out;
        EXPECT_EQ(r[1], c.reply) << c.command;
        for (size_t k = 2; k + 1 < r.size(); ++k)
            EXPECT_EQ(r[k].rfind(R"({"#error":)", 0), 0u) << c.command << ": leftover " << r[k];
        EXPECT_EQ(r.back().rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u)
            << c.command << ": the engine goes on";
    }
}

// Hybrid clocks hold their values in the reverse of their declaration order; the client still reads and
// writes the k-th value of "clocks" as the k-th clock the loaded system names.
TEST(Concrete, ClockValuesFollowTheNamesOfTheClocks) {
    const std::string s =
        R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0,5,7],"lim":{"max":0,"strict":false}})";
    const auto r = session("simulate/two_hybrid.xml",
                           {{"concreteGetInitial", ""}, {"concreteGetSuccessor", step(s, "0", "1")}});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NE(r[0].find(R"x("clocks":["#t(0)","#time","x","a","b"])x"), std::string::npos) << r[0];
    const std::string initial =
        "\"clocks\":[" + zero + "," + zero + "," + zero + ",1.000000000000000000e+00," + two + "]";
    EXPECT_NE(r[1].find(initial), std::string::npos) << r[1];
    const std::string back =
        "\"clocks\":[" + zero + "," + zero + "," + zero + "," + five + ",7.000000000000000000e+00]";
    EXPECT_NE(r[2].find(back), std::string::npos) << r[2];
}

} // namespace
