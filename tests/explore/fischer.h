/*
 * Assembles the whole network in one constructor: the clocks and the shared variable first, then
 * four locations and five edges for each process. Guards and updates are small expression nodes
 * over that variable and the process's own clock. Edges are just queued as pending while the
 * processes are built, so prepare() comes after the last process, and the local clock bounds are
 * computed from the prepared system.
 */
#pragma once
// Fischer's mutual exclusion protocol over hand-built runtime parts: N processes, one clock each, a shared
// id; A -> req (id == 0, x = 0), req (x <= k) -> wait (x <= k, x = 0, id = pid), wait -> req (id == 0,
// x = 0), wait -> cs (x > k, id == pid), cs -> A (id = 0).

#include <memory>
#include <string>

#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"

namespace xt {

// Integer tests and assignments of the id variable.
struct IdIs : TrivialExpression {
    IdIs(Variable* id, int32_t v) : id(id), v(v) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& c) override { return id->getValue(c, nullptr) == v; }
    std::ostream& print(std::ostream& os) const override { return os; }
    Variable* id;
    int32_t v;
};

// Both parts are optional: a negative v leaves the variable alone and clock 0 means no reset, so
// (id, -1, x) just resets x and (id, 0, 0) just writes 0.
struct Update : TrivialExpression {
    Update(Variable* id, int32_t v, uint32_t clock) : id(id), v(v), clock(clock) {}
    // Reports the reset to the clock analysis, as a compiled assignment does.
    void accept(ExpressionVisitor& visitor) override {
        auto* rw = dynamic_cast<ReadWriteVisitor*>(&visitor);
        if (rw == nullptr || clock == 0) return;
        // The written set is kept in clock numbers, not in indices into clocks, so the index is
        // translated first; {n, n} is the interval holding that one number.
        const int32_t n = static_cast<int32_t>(rw->system->clocks[clock]->number);
        rw->writtenClocks = unionOfIntervals(rw->writtenClocks, {{n, n}});
    }
    int32_t evaluate(EvaluationContext& c) override {
        if (v >= 0) id->setValue(c, v, nullptr);
        if (clock != 0) c.setClock(clock, 0);
        return 1;
    }
    std::ostream& print(std::ostream& os) const override { return os; }
    Variable* id;
    int32_t v;
    uint32_t clock;
};

struct And : Expression {
    And(ExpressionPtr a, ExpressionPtr b) : Expression(false, true), a(std::move(a)), b(std::move(b)) {}
    void accept(ExpressionVisitor& v) override {
        a->accept(v);
        b->accept(v);
    }
    std::shared_ptr<Expression> negate() override { return nullptr; }
    // b is evaluated only once a has come out nonzero, so any effect of a on the context comes
    // first.
    int32_t evaluate(EvaluationContext& c) override { return a->evaluate(c) && b->evaluate(c); }
    std::ostream& print(std::ostream& os) const override { return os; }
    ExpressionPtr a, b;
};

struct Fischer {
    std::shared_ptr<System> system = std::make_shared<System>();
    explicit Fischer(int n) {
        const int k = 2;
        system->addClockVariable("#t(0)", 0, false, false);
        system->addClockVariable("#time", 0, false, false);
        for (int p = 0; p < n; ++p) system->addClockVariable("x" + std::to_string(p), 0, false, false);
        // The variable has to hold 0, meaning free, and the value p + 1 of each process, so with n
        // = 2 it takes 0, 1 and 2. Storing plain p would make process 0 look like a free id.
        Variable* id = system->addStateVariable("id", 0, n, 0, false).get();
        for (int p = 0; p < n; ++p) {
            auto process = std::make_shared<Process>(4);
            process->name = "P" + std::to_string(p);
            system->addProcess(process, false);
            for (int l = 0; l < 4; ++l)
                process->setLocation(
                    l, system->locations.addLocation(p, l, "L", noPosition(), false, false, false));
            process->initialLocation = process->locations[0];
            // Two clocks were added before the x clocks, so process p owns index 2 + p; one more
            // clock ahead of them would shift this.
            const auto x = static_cast<uint32_t>(2 + p);
            process->locations[1]->invariant = std::make_shared<SimpleConstraintExpr>(x, 0, dbm::boundLE(k));
            auto edge = [&](int from, int to, ExpressionPtr guard, ExpressionPtr clockGuard,
                            ExpressionPtr update) {
                auto e = std::make_shared<Edge>();
                e->source = process->locations[from];
                e->target = process->locations[to];
                e->setSync(std::make_shared<Constant>(0), {{0, 0}}, ZOLT::expression_t());
                e->setGuard(guard, clockGuard, ZOLT::expression_t());
                e->setUpdate(update, ZOLT::expression_t());
                process->pendingEdges.push_back(e);
            };
            auto one = std::make_shared<Constant>(1);
            edge(0, 1, std::make_shared<IdIs>(id, 0), one, std::make_shared<Update>(id, -1, x));
            edge(1, 2, one, std::make_shared<SimpleConstraintExpr>(x, 0, dbm::boundLE(k)),
                 std::make_shared<Update>(id, p + 1, x));
            edge(2, 1, std::make_shared<IdIs>(id, 0), one, std::make_shared<Update>(id, -1, x));
            // x > k is written as 0 - x < -k, so with k = 2 the difference must be below -2. The
            // bound has to be strict: at x = 2 a rival may still be in location 1, where x <= 2
            // lets it write the id.
            edge(2, 3, std::make_shared<IdIs>(id, p + 1),
                 std::make_shared<SimpleConstraintExpr>(0, x, dbm::boundLT(-k)),
                 std::make_shared<Update>(id, -1, 0));
            edge(3, 0, one, one, std::make_shared<Update>(id, 0, 0));
        }
        system->prepare();
        ExtrapolationInfo none;
        for (const ProcessPtr& p : system->processes) p->computeLocalBounds(*system, none);
    }
};

} // namespace xt
