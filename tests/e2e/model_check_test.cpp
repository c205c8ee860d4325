// Whole engine sessions over small models: loading, initial states, successors and modelCheck verdicts
// with traces, as a client drives them over standard input and output.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::runProcess;

using kavrel::test::fixture;
using kavrel::test::replies;
using kavrel::test::requestLine;

std::string verdict(const char* status, const char* result = "") {
    return std::string(R"({"res":"ok","info":{"status":")") + status + R"(","message":"","result":")" +
           result + R"(","stat":false,"cyclelen":-1,"trace":null}})";
}

const std::string OK = R"({"res":"ok","info":""})";

// The initial symbolic state of a one-clock model, as getInitialStateSymbolic writes it.
const std::string ONE_CLOCK_INITIAL =
    R"({"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[]})";

TEST(ModelCheck, VerdictsOnOneClockAndOneVariable) {
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("check/m1.xml")) + requestLine("modelCheck", "E<> P.B") +
            requestLine("modelCheck", "E<> P.B && x < 3") + requestLine("modelCheck", "sup{P.A}: x") +
            requestLine("modelCheck", "A[] not deadlock") + requestLine("modelCheck", "sup: x, i") +
            requestLine("setOptions", "--state-representation 2") +
            requestLine("modelCheck", "E<> P.B && x < 3") +
            requestLine("setOptions", "--state-representation 3") + requestLine("modelCheck", "E<> P.B") +
            requestLine("modelCheck", "A[] not deadlock") +
            requestLine("setOptions", "--state-representation 2") + requestLine("modelCheck", "E<> P.B") +
            requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 13u) << result.out;
    EXPECT_EQ(r[0].rfind(R"({"res":"ok","info":{"warnings":[],)", 0), 0u) << r[0];
    EXPECT_EQ(r[1], verdict("T"));
    EXPECT_EQ(r[2], verdict("F"));
    EXPECT_EQ(r[3], verdict("T", "5"));
    EXPECT_EQ(r[4], verdict("F"));
    EXPECT_EQ(
        r[5],
        "{\"res\":\"ok\",\"info\":{\"status\":\"T\",\"message\":\"sup: \u221e, 3:\nx < \u221e\ni <= 3\n\","
        "\"result\":\"\u221e, 3\",\"stat\":false,\"cyclelen\":-1,\"trace\":null}}");
    // Bit-state hashing may miss states: nothing found is a maybe. A convex hull may reach states no run
    // reaches: a state found is a maybe, also a deadlock that refutes a safety property.
    EXPECT_EQ(r[6], OK);
    EXPECT_EQ(r[7], verdict("N"));
    EXPECT_EQ(r[8], OK);
    EXPECT_EQ(r[9], verdict("M"));
    EXPECT_EQ(r[10], verdict("N"));
    EXPECT_EQ(r[11], OK);
    EXPECT_EQ(r[12], verdict("T"));
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ModelCheck, SessionsOverFixtureModels) {
    struct Case {
        const char* model;
        std::string requests;
        std::vector<std::string> expected; // replies after the load's, in order
    };
    const std::string oneClockTrace =
        R"({"res":"ok","info":{"status":"T","message":"","result":"","stat":false,"cyclelen":0,"trace":[)"
        R"({"trans":[],"state":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":10},{"i":1,"j":2,"b":0},)"
        R"({"i":2,"j":1,"b":0}],"vars":[]}},{"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],)"
        R"("state":{"locs":[1],"dbm":[{"i":0,"j":1,"b":-4},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[]}}]}})";
    const Case cases[] = {
        {"one_clock.xml",
         requestLine("getInitialStateSymbolic", "") + requestLine("getSuccessors", ONE_CLOCK_INITIAL) +
             requestLine("setOptions", "--diagnostic 0") + requestLine("modelCheck", "E<> P.B"),
         {R"({"res":"ok","info":)" + ONE_CLOCK_INITIAL + "}",
          // The source is the part of the delayed initial zone from which the guard x >= 2 holds.
          R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":-4},{"i":1,"j":0,"b":10},)"
          R"({"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[]},"trans":[{"parts":[{"procnum":0,"eid":0,)"
          R"("sel_vals":[]}]}],"dest":{"locs":[1],"dbm":[{"i":0,"j":1,"b":-4},{"i":1,"j":2,"b":0},)"
          R"({"i":2,"j":1,"b":0}],"vars":[]}}]}})",
          OK, oneClockTrace}},
        // The checker keeps the job, and with it the given start state, until the engine ends.
        {"one_clock.xml",
         requestLine("modelCheckState", R"({"state":)" + ONE_CLOCK_INITIAL + R"(,"query":"E<> P.B"})"),
         {verdict("T")}},
        {"committed.xml",
         requestLine("getSuccessors", ONE_CLOCK_INITIAL) + requestLine("modelCheck", "A[] not deadlock"),
         // Time does not pass in the committed start: the source is the initial point.
         {R"({"res":"ok","info":{"succ":[{"src":)" +
              ONE_CLOCK_INITIAL.substr(0, ONE_CLOCK_INITIAL.size() - 1) +
              R"(},"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"dest":{"locs":[1],)"
              R"("dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}],"vars":[]}}]}})",
          verdict("F")}},
        {"deadlock.xml",
         requestLine("getSuccessors", R"({"locs":[1],"dbm":[{"i":2,"j":0,"b":6}],"vars":[]})") +
             requestLine("modelCheck", "A[] not deadlock") + requestLine("modelCheck", "E<> P.B && x > 3"),
         {R"({"res":"ok","info":{"succ":[{"src":{"locs":[1],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0},)"
          R"({"i":2,"j":0,"b":6}],"vars":[]},"trans":null,"dest":null}]}})",
          verdict("F"), verdict("F")}},
        {"sync.xml",
         requestLine("getSuccessors",
                     R"({"locs":[0,0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":0}],"vars":[]})") +
             requestLine("modelCheck", "E<> S.B && R.A") + requestLine("modelCheck", "E<> S.B && R.B"),
         {R"({"res":"ok","info":{"succ":[{"src":{"locs":[0,0],"dbm":[{"i":0,"j":1,"b":0}],"vars":[]},)"
          R"("trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},{"parts":[{"procnum":1,"eid":0,)"
          R"("sel_vals":[]}]}],"dest":{"locs":[1,1],"dbm":[{"i":0,"j":1,"b":0}],"vars":[]}}]}})",
          verdict("F"), verdict("T")}},
        // Urgent edges with clock guards (the load warns): time stops where an urgent synchronisation is
        // enabled. The loop needs x > 1, which time never passes from x <= 1: a deadlock there. The pair
        // needs the receiver's x < 1: from x >= 1 nothing is ever enabled. Symbolic checks refuse such
        // models.
        {"urgent_guard_broadcast_loop.xml",
         requestLine("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[]})") +
             requestLine("modelCheck", "A[] not deadlock"),
         {R"({"res":"ok","info":{"succ":[{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-1}],)"
          R"("vars":[]},"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"dest":{"locs":[0],"dbm":[)"
          R"({"i":0,"j":1,"b":0},{"i":0,"j":2,"b":-1}],"vars":[]}},{"src":{"locs":[0],"dbm":[{"i":0,"j":1,"b":0},)"
          R"({"i":0,"j":2,"b":0},{"i":2,"j":0,"b":2}],"vars":[]},"trans":null,"dest":null}]}})",
          R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
          R"("msg":"$Clock_guards_are_not_allowed_on_urgent_edges","ctx":""}})"}},
        {"urgent_guard_receiver.xml",
         requestLine("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[]})"),
         {R"({"res":"ok","info":{"succ":[{"src":{"locs":[0,0],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0},)"
          R"({"i":2,"j":0,"b":3}],"vars":[]},"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]},)"
          R"({"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],"dest":{"locs":[0,0],"dbm":[{"i":0,"j":1,"b":0},)"
          R"({"i":0,"j":2,"b":0},{"i":2,"j":0,"b":3}],"vars":[]}},{"src":{"locs":[0,0],"dbm":[{"i":0,"j":1,)"
          R"("b":0},{"i":0,"j":2,"b":-2}],"vars":[]},"trans":null,"dest":null}]}})"}},
        {"parameters.xml",
         requestLine("modelCheck", "A[] g == 0 || g == 7") + requestLine("modelCheck", "E<> h != 0") +
             requestLine("modelCheck", "A[] not deadlock"),
         {verdict("T"), verdict("F"), verdict("T")}},
        {"warnings.xml",
         requestLine("modelCheck", "E<> P.A && x > 4") + requestLine("modelCheck", "A[] x < 5"),
         {verdict("T"), verdict("T")}},
    };
    for (const Case& c : cases) {
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", fixture(std::string("server/") + c.model)) + c.requests +
                           requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), c.expected.size() + 1) << c.model << ": " << result.out;
        EXPECT_EQ(r[0].rfind(R"({"res":"ok","info":{"warnings":[)", 0), 0u) << c.model << ": " << r[0];
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(r[k + 1], c.expected[k]) << c.model << " #" << k;
        EXPECT_EQ(result.exitStatus, 0) << c.model;
    }
    // A model with a type error: the error form, and no checker afterwards.
    const auto broken = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", fixture("server/type_error.xml")) +
                                       requestLine("modelCheck", "E<> P.A"));
    const auto r = replies(broken.out);
    ASSERT_EQ(r.size(), 2u) << broken.out;
    EXPECT_EQ(
        r[0].rfind(R"({"res":"error","info":{"errors":[{"path":"/nta/template[1]/transition[1]/label[1]",)",
                   0),
        0u)
        << r[0];
    EXPECT_NE(r[0].find(R"("msg":"$Unknown_identifier: undefinedName")"), std::string::npos);
    EXPECT_EQ(r[1], R"({"#error":"Model Checker requested when not initialized"})");
    EXPECT_EQ(broken.exitStatus, 1);
}

TEST(ModelCheck, EvaluationErrorsAreAnsweredAsErrorRecords) {
    // An initial state whose invariant is false: the load reports it, the checker stays, and the
    // commands that need the initial state answer with the record.
    const auto undefined =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("server/undefined_initial.xml")) +
                       requestLine("concreteGetInitial", "") + requestLine("getInitialStateSymbolic", "") +
                       requestLine("modelCheck", "E<> true") + requestLine("quit", ""));
    const std::string record =
        R"({"path":"/nta/template[1]/location[1]/label[1]","begln":1,"begcol":1,"endln":1,"endcol":7,)";
    auto r = replies(undefined.out);
    ASSERT_EQ(r.size(), 4u) << undefined.out;
    EXPECT_EQ(r[0], R"({"res":"error","info":{"errors":[)" + record +
                        R"("msg":"$The_initial_state_is_undefined","ctx":"v == 1"}],"warnings":[]}})");
    EXPECT_EQ(r[1], R"({"res":"error","info":)" + record +
                        R"("msg":"$The_initial_state_is_not_defined","ctx":"v == 1"}})");
    EXPECT_EQ(r[2], r[1]);
    EXPECT_NE(r[3].find(R"("status":"E")"), std::string::npos) << r[3];
    EXPECT_EQ(undefined.exitStatus, 0);

    // An update out of its variable's range, reached by getSuccessors and by a search.
    const auto range = runProcess(enginePath(), {},
                                  requestLine("newXMLSystem3", fixture("server/out_of_range.xml")) +
                                      requestLine("getSuccessors", R"({"locs":[0],"dbm":[],"vars":[1]})") +
                                      requestLine("modelCheck", "A[] v <= 1") + requestLine("quit", ""));
    r = replies(range.out);
    ASSERT_EQ(r.size(), 3u) << range.out;
    const std::string outOfRange =
        R"({"path":"/nta/template[1]/transition[1]/label[1]","begln":1,"begcol":1,)"
        R"("endln":1,"endcol":10,"msg":"Assignment of value '2' to variable 'v' is )"
        R"(out of range","ctx":""})";
    EXPECT_EQ(r[1], R"({"res":"error","info":)" + outOfRange + "}");
    EXPECT_EQ(r[2], R"({"res":"ok","info":{"status":"E","error":)" + outOfRange +
                        R"(,"stat":false,"trace":null}})");
    EXPECT_EQ(range.exitStatus, 0);
}

// A run-time error inside a sup's search under every trace option: the reply is the query's own, with the
// trace to the error, and the next query, after the trace option changed, answers as it does alone.
TEST(ModelCheck, ErrorsInsideBoundSearchesAnswerTheirQueryOnly) {
    const std::string model = requestLine("newXMLSystem3", fixture("check/bounds_guarded_receiver_error.xml"));
    auto run = [&](const std::vector<std::pair<std::string, std::string>>& steps) {
        std::string requests = model;
        for (const auto& [option, query] : steps)
            requests += requestLine("setOptions", option) + requestLine("modelCheck", query);
        const auto result = runProcess(enginePath(), {}, requests + requestLine("quit", ""));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        std::vector<std::string> answers;
        const auto r = replies(result.out);
        EXPECT_EQ(r.size(), 1 + 2 * steps.size()) << result.out;
        for (size_t k = 2; k < r.size(); k += 2) answers.push_back(r[k]);
        return answers;
    };
    const std::string next = "sup: x, y, z, n";
    const auto alone = run({{"--diagnostic 1", next}});
    ASSERT_EQ(alone.size(), 1u);
    // Fastest traces are refused beside the model's difference guard.
    for (const char* option :
         {"--diagnostic -1", "--diagnostic 0", "--diagnostic 1", "--search-order 1 --diagnostic 0"}) {
        SCOPED_TRACE(option);
        const auto answers = run({{option, "sup{P1.L1}: z"}, {"--diagnostic 1", next}});
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].rfind(R"({"res":"ok","info":{"status":"E","error":{)", 0), 0u) << answers[0];
        EXPECT_NE(answers[0].find("out of range"), std::string::npos) << answers[0];
        const bool traced = std::string(option) != "--diagnostic -1";
        EXPECT_EQ(answers[0].find(R"("trace":null)") == std::string::npos, traced) << answers[0];
        EXPECT_EQ(answers[1], alone[0]);
    }
    EXPECT_EQ(alone[0].find(R"("trace":null)"), std::string::npos) << alone[0];
}

// A refused preparation (an option combination, a compile error) is answered where it happens and again by
// every query until it is mended; the engine goes on serving.
TEST(ModelCheck, RefusedPreparationIsAnsweredByEveryQuery) {
    const std::string refused =
        R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":)"
        R"("$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion","ctx":""}})";
    const std::string m1 = requestLine("newXMLSystem3", fixture("check/m1.xml"));
    {
        // Options first: the load reports the refusal.
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("setOptions", "--search-order 3") + m1 +
                           requestLine("modelCheck", "E<> P.B") + requestLine("setOptions", "") +
                           requestLine("modelCheck", "E<> P.B") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 5u) << result.out;
        EXPECT_EQ(r[1], refused);
        EXPECT_EQ(r[2], refused);
        EXPECT_EQ(r[4], verdict("T"));
        EXPECT_EQ(result.exitStatus, 0);
    }
    {
        // The model first: setOptions reports it, and so does the initial state.
        const auto result = runProcess(
            enginePath(), {},
            m1 + requestLine("setOptions", "--search-order 3") + requestLine("modelCheck", "E<> P.B") +
                requestLine("getInitialStateSymbolic", "") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 4u) << result.out;
        for (size_t k = 1; k < r.size(); ++k) EXPECT_EQ(r[k], refused) << k;
        EXPECT_EQ(result.exitStatus, 0);
    }
    {
        // An initial value the compiler refuses: every query answers it.
        const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,3] v = 7;</declaration>
<template><name>T</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>P = T(); system P;</system></nta>)";
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", xml) + requestLine("modelCheck", "E<> true") +
                           requestLine("modelCheck", "E<> true") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 3u) << result.out;
        const std::string answer =
            R"({"res":"ok","info":{"status":"E","error":{"path":"/nta/declaration","begln":1,"begcol":14,)"
            R"("endln":1,"endcol":15,"msg":"$Initial_value_out_of_range","ctx":""},"stat":false,"trace":null}})";
        EXPECT_EQ(r[1], answer);
        EXPECT_EQ(r[2], answer);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// With KAVREL_DUMP_STATE set the search writes the state it reached and every cost improvement of the
// fastest-trace search to standard error; without it nothing.
TEST(ModelCheck, DumpOfReachedStatesAndCosts) {
    const std::string input = requestLine("newXMLSystem3", fixture("check/m1.xml")) +
                              requestLine("modelCheck", "E<> P.B") + requestLine("setOptions", "-t2") +
                              requestLine("modelCheck", "E<> P.B") + requestLine("quit", "");
    kavrel::test::ProcessOptions dumping;
    dumping.env = {"KAVREL_DUMP_STATE=1"};
    const auto dumped = runProcess(enginePath(), {}, input, dumping);
    ASSERT_EQ(replies(dumped.out).size(), 4u) << dumped.out;
    EXPECT_EQ(dumped.err.rfind("Reached:\n( P.B ) i=3", 0), 0u) << dumped.err;
    // The fastest-trace search starts from the largest cost and improves once, to the time of B.
    const std::string costs = "\ncost=1073741823\ncost=3\n";
    ASSERT_GT(dumped.err.size(), costs.size());
    EXPECT_EQ(dumped.err.substr(dumped.err.size() - costs.size()), costs) << dumped.err;
    const auto quiet = runProcess(enginePath(), {}, input);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, dumped.out);
}

// One template T instantiated as P: `declarations` global, then the template's locations and edges.
std::string oneProcessModel(const std::string& declarations, const std::string& body,
                            const std::string& system = "P = T(); system P;") {
    return R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>)" + declarations +
           "</declaration><template><name>T</name>" + body + "</template><system>" + system +
           "</system></nta>";
}

std::string location(const char* id, const char* invariant = "") {
    std::string text = std::string("<location id=\"") + id + "\"><name>" + id + "</name>";
    if (*invariant != 0) text += std::string("<label kind=\"invariant\">") + invariant + "</label>";
    return text + "</location>";
}

std::string edge(const char* from, const char* to, const char* guard, const char* update = "") {
    std::string text = std::string("<transition><source ref=\"") + from + "\"/><target ref=\"" + to + "\"/>";
    if (*guard != 0) text += std::string("<label kind=\"guard\">") + guard + "</label>";
    if (*update != 0) text += std::string("<label kind=\"assignment\">") + update + "</label>";
    return text + "</transition>";
}

struct QueryCase {
    std::string model;
    std::string requests; // before the query; options, for instance
    std::string query;
    std::string expected;
};

// Runs the cases one after another in one engine: each resets the options to their defaults, loads its
// model anew, sends its requests and the query; compares the query's reply. The reset and the new model
// leave a case nothing of the one before, and an engine started per case would cost more than its query.
void expectReplies(const std::vector<QueryCase>& cases) {
    std::string input;
    std::vector<size_t> ends; // the index of each case's query reply
    for (const QueryCase& c : cases) {
        input += requestLine("setOptions", "") + requestLine("newXMLSystem3", c.model) + c.requests +
                 requestLine("modelCheck", c.query);
        // One reply per request line.
        ends.push_back((ends.empty() ? 0 : ends.back() + 1) + 2 +
                       size_t(std::count(c.requests.begin(), c.requests.end(), '\n')));
    }
    kavrel::test::ProcessOptions options;
    options.timeout *= std::max<size_t>(cases.size(), 1);
    const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""), options);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), ends.empty() ? 0 : ends.back() + 1) << result.out << result.err;
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(r[ends[k]], cases[k].expected) << cases[k].query << " after " << cases[k].requests;
    EXPECT_EQ(result.exitStatus, 0);
}

// A deadlock is a property of a state's whole delay closure, whatever other conditions of the query cut
// from its zone first: the order of the conjuncts does not matter.
TEST(ModelCheck, DeadlockLooksAtTheDelayClosure) {
    // From A, x >= 5 can always be waited for: no deadlock. With the invariant x <= 4 it never can.
    const std::string waits =
        oneProcessModel("clock x;", location("A") + location("B") + R"(<init ref="A"/>)" +
                                        edge("A", "B", "x &gt;= 5") + edge("B", "B", ""));
    const std::string stuck =
        oneProcessModel("clock x;", location("A", "x &lt;= 4") + location("B") + R"(<init ref="A"/>)" +
                                        edge("A", "B", "x &gt;= 5") + edge("B", "B", ""));
    std::vector<QueryCase> cases;
    for (const auto& [model, deadlocked] : {std::pair{waits, false}, std::pair{stuck, true}}) {
        const char* some = deadlocked ? "T" : "F";
        const char* none = deadlocked ? "F" : "T";
        cases.push_back({model, "", "E<> x < 3 && deadlock", verdict(some)});
        cases.push_back({model, "", "E<> deadlock && x < 3", verdict(some)});
        cases.push_back({model, "", "A[] (x < 3 imply not deadlock)", verdict(none)});
        cases.push_back({model, "", "A[] (x < 3 imply deadlock)", verdict(some)});
        cases.push_back({model, "", "E<> x < 3 && not deadlock", verdict(none)});
    }
    expectReplies(cases);
}

// modelCheckState searches from the whole given state: its locations, its variables and its zone.
TEST(ModelCheck, CheckFromAGivenStateStartsThere) {
    const std::string model = oneProcessModel(
        "clock x; int[0,3] n;", location("A") + location("B") + location("C") + R"(<init ref="A"/>)" +
                                    edge("A", "B", "x &gt;= 2", "n = 1") + edge("B", "C", "n == 1"));
    // In B with n = 1 and x >= 3 (clock 1 is the time clock, 2 is x).
    const std::string inB = R"({"locs":[1],"dbm":[{"i":0,"j":2,"b":-6}],"vars":[1]})";
    struct Case {
        const char* query;
        const char* status;
    };
    const Case cases[] = {
        {"E<> P.A", "F"},    {"E<> n == 0", "F"},       {"A[] P.B or P.C", "T"}, {"E<> P.C", "T"},
        {"A[] x >= 3", "T"}, {"E<> P.C && x < 3", "F"}, {"E<> x > 7", "T"},
    };
    std::string requests;
    for (const Case& c : cases)
        requests +=
            requestLine("modelCheckState", R"({"state":)" + inB + R"(,"query":")" + c.query + R"("})");
    const auto result = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", model) + requests + requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), std::size(cases) + 1) << result.out;
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(r[k + 1], verdict(cases[k].status)) << cases[k].query;
    EXPECT_EQ(result.exitStatus, 0);
}

// modelCheckState on P, which goes once from A to B setting v to 1 (with x <= 1 on A in the second
// fixture). A symbolic query searches from the whole given state and its trace starts there (with traces
// on, queries that held used to lose their verdict to a trace rebuilt from the model's initial state); a
// simulation runs from the whole given state, with clock values inside its zone; a probability estimate
// runs from the model's initial state.
TEST(ModelCheck, StartStatesOfSymbolicQueriesAndSimulations) {
    const std::string inB = R"({"locs":[1],"dbm":[],"vars":[1]})";
    const std::string vIs7 = R"({"locs":[0],"dbm":[],"vars":[7]})";
    const std::string xFrom1 = R"({"locs":[0],"dbm":[{"i":0,"j":2,"b":-2}],"vars":[0]})"; // x >= 1
    // The trace's first state: the given one after its delay.
    const auto startOf = [](const char* locs, const char* xBound, const char* vars) {
        return std::string(R"("trace":[{"trans":[],"state":{"locs":[)") + locs +
               R"(],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":)" + xBound + R"(}],"vars":[)" + vars + "]}}";
    };
    const std::string toB = R"({"trans":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],"state":{"locs":[1],)";
    const auto traced = [](const char* status) {
        return std::string(R"({"res":"ok","info":{"status":")") + status +
               R"(","message":"","result":"","stat":false,"cyclelen":0,)";
    };
    // A number as the charts write it.
    const auto number = [](double v) {
        std::ostringstream out;
        out.setf(std::ios::scientific, std::ios::floatfield);
        out.precision(18);
        out << v;
        return out.str();
    };
    const auto firstPoint = [&](double x, double y) {
        return R"("points":[{"x":)" + number(x) + R"(,"y":)" + number(y) + "}";
    };
    // A simulation's reply, with the first plotted point of v, x and P.B, at time 0.
    const auto simulationFrom = [&](double v, double x, double b) {
        return std::vector<std::string>{R"({"res":"ok","info":{"status":"T",)",
                                        R"("title":"v","type":"l","color":"0xff0000",)" + firstPoint(0, v),
                                        R"("title":"x","type":"l","color":"0x00ff00",)" + firstPoint(0, x),
                                        R"("title":"P.B","type":"l","color":"0x0000ff",)" + firstPoint(0, b)};
    };
    // The Clopper-Pearson limits of 0 in 20 runs and of 72 in 72, at 95%, as the results word them.
    const auto limit = [](const char* side, double value) {
        std::ostringstream out;
        out << side << " " << value << " (95% CI)";
        return out.str();
    };
    const std::string noneIn20 = limit("\u2264", 1 - std::pow(0.025, 1.0 / 20));
    const std::string allIn72 = limit("\u2265", std::pow(0.025, 1.0 / 72));

    struct Case {
        const char* model;
        std::string state;
        const char* options;
        const char* query;
        std::vector<std::string> expected; // texts the reply holds; the first is where it starts
    };
    const char* const plain = "check/start_state.xml";
    const char* const bounded = "check/start_state_invariant.xml";
    const std::vector<Case> cases = {
        {plain, inB, "", "E<> P.A", {verdict("F")}},
        {plain, inB, "--diagnostic 0", "E<> P.A", {verdict("F")}},
        {plain, inB, "", "E<> P.B", {verdict("T")}},
        {plain, inB, "--diagnostic 0", "E<> P.B", {traced("T"), startOf("1", "0", "1") + "]"}},
        {plain, inB, "", "A[] v == 1", {verdict("T")}},
        {plain, inB, "--diagnostic 0", "A[] v == 1", {verdict("T")}},
        {plain, inB, "", "sup: v", {verdict("T", "1")}},
        {plain, inB, "--diagnostic 0", "sup: v", {verdict("T", "1")}},
        {plain, vIs7, "", "E<> v == 7", {verdict("T")}},
        {plain, vIs7, "--diagnostic 0", "E<> v == 7", {traced("T"), startOf("0", "0", "7") + "]"}},
        {plain, inB, "", "E[] P.B", {verdict("T")}},
        {plain, inB, "--diagnostic 0", "E[] P.B", {traced("T"), startOf("1", "0", "1")}},
        {plain, inB, "", "E[] P.A", {verdict("F")}},
        {plain, inB, "--diagnostic 0", "E[] P.A", {verdict("F")}},
        {plain, inB, "", "A<> P.B", {verdict("T")}},
        {plain, inB, "--diagnostic 0", "A<> P.B", {verdict("T")}},
        // The zone is the given one.
        {plain, xFrom1, "", "E<> P.B && x < 1", {verdict("F")}},
        {plain, xFrom1, "--diagnostic 0", "E<> P.B && x < 1", {verdict("F")}},
        {plain, xFrom1, "", "A[] x >= 1", {verdict("T")}},
        {plain, xFrom1, "--diagnostic 0", "E<> P.B && x >= 1", {traced("T"), startOf("0", "-2", "0") + "," + toB}},
        // Simulations: in B with v = 1, nothing left to do; in A from x = 1, B at once.
        {bounded, inB, "", "simulate[<=1; 1]{v, x, P.B}", simulationFrom(1, 0, 1)},
        {bounded, xFrom1, "", "simulate[<=1; 1]{v, x, P.B}", simulationFrom(0, 1, 0)},
        // v == 0 never holds from the start: no run is accepted.
        {bounded,
         inB,
         "",
         "simulate[<=1; 20]{v} : 1 : v == 0",
         {R"({"res":"ok","info":{"status":"F","message":"Tried 20 runs in total and found 0 accepting runs.",)"
          R"("result":")" +
          noneIn20 + R"(","stat":true,"plots":[],"trace":null}})"}},
        // Every run of the model starts in A.
        {bounded,
         inB,
         "",
         "Pr[<=1](<> P.A)",
         {R"({"res":"ok","info":{"status":"T","message":"(72/72 runs) Pr(<> )"
          "\u2026"
          ") in [",
          R"(","result":")" + allIn72 + "\""}},
    };
    std::string input;
    for (const Case& c : cases)
        input +=
            requestLine("newXMLSystem3", fixture(c.model)) + requestLine("setOptions", c.options) +
            requestLine("modelCheckState", R"({"state":)" + c.state + R"(,"query":")" + c.query + R"("})");
    kavrel::test::ProcessOptions options;
    options.timeout *= 4;
    const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""), options);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 3 * cases.size()) << result.out << result.err;
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string& reply = r[3 * k + 2];
        const Case& c = cases[k];
        const std::string row = std::string(c.query) + " from " + c.state + " with '" + c.options + "'";
        EXPECT_EQ(reply.rfind(c.expected[0], 0), 0u) << row << ": " << reply;
        for (size_t e = 1; e < c.expected.size(); ++e)
            EXPECT_NE(reply.find(c.expected[e]), std::string::npos)
                << row << ": " << c.expected[e] << " in " << reply;
    }
    EXPECT_EQ(result.exitStatus, 0);
}

// The result of a sup or inf query: the summary values, the message when there are several.
std::string bounds(const char* status, const std::string& message, const std::string& result) {
    return std::string(R"({"res":"ok","info":{"status":")") + status + R"(","message":")" + message +
           R"(","result":")" + result + R"(","stat":false,"cyclelen":-1,"trace":null}})";
}

TEST(ModelCheck, SupremaAndInfima) {
    // B is entered at x = 3 exactly, C only after it.
    const std::string split = oneProcessModel(
        "clock x; int k;", location("A") + location("B") + location("C") + R"(<init ref="A"/>)" +
                               edge("A", "B", "x &gt;= 3") + edge("A", "C", "x &gt; 3"));
    // B is never reached; k counts to 3 in A.
    const std::string unreached =
        oneProcessModel("clock x; int[0,5] k;", location("A") + location("B") + R"(<init ref="A"/>)" +
                                                    edge("A", "A", "k &lt; 3", "k = k + 1"));
    expectReplies({
        {split, "", "inf{P.B || P.C}: x, k", bounds("T", "inf: 3, 0:\nx >= 3\nk >= 0\n", "3, 0")},
        {split, "", "inf{P.C || P.B}: x", bounds("T", "", "3")},
        {split, "", "inf{P.C}: x", bounds("T", "", "3")},
        {split, "", "sup{P.A}: x", bounds("T", "", "∞")},
        {unreached, "", "sup{P.B}: k", bounds("T", "sup: ???:\nk ???\n", "")},
        {unreached, "", "inf{P.B}: k", bounds("T", "inf: ???:\nk ???\n", "")},
        {unreached, "", "sup{P.B}: x, k", bounds("T", "sup: ???, ???:\nx ???\nk ???\n", "")},
        {unreached, "", "sup: k", bounds("T", "", "3")},
        {unreached, "", "inf: k", bounds("T", "", "0")},
    });
}

// Every space optimisation ends on a cyclic model and keeps the verdicts.
TEST(ModelCheck, SpaceOptimisationsEndOnCycles) {
    const std::string fischer = fixture("check/fischer2.xml");
    std::vector<QueryCase> cases;
    for (const char* mode : {"0", "1", "2", "3"}) {
        const std::string options =
            requestLine("setOptions", std::string("--statespace-consumption ") + mode);
        cases.push_back({fischer, options, "A[] not (P1.cs and P2.cs)", verdict("T")});
        cases.push_back({fischer, options, "E<> P1.cs", verdict("T")});
        cases.push_back({fischer, options, "E<> P1.cs and P2.cs", verdict("F")});
    }
    expectReplies(cases);
}

// A clock that grows without bound around a cycle ends a sup with infinity and an inf without reaching
// its condition with no value, in every search order; clocks whose growth ends keep their exact bounds.
TEST(ModelCheck, BoundsOfClocksEndInEverySearchOrder) {
    // y is never reset: A loops at x == 1 for ever; B cannot be reached.
    const std::string loop =
        oneProcessModel("clock x, y;", location("A", "x &lt;= 1") + location("B") + R"(<init ref="A"/>)" +
                                           edge("A", "A", "x == 1", "x = 0"));
    // Two rounds of five, then A2 holds: y ends at 15, past every constant of the model.
    const std::string rounds = oneProcessModel(
        "clock x, y;", location("A0", "x &lt;= 5") + location("A1", "x &lt;= 5") +
                           location("A2", "x &lt;= 5") + R"(<init ref="A0"/>)" +
                           edge("A0", "A1", "x == 5", "x = 0") + edge("A1", "A2", "x == 5", "x = 0"));
    // Two ways from A into C, three and five units late: y shifted between them, and no cycle.
    const std::string ways = oneProcessModel(
        "clock x, y;", location("A", "x &lt;= 7") + location("C", "x &lt;= 1") + R"(<init ref="A"/>)" +
                           edge("A", "C", "x == 3", "x = 0") + edge("A", "C", "x == 5", "x = 0"));
    // z grows in A's loop, which resets x and y; B resets z and bounds it.
    const std::string resets = oneProcessModel(
        "clock x, y, z;", location("A", "x &lt;= 2") + location("B", "z &lt;= 5") + R"(<init ref="A"/>)" +
                              edge("A", "A", "x == 2", "x = 0, y = 0") + edge("A", "B", "", "z = 0") +
                              edge("B", "B", "", "x = 0"));
    // A's loop with a way out once y - x exceeds 20: the difference decides until then.
    const std::string apart = oneProcessModel(
        "clock x, y;", location("A", "x &lt;= 1") + location("B") + R"(<init ref="A"/>)" +
                           edge("A", "A", "x == 1", "x = 0") + edge("A", "B", "y - x &gt; 20"));
    const std::string none = bounds("T", "inf: ???:\ny ???\n", "");
    std::vector<QueryCase> cases;
    for (const char* order : {"0", "1", "2"}) {
        const std::string options = requestLine("setOptions", std::string("--search-order ") + order);
        for (const QueryCase& c : std::vector<QueryCase>{
                 {loop, options, "sup: y", bounds("T", "", "\u221e")},
                 {loop, options, "sup: x, y",
                  bounds("T", "sup: 1, \u221e:\nx <= 1\ny < \u221e\n", "1, \u221e")},
                 {loop, options, "inf{P.B}: y", none},
                 {loop, options, "inf{y > 10}: y", bounds("T", "", "10")},
                 {loop, options, "sup{y < 10}: y", bounds("T", "", "10")},
                 {rounds, options, "sup{P.A2}: y", bounds("T", "", "15")},
                 {rounds, options, "inf{P.A2}: y", bounds("T", "", "10")},
                 {ways, options, "sup{P.C}: y", bounds("T", "", "6")},
                 {resets, options, "sup: z", bounds("T", "", "\u221e")},
                 {resets, options, "sup{P.B}: z", bounds("T", "", "5")},
                 {resets, options, "sup: y", bounds("T", "", "7")},
                 {apart, options, "sup{P.A}: y", bounds("T", "", "\u221e")},
                 {apart, options, "inf{P.B}: y", bounds("T", "", "21")},
             })
            cases.push_back(c);
    }
    expectReplies(cases);
}

// Bounds of clocks and integers, strict and non-strict, bounded and unbounded, with and without clock
// conditions, are the same in every search order (the random one with several seeds), under every
// extrapolation and with a trace: also where a clock's bound lies within the model's constants, where it
// lies past every constant the clock is compared with, and where a clock that is never reset grows without
// bound outside the states that meet the condition or beside the asked one.
TEST(ModelCheck, BoundsAgreeInEveryOrderAndUnderEveryExtrapolation) {
    // A is left after 2 to 4, B after more than 3 (by its invariant before 6); C waits without bound and
    // leaves for D while y <= 20. So y lies in [2, 4] + (3, 6) in C.
    const std::string phases = oneProcessModel(
        "clock x, y; int[0,9] n;",
        location("A", "x &lt;= 4") + location("B", "x &lt; 6") + location("C") + location("D") +
            R"(<init ref="A"/>)" + edge("A", "B", "x &gt;= 2", "x = 0, n = 1") +
            edge("B", "C", "x &gt; 3", "n = 2") + edge("C", "D", "y &lt;= 20", "n = 5"));
    // x is compared with nothing: it follows z to 7 in A, runs from 7 to 10 in B and on from 10 in C.
    const std::string late = oneProcessModel(
        "clock x, z; int[0,3] n;", location("A", "z &lt;= 7") + location("B", "z &lt;= 3") + location("C") +
                                       R"(<init ref="A"/>)" + edge("A", "B", "z == 7", "z = 0, n = 1") +
                                       edge("B", "C", "z == 3", "n = 2"));
    // y is never reset; the loop resets x at most 2 after it was reset: x <= y, and y - x grows in steps
    // of 2.
    const std::string loop = oneProcessModel("clock x, y;", location("A") + R"(<init ref="A"/>)" +
                                                                edge("A", "A", "x &lt;= 2", "x = 0"));
    // x is never reset; resetting y lets time pass for ever. n is never assigned.
    const std::string resetY =
        oneProcessModel("clock x, y; int n;", location("A", "y &lt;= 4") + location("B") +
                                                  R"(<init ref="A"/>)" + edge("A", "A", "", "y = 0"));
    // y is never reset and the edge into B is never taken: y < 0 is still one of y's constraints.
    const std::string dead =
        oneProcessModel("clock x, y;", location("A", "x &lt;= 3") + location("B") + R"(<init ref="A"/>)" +
                                           edge("A", "A", "", "x = 0") + edge("A", "B", "y &lt; 0"));
    // y is never reset; x runs from 0 to 1 again and again. n is never assigned.
    const std::string tick =
        oneProcessModel("clock x, y; int n;", location("A", "x &lt;= 1") + R"(<init ref="A"/>)" +
                                                  edge("A", "A", "x == 1", "x = 0"));
    // y and w are never reset and keep equal; w <= 1 bounds y in M, which A's loop never reaches.
    const std::string tied = oneProcessModel(
        "clock x, y, w;", location("A") + location("M", "w &lt;= 1") + R"(<init ref="A"/>)" +
                              edge("A", "A", "x &lt;= 2", "x = 0") + edge("A", "M", "w &lt;= 1"));
    // The loop reads y, which lies partly below its constant 1 in every zone of A.
    const std::string reads = oneProcessModel(
        "clock x, y; int[0,3] n;", location("A") + location("B", "x &lt;= 1") + R"(<init ref="A"/>)" +
                                       edge("A", "A", "x &lt;= 2 &amp;&amp; y &gt;= 1", "x = 0") +
                                       edge("A", "B", "y &lt; 7", "x = 0, n = 1"));
    // The loop of the first model over two interchangeable processes, whose clocks x the symmetry reduction
    // swaps; y stays where it is.
    const std::string symmetric = oneProcessModel(
        "typedef scalar[2] id_t; clock y;",
        "<parameter>const id_t i</parameter><declaration>clock x;</declaration>" + location("A") +
            R"(<init ref="A"/>)" + edge("A", "A", "x &lt;= 2", "x = 0"),
        "system T;");
    auto both = [](const char* status, const std::string& message) {
        // The summary values are the message's first line without "sup: " or "inf: " and the colon.
        const std::string summary = message.substr(5, message.find(':', 5) - 5);
        return bounds(status, message, summary == "???, ???" ? "" : summary);
    };
    struct Case {
        const std::string& model;
        const char* query;
        std::string expected;
    };
    const std::vector<Case> cases{
        {phases, "sup{P.A}: x, n", both("T", "sup: 4, 0:\nx <= 4\nn <= 0\n")},
        {phases, "sup{P.B}: x, n", both("T", "sup: 6, 1:\nx < 6\nn <= 1\n")},
        {phases, "inf{P.C}: x, n", both("T", "inf: 3, 2:\nx > 3\nn >= 2\n")},
        {phases, "sup{P.B}: y, n", both("T", "sup: 10, 1:\ny < 10\nn <= 1\n")},
        {phases, "inf{P.C}: y, n", both("T", "inf: 5, 2:\ny > 5\nn >= 2\n")},
        {phases, "sup{P.C}: x, n", both("T", "sup: \u221e, 2:\nx < \u221e\nn <= 2\n")},
        {phases, "sup{P.D && y <= 20}: y, n", both("T", "sup: 20, 5:\ny <= 20\nn <= 5\n")},
        {phases, "inf{P.D}: y, n", both("T", "inf: 5, 5:\ny > 5\nn >= 5\n")},
        {phases, "sup{P.D}: y, x", both("T", "sup: \u221e, \u221e:\ny < \u221e\nx < \u221e\n")},
        {phases, "inf{P.B && y > 8}: x, n", both("T", "inf: 4, 1:\nx > 4\nn >= 1\n")},
        {phases, "sup{P.B && y > 8}: x, n", both("T", "sup: 6, 1:\nx < 6\nn <= 1\n")},
        {phases, "sup{P.C && x < 2}: y, n", both("T", "sup: ???, ???:\ny ???\nn ???\n")},
        {phases, "sup: n", bounds("T", "", "5")},
        {phases, "inf{P.B || P.C}: n", bounds("T", "", "1")},
        {late, "sup{P.A}: x, n", both("T", "sup: 7, 0:\nx <= 7\nn <= 0\n")},
        {late, "inf{P.B}: x, n", both("T", "inf: 7, 1:\nx >= 7\nn >= 1\n")},
        {late, "sup{P.B}: x, n", both("T", "sup: 10, 1:\nx <= 10\nn <= 1\n")},
        {late, "sup{P.C}: x, n", both("T", "sup: \u221e, 2:\nx < \u221e\nn <= 2\n")},
        {late, "inf{P.C}: x, n", both("T", "inf: 10, 2:\nx >= 10\nn >= 2\n")},
        {late, "inf{z > 3}: x, n", both("T", "inf: 3, 0:\nx > 3\nn >= 0\n")},
        {late, "sup{z < 5}: x, n", both("T", "sup: 12, 2:\nx < 12\nn <= 2\n")},
        {loop, "sup{y < 3}: y", bounds("T", "", "3")},
        {loop, "sup{y < 3}: y, x", both("T", "sup: 3, 3:\ny < 3\nx < 3\n")},
        {loop, "sup{x < 1}: y, x", both("T", "sup: \u221e, 1:\ny < \u221e\nx < 1\n")},
        {loop, "inf{y > 5}: x, y", both("T", "inf: 0, 5:\nx >= 0\ny > 5\n")},
        {resetY, "sup{x > 0}: x", bounds("T", "", "\u221e")},
        {resetY, "sup{x > 5}: x, y", both("T", "sup: \u221e, 4:\nx < \u221e\ny <= 4\n")},
        {resetY, "sup{P.A}: x", bounds("T", "", "\u221e")},
        {resetY, "inf{x > 5}: x, y", both("T", "inf: 5, 0:\nx > 5\ny >= 0\n")},
        {resetY, "sup{n >= 1}: x, y", both("T", "sup: ???, ???:\nx ???\ny ???\n")},
        {dead, "sup: y", bounds("T", "", "\u221e")},
        {dead, "sup: y, x", both("T", "sup: \u221e, 3:\ny < \u221e\nx <= 3\n")},
        {dead, "sup{P.B}: y, x", both("T", "sup: ???, ???:\ny ???\nx ???\n")},
        {tick, "sup: y", bounds("T", "", "\u221e")},
        {tick, "sup: y, x", both("T", "sup: \u221e, 1:\ny < \u221e\nx <= 1\n")},
        {tick, "sup{n >= 1}: x, y", both("T", "sup: ???, ???:\nx ???\ny ???\n")},
        {tied, "sup{P.M}: y, x", both("T", "sup: 1, 1:\ny <= 1\nx <= 1\n")},
        {tied, "inf{P.M}: y, x", both("T", "inf: 0, 0:\ny >= 0\nx >= 0\n")},
        {tied, "sup{P.A}: y, w", both("T", "sup: \u221e, \u221e:\ny < \u221e\nw < \u221e\n")},
        {reads, "sup{P.B}: y, n", both("T", "sup: 8, 1:\ny < 8\nn <= 1\n")},
        {reads, "sup{P.A && y < 9}: y, x", both("T", "sup: 9, 9:\ny < 9\nx < 9\n")},
        {symmetric, "sup{y < 3}: y", bounds("T", "", "3")},
        {symmetric, "sup: y", bounds("T", "", "\u221e")},
        {symmetric, "inf{y > 5}: y", bounds("T", "", "5")},
    };
    // With a trace, a bound that reaches the top of its range comes with the path to where it did.
    auto withoutTrace = [](const std::string& reply) { return reply.substr(0, reply.find(",\"cyclelen\"")); };
    for (const char* options :
         {"--search-order 0", "--search-order 1", "--search-order 2 --seed 1", "--search-order 2 --seed 2",
          "--search-order 2 --seed 3", "--extrapolation 2", "--extrapolation 3", "--state-representation 0",
          "--diagnostic 0", "--diagnostic 1"}) {
        // One engine answers all queries, one model after the other; a reply ends each load and option.
        std::string requests;
        std::vector<const Case*> asked;
        std::vector<size_t> replyOf;
        size_t replyCount = 0;
        for (const std::string* model : {&phases, &late, &loop, &resetY, &dead, &tick, &tied, &reads, &symmetric}) {
            requests += requestLine("newXMLSystem3", *model) + requestLine("setOptions", options);
            replyCount += 2;
            for (const Case& c : cases)
                if (&c.model == model) {
                    requests += requestLine("modelCheck", c.query);
                    asked.push_back(&c);
                    replyOf.push_back(replyCount++);
                }
        }
        const auto result = runProcess(enginePath(), {}, requests + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), replyCount) << options << ": " << result.out;
        for (size_t k = 0; k < asked.size(); ++k)
            EXPECT_EQ(withoutTrace(r[replyOf[k]]), withoutTrace(asked[k]->expected))
                << asked[k]->query << " with " << options;
    }
}

// A fastest trace is looked for on cyclic models too: without a witness the search still ends.
TEST(ModelCheck, FastestTracesEndWithoutAWitness) {
    const std::string loop =
        oneProcessModel("clock x, y;", location("A", "x &lt;= 1") + location("B") + R"(<init ref="A"/>)" +
                                           edge("A", "A", "x == 1", "x = 0"));
    const std::string fastest = requestLine("setOptions", "--diagnostic 2");
    expectReplies({
        {loop, fastest, "A[] not deadlock", verdict("T")},
        {loop, fastest, "E<> deadlock", verdict("F")},
        {loop, fastest, "E<> P.B", verdict("F")},
        {loop, fastest, "sup{P.A}: x", bounds("T", "", "1")},
        {loop, fastest, "inf{P.B}: y", bounds("T", "inf: ???:\ny ???\n", "")},
    });
}

TEST(ModelCheck, LocalExtrapolationWithDiagonalsEndsTheEngine) {
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", fixture("check/diagonal.xml")) +
                       requestLine("modelCheck", "E<> P.B") + requestLine("setOptions", "--extrapolation 3") +
                       requestLine("modelCheck", "E<> P.B") + requestLine("getVersion", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 4u) << result.out;
    EXPECT_EQ(r[1], verdict("T")) << "automatic extrapolation keeps the diagonal";
    EXPECT_EQ(r[2], OK);
    EXPECT_EQ(r[3], R"({"#error":"$Local_extrapolation_is_used_with_diagonal_constraints"})");
    EXPECT_EQ(result.exitStatus, 1);
}

// Priorities, clock-guarded broadcast receivers, the random search orders and scalar-set symmetry give
// verdicts through the engine.
TEST(ModelCheck, SearchVariants) {
    const std::string priorities = fixture("check/priorities.xml");
    const std::string broadcast = fixture("check/guarded_broadcast.xml");
    const std::string fischer = fixture("check/fischer2.xml");
    const std::string pid = fixture("check/fischer_pid.xml");
    const std::string mutex = "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j";
    const std::string random = requestLine("setOptions", "--search-order 2");
    expectReplies({
        {priorities, "", "E<> P.B", verdict("T")},
        {priorities, "", "E<> P.D", verdict("F")},
        {broadcast, "", "E<> S.B && R.A", verdict("T")},
        {broadcast, "", "E<> S.A && R.B", verdict("F")},
        {fischer, random, "A[] not (P1.cs and P2.cs)", verdict("T")},
        {fischer, random, "E<> P1.cs and P2.cs", verdict("F")},
        {fischer, requestLine("setOptions", "--search-order 4 --diagnostic 2"), "E<> P1.cs and P2.cs",
         verdict("F")},
        {pid, "", mutex, verdict("T")},
        {pid, "", "E<> exists (i : pid_t) P(i).cs && id != i", verdict("F")},
    });
    // The same verdict without the reduction; with a trace the reduction is off and the trace is the
    // model's own.
    kavrel::test::ProcessOptions plain;
    plain.env = {"KAVREL_DISABLE_SYMMETRY=1"};
    const auto unreduced = runProcess(enginePath(), {},
                                      requestLine("newXMLSystem3", pid) + requestLine("modelCheck", mutex) +
                                          requestLine("quit", ""),
                                      plain);
    auto r = replies(unreduced.out);
    ASSERT_EQ(r.size(), 2u) << unreduced.out;
    EXPECT_EQ(r[1], verdict("T"));
    const auto traced =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", pid) + requestLine("setOptions", "--diagnostic 0") +
                       requestLine("modelCheck", "E<> P(id).cs && taken") + requestLine("quit", ""));
    r = replies(traced.out);
    ASSERT_EQ(r.size(), 3u) << traced.out;
    EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[2];
    EXPECT_NE(r[2].find(R"("trace":[{"trans":[],)"), std::string::npos) << r[2];
}

// Fischer's protocol with sixty processes over a scalar-set identifier: canonising a state stays cheap, and
// the search is stopped by the interrupt that answers a progress report during the search, or the first
// report, which comes before the search starts. A search that ends within a report period meets the second
// answer at the report after it: the query then answers with its result, marked interrupted.
TEST(ModelCheck, SixtyInterchangeableProcessesCanBeInterrupted) {
    std::string model = fixture("check/fischer_pid.xml");
    const std::string four = "const int N = 4;";
    model.replace(model.find(four), four.size(), "const int N = 60;");
    for (const size_t reports : {2, 1}) {
        const std::string answers = reports == 2 ? requestLine("continue", "") + requestLine("interrupt", "")
                                                 : requestLine("interrupt", "");
        const auto result = runProcess(
            enginePath(), {},
            requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", model) +
                requestLine("modelCheck",
                            "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j") +
                answers + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 3 + reports) << result.out;
        for (size_t k = 2; k < 2 + reports; ++k) EXPECT_EQ(r[k].rfind(R"({"res":"prog",)", 0), 0u) << r[k];
        const std::string& answer = r[2 + reports];
        const bool stopped = answer.find(R"("msg":"Interrupted by the user")") != std::string::npos;
        const bool endedFirst = reports == 2 && answer.rfind(R"({"res":"ok","info":{"status":"I",)", 0) == 0;
        EXPECT_TRUE(stopped || endedFirst) << answer;
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// The approximating and sweep-line stores give the plain search's verdicts where they are exact, and the
// documented kinds of answers where they are not.
TEST(ModelCheck, StoresByRepresentation) {
    const std::string fischer = fixture("check/fischer2.xml");
    const std::string mutex = "A[] not (P1.cs and P2.cs)";
    // Two ways into B: x <= 1 or x >= 3, without delay in B. Their hull holds x = 2, which no run reaches.
    const std::string gap = oneProcessModel(
        "clock x, y;", location("A", "x &lt;= 4") + location("B", "y &lt;= 0") + R"(<init ref="A"/>)" +
                           edge("A", "B", "x &lt;= 1", "y = 0") + edge("A", "B", "x &gt;= 3", "y = 0"));
    // A counter that takes 300 steps to its end.
    const std::string hundreds = oneProcessModel(
        "int[0,300] i;", location("A") + R"(<init ref="A"/>)" + edge("A", "A", "i &lt; 300", "i = i + 1"));
    // A counter that a long path of 40 steps takes to its end, with its value as progress measure.
    const std::string counter =
        oneProcessModel("int[0,40] i; clock x;",
                        location("A", "x &lt;= 1") + R"(<init ref="A"/>)" +
                            edge("A", "A", "i &lt; 40 &amp;&amp; x == 1", "i++, x = 0"),
                        "P = T(); system P; progress { i; }");
    // Fischer's protocol counting its rounds modulo 3: a regress transition back to round 0.
    std::string rounds = fischer;
    rounds.replace(rounds.find("int id;"), 7, "int id; int[0,2] turn;");
    rounds.replace(rounds.find("id = 0</label>\n</transition>\n</template>"), 6,
                   "id = 0, turn = (turn + 1) % 3");
    rounds.replace(rounds.find("system P1, P2;"), 14, "system P1, P2; progress { turn; }");
    const auto representation = [](int r) {
        return requestLine("setOptions", "--state-representation " + std::to_string(r));
    };
    expectReplies({
        {fischer, representation(1), mutex, verdict("T")},
        // Bit-state hashing: what it finds is real, what it does not find may have been missed; so a bound
        // it finds may lie below the real one.
        {fischer, representation(2), mutex, verdict("M")},
        {hundreds, representation(2), "sup: i", bounds("M", "", "300")},
        {hundreds, representation(2), "inf{i > 0}: 300 - i", bounds("M", "", "0")},
        {hundreds, representation(0), "sup: i", bounds("T", "", "300")},
        {fischer, representation(2), "E<> P1.cs", verdict("T")},
        {fischer, representation(2), "E<> P1.cs and P2.cs", verdict("N")},
        // Convex hulls: what holds over the hulls holds; what they reach may be spurious.
        {gap, representation(3), "E<> P.B && x > 1 && x < 3", verdict("M")},
        {gap, representation(3), "A[] not (P.B && x > 1 && x < 3)", verdict("N")},
        {gap, representation(3), "A[] not (P.B && x > 4)", verdict("T")},
        // With a trace the spurious state is refined away and the search ends without it.
        {gap, representation(3) + requestLine("setOptions", "--diagnostic 0"), "E<> P.B && x > 1 && x < 3",
         verdict("F")},
        {gap, representation(0), "E<> P.B && x > 1 && x < 3", verdict("F")},
        // Sweep line over progress measures: the plain verdicts.
        {rounds, "", mutex, verdict("T")},
        {rounds, "", "E<> turn == 2 && P2.cs", verdict("T")},
        {rounds, representation(3), "E<> turn == 2 && P1.cs", verdict("M")},
        {counter, "", "E<> i == 40", verdict("T")},
        {counter, "", "A[] x <= 1", verdict("T")},
    });
    // The same verdicts without the sweep line.
    kavrel::test::ProcessOptions plain;
    plain.env = {"KAVREL_DISABLE_SWEEPLINE=1"};
    for (const char* query : {mutex.c_str(), "E<> turn == 2 && P2.cs", "E<> P1.cs and P2.cs"}) {
        std::string requests = requestLine("newXMLSystem3", rounds) + requestLine("modelCheck", query);
        const auto swept = replies(runProcess(enginePath(), {}, requests + requestLine("quit", "")).out);
        const auto unswept =
            replies(runProcess(enginePath(), {}, requests + requestLine("quit", ""), plain).out);
        ASSERT_EQ(swept.size(), 2u) << query;
        EXPECT_EQ(swept, unswept) << query;
    }
    // A trace through bit-state hashing has the parents the search took: 40 steps from the start.
    const auto traced = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", counter) + representation(2) +
                                       requestLine("setOptions", "--diagnostic 0") +
                                       requestLine("modelCheck", "E<> i == 40") + requestLine("quit", ""));
    const auto r = replies(traced.out);
    ASSERT_EQ(r.size(), 4u) << traced.out;
    EXPECT_EQ(r[3].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[3];
    size_t steps = 0;
    for (size_t at = r[3].find("\"procnum\""); at != std::string::npos; at = r[3].find("\"procnum\"", at + 1))
        ++steps;
    EXPECT_EQ(steps, 40u) << r[3];
    EXPECT_NE(r[3].find(R"("vars":[40])"), std::string::npos) << r[3];
    // The largest table, 512 MB of bits: made (or refused as memory running out), and the engine goes on.
    const auto largest = runProcess(enginePath(), {},
                                    requestLine("newXMLSystem3", fischer) + representation(2) +
                                        requestLine("setOptions", "--hashtable-size 32") +
                                        requestLine("modelCheck", "E<> P1.cs") + representation(0) +
                                        requestLine("modelCheck", "E<> P1.cs") + requestLine("quit", ""));
    const auto l = replies(largest.out);
    ASSERT_EQ(l.size(), 6u) << largest.out;
    EXPECT_TRUE(l[3] == verdict("T") || l[3].find("$memory_exhausted") != std::string::npos) << l[3];
    EXPECT_EQ(l[5], verdict("T"));
}

// In test mode each check writes its verdict line, whole, before its reply; the expectation written after a
// query is that query's.
TEST(ModelCheck, TestModeVerdictLinesPrecedeTheReplies) {
    const auto result = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", fixture("check/m1.xml")) +
                                       requestLine("setOptions", "--test-alpha 0.05") +
                                       requestLine("modelCheck", "E<> P.B /* EXPECT:MAYBE_SATISFIED */") +
                                       requestLine("modelCheck", "A[] P.A /* EXPECT:SATISFIED */") +
                                       requestLine("modelCheck", "A[] P.A") + requestLine("quit", ""));
    const std::string out = result.out;
    const std::string load = out.substr(0, out.find("\n{\"res\":\"ok\",\"info\":\"\"}\n"));
    const std::string rest = out.substr(load.size() + 1);
    EXPECT_EQ(rest, "{\"res\":\"ok\",\"info\":\"\"}\n"
                    " -- Test passed.\n" +
                        verdict("T") + "\n -- Test failed: expected \"satisfied\", got \"unsatisfied\".\n" +
                        verdict("F") + "\n -- Test inconclusive: checks are not implemented.\n" +
                        verdict("F") + "\n");
    EXPECT_EQ(result.exitStatus, 0);
}

// E[], A<> and leads-to: verdicts, and with traces the witness's loop length ("cyclelen"): the loop of a
// cycle, 0 for a deadlock or a delay without bound.
TEST(ModelCheck, LivenessAndLeadsTo) {
    const std::string m1 = fixture("check/m1.xml");
    const std::string m2 = fixture("check/m2.xml");
    const std::string m4 = fixture("check/m4.xml");
    // A loop on A in which no time passes, and a time-lock in A.
    const std::string zeno =
        oneProcessModel("clock x;", location("A", "x &lt;= 0") + location("B") + R"(<init ref="A"/>)" +
                                        edge("A", "A", "") + edge("A", "B", ""));
    const std::string stuck =
        oneProcessModel("clock x;", location("A", "x &lt;= 2") + location("B") + R"(<init ref="A"/>)" +
                                        edge("A", "B", "x &gt;= 3"));
    expectReplies({
        {m1, "", "A<> P.B", verdict("T")},
        {m1, "", "E[] P.A", verdict("F")},
        {m1, "", "P.A --> P.B", verdict("T")},
        {m2, "", "A<> P.B", verdict("F")},
        {m2, "", "E[] P.A", verdict("T")},
        {m2, "", "P.A --> P.B", verdict("F")},
        {m4, "", "E[] P.A", verdict("T")},
        {m4, "", "A<> P.B", verdict("F")},
        {zeno, "", "A<> P.B", verdict("F")},
        {zeno, "", "E[] P.A", verdict("T")},
        {stuck, "", "E[] P.A", verdict("T")},
        {stuck, "", "A<> P.B", verdict("F")},
    });
    struct Witness {
        const std::string& model;
        const char* query;
        int cyclelen;
    };
    const Witness witnesses[] = {
        {m4, "E[] P.A", 1},    {m4, "P.A --> P.B", 1}, {m2, "E[] P.A", 0},
        {stuck, "E[] P.A", 0}, {zeno, "A<> P.B", 1},
    };
    for (const Witness& w : witnesses) {
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", w.model) + requestLine("setOptions", "--diagnostic 0") +
                           requestLine("modelCheck", w.query) + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 3u) << result.out;
        const std::string status =
            std::string(w.query).find("A<>") == 0 || std::string(w.query).find("-->") != std::string::npos
                ? "F"
                : "T";
        EXPECT_EQ(r[2].rfind(R"({"res":"ok","info":{"status":")" + status + "\"", 0), 0u) << w.query << r[2];
        EXPECT_NE(r[2].find("\"cyclelen\":" + std::to_string(w.cyclelen) + ","), std::string::npos)
            << w.query << r[2];
        EXPECT_NE(r[2].find(R"("trace":[{)"), std::string::npos) << w.query << r[2];
    }
}

// Fischer's protocol with n processes P1..Pn.
std::string fischer(int n) {
    std::string model = fixture("check/fischer2.xml");
    std::string names, instances;
    for (int k = 1; k <= n; ++k) {
        const std::string name = "P" + std::to_string(k);
        instances += name + " = P(" + std::to_string(k) + "); ";
        names += (k > 1 ? ", " : "") + name;
    }
    const std::string two = "P1 = P(1); P2 = P(2); system P1, P2;";
    model.replace(model.find(two), two.size(), instances + "system " + names + ";");
    return model;
}

// A long liveness or leads-to search is stopped by the interrupt that answers a progress report, also the
// one before it starts: the status is "I" whatever the search found so far, and the report after the search
// is answered too. A "stop" or any other request that arrives instead of an answer ends the whole request
// with its exception form and no further report. Either way the engine serves the next request.
TEST(ModelCheck, LivenessSearchesCanBeInterrupted) {
    const std::string counter =
        oneProcessModel("clock x; int[0,1000000] c;",
                        location("A", "x &lt;= 1") + R"(<init ref="A"/>)" +
                            edge("A", "A", "x &gt;= 1 &amp;&amp; c &lt; 1000000", "x = 0, c = c + 1"));
    const std::string interrupt = requestLine("interrupt", "") + requestLine("continue", "");
    struct Case {
        std::string model;
        const char* query;
        std::string answers; // to the reports before the search, during it and after it
        const char* outcome;
    };
    const std::string go = requestLine("continue", "");
    const Case cases[] = {
        {counter, "A<> c == 1000000", go + interrupt, R"("status":"I")"},
        {fischer(11), "P1.req --> P1.wait", go + interrupt, R"("status":"I")"},
        {fischer(11), "P1.req --> P1.wait", go + requestLine("getVersion", ""), R"({"#error":"getVersion"})"},
        {fischer(11), "A[] not (P1.cs and P2.cs)", go + requestLine("stop", ""), R"({"#error":"stop"})"},
        // The report before the search starts.
        {counter, "A<> c == 1000000", interrupt, R"("status":"I")"},
        {fischer(11), "P1.req --> P1.wait", interrupt, R"("status":"I")"},
    };
    for (const Case& c : cases) {
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", c.model) +
                           requestLine("modelCheck", c.query) + c.answers + requestLine("getVersion", "") +
                           requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_GE(r.size(), 6u) << c.query << result.out;
        EXPECT_EQ(r[3].rfind(R"({"res":"prog",)", 0), 0u) << r[3];
        EXPECT_NE(r[r.size() - 2].find(c.outcome), std::string::npos) << c.query << r[r.size() - 2];
        EXPECT_EQ(r.back().rfind(R"({"res":"ok","info":)", 0), 0u) << c.query << r.back();
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// The shortest trace to C is A, B, C, whatever was asked before it in the session: after a query with some
// trace, a fastest trace, a shortest one or no trace at all, the same shortest-trace query does not run on
// through C's self-loop. The first setOptions makes a new checker (it turns the state-space reuse off); the
// later ones keep it, with whatever its earlier searches left.
TEST(ModelCheck, ShortestTraceWhateverCameBefore) {
    const std::string model =
        oneProcessModel("clock x;", location("A") + location("B") + location("C") + R"(<init ref="A"/>)" +
                                        edge("B", "C", "") + edge("C", "C", "") + edge("A", "B", ""));
    const std::string shortest =
        requestLine("setOptions", "--diagnostic 1") + requestLine("modelCheck", "E<> P.C");
    auto states = [](const std::string& reply) {
        size_t count = 0;
        for (size_t at = reply.find(R"({"trans":)"); at != std::string::npos;
             at = reply.find(R"({"trans":)", at + 1))
            ++count;
        return count;
    };
    for (const char* before : {"--diagnostic 0", "--diagnostic 2", "--diagnostic 1", "--diagnostic -1", ""}) {
        SCOPED_TRACE(before);
        const std::string earlier = requestLine("setOptions", before) + requestLine("modelCheck", "E<> P.C");
        const auto result = runProcess(enginePath(), {},
                                       requestLine("newXMLSystem3", model) + earlier + shortest + earlier +
                                           shortest + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 9u) << result.out;
        for (size_t k : {4, 8}) {
            EXPECT_EQ(r[k].rfind(R"({"res":"ok","info":{"status":"T",)", 0), 0u) << r[k];
            EXPECT_EQ(states(r[k]), 3u) << r[k];
        }
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// An interrupt holds for the job whose progress report it answers, also when it answers the first report,
// which comes before the job's check begins: a simulation and an estimate of many runs end at once with the
// interrupted status, a long search with the interruption's error. An interrupt that answers the report
// after a job has ended stops nothing more: the next job runs to its verdict.
TEST(ModelCheck, AnInterruptHoldsForTheJobItAnswers) {
    const std::string counter =
        oneProcessModel("clock x; int[0,1000000] c;",
                        location("A", "x &lt;= 1") + R"(<init ref="A"/>)" +
                            edge("A", "A", "x &gt;= 1 &amp;&amp; c &lt; 1000000", "x = 0, c = c + 1"));
    const std::string interrupt = requestLine("interrupt", "");
    const std::string go = requestLine("continue", "");
    const std::string stopped = R"({"res":"ok","info":{"status":"I",)";
    struct Case {
        std::string model;
        const char* query;
        std::string answers; // to the job's reports: before its check, and after it when it ends with a reply
        size_t reports;
        std::string reply; // the beginning of the job's reply
        const char* next;  // a query answered T afterwards
    };
    const Case cases[] = {
        {fixture("smc/m1.xml"), "simulate [<=100; 300000] {x}", interrupt + go, 2, stopped, "E<> P.L1"},
        {fixture("smc/m1.xml"), "Pr[<=100; 1000000](<> P.L1)", interrupt + go, 2, stopped, "E<> P.L1"},
        {counter, "E<> c == 1000000", interrupt, 1,
         R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
         R"("msg":"Interrupted by the user",)",
         "E<> c == 2"},
        // Left over from a job that has ended: the job counts as interrupted, the next is not.
        {fixture("smc/m1.xml"), "E<> P.L1", go + interrupt, 2, verdict("I"), "E<> P.L1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", c.model) +
                           requestLine("modelCheck", c.query) + c.answers +
                           requestLine("modelCheck", c.next) + go + go + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 6 + c.reports) << result.out;
        for (size_t k = 2; k < 2 + c.reports; ++k) EXPECT_EQ(r[k].rfind(R"({"res":"prog",)", 0), 0u) << r[k];
        const std::string& reply = r[2 + c.reports];
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << reply;
        EXPECT_EQ(r[3 + c.reports].rfind(R"({"res":"prog",)", 0), 0u) << r[3 + c.reports];
        EXPECT_EQ(r[4 + c.reports].rfind(R"({"res":"prog",)", 0), 0u) << r[4 + c.reports];
        EXPECT_EQ(r[5 + c.reports], verdict("T")) << c.next;
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// A search that runs out of memory on a path of a million states ends with the out-of-memory reply, and the
// engine goes on serving and quits cleanly. A second clock that is never reset gives every state a zone of
// its own, so that releasing the stored zones after the failure needs room of its own. The engine is limited
// once started.
TEST(ModelCheck, SearchesOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps memory for itself on every allocation and ends the process "
                    "when it cannot";
#endif
    struct Case {
        const char* clocks;
        const char* guard;
        std::vector<std::string> queries;
    };
    const std::vector<Case> cases = {
        {"clock x;", "x &gt;= 1 &amp;&amp; c &lt; 1000000", {"E[] true", "A<> c == 1000000"}},
        {"clock x, y;",
         "x &gt;= 1 &amp;&amp; c &lt; 1000000 &amp;&amp; y &lt;= 2000000",
         {"A[] not deadlock", "A[] c < 1000000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queries.front());
        const std::string counter = oneProcessModel(std::string(c.clocks) + " int[0,1000000] c;",
                                                    location("A", "x &lt;= 1") + R"(<init ref="A"/>)" +
                                                        edge("A", "A", c.guard, "x = 0, c = c + 1"));
        std::string requests = requestLine("newXMLSystem3", counter);
        for (const std::string& query : c.queries) requests += requestLine("modelCheck", query);
        kavrel::test::ProcessOptions options;
        bool limited = false;
        options.afterFirstLine = [&](int pid) {
            limited = kavrel::test::limitAddressSpace(pid, size_t{64} << 20);
        };
        const auto result = runProcess(
            enginePath(), {}, requests + requestLine("getVersion", "") + requestLine("quit", ""), options);
        ASSERT_TRUE(limited);
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), c.queries.size() + 2) << result.out;
        for (size_t k = 1; k <= c.queries.size(); ++k) EXPECT_EQ(r[k], R"({"#error":"$memory_exhausted"})");
        EXPECT_EQ(r.back().rfind(R"({"res":"ok","info":"KAVREL)", 0), 0u) << r.back();
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
}

// The chart "appr then stop" holds where the gate always answers an approach with stop, and not where it may
// let the train pass. Scenario queries check an instrumented copy of the model: the loaded model answers its
// other queries as before, never shows the observer or its variables, and a chart that names no process is
// refused.
TEST(ModelCheck, ScenarioQueriesLeaveTheLoadedModelAlone) {
    const std::string holds = fixture("check/train_gate_chart.xml");
    // The fixture marks each place a variant changes once.
    const auto replaced = [](std::string text, const std::string& what, const std::string& with) {
        const std::string::size_type at = text.find(what);
        EXPECT_NE(at, std::string::npos) << what;
        if (at != std::string::npos) text.replace(at, what.size(), with);
        return text;
    };
    const std::string mutant =
        replaced(holds, "<!--MUTANT-->", "<transition><source ref=\"o\"/><target ref=\"f\"/></transition>");
    const std::string unknownLine = replaced(
        replaced(holds, "<lsc>",
                 "<template><name>Spare</name><location id=\"sp\"/><init ref=\"sp\"/></template><lsc>"),
        "<instance id=\"ig\"><name>Gate</name>", "<instance id=\"ig\"><name>Spare</name>");
    struct Case {
        const char* what;
        const std::string& model;
        std::string first; // the reply to the first scenario query
        const char* deadlockFree;
    };
    const Case cases[] = {
        {"the gate always stops an approaching train", holds, verdict("T"), "T"},
        {"the gate may let it pass", mutant, verdict("F"), "F"},
        {"a line that names no process", unknownLine, R"({"#error":"$No_such_TA_process: Spare"})", "T"},
    };
    for (const Case& c : cases) {
        const auto result = runProcess(
            enginePath(), {},
            requestLine("newXMLSystem3", c.model) + requestLine("modelCheck", "sat: ApprThenStop") +
                requestLine("modelCheck", "A[] not deadlock") + requestLine("modelCheck", "E<> obsTA.lmin") +
                requestLine("modelCheck", "sat: ApprThenStop") + requestLine("modelCheck", "E<> Gate.Wait") +
                requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 6u) << c.what << result.out;
        EXPECT_EQ(r[1], c.first) << c.what;
        EXPECT_EQ(r[2], verdict(c.deadlockFree)) << c.what;
        EXPECT_NE(r[3].find(R"("msg":"$Unknown_identifier: obsTA")"), std::string::npos) << c.what << r[3];
        EXPECT_EQ(r[4], c.first) << c.what;
        EXPECT_EQ(r[5], verdict("T")) << c.what;
        EXPECT_EQ(result.exitStatus, 0) << c.what;
    }
}

// Charts that hold a message twice: after every m the sender is back where it sends m again within 3, so a
// chart that asks for a second m after the first holds, whether the first is its prechart or not. A sender
// that may stop after an m breaks it. A prechart that holds nothing asks for nothing before the main chart.
TEST(ModelCheck, ChartsWithARepeatedMessage) {
    const auto chart = [](const char* name, int prechart, std::initializer_list<int> messages) {
        std::string text =
            std::string("<lsc><name>") + name +
            "</name><type>Universal</type><mode>iterative</mode>"
            "<instance id=\"is\"><name>S</name></instance><instance id=\"ir\"><name>R</name></instance>";
        if (prechart > 0)
            text += "<prechart><lsclocation>" + std::to_string(prechart) + "</lsclocation></prechart>";
        for (int at : messages)
            text += "<message><source ref=\"is\"/><target ref=\"ir\"/><lsclocation>" + std::to_string(at) +
                    "</lsclocation><label kind=\"message\">m</label></message>";
        return text + "</lsc>";
    };
    const auto model = [&](const std::string& stop) {
        return R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>chan m;</declaration>)"
               R"(<template><name>ST</name><declaration>clock x;</declaration>)"
               R"(<location id="s0"><name>s0</name><label kind="invariant">x &lt;= 3</label></location>)"
               R"(<location id="s1"><name>s1</name></location><init ref="s0"/>)"
               R"(<transition><source ref="s0"/><target ref="s0"/><label kind="synchronisation">m!</label>)"
               R"(<label kind="assignment">x = 0</label></transition>)" +
               stop +
               R"(</template><template><name>RT</name><location id="r0"><name>r0</name></location>)"
               R"(<init ref="r0"/><transition><source ref="r0"/><target ref="r0"/>)"
               R"(<label kind="synchronisation">m?</label></transition></template>)" +
               chart("Twice", 5, {3, 8}) + chart("TwiceInMain", 0, {3, 8}) + chart("EmptyPrechart", 1, {3}) +
               "<system>S = ST(); R = RT(); system S, R;</system></nta>";
    };
    const std::string mayStop =
        R"(<transition><source ref="s0"/><target ref="s1"/><label kind="synchronisation">m!</label></transition>)";
    struct Case {
        std::string model;
        const char* twice;
        const char* emptyPrechart;
    };
    const Case cases[] = {{model(""), "T", "T"}, {model(mayStop), "F", "F"}};
    for (const Case& c : cases) {
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", c.model) + requestLine("modelCheck", "sat: Twice") +
                           requestLine("modelCheck", "sat: TwiceInMain") +
                           requestLine("modelCheck", "sat: EmptyPrechart") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 4u) << result.out;
        EXPECT_EQ(r[1], verdict(c.twice)) << "Twice";
        EXPECT_EQ(r[2], verdict(c.twice)) << "TwiceInMain";
        EXPECT_EQ(r[3], verdict(c.emptyPrechart)) << "EmptyPrechart";
        EXPECT_EQ(result.exitStatus, 0);
    }
}

} // namespace

namespace {

// The convex hull with a trace option: a state reached only through the hull is taken back without taking
// back the real states it holds, and a fastest trace under the hull is a verdict, never an internal error.
TEST(ModelCheck, HullVerdictsWithTracesAreTheExactOnes) {
    struct Case {
        const char* fixture;
        const char* options;
        const char* query;
        const char* status;
        bool trace;
    };
    const Case cases[] = {
        {"check/hull_spurious_goal.xml", "--state-representation 3 --diagnostic 0",
         "E<> (T.L1 && x - y == 2) || T.L2", "T", true},
        {"check/hull_spurious_goal.xml", "--state-representation 3 --diagnostic 0 --search-order 1",
         "E<> (T.L1 && x - y == 2) || T.L2", "T", true},
        {"check/hull_spurious_goal.xml", "--state-representation 3 --diagnostic 0",
         "A[] !((T.L1 && x - y == 2) || T.L2)", "F", true},
        {"check/hull_spurious_goal.xml", "--state-representation 3 --diagnostic 0 --search-order 1",
         "A[] !((T.L1 && x - y == 2) || T.L2)", "F", true},
        {"check/hull_spurious_deadlock.xml", "--state-representation 3 --diagnostic 0", "E<> deadlock", "T",
         true},
        {"check/hull_spurious_deadlock.xml", "--state-representation 3 --diagnostic 0 --search-order 1",
         "A[] not deadlock", "F", true},
        // The exact store: a deadlock is reached, with a trace.
        {"check/hull_fastest_deadlock.xml", "--diagnostic 2", "E<> deadlock", "T", true},
        {"check/hull_fastest_deadlock.xml", "--state-representation 3 --diagnostic 2", "E<> deadlock", "T",
         true},
        {"check/hull_fastest_deadlock.xml", "--state-representation 3 --diagnostic 2 --search-order 1",
         "E<> deadlock", "T", true},
        {"check/hull_fastest_deadlock.xml", "--state-representation 3 --diagnostic 2", "A[] not deadlock",
         "F", true},
        {"check/hull_fastest_deadlock.xml", "--state-representation 3 --diagnostic 2 --search-order 1",
         "A[] not deadlock", "F", true},
    };
    std::string input;
    for (const Case& c : cases)
        input += requestLine("setOptions", c.options) + requestLine("newXMLSystem3", fixture(c.fixture)) +
                 requestLine("modelCheck", c.query);
    kavrel::test::ProcessOptions options;
    options.timeout *= 4;
    const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""), options);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 3 * std::size(cases)) << result.out << result.err;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const std::string& reply = r[3 * k + 2];
        EXPECT_EQ(reply.rfind(std::string(R"({"res":"ok","info":{"status":")") + c.status + "\"", 0), 0u)
            << c.query << " with " << c.options << " on " << c.fixture << ": " << reply;
        EXPECT_EQ(reply.find(R"("trace":null)") == std::string::npos, c.trace)
            << c.query << " with " << c.options << " on " << c.fixture << ": " << reply;
    }
    EXPECT_EQ(result.exitStatus, 0);
}

} // namespace

namespace {

// Meta variables keep their values outside the states: every search starts them at their declared values,
// whatever a query, a simulation or a step before it left them at (an edge at m == 3 sets m to 7, and only
// then can the second edge fire).
TEST(ModelCheck, MetaVariablesStartEverySearchAtTheirInitialValues) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "declared in the template" : "declared globally");
        const std::string m = local ? "P.m" : "m";
        const std::string model = oneProcessModel(
            local ? "int[0,3] v;" : "meta int m = 3; int[0,3] v;",
            std::string(local ? "<declaration>meta int m = 3; clock x;</declaration>"
                              : "<declaration>clock x;</declaration>") +
                location("L0", "x &lt;= 2") + location("L1", "x &lt;= 4") + location("L2") +
                R"(<init ref="L0"/>)" + edge("L0", "L1", "m == 3 &amp;&amp; x &gt;= 1", "m = 7, v = 1") +
                edge("L1", "L2", "m == 7", "v = 2"));
        const auto r = kavrel::test::textSession(
            model, {{"modelCheck", "E<> P.L2"},
                    {"modelCheck", "E<> P.L2"},
                    {"modelCheck", "A[] P.L0 imply " + m + " == 3"},
                    {"getInitialStateSymbolic", ""},
                    {"modelCheck", "E<> P.L2 && v == 2"},
                    {"modelCheck", "simulate[<=5; 1]{v}"},
                    {"modelCheck", "E<> P.L2"}});
        ASSERT_EQ(r.size(), 9u);
        for (const size_t k : {1u, 2u, 3u, 5u, 7u}) EXPECT_EQ(r[k], verdict("T")) << k;
    }
}

} // namespace

namespace {

// Clocks x0 .. x{k-1} chained over locations L0 .. Lk: Li is left at xi == c (its invariant xi <= c, in L0
// only or in every Li), resetting x{i+1}. So x0 lies in [k c, k c + c] in L{k-1} when it has the invariant,
// and x0 >= k c in Lk. Every constant is accepted; k c may lie past what a zone bound holds.
std::string chainedClocks(int k, int32_t c, bool invariantInEach) {
    std::string clocks, body;
    for (int i = 0; i < k; ++i) clocks += (i ? ", x" : "clock x") + std::to_string(i);
    const std::string bound = std::to_string(c);
    for (int i = 0; i <= k; ++i) {
        const std::string id = "L" + std::to_string(i);
        const std::string invariant =
            i < k && (i == 0 || invariantInEach) ? "x" + std::to_string(i) + " &lt;= " + bound : "";
        body += location(id.c_str(), invariant.c_str());
    }
    body += R"(<init ref="L0"/>)";
    for (int i = 0; i < k; ++i) {
        const std::string from = "L" + std::to_string(i), to = "L" + std::to_string(i + 1);
        const std::string guard = "x" + std::to_string(i) + " &gt;= " + bound;
        const std::string reset = i + 1 < k ? "x" + std::to_string(i + 1) + " = 0" : "";
        body += edge(from.c_str(), to.c_str(), guard.c_str(), reset.c_str());
    }
    return oneProcessModel(clocks + ";", body);
}

} // namespace

// A reachable bound of x0 is k c, which the zones hold only up to 1073741822. Within that the searches
// answer exactly under every store, order and extrapolation; past it they answer exactly (where the
// extrapolation cut the bound first) or an error, never a verdict or a bound computed from a wrapped sum.
TEST(ModelCheck, ReachableClockBoundsPastTheZoneRange) {
    struct Family {
        int k;
        bool invariantInEach;
        std::vector<int32_t> constants;
    };
    const Family families[] = {
        {2, false, {1000000, 536870911, 536870912, 600000000}},
        {2, true, {536870911, 536870912, 1073741822}},
        {3, true, {357913940, 357913941, 400000000}},
    };
    const char* const settings[] = {"",
                                    "--state-representation 0",
                                    "--search-order 1",
                                    "--search-order 2 --seed 3",
                                    "--extrapolation 1",
                                    "--extrapolation 2",
                                    "--extrapolation 3",
                                    "--extrapolation 4",
                                    "--diagnostic 0"};
    struct Expected {
        size_t reply; // index of the query's reply
        std::string query, where;
        std::string status, result; // result: the start of a bound's message, for sup and inf
        bool errorAllowed;
    };
    std::vector<Expected> expected;
    std::string input;
    size_t count = 0;
    for (const Family& f : families) {
        for (const int32_t c : f.constants) {
            const int64_t reach = int64_t(f.k) * c;
            const bool fits = reach <= 1073741822;
            const std::string last = "P.L" + std::to_string(f.k), before = "P.L" + std::to_string(f.k - 1);
            const std::string bound = std::to_string(c), reached = std::to_string(reach);
            const std::string highest = std::to_string(std::min<int64_t>(reach, 1073741822));
            // query, status, result of a bound (checked by hand: x0 >= k c in Lk, x0 <= k c in L{k-1})
            const std::string cases[][3] = {
                {"E<> " + last + " && x0 <= " + bound, "F", ""},
                {"E<> " + last + " && x0 < " + highest, "F", ""},
                {"A[] " + last + " imply x0 > " + bound, "T", ""},
                {"E<> " + last + " && x0 >= " + highest, "T", ""},
                // Two clocks asked, so that the message gives the bounds in full.
                {"inf{" + last + "}: x0, x1", "T", "inf: " + reached + ", "},
                {"sup{" + before + "}: x0, x1", "T", "sup: " + (f.invariantInEach ? reached : "∞") + ", "},
            };
            for (const char* setting : settings) {
                input += requestLine("setOptions", setting) +
                         requestLine("newXMLSystem3", chainedClocks(f.k, c, f.invariantInEach));
                count += 2;
                for (const auto& q : cases) {
                    input += requestLine("modelCheck", q[0]);
                    const std::string where = std::string(setting) + " on k " + std::to_string(f.k) + ", c " +
                                              bound + (f.invariantInEach ? "" : ", one invariant");
                    // The over-approximating extrapolation answers its bounds as maybe.
                    const bool maybe = !q[2].empty() && std::string(setting) == "--extrapolation 4";
                    expected.push_back({count++, q[0], where, maybe ? "M" : q[1], q[2], !fits});
                }
            }
        }
    }
    kavrel::test::ProcessOptions options;
    options.timeout *= 4;
    const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""), options);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), count) << result.out << result.err;
    for (const Expected& e : expected) {
        const std::string& reply = r[e.reply];
        if (e.errorAllowed && reply.rfind(R"({"res":"ok","info":{"status":"E")", 0) == 0) {
            EXPECT_NE(reply.find(R"("msg":"$Out_of_range_reachable_clock_bound")"), std::string::npos)
                << e.query << " with " << e.where << ": " << reply;
            continue;
        }
        EXPECT_EQ(reply.rfind(R"({"res":"ok","info":{"status":")" + e.status + "\"", 0), 0u)
            << e.query << " with " << e.where << ": " << reply;
        if (!e.result.empty()) {
            EXPECT_NE(reply.find(R"("message":")" + e.result), std::string::npos)
                << e.query << " with " << e.where << ": " << reply;
        }
    }
    EXPECT_EQ(result.exitStatus, 0);
}

namespace {

// The status and message of each query reply (positions left out: they follow the written form).
std::vector<std::string> outcomes(const std::vector<std::string>& r, size_t first, size_t count) {
    std::vector<std::string> found;
    for (size_t k = first; k < first + count && k < r.size(); ++k) {
        const std::string& reply = r[k];
        std::string outcome;
        for (const char* key : {R"("status":")", R"("msg":")"}) {
            const size_t at = reply.find(key);
            if (at == std::string::npos) continue;
            const size_t start = at + std::string(key).size();
            outcome += reply.substr(start, reply.find('"', start) - start) + ";";
        }
        found.push_back(outcome);
    }
    return found;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

} // namespace

// Every written form of a clock guard is one: on an urgent edge it is refused as the plain form is (never
// ignored, never a crash), and on an ordinary edge it answers as the plain form of what it means.
TEST(ModelCheck, EveryWrittenFormOfAClockGuardOnUrgentAndOrdinaryEdges) {
    struct FormCase {
        std::string guard;
        std::string like; // the plain form it answers as on an ordinary edge
    };
    const std::string atThree = "x >= 3";
    const std::string scaled = "2 * x >= 6";
    const std::string doubleBound = "x >= 2.75";
    const std::vector<FormCase> cases = {
        {atThree, atThree},
        {"3 <= x", atThree},
        {"x - 0 >= 3", atThree},
        {"-x <= -3", atThree},
        {"x == 3", atThree},
        {"x >= 3 && i == 0", atThree},
        {"i == 0 imply x >= 3", atThree},
        {"(i == 0 ? x : y) >= 3", atThree},
        {"z[i] >= 3", atThree},
        {"forall (k : int[0,1]) z[k] >= 3", atThree},
        {"x - y >= 0 && y >= 3", atThree},
        {scaled, scaled},
        {"x * 1 >= 3", scaled},
        {"fabs(x) >= 3", scaled},
        {"atLeastThree(x)", scaled},
        {"elapsed() >= 3", scaled},
        {doubleBound, doubleBound},
        {"x - y >= 2.75", "x - y >= 2.75"},
        {"2.75 >= y - x", "2.75 >= y - x"},
        {"x + 0.25 >= 3", doubleBound},
    };
    const std::string model = fixture("server/guard_forms.xml");
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"modelCheck", "E<> P.B"}, {"modelCheck", "E<> P.B && x < 3"}, {"modelCheck", "A[] not deadlock"}};
    auto session = [&](const std::string& guard, const std::string& channel,
                       const std::vector<std::pair<std::string, std::string>>& requests) {
        std::string text;
        for (const char c : guard) text += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
        return kavrel::test::textSession(replaced(replaced(model, "CHANNEL", channel), "GUARD", text),
                                         requests);
    };
    // The plain forms on an ordinary edge: reached at 3 and not before; a clock read as a number, and a
    // double bound, are not zone constraints.
    std::map<std::string, std::vector<std::string>> answered;
    auto ordinary = [&](const std::string& guard) {
        auto found = answered.find(guard);
        if (found == answered.end())
            found =
                answered.emplace(guard, outcomes(session(guard, "chan", queries), 1, queries.size())).first;
        return found->second;
    };
    const std::vector<std::string> plain = ordinary(atThree);
    EXPECT_EQ(plain, (std::vector<std::string>{"T;", "F;", "F;"}));
    const std::string numberRead = "E;When using symbolic methods clock cannot be read as double value:\n";
    for (const std::string& outcome : ordinary(scaled))
        EXPECT_EQ(outcome.substr(0, numberRead.size()), numberRead);
    const std::string doubleRefused =
        "E;When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n";
    for (const std::string& guard : {doubleBound, std::string("x - y >= 2.75"), std::string("2.75 >= y - x")})
        for (const std::string& outcome : ordinary(guard))
            EXPECT_EQ(outcome.substr(0, doubleRefused.size()), doubleRefused) << guard;

    const std::string refused =
        R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
        R"("msg":"$Clock_guards_are_not_allowed_on_urgent_edges","ctx":""}})";
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.guard);
        if (c.guard != c.like) {
            EXPECT_EQ(ordinary(c.guard), ordinary(c.like));
        }
        for (const std::string channel : {"urgent chan", "urgent broadcast chan"}) {
            SCOPED_TRACE(channel);
            std::vector<std::pair<std::string, std::string>> requests = queries;
            requests.emplace_back("getSuccessors", R"({"locs":[0,0],"dbm":[],"vars":[0]})");
            const auto r = session(c.guard, channel, requests);
            if (r.size() != requests.size() + 2) continue; // the session's own checks reported it
            EXPECT_NE(r[0].find(R"("msg":"$Clock_guards_are_not_allowed_on_urgent_edges")"),
                      std::string::npos)
                << r[0];
            for (size_t k = 1; k <= queries.size(); ++k) EXPECT_EQ(r[k], refused);
        }
    }
}

// A clock bound given by a double, in any written form, is refused by symbolic methods with the one clear
// message, at the guard or the invariant that holds it, and never with an internal error; the same forms
// with an integer bound are checked. Simulated runs take every such model: B is entered at 2.75 (or 3) at
// the earliest and, by A's invariant, by 5 at the latest.
TEST(ModelCheck, DoubleClockBoundsAreRefusedAtTheirLabelInEveryWrittenForm) {
    struct Case {
        std::string guard;
        std::string invariant;
        std::string message; // empty: checked, and B is reachable
        std::string context;
        std::string at = ""; // the part of the label refused, when not the whole: an invariant's conjunct
    };
    const std::string doubles =
        "When using symbolic methods you cannot use doubles in clock-guards or clock-invariants. \n"
        "SymbolicState: ";
    const std::string fromTwoAndThreeQuarters = doubles + "#t(0) - x <= -2.75";
    const std::string fromThree = doubles + "#t(0) - x <= -3";
    const std::string inA = "x <= 5";
    const std::string intoB = "x >= 2";
    const std::vector<Case> cases = {
        // Guards: a constant, a const double, a function, on either side, negated, within a sum.
        {"x >= 2.75", inA, fromTwoAndThreeQuarters, ""},
        {"2.75 <= x", inA, fromTwoAndThreeQuarters, ""},
        {"x >= K", inA, fromTwoAndThreeQuarters, ""},
        {"K <= x", inA, fromTwoAndThreeQuarters, ""},
        {"x >= bound()", inA, fromTwoAndThreeQuarters, ""},
        {"x >= -(-2.75)", inA, fromTwoAndThreeQuarters, ""},
        {"x + 0.25 >= 3", inA, fromTwoAndThreeQuarters, ""},
        {"x - 0.25 >= 2.5", inA, fromTwoAndThreeQuarters, ""},
        {"x > K", inA, doubles + "#t(0) - x <-2.75", ""},
        {"x - y <= 0.5 && x >= 3", inA, doubles + "x - y <= 0.5", ""},
        {"y - x < 0.5 && x >= 3", inA, doubles + "y - x <0.5", ""},
        {"x >= 2.75 && y < 9", inA, fromTwoAndThreeQuarters, ""},
        {"y < 9 && x >= 2.75", inA, fromTwoAndThreeQuarters, ""},
        {"i == 0 && x >= 2.75", inA, fromTwoAndThreeQuarters, ""},
        // An integer cast to a double, and an integral double, are doubles all the same.
        {"x >= 1.0 * N", inA, fromThree, ""},
        {"x >= 3.0", inA, fromThree, ""},
        // A state double, and a clock read as a number, have refusals of their own.
        {"x >= d", inA, "When using symbolic methods you cannot get state-doubles. \nSymbolicState: variable: d",
         "d"},
        {"2 * x >= 6", inA, "When using symbolic methods clock cannot be read as double value:\nclock x cannot be read as double",
         "x"},
        // Invariants.
        {intoB, "x <= 2.5", doubles + "x - #t(0) <= 2.5", ""},
        {intoB, "x <= K", doubles + "x - #t(0) <= 2.75", ""},
        {intoB, "x <= bound()", doubles + "x - #t(0) <= 2.75", ""},
        {intoB, "x < 2.5", doubles + "x - #t(0) <2.5", ""},
        {intoB, "x - y <= 2.5 && x <= 3", doubles + "x - y <= 2.5", "", "x - y <= 2.5"},
        {intoB, "y <= 9 && x <= 2.5", doubles + "x - #t(0) <= 2.5", "", "x <= 2.5"},
        {intoB, "x <= 3.0", doubles + "x - #t(0) <= 3", ""},
        // Integer bounds in the same forms, and an integer cast of a double.
        {"x >= 3", inA, "", ""},
        {"3 <= x", inA, "", ""},
        {"x >= N", inA, "", ""},
        {"x + 1 >= 4", inA, "", ""},
        {"x >= fint(K) + 1", inA, "", ""},
        {"x - y <= 0 && x >= 3", inA, "", ""},
        {intoB, "x <= 3", "", ""},
        {intoB, "x <= N", "", ""},
    };
    const std::string model = fixture("check/double_bounds.xml");
    auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
        return out;
    };
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"modelCheck", "E<> P.B"}, {"modelCheck", "A[] not deadlock"}, {"modelCheck", "Pr[<=1](<> P.B)"},
        {"modelCheck", "Pr[<=5](<> P.B)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard + " / " + c.invariant);
        const auto r = kavrel::test::textSession(
            replaced(replaced(model, "INVARIANT", escaped(c.invariant)), "GUARD", escaped(c.guard)), queries);
        ASSERT_EQ(r.size(), queries.size() + 2);
        EXPECT_EQ(r[0].rfind(R"({"res":"ok","info":{"warnings":[)", 0), 0u) << r[0];
        if (c.message.empty()) {
            EXPECT_EQ(r[1], verdict("T"));
            EXPECT_EQ(r[2], verdict("F")); // B has no edge out
        } else {
            const bool inGuard = c.invariant == inA;
            const std::string& label = inGuard ? c.guard : c.invariant;
            const std::string at = c.at.empty() ? label : c.at;
            const size_t begin = label.find(at) + 1;
            const std::string refusal =
                std::string(R"({"res":"ok","info":{"status":"E","error":{"path":"/nta/template[1]/)") +
                (inGuard ? "transition" : "location") + R"([1]/label[1]","begln":1,"begcol":)" +
                std::to_string(begin) + R"(,"endln":1,"endcol":)" + std::to_string(begin + at.size()) +
                R"(,"msg":")" + c.message + R"(","ctx":")" + c.context + R"("},"stat":false,"trace":null}})";
            EXPECT_EQ(r[1], refusal);
            EXPECT_EQ(r[2], refusal);
        }
        // Every run enters B after 1 and by 5. (Runs refuse a guard whose bound is a call, whatever its type.)
        if (c.guard.find("bound()") != std::string::npos) continue;
        EXPECT_NE(r[3].find(R"("message":"(0/)"), std::string::npos) << r[3];
        const size_t runs = r[4].find(R"("message":"()");
        ASSERT_NE(runs, std::string::npos) << r[4];
        const std::string count = r[4].substr(runs + 12, r[4].find(' ', runs) - runs - 12);
        const size_t slash = count.find('/');
        EXPECT_EQ(count.substr(0, slash), count.substr(slash + 1)) << r[4];
    }
}
