// Which analysis methods a model allows.

#include "typecheck/featurechecker.h"

namespace ZOLT {

namespace {

// A constant clock rate other than 0 and 1 on a variable that is not hybrid: zones cannot follow it.
bool hasNonUnitRate(const expression_t& expr) {
    // One offending conjunct is enough, so x' == 1 && y' == 2 counts because of y.
    if (expr.getKind() == AND) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            if (hasNonUnitRate(expr[i])) return true;
        }
        return false;
    }
    if (expr.getKind() != EQ) return false;
    expression_t rate;
    expression_t other;
    if (expr[0].getKind() == RATE) {
        rate = expr[0];
        other = expr[1];
    } else if (expr[1].getKind() == RATE) {
        rate = expr[1];
        other = expr[0];
    } else {
        return false;
    }
    const symbol_t variable = rate[0].getSymbol();
    if (variable == symbol_t() || variable.getType().is(HYBRID)) return false;
    // With a clock x that is not hybrid, x' == 2 gives true, while x' == 0 and x' == 1, a stopped
    // and a normally running clock, give false.
    return other.getKind() == CONSTANT && other.getValue() != 0 && other.getValue() != 1;
}

} // namespace

// The flags start true through their member initialisers and are only ever cleared, so the order
// of these steps does not affect the result.
FeatureChecker::FeatureChecker(Document& document) {
    document.accept(*this);
    checkGlobalChannels(document);
    if (!document.dynamicTemplates.empty()) symbolic = false;
}

void FeatureChecker::checkGlobalChannels(Document& document) {
    const frame_t& frame = document.globals.frame;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        const type_t type = frame[i].getType();
        // A single global channel that is not broadcast rules out stochastic analysis for the
        // whole model.
        if (type.is(CHANNEL) && !type.is(BROADCAST)) stochastic = false;
    }
}

void FeatureChecker::visitLocation(location_t& location) {
    if (!location.invariant.empty() && hasNonUnitRate(location.invariant)) symbolic = false;
}

void FeatureChecker::visitEdge(edge_t& edge) {
    checkAssignment(edge.assign);
    const expression_t& guard = edge.guard;
    if (guard.empty()) return;
    const kind_t kind = guard.getKind();
    if (kind != LT && kind != LE && kind != EQ) return;
    for (uint32_t i = 0; i < guard.getSize(); ++i) {
        if (guard[i].usesFloatingPoint()) {
            symbolic = false;
            return;
        }
    }
}

void FeatureChecker::checkAssignment(const expression_t& expr) {
    if (expr.empty()) return;
    if (expr.getKind() == ASSIGN) {
        // Clock targets are exempt: x = 2.5 leaves symbolic set for a clock x, but the same
        // assignment to a double variable clears it.
        if (expr.usesFloatingPoint() && !expr.usesHybrid() && !expr[0].getType().is(CLOCK)) symbolic = false;
    } else if (expr.getKind() == COMMA) {
        // Updates joined by commas are nested, so the recursion reaches each assignment in the
        // chain.
        for (uint32_t i = 0; i < expr.getSize(); ++i) checkAssignment(expr[i]);
    }
}

} // namespace ZOLT
