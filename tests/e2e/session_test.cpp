// Session commands driven through the engine process: host figures, options, model diagnostics, and the
// errors of commands that need a loaded model.
#include "tests/support/process.h"
#include "tests/support/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kavrel::test::enginePath;
using kavrel::test::runProcess;

using kavrel::test::END;

std::string request(const std::string& command, const std::string& args) {
    return kavrel::test::request(command, args, "\n");
}

// The fault is the missing initialiser in "int v = ;", on the first line of the declaration text;
// the template and the system line are well formed.
const char* const BROKEN_MODEL = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v = ;
clock x;</declaration>
  <template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
  <system>system P;</system>
</nta>
)";

TEST(Session, HostFiguresAndOptions) {
    const auto result =
        runProcess(enginePath(), {},
                   request("getSystemInfo", "") + request("setOptions", "--rdepth 5\nnot an option") +
                       request("getOptionsInfo", "") + request("quit", ""));
    const std::string& out = result.out;
    // rfind from position 0 can match only at the start, so this is a prefix test: the "json" line
    // comes once, ahead of the first reply.
    EXPECT_EQ(out.rfind("json\n{\"res\":\"ok\",\"info\":{\"virt\":", 0), 0u) << out;
    EXPECT_NE(out.find(",\"phys\":"), std::string::npos);
    // One pattern spans three replies, which fixes their order with nothing in between: the end of
    // the system figures, the empty ok of setOptions despite its second line "not an option", and
    // the start of the options text.
    EXPECT_NE(out.find("}}\n{\"res\":\"ok\",\"info\":\"\"}\n{\"res\":\"ok\",\"info\":\"<"), std::string::npos)
        << out;
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Session, ModelWithErrorsAnswersItsDiagnostics) {
    const auto result =
        runProcess(enginePath(), {}, request("newXMLSystem3", BROKEN_MODEL) + request("getVersion", ""));
    EXPECT_EQ(result.out.rfind(R"(json
{"res":"error","info":{"errors":[{"path":"/nta/declaration","begln":1,)",
                               0),
              0u)
        << result.out;
    EXPECT_NE(result.out.find(R"(],"warnings":[]}})"
                              "\n"
                              R"({"res":"ok","info":"KAVREL)"),
              std::string::npos)
        << result.out;
    // No quit was sent, and the status is still 0.
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(Session, CommandsWithoutModelEndTheEngine) {
    // Each command needs its own process, since the first one already ends the engine.
    for (const char* command :
         {"getInitialStateSymbolic", "modelCheck", "getStrategies", "concreteGetInitial",
          "concreteGetSuccessor", "concreteGetRandom", "concreteGetHorizon"}) {
        const auto result = runProcess(enginePath(), {}, request(command, "") + request("getVersion", ""));
        // Comparing the whole output also proves that getVersion, sent afterwards, gets no reply.
        EXPECT_EQ(result.out, "json\n{\"#error\":\"Model Checker requested when not initialized\"}")
            << command;
        EXPECT_EQ(result.exitStatus, 1) << command;
    }
    // After a model with errors there is still no checker.
    const auto afterErrors = runProcess(
        enginePath(), {}, request("newXMLSystem3", BROKEN_MODEL) + request("getInitialStateSymbolic", ""));
    // The leading "}}" closes the diagnostics reply, so the error must follow it directly.
    EXPECT_NE(afterErrors.out.find("}}\n{\"#error\":\"Model Checker requested when not initialized\"}"),
              std::string::npos);
    EXPECT_EQ(afterErrors.exitStatus, 1);
}

} // namespace
