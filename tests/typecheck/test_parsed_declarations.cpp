// Declarations read by the parser's builders and then checked: the type shapes the builders make.

#include "parser/parser.h"
#include "tests/parser/global_builder.h"
#include "tests/typecheck/model_fixture.h"

#include <fstream>
#include <sstream>

namespace kavrel::test {
namespace {

// Works in two phases on one document: the builder fills it from the fixture, then the checker
// visits it. The error list must be empty in between, or the reports compared below would mix
// parse errors with type errors.
TEST(ParsedDeclarations, ReportsByLine) {
    Document doc;
    {
        // The block ends the builder's life before checking starts, while the document outside it
        // keeps what was built.
        GlobalBuilder builder(doc);
        ASSERT_EQ(parseText(readFixture("declarations.txt").c_str(), &builder, true, PART_DECLARATIONS,
                            "declarations"),
                  0);
    }
    // Lists every parse error with its line before the assertion below ends the test, since that
    // assertion alone would not say what went wrong.
    for (const ZOLT::error_t& error : doc.errors) ADD_FAILURE() << error.startLine() << ": " << error.message;
    ASSERT_TRUE(doc.errors.empty());

    TypeChecker checker(doc);
    doc.accept(checker);
    std::vector<std::pair<uint32_t, std::string>> reports;
    for (const ZOLT::error_t& error : doc.errors) reports.emplace_back(error.startLine(), error.message);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {4, "$Prefix_const_not_allowed_for_clocks"},
        {1, "$This_type_cannot_be_declared_const_or_meta"}, // the clock of the type name
        {5, "$Must_be_computable_at_compile_time"},
        {6, "$Must_be_computable_at_compile_time"},
        {8, "$Multiple_initialisers_for_field"},
        {8, "$Incomplete_initialiser"},
        {9, "$Prefix_urgent_only_allowed_for_locations_and_channels"},
        {12, "$Prefix_meta_not_allowed_for_clocks"},
        {1, "$This_type_cannot_be_declared_const_or_meta"},
        {15, "$Invalid_initialiser"},
    };
    EXPECT_EQ(reports, expected);
    EXPECT_TRUE(doc.warnings.empty());

    // A plain int as the builder declares it.
    symbol_t n;
    ASSERT_TRUE(doc.globals.frame.resolve("n", n));
    // A plain int carries the default range; a bare INT without a range would fail this predicate.
    EXPECT_TRUE(isDefaultInt(n.getType()));

    // The named initialiser is rebuilt in field order.
    symbol_t s;
    ASSERT_TRUE(doc.globals.frame.resolve("s", s));
    const expression_t& init = static_cast<variable_t*>(s.getData())->expr;
    // The kind is asserted before the children are indexed, as only an initialiser list is known
    // to have one for each field.
    ASSERT_EQ(init.getKind(), LIST);
    EXPECT_EQ(init[0].getValue(), 1);
    EXPECT_EQ(init[1].getValue(), 2);
}

// The typing table's main rows over expressions as the parser builds them.
TEST(ParsedExpressions, TypesAndReports) {
    struct Case {
        std::string text;
        kind_t result;                     // UNKNOWN: ill-typed
        std::vector<std::string> messages; // in order of reporting
    };
    // A clock plus a number stays a clock, but a number minus a clock is a double. Among clock
    // comparisons, an upper bound such as x < 2.5 can be an invariant, a lower bound or equality
    // only a guard, and a disjunction or negation only a constraint.
    const std::vector<Case> cases = {
        {"x + 1", CLOCK, {}},
        {"1 - x", DOUBLE, {}},
        {"x - y", DIFF, {}},
        {"(x - y) + 1", DIFF, {}},
        {"2.5 % 2", UNKNOWN, {"$Type_error"}},
        {"abs(2.5)", UNKNOWN, {"$Integer_expected"}},
        {"fmod(x, c)", UNKNOWN, {"$Number_expected"}},
        {"x < 2.5", INVARIANT, {}},
        {"x > 2.5", GUARD, {}},
        {"x == 5", GUARD, {}},
        {"x != 5", CONSTRAINT, {}},
        {"x != y", BOOL, {}},
        {"x' == 2 && x < 5", INVARIANT_WITH_RATE, {}},
        {"x < 3 || x > 5", CONSTRAINT, {}},
        {"!(x < 5)", CONSTRAINT, {}},
        {"forall (k : int[0,3]) a[k] == 0", BOOL, {}},
        {"exists (k : int[0,3]) c", UNKNOWN, {"$Boolean_expected", "$Type_error"}},
        {"sum (k : int[0,3]) c", UNKNOWN, {"$Number_expected", "$Type_error"}},
        {"(2.5 % 2) + 1 < x", UNKNOWN, {"$Type_error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Document and builder are new for each case, so neither errors nor expressions pile up
        // between cases.
        Document doc;
        GlobalBuilder builder(doc);
        // The same builder reads the declarations first and the expression second, which lets the
        // expression's names resolve.
        ASSERT_EQ(parseText(readFixture("common.txt").c_str(), &builder, true, PART_DECLARATIONS, "common"),
                  0);
        ASSERT_EQ(parseText(c.text.c_str(), &builder, true, PART_EXPRESSION, "expression"), 0);
        // The streamed text is evaluated only when the assertion fails, so errors[0] is never read
        // from an empty list.
        ASSERT_TRUE(doc.errors.empty()) << doc.errors[0].message;
        ASSERT_FALSE(builder.getExpressions().empty());
        expression_t expr = builder.getExpressions().back();

        TypeChecker checker(doc);
        // UNKNOWN serves as the mark for an ill-typed case: the check must return false, and the
        // type is not looked at afterwards.
        EXPECT_EQ(checker.checkExpression(expr), c.result != UNKNOWN);
        EXPECT_EQ(ModelFixture::messages(doc.errors), c.messages);
        if (c.result != UNKNOWN) {
            EXPECT_EQ(expr.getType().getKind(), c.result) << expr.getType().str();
        }
    }
}

} // namespace
} // namespace kavrel::test
