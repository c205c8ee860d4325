#include "typecheck/ratedecomposer.h"

#include "typecheck/predicates.h"

namespace ZOLT {

void RateDecomposer::append(const expression_t& conjunct, kind_t kind) {
    if (invariant.empty()) {
        invariant = conjunct;
    } else {
        invariant = expression_t::createBinary(AND, invariant, conjunct, conjunct.getPosition(),
                                               type_t::createPrimitive(kind));
    }
}

namespace {

// A strict bound among the conjuncts of a conjunction that is kept as one piece.
bool hasStrictConjunct(const expression_t& expr) {
    if (expr.getKind() == LT) return true;
    return expr.getKind() == AND && (hasStrictConjunct(expr[0]) || hasStrictConjunct(expr[1]));
}

} // namespace

void RateDecomposer::decompose(const expression_t& expr, bool collectOnly) {
    if (expr.empty()) return;
    if (isInvariant(expr)) {
        // A conjunction of plain bounds is kept whole; its strict bounds count all the same.
        if (hasStrictConjunct(expr)) hasStrictInvariant = true;
        if (!collectOnly) append(expr, INVARIANT);
        return;
    }
    const kind_t kind = expr.getKind();
    if (kind == AND) {
        decompose(expr[0], collectOnly);
        decompose(expr[1], collectOnly);
        return;
    }
    if (kind == EQ) {
        const bool rateOnLeft = expr[0].getType().getKind() == RATE;
        const expression_t& rated = rateOnLeft ? expr[0] : expr[1];
        const expression_t& rate = rateOnLeft ? expr[1] : expr[0];
        // The typing rules give a rate equation a derivative on one side; anything else is kept whole.
        if (rated.getKind() == RATE) {
            if (isCost(rated[0])) {
                costRate = rate;
                ++costRateCount;
            } else {
                hasClockRates = true;
                if (!collectOnly) append(expr, INVARIANT_WITH_RATE);
            }
            return;
        }
    }
    // A disjunction, a quantifier and the like are kept whole; every operand is searched (not only the
    // right one), so a rate on the left of a disjunction is noticed too.
    for (uint32_t i = 0; i < expr.getSize(); ++i) decompose(expr[i], true);
    if (!collectOnly) append(expr, INVARIANT_WITH_RATE);
}

} // namespace ZOLT
