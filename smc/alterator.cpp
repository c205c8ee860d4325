/*
 * Rewrites a timed formula through one observation by walking it as a visitor. The walk reads the
 * state, rates and delay that alter stores as members; the visit methods leave their rewritten
 * node in result, and visit moves it out so that two operands can be progressed in turn. Until and
 * release split into a demand on this observation and a residual with a shifted window, and let
 * the connectives simplify the two. Quantifiers expand over the live processes on the first pass
 * and progress those instances later. Because inputs and result are shared members, an object
 * handles one formula at a time.
 */
#include "smc/alterator.h"

#include <algorithm>
#include <cmath>

#include "runtime/context.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "runtime/instances.h"
#include "simulate/predicate_onset.h"

namespace {

MitlPtr makeTrue() {
    return std::make_shared<MitlTrue>();
}
MitlPtr makeFalse() {
    return std::make_shared<MitlFalse>();
}
// Turns the reference a visit method receives back into an owning pointer. The node must already
// be held by a shared_ptr, so this cannot serve the temporary nodes that visitUntil and
// visitRelease build on the stack.
MitlPtr shared(MitlExpr& node) {
    return std::static_pointer_cast<MitlExpr>(node.shared_from_this());
}

} // namespace

MitlPtr Alterator::alter(const MitlPtr& formula, ConcreteState& observed, double d,
                         const std::vector<double>* observedRates) {
    state = &observed;
    rates = observedRates;
    delay = d;
    formula->accept(*this);
    MitlPtr out = std::move(result);
    result.reset();
    return out;
}

MitlPtr Alterator::visit(MitlExpr& formula) {
    formula.accept(*this);
    return std::move(result);
}

void Alterator::visitAtom(MitlAtom& node) {
    // Every observation is an instant of the run: an atom judges its clocks there as a stop predicate does.
    result = holdsOnState(*node.predicate, *state, rates, false, true) ? makeTrue() : makeFalse();
}

void Alterator::visitTrue(MitlTrue&) {
    result = makeTrue();
}

void Alterator::visitFalse(MitlFalse&) {
    result = makeFalse();
}

// The observation discharges the next-step obligation: the operand is due at the next observation.
void Alterator::visitNext(MitlNext& node) {
    // The operand is handed on unvisited: visiting it here would judge it against this observation
    // as well.
    result = node.operand;
}

// Both sides are progressed before their verdicts are combined. A true side drops out and a false
// side absorbs the other, so a conjunction that remains has no constant side.
void Alterator::visitConj(MitlConj& node) {
    MitlPtr l = visit(*node.left);
    MitlPtr r = visit(*node.right);
    if (l->isFalse() || r->isFalse())
        result = makeFalse();
    else if (l->isTrue() && r->isTrue())
        result = makeTrue();
    else if (l->isTrue())
        result = std::move(r);
    else if (r->isTrue())
        result = std::move(l);
    else
        result = std::make_shared<MitlConj>(std::move(l), std::move(r));
}

void Alterator::visitDisj(MitlDisj& node) {
    MitlPtr l = visit(*node.left);
    MitlPtr r = visit(*node.right);
    if (l->isTrue() || r->isTrue())
        result = makeTrue();
    else if (l->isFalse() && r->isFalse())
        result = makeFalse();
    else if (l->isFalse())
        result = std::move(r);
    else if (r->isFalse())
        result = std::move(l);
    else
        result = std::make_shared<MitlDisj>(std::move(l), std::move(r));
}

void Alterator::visitUntil(MitlUntil& node) {
    // With window [2, 5] and delay 3, a = 2 and b = 2: the left side must hold now and the
    // residual carries [0, 2].
    const double a = node.lower;
    const double b = node.upper - delay;
    auto rest = [&] {
        return std::make_shared<MitlNext>(
            std::make_shared<MitlUntil>(node.left, node.right, std::max(a - delay, 0.0), b, false));
    };
    if (a <= 0 && b < 0) {
        // The window closes before the next observation.
        result = visit(*node.right);
    } else if (a <= 0 && b >= 0) {
        // visitDisj only reads the operands, so a stack node is enough. The left side is judged
        // now, while the Next around the residual is merely stripped, which leaves the residual
        // for the next observation.
        MitlDisj open(node.right, std::make_shared<MitlConj>(node.left, rest()));
        visitDisj(open);
    } else if (a > 0 && b >= 0) {
        // Before the window φ must hold at every observation.
        MitlConj before(node.left, rest());
        visitConj(before);
    } else {
        // The whole window lies inside the delay, or a bound is not a number.
        result = makeFalse();
    }
}

void Alterator::visitRelease(MitlRelease& node) {
    const double a = node.lower;
    // Unlike in visitUntil, b is the unshifted bound and is compared with the delay. With window
    // [0, 5] and delay 3 the right side must hold now, and release over [0, 2] remains unless the
    // left side frees it.
    const double b = node.upper;
    auto residual = [&] {
        return std::make_shared<MitlRelease>(node.left, node.right, std::max(a - delay, 0.0), b - delay, false);
    };
    if (a <= 0 && b < delay) {
        result = visit(*node.right);
    } else if (a <= 0 && b >= delay) {
        MitlConj open(node.right, std::make_shared<MitlDisj>(node.left, std::make_shared<MitlNext>(residual())));
        visitConj(open);
    } else if (a > 0 && b >= delay) {
        // Nothing is required before the window.
        result = residual();
    } else {
        result = visit(*node.right);
    }
}

// Writes the process index into the quantified variable through a context on the observed state,
// so it must run before the body or instance is visited for that process.
void Alterator::bind(MitlQuantifier& node, int32_t slot) {
    ConcreteEvalContext context(state);
    node.variable->setValue(context, slot, nullptr);
}

void Alterator::quantify(MitlQuantifier& node, bool forall) {
    // forall: an instance that became false decides the node, one that became true is done; exists mirrors.
    auto decides = [forall](const MitlExpr& f) { return forall ? f.isFalse() : f.isTrue(); };
    auto done = [forall](const MitlExpr& f) { return forall ? f.isTrue() : f.isFalse(); };
    // The first pass builds a fresh node, which leaves the given formula usable for other runs.
    // Later passes see only the instances stored then; processes that appear afterwards do not
    // join.
    if (!node.expanded) {
        MitlPtr fresh = forall ? MitlPtr(std::make_shared<MitlForall>(node.variable, node.body, node.templateNumber))
                               : MitlPtr(std::make_shared<MitlExists>(node.variable, node.body, node.templateNumber));
        auto& expanded = static_cast<MitlQuantifier&>(*fresh);
        expanded.expanded = true;
        const System& system = *state->system;
        bool any = false;
        // Static processes take the first indices, so the scan starts behind them: with 3 static
        // processes and 5 locations it looks at 3 and 4.
        for (size_t j = system.processes.size(); j < state->locations.size(); ++j) {
            if (!isLiveInstance(system, *state, j, node.templateNumber)) continue;
            any = true;
            bind(node, static_cast<int32_t>(j));
            MitlPtr f = visit(*node.body);
            if (decides(*f)) {
                result = forall ? makeFalse() : makeTrue();
                return;
            }
            if (!done(*f)) expanded.addInstance(static_cast<int32_t>(j), std::move(f));
        }
        // Over an empty domain forall is true and exists is false.
        if (!any) {
            result = forall ? makeTrue() : makeFalse();
            return;
        }
        result = std::move(fresh);
        return;
    }
    // Finished instances are only marked here and removed after the loop, so that index k keeps
    // pairing an instance with its process in values.
    std::vector<bool> finished(node.instances.size(), false);
    for (size_t k = 0; k < node.instances.size(); ++k) {
        bind(node, node.values[k]);
        MitlPtr f = visit(*node.instances[k]);
        if (decides(*f)) {
            result = forall ? makeFalse() : makeTrue();
            return;
        }
        if (done(*f))
            finished[k] = true;
        else
            node.instances[k] = std::move(f);
    }
    // Closes the gaps in both vectors in step and in order: if the instances of processes 4, 6 and
    // 7 are there and 6 is finished, 4 and 7 remain.
    size_t kept = 0;
    for (size_t k = 0; k < node.instances.size(); ++k) {
        if (finished[k]) continue;
        node.instances[kept] = std::move(node.instances[k]);
        node.values[kept] = node.values[k];
        ++kept;
    }
    node.instances.resize(kept);
    node.values.resize(kept);
    result = shared(node);
}

void Alterator::visitExists(MitlExists& node) {
    quantify(node, false);
}

void Alterator::visitForall(MitlForall& node) {
    quantify(node, true);
}
