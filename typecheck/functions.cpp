// User functions and the statements of their bodies.

#include "model/collectors.h"
#include "model/statement.h"
#include "typecheck/typechecker.h"

#include <list>

namespace ZOLT {

namespace {

// The variable record behind a symbol of a block's frame, if it has one: parameters and type names
// carry no record.
variable_t* variableOf(symbol_t& symbol) {
    if (symbol.getData() == nullptr) return nullptr;
    const type_t type = symbol.getType();
    // The cast below is unchecked, so symbols whose data is something other than a variable must
    // be turned away first.
    if (type.getKind() == TYPEDEF || type.is(FUNCTION) || type.is(EXTERNAL_FUNCTION)) return nullptr;
    return static_cast<variable_t*>(symbol.getData());
}

} // namespace

// Checks the signature, then the body, and finally records which outside symbols the function
// changes and reads. The collectors run after the type check.
void TypeChecker::visitFunction(function_t& function) {
    const type_t functionType = function.uid.getType();
    const type_t returnType = functionType[0];
    checkType(returnType);
    if (!returnType.is(VOID_TYPE) && !isValidReturnType(returnType)) {
        reportError(returnType.getPosition(), "$Invalid_return_type");
    }
    if (!function.body) return; // a declaration whose body never completed was reported by its reader

    // Set only while the body is visited, because visitReturnStatement takes the declared return
    // type from it.
    currentFunction = &function;
    function.body->accept(this);
    currentFunction = nullptr;

    checkFunctionBodyIsStatic(function.body.get());

    CollectChangesVisitor changes(function.changes);
    function.body->accept(&changes);
    CollectDependenciesVisitor dependencies(function.depends);
    function.body->accept(&dependencies);

    // What the function touches of its own frame is invisible to its callers.
    for (const variable_t& local : function.variables) {
        function.changes.erase(local.uid);
        function.depends.erase(local.uid);
    }
    const frame_t& frame = function.body->frame;
    const uint32_t parameters = functionType.size() > 0 ? functionType.size() - 1 : 0;
    // Parameters fill the first slots of the body's frame: with two parameters and a frame of five
    // symbols, slots 0 and 1 are erased. The second bound protects against a frame shorter than
    // the parameter list.
    for (uint32_t i = 0; i < parameters && i < frame.getSize(); ++i) {
        function.changes.erase(frame[i]);
        function.depends.erase(frame[i]);
    }
}

// Reports each dynamic expression found in the body, not just the first.
bool TypeChecker::checkFunctionBodyIsStatic(BlockStatement* body) {
    std::list<expression_t> dynamic;
    CollectDynamicExpressions collector(dynamic);
    body->accept(&collector);
    for (const expression_t& expr : dynamic)
        reportError(expr, "Dynamic constructs are only allowed on edges!");
    return dynamic.empty();
}

int32_t TypeChecker::visitExprStatement(ExprStatement* stat) {
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat) {
    // The side-effect test is skipped for an ill-typed assertion, which already has its error.
    if (checkExpression(stat->expr) && stat->expr.hasSideEffect()) {
        reportError(stat->expr, "$Assertion_must_be_side-effect_free");
    }
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement* stat) {
    checkAssignmentExpression(stat->init);
    // A missing condition is valid in a for loop, so it is skipped here.
    if (!stat->cond.empty() && checkExpression(stat->cond)) checkConditional(stat->cond);
    checkAssignmentExpression(stat->step);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitIterationStatement(IterationStatement* stat) {
    const type_t type = stat->symbol.getType();
    checkType(type);
    if (type.is(SCALAR) || type.is(INT)) {
        // The loop needs a finite set of values: int[0,3] passes, while a plain int is reported.
        if (!type.is(RANGE)) reportError(type.getPosition(), "$Range_expected");
    } else {
        reportError(type.getPosition(), "$Scalar_set_or_integer_expected");
    }
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat) {
    // checkConditional reads the type, so it runs only once typing has succeeded, which also
    // avoids a second message for the same condition.
    if (checkExpression(stat->cond)) checkConditional(stat->cond);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat) {
    if (checkExpression(stat->cond)) checkConditional(stat->cond);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitBlockStatement(BlockStatement* stat) {
    frame_t& frame = stat->frame;
    // Declarations are handled in frame order and before the statements, so a local initialiser is
    // typed before the code that follows it.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[i];
        checkType(symbol.getType());
        variable_t* variable = variableOf(symbol);
        if (variable == nullptr || variable->expr.empty()) continue;
        // Unlike a global initialiser, a local one may read run-time values.
        if (!checkExpression(variable->expr)) continue;
        if (variable->expr.hasSideEffect()) {
            reportError(variable->expr, "$Initialiser_must_be_side-effect_free");
        } else {
            // The record takes over the expression returned by checkInitialiser, and only for an
            // initialiser that is typed and free of side effects.
            variable->expr = checkInitialiser(symbol.getType(), variable->expr);
        }
    }
    for (auto& statement : stat->stats) statement->accept(this);
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat) {
    if (checkExpression(stat->cond)) checkConditional(stat->cond);
    // Either branch may be absent, so each is tested before it is visited.
    if (stat->trueCase) stat->trueCase->accept(this);
    if (stat->falseCase) stat->falseCase->accept(this);
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat) {
    if (stat->value.empty()) return 0;
    checkExpression(stat->value);
    // A return outside a function body has no declared type to meet.
    if (currentFunction != nullptr) {
        // The returned value is matched like an argument, with the return type, entry 0 of the
        // function type, in the role of the parameter.
        checkParameterCompatible(currentFunction->uid.getType()[0], stat->value);
    }
    return 0;
}

} // namespace ZOLT
