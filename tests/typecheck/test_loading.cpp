// The one-call loaders: reading, then type and feature checks only for documents read without errors.

#include "model/document.h"
#include "parser/xmlreader.h"
#include "typecheck/loading.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kavrel::test {
namespace {

using namespace ZOLT;

// The fixture model with its guard and update filled in (XML-escaped already).
std::string model(const std::string& guard, const std::string& update) {
    // The file is read anew on each call, so the replacements below never touch an already filled
    // text. A file that can't be opened leaves the text empty rather than failing here.
    std::ifstream in(std::string(KAVREL_FIXTURES_DIR) + "/typecheck/model.xml");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Only the first occurrence of each placeholder is replaced, and the guard goes in first, so a
    // guard must not contain the word UPDATE. If a placeholder is absent, find gives npos and
    // replace throws std::out_of_range, which fails the test instead of loading an unfilled model.
    text.replace(text.find("GUARD"), 5, guard);
    text.replace(text.find("UPDATE"), 6, update);
    return text;
}

// Marks the feature flags so that a test sees whether the loader stored any.
void markFlags(Document& doc) {
    // A document nobody has checked reports all three flags as true, as the textual loader test
    // shows. Starting from false makes a stored true distinguishable from that default.
    doc.setFeatureFlags({false, false, false});
}

// The two cases differ in the symbolic flag alone: comparing x with 2 keeps it true, while
// comparing d with 1.5 and assigning 0.5 to it turns it false.
TEST(LoadXmlModel, WellTypedModelGetsItsFeatureFlags) {
    struct Case {
        std::string guard;
        std::string update;
        bool symbolic;
    };
    for (const Case& c :
         std::vector<Case>{{"x &gt;= 2", "bump(), x = 0", true}, {"d &lt; 1.5", "d = 0.5", false}}) {
        SCOPED_TRACE(c.guard);
        Document doc;
        markFlags(doc);
        // The temporary string behind c_str() lives until the end of the whole expression, so the
        // buffer stays valid for the entire load.
        EXPECT_EQ(loadXmlModelBuffer(model(c.guard, c.update).c_str(), doc, true, {}), 0);
        // The streamed message is evaluated only when the expectation fails, so indexing the first
        // error does no harm on an empty list.
        EXPECT_TRUE(doc.errors.empty()) << doc.errors[0].message;
        EXPECT_EQ(doc.symbolic, c.symbolic);
        EXPECT_TRUE(doc.stochastic);
        EXPECT_TRUE(doc.concrete);
        // The walk ran: the function's write set is filled.
        ASSERT_FALSE(doc.globals.functions.empty());
        EXPECT_EQ(doc.globals.functions.front().changes.size(), 1u);
    }
}

// A return of 0 means that reading finished, not that the model is free of errors. Callers have to
// look at doc.errors as well, which here holds the one syntax error.
TEST(LoadXmlModel, ReadingErrorsPreventEveryCheck) {
    Document doc;
    markFlags(doc);
    // The update is ill-typed too, but a document with a syntax error is never type-checked.
    EXPECT_EQ(loadXmlModelBuffer(model("x &gt;", "v = 2.5").c_str(), doc, true, {}), 0);
    ASSERT_EQ(doc.errors.size(), 1u);
    // Calling rfind with position 0 can match only at the start, so a result of 0 means that the
    // message begins with the prefix, whatever detail follows it.
    EXPECT_EQ(doc.errors[0].message.rfind("$syntax_error", 0), 0u) << doc.errors[0].message;
    EXPECT_NE(doc.errors[0].context, "(typechecking)");
    // The flags are still the false values set by markFlags, so no feature check stored its
    // result.
    EXPECT_FALSE(doc.symbolic);
    EXPECT_FALSE(doc.stochastic);
}

// Path indices count from 1: label[3] is the third label of the first transition in the first
// template, the one that holds the update.
TEST(LoadXmlModel, TypeErrorsCarryTheirElementPath) {
    Document doc;
    EXPECT_EQ(loadXmlModelBuffer(model("x &gt;= 2", "v = 2.5").c_str(), doc, true, {}), 0);
    ASSERT_EQ(doc.errors.size(), 1u);
    EXPECT_EQ(doc.errors[0].message, "$Incompatible_types");
    EXPECT_EQ(doc.errors[0].context, "(typechecking)");
    EXPECT_EQ(doc.errors[0].start.path, "/nta/template[1]/transition[1]/label[3]");
}

TEST(LoadXmlModel, ReadingFailuresPropagateAndUnopenableInputsGiveMinusOne) {
    {
        // A truncated text: the document keeps what was built, and no checker ran over it.
        Document doc;
        // Cutting just before the system element leaves the root unclosed, while the templates
        // have already been read. The ill-typed update acts as a probe: had the type checker run,
        // the error list would not be empty.
        const std::string text = model("x &gt;= 2", "v = 2.5");
        EXPECT_THROW(loadXmlModelBuffer(text.substr(0, text.find("<system>")).c_str(), doc, true, {}),
                     XMLReaderError);
        EXPECT_FALSE(doc.templates.empty());
        EXPECT_TRUE(doc.errors.empty());
    }
    {
        Document doc;
        // A path that can't be opened is reported through the return value, without an exception
        // and without an entry in doc.errors.
        EXPECT_EQ(loadXmlModelFile("/nonexistent/model.xml", doc, true, {}), -1);
        EXPECT_TRUE(doc.errors.empty());
        EXPECT_TRUE(doc.templates.empty());
    }
}

// The guard on d makes the buffer loader clear the symbolic flag. Here the flag stays true for the
// same guard, which shows that these two entry points store no feature result.
TEST(LoadXmlModel, FileAndDescriptorLeaveTheFeatureFlags) {
    const std::string path = std::string(KAVREL_BINARY_DIR) + "/typecheck_loading_model.xml";
    {
        // The inner scope closes the stream, so the whole text is on disk before the loaders open
        // the path.
        std::ofstream out(path);
        out << model("d &lt; 1.5", "v = 2");
    }
    {
        Document doc;
        EXPECT_EQ(loadXmlModelFile(path.c_str(), doc, true, {}), 0);
        EXPECT_TRUE(doc.errors.empty());
        EXPECT_TRUE(doc.symbolic);
        // One recorded write shows that type checking did run, even though the feature flags were
        // left alone.
        EXPECT_EQ(doc.globals.functions.front().changes.size(), 1u);
    }
    {
        Document doc;
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(loadXmlModelFd(fd, doc, true, {}), 0);
        close(fd);
        EXPECT_TRUE(doc.errors.empty());
        EXPECT_TRUE(doc.symbolic);
    }
    std::remove(path.c_str());
}

TEST(LoadTextModel, TrueOnlyWithoutErrors) {
    struct Case {
        std::string text;
        bool result;
        std::string error;
    };
    // The last text lacks the semicolon after its declaration. Its expected message is left empty,
    // so only the false result is checked for it, not the number or wording of its errors.
    const std::vector<Case> cases = {
        {"int v;\nprocess P() { state A; init A; trans A -> A { assign v = 1; }; }\nsystem P;", true, ""},
        {"int v;\nprocess P() { state A; init A; trans A -> A { assign v = 1.5; }; }\nsystem P;", false,
         "$Incompatible_types"},
        {"int v\nsystem P;", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        EXPECT_EQ(loadTextModelBuffer(c.text.c_str(), doc, true), c.result);
        if (!c.error.empty()) {
            ASSERT_EQ(doc.errors.size(), 1u);
            EXPECT_EQ(doc.errors[0].message, c.error);
        }
        // Textual models are not feature-checked.
        EXPECT_TRUE(doc.symbolic && doc.stochastic && doc.concrete);
    }
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    fputs(cases[0].text.c_str(), stream);
    // Switching a stream from writing to reading needs a repositioning call in between. This one
    // also puts the loader at the first character.
    rewind(stream);
    Document doc;
    EXPECT_TRUE(loadTextModelFile(stream, doc, true));
    fclose(stream);
}

// The three parses share one document, and their order matters: the syntax error from the second
// stays in doc.errors and changes how the third is treated.
TEST(ParseExpression, TypedOnlyWhenTheDocumentHasNoErrors) {
    Document doc;
    ASSERT_EQ(loadXmlModelBuffer(model("x &gt;= 2", "v = 1").c_str(), doc, true, {}), 0);
    ASSERT_TRUE(doc.errors.empty());

    const expression_t sum = parseExpression("v + 1", doc, true);
    ASSERT_FALSE(sum.empty());
    EXPECT_EQ(sum.getKind(), PLUS);
    EXPECT_EQ(sum.getType().getKind(), INT);

    const expression_t broken = parseExpression("v +", doc, true);
    ASSERT_EQ(doc.errors.size(), 1u);
    EXPECT_EQ(doc.errors[0].message.rfind("$syntax_error", 0), 0u) << doc.errors[0].message;
    // With an error in the document, a later expression is built but not typed.
    const expression_t later = parseExpression("v + 1", doc, true);
    ASSERT_FALSE(later.empty());
    // The same text was typed as INT earlier, so the unknown type comes from the error already
    // stored. The count stays at one because the skipped check adds nothing.
    EXPECT_TRUE(later.getType().unknown());
    EXPECT_EQ(doc.errors.size(), 1u);
}

} // namespace
} // namespace kavrel::test

namespace kavrel::test {
namespace {

TEST(LoadTextModel, InstancesAndFreeParametersAsTheReaderBuildsThem) {
    const std::string bounded = "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar";
    const std::string sized = "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression";
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    // Of the three ways to take x as the second argument, only the non-const reference accepts it.
    // A free parameter needs a bounded range such as int[0,3], and even then it may not reach an
    // array size, as in a[k + 1].
    const std::vector<Case> cases = {
        {"int x;\nprocess P(const int k, int v) { state A; init A; }\nP1 = P(5, x);\nsystem P1;",
         {"$Incompatible_argument"}},
        {"int x;\nprocess P(const int k, int &v) { state A; init A; }\nP1 = P(5, x);\nsystem P1;", {}},
        {"int x;\nprocess P(const int k, const int &v) { state A; init A; }\nP1 = P(5, x);\nsystem P1;",
         {"$Incompatible_argument"}},
        {"process P(int k) { state A; init A; }\nsystem P;", {bounded}},
        {"process P(int[0,3] k) { state A; init A; }\nsystem P;", {}},
        {"process P(const int[0,3] k) { int a[k + 1]; state A; init A; }\nsystem P;", {sized}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        EXPECT_EQ(loadTextModelBuffer(c.text.c_str(), doc, true), c.errors.empty());
        std::vector<std::string> messages;
        for (const ZOLT::error_t& error : doc.errors) messages.push_back(error.message);
        // Whole lists are compared, so an additional or reordered message fails the case too.
        EXPECT_EQ(messages, c.errors);
    }
}

} // namespace
} // namespace kavrel::test
