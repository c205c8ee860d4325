/*
 * Checks the index that maps positions in the model text to lines, and the records built on it.
 * Entries are appended in non-decreasing position order, and a lookup returns the last entry at or
 * below the wanted offset. An error record then takes the entries found for both ends of a range
 * and derives its columns from them. The exception classes and the empty position are checked
 * last.
 */
#include "model/position.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ZOLT::line_info_t;
using ZOLT::position_index_t;
using ZOLT::position_t;

// The entries start at positions 1, 11 and 20. The second argument is a separate offset (1, 10,
// 18), so a mix-up of the two shows in the results.
position_index_t threeLines() {
    position_index_t index;
    index.add(1, 1, 1, "/nta/declaration");
    index.add(11, 10, 2, "/nta/declaration");
    index.add(20, 18, 3, "/nta/declaration");
    return index;
}

TEST(PositionIndex, FindGivesLastEntryNotAboveOffset) {
    const position_index_t index = threeLines();
    struct Case {
        uint32_t offset;
        uint32_t line;
    };
    const Case cases[] = {{0, 1},  {1, 1},  {10, 1},   {11, 2},
                          {19, 2}, {20, 3}, {5000, 3}, {position_t::NONE, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(index.find(c.offset).line, c.line) << "offset " << c.offset;
    }
    // Restricted to the first two entries, a late offset stops at line 2.
    EXPECT_EQ(index.findInRange(5000, 0, 2).line, 2u);
    EXPECT_EQ(index.findInRange(0, 1, 3).line, 2u);
}

TEST(PositionIndex, EqualPositionsAreAcceptedAndTheLastWins) {
    position_index_t index = threeLines();
    index.add(20, 19, 4, "/nta/system");
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.find(20).line, 4u);
    EXPECT_EQ(index.find(20).path, "/nta/system");
}

TEST(PositionIndex, SmallerPositionIsRejectedAndLeavesIndexUnchanged) {
    position_index_t index = threeLines();
    try {
        index.add(19, 0, 9, "x");
        FAIL() << "expected a logic error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Positions must be monotonically increasing");
    }
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[2].position, 20u);
    EXPECT_EQ(index.find(5000).line, 3u);
}

TEST(PositionIndex, EmptyIndexCannotBeSearched) {
    const position_index_t index;
    try {
        index.find(0);
        FAIL() << "expected a logic error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No positions have been added");
    }
}

TEST(ErrorRecord, RangeOverTwoLinesMeasuresEachColumnFromItsOwnLine) {
    const position_index_t index = threeLines();
    // The start column is 13 - 11 = 2 and the end column is 23 - 20 = 3, each measured from the
    // entry of its own line.
    const position_t range(13, 23);
    const ZOLT::error_t error(index.find(range.start), index.find(range.end), range, "$syntax_error", "");
    EXPECT_EQ(error.startLine(), 2u);
    EXPECT_EQ(error.startColumn(), 2u);
    EXPECT_EQ(error.endLine(), 3u);
    EXPECT_EQ(error.endColumn(), 3u);
    EXPECT_EQ(error.path(), "/nta/declaration");
}

TEST(LibraryExceptions, MessagesAreKeptOrDefault) {
    const ZOLT::NotSupportedException notSupported("addVariable is not supported");
    EXPECT_STREQ(notSupported.what(), "addVariable is not supported");
    // The default text of std::exception differs between standard libraries, so it is compared
    // with a fresh object instead of a literal.
    EXPECT_STREQ(ZOLT::NoParentException().what(), std::exception().what());
    EXPECT_TRUE(position_t().isNone());
    EXPECT_FALSE(position_t(0, position_t::NONE).isNone());
}

} // namespace
