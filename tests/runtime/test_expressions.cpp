// Runtime expression nodes, their visitors and the evaluation errors.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/expression_tree.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

// Nodes are made through shared pointers because negate hands out shared ownership of the node
// itself.
std::shared_ptr<Constant> c(int32_t v) {
    return std::make_shared<Constant>(v);
}

// Records the visit order as text.
struct Recorder : ExpressionVisitor {
    // Holds one entry per visited node, in call order, so a test can compare a whole traversal at
    // once.
    std::vector<std::string> seen;
    void visitVariable(Variable& v) override { seen.push_back("var " + v.name); }
    void visitProduct(Product&) override { seen.push_back("product"); }
    void visitCommaExpression(CommaExpression&) override { seen.push_back("comma"); }
    void visitConstant(Constant& n) override { seen.push_back(std::to_string(n.value)); }
    void visitNotExpression(NotExpression&) override { seen.push_back("not"); }
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitClockExpr(ClockExpr&) override {}
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr&) override {}
    void visitClockSupExpr(ClockSupExpr&) override {}
    void visitClockInfExpr(ClockInfExpr&) override {}
    void visitDoubleClockExpr(DoubleClockExpr&) override {}
    void visitProgramExpression(ProgramExpression&) override {}
};

// Counts evaluations and writes a double when asked.
struct Probe : TrivialExpression {
    // NaN as the second argument means that there is no double to write; evaluate then leaves the
    // result cell as it was.
    explicit Probe(int32_t value, double dbl = std::nan("")) : value(value), dbl(dbl) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& ctx) override {
        ++calls;
        order.push_back(value);
        if (!std::isnan(dbl)) ctx.result = dbl;
        return value;
    }
    std::ostream& print(std::ostream& os) const override { return os << "p" << value; }
    int32_t value;
    double dbl;
    int calls = 0;
    // Shared by all probes so that it shows the order between different nodes. It outlives a test,
    // so a test that reads it must clear it first.
    static inline std::vector<int32_t> order;
};

// A node that is not trivial.
struct Opaque : Expression {
    Opaque() : Expression(false, true) {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext&) override { return 0; }
    std::ostream& print(std::ostream& os) const override { return os << "opaque"; }
};

// The members depend on each other in this order: the state is built from the system and the
// context from the state. Variables added later in a test are not in this state, so such tests
// build their own.
struct ExpressionTest : ::testing::Test {
    System system;
    DiscreteState state{&system};
    EvaluationContext ctx{&state};
};

TEST_F(ExpressionTest, BasicNodesEvaluateAndPrint) {
    struct Case {
        ExpressionPtr node;
        int32_t value;
        std::string text;
    };
    // Products wrap in 32 bits: 65536 * 65536 is 2 to the power 32, which leaves 0. A double
    // constant returns 0 as its integer, because its real value travels through the context's
    // result cell.
    const std::vector<Case> cases = {
        {c(-5), -5, "-5"},
        {std::make_shared<Product>(c(65536), c(65536)), 0, "(65536) * (65536)"},
        {std::make_shared<Product>(c(-3), c(7)), -21, "(-3) * (7)"},
        {std::make_shared<Product>(c(2), c(3)), 6, "(2) * (3)"},
        {std::make_shared<NotExpression>(c(5)), 0, "!5"},
        {std::make_shared<NotExpression>(c(0)), 1, "!0"},
        {std::make_shared<CommaExpression>(c(1), c(2)), 2, "1, 2"},
        {std::make_shared<DoubleConstant>(0.5), 0, "0.5"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.node->evaluate(ctx), k.value) << k.text;
        EXPECT_EQ(k.node->toString(), k.text);
        // Nodes built without a source position must report noPosition().
        EXPECT_EQ(k.node->position, noPosition()) << k.text;
    }
}

TEST_F(ExpressionTest, DoubleConstantWritesResultCell) {
    // The cell starts as NaN, which lets a reader tell "no double was produced" from a real 0.0.
    EXPECT_TRUE(std::isnan(ctx.result));
    DoubleConstant d(2.25);
    EXPECT_EQ(d.evaluate(ctx), 0);
    EXPECT_EQ(ctx.result, 2.25);
    EXPECT_TRUE(d.isConstant());
    EXPECT_TRUE(d.isSolvable());
}

TEST_F(ExpressionTest, CommaEvaluatesFirstForEffect) {
    Probe::order.clear();
    auto a = std::make_shared<Probe>(7);
    auto b = std::make_shared<Probe>(9);
    // Both operands must run, left first, although only the right one gives the value.
    CommaExpression comma(a, b);
    EXPECT_EQ(comma.evaluate(ctx), 9);
    EXPECT_EQ(Probe::order, (std::vector<int32_t>{7, 9}));
}

TEST_F(ExpressionTest, NegationRules) {
    auto zero = c(0);
    // Negating a constant wraps it and does not compute a new one, which is why the type of the
    // node is checked before its value.
    auto notZero = zero->negate();
    ASSERT_NE(dynamic_cast<NotExpression*>(notZero.get()), nullptr);
    EXPECT_EQ(notZero->evaluate(ctx), 1);
    // Negating a negation gives back the very operand.
    EXPECT_EQ(notZero->negate().get(), zero.get());

    // A foreach node is its own negation, so callers get the same node back. The null variable
    // does no harm here because nothing is evaluated.
    auto foreach = std::make_shared<ForeachExpr>("f", nullptr, 0, c(1));
    EXPECT_EQ(foreach->negate().get(), foreach.get());

    auto sum = std::make_shared<DynamicSumExpression>(c(1), nullptr, 0);
    // The inner catch checks the text and rethrows, so that the outer macro can still check the
    // type.
    EXPECT_THROW(
        {
            try {
                sum->negate();
            } catch (const Bug& e) {
                EXPECT_STREQ(e.what(), "Cannot negate a dynamic sum expression");
                throw;
            }
        },
        Bug);

    // A node not owned by a shared pointer cannot hand out ownership of itself.
    Constant loose(3);
    EXPECT_THROW(loose.negate(), std::bad_weak_ptr);
}

// The check sits in the constructors, so a bad tree is refused when it is built and not when it is
// evaluated. Binary nodes are tried with the bad operand on either side.
TEST_F(ExpressionTest, NonTrivialOperandsAreRefused) {
    auto opaque = std::make_shared<Opaque>();
    struct Case {
        std::function<void()> build;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&] { NotExpression n(opaque); }, "NotExpression used with non-trivial expression."},
        {[&] { CommaExpression n(c(1), opaque); }, "CommaExpression used with non-trivial expressions."},
        {[&] { CommaExpression n(opaque, c(1)); }, "CommaExpression used with non-trivial expressions."},
        {[&] { Product n(opaque, c(1)); }, "Product used with non-trivial expressions."},
        {[&] { Product n(c(1), opaque); }, "Product used with non-trivial expressions."},
    };
    for (const Case& k : cases) {
        try {
            k.build();
            ADD_FAILURE() << "no error for " << k.message;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
    }
}

TEST_F(ExpressionTest, ForeachOnlyOperationsRefusedOnOtherNodes) {
    auto k = c(1);
    // These three calls only make sense on a foreach node; on an ordinary node such as this
    // constant they must raise a Bug.
    for (auto op : std::vector<std::function<void()>>{[&] { k->setVal(1); }, [&] { k->getForeachVariable(); },
                                                      [&] { k->getForeachRange(); }}) {
        try {
            op();
            ADD_FAILURE();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Should not be called on normal expressions");
        }
    }
}

TEST_F(ExpressionTest, ForeachConsumesItsBinding) {
    auto bound = system.addStateVariable("FOREACH", -10, 10, 0, false);
    // Built after the variable was added, so that it has a slot for it. The fixture's own state
    // was made before and has none.
    DiscreteState s(&system);
    EvaluationContext local(&s);
    // The body reads the bound variable: its value lands in the result cell as a double.
    ForeachExpr each("x", bound.get(), 2, bound);
    EXPECT_TRUE(each.isForeach());
    EXPECT_EQ(each.getForeachRange(), 2);
    EXPECT_EQ(each.getForeachVariable(), bound.get());
    each.setVal(4);
    // The return value is 1 although the body yields 4; the body's value is found only in the
    // result cell.
    EXPECT_EQ(each.evaluate(local), 1);
    EXPECT_EQ(local.result, 4.0);
    // Evaluation uses up the binding and sets the value back to -1, the mark for "not set". Each
    // evaluate therefore needs its own setVal, and a second call throws.
    EXPECT_EQ(each.value, -1);
    try {
        each.evaluate(local);
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Evaluate called before setVal");
    }
    // A body with a double value leaves that double.
    ForeachExpr dbl("y", bound.get(), 0, std::make_shared<DoubleConstant>(1.5));
    dbl.setVal(3);
    // The body returns the integer 0 but writes 1.5 to the cell. The double must win, and the
    // integer must not be converted over it.
    EXPECT_EQ(dbl.evaluate(local), 1);
    EXPECT_EQ(local.result, 1.5);
    EXPECT_EQ(dbl.toString(), "y");
}

TEST_F(ExpressionTest, AcceptVisitsChildrenFirst) {
    // Nested on both sides, so that the expected list fixes the left operand before the right one
    // and both before their parent.
    auto tree = std::make_shared<CommaExpression>(std::make_shared<NotExpression>(c(1)),
                                                  std::make_shared<Product>(c(2), c(3)));
    Recorder r;
    tree->accept(r);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"1", "not", "2", "3", "product", "comma"}));
    Recorder quiet;
    // The visitor has no method for double constants, so accepting one leaves no trace.
    DoubleConstant(1.0).accept(quiet);
    EXPECT_TRUE(quiet.seen.empty());
}

TEST(DynamicSum, SumsLiveInstancesOfItsTemplateOnly) {
    System system;
    // One location slot for each of the five processes: a static one at index 0 and dynamic ones
    // at 1 to 4.
    system.reserveLocations(5);
    system.addProcess(std::make_shared<Process>(1), false);
    for (int k = 0; k < 3; ++k) system.addProcess(std::make_shared<Process>(1), true);
    // An instance of another dynamic template, live in slot 4, is no term of the sum.
    auto other = std::make_shared<Process>(1);
    other->templateNumber = 1;
    system.addProcess(other, true);
    Location* live = system.locations.addLocation(2, 0, "L", noPosition(), false, false, true);
    auto slot = system.addStateVariable("SUM", 0, 10, 0, false);
    ConcreteState state(&system);
    // Nothing in this test depends on a clock, so the rates can stay empty.
    const std::vector<double> rates;
    DynamicEvalContext ctx(&state, &rates);

    // The body's double value is the bound process index plus a half.
    struct IndexAndHalf : TrivialExpression {
        explicit IndexAndHalf(VariablePtr v) : v(std::move(v)) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(EvaluationContext& ctx) override {
            // The sum stores the index of the current process in the bound variable before it
            // evaluates the body, so process 2 contributes 2.5.
            ctx.result = v->getValue(ctx, nullptr) + 0.5;
            return 0;
        }
        std::ostream& print(std::ostream& os) const override { return os; }
        VariablePtr v;
    };
    auto sum = std::make_shared<DynamicSumExpression>(std::make_shared<IndexAndHalf>(slot), slot.get(), 0);
    // With no process in a location the sum is empty and must still write 0.0, not leave NaN in
    // the cell.
    EXPECT_EQ(sum->evaluate(ctx), 0); // no live process
    EXPECT_EQ(ctx.result, 0.0);

    state.setLocation(2, live);
    state.setLocation(3, live);
    // Process 4 is live but belongs to template 1, while the sum is over template 0. Counting it
    // would add 4.5 and give 10.5. Process 1 has the right template but no location, so it adds
    // nothing either.
    state.setLocation(4, live);
    // Clears the earlier 0.0, so that the 6.0 below can only come from this evaluation.
    ctx.result = std::nan("");
    EXPECT_EQ(sum->evaluate(ctx), 6); // 2.5 + 3.5
    EXPECT_EQ(ctx.result, 6.0);

    auto huge =
        std::make_shared<DynamicSumExpression>(std::make_shared<DoubleConstant>(1.25e10), slot.get(), 0);
    // Two live terms give 2.5e10, which does not fit into 32 bits. The integer result becomes the
    // smallest int32 value, while the cell keeps the exact sum, so callers that need large sums
    // must read the cell.
    EXPECT_EQ(huge->evaluate(ctx), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ctx.result, 2.5e10);

    // An expectation's value is evaluated over the state as it is: the same sum, without windows.
    ConcreteEvalContext concrete(&state);
    concrete.result = std::nan("");
    EXPECT_EQ(sum->evaluate(concrete), 6);
    EXPECT_EQ(concrete.result, 6.0);

    // Without a concrete state there are no instances to sum over.
    EvaluationContext plain(&state);
    try {
        sum->evaluate(plain);
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Dynamic processes are supported only in SMC");
    }
}

TEST(EvaluationErrors, KindsCarryFixedMessages) {
    const ZOLT::position_t at(3, 9);
    struct Case {
        // Held by value as the base type, so each derived error is sliced to its base part. The
        // message, context, position and index must therefore all live in the base class for these
        // checks to pass.
        CannotEvaluateExpression error;
        const char* message;
        const char* context;
    };
    const std::vector<Case> cases = {
        {MissingInvariantAndRate(at, "P.A"),
         "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate", "P.A"},
        {NegativeExponentialRate(at, "P.A"), "$Exponential_rate_is_negative", "P.A"},
        {NonPositiveSumOfWeights(at), "$Sum_of_branch_weights_must_be_greater_than_0", ""},
        {NonDeterministicInputs(at, "e"), "$Non_deterministic_input_is_not_supported_by_SMC", "e"},
        {ViolatedInvariantError(at, "x<=3", -1), "Reached state with invalid invariant", "x<=3"},
        {SymbolicEvaluationError("own text", at, "ctx", -1), "own text", "ctx"},
    };
    for (const Case& k : cases) {
        EXPECT_STREQ(k.error.what(), k.message);
        // A kind built without a context, such as the one for branch weights, has an empty one.
        EXPECT_EQ(k.error.context, k.context);
        EXPECT_EQ(k.error.position, at);
        // An index of -1 is expected both where it is passed and where the constructor fills it
        // in.
        EXPECT_EQ(k.error.index, -1);
    }
    // Tested apart from the table because it keeps its invariant in a field called text, not in
    // context.
    InitialStateUndefinedException init(at, "x <= 2");
    EXPECT_STREQ(init.what(), "Invalid invariant for this state");
    EXPECT_EQ(init.text, "x <= 2");
    EXPECT_EQ(init.position, at);
}

} // namespace
