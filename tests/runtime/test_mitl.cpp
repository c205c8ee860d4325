// MITL formula nodes: text forms, atoms, next detection, quantifier instances and visitor dispatch.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "model/expression.h"
#include "runtime/mitl.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

using rtest::constant;

// Members are initialised in declaration order, and the atoms depend on it: frame and both
// predicates must exist before atom() runs for p and q.
struct Formulas : ::testing::Test {
    ZOLT::frame_t frame = ZOLT::frame_t::createFrame();
    ExpressionPtr pPredicate = constant(1);
    ExpressionPtr qPredicate = constant(0);
    MitlPtr p = atom("p", pPredicate);
    MitlPtr q = atom("q", qPredicate);

    // An atom takes two expressions: the predicate, which collectAtoms hands back, and an
    // identifier from the document, which supplies the printed name.
    MitlPtr atom(const std::string& name, ExpressionPtr predicate) {
        ZOLT::symbol_t s =
            frame.addSymbol(name, ZOLT::type_t::createPrimitive(ZOLT::INT), ZOLT::position_t());
        return std::make_shared<MitlAtom>(predicate, ZOLT::expression_t::createIdentifier(s));
    }
    static std::string text(const MitlExpr& e) {
        std::ostringstream os;
        e.print(os);
        return os.str();
    }
};

TEST_F(Formulas, TextForms) {
    auto next = std::make_shared<MitlNext>(q);
    struct Case {
        MitlPtr formula;
        std::string expected;
    };
    // Interval ends are printed in default stream format, so 1.5 keeps its fraction and 2 has
    // none. The last flag adds a star after the interval. Unary and constant nodes bring their own
    // parentheses, which is why "((true)\/(false))" has them doubled.
    const std::vector<Case> cases = {
        {std::make_shared<MitlUntil>(p, q, 0, 5, false), "(pU[0;5]q)"},
        {std::make_shared<MitlRelease>(p, q, 1.5, 2, true), "(pR[1.5;2]*q)"},
        {std::make_shared<MitlConj>(p, next), "(p/\\(Xq))"},
        {std::make_shared<MitlDisj>(std::make_shared<MitlTrue>(), std::make_shared<MitlFalse>()),
         "((true)\\/(false))"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(*c.formula), c.expected);
}

TEST_F(Formulas, AtomsAndNext) {
    auto conj = std::make_shared<MitlConj>(p, std::make_shared<MitlNext>(q));
    std::vector<ExpressionPtr> atoms;
    // Collection goes from left to right and passes through the next operator to the atom below
    // it. The vectors compare shared pointers, so the very same predicate objects must come back.
    conj->collectAtoms(atoms);
    EXPECT_EQ(atoms, (std::vector<ExpressionPtr>{pPredicate, qPredicate}));
    // The vector still holds the two predicates from the conjunction, so it has to be emptied
    // before checking that a constant adds none.
    atoms.clear();
    MitlTrue().collectAtoms(atoms);
    EXPECT_TRUE(atoms.empty());

    auto withNext = std::make_shared<MitlNext>(p);
    struct Case {
        const char* name;
        MitlPtr formula;
        bool containsNext;
    };
    // Each binary operator has the next on one side only, so a search that looked at the other
    // operand alone would fail. The quantifier row expects false although its body is a next: the
    // search does not descend into that body.
    const std::vector<Case> cases = {
        {"atom", p, false},
        {"next", withNext, true},
        {"conjunction, left", std::make_shared<MitlConj>(withNext, q), true},
        {"disjunction, right", std::make_shared<MitlDisj>(q, withNext), true},
        {"until", std::make_shared<MitlUntil>(q, withNext, 0, 1, false), true},
        {"release", std::make_shared<MitlRelease>(withNext, q, 0, 1, false), true},
        {"no next anywhere", std::make_shared<MitlUntil>(p, q, 0, 1, false), false},
        {"below a quantifier", std::make_shared<MitlForall>(nullptr, withNext, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.formula->containsNext(), c.containsNext) << c.name;

    // As expressions the nodes do nothing.
    EvaluationContext ctx(nullptr);
    // Negation returns the node itself, not a copy, as the pointer comparison requires.
    EXPECT_EQ(conj->negate(), conj);
    EXPECT_EQ(conj->evaluate(ctx), 0);
    EXPECT_EQ(std::make_shared<MitlTrue>()->evaluate(ctx), 0);
}

// A quantifier starts with a body only and gets one instance per value through addInstance. It is
// decided once it has been expanded and has no instance left: true for forall, false for exists.
TEST_F(Formulas, QuantifiersExpandAndDecide) {
    System system;
    VariablePtr bound = system.addStateVariable("FORALL", 0, 10, 0, false);
    MitlForall all(bound, p, 0);
    // There are no instances yet, but without expansion an empty list decides nothing, so both
    // answers are false.
    EXPECT_FALSE(all.isTrue());
    EXPECT_FALSE(all.isFalse());
    EXPECT_EQ(text(all), "(=");
    // Each call appends the formula to instances and the value to values at the same position, and
    // marks the quantifier as expanded.
    all.addInstance(3, p);
    all.addInstance(4, q);
    EXPECT_TRUE(all.expanded);
    EXPECT_EQ(all.values, (std::vector<int32_t>{3, 4}));
    // Every instance is followed by its connective, and the closing "=" is printed after the last
    // one.
    EXPECT_EQ(text(all), "(p&&q&&=");
    EXPECT_FALSE(all.isTrue());
    // Clearing the lists leaves expanded set. That is the only difference from the fresh
    // quantifier above, and it turns the empty conjunction into true.
    all.instances.clear();
    all.values.clear();
    EXPECT_TRUE(all.isTrue());
    EXPECT_FALSE(all.isFalse());
    EXPECT_EQ(text(all), "(true)\n");
    std::vector<ExpressionPtr> atoms;
    // Atoms are taken from the instances, not from the body p, so none are found here.
    all.collectAtoms(atoms);
    EXPECT_TRUE(atoms.empty());

    // The dual case: the connective becomes "||", and an expanded disjunction without instances is
    // false.
    MitlExists some(bound, p, 0);
    EXPECT_FALSE(some.isFalse());
    some.addInstance(1, q);
    EXPECT_EQ(text(some), "(q||=");
    some.instances.clear();
    some.values.clear();
    EXPECT_TRUE(some.isFalse());
    EXPECT_FALSE(some.isTrue());
}

TEST_F(Formulas, VisitorReceivesTheNodeItself) {
    // Records the name of the overload that was called, so a node dispatching to the wrong method
    // shows up at its position in the list.
    struct Names : MitlVisitor {
        std::vector<std::string> seen;
        void visitConj(MitlConj&) override { seen.push_back("conj"); }
        void visitDisj(MitlDisj&) override { seen.push_back("disj"); }
        void visitUntil(MitlUntil&) override { seen.push_back("until"); }
        void visitRelease(MitlRelease&) override { seen.push_back("release"); }
        void visitAtom(MitlAtom&) override { seen.push_back("atom"); }
        void visitNext(MitlNext&) override { seen.push_back("next"); }
        void visitTrue(MitlTrue&) override { seen.push_back("true"); }
        void visitFalse(MitlFalse&) override { seen.push_back("false"); }
        void visitExists(MitlExists&) override { seen.push_back("exists"); }
        void visitForall(MitlForall&) override { seen.push_back("forall"); }
    } names;
    // The quantifiers can do without a bound variable, since accept only dispatches and does not
    // read it. The expected names must follow the order of this list.
    const std::vector<MitlPtr> nodes = {
        std::make_shared<MitlConj>(p, q),
        std::make_shared<MitlDisj>(p, q),
        std::make_shared<MitlUntil>(p, q, 0, 1, false),
        std::make_shared<MitlRelease>(p, q, 0, 1, false),
        p,
        std::make_shared<MitlNext>(p),
        std::make_shared<MitlTrue>(),
        std::make_shared<MitlFalse>(),
        std::make_shared<MitlExists>(nullptr, p, 0),
        std::make_shared<MitlForall>(nullptr, p, 0),
    };
    for (const MitlPtr& n : nodes) n->accept(names);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"conj", "disj", "until", "release", "atom", "next",
                                                    "true", "false", "exists", "forall"}));
}

} // namespace
