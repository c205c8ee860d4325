#pragma once
// Clock constraint expressions: conjunctions, disjunctions, sums, clock-difference terms, single difference
// constraints, differences against double bounds, sup/inf values and a delay-change tracker. Each node hands
// its constraints to the evaluation context, which alone knows whether it constrains a zone, tests a
// concrete valuation or narrows a delay window.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/intervals.h"
#include "runtime/index_types.h"
#include "runtime/expression_tree.h"
#include "zones/dbm.h"

namespace dbm {
class fed_t;
class ClockAccessor;
} // namespace dbm

class AndExpr : public Expression {
public:
    AndExpr(ExpressionPtr left, ExpressionPtr right);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isSolvable() const override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr left;
    ExpressionPtr right;
};

class OrExpr : public Expression {
public:
    OrExpr(ExpressionPtr left, ExpressionPtr right);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr left;
    ExpressionPtr right;
};

class SumExpr : public Expression {
public:
    SumExpr();
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;
    void addTerm(ExpressionPtr term);

    std::vector<ExpressionPtr> terms; // newest first
};

// One term first - second < bound (strict) or <= bound of a ClockExpr.
struct ClockTerm {
    ClockTerm(ExpressionPtr first, ExpressionPtr second, ExpressionPtr bound, bool strict,
              IntervalSet<int32_t> firstClocks, IntervalSet<int32_t> secondClocks,
              std::pair<int32_t, int32_t> boundRange, IntervalSet<int32_t> boundReads);

    ClockTerm negate() const;
    std::ostream& print(std::ostream& os) const;
    bool isConstant() const;
    // The raw-bound record of the term for the given clock indices and bound value.
    dbm::diffconstraint_t record(int32_t i, int32_t j, int32_t c) const;

    ExpressionPtr first;
    ExpressionPtr second;
    ExpressionPtr bound;
    bool strict;
    IntervalSet<int32_t> firstClocks;
    IntervalSet<int32_t> secondClocks;
    std::pair<int32_t, int32_t> boundRange;
    IntervalSet<int32_t> boundReads;
};

// A conjunction of clock-difference terms, handed to the context in one call.
class ClockExpr : public Expression {
public:
    enum class Evaluator { First, Terms, Cached };

    explicit ClockExpr(ClockTerm term);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isSolvable() const override;
    std::ostream& print(std::ostream& os) const override;
    void appendTerms(const ClockExpr& other);

    std::vector<ClockTerm> terms;
    std::vector<dbm::diffconstraint_t> cache;
    Evaluator evaluator = Evaluator::First;

private:
    int32_t evaluateTerms(EvaluationContext& ctx);
};

class SimpleConstraintExpr : public Expression {
public:
    SimpleConstraintExpr(uint32_t i, uint32_t j, dbm::rawbound_t bound);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    dbm::diffconstraint_t constraint;
};

// first - second < bound or <= bound with a double bound, negated when `negated` is set.
class DoubleClockExpr : public Expression {
public:
    DoubleClockExpr(ExpressionPtr first, ExpressionPtr second, ExpressionPtr bound, bool strict,
                    bool negated);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isSolvable() const override;
    bool isClockConstraint() const override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr first;
    ExpressionPtr second;
    ExpressionPtr bound;
    bool strict;
    bool negated;
};

// A clock's value scaled by a factor: a term of a sum of clock values.
struct ScaledClock {
    ClockIndex clock;
    double factor;
};

// A comparison of a sum or a multiple of clocks, in a query or a model's guard or invariant: the sum of
// factor * clock over the terms is below the bound (strict) or at most the bound, where the factors and the
// bound read no clock (numbers and integer variables). Between two transitions such a sum moves linearly with
// time, so a context that follows the values along a delay judges it as one quantity
// (EvaluationContext::satisfiesSum; a delay window solves it for the delay); every other context, and every
// visitor, takes `code`: the comparison compiled as written, testing the values now.
class ClockSumExpr : public Expression {
public:
    struct Term {
        ExpressionPtr clock;  // the clock's index
        ExpressionPtr factor; // a double; null for 1
        bool negative;
    };
    ClockSumExpr(std::vector<Term> terms, ExpressionPtr bound, bool strict, ExpressionPtr code);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;
    bool isSolvable() const override;
    // The terms at the factors' values in the context, into `out`; returns the bound there.
    double evaluateTerms(EvaluationContext& ctx, std::vector<ScaledClock>& out) const;

    std::vector<Term> terms;
    ExpressionPtr bound; // a double; null for 0
    bool boundNegated = false;
    bool strict;
    ExpressionPtr code;
    // Set where neither the factors nor the bound change while time passes (no hybrid value in them): a
    // delay window can then be solved for it.
    bool solvable = false;
};

// A sum of scaled clocks below a bound, as a bound on one clock or on the difference of two where its
// factors come to that (2 * x <= 6 is x <= 3, -x <= -3 is 0 - x <= -3, 2 * x - 2 * y < 1 is x - y < 0.5).
struct SumAsDifference {
    enum Shape { Constant, Difference, General } shape = General;
    ClockIndex i = 0; // x_i - x_j <= bound (or < bound); the reference 0 for one clock
    ClockIndex j = 0;
    double bound = 0;
};
SumAsDifference sumAsDifference(std::vector<ScaledClock>& terms, double bound);

// The loosest upper bound of a clock over the state, as a raw bound.
class ClockSupExpr : public Expression {
public:
    ClockSupExpr(ExpressionPtr expression, IntervalSet<int32_t> clockIntervals);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr expression;
    IntervalSet<int32_t> clockIntervals;
};

// The loosest lower bound of a clock over the state, as a raw bound on the clock itself.
class ClockInfExpr : public ClockSupExpr {
public:
    using ClockSupExpr::ClockSupExpr;
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isClockConstraint() const override;
};

// Records, in a dynamic evaluation context, when the inner value next changes under delay.
class ValueClockExpr : public Expression {
public:
    explicit ValueClockExpr(ExpressionPtr inner);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isForeach() const override;
    void setVal(int32_t value) override;
    Variable* getForeachVariable() const override;
    int32_t getForeachRange() const override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr inner;
};

// a and b as one conjunction; two ClockExprs merge into one. Never shares term vectors with its operands.
ExpressionPtr makeConjunction(const ExpressionPtr& a, const ExpressionPtr& b);

// The conjunction (with makeConjunction) or the disjunction of `terms` in their order; empty when there are
// none. The terms are joined pairwise, level by level, so that the tree is only as deep as the logarithm of
// their number: its nodes are walked by recursion (evaluated, negated, printed, freed), and a quantifier or
// a query may join a million terms.
ExpressionPtr joinBalanced(std::vector<ExpressionPtr> terms, bool conjunction);

// The constraints of `fed` that `context` does not imply, as an expression (empty when none are needed or
// `fed` is empty); with `text`, their readable form.
ExpressionPtr federationToConstraint(const dbm::fed_t& fed, const dbm::fed_t& context,
                                     const dbm::ClockAccessor& clocks, std::string* text = nullptr);
