// The client's answers to the progress reports of a running query, served through the protocol loop with the
// real checkers and a clock that moves a whole period between two readings, so that every query kind reports
// before its check begins and again while it runs.
#include "common/load_ticks.h"
#include "server/session_job.h"
#include "tests/server/session_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using kavrel::test::request;
using sessiontest::serve;
using Clock = std::chrono::system_clock;

Clock::time_point fakeTime;

Clock::time_point steppingNow() {
    fakeTime += std::chrono::seconds(2);
    return fakeTime;
}

// Moves only while a model loads: a query then reports just before and after its check.
Clock::time_point steppingWhileLoading() {
    if (kavrel::loadTicker != nullptr) fakeTime += std::chrono::seconds(2);
    return fakeTime;
}

// A counter that a controllable edge raises once a time unit and the environment may reset; time is
// bounded by the invariant, so that runs, games and searches all have states to visit.
const char* const COUNTER =
    R"(<nta><declaration>clock x; int[0,20] c;</declaration><template><name>T</name>)"
    R"(<location id="a"><name>A</name><label kind="invariant">x &lt;= 1</label></location>)"
    R"(<init ref="a"/><transition action="up"><source ref="a"/><target ref="a"/>)"
    R"(<label kind="guard">x &gt;= 1 &amp;&amp; c &lt; 20</label>)"
    R"(<label kind="assignment">x = 0, c = c + 1</label></transition>)"
    R"(<transition action="reset" controllable="false"><source ref="a"/><target ref="a"/>)"
    R"(<label kind="guard">c == 3</label><label kind="assignment">c = 0</label>)"
    R"(</transition></template><system>P = T(); system P;</system></nta>)";

class ProgressAnswers : public ::testing::Test {
protected:
    ProgressAnswers() {
        engineSession.releaseAtExit();
        engineSession.document.reset();
        engineSession.options = defaultOptions;
        engineSession.now = &steppingNow;
        fakeTime = Clock::time_point(std::chrono::hours(1000));
    }
    ~ProgressAnswers() override {
        engineSession.now = &Clock::now;
        engineSession.releaseAtExit();
        engineSession.document.reset();
        engineSession.progressListener = nullptr;
    }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A report answered with "stop", or with any request other than "continue" and "interrupt", ends the request
// with the exception form of that answer, whether the report comes before the check or during it: no reply
// of the query follows, no further report, and the next request is served. Before the mend, a search that was
// running took the failed exchange for an error of the query and answered it with an "ok" reply and a report
// more, which read the next request as its answer.
TEST_F(ProgressAnswers, EndTheQueryAtTheReportTheyAnswer) {
    const char* const queries[] = {
        "E<> c == 20",
        "A[] c <= 20",
        "A<> c == 20",
        "P.A --> c == 20",
        "sup: x, c",
        "control: A<> c == 20",
        "{ c } control: A<> c == 20",
        "Pr[<=100](<> c == 20)",
        "Pr[<=100](<> c == 20) >= 0.5",
        "simulate [<=100; 20] {c}",
        "E[<=100; 50](max: c)",
        "strategy S = minE(c) [<=30] : <> c == 20",
    };
    const std::string go = request("continue", "");
    const std::string version = request("getVersion", "");
    const std::string versionReply = R"({"res":"ok","info":"KAVREL version)";
    for (const char* query : queries) {
        for (int answered = 1; answered <= 2; ++answered) {
            for (const char* answer : {"stop", "getVersion"}) {
                SCOPED_TRACE(std::string(query) + " / report " + std::to_string(answered) + " / " + answer);
                std::string answers;
                for (int k = 1; k < answered; ++k) answers += go;
                answers += request(answer, "");
                const std::string replies =
                    serve(request("getSystemInfo", "") + request("newXMLSystem3", COUNTER) +
                          request("modelCheck", query) + answers + version);
                const size_t last = replies.rfind(versionReply);
                ASSERT_NE(last, std::string::npos) << replies;
                const std::string beforeVersion = replies.substr(0, last);
                EXPECT_EQ(count(beforeVersion, R"({"res":"prog",)"), static_cast<size_t>(answered))
                    << replies;
                const std::string exception = std::string(R"({"#error":")") + answer + R"("})";
                ASSERT_GE(beforeVersion.size(), exception.size()) << replies;
                EXPECT_EQ(beforeVersion.substr(beforeVersion.size() - exception.size()), exception)
                    << replies;
                EXPECT_EQ(count(beforeVersion, R"({"res":"ok","info":{"status")"), 0u) << replies;
            }
        }
    }
}

// The text without its progress lines, also one that follows an exception reply on its line.
std::string withoutReports(std::string text) {
    for (size_t at = text.find(R"({"res":"prog",)"); at != std::string::npos;
         at = text.find(R"({"res":"prog",)", at))
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

// A load that the client ends at one of its progress reports, with an interrupt, a stop or any other
// request, leaves the engine as it was before the request: queries, the symbolic and concrete simulators,
// the strategies stored and a rebuild of the checker all answer of the model loaded before, as in a session
// that never asked for the load; with no model before, none is loaded. Before the mend they answered of the
// abandoned model, compiling it again.
TEST_F(ProgressAnswers, ALoadEndedAtAReportLeavesTheModelBefore) {
    // COUNTER with an array whose cells each tick the load, and a counter that stops at 2.
    std::string abandoned = COUNTER;
    abandoned.replace(abandoned.find("int[0,20] c;"), 12, "int[0,20] c; int a[64];");
    abandoned.replace(abandoned.find("c &lt; 20"), 9, "c &lt; 2");
    const std::string go = request("continue", "");
    const std::string interrupted =
        R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
        R"("msg":"Interrupted by the user","ctx":""}})"
        "\n";
    struct Case {
        int report; // the report answered
        const char* answer;
        std::string reply; // the load's reply
    };
    const std::vector<Case> cases = {
        {1, "interrupt", interrupted},
        {3, "interrupt", interrupted},
        {1, "stop", R"({"#error":"stop"})"},
        {40, "stop", R"({"#error":"stop"})"},
        {2, "getVersion", R"({"#error":"getVersion"})"},
    };
    // Each query reports before and after its check.
    const auto query = [&](const std::string& text) { return request("modelCheck", text) + go + go; };
    const std::string before = request("getSystemInfo", "") + request("newXMLSystem3", COUNTER) +
                               query("strategy S = control: A[] c <= 20");
    const std::string after = query("E<> c == 20") + query("A<> c == 20 under S") + query("sup: c") +
                              request("getStrategies", "") + request("getZoneStableStrategies", "") +
                              request("setStrategy", "S") + request("getInitialStateSymbolic", "") +
                              request("concreteGetInitial", "") + request("setOptions", "-H 20") +
                              query("E<> c == 20") + request("getInitialStateSymbolic", "");
    const auto fresh = [] {
        engineSession.releaseAtExit();
        engineSession.document.reset();
        engineSession.modelText.clear();
        engineSession.options = defaultOptions;
        engineSession.now = &steppingWhileLoading;
    };
    fresh();
    const std::string expected = withoutReports(serve(before + after));
    ASSERT_NE(expected.find(R"("status":"T")"), std::string::npos) << expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " at report " + std::to_string(c.report));
        std::string load = request("newXMLSystem3", abandoned);
        for (int k = 1; k < c.report; ++k) load += go;
        load += request(c.answer, "");
        fresh();
        const std::string replies = serve(before + load + after);
        EXPECT_EQ(count(replies, R"({"res":"prog",)"), static_cast<size_t>(c.report + 2 * 5)) << replies;
        std::string answered = withoutReports(replies);
        const size_t at = answered.find(c.reply);
        ASSERT_NE(at, std::string::npos) << answered;
        EXPECT_EQ(answered.erase(at, c.reply.size()), expected);

        // With no model before, the engine has none after.
        fresh();
        serve(request("getSystemInfo", "") + load);
        EXPECT_FALSE(engineSession.document);
        EXPECT_FALSE(engineSession.modelChecker);
        EXPECT_TRUE(engineSession.modelText.empty());
    }
}

} // namespace
