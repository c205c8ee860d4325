// Control queries over the protocol: verdicts and game feedback of small timed games, the refusals of
// models and queries the game checker cannot take, and strategies stored by name and used later.
#include "tests/support/process.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

std::string verdict(const char* status, const std::string& message = "") {
    return std::string(R"({"res":"ok","info":{"status":")") + status + R"(","message":")" + message +
           R"(","result":"","stat":false,"cyclelen":-1,"trace":null}})";
}

const std::string PLAY = "$v_gameInfoPlay\n";
const std::string COUNTER = "$v_gameInfoCounterPlay\n";
const std::string OK = R"({"res":"ok","info":""})";

// An error reply of a query carries this message.
std::string errorWith(const std::string& message) {
    return "E:" + message;
}

struct Row {
    const char* model; // under tests/fixtures/games
    std::vector<std::pair<std::string, std::string>> requests;
    std::vector<std::string> expected; // one per request: a reply, or errorWith(message)
};

// Runs the rows one after another in one engine: each resets the options to their defaults and loads its
// model anew, which leaves it nothing of the row before (the stored strategies go with the old model), and
// an engine started per row would cost more than its queries.
void runRows(const std::vector<Row>& rows) {
    std::string input;
    size_t count = 0;
    for (const Row& row : rows) {
        input += requestLine("setOptions", "") +
                 requestLine("newXMLSystem3", fixture(std::string("games/") + row.model));
        for (const auto& [command, args] : row.requests) input += requestLine(command, args);
        count += row.expected.size() + 2;
    }
    kavrel::test::ProcessOptions options;
    options.timeout *= std::max<size_t>(rows.size(), 1);
    const auto result = runProcess(enginePath(), {}, input + requestLine("quit", ""), options);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), count) << result.out << result.err;
    size_t at = 0;
    for (const Row& row : rows) {
        at += 2; // the options and the load
        for (size_t k = 0; k < row.expected.size(); ++k, ++at) {
            const std::string& want = row.expected[k];
            const std::string& what = row.requests[k].second;
            if (want.rfind("E:", 0) == 0) {
                EXPECT_NE(r[at].find(R"("status":"E","error":)"), std::string::npos) << what << "\n" << r[at];
                EXPECT_NE(r[at].find("\"msg\":\"" + want.substr(2) + "\""), std::string::npos) << what << "\n"
                                                                                               << r[at];
            } else {
                EXPECT_EQ(r[at], want) << row.model << ": " << what;
            }
        }
    }
    EXPECT_EQ(result.exitStatus, 0);
}

std::pair<std::string, std::string> check(const std::string& query) {
    return {"modelCheck", query};
}

TEST(Control, VerdictsAndFeedback) {
    runRows({
        // The opponent must move to G by x = 2.
        {"m1_uncontrollable_goal.xml",
         {check("control: A<> P.G"), check("control: A[] A<> P.A"), check("control_t*: A<> P.G"),
          check("control_t*(1, 0): A<> P.G"), check("control_t*(2, 0): A<> P.G")},
         {verdict("T", PLAY), verdict("F", COUNTER), verdict("T", "$v_gameOptimalTime 2.\n" + PLAY),
          verdict("F", COUNTER), verdict("T", "$v_gameOptimalTime 2.\n" + PLAY)}},
        // The opponent may move to Bad from x = 1, the controller to G only from x = 2.
        {"m2_race.xml",
         {check("control: A<> P.G"), check("E<> control: A<> P.G"), check("control: A[] !P.Bad"),
          check("E<> control: A[] !P.Bad"), check("control: A[ !P.Bad U P.G ]"),
          check("control: A[ !P.Bad W P.G ]")},
         {verdict("F"), verdict("T", PLAY), verdict("F", COUNTER), verdict("T", PLAY), verdict("F", COUNTER),
          verdict("F", COUNTER)}},
        {"m3_deadline.xml",
         {check("control_t*: A<> P.G"), check("control: A<> P.G"), check("control: A[] P.A"),
          check("E<> control: A<> P.A && x > 6"), check("E<> control: A[] P.A")},
         // The goal out of reach is lost without a cooperative phase; leaving A is forced even with the
         // opponent's help.
         {verdict("T", "$v_gameOptimalTime 3.\n" + PLAY), verdict("T", PLAY), verdict("F", COUNTER),
          verdict("F", COUNTER), verdict("F", COUNTER)}},
        // Time bounds of the query: an initial state inside the goal wins at once; a bound below the
        // estimate cuts the initial state away; bounds far beyond the zones' range neither wrap nor let the
        // time clock go free; an estimate below 0 asks no less time than none (G needs 3): the goal is met
        // within the bound or not at all, and the best time is the true one.
        {"m3_deadline.xml",
         {check("control_t*: A<> P.A"), check("control_t*(2, 3): A<> P.G"),
          check("control_t*(1073741824, 1073741824): A<> P.G"), check("control_t*(2147483647, 0): A<> P.G"),
          check("control_t*(0, -2147483648): A<> P.G"), check("control_t*(2, -1): A<> P.G"),
          check("control_t*(3, -1): A<> P.G"), check("control_t*(10, -5): A<> P.G")},
         {verdict("T", "$v_gameOptimalTime 0.\n" + PLAY), verdict("F", COUNTER), verdict("F", COUNTER),
          verdict("T", "$v_gameOptimalTime 3.\n" + PLAY), verdict("F", COUNTER), verdict("F", COUNTER),
          verdict("T", "$v_gameOptimalTime 3.\n" + PLAY), verdict("T", "$v_gameOptimalTime 3.\n" + PLAY)}},
        // G is out of reach while x's resets keep moving the global time's distance to x: a lost game ends
        // without searching up to the largest time bound.
        {"optimal_unreachable_loop.xml",
         {check("control_t*: A<> P.G"), check("control_t*(20): A<> P.G"), check("control_t*(20, 0): A<> P.G")},
         {verdict("F"), verdict("F"), verdict("F")}},
        {"fischer_game.xml",
         {check("control: A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j"),
          check("control: A<> P(1).cs"), check("control: A[] !P(1).cs"), check("control: A[] P(1).A")},
         {verdict("T", PLAY), verdict("T", PLAY), verdict("T", PLAY), verdict("T", PLAY)}},
        // Only the loop through G1 meets the goal again and again: G2 has no way on. The first query
        // needs a second pass once G2's accepting part is found not to be winning.
        {"m4_recurring.xml",
         {check("control: A[] A<> (P.G1 || P.G2)"), check("control: A[] (!P.G2 && A<> P.G1)"),
          check("control: A[] A<> P.G2")},
         {verdict("T", PLAY), verdict("T", PLAY), verdict("F", COUNTER)}},
        // Partially observable until and weak until: go (x >= 2) reaches G before the environment may
        // move to Bad (x >= 4); x < 1 cannot hold until go is enabled; x reaches 3 both in G and in A,
        // which the environment leaves for Bad only from x = 4.
        {"po_game.xml",
         {check("{ x >= 2 } control: A[ !P.Bad U P.G ]"), check("{ x >= 2 } control: A[ P.A W P.G ]"),
          check("{ P.A } control: A[ x < 1 U P.G ]"), check("{ x >= 2 } control: A[ x < 3 W P.Bad ]")},
         {verdict("T"), verdict("T"), verdict("F"), verdict("F")}},
        // G, where the goal holds and P.A not, meets the until in both solvers (the feedback tells a play
        // once
        // a strategy is kept).
        {"po_game.xml",
         {check("control: A[ P.A U P.G ]"), check("{ P.A, P.G, P.Bad } control: A[ P.A U P.G ]")},
         {verdict("T", PLAY), verdict("T", PLAY)}},
        // Nothing moves from the start, where i == 0: the start's class alone decides.
        {"po_start.xml",
         {check("control: A[] i == 1"), check("{ P.A } control: A[] i == 1"),
          check("{ P.A } control: A[] !P.A"), check("{ P.A } control: A<> P.A")},
         {verdict("F"), verdict("F"), verdict("F"), verdict("T")}},
        // Nothing moves: whatever the controller sees, the play stays in A. x < 1 and x >= 1 change
        // together at x == 1, where the search enters the class of x >= 1 alone.
        {"po_no_edges.xml",
         {check("{ x < 1, x >= 1 } control: A[] true"), check("{ x >= 1, x < 1 } control: A[] true"),
          check("{ x < 1, x >= 1 } control: A[] P.A")},
         {verdict("T"), verdict("T"), verdict("T")}},
        // d out of L0 loses; d is also the broadcast into L1 that the environment receives and the move
        // forced out of L1, which stays safe: the controller that never chooses d wins blind. In the second
        // game, a resets x at every x == 1, so the environment's e (x == 2) never opens.
        {"po_forced_shares_action_broadcast.xml",
         {check("{ } control: A[] !P.L2"), check("{ } control: A[ !P.L2 W P.L3 ]")},
         {verdict("T"), verdict("T")}},
        {"po_blind_reset_loop.xml",
         {check("{ } control: A[] !P.L2"), check("{ } control: A[ !P.L2 W P.L3 ]")},
         {verdict("T"), verdict("T")}},
        // No controllable edge: the environment leaves A by x == 2 and goes from B to Bad at x >= 1. Seeing
        // less wins nothing.
        {"env_only.xml",
         {check("control: A[] !P.Bad"), check("{ } control: A[] !P.Bad"),
          check("{ } control: A[ !P.Bad W false ]"), check("{ P.A } control: A[] !P.Bad"),
          check("{ x >= 1 } control: A[] !P.Bad")},
         {verdict("F"), verdict("F"), verdict("F"), verdict("F"), verdict("F")}},
        // At x == 0 the environment goes to B and back to A, setting i; Q's invariant stops time at x == 1.
        {"env_other_invariant.xml",
         {check("control: A[] i != 1"), check("{ } control: A[] i != 1"),
          check("{ P.A } control: A[] i != 1"), check("{ P.B } control: A[] i != 1"),
          check("{ P.A, P.B } control: A[] i != 1"), check("{ P.A, P.B, Q.W } control: A[] i != 1")},
         {verdict("F"), verdict("F"), verdict("F"), verdict("F"), verdict("F"), verdict("F")}},
        // Time stops at x == 1 by Q's invariant, which does not make P's environment move; P's own
        // invariant does.
        {"env_not_forced.xml",
         {check("control: A<> i == 1"), check("{ } control: A<> i == 1"),
          check("{ P.A, P.B } control: A<> i == 1")},
         {verdict("F"), verdict("F"), verdict("F")}},
        {"env_forced.xml",
         {check("control: A<> i == 1"), check("{ } control: A<> i == 1"),
          check("{ P.A, P.B } control: A<> i == 1")},
         {verdict("T", PLAY), verdict("T", PLAY), verdict("T", PLAY)}},
        // The environment may loop at x == 0 for ever: G is not sure, whatever the controller sees.
        {"zeno_env.xml",
         {check("control: A<> P.G"), check("{ P.A, P.G, P.Bad } control: A<> P.G"),
          check("{ } control: A<> P.G")},
         {verdict("F"), verdict("F"), verdict("F")}},
    });
}

// Both moves are taken at time 0 with x == 0, out of an urgent or a committed start: the time-optimal until
// is won and its optimum attained, under every strategy setting and store.
TEST(Control, TimeOptimalUntilAfterAnUrgentStart) {
    const std::string won = verdict("T", "$v_gameOptimalTime 0.\n" + PLAY);
    std::vector<Row> rows;
    for (const char* model : {"optimal_urgent_until.xml", "optimal_committed_until.xml"}) {
        for (const char* options : {"--generate-strategy -1", "--generate-strategy 0 --strategy-store 1",
                                    "--generate-strategy 1", "--generate-strategy 2 --strategy-store 1"}) {
            rows.push_back({model,
                            {{"setOptions", options},
                             check("control_t*: A[ x < 1 U P.G ]"),
                             check("control_t*: A[ x <= 0 U P.G ]"),
                             check("control_t*: A[ x <= 1 U P.G ]")},
                            {OK, won, won, won}});
        }
    }
    runRows(rows);
}

TEST(Control, Refusals) {
    // A Büchi objective nested in 3,000 parentheses meets the parser's depth limit, as other queries do.
    const std::string deep =
        "control: A[] " + std::string(3000, '(') + "P.A && A<> P.G" + std::string(3000, ')');
    runRows({
        {"m1_uncontrollable_goal.xml",
         {check(deep), check("control: A<> P.G")},
         {errorWith("$memory_exhausted"), verdict("T", PLAY)}},
        {"m1_uncontrollable_goal.xml",
         {check("E<> control: A[] A<> P.G"), check("{ P.A } control: A[] A<> P.G"),
          check("E<> control: A<> P.G")},
         {errorWith("$Buchi_objectives_are_not_supported_in_cooperative_control"),
          errorWith("$Buchi_objectives_are_not_supported_in_partially_observable_control"),
          verdict("T", PLAY)}},
        {"m1_strict_invariant.xml",
         {check("control: A<> P.G"), check("E<> P.G")},
         {errorWith("$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants"), verdict("T")}},
        {"m1_uncontrollable_goal.xml",
         {{"setOptions", "--diagnostic 2"},
          check("control: A<> P.G"),
          {"setOptions", "--diagnostic -1"},
          check("{ P.A } control: A<> P.G"),
          check("strategy S = control: A<> P.G"),
          check("saveStrategy(\"/nonexistent/s.txt\", S)"),
          check("loadStrategy (\"/nonexistent/s.json\")"),
          {"setOptions", "--max-iterations 0"},
          {"setOptions", "--max-iterations 1 --total-runs 1 --eval-runs 1"},
          check("minE(1) [<=10] : <> P.G")},
         {OK,
          errorWith(
              "The fastest trace causes extrapolation issues while generating a strategy. Please select "
              "a different trace option."),
          OK, verdict("T"), verdict("T", PLAY),
          R"({"#error":"Failed to write to file \"/nonexistent/s.txt\": No such file or directory"})",
          R"({"#error":"Failed to open file \"/nonexistent/s.json\": No such file or directory"})",
          R"({"#error":"Invalid value 0 used for --max-iterations"})", OK,
          // One training run and one evaluation run.
          "{\"res\":\"ok\",\"info\":{\"status\":\"T\",\"message\":\"(2 runs)\nLearning statistics for best "
          "strategy: \n\tNumber of resets: 0\n\tNumber of iterations in last reset: 1\n\tNumber of "
          "iterations in "
          "total: 1\n\n\",\"result\":\"\",\"stat\":true,\"plots\":[],\"trace\":null}}"}},
        // An evaluation error ends the game with its message; the next queries start afresh.
        {"out_of_range.xml",
         {check("control: A[] true"), check("control: A[] true"), check("control: A<> i == 1")},
         {errorWith("Index value 2 is out of range. Array range = 0..1"),
          errorWith("Index value 2 is out of range. Array range = 0..1"), verdict("T", PLAY)}},
        // The controllable edge A -> G has no action name: refused before any search in every form; the
        // fully observable game on the same model is won.
        {"po_unnamed.xml",
         {check("{ v == 0 } control: A<> P.G"), check("{ v == 0 } control: A[ v == 0 U P.G ]"),
          check("{ v == 0 } control: A[ v == 0 W P.G ]"), check("control: A<> P.G")},
         {errorWith("Partially observable control requires an action name on every controllable edge"),
          errorWith("Partially observable control requires an action name on every controllable edge"),
          errorWith("Partially observable control requires an action name on every controllable edge"),
          verdict("T", PLAY)}},
        {"branching.xml",
         {check("control: A<> P.G"), check("E<> P.G")},
         {errorWith(
              "ZeRk does not support controllable edges with branching.\n\nP.A->P.G { x >= 1, tau, 1, 1 }\n"),
          verdict("T")}},
    });
}

TEST(Control, StrategiesByName) {
    const std::string UNNAMED =
        "A partially observable strategy cannot be named: no query can be checked under it";
    runRows({
        {"m3_deadline.xml",
         {check("strategy Win = control: A<> P.G"),
          check("strategy Lost = control: A[] P.A"),
          {"getStrategies", ""},
          check("E<> P.G under Win"),
          check("A[] !P.G under Win"),
          check("E<> P.G under Lost"),
          check("E<> P.G under Nope"),
          {"setZoneStrategy", "Win"},
          check("strategy Win = control: A<> P.G && x <= 4"),
          {"getStrategies", ""}},
         {verdict("T", PLAY), verdict("F", COUNTER), R"({"res":"ok","info":["Win"]})", verdict("T"),
          verdict("F"), errorWith("Strategy 'Lost' does not exist"),
          errorWith("$strategy_not_declared: Nope"), OK, verdict("T", PLAY),
          R"({"res":"ok","info":["Win"]})"}},
        // A partially observable strategy answers what was observed so far, which no query under it can
        // know: the declaration is refused, and an earlier strategy of that name stays as it was.
        {"po_game.xml",
         {check("strategy S = { P.A, x >= 2 } control: A<> P.G"),
          {"getStrategies", ""},
          check("E<> P.G under S"),
          check("{ P.A, x >= 2 } control: A<> P.G"),
          check("strategy T = control: A<> P.G"),
          check("strategy T = { P.A } control: A<> P.G"),
          {"getStrategies", ""},
          check("A[] !P.Bad under T")},
         {errorWith(UNNAMED), R"({"res":"ok","info":[]})", errorWith("$strategy_not_declared: S"),
          verdict("T"), verdict("T", PLAY), errorWith(UNNAMED), R"({"res":"ok","info":["T"]})",
          verdict("T")}},
    });
}

// A strategy whose game was lost is declared but never stored: every kind of query under it is refused by
// the store, whose error has no place in the query. Its reply is the query's own, at no position: the
// query's whole text as context, and columns counted from the start of the query's line to the no-position
// offset, so that each query's columns lie exactly its text and one further on than the next one's. One
// engine answers twice alike.
TEST(Control, AQueryUnderAStrategyNeverStoredAnswersAtNoPosition) {
    const std::vector<std::string> queries = {"A<> P.G under Lost",
                                              "E<> P.G under Lost",
                                              "A[] P.A under Lost",
                                              "E[] P.A under Lost",
                                              "P.A --> P.G under Lost",
                                              "sup: x under Lost",
                                              "Pr[<=10](<> P.G) under Lost",
                                              "simulate [<=10] {x} under Lost",
                                              "E[<=10; 5] (max: x) under Lost",
                                              "saveStrategy(\"never.txt\", Lost)"};
    std::string input = requestLine("newXMLSystem3", fixture("games/m3_deadline.xml")) +
                        requestLine("modelCheck", "strategy Lost = control: A[] P.A");
    for (const std::string& query : queries) input += requestLine("modelCheck", query);
    input += requestLine("quit", "");
    const auto result = runProcess(enginePath(), {}, input);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), queries.size() + 2) << result.out << result.err;
    EXPECT_EQ(r[1], verdict("F"));
    const uint64_t none = 0x7fffffff;
    uint64_t previous = 0;
    for (size_t k = 0; k < queries.size(); ++k) {
        const std::string& query = queries[k];
        SCOPED_TRACE(query);
        const std::string& reply = r[k + 2];
        const std::string begin = R"({"res":"ok","info":{"status":"E","error":{"path":"","begln":1,"begcol":)";
        ASSERT_EQ(reply.rfind(begin, 0), 0u) << reply;
        const uint64_t column = std::stoull(reply.substr(begin.size()));
        std::string context;
        for (const char c : query) context += c == '"' ? std::string("\\\"") : std::string(1, c);
        const std::string n = std::to_string(column);
        EXPECT_EQ(reply, begin + n + R"(,"endln":1,"endcol":)" + n +
                             R"(,"msg":"Strategy 'Lost' does not exist","ctx":")" + context +
                             R"("},"stat":false,"trace":null}})");
        // The offset of no position, seen from a line that starts within the texts read so far.
        EXPECT_LE(column, none + 1);
        EXPECT_GT(column, none - 100000);
        if (k > 0) EXPECT_EQ(previous - column, queries[k - 1].size() + 1);
        previous = column;
    }
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(runProcess(enginePath(), {}, input).out, result.out);
}

// A stored strategy chosen as the zone strategy restricts the successors the client is shown: the
// controller's move into Bad is gone while it is set.
TEST(Control, ZoneStrategyRestrictsSuccessors) {
    const std::string initial =
        R"({"locs":[0],"dbm":[{"i":0,"j":1,"b":0},{"i":1,"j":2,"b":0},{"i":2,"j":0,"b":0}],"vars":[]})";
    const auto result = runProcess(
        enginePath(), {},
        requestLine("newXMLSystem3", fixture("games/choice.xml")) + requestLine("getSuccessors", initial) +
            requestLine("modelCheck", "strategy S = control: A[] !P.Bad") +
            requestLine("setZoneStrategy", "S") + requestLine("getSuccessors", initial) +
            requestLine("setZoneStrategy", "") + requestLine("getSuccessors", initial) +
            requestLine("quit", ""));
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 7u) << result.out;
    auto moves = [](const std::string& reply) {
        size_t n = 0;
        for (size_t at = reply.find("\"trans\":["); at != std::string::npos;
             at = reply.find("\"trans\":[", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(moves(r[1]), 2u) << r[1];
    EXPECT_EQ(r[2], verdict("T", PLAY));
    EXPECT_EQ(r[3], OK);
    EXPECT_EQ(moves(r[4]), 1u) << r[4];
    EXPECT_NE(r[4].find(R"("dest":{"locs":[1],)"), std::string::npos) << r[4];
    EXPECT_EQ(moves(r[6]), 2u) << r[6];
}

// At x == 1 the environment may loop in A for ever without time passing, so the controller must leave for
// G anywhere but there; the strategy says so, and wins under its name, whichever edge the model lists
// first.
TEST(Control, StrategyDoesNotDependOnTheOrderOfEdges) {
    std::string dir = testing::TempDir() + "edge_order_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string loop = R"(<transition controllable="false"><source ref="a"/><target ref="a"/>)"
                             R"(<label kind="guard">x == 1</label></transition>)";
    const std::string go = R"(<transition><source ref="a"/><target ref="g"/></transition>)";
    for (bool loopFirst : {true, false}) {
        SCOPED_TRACE(loopFirst ? "the loop first" : "the move to G first");
        const std::string model = R"(<?xml version="1.0" encoding="utf-8"?><nta>)"
                                  R"(<declaration>clock x;</declaration><template><name>T</name>)"
                                  R"(<location id="a"><name>A</name></location>)"
                                  R"(<location id="g"><name>G</name></location><init ref="a"/>)" +
                                  (loopFirst ? loop + go : go + loop) +
                                  R"(</template><system>P = T(); system P;</system></nta>)";
        const std::string saved = dir + (loopFirst ? "/loop_first.txt" : "/go_first.txt");
        const auto result = runProcess(
            enginePath(), {},
            requestLine("newXMLSystem3", model) + requestLine("modelCheck", "strategy S = control: A<> P.G") +
                requestLine("modelCheck", "A<> P.G under S") +
                requestLine("modelCheck", "saveStrategy(\"" + saved + "\", S)") + requestLine("quit", ""));
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 4u) << result.out << result.err;
        EXPECT_EQ(r[1], verdict("T", PLAY));
        EXPECT_EQ(r[2], verdict("T"));
        std::ifstream in(saved);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("\nState: ( P.A ) When you are in (x<1) || (1<x), take transition P.A->P.G "
                                  "{ 1, tau, 1 }\n"),
                  std::string::npos)
            << text.str();
        EXPECT_EQ(result.exitStatus, 0);
    }
    std::filesystem::remove_all(dir);
}

// The same session in fresh engines builds the same cooperative strategy, which prints the same text and
// answers the same under it: P0's move out of (L0, L0) wins with the environment's help, as its move does.
TEST(Control, CooperativeStrategiesAreTheSameInFreshEngines) {
    std::string dir = testing::TempDir() + "cooperative_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (const char* store : {"0", "1"}) {
        std::vector<std::string> texts;
        for (int engine = 0; engine < 3; ++engine) {
            const std::string saved = dir + "/s" + std::to_string(engine) + ".txt";
            const auto result =
                runProcess(enginePath(), {},
                           requestLine("setOptions", std::string("--strategy-store ") + store) +
                               requestLine("newXMLSystem3", fixture("games/coop_two_moves.xml")) +
                               requestLine("modelCheck", "strategy S = E<> control: A<> P1.L1") +
                               requestLine("modelCheck", "E<> P0.L1 && P1.L0 under S") +
                               requestLine("modelCheck", "saveStrategy(\"" + saved + "\", S)") +
                               requestLine("quit", ""));
            const auto r = replies(result.out);
            ASSERT_EQ(r.size(), 5u) << result.out << result.err;
            EXPECT_EQ(r[2], verdict("T", PLAY)) << "store " << store;
            EXPECT_EQ(r[3], verdict("T")) << "store " << store;
            std::ifstream in(saved);
            std::stringstream text;
            text << in.rdbuf();
            texts.push_back(text.str());
            EXPECT_EQ(texts.back(), texts.front()) << "store " << store << ", engine " << engine;
        }
        EXPECT_NE(texts.front().find("\nCooperative strategy:\n"), std::string::npos) << texts.front();
    }
    std::filesystem::remove_all(dir);
}

// A long game is stopped by the interrupt that answers the progress report during the run, or the first
// report, which comes before the run starts (one more comes after each query); the engine answers the next
// query. The symbolic game has about 8·10^4 graph entries; the partially observable one a million states in
// one observation class.
TEST(Control, LongGamesCanBeInterrupted) {
    std::string fischer = fixture("games/fischer_game.xml");
    const std::string three = "const int N = 3;";
    fischer.replace(fischer.find(three), three.size(), "const int N = 9;");
    struct Case {
        std::string model;
        const char* query;
        const char* next;
        const char* answer; // of the next query
    };
    const Case cases[] = {
        {fischer, "control: A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j",
         "E<> P(1).cs", "T"},
        {fixture("games/po_counter.xml"), "{ c == 0 } control: A<> c == 1000000",
         "{ c == 0 } control: A[] c < 3", "F"},
    };
    const std::string go = requestLine("continue", "");
    const std::string interrupt = requestLine("interrupt", "");
    for (const Case& c : cases) {
        // Interrupted at the report during the run, or at the first one.
        for (const size_t reports : {3, 2}) {
            const std::string answers = reports == 3 ? go + interrupt + go : interrupt + go;
            const auto result =
                runProcess(enginePath(), {},
                           requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", c.model) +
                               requestLine("modelCheck", c.query) + answers +
                               requestLine("modelCheck", c.next) + go + go + requestLine("quit", ""));
            const auto r = replies(result.out);
            ASSERT_EQ(r.size(), 6 + reports) << c.query << result.out;
            for (size_t k = 2; k < 2 + reports; ++k)
                EXPECT_EQ(r[k].rfind(R"({"res":"prog",)", 0), 0u) << r[k];
            EXPECT_EQ(r[2 + reports], verdict("I")) << c.query;
            for (size_t k : {3 + reports, 4 + reports})
                EXPECT_EQ(r[k].rfind(R"({"res":"prog",)", 0), 0u) << r[k];
            EXPECT_EQ(r[5 + reports], verdict(c.answer)) << c.next;
            EXPECT_EQ(result.exitStatus, 0);
        }
    }
}

} // namespace

// Strategy files through the protocol, in a directory of their own: a saved strategy replaces the file; a
// path that cannot be opened (or written to the end) is refused with the system's reason and the engine
// goes on; the checks of loadStrategy come in order: the file, the feature mapping, the tree loader.
TEST(Control, StrategyFiles) {
    std::string dir = testing::TempDir() + "strategy_files_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string saved = dir + "/s.txt";
    const std::string regular = dir + "/regular.txt";
    std::ofstream(saved) << std::string(4000, '@');
    std::ofstream(regular) << "tree\n";
    auto save = [](const std::string& path) { return check("saveStrategy(\"" + path + "\", S)"); };
    auto load = [](const std::string& mapping, const std::string& path) {
        return check("loadStrategy " + mapping + "(\"" + path + "\")");
    };
    auto refused = [](const char* what, const std::string& path, const char* reason) {
        return std::string(R"({"#error":"Failed to )") + what + R"( \")" + path + R"(\": )" + reason + "\"}";
    };
    const std::string saveT = R"({"res":"ok","info":{"status":"T","message":")" + PLAY +
                              R"(","result":"","stat":true,"plots":[],"trace":null}})";
    const std::string missing = dir + "/missing/s.txt";
    const std::string throughFile = regular + "/s.txt";
    Row m1{"m1_uncontrollable_goal.xml",
           {check("strategy S = control: A<> P.G"), save(saved), save(missing), save(throughFile), save(dir),
            load("", missing), load("", throughFile), load("", dir), load("", regular),
            load("{x} -> {x} ", regular), check("E<> P.G")},
           {verdict("T", PLAY), saveT, refused("write to file", missing, "No such file or directory"),
            refused("write to file", throughFile, "Not a directory"),
            refused("write to file", dir, "Is a directory"),
            refused("open file", missing, "No such file or directory"),
            refused("open file", throughFile, "Not a directory"), refused("open file", dir, "Is a directory"),
            errorWith("Current implementation of strategy load expects a feature-mapping"),
            R"({"#error":"Invalid strategy file at byte 0: expected a JSON value"})", verdict("T")}};
    // A device that is always full fails the write only when the text is flushed.
    if (std::ifstream("/dev/full").good()) {
        m1.requests.insert(m1.requests.end() - 1, save("/dev/full"));
        m1.expected.insert(m1.expected.end() - 1,
                           refused("write to file", "/dev/full", "No space left on device"));
    }
    // A pipe nobody reads or writes would hold the open forever.
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    m1.requests.insert(m1.requests.end() - 1, {load("{x} -> {x} ", pipe), save(pipe)});
    m1.expected.insert(m1.expected.end() - 1, {refused("open file", pipe, "Invalid argument"),
                                               refused("write to file", pipe, "Invalid argument")});
    const std::string lost = dir + "/lost.txt";
    runRows({m1,
             {"m2_race.xml",
              {check("strategy S = control: A<> P.G"), save(lost)},
              {verdict("F"), errorWith("Strategy 'S' does not exist")}}});

    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    size_t at = 0;
    for (const char* part : {"Initial state:\n", "Note: The 'strategy' is not guaranteed to be a strategy.\n",
                             "\nStrategy to win:\n", "\nState: ", "While you are in\t", ", wait.\n"}) {
        const size_t found = file.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << file;
        at = found + 1;
    }
    EXPECT_EQ(file.find("@@"), std::string::npos) << file;
    EXPECT_FALSE(std::ifstream(lost).good());
    std::filesystem::remove_all(dir);
}
