/*
 * Checks the text that expressions print through str and the stream operator. The fixture puts a
 * few symbols in one frame, and short helpers build trees from identifiers and constants over
 * them. The tests then compare the output for parentheses, the choice between = and :=, query
 * forms, and kinds that cannot be printed.
 */
#include "model/expression.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using namespace ZOLT;
using kavrel::test::num;
using kavrel::test::prim;

class PrinterTest : public ::testing::Test {
protected:
    // This must stay the first member: members are initialised in declaration order, and the
    // symbols below are added to it.
    frame_t frame = frame_t::createFrame();
    symbol_t a = frame.addSymbol("a", prim(INT), position_t());
    symbol_t b = frame.addSymbol("b", prim(INT), position_t());
    symbol_t c = frame.addSymbol("c", prim(INT), position_t());
    symbol_t goal = frame.addSymbol("goal", prim(BOOL), position_t());
    symbol_t clock = frame.addSymbol("x", prim(CLOCK), position_t());
    // Fields are addressed by index, lo as 0 and hi as 1, which is why createDot(..., 1) prints
    // r.hi.
    symbol_t record =
        frame.addSymbol("r", type_t::createRecord({prim(INT), prim(INT)}, {"lo", "hi"}), position_t());
    symbol_t f = frame.addSymbol("f", type_t::createFunction(prim(INT), {}, {}), position_t());

    static expression_t id(const symbol_t& symbol) { return expression_t::createIdentifier(symbol); }
    static expression_t bin(kind_t kind, const expression_t& left, const expression_t& right) {
        return expression_t::createBinary(kind, left, right);
    }
    // The second operand decides what stands before <=: constant 0 prints #, constant 1 prints
    // nothing, and the clock and the assignment used in these tests print as themselves. The last
    // operand is left empty.
    expression_t probability(const expression_t& boundKind) const {
        return expression_t::createNary(PROBA_DIAMOND,
                                        {num(0), boundKind, num(100), id(goal), expression_t()});
    }
};

TEST_F(PrinterTest, Texts) {
    // The type, not only the value, steers how a constant prints: 1 typed as BOOL gives true, and
    // 3 typed as STRING gives string#3.
    expression_t boolTrue = num(1);
    boolTrue.setType(prim(BOOL));
    expression_t text = num(3);
    text.setType(prim(STRING));
    struct Case {
        expression_t expression;
        const char* text;
    };
    // Parentheses are kept where dropping them would change the grouping: a - (b - c) needs them,
    // while (a - b) - c prints as a - b - c. The xor form wraps even plain names. A dot on
    // something that is not a record gives empty text instead of an exception.
    const Case cases[] = {
        {bin(MINUS, id(a), bin(MINUS, id(b), id(c))), "a - (b - c)"},
        {bin(MINUS, bin(MINUS, id(a), id(b)), id(c)), "a - b - c"},
        {bin(MULT, bin(PLUS, id(a), id(b)), id(c)), "(a + b) * c"},
        {bin(OR, id(a), id(b)), "a || b"},
        {bin(XOR, id(a), id(b)), "(a) xor (b)"},
        {expression_t::createUnary(NOT, bin(AND, id(a), id(b))), "!(a && b)"},
        {expression_t::createUnary(POST_INCREMENT, id(a)), "a++"},
        {expression_t::createTernary(INLINE_IF, id(goal), bin(ASSIGN, id(a), num(1)), id(b)),
         "goal ? (a = 1) : b"},
        {expression_t::createDouble(0.5), "0.500000"},
        {num(-4), "-4"},
        {boolTrue, "true"},
        {text, "string#3"},
        {expression_t::createNary(FUNCALL, {id(f)}), "f()"},
        {expression_t::createBinary(FMAX_F, id(a), num(2)), "fmax(a,2)"},
        {expression_t::createDot(id(record), 1), "r.hi"},
        {expression_t::createDot(id(a), 1), ""},
        {expression_t::createSync(id(a), 1), "a!"},
        {expression_t::createNary(LIST, {}), ""},
        {probability(num(0)), "Pr[#<=100](<> goal) ?"},
        {probability(num(1)), "Pr[<=100](<> goal) ?"},
        {probability(id(clock)), "Pr[x<=100](<> goal) ?"},
        {expression_t::createBinary(LEADS_TO, id(goal), id(goal)), "goal --> goal"},
        {expression_t::createBinary(MITL_CONJ, id(a), id(b)), "a/\\b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expression.str(), c.text);
    EXPECT_EQ(expression_t().str(), "");
}

TEST_F(PrinterTest, ColonAssignReachesEveryDepthButNotBounds) {
    // The assignments sit one level below the comma, so := appears only if the flag is handed on
    // to the operands.
    const expression_t update = bin(COMMA, bin(ASSIGN, id(a), num(1)), bin(ASSIGN, id(b), num(2)));
    EXPECT_EQ(update.str(), "a = 1, b = 2");
    EXPECT_EQ(update.str(true), "a := 1, b := 2");
    std::ostringstream out;
    out << update;
    EXPECT_EQ(out.str(), "a = 1, b = 2");
    // An assignment is an unusual bound, chosen because its operator shows whether the flag
    // arrived. It prints = even under str(true), so the flag stops before the bound.
    const expression_t assignBound = bin(ASSIGN, id(a), num(1));
    EXPECT_EQ(probability(assignBound).str(true), "Pr[a = 1<=100](<> goal) ?");
}

TEST_F(PrinterTest, KindsWithoutPrecedenceCannotBePrinted) {
    const expression_t exists = expression_t::createTernary(MITL_EXISTS, id(a), id(b), id(c));
    EXPECT_THROW(exists.str(), std::logic_error);
    // The failure also surfaces when the kind is nested, so a caller gets an exception and no
    // partial text.
    EXPECT_THROW(bin(PLUS, id(a), exists).str(), std::logic_error);
}

} // namespace
