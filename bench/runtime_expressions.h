// Expression nodes for the hand-built networks of the successor benchmarks: what a compiled guard,
// invariant or update does to a zone, without the bytecode machine.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "runtime/context.h"
#include "runtime/system.h"
#include "zones/dbm.h"

namespace benchruntime {

// x_i - x_j bounded, applied through the context.
struct Bound : Expression {
    Bound(uint32_t i, uint32_t j, dbm::rawbound_t b) : Expression(false, true), c{i, j, b} {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext& ctx) override { return ctx.tighten(&c, 1) ? 1 : 0; }
    std::ostream& print(std::ostream& os) const override { return os; }
    dbm::diffconstraint_t c;
};

// Resets one clock.
struct Reset : TrivialExpression {
    explicit Reset(uint32_t clock) : clock(clock) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& ctx) override {
        ctx.setClock(clock, 0);
        return 0;
    }
    std::ostream& print(std::ostream& os) const override { return os; }
    uint32_t clock;
};

inline ExpressionPtr constant(int32_t v) {
    return std::make_shared<Constant>(v);
}

} // namespace benchruntime
