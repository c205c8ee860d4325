// Query formulas: MITL formulas for the statistical checker and the sup and inf bound expressions.

#include <limits>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/clock_constraints.h"
#include "runtime/mitl.h"
#include "runtime/system.h"
#include "runtime/variables.h"

using namespace ZOLT;

// Turns MITL formulas and sup or inf bound expressions into the expression nodes used at run time.
// compileMitlFormula and buildMitlFormula call each other: the builder picks the node for one
// operator and sends its formula operands back through compileMitlFormula, so nested nodes get the
// position of their own subexpression. A quantifier also adds a state variable and keeps its name
// bound while its body is compiled. Sup and inf share one template and differ in the node type
// alone.
ExpressionPtr Compiler::compileMitlFormula(const expression_t& f) {
    ExpressionPtr result = buildMitlFormula(f);
    result->position = f.getPosition();
    return result;
}

namespace {

// The cast is unchecked. It holds because each case of buildMitlFormula that returns at all makes
// a Mitl node.
MitlPtr asMitl(const ExpressionPtr& e) {
    return std::static_pointer_cast<MitlExpr>(e);
}

} // namespace

ExpressionPtr Compiler::buildMitlFormula(const expression_t& f) {
    switch (f.getKind()) {
    case MITL_UNTIL:
    case MITL_RELEASE: {
        // The bounds sit between the operands: f[0] is the left formula, f[1] the lower bound,
        // f[2] the upper bound and f[3] the right formula.
        const double upper = evaluateConstant(f[2]);
        const double lower = evaluateConstant(f[1]);
        // The right operand is compiled before the left. Quantifiers inside them add state
        // variables as they are compiled, so swapping these lines would change the order in which
        // those variables are created.
        MitlPtr right = asMitl(compileMitlFormula(f[3]));
        MitlPtr left = asMitl(compileMitlFormula(f[0]));
        if (f.getKind() == MITL_UNTIL) return std::make_shared<MitlUntil>(left, right, lower, upper, false);
        return std::make_shared<MitlRelease>(left, right, lower, upper, false);
    }
    case MITL_CONJ:
    case MITL_DISJ: {
        MitlPtr right = asMitl(compileMitlFormula(f[1]));
        MitlPtr left = asMitl(compileMitlFormula(f[0]));
        if (f.getKind() == MITL_CONJ) return std::make_shared<MitlConj>(left, right);
        return std::make_shared<MitlDisj>(left, right);
    }
    case MITL_NEXT:
        return std::make_shared<MitlNext>(asMitl(compileMitlFormula(f[0])));
    case MITL_ATOM:
        // An atom is a state predicate of the query, compiled as a probability estimate's is.
        return std::make_shared<MitlAtom>(compileQueryPredicate(f[0], nullptr), f[0].clone());
    case MITL_EXISTS:
    case MITL_FORALL: {
        const bool exists = f.getKind() == MITL_EXISTS;
        VariablePtr variable = system->addStateVariable(exists ? "EXISTS" : "FORALL", -1,
                                                        std::numeric_limits<int32_t>::max(), -1, true);
        const std::string templateName = f[1].getSymbol().getName();
        const std::string name = f[0].getSymbol().getName();
        template_t* templ = document->findDynamicTemplate(templateName);
        if (!templ) throw Bug("temp should not be nullptr at this time");
        // The body finds the quantified name through this binding, so it must be pushed before the
        // body is compiled.
        pushBinding(name, {variable.get(), templ});
        MitlPtr body;
        try {
            body = asMitl(compileMitlFormula(f[2]));
        } catch (...) {
            // Without this pop, a body that throws would leave the name bound in the compiler.
            popBinding(name);
            throw;
        }
        popBinding(name);
        if (exists) return std::make_shared<MitlExists>(variable, body, templ->dynamicIndex);
        return std::make_shared<MitlForall>(variable, body, templ->dynamicIndex);
    }
    default:
        throw Bug("Not an MITL formula");
    }
}

namespace {

template <class Node> ExpressionPtr compileBound(Compiler& compiler, const expression_t& e) {
    const IntervalSet<int32_t> cells = compiler.getAnalyser().getPossibleCells(e);
    IntervalSet<int32_t> clocks = compiler.getSystem()->clockIntervals(cells);
    ExpressionPtr value = compiler.buildExpression(e, false);
    stampPosition(value, e.getPosition());
    return std::make_shared<Node>(value, std::move(clocks));
}

} // namespace

ExpressionPtr Compiler::compileSup(const expression_t& e) {
    return compileBound<ClockSupExpr>(*this, e);
}

ExpressionPtr Compiler::compileInf(const expression_t& e) {
    return compileBound<ClockInfExpr>(*this, e);
}
