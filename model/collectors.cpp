/*
 * Filters out empty expressions, then lets each remaining one add its symbols, or itself when it
 * is dynamic, to the caller's container.
 */
#include "model/collectors.h"

namespace ZOLT {

void CollectChangesVisitor::visitExpression(expression_t expr) {
    if (!expr.empty()) expr.collectPossibleWrites(changes);
}

void CollectDependenciesVisitor::visitExpression(expression_t expr) {
    if (!expr.empty()) expr.collectPossibleReads(dependencies, false);
}

void CollectDynamicExpressions::visitExpression(expression_t expr) {
    if (!expr.empty() && (expr.isDynamic() || expr.usesDynamic())) expressions.push_back(expr);
}

} // namespace ZOLT
