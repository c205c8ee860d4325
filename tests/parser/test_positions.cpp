#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "parser/scanner.h"
#include "tests/parser/recording_builder.h"

using kavrel::test::RecordingBuilder;

namespace {

// Records the range of every setPosition as well, relative to nothing: tests subtract the text's base.
struct PositionRecorder : RecordingBuilder {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    void setPosition(uint32_t start, uint32_t end) override {
        RecordingBuilder::setPosition(start, end);
        ranges.emplace_back(start, end);
    }
};

TEST(Positions, EveryTextStartsOnePositionAfterThePreviousOne) {
    PositionRecorder builder;
    ASSERT_EQ(parseText("a +\nb", &builder, true, PART_EXPRESSION, "/first"), 0);
    uint32_t endOfFirst = builder.ranges.back().second;
    ASSERT_EQ(parseText("c", &builder, true, PART_EXPRESSION, "/second"), 0);

    ASSERT_EQ(builder.lines.size(), 3u);
    EXPECT_EQ(builder.lines[0].line, 1u);
    EXPECT_EQ(builder.lines[0].path, "/first");
    EXPECT_EQ(builder.lines[1].line, 2u);
    EXPECT_EQ(builder.lines[1].offset, 4u);
    EXPECT_EQ(builder.lines[1].position, builder.lines[0].position + 4);
    EXPECT_EQ(builder.lines[2].position, endOfFirst + 1);
    EXPECT_EQ(builder.lines[2].line, 1u);
    EXPECT_EQ(builder.lines[2].offset, 0u);
    EXPECT_EQ(builder.lines[2].path, "/second");
}

// Every lexeme, blanks and comments included, moves the current position; an operation's range runs
// from its first to its last symbol, and the empty location after "imply" sits at the keyword's end.
TEST(Positions, RangesOfLexemesAndOperations) {
    PositionRecorder builder;
    ASSERT_EQ(parseText("a  imply /*c*/ b", &builder, true, PART_EXPRESSION, ""), 0);
    uint32_t base = builder.lines[0].position;
    std::vector<std::pair<uint32_t, uint32_t>> relative;
    for (auto [s, e] : builder.ranges) relative.emplace_back(s - base, e - base);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 1},                                          // a
        {0, 1},                                          // exprId(a): reduced without a lookahead
        {1, 3},                                          // blanks
        {3, 8},                                          // imply
        {0, 1},                                          // exprUnary(NOT) at the left operand
        {8, 9},   {9, 11}, {11, 12}, {12, 14}, {14, 15}, // blank, "/*", c, "*/", blank
        {15, 16},                                        // b
        {15, 16},                                        // exprId(b)
        {8, 8},                                          // exprBinary(OR)
    };
    EXPECT_EQ(relative, expected);
}

struct LineCase {
    const char* text;
    syntax_part_t part;
    std::vector<uint32_t> lineNumbers; // of the records after the first
    std::vector<uint32_t> offsets;
};

TEST(Positions, LineRecords) {
    const std::vector<LineCase> cases = {
        {"a +\n\nb", PART_EXPRESSION, {3}, {5}},
        {"\"x\ny\" + \nb", PART_EXPRESSION, {2}, {9}}, // no record inside the string literal
        {"a /*\n*/ + \\ \nb", PART_EXPRESSION, {2, 3}, {5, 13}},
        {"a\r\n\r\n+b", PART_EXPRESSION, {3}, {5}},
    };
    for (const LineCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText(c.text, &builder, true, c.part, "p"), 0) << c.text;
        std::vector<uint32_t> lines, offsets;
        for (size_t i = 1; i < builder.lines.size(); ++i) {
            lines.push_back(builder.lines[i].line);
            offsets.push_back(builder.lines[i].offset);
            EXPECT_EQ(builder.lines[i].position - builder.lines[0].position, builder.lines[i].offset);
            EXPECT_EQ(builder.lines[i].path, "p");
        }
        EXPECT_EQ(lines, c.lineNumbers) << c.text;
        EXPECT_EQ(offsets, c.offsets) << c.text;
    }
}

TEST(Positions, StreamsAreReadLikeMemoryTexts) {
    std::string text = std::string(40000, ' ') + "\nx";
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    fputs(text.c_str(), stream);
    rewind(stream);
    RecordingBuilder builder;
    // Past the first 16,384-byte block: the newline token is the query grammar's first syntax error.
    EXPECT_EQ(parsePropertyFile(stream, &builder), -1);
    fclose(stream);
    ASSERT_EQ(builder.lines.size(), 2u);
    EXPECT_EQ(builder.lines[1].offset, 40001u);
    EXPECT_EQ(builder.errors.at(0).end - builder.errors.at(0).start, 1u);
    EXPECT_EQ(builder.lines[0].path, "");
}

} // namespace
