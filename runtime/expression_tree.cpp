/*
 * Evaluates, negates, prints and visits the basic nodes of runtime expressions. One
 * EvaluationContext is passed down the tree: a node returns an integer, and a double-valued node
 * also writes ctx.result. A node that must tell the two apart sets ctx.result to NaN before it
 * evaluates its body and tests it afterwards. Visitors reach the operands of a composite trivial
 * node before the node itself. A ForeachExpr needs a setVal before each evaluate.
 */
#include "runtime/expression_tree.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/instances.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "common/exceptions.h"

namespace {
const char* const notForeach = "Should not be called on normal expressions";
}

int32_t truncateToInt32(double value) {
    // Same answer as the processor's truncating conversion: out of range and NaN give the lowest value.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

Expression::Expression(bool trivial, bool convex) : trivial(trivial), convex(convex) {}
Expression::~Expression() = default;

bool Expression::isConstant() const {
    return false;
}
bool Expression::isSolvable() const {
    return false;
}
bool Expression::isClockConstraint() const {
    return clockConstraint;
}
bool Expression::isForeach() const {
    return false;
}
// The three foreach methods throw unless a class overrides them, so check isForeach before calling
// them.
void Expression::setVal(int32_t) {
    throw Bug(notForeach);
}
Variable* Expression::getForeachVariable() const {
    throw Bug(notForeach);
}
int32_t Expression::getForeachRange() const {
    throw Bug(notForeach);
}

std::string Expression::toString() const {
    std::ostringstream os;
    print(os);
    return os.str();
}

TrivialExpression::TrivialExpression() : Expression(true, true) {}

// shared_from_this requires that a shared_ptr already owns this node; a node on the stack cannot
// be negated.
std::shared_ptr<Expression> TrivialExpression::negate() {
    return std::make_shared<NotExpression>(shared_from_this());
}

Constant::Constant(int32_t value) : value(value) {}
void Constant::accept(ExpressionVisitor& visitor) {
    visitor.visitConstant(*this);
}
int32_t Constant::evaluate(EvaluationContext&) {
    return value;
}
bool Constant::isConstant() const {
    return true;
}
bool Constant::isSolvable() const {
    return true;
}
std::ostream& Constant::print(std::ostream& os) const {
    return os << value;
}

DoubleConstant::DoubleConstant(double value) : value(value) {}
// ExpressionVisitor has no method for double constants, so visitors are not told of them.
void DoubleConstant::accept(ExpressionVisitor&) {}
// The value travels only through ctx.result; a caller that reads just the returned integer gets 0,
// even for 2.5.
int32_t DoubleConstant::evaluate(EvaluationContext& ctx) {
    ctx.result = value;
    return 0;
}
bool DoubleConstant::isConstant() const {
    return true;
}
bool DoubleConstant::isSolvable() const {
    return true;
}
std::ostream& DoubleConstant::print(std::ostream& os) const {
    return os << value;
}

NotExpression::NotExpression(ExpressionPtr operand) : operand(std::move(operand)) {
    // The parameter was moved from and hides the member, so the check must go through
    // this->operand.
    if (!this->operand->trivial) throw Bug("NotExpression used with non-trivial expression.");
}
void NotExpression::accept(ExpressionVisitor& visitor) {
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}
// Negating twice gives back the operand instead of nesting. Only the truth value is kept: for an
// operand of 5, !!5 evaluates to 1 but the returned node to 5.
std::shared_ptr<Expression> NotExpression::negate() {
    return operand;
}
int32_t NotExpression::evaluate(EvaluationContext& ctx) {
    return operand->evaluate(ctx) == 0 ? 1 : 0;
}
std::ostream& NotExpression::print(std::ostream& os) const {
    os << "!";
    return operand->print(os);
}

CommaExpression::CommaExpression(ExpressionPtr first, ExpressionPtr second)
    : first(std::move(first)), second(std::move(second)) {
    if (!this->first->trivial || !this->second->trivial)
        throw Bug("CommaExpression used with non-trivial expressions.");
}
void CommaExpression::accept(ExpressionVisitor& visitor) {
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitCommaExpression(*this);
}
// The first operand runs for its effects alone and must run before the second, which supplies the
// value.
int32_t CommaExpression::evaluate(EvaluationContext& ctx) {
    first->evaluate(ctx);
    return second->evaluate(ctx);
}
std::ostream& CommaExpression::print(std::ostream& os) const {
    first->print(os);
    os << ", ";
    return second->print(os);
}

Product::Product(ExpressionPtr left, ExpressionPtr right) : left(std::move(left)), right(std::move(right)) {
    if (!this->left->trivial || !this->right->trivial)
        throw Bug("Product used with non-trivial expressions.");
}
void Product::accept(ExpressionVisitor& visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}
// Multiplies as unsigned because signed overflow is undefined: 50000 * 50000 comes out as
// -1794967296. Both factors are evaluated, left first, even when one is 0.
int32_t Product::evaluate(EvaluationContext& ctx) {
    const uint32_t a = static_cast<uint32_t>(left->evaluate(ctx));
    const uint32_t b = static_cast<uint32_t>(right->evaluate(ctx));
    return static_cast<int32_t>(a * b); // two's complement wrap-around
}
std::ostream& Product::print(std::ostream& os) const {
    os << "(";
    left->print(os);
    os << ") * (";
    right->print(os);
    return os << ")";
}

ForeachExpr::ForeachExpr(std::string name, Variable* variable, int32_t templateNumber, ExpressionPtr body)
    : Expression(false, false), name(std::move(name)), variable(variable), templateNumber(templateNumber),
      body(std::move(body)) {}
void ForeachExpr::accept(ExpressionVisitor&) {}
std::shared_ptr<Expression> ForeachExpr::negate() {
    return shared_from_this();
}
// The returned 1 is not the value; the body's value is left in ctx.result, as a double even when
// the body is an integer.
int32_t ForeachExpr::evaluate(EvaluationContext& ctx) {
    if (value < 0) throw Bug("Evaluate called before setVal");
    // NaN marks that the body has written no double; if it is still there afterwards, the integer
    // r is used.
    ctx.result = std::numeric_limits<double>::quiet_NaN();
    variable->setValue(ctx, value, nullptr);
    const int32_t r = body->evaluate(ctx);
    if (std::isnan(ctx.result)) ctx.result = r;
    // Consuming the binding makes a second evaluate without a new setVal throw instead of reusing
    // an old process index.
    value = -1;
    return 1;
}
bool ForeachExpr::isForeach() const {
    return true;
}
void ForeachExpr::setVal(int32_t v) {
    value = v;
}
Variable* ForeachExpr::getForeachVariable() const {
    return variable;
}
// Gives the number of the dynamic template, not a count of its processes.
int32_t ForeachExpr::getForeachRange() const {
    return templateNumber;
}
std::ostream& ForeachExpr::print(std::ostream& os) const {
    return os << name;
}

DynamicSumExpression::DynamicSumExpression(ExpressionPtr body, Variable* variable, int32_t templateNumber)
    : Expression(false, false), body(std::move(body)), variable(variable), templateNumber(templateNumber) {}
void DynamicSumExpression::accept(ExpressionVisitor&) {}
std::shared_ptr<Expression> DynamicSumExpression::negate() {
    throw Bug("Cannot negate a dynamic sum expression");
}
// Dynamic processes are numbered after the static ones: with 3 static and 2 dynamic processes the
// loop tries indices 3 and 4, skipping those that are not live instances of the template. No live
// instance gives a sum of 0.
int32_t DynamicSumExpression::evaluate(EvaluationContext& ctx) {
    const ConcreteState* state = ctx.getConcreteState();
    if (state == nullptr)
        throw CannotEvaluateExpression("Dynamic processes are supported only in SMC", position, "", -1);
    // Null for other contexts with a concrete state; the sum then works without the window
    // bookkeeping.
    auto* dyn = dynamic_cast<DynamicEvalContext*>(&ctx);
    const System& system = *state->system;
    const size_t first = system.processes.size();
    const size_t last = first + system.dynamicProcesses.size();
    double sum = 0.0;
    for (size_t i = first; i < last; ++i) {
        if (!isLiveInstance(system, *state, i, templateNumber)) continue;
        variable->setValue(ctx, static_cast<int32_t>(i), nullptr);
        if (dyn != nullptr) dyn->resetWindow();
        // Set anew for each instance, or an integer body would pick up the double left by the one
        // before.
        ctx.result = std::numeric_limits<double>::quiet_NaN();
        const int32_t value = body->evaluate(ctx);
        if (dyn != nullptr) dyn->noteChangeTime();
        sum += std::isnan(ctx.result) ? value : ctx.result;
    }
    // Written after the loop because the bodies use the same cell. A sum of 1.3 stays exact here,
    // while the returned integer is 1.
    ctx.result = sum;
    return truncateToInt32(sum);
}
bool DynamicSumExpression::isConstant() const {
    return false;
}
std::ostream& DynamicSumExpression::print(std::ostream& os) const {
    os << "dyn-sum(";
    variable->print(os);
    os << ") {";
    body->print(os);
    return os << "}";
}

VariableVisitor::~VariableVisitor() = default;
// The variable visits fall back to visitVariable, so a visitor that treats variables alike
// implements just that one.
void VariableVisitor::visitConstantVariable(ConstantVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitConstantFPVariable(ConstantFPVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitStateVariable(StateVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitStateBitVariable(StateBitVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitFPVariable(FPVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitStateMetaVariable(StateMetaVariable& v) {
    visitVariable(v);
}
// No variable class of this kind is ever made; the slot is kept for the visitor layout.
void VariableVisitor::visitStateMetaBitVariable(StateMetaBitVariable&) {}
void VariableVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitSystemMetaVariable(SystemMetaVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitLocationVariable(LocationVariable& v) {
    visitVariable(v);
}
void VariableVisitor::visitClockVariable(ClockVariable& v) {
    visitVariable(v);
}
