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
using kavrel::test::modelSession;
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

std::string error(const std::string& message) {
    return R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":")" + message +
           R"(","ctx":""}})";
}

const std::string edge = R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}])";

TEST(Concrete, SuccessorsAndTheSeriesOfTime) {
    const std::string m5 = state("3");
    const auto r = modelSession("simulate/m5.xml", {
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
    const auto none = modelSession("simulate/m5_no_reset.xml", {{"concreteGetSuccessor", step(m5, "1", "10")}});
    ASSERT_EQ(none.size(), 3u);
    EXPECT_NE(none[1].find(R"("transitions":[],"maxDelay":)" + four), std::string::npos) << none[1];
}

TEST(Concrete, RandomSteps) {
    const std::string s = state("");
    const auto r = modelSession("simulate/m6.xml", {
                                                  {"concreteGetRandom", random(s, 0)},
                                                  {"concreteGetRandom", random(s, 1)},
                                                  {"concreteGetRandom", random(s, 2)},
                                              });
    ASSERT_EQ(r.size(), 5u);
    for (size_t k : {1u, 2u})
        EXPECT_EQ(r[k], R"({"res":"ok","info":{"edges":)" + edge + R"(,"delay":)" + two + "}}") << k;
    EXPECT_EQ(r[3], R"({"#error":"Unknown random semantics selected"})");

    const auto locked = modelSession("simulate/m7.xml", {
                                                       {"concreteGetRandom", random(s, 0)},
                                                       {"concreteGetRandom", random(s, 1)},
                                                   });
    ASSERT_EQ(locked.size(), 4u);
    EXPECT_EQ(locked[1], error("Deadlock: There are no outgoing transitions to choose from"));
    EXPECT_EQ(locked[2].rfind("{\"#error\":\"Time-lock error:\nState:\n", 0), 0u) << locked[2];
}

TEST(Concrete, HybridDynamicsNeedAFiniteInterval) {
    const std::string s = state("");
    const auto r = modelSession("simulate/hybrid.xml", {
                                                      {"concreteGetSuccessor", step(s, "0", "Infinity")},
                                                      {"concreteGetSuccessor", step(s, "0", "10")},
                                                  });
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1], R"({"#error":"Invalid horizon: Cannot be infinite or NaN"})");
    EXPECT_NE(r[2].find(R"("transitions":[])"), std::string::npos) << r[2];
}

// Numbers that would keep a request integrating for ever are refused at the bound of one request, and the
// engine goes on serving; a tiny discretization step answers too.
TEST(Concrete, EndlessRequestsAreRefusedAndTheEngineGoesOn) {
    const std::string bound = R"({"#error":"The request needs more than 100000 integration steps)";
    const std::string turning =
        R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,1,0],"lim":{"max":0,"strict":false}})";
    const auto r = modelSession("simulate/oscillator.xml", {{"concreteGetSuccessor", step(turning, "0", "1e308")},
                                                       {"concreteGetHorizon", horizon(turning, "1e300")},
                                                       {"concreteGetSuccessor", step(turning, "1", "1")}});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1].rfind(bound, 0), 0u) << r[1];
    EXPECT_EQ(r[2].rfind(bound, 0), 0u) << r[2];
    EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"state":)", 0), 0u) << r[3];

    const std::string decaying =
        R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0,1],"lim":{"max":5,"strict":false}})";
    const std::string input = requestLine("newXMLSystem3", fixture("simulate/hybrid.xml")) +
                              requestLine("concreteGetSuccessor", step(decaying, "10", "10")) +
                              requestLine("quit", "");
    const auto fine =
        runProcess(enginePath(), {"--truncation-time-error", "0", "--discretization", "1e-10"}, input);
    EXPECT_EQ(fine.exitStatus, 0) << fine.out;
    const std::vector<std::string> answers = replies(fine.out);
    ASSERT_EQ(answers.size(), 2u) << fine.out;
    EXPECT_EQ(answers[1].rfind(R"({"res":"ok","info":{"state":)", 0), 0u) << answers[1];
}

std::string stepWith(const std::string& state, const std::string& delay, const std::string& edges) {
    return R"({"state":)" + state + R"(,"delay":)" + delay + R"(,"edges":)" + edges + R"(,"interval":10})";
}

// The states of the fixtures without integers: P (and Q) in the location given, every clock at 0.
std::string at(const std::string& locs, const std::string& vars, const std::string& clocks) {
    return R"({"locs":[)" + locs + R"(],"vars":[)" + vars + R"(],"fpvars":[],"clocks":[)" + clocks +
           R"(],"lim":{"max":5,"strict":false}})";
}

std::string edgeOf(int process, int number) {
    return R"({"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":)" + std::to_string(number) +
           R"(,"sel_vals":[]}]})";
}

// The series of a reply to concreteGetHorizon, each as its points.
std::vector<std::string> seriesOf(const std::string& reply) {
    std::vector<std::string> series;
    for (size_t k = reply.find(R"("points":[)"); k != std::string::npos;
         k = reply.find(R"("points":[)", k + 1))
        series.push_back(reply.substr(k + 10, reply.find(']', k) - k - 10));
    return series;
}

// A step the model cannot take is refused as the same delay without an edge is: a delay beyond the source's
// invariant, and any delay in an urgent or committed location. The series of time alone end there too.
TEST(Concrete, DelaysBeyondWhatTheLocationsAllowAreRefused) {
    const std::string a = at("0", "", "0,0,0");
    const std::string e0 = "[" + edgeOf(0, 0) + "]";
    const auto r =
        modelSession("simulate/invariant_edge.xml", {
                                                   {"concreteGetSuccessor", stepWith(a, "7", e0)},
                                                   {"concreteGetSuccessor", stepWith(a, "7", "[]")},
                                                   {"concreteGetSuccessor", stepWith(a, "5", e0)},
                                                   {"concreteGetHorizon", horizon(a, "9")},
                                               });
    ASSERT_EQ(r.size(), 6u);
    const std::string invariant = R"({"res":"error","info":{"path":"/nta/template[1]/location[1]/label[1]",)"
                                  R"("begln":1,"begcol":1,"endln":1,"endcol":7,)"
                                  R"("msg":"Reached state with invalid invariant","ctx":""}})";
    EXPECT_EQ(r[1], invariant);
    EXPECT_EQ(r[2], invariant);
    EXPECT_NE(r[3].find(R"({"res":"ok","info":{"state":{"locs":[1],"vars":[],"fpvars":[],"clocks":[)" + zero +
                        "," + five + "," + five + "]"),
              std::string::npos)
        << r[3];
    // Every series (the reference clock, time and x) ends at 5, where x <= 5 stops time.
    const std::vector<std::string> plotted = seriesOf(r[4]);
    ASSERT_EQ(plotted.size(), 3u) << r[4];
    EXPECT_EQ(plotted[2],
              R"({"x":)" + zero + R"(,"y":)" + zero + R"(},{"x":)" + five + R"(,"y":)" + five + "}");
    for (const std::string& points : plotted)
        EXPECT_EQ(points.substr(points.rfind(R"({"x":)")).rfind(R"({"x":)" + five + ",", 0), 0u) << points;

    // U is urgent and C committed; U -> C sets k to 1, C -> B sets it to 2.
    const std::string u = at("0", "0", "0,0,0");
    const std::string c = at("1", "1", "0,0,0");
    const auto urgent = modelSession("simulate/urgent_committed.xml",
                                {
                                    {"concreteGetSuccessor", stepWith(u, "1", "[]")},
                                    {"concreteGetSuccessor", stepWith(u, "1", e0)},
                                    {"concreteGetSuccessor", stepWith(c, "2", "[" + edgeOf(0, 1) + "]")},
                                    {"concreteGetSuccessor", stepWith(u, "0", e0)},
                                    {"concreteGetHorizon", horizon(c, "3")},
                                });
    ASSERT_EQ(urgent.size(), 7u);
    auto refusedAt = [](const std::string& location) {
        return R"({"res":"error","info":{"path":"/nta/template[1]/)" + location +
               R"(","begln":1,"begcol":1,"endln":1,"endcol":2,"msg":"Reached state with invalid invariant","ctx":""}})";
    };
    EXPECT_EQ(urgent[1], refusedAt("location[1]"));
    EXPECT_EQ(urgent[2], refusedAt("location[1]"));
    EXPECT_EQ(urgent[3], refusedAt("location[2]"));
    EXPECT_NE(urgent[4].find(R"({"res":"ok","info":{"state":{"locs":[1],"vars":[1],)"), std::string::npos)
        << urgent[4];
    // Each series is its one point at the start.
    const std::vector<std::string> still = seriesOf(urgent[5]);
    ASSERT_EQ(still.size(), 4u) << urgent[5];
    for (const std::string& points : still) EXPECT_EQ(points.rfind(R"({"x":)" + zero + ",", 0), 0u) << points;
    for (const std::string& points : still) EXPECT_EQ(points.find("},{"), std::string::npos) << points;
}

std::string rangeOf(const std::string& start, const std::string& finish) {
    return R"({"start":)" + start + R"(,"finish":)" + finish + "}";
}

// A broadcast takes every receiver whose guard holds; where the target of one refuses it the broadcast is
// not listed at all, neither with it nor without it. A random step's delay lies in its transition's windows.
TEST(Concrete, BroadcastsAndRandomStepsStayWithinTheModel) {
    const std::string s = at("0,0", "", "0,0,0,0");
    const std::string alone = "[" + edgeOf(0, 0) + "]";
    const std::string both = "[" + edgeOf(0, 0) + "," + edgeOf(1, 0) + "]";
    const std::string one = "1.000000000000000000e+00";
    const std::string three = "3.000000000000000000e+00";

    // Q's target Q1 has y <= 2.
    const auto closed =
        modelSession("simulate/broadcast_receiver.xml", {{"concreteGetSuccessor", step(s, "0", "10")}});
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_NE(closed[1].find(R"("transitions":[{"edges":)" + both + R"(,"ranges":[)" + rangeOf(one, two) +
                             R"(]}],"maxDelay":)" + five),
              std::string::npos)
        << closed[1];

    // Q receives from y = 2 to 3: P goes alone before and after.
    std::vector<std::pair<std::string, std::string>> requests = {
        {"concreteGetSuccessor", step(s, "0", "10")}};
    const size_t draws = 40;
    for (size_t k = 0; k < draws; ++k) requests.push_back({"concreteGetRandom", random(s, 0)});
    const auto gap = modelSession("simulate/broadcast_gap.xml", requests);
    ASSERT_EQ(gap.size(), draws + 3);
    EXPECT_NE(gap[1].find(R"("transitions":[{"edges":)" + both + R"(,"ranges":[)" + rangeOf(two, three) +
                          R"(]},{"edges":)" + alone + R"(,"ranges":[)" +
                          rangeOf(one, "1.999999999999999778e+00") + "," +
                          rangeOf("3.000000000000000444e+00", five) + "]}]"),
              std::string::npos)
        << gap[1];
    for (size_t k = 2; k < draws + 2; ++k) {
        const std::string& reply = gap[k];
        const size_t where = reply.find(R"("delay":)");
        ASSERT_NE(where, std::string::npos) << reply;
        const double delay = std::stod(reply.substr(where + 8));
        if (reply.find(R"("edges":)" + both) != std::string::npos) {
            EXPECT_TRUE(delay >= 2 && delay <= 3) << reply;
        } else {
            EXPECT_NE(reply.find(R"("edges":)" + alone + ","), std::string::npos) << reply;
            EXPECT_TRUE((delay >= 1 && delay < 2) || (delay > 3 && delay <= 5)) << reply;
        }
    }
}

// Urgent edges with clock guards (the load warns of them; the simulator still runs them): time stops where
// an urgent synchronisation comes to be enabled, so the listing ends there and offers the synchronisation
// with every receiver enabled then; a longer delay, a step that leaves a receiver out, and a horizon run past
// that point are not what the network does.
TEST(Concrete, UrgentEdgesWithClockGuardsStopTime) {
    const std::string s =
        R"({"locs":[0,0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
    const std::string sender = R"({"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]})";
    const std::string pair = "[" + sender + R"(,{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}])";
    auto stepWith = [&](const std::string& delay, const std::string& edges) {
        return R"({"state":)" + s + R"(,"delay":)" + delay + R"(,"edges":)" + edges + R"(,"interval":10})";
    };
    const std::string stopped = "Time cannot pass while an urgent synchronisation is enabled";
    const std::string three = "3.000000000000000000e+00";
    const std::string one = "1.000000000000000000e+00";
    struct Case {
        const char* model;
        std::string at;    // where the pair becomes enabled
        std::string alone; // a step that is not the network's
    };
    const Case cases[] = {{"simulate/urgent_guard_pair.xml", three, stepWith("3.5", "[]")},
                          {"simulate/urgent_guard_broadcast.xml", one, stepWith("1", "[" + sender + "]")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto r = modelSession(c.model, {{"concreteGetSuccessor", step(s, "0", "10")},
                                         {"concreteGetSuccessor", c.alone},
                                         {"concreteGetSuccessor", stepWith("2.5", "[]")},
                                         {"concreteGetSuccessor", stepWith(c.at, pair)},
                                         {"concreteGetRandom", random(s, 0)},
                                         {"concreteGetRandom", random(s, 1)},
                                         {"concreteGetHorizon", horizon(s, "5")}});
        ASSERT_EQ(r.size(), 9u);
        EXPECT_NE(r[0].find("$Clock_guards_are_not_allowed_on_urgent_edges"), std::string::npos) << r[0];
        EXPECT_NE(r[1].find(R"("transitions":[{"edges":)" + pair + R"(,"ranges":[{"start":)" + c.at +
                            R"(,"finish":)" + c.at + R"(}]}],"maxDelay":)" + c.at + ","),
                  std::string::npos)
            << r[1];
        EXPECT_NE(r[2].find(R"({"res":"error")"), std::string::npos) << r[2];
        // 2.5 lies before the pair's point in the one model and past it in the other.
        EXPECT_EQ(r[3].find(stopped) != std::string::npos, c.at == one) << r[3];
        EXPECT_NE(r[4].find(R"({"res":"ok","info":{"state":{"locs":[1,1])"), std::string::npos) << r[4];
        for (size_t k : {5u, 6u})
            EXPECT_EQ(r[k], R"({"res":"ok","info":{"edges":)" + pair + R"(,"delay":)" + c.at + "}}") << k;
        EXPECT_NE(r[7].find(R"({"title":"P.x","type":"pl","color":"red","points":[{"x":)" + zero +
                            R"(,"y":)" + zero + R"(},{"x":)" + c.at + R"(,"y":)" + c.at + "}]}"),
                  std::string::npos)
            << r[7];
    }
}

// A state that does not fit the loaded system (one the client kept from the model before) is one bad request:
// it is answered with an error naming what does not fit, the rest of its line is dropped, and the engine goes
// on serving: the next request gets its own reply.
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
        {"concreteGetSuccessor", step(concrete("0", "3,0", "", "0,0,0,0"), "0", "5"),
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
        ASSERT_EQ(r.size(), 3u) << c.command << ": " << result.out;
        EXPECT_EQ(r[1], c.reply) << c.command;
        EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u)
            << c.command << ": the next request's own reply";
    }
}

// Hybrid clocks hold their values in the reverse of their declaration order; the client still reads and
// writes the k-th value of "clocks" as the k-th clock the loaded system names.
TEST(Concrete, ClockValuesFollowTheNamesOfTheClocks) {
    const std::string s =
        R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0,5,7],"lim":{"max":0,"strict":false}})";
    const auto r = modelSession("simulate/two_hybrid.xml",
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

namespace {

// A written state carries no meta variables: every command that takes one starts them at their declared
// values, whatever a search, a run or a step before it left them at, and a listing's trial firings put back
// what they wrote. From L0 an edge at m == 3 sets m to 7 (the only way L1's edge at m == 7 opens) beside a
// second edge at m == 3; each command's reply after another request is its reply in a fresh engine.
TEST(Concrete, WrittenStatesStartTheMetasAtTheirDeclaredValues) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "declared in the template" : "declared globally");
        const std::string meta = "meta int m = 3;";
        auto edge = [](const char* from, const char* to, const std::string& guard, const std::string& update) {
            return std::string(R"(<transition><source ref=")") + from + R"("/><target ref=")" + to +
                   R"("/><label kind="guard">)" + guard + R"(</label><label kind="assignment">)" + update +
                   "</label></transition>";
        };
        const std::string xml =
            "<nta><declaration>clock x; " + (local ? std::string() : meta) +
            "</declaration><template><name>P</name><declaration>" + (local ? meta : std::string()) +
            R"(</declaration><location id="L0"><name>L0</name></location><location id="L1"><name>L1</name>)"
            R"(</location><location id="L2"><name>L2</name></location><init ref="L0"/>)" +
            edge("L0", "L1", "m == 3 &amp;&amp; x &gt;= 1", "m = 7") + edge("L0", "L2", "m == 3", "") +
            edge("L1", "L2", "m == 7", "") + "</template><system>system P;</system></nta>";
        const std::string zone = R"("dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[]})";
        auto symbolic = [&](int location) { return R"({"locs":[)" + std::to_string(location) + "]," + zone; };
        auto concrete = [](int location) {
            return R"({"locs":[)" + std::to_string(location) +
                   R"(],"vars":[],"fpvars":[],"clocks":[0,2,2],"lim":{"max":0,"strict":false}})";
        };
        auto fire = [&](int location, int edgeNumber) {
            return R"({"state":)" + concrete(location) + R"(,"delay":0,"edges":[{"parts":[{"procnum":0,"eid":)" +
                   std::to_string(edgeNumber) + R"(,"sel_vals":[]}]}],"interval":3})";
        };
        using request_t = std::pair<std::string, std::string>;
        const std::vector<request_t> probes = {
            {"getSuccessors", symbolic(1)},
            {"getSuccessors", symbolic(0)},
            {"concreteGetSuccessor", step(concrete(1), "0", "3")},
            {"concreteGetSuccessor", step(concrete(0), "0", "3")},
            {"concreteGetSuccessor", fire(0, 0)},
            {"concreteGetSuccessor", fire(1, 2)},
            {"concreteGetRandom", random(concrete(1), 0)},
            {"concreteGetRandom", random(concrete(1), 1)},
            {"concreteGetHorizon", horizon(concrete(1), "3")},
            {"modelCheckState", R"({"state":)" + symbolic(1) + R"(,"query":"E<> P.L2"})"},
        };
        const std::vector<request_t> before = {
            {"getSuccessors", symbolic(0)},
            {"concreteGetSuccessor", fire(0, 0)},
            {"concreteGetRandom", random(concrete(0), 0)},
            {"modelCheck", "E<> P.L1"},
            {"modelCheck", "simulate[<=5; 1]{x}"},
            {"modelCheckState", R"({"state":)" + symbolic(0) + R"(,"query":"E<> P.L1"})"},
        };
        std::vector<std::string> fresh;
        for (const request_t& probe : probes) {
            const auto r = kavrel::test::textSession(xml, {probe});
            ASSERT_EQ(r.size(), 3u) << probe.second;
            fresh.push_back(r[1]);
        }
        // The listings at L0 offer both edges at m == 3, and the step through the first lists L1's edge.
        const std::string listedAt = R"({"edges":[{"parts":[{"procnum":0,"eid":)";
        EXPECT_NE(fresh[3].find(listedAt + "1,"), std::string::npos) << fresh[3];
        EXPECT_NE(fresh[4].find(R"("state":{"locs":[1],)"), std::string::npos) << fresh[4];
        EXPECT_NE(fresh[4].find(listedAt + "2,"), std::string::npos) << fresh[4];
        EXPECT_NE(fresh[5].find(R"("res":"error")"), std::string::npos) << fresh[5];
        EXPECT_EQ(fresh[2].find(listedAt), std::string::npos) << fresh[2];
        // One session per request before: it comes again before each probe.
        for (const request_t& first : before) {
            std::vector<request_t> requests;
            for (const request_t& probe : probes) {
                requests.push_back(first);
                requests.push_back(probe);
            }
            const auto r = kavrel::test::textSession(xml, requests);
            ASSERT_EQ(r.size(), requests.size() + 2) << first.second;
            for (size_t k = 0; k < probes.size(); ++k)
                EXPECT_EQ(r[2 * k + 2], fresh[k]) << first.first << " " << first.second << " then "
                                                  << probes[k].first << " " << probes[k].second;
        }
    }
}

} // namespace

namespace {

// The metas of a live instance start where its spawn starts them when a written state lists it: W's first
// edge sets its meta mk to 5, and both its edges need mk == 0.
TEST(Concrete, WrittenStatesStartTheMetasOfLiveInstances) {
    const std::string xml =
        R"(<nta><declaration>clock g; dynamic W();</declaration><template><name>Main</name>)"
        R"(<location id="m0"><name>M0</name><label kind="invariant">g &lt;= 1</label></location>)"
        R"(<location id="m1"><name>M1</name></location><init ref="m0"/><transition><source ref="m0"/>)"
        R"(<target ref="m1"/><label kind="guard">g &gt;= 1</label><label kind="assignment">spawn W()</label>)"
        R"(</transition></template><template><name>W</name><declaration>meta int mk = 0; clock c;</declaration>)"
        R"(<location id="w0"><name>A</name></location><location id="w1"><name>B</name></location><init ref="w0"/>)"
        R"(<transition><source ref="w0"/><target ref="w0"/><label kind="guard">mk == 0</label>)"
        R"(<label kind="assignment">mk = 5</label></transition><transition><source ref="w0"/><target ref="w1"/>)"
        R"(<label kind="guard">mk == 0</label></transition></template><system>M = Main(); system M;</system></nta>)";
    auto taking = [](const std::string& state, const std::string& delay, const std::string& edges) {
        return R"({"state":)" + state + R"(,"delay":)" + delay + R"(,"edges":)" + edges + R"(,"interval":3})";
    };
    auto edge = [](int process, int number) {
        return R"([{"parts":[{"procnum":)" + std::to_string(process) + R"(,"eid":)" + std::to_string(number) +
               R"(,"sel_vals":[]}]}])";
    };
    const std::string initial = R"({"locs":[0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":1,"strict":false}})";
    const std::string live =
        R"({"locs":[1,0],"vars":[],"fpvars":[],"clocks":[0,1,1,0],"lim":{"max":1,"strict":false}})";
    const auto r = kavrel::test::textSession(xml, {{"concreteGetSuccessor", taking(initial, "1", edge(0, 0))},
                                                   {"concreteGetSuccessor", taking(live, "0", "[]")},
                                                   {"concreteGetSuccessor", taking(live, "0", edge(1, 0))},
                                                   {"concreteGetSuccessor", taking(live, "0", "[]")},
                                                   {"concreteGetSuccessor", taking(live, "0", edge(1, 1))}});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_NE(r[2].find(R"("transitions":[{"edges":)" + edge(1, 0)), std::string::npos) << r[2];
    EXPECT_NE(r[2].find(edge(1, 1)), std::string::npos) << r[2];
    EXPECT_EQ(r[4], r[2]);
    EXPECT_EQ(r[5].rfind(R"({"res":"ok","info":{"state":{"locs":[1,1],)", 0), 0u) << r[5];
}

// A race whose delay ends where a strict lower bound starts to hold (x > 1 opens a margin past 1) takes the
// step there: the value it leaves keeps that margin, so the guard holds as the window promised, and the
// step is one the listing offers (the client's replay of it is accepted). Where the sender's invariant holds
// up to the same bound, the window opens past it: no step, a time-lock. The forms of the bound (integer and
// double, literal and constant, negated and reversed, a difference with a stopped clock, a clock at rate 2)
// meet urgent binary (the guard on either side), urgent broadcast and plain broadcast channels.
TEST(Concrete, ARaceMeetsAStrictLowerBoundWhereItsWindowOpens) {
    struct Form {
        std::string guard;
        std::string invariant; // the sender's, beside a rate of its clocks
        double opens;          // the delay at which the guard starts to hold
    };
    const std::vector<Form> forms = {
        {"x > 1", "", 1},
        {"1 < x", "", 1},
        {"x > 1 && x <= 7", "", 1},
        {"x > C", "", 1},
        {"x > D", "", 1},
        {"x > 1.5", "", 1.5},
        {"x > H", "", 1.5},
        {"x - y > 1", "y' == 0", 1},
        {"y - x < -1", "y' == 0", 1},
        {"x > 2", "x' == 2", 1},
        {"x > 3", "x' == 2", 1.5},
    };
    struct Channel {
        std::string declaration;
        std::string extraInvariant; // a bound on the delay where the channel does not stop time
        bool broadcast;
    };
    const std::vector<Channel> channels = {
        {"urgent chan u;", "", false},
        {"urgent broadcast chan u;", "", true},
        {"broadcast chan u;", "x <= 4", true},
    };
    const auto esc = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '<'   ? std::string("&lt;")
                   : c == '>' ? std::string("&gt;")
                   : c == '&' ? std::string("&amp;")
                              : std::string(1, c);
        return out;
    };
    const auto templ = [&](const std::string& name, const std::string& invariant, const std::string& guard,
                           const std::string& sync) {
        return "<template><name>" + name + "</name><location id=\"" + name + "A\"><name>A</name>" +
               (invariant.empty() ? "" : "<label kind=\"invariant\">" + esc(invariant) + "</label>") +
               "</location><location id=\"" + name + "B\"><name>B</name></location><init ref=\"" + name +
               "A\"/><transition><source ref=\"" + name + "A\"/><target ref=\"" + name + "B\"/>" +
               (guard.empty() ? "" : "<label kind=\"guard\">" + esc(guard) + "</label>") +
               "<label kind=\"synchronisation\">" + sync + "</label></transition></template>";
    };
    const std::string start =
        R"({"locs":[0,0],"vars":[],"fpvars":[],"clocks":[0,0,0,0],"lim":{"max":0,"strict":false}})";
    const std::string both =
        R"([{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}])";
    for (const Channel& channel : channels)
        for (const Form& form : forms)
            for (const bool onReceiver : {false, true}) {
                // A broadcast goes out whether a receiver takes it or not: its receivers' guards race
                // nothing.
                if (onReceiver && channel.broadcast) continue;
                const std::string rate = form.invariant;
                const std::string invariant = rate.empty() ? channel.extraInvariant
                                              : channel.extraInvariant.empty()
                                                  ? rate
                                                  : rate + " && " + channel.extraInvariant;
                const std::string xml =
                    "<nta><declaration>" +
                    esc("clock x, y; const int C = 1; const double D = 1.0; const double H = 1.5; " +
                        channel.declaration) +
                    "</declaration>" + templ("P", invariant, onReceiver ? "" : form.guard, "u!") +
                    templ("Q", rate, onReceiver ? form.guard : "", "u?") +
                    "<system>system P, Q;</system></nta>";
                SCOPED_TRACE(channel.declaration + " " + form.guard + (onReceiver ? " on the receiver" : ""));
                std::vector<std::pair<std::string, std::string>> requests = {
                    {"setOptions", "--seed 5 --silence-progress"},
                    {"concreteGetRandom", random(start, 1)},
                };
                if (channel.broadcast) requests.push_back({"modelCheck", "Pr[<=5](<> P.B)"});
                const auto r = kavrel::test::textSession(xml, requests);
                ASSERT_EQ(r.size(), requests.size() + 2);
                const std::string taken = R"({"res":"ok","info":{"edges":)" + both + R"(,"delay":)";
                if (r[2].rfind(taken, 0) != 0) {
                    ADD_FAILURE() << r[2];
                    continue;
                }
                const std::string delay = r[2].substr(taken.size(), r[2].size() - taken.size() - 2);
                const double d = std::stod(delay);
                EXPECT_GT(d, form.opens);
                // Where the channel is urgent, time stops as soon as the guard holds.
                if (channel.extraInvariant.empty()) {
                    EXPECT_LT(d, form.opens + 1e-6);
                }
                if (channel.broadcast) {
                    EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"status":"T","message":"(72/72 runs))", 0),
                              0u)
                        << r[3];
                }
                // The listing offers the step the race took.
                const std::string replay = R"({"state":)" + start + R"(,"delay":)" + delay + R"(,"edges":)" +
                                           both + R"(,"interval":10})";
                const auto listed = kavrel::test::textSession(xml, {{"concreteGetSuccessor", replay}});
                ASSERT_EQ(listed.size(), 3u);
                EXPECT_EQ(listed[1].rfind(R"({"res":"ok","info":{"state":{"locs":[1,1],)", 0), 0u)
                    << listed[1];
            }
}

// An invariant that holds up to a bound ends the sender's delay there; a strict guard on the same bound
// opens only past it, so nothing can fire and time cannot pass. Beside a strict invariant the window of a
// non-strict guard starts where the invariant's margin ends, and the race takes it there. An urgent step
// whose strict guard opens just past its target's closed invariant (x > 2 into x <= 2) is no step either:
// the listing offers none there; nor is one whose receiver enters such an invariant.
TEST(Concrete, ARaceStopsAtAClosedInvariantBeforeAStrictGuard) {
    struct Case {
        std::string invariant;
        std::string guard;
        std::string expected; // the reply's start
        std::string target = ""; // the invariant the step enters
        std::string receiverTarget = ""; // the invariant the receiver enters
    };
    const std::vector<Case> cases = {
        {"x <= 2", "x > 2", R"({"#error":"Time-lock error:)"},
        {"x <= 2.5", "x > 2.5", R"({"#error":"Time-lock error:)"},
        {"x <= 5 / 2.0", "2.5 < x", R"({"#error":"Time-lock error:)"},
        {"x < 2", "x >= 2", R"({"res":"ok","info":{"edges":)"},
        {"", "x > 2", R"({"#error":"Time-lock error:)", "x <= 2"},
        {"", "x > 2.5", R"({"#error":"Time-lock error:)", "x <= 5 / 2.0"},
        {"", "3 < x", R"({"#error":"Time-lock error:)", "x <= 3"},
        {"", "x > 2", R"({"res":"ok","info":{"edges":)", "x <= 2 + 1e-6"},
        {"", "x > 2", R"({"#error":"Time-lock error:)", "", "x <= 2"},
        {"", "x > 2.5", R"({"#error":"Time-lock error:)", "", "x <= 5 / 2.0"},
        {"", "3 < x", R"({"#error":"Time-lock error:)", "", "3 >= x"},
        {"", "x > 2", R"({"#error":"Time-lock error:)", "x <= 3", "x <= 2"},
        {"", "x > 2", R"({"res":"ok","info":{"edges":)", "", "x <= 2 + 1e-6"},
    };
    for (const std::string declaration : {"urgent chan u;", "urgent broadcast chan u;", "broadcast chan u;"})
        for (const Case& c : cases) {
            // Without an invariant, a channel that does not stop time leaves the delay no bound.
            if (c.invariant.empty() && declaration.rfind("urgent", 0) != 0) continue;
            SCOPED_TRACE(declaration + (" " + c.invariant) + " / " + c.guard + " / " + c.target + " / " +
                         c.receiverTarget);
            const auto esc = [](std::string t) {
                std::string out;
                for (char ch : t)
                    out += ch == '<'   ? std::string("&lt;")
                           : ch == '>' ? std::string("&gt;")
                                       : std::string(1, ch);
                return out;
            };
            const std::string xml =
                "<nta><declaration>clock x; " + std::string(declaration) +
                "</declaration><template><name>P</name><location id=\"a\"><name>A</name>" +
                (c.invariant.empty() ? "" : "<label kind=\"invariant\">" + esc(c.invariant) + "</label>") +
                "</location><location id=\"b\"><name>B</name>" +
                (c.target.empty() ? "" : "<label kind=\"invariant\">" + esc(c.target) + "</label>") +
                "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/><label "
                "kind=\"guard\">" +
                esc(c.guard) +
                "</label><label kind=\"synchronisation\">u!</label>"
                "</transition></template><template><name>Q</name><location id=\"c\"><name>A</name></location>"
                "<location id=\"d\"><name>B</name>" +
                (c.receiverTarget.empty() ? ""
                                          : "<label kind=\"invariant\">" + esc(c.receiverTarget) + "</label>") +
                "</location><init ref=\"c\"/><transition><source ref=\"c\"/><target ref=\"" +
                (c.receiverTarget.empty() ? "c" : "d") +
                "\"/><label kind=\"synchronisation\">u?</label></transition></template><system>system P, "
                "Q;</system></nta>";
            const std::string start =
                R"({"locs":[0,0],"vars":[],"fpvars":[],"clocks":[0,0,0],"lim":{"max":0,"strict":false}})";
            const auto r = kavrel::test::textSession(
                xml, {{"setOptions", "--seed 5"}, {"concreteGetRandom", random(start, 1)}});
            ASSERT_EQ(r.size(), 4u);
            EXPECT_EQ(r[2].rfind(c.expected, 0), 0u) << r[2];
        }
}

} // namespace
