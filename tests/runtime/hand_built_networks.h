#pragma once
// Small hand-built networks for the runtime tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/system.h"
#include "zones/dbm.h"

namespace rtest {

// x_i - x_j bounded by a raw bound, applied through the context (a clock constraint node stand-in).
struct ClockBound : Expression {
    ClockBound(uint32_t i, uint32_t j, dbm::rawbound_t bound) : Expression(false, true), c{i, j, bound} {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext& ctx) override { return ctx.tighten(&c, 1) ? 1 : 0; }
    std::ostream& print(std::ostream& os) const override { return os << "bound"; }
    dbm::diffconstraint_t c;
};

// Calls a function when evaluated: updates, hooks, guards with effects.
struct Action : TrivialExpression {
    explicit Action(std::function<int32_t(EvaluationContext&)> f) : f(std::move(f)) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& ctx) override { return f(ctx); }
    std::ostream& print(std::ostream& os) const override { return os << "action"; }
    std::function<int32_t(EvaluationContext&)> f;
};

inline ExpressionPtr constant(int32_t v) {
    return std::make_shared<Constant>(v);
}

// A System with the two clocks the compiler always declares plus the given ones.
inline void addClocks(System& s, const std::vector<std::string>& names) {
    s.addClockVariable("#t(0)", 0, false, false);
    s.addClockVariable("#time", 0, false, false);
    for (const auto& n : names) s.addClockVariable(n, 0, false, false);
}

// A process with the given location names (the first is initial) registered with the System.
inline ProcessPtr addProcess(System& s, const std::string& name, const std::vector<std::string>& locations) {
    auto p = std::make_shared<Process>(locations.size());
    p->name = name;
    s.addProcess(p, false);
    for (size_t k = 0; k < locations.size(); ++k) {
        Location* l = s.locations.addLocation(p->index, static_cast<int32_t>(k), locations[k], noPosition(),
                                              false, false, false);
        p->setLocation(static_cast<int32_t>(k), l);
        l->resetUrgentChannels(s);
    }
    p->initialLocation = p->locations[0];
    return p;
}

inline EdgePtr addEdge(Process& p, int32_t from, int32_t to, ExpressionPtr sync = constant(0),
                       ExpressionPtr guard = constant(1)) {
    auto e = std::make_shared<Edge>();
    e->source = p.locations[static_cast<size_t>(from)];
    e->target = p.locations[static_cast<size_t>(to)];
    e->process = &p;
    e->sync = std::move(sync);
    e->integerGuard = guard;
    e->clockGuard = guard;
    p.edges.push_back(e);
    return e;
}

} // namespace rtest
