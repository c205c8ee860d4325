/*
 * Formula nodes for metric interval temporal logic, built as a tree of shared pointers. Inner
 * nodes answer questions about atoms and next operators by asking their operands, while
 * quantifiers answer for themselves alone. Progress goes through double dispatch: accept calls the
 * one visitor method that matches the node and goes no deeper. Quantifiers start unexpanded and
 * collect instances through addInstance, and only after that can an empty instance list decide
 * their truth.
 */
#include "runtime/mitl.h"

#include <ostream>

#include "runtime/variables.h"

MitlExpr::MitlExpr(bool trivial, bool convex) : Expression(trivial, convex) {}
void MitlExpr::accept(ExpressionVisitor&) {}
// Hands back this same node, not a negated formula. shared_from_this needs the node to be owned by
// a shared_ptr already.
std::shared_ptr<Expression> MitlExpr::negate() {
    return shared_from_this();
}
// The result carries no truth value; a formula's settled truth is read from isTrue and isFalse.
int32_t MitlExpr::evaluate(EvaluationContext&) {
    return 0;
}
// False here means only that the node is not known to be true. A node can answer false to both
// isTrue and isFalse, which leaves its truth open.
bool MitlExpr::isTrue() const {
    return false;
}
bool MitlExpr::isFalse() const {
    return false;
}

MitlVisitor::~MitlVisitor() = default;

// Constants

MitlTrue::MitlTrue() : MitlExpr(true, false) {}
void MitlTrue::collectAtoms(std::vector<ExpressionPtr>&) {}
bool MitlTrue::isTrue() const {
    return true;
}
void MitlTrue::accept(MitlVisitor& visitor) {
    visitor.visitTrue(*this);
}
bool MitlTrue::containsNext() const {
    return false;
}
std::ostream& MitlTrue::print(std::ostream& os) const {
    return os << "(true)";
}

MitlFalse::MitlFalse() : MitlExpr(true, false) {}
void MitlFalse::collectAtoms(std::vector<ExpressionPtr>&) {}
bool MitlFalse::isFalse() const {
    return true;
}
void MitlFalse::accept(MitlVisitor& visitor) {
    visitor.visitFalse(*this);
}
bool MitlFalse::containsNext() const {
    return false;
}
std::ostream& MitlFalse::print(std::ostream& os) const {
    return os << "(false)";
}

// Atoms

MitlAtom::MitlAtom(ExpressionPtr predicate, ZOLT::expression_t source)
    : MitlExpr(predicate->trivial, predicate->convex), predicate(std::move(predicate)),
      source(std::move(source)) {}
// Appends without looking for duplicates, so a predicate used by two atoms appears twice in the
// list.
void MitlAtom::collectAtoms(std::vector<ExpressionPtr>& atoms) {
    atoms.push_back(predicate);
}
void MitlAtom::accept(MitlVisitor& visitor) {
    visitor.visitAtom(*this);
}
bool MitlAtom::containsNext() const {
    return false;
}
std::ostream& MitlAtom::print(std::ostream& os) const {
    return os << source.str(false);
}

// Binary operators

MitlBinary::MitlBinary(MitlPtr left, MitlPtr right)
    : MitlExpr(false, false), left(std::move(left)), right(std::move(right)) {}
// Left operand first, so the atoms come out in the order they are read in the printed formula.
void MitlBinary::collectAtoms(std::vector<ExpressionPtr>& atoms) {
    left->collectAtoms(atoms);
    right->collectAtoms(atoms);
}
bool MitlBinary::containsNext() const {
    return left->containsNext() || right->containsNext();
}

void MitlConj::accept(MitlVisitor& visitor) {
    visitor.visitConj(*this);
}
std::ostream& MitlConj::print(std::ostream& os) const {
    os << "(";
    left->print(os);
    os << "/\\";
    right->print(os);
    return os << ")";
}

void MitlDisj::accept(MitlVisitor& visitor) {
    visitor.visitDisj(*this);
}
std::ostream& MitlDisj::print(std::ostream& os) const {
    os << "(";
    left->print(os);
    os << "\\/";
    right->print(os);
    return os << ")";
}

MitlNext::MitlNext(MitlPtr operand) : MitlExpr(false, false), operand(std::move(operand)) {}
void MitlNext::collectAtoms(std::vector<ExpressionPtr>& atoms) {
    operand->collectAtoms(atoms);
}
void MitlNext::accept(MitlVisitor& visitor) {
    visitor.visitNext(*this);
}
bool MitlNext::containsNext() const {
    return true;
}
std::ostream& MitlNext::print(std::ostream& os) const {
    os << "(X";
    operand->print(os);
    return os << ")";
}

MitlBounded::MitlBounded(MitlPtr left, MitlPtr right, double lower, double upper, bool marked)
    : MitlBinary(std::move(left), std::move(right)), lower(lower), upper(upper), marked(marked) {}
// With bounds 0 and 5, the mark set and op U, operands a and b print as (aU[0;5]*b).
std::ostream& MitlBounded::printWith(std::ostream& os, char op) const {
    os << "(";
    left->print(os);
    os << op << "[" << lower << ";" << upper << "]";
    if (marked) os << "*";
    right->print(os);
    return os << ")";
}

void MitlUntil::accept(MitlVisitor& visitor) {
    visitor.visitUntil(*this);
}
std::ostream& MitlUntil::print(std::ostream& os) const {
    return printWith(os, 'U');
}

void MitlRelease::accept(MitlVisitor& visitor) {
    visitor.visitRelease(*this);
}
std::ostream& MitlRelease::print(std::ostream& os) const {
    return printWith(os, 'R');
}

// Quantifiers

MitlQuantifier::MitlQuantifier(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateNumber)
    : MitlExpr(false, false), variable(std::move(variable)), body(std::move(body)),
      templateNumber(templateNumber) {}
// A quantifier adds nothing to the list, neither from its body nor from instances added so far. A
// caller that needs those atoms has to go to the instances itself.
void MitlQuantifier::collectAtoms(std::vector<ExpressionPtr>&) {}
// Neither the body nor the instances are asked.
bool MitlQuantifier::containsNext() const {
    return false;
}
// The two vectors grow together, so values[i] is the value for which instances[i] was made.
// Setting expanded lets an empty list be told apart from one that was never filled.
void MitlQuantifier::addInstance(int32_t value, MitlPtr formula) {
    instances.push_back(std::move(formula));
    values.push_back(value);
    expanded = true;
}
std::ostream& MitlQuantifier::printWith(std::ostream& os, const char* separator) const {
    os << "(";
    for (const MitlPtr& instance : instances) {
        instance->print(os);
        os << separator;
    }
    return os << "=";
}

// A disjunction over no instances is false, but only once the quantifier is expanded; before that
// an empty list decides nothing.
bool MitlExists::isFalse() const {
    return expanded && instances.empty();
}
void MitlExists::accept(MitlVisitor& visitor) {
    visitor.visitExists(*this);
}
std::ostream& MitlExists::print(std::ostream& os) const {
    return printWith(os, "||");
}

// The dual of the existential case: a conjunction over no instances holds.
bool MitlForall::isTrue() const {
    return expanded && instances.empty();
}
void MitlForall::accept(MitlVisitor& visitor) {
    visitor.visitForall(*this);
}
std::ostream& MitlForall::print(std::ostream& os) const {
    if (expanded && instances.empty()) return os << "(true)" << std::endl;
    return printWith(os, "&&");
}
