// Success replies on their way out: the start is held back so that a writer failing early leaves nothing,
// a reply past the held limit goes out as it is written, and either way the bytes are those of the reply.
#include "server/reply_buffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

const std::string HEAD = R"({"res":"ok","info":)";

struct Outcome {
    std::string output;
    bool failed = false;
};

// A reply whose value is `pieces` written one after the other, failing after the first `failAfter` of them.
Outcome reply(const std::vector<std::string>& pieces, size_t heldLimit, size_t failAfter = SIZE_MAX) {
    std::ostringstream out;
    json_writer output(out);
    Outcome outcome;
    try {
        writeSuccessReply(
            output,
            [&](json_writer& value) {
                for (size_t k = 0; k < pieces.size(); ++k) {
                    if (k == failAfter) throw std::runtime_error("writer failed");
                    value.stream() << pieces[k];
                }
            },
            heldLimit);
    } catch (const std::runtime_error&) {
        outcome.failed = true;
    }
    outcome.output = out.str();
    return outcome;
}

TEST(ReplyBuffer, BytesAndWhatAFailureLeaves) {
    const std::string block(100000, 'b'); // longer than a block of the buffer
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        size_t heldLimit;
        size_t failAfter;
        std::string expected; // the whole output, or for a failure past the limit the text it starts with
    };
    const Case cases[] = {
        {"a small reply", {"\"a\"", ",", "1"}, 1 << 20, SIZE_MAX, HEAD + "\"a\",1}\n"},
        {"an empty value", {}, 1 << 20, SIZE_MAX, HEAD + "}\n"},
        {"a reply past the held limit", {"[1,", "2,", "3]"}, 4, SIZE_MAX, HEAD + "[1,2,3]}\n"},
        {"a piece longer than a block", {"[", block, "]"}, 1 << 20, SIZE_MAX, HEAD + "[" + block + "]}\n"},
        {"a long piece past the limit",
         {"[", block, block, "]"},
         1000,
         SIZE_MAX,
         HEAD + "[" + block + block + "]}\n"},
        {"a failure within the limit leaves nothing", {"[1,", "2,", "3]"}, 1 << 20, 2, ""},
        {"a failure past the limit leaves what went out", {"[", block, "2]"}, 1000, 2, HEAD + "[" + block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = reply(c.pieces, c.heldLimit, c.failAfter);
        EXPECT_EQ(outcome.failed, c.failAfter != SIZE_MAX);
        if (c.failAfter != SIZE_MAX && !c.expected.empty())
            EXPECT_EQ(outcome.output.substr(0, c.expected.size()), c.expected);
        else
            EXPECT_EQ(outcome.output, c.expected);
    }
}

// The value is written with the output's number format, and the head goes out once, before the text.
TEST(ReplyBuffer, ValueTakesTheOutputsFormat) {
    for (const size_t heldLimit : {size_t{1}, size_t{1} << 20}) {
        std::ostringstream out;
        out.setf(std::ios::scientific, std::ios::floatfield);
        out.precision(3);
        json_writer output(out);
        writeSuccessReply(
            output,
            [](json_writer& value) {
                value.stream().put('[');
                value.write_number(0.25);
                value.stream().put(']');
            },
            heldLimit);
        EXPECT_EQ(out.str(), HEAD + "[2.500e-01]}\n") << heldLimit;
    }
}

} // namespace
