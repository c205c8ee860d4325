/*
 * Checks the texts of parser messages and type errors, the behaviour of builder operations that
 * are not overridden, and the built-in declaration text. For parser messages, the translation of
 * English formats into key formats is tested apart from the composition that puts token names into
 * a buffer owned by the caller. BareBuilder serves the builder tests: its inherited defaults
 * throw, and the exception must reach the caller even through parseText.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/typeerrors.h"
#include "parser/builder.h"
#include "parser/parser.h"

namespace {

TEST(Messages, TranslationTable) {
    // The whole string has to match: a trailing blank or a capital S returns the text unchanged,
    // as does an empty one. Translated formats keep the number and order of their %s, so names
    // filled in later land in the right places.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"syntax error", "$syntax_error"},
        {"memory exhausted", "$memory_exhausted"},
        {"syntax error, unexpected %s", "$syntax_error: $unexpected %s"},
        {"syntax error: cannot back up", "$syntax_error: $cannot_back_up"},
        {"syntax error, unexpected %s, expecting %s", "$syntax_error: $unexpected %s, $expecting %s"},
        {"syntax error, unexpected %s, expecting %s or %s or %s or %s",
         "$syntax_error: $unexpected %s, $expecting %s $or %s $or %s $or %s"},
        {"syntax error ", "syntax error "},
        {"Syntax error", "Syntax error"},
        {"", ""},
    };
    for (const auto& [english, key] : cases)
        EXPECT_STREQ(ZOLT::translateParserMessage(english), key) << english;
}

TEST(Messages, ComposedWithNamesInOrder) {
    // The first name is the unexpected token and the rest are the expected ones. The count says
    // how many are used, so 5 means one unexpected and four alternatives.
    const char* names[] = {"'}'", "';'", "T_ID", "end of file", "'('"};
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "$syntax_error"},
        {1, "$syntax_error: $unexpected '}'"},
        {2, "$syntax_error: $unexpected '}', $expecting ';'"},
        {3, "$syntax_error: $unexpected '}', $expecting ';' $or T_ID"},
        {5, "$syntax_error: $unexpected '}', $expecting ';' $or T_ID $or end of file $or '('"},
    };
    for (const auto& [count, expected] : cases) {
        char buffer[128];
        size_t capacity = sizeof buffer;
        ASSERT_EQ(ZOLT::composeMessage(&capacity, buffer, names, count), 0);
        EXPECT_EQ(std::string(buffer), expected);
        // A message that fits leaves the capacity as it was. Only a buffer that is too small makes
        // composeMessage change it.
        EXPECT_EQ(capacity, sizeof buffer);
    }
}

// A message that does not fit asks for twice its size; composed again into that much, it is whole.
TEST(Messages, LongMessagesAreNeverCut) {
    // The fixed parts take 45 characters and the three names 120, so the message has 165 and needs
    // 166 with its terminator, more than the 128 bytes offered.
    std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
    const char* names[] = {a.c_str(), b.c_str(), c.c_str()};
    std::string expected = "$syntax_error: $unexpected " + a + ", $expecting " + b + " $or " + c;
    char small[128];
    size_t capacity = sizeof small;
    // The result -1 means nothing usable was written and the capacity now holds the size to
    // allocate, here 2 * 166 = 332. The caller then repeats the call with a buffer of that size.
    ASSERT_EQ(ZOLT::composeMessage(&capacity, small, names, 3), -1);
    EXPECT_EQ(capacity, 2 * (expected.size() + 1));
    std::vector<char> large(capacity);
    ASSERT_EQ(ZOLT::composeMessage(&capacity, large.data(), names, 3), 0);
    EXPECT_EQ(std::string(large.data()), expected);

    // Exactly the size needed is enough.
    size_t exact = expected.size() + 1;
    std::vector<char> fit(exact);
    EXPECT_EQ(ZOLT::composeMessage(&exact, fit.data(), names, 3), 0);
}

TEST(Messages, TypeErrorFactories) {
    using Factory = std::function<ZOLT::TypeException(const std::string&)>;
    // Wrapping the factories in std::function lets one table hold them all. The name stands at the
    // end of some messages and at the start of others, so each text is compared whole.
    const std::vector<std::pair<Factory, std::string>> cases = {
        {ZOLT::unknownIdentifierError, "$Unknown_identifier: x"},
        {ZOLT::hasNoMemberError, "$has_no_member_named x"},
        {ZOLT::notAStructureError, "x $is_not_a_structure"},
        {ZOLT::duplicateDefinitionError, "$Duplicate_definition_of x"},
        {ZOLT::invalidTypeError, "$Invalid_type x"},
        {ZOLT::noSuchProcessError, "$No_such_process: x"},
        {ZOLT::notATemplateError, "$Not_a_template: x"},
        {ZOLT::notAProcessError, "x $is_not_a_process"},
        {ZOLT::strategyNotDeclaredError, "$strategy_not_declared: x"},
        {ZOLT::unknownDynamicTemplateError, "Unknown dynamic template x"},
        {ZOLT::shadowsVariableError, "x $shadows_a_variable"},
    };
    // The exception is a temporary, so its text is copied into a string before the expression ends
    // and the pointer from what() becomes invalid.
    for (const auto& [factory, message] : cases) EXPECT_EQ(std::string(factory("x").what()), message);
    // An empty name still leaves the separator and its blank in the message.
    EXPECT_STREQ(ZOLT::unknownIdentifierError("").what(), "$Unknown_identifier: ");
    // Binding to the base class shows that callers can catch these errors as std::logic_error. The
    // const reference also keeps the temporary alive for the next line.
    const std::logic_error& base = ZOLT::notAProcessError("P");
    EXPECT_STREQ(base.what(), "P $is_not_a_process");
}

// A builder that implements only what has no default.
struct BareBuilder : ZOLT::AbstractBuilder {
    // These bodies do nothing, so positions and reported errors are dropped and whatever the tests
    // below catch was thrown by an inherited default. A new operation without a default has to be
    // added here, or the struct can no longer be instantiated.
    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    void handleError(const ZOLT::TypeException&) override {}
    void handleWarning(const ZOLT::TypeException&) override {}
    void exprMitlDiamond(int32_t, int32_t) override {}
    void exprMitlBox(int32_t, int32_t) override {}
};

TEST(Builder, DefaultsNameTheMissingOperation) {
    BareBuilder b;
    // Lambdas let operations with different parameters share one table. Both overloads of
    // procMessage and of exprMitlUntil are listed, since each has a default of its own.
    const std::vector<std::pair<std::function<void()>, const char*>> cases = {
        {[&] { b.typeInt(ZOLT::PREFIX_NONE); }, "typeInt is not supported"},
        {[&] { b.blockBegin(); }, "lscProcBegin is not supported"},
        {[&] { b.blockEnd(); }, "procEnd is not supported"},
        {[&] { b.queryBegin(); }, "queryBegin not implemented is not supported"},
        {[&] { b.declInitialieserList(2); }, "declInitialieserList is not supported"},
        {[&] { b.instancNameEnd("i", 0); }, "instancNameEnd is not supported"},
        {[&] { b.procMessage(1); }, "procMessage is not supported"},
        {[&] { b.procMessage("a", "b", 0, false); }, "procMessage is not supported"},
        {[&] { b.procCondition(); }, "procCondition is not supported"},
        {[&] { b.procLscUpdate(); }, "procLscUpdate is not supported"},
        {[&] { b.exprMitlUntil(); }, "exprMitlUntil is not supported"},
        {[&] { b.exprMitlUntil(0, 1); }, "exprMitlUntil is not supported"},
        {[&] { b.queryResultsBegin(); }, "queryResultsBegin is not supported"},
        {[&] { b.exprDynamicProcessExpr("p"); }, "exprDynamicProcessExpr is not supported"},
        {[&] { b.parse("x"); }, "parse is not supported"},
    };
    for (const auto& [call, message] : cases) {
        try {
            call();
            // This records a failure without leaving the loop, so the remaining operations are
            // still tried. An exception of another type is not caught here and fails the whole
            // test.
            ADD_FAILURE() << "no exception for " << message;
        } catch (const ZOLT::NotSupportedException& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // The operations with a working default.
    EXPECT_FALSE(b.isType("int"));
    EXPECT_NO_THROW(b.done());
    EXPECT_NO_THROW(b.handleExpect("x"));
    EXPECT_TRUE(b.lscTemplateNames.empty());
}

// The scanner hands every identifier to the grammar as T_ID; the first int declaration needs typeInt.
TEST(Builder, BareBuilderAndTheGrammar) {
    BareBuilder b;
    // An empty text is valid as declarations and calls no operation that throws, so even this
    // builder gets through it with result 0.
    EXPECT_EQ(parseText("", &b, true, PART_DECLARATIONS, ""), 0);
    try {
        // The identifier a is reduced before the rest of the sum, so exprId is the first operation
        // to throw, ahead of those for 1 and for the addition.
        parseText("a + 1", &b, true, PART_EXPRESSION, "");
        ADD_FAILURE() << "no exception";
    } catch (const ZOLT::NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "exprId is not supported");
    }
}

TEST(Builtins, DeclarationText) {
    std::string text = builtinDeclarations();
    // The size and the line count together guard the whole text, so an intended change to the
    // declarations must update both numbers.
    EXPECT_EQ(text.size(), 1883u);
    size_t lines = 0;
    // The comparison yields 0 or 1, so the sum is the number of line ends.
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 30u);
    // The searched pieces include their exact spacing and digits, so reformatting a constant fails
    // the test even if its value stays the same.
    EXPECT_NE(text.find("INT32_MIN  = -2147483648;\n"), std::string::npos);
    EXPECT_NE(text.find("typedef int[0,UINT16_MAX]"), std::string::npos);
    EXPECT_NE(text.find("M_SQRT1_2  =  0.70710678118654757273731092936941422522068023681640625;\n"),
              std::string::npos);
}

} // namespace
