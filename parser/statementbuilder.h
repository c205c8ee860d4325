#ifndef KAVREL_PARSER_STATEMENTBUILDER_H
#define KAVREL_PARSER_STATEMENTBUILDER_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/function.h"
#include "model/statement.h"
#include "parser/expressionbuilder.h"

namespace ZOLT {

// Second builder layer: everything that declares something (variables, type definitions, arrays,
// structures, initialisers, parameters, functions with their bodies and statements). Where a variable or
// function lives is decided by addVariable and addFunction of the layer above.
class StatementBuilder : public ExpressionBuilder {
protected:
    // One open block: the bottom one is the body of the current function and belongs to its record; the
    // others belong here until they are closed into their enclosing block.
    struct open_block_t {
        BlockStatement* block;
        std::unique_ptr<BlockStatement> owned;
    };

    frame_t parameterFrame;
    function_t* currentFunction = nullptr;
    std::vector<open_block_t> openBlocks;
    std::vector<type_t> pendingFieldTypes;
    std::vector<std::string> pendingFieldLabels;
    std::vector<std::filesystem::path> librarySearchPath;
    // Scopes in force outside the current function: leaving it, by its end or by abandoning it after a
    // syntax error, restores exactly these, whatever blocks and loops were left open inside.
    size_t outerFrameDepth = 0;

public:
    StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths);
    ~StatementBuilder() override;

    void typeArrayOfSize(int32_t dimensions) override;
    void typeArrayOfType(int32_t depth) override;
    void typeStruct(int32_t prefix, uint32_t fieldCount) override;
    void structField(const char* name) override;
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t count) override;
    void declFieldInit(const char* name) override;
    void declParameter(const char* name, bool byReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifCondition() override;
    void ifThen() override;
    void ifThenElse(bool hasElse) override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    void exprCallBegin() override;

    // Library imports: opens the named library, trying the search list in order, and declares external
    // functions bound to its symbols.
    void dynamicLoad(const char* libraryPath) override;
    void declExternalFunc(const char* symbol, const char* name) override;

    // The search list of library imports: the name as written, the current directory, then `given`.
    static std::vector<std::filesystem::path> makeSearchPath(std::vector<std::filesystem::path> given);

    // Declares a variable where the layer above keeps it; returns its record.
    virtual variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                                    position_t position) = 0;
    // Creates the function record and makes currentFunction point to it; false for a duplicate name.
    virtual bool addFunction(type_t type, const std::string& name, position_t position) = 0;

    // Declares a select-like variable of the type on top of the type stack into the frame: a constant
    // bounded integer or scalar set.
    void addSelectSymbol(const char* name, frame_t frame, position_t position);

    // Every symbol the expression reads, and what the initialisers of read variables read, transitively.
    static void collectReadClosure(symbol_set_t& symbols, const expression_t& expression);
    // The read closures of the bounds of every range inside the type.
    static void collectRangeSymbols(symbol_set_t& symbols, const type_t& type);

private:
    BlockStatement* topBlock();
    void addStatement(std::unique_ptr<Statement> statement);
    std::unique_ptr<Statement> takeBack();
    void leaveFunction();
    // The types and names of the parameters gathered so far, in order.
    void parameterList(std::vector<type_t>& types, std::vector<std::string>& names) const;
    // Declares the function and opens its body's frame, into which the parameters move.
    frame_t openFunctionFrame(const type_t& type, const char* name);
    // Makes the body the current function's and the block that statements go into.
    void openFunctionBody(const std::shared_ptr<BlockStatement>& body);
};

} // namespace ZOLT

#endif
