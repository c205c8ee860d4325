/*
 * Checks results that must match exactly: the bytes json_writer puts on a stream, the format of
 * its numbers, plot type and colour strings, and diagnostics built from error records. The larger
 * tests loop over a local table. The helper written gives the byte rows a stream in the engine's
 * format, so their numbers carry 18 decimals, while the number test compares with the standard
 * stream itself. The helper record makes the errors that Diagnostic::fromRecord turns into lines,
 * columns and context.
 */
#include "server/json_writer.h"

#include "model/position.h"
#include "smc/plots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// The writer over a stream formatted as the engine's standard output.
std::string written(const std::function<void(json_writer&)>& write) {
    std::ostringstream out;
    out.setf(std::ios::scientific, std::ios::floatfield);
    out.precision(18);
    json_writer writer(out);
    write(writer);
    // The text is taken while the writer still exists, so each call must have passed its output on
    // to the stream by the time it returns.
    return out.str();
}

TEST(JsonWriter, Bytes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(json_writer&)> write;
        std::string expected;
    };
    // In the quoting row the quote and the backslash are escaped, while line end, tab and slash go
    // out unchanged. The writer places commas by itself: none after an opening brace, one before
    // the next member, and one after a closed object when a member follows.
    const Case cases[] = {
        {"quoting", [](json_writer& w) { w.write_string_field("k\"", "a\"b\\c\nd\te/"); },
         "\"k\\\"\":\"a\\\"b\\\\c\nd\te/\""},
        {"members separated",
         [](json_writer& w) {
             w.begin_object();
             w.write_null_field("a");
             w.write_int_field("b", 4294967295u);
             w.end_object();
             w.write_string_field("c", "");
         },
         R"({"a":null,"b":4294967295},"c":"")"},
        {"point",
         [inf](json_writer& w) {
             w.write_point({1, inf});
         },
         R"({"x":1.000000000000000000e+00,"y":Infinity})"},
        {"point at minus infinity",
         [inf](json_writer& w) {
             w.write_point({-0.5, -inf});
         },
         R"({"x":-5.000000000000000000e-01,"y":Infinity})"},
        {"not a number", [](json_writer& w) { w.write_number(std::nan("")); }, "NaN"},
        {"largest finite", [](json_writer& w) { w.write_number(std::numeric_limits<double>::max()); },
         "1.797693134862315708e+308"},
        {"series",
         [](json_writer& w) {
             w.write_series({"t", "l", "0xFF0000", {{0, 1}, {2, 3}}});
         },
         R"({"title":"t","type":"l","color":"0xFF0000","points":[{"x":0.000000000000000000e+00,"y":1.000000000000000000e+00},{"x":2.000000000000000000e+00,"y":3.000000000000000000e+00}]})"},
        {"empty series",
         [](json_writer& w) {
             // The type ends in a parenthesis followed by a quote, which would close a plain raw
             // string, so the expected text uses the delimiter x.
             w.write_series({"", "b(0.500000)", "red", {}});
         },
         R"x({"title":"","type":"b(0.500000)","color":"red","points":[]})x"},
        {"series of simulated runs",
         [](json_writer& w) {
             SimulationJob data;
             data.variables.resize(3);
             data.variables[0].name = "x";
             // Two runs give two series, the second without points: the first carries the title x,
             // the second an empty title and a paler red.
             data.variables[0].runs = {{{{0, 1}}}, {{}}};
             // Without runs there is no series, but the variable still counts for the colours: P.y
             // stays third of three and gets 0x0000ff, not the 00ffff of a second of two.
             data.variables[1].name = "unrun";
             data.variables[2].name = "P.y";
             data.variables[2].runs = {{{{0.5, 2}}}};
             w.write_series_list(data);
         },
         R"([{"title":"x","type":"l","color":"0xff0000","points":[{"x":0.000000000000000000e+00,"y":1.000000000000000000e+00}]},)"
         R"({"title":"","type":"l","color":"0xff2d2d","points":[]},)"
         R"({"title":"P.y","type":"l","color":"0x0000ff","points":[{"x":5.000000000000000000e-01,"y":2.000000000000000000e+00}]}])"},
        {"series of a simulation without data", [](json_writer& w) { w.write_series_list(SimulationJob()); },
         "[]"},
        {"success reply", [](json_writer& w) { w.write_success_reply("v\"1"); },
         "{\"res\":\"ok\",\"info\":\"v\\\"1\"}\n"},
        {"exception reply has no line end", [](json_writer& w) { write_exception_reply("a\"b", w); },
         R"({"#error":"a\"b"})"},
        {"error reply from a message",
         [](json_writer& w) { w.write_error(protocol::Diagnostic::fromMessage("$Oops\nmore")); },
         "{\"res\":\"error\",\"info\":{\"path\":\"\",\"begln\":0,\"begcol\":0,\"endln\":0,\"endcol\":0,"
         "\"msg\":\"$Oops\nmore\",\"ctx\":\"\"}}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.name;
}

// Numbers come out as the stream's own formatting writes them, in the engine's format and in others, for
// values of every magnitude: the writer's shortcut for the engine's format is checked against the stream.
TEST(JsonWriter, NumbersAsTheStreamFormatsThem) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.1,
                                  1.0 / 3,
                                  2.5e-7,
                                  123456789.125,
                                  -9.999999999999999e22,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max()};
    std::mt19937_64 random(65);
    while (values.size() < 2000) {
        // Random bit patterns spread the values over the whole range of exponents, which numbers
        // drawn evenly from an interval would not. The fixed seed repeats the same sequence, so a
        // mismatch can be reproduced.
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN are left out because the writer spells them Infinity and NaN, unlike
        // the stream, so the comparison could not hold.
        if (std::isfinite(value)) values.push_back(value);
    }
    struct Format {
        std::ios::fmtflags flags;
        std::streamsize precision;
    };
    // The first row is the engine's format; the others vary precision, letter case, plus sign and
    // notation, and must still match the stream.
    const Format formats[] = {{std::ios::scientific, 18},
                              {std::ios::scientific, 0},
                              {std::ios::scientific, 6},
                              {std::ios::scientific, 40},
                              {std::ios::scientific | std::ios::uppercase, 18},
                              {std::ios::scientific | std::ios::showpos, 18},
                              {std::ios::fixed, 3},
                              {std::ios::fmtflags(), 6}};
    for (const Format& format : formats) {
        std::ostringstream written, expected;
        for (std::ostringstream* out : {&written, &expected}) {
            out->flags(format.flags);
            out->precision(format.precision);
        }
        for (double value : values) {
            write_json_number(written, value);
            expected << value;
            // The blank keeps neighbours apart: without it, 1 then 23 would look the same as 12
            // then 3.
            written.put(' ');
            expected.put(' ');
        }
        EXPECT_EQ(written.str(), expected.str())
            << "flags " << format.flags << ", precision " << format.precision;
    }
}

TEST(JsonWriter, BarPlotType) {
    EXPECT_EQ(barPlotType(0.5), "b(0.500000)");
    EXPECT_EQ(barPlotType(12), "b(12.000000)");
}

// Puts both ends on the same line, which starts at startLinePosition; from and to are counted from
// the same origin. A column is then the position minus the line start plus one: 204 on a line
// starting at 200 is column 5.
ZOLT::error_t record(uint32_t startLinePosition, uint32_t line, const std::string& path, uint32_t from,
                     uint32_t to) {
    return ZOLT::error_t(ZOLT::line_info_t(startLinePosition, 0, line, path),
                         ZOLT::line_info_t(startLinePosition, 0, line, path), ZOLT::position_t(from, to),
                         "$msg", "(ctx)");
}

TEST(PlotSeries, ColoursOfSimulatedRuns) {
    struct Case {
        uint64_t runs, variables, run, variable;
        const char* colour;
    };
    // The rows fit a hue of 360 * variable / variables degrees and a saturation of 1 - 0.35 * run
    // / runs. The second of two runs has 1 - 0.175 = 0.825, so green and blue rise to 0.175 * 255,
    // about 45 or 2d. Run 3 with a count of 1 gives -0.05, which clamps to 0 and so to white.
    const Case cases[] = {
        {1, 1, 0, 0, "ff0000"},  // first run of the first variable
        {1, 2, 0, 1, "00ffff"},  // first run of the second of two
        {2, 1, 1, 0, "ff2d2d"},  // second of two runs: saturation 0.825
        {1, 3, 0, 2, "0000ff"},  // first run of the third of three
        {1, 6, 0, 1, "ffff00"},  // hue 60: the second sector starts
        {1, 1, 3, 0, "ffffff"},  // a run far past the count: saturation clamps to 0
        {1, 1, 0, 2, "ffffff"},  // hue past the circle: white
        {20, 1, 19, 0, "ff5555"} // the last run stays above saturation 0.65
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexColour(plotColour(c.runs, c.variables, c.run, c.variable)), c.colour)
            << c.runs << " " << c.variables << " " << c.run << " " << c.variable;
    EXPECT_EQ(hexColour(0x00000a), "00000a");
}

TEST(Diagnostic, FromRecord) {
    const std::string query = "E<> Proc.done and x > 3";
    struct Case {
        const char* name;
        ZOLT::error_t error;
        const std::string* source;
        protocol::Diagnostic expected;
    };
    const Case cases[] = {
        {"element path keeps the record's context",
         record(100, 7, "/nta/template", 103, 110),
         nullptr,
         {"/nta/template", 7, 4, 7, 11, "$msg", "(ctx)"}},
        {"inconsistent positions",
         record(100, 7, "", 99, 110),
         &query,
         {"", 0, 1, 4294967295u, 0, "$msg", "(ctx)"}},
        {"one-line query", record(200, 1, "", 204, 209), &query, {"", 1, 5, 1, 10, "$msg", "Proc."}},
        {"no path and no text",
         record(200, 1, "", 204, 209),
         nullptr,
         {"", 1, 5, 1, 10, "$msg", "(bug: lost path to error context)"}},
        {"range past the end of the text",
         record(200, 1, "", 218, 240),
         &query,
         {"", 1, 19, 1, 41, "$msg", "x > 3"}},
        {"range starting past the end", record(200, 1, "", 260, 270), &query, {"", 1, 61, 1, 71, "$msg", ""}},
        {"line at offset zero gives the whole text",
         record(0, 1, "", 4, 9),
         &query,
         {"", 1, 5, 1, 10, "$msg", query}},
        {"range end zero gives the whole text",
         record(0, 1, "", 0, 0),
         &query,
         {"", 1, 1, 1, 1, "$msg", query}},
    };
    for (const auto& c : cases) {
        const auto d = protocol::Diagnostic::fromRecord(c.error, c.source);
        const auto& e = c.expected;
        EXPECT_EQ(d.path, e.path) << c.name;
        EXPECT_EQ(d.beginLine, e.beginLine) << c.name;
        EXPECT_EQ(d.beginColumn, e.beginColumn) << c.name;
        EXPECT_EQ(d.endLine, e.endLine) << c.name;
        EXPECT_EQ(d.endColumn, e.endColumn) << c.name;
        EXPECT_EQ(d.message, e.message) << c.name;
        EXPECT_EQ(d.context, e.context) << c.name;
    }
}

} // namespace
