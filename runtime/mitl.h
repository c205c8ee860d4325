/*
 * Declares the formula tree and the visitor that works on it. The abstract base adds atom
 * collection, constant tests and a second accept overload to the general expression interface.
 * Intermediate classes hold the operands and the shared traversal of binary, time-bounded and
 * quantified nodes, and leave the concrete classes their visit, their symbol and, for quantifiers,
 * their constant test. Node fields are public so that a visitor can read and change them directly.
 */
#pragma once
// Formulas of metric interval temporal logic as runtime nodes. As expressions they do nothing; statistical
// model checking progresses them through MitlVisitor, which walks the children itself.

#include <cstdint>
#include <memory>
#include <vector>

#include "model/handles.h"
#include "runtime/expression_tree.h"

class MitlVisitor;
class MitlConj;
class MitlDisj;
class MitlUntil;
class MitlRelease;
class MitlAtom;
class MitlNext;
class MitlTrue;
class MitlFalse;
class MitlExists;
class MitlForall;

// Nodes are shared through MitlPtr, so one subformula may hang under several parents, and changing
// it in place is seen by them all.
class MitlExpr : public Expression {
public:
    MitlExpr(bool trivial, bool convex);

    // Does nothing, so an ordinary expression visitor passes over a formula without reaching the
    // predicates in its atoms.
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& ctx) override;

    // Appends to the list and leaves earlier entries in place, so one vector can gather the atoms
    // of several formulas.
    virtual void collectAtoms(std::vector<ExpressionPtr>& atoms) = 0;
    // Tests only what the node itself knows. A conjunction of two true constants still answers
    // false, because binary nodes do not look at their operands here.
    virtual bool isTrue() const;
    virtual bool isFalse() const;
    // An override of this overload hides the ExpressionVisitor one, so each concrete node repeats
    // a using declaration for MitlExpr::accept.
    virtual void accept(MitlVisitor& visitor) = 0;
    virtual bool containsNext() const = 0;
};

using MitlPtr = std::shared_ptr<MitlExpr>;

// Has one pure method per concrete node class, so a new kind of formula forces every visitor to
// handle it. Methods take the node by non-const reference and return nothing, so a visitor keeps
// its result in its own state.
class MitlVisitor {
public:
    virtual ~MitlVisitor();
    virtual void visitConj(MitlConj& node) = 0;
    virtual void visitDisj(MitlDisj& node) = 0;
    virtual void visitUntil(MitlUntil& node) = 0;
    virtual void visitRelease(MitlRelease& node) = 0;
    virtual void visitAtom(MitlAtom& node) = 0;
    virtual void visitNext(MitlNext& node) = 0;
    virtual void visitTrue(MitlTrue& node) = 0;
    virtual void visitFalse(MitlFalse& node) = 0;
    virtual void visitExists(MitlExists& node) = 0;
    virtual void visitForall(MitlForall& node) = 0;
};

class MitlTrue : public MitlExpr {
public:
    MitlTrue();
    using MitlExpr::accept;
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    bool isTrue() const override;
    void accept(MitlVisitor& visitor) override;
    bool containsNext() const override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlFalse : public MitlExpr {
public:
    MitlFalse();
    using MitlExpr::accept;
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    bool isFalse() const override;
    void accept(MitlVisitor& visitor) override;
    bool containsNext() const override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlAtom : public MitlExpr {
public:
    // The predicate must not be null: the trivial and convex flags are copied from it before the
    // pointer is moved into the field.
    MitlAtom(ExpressionPtr predicate, ZOLT::expression_t source);
    using MitlExpr::accept;
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    void accept(MitlVisitor& visitor) override;
    bool containsNext() const override;
    std::ostream& print(std::ostream& os) const override;

    ExpressionPtr predicate;
    // Used for printing only; the runtime predicate is what collectAtoms hands out.
    ZOLT::expression_t source;
};

// Conjunction and disjunction share everything but their visit and symbol.
class MitlBinary : public MitlExpr {
public:
    MitlBinary(MitlPtr left, MitlPtr right);
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    bool containsNext() const override;

    // Neither operand may be null, since collecting, searching and printing call through both
    // without a check.
    MitlPtr left;
    MitlPtr right;
};

class MitlConj : public MitlBinary {
public:
    using MitlBinary::MitlBinary;
    using MitlExpr::accept;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlDisj : public MitlBinary {
public:
    using MitlBinary::MitlBinary;
    using MitlExpr::accept;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlNext : public MitlExpr {
public:
    explicit MitlNext(MitlPtr operand);
    using MitlExpr::accept;
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    void accept(MitlVisitor& visitor) override;
    bool containsNext() const override;
    std::ostream& print(std::ostream& os) const override;

    MitlPtr operand;
};

// left U[lower;upper] right and left R[lower;upper] right.
class MitlBounded : public MitlBinary {
public:
    // The bounds are stored as given; nothing here checks that lower is at most upper.
    MitlBounded(MitlPtr left, MitlPtr right, double lower, double upper, bool marked);

    double lower;
    double upper;
    // Shown as a star after the interval when printed.
    bool marked;

protected:
    std::ostream& printWith(std::ostream& os, char op) const;
};

class MitlUntil : public MitlBounded {
public:
    using MitlBounded::MitlBounded;
    using MitlExpr::accept;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlRelease : public MitlBounded {
public:
    using MitlBounded::MitlBounded;
    using MitlExpr::accept;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};

// A formula over the processes of a dynamic template: one instance per process, added as they appear.
class MitlQuantifier : public MitlExpr {
public:
    // Starts with no instances and expanded false, so neither constant test of the derived classes
    // can succeed yet.
    MitlQuantifier(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateNumber);
    void collectAtoms(std::vector<ExpressionPtr>& atoms) override;
    bool containsNext() const override;
    void addInstance(int32_t value, MitlPtr formula);

    // Set by addInstance. A quantifier that ranges over nothing must have it set directly, or it
    // stays undecided.
    bool expanded = false;
    std::shared_ptr<Variable> variable;
    MitlPtr body;
    int32_t templateNumber;
    // Parallel to values: the same index names one instance and the value it was made for. Add
    // through addInstance to keep them in step.
    std::vector<MitlPtr> instances;
    std::vector<int32_t> values;

protected:
    std::ostream& printWith(std::ostream& os, const char* separator) const;
};

class MitlExists : public MitlQuantifier {
public:
    using MitlExpr::accept;
    using MitlQuantifier::MitlQuantifier;
    // Decides the empty case only; an instance that is itself constant false is not looked at.
    bool isFalse() const override;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};

class MitlForall : public MitlQuantifier {
public:
    using MitlExpr::accept;
    using MitlQuantifier::MitlQuantifier;
    // Likewise limited to the empty case, with the opposite truth value.
    bool isTrue() const override;
    void accept(MitlVisitor& visitor) override;
    std::ostream& print(std::ostream& os) const override;
};
