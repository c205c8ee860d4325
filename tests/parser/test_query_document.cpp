// Stored queries of a model as the document builder assembles them from the reader's texts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parser/documentbuilder.h"
#include "tests/parser/messages.h"

using namespace ZOLT;

namespace {

// Calls the document builder the way a reader would for stored queries and checks the records that
// end up in the document. A query is opened and closed by queryBegin and queryEnd, with its
// expectation bracketed inside, and is read back only after it is closed. The tests centre on
// null, empty and unrecognised arguments, which are treated differently from one another. Queries
// pile up in the fixture's document within a test.
struct QueryDocumentTest : ::testing::Test {
    Document document;
    DocumentBuilder builder{document, {}};

    QueryDocumentTest() { document.addPosition(0, 0, 1, ""); }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    // Stores one complete query and returns the expectation of the newest record. Use the
    // reference before the next call, which adds another query to the list.
    const expectation_t& expect(const char* outcome, const char* type, const char* value) {
        builder.queryBegin();
        builder.expectationBegin();
        builder.expectationValue(outcome, type, value);
        builder.expectationEnd();
        builder.queryEnd();
        return document.getQueries().back().expectation;
    }
};

TEST_F(QueryDocumentTest, ExpectationCodes) {
    struct Case {
        const char* outcome;
        const char* type;
        int32_t status;
        int32_t valueType;
    };
    // Matching is exact. An absent type counts as "value" (3), while an unrecognised or empty one
    // gives 2; for the outcome, absent, unrecognised and "unknown" all give 4.
    const std::vector<Case> cases{
        {"success", "symbolic", 0, 0}, {"failure", "probability", 1, 1},
        {"maybe_true", "value", 2, 3}, {"maybe_false", "probability", 3, 1},
        {"unknown", "value", 4, 3},    {nullptr, nullptr, 4, 3},
        {"Success", "Symbolic", 4, 2}, {"", "", 4, 2},
    };
    for (const Case& c : cases) {
        // Constructing a std::string from a null pointer is undefined, so absent attributes are
        // replaced by a label first.
        SCOPED_TRACE(std::string(c.outcome ? c.outcome : "(absent)") + " / " +
                     (c.type ? c.type : "(absent)"));
        const expectation_t& e = expect(c.outcome, c.type, "0.5");
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.valueType, c.valueType);
        EXPECT_EQ(e.value, "0.5");
    }
    EXPECT_EQ(expect("success", "value", nullptr).value, "");
}

TEST_F(QueryDocumentTest, QueriesKeepTheirOrderTextsOptionsAndResources) {
    builder.modelOption("--diagnostic", "1");
    builder.modelOption("--order", nullptr);
    // A null name drops the option and records an error, whereas the null value one line above is
    // stored as an empty string.
    builder.modelOption(nullptr, "2");
    builder.queryBegin();
    builder.queryFormula("E<> done", "/nta/queries/query[1]/formula");
    builder.queryComment("first");
    builder.queryOption("trace", "some");
    builder.queryOption("order", nullptr);
    builder.queryOption(nullptr, "dropped");
    builder.expectationBegin();
    builder.expectationValue("success", "symbolic", "");
    builder.expectResource("time", "10", "s");
    // An empty type is accepted as it is, and a null unit stays absent. The next call passes an
    // empty unit, which is kept distinct from an absent one.
    builder.expectResource("", "3", nullptr);
    builder.expectResource("memory", "4", "");
    builder.expectResource(nullptr, "1", "kB");
    builder.expectResource("states", nullptr, nullptr);
    builder.expectationEnd();
    builder.queryEnd();

    builder.queryBegin();
    builder.queryFormula(nullptr, nullptr);
    builder.queryComment(nullptr);
    builder.queryOption("trace", "fastest");
    builder.queryEnd();

    ASSERT_EQ(document.getQueries().size(), 2u);
    const query_t& first = document.getQueries()[0];
    EXPECT_EQ(first.formula, "E<> done");
    EXPECT_EQ(first.location, "/nta/queries/query[1]/formula");
    EXPECT_EQ(first.comment, "first");
    ASSERT_EQ(first.options.size(), 2u);
    EXPECT_EQ(first.options[0].name, "trace");
    EXPECT_EQ(first.options[0].value, "some");
    EXPECT_EQ(first.options[1].name, "order");
    EXPECT_EQ(first.options[1].value, "");
    const std::vector<resource_t>& resources = first.expectation.resources;
    // Five were reported; the one with a null type and the one with a null value are dropped,
    // which leaves 5 - 2 = 3.
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].type, "time");
    EXPECT_EQ(resources[0].unit, std::optional<std::string>("s"));
    EXPECT_EQ(resources[1].type, "");
    EXPECT_EQ(resources[1].unit, std::nullopt);
    EXPECT_EQ(resources[2].unit, std::optional<std::string>(""));

    const query_t& second = document.getQueries()[1];
    EXPECT_EQ(second.formula, "");
    EXPECT_EQ(second.location, "");
    ASSERT_EQ(second.options.size(), 1u);
    EXPECT_EQ(second.options[0].value, "fastest");
    // Without an expect element the expectation keeps its initial codes.
    EXPECT_EQ(second.expectation.valueType, 0);
    // These are the same codes as "success" and "symbolic", so they do not tell whether the query
    // had an expectation at all.
    EXPECT_EQ(second.expectation.status, 0);
    EXPECT_TRUE(second.expectation.resources.empty());

    ASSERT_EQ(document.getOptions().size(), 2u);
    EXPECT_EQ(document.getOptions()[1].name, "--order");
    EXPECT_EQ(document.getOptions()[1].value, "");
    // The messages follow the call order: the model option, the query option, then the two
    // resources.
    EXPECT_EQ(errors(), (std::vector<std::string>{"options tag found without attribute 'key'",
                                                  "options tag found without attribute 'key'",
                                                  "missing name of resource in expectation",
                                                  "missing value of resource in expectation"}));
}

} // namespace
