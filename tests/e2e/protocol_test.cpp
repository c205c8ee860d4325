// The engine process driven over its standard input and output.
#include "tests/support/process.h"
#include "tests/support/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <vector>

namespace {

using kavrel::test::enginePath;
using kavrel::test::runProcess;

const std::string VERSION =
    R"({"res":"ok","info":"KAVREL version 5.1.0 (rev. 1D13F724821E508F), July 2023 -- server."})"
    "\n";
using kavrel::test::END;

std::string expected(std::string text) {
    return "json\n" + text;
}

// One exception reply per non-blank character left of a failed request.
std::string leftovers(const std::string& rest) {
    std::string replies;
    for (char c : rest) {
        if (c == ' ' || c == '\n') continue;
        replies += std::string(R"({"#error":"Expected '{', found ')") +
                   (c == '"' ? "\\\"" : std::string(1, c)) + R"('."})";
    }
    return replies;
}

TEST(Protocol, Conversations) {
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"empty input", "", expected(END), 0},
        {"quit", R"({"cmd":"quit"})", expected(""), 0},
        {"close ignores the rest", R"({"cmd":"close","args":123} {"cmd":"getVersion","args":""})",
         expected(""), 0},
        {"two requests on one line",
         R"({"cmd":"getVersion","args":""}{"cmd":"getVersion","args":"x"})"
         "\n",
         expected(VERSION + VERSION + END), 0},
        {"white space between tokens",
         "{ \"cmd\" : \"getVersion\" ,\n\t\"args\" : \"\"\r\n }\n{\"cmd\":\"quit\"}", expected(VERSION), 0},
        {"unknown command and its leftovers", R"({"cmd":"nosuch","args":""})",
         expected(R"({"#error":"nosuch"})" + leftovers(R"(,"args":""})") + END), 0},
        {"swapped members",
         R"({"args":"","cmd":"getVersion"})"
         "\n"
         R"({"cmd":"getVersion","args":""})",
         expected(R"({"#error":"Field name \"cmd\" expected, \"args\" found."})" +
                  leftovers(R"(:"","cmd":"getVersion"})") + VERSION + END),
         0},
        {"command names are case-sensitive", R"({"cmd":"GETVERSION","args":""})",
         expected(R"({"#error":"GETVERSION"})" + leftovers(R"(,"args":""})") + END), 0},
        {"unquoted argument word", "{\"cmd\":\"getVersion\",\"args\":abc }", expected(VERSION + END), 0},
        {"getVersion without args", R"({"cmd":"getVersion"})",
         expected(R"({"#error":"Expected ',', found '}'."})" + END), 0},
        // The input has ended with the failed read: no end-of-input reply follows, only the line end.
        {"end of input inside a string", R"({"cmd":"getVersion","args":"abc)",
         expected(R"({"#error":"Expected string literal"})"
                  "\n"),
         0},
    };
    for (const auto& c : cases) {
        // Command-line arguments are ignored.
        const auto result = runProcess(enginePath(), {"extra", "arguments"}, c.input);
        EXPECT_EQ(result.out, c.output) << c.name;
        EXPECT_EQ(result.exitStatus, c.status) << c.name;
        EXPECT_EQ(result.termSignal, 0) << c.name;
    }
}

TEST(Protocol, ExampleSession) {
    const std::string examples = std::string(KAVREL_SOURCE_DIR) + "/examples/";
    std::ifstream file(examples + "session.jsonl");
    std::stringstream session;
    session << file.rdbuf();
    ASSERT_FALSE(session.str().empty());
    // The session loads the example model, written on one line.
    std::ifstream modelFile(examples + "fischer.xml");
    std::string model, line;
    while (std::getline(modelFile, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (!model.empty()) model += ' ';
        model += line.substr(first);
    }
    std::string quoted;
    for (char c : model) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    EXPECT_NE(session.str().find("{\"cmd\":\"newXMLSystem3\",\"args\":\"" + quoted + "\"}\n"),
              std::string::npos)
        << "examples/session.jsonl does not load examples/fischer.xml";

    const auto result = runProcess(enginePath(), {}, session.str());
    std::istringstream out(result.out);
    std::vector<std::string> replies;
    while (std::getline(out, line)) replies.push_back(line);
    ASSERT_EQ(replies.size(), 6u) << result.out;
    EXPECT_EQ(replies[0], "json");
    EXPECT_EQ(replies[1] + "\n", VERSION);
    EXPECT_EQ(replies[2].rfind(R"({"res":"ok","info":{"warnings":[],)", 0), 0u) << replies[2];
    // Mutual exclusion holds, a process can enter its critical section, and nothing deadlocks.
    const std::string satisfied =
        R"({"res":"ok","info":{"status":"T","message":"","result":"","stat":false,"cyclelen":-1,"trace":null}})";
    for (size_t k = 3; k < 6; ++k) EXPECT_EQ(replies[k], satisfied) << k;
    EXPECT_EQ(result.exitStatus, 0);
}

// True while the process waits in a read of its standard input: it has answered everything before.
bool waitingForInput(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    file >> number >> fd;
    return file && number == SYS_read && fd == "0x0";
}

// True once the process catches `signal`, read from its SigCgt mask.
bool catches(int pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1)) & 1u;
        }
    }
    return false;
}

TEST(Protocol, SignalsEndTheEngineWithTheirText) {
    struct Case {
        int signal;
        const char* text;
    };
    const Case cases[] = {
        {SIGTERM, R"({"#error": "Server received SIGTERM signal"})"},
        {SIGINT, R"({"#error": "Server received SIGINT signal"})"},
        {SIGSEGV, R"({"#error": "Server received SIGSEGV signal"})"},
        {SIGABRT, R"({"#error": "Server received SIGABRT signal"})"},
    };
    for (const auto& c : cases) {
        kavrel::test::ProcessOptions options;
        options.closeInput = false; // the engine waits for the next request
        options.afterStart = [&c](int pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Wait until the handler is installed and the reply is out, so the text follows it.
            while (!(catches(pid, c.signal) && waitingForInput(pid)) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            kill(pid, c.signal);
        };
        const auto result = runProcess(enginePath(), {}, R"({"cmd":"getVersion","args":""})", options);
        // The text follows the replies already written, without a line end.
        EXPECT_EQ(result.out, expected(VERSION) + c.text) << c.signal;
        EXPECT_EQ(result.exitStatus, 1) << c.signal;
    }
}

// A stop signal that lands while a check runs, deep in its allocations, ends the engine as one that lands
// while it waits: the text follows the last line written, and the status is 1. The check would run for
// minutes; the signal is sent once its first progress line has come (and is answered).
TEST(Protocol, SignalsDuringALongCheckEndTheEngineWithTheirText) {
    const std::string model =
        R"(<nta><declaration>int[0,30000] a; int[0,30000] b;</declaration><template><name>P</name>)"
        R"(<location id="l"><name>L</name></location><init ref="l"/>)"
        R"(<transition><source ref="l"/><target ref="l"/><label kind="guard">a &lt; 30000</label>)"
        R"(<label kind="assignment">a++</label></transition>)"
        R"(<transition><source ref="l"/><target ref="l"/><label kind="guard">b &lt; 30000</label>)"
        R"(<label kind="assignment">b++</label></transition>)"
        R"(</template><system>system P;</system></nta>)";
    using kavrel::test::request;
    std::string input = request("getSystemInfo", "", "\n") + request("newXMLSystem3", model, "\n") +
                        request("modelCheck", "E<> a == 30000 && b == 30000", "\n");
    for (int k = 0; k < 100; ++k) input += request("continue", "", "\n");
    struct Case {
        int signal;
        const char* text;
    };
    const Case cases[] = {
        {SIGTERM, R"({"#error": "Server received SIGTERM signal"})"},
        {SIGINT, R"({"#error": "Server received SIGINT signal"})"},
    };
    for (const auto& c : cases) {
        kavrel::test::ProcessOptions options;
        options.closeInput = false;
        options.onOutput = [&c](int pid, const std::string& out) {
            if (out.find(R"({"res":"prog")") == std::string::npos) return false;
            kill(pid, c.signal);
            return true;
        };
        const auto result = runProcess(enginePath(), {}, input, options);
        EXPECT_EQ(result.exitStatus, 1) << c.signal;
        EXPECT_EQ(result.termSignal, 0) << c.signal;
        const std::string& out = result.out;
        const size_t length = std::strlen(c.text);
        ASSERT_GE(out.size(), length + 2) << out;
        EXPECT_EQ(out.substr(out.size() - length), c.text) << out;
        // The check was still running: the text follows its last progress line, and no result was written.
        const size_t lastLine = out.rfind('\n', out.size() - length - 2) + 1;
        EXPECT_EQ(out.substr(lastLine, 13), R"({"res":"prog")") << out;
        EXPECT_EQ(out[out.size() - length - 1], '\n') << out;
        EXPECT_EQ(out.find(R"("status")"), std::string::npos) << out;
    }
}

// The engine grows its stack at start as far as its calls can go (within half the stack limit), so that it
// never has to grow once the address space is used up: a stack that cannot grow ends the process.
TEST(Protocol, StackHeadroomIsTakenAtStart) {
    for (size_t limit : {size_t{8} << 20, size_t{2} << 20}) {
        kavrel::test::ProcessOptions options;
        options.stackLimit = limit;
        uint64_t stackKb = 0;
        options.afterFirstLine = [&](int pid) {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("VmStk:", 0) == 0) stackKb = std::stoull(line.substr(6));
        };
        const auto result = runProcess(enginePath(), {}, R"({"cmd":"quit"})", options);
        EXPECT_EQ(result.out, expected("")) << limit;
        EXPECT_GE(stackKb * 1024, std::min<size_t>(size_t{4} << 20, limit / 2)) << limit;
    }
}

// A model loaded with the address space used up is answered with the out-of-memory reply every time, and
// the engine goes on serving: a request whose model does not fit is passed over whole. The engine is
// limited once started, as ulimit -v limits a process before it starts.
TEST(Protocol, LoadsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps memory for itself on every allocation and ends the process "
                    "when it cannot";
#endif
    auto load = [](size_t declarations) {
        std::string text;
        for (size_t k = 0; k < declarations; ++k) text += "int v" + std::to_string(k) + "; ";
        return R"({"cmd":"newXMLSystem3","args":"<nta><declaration>)" + text +
               R"(</declaration><template><name>T</name><location id=\"a\"><name>A</name></location>)"
               R"(<init ref=\"a\"/></template><system>P = T(); system P;</system></nta>"})"
               "\n";
    };
    const std::string exhausted = R"({"#error":"$memory_exhausted"})";
    struct Case {
        size_t declarations;
        size_t room; // bytes of address space beyond what the started engine takes
        bool mustExhaust;
    };
    std::vector<Case> cases;
    // A small model with little room: the parser needs the stack taken at start, and the heap may last.
    for (size_t kb : {0, 128, 256, 512, 768, 1024, 2048}) cases.push_back({10, kb * 1024, false});
    // 200,000 declarations need some hundred megabytes.
    for (size_t mb : {0, 1, 16, 64}) cases.push_back({200000, mb << 20, true});
    for (const Case& c : cases) {
        kavrel::test::ProcessOptions options;
        bool limited = false;
        options.afterFirstLine = [&](int pid) { limited = kavrel::test::limitAddressSpace(pid, c.room); };
        const auto result = runProcess(
            enginePath(), {},
            load(c.declarations) + R"({"cmd":"getVersion","args":""})" + "\n" + R"({"cmd":"quit"})", options);
        ASSERT_TRUE(limited);
        const std::string where = std::to_string(c.declarations) + " declarations, " +
                                  std::to_string(c.room) + " bytes: " + result.out;
        ASSERT_EQ(result.out.rfind("json\n", 0), 0u) << where;
        ASSERT_GE(result.out.size(), 5 + VERSION.size()) << where;
        const std::string reply = result.out.substr(5, result.out.size() - 5 - VERSION.size());
        if (c.mustExhaust)
            EXPECT_EQ(reply, exhausted) << where;
        else
            EXPECT_TRUE(reply == exhausted || reply.rfind(R"({"res":"ok","info":{"warnings":[])", 0) == 0)
                << where;
        EXPECT_EQ(result.out.substr(result.out.size() - VERSION.size()), VERSION) << where;
        EXPECT_EQ(result.exitStatus, 0) << where;
    }
}

// A stack overflow still reaches the crash handler, which runs on a stack of its own. The engine gets a
// small stack and a model whose expression is deep enough to exhaust it while being checked.
TEST(Protocol, AStackOverflowEndsTheEngineWithTheSegmentationText) {
    std::string chain = "i = 1";
    for (int k = 1; k < 3900; ++k) chain += "+1";
    const std::string model =
        R"(<nta><declaration>int i;</declaration><template><name>P</name><location id=\"a\"><name>A</name>)"
        R"(</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>)"
        R"(<label kind=\"assignment\">)" +
        chain + R"(</label></transition></template><system>system P;</system></nta>)";
    kavrel::test::ProcessOptions options;
    options.stackLimit = 128 * 1024;
    const auto result =
        runProcess(enginePath(), {}, R"({"cmd":"newXMLSystem3","args":")" + model + "\"}\n", options);
    EXPECT_EQ(result.out, expected(R"({"#error": "Server received SIGSEGV signal"})"));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
}

} // namespace
