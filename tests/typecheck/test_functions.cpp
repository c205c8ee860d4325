// User functions and statements read by the parser's statement builder, then checked by the document walk.

#include "model/statement.h"
#include "parser/parser.h"
#include "tests/parser/global_builder.h"
#include "tests/typecheck/model_fixture.h"

#include <fstream>
#include <sstream>

namespace kavrel::test {
namespace {

// The common declarations and then `text`, read and walked by a checker.
void readAndCheck(Document& doc, const std::string& text) {
    {
        // One builder reads both texts, so the second can use the names declared by the first. The
        // inner block ends the builder's life before the checker walks the document.
        GlobalBuilder builder(doc);
        ASSERT_EQ(parseText(readFixture("common.txt").c_str(), &builder, true, PART_DECLARATIONS, "common"),
                  0);
        ASSERT_EQ(parseText(text.c_str(), &builder, true, PART_DECLARATIONS, "functions"), 0);
    }
    // Must hold before the walk, so that whatever the callers find in the error list afterwards
    // comes from the checker and not from the parser. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    ASSERT_TRUE(doc.errors.empty()) << doc.errors[0].message;
    TypeChecker checker(doc);
    doc.accept(checker);
}

// The result refers into doc and is valid only as long as doc lives. A missing name throws, which
// fails the test instead of returning something unusable.
function_t& functionNamed(Document& doc, const std::string& name) {
    for (function_t& function : doc.globals.functions) {
        if (function.uid.getName() == name) return function;
    }
    throw std::runtime_error("no function " + name);
}

// Reduces symbols to their names so that sets can be compared with literals. Two different symbols
// of the same name would become one entry.
std::set<std::string> names(const symbol_set_t& symbols) {
    std::set<std::string> result;
    for (const symbol_t& symbol : symbols) result.insert(symbol.getName());
    return result;
}

// Each text is a set of declarations checked as a whole, and the complete message lists are
// compared, so an extra report fails the row as surely as a missing one. Whether a call has an
// effect depends on the function called: a g that writes i may stand alone as a statement, while a
// g that just returns b draws the warning. A bare clock such as x is refused as a condition in
// loops and in if.
TEST(Functions, BodiesAndReturnTypes) {
    struct Case {
        std::string text;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        std::string at; // text of the first report's place, when it matters
    };
    const std::vector<Case> cases = {
        // Return types.
        {"int[0,5] f() { return 1; }", {}, {}, ""},
        {"bool f() { return true; }", {}, {}, ""},
        {"double f() { return 1.5; }", {}, {}, ""},
        {"clock f() { return x; }", {"$Invalid_return_type"}, {}, "clock"},
        {"const int f() { return 1; }", {"$Invalid_return_type"}, {}, "const int"},
        {"int f(int p) { return p > 0; }", {}, {}, ""},
        {"int f() { return x; }", {"$Incompatible_argument"}, {}, "x"},
        // Expression statements and their effect.
        {"void f() { i == 1; }", {}, {"$Expression_does_not_have_any_effect"}, "i == 1"},
        {"void f() { c; }", {"$Invalid_assignment_expression"}, {}, "c"},
        {"void g() { i = 1; } void f() { g(); }", {}, {}, ""},
        {"bool g() { return b; } void f() { g(); }", {}, {"$Expression_does_not_have_any_effect"}, "g()"},
        // Loops and conditions.
        {"void f() { for (k : int[0,3]) { i = k; } }", {}, {}, ""},
        {"void f() { for (k : int) { i = k; } }", {}, {}, ""},
        {"void f() { for (k : bool) { i = 1; } }", {"$Scalar_set_or_integer_expected"}, {}, "bool"},
        {"void f() { for (i = 0; x; i++) { j = i; } }", {"$Boolean_expected"}, {}, "x"},
        {"void f() { while (d) { i++; } }", {"$Boolean_expected"}, {}, "d"},
        {"void f() { do { i++; } while (c); }", {"$Boolean_expected"}, {}, "c"},
        {"void f() { if (x) { i = 1; } else { j = 1; } }", {"$Boolean_expected"}, {}, "x"},
        {"void f() { if (b) { i = 1.5; } }", {"$Incompatible_types"}, {}, "i = 1.5"},
        {"void f() { assert(i++ > 0); }", {"$Assertion_must_be_side-effect_free"}, {}, "i++ > 0"},
        {"void f() { assert(i > 0); }", {}, {}, ""},
        // Local initialisers need not be constant, but must not change anything.
        {"void f() { int y = i; j = y; }", {}, {}, ""},
        {"int g() { i = 1; return 1; } void f() { int y = g(); j = y; }",
         {"$Initialiser_must_be_side-effect_free"},
         {},
         "g()"},
        {"void f() { int y = 2.5; j = y; }", {"$Invalid_initialiser"}, {}, "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc;
        readAndCheck(doc, c.text);
        EXPECT_EQ(ModelFixture::messages(doc.errors), c.errors);
        EXPECT_EQ(ModelFixture::messages(doc.warnings), c.warnings);
        if (c.at.empty()) continue;
        // The place belongs to the first error, or to the first warning in rows that expect no
        // errors.
        const std::vector<ZOLT::error_t>& reports = c.errors.empty() ? doc.warnings : doc.errors;
        ASSERT_FALSE(reports.empty());
        // Positions continue from the common declarations, in the second text's line record.
        const ZOLT::error_t& report = reports.front();
        // The texts are single lines, so columns serve directly as indices into them. For "clock
        // f() { return x; }" the report runs from column 0 to 5, which cuts out "clock".
        const std::string placed =
            c.text.substr(report.startColumn(), report.endColumn() - report.startColumn());
        EXPECT_EQ(placed, c.at);
    }
}

// The sets hold what a caller can notice, so names that live inside the function are left out even
// when they are written or read.
TEST(Functions, WriteAndReadSetsLeaveOutParametersAndLocals) {
    Document doc;
    readAndCheck(doc, "void f(int p) { int l; x = 1; l = i; p = j; }\n"
                      "int g(int &r) { r = 1; return a[i] + N; }\n"
                      "void h() { g(j); }");
    ASSERT_TRUE(doc.errors.empty()) << doc.errors[0].message;
    const function_t& f = functionNamed(doc, "f");
    // f also writes l and p, but l is a local and p a parameter, which leaves x. Reading i and j
    // for those two assignments still counts below.
    EXPECT_EQ(names(f.changes), (std::set<std::string>{"x"}));
    // The target of an assignment counts as read as well.
    EXPECT_EQ(names(f.depends), (std::set<std::string>{"i", "j", "x"}));
    const function_t& g = functionNamed(doc, "g");
    // Writing r changes a variable of the caller, not one that g itself names, so g's own set
    // stays empty. The constant N does count among the names read.
    EXPECT_EQ(names(g.changes), std::set<std::string>{});
    EXPECT_EQ(names(g.depends), (std::set<std::string>{"a", "i", "N"}));
    // A call through a reference writes the argument.
    const function_t& h = functionNamed(doc, "h");
    // Here the write through r becomes visible: g takes its parameter by reference, so the call
    // g(j) puts j into the set of h.
    EXPECT_EQ(names(h.changes), (std::set<std::string>{"j"}));
}

// Dynamic-template forms are built by later readers; the body is made by hand here.
TEST(Functions, DynamicConstructsOutsideEdges) {
    ModelFixture model;
    Document& doc = model.doc;
    // Filled in by addFunction below, which hands back the new function through its last argument.
    function_t* function = nullptr;
    doc.globals.addFunction(type_t::createFunction(primitive(VOID_TYPE), {}, {}), "g", position_t(),
                            function);
    function->body = std::make_shared<BlockStatement>(frame_t::createFrame(doc.globals.frame));
    // The position is chosen so that the second report can be recognised by its start, 3, at the
    // end of the test.
    const expression_t exit = expression_t::createExit(position_t(3, 9));
    function->body->push(std::make_unique<ExprStatement>(exit));

    TypeChecker checker(doc);
    doc.accept(checker);
    // Outside every template, exit has no dynamic template to leave: a report, never a checker failure.
    EXPECT_EQ(model.errors(),
              (std::vector<std::string>{"Exit can only be used in templates declared as dynamic",
                                        "Dynamic constructs are only allowed on edges!"}));
    ASSERT_EQ(doc.errors.size(), 2u);
    EXPECT_EQ(doc.errors[1].position.start, 3u);
}

// The text reader never builds switches; bodies made by other builders still get every block checked.
TEST(Functions, SwitchCaseAndDefaultAreCheckedAsBlocks) {
    ModelFixture model;
    model.declareCommon();
    Document& doc = model.doc;
    function_t* function = nullptr;
    doc.globals.addFunction(type_t::createFunction(primitive(VOID_TYPE), {}, {}), "g", position_t(),
                            function);
    // The frame of the body hangs below the globals, and the frames of the switch, the case and
    // the default hang below it in turn.
    const frame_t top = frame_t::createFrame(doc.globals.frame);
    function->body = std::make_shared<BlockStatement>(top);
    auto selector = std::make_unique<SwitchStatement>(frame_t::createFrame(top), model.parse("i"));
    auto label = std::make_unique<CaseStatement>(frame_t::createFrame(top), model.parse("1"));
    label->push(std::make_unique<ExprStatement>(model.parse("i == 2")));
    auto fallback = std::make_unique<DefaultStatement>(frame_t::createFrame(top));
    fallback->push(std::make_unique<ExprStatement>(model.parse("j = 2.5")));
    // The blocks are filled before they are handed over: push takes ownership, and label and
    // fallback are empty pointers after the move.
    selector->push(std::move(label));
    selector->push(std::move(fallback));
    function->body->push(std::move(selector));

    TypeChecker checker(doc);
    doc.accept(checker);
    // The case holds a value without effect and the default an assignment of the wrong type, so
    // one error and one warning together prove that both blocks were visited.
    EXPECT_EQ(model.errors(), std::vector<std::string>{"$Incompatible_types"});
    EXPECT_EQ(model.warnings(), std::vector<std::string>{"$Expression_does_not_have_any_effect"});
    // The write to j is recorded although its assignment was refused.
    EXPECT_EQ(names(function->changes), std::set<std::string>{"j"});
}

} // namespace
} // namespace kavrel::test
