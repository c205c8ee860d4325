/*
 * Feeds texts to the parser with a builder that writes down the calls it gets, then compares the
 * joined list with the expected one, so the grammar is checked without a document or types.
 * Operands are delivered before the operator that takes them, which makes a list readable as
 * postfix notation. The builder also keeps errors and line positions, used by the tests of
 * recovery and of reported ranges. One test works below parseText, setting the shared scanner
 * state itself to see the raw result of runParser.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parser/grammar.h"
#include "parser/scanner.h"
#include "tests/parser/recording_builder.h"

using kavrel::test::RecordingBuilder;

namespace {

struct CallCase {
    const char* text;
    const char* calls;
};

// A fresh builder per case keeps calls and errors from leaking into the next one. The last check
// reads errors[0] only when it has failed, so an empty list is not indexed.
void expectCalls(const std::vector<CallCase>& cases, syntax_part_t part, bool newSyntax = true) {
    for (const CallCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText(c.text, &builder, newSyntax, part, ""), 0) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        EXPECT_TRUE(builder.errors.empty()) << c.text << ": " << builder.errors[0].message;
    }
}

// Operator levels and associativity decide the order in which operators reach the builder.
TEST(Grammar, PrecedenceAndAssociativity) {
    // To read a case, give each operator the operands just before it. In the first, one POW comes
    // before the last 2 is read, so ** groups to the left: (3 ** 2) ** 2. A leading minus binds
    // tighter, giving (-a) ** b. Assignments group to the right. For imply, NOT arrives once the
    // left side is complete, before the right side is read. A sum without parentheses closes
    // before ".x" but after "p++", so "p.x + 1" needs parentheses to be the body.
    expectCalls(
        {
            {"1 + 2 * 3 ** 2 ** 2", "nat(1) nat(2) nat(3) nat(2) POW nat(2) POW MULT PLUS"},
            {"-a ** b", "id(a) unary(MINUS) id(b) POW"},
            {"a <? b + c", "id(a) id(b) id(c) PLUS MIN"},
            {"a < b <? c", "id(a) id(b) id(c) MIN LT"},
            {"a << b <? c", "id(a) id(b) BIT_LSHIFT id(c) MIN"},
            {"a == b & c", "id(a) id(b) EQ id(c) BIT_AND"},
            {"a | b ^ c & d", "id(a) id(b) id(c) id(d) BIT_AND BIT_XOR BIT_OR"},
            {"a || b imply c", "id(a) id(b) OR unary(NOT) id(c) OR"},
            {"a imply b imply c", "id(a) unary(NOT) id(b) OR unary(NOT) id(c) OR"},
            {"a or b and c xor d", "id(a) id(b) id(c) AND OR id(d) XOR"},
            {"a = b ? c : d", "id(a) id(b) id(c) id(d) inlineIf assign(ASSIGN)"},
            {"a ? b : c = d", "id(a) id(b) id(c) id(d) assign(ASSIGN) inlineIf"},
            {"x = y = 0", "id(x) id(y) nat(0) assign(ASSIGN) assign(ASSIGN)"},
            {"a || b ? c : d", "id(a) id(b) OR id(c) id(d) inlineIf"},
            {"x += 1 >>= 2", "id(x) nat(1) nat(2) assign(ASS_RSHIFT) assign(ASS_PLUS)"},
            {"-a[i]", "id(a) id(i) array unary(MINUS)"},
            {"!f(x)", "id(f) callBegin id(x) callEnd(1) unary(NOT)"},
            {"-x'", "id(x) unary(RATE) unary(MINUS)"},
            {"-a++", "id(a) postInc unary(MINUS)"},
            {"++a[i]", "id(a) preInc id(i) array"},
            {"--s.x", "id(s) preDec dot(x)"},
            {"++a++", "id(a) postInc preInc"},
            {"not a && +b", "id(a) unary(NOT) id(b) unary(PLUS) AND"},
            {"sum (p : P) p.x + 1", "id(P) sum(p:P) id(p) sumEnd(p) dot(x) nat(1) PLUS"},
            {"sum (p : P) (p.x + 1)", "id(P) sum(p:P) id(p) dot(x) nat(1) PLUS sumEnd(p)"},
            {"sum (p : P) p++", "id(P) sum(p:P) id(p) postInc sumEnd(p)"},
        },
        PART_EXPRESSION);
}

TEST(Grammar, ExpressionForms) {
    // The type name of a quantifier arrives first: id(P) comes before forall(p:P), and forallEnd
    // follows the body. "-5" makes two calls, while -2147483648 is one number, because its
    // positive counterpart does not fit in int32_t. Parentheses make no call of their own.
    expectCalls(
        {
            {"f()", "id(f) callBegin callEnd(0)"},
            {"f(a, b)", "id(f) callBegin id(a) id(b) callEnd(2)"},
            {"f(a)(b)", "id(f) callBegin id(a) callEnd(1) callBegin id(b) callEnd(1)"},
            {"a imply b", "id(a) unary(NOT) id(b) OR"},
            {"-2147483648", "nat(-2147483648)"},
            {"x + -2147483648", "id(x) nat(-2147483648) PLUS"},
            {"-5", "nat(5) unary(MINUS)"},
            {"x'", "id(x) unary(RATE)"},
            {"p.location", "id(p) location"},
            {"p.x.y", "id(p) dot(x) dot(y)"},
            {"(a U[0,5] b)", "id(a) id(b) until[0,5]"},
            {"(a R[1,2] b)", "id(a) id(b) release[1,2]"},
            {"(<>[2,3] e)", "id(e) diamond[2,3]"},
            {"([][0,1] e)", "id(e) box[0,1]"},
            {"((a))", "id(a)"},
            {"true && false", "true false AND"},
            {"1.5", "double(1.500000)"},
            {"\"hi\"", "string(\"hi\")"},
            {"a > b ? 1 : 2", "id(a) id(b) GT nat(1) nat(2) inlineIf"},
            {"abs(x) + isunordered(y)", "id(x) fn1(ABS_F) id(y) fn1(ISUNORDERED_F) PLUS"},
            {"atan2(a, b)", "id(a) id(b) fn2(ATAN2_F)"},
            {"fma(a, b, c) * random_tri(a, b, c)",
             "id(a) id(b) id(c) fn3(FMA_F) id(a) id(b) id(c) fn3(RANDOM_TRI_F) MULT"},
            {"A + E + U + R + W", "id(A) id(E) PLUS id(U) PLUS id(R) PLUS id(W) PLUS"},
            {"spawn P(1, 2)", "id(P) nat(1) nat(2) spawn(2)"},
            {"exit()", "exit"},
            {"forall (p : P) (p.x)", "id(P) forall(p:P) id(p) dot(x) forallEnd(p)"},
            {"exists (p : P) (p.x)", "id(P) exists(p:P) id(p) dot(x) existsEnd(p)"},
            {"nexttoward", "id(nexttoward)"},
        },
        PART_EXPRESSION);
    // numOf and foreach are query keywords: in a model text they are plain names.
    expectCalls({{"numOf(P)", "id(numOf) callBegin id(P) callEnd(1)"}}, PART_EXPRESSION);
}

// The closing call of each syntax part with an expression body.
TEST(Grammar, PartsEndingInACall) {
    struct PartCase {
        syntax_part_t part;
        bool newSyntax;
        const char* text;
        const char* calls;
    };
    // Both "=" in the new syntax and ":=" in the old one arrive as ASSIGN. Lists fold to the left,
    // one comma call per added item. The invariant and expression list parts make no closing call
    // and just leave their expression.
    const std::vector<PartCase> cases = {
        {PART_GUARD, true, "x < 1", "id(x) nat(1) LT procGuard"},
        {PART_ASSIGN, true, "x = 1, y", "id(x) nat(1) assign(ASSIGN) id(y) comma procUpdate"},
        {PART_ASSIGN, false, "x := 1", "id(x) nat(1) assign(ASSIGN) procUpdate"},
        {PART_PROBABILITY, false, "2", "nat(2) procProb"},
        {PART_UPDATE, true, "a, b, c", "id(a) id(b) comma id(c) comma procLscUpdate"},
        {PART_CONDITION, true, "a", "id(a) procCondition"},
        {PART_INVARIANT, true, "x <= 3", "id(x) nat(3) LE"},
        {PART_EXPRESSION_LIST, false, "a, b", "id(a) id(b) comma"},
    };
    for (const PartCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText(c.text, &builder, c.newSyntax, c.part, ""), 0) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        EXPECT_TRUE(builder.errors.empty()) << c.text;
    }
}

// A text of only the start token: accepted where the body may be empty.
TEST(Grammar, EmptyTexts) {
    const std::vector<std::pair<syntax_part_t, int>> newSyntax = {
        {PART_DECLARATIONS, 0},     {PART_LOCAL_DECLARATIONS, 0},
        {PART_INSTANTIATION, 0},    {PART_PROPERTY, 0},
        {PART_EXPRESSION, -1},      {PART_GUARD, -1},
        {PART_INVARIANT, -1},       {PART_MODEL, -1},
        {PART_PARAMETERS, -1},      {PART_SELECT, -1},
        {PART_EXPRESSION_LIST, -1},
    };
    for (const auto& [part, expected] : newSyntax) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText("", &builder, true, part, ""), expected) << part;
        EXPECT_EQ(builder.errors.size(), expected == 0 ? 0u : 1u) << part;
        ASSERT_EQ(builder.lines.size(), 1u);
        EXPECT_EQ(builder.lines[0].line, 1u);
        EXPECT_EQ(builder.lines[0].offset, 0u);
    }
    for (syntax_part_t part : {PART_DECLARATIONS, PART_LOCAL_DECLARATIONS, PART_INSTANTIATION}) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText("", &builder, false, part, ""), 0) << part;
    }
    // The property entry points scan with the query syntax.
    RecordingBuilder builder;
    EXPECT_EQ(parsePropertyBuffer("", &builder, "/q"), 0);
    ASSERT_EQ(builder.lines.size(), 1u);
    EXPECT_EQ(builder.lines[0].path, "/q");
}

TEST(Grammar, PartOutsideTheTableDeliversNoStartToken) {
    RecordingBuilder builder;
    // 21 lies past the last syntax part, so no start token precedes the text and the identifier a
    // is the first token the grammar meets. It is rejected before any builder operation runs.
    EXPECT_EQ(parseText("a", &builder, true, syntax_part_t(21), ""), -1);
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].message, "$syntax_error: $unexpected T_ID");
    EXPECT_TRUE(builder.calls.empty());
}

// Expected-token lists depend on the whole grammar; a message is compared up to the length given here.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The result is 0 when the parser recovered and -1 when it gave up. The errors must match in
// number, but each entry is just a prefix of its message.
struct ErrorCase {
    const char* text;
    int result;
    const char* calls;
    std::vector<std::string> errors;
};

TEST(Grammar, SyntaxErrorsAndRecovery) {
    // Recovery works inside parentheses and brackets: "(+) * 2" gets false in place of the faulty
    // contents and returns 0. Calls already made are not taken back: in "f(1 +)" nat(1) stays in
    // the list although callEnd reports 0 arguments. An overflowing number gives two messages, the
    // scanner's own and the syntax error about T_ERROR. 2147483648 needs a unary minus directly
    // before it, so "x - 2147483648" fails, the minus there being binary.
    const std::vector<ErrorCase> cases = {
        {"(a U[0,5", -1, "id(a)", {"$syntax_error: $unexpected end of file, $expecting ']'"}},
        {"a +", -1, "id(a)", {"$syntax_error: $unexpected end of file"}},
        {"spawn P + 1", -1, "id(P)", {"$syntax_error: $unexpected T_PLUS, $expecting '('"}},
        {"a[*] + 1", 0, "id(a) false nat(1) PLUS", {"$syntax_error: $unexpected T_MULT"}},
        {"f(1 +) + 2",
         0,
         "id(f) callBegin nat(1) callEnd(0) nat(2) PLUS",
         {"$syntax_error: $unexpected ')'"}},
        {"(+) * 2", 0, "false nat(2) MULT", {"$syntax_error: $unexpected ')'"}},
        {"1 + 99999999999", -1, "nat(1)", {"$Overflow", "$syntax_error: $unexpected T_ERROR"}},
        {"1 =< 2", -1, "nat(1)", {"$Unknown_symbol", "$syntax_error: $unexpected T_ERROR"}},
        {"(2147483648)", 0, "false", {"$syntax_error: $unexpected T_POS_NEG_MAX"}},
        {"x - 2147483648", -1, "id(x)", {"$syntax_error: $unexpected T_POS_NEG_MAX"}},
        {"a }", -1, "id(a)", {"$syntax_error: $unexpected '}'"}},
        {"a \\ b", -1, "id(a)", {"$syntax_error: $unexpected invalid token"}},
    };
    for (const ErrorCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText(c.text, &builder, true, PART_EXPRESSION, ""), c.result) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        ASSERT_EQ(builder.errors.size(), c.errors.size()) << c.text;
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_TRUE(startsWith(builder.errors[i].message, c.errors[i]))
                << c.text << ": " << builder.errors[i].message;
        }
    }
    // The one-expected form and the bare form, pinned whole.
    RecordingBuilder one, bare;
    // After the 5 a single token fits, so the message names it; after "+" many would, and the
    // message lists none.
    parseText("(a U[0,5", &one, true, PART_EXPRESSION, "");
    parseText("a +", &bare, true, PART_EXPRESSION, "");
    EXPECT_EQ(one.errors.at(0).message, "$syntax_error: $unexpected end of file, $expecting ']'");
    EXPECT_EQ(bare.errors.at(0).message, "$syntax_error: $unexpected end of file");
}

// The error is reported at the lookahead's range: the star of "a[*]", the last lexeme at end of input.
TEST(Grammar, SyntaxErrorPositions) {
    struct PositionCase {
        const char* text;
        uint32_t start, end; // relative to the text's first position
    };
    // In "(a U[0,5" the last lexeme, 5, sits at offset 7, so the error at end of input covers 7 to
    // 8. White space and comments count as lexemes: the newline of "a +\n" gives 3 to 4, and a
    // line comment is a single one, 4 to 8.
    const std::vector<PositionCase> cases = {
        {"a[*]", 2, 3},         {"(a U[0,5", 7, 8},
        {"a + /* c */", 9, 11}, // each character of a comment is a lexeme; "*/" is the last
        {"a +\n", 3, 4},        {"a + // x", 4, 8},
    };
    for (const PositionCase& c : cases) {
        RecordingBuilder builder;
        parseText(c.text, &builder, true, PART_EXPRESSION, "");
        ASSERT_FALSE(builder.errors.empty()) << c.text;
        // Recorded positions need not begin at zero, so offsets are measured from the position of
        // the first line.
        uint32_t base = builder.lines[0].position;
        EXPECT_EQ(builder.errors[0].start - base, c.start) << c.text;
        EXPECT_EQ(builder.errors[0].end - base, c.end) << c.text;
    }
}

// 200 stack entries are never available: the parse ends with "$memory_exhausted" and result 2.
TEST(Grammar, StackLimit) {
    // Sets builder, syntax and start token in the shared scanner state before the text is opened
    // and parsed. The builder pointer is cleared afterwards because the state outlives the test's
    // local builder. Returning the raw result lets memory exhaustion, 2, be told from a syntax
    // error.
    auto runExpression = [](const std::string& text, RecordingBuilder& builder) {
        ZOLT::scannerState.builder = &builder;
        ZOLT::scannerState.syntax = SYNTAX_NEW;
        ZOLT::scannerState.startToken = T_EXPRESSION;
        ZOLT::scannerOpenText(text.data(), text.size());
        int result = ZOLT::runParser();
        ZOLT::scannerClose();
        ZOLT::scannerState.builder = nullptr;
        return result;
    };
    RecordingBuilder deep;
    EXPECT_EQ(runExpression(std::string(200, '(') + "a" + std::string(200, ')'), deep), 2);
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_EQ(deep.errors[0].message, "$memory_exhausted");

    // Initial state, start token, n parentheses, the operand and one closing parenthesis: 195 use 199
    // entries, the most a parse may use; 196 need the 200th.
    RecordingBuilder fits;
    // 1 + 1 + 195 + 1 + 1 = 199. The closing side adds a single entry because each pair is reduced
    // before the next closing parenthesis is pushed.
    EXPECT_EQ(runExpression(std::string(195, '(') + "a" + std::string(195, ')'), fits), 0);
    EXPECT_TRUE(fits.errors.empty());
    RecordingBuilder tooDeep;
    EXPECT_EQ(runExpression(std::string(196, '(') + "a" + std::string(196, ')'), tooDeep), 2);

    RecordingBuilder viaEntryPoint;
    // The entry point folds result 2 into -1, so its callers cannot tell this limit from a syntax
    // error by the result alone.
    EXPECT_EQ(parseText(std::string(200, '(').c_str(), &viaEntryPoint, true, PART_EXPRESSION, ""), -1);
}

// Token texts outlive the tokens that carried them until the parse ends: names far more and longer than
// one block of texts reach the builder intact, each in its place.
TEST(Grammar, EveryNameOfALongTextReachesTheBuilderIntact) {
    struct Case {
        const char* what;
        size_t names;
        size_t length;
    };
    for (const Case& c : std::vector<Case>{{"many short names", 3000, 24},
                                           {"names of the longest length", 12, ZOLT::MAX_TOKEN_TEXT},
                                           {"one name", 1, 1}}) {
        std::vector<std::string> names;
        std::string text;
        for (size_t k = 0; k < c.names; ++k) {
            std::string name = "n" + std::to_string(k);
            // The min keeps the unsigned subtraction from wrapping when the name is already longer
            // than wanted. With length 1, "n0" gets no padding and substr cuts it to "n"; with
            // length 24, "n0" gets 22 times "a".
            name += std::string(c.length - std::min(c.length, name.size()), char('a' + k % 26));
            names.push_back(name.substr(0, c.length));
            // Joining with + keeps the parser stack flat: PLUS groups to the left, so each sum is
            // reduced before the next name. Nested, 3000 names would exceed the stack limit.
            text += (k == 0 ? "" : " + ") + names.back();
        }
        RecordingBuilder builder;
        ASSERT_EQ(parseText(text.c_str(), &builder, true, PART_EXPRESSION, ""), 0) << c.what;
        std::vector<std::string> seen;
        // rfind with position 0 tests just the start of the call. "id(n0)" has 6 characters;
        // skipping "id(" and the final ")" leaves 6 - 4 = 2, which is "n0".
        for (const std::string& call : builder.calls)
            if (call.rfind("id(", 0) == 0) seen.push_back(call.substr(3, call.size() - 4));
        EXPECT_EQ(seen, names) << c.what;
        EXPECT_TRUE(builder.errors.empty()) << c.what;
    }
}

// A type error of one operation is recorded at that operation's range and the parse goes on.
TEST(Grammar, TypeErrorsAreRecordedAndParsingContinues) {
    struct UnknownNames : RecordingBuilder {
        void exprId(const char* name) override {
            RecordingBuilder::exprId(name);
            if (std::string(name) == "bad")
                throw ZOLT::TypeException(std::string("$Unknown_identifier: ") + name);
        }
    };
    UnknownNames builder;
    EXPECT_EQ(parseText("x < 1 && bad", &builder, true, PART_GUARD, ""), 0);
    // AND and procGuard still run after the failure, so a real builder that throws from exprId
    // must leave an operand behind for AND to take.
    EXPECT_EQ(builder.joined(), "id(x) nat(1) LT id(bad) AND procGuard");
    ASSERT_EQ(builder.errors.size(), 1u);
    EXPECT_EQ(builder.errors[0].message, "$Unknown_identifier: bad");
    uint32_t base = builder.lines[0].position;
    EXPECT_EQ(builder.errors[0].start - base, 9u);
    EXPECT_EQ(builder.errors[0].end - base, 12u);
}

// Any other exception leaves the entry point at once; the next parse starts clean.
TEST(Grammar, OtherExceptionsEndTheParse) {
    struct NoIntegers : RecordingBuilder {
        // The base version throws NotSupportedException naming the operation. Unlike a
        // TypeException, it is not turned into a recorded message.
        void exprNar(int32_t value) override { AbstractBuilder::exprNar(value); }
    };
    NoIntegers builder;
    try {
        parseText("a + 1 + b", &builder, true, PART_EXPRESSION, "");
        FAIL() << "no exception";
    } catch (const ZOLT::NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "exprNar is not supported");
    }
    // The throw comes at the 1, before PLUS, so nothing after id(a) is recorded.
    EXPECT_EQ(builder.joined(), "id(a)");

    struct ThrowsOnExpect : RecordingBuilder {
        // Called while a comment is being scanned, so here the exception starts in the scanner
        // rather than in an expression operation.
        void handleExpect(const char*) override { throw std::runtime_error("stop"); }
    };
    ThrowsOnExpect inComment;
    EXPECT_THROW(parseText("a /* EXPECT:x */", &inComment, true, PART_EXPRESSION, ""), std::runtime_error);

    // The scanner state is shared between parses, so text or tokens left behind by either aborted
    // parse would show up here as extra calls or errors.
    RecordingBuilder next;
    EXPECT_EQ(parseText("c + d", &next, true, PART_EXPRESSION, ""), 0);
    EXPECT_EQ(next.joined(), "id(c) id(d) PLUS");
    EXPECT_TRUE(next.errors.empty());
}

} // namespace
