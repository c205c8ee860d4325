// Requests whose work grows with a number the client gives: a quantifier over a large range, a simulation
// of many runs, a model with many variables. Each answers a stop as the searches do, or is refused at once
// when it cannot fit in memory; either way the engine goes on serving, and gives back what it took.
#include "tests/support/process.h"
#include "tests/support/session.h"
#include "tests/support/xml_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::replies;
using kavrel::test::requestLine;
using kavrel::test::runProcess;

// One process in one location, with an int i that stays 0.
const std::string MODEL =
    R"(<nta><declaration>clock x; int i;</declaration><template><name>T</name><location id="a"><name>A</name>)"
    R"(</location><init ref="a"/></template><system>P = T(); system P;</system></nta>)";

const std::string VERSION_PREFIX = R"({"res":"ok","info":"KAVREL)";

std::string verdict(const char* status) {
    return std::string(R"({"res":"ok","info":{"status":")") + status +
           R"(","message":"","result":"","stat":false,"cyclelen":-1,"trace":null}})";
}

// The "rss" figure of a progress report: the largest resident set so far, in KiB.
uint64_t reportedPeak(const std::string& report) {
    const std::string key = R"("rss":)";
    const auto at = report.find(key);
    EXPECT_NE(at, std::string::npos) << report;
    return at == std::string::npos ? 0 : std::stoull(report.substr(at + key.size()));
}

// The engine's resident set now, in KiB.
uint64_t residentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

// The begin and end columns of an error reply, counted from 0.
std::optional<std::pair<size_t, size_t>> replyColumns(const std::string& reply) {
    const auto begin = reply.find(R"("begcol":)");
    const auto end = reply.find(R"("endcol":)");
    if (begin == std::string::npos || end == std::string::npos) return std::nullopt;
    return std::make_pair(std::stoul(reply.substr(begin + 9)) - 1, std::stoul(reply.substr(end + 9)) - 1);
}

// Limits the engine's data (ulimit -d) to what it holds now plus `room` bytes.
bool limitDataBeyondNow(int pid, rlim_t room) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmData:", 0) != 0) continue;
        const rlim_t size = std::stoull(line.substr(7)) * 1024 + room;
        const rlimit limit{size, size};
        return prlimit(pid, RLIMIT_DATA, &limit, nullptr) == 0;
    }
    return false;
}

// A forall or exists whose body reads neither its bound name nor anything that may differ between copies
// is one copy of its body, whatever the range: the answer comes as for a small range, and as the expanded
// quantifier gives it where the body names the bound (k * 0). An exists of a true body answers 1 whatever
// the body's value. A range whose copies cannot fit in memory is refused at once at the quantifier, with
// its place in the query, and the engine serves the next query.
TEST(LargeRequests, QuantifiersOverLargeRanges) {
    const std::string all = "int[-2147483648,2147483647]";
    const std::string refused = R"("msg":"$memory_exhausted")";
    struct Case {
        std::string query;
        std::string outcome; // the reply, or a part of it
    };
    const std::vector<Case> cases = {
        {"E<> exists (k : " + all + ") true", verdict("T")},
        {"E<> exists (k : " + all + ") false", verdict("F")},
        {"A[] forall (k : " + all + ") i == 0", verdict("T")},
        {"E<> forall (k : " + all + ") forall (j : " + all + ") i == 1", verdict("F")},
        {"E<> exists (k : " + all + ") x > 3 && i == 0", verdict("T")},
        {"A[] forall (k : " + all + ") x < 3", verdict("F")},
        {"E<> (exists (k : " + all + ") i + 5) == 1", verdict("T")},
        {"E<> (exists (k : int[0,9]) i + 5 + k * 0) == 1", verdict("T")},
        {"E<> (forall (k : " + all + ") i + 5) == 5", verdict("T")},
        {"E<> (forall (k : int[0,9]) i + 5 + k * 0) == 5", verdict("T")},
        {"E<> (exists (k : int[3,3]) i + 5) == 5", verdict("T")},
        {"E<> exists (k : int[1,0]) true", verdict("F")},
        // Copies that differ: each would have to be made.
        {"E<> exists (k : " + all + ") i == k", refused},
        {"E<> sum (k : " + all + ") 1 > 0", refused},
        {"E<> exists (k : int[0,2147483647]) x > k", refused},
        {"E<> i == 0 && exists (k : int[0,2000000000]) forall (j : int[0,9]) i != k + j", refused},
        {"Pr[<=10](<> exists (k : " + all + ") i == k)", refused},
    };
    std::string input = requestLine("newXMLSystem3", MODEL);
    for (const Case& c : cases) input += requestLine("modelCheck", c.query);
    input += requestLine("getVersion", "") + requestLine("quit", "");
    const auto result = runProcess(enginePath(), {}, input);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), cases.size() + 2) << result.out;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].query);
        const std::string& reply = r[k + 1];
        if (cases[k].outcome.front() == '{') {
            EXPECT_EQ(reply, cases[k].outcome);
        } else {
            EXPECT_EQ(reply.rfind(R"({"res":"ok","info":{"status":"E","error":{"path":"","begln":1,)", 0), 0u)
                << reply;
            EXPECT_NE(reply.find(cases[k].outcome), std::string::npos) << reply;
            // The place is the quantifier's: its column, and its text as the context.
            const auto column = reply.find(R"("begcol":)");
            const auto context = reply.find(R"("ctx":")");
            ASSERT_NE(column, std::string::npos) << reply;
            ASSERT_NE(context, std::string::npos) << reply;
            const size_t at = std::stoul(reply.substr(column + 9)) - 1;
            ASSERT_LT(at, cases[k].query.size()) << reply;
            const std::string quantifier =
                reply.substr(context + 7, reply.find('"', context + 7) - context - 7);
            EXPECT_EQ(cases[k].query.substr(at, quantifier.size()), quantifier) << reply;
            EXPECT_TRUE(quantifier.rfind("exists", 0) == 0 || quantifier.rfind("sum", 0) == 0) << reply;
        }
    }
    EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
}

// A quantifier over a range of many values whose copies differ expands to one term per value, joined by ||
// (exists) or && (forall). Every search and the sup query walk that chain, also negated (the liveness
// searches negate their predicate, and the negation of a conjunction of clock bounds is a disjunction of
// one term per bound): each query answers as its short equivalent, where the chain once ran the engine out
// of stack. Twenty thousand terms are the fewest of these sizes that did in a sanitizer build.
TEST(LargeRequests, LongChainsOfOneOperator) {
    const std::string range = "(k : int[0,20000]) ";
    struct Case {
        std::string query;
        std::string equivalent;
    };
    const std::vector<Case> cases = {
        {"E<> exists " + range + "x > k", "E<> x > 0"},
        {"A<> exists " + range + "x > k", "A<> x > 0"},
        {"A[] exists " + range + "x > k", "A[] x > 0"},
        {"E[] exists " + range + "x > k", "E[] x > 0"},
        {"E<> forall " + range + "x > k", "E<> x > 20000"},
        {"A<> forall " + range + "x > k", "A<> x > 20000"},
        {"A[] forall " + range + "x >= k - 20000", "A[] x >= 0"},
        {"E[] forall " + range + "x < k + 1", "E[] x < 1"},
        {"sup{exists " + range + "x > k}: i", "sup{x > 0}: i"},
        {"inf{forall " + range + "x > k}: x", "inf{x > 20000}: x"},
    };
    // One engine per case: the whole list in one sanitized engine came near the harness's limit on a loaded
    // machine.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string input = requestLine("newXMLSystem3", MODEL) + requestLine("modelCheck", c.query) +
                                  requestLine("modelCheck", c.equivalent) + requestLine("getVersion", "") +
                                  requestLine("quit", "");
        const auto result = runProcess(enginePath(), {}, input);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 4u) << result.out;
        EXPECT_EQ(r[1].find(R"("status":"E")"), std::string::npos) << r[1];
        EXPECT_EQ(r[1], r[2]);
        EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
    }
}

// An interrupt that answers the report before a query cuts the expansion of its quantifiers short, and the
// query answers as its search does: an error for a reachability search, the interrupted status for a
// liveness search and for runs, then with a report whose largest resident set so far shows that the whole
// expansion was not made. A stop answered there ends the request at once. The next request is served.
TEST(LargeRequests, StopsEndAnExpansion) {
    // Three million copies that differ take some hundred megabytes once made, alone or nested.
    const std::string quantifier = "exists (k : int[0,3000000]) i == k + 1";
    const std::string nested = "exists (k : int[0,3000]) forall (j : int[0,3000]) i != j + k + 1";
    const std::string interrupted = R"({"res":"ok","info":{"status":"I",)";
    struct Case {
        std::string query;
        const char* answer;
        std::string outcome; // the beginning of the query's reply
        bool reportAfter;    // a report comes between the query and its reply
    };
    const Case cases[] = {
        {"E<> " + quantifier, "interrupt",
         R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
         R"("msg":"Interrupted by the user")",
         false},
        {"A<> " + quantifier, "interrupt", interrupted, true},
        {"Pr[<=10](<> " + quantifier + ")", "interrupt", interrupted, true},
        {"E<> " + quantifier, "stop", R"({"#error":"stop"})", false},
        {"E<> " + nested, "interrupt",
         R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
         R"("msg":"Interrupted by the user")",
         false},
        {"A<> " + nested, "interrupt", interrupted, true},
    };
    // More answers than reports may come: the reports of a loaded machine are not counted on. An answer
    // left over is read as a request, and refused.
    std::string goOn;
    for (int k = 0; k < 4; ++k) goOn += requestLine("continue", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + ", " + c.answer);
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", MODEL) +
                           requestLine("modelCheck", c.query) + requestLine(c.answer, "") + goOn +
                           requestLine("modelCheck", "E<> i == 0") + goOn + requestLine("getVersion", "") +
                           requestLine("quit", ""));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const auto r = replies(result.out);
        ASSERT_GE(r.size(), 6u) << result.out;
        const auto isReport = [](const std::string& reply) {
            return reply.rfind(R"({"res":"prog",)", 0) == 0;
        };
        EXPECT_TRUE(isReport(r[2])) << r[2];
        const auto reply =
            std::find_if(r.begin() + 3, r.end(), [&](const std::string& x) { return !isReport(x); });
        ASSERT_NE(reply, r.end()) << result.out;
        EXPECT_EQ(reply->rfind(c.outcome, 0), 0u) << *reply;
        if (c.reportAfter) {
            const std::string& report = *(reply - 1);
            EXPECT_TRUE(isReport(report)) << report;
            EXPECT_LT(reportedPeak(report), 160u * 1024) << report;
        }
        EXPECT_NE(std::find(reply, r.end(), verdict("T")), r.end()) << result.out;
        EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
    }
}

// A simulation makes room for its runs as they are done: one of a hundred million runs interrupted at its
// first report answers at once as interrupted, with the memory of the runs it made, and the next request
// is served.
TEST(LargeRequests, ManySimulatedRunsCanBeInterrupted) {
    const auto result = runProcess(enginePath(), {},
                                   requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", MODEL) +
                                       requestLine("modelCheck", "simulate[<=10; 100000000]{x}") +
                                       requestLine("interrupt", "") + requestLine("continue", "") +
                                       requestLine("getVersion", "") + requestLine("quit", ""));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 6u) << result.out;
    EXPECT_EQ(r[3].rfind(R"({"res":"prog",)", 0), 0u) << r[3];
    EXPECT_LT(reportedPeak(r[3]), 160u * 1024) << r[3];
    EXPECT_EQ(r[4], R"({"res":"ok","info":{"status":"I","message":"","result":"","stat":true,"plots":[{}],)"
                    R"("trace":null}})");
    EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
}

// A filtered simulation shows in its chart every run that it may store, also those it did not fill: as many
// series as the lesser of its runs and its limit, the empty ones last, each in the shade of its place.
TEST(LargeRequests, SimulationChartsCountTheRunsTheyMayStore) {
    // Each run goes to B or to C, at random.
    const std::string coin =
        R"(<nta><declaration>clock x;</declaration><template><name>T</name><location id="a"><name>A</name>)"
        R"(<label kind="invariant">x &lt;= 1</label></location><location id="b"><name>B</name></location>)"
        R"(<location id="c"><name>C</name></location><init ref="a"/>)"
        R"(<transition><source ref="a"/><target ref="b"/></transition>)"
        R"(<transition><source ref="a"/><target ref="c"/></transition>)"
        R"(</template><system>P = T(); system P;</system></nta>)";
    const auto result =
        runProcess(enginePath(), {},
                   requestLine("newXMLSystem3", coin) + requestLine("setOptions", "--seed 7") +
                       requestLine("modelCheck", "simulate[<=2; 40]{x} : 30 : P.B") +
                       requestLine("modelCheck", "simulate[<=2; 6]{x}") + requestLine("quit", ""));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 4u) << result.out;
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    struct Expected {
        const std::string& reply;
        size_t runs;
    };
    for (const Expected& e : {Expected{r[2], 30}, Expected{r[3], 6}}) {
        EXPECT_NE(e.reply.find("\"title\":\"Simulations (" + std::to_string(e.runs) + ")\""),
                  std::string::npos)
            << e.reply;
        EXPECT_EQ(count(e.reply, R"("type":"l")"), e.runs) << e.reply;
    }
    // Some of the forty runs end in C: fewer than thirty are stored, and the rest of the chart is empty.
    EXPECT_GT(count(r[2], R"("points":[])"), 0u) << r[2];
    EXPECT_EQ(count(r[3], R"("points":[])"), 0u) << r[3];
}

// What the load would make one of per cell or per value, and cannot fit in memory, is refused at once at
// its declaration: a global array, an array local to a function (a variable per cell), a select (an edge
// per value). The reply's place is the declaration's, and the engine serves the next request.
TEST(LargeRequests, DeclarationsThatCannotFitAreRefused) {
    struct Case {
        std::string declarations;
        std::string labels; // of an edge from A to A
        std::string place;  // the text at the reply's place
        std::string path;
    };
    const auto label = [](const char* kind, const std::string& text) {
        return std::string(R"(<label kind=")") + kind + R"(">)" + text + "</label>";
    };
    const std::string declarations = "/nta/declaration";
    const std::string select = "/nta/template[1]/transition[1]/label[1]";
    const std::vector<Case> cases = {
        {"int a[1000000000];", "", "[1000000000]", declarations},
        {"bool a[40000][40000];", "", "[40000]", declarations},
        {"const int a[2000000000] = {0};", "", "[2000000000]", declarations},
        {"int f() { int a[1000000000]; return a[5]; }", label("guard", "f() == 0"), "[1000000000]",
         declarations},
        {"int f() { int a[20000][20000]; return a[5][5]; }", label("guard", "f() == 0"), "[20000]",
         declarations},
        // A clock is a row and a column of the zone: 100,000 clocks take 40 GB a zone.
        {"clock y[100000];", "", "[100000]", declarations},
        {"clock y[300][300];", "", "[300]", declarations},
        {"int i;", label("select", "k : int[0,99999999]") + label("guard", "i == k"), "k : int[0,99999999]",
         select},
        {"int i;", label("select", "j : int[0,99999], k : int[0,99999]") + label("guard", "i == j + k"),
         "k : int[0,99999]", select},
        {"int i;", label("select", "k : int[-2147483648,2147483647]"), "k : int[-2147483648,2147483647]",
         select},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations + c.labels);
        const std::string model =
            "<nta><declaration>" + c.declarations +
            R"(</declaration><template><name>T</name><location id="a"><name>A</name></location>)"
            R"(<init ref="a"/><transition><source ref="a"/><target ref="a"/>)" +
            c.labels + R"(</transition></template><system>P = T(); system P;</system></nta>)";
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", model) + requestLine("newXMLSystem3", MODEL) +
                           requestLine("modelCheck", "E<> i == 0") + requestLine("quit", ""));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const auto r = replies(result.out);
        ASSERT_EQ(r.size(), 3u) << result.out;
        EXPECT_EQ(r[0].rfind(R"({"res":"error","info":{"errors":[{"path":")" + c.path + R"(","begln":1,)", 0),
                  0u)
            << r[0];
        EXPECT_NE(r[0].find(R"("msg":"$memory_exhausted")"), std::string::npos) << r[0];
        // The place within the declaration's text: the array's size, or the select.
        const auto columns = replyColumns(r[0]);
        ASSERT_TRUE(columns) << r[0];
        const auto [from, to] = *columns;
        const std::string& text = c.path == declarations ? c.declarations : c.labels;
        const size_t within = c.path == declarations ? 0 : text.find('>') + 1;
        ASSERT_LE(from, to);
        ASSERT_LE(within + to, text.size()) << r[0];
        EXPECT_EQ(text.substr(within + from, to - from), c.place) << r[0];
        EXPECT_EQ(r[2], verdict("T"));
    }
}

// Chains of && and || and lists of updates written out term by term, far longer than any expression may
// nest, in every place an expression goes: a query, a guard, an invariant, an update and a function's
// body. Each loads and answers as its meaning gives.
TEST(LargeRequests, LongChainsWrittenOut) {
    constexpr int terms = 9000;
    const auto chain = [&](const std::string& joint, const auto& term) {
        std::string text = term(0);
        for (int k = 1; k < terms; ++k) text += joint + term(k);
        return text;
    };
    const auto n = [](int k) { return std::to_string(k); };
    // i >= 0 && i >= -1 && ...: true where i >= 0.
    const auto atLeastZero = [&](const std::string& joint) {
        return chain(joint, [&](int k) { return "i >= -" + n(k); });
    };
    // P goes from A to B at x >= 3 once f() holds, setting i to terms - 1 through every value below; A's
    // invariant holds x to 5.
    const std::string model =
        "<nta><declaration>clock x; int i; bool f() { return " + atLeastZero(" &amp;&amp; ") +
        R"(; }</declaration><template><name>T</name><location id="a"><name>A</name>)"
        R"(<label kind="invariant">)" +
        chain(" &amp;&amp; ", [&](int k) { return "x &lt;= " + n(k + 5); }) +
        R"(</label></location><location id="b"><name>B</name></location><init ref="a"/>)"
        R"(<transition><source ref="a"/><target ref="b"/><label kind="guard">)" +
        chain(" &amp;&amp; ", [&](int k) { return "x &gt;= " + n(3 - k % 4); }) + " &amp;&amp; f()" +
        R"(</label><label kind="assignment">)" + chain(", ", [&](int k) { return "i = " + n(k); }) +
        R"(</label></transition></template><system>P = T(); system P;</system></nta>)";
    struct Case {
        std::string query;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"E<> P.B && i == " + n(terms - 1), "T"},
        {"E<> P.B && i != " + n(terms - 1), "F"},
        {"A[] P.A imply x <= 5", "T"},
        {"E<> P.A && x > 5", "F"},
        {"E<> P.B && x < 3", "F"},
        {"E<> " + atLeastZero(" && ") + " && P.B", "T"},
        {"E<> " + chain(" || ", [&](int k) { return "i == " + n(terms - k); }), "T"},
        {"E<> " + chain(" || ", [&](int k) { return "i == " + n(terms + k); }), "F"},
        {"A[] " + chain(" or ", [&](int k) { return "i == " + n(terms - 1 - k); }), "T"},
    };
    std::string input = requestLine("newXMLSystem3", model);
    for (const Case& c : cases) input += requestLine("modelCheck", c.query);
    input += requestLine("quit", "");
    const auto result = runProcess(enginePath(), {}, input);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), cases.size() + 1) << result.out.substr(0, 2000);
    EXPECT_EQ(r[0].rfind(R"({"res":"ok",)", 0), 0u) << r[0].substr(0, 2000);
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].query.substr(0, 80));
        EXPECT_EQ(r[k + 1], verdict(cases[k].status)) << r[k + 1].substr(0, 2000);
    }
}

// A comma chain written out nests a level per assignment up to the depth past which the parser joins it as
// a balanced tree: 3,999 assignments are the deepest. Every form a list of assignments takes in a model (an
// update, clock resets among its assignments, the joined updates of a synchronisation's two sides, a
// branch's update, a loop's initialiser, a function's statements, an initialiser list) loads at that depth
// and past it, and answers as its last assignment gives. The walk that reads which clocks an update copies
// recursed through the chain with a frame that, in a sanitizer build, ran the stack out at 3,800 levels.
TEST(LargeRequests, ListsOfAssignmentsAtAndPastTheDepthCap) {
    const auto joined = [](int terms, const std::string& joint, const auto& term) {
        std::string text = term(0);
        for (int k = 1; k < terms; ++k) text += joint + term(k);
        return kvtest::xmlText(text);
    };
    const auto n = [](int k) { return std::to_string(k); };
    const auto assigned = [&](const char* name) {
        return [&, name](int terms) {
            return joined(terms, ", ", [&](int k) { return name + (" = " + n(k)); });
        };
    };
    const auto label = [](const char* kind, const std::string& text) {
        return std::string(R"(<label kind=")") + kind + R"(">)" + text + "</label>";
    };
    // A template whose edge from A to B carries `labels`; through a branch point whose one branch carries
    // them when `branch` is set.
    const auto templ = [](const char* name, const std::string& labels, bool branch = false) {
        const std::string locations =
            R"(<location id="a"><name>A</name></location><location id="b"><name>B</name></location>)";
        if (branch)
            return std::string("<template><name>") + name + "</name>" + locations +
                   R"(<branchpoint id="p"/><init ref="a"/><transition><source ref="a"/><target ref="p"/>)"
                   R"(</transition><transition><source ref="p"/><target ref="b"/>)" +
                   labels + R"(<label kind="probability">1</label></transition></template>)";
        return std::string("<template><name>") + name + "</name>" + locations +
               R"(<init ref="a"/><transition><source ref="a"/><target ref="b"/>)" + labels +
               "</transition></template>";
    };
    const auto model = [](const std::string& declarations, const std::string& templates,
                          const std::string& system) {
        return "<nta><declaration>clock x; int[-100000,100000] i, j; " + declarations + "</declaration>" +
               templates + "<system>" + system + "</system></nta>";
    };
    struct Case {
        const char* form;
        std::function<std::string(int)> model;
        std::function<std::string(int)> reached; // what holds at B
    };
    const std::vector<Case> cases = {
        {"update",
         [&](int terms) {
             return model("", templ("T", label("assignment", assigned("i")(terms))), "system T;");
         },
         [&](int terms) { return "i == " + n(terms - 1); }},
        {"increments",
         [&](int terms) {
             return model(
                 "", templ("T", label("assignment", joined(terms, ", ", [](int) { return "i = i + 1"; }))),
                 "system T;");
         },
         [&](int terms) { return "i == " + n(terms); }},
        {"clock resets",
         [&](int terms) {
             const auto term = [&](int k) { return k % 2 == 0 ? std::string("x = 0") : "i = " + n(k); };
             return model(
                 "clock y;",
                 templ("T", label("guard", "x &gt;= 2") + label("assignment", joined(terms, ", ", term))),
                 "system T;");
         },
         [&](int terms) {
             return "i == " + n((terms - 1) % 2 == 1 ? terms - 1 : terms - 2) + " && y - x >= 2";
         }},
        {"synchronisation",
         [&](int terms) {
             return model(
                 "chan c;",
                 templ("S", label("synchronisation", "c!") + label("assignment", assigned("i")(terms))) +
                     templ("R", label("synchronisation", "c?") + label("assignment", assigned("j")(terms))),
                 "system S, R;");
         },
         [&](int terms) { return "i == " + n(terms - 1) + " && j == " + n(terms - 1); }},
        {"branch",
         [&](int terms) {
             return model("", templ("T", label("assignment", assigned("i")(terms)), true), "system T;");
         },
         [&](int terms) { return "i == " + n(terms - 1); }},
        {"loop initialiser",
         [&](int terms) {
             return model("void f() { int k; for (" + joined(terms, ", ", [](int) { return "i = i + 1"; }) +
                              "; k &lt; 1; k++) {} }",
                          templ("T", label("assignment", "f()")), "system T;");
         },
         [&](int terms) { return "i == " + n(terms); }},
        {"function body",
         [&](int terms) {
             return model("void f() { " + joined(terms, " ", [](int) { return "i = i + 1;"; }) + " }",
                          templ("T", label("assignment", "f()")), "system T;");
         },
         [&](int terms) { return "i == " + n(terms); }},
        {"initialiser list",
         [&](int terms) {
             return model("const int c[" + n(terms) + "] = {" + joined(terms, ", ", n) + "};",
                          templ("T", label("assignment", "i = c[" + n(terms - 1) + "]")), "system T;");
         },
         [&](int terms) { return "i == " + n(terms - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The deepest chain written out, the shallowest joined as a tree, and one of twenty thousand.
        std::vector<int> sizes = {3999, 4000};
        if (std::string(c.form) == "update") sizes.push_back(20000);
        std::string input;
        for (int terms : sizes) {
            const std::string at = c.model(terms).find("system S") != std::string::npos ? "S.B" : "T.B";
            input += requestLine("newXMLSystem3", c.model(terms)) +
                     requestLine("modelCheck", "E<> " + at + " && " + c.reached(terms)) +
                     requestLine("modelCheck", "A[] " + at + " imply " + c.reached(terms));
        }
        input += requestLine("getVersion", "") + requestLine("quit", "");
        const auto result = runProcess(enginePath(), {}, input);
        EXPECT_EQ(result.exitStatus, 0) << result.out.substr(0, 2000);
        const auto r = replies(result.out);
        EXPECT_EQ(r.size(), 3 * sizes.size() + 1) << result.out.substr(0, 2000);
        if (r.size() != 3 * sizes.size() + 1) continue;
        for (size_t k = 0; k < sizes.size(); ++k) {
            SCOPED_TRACE(sizes[k]);
            EXPECT_EQ(r[3 * k].rfind(R"({"res":"ok",)", 0), 0u) << r[3 * k].substr(0, 2000);
            EXPECT_EQ(r[3 * k + 1], verdict("T"));
            EXPECT_EQ(r[3 * k + 2], verdict("T"));
        }
        EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
    }
}

// A load that runs past a progress period reports progress as a query does, and the client's answer ends
// it: an interrupt with the interrupted error, any other answer with the exception form of the answer's
// name. The engine then loads and checks a small model. Ten million cells take about a minute to load; the
// zone of 12,000 clocks, 576 MB, takes seconds to build after they are compiled.
TEST(LargeRequests, LongLoadsAnswerAStop) {
    const auto model = [](const std::string& declarations) {
        return "<nta><declaration>clock x; " + declarations +
               R"(</declaration><template><name>T</name><location id="a"><name>A</name></location>)"
               R"(<init ref="a"/></template><system>P = T(); system P;</system></nta>)";
    };
    const std::string models[] = {model("int a[10000000];"), model("clock y[12000];")};
    struct Case {
        const char* answer;
        std::string outcome; // the beginning of the load's reply
    };
    const Case cases[] = {
        {"interrupt", R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
                      R"("msg":"Interrupted by the user")"},
        {"stop", R"({"#error":"stop"})"},
    };
    std::string goOn;
    for (int k = 0; k < 4; ++k) goOn += requestLine("continue", "");
    const auto isReport = [](const std::string& reply) { return reply.rfind(R"({"res":"prog",)", 0) == 0; };
    for (const std::string& large : models)
        for (const Case& c : cases) {
            SCOPED_TRACE(large.substr(0, 60) + " / " + c.answer);
            const auto result =
                runProcess(enginePath(), {},
                           requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", large) +
                               requestLine(c.answer, "") + requestLine("newXMLSystem3", MODEL) +
                               requestLine("modelCheck", "E<> i == 0") + goOn +
                               requestLine("getVersion", "") + requestLine("quit", ""));
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            const auto r = replies(result.out);
            ASSERT_GE(r.size(), 5u) << result.out.substr(0, 2000);
            EXPECT_TRUE(isReport(r[1])) << r[1].substr(0, 200);
            EXPECT_EQ(r[2].rfind(c.outcome, 0), 0u) << r[2].substr(0, 200);
            // The exception form has no line end: the small model's reply follows it on its line.
            const std::string loaded = R"({"res":"ok","info":{"warnings":[])";
            const auto small = std::find_if(r.begin() + 2, r.end(), [&](const std::string& x) {
                return x.find(loaded) != std::string::npos;
            });
            ASSERT_NE(small, r.end()) << result.out.substr(0, 2000);
            EXPECT_NE(small->find(R"("vars":["i"])"), std::string::npos) << *small;
            EXPECT_NE(std::find(small, r.end(), verdict("T")), r.end()) << result.out.substr(0, 2000);
            EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
        }
}

// A long load ended at its first report leaves the engine as it was before the request. After a model, a
// query and the initial state are those of that model, at once: the abandoned model, whose i starts at 1
// and whose ten million cells take a minute to compile, is not compiled again. Before any model, the engine
// still has none, and answers as before any load.
TEST(LargeRequests, AStoppedLoadLeavesTheModelBefore) {
    const std::string large =
        R"(<nta><declaration>clock x; int i = 1; int a[10000000];</declaration><template><name>T</name>)"
        R"(<location id="a"><name>A</name></location><init ref="a"/></template>)"
        R"(<system>P = T(); system P;</system></nta>)";
    std::string goOn;
    for (int k = 0; k < 4; ++k) goOn += requestLine("continue", "");
    for (const char* answer : {"interrupt", "stop"}) {
        for (const bool loadedBefore : {true, false}) {
            SCOPED_TRACE(std::string(answer) + (loadedBefore ? ", after a model" : ", first load"));
            const std::string before = loadedBefore ? requestLine("newXMLSystem3", MODEL) : "";
            const auto result =
                runProcess(enginePath(), {},
                           before + requestLine("getSystemInfo", "") + requestLine("newXMLSystem3", large) +
                               requestLine(answer, "") + requestLine("modelCheck", "E<> i == 0") + goOn +
                               requestLine("getInitialStateSymbolic", "") + requestLine("getVersion", "") +
                               requestLine("quit", ""));
            const auto r = replies(result.out);
            if (!loadedBefore) {
                // A query with no model loaded ends the engine, as before any load.
                EXPECT_EQ(result.exitStatus, 1) << result.err;
                EXPECT_FALSE(r.empty()) << result.out.substr(0, 2000);
                if (!r.empty()) {
                    EXPECT_EQ(r.back(), R"({"#error":"Model Checker requested when not initialized"})")
                        << result.out.substr(0, 2000);
                }
                continue;
            }
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_NE(std::find(r.begin(), r.end(), verdict("T")), r.end()) << result.out.substr(0, 2000);
            EXPECT_EQ(std::find(r.begin(), r.end(), verdict("F")), r.end()) << result.out.substr(0, 2000);
            const auto initial = std::find_if(r.begin(), r.end(), [](const std::string& x) {
                return x.rfind(R"({"res":"ok","info":{"locs":)", 0) == 0;
            });
            if (initial == r.end()) {
                ADD_FAILURE() << "no initial state: " << result.out.substr(0, 2000);
                continue;
            }
            EXPECT_NE(initial->find(R"("vars":[0])"), std::string::npos) << *initial;
            EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back();
        }
    }
}

// Loads `model` under a data limit of 512 MiB beyond what the engine holds at start, then the small model
// and a query on it: the replies of the three requests.
std::vector<std::string> loadUnderDataLimit(const std::string& model) {
    kavrel::test::ProcessOptions options;
    bool limited = false;
    options.afterFirstLine = [&](int pid) { limited = limitDataBeyondNow(pid, rlim_t{512} << 20); };
    const auto result = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", model) + requestLine("newXMLSystem3", MODEL) +
                                       requestLine("modelCheck", "E<> i == 0") + requestLine("quit", ""),
                                   options);
    EXPECT_TRUE(limited);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto r = replies(result.out);
    EXPECT_EQ(r.size(), 3u) << result.out.substr(0, 2000);
    return r;
}

// The room check counts the engine's data limit (ulimit -d) beside its address space and the host's free
// memory, at what a cell really costs: arrays that an estimate of 192 bytes a cell let through under the
// limit, and that then ran out, are refused at once at their size, and the next model loads.
TEST(LargeRequests, DeclarationsPastTheDataLimitAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its shadow memory as data";
#endif
    const std::vector<std::string> declarations = {
        "int a[2600000];",
        "int f() { int b[2600000]; return b[1]; }",
        "bool a[2600000];",
    };
    for (const std::string& declaration : declarations) {
        SCOPED_TRACE(declaration);
        const std::string model =
            "<nta><declaration>clock x; " + declaration +
            R"(</declaration><template><name>T</name><location id="a"><name>A</name></location>)"
            R"(<init ref="a"/><transition><source ref="a"/><target ref="a"/><label kind="guard">)"
            R"(x &gt;= 0</label></transition></template><system>P = T(); system P;</system></nta>)";
        // 512 MiB of data beyond what the engine holds at start: room for 2.6 million cells at 192 bytes a
        // cell, not at the 216 that the check counts (a cell of a function's array takes 206).
        const auto r = loadUnderDataLimit(model);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].rfind(R"({"res":"error","info":{"errors":[{"path":"/nta/declaration","begln":1,)", 0),
                  0u)
            << r[0].substr(0, 300);
        EXPECT_NE(r[0].find(R"("msg":"$memory_exhausted")"), std::string::npos) << r[0].substr(0, 300);
        EXPECT_EQ(r[2], verdict("T"));
    }
}

// A clock widens the zone of every state by a row and a column. A clock array whose zone, with the clocks
// declared before it, cannot fit under the engine's data limit is refused at once at its size, global or
// local to a template, and the next model loads and answers. Without the check such arrays ran out of
// memory while the initial zone was built, with no place, or loaded and left no room for a search.
TEST(LargeRequests, ClockArraysPastTheDataLimitAreRefused) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its shadow memory as data";
#endif
    struct Case {
        std::string global;
        std::string local; // the template's declarations
        std::string place; // the text at the reply's place
    };
    // Under 512 MiB of data: a search over 5,000 clocks takes 400 MB, four zones of 100 MB; one over 9,000
    // clocks 1.3 GB, its zone alone 324 MB, which the load would build and a search then lack room for.
    const std::vector<Case> cases = {
        {"clock y[9000];", "", "[9000]"},
        {"", "clock y[9000];", "[9000]"},
        {"clock a[5000]; clock b[6000];", "", "[6000]"},
        {"clock a[5000];", "clock b[6000];", "[6000]"},
        {"clock a[2000][2]; int k; clock b[2000][2];", "", "[2000]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global + " / " + c.local);
        const std::string model =
            "<nta><declaration>clock x; int i; " + c.global + "</declaration><template><name>T</name>" +
            (c.local.empty() ? "" : "<declaration>" + c.local + "</declaration>") +
            R"(<location id="a"><name>A</name></location><init ref="a"/></template><system>P = T(); system P;)"
            R"(</system></nta>)";
        const auto r = loadUnderDataLimit(model);
        ASSERT_EQ(r.size(), 3u);
        const std::string path = c.local.empty() ? "/nta/declaration" : "/nta/template[1]/declaration";
        EXPECT_EQ(r[0].rfind(R"({"res":"error","info":{"errors":[{"path":")" + path + R"(","begln":1,)", 0),
                  0u)
            << r[0].substr(0, 300);
        EXPECT_NE(r[0].find(R"("msg":"$memory_exhausted")"), std::string::npos) << r[0].substr(0, 300);
        const std::string& text = c.local.empty() ? c.global : c.local;
        const std::string prefix = c.local.empty() ? "clock x; int i; " : "";
        const auto columns = replyColumns(r[0]);
        ASSERT_TRUE(columns) << r[0];
        const auto [from, to] = *columns;
        const std::string declared = prefix + text;
        ASSERT_LE(from, to);
        ASSERT_LE(to, declared.size()) << r[0];
        // The last array's size: the one that no longer fits.
        EXPECT_EQ(from, declared.rfind(c.place)) << r[0];
        EXPECT_EQ(declared.substr(from, to - from), c.place) << r[0];
        EXPECT_EQ(r[2], verdict("T"));
    }
}

// A clock array that fits loads with every clock at 0, all equal, and a search over its zone answers as
// the clocks' equality gives: a guard that needs two clocks apart is never met.
TEST(LargeRequests, ClockArraysThatFitAnswerAsTheirZoneGives) {
    struct Case {
        std::string guard;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"y[2999] &gt;= 5 &amp;&amp; x &gt;= 5", "T"},
        {"y[2999] &gt;= 5 &amp;&amp; x &lt;= 3", "F"},
        {"y[0] &gt; 2 &amp;&amp; y[2999] &lt; 2", "F"},
        {"y[0] == 7 &amp;&amp; y[1500] == 7 &amp;&amp; x == 7", "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        const std::string model =
            R"(<nta><declaration>clock x; int i; clock y[3000];</declaration><template><name>T</name>)"
            R"(<location id="a"><name>A</name></location><location id="b"><name>B</name></location>)"
            R"(<init ref="a"/><transition><source ref="a"/><target ref="b"/><label kind="guard">)" +
            c.guard +
            R"(</label><label kind="assignment">i = 1</label></transition></template><system>P = T(); )"
            R"(system P;</system></nta>)";
        std::string goOn;
        for (int k = 0; k < 8; ++k) goOn += requestLine("continue", "");
        const auto result =
            runProcess(enginePath(), {},
                       requestLine("newXMLSystem3", model) + requestLine("modelCheck", "E<> i == 1") + goOn +
                           requestLine("getVersion", "") + requestLine("quit", ""));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        const auto r = replies(result.out);
        ASSERT_GE(r.size(), 3u) << result.out.substr(0, 2000);
        EXPECT_EQ(r[0].rfind(R"({"res":"ok",)", 0), 0u) << r[0].substr(0, 300);
        EXPECT_NE(std::find(r.begin() + 1, r.end(), verdict(c.status)), r.end())
            << result.out.substr(0, 2000);
        EXPECT_EQ(r.back().rfind(VERSION_PREFIX, 0), 0u) << r.back().substr(0, 300);
    }
}

// A load that runs out of memory gives back what it took, as a search that runs out does: after it and a
// small load the engine holds about what it held idle. The engine is limited once started, as ulimit -v
// limits a process before it starts.
TEST(LargeRequests, AFailedLoadGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, and maps memory for itself on "
                    "every allocation";
#endif
    std::string declarations;
    for (int k = 0; k < 1000000; ++k) declarations += "int v" + std::to_string(k) + "; ";
    const std::string large =
        "<nta><declaration>" + declarations +
        R"(</declaration><template><name>T</name><location id="a"><name>A</name></location>)"
        R"(<init ref="a"/></template><system>P = T(); system P;</system></nta>)";
    kavrel::test::ProcessOptions options;
    bool limited = false;
    uint64_t idle = 0, after = 0;
    options.afterFirstLine = [&](int pid) {
        idle = residentKb(pid);
        limited = kavrel::test::limitAddressSpace(pid, size_t{256} << 20);
    };
    // The input ends in the middle of a request, which the engine waits for: it is read once the reply to
    // the small model's query is there, and then ended.
    options.closeInput = false;
    options.onOutput = [&](int pid, const std::string& out) {
        if (out.find(R"("status":"T")") == std::string::npos) return false;
        after = residentKb(pid);
        kill(pid, SIGKILL);
        return true;
    };
    const auto result = runProcess(enginePath(), {},
                                   requestLine("newXMLSystem3", large) + requestLine("newXMLSystem3", MODEL) +
                                       requestLine("modelCheck", "E<> i == 0") + R"({"cmd":"getVersion")",
                                   options);
    ASSERT_TRUE(limited);
    const auto r = replies(result.out);
    ASSERT_EQ(r.size(), 3u) << result.out;
    EXPECT_EQ(r[0], R"({"#error":"$memory_exhausted"})");
    EXPECT_EQ(r[2], verdict("T"));
    ASSERT_GT(idle, 0u);
    EXPECT_LT(after, idle + 64 * 1024) << "idle " << idle << " KiB";
}

} // namespace
