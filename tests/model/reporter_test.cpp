#include "model/typereporter.h"
#include "model/typeexception.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ZOLT;

// Records what the reporting members hand to the document.
struct RecordingDocument {
    struct Entry {
        position_t position;
        std::string message;
        std::string context;
        bool error;
    };
    std::vector<Entry> entries;
    // TypeReporter is a template over the document type, so a matching name and signature is
    // enough and no base class is needed.
    void addError(const position_t& p, const std::string& m, const std::string& c) {
        entries.push_back({p, m, c, true});
    }
    void addWarning(const position_t& p, const std::string& m, const std::string& c) {
        entries.push_back({p, m, c, false});
    }
};

TEST(TypeReporter, ReportsAtThePositionWithTheCheckerContext) {
    RecordingDocument document;
    TypeReporter<RecordingDocument> reporter(document);
    reporter.reportError(expression_t::createConstant(1, position_t(4, 9)), "$Integer_expected");
    reporter.reportError(type_t::createPrimitive(INT, position_t(10, 13)), "$Invalid_type");
    reporter.reportWarning(expression_t::createConstant(1, position_t(20, 21)), "$Strict_invariant");
    reporter.reportError(type_t(), "$Unknown"); // a null type has no position

    ASSERT_EQ(document.entries.size(), 4u);
    EXPECT_EQ(document.entries[0].position, position_t(4, 9));
    EXPECT_EQ(document.entries[0].message, "$Integer_expected");
    EXPECT_EQ(document.entries[1].position, position_t(10, 13));
    EXPECT_FALSE(document.entries[2].error);
    EXPECT_TRUE(document.entries[3].position.isNone());
    for (const auto& entry : document.entries) EXPECT_EQ(entry.context, "(typechecking)");
}

TEST(TypeException, DuplicateDefinitionCarriesTheName) {
    try {
        throw duplicateDefinitionError("x");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "$Duplicate_definition_of x");
        // The handler catches the base class by reference, so the cast still sees the type that
        // was thrown.
        EXPECT_NE(dynamic_cast<const TypeException*>(&e), nullptr);
    }
}

} // namespace
