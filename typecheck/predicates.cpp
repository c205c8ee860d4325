/*
 * Answers yes-or-no questions about typed expressions and declared types without changing either.
 * The short tests read the type stored in an expression, so they mean something only once the
 * checker has typed it. The searches for bounds and MITL quantifiers share one depth-first walk
 * that stops at the first match. The tests on declared types recurse through wrappers, array
 * elements and record fields down to a base kind.
 */
#include "typecheck/predicates.h"

namespace ZOLT {

bool isInvariant(const expression_t& expr) {
    return expr.getType().isInvariant();
}
// Wider than isInvariant: it also accepts the type RateDecomposer gives a conjunction when it
// appends a conjunct that is not a plain invariant.
bool isInvariantWR(const expression_t& expr) {
    return isInvariant(expr) || expr.getType().is(INVARIANT_WITH_RATE);
}
bool isGuard(const expression_t& expr) {
    return expr.getType().isGuard();
}
bool isConstraint(const expression_t& expr) {
    return expr.getType().isConstraint();
}
bool isFormula(const expression_t& expr) {
    return expr.getType().isFormula();
}
bool isIntegral(const expression_t& expr) {
    return expr.getType().isIntegral();
}
bool isInteger(const expression_t& expr) {
    return expr.getType().is(INT);
}
bool isClock(const expression_t& expr) {
    return expr.getType().is(CLOCK);
}
bool isCost(const expression_t& expr) {
    return expr.getType().is(COST);
}
bool isDiff(const expression_t& expr) {
    return expr.getType().is(DIFF);
}
bool isVoid(const expression_t& expr) {
    return expr.getType().is(VOID_TYPE);
}
bool isIntOrDouble(const expression_t& expr) {
    const type_t type = expr.getType();
    return type.is(INT) || type.is(DOUBLE);
}
// A plain int is not accepted here, while isIntOrDouble accepts it but leaves out clocks and
// differences.
bool isDoubleValue(const expression_t& expr) {
    const type_t type = expr.getType();
    return type.is(DOUBLE) || type.is(CLOCK) || type.is(DIFF);
}
bool isNumber(const expression_t& expr) {
    return isDoubleValue(expr) || isIntegral(expr);
}
bool isIntegerConstant(const expression_t& expr) {
    // The node kind is tested as well as the type, so an int that is computed, such as a sum node,
    // does not count.
    return expr.getKind() == CONSTANT && expr.getType().is(INT);
}

namespace {

template <typename Test> bool anyNode(const expression_t& expr, const Test& test) {
    // An empty expression matches nothing, so a test can ask for the kind without checking first.
    if (expr.empty()) return false;
    if (test(expr)) return true;
    for (uint32_t i = 0; i < expr.getSize(); ++i) {
        if (anyNode(expr[i], test)) return true;
    }
    return false;
}

// `below < above` where one side is a clock and the other integral.
bool clockBelow(const expression_t& below, const expression_t& above, bool clockOnLeft) {
    return clockOnLeft ? isClock(below) && isIntegral(above) : isIntegral(below) && isClock(above);
}

} // namespace

// The smaller side is passed first. For 3 < x the call is clockBelow(3, x, false), and x > 3 swaps
// its operands into the same call. The weak x >= 3 does not match.
bool hasStrictLowerBound(const expression_t& expr) {
    return anyNode(expr, [](const expression_t& e) {
        if (e.getKind() == LT) return clockBelow(e[0], e[1], false);
        if (e.getKind() == GT) return clockBelow(e[1], e[0], false);
        return false;
    });
}

// The mirror image, with the clock on the smaller side: x < 5 and 5 > x both become clockBelow(x,
// 5, true).
bool hasStrictUpperBound(const expression_t& expr) {
    return anyNode(expr, [](const expression_t& e) {
        if (e.getKind() == LT) return clockBelow(e[0], e[1], true);
        if (e.getKind() == GT) return clockBelow(e[1], e[0], true);
        return false;
    });
}

namespace {

// A clock, or an array or record that holds one.
bool holdsClock(const type_t& type) {
    const type_t inner = type.stripArray();
    if (inner.is(CLOCK)) return true;
    if (inner.getKind() != RECORD) return false;
    for (uint32_t i = 0; i < inner.size(); ++i) {
        if (holdsClock(inner[i])) return true;
    }
    return false;
}

} // namespace

bool readsClock(const expression_t& expr) {
    if (expr.usesClock()) return true;
    symbol_set_t reads;
    expr.collectPossibleReads(reads);
    for (const symbol_t& symbol : reads) {
        // The symbol's whole declared type is examined, so a record that holds a clock counts
        // whichever field is read.
        if (symbol != symbol_t() && holdsClock(symbol.getType())) return true;
    }
    return false;
}

bool containsMITLQuantifier(const expression_t& expr) {
    return anyNode(
        expr, [](const expression_t& e) { return e.getKind() == MITL_EXISTS || e.getKind() == MITL_FORALL; });
}

bool isAssignable(const type_t& type) {
    switch (type.getKind()) {
    case CLOCK:
    case INT:
    case DOUBLE:
    case STRING:
    case BOOL:
    case SCALAR:
    case COST:
        return true;
    case ARRAY:
        return isAssignable(type[0]);
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i) {
            if (!isAssignable(type[i])) return false;
        }
        return true;
    default:
        // Other kinds are judged by their first child, and a kind without children is refused.
        // CONSTANT is looked through in the same way, so this test does not tell a constant from a
        // variable.
        return type.size() > 0 && isAssignable(type[0]);
    }
}

bool isValidReturnType(const type_t& type) {
    switch (type.getKind()) {
    case INT:
    case DOUBLE:
    case BOOL:
    case SCALAR:
        return true;
    case RANGE:
    case LABEL:
        // Only ranges and labels are looked through. Arrays, clocks and other prefixes are
        // refused, also as the field of a record.
        return type.size() > 0 && isValidReturnType(type[0]);
    case RECORD:
        for (uint32_t i = 0; i < type.size(); ++i) {
            if (!isValidReturnType(type[i])) return false;
        }
        return true;
    default:
        return false;
    }
}

bool isDefaultInt(const type_t& type) {
    if (!type.isIntegral() || !type.is(RANGE)) return false;
    const auto [lower, upper] = type.getRange();
    // The order matters: emptiness is ruled out first, then getValue is read only from literals. A
    // bound that is not a literal node fails even if it would evaluate to the same number.
    return !lower.empty() && !upper.empty() && isIntegerConstant(lower) && isIntegerConstant(upper) &&
           lower.getValue() == -32768 && upper.getValue() == 32767;
}

namespace {

bool isTransparentPrefix(kind_t kind) {
    return kind == REF || kind == CONSTANT || kind == META;
}

bool sameExpression(const expression_t& a, const expression_t& b) {
    // Two absent bounds count as equal, one absent bound as different, and equal is called only
    // when both exist.
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return a.equal(b);
}

} // namespace

bool isSameScalarType(const type_t& a, const type_t& b) {
    // One prefix is dropped per call, first from `a` and then from `b`, so a constant or reference
    // of a type matches the plain type. What remains must agree layer by layer: the same label
    // name, the same range bounds, then SCALAR on both sides. A label on one side only ends in
    // false.
    if (isTransparentPrefix(a.getKind())) return a.size() > 0 && isSameScalarType(a[0], b);
    if (isTransparentPrefix(b.getKind())) return b.size() > 0 && isSameScalarType(a, b[0]);
    if (a.getKind() == LABEL && b.getKind() == LABEL) {
        return a.getLabel(0) == b.getLabel(0) && isSameScalarType(a[0], b[0]);
    }
    if (a.getKind() == SCALAR && b.getKind() == SCALAR) return true;
    if (a.getKind() == RANGE && b.getKind() == RANGE) {
        if (!isSameScalarType(a[0], b[0])) return false;
        const auto [lowerA, upperA] = a.getRange();
        const auto [lowerB, upperB] = b.getRange();
        return sameExpression(lowerA, lowerB) && sameExpression(upperA, upperB);
    }
    return false;
}

} // namespace ZOLT
