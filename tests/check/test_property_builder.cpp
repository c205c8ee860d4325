/*
 * Checks how PropertyBuilder turns query text into a list of properties, each with a kind, a
 * running index and perhaps an expectation. parseExpectation is tried alone on a fresh JobQuery;
 * the other tests feed text to parse and read the list back through getProperties. A query that
 * the builder refuses becomes an error of the document, whereas scenario throws to its caller. The
 * index belongs to the builder and not to the list, so it goes on after releaseProperties has
 * emptied the list.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "check/property_builder.h"
#include "model/document.h"
#include "model/typeexception.h"

namespace {

TEST(PropertyBuilder, ExpectationTokens) {
    struct Case {
        const char* text;
        bool present;
        int32_t status;
        bool isNumber;
        double number;
        uint64_t time;
        uint64_t memory;
    };
    // Limits are kept in milliseconds and whole kilobytes: 2s is 2000 and 512MB is 512 * 1024 =
    // 524288, while 1.5KB is cut to 1 and 2B to 0. A status read after a limit drops that limit,
    // so "2s,sat" ends with no time, whereas "sat, 2s" keeps it.
    const Case cases[] = {
        {"sat, 2s, 512MB", true, 2, false, 0, 2000, 524288},
        {"2s,sat", true, 2, false, 0, 0, 0},
        {"2s, sat", true, 0, false, 0, 2000, 0}, // " SAT" is no keyword
        {"0.3", true, 0, true, 0.3, 0, 0},
        {"1.5KB", true, 0, false, 0, 0, 1},
        {"F,1h", true, 3, false, 0, 3600000, 0},
        {"maybe_true", true, 4, false, 0, 0, 0},
        {"mf,2B", true, 5, false, 0, 0, 0},
        {"error,1d,1GB", true, 6, false, 0, 86400000, 1048576},
        {"3x", false, 0, false, 0, 0, 0},
    };
    // Tokens that are neither a status nor a number with a known unit are reported and skipped.
    {
        JobQuery q;
        ::testing::internal::CaptureStderr();
        // Tokens are put into upper case before they are looked up, hence ABC and 3X in the
        // messages. The good tokens on either side of the bad ones still count.
        PropertyBuilder::parseExpectation("sat,abc,3x,2s", q);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Could not parse EXPECT token: ABC\nCould not parse EXPECT token: 3X\n");
        ASSERT_NE(q.expectation, nullptr);
        EXPECT_EQ(q.expectation->status, 2);
        EXPECT_EQ(q.expectation->timeLimit, 2000u);
    }
    for (const Case& c : cases) {
        JobQuery q;
        PropertyBuilder::parseExpectation(c.text, q);
        ASSERT_EQ(q.expectation != nullptr, c.present) << c.text;
        // Without a usable token no expectation is made at all, and the checks below would follow
        // a null pointer.
        if (!c.present) continue;
        EXPECT_EQ(q.expectation->status, c.status) << c.text;
        EXPECT_EQ(q.expectation->isNumber, c.isNumber) << c.text;
        EXPECT_DOUBLE_EQ(q.expectation->number, c.number) << c.text;
        EXPECT_EQ(q.expectation->timeLimit, c.time) << c.text;
        EXPECT_EQ(q.expectation->memoryLimit, c.memory) << c.text;
    }
}

TEST(PropertyBuilder, KindsAndRefusals) {
    ZOLT::Document document;
    document.addPosition(0, 0, 1, "");
    auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
    EXPECT_TRUE(builder->isPropertyBuilder());
    builder->parse("E<> true");
    ASSERT_EQ(builder->getProperties().size(), 1u);
    EXPECT_EQ(builder->getProperties().back().kind, 1);
    builder->parse("A[] not deadlock");
    ASSERT_EQ(builder->getProperties().size(), 2u);
    EXPECT_EQ(builder->getProperties().back().kind, 0);
    EXPECT_EQ(builder->getProperties().back().index, 1);
    // Called directly after parse, it attaches to the last property of the list.
    builder->handleExpect("T");
    ASSERT_NE(builder->getProperties().back().expectation, nullptr);
    // The parser reports the builder's refusal as an error of the document; no property is added.
    builder->parse("E[] deadlock");
    ASSERT_EQ(document.errors.size(), 1u);
    EXPECT_EQ(document.errors[0].message, "$Cannot_handle_this_deadlock_predicate");
    EXPECT_EQ(builder->getProperties().size(), 2u);
    try {
        builder->scenario("nothing");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "$No_such_scenario: nothing");
    }
}

// An expectation comment belongs to the query before it, although the parser reads it before it has
// completed that query.
TEST(PropertyBuilder, EachExpectationCommentLandsOnItsQuery) {
    ZOLT::Document document;
    document.addPosition(0, 0, 1, "");
    auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
    // The third query alone has no comment, so an expectation that slipped to a neighbouring query
    // would show in the checks below.
    builder->parse("E<> true /* EXPECT:MAYBE_SATISFIED */\nA[] true /* EXPECT:0.25 */\nE<> false\n"
                   "A[] false /* EXPECT:F */");
    const auto& q = builder->getProperties();
    ASSERT_EQ(q.size(), 4u);
    ASSERT_NE(q[0].expectation, nullptr);
    EXPECT_EQ(q[0].expectation->status, JOB_MAYBE_SATISFIED);
    ASSERT_NE(q[1].expectation, nullptr);
    EXPECT_TRUE(q[1].expectation->isNumber);
    EXPECT_EQ(q[1].expectation->number, 0.25);
    EXPECT_EQ(q[2].expectation, nullptr);
    ASSERT_NE(q[3].expectation, nullptr);
    EXPECT_EQ(q[3].expectation->status, JOB_UNSATISFIED);
    // A comment before every query of the text has no query to belong to.
    builder->parse("/* EXPECT:T */\nE<> true");
    EXPECT_EQ(builder->getProperties().back().expectation, nullptr);
}

// Properties whose jobs are made are forgotten; later ones go on counting their index.
TEST(PropertyBuilder, ReleasedPropertiesKeepCounting) {
    ZOLT::Document document;
    document.addPosition(0, 0, 1, "");
    auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
    // The list is emptied in each round and never holds more than one property, so an index equal
    // to k cannot come from its size. Both query forms draw on the same count.
    for (int32_t k = 0; k < 100; ++k) {
        builder->parse(k % 2 == 0 ? "E<> true" : "sup: 1");
        ASSERT_EQ(builder->getProperties().size(), 1u) << k;
        EXPECT_EQ(builder->getProperties().back().index, k);
        builder->releaseProperties();
        EXPECT_TRUE(builder->getProperties().empty());
    }
    builder->parse("E<> true\nA[] true");
    ASSERT_EQ(builder->getProperties().size(), 2u);
    EXPECT_EQ(builder->getProperties()[0].index, 100);
    EXPECT_EQ(builder->getProperties()[1].index, 101);
}

} // namespace
