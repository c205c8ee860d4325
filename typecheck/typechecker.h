#ifndef KAVREL_TYPECHECK_TYPECHECKER_H
#define KAVREL_TYPECHECK_TYPECHECKER_H

#include "model/document.h"
#include "model/statementvisitor.h"
#include "model/systemvisitor.h"
#include "model/typereporter.h"
#include "typecheck/compiletime.h"
#include "typecheck/predicates.h"
#include "typecheck/ratedecomposer.h"

#include <cstdint>
#include <string>

namespace ZOLT {

// Whether checkExpression types the kind with the query rules.
bool isQueryKind(kind_t kind);

// The semantic checker of a parsed document. Constructed over the document, it is handed to
// Document::accept; every problem becomes an error or warning of the document with the context
// "(typechecking)" and the walk goes on. It also rewrites initialisers, invariants and cost rates, and
// sets the document's feature flags.
class TypeChecker : public SystemVisitor, public AbstractStatementVisitor, public TypeReporter<Document> {
public:
    TypeChecker(Document& document, bool refinement = false);

    bool visitTemplateBefore(template_t& templ) override;
    void visitTemplateAfter(template_t& templ) override;
    void visitVariable(variable_t& variable) override;
    void visitLocation(location_t& location) override;
    void visitEdge(edge_t& edge) override;
    void visitInstance(instance_t& instance) override;
    void visitProcess(instance_t& process) override;
    void visitFunction(function_t& function) override;
    void visitIODecl(iodecl_t& iodecl) override;
    void visitSystemAfter(Document* document) override;
    void visitMessage(message_t& message) override;
    void visitCondition(condition_t& condition) override;
    void visitUpdate(update_t& update) override;
    void visitProgressMeasure(progress_t& progress) override;
    void visitGanttChart(gantt_t& gantt) override;

    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    // Reports every dynamic-template form in a function body; true when there is none.
    bool checkFunctionBodyIsStatic(BlockStatement* body);

    using TypeReporter<Document>::reportError;
    // For errors that belong to a declared type and carry its position.
    void reportError(const position_t& position, const std::string& message);

    // Types the expression bottom-up; false when it or a sub-expression is ill-typed. Only the innermost
    // failure is reported.
    bool checkExpression(expression_t expr);

    // Where each declared prefix, size, range and field may stand.
    void checkType(const type_t& type, bool constOrMeta = false, bool inRecord = false);
    // The initialiser to keep: as given, or a list rebuilt in the order of the declared type.
    expression_t checkInitialiser(const type_t& declared, const expression_t& init);
    // An expression evaluated for its effect: an update or an expression statement.
    bool checkAssignmentExpression(expression_t expr);
    // Warns about an expression whose value is dropped and that changes nothing.
    void checkIgnoredValue(const expression_t& expr);
    bool checkConditional(const expression_t& expr);

    // A parsed query against the loaded document: typing, side effects, nesting and observations.
    void checkProperty(expression_t expr);
    void checkIndexOrClock(expression_t expr);
    // Reports the clock comparisons a partially observable controller cannot observe.
    void checkObservationConstraints(const expression_t& expr);

    // Operand checks of the statistical queries: each reports at its operand and says whether it passed.
    bool checkIntegerLiteralOrClock(const expression_t& expr);
    bool checkIntegerLiteral(const expression_t& expr);
    bool checkComputableInteger(const expression_t& expr);
    bool checkPredicate(const expression_t& expr);
    bool checkProbabilityBound(const expression_t& expr);
    bool checkPathQuantifierLiteral(const expression_t& expr);
    bool checkAggregationOperator(const expression_t& expr);
    bool checkValueExpression(const expression_t& expr);
    bool checkPathOperand(kind_t kind, const expression_t& expr);

    bool areEquivalent(const type_t& a, const type_t& b) const;
    bool areInlineIfCompatible(const type_t& a, const type_t& b) const;
    bool areEqCompatible(const type_t& a, const type_t& b) const;
    bool areAssignmentCompatible(const type_t& target, const type_t& value, bool initialiser = false) const;
    bool isModifiableLValue(const expression_t& expr) const;
    bool isParameterCompatible(const type_t& parameter, const expression_t& argument) const;
    bool checkParameterCompatible(const type_t& parameter, const expression_t& argument);

    bool isCompileTimeComputable(const expression_t& expr) const;
    bool isUniqueReference(const expression_t& expr) const;

    int32_t getSyncKind() const { return syncKind; }

private:
    // Result type of the rules of each group; an empty type when no alternative holds. Each may report
    // a message of its own through `failed`, which then suppresses "$Type_error".
    type_t typeArithmetic(const expression_t& expr) const;
    type_t typeBuiltin(const expression_t& expr, bool& failed);
    type_t typeBoolean(const expression_t& expr) const;
    type_t typeQuantifier(const expression_t& expr, bool& failed);
    type_t typeEffect(const expression_t& expr, bool& failed, bool& keepType);
    type_t typeDynamic(const expression_t& expr, bool& failed);
    // Query forms; `failed` as above.
    type_t typeQuery(const expression_t& expr, bool& failed);
    type_t typeSimulate(const expression_t& expr, bool& failed);
    type_t typeMinMaxExp(const expression_t& expr, bool& failed);
    // A channel named in an IO declaration or a priority list. The index side-effect test looks at the
    // subscript itself, or at the whole expression when `wholeSideEffect` is set.
    void checkChannelExpression(const expression_t& expr, bool wholeSideEffect);

    CompileTimeComputableValues compileTimeComputableValues;
    function_t* currentFunction = nullptr; // set only while a function body is checked
    bool isRefinementCheck = false;
    int32_t syncKind = 0;
    template_t* currentTemplate = nullptr;
};

} // namespace ZOLT

#endif
