/*
 * Runs short texts through scanText with a RecordingBuilder and compares two results: the returned
 * string of blank-separated tokens, and what the builder gathered on the side, such as errors and
 * expectation comments. The builder keeps adding to its lists, so every text is scanned with a
 * builder of its own. The general lexical rules sit in one table of texts under three syntax
 * values, while type names, the length limit and EXPECT comments have their own tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parser/scan_helper.h"

using kavrel::test::RecordingBuilder;
using kavrel::test::scanText;

namespace {

struct ScanCase {
    const char* text;
    uint32_t syntax;
    // A token reads KIND or KIND:value, a single character stands in quotes, and the string closes
    // with EOF. Values are shown as converted, so 0007 reads T_NAT:7 and 1.5E-3 reads
    // T_FLOATING:0.0015.
    const char* tokens;
    std::vector<std::string> errors;
};

// One table for the lexical rules: longest match, rule order between equal lengths, token values.
TEST(Scanner, TokenSequences) {
    // The integer rows walk the 32-bit border: 2147483647 is a T_NAT, 2147483648 becomes
    // T_POS_NEG_MAX because it fits only with a minus sign, and 2147483649 gives T_ERROR with an
    // overflow message.
    const std::vector<ScanCase> cases = {
        {"i-->0", SYNTAX_NEW, "T_ID:i T_LEADSTO T_NAT:0 EOF", {}},
        {"i--", SYNTAX_NEW, "T_ID:i T_DECREMENT EOF", {}},
        {"a -u-> b", SYNTAX_NEW, "T_ID:a T_UNCONTROL_ARROW T_ID:b EOF", {}},
        {"-u-", SYNTAX_NEW, "T_MINUS T_ID:u T_MINUS EOF", {}},
        {"a->b", SYNTAX_NEW, "T_ID:a T_ARROW T_ID:b EOF", {}},
        {"1.", SYNTAX_NEW, "T_NAT:1 '.' EOF", {}},
        {".5", SYNTAX_NEW, "'.' T_NAT:5 EOF", {}},
        {"1e5 1.5E-3", SYNTAX_NEW, "T_FLOATING:100000 T_FLOATING:0.0015 EOF", {}},
        {"1.e5", SYNTAX_NEW, "T_NAT:1 '.' T_ID:e5 EOF", {}},
        {"0007 000", SYNTAX_NEW, "T_NAT:7 T_NAT:0 EOF", {}},
        {"2147483647", SYNTAX_NEW, "T_NAT:2147483647 EOF", {}},
        {"2147483648 02147483648", SYNTAX_NEW, "T_POS_NEG_MAX T_POS_NEG_MAX EOF", {}},
        {"2147483649", SYNTAX_NEW, "T_ERROR EOF", {"$Overflow"}},
        {"99999999999999999999", SYNTAX_NEW, "T_ERROR EOF", {"$Overflow"}},
        {"a =< b", SYNTAX_OLD, "T_ID:a T_LEQ T_ID:b EOF", {}},
        {"a => b", SYNTAX_OLD, "T_ID:a T_GEQ T_ID:b EOF", {}},
        {"a =< b", SYNTAX_NEW, "T_ID:a T_ERROR T_ID:b EOF", {"$Unknown_symbol"}},
        {"a => b", SYNTAX_PROPERTY, "T_ID:a T_ERROR T_ID:b EOF", {"$Unknown_symbol"}},
        {"A[i]", SYNTAX_NEW, "'A' '[' T_ID:i ']' EOF", {}},
        {"A Ab E U R W M", SYNTAX_NEW, "'A' T_ID:Ab 'E' 'U' 'R' 'W' T_ID:M EOF", {}},
        {"A[] A<> E<> E[] A[]+ E<>*", SYNTAX_PROPERTY, "T_AG T_AF T_EF T_EG T_AG_PLUS T_EF_MULT EOF", {}},
        {"[] <> #", SYNTAX_PROPERTY, "T_BOX T_DIAMOND T_HASH EOF", {}},
        {"location locations", SYNTAX_OLD, "T_LOCATION T_ID:locations EOF", {}},
        {"location", SYNTAX_PROPERTY, "T_LOCATION EOF", {}},
        {"x := 1 <<= |= = == !=",
         SYNTAX_NEW,
         "T_ID:x T_ASSIGNMENT T_NAT:1 T_ASSLSHIFT T_ASSOR T_ASSIGNMENT T_EQ T_NEQ EOF",
         {}},
        {"a<?b>?c**d*e|f||g&&h&i^j",
         SYNTAX_NEW,
         "T_ID:a T_MIN T_ID:b T_MAX T_ID:c T_POWOP T_ID:d T_MULT T_ID:e T_OR T_ID:f T_BOOL_OR T_ID:g "
         "T_BOOL_AND T_ID:h '&' T_ID:i T_XOR T_ID:j EOF",
         {}},
        {"p /\\ q \\/ r", SYNTAX_PROPERTY, "T_ID:p T_MITL_AND T_ID:q T_MITL_OR T_ID:r EOF", {}},
        {"x' ! ?", SYNTAX_NEW, "T_ID:x ''' T_EXCLAM '?' EOF", {}},
        {"a$b#c _x $", SYNTAX_NEW, "T_ID:a$b#c T_ID:_x T_ERROR EOF", {"$Unknown_symbol"}},
        {"\\ \"", SYNTAX_NEW, "'\\' '\"' EOF", {}},
        {"\"\"", SYNTAX_NEW, "'\"' '\"' EOF", {}},
        {"\"ab\ncd\" x", SYNTAX_NEW, "T_CHARARR:\"ab\ncd\" T_ID:x EOF", {}},
        {"a\rb", SYNTAX_NEW, "T_ID:a T_ERROR T_ID:b EOF", {"$Unknown_symbol"}},
        {"a\r\n\r\nb", SYNTAX_PROPERTY, "T_ID:a '\\n' T_ID:b EOF", {}},
        {"a\n\n\nb\n", SYNTAX_PROPERTY, "T_ID:a '\\n' T_ID:b '\\n' EOF", {}},
        {"a\n\nb", SYNTAX_NEW, "T_ID:a T_ID:b EOF", {}},
        {"a /* x\ny */ b // c\nd", SYNTAX_PROPERTY, "T_ID:a T_ID:b '\\n' T_ID:d EOF", {}},
        {"a \\  \nb", SYNTAX_PROPERTY, "T_ID:a T_ID:b EOF", {}},
        {"a /* /* */ b", SYNTAX_NEW, "T_ID:a T_ID:b EOF", {}},
        {"a /* open", SYNTAX_NEW, "T_ID:a EOF", {"$Comment_not_closed"}},
        {"\x80\x01", SYNTAX_NEW, "T_ERROR T_ERROR EOF", {"$Unknown_symbol", "$Unknown_symbol"}},
    };
    for (const ScanCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(scanText(c.text, c.syntax, builder), c.tokens) << c.text;
        std::vector<std::string> errors;
        for (const auto& e : builder.errors) errors.push_back(e.message);
        EXPECT_EQ(errors, c.errors) << c.text;
    }
}

TEST(Scanner, IdentifiersAreAskedWhetherTheyNameTypes) {
    RecordingBuilder builder;
    // The lookup takes the whole lexeme: T is registered and turns into T_TYPENAME, while T1
    // merely starts with it and stays T_ID.
    builder.typeNames = {"T"};
    EXPECT_EQ(scanText("T x T1", SYNTAX_NEW, builder), "T_TYPENAME:T T_ID:x T_ID:T1 EOF");
}

TEST(Scanner, LongLexemesAreCutTo4000Characters) {
    RecordingBuilder builder;
    std::string name(4001, 'a');
    std::string text = name + " \"" + std::string(4005, 'b') + "\"";
    std::string tokens = scanText(text.c_str(), SYNTAX_NEW, builder);
    std::string cutName(4000, 'a');
    // The opening quote counts towards the limit: 1 quote and 3999 of the 4005 b's make 4000
    // characters, and the closing quote is lost. Only the identifier is reported, so one error is
    // expected for two cuts.
    std::string cutString = "\"" + std::string(3999, 'b');
    EXPECT_EQ(tokens, "T_ID:" + cutName + " T_CHARARR:" + cutString + " EOF");
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].message, "$Identifier_is_too_long._Limit_length_is_4000.");

    // At exactly 4000 characters nothing is cut or reported, which fixes the limit as inclusive.
    RecordingBuilder exact;
    std::string limit(4000, 'c');
    EXPECT_EQ(scanText(limit.c_str(), SYNTAX_NEW, exact), "T_ID:" + limit + " EOF");
    EXPECT_TRUE(exact.errors.empty());
}

TEST(Scanner, ExpectationComments) {
    RecordingBuilder builder;
    EXPECT_EQ(scanText("/* EXPECT:abc*/ x */ y /*EXPECT: z*/", SYNTAX_NEW, builder), "T_ID:y EOF");
    EXPECT_EQ(builder.expectations, (std::vector<std::string>{"abc*/", ""}));
}

} // namespace
