#pragma once
// The statements of user function bodies. Every statement owns its sub-statements; expressions, symbols
// and frames are shared handles held by value.
#include "model/declarations.h"
#include "model/expression.h"
#include "model/symbol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZOLT {

class StatementVisitor;

class Statement {
public:
    virtual ~Statement() = default;
    // Calls the visitor operation of the concrete class and returns its result.
    virtual int32_t accept(StatementVisitor* visitor) = 0;
    // True when control cannot leave the statement except through a return statement.
    virtual bool returns() const { return false; }
    // The statement as model text, each line prefixed with `indent`; no trailing newline.
    virtual std::string str(const std::string& indent) const = 0;

    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

class EmptyStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class ExprStatement : public Statement {
public:
    expression_t expr;

    explicit ExprStatement(expression_t expr) : expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class AssertStatement : public Statement {
public:
    expression_t expr;

    explicit AssertStatement(expression_t expr) : expr(std::move(expr)) {}
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class ForStatement : public Statement {
public:
    expression_t init;
    expression_t cond;
    expression_t step;
    std::unique_ptr<Statement> body;

    ForStatement(expression_t init, expression_t cond, expression_t step, std::unique_ptr<Statement> body)
        : init(std::move(init)), cond(std::move(cond)), step(std::move(step)), body(std::move(body)) {}
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

// A loop over the values of a type ("for (i : T)").
class IterationStatement : public Statement {
public:
    frame_t frame;                   // the scope holding the loop variable
    symbol_t symbol;                 // the loop variable
    std::unique_ptr<Statement> body; // null until the loop is complete

    IterationStatement(frame_t frame, symbol_t symbol) : frame(std::move(frame)), symbol(std::move(symbol)) {}
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class WhileStatement : public Statement {
public:
    expression_t cond;
    std::unique_ptr<Statement> body;

    WhileStatement(expression_t cond, std::unique_ptr<Statement> body)
        : cond(std::move(cond)), body(std::move(body)) {}
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class DoWhileStatement : public Statement {
public:
    std::unique_ptr<Statement> body;
    expression_t cond;

    DoWhileStatement(std::unique_ptr<Statement> body, expression_t cond)
        : body(std::move(body)), cond(std::move(cond)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override;
    std::string str(const std::string& indent) const override;
};

// A brace-delimited sequence of statements. The declarations part stays empty for blocks of function
// bodies: their locals live in the function record and their symbols in `frame`.
class BlockStatement : public Statement, public declarations_t {
public:
    using StatementList = std::vector<std::unique_ptr<Statement>>;

    StatementList stats;
    frame_t frame; // the block's scope

    explicit BlockStatement(frame_t frame) : frame(std::move(frame)) {}

    void push(std::unique_ptr<Statement> statement) { stats.push_back(std::move(statement)); }
    // The block must not be empty.
    Statement* back() const { return stats.back().get(); }
    std::unique_ptr<Statement> pop();

    StatementList::iterator begin() { return stats.begin(); }
    StatementList::iterator end() { return stats.end(); }
    StatementList::const_iterator begin() const { return stats.begin(); }
    StatementList::const_iterator end() const { return stats.end(); }

    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override;
    std::string str(const std::string& indent) const override;

protected:
    // Each statement printed with `indent`, each followed by a line end.
    std::string statementsText(const std::string& indent) const;
};

// Switch, case and default blocks never count as returning, whatever their last statement is.
class SwitchStatement : public BlockStatement {
public:
    expression_t cond; // the switched value

    SwitchStatement(frame_t frame, expression_t cond)
        : BlockStatement(std::move(frame)), cond(std::move(cond)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string str(const std::string& indent) const override;
};

class CaseStatement : public BlockStatement {
public:
    expression_t cond; // the case label

    CaseStatement(frame_t frame, expression_t cond)
        : BlockStatement(std::move(frame)), cond(std::move(cond)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string str(const std::string& indent) const override;
};

class DefaultStatement : public BlockStatement {
public:
    explicit DefaultStatement(frame_t frame) : BlockStatement(std::move(frame)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return false; }
    std::string str(const std::string& indent) const override;
};

class IfStatement : public Statement {
public:
    expression_t cond;
    std::unique_ptr<Statement> trueCase;
    std::unique_ptr<Statement> falseCase; // null without an else branch

    IfStatement(expression_t cond, std::unique_ptr<Statement> trueCase, std::unique_ptr<Statement> falseCase)
        : cond(std::move(cond)), trueCase(std::move(trueCase)), falseCase(std::move(falseCase)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override;
    std::string str(const std::string& indent) const override;
};

class BreakStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class ContinueStatement : public Statement {
public:
    int32_t accept(StatementVisitor* visitor) override;
    std::string str(const std::string& indent) const override;
};

class ReturnStatement : public Statement {
public:
    expression_t value; // empty for a return without value

    ReturnStatement() = default;
    explicit ReturnStatement(expression_t value) : value(std::move(value)) {}
    int32_t accept(StatementVisitor* visitor) override;
    bool returns() const override { return true; }
    std::string str(const std::string& indent) const override;
};

// The body of a function that lives in a dynamic library: no statements, only the address to call.
class ExternalBlockStatement : public BlockStatement {
public:
    void* entry;       // null when the lookup failed (already reported); must then never be called
    bool returnsValue; // the declared return type is not void

    ExternalBlockStatement(frame_t frame, void* entry, bool returnsValue)
        : BlockStatement(std::move(frame)), entry(entry), returnsValue(returnsValue) {}
    // Visited and printed as a plain block. A non-void external function always hands back a value.
    bool returns() const override { return returnsValue; }
};

} // namespace ZOLT
