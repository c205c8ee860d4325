/*
 * Drives the request loop with scripted input and checks the text it writes back. Requests, and
 * the client's answers to progress reports, stand one after the other in a single input, so a
 * command has to consume its own part exactly for the next read to start in the right place. The
 * tests plant commands that throw, report progress or read a number by hand, and look at what the
 * loop answers then and afterwards. Failures that must end the process are run in a child process,
 * with the replies sent to standard error.
 */
#include "server/protocol_handler.h"

#include "common/exceptions.h"
#include "model/position.h"
#include "server/commands.h"
#include "tests/support/protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>

namespace {

using kavrel::test::END;

// An exception of a higher subsystem, answered through an added error answer.
struct EvaluationFailure {
    // Becomes the msg of the diagnostic. The struct has no std::exception base, so only a handler
    // that names it, or a catch-all, gets hold of it.
    std::string text;
};

// Runs the loop over `input` with the getVersion table plus the given commands; returns the output.
std::string serve(const std::string& input, const std::map<std::string, command_handler>& extra,
                  protocol_handler** self = nullptr) {
    std::istringstream in(input);
    std::ostringstream out;
    protocol_handler handler(in, out);
    auto table = get_command_map(&handler);
    // Assignment lets a given command replace a table entry of the same name.
    for (const auto& [name, command] : extra) table[name] = command;
    handler.setCommands(table);
    // The kind of failure behind an exception_ptr is found by rethrowing it and catching by type.
    // An empty optional declines the failure, which leaves the other cases to the loop's own
    // answers.
    handler.addErrorAnswer([](const std::exception_ptr& failure) -> std::optional<protocol::Diagnostic> {
        try {
            std::rethrow_exception(failure);
        } catch (const EvaluationFailure& e) {
            return protocol::Diagnostic{"/nta", 2, 3, 4, 5, e.text, "expr"};
        } catch (...) {
            return std::nullopt;
        }
    });
    // Set before run, since commands are called from inside it and may need the handler. The
    // handler is a local, so the pointer dangles once serve returns.
    if (self) *self = &handler;
    handler.run();
    return out.str();
}

// Makes a command that reads its args before it raises. With the request left half read, the loop
// would take the remainder for the next request.
command_handler throwing(std::function<void()> raise) {
    return [raise](message_reader& reader, message_writer&) {
        std::string args;
        read_args_string(reader, args);
        raise();
    };
}

TEST(ProtocolHandler, AnswersByExceptionKind) {
    // Ends just after the opening quote of msg, so a case appends the message, the closing quote
    // and the empty ctx.
    const std::string diagnosticOf =
        R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,"msg":")";
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string reply;
    };
    // Replies come in two shapes: a diagnostic under res, closed by a newline, and a bare #error
    // object without one, which the next reply follows on the same line.
    const Case cases[] = {
        {"logic error", [] { throw LogicError("$Bad"); }, diagnosticOf + "$Bad\",\"ctx\":\"\"}}\n"},
        {"query error", [] { throw QueryError("$Q"); }, diagnosticOf + "$Q\",\"ctx\":\"\"}}\n"},
        {"interruption", [] { throw InterruptedException("%s", "Interrupted by the user"); },
         diagnosticOf + "Interrupted by the user\",\"ctx\":\"\"}}\n"},
        {"document error",
         [] {
             // The expected columns count from 1 at position 10, where the line starts: 12 - 10 +
             // 1 = 3 and 15 - 10 + 1 = 6.
             throw ZOLT::error_t(ZOLT::line_info_t(10, 0, 3, "/nta/t"), ZOLT::line_info_t(10, 0, 3, "/nta/t"),
                                 ZOLT::position_t(12, 15), "$E", "c");
         },
         R"({"res":"error","info":{"path":"/nta/t","begln":3,"begcol":3,"endln":3,"endcol":6,"msg":"$E","ctx":"c"}})"
         "\n"},
        {"added answer", [] { throw EvaluationFailure{"$Eval"}; },
         R"({"res":"error","info":{"path":"/nta","begln":2,"begcol":3,"endln":4,"endcol":5,"msg":"$Eval","ctx":"expr"}})"
         "\n"},
        {"protocol error", [] { throw protocol_error("No document received"); },
         R"({"#error":"No document received"})"},
        {"other logic error", [] { throw Bug("impossible"); }, R"({"#error":"impossible"})"},
        {"state error", [] { throw protocol::ProtocolError(); },
         R"({"#error":"$State_inconsistent_with_current_system"})"},
        {"options error", [] { throw OptionsException("diagnostic", 3); },
         R"({"#error":"Invalid value 3 used for diagnostic"})"},
        {"runtime error", [] { throw std::runtime_error("r"); }, R"({"#error":"r"})"},
        {"allocation", [] { throw std::bad_alloc(); }, R"({"#error":"$memory_exhausted"})"},
    };
    for (const auto& c : cases) {
        // The loop goes on: the next request is answered.
        const std::string output = serve(R"({"cmd":"fail","args":""} {"cmd":"getVersion","args":""})",
                                         {{"fail", throwing(c.raise)}});
        EXPECT_EQ(output, "json\n" + c.reply + "{\"res\":\"ok\",\"info\":\"" + VERSION_TEXT + "\"}\n" + END)
            << c.name;
    }
}

// Here the reply is written and the process then exits with code 1. EXPECT_EXIT runs the statement
// in a child process and searches its standard error for the pattern, so output before the reply
// need not be matched.
TEST(ProtocolHandlerDeathTest, FatalAndUnclassifiedFailuresEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The replies go to standard error here so that the death test can see them.
    auto serveToStderr = [](std::function<void()> raise) {
        std::istringstream in(R"({"cmd":"fail","args":""} {"cmd":"getVersion","args":""})");
        protocol_handler handler(in, std::cerr);
        handler.setCommands({{"fail", throwing(raise)}});
        handler.run();
    };
    // Braces, and the dollar sign further down, are escaped because they are regular expression
    // syntax.
    EXPECT_EXIT(serveToStderr([] { throw FatalError("Wrong number of clock values"); }),
                testing::ExitedWithCode(1),
                R"(\{"res":"error","info":\{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
                R"("msg":"Wrong number of clock values","ctx":""\}\})");
    EXPECT_EXIT(serveToStderr([] { throw RuntimeException("Model Checker requested when not initialized"); }),
                testing::ExitedWithCode(1), R"(\{"#error":"Model Checker requested when not initialized"\})");
    EXPECT_EXIT(
        serveToStderr([] { throw SuccessorException("s", "c", "$Combinatorial_explosion_caused_overflow"); }),
        testing::ExitedWithCode(1), R"(\{"#error":"\$Combinatorial_explosion_caused_overflow"\})");
}

TEST(ProtocolHandler, ProgressExchange) {
    ProgressReport report;
    // The cache field is left alone and is expected as 0 in the line below.
    report.load = -1;
    report.vm = 1;
    report.rss = 2;
    report.avail = 4;
    report.swap = 5;
    report.swapfree = 6;
    report.user = 7;
    report.sys = 8;
    report.timestamp = 13000000000000ull;
    const std::string progressLine =
        R"({"res":"prog","info":{"load":-1,"vm":1,"rss":2,"cache":0,"avail":4,"swap":5,"swapfree":6,)"
        R"("user":7,"sys":8,"timestamp":13000000000000}})"
        "\n";
    // Still null when the job is built. The job captures the variable by reference and so sees the
    // address that serve stores before the loop starts.
    protocol_handler* handler = nullptr;
    // A job that reports once and answers with what the client decided.
    command_handler job = [&](message_reader& reader, message_writer& writer) {
        std::string args;
        read_args_string(reader, args);
        // Sends the report and takes the client's decision from the same input, so the job's own
        // args have to be read first.
        const bool interrupt = handler->progress(report);
        std::get<json_writer>(writer).write_success_reply(interrupt ? "interrupted" : "continued");
    };
    struct Case {
        const char* answer;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"cmd":"interrupt","args":""})", "{\"res\":\"ok\",\"info\":\"interrupted\"}\n"},
        {R"( { "cmd" : "continue" , "args" : "x" } )", "{\"res\":\"ok\",\"info\":\"continued\"}\n"},
        {R"({"cmd":"stop","args":""})", R"({"#error":"stop"})"},
        {R"({"cmd":"continue"})", R"({"#error":"Expected ',', found '}'."})"},
        {R"({"cmd":"interrupt","args":abc })", "{\"res\":\"ok\",\"info\":\"interrupted\"}\n"},
        // The answer's end of input unwinds the job: the loop answers it and ends.
        {R"({"cmd":"continue","args":"")", ""},
    };
    for (const auto& c : cases) {
        // The answer stands right behind the job request, so it is progress that reads it and not
        // the loop.
        const std::string output =
            serve(std::string(R"({"cmd":"job","args":""})") + c.answer, {{"job", job}}, &handler);
        EXPECT_EQ(output, "json\n" + progressLine + c.reply + END) << c.answer;
    }
}

TEST(ProtocolHandler, MalformedNumberDoesNotStopTheLoop) {
    command_handler horizon = [](message_reader& reader, message_writer& writer) {
        auto& in = std::get<json_reader>(reader);
        in.read_field_name("args");
        in.expect_char('{');
        // The nested object was opened by hand, and horizon is its first field, with no comma
        // before it.
        in.first = true;
        double value = 0;
        in.read_field("horizon", value);
        in.expect_char('}');
        // The first brace closes args and this one the request; left unread, it would be answered
        // as a bad request.
        in.expect_char('}');
        std::get<json_writer>(writer).write_success_reply("h");
    };
    const std::string output =
        serve(R"({"cmd":"h","args":{"horizon": x}}{"cmd":"h","args":{"horizon":2}})", {{"h", horizon}});
    // The failed number leaves "x}}" unread. The loop then tries a request at each of these three
    // characters, giving one error apiece, and is back in step at the second request.
    EXPECT_EQ(output, "json\n"
                      R"({"#error":"Expected number"}{"#error":"Expected '{', found 'x'."})"
                      R"({"#error":"Expected '{', found '}'."}{"#error":"Expected '{', found '}'."})"
                      "{\"res\":\"ok\",\"info\":\"h\"}\n" +
                          END);
}

} // namespace
