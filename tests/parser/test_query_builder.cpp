// Node layouts of the query forms of the expression builder, driven through the builder operations in
// the order in which the query grammar calls them.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/typeexception.h"
#include "parser/expressionbuilder.h"
#include "tests/parser/messages.h"
#include "tests/parser/query_dump.h"

using namespace ZOLT;
using kavrel::test::dump;

namespace {

// Pushes the operands of each query form onto the expression stack by hand, runs the operation
// that combines them, and compares a printed dump of the resulting node. Further tests look at the
// types, positions and child indices that a dump would not show, and at refused operations, which
// must throw and leave their operands alone. The cases of a table share one builder and one
// document, so the stack is emptied before each case. The stack is made public here because the
// tests read it directly.
struct QueryBuilder : ExpressionBuilder {
    using ExpressionBuilder::ExpressionBuilder;
    using ExpressionBuilder::expressionStack;
};

// The document is declared before the builder because the builder is constructed from it; members
// are initialised in declaration order.
struct QueryBuilderTest : ::testing::Test {
    Document document;
    QueryBuilder builder{document};

    QueryBuilderTest() {
        // No text is parsed here that would add a line record, so one is added by hand before
        // anything is built.
        document.addPosition(0, 0, 1, "");
        // The cases refer to these names through exprId and exprScenario, so a new case that uses
        // another name has to declare it here; "nowhere" is left out on purpose.
        for (const char* name : {"a", "b", "goal", "safe", "cost", "done", "x", "y"})
            document.globals.addVariable(type_t::createPrimitive(INT), name, {}, {});
        document.globals.addVariable(type_t::createPrimitive(CLOCK), "c", {}, {});
    }
    std::vector<std::string> errors() const { return messagesOf(document.errors); }
    // Bound kind, bound and run count as the grammar pushes them; a negative kind stands for the clock c.
    void bounds(int32_t kind, int32_t bound, int32_t runs = -1) {
        // The kind is pushed first, as a number or as the clock expression: bounds(1, 10) pushes
        // 1, 10, -1 and bounds(-1, 3) pushes c, 3, -1.
        if (kind < 0) {
            builder.exprId("c");
        } else {
            builder.exprNar(kind);
        }
        builder.exprNar(bound);
        // The run count is pushed even when the query gives none, as -1, so the operations find
        // three operands per bound. Forms that take no run count pop it again in their case.
        builder.exprNar(runs);
    }
};

// The query text is only a label for failure output and is not parsed; calls must spell out the
// matching operations by hand.
struct LayoutCase {
    const char* query;
    std::function<void(QueryBuilderTest&)> calls;
    std::string layout;
    std::vector<std::string> errors;
};

// The dumps follow the order of the node's children, not the push order: bounds(1, 10) pushes the
// run count last, yet the layout starts with it, as in "-1, 1, 10".
TEST_F(QueryBuilderTest, NodeLayouts) {
    // The same object as t.builder in the lambdas, since each of them is called with this fixture.
    auto& b = builder;
    const std::vector<LayoutCase> cases{
        {"Pr[<=10](<> goal) >= 0.9",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.exprId("goal");
             b.exprProbaQualitative(DIAMOND, GE, 0.9);
         },
         "PROBA_MIN_DIAMOND(-1, 1, 10, goal, 0.9)",
         {}},
        {"Pr[<=10](<> goal) <= 0.25 becomes its dual",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.exprId("goal");
             // An upper limit is turned into a lower one on the opposite path: reaching goal with
             // at most 0.25 means avoiding it with at least 1 - 0.25 = 0.75, hence BOX over
             // NOT(goal).
             b.exprProbaQualitative(DIAMOND, LE, 0.25);
         },
         "PROBA_MIN_BOX(-1, 1, 10, NOT(goal), 0.75)",
         {}},
        {"Pr[<=10]([] safe) <= 0.25 becomes its dual",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.exprId("safe");
             b.exprProbaQualitative(BOX, LE, 0.25);
         },
         "PROBA_MIN_DIAMOND(-1, 1, 10, NOT(safe), 0.75)",
         {}},
        {"Pr[#<=5; 100]([] safe)",
         [&](QueryBuilderTest& t) {
             t.bounds(0, 5, 100);
             b.exprId("safe");
             // The quantitative form takes two expressions after the bounds. A plain box has only
             // one, so true fills the second place, where the until case below has b.
             b.exprTrue();
             b.exprProbaQuantitative(BOX);
         },
         "PROBA_BOX(100, 0, 5, safe, true)",
         {}},
        {"Pr[c<=3](a U b)",
         [&](QueryBuilderTest& t) {
             // The negative kind puts the clock on the stack, so the layout shows c where the
             // other cases show 0 or 1.
             t.bounds(-1, 3);
             b.exprId("a");
             b.exprId("b");
             b.exprProbaQuantitative(DIAMOND);
         },
         "PROBA_DIAMOND(-1, c, 3, a, b)",
         {}},
        {"Pr[<=5](<> a) >= Pr[<=5]([] b)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 5);
             b.exprId("a");
             t.bounds(1, 5);
             b.exprId("b");
             // Both run counts are -1 and are dropped from the node. The path kinds become numeric
             // children, 118 for DIAMOND and 117 for BOX, so these numbers depend on the values of
             // the kind constants.
             b.exprProbaCompare(DIAMOND, BOX);
         },
         "PROBA_CMP(1, 5, 118, a, 1, 5, 117, b)",
         {}},
        {"E[<=10; 50](max: cost)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10, 50);
             b.exprId("cost");
             // The word is reduced to a number in the node: 1 for "max", 0 for "min" in the next
             // case.
             b.exprProbaExpected("max");
         },
         "PROBA_EXP(50, 1, 10, 1, cost)",
         {}},
        {"E[<=10](min: cost)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.exprId("cost");
             b.exprProbaExpected("min");
         },
         "PROBA_EXP(-1, 1, 10, 0, cost)",
         {}},
        {"simulate[<=100]{x, y}: the missing run count is one run",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 100);
             b.exprId("x");
             b.exprId("y");
             // Two expressions, no goal, no count of accepting runs. The -1 pushed by bounds turns
             // into 1 in the node, unlike in the probability forms, which keep -1.
             b.exprSimulate(2, false, 0);
         },
         "SIMULATE(1, 1, 100, x, y)",
         {}},
        {"simulate[<=100; 10]{x} : 2 : done",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 100, 10);
             b.exprId("x");
             b.exprId("done");
             // With the flag set, the top of the stack is the goal and lies above the listed
             // expressions; the last argument is appended to the node as its final child.
             b.exprSimulate(1, true, 2);
         },
         "SIMULATEREACH(10, 1, 100, x, done, 2)",
         {}},
        {"a run count that is not an integer literal stays",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 100, 0);
             // Swaps the run count 0 for the constant false, which must reach the node unchanged:
             // the replacement by 1 applies to an integer literal only.
             b.popExpressions(1);
             b.exprFalse();
             b.exprId("x");
             b.exprSimulate(1, false, 0);
         },
         "SIMULATE(false, 1, 100, x)",
         {}},
        {"minE(cost)[<=10] {a} -> {b} : <> goal",
         [&](QueryBuilderTest& t) {
             // The price is pushed before the bounds, as in the query text, but ends up behind the
             // goal in the node.
             b.exprId("cost");
             t.bounds(1, 10);
             // This form has no run count, so the -1 that bounds pushed has to go, or it would be
             // taken for one of the operands.
             b.popExpressions(1);
             b.exprId("a");
             b.exprNary(LIST, 1);
             b.exprId("b");
             b.exprNary(LIST, 1);
             b.exprId("goal");
             // The middle argument selects where the price comes from: 1 takes the expression
             // pushed first, 0 uses the constant 1, 2 reuses the goal, and any other number tried
             // here gives an empty price and an error.
             b.exprMinMaxExp(MIN_EXP, 1, DIAMOND);
         },
         "MIN_EXP(1, 10, goal, cost, 0, LIST(a), LIST(b))",
         {}},
        {"minE[<=10] : [] goal keeps building after the path error",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.popExpressions(1);
             // Two true constants stand in for the feature lists when the query gives none.
             b.exprTrue();
             b.exprTrue();
             b.exprId("goal");
             b.exprMinMaxExp(MIN_EXP, 0, BOX);
         },
         "MIN_EXP(1, 10, goal, 1, 0, true, true)",
         {"$Wrong_path_quantifier"}},
        {"maxPr[<=10] : <> goal takes the goal as price",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.popExpressions(1);
             b.exprTrue();
             b.exprTrue();
             b.exprId("goal");
             b.exprMinMaxExp(MAX_EXP, 2, DIAMOND);
         },
         "MAX_EXP(1, 10, goal, goal, 0, true, true)",
         {}},
        {"an unknown price form has no price",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.popExpressions(1);
             b.exprTrue();
             b.exprTrue();
             b.exprId("goal");
             b.exprMinMaxExp(MAX_EXP, 7, DIAMOND);
         },
         "MAX_EXP(1, 10, goal, -, 0, true, true)",
         {"$Unknown_price_type"}},
        {"loadStrategy(\"f\")",
         [&](QueryBuilderTest&) {
             b.exprTrue();
             b.exprTrue();
             // The file name is passed as a number, not as text, and that number is the last child
             // of the node.
             b.exprNar(0);
             b.exprLoadStrategy();
         },
         "LOAD_STRAT(true, true, 0)",
         {}},
        {"saveStrategy(\"f\", S)",
         [&](QueryBuilderTest&) {
             b.exprNar(0);
             b.exprSaveStrategy();
         },
         "SAVE_STRAT(0)",
         {}},
        {"sat: chart resolves the name, an unknown one leaves no symbol and no error",
         [&](QueryBuilderTest&) {
             b.exprScenario("goal");
             b.exprScenario("nowhere");
             b.exprNary(LIST, 2);
         },
         "LIST(SCENARIO(goal), SCENARIO(?))",
         {}},
        {"Pr (a U[0,5] b)",
         [&](QueryBuilderTest&) {
             b.exprId("a");
             b.exprId("b");
             // The bounded until wraps the plain operands a and b as atoms itself; the call
             // without arguments then closes the formula with the outer MITL_FORMULA node.
             b.exprMitlUntil(0, 5);
             b.exprMitlUntil();
         },
         "MITL_FORMULA(MITL_UNTIL(MITL_ATOM(a), 0, 5, MITL_ATOM(b)))",
         {}},
        {"release, next, and atoms that are formulas already",
         [&](QueryBuilderTest&) {
             b.exprId("a");
             b.exprMitlNext();
             // The operand is already a MITL_NEXT formula, so this call must leave it as it is
             // instead of wrapping it a second time.
             b.exprMitlAtom();
             b.exprId("b");
             b.exprMitlAtom();
             b.exprMitlRelease(1, 2);
         },
         "MITL_RELEASE(MITL_NEXT(MITL_ATOM(a)), 1, 2, MITL_ATOM(b))",
         {}},
        {"conjunction and disjunction leave plain operands as they are",
         [&](QueryBuilderTest&) {
             b.exprId("a");
             b.exprId("b");
             b.exprMitlConj();
             b.exprId("x");
             b.exprMitlDisj();
         },
         "MITL_DISJ(MITL_CONJ(a, b), x)",
         {}},
        {"eventually and always within bounds",
         [&](QueryBuilderTest&) {
             b.exprId("a");
             // Both operators are expressed through the binary ones: eventually is "true until a",
             // with left atom 1, and always is "false release b", with left atom 0.
             b.exprMitlDiamond(0, 3);
             b.exprId("b");
             b.exprMitlBox(2, 4);
             b.exprMitlConj();
         },
         "MITL_CONJ(MITL_UNTIL(MITL_ATOM(1), 0, 3, MITL_ATOM(a)), MITL_RELEASE(MITL_ATOM(0), 2, 4, "
         "MITL_ATOM(b)))",
         {}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.query);
        // The previous case left its finished node on the stack, and the size check below counts
        // everything that is there.
        builder.getExpressions().clear();
        document.errors.clear();
        c.calls(*this);
        // One node left means the operation consumed all its operands. The check has to stop the
        // test, because back() on an empty stack is undefined.
        ASSERT_EQ(builder.getExpressions().size(), 1u);
        EXPECT_EQ(dump(builder.getExpressions().back()), c.layout);
        EXPECT_EQ(errors(), c.errors);
    }
}

TEST_F(QueryBuilderTest, FeatureListsAreTypedOnlyWhenBothAreGiven) {
    builder.exprId("a");
    builder.exprNary(LIST, 1);
    builder.exprId("b");
    builder.exprNary(LIST, 1);
    builder.exprNar(0);
    builder.exprLoadStrategy();
    expression_t load = builder.getExpressions().back();
    EXPECT_EQ(load[0].getType().getKind(), LIST);
    EXPECT_EQ(load[1].getType().getKind(), LIST);

    // Only the second list is given now, so it must stay without a type. The first strategy node
    // is still below on the stack; back() picks the new one.
    builder.exprTrue();
    builder.exprId("b");
    builder.exprNary(LIST, 1);
    builder.exprNar(0);
    builder.exprLoadStrategy();
    load = builder.getExpressions().back();
    EXPECT_TRUE(load[1].getType().unknown());
}

TEST_F(QueryBuilderTest, MitlIntervalBoundsAndAtomsCarryTheirPositions) {
    builder.setPosition(4, 9);
    builder.exprId("a");
    builder.exprId("b");
    builder.exprMitlUntil(0, 5);
    expression_t until = builder.getExpressions().back();
    EXPECT_EQ(until.getPosition().start, 4u);
    // Child 1 is the lower interval bound, a constant made by the operation itself, and it still
    // gets the current position.
    EXPECT_EQ(until[1].getPosition().start, 4u);
    EXPECT_EQ(until[0].getPosition(), position_t()); // made a formula without a place of its own
    builder.exprId("x");
    builder.exprMitlAtom();
    EXPECT_EQ(builder.getExpressions().back().getPosition().start, 4u);
}

// The two thrown refusals leave the stack as the grammar handed it over.
TEST_F(QueryBuilderTest, RefusedQueriesLeaveTheirOperands) {
    // Operands and operation are separate so that the stack can be copied between them. The
    // expected size is three per bound plus the expressions: 3 + 1 + 3 + 1 = 8 for a comparison, 3
    // + 1 = 4 for an expected value.
    struct Case {
        const char* query;
        std::function<void(QueryBuilderTest&)> operands;
        std::function<void(QueryBuilderTest&)> operation;
        const char* message;
        size_t stack;
    };
    auto& b = builder;
    const std::vector<Case> cases{
        {"Pr[<=5; 10](<> a) >= Pr[<=5](<> b)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 5, 10);
             b.exprId("a");
             t.bounds(1, 5);
             b.exprId("b");
         },
         [&](QueryBuilderTest&) { b.exprProbaCompare(DIAMOND, DIAMOND); },
         "The number of runs is not supported in probability comparison", 8},
        {"Pr[<=5](<> a) >= Pr[<=5; 10](<> b)",
         [&](QueryBuilderTest& t) {
             // The run count is now on the right-hand side; either side alone is enough for the
             // refusal.
             t.bounds(1, 5);
             b.exprId("a");
             t.bounds(1, 5, 10);
             b.exprId("b");
         },
         [&](QueryBuilderTest&) { b.exprProbaCompare(DIAMOND, DIAMOND); },
         "The number of runs is not supported in probability comparison", 8},
        {"E[<=10; 50](avg: cost)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10, 50);
             b.exprId("cost");
         },
         [&](QueryBuilderTest&) { b.exprProbaExpected("avg"); }, "min or max expected", 4},
        {"E[<=10](Max: cost)",
         [&](QueryBuilderTest& t) {
             t.bounds(1, 10);
             b.exprId("cost");
         },
         [&](QueryBuilderTest&) { b.exprProbaExpected("Max"); }, "min or max expected", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        builder.getExpressions().clear();
        c.operands(*this);
        std::vector<expression_t> before = builder.getExpressions();
        try {
            c.operation(*this);
            // Reached only if nothing was thrown; without it an accepted query would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const TypeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(builder.getExpressions(), before);
        EXPECT_EQ(builder.getExpressions().size(), c.stack);
    }
}

} // namespace

namespace {

// The observer's location tests name its "lmin" and "lmax" members by their index in the process type.
TEST_F(QueryBuilderTest, ObserverBoundsTestTheObserverLocations) {
    // Member order fixes the indices: clk 0, lmax 1, lmin 2. The expected result lists lmin before
    // lmax, so {2, 1} can only come from looking the names up.
    frame_t members = frame_t::createFrame();
    members.addSymbol("clk", type_t::createPrimitive(CLOCK), position_t());
    members.addSymbol("lmax", type_t::createPrimitive(BOOL), position_t());
    members.addSymbol("lmin", type_t::createPrimitive(BOOL), position_t());
    document.globals.frame.addSymbol("Obs0", type_t::createProcess(members), position_t());
    document.observerProcessName = "Obs0";

    const size_t stackBefore = builder.expressionStack.size();
    const expression_t bounds = builder.makeObserverBounds();
    // The bounds are handed back as the return value and must not remain on the stack.
    EXPECT_EQ(builder.expressionStack.size(), stackBefore);
    ASSERT_EQ(bounds.getKind(), OBSERVER_SCENARIO);
    ASSERT_EQ(bounds.getSize(), 2u);
    const uint32_t expectedIndex[] = {2, 1};
    for (uint32_t i = 0; i < 2; ++i) {
        const expression_t test = bounds[i];
        EXPECT_EQ(test.getKind(), DOT);
        EXPECT_EQ(test.getIndex(), expectedIndex[i]);
        EXPECT_EQ(test.getType().getKind(), BOOL);
        ASSERT_EQ(test[0].getKind(), IDENTIFIER);
        EXPECT_EQ(test[0].getSymbol().getName(), "Obs0");
    }
    EXPECT_TRUE(bounds.getType() == type_t());

    // A process name without a symbol in the global frame has to throw, not give an empty
    // expression.
    document.observerProcessName = "Missing";
    EXPECT_THROW(builder.makeObserverBounds(), TypeException);
}

} // namespace
