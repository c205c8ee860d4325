// Model text: the expression printer's forms and failures, the readable form that is parsed again, and the
// texts of records, declarations, functions, positions and errors.
#include "model/document.h"
#include "model/printer.h"
#include "model/statement.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZOLT;
using kavrel::test::num;
using kavrel::test::prim;

namespace {

// Changes how a constant prints, since the printer looks at its type: 3 typed as STRING gives
// string#3, and 1 typed as BOOL gives true.
expression_t typed(expression_t e, kind_t kind) {
    e.setType(prim(kind));
    return e;
}
type_t range(int32_t lo, int32_t hi) {
    return type_t::createRange(prim(INT), num(lo), num(hi));
}
// The declaration text for this range is plain int, while another range such as 0..5 shows its
// bounds as int[0,5].
type_t intType() {
    return range(-32768, 32767);
}
// The size type of an array declared with N elements: the range 0..N-1.
type_t sizeOf(int32_t n) {
    // The upper bound stays the unevaluated expression N - 1. Declaration texts turn it back into
    // the size, so sizeOf(4) prints as [4].
    return type_t::createRange(prim(INT), num(0),
                               expression_t::createBinary(MINUS, num(n), num(1), position_t(), prim(INT)));
}
expression_t id(const symbol_t& s) {
    return expression_t::createIdentifier(s);
}
expression_t bin(kind_t kind, const expression_t& l, const expression_t& r) {
    return expression_t::createBinary(kind, l, r);
}

// Members are initialized in the order written, so the frame has to come before the symbols added
// to it. GoogleTest builds a new fixture for each test, so a symbol that one test adds, such as k,
// does not reach the others.
class Print : public ::testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    symbol_t a = frame.addSymbol("a", intType(), position_t());
    symbol_t b = frame.addSymbol("b", intType(), position_t());
    symbol_t c = frame.addSymbol("c", intType(), position_t());
    symbol_t x = frame.addSymbol("x", prim(CLOCK), position_t());
    symbol_t y = frame.addSymbol("y", intType(), position_t());
    symbol_t goal = frame.addSymbol("goal", prim(BOOL), position_t());
    symbol_t i = frame.addSymbol("i", range(0, 3), position_t());
    symbol_t arr = frame.addSymbol("arr", type_t::createArray(intType(), sizeOf(4)), position_t());
};

TEST_F(Print, ExpressionForms) {
    const expression_t ai = expression_t::createBinary(ARRAY, id(arr), id(i));
    // How the operands of the query forms map to text: after a leading count comes the bound kind,
    // where 1 prints <=, 0 prints #<= and another expression prints itself before <=; then the
    // bound. So {10, 1, 100, x, y} gives simulate[10x <=100]{x, y}. The single Pr forms do not
    // show their leading 7, and an empty last operand ends the text with ? while 0.25 ends it with
    // >= 0.250000.
    struct Case {
        expression_t e;
        std::string text;
    };
    // PROBA_CMP has no leading count but two groups of four: bound kind, bound, path kind and
    // goal. In PROBA_EXP the fourth operand picks max for 1 and min for 0, and SIMULATEREACH
    // prints its last two operands in reverse order, 4 before goal. A sync direction of 0 prints
    // ?, 1 prints ! and 2 prints nothing after the channel.
    const std::vector<Case> cases = {
        // Left operands are bracketed below the operator's precedence, right operands at or below it.
        {bin(MINUS, id(a), bin(MINUS, id(b), id(c))), "a - (b - c)"},
        {bin(MINUS, bin(MINUS, id(a), id(b)), id(c)), "a - b - c"},
        {bin(MULT, id(a), bin(PLUS, id(b), id(c))), "a * (b + c)"},
        {bin(MULT, bin(PLUS, id(a), id(b)), id(c)), "(a + b) * c"},
        {bin(PLUS, id(a), bin(MULT, id(b), id(c))), "a + b * c"},
        {expression_t::createUnary(NOT, bin(AND, id(a), id(b))), "!(a && b)"},
        {expression_t::createUnary(NOT, id(a)), "!a"},
        {expression_t::createUnary(UNARY_MINUS, expression_t::createUnary(UNARY_MINUS, id(x))), "--x"},
        {expression_t::createUnary(PRE_INCREMENT, bin(PLUS, id(a), id(b))), "++(a + b)"},
        {expression_t::createUnary(POST_DECREMENT, ai), "(arr[i])--"},
        {expression_t::createTernary(INLINE_IF, id(c), bin(ASSIGN, id(x), num(1)), id(y)), "c ? (x = 1) : y"},
        {expression_t::createUnary(RATE, id(x)), "x'"},
        {bin(FMAX_F, id(a), id(b)), "fmax(a,b)"},
        {expression_t::createTernary(RANDOM_TRI_F, id(a), id(b), id(c)), "random_tri(a,b,c)"},
        {num(7), "7"},
        {expression_t::createDouble(0.5), "0.500000"},
        {typed(num(3), STRING), "string#3"},
        {typed(num(1), BOOL), "true"},
        {expression_t::createIndexConstant(2), "2"},
        {bin(FORALL, id(i), ai), "forall (i:(range (int) \"0\" \"3\")) arr[i]"},
        {expression_t::createDot(id(a), 0), ""},
        {expression_t::createSync(id(c), 2), "c"},
        {expression_t::createSync(id(c), 0), "c?"},
        {expression_t::createNary(SIMULATE, {num(10), num(1), num(100), id(x), id(y)}),
         "simulate[10x <=100]{x, y}"},
        {expression_t::createNary(PROBA_DIAMOND, {num(7), num(1), num(100), id(goal), expression_t()}),
         "Pr[<=100](<> goal) ?"},
        {expression_t::createNary(PROBA_BOX, {num(7), num(0), num(100), id(goal), expression_t()}),
         "Pr[#<=100]([] goal) ?"},
        {expression_t::createNary(PROBA_MIN_DIAMOND,
                                  {num(7), id(x), num(100), id(goal), expression_t::createDouble(0.25)}),
         "Pr[x<=100](<> goal) >= 0.250000"},
        // The forms that are only ever a whole query print without a precedence of their own.
        {expression_t::createNary(PROBA_CMP, {num(1), num(0), num(BOX), id(goal), id(x), num(2), num(DIAMOND),
                                              bin(LT, id(a), num(3))}),
         "Pr[<=0]([] goal) >= Pr[x<=2](<> a < 3)"},
        {expression_t::createNary(SIMULATEREACH, {num(10), num(0), num(100), id(x), id(y), id(goal), num(4)}),
         "simulate[10x #<=100]{x, y} : 4 : goal"},
        {expression_t::createNary(PROBA_EXP, {num(500), num(1), num(100), num(1), id(x)}),
         "E[<=100; 500] (max: x)"},
        {expression_t::createNary(PROBA_EXP, {num(500), num(0), num(9), num(0), id(x)}),
         "E[#<=9; 500] (min: x)"},
        {expression_t::createTernary(CONTROL_BOUNDED, num(1), num(20), id(goal)), "control[<=20]: goal"},
        {expression_t::createUnary(EF, id(goal)), "E<> goal"},
        {bin(A_UNTIL, id(a), id(b)), "A[a U b] "},
        {expression_t::createNary(FUNCALL, {id(a), id(b), num(1)}), "a(b, 1)"},
        {bin(MITL_DISJ, id(a), id(b)), "a\\/b"},
        {expression_t::createNary(LIST, {id(a), id(b)}), "a, b"},
    };
    for (const Case& k : cases) EXPECT_EQ(k.e.str(), k.text);
}

// The flag of str selects := for assignments and is off by default. It has to pass through
// operators such as COMMA, which is why both halves of the pair change.
TEST_F(Print, ColonAssignIsHandedDownExceptToTheBoundKind) {
    const expression_t update = bin(ASSIGN, id(x), bin(PLUS, id(y), num(1)));
    EXPECT_EQ(update.str(), "x = y + 1");
    EXPECT_EQ(update.str(true), "x := y + 1");
    EXPECT_EQ(bin(COMMA, update, bin(ASSIGN, id(a), num(2))).str(true), "x := y + 1, a := 2");
    // Assignments stand in for the bound kind and the goal purely to make the sign visible: the
    // first keeps = even with the flag set, the second gets :=.
    const expression_t bounded =
        expression_t::createNary(PROBA_DIAMOND, {num(1), bin(ASSIGN, id(a), num(1)), num(5),
                                                 bin(ASSIGN, id(b), num(2)), expression_t()});
    EXPECT_EQ(bounded.str(true), "Pr[a = 1<=5](<> b := 2) ?");
}

// A type that carries an expression prints only that expression, between quotes, with the plain
// assignment sign; its declaration text is empty.
TEST_F(Print, TypesCarryingExpressions) {
    const type_t bounded =
        type_t::createRange(prim(INT), bin(ASSIGN, id(a), num(1)), bin(PLUS, id(b), num(2)));
    EXPECT_EQ(bounded[1].str(), "\"a = 1\"");
    EXPECT_EQ(bounded.str(), "(range (int) \"a = 1\" \"b + 2\")");
    EXPECT_EQ(bounded[2].toDeclaration(), "");
    EXPECT_EQ(bounded.toDeclaration(), "int[a = 1,b + 2]");
}

TEST_F(Print, LargeDoublesAreCutToTheNumberBuffer) {
    const std::string text = expression_t::createDouble(1e100).str();
    // Fixed notation with six decimals would need 101 digits, the point and 6 more, 108
    // characters. The text stops at 63, before the decimal point, so what is left no longer reads
    // as the same number.
    EXPECT_EQ(text.size(), 63u);
    EXPECT_EQ(text.substr(0, 11), "10000000000");
}

TEST_F(Print, FormsWithoutTextFailWithoutPartialText) {
    struct Case {
        expression_t e;
        const char* message;
    };
    // The message tells two failures apart: forms whose precedence is not known, and forms for
    // which printing is not supported.
    const char* const unknown = "Unknown precedence of the expression";
    const char* const unsupported = "Support is not implemented for the given expression type";
    const std::vector<Case> cases = {
        {expression_t::createTernary(MITL_EXISTS, id(a), id(b), id(c)), unknown},
        {bin(PLUS, id(a), expression_t::createTernary(MITL_FORALL, id(a), id(b), id(c))), unknown},
        {expression_t::createUnary(SCENARIO, id(a)), unsupported},
        {bin(OBSERVER_SCENARIO, id(a), id(b)), unsupported},
        {bin(AND, id(a),
             expression_t::createNary(MIN_EXP, {num(1), num(1), num(1), num(1), num(1), num(1), num(1)})),
         unsupported},
        {expression_t::createNary(MAX_EXP, {num(1), num(1), num(1), num(1), num(1), num(1), num(1)}),
         unsupported},
    };
    for (const Case& k : cases) {
        // The nested cases under PLUS and AND have a printable left operand a. The exception must
        // leave the whole call, so that no caller receives just the part up to a. An exception
        // that is not a std::logic_error is not caught here and fails the test.
        try {
            const std::string text = k.e.str();
            ADD_FAILURE() << "printed " << text;
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), k.message);
        }
    }
}

// The text that is parsed again keeps every digit of a double, in a form the scanner reads as a double.
TEST_F(Print, ReadableTextReadsBackToTheSameValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.5, "0.5"},     {1.0, "1.0"},
        {1e-9, "1e-09"},  {1e100, "1e+100"},
        {0.1, "0.1"},     {123456.75, "123456.75"},
        {-2.5, "(-2.5)"}, {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const Case& k : cases) {
        const std::string text = readableText(expression_t::createDouble(k.value));
        EXPECT_EQ(text, k.text);
        // A negative value comes in brackets with its sign, (-2.5). Starting at 2 skips the
        // bracket and the sign, and size 6 minus 3 leaves the three characters 2.5; the factor -1
        // below restores the sign.
        const std::string digits = text[0] == '(' ? text.substr(2, text.size() - 3) : text;
        const double back = std::strtod(digits.c_str(), nullptr) * (text[0] == '(' ? -1 : 1);
        // Exact equality is intended: the digits written must be enough to give back the same
        // double, as the 16 digits do for 1.0 / 3.0.
        EXPECT_EQ(back, k.value) << text;
    }
    // Everything else is the text of str(), except that lists keep their braces and quantifiers declare
    // their variable.
    EXPECT_EQ(readableText(bin(ASSIGN, id(a), bin(MULT, id(b), expression_t::createDouble(2.0)))),
              "a = b * 2.0");
    EXPECT_EQ(
        readableText(expression_t::createNary(LIST, {num(1), expression_t::createNary(LIST, {num(2)})})),
        "{1, {2}}");
    // The variable has a const prefix, yet the quantifier declares it as k: int[0,3] without it.
    // Compare str(), which writes the type of a quantified variable in tree form.
    const symbol_t k = frame.addSymbol("k", range(0, 3).createPrefix(CONSTANT), position_t());
    EXPECT_EQ(readableText(bin(EXISTS, id(k), bin(EQ, id(k), id(a)))), "exists (k: int[0,3]) k == a");
    EXPECT_EQ(readableText(expression_t()), "");
    // A sign before a sign would read back as an increment or a decrement.
    const expression_t negated =
        expression_t::createUnary(UNARY_MINUS, expression_t::createUnary(UNARY_MINUS, id(a)));
    EXPECT_EQ(negated.str(), "--a");
    EXPECT_EQ(readableText(negated), "-(-a)");
    EXPECT_EQ(readableText(expression_t::createUnary(UNARY_MINUS, num(-4))), "-(-4)");
    EXPECT_EQ(readableText(
                  expression_t::createUnary(PRE_DECREMENT, expression_t::createUnary(PRE_DECREMENT, id(a)))),
              "--(--a)");
    EXPECT_EQ(readableText(expression_t::createUnary(NOT, expression_t::createUnary(UNARY_MINUS, id(a)))),
              "!-a");
}

// ---------------------------------------------------------------------------------------------------------
// Records

TEST(PrintRecords, LocationEdgeAndChannelPriority) {
    Document document;
    template_t& t = document.addTemplate("P", frame_t::createFrame(), position_t(), true, "", "");
    const symbol_t clock = t.addVariable(prim(CLOCK), "x", expression_t(), position_t())->uid;
    location_t& idle = t.addLocation("idle", bin(LE, id(clock), num(5)), expression_t(), position_t());
    location_t& busy = t.addLocation("busy", expression_t(), expression_t(), position_t());
    branchpoint_t& bp = t.addBranchpoint("bp", position_t());
    EXPECT_EQ(idle.str(), "LOCATION (idle, x <= 5)");
    EXPECT_EQ(busy.str(), "LOCATION (busy, )");

    const symbol_t chan = document.globals.frame.addSymbol("go", prim(CHANNEL), position_t());
    edge_t& edge = t.addEdge(idle.uid, busy.uid, false, "");
    // Labels are assigned after the edge exists and print in the order guard, synchronisation,
    // assignment. Each end is written in its own form, LOCATION or BRANCHPOINT, and three unset
    // labels leave only their separators, as the second edge shows.
    edge.guard = bin(GT, id(clock), num(1));
    edge.sync = expression_t::createSync(id(chan), 1);
    edge.assign = bin(ASSIGN, id(clock), num(0));
    EXPECT_EQ(edge.str(), "EDGE (LOCATION (idle, x <= 5) LOCATION (busy, ))\n\tx > 1, go!, x = 0");
    EXPECT_EQ(t.addEdge(busy.uid, bp.uid, false, "").str(),
              "EDGE (LOCATION (busy, ) BRANCHPOINT (bp))\n\t, , ");

    frame_t globals = document.globals.frame;
    auto channel = [&](const char* name) { return id(globals.addSymbol(name, prim(CHANNEL), position_t())); };
    // Each begin opens a new priority list and the adds after it go to that list, so the order of
    // calls matters: once the second list is open, the first stays at a, b < c. The separator
    // passed in is written before its channel, and an empty expression opens the list with
    // default.
    document.beginChanPriority(channel("a"));
    document.addChanPriority(',', channel("b"));
    document.addChanPriority('<', channel("c"));
    document.beginChanPriority(expression_t());
    document.addChanPriority('<', channel("d"));
    EXPECT_EQ(document.chanPriorities.front().str(), "chan priority a, b < c");
    EXPECT_EQ(document.chanPriorities.back().str(), "chan priority default < d");
}

TEST(PrintRecords, ChartRegions) {
    Document document;
    template_t& chart = document.addTemplate("S", frame_t::createFrame(), position_t(), false, "", "");
    symbol_t lines[2];
    for (int i = 0; i < 2; ++i) {
        lines[i] = chart.frame.addSymbol("L" + std::to_string(i), prim(INSTANCE_LINE), position_t(),
                                         &chart.addInstanceLine());
    }
    const symbol_t c = document.globals.frame.addSymbol("c", intType(), position_t());
    const symbol_t m = document.globals.frame.addSymbol("m", prim(CHANNEL), position_t());
    const symbol_t u = document.globals.frame.addSymbol("u", intType(), position_t());
    // The add functions return the new record, so its label can be set in the same statement. The
    // last argument, true, is what puts HOT into the text; the condition at location 3 passes
    // false.
    chart.addCondition({lines[0]}, 1, false, true).label = bin(GT, id(c), num(0));
    chart.addMessage(lines[0], lines[1], 2, false).label = id(m);
    chart.addUpdate(lines[1], 2, false).label = id(u);
    chart.addCondition({lines[1]}, 3, false, false).label = id(c);
    std::vector<std::string> texts;
    for (const lsc_region_t& region : chart.getRegions()) texts.push_back(region.str());
    // The message region comes first although the condition at 1 lies earlier, because regions
    // with a message precede the others. The update at location 2 on the target line has joined
    // the message, so three regions remain.
    EXPECT_EQ(texts, (std::vector<std::string>{"s(m:m u:u)", "s(c: HOT c > 0)", "s(c:c)"}));
    EXPECT_EQ(lsc_region_t().str(), "s()");
}

TEST(PrintRecords, InstanceMappingArgumentsAndParameters) {
    Document document;
    frame_t parameters = frame_t::createFrame();
    parameters.addSymbol("a", intType(), position_t());
    parameters.addSymbol("b", prim(BOOL).createPrefix(CONSTANT), position_t());
    template_t& t = document.addTemplate("P", parameters, position_t(), true, "", "");
    EXPECT_EQ(t.writeParameters(), "int a, const bool b");
    EXPECT_EQ(t.writeMapping(), "");

    frame_t free = frame_t::createFrame();
    const symbol_t f = free.addSymbol("f", range(0, 3), position_t());
    // One argument for two parameters: a is bound to f + 1 and b stays open. The new instance
    // lists its own free f ahead of the template's parameters, and only a gets a mapping line.
    instance_t& instance = document.addInstance("I", t, free, {bin(PLUS, id(f), num(1))}, position_t());
    EXPECT_EQ(instance.writeParameters(), "int[0,3] f, int a, const bool b");
    EXPECT_EQ(instance.writeMapping(), "a = f + 1\n");
    // The free parameters f and b stand for themselves.
    EXPECT_EQ(instance.writeArguments(), "f, f + 1, b");
    instance_t& bound =
        document.addInstance("J", instance, frame_t::createFrame(), {num(2), num(1)}, position_t());
    EXPECT_EQ(bound.writeArguments(), "2, 1, b");
}

TEST(PrintRecords, VariableDeclarations) {
    declarations_t block;
    // A declarations_t made on its own gets its frame here, before the first addVariable has to
    // place a symbol in it.
    block.frame = frame_t::createFrame();
    auto text = [&](type_t type, const char* name, expression_t init = expression_t()) {
        return block.addVariable(std::move(type), name, std::move(init), position_t())->str();
    };
    EXPECT_EQ(text(intType(), "v"), "int v");
    EXPECT_EQ(text(range(0, 5), "w", num(2)), "int[0,5] w = 2");
    // A record's text uses the fixed six decimals, which turns 1e-9 into 0.000000. The function
    // texts below print the same value as 1e-09.
    EXPECT_EQ(text(prim(DOUBLE), "d", expression_t::createDouble(1e-9)), "double d = 0.000000");
    EXPECT_EQ(text(type_t::createArray(intType(), sizeOf(4)), "a"), "int a[4]");
    EXPECT_EQ(text(type_t::createArray(intType(), sizeOf(2)).createPrefix(CONSTANT), "k",
                   expression_t::createNary(LIST, {num(1), num(2)})),
              "const int k[2] = 1, 2");
    // The name stands before every dimension, the outermost first, also behind a ranged element.
    EXPECT_EQ(text(type_t::createArray(range(0, 5), sizeOf(4)), "r"), "int[0,5] r[4]");
    // The array type is nested from the inside out: the inner createArray holds 4 elements, the
    // outer 3 of those, and the outer size is written first, [3][4].
    EXPECT_EQ(text(type_t::createArray(type_t::createArray(intType(), sizeOf(4)), sizeOf(3)), "m"),
              "int m[3][4]");
    // An array type behind a type name shows only the name.
    EXPECT_EQ(text(type_t::createArray(intType(), sizeOf(4)).createLabel("A"), "n"), "A n");
}

// ---------------------------------------------------------------------------------------------------------
// Declaration blocks and functions

// Builds function bodies the way the statement builder does: locals in the function record, their symbols
// in the frame of the block that declares them.
struct Functions {
    Document document;
    declarations_t& globals = document.globals;
    // Every Functions object starts with the global variable g, so the declaration block test
    // finds int g; in its output without adding it. The order of members matters: g needs globals,
    // and globals refers into document.
    symbol_t g = globals.addVariable(intType(), "g", expression_t(), position_t())->uid;

    function_t& declare(type_t type, const char* name) {
        function_t* function = nullptr;
        globals.addFunction(std::move(type), name, position_t(), function);
        return *function;
    }
    // The frame decides where the declaration is printed: a block writes those locals of the
    // function whose symbols are in its own frame. The same frame must therefore be handed to the
    // BlockStatement that is to declare the variable.
    symbol_t local(function_t& f, frame_t frame, type_t type, const char* name, expression_t init = {}) {
        return document
            .addVariableToFunction(&f, std::move(frame), std::move(type), name, std::move(init), position_t())
            ->uid;
    }
};

std::unique_ptr<Statement> exprStatement(expression_t e) {
    return std::make_unique<ExprStatement>(std::move(e));
}

TEST(PrintFunctions, EveryBlockDeclaresItsOwnVariables) {
    Functions fx;
    // Position 0 of a function type is the return type, so the labels p, q and arr belong to
    // positions 1 to 3; that is why the loop below starts at k = 1.
    const type_t fType = type_t::createFunction(
        intType(), {intType(), intType().createPrefix(REF), type_t::createArray(intType(), sizeOf(3))},
        {"p", "q", "arr"});
    function_t& f = fx.declare(fType, "f");
    frame_t outer = frame_t::createFrame(fx.globals.frame);
    // Parameters share the frame of the body with s and w, but are not added to the function's
    // variable list, so they appear in the header and not as declarations in the body.
    for (uint32_t k = 1; k < fType.size(); ++k) outer.addSymbol(fType.getLabel(k), fType[k], position_t());
    const symbol_t s = fx.local(f, outer, intType(), "s", num(0));
    const symbol_t w = fx.local(f, outer, prim(DOUBLE), "w", expression_t::createDouble(1e-9));
    f.body = std::make_shared<BlockStatement>(outer);

    // for (i : id_t) { s += i; }
    frame_t loopFrame = frame_t::createFrame(outer);
    // The loop variable is a local in the loop's own frame, and the output shows it in the loop
    // header alone, as i : id_t. The type label is written in place of the range 0..3 and the
    // const prefix.
    const symbol_t i = fx.local(f, loopFrame, range(0, 3).createLabel("id_t").createPrefix(CONSTANT), "i");
    auto loop = std::make_unique<IterationStatement>(loopFrame, i);
    auto loopBody = std::make_unique<BlockStatement>(frame_t::createFrame(loopFrame));
    loopBody->push(exprStatement(bin(ASS_PLUS, id(s), id(i))));
    loop->body = std::move(loopBody);
    f.body->push(std::move(loop));

    // if (s > 2) { int t = s; g = t; } else g = 1;
    frame_t thenFrame = frame_t::createFrame(outer);
    const symbol_t t = fx.local(f, thenFrame, intType(), "t", id(s));
    auto thenBlock = std::make_unique<BlockStatement>(thenFrame);
    thenBlock->push(exprStatement(bin(ASSIGN, id(fx.g), id(t))));
    // The else branch is a bare expression statement. The printer puts braces around it all the
    // same, but a lone statement gets no line end of its own, which gives g = 1; directly followed
    // by a tab and the brace.
    f.body->push(std::make_unique<IfStatement>(bin(GT, id(s), num(2)), std::move(thenBlock),
                                               exprStatement(bin(ASSIGN, id(fx.g), num(1)))));

    // A block nested in the body that declares a variable keeps its braces; one that does not, does not.
    frame_t innerFrame = frame_t::createFrame(outer);
    const symbol_t z = fx.local(f, innerFrame, intType(), "z", num(4));
    auto inner = std::make_unique<BlockStatement>(innerFrame);
    inner->push(exprStatement(bin(ASSIGN, id(s), id(z))));
    f.body->push(std::move(inner));
    auto plain = std::make_unique<BlockStatement>(frame_t::createFrame(outer));
    plain->push(exprStatement(bin(ASS_MULT, id(s), num(2))));
    f.body->push(std::move(plain));

    // while (s < 10) s++;  do { w = w * 2.0; } while (w < 1.5);
    f.body->push(std::make_unique<WhileStatement>(
        bin(LT, id(s), num(10)), exprStatement(expression_t::createUnary(POST_INCREMENT, id(s)))));
    auto doBody = std::make_unique<BlockStatement>(frame_t::createFrame(outer));
    doBody->push(exprStatement(bin(ASSIGN, id(w), bin(MULT, id(w), expression_t::createDouble(2.0)))));
    f.body->push(std::make_unique<DoWhileStatement>(std::move(doBody),
                                                    bin(LT, id(w), expression_t::createDouble(1.5))));
    f.body->push(std::make_unique<ReturnStatement>(id(s)));

    // Whitespace is part of the expected text. Body-level locals are indented by four spaces and
    // those of nested blocks by tabs, and the braces of the for loop stand at the start of the
    // line while those of if and while are indented.
    EXPECT_EQ(f.str(), "int f(int p, int &q, int arr[3])\n"
                       "{\n"
                       "    int s = 0;\n"
                       "    double w = 1e-09;\n"
                       "\tfor (i : id_t)\n"
                       "{\n"
                       "\t\ts += i;\n"
                       "}\n"
                       "\tif (s > 2)\n"
                       "\t{\n"
                       "\t\tint t = s;\n"
                       "\t\tg = t;\n"
                       "\t}else {\n"
                       "\t\tg = 1;\t}\n"
                       "\t{\n"
                       "\t\tint z = 4;\n"
                       "\t\ts = z;\n"
                       "\t}\n"
                       "\ts *= 2;\n"
                       "\n"
                       "\twhile(s < 10)\n"
                       "\t{\n"
                       "\t\ts++;\t}\n"
                       "\tdo {\n"
                       "\t\tw = w * 2.0;\n"
                       "\t} while (w < 1.5);\n"
                       "\treturn s;\n"
                       "}");
}

TEST(PrintFunctions, RemainingStatementForms) {
    Functions fx;
    function_t& f = fx.declare(type_t::createFunction(prim(VOID_TYPE), {}, {}), "h");
    f.body = std::make_shared<BlockStatement>(frame_t::createFrame(fx.globals.frame));
    f.body->push(std::make_unique<ForStatement>(bin(ASSIGN, id(fx.g), num(0)), bin(LT, id(fx.g), num(3)),
                                                expression_t::createUnary(POST_INCREMENT, id(fx.g)),
                                                std::make_unique<EmptyStatement>()));
    f.body->push(std::make_unique<AssertStatement>(bin(GE, id(fx.g), num(0))));
    // The switch is a block whose statements are the cases, and each case is a block again, so
    // break and continue are pushed into the case. Each level adds one tab.
    auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(), id(fx.g));
    auto one = std::make_unique<CaseStatement>(frame_t::createFrame(), num(1));
    one->push(std::make_unique<BreakStatement>());
    sw->push(std::move(one));
    auto other = std::make_unique<DefaultStatement>(frame_t::createFrame());
    other->push(std::make_unique<ContinueStatement>());
    sw->push(std::move(other));
    f.body->push(std::move(sw));
    f.body->push(std::make_unique<ReturnStatement>());
    EXPECT_EQ(f.str(), "void h()\n"
                       "{\n"
                       "\tfor (g = 0; g < 3; g++)\n"
                       "{\n"
                       "}\n"
                       "\tassert(g >= 0);\n"
                       "\tswitch(g)\n"
                       "\t{\n"
                       "\t\tcase 1:\n"
                       "\t\t\tbreak;\n"
                       "\n"
                       "\t\tdefault:\n"
                       "\t\t\tcontinue;\n"
                       "\n"
                       "\t}\n"
                       "\treturn ;\n"
                       "}");

    // No body is set here. The text then still has the header and an empty pair of braces.
    function_t& empty = fx.declare(type_t::createFunction(prim(VOID_TYPE), {}, {}), "e");
    EXPECT_EQ(empty.str(), "void e()\n{\n}");
}

// Types in a function text are written as they are declared: records as struct bodies, arrays with the
// name before the dimensions (outermost first), also inside records and behind prefixes.
TEST(PrintFunctions, DeclaredTypesReadBack) {
    Functions fx;
    const type_t matrix = type_t::createArray(type_t::createArray(prim(BOOL), sizeOf(3)), sizeOf(2));
    const type_t fType = type_t::createFunction(prim(VOID_TYPE), {matrix}, {"b"});
    function_t& f = fx.declare(fType, "m");
    frame_t outer = frame_t::createFrame(fx.globals.frame);
    outer.addSymbol("b", matrix, position_t());
    const type_t record =
        type_t::createRecord({intType(), type_t::createArray(prim(BOOL), sizeOf(2))}, {"x", "y"});
    // Nested lists print with nested braces in a function body, so the array field can be told
    // from the integer before it. Typing the constants as BOOL makes them print as true and false.
    fx.local(f, outer, record, "s",
             expression_t::createNary(
                 LIST, {num(1), expression_t::createNary(LIST, {typed(num(1), BOOL), typed(num(0), BOOL)})}));
    // The const prefix sits on the element type, not on the array, and still has to be written
    // ahead of the struct.
    fx.local(f, outer, type_t::createArray(record.createPrefix(CONSTANT), sizeOf(2)), "cs");
    f.body = std::make_shared<BlockStatement>(outer);
    EXPECT_EQ(f.str(), "void m(bool b[2][3])\n"
                       "{\n"
                       "    struct { int x; bool y[2]; } s = {1, {true, false}};\n"
                       "    const struct { int x; bool y[2]; } cs[2];\n"
                       "}");
    // The declaration text shown elsewhere keeps the record's own form.
    EXPECT_EQ(f.variables.front().str(), "struct x:int y:bool[2] s = 1, true, false");
}

// Locals with a prefix print as the parser reads them.
TEST(PrintFunctions, PrefixedLocalsReadBack) {
    struct Case {
        type_t type;
        const char* text;
    };
    // The initializer is 2 for each type, the array too, since only the text is compared. The
    // prefix goes first, and the array dimension still follows the name.
    const std::vector<Case> cases = {
        {intType().createPrefix(META), "meta int v = 2;"},
        {range(0, 5).createPrefix(META), "meta int[0,5] v = 2;"},
        {type_t::createArray(intType(), sizeOf(2)).createPrefix(META), "meta int v[2] = 2;"},
        {intType().createPrefix(CONSTANT), "const int v = 2;"},
    };
    for (const Case& c : cases) {
        Functions fx;
        function_t& f = fx.declare(type_t::createFunction(prim(VOID_TYPE), {}, {}), "g3");
        frame_t outer = frame_t::createFrame(fx.globals.frame);
        f.body = std::make_shared<BlockStatement>(outer);
        frame_t innerFrame = frame_t::createFrame(outer);
        const symbol_t v = fx.local(f, innerFrame, c.type, "v", num(2));
        auto inner = std::make_unique<BlockStatement>(innerFrame);
        inner->push(exprStatement(bin(ASSIGN, id(fx.g), id(v))));
        f.body->push(std::move(inner));
        EXPECT_EQ(f.str(), std::string("void g3()\n{\n\t{\n\t\t") + c.text + "\n\t\tg = v;\n\t}\n}");
    }
}

TEST(PrintFunctions, DeclarationBlock) {
    Functions fx;
    declarations_t& globals = fx.globals;
    // The global g already exists at this point, but it is neither a constant nor a function, so
    // both texts are empty and carry no heading.
    EXPECT_EQ(globals.writeConstants(), "");
    EXPECT_EQ(globals.writeFunctions(), "");
    globals.addVariable(intType().createPrefix(CONSTANT), "N", num(3), position_t());
    globals.frame.addSymbol("id_t", type_t::createTypeDef("id_t", range(0, 3)), position_t());
    globals.addVariable(prim(CLOCK), "x", expression_t(), position_t());
    function_t& f = fx.declare(type_t::createFunction(prim(VOID_TYPE), {}, {}), "reset");
    f.body = std::make_shared<BlockStatement>(frame_t::createFrame(globals.frame));
    f.body->push(exprStatement(bin(ASSIGN, id(fx.g), num(0))));
    // Declarations are grouped by kind and not by the order they were added: N comes before g
    // although g was first. Within the variables the order is kept, g before x.
    EXPECT_EQ(globals.str(), "// constants\n"
                             "const int N = 3;\n"
                             "\n"
                             "// type definitions\n"
                             "typedef int[0,3] id_t;\n"
                             "\n"
                             "// variables\n"
                             "int g;\n"
                             "clock x;\n"
                             "\n"
                             "// functions\n"
                             "void reset()\n"
                             "{\n"
                             "\tg = 0;\n"
                             "}\n"
                             "\n");

    // The variables heading stands even when every variable is a constant.
    declarations_t constants;
    constants.frame = frame_t::createFrame();
    constants.addVariable(prim(BOOL).createPrefix(CONSTANT), "on", typed(num(1), BOOL), position_t());
    EXPECT_EQ(constants.str(), "// constants\nconst bool on = true;\n\n\n// variables\n\n");
}

// ---------------------------------------------------------------------------------------------------------
// Positions and errors

TEST(PrintErrors, PositionsAndUnknownPositions) {
    // Each entry gives a start position, a second number that the error texts do not show, a line
    // and a path, and covers positions up to the next entry. Columns are counted from the start
    // position: 3 falls in the entry at 1 and gives column 2, 15 falls in the entry at 11 and
    // gives column 4.
    position_index_t index;
    index.add(1, 1, 1, "/nta/declaration");
    index.add(11, 10, 2, "/nta/declaration");
    index.add(20, 18, 3, "");
    // find looks up the line entry for each end, and the error keeps both next to the raw
    // position. Changing position later does not look the lines up again, which the cases below
    // make use of.
    auto error = [&](uint32_t start, uint32_t end) {
        return ZOLT::error_t(index.find(start), index.find(end), position_t(start, end), "$Oops", "");
    };
    std::ostringstream out;
    out << error(3, 15);
    EXPECT_EQ(out.str(), "$Oops in /nta/declaration at line 1 column 2 to line 2 column 4");
    EXPECT_EQ(error(3, 15).str(), out.str());
    // The entry at 20 has an empty path, so no "in" part is written. The columns are 21 - 20 = 1
    // and 25 - 20 = 5.
    EXPECT_EQ(error(21, 25).str(), "$Oops at line 3 column 1 to line 3 column 5");
    // A range before the line it was attached to has no known place.
    ZOLT::error_t early = error(3, 15);
    // The end was attached to the entry starting at 11, and 9 lies before it.
    early.position.end = 9;
    EXPECT_EQ(early.str(), "$Oops (Unknown position in document)");
    early = error(12, 15);
    // Now the start is out of place: 5 lies before 11, the entry that 12 was attached to.
    early.position.start = 5;
    EXPECT_EQ(early.str(), "$Oops (Unknown position in document)");

    ::testing::internal::CaptureStdout();
    index.dump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "1 1 1 /nta/declaration\n11 10 2 /nta/declaration\n20 18 3 \n");
}

} // namespace
