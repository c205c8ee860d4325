/*
 * Checks single expression nodes and the questions asked of whole trees: operand count, constant
 * value and truth, structural equality, the designated symbol, and whether dynamic,
 * floating-point, clock or deadlock parts occur. The fixture supplies two integers, a clock and a
 * hybrid clock to build small trees from. Many checks also pass an empty expression, which has to
 * give a defined answer instead of failing. The tests of precedence and function names depend on
 * the kind alone and so do without the fixture.
 */
#include "model/expression.h"
#include "tests/model/handle_helpers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace ZOLT;
using kavrel::test::num;
using kavrel::test::prim;

// The frame is declared before the symbols because their initialisers add to it. The hybrid symbol
// is a clock with the HYBRID prefix, so it has to answer to both clock questions.
class ExpressionTest : public ::testing::Test {
protected:
    frame_t frame = frame_t::createFrame();
    symbol_t x = frame.addSymbol("x", prim(INT), position_t());
    symbol_t y = frame.addSymbol("y", prim(INT), position_t());
    symbol_t clock = frame.addSymbol("c", prim(CLOCK), position_t());
    symbol_t hybrid = frame.addSymbol("h", prim(CLOCK).createPrefix(HYBRID), position_t());

    static expression_t id(const symbol_t& symbol) { return expression_t::createIdentifier(symbol); }
    // Gives the sum the type INT explicitly, because createBinary is also used below without a
    // type.
    static expression_t plus(const expression_t& a, const expression_t& b) {
        return expression_t::createBinary(PLUS, a, b, position_t(), prim(INT));
    }
};

TEST_F(ExpressionTest, SizeFollowsTheKindNotTheVector) {
    EXPECT_EQ(expression_t().getSize(), 0u);
    std::vector<expression_t> five(5, num(1));
    EXPECT_EQ(expression_t::createNary(LIST, five).getSize(), 5u);
    // The called function is an operand itself, so a call without arguments still has size 1.
    EXPECT_EQ(expression_t::createNary(FUNCALL, {id(x)}).getSize(), 1u);
    // A CONSTANT has no operands whatever its vector holds.
    const expression_t odd = expression_t::createUnary(CONSTANT, num(2));
    // One operand is stored, but the kind CONSTANT fixes the size at 0. Code that loops up to
    // getSize() therefore never sees it.
    EXPECT_EQ(odd.getSize(), 0u);
    EXPECT_EQ(expression_t::createUnary(PROCESSVAR, num(2)).getSize(), 0u);
    EXPECT_EQ(expression_t::createTernary(INLINE_IF, id(x), num(1), num(2)).getSize(), 3u);
    // For a list-like kind such as SPAWN the size is the length of the vector, which may be 0.
    EXPECT_EQ(expression_t::createNary(SPAWN, {}).getSize(), 0u);
}

TEST_F(ExpressionTest, FactoriesSetKindValueAndType) {
    const expression_t constant = expression_t::createConstant(-7, position_t(3, 5));
    EXPECT_EQ(constant.getKind(), CONSTANT);
    EXPECT_EQ(constant.getValue(), -7);
    EXPECT_EQ(constant.getPosition(), position_t(3, 5));
    EXPECT_EQ(constant.getType().getKind(), INT);
    // The position belongs to the expression. The type made for the constant has none of its own.
    EXPECT_TRUE(constant.getType().getPosition().isNone());

    EXPECT_EQ(expression_t::createIndexConstant(4).getKind(), INDEX_CONSTANT);
    EXPECT_EQ(expression_t::createDouble(2.5).getDoubleValue(), 2.5);
    EXPECT_EQ(expression_t::createDouble(2.5).getType().getKind(), DOUBLE);
    EXPECT_EQ(expression_t::createExit().getType().getKind(), VOID_TYPE);
    EXPECT_EQ(expression_t::createDeadlock().getType().getKind(), CONSTRAINT);

    const expression_t identifier = id(x);
    EXPECT_EQ(identifier.getSymbol(), x);
    EXPECT_EQ(identifier.getType(), x.getType());
    // An identifier may be built on the empty symbol. It then gets the empty type, since there is
    // no symbol to take one from.
    const expression_t anonymous = id(symbol_t());
    EXPECT_EQ(anonymous.getKind(), IDENTIFIER);
    EXPECT_EQ(anonymous.getType(), type_t());

    // A synchronisation has no type. Its direction argument is read back through getIndex.
    const expression_t sync = expression_t::createSync(id(x), 1);
    EXPECT_EQ(sync.getType(), type_t());
    EXPECT_EQ(sync.getIndex(), 1u);
    EXPECT_EQ(expression_t::createDot(id(x), 2).getRecordIndex(), 2);
}

TEST_F(ExpressionTest, ValueAndTruthOfConstants) {
    struct Case {
        const char* name;
        expression_t expression;
        // For a BOOL any nonzero number reads as 1, so 5 gives 1, and the untyped 3 is reduced in
        // the same way. INT and STRING constants give their number unchanged.
        int32_t value;
        // A BOOL holds when it is nonzero, an INT only when it is exactly 1. The untyped 3 has
        // value 1 and is still not true, so isTrue cannot be replaced by a test of getValue()
        // against 1.
        bool isTrue;
    };
    expression_t boolFive = num(5);
    boolFive.setType(prim(BOOL));
    expression_t boolOne = num(1);
    boolOne.setType(prim(BOOL).createPrefix(CONSTANT));
    expression_t untypedThree = num(3);
    untypedThree.setType(type_t());
    expression_t stringTwo = num(2);
    stringTwo.setType(prim(STRING));
    const Case cases[] = {
        {"bool 5", boolFive, 1, true},      {"int 5", num(5), 5, false},
        {"int 1", num(1), 1, true},         {"int 2", num(2), 2, false},
        {"const bool 1", boolOne, 1, true}, {"untyped 3", untypedThree, 1, false},
        {"string 2", stringTwo, 2, false},  {"int 0", num(0), 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expression.getValue(), c.value) << c.name;
        EXPECT_EQ(c.expression.isTrue(), c.isTrue) << c.name;
    }
    EXPECT_TRUE(expression_t().isTrue()); // an absent guard holds
    // A variable is not a constant, so it does not count as true whatever it may hold at run time.
    EXPECT_FALSE(id(x).isTrue());
}

TEST_F(ExpressionTest, StructuralEquality) {
    struct Case {
        const char* name;
        expression_t left;
        expression_t right;
        bool equal;
    };
    const expression_t shared = plus(id(x), num(1));
    // Has the same structure as x + 1 but the type DOUBLE. The case below pairs it with a node at
    // another position, to show that neither difference matters.
    expression_t retyped = plus(id(x), num(1));
    retyped.setType(prim(DOUBLE));
    const Case cases[] = {
        {"x+1 and x+1", plus(id(x), num(1)), plus(id(x), num(1)), true},
        {"x+1 and 1+x", plus(id(x), num(1)), plus(num(1), id(x)), false},
        {"x+1 and y+1", plus(id(x), num(1)), plus(id(y), num(1)), false},
        {"1.0 and 2.0", expression_t::createDouble(1.0), expression_t::createDouble(2.0), false},
        {"empty and 0", expression_t(), num(0), false},
        {"empty and empty", expression_t(), expression_t(), true},
        {"same node", shared, shared, true},
        {"types and positions ignored", retyped,
         expression_t::createBinary(PLUS, id(x), num(1), position_t(1, 2)), true},
        {"x+1 and x-1", plus(id(x), num(1)), expression_t::createBinary(MINUS, id(x), num(1)), false},
        {"lists of different length", expression_t::createNary(LIST, {num(1)}),
         expression_t::createNary(LIST, {num(1), num(2)}), false},
    };
    for (const Case& c : cases) {
        // Asked in both directions because the relation must be symmetric, also where one side is
        // empty and the call is made on an empty handle. Operands are compared in order, so x + 1
        // and 1 + x differ although their sums are the same.
        EXPECT_EQ(c.left.equal(c.right), c.equal) << c.name;
        EXPECT_EQ(c.right.equal(c.left), c.equal) << c.name;
    }
}

TEST_F(ExpressionTest, DesignatedSymbol) {
    // Nests an array access in a field access, so finding the symbol takes several steps.
    const expression_t field = expression_t::createDot(expression_t::createBinary(ARRAY, id(x), id(y)), 0);
    struct Case {
        const char* name;
        expression_t expression;
        symbol_t symbol;
    };
    // For x[y].f = 3 the search goes from the assignment to its left side, through the field to
    // the array, and ends at x. A conditional gives only its first branch here, and a comma its
    // right side. Postfix x++ yields a value and no place, so it gives the empty symbol, unlike
    // ++x.
    const Case cases[] = {
        {"x[y].f = 3", expression_t::createBinary(ASSIGN, field, num(3)), x},
        {"f(y)", expression_t::createNary(FUNCALL, {id(x), id(y)}), x},
        {"c ? x : y", expression_t::createTernary(INLINE_IF, id(clock), id(x), id(y)), x},
        {"(x, y)", expression_t::createBinary(COMMA, id(x), id(y)), y},
        {"++x", expression_t::createUnary(PRE_INCREMENT, id(x)), x},
        {"x++", expression_t::createUnary(POST_INCREMENT, id(x)), symbol_t()},
        {"x + y", plus(id(x), id(y)), symbol_t()},
        {"empty", expression_t(), symbol_t()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expression.getSymbol(), c.symbol) << c.name;
}

TEST_F(ExpressionTest, DynamicFloatingClockAndHybridUse) {
    const expression_t spawn = expression_t::createNary(SPAWN, {num(1)});
    // isDynamic looks at the node's own kind, usesDynamic at what lies below it. A spawn with a
    // constant operand is therefore dynamic without using anything dynamic.
    EXPECT_TRUE(spawn.isDynamic());
    EXPECT_FALSE(spawn.usesDynamic());
    EXPECT_TRUE(plus(num(1), expression_t::createUnary(NUMOF, id(x))).usesDynamic());
    // Being named after dynamic processes is not enough: this kind is not among those that
    // isDynamic accepts.
    EXPECT_FALSE(expression_t::createTernary(FOREACH_DYNAMIC, id(x), id(y), num(1)).isDynamic());
    EXPECT_FALSE(expression_t().isDynamic());

    // Both calls are typed INT on an integer operand, so only the kind can make the difference:
    // FABS_F is floating point and ABS_F is not.
    EXPECT_FALSE(expression_t::createUnary(ABS_F, id(x), position_t(), prim(INT)).usesFloatingPoint());
    EXPECT_TRUE(expression_t::createUnary(FABS_F, id(x), position_t(), prim(INT)).usesFloatingPoint());
    EXPECT_TRUE(plus(id(x), expression_t::createDouble(0.5)).usesFloatingPoint());
    EXPECT_FALSE(expression_t().usesFloatingPoint());

    const expression_t guard = expression_t::createBinary(LT, id(clock), num(3), position_t(), prim(GUARD));
    EXPECT_TRUE(guard.usesClock());
    EXPECT_FALSE(guard.usesHybrid());
    EXPECT_TRUE(expression_t::createBinary(LT, id(hybrid), num(3)).usesHybrid());
    // The HYBRID prefix adds to the clock type and does not hide it, so a hybrid clock is reported
    // by both questions, an ordinary one only by usesClock.
    EXPECT_TRUE(expression_t::createBinary(LT, id(hybrid), num(3)).usesClock());
    EXPECT_FALSE(plus(id(x), num(1)).usesClock());
}

TEST_F(ExpressionTest, DeadlockIsFoundInEveryStoredOperand) {
    const expression_t deadlock = expression_t::createDeadlock();
    EXPECT_TRUE(deadlock.containsDeadlock());
    EXPECT_TRUE(expression_t::createBinary(OR, id(x), deadlock).containsDeadlock());
    // The walk reads the stored vector, not the arity rule: a CONSTANT holding a deadlock counts.
    EXPECT_TRUE(expression_t::createUnary(CONSTANT, deadlock).containsDeadlock());
    // An operand may be an empty expression, and the walk has to step over it.
    EXPECT_FALSE(expression_t::createBinary(AND, id(x), expression_t()).containsDeadlock());
    EXPECT_FALSE(expression_t().containsDeadlock());
}

TEST(ExpressionPrecedence, TableValuesAndKindsWithoutPrecedence) {
    struct Case {
        // A plain integer, so that numbers such as 210 and -1 can be tried as kinds too.
        int32_t kind;
        int32_t precedence; // INT32_MIN: throws
    };
    // A value no kind can have as its precedence. -1 would not do, because LIST, MITL_ATOM and
    // others really return it.
    const int32_t none = INT32_MIN;
    // Two outcomes must be kept apart: some kinds have the precedence -1, others have none and
    // throw. A caller that compares precedences gets a usable number only in the first case.
    const Case cases[] = {
        {PLUS, 70},
        {BIT_AND, 37},
        {FRACTION, 14},
        {FORALL, 8},
        {ABS_F, 110},
        {RANDOM_WEIBULL_F, 110},
        {ASSIGN, 10},
        {LEADS_TO, 5},
        {A_BUCHI, 7},
        {PROBA_EXP, 3},
        {SIMULATE, 50},
        {SCENARIO, 5},
        {ARRAY, 105},
        {DOT, 100},
        {INLINE_IF, 15},
        {COMMA, 4},
        {SYNC, 0},
        {LIST, -1},
        {MITL_ATOM, -1},
        {DYNAMIC_EVAL, -1},
        {PROCESSVAR, -1},
        {RESERVED_PATH_FORMULA, none},
        {PROBA_CMP, none},
        {SIMULATEREACH, none},
        {BOX, none},
        {DIAMOND, none},
        {UNKNOWN, none},
        {LSC_INSTANCE, none},
        {MITL_EXISTS, none},
        {MITL_FORALL, none},
        {DYNAMIC_SUM_TYPE, none},
        {210, none},
        {-1, none},
    };
    for (const Case& c : cases) {
        const kind_t kind = static_cast<kind_t>(c.kind);
        if (c.precedence == none) {
            // Written out instead of using EXPECT_THROW, so that the message can be checked as
            // well. The failure line is reached only if the call returns.
            try {
                expression_t::precedenceOfKind(kind);
                ADD_FAILURE() << "kind " << c.kind << " has a precedence";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Unknown precedence of the expression");
            }
        } else {
            EXPECT_EQ(expression_t::precedenceOfKind(kind), c.precedence) << "kind " << c.kind;
        }
    }
    // The member function answers for the node's own kind. MULT with 80 ranks above PLUS with 70,
    // so a product binds tighter than a sum.
    EXPECT_EQ(expression_t::createBinary(MULT, num(1), num(2)).getPrecedence(), 80);
}

TEST(ExpressionKinds, BuiltinFunctionTexts) {
    // EXPECT_STREQ compares the characters, whereas EXPECT_EQ on two char pointers would compare
    // addresses.
    EXPECT_STREQ(builtinFunctionText(ABS_F), "abs");
    EXPECT_STREQ(builtinFunctionText(POW_F), "pow");
    EXPECT_STREQ(builtinFunctionText(ISUNORDERED_F), "isunordered");
    EXPECT_STREQ(builtinFunctionText(RANDOM_F), "random");
    EXPECT_STREQ(builtinFunctionText(RANDOM_WEIBULL_F), "random_weibull");
    // The two checks take one kind from each side: a random function counts as built in, an
    // operator such as ASSIGN does not.
    EXPECT_TRUE(isBuiltinFunction(RANDOM_WEIBULL_F));
    EXPECT_FALSE(isBuiltinFunction(ASSIGN));
}

} // namespace
