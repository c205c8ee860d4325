#pragma once
// Collectors over function bodies. Each fills a container that its caller owns and that must outlive it;
// none ever clears its container.
#include "model/expression.h"
#include "model/statementvisitor.h"
#include "model/symbol.h"

#include <list>
#include <set>

namespace ZOLT {

// The symbols a body may write.
class CollectChangesVisitor : public ExpressionVisitor {
public:
    explicit CollectChangesVisitor(std::set<symbol_t>& changes) : changes(changes) {}

    void visitExpression(expression_t expr) override;

protected:
    std::set<symbol_t>& changes;
};

// The symbols a body reads. Random draws are not recorded.
class CollectDependenciesVisitor : public ExpressionVisitor {
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies) : dependencies(dependencies) {}

    void visitExpression(expression_t expr) override;

protected:
    std::set<symbol_t>& dependencies;
};

// The statement-level expressions that are or contain a dynamic-template form, in the order found.
class CollectDynamicExpressions : public ExpressionVisitor {
public:
    explicit CollectDynamicExpressions(std::list<expression_t>& expressions) : expressions(expressions) {}

    void visitExpression(expression_t expr) override;

protected:
    std::list<expression_t>& expressions;
};

} // namespace ZOLT
