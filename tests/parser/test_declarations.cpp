/*
 * Checks which builder calls the parser makes, and in what order, for declarations, parameters,
 * statements and broken input. A text goes through parseText into a RecordingBuilder, whose log is
 * joined into one string and compared with the expected calls, so a changed grammar action shows
 * up as a changed string. Valid texts must also return 0 and record no error, refused ones need at
 * least one error, and the recovery table pins the calls that still arrive around an error. Each
 * text gets a new builder, so neither calls nor errors carry over to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/parser/recording_builder.h"

using kavrel::test::RecordingBuilder;

namespace {

// The second string is the whole log with single spaces between calls, so a missing, extra or
// swapped call fails the comparison.
struct DeclCase {
    const char* text;
    const char* calls;
};

// Idx and T are registered as type names before the parse, so the texts can use them without
// declaring them, as in the dimension of int a[Idx].
void expectDeclarations(const std::vector<DeclCase>& cases, syntax_part_t part, bool newSyntax) {
    for (const DeclCase& c : cases) {
        RecordingBuilder builder;
        builder.typeNames = {"Idx", "T"};
        EXPECT_EQ(parseText(c.text, &builder, newSyntax, part, ""), 0) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        // The message is built only when the check fails, so errors[0] is not touched while the
        // list is empty.
        EXPECT_TRUE(builder.errors.empty()) << c.text << ": " << builder.errors[0].message;
    }
}

// The type stack discipline: a base type per statement, a copy per declarator, a pop at the end; array
// dimensions from the last to the first, with the count of type dimensions still on the stack.
TEST(Declarations, CallOrders) {
    // In int a[2][Idx][T] the dimensions are pushed as nat(2), type:Idx, type:T and then taken off
    // from the right: arrayOfType(2) while two types are stacked, arrayOfType(1) for Idx, and
    // arrayOfSize(0) once no type is left. The number after a type is the sum of its prefixes:
    // urgent gives 2 and broadcast 4, so urgent broadcast chan is chan(6). In struct(0,3) the
    // second number counts the fields x, y and b.
    expectDeclarations(
        {
            {"int a[3], b = 5;", "int dup nat(3) arrayOfSize(0) var(a) dup nat(5) var(b,init) pop"},
            {"typedef int[0,3] Idx, S[2];",
             "nat(0) nat(3) boundedInt dup typedef(Idx) dup nat(2) arrayOfSize(0) typedef(S) pop"},
            {"int a[Idx];", "int dup type:Idx arrayOfType(1) var(a) pop"},
            {"int a[Idx][2];", "int dup type:Idx nat(2) arrayOfSize(1) arrayOfType(1) var(a) pop"},
            {"int a[3][4];", "int dup nat(3) nat(4) arrayOfSize(0) arrayOfSize(0) var(a) pop"},
            {"int a[2][Idx][T], b[1];",
             "int dup nat(2) type:Idx type:T arrayOfType(2) arrayOfType(1) arrayOfSize(0) var(a) "
             "dup nat(1) arrayOfSize(0) var(b) pop"},
            {"struct { int x, y; bool b; } s;",
             "int dup field(x) dup field(y) pop bool dup field(b) pop struct(0,3) dup var(s) pop"},
            {"meta struct { int[0,1] f[2]; } s;",
             "nat(0) nat(1) boundedInt dup nat(2) arrayOfSize(0) field(f) pop struct(8,1) dup var(s) pop"},
            {"int s = { 1, x: 2 };",
             "int dup nat(1) fieldInit() nat(2) fieldInit(x) initList(2) var(s,init) pop"},
            {"int s[2] = { {1}, 2 };",
             "int dup nat(2) arrayOfSize(0) nat(1) fieldInit() initList(1) fieldInit() nat(2) fieldInit() "
             "initList(2) var(s,init) pop"},
            {"urgent broadcast chan c; urgent chan u; broadcast chan b;",
             "chan(6) dup var(c) pop chan(2) dup var(u) pop chan(4) dup var(b) pop"},
            {"const int N = 1; meta bool m; hybrid clock h; clock x; double d; const string t; scalar[3] s;",
             "int(1) dup nat(1) var(N,init) pop bool(8) dup var(m) pop clock(16) dup var(h) pop clock dup "
             "var(x) "
             "pop double dup var(d) pop string(1) dup var(t) pop nat(3) scalar dup var(s) pop"},
            {"T t; const Idx r = 0; int A, E;",
             "type:T dup var(t) pop type:Idx(1) dup nat(0) var(r,init) pop int dup var(A) dup var(E) pop"},
            {"int f(int &x, int y[2]) { return x; }",
             "int int param(&x) int nat(2) arrayOfSize(0) param(y) funcBegin(f) id(x) return(value) funcEnd"},
            {"void g() {}", "void funcBegin(g) funcEnd"},
            {"import \"lib\" { int f(int a); g = double h(); };",
             "load(\"lib\") int int param(a) extern(f,f) double extern(h,g)"},
            {"import \"x.so\" void k();", "load(\"x.so\") void extern(k,k)"},
            {"dynamic D(int a);", "int param(a) dynamic(D)"},
            {"before_update { x = 1 } after_update { y }",
             "id(x) nat(1) assign(ASSIGN) beforeUpdate id(y) afterUpdate"},
            {"int x = sum (i : int[0,3]) a[i] + 1;", "int dup nat(0) nat(3) boundedInt sumType(i) id(a) "
                                                     "id(i) array nat(1) PLUS sumTypeEnd(i) var(x,init) "
                                                     "pop"},
        },
        PART_DECLARATIONS, true);
}

// The same kind of texts, entered through other start points of the grammar or with the old
// keyword syntax (last argument false).
TEST(Declarations, OtherSyntaxParts) {
    expectDeclarations({{"int x; void f() { }", "int dup var(x) pop void funcBegin(f) funcEnd"}},
                       PART_LOCAL_DECLARATIONS, true);
    // A parameter in the new syntax uses up its own type, so there is no dup for it and no pop at
    // the end of the list.
    expectDeclarations({{"int &a, bool b[2]", "int param(&a) bool nat(2) arrayOfSize(0) param(b)"}},
                       PART_PARAMETERS, true);
    expectDeclarations({{"const N = 1, M[2] = 3; int x;",
                         "int(1) dup nat(1) var(N,init) dup nat(2) arrayOfSize(0) nat(3) var(M,init) pop "
                         "int dup var(x) pop"}},
                       PART_DECLARATIONS, false);
    // In the old syntax int a, b share one base type through dup and pop and are recorded as
    // references, while constants after const get an int(1) each and are recorded by value.
    expectDeclarations(
        {{"int a, b; const c, d", "int dup param(&a) dup param(&b) pop int(1) param(c) int(1) param(d)"}},
        PART_PARAMETERS, false);
    expectDeclarations({{"const N = 2;", "int(1) dup nat(2) var(N,init) pop"}}, PART_LOCAL_DECLARATIONS,
                       false);
    // Quantifier bodies over a type reach as far right as the expression goes.
    expectDeclarations(
        {{"forall (i : Idx) a[i] && b",
          "type:Idx forallType(i) id(a) id(i) array id(b) AND forallTypeEnd(i)"},
         {"exists (i : int[0,1]) x = i ? 1 : 2",
          "nat(0) nat(1) boundedInt existsType(i) id(x) id(i) nat(1) nat(2) inlineIf assign(ASSIGN) "
          "existsTypeEnd(i)"}},
        PART_EXPRESSION, true);
}

// The flag beside each text selects the new syntax. The texts fail for different reasons, among
// them a prefix that does not fit the type, a missing semicolon and a declaration placed after a
// statement.
TEST(Declarations, Refusals) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"broadcast urgent chan c;", true}, {"const clock x;", true},          {"int x", true},
        {"int f() { x; int y; }", true},    {"void f() { for (;;) ; }", true},
    };
    // The return value is left unchecked on purpose of the table: what counts is that at least one
    // error was recorded.
    for (const auto& [text, newSyntax] : cases) {
        RecordingBuilder builder;
        parseText(text, &builder, newSyntax, PART_DECLARATIONS, "");
        EXPECT_FALSE(builder.errors.empty()) << text;
    }
    // The old syntax wants const N = 1, without a type and with a value. The second text is
    // refused here although the new syntax accepts it in CallOrders.
    for (const char* text : {"const N;", "const int N = 1;"}) {
        RecordingBuilder builder;
        parseText(text, &builder, false, PART_DECLARATIONS, "");
        EXPECT_FALSE(builder.errors.empty()) << text;
    }
}

// The number of ifElse(true) and ifElse(false) calls shows where an else was bound. In the first
// case the else goes to the inner if, which closes with ifElse(true), and the outer one then
// closes with ifElse(false). The words break and continue are no keywords here: they come through
// as plain identifiers in expression statements.
TEST(Statements, CallOrders) {
    const std::vector<DeclCase> cases = {
        {"if (a) if (b) x = 1; else x = 2;",
         "if id(a) cond if id(b) cond id(x) nat(1) assign(ASSIGN) stmt then id(x) nat(2) assign(ASSIGN) stmt "
         "ifElse(true) then ifElse(false)"},
        {"if (a) ; else if (b) ; else ;",
         "if id(a) cond empty then if id(b) cond empty then empty ifElse(true) ifElse(true)"},
        {"return;", "return"},
        {"return e;", "id(e) return(value)"},
        {"do x++; while (x < 5);", "do id(x) postInc stmt id(x) nat(5) LT doEnd"},
        {"break; continue;", "id(break) stmt id(continue) stmt"},
        {"for (i = 0; i < 3; i++) ;",
         "id(i) nat(0) assign(ASSIGN) id(i) nat(3) LT id(i) postInc for empty forEnd"},
        {"for (i : int[0,2]) { }", "nat(0) nat(2) boundedInt iter(i) { } iterEnd(i)"},
        {"while (a, b) { int y; y = 1; }",
         "while id(a) id(b) comma { int dup var(y) pop id(y) nat(1) assign(ASSIGN) stmt } whileEnd"},
        {"assert x;", "id(x) assert"},
        {"int y; typedef bool B; y;", "int dup var(y) pop bool dup typedef(B) pop id(y) stmt"},
    };
    for (const DeclCase& c : cases) {
        RecordingBuilder builder;
        // Statements are parsed inside a function body, so the expected log gets the matching
        // funcBegin and funcEnd around the calls of the case.
        std::string text = std::string("void f() { ") + c.text + " }";
        EXPECT_EQ(parseText(text.c_str(), &builder, true, PART_DECLARATIONS, ""), 0) << c.text;
        EXPECT_EQ(builder.joined(), std::string("void funcBegin(f) ") + c.calls + " funcEnd") << c.text;
        EXPECT_TRUE(builder.errors.empty()) << c.text << ": " << builder.errors[0].message;
    }
}

// Unlike DeclCase, this also holds the expected return value and the exact number of errors.
struct RecoveryCase {
    const char* text;
    int result;
    const char* calls;
    size_t errors;
};

// What each recovery production leaves the builder with.
TEST(Declarations, Recovery) {
    // Recovered input still returns 0, with one error per text. The log can stay unbalanced: int x
    // = ; records int and dup but neither var nor pop, so a builder must cope with types left on
    // its stack. In the same way int f(int) leaves the nameless parameter's type without a param
    // call, and a loop with a broken header loses its opening and closing calls but keeps its
    // body.
    const std::vector<RecoveryCase> cases = {
        {"int a[*]; int b;", 0, "int dup var(a) pop int dup var(b) pop", 1},
        {"int x = ; int y;", 0, "int dup int dup var(y) pop", 1},
        {"typedef ; int y;", 0, "int dup var(y) pop", 1},
        {"struct { int x; ; } s;", 0, "int dup field(x) pop struct(0,0) dup var(s) pop", 1},
        {"const struct { } s;", 0, "struct(0,0) dup var(s) pop", 1},
        {"int f(int) { } int y;", 0, "int int funcBegin(f) funcEnd int dup var(y) pop", 1},
        {"void f() { x = ; y = 1; }", 0, "void funcBegin(f) id(x) id(y) nat(1) assign(ASSIGN) stmt funcEnd",
         1},
        {"void f() { x = 1;", 0, "void funcBegin(f) id(x) nat(1) assign(ASSIGN) stmt funcEnd", 1},
        {"void f() { for (*) x; }", 0, "void funcBegin(f) id(x) stmt funcEnd", 1},
        {"void f() { while (*) x; }", 0, "void funcBegin(f) id(x) stmt funcEnd", 1},
        {"+ ; int y;", 0, "int dup var(y) pop", 1},
    };
    for (const RecoveryCase& c : cases) {
        RecordingBuilder builder;
        EXPECT_EQ(parseText(c.text, &builder, true, PART_DECLARATIONS, ""), c.result) << c.text;
        EXPECT_EQ(builder.joined(), c.calls) << c.text;
        EXPECT_EQ(builder.errors.size(), c.errors) << c.text;
    }
    // A broken if condition: the statement and the if's closing calls still come.
    RecordingBuilder builder;
    EXPECT_EQ(parseText("void f() { if (*) x; }", &builder, true, PART_DECLARATIONS, ""), 0);
    std::string calls = builder.joined();
    // Only the tail of the log is compared, which leaves open what is recorded for the broken
    // condition itself.
    EXPECT_EQ(calls.substr(calls.size() - std::string("id(x) stmt then ifElse(false) funcEnd").size()),
              "id(x) stmt then ifElse(false) funcEnd");
}

// The built-in declarations parse cleanly in the new syntax.
TEST(Declarations, BuiltinDeclarationsParse) {
    // No type names are registered here, so the declarations have to parse without help from the
    // test.
    RecordingBuilder builder;
    EXPECT_EQ(parseText(builtinDeclarations(), &builder, true, PART_DECLARATIONS, ""), 0);
    EXPECT_TRUE(builder.errors.empty());
    std::string calls = builder.joined();
    // The lower bound arrives as one negative literal. Built as a minus applied to 2147483648 it
    // would pass through a value that does not fit in 32 signed bits.
    EXPECT_NE(calls.find("int(1) dup nat(-2147483648) var(INT32_MIN,init) pop"), std::string::npos);
    EXPECT_NE(calls.find("id(INT8_MIN) id(INT8_MAX) boundedInt dup typedef(int8_t) pop"), std::string::npos);
    EXPECT_NE(calls.find("var(M_SQRT1_2,init) pop"), std::string::npos);
    // 30 declarations, one pop each.
    size_t pops = 0;
    // The comparison adds 1 for a call that is exactly pop and 0 otherwise. A declaration added to
    // or removed from the built-in text changes the total below.
    for (const std::string& c : builder.calls) pops += c == "pop";
    EXPECT_EQ(pops, 30u);
}

} // namespace
