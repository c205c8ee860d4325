/*
 * Asks the measure only where the guard evaluates to non-zero; elsewhere the result is kLeast and
 * the measure is not evaluated at all.
 */
#include "stores/progress_expression.h"

#include <ostream>

#include "common/exceptions.h"

ProgressExpression::ProgressExpression(ExpressionPtr guard, ExpressionPtr measure)
    : guard(std::move(guard)), measure(std::move(measure)) {
    // The parameters share the members' names and have been moved from by now, so the check must
    // go through this->.
    if (!this->guard || !this->measure) throw Bug("Progress measure without a guard or a measure");
}

void ProgressExpression::accept(ExpressionVisitor& visitor) {
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(EvaluationContext& ctx) {
    return guard->evaluate(ctx) == 0 ? kLeast : measure->evaluate(ctx);
}

std::ostream& ProgressExpression::print(std::ostream& os) const {
    os << "Progress(";
    guard->print(os);
    os << ", ";
    measure->print(os);
    return os << ")";
}
