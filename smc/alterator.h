#pragma once
// Formula progression of MITL: rewrites a formula through one observation of a run (a state and the delay
// that passes in it, or 0 for a discrete step) into what the rest of the run still has to satisfy. Atoms
// are evaluated in the observed state, which stands for the whole delay; the time bounds of until and
// release count from the current observation and shrink with each delay. The result becomes true or false
// as soon as the run decides the formula.
//
// Nodes of the given formula are never changed: rewritten parts are new nodes and unchanged parts are
// shared. The exception are quantifier nodes expanded by an earlier progression (one instance per live
// process of their template), which belong to the run and are progressed in place.
#include <memory>
#include <vector>

#include "runtime/mitl.h"
#include "runtime/states.h"

class Alterator : public MitlVisitor {
public:
    // The formula progressed through the observation of `state` followed by the delay d, the values running
    // at `rates` (none: the rates are not known; a difference counts as steady then).
    MitlPtr alter(const MitlPtr& formula, ConcreteState& state, double d,
                  const std::vector<double>* rates = nullptr);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom& node) override;
    void visitNext(MitlNext& node) override;
    void visitTrue(MitlTrue& node) override;
    void visitFalse(MitlFalse& node) override;
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

private:
    MitlPtr visit(MitlExpr& formula);
    // The quantifiers differ only in which verdict of an instance decides them (forall: false).
    void quantify(MitlQuantifier& node, bool forall);
    void bind(MitlQuantifier& node, int32_t slot);

    ConcreteState* state = nullptr;
    const std::vector<double>* rates = nullptr;
    double delay = 0;
    MitlPtr result;
};
