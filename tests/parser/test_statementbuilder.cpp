/*
 * Parses declaration texts through a GlobalBuilder into a Document and then inspects the symbols,
 * types, initialisers and statement trees left there, together with the error messages. The
 * fixture holds one document and builder, so successive parses within a test build on each other;
 * the table tests create a new pair per row. Several checks also look at the builder's own state:
 * after a finished parse one scope, the global one, should be open and the type stack empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.h"
#include "parser/statementbuilder.h"
#include "tests/parser/global_builder.h"
#include "tests/parser/messages.h"

using namespace ZOLT;
using kavrel::test::GlobalBuilder;

namespace {

struct StatementBuilderTest : ::testing::Test {
    // The builder is constructed from the document, so the document must be declared first:
    // members are built in this order and destroyed in reverse.
    Document document;
    GlobalBuilder builder{document};

    int parse(const char* text) { return parseText(text, &builder, true, PART_DECLARATIONS, ""); }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    symbol_t global(const std::string& name) {
        symbol_t symbol;
        // EXPECT is used since ASSERT needs a function returning void. A missing name is therefore
        // recorded as a failure and the default symbol is handed back.
        EXPECT_TRUE(document.globals.frame.resolve(name, symbol)) << name;
        return symbol;
    }
    function_t& function(const std::string& name) {
        return *static_cast<function_t*>(global(name).getData());
    }
};

TEST_F(StatementBuilderTest, DeclarationsReachTheDocument) {
    ASSERT_EQ(parse("int a[3], b = 5; typedef int[0,3] R, S[2]; struct { int x, y; bool b; } s; "
                    "int f(int &x) { return x; }"),
              0);
    // The message is evaluated only when the expectation fails, that is when the list has an
    // entry, so errors()[0] does not index an empty list.
    EXPECT_TRUE(errors().empty()) << errors()[0];

    type_t a = global("a").getType();
    ASSERT_EQ(a.getKind(), ARRAY);
    // A size of 3 is stored as an index range whose upper bound stays an unevaluated expression,
    // hence the text 3 - 1 and not 2.
    EXPECT_EQ(a.getArraySize().getRange().second.str(), "3 - 1");
    auto* b = static_cast<variable_t*>(global("b").getData());
    EXPECT_EQ(b->expr.getValue(), 5);
    EXPECT_EQ(global("R").getType().getKind(), TYPEDEF);
    // A typedef symbol has kind TYPEDEF and carries the named type as its first child, so the
    // array of S is one level down.
    EXPECT_EQ(global("S").getType()[0].getKind(), ARRAY);
    type_t s = global("s").getType();
    EXPECT_EQ(s.getRecordSize(), 3u);
    EXPECT_EQ(s.getRecordLabel(2), "b");

    function_t& f = function("f");
    ASSERT_NE(f.body, nullptr);
    EXPECT_EQ(f.body->frame[0].getName(), "x");
    EXPECT_EQ(f.body->frame[0].getType().getKind(), REF);
    ASSERT_EQ(f.body->stats.size(), 1u);
    EXPECT_TRUE(f.body->returns());
    EXPECT_EQ(builder.scopes(), 1u);
    EXPECT_EQ(builder.types(), 0u);
}

struct ErrorCase {
    const char* text;
    std::vector<std::string> errors;
};

TEST_F(StatementBuilderTest, DeclarationAndReturnChecks) {
    // The return rows show what counts as returning. The last statement of a block decides, so
    // return 1; x = 2; fails. An if needs both branches; a while body may run zero times and does
    // not count, whereas a do body runs at least once and does.
    const std::vector<ErrorCase> cases = {
        {"const int c; const int d[3];",
         {"$Constants_must_have_an_initialiser", "$Constants_must_have_an_initialiser"}},
        {"chan c = 1;", {"$Cannot_have_initialiser"}},
        {"clock x = 0; double d = 1.5; const string t = \"a\"; int i[2] = {1, 2};", {}},
        {"typedef scalar[2] Id; Id v = 0;", {"$Cannot_have_initialiser"}},
        {"void f() { chan c; int a[2]; clock x; double d; }", {"$Type_is_not_allowed_in_functions"}},
        {"typedef int T; typedef bool T;", {"$Duplicate_definition_of T"}},
        {"int a[bool];", {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"}},
        {"struct { clock c; double d; } s;", {"$Invalid_type_in_structure", "$Invalid_type_in_structure"}},
        {"struct { const int c; } s;",
         {"$Constant_fields_not_allowed_in_struct", "$Constants_must_have_an_initialiser"}},
        {"struct { int a[2]; bool b; struct { int x; } r; } s;", {}},
        {"string s;", {"$Strings_should_always_be_const"}},
        {"int f() { }", {"$Return_statement_expected"}},
        {"void f() { }", {}},
        {"int x; int f() { return 1; x = 2; }", {"$Return_statement_expected"}},
        {"int f() { { return 1; } }", {}},
        {"int f(int c) { if (c) return 1; else return 2; }", {}},
        {"int f(int c) { do { return 1; } while (c); }", {}},
        {"int f(int c) { if (c) return 1; }", {"$Return_statement_expected"}},
        {"int f(int c) { while (c) return 1; }", {"$Return_statement_expected"}},
        {"void f() { return 1; }", {"$return_with_a_value_in_function_returning_void"}},
        {"int f() { return; }", {"$return_with_no_value_in_function_returning_non-void"}},
        {"int f(int n) { return f(n - 1); }", {"$Recursion_is_not_allowed"}},
        {"int f() { return 1; } int f() { }", {"$Duplicate_definition_of f", "$Return_statement_expected"}},
        {"int x; int x;", {"$Duplicate_definition_of x"}},
    };
    for (const ErrorCase& c : cases) {
        // These hide nothing of the fixture but replace its use: rows repeat names such as f and
        // s, which would be reported as duplicates in a shared document.
        Document doc;
        GlobalBuilder b(doc);
        parseText(c.text, &b, true, PART_DECLARATIONS, "");
        EXPECT_EQ(messagesOf(doc.errors), c.errors) << c.text;
        EXPECT_EQ(b.scopes(), 1u) << c.text;
    }
}

// Dimensions apply innermost first; a type dimension waits on the type stack above its element.
TEST_F(StatementBuilderTest, ArrayNesting) {
    ASSERT_EQ(parse("const int N = 2; typedef scalar[3] S; int a[S][N]; int b[N][S];"), 0);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    type_t a = global("a").getType();
    // For a[S][N] the first bracket is the outer dimension: a is indexed by the scalar set S and
    // its elements by an int range. b swaps the brackets, so a builder that reversed the order
    // would fail on both.
    EXPECT_TRUE(a.getArraySize().is(SCALAR));
    EXPECT_TRUE(a.getSub().getArraySize().is(INT));
    type_t b = global("b").getType();
    EXPECT_TRUE(b.getArraySize().is(INT));
    EXPECT_TRUE(b.getSub().getArraySize().is(SCALAR));
    EXPECT_EQ(builder.types(), 0u);
}

TEST_F(StatementBuilderTest, BraceInitialisers) {
    ASSERT_EQ(parse("struct { int x; int y; } r = {1, y: 2};"), 0);
    auto* r = static_cast<variable_t*>(global("r").getData());
    ASSERT_EQ(r->expr.getKind(), LIST);
    ASSERT_EQ(r->expr.getSize(), 2u);
    // The list's type is a record with labels as written, so the unlabelled 1 has an empty label
    // and is not given the field name x.
    type_t record = r->expr.getType();
    EXPECT_EQ(record.getKind(), RECORD);
    EXPECT_EQ(record.getLabel(0), "");
    EXPECT_EQ(record.getLabel(1), "y");
    EXPECT_EQ(r->expr[1].getType().getKind(), INT); // the label is removed from the element
}

TEST_F(StatementBuilderTest, StatementTrees) {
    ASSERT_EQ(parse("int z; void f(int c) { for (i : int[0,3]) { z = i; } if (c) z = 1; "
                    "for (z = 0; z < 2; z++) ; while (c) { } do ; while (c); assert c; ; }"),
              0);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    BlockStatement& body = *function("f").body;
    // Asserted before the indexing below. The lone ; at the end of the text counts as a statement
    // and makes the seventh.
    ASSERT_EQ(body.stats.size(), 7u);
    auto* iteration = dynamic_cast<IterationStatement*>(body.stats[0].get());
    ASSERT_NE(iteration, nullptr);
    EXPECT_NE(iteration->body, nullptr);
    EXPECT_TRUE(iteration->symbol.getType().is(CONSTANT));
    // The loop variable lives in a frame of its own, directly below the function's.
    EXPECT_TRUE(iteration->frame.getParent() == body.frame);
    auto* conditional = dynamic_cast<IfStatement*>(body.stats[1].get());
    ASSERT_NE(conditional, nullptr);
    EXPECT_EQ(conditional->falseCase, nullptr);
    EXPECT_NE(dynamic_cast<ForStatement*>(body.stats[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<WhileStatement*>(body.stats[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<DoWhileStatement*>(body.stats[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<AssertStatement*>(body.stats[5].get()), nullptr);
    EXPECT_NE(dynamic_cast<EmptyStatement*>(body.stats[6].get()), nullptr);
}

// Syntax errors in brackets, conditions, headers, structures and bodies: no stack is popped empty, no
// block freed twice. A function whose parse was given up stays open until the next function begins,
// which restores the global scope.
TEST_F(StatementBuilderTest, RecoveryKeepsTheBuilderSound) {
    const std::vector<const char*> texts = {
        "void f() { if (*) x; } int y1;",
        "void f() { int a[*]; } int y2;",
        "int g() { while (*) return 1; } int y3;",
        "struct { int p; + } s; int y4;",
        "void f() { { { int q; x = ; } int y5;",
        "void f() { x = 1; int f2() { return 0; } int y6;",
        "void h() { for (i : int[0,1]) { return; int y7;",
        "void k() { for (;;) ; } int y8;",
    };
    for (const char* text : texts) {
        Document doc;
        GlobalBuilder b(doc);
        parseText(text, &b, true, PART_DECLARATIONS, "");
        // The same builder reads a correct text next, so leftovers of the broken one would show
        // here. The result of the first parse is ignored, as only the state it leaves behind
        // matters. The initialiser of use also needs after to be found by name.
        EXPECT_EQ(parseText("void g() { } int after; int use = after;", &b, true, PART_DECLARATIONS, ""), 0)
            << text;
        EXPECT_EQ(b.scopes(), 1u) << text;
        symbol_t after;
        EXPECT_TRUE(doc.globals.frame.resolve("after", after)) << text;
    }
}

TEST_F(StatementBuilderTest, BuiltinDeclarations) {
    ASSERT_EQ(parseText(builtinDeclarations(), &builder, true, PART_DECLARATIONS, ""), 0);
    EXPECT_TRUE(errors().empty()) << errors()[0];
    // An exact count, so adding or removing a builtin declaration means changing this number.
    EXPECT_EQ(document.globals.frame.getSize(), 30u);
    auto* min = static_cast<variable_t*>(global("INT32_MIN").getData());
    EXPECT_EQ(min->expr.getValue(), INT32_MIN);
    EXPECT_TRUE(global("INT32_MIN").getType().is(CONSTANT));
    EXPECT_EQ(global("uint16_t").getType().getKind(), TYPEDEF);
    EXPECT_TRUE(global("M_PI").getType().is(DOUBLE));
    // The type names are known to the scanner from then on.
    ASSERT_EQ(parse("int8_t small = INT8_MAX;"), 0);
    EXPECT_TRUE(errors().empty()) << errors()[0];
}

} // namespace
