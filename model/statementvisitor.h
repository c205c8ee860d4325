#pragma once
// Visitors over statement trees: the bare interface, a default walk that descends into bodies and
// branches, and a walk that streams every expression a body holds.
#include "model/expression.h"

#include <cstdint>

namespace ZOLT {

class Statement;
class EmptyStatement;
class ExprStatement;
class AssertStatement;
class ForStatement;
class IterationStatement;
class WhileStatement;
class DoWhileStatement;
class BlockStatement;
class SwitchStatement;
class CaseStatement;
class DefaultStatement;
class IfStatement;
class BreakStatement;
class ContinueStatement;
class ReturnStatement;

class StatementVisitor {
public:
    virtual ~StatementVisitor() = default;
    virtual int32_t visitEmptyStatement(EmptyStatement* stat) = 0;
    virtual int32_t visitExprStatement(ExprStatement* stat) = 0;
    virtual int32_t visitAssertStatement(AssertStatement* stat) = 0;
    virtual int32_t visitForStatement(ForStatement* stat) = 0;
    virtual int32_t visitIterationStatement(IterationStatement* stat) = 0;
    virtual int32_t visitWhileStatement(WhileStatement* stat) = 0;
    virtual int32_t visitDoWhileStatement(DoWhileStatement* stat) = 0;
    // Also reached by external function bodies.
    virtual int32_t visitBlockStatement(BlockStatement* stat) = 0;
    virtual int32_t visitSwitchStatement(SwitchStatement* stat) = 0;
    virtual int32_t visitCaseStatement(CaseStatement* stat) = 0;
    virtual int32_t visitDefaultStatement(DefaultStatement* stat) = 0;
    virtual int32_t visitIfStatement(IfStatement* stat) = 0;
    virtual int32_t visitBreakStatement(BreakStatement* stat) = 0;
    virtual int32_t visitContinueStatement(ContinueStatement* stat) = 0;
    virtual int32_t visitReturnStatement(ReturnStatement* stat) = 0;
};

// Default walk over statements only (never expressions). Statements without sub-statements go to
// visitStatement; loops return what their body returns; blocks and ifs return the last result, 0 when
// nothing was visited. Switch, case and default are walked through this visitor's visitBlockStatement.
class AbstractStatementVisitor : public StatementVisitor {
public:
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitBreakStatement(BreakStatement* stat) override;
    int32_t visitContinueStatement(ContinueStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;
    virtual int32_t visitStatement(Statement* stat);
};

// Streams every expression of a body to visitExpression, empty ones included: a block's variable
// initialisers before its statements, loop and branch headers before their bodies. A ranged loop yields
// only the expressions of its body.
class ExpressionVisitor : public AbstractStatementVisitor {
public:
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitSwitchStatement(SwitchStatement* stat) override;
    int32_t visitCaseStatement(CaseStatement* stat) override;
    int32_t visitDefaultStatement(DefaultStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    virtual void visitExpression(expression_t expr) = 0;
};

} // namespace ZOLT
