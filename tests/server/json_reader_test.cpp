/*
 * Feeds request text from in-memory streams to json_reader and checks the value it yields or the
 * failure it raises. Reads of a single member run from a table: a Read function calls read_field
 * and renders the result as text, which is compared with a literal. The other tests use the reader
 * directly for what one member cannot show, such as commas, nested objects, exception types and
 * long strings. Before reading members, a test sets first to true once the opening brace is behind
 * it, since no comma is due there.
 */
#include "server/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Reads one member (the object's brace already taken) and renders what was read.
using Read = std::function<std::string(json_reader&)>;

// The lambda copies just the pointer, so name has to outlive the table row; the callers pass
// literals. Stream insertion renders the value, so a bool true comes out as 1 and an infinite
// double as inf.
template <typename T> Read readScalar(const char* name) {
    return [name](json_reader& r) {
        T value{};
        r.read_field(name, value);
        std::ostringstream out;
        out << value;
        return out.str();
    };
}

template <typename T> Read readList(const char* name) {
    return [name](json_reader& r) {
        std::vector<T> values;
        r.read_field(name, values);
        std::string text = "[";
        for (const auto& v : values) text += std::to_string(v) + ";";
        return text + "]";
    };
}

const Read readString = [](json_reader& r) {
    // Starts non-empty, so that a read which appended to the old content or left it alone would
    // not match the expected text.
    std::string value = "old";
    r.read_field("args", value);
    return value;
};

struct Case {
    const char* name;
    const char* input; // the request body after its opening brace
    Read read;
    const char* expected;   // rendering of the value, when the read succeeds
    const char* error = ""; // what() of the failure, otherwise
};

TEST(JsonReader, MemberReads) {
    const Case cases[] = {
        {"escaped quote and backslash", R"("args":"a\"b\\c")", readString, "a\"b\\c"},
        {"no escape decoding", R"("args":"x\ny")", readString, "xny"},
        {"unicode escape kept as text", R"("args":"\u00e9")", readString, "u00e9"},
        {"raw line end kept", "\"args\":\"a\nb\"", readString, "a\nb"},
        {"unquoted word", R"("args":abc })", readString, "abc"},
        {"unquoted word swallows brace", R"("args":abc})", readString, "abc}"},
        {"white space around tokens", " \n \"args\"\t:\r\n \"v\"", readString, "v"},
        {"blanks inside the name quotes", R"(" args ":"v")", readString, "v"},
        {"string at end of input", R"("args":"abc)", readString, nullptr, "Expected string literal"},
        {"no value at end of input", R"("args":)", readString, nullptr, "Expected string literal"},
        {"swapped members", R"("args":"","cmd":"x")", readScalar<std::string>("cmd"), nullptr,
         R"(Field name "cmd" expected, "args" found.)"},
        {"name starts with a digit", R"("1x":"")", readString, nullptr,
         "Invalid identifier character '1' found."},
        {"backslash in a name", R"("ar\gs":"")", readString, nullptr,
         "UnicodeEscapeSequence not yet supported"},
        {"colon missing", R"("args" "v")", readString, nullptr, "Expected ':', found '\"'."},
        {"end of input between tokens", R"("args")", readString, nullptr,
         "Unexpected EOF. Please terminate by issuing a 'quit' command."},
        {"double", R"("horizon": 2.5)", readScalar<double>("horizon"), "2.5"},
        {"Infinity into a double", R"("horizon": Infinity)", readScalar<double>("horizon"), "inf"},
        {"Infinity into an int", R"("semantics": Infinity)", readScalar<int32_t>("semantics"), "0"},
        {"Infinity into an unsigned", R"("eid":Infinity)", readScalar<uint32_t>("eid"), "0"},
        {"negative infinity", R"("horizon": -Infinity)", readScalar<double>("horizon"), nullptr,
         "Expected number"},
        {"unknown word", R"("horizon": Inf)", readScalar<double>("horizon"), nullptr,
         "Expected number, got unknown identifier"},
        {"not a number", R"("horizon": x)", readScalar<double>("horizon"), nullptr, "Expected number"},
        {"negative int", R"("b":-7)", readScalar<int32_t>("b"), "-7"},
        {"true", R"("strict": true)", readScalar<bool>("strict"), "1"},
        {"false", R"("strict":false)", readScalar<bool>("strict"), "0"},
        {"not a boolean", R"("strict": yes)", readScalar<bool>("strict"), nullptr,
         "Expected 'true' or 'false'"},
        {"list", R"("vars":[1, -2 ,3])", readList<int32_t>("vars"), "[1;-2;3;]"},
        {"empty list", R"("vars":[])", readList<int32_t>("vars"), "[]"},
        {"empty list with blank", R"("vars":[ ])", readList<int32_t>("vars"), "[]"},
        {"trailing comma", R"("vars":[1,2,])", readList<int32_t>("vars"), nullptr, "Expected number"},
        {"unsigned 64-bit list", R"("x":[18446744073709551615])", readList<uint64_t>("x"),
         "[18446744073709551615;]"},
        {"list without bracket", R"("vars":1)", readList<int32_t>("vars"), nullptr,
         "Expected '[', found '1'."},
        {"list not closed", R"("vars":[1 2])", readList<int32_t>("vars"), nullptr,
         "Expected ']', found '2'."},
    };
    for (const auto& c : cases) {
        // Each row gets its own stream and reader, so the error state or unread rest of a failed
        // row cannot reach the next.
        std::istringstream input(c.input);
        json_reader reader(input);
        reader.first = true;
        if (c.expected) {
            EXPECT_EQ(c.read(reader), c.expected) << c.name;
        } else {
            try {
                c.read(reader);
                ADD_FAILURE() << c.name << ": no failure";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), c.error) << c.name;
            }
        }
    }
}

TEST(JsonReader, ParseErrorsAreRuntimeErrors) {
    std::istringstream input(",");
    json_reader reader(input);
    EXPECT_THROW(reader.expect_char('{'), json_reader::ParseError);
    std::istringstream empty("");
    json_reader atEnd(empty);
    try {
        atEnd.expect_char('{');
        FAIL();
    } catch (const json_reader::ParseError&) {
        // This handler has to stand before the runtime_error one: handlers are tried in order, and
        // the broader type would take a ParseError derived from it.
        FAIL() << "end of input is not a parse error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected EOF. Please terminate by issuing a 'quit' command.");
    }
    EXPECT_TRUE(empty.eof());

    // A stream that failed without reaching its end.
    std::istringstream broken("{");
    // The buffer holds the very character asked for, so the failure can come only from the bad
    // flag.
    broken.setstate(std::ios::badbit);
    json_reader failed(broken);
    try {
        failed.expect_char('{');
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unspecified error while parsing");
    }
}

TEST(JsonReader, MembersAreSeparatedByCommas) {
    std::istringstream input(R"({"cmd":"a" , "args":"b"} {"cmd":"c" "args":"d"})");
    json_reader reader(input);
    std::string cmd, args;
    reader.expect_char('{');
    reader.first = true;
    reader.read_field("cmd", cmd);
    reader.read_field("args", args);
    reader.expect_char('}');
    EXPECT_EQ(cmd + args, "ab");
    reader.expect_char('{');
    // Set again for each object. Reading a member must clear it: if it stayed true after cmd, the
    // missing comma would go unnoticed and the throw expected below would not come.
    reader.first = true;
    reader.read_field("cmd", cmd);
    EXPECT_THROW(reader.read_field("args", args), json_reader::ParseError);
}

TEST(JsonReader, FailedNumberLeavesTheStreamReadable) {
    for (const char* text : {R"("horizon": x} {"ok":1})", R"("strict": nope} {"ok":1})"}) {
        std::istringstream input(text);
        json_reader reader(input);
        reader.first = true;
        double horizon = 0;
        bool strict = false;
        if (text[2] == 'h') {
            EXPECT_THROW(reader.read_field("horizon", horizon), json_reader::ParseError);
        } else {
            EXPECT_THROW(reader.read_field("strict", strict), json_reader::ParseError);
        }
        // Reading resumes where the extraction stopped: skip to the next object and read it.
        while (input.peek() != '{') input.get();
        // The skip loop relies on the failed read leaving the stream usable: peek on a stream in a
        // failed state returns end-of-file, not '{', and the loop would not end.
        reader.expect_char('{');
        reader.first = true;
        uint32_t ok = 0;
        reader.read_field("ok", ok);
        EXPECT_EQ(ok, 1u) << text;
    }
}

TEST(JsonReader, ObjectReads) {
    // Outer members follow nested ones, so the reader has to expect a comma again once a nested
    // object or list has closed.
    std::istringstream input(R"(
        "lim": {"max": Infinity, "strict": true},
        "dbm": [{"i":1,"j":0,"b":10}, {"i":0, "j":1, "b":-5}],
        "edges": [{"parts":[{"procnum":0,"eid":2,"sel_vals":[]},{"procnum":1,"eid":0,"sel_vals":[3,4]}]}]
    })");
    json_reader reader(input);
    reader.first = true;
    protocol::ClockLimit limit;
    std::vector<protocol::ZoneConstraint> dbm;
    std::vector<protocol::TransitionReference> edges;
    reader.read_field("lim", limit);
    reader.read_field("dbm", dbm);
    reader.read_field("edges", edges);
    reader.expect_char('}');
    EXPECT_TRUE(std::isinf(limit.max));
    EXPECT_TRUE(limit.strict);
    // Asserted rather than expected, because the lines below index the vector and must not run on
    // a shorter one.
    ASSERT_EQ(dbm.size(), 2u);
    EXPECT_EQ(dbm[1].i, 0u);
    EXPECT_EQ(dbm[1].j, 1u);
    EXPECT_EQ(dbm[1].b, -5);
    ASSERT_EQ(edges.size(), 1u);
    ASSERT_EQ(edges[0].parts.size(), 2u);
    EXPECT_EQ(edges[0].parts[0].eid, 2u);
    EXPECT_EQ(edges[0].parts[1].procnum, 1);
    // The outer parentheses keep the comma in {3, 4} from splitting the macro's arguments.
    EXPECT_EQ(edges[0].parts[1].sel_vals, (std::vector<int32_t>{3, 4}));
}

// An edge without parts is refused with a logic_error, which is not a runtime_error and so passes
// by handlers meant for parse failures.
TEST(JsonReader, TransitionWithoutPartsIsRejected) {
    std::istringstream input(R"("edges":[{"parts":[]}])");
    json_reader reader(input);
    reader.first = true;
    std::vector<protocol::TransitionReference> edges;
    try {
        reader.read_field("edges", edges);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid edge received");
    }
}

TEST(JsonReader, LargeStringWithEscapes) {
    std::string body(100000, 'm');
    body[10] = '\n';
    // An escaped backslash stands right before the closing quote, so backslashes must be paired
    // from the left; taking the second one as an escape of the quote would run past the end. The
    // decoded value has 200002 characters: two bodies, a quote and a backslash.
    std::string wire = "\"args\":\"" + body + "\\\"" + body + "\\\\\"";
    std::istringstream input(wire);
    json_reader reader(input);
    reader.first = true;
    std::string value;
    reader.read_field("args", value);
    EXPECT_EQ(value, body + "\"" + body + "\\");
}

} // namespace
