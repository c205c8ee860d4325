/*
 * Builds the negated clock guard of an edge on first request and keeps it, folding null and
 * constant guards to constants so that negate() runs only on real expressions.
 */
#include "explore/guard_negations.h"

#include "runtime/model.h"

namespace {
const Constant* constantOf(const ExpressionPtr& e) {
    return dynamic_cast<const Constant*>(e.get());
}
} // namespace

const ExpressionPtr& GuardNegations::constantFalse() {
    static const ExpressionPtr value = std::make_shared<Constant>(0);
    return value;
}

bool GuardNegations::isFalse(const ExpressionPtr& e) {
    const Constant* c = constantOf(e);
    return c != nullptr && c->value == 0;
}

bool GuardNegations::isTrue(const ExpressionPtr& e) {
    const Constant* c = constantOf(e);
    return c != nullptr && c->value != 0;
}

const ExpressionPtr& GuardNegations::of(const Edge* edge) {
    // One lookup both tests for the edge and reserves its slot. References to map values survive
    // rehashing, so the returned reference holds until clear().
    auto [entry, fresh] = cache.try_emplace(edge);
    if (fresh) {
        const ExpressionPtr& guard = edge->clockGuard;
        if (!guard || isTrue(guard))
            entry->second = constantFalse();
        else if (isFalse(guard))
            entry->second = std::make_shared<Constant>(1);
        else
            entry->second = guard->negate();
    }
    return entry->second;
}
