#pragma once
// What compiling a query needs of the model compiler: predicates, expressions, clock bounds, constants and
// value ranges over the checker's compiled System.

#include <cstdint>
#include <utility>

#include "model/expression.h"
#include "runtime/expression.h"

class QueryCompiler {
public:
    virtual ~QueryCompiler() = default;
    // A state predicate; the query atom deadlock inside it becomes `deadlock`.
    virtual ExpressionPtr compilePredicate(const ZOLT::expression_t& e, const ExpressionPtr& deadlock) = 0;
    virtual ExpressionPtr compileExpression(const ZOLT::expression_t& e) = 0;
    virtual ExpressionPtr compileSup(const ZOLT::expression_t& e) = 0;
    virtual ExpressionPtr compileInf(const ZOLT::expression_t& e) = 0;
    virtual ExpressionPtr compileMitlFormula(const ZOLT::expression_t& e) = 0;
    // Compile-time values.
    virtual int32_t evaluateConstant(const ZOLT::expression_t& e) = 0;
    virtual double evaluateDouble(const ZOLT::expression_t& e) = 0;
    // The lower and upper end of the values an integer expression can take.
    virtual std::pair<int32_t, int32_t> getRange(const ZOLT::expression_t& e) = 0;
    // Whether the compiled model assigns clocks other values than 0.
    virtual bool hasNonZeroClockResets() = 0;
};
