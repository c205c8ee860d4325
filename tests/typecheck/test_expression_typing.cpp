// Typing of arithmetic, built-in functions, rates, connectives, comparisons and quantifiers.

#include "tests/typecheck/model_fixture.h"

namespace kavrel::test {
namespace {

struct Expected {
    std::string message;
    std::string at; // substring of the expression text where the report lands
};

struct TypingCase {
    std::string text;
    kind_t result;                // the kind of the type given to the expression; UNKNOWN: ill-typed
    std::vector<Expected> errors; // in order of reporting
};

void runTypingCases(const std::vector<TypingCase>& cases) {
    for (const TypingCase& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        ModelFixture model;
        model.declareCommon();
        expression_t expr = model.parse(testCase.text);
        const type_t built = expr.getType();
        const bool typed = model.checker().checkExpression(expr);
        EXPECT_EQ(typed, testCase.result != UNKNOWN);
        ASSERT_EQ(model.errors().size(), testCase.errors.size()) << ::testing::PrintToString(model.errors());
        for (size_t k = 0; k < testCase.errors.size(); ++k) {
            const ZOLT::error_t& error = model.doc.errors[k];
            EXPECT_EQ(error.message, testCase.errors[k].message);
            EXPECT_EQ(error.context, "(typechecking)");
            const uint32_t start = ModelFixture::offsetOf(testCase.text, testCase.errors[k].at);
            EXPECT_EQ(error.position, position_t(start, start + testCase.errors[k].at.size()))
                << "report of " << error.message << " at the wrong place";
        }
        if (typed) {
            EXPECT_EQ(expr.getType().getKind(), testCase.result) << expr.getType().str();
        } else {
            EXPECT_EQ(expr.getType(), built) << "a failed expression keeps the type it was built with";
        }
        EXPECT_TRUE(model.warnings().empty());
    }
}

TEST(ExpressionTyping, Arithmetic) {
    runTypingCases({
        {"x + 1", CLOCK, {}},
        {"1 + x", CLOCK, {}},
        {"1 - x", DOUBLE, {}}, // no integer - clock rule
        {"x - 1", CLOCK, {}},
        {"x - y", DIFF, {}},
        {"(x - y) + 1", DIFF, {}},
        {"1 - (x - y)", DIFF, {}},
        {"x * 2", DOUBLE, {}},
        {"-x", DOUBLE, {}},
        {"-i", INT, {}},
        {"true + 1", INT, {}},
        {"i % 2", INT, {}},
        {"d / 2", DOUBLE, {}},
        {"2.5 % 2", UNKNOWN, {{"$Type_error", "2.5 % 2"}}},
        {"c + c", UNKNOWN, {{"$Type_error", "c + c"}}},
        {"-c", UNKNOWN, {{"$Type_error", "-c"}}},
        {"x'", RATE, {}},
        {"cost'", RATE, {}},
        {"i'", UNKNOWN, {{"$Type_error", "i'"}}},
    });
}

TEST(ExpressionTyping, BuiltinFunctionsReportAtTheFirstFailingOperand) {
    runTypingCases({
        {"abs(i)", INT, {}},
        {"abs(2.5)", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        {"fpclassify(i)", INT, {}},
        {"fpclassify(d)", UNKNOWN, {{"$Integer_expected", "d"}}},
        {"sqrt(i)", DOUBLE, {}},
        {"sqrt(c)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"fmod(d, x)", DOUBLE, {}},
        {"fmod(x, c)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"ldexp(1.5, 2.5)", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        {"ldexp(c, 2)", UNKNOWN, {{"$Number_expected", "c"}}},
        {"fma(1, 2, 3)", DOUBLE, {}},
        // The last operand is examined first, and the others not at all after it failed.
        {"fma(c, 2, u)", UNKNOWN, {{"$Number_expected", "u"}}},
        {"random(3)", DOUBLE, {}},
    });
}

TEST(ExpressionTyping, ConnectivesAndComparisons) {
    runTypingCases({
        {"x < 5", INVARIANT, {}},
        {"x <= 5", INVARIANT, {}},
        {"5 < x", INVARIANT, {}},
        {"x > 5", INVARIANT, {}},
        {"x >= 5", INVARIANT, {}},
        {"x < 2.5", INVARIANT, {}},
        {"x > 2.5", GUARD, {}}, // doubles bound clocks only from above
        {"2.5 < x", INVARIANT, {}},
        {"2.5 > x", GUARD, {}},
        {"x < y", INVARIANT, {}},
        {"x - y < 3", INVARIANT, {}},
        {"x < d", INVARIANT, {}},
        {"x == 5", GUARD, {}},
        {"x == y", GUARD, {}},
        {"x != 5", CONSTRAINT, {}},
        {"x != y", BOOL, {}}, // two clocks are equivalent types
        {"x - y != 2", CONSTRAINT, {}},
        {"d == 1.5", BOOL, {}},
        {"i == b", BOOL, {}},
        {"c == c", BOOL, {}},
        {"d < i", BOOL, {}},
        {"x' == 2", INVARIANT_WITH_RATE, {}},
        {"2 == x'", INVARIANT_WITH_RATE, {}},
        {"x' == 2 && x < 5", INVARIANT_WITH_RATE, {}},
        {"x < 5 && x' == 2", INVARIANT_WITH_RATE, {}},
        {"x < 5 && x > 2.5", GUARD, {}},
        {"x < 5 && x != 3", CONSTRAINT, {}},
        {"i < 3 && b", BOOL, {}},
        {"i < 3 || x < 5", INVARIANT, {}},
        {"x < 5 || b", INVARIANT, {}},
        {"b || x > 2.5", GUARD, {}},
        {"b || x' == 1", INVARIANT_WITH_RATE, {}},
        {"x < 3 || x > 5", CONSTRAINT, {}},
        {"!(x < 5)", CONSTRAINT, {}},
        {"!b", BOOL, {}},
        {"!d", UNKNOWN, {{"$Type_error", "!d"}}},
        {"c < 1", UNKNOWN, {{"$Type_error", "c < 1"}}},
        {"c != 1", UNKNOWN, {{"$Type_error", "c != 1"}}},
        {"x' < 2", UNKNOWN, {{"$Type_error", "x' < 2"}}},
        {"b && c", UNKNOWN, {{"$Type_error", "b && c"}}},
    });
}

TEST(ExpressionTyping, Quantifiers) {
    runTypingCases({
        {"forall (k : int[0,3]) a[k] == 0", BOOL, {}},
        {"forall (k : int[0,3]) x < k", INVARIANT, {}},
        {"forall (k : int[0,3]) x > 2.5", GUARD, {}},
        {"forall (k : int[0,3]) x != k", CONSTRAINT, {}},
        {"exists (k : int[0,3]) a[k] == 0", BOOL, {}},
        {"exists (k : int[0,3]) x < k", CONSTRAINT, {}},
        {"sum (k : int[0,3]) a[k]", INT, {}},
        {"sum (k : int[0,3]) x", DOUBLE, {}},
        // A body of the wrong kind is reported at the body and, again, at the quantifier.
        {"forall (k : int[0,3]) x",
         UNKNOWN,
         {{"$Boolean_expected", "x"}, {"$Type_error", "forall (k : int[0,3]) x"}}},
        {"exists (k : int[0,3]) c",
         UNKNOWN,
         {{"$Boolean_expected", "c"}, {"$Type_error", "exists (k : int[0,3]) c"}}},
        {"sum (k : int[0,3]) c",
         UNKNOWN,
         {{"$Number_expected", "c"}, {"$Type_error", "sum (k : int[0,3]) c"}}},
        // Side effects are an error but do not stop the typing.
        {"forall (k : int[0,3]) (a[k] = 1) == 1",
         BOOL,
         {{"$Expression_must_be_side-effect_free", "(a[k] = 1) == 1"}}},
        // The bound may be an outer bound variable: it is known at compile time.
        {"forall (k : int[0,3]) forall (m : int[0,k]) a[m] < a[k]", BOOL, {}},
    });
}

TEST(ExpressionTyping, FailureIsReportedOnceAtTheInnermostNode) {
    runTypingCases({
        {"(2.5 % 2) + 1 < x", UNKNOWN, {{"$Type_error", "2.5 % 2"}}},
        {"abs(2.5) + 1 == i && b", UNKNOWN, {{"$Integer_expected", "2.5"}}},
        // Both operands are checked even after the first failed.
        {"(c + 1) + (u + 1)", UNKNOWN, {{"$Type_error", "c + 1"}, {"$Type_error", "u + 1"}}},
        {"!(x < c)", UNKNOWN, {{"$Type_error", "x < c"}}},
    });
}

} // namespace
} // namespace kavrel::test
