/*
 * Supplies the bodies of two walks over a statement tree. Each step is a double dispatch: a
 * statement's accept calls back a visit method, which sends the sub-statements through accept
 * again, so an override in a subclass takes effect at every depth. The second walk hands
 * expressions to visitExpression and keeps the inherited handling for ranged loops, empty
 * statements, break and continue. No state is held here; results travel only through return
 * values.
 */
#include "model/statementvisitor.h"

#include "model/declarations.h"
#include "model/statement.h"

namespace ZOLT {
namespace {

int32_t acceptBody(const std::unique_ptr<Statement>& body, StatementVisitor* visitor) {
    // A ranged loop has no body while its header is being built.
    return body ? body->accept(visitor) : 0;
}

} // namespace

int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement* stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* stat) {
    return visitStatement(stat);
}
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* stat) {
    return visitStatement(stat);
}

int32_t AbstractStatementVisitor::visitForStatement(ForStatement* stat) {
    return acceptBody(stat->body, this);
}
int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* stat) {
    return acceptBody(stat->body, this);
}
int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* stat) {
    return acceptBody(stat->body, this);
}
int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* stat) {
    return acceptBody(stat->body, this);
}

int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* stat) {
    int32_t result = 0;
    // The last statement alone decides the result: three statements returning 1, 1 and 0 give 0. A
    // subclass that combines results has to override this.
    for (auto& statement : *stat) result = statement->accept(this);
    return result;
}

int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* stat) {
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* stat) {
    return visitBlockStatement(stat);
}
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* stat) {
    return visitBlockStatement(stat);
}

int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* stat) {
    // The else result replaces that of the true branch, even when it is 0. trueCase must not be
    // null; falseCase may be.
    int32_t result = stat->trueCase->accept(this);
    if (stat->falseCase) result = stat->falseCase->accept(this);
    return result;
}

int32_t AbstractStatementVisitor::visitStatement(Statement*) {
    return 0;
}

int32_t ExpressionVisitor::visitExprStatement(ExprStatement* stat) {
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement* stat) {
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* stat) {
    visitExpression(stat->value);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement* stat) {
    visitExpression(stat->init);
    visitExpression(stat->cond);
    visitExpression(stat->step);
    // Unlike acceptBody, this dereferences body directly, so a for loop needs its body before it
    // is walked; the while and do-while versions ask the same.
    return stat->body->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* stat) {
    visitExpression(stat->cond);
    return stat->body->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* stat) {
    // Reported ahead of the body although a do-while evaluates it afterwards: the order is that of
    // the walk, not of execution.
    visitExpression(stat->cond);
    return stat->body->accept(this);
}

int32_t ExpressionVisitor::visitIfStatement(IfStatement* stat) {
    visitExpression(stat->cond);
    stat->trueCase->accept(this);
    if (stat->falseCase) stat->falseCase->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* stat) {
    // Symbols with a declaration record are the block's variables; parameters and local type names have
    // none.
    if (stat->frame != frame_t()) {
        // The cast below relies on each non-null record in a block's frame being a variable_t; a
        // record of another type would be misread.
        for (const symbol_t& symbol : stat->frame) {
            if (const void* data = symbol.getData())
                visitExpression(static_cast<const variable_t*>(data)->expr);
        }
    }
    // Results of the statements are dropped, so a subclass has to collect its findings in its own
    // fields.
    for (auto& statement : *stat) statement->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* stat) {
    visitExpression(stat->cond);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* stat) {
    visitExpression(stat->cond);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement* stat) {
    return visitBlockStatement(stat);
}

} // namespace ZOLT
