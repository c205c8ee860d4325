/*
 * Builds declarations, types, functions and statement trees from the parser's calls, made in the
 * order the text is read. Operands wait on the expression and type stacks, struct fields and
 * parameters in pending lists, and unfinished blocks in openBlocks; the call that completes a
 * construct takes its parts from there. A nested statement is first added to the open block, then
 * taken back and wrapped by the call that ends the loop or condition around it. Frames are pushed
 * with functions, blocks and iterations and must be popped in step with them, since names are
 * resolved through the frame stack.
 */
#include "parser/statementbuilder.h"

#include <utility>

#include "model/typeerrors.h"

namespace ZOLT {

namespace {

// A constant anywhere along the first-child path, or in any field of a record.
bool containsConstant(const type_t& type) {
    if (type.unknown()) return false;
    if (type.getKind() == CONSTANT) return true;
    if (type.getKind() == RECORD) {
        for (uint32_t i = 0; i < type.size(); ++i) {
            if (containsConstant(type[i])) return true;
        }
        return false;
    }
    return type.size() > 0 && containsConstant(type[0]);
}

// The kinds of leaf an initialisable type may consist of; one type must keep to a single group
// throughout.
enum class group_t { integral, clock, floating };

// Walks records and arrays down to their leaves and asks whether all of them belong to the group.
// A record of an int and a clock fails for every group, because each group rejects one of its
// fields.
bool leavesInGroup(const type_t& declared, group_t group) {
    type_t type = declared.strip();
    if (type.unknown()) return false;
    switch (type.getKind()) {
    case STRING:
        // A string fits any group, so it can be mixed with the leaves of whichever group is being
        // tested.
        return true;
    case RECORD:
        for (uint32_t i = 0; i < type.getRecordSize(); ++i) {
            if (!leavesInGroup(type.getSub(i), group)) return false;
        }
        return true;
    case ARRAY:
        // An array indexed by a scalar set is refused whatever its elements are.
        if (type.getArraySize().is(SCALAR)) return false;
        return leavesInGroup(type.getSub(), group);
    default:
        switch (group) {
        case group_t::integral:
            return type.isIntegral();
        case group_t::clock:
            return type.is(CLOCK);
        case group_t::floating:
            return type.is(DOUBLE);
        }
        // Reached only for a value outside the three enumerators.
        return false;
    }
}

bool allowsInitialiser(const type_t& type) {
    return leavesInGroup(type, group_t::integral) || leavesInGroup(type, group_t::clock) ||
           leavesInGroup(type, group_t::floating);
}

// The return type is the first child of the function's type. A type without children gives a
// default type instead of an index out of range.
type_t returnTypeOf(const function_t* function) {
    type_t type = function->uid.getType();
    return type.size() > 0 ? type[0] : type_t();
}

} // namespace

// The search path is made once here, so the entry for the working directory is the one current at
// construction, even if the process changes directory later.
StatementBuilder::StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths)
    : ExpressionBuilder(document), parameterFrame(frame_t::createFrame()),
      librarySearchPath(makeSearchPath(std::move(libraryPaths))) {}

StatementBuilder::~StatementBuilder() = default;

// Adds every symbol the expression may read, and those read by the initialisers of these variables
// in turn. With b = 3 and a = b + 1, an expression that reads a yields both a and b.
void StatementBuilder::collectReadClosure(symbol_set_t& symbols, const expression_t& expression) {
    if (expression.empty()) return;
    symbol_set_t work;
    expression.collectPossibleReads(work, false);
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // A symbol already in the set has been followed before. Skipping it ends the loop on
        // circular initialisers and lets several calls share one set.
        if (!symbols.insert(symbol).second) continue;
        kind_t kind = symbol.getType().getKind();
        // Only variables carry a variable_t as their data, so functions and symbols without data
        // must be left out before the cast below. They stay in the result all the same.
        if (symbol == symbol_t() || symbol.getData() == nullptr || kind == FUNCTION ||
            kind == EXTERNAL_FUNCTION) {
            continue;
        }
        const auto* variable = static_cast<const variable_t*>(symbol.getData());
        if (!variable->expr.empty()) variable->expr.collectPossibleReads(work, false);
    }
}

void StatementBuilder::collectRangeSymbols(symbol_set_t& symbols, const type_t& type) {
    if (type.unknown()) return;
    if (type.getKind() == RANGE) {
        auto [lower, upper] = type.getRange();
        collectReadClosure(symbols, lower);
        collectReadClosure(symbols, upper);
        // The type under a range may have ranges of its own.
        if (type.size() > 0) collectRangeSymbols(symbols, type[0]);
        return;
    }
    for (uint32_t i = 0; i < type.size(); ++i) collectRangeSymbols(symbols, type[i]);
}

// A type that fails a check is reported and no symbol is added, so the name stays undeclared in
// the frame.
void StatementBuilder::addSelectSymbol(const char* name, frame_t frame, position_t position) {
    type_t type = popType();
    if (!type.is(CONSTANT)) type = type.createPrefix(CONSTANT);
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError(TypeException("$Scalar_set_or_integer_expected"));
        return;
    }
    if (!type.is(RANGE)) {
        handleError(TypeException("$Range_expected"));
        return;
    }
    symbol_t existing;
    // Looked up before the symbol is added, so that it cannot find itself. Shadowing only warns,
    // and the declaration goes on.
    if (resolve(name, existing)) handleWarning(shadowsVariableError(name));
    frame.addSymbol(name, type, position, nullptr);
}

// Declarations and types.

void StatementBuilder::declVar(const char* name, bool hasInitialiser) {
    expression_t initialiser = hasInitialiser ? popExpression() : expression_t();
    type_t type = popType();
    if (hasInitialiser && !allowsInitialiser(type)) handleError(TypeException("$Cannot_have_initialiser"));
    if (!hasInitialiser && containsConstant(type)) {
        handleError(TypeException("$Constants_must_have_an_initialiser"));
    }
    // Inside a function a variable's type has to pass the same test as one with an initialiser,
    // even when none is written.
    if (currentFunction != nullptr && !allowsInitialiser(type)) {
        handleError(TypeException("$Type_is_not_allowed_in_functions"));
    }
    // Reached after any of the reports above as well, so the name is declared even when its type
    // was faulted.
    addVariable(type, name, initialiser, position_t());
}

void StatementBuilder::declTypeDef(const char* name) {
    // Only the innermost frame is searched, so a type may reuse a name from an outer one. The
    // throw waits until popType has run, which keeps the type stack balanced.
    bool duplicate = frameStack.back().getIndexOf(name) != -1;
    type_t type = type_t::createTypeDef(name, popType(), position);
    if (duplicate) throw duplicateDefinitionError(name);
    frameStack.back().addSymbol(name, type, position, nullptr);
}

// Turns a size into an index range and leaves the rest to typeArrayOfType: size 5 becomes an
// integer bounded by 0 and 5 - 1. The size is lifted off first so that the lower bound 0 lies
// beneath it.
void StatementBuilder::typeArrayOfSize(int32_t dimensions) {
    expression_t size = popExpression();
    exprNar(0);
    pushExpression(size);
    exprNar(1);
    exprBinary(MINUS);
    typeBoundedInt(PREFIX_NONE);
    typeArrayOfType(dimensions + 1);
}

// Pops the index type, then replaces the type at the given depth with an array of it. Depth 1 is
// the top of what remains, and anything lower is treated as 1.
void StatementBuilder::typeArrayOfType(int32_t depth) {
    type_t size = popType();
    if (depth < 1) depth = 1;
    if (typeStack.size() < static_cast<size_t>(depth)) {
        // Only after a recovered syntax error: nothing to apply the dimension to.
        typeStack.insert(typeStack.begin(), static_cast<size_t>(depth) - typeStack.size(),
                         type_t::createPrimitive(VOID_TYPE));
    }
    // Taken only after the padding, because inserting into the vector would invalidate the
    // reference. Padding goes in at the bottom, so existing types keep their distance from the
    // top.
    type_t& element = typeStack[typeStack.size() - static_cast<size_t>(depth)];
    element = type_t::createArray(element, size, position);
    // Inside a template, remembers the symbols that the array's bounds depend on, including those
    // reached through initialisers.
    if (currentTemplate != nullptr) collectRangeSymbols(currentTemplate->arraySizeSymbols, size);
    if (!((size.is(INT) || size.is(SCALAR)) && size.is(RANGE))) {
        handleError(TypeException("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"));
    }
}

void StatementBuilder::structField(const char* name) {
    type_t type = popType();
    if (type.is(CONSTANT)) handleError(TypeException("$Constant_fields_not_allowed_in_struct"));
    // The field is recorded even when its type is reported, so the number of pending fields still
    // matches the count later given to typeStruct.
    pendingFieldTypes.push_back(type);
    pendingFieldLabels.push_back(name);
    type_t base = type.stripArray();
    if (!base.is(RECORD) && !base.is(SCALAR) && !base.isIntegral()) {
        handleError(TypeException("$Invalid_type_in_structure"));
    }
}

void StatementBuilder::typeStruct(int32_t prefix, uint32_t fieldCount) {
    // Only the last fieldCount fields belong to this struct. With one field of an outer struct
    // pending and two of an inner one, a count of 2 takes the inner pair and leaves the outer
    // field. Types and labels are cut alike to stay parallel.
    size_t n = std::min<size_t>(fieldCount, pendingFieldTypes.size());
    std::vector<type_t> types(pendingFieldTypes.end() - n, pendingFieldTypes.end());
    std::vector<std::string> labels(pendingFieldLabels.end() - n, pendingFieldLabels.end());
    pendingFieldTypes.resize(pendingFieldTypes.size() - n);
    pendingFieldLabels.resize(pendingFieldLabels.size() - n);
    typeStack.push_back(applyPrefix(prefix, type_t::createRecord(types, labels, position)));
}

// Carries the field name to declInitialieserList by wrapping the expression's type in a label; the
// expression itself stays on the stack.
void StatementBuilder::declFieldInit(const char* name) {
    if (expressionStack.empty()) return;
    expression_t& top = expressionStack.back();
    top.setType(top.getType().createLabel(name, position));
}

void StatementBuilder::declInitialieserList(uint32_t count) {
    size_t n = std::min<size_t>(count, expressionStack.size());
    std::vector<expression_t> elements(expressionStack.end() - n, expressionStack.end());
    expressionStack.resize(expressionStack.size() - n);
    std::vector<type_t> types;
    std::vector<std::string> labels;
    for (expression_t& element : elements) {
        type_t type = element.getType();
        // The label served only to carry the name. It is taken off again so that the element has
        // its plain type, and an element without one gets an empty name to keep both lists the
        // same length.
        if (type.getKind() == LABEL) {
            labels.push_back(type.getLabel(0));
            type = type[0];
            element.setType(type);
        } else {
            labels.emplace_back();
        }
        types.push_back(type);
    }
    type_t record = type_t::createRecord(types, labels, position);
    pushExpression(expression_t::createNary(LIST, std::move(elements), position, record));
}

// Functions.

void StatementBuilder::declParameter(const char* name, bool byReference) {
    type_t type = popType();
    if (byReference) type = type.createPrefix(REF);
    // Parameters gather in a frame of their own, since they are read before the function exists;
    // openFunctionFrame moves them into the function's frame.
    parameterFrame.addSymbol(name, type, position, nullptr);
}

// Restores the state from before the function: pops the frames above the recorded depth, including
// those of blocks left open, but never the outermost frame.
void StatementBuilder::leaveFunction() {
    // The body stays with its function record; only blocks owned here go.
    openBlocks.clear();
    while (frameStack.size() > outerFrameDepth && frameStack.size() > 1) popFrame();
    currentFunction = nullptr;
}

// Has to run before openFunctionFrame, which moves the parameters out of parameterFrame.
void StatementBuilder::parameterList(std::vector<type_t>& types, std::vector<std::string>& names) const {
    for (const symbol_t& parameter : parameterFrame) {
        types.push_back(parameter.getType());
        names.push_back(parameter.getName());
    }
}

frame_t StatementBuilder::openFunctionFrame(const type_t& type, const char* name) {
    // A duplicate is reported, yet the frame is opened regardless, so the body that follows has
    // somewhere to resolve its names.
    if (!addFunction(type, name, position_t())) handleError(duplicateDefinitionError(name));
    // Recorded before the push, so leaveFunction also removes the function's own frame.
    outerFrameDepth = frameStack.size();
    frame_t frame = frame_t::createFrame(frameStack.back());
    pushFrame(frame);
    parameterFrame.moveTo(frame);
    return frame;
}

void StatementBuilder::openFunctionBody(const std::shared_ptr<BlockStatement>& body) {
    // The entry has no owned block, which is how blockEnd tells the function body from a nested
    // block.
    openBlocks.push_back({body.get(), nullptr});
    if (currentFunction != nullptr) currentFunction->body = body;
}

void StatementBuilder::declFuncBegin(const char* name) {
    // A function still open here never reached declFuncEnd; its frames have to go before the new
    // one is declared.
    if (currentFunction != nullptr) leaveFunction();
    openBlocks.clear();
    type_t returnType = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    parameterList(types, names);
    type_t type = type_t::createFunction(returnType, types, names, position);
    openFunctionBody(std::make_shared<BlockStatement>(openFunctionFrame(type, name)));
}

void StatementBuilder::declFuncEnd() {
    if (currentFunction == nullptr) return;
    while (openBlocks.size() > 1) openBlocks.pop_back();
    // The return type and the body are read before leaveFunction, which clears currentFunction.
    type_t returnType = returnTypeOf(currentFunction);
    // A missing body counts as one that does not return.
    bool returns = currentFunction->body != nullptr && currentFunction->body->returns();
    if (!returnType.is(VOID_TYPE) && !returns) handleError(TypeException("$Return_statement_expected"));
    leaveFunction();
}

void StatementBuilder::exprCallBegin() {
    ExpressionBuilder::exprCallBegin();
    // Catches direct recursion only: the called symbol is compared with the function being
    // declared.
    if (currentFunction != nullptr && !expressionStack.empty() &&
        expressionStack.back().getSymbol() == currentFunction->uid) {
        handleError(TypeException("$Recursion_is_not_allowed"));
    }
}

// Blocks and statements.

BlockStatement* StatementBuilder::topBlock() {
    return openBlocks.empty() ? nullptr : openBlocks.back().block;
}

// Without an open block the statement is destroyed, not kept.
void StatementBuilder::addStatement(std::unique_ptr<Statement> statement) {
    if (BlockStatement* block = topBlock()) block->push(std::move(statement));
}

// Takes back the statement added last, for use as the body of a loop or condition. An empty
// statement stands in when there is none, so the callers never hold a null pointer.
std::unique_ptr<Statement> StatementBuilder::takeBack() {
    BlockStatement* block = topBlock();
    if (block == nullptr || block->stats.empty()) return std::make_unique<EmptyStatement>();
    return block->pop();
}

void StatementBuilder::blockBegin() {
    frame_t frame = frame_t::createFrame(frameStack.back());
    pushFrame(frame);
    auto block = std::make_unique<BlockStatement>(frame);
    // Kept separately because the unique_ptr is moved within the same expression that stores the
    // raw pointer.
    BlockStatement* raw = block.get();
    openBlocks.push_back({raw, std::move(block)});
}

void StatementBuilder::blockEnd() {
    // The function body is closed by declFuncEnd, never here.
    if (openBlocks.size() < 2 || openBlocks.back().owned == nullptr) return;
    // The block leaves openBlocks before it is added; otherwise addStatement would find it on top
    // and push it into itself.
    std::unique_ptr<BlockStatement> block = std::move(openBlocks.back().owned);
    openBlocks.pop_back();
    addStatement(std::move(block));
    popFrame();
}

void StatementBuilder::emptyStatement() {
    addStatement(std::make_unique<EmptyStatement>());
}

void StatementBuilder::exprStatement() {
    addStatement(std::make_unique<ExprStatement>(popExpression()));
}

void StatementBuilder::assertStatement() {
    addStatement(std::make_unique<AssertStatement>(popExpression()));
}

void StatementBuilder::forBegin() {}

// The body already stands in the enclosing block as an ordinary statement. The three expressions
// were pushed as initialiser, condition and step, so they come off in reverse.
void StatementBuilder::forEnd() {
    std::unique_ptr<Statement> body = takeBack();
    expression_t step = popExpression();
    expression_t condition = popExpression();
    expression_t initialiser = popExpression();
    addStatement(std::make_unique<ForStatement>(initialiser, condition, step, std::move(body)));
}

void StatementBuilder::whileBegin() {}

void StatementBuilder::whileEnd() {
    std::unique_ptr<Statement> body = takeBack();
    addStatement(std::make_unique<WhileStatement>(popExpression(), std::move(body)));
}

void StatementBuilder::doWhileBegin() {}

void StatementBuilder::doWhileEnd() {
    std::unique_ptr<Statement> body = takeBack();
    addStatement(std::make_unique<DoWhileStatement>(std::move(body), popExpression()));
}

void StatementBuilder::ifBegin() {}

void StatementBuilder::ifCondition() {}

void StatementBuilder::ifThen() {}

void StatementBuilder::ifThenElse(bool hasElse) {
    // The else branch was added last and is therefore taken first. Without one the pointer stays
    // null, unlike an empty else branch.
    std::unique_ptr<Statement> otherwise = hasElse ? takeBack() : nullptr;
    std::unique_ptr<Statement> then = takeBack();
    addStatement(std::make_unique<IfStatement>(popExpression(), std::move(then), std::move(otherwise)));
}

void StatementBuilder::returnStatement(bool hasValue) {
    if (currentFunction == nullptr) {
        handleError(TypeException("$Cannot_return_outside_of_function_declaration"));
        return;
    }
    type_t returnType = returnTypeOf(currentFunction);
    if (hasValue && returnType.is(VOID_TYPE)) {
        handleError(TypeException("$return_with_a_value_in_function_returning_void"));
    }
    if (!hasValue && !returnType.is(VOID_TYPE)) {
        handleError(TypeException("$return_with_no_value_in_function_returning_non-void"));
    }
    // Added even when the value and the return type disagree; the value is then still popped, so
    // it does not linger on the stack.
    addStatement(std::make_unique<ReturnStatement>(hasValue ? popExpression() : expression_t()));
}

void StatementBuilder::iterationBegin(const char* name) {
    type_t type = popType();
    // The constant prefix stands where the type is written: reports about the loop's type are placed there.
    if (!type.is(CONSTANT)) type = type.createPrefix(CONSTANT, type.getPosition());
    frame_t frame = frame_t::createFrame(frameStack.back());
    // Pushed before the variable is added, so that the loop variable lives in the loop's own
    // frame.
    pushFrame(frame);
    variable_t* variable = addVariable(type, name, expression_t(), position_t());
    symbol_t symbol = variable != nullptr ? variable->uid : symbol_t();
    // Added without a body, which is read next and ends up behind it in the same block;
    // iterationEnd joins the two.
    addStatement(std::make_unique<IterationStatement>(frameStack.back(), symbol));
}

void StatementBuilder::iterationEnd(const char*) {
    // Once the body is removed, the iteration statement is the last of the block again.
    std::unique_ptr<Statement> body = takeBack();
    BlockStatement* block = topBlock();
    if (block != nullptr && !block->stats.empty()) {
        // The cast guards against another statement standing there; the body is then dropped.
        if (auto* iteration = dynamic_cast<IterationStatement*>(block->back()))
            iteration->body = std::move(body);
    }
    // Matches the push in iterationBegin and has to run whether or not the iteration was found.
    popFrame();
}

} // namespace ZOLT
