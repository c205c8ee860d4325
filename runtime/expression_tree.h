#pragma once
// Runtime expressions: the base of every guard, invariant, update, rate and query atom, the basic nodes,
// and the two visitor interfaces of expression trees.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "model/position.h"
#include "runtime/index_types.h"

class EvaluationContext;
class ExpressionVisitor;
class Variable;

// Nodes of other parts of the engine that ExpressionVisitor names.
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class ClockInfExpr;
class DoubleClockExpr;
class ProgramExpression;

// The position of nodes built without a source text.
inline constexpr ZOLT::position_t noPosition() {
    return ZOLT::position_t{0x7fffffffu, 0x7fffffffu};
}

class Expression : public std::enable_shared_from_this<Expression> {
public:
    // Evaluation without a call through the expression object: code that keeps many expressions in compact
    // tables calls `function(object, ctx, argument)`, which gives evaluate's value and fails as it does,
    // without the context's state index on the error. A null function: call evaluate.
    // `slot` names an integer slot that decides the value cheaply: whenever the state's integer at `slot`
    // differs from `value` (read from the discrete state, as the plain and symbolic contexts read it),
    // the evaluation gives 0 without error. No such slot: UINT64_MAX.
    struct DirectEvaluation {
        int32_t (*function)(void* object, EvaluationContext& ctx, uint32_t argument) = nullptr;
        void* object = nullptr;
        uint32_t argument = 0;
        SlotIndex slot = UINT64_MAX;
        int32_t value = 0;
    };

    Expression(bool trivial, bool convex);
    virtual ~Expression();

    virtual void accept(ExpressionVisitor& visitor) = 0;
    virtual std::shared_ptr<Expression> negate() = 0;
    // The integer value (0 is false); a double-valued node leaves its value in the context's result cell.
    virtual int32_t evaluate(EvaluationContext& ctx) = 0;
    virtual bool isConstant() const;
    virtual bool isSolvable() const;
    virtual bool isClockConstraint() const;
    virtual bool isForeach() const;
    virtual void setVal(int32_t value);
    virtual Variable* getForeachVariable() const;
    virtual int32_t getForeachRange() const;
    virtual DirectEvaluation directEvaluation() const { return {}; }
    virtual std::ostream& print(std::ostream& os) const = 0;

    std::string toString() const;

    bool trivial;
    bool convex;
    bool clockConstraint = false;
    ZOLT::position_t position = noPosition();
};

using ExpressionPtr = std::shared_ptr<Expression>;

// A node evaluated as a plain value; it never constrains clocks.
class TrivialExpression : public Expression {
public:
    TrivialExpression();
    std::shared_ptr<Expression> negate() override;
};

class Constant : public TrivialExpression {
public:
    explicit Constant(int32_t value);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isConstant() const override;
    bool isSolvable() const override;
    std::ostream& print(std::ostream& os) const override;

    int32_t value;
};

class DoubleConstant : public TrivialExpression {
public:
    explicit DoubleConstant(double value);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isConstant() const override;
    bool isSolvable() const override;
    std::ostream& print(std::ostream& os) const override;

    double value;
};

class NotExpression : public TrivialExpression {
public:
    explicit NotExpression(ExpressionPtr operand);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr operand;
};

class CommaExpression : public TrivialExpression {
public:
    CommaExpression(ExpressionPtr first, ExpressionPtr second);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr first;
    ExpressionPtr second;
};

class Product : public TrivialExpression {
public:
    Product(ExpressionPtr left, ExpressionPtr right);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& ctx) override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr left;
    ExpressionPtr right;
};

// One value of a foreach over the processes of a dynamic template: bind a process index with setVal, then
// evaluate; the value is left in the result cell and the binding is consumed.
class ForeachExpr : public Expression {
public:
    ForeachExpr(std::string name, Variable* variable, int32_t templateNumber, ExpressionPtr body);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isForeach() const override;
    void setVal(int32_t value) override;
    Variable* getForeachVariable() const override;
    int32_t getForeachRange() const override;
    std::ostream& print(std::ostream& os) const override;

    std::string name;
    int32_t value = -1;
    Variable* variable;
    int32_t templateNumber;
    ExpressionPtr body;
};

// Sum of the body over the live instances of one dynamic template. In a DynamicEvalContext it keeps the
// context's delay window and next change time per instance; elsewhere it sums the values now.
class DynamicSumExpression : public Expression {
public:
    DynamicSumExpression(ExpressionPtr body, Variable* variable, int32_t templateNumber);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;
    bool isConstant() const override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr body;
    Variable* variable;
    int32_t templateNumber;
};

// Truncation toward zero of a double to 32 bits; values outside the range and NaN give INT32_MIN.
int32_t truncateToInt32(double value);

class ConstantVariable;
class ConstantFPVariable;
class StateVariable;
class StateBitVariable;
class FPVariable;
class StateMetaVariable;
class StateMetaBitVariable;
class SystemMetaFPVariable;
class SystemMetaVariable;
class LocationVariable;
class ClockVariable;

class VariableVisitor {
public:
    virtual ~VariableVisitor();
    virtual void visitVariable(Variable& variable) = 0;
    virtual void visitConstantVariable(ConstantVariable& variable);
    virtual void visitConstantFPVariable(ConstantFPVariable& variable);
    virtual void visitStateVariable(StateVariable& variable);
    virtual void visitStateBitVariable(StateBitVariable& variable);
    virtual void visitFPVariable(FPVariable& variable);
    virtual void visitStateMetaVariable(StateMetaVariable& variable);
    virtual void visitStateMetaBitVariable(StateMetaBitVariable& variable);
    virtual void visitSystemMetaFPVariable(SystemMetaFPVariable& variable);
    virtual void visitSystemMetaVariable(SystemMetaVariable& variable);
    virtual void visitLocationVariable(LocationVariable& variable);
    virtual void visitClockVariable(ClockVariable& variable);
};

class ExpressionVisitor : public VariableVisitor {
public:
    virtual void visitProduct(Product& node) = 0;
    virtual void visitCommaExpression(CommaExpression& node) = 0;
    virtual void visitConstant(Constant& node) = 0;
    virtual void visitNotExpression(NotExpression& node) = 0;
    virtual void visitDeadlockExpr(DeadlockExpr& node) = 0;
    virtual void visitNotDeadlockExpr(NotDeadlockExpr& node) = 0;
    virtual void visitClockExpr(ClockExpr& node) = 0;
    virtual void visitAndExpr(AndExpr& node) = 0;
    virtual void visitOrExpr(OrExpr& node) = 0;
    virtual void visitSumExpr(SumExpr& node) = 0;
    virtual void visitSimpleConstraintExpr(SimpleConstraintExpr& node) = 0;
    virtual void visitClockSupExpr(ClockSupExpr& node) = 0;
    virtual void visitClockInfExpr(ClockInfExpr& node) = 0;
    virtual void visitDoubleClockExpr(DoubleClockExpr& node) = 0;
    virtual void visitProgramExpression(ProgramExpression& node) = 0;
};
