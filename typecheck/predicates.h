#ifndef KAVREL_TYPECHECK_PREDICATES_H
#define KAVREL_TYPECHECK_PREDICATES_H

// Questions about the type the checker stored in an expression, and about declared types. Shared by the
// expression rules and the visits of the type checker.

#include "model/handles.h"

namespace ZOLT {

bool isInvariant(const expression_t& expr);
bool isInvariantWR(const expression_t& expr);
bool isGuard(const expression_t& expr);
bool isConstraint(const expression_t& expr);
bool isFormula(const expression_t& expr);
bool isIntegral(const expression_t& expr);
bool isInteger(const expression_t& expr);
bool isClock(const expression_t& expr);
bool isCost(const expression_t& expr);
bool isDiff(const expression_t& expr);
bool isVoid(const expression_t& expr);
bool isIntOrDouble(const expression_t& expr);
// A double, a clock or a clock difference.
bool isDoubleValue(const expression_t& expr);
// A double value or anything integral.
bool isNumber(const expression_t& expr);
// An integer literal.
bool isIntegerConstant(const expression_t& expr);

// Searched depth first through the whole tree: a strict comparison that bounds a clock from below
// (respectively above) by an integral value.
bool hasStrictLowerBound(const expression_t& expr);
bool hasStrictUpperBound(const expression_t& expr);
bool containsMITLQuantifier(const expression_t& expr);
// Whether evaluating the expression may read a clock, whatever its type says: a scaled or shifted clock
// (2 * x >= 6, x + 0.25 >= 3) compares as a plain boolean, and a function's body reads clocks that no node
// of the tree names.
bool readsClock(const expression_t& expr);

// By the type's own kind; see the definitions.
bool isAssignable(const type_t& type);
bool isValidReturnType(const type_t& type);
// The range of a plain `int`: integral with the constant bounds -32768 and 32767.
bool isDefaultInt(const type_t& type);
// Whether two scalar-set types denote the same declared scalar set.
bool isSameScalarType(const type_t& a, const type_t& b);

} // namespace ZOLT

#endif
