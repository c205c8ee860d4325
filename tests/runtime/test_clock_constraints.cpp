// Clock constraint expressions: one tighten call per guard, cached constant terms, negation into dual forms,
// conjunction, symbolic disjunction as a union of zones, sup/inf values and zones turned back into
// constraints.

#include <gtest/gtest.h>

#include <cmath>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"
#include "zones/fed.h"
#include "zones/fed_text.h"

namespace {

using rtest::constant;

// Records every tighten call; answers with a fixed verdict.
struct Recorder : EvaluationContext {
    Recorder() : EvaluationContext(nullptr) {}
    // Copies the constraints, since the caller's array need not outlive the call. One inner vector
    // per call lets the tests check the number of calls and the number of terms separately.
    bool tighten(const dbm::diffconstraint_t* c, size_t n) override {
        calls.emplace_back(c, c + n);
        return answer;
    }
    bool tightenDouble(ClockIndex i, ClockIndex j, double b, bool s, const ZOLT::position_t* p) override {
        // A missing position is recorded as 0, so tests that check positions use other values.
        doubles.push_back({i, j, b, s, p != nullptr ? p->start : 0u});
        return answer;
    }
    double getClockDouble(ContinuousIndex, const ZOLT::position_t*) override { return clockValue; }
    struct DoubleCall {
        ClockIndex i, j;
        double bound;
        bool strict;
        uint32_t positionStart;
    };
    std::vector<std::vector<dbm::diffconstraint_t>> calls;
    std::vector<DoubleCall> doubles;
    bool answer = true;
    double clockValue = 0;
};

bool same(const dbm::diffconstraint_t& a, const dbm::diffconstraint_t& b) {
    return a.i == b.i && a.j == b.j && a.bound == b.bound;
}

// The clock sets, the bound range and the read set are left empty or zero; the negation test,
// which looks at them, builds its ClockTerm directly.
ClockTerm term(ExpressionPtr i, ExpressionPtr j, ExpressionPtr bound, bool strict) {
    return ClockTerm(std::move(i), std::move(j), std::move(bound), strict, {}, {}, {0, 0}, {});
}
std::shared_ptr<ClockExpr> clockExpr(int32_t i, int32_t j, int32_t c, bool strict) {
    return std::make_shared<ClockExpr>(term(constant(i), constant(j), constant(c), strict));
}
// Joins the parts into one term list without going through makeConjunction. There must be at least
// one part, and the first should hold a single term, as just its first term is taken.
std::shared_ptr<ClockExpr> clockExpr(std::vector<std::shared_ptr<ClockExpr>> parts) {
    auto result = std::make_shared<ClockExpr>(parts[0]->terms[0]);
    for (size_t k = 1; k < parts.size(); ++k) result->appendTerms(*parts[k]);
    return result;
}

TEST(ClockExpr, AllTermsGoToOneTightenCallAndConstantsAreComputedOnce) {
    auto guard = makeConjunction(clockExpr(1, 2, 3, true), clockExpr(1, 0, 5, false));
    EXPECT_EQ(guard->toString(), "(1 - 2 < 3) && (1 - 0 <= 5)");
    auto& ce = dynamic_cast<ClockExpr&>(*guard);
    Recorder ctx;
    EXPECT_EQ(guard->evaluate(ctx), 1);
    EXPECT_EQ(ce.evaluator, ClockExpr::Evaluator::Cached);
    // Only the verdict changes, and the second evaluation must follow it: what is cached is the
    // constraints, not the answer.
    ctx.answer = false;
    EXPECT_EQ(guard->evaluate(ctx), 0);
    ASSERT_EQ(ctx.calls.size(), 2u);
    for (const auto& call : ctx.calls) {
        ASSERT_EQ(call.size(), 2u);
        // A raw bound is twice the constant, plus 1 when not strict: < 3 is 6 and <= 5 is 11. The
        // loop covers the first evaluation and the cached one alike.
        EXPECT_TRUE(same(call[0], {1, 2, 6}));
        EXPECT_TRUE(same(call[1], {1, 0, 11}));
    }

    // A bound that is not a constant is evaluated on every evaluation, still in one call.
    int evaluations = 0;
    // Returns 1, then 2, so a bound computed once and reused would show in the recorded
    // constraints as well as in the counter.
    auto bound = std::make_shared<rtest::Action>([&](EvaluationContext&) { return ++evaluations; });
    auto varying = std::make_shared<ClockExpr>(term(constant(2), constant(0), bound, false));
    varying->appendTerms(*clockExpr(1, 2, 3, true));
    Recorder r2;
    varying->evaluate(r2);
    varying->evaluate(r2);
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(varying->evaluator, ClockExpr::Evaluator::Terms);
    ASSERT_EQ(r2.calls.size(), 2u);
    // On the second evaluation the bound is <= 2, raw 2 * 2 + 1 = 5.
    EXPECT_TRUE(same(r2.calls[1][0], {2, 0, 5}));
    EXPECT_TRUE(same(r2.calls[1][1], {1, 2, 6}));

    // Many terms: still one call with all of them.
    std::vector<std::shared_ptr<ClockExpr>> parts;
    for (int k = 0; k < 40; ++k) parts.push_back(clockExpr(1, 0, k, false));
    auto wide = clockExpr(parts);
    wide->terms[0].bound = bound; // forces term evaluation
    Recorder r3;
    wide->evaluate(r3);
    ASSERT_EQ(r3.calls.size(), 1u);
    EXPECT_EQ(r3.calls[0].size(), 40u);
    // The last term is <= 39, raw 2 * 39 + 1 = 79.
    EXPECT_TRUE(same(r3.calls[0][39], {1, 0, 79}));
}

TEST(ClockExpr, NegationGivesTheDualTerms) {
    auto one = clockExpr(1, 2, 3, true);
    auto negated = one->negate();
    // The negated bound stays an expression, a product with -1, and is computed when evaluated.
    EXPECT_EQ(negated->toString(), "(2 - 1 <= (-1) * (3))");
    Recorder ctx;
    negated->evaluate(ctx);
    ASSERT_EQ(ctx.calls.size(), 1u);
    // The opposite of x1 - x2 < 3 is x2 - x1 <= -3, raw 2 * -3 + 1 = -5.
    EXPECT_TRUE(same(ctx.calls[0][0], {2, 1, -5}));
    const auto& t = dynamic_cast<ClockExpr&>(*negated).terms[0];
    EXPECT_FALSE(t.strict);

    // Ranges and clock sets follow the swap.
    auto ranged = std::make_shared<ClockExpr>(
        ClockTerm(constant(2), constant(3), constant(4), false, {{2, 2}}, {{3, 4}}, {-1, 6}, {{9, 9}}));
    // Held in a variable because nt below refers to a term inside it; a temporary would be gone by
    // then.
    const ExpressionPtr rangedNegation = ranged->negate();
    const auto& nt = dynamic_cast<ClockExpr&>(*rangedNegation).terms[0];
    EXPECT_EQ(nt.firstClocks, (IntervalSet<int32_t>{{3, 4}}));
    EXPECT_EQ(nt.secondClocks, (IntervalSet<int32_t>{{2, 2}}));
    // Negating the bound also swaps the ends of its range: -1 to 6 becomes -6 to 1.
    EXPECT_EQ(nt.boundRange, (std::pair<int32_t, int32_t>{-6, 1}));
    EXPECT_EQ(nt.boundReads, (IntervalSet<int32_t>{{9, 9}}));
    EXPECT_TRUE(nt.strict);

    // A conjunction of two terms becomes a disjunction of their negations.
    auto two = makeConjunction(clockExpr(1, 2, 3, true), clockExpr(1, 0, 5, false))->negate();
    ASSERT_NE(dynamic_cast<OrExpr*>(two.get()), nullptr);
    // Strictness flips term by term: < 3 gives <= -3, and <= 5 gives < -5.
    EXPECT_EQ(two->toString(), "(2 - 1 <= (-1) * (3)) || (0 - 1 < (-1) * (5))");

    // And/Or negate into each other.
    auto andExpr = std::make_shared<AndExpr>(clockExpr(1, 0, 2, false), constant(1));
    EXPECT_NE(dynamic_cast<OrExpr*>(andExpr->negate().get()), nullptr);
    auto orExpr = std::make_shared<OrExpr>(clockExpr(1, 0, 2, false), clockExpr(2, 0, 2, false));
    auto notOr = orExpr->negate();
    // Both negated halves are clock constraints, so they merge into one ClockExpr with two terms
    // instead of an AndExpr.
    ASSERT_NE(dynamic_cast<ClockExpr*>(notOr.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ClockExpr&>(*notOr).terms.size(), 2u);
}

TEST(ClockExpr, MakeConjunction) {
    auto e = clockExpr(1, 0, 2, false);
    // Compares pointers: with one side missing, the other is handed back itself and not a copy.
    EXPECT_EQ(makeConjunction(nullptr, e), e);
    EXPECT_EQ(makeConjunction(e, nullptr), e);

    auto a = clockExpr({clockExpr(1, 0, 1, false), clockExpr(1, 0, 2, false)});
    a->position = ZOLT::position_t{3, 4};
    auto b = clockExpr({clockExpr(1, 0, 3, false), clockExpr(1, 0, 4, false), clockExpr(1, 0, 5, false)});
    Recorder ctx;
    a->evaluate(ctx); // a's cache must not follow into the result
    auto joined = std::dynamic_pointer_cast<ClockExpr>(makeConjunction(a, b));
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->terms.size(), 5u);
    // First is the state before any evaluation. Evaluating a has moved a on to its cache, which
    // holds two constraints where the result needs five.
    EXPECT_EQ(joined->evaluator, ClockExpr::Evaluator::First);
    EXPECT_TRUE(joined->cache.empty());
    // The position comes from the left operand.
    EXPECT_EQ(joined->position.start, 3u);
    joined->evaluate(ctx);
    // The terms keep their order, a's before b's: bounds 1 to 5 become raw 3, 5, 7, 9 and 11.
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(ctx.calls.back()[k].bound, 2 * static_cast<int32_t>(k + 1) + 1);
    // The operands must stay as they were, since other expressions may share them.
    EXPECT_EQ(a->terms.size(), 2u);
    EXPECT_EQ(b->terms.size(), 3u);

    auto mixed =
        makeConjunction(e, std::make_shared<OrExpr>(clockExpr(1, 0, 1, false), clockExpr(2, 0, 1, false)));
    // A disjunction cannot be written as a list of terms, so the two sides stay separate nodes.
    EXPECT_NE(dynamic_cast<AndExpr*>(mixed.get()), nullptr);
    EXPECT_TRUE(mixed->isClockConstraint());
}

TEST(ClockConstraints, SimpleConstraintSumAndRefusedNegations) {
    SimpleConstraintExpr c(1, 2, 7);
    EXPECT_EQ(c.toString(), "clock[1] - clock[2] <= 3");
    auto n = std::dynamic_pointer_cast<SimpleConstraintExpr>(c.negate());
    ASSERT_TRUE(n);
    // Raw 7 is <= 3. Its opposite is < -3, raw -6, which is 1 - 7; negating again gives 1 - (-6) =
    // 7, so two negations restore the constraint.
    EXPECT_TRUE(same(n->constraint, {2, 1, -6}));
    EXPECT_EQ(n->toString(), "clock[2] - clock[1] < -3");
    auto back = std::dynamic_pointer_cast<SimpleConstraintExpr>(n->negate());
    EXPECT_TRUE(same(back->constraint, {1, 2, 7}));

    auto sum = std::make_shared<SumExpr>();
    sum->addTerm(constant(1));
    sum->addTerm(constant(2));
    sum->addTerm(constant(0x7fffffff));
    // Terms are printed from the last added to the first, each followed by a comma.
    EXPECT_EQ(sum->toString(), "sum(2147483647, 2, 1, )");
    Recorder ctx;
    EXPECT_EQ(sum->evaluate(ctx), static_cast<int32_t>(0x80000002u)); // wraps around
    EXPECT_TRUE(sum->trivial);
    sum->addTerm(clockExpr(1, 0, 2, false));
    // A single clock constraint among the terms ends the sum's triviality, while it remains
    // convex.
    EXPECT_FALSE(sum->trivial);
    EXPECT_TRUE(sum->convex);

    struct Case {
        ExpressionPtr node;
        std::string message;
    };
    const std::vector<Case> refused = {
        {sum, "SumExpr cannot be negated."},
        {std::make_shared<ClockSupExpr>(constant(2), IntervalSet<int32_t>{{2, 2}}),
         "ClockSupExpr cannot be negated."},
        {std::make_shared<ClockInfExpr>(constant(2), IntervalSet<int32_t>{{2, 2}}),
         "ClockSupExpr cannot be negated."},
    };
    for (const Case& c : refused) {
        // Written out instead of using EXPECT_THROW because the message is compared too;
        // ADD_FAILURE catches a negate that returns.
        try {
            c.node->negate();
            ADD_FAILURE() << c.message;
        } catch (const Bug& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(ClockConstraints, DoubleBoundsValueTrackingAndConcreteSupInf) {
    auto d = std::make_shared<DoubleClockExpr>(constant(2), constant(0),
                                               std::make_shared<DoubleConstant>(2.5), true, false);
    d->position = ZOLT::position_t{11, 12};
    EXPECT_EQ(d->toString(), "2 - 0 < 2.5");
    auto nd = d->negate();
    EXPECT_EQ(nd->toString(), "0 - 2 <= -2.5");
    Recorder ctx;
    nd->evaluate(ctx);
    ASSERT_EQ(ctx.doubles.size(), 1u);
    // The negation swaps the clocks, negates the bound, turns strict into non-strict and keeps the
    // position of the original node.
    EXPECT_EQ(ctx.doubles[0].i, 0u);
    EXPECT_EQ(ctx.doubles[0].j, 2u);
    EXPECT_DOUBLE_EQ(ctx.doubles[0].bound, -2.5);
    EXPECT_FALSE(ctx.doubles[0].strict);
    EXPECT_EQ(ctx.doubles[0].positionStart, 11u);

    // Outside a dynamic context (the body of a dynamic sum in an expectation) the value is the constraint's
    // truth now, also in the result cell.
    ValueClockExpr value(clockExpr(1, 0, 2, false));
    EXPECT_EQ(value.toString(), "(1 - 0 <= 2)");
    Recorder plain;
    const int32_t truth = clockExpr(1, 0, 2, false)->evaluate(plain);
    Recorder again;
    // NaN equals nothing, so the check below fails if evaluate leaves the result cell unwritten.
    again.result = std::nan("");
    EXPECT_EQ(value.evaluate(again), truth);
    EXPECT_EQ(again.result, static_cast<double>(truth));

    ctx.clockValue = 2.2;
    // The clock stands at 2.2. The supremum is rounded up to <= 3, raw 7, and the infimum below
    // down to <= 2, raw 5.
    EXPECT_EQ(ClockSupExpr(constant(2), {{2, 2}}).evaluate(ctx), 7);
    EXPECT_EQ(ClockInfExpr(constant(2), {{2, 2}}).evaluate(ctx), 5);
}

// Symbolic evaluation over a network with the clocks x (2) and y (3).
struct SymbolicConstraints : ::testing::Test {
    System system;
    SymbolicState* state = nullptr;
    SymbolicConstraints() {
        // addClocks declares its own two clocks first, as 0 and 1, which is why x is 2 and y is 3
        // and the federations here have dimension 4.
        rtest::addClocks(system, {"x", "y"});
        rtest::addProcess(system, "P", {"A"});
        state = SymbolicState::create(&system);
        state->zone = universe();
    }
    // Runs before the members are destroyed, so the System still exists while its state is
    // recycled.
    ~SymbolicConstraints() override { SymbolicState::recycle(state); }
    static dbm::fed_t universe() {
        // A new federation is empty, so it has to be made the universe before constraining it
        // makes sense.
        dbm::fed_t f(4);
        f.assignUniverse();
        return f;
    }
    // Takes the federation by value and returns the narrowed copy. Lower bounds use clock 0 first:
    // i = 0, j = 2, v = -5 means 0 - x <= -5, that is x >= 5.
    static dbm::fed_t constrained(dbm::fed_t f, uint32_t i, uint32_t j, int32_t v) {
        f.constrainDiff(i, j, dbm::boundLE(v));
        return f;
    }
    // Compares the sets of points, so two federations split into different zones can still be
    // equal.
    static bool equal(const dbm::fed_t& a, const dbm::fed_t& b) { return a.exactRelation(b) == dbm::EQUAL; }
};

TEST_F(SymbolicConstraints, OrUnitesTheTwoConstrainedZones) {
    SymbolicEvalContext ctx(state);
    auto left = clockExpr(2, 0, 3, false);  // x <= 3
    auto right = clockExpr(3, 0, 2, false); // y <= 2
    OrExpr both(left, right);
    EXPECT_EQ(both.evaluate(ctx), 1);
    dbm::fed_t expected = constrained(universe(), 2, 0, 3);
    expected.uniteWith(constrained(universe(), 3, 0, 2));
    EXPECT_TRUE(equal(state->zone, expected));

    // An unsatisfiable left leaves the zone constrained by the right only.
    state->zone = constrained(universe(), 0, 2, -5); // x >= 5
    EXPECT_EQ(both.evaluate(ctx), 1);
    EXPECT_TRUE(equal(state->zone, constrained(constrained(universe(), 0, 2, -5), 3, 0, 2)));

    // Only the left satisfiable: the zone is the left part.
    state->zone = constrained(universe(), 0, 3, -5); // y >= 5
    EXPECT_EQ(both.evaluate(ctx), 1);
    EXPECT_TRUE(equal(state->zone, constrained(constrained(universe(), 0, 3, -5), 2, 0, 3)));

    // Neither: empty, and the right's answer.
    state->zone = constrained(constrained(universe(), 0, 2, -5), 0, 3, -5);
    EXPECT_EQ(both.evaluate(ctx), 0);
    EXPECT_TRUE(state->zone.isEmpty());

    // A true data condition on the left decides without touching the zone.
    state->zone = universe();
    // An unchanged body pointer shows that the zone was neither narrowed nor replaced by an equal
    // copy. The right side here is x <= 3, which would have narrowed it.
    const dbm::fedbody_t* before = state->zone.body();
    OrExpr trivialLeft(constant(1), left);
    EXPECT_EQ(trivialLeft.evaluate(ctx), 1);
    EXPECT_EQ(state->zone.body(), before);
}

TEST_F(SymbolicConstraints, FailingOrReleasesTheStartingZone) {
    SymbolicEvalContext ctx(state);
    const dbm::fed_t start = universe();
    state->zone = start;
    // Counts the references held by start and by state->zone, which share one body after the
    // assignment.
    const uint32_t held = start.body()->refcount;
    auto throwing = std::make_shared<rtest::Action>(
        [](EvaluationContext&) -> int32_t { throw std::runtime_error("boom"); });
    // Action is a TrivialExpression; clearing the flag makes the disjunction treat it like an
    // operand that depends on clocks.
    throwing->trivial = false;
    OrExpr failing(clockExpr(2, 0, 3, false), throwing);
    EXPECT_THROW(failing.evaluate(ctx), std::runtime_error);
    EXPECT_TRUE(equal(state->zone, start)); // the right ran on the restored start
    // Giving the state another zone drops its reference to the starting body. The count must then
    // be one below held; a reference kept by the failed disjunction would leave it higher.
    state->zone = universe();
    EXPECT_EQ(start.body()->refcount, held - 1);

    // Doubles are refused by the symbolic context with the node's position.
    DoubleClockExpr d(constant(2), constant(0), std::make_shared<DoubleConstant>(1.5), false, false);
    d.position = ZOLT::position_t{21, 22};
    try {
        d.evaluate(ctx);
        ADD_FAILURE();
    } catch (const SymbolicEvaluationError& e) {
        EXPECT_EQ(e.position.start, 21u);
    }
}

TEST_F(SymbolicConstraints, SupAndInfOfTheZone) {
    SymbolicEvalContext ctx(state);
    state->zone = constrained(constrained(universe(), 2, 0, 3), 0, 2, -1); // 1 <= x <= 3
    EXPECT_EQ(ClockSupExpr(constant(2), {{2, 2}}).evaluate(ctx), dbm::boundLE(3));
    EXPECT_EQ(ClockInfExpr(constant(2), {{2, 2}}).evaluate(ctx), dbm::boundLE(1));
    state->zone = dbm::fed_t(4);
    // An empty zone has no supremum, and the smallest 32-bit integer is returned in its place.
    EXPECT_EQ(ClockSupExpr(constant(2), {{2, 2}}).evaluate(ctx), static_cast<int32_t>(0x80000000u));
}

// Names indexed by clock number, in the order in which the fixture declares its clocks. There is
// no range check, so c must be below 4.
struct Names : dbm::ClockAccessor {
    std::vector<std::string> names{"t0", "time", "x", "y"};
    const std::string& getClockName(uint32_t c) const override { return names[c]; }
};

TEST_F(SymbolicConstraints, FederationToConstraintReadsBack) {
    Names names;
    dbm::fed_t f = constrained(constrained(universe(), 2, 0, 3), 0, 3, -1); // x <= 3 && y >= 1
    // Filled beforehand to show that the call replaces the text and does not append to it.
    std::string text = "stale";
    ExpressionPtr e = federationToConstraint(f, universe(), names, &text);
    ASSERT_TRUE(e);
    EXPECT_EQ(text, "(y>=1 && x<=3)");
    SymbolicEvalContext ctx(state);
    // Evaluating narrows the state's zone in place, so each reading back starts from the universe.
    state->zone = universe();
    EXPECT_EQ(e->evaluate(ctx), 1);
    EXPECT_TRUE(equal(state->zone, f));

    // Two zones: a disjunction, read back as the union; strict bounds and differences keep their form.
    dbm::fed_t g = universe();
    g.constrainDiff(2, 3, dbm::boundLT(2));  // x - y < 2
    g.constrainDiff(0, 2, dbm::boundLT(-4)); // x > 4
    dbm::fed_t h = f;
    h.uniteWith(g);
    e = federationToConstraint(h, universe(), names, &text);
    ASSERT_NE(dynamic_cast<OrExpr*>(e.get()), nullptr);
    // Only fragments of the text are checked, not the order of the zones; the comparison with h
    // below settles the meaning.
    EXPECT_NE(text.find(")||("), std::string::npos);
    EXPECT_NE(text.find("x>4"), std::string::npos);
    EXPECT_NE(text.find("x-y<2"), std::string::npos);
    state->zone = universe();
    e->evaluate(ctx);
    EXPECT_TRUE(equal(state->zone, h));

    // What the context implies is left out: relative to x <= 3 only y >= 1 remains.
    e = federationToConstraint(f, constrained(universe(), 2, 0, 3), names, &text);
    EXPECT_EQ(text, "(y>=1)");

    // An empty federation, or one with a zone the context implies, needs no constraint.
    text = "stale";
    // Null is returned for an empty federation as well as for an implied one, so a caller that
    // needs the difference must test for emptiness itself. The text is cleared in both cases.
    EXPECT_EQ(federationToConstraint(dbm::fed_t(4), universe(), names, &text), nullptr);
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_EQ(federationToConstraint(f, f, names, &text), nullptr);
    EXPECT_EQ(text, "");
    // The text argument may be left out.
    EXPECT_EQ(federationToConstraint(f, f, names), nullptr);
}

} // namespace
