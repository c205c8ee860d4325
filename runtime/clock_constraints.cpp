/*
 * Implements expressions that constrain clocks: conjunctions, disjunctions, differences, weighted
 * sums and bounds read from a zone. Evaluating a node can do more than answer: clock constraints
 * go to the evaluation context, which may narrow a zone or a delay window, so the order of the
 * operands and the state left by a failed one matter. Raw bounds hold twice the value, plus one
 * when the bound is not strict. Negation builds new nodes and shares unchanged operands. The
 * combinators at the end join nodes into trees and turn a federation back into one expression.
 */
#include "runtime/clock_constraints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "common/exceptions.h"
#include "zones/fed.h"
#include "zones/fed_text.h"
#include "zones/mingraph.h"

// AndExpr

AndExpr::AndExpr(ExpressionPtr l, ExpressionPtr r)
    : Expression(l->trivial && r->trivial, l->convex && r->convex), left(std::move(l)), right(std::move(r)) {
    // The base class is initialised before the members, so l and r are still set when their flags
    // are read and are moved from only afterwards.
    clockConstraint = true;
}
void AndExpr::accept(ExpressionVisitor& visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(*this);
}
// De Morgan: not (a && b) becomes (not a) || (not b), with the operands kept in order.
std::shared_ptr<Expression> AndExpr::negate() {
    ExpressionPtr notRight = right->negate();
    ExpressionPtr notLeft = left->negate();
    return std::make_shared<OrExpr>(std::move(notLeft), std::move(notRight));
}
int32_t AndExpr::evaluate(EvaluationContext& ctx) {
    // delayWindow may be set only on a DelayEvalContext, because the static cast below is
    // unchecked.
    if (!ctx.delayWindow) {
        if (left->evaluate(ctx) == 0) return 0;
        return right->evaluate(ctx) != 0 ? 1 : 0;
    }
    // In a delay window a conjunct that holds only after a delay (x >= 1 at x = 0) is false now, but the
    // window is where every conjunct holds: the others still narrow it. A conjunct false whatever the
    // delay closes it.
    auto& window = static_cast<DelayEvalContext&>(ctx);
    const uint64_t before = window.laterAnswers;
    if (left->evaluate(ctx) != 0) return right->evaluate(ctx) != 0 ? 1 : 0;
    // An unchanged count means that no part of the left side could turn true by waiting. Returning
    // 0 with the count untouched passes the same message to an enclosing conjunction.
    if (window.blocked || window.laterAnswers == before) return 0;
    const uint64_t middle = window.laterAnswers;
    // The left side has raised the count, so a caller could no longer tell from it that the right
    // side is false for good; blocked says so instead. With x >= 1 && i == 2 at x = 0, i = 0, the
    // left side counts a later answer, the right side adds none, and the window is blocked.
    if (right->evaluate(ctx) == 0 && !window.blocked && window.laterAnswers == middle) window.blocked = true;
    // Still false at this moment, even if the right side holds, because the left side does not.
    return 0;
}
bool AndExpr::isSolvable() const {
    return left->isSolvable() && right->isSolvable();
}
std::ostream& AndExpr::print(std::ostream& os) const {
    os << "(";
    left->print(os);
    os << ") && (";
    right->print(os);
    return os << ")";
}

// OrExpr

OrExpr::OrExpr(ExpressionPtr l, ExpressionPtr r)
    : Expression(l->trivial && r->trivial, l->trivial && r->convex), left(std::move(l)), right(std::move(r)) {
    // The convex flag asks for a trivial left side: x <= 1 || x >= 3 leaves two separate pieces,
    // while a trivial left side serves as a plain yes or no in front of the right side. The flag
    // is not symmetric, so the order of the operands counts.
    clockConstraint = true;
}
void OrExpr::accept(ExpressionVisitor& visitor) {
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(*this);
}
std::shared_ptr<Expression> OrExpr::negate() {
    ExpressionPtr notRight = right->negate();
    ExpressionPtr notLeft = left->negate();
    // makeConjunction rather than a plain AndExpr, so that two negated ClockExpr sides merge into
    // one node and tighten the context in a single call.
    return makeConjunction(notLeft, notRight);
}
int32_t OrExpr::evaluate(EvaluationContext& ctx) {
    if (left->trivial) {
        if (left->evaluate(ctx) != 0) return 1;
        return right->evaluate(ctx) != 0 ? 1 : 0;
    }
    // The trivial side is asked first although it stands on the right: when it holds, the left
    // side is not evaluated and cannot narrow the zone.
    if (right->trivial) {
        if (right->evaluate(ctx) != 0) return 1;
        return left->evaluate(ctx) != 0 ? 1 : 0;
    }
    SymbolicState* state = ctx.getSymbolicState();
    // Without a symbolic state there is no zone to save or unite, and a plain short-circuit is
    // enough.
    if (state == nullptr) {
        if (left->evaluate(ctx) != 0) return 1;
        return right->evaluate(ctx) != 0 ? 1 : 0;
    }
    // Both sides constrain the zone: the result is (Z and left) united with (Z and right). Holding the
    // handles makes the constraining copy on write, so no zone is copied beyond that.
    const dbm::fed_t start = state->zone;
    if (left->evaluate(ctx) == 0) {
        // The failed left side may already have cut the zone, so the right side starts again from
        // the saved one.
        state->zone = start;
        return right->evaluate(ctx);
    }
    const dbm::fed_t afterLeft = state->zone;
    state->zone = start;
    // With x in [0, 5] and x <= 1 || x >= 3, afterLeft is [0, 1] and the zone is now [3, 5]; the
    // union keeps both. If the right side fails, whatever it did to the zone is dropped by
    // restoring afterLeft.
    if (right->evaluate(ctx) != 0)
        state->zone.uniteWith(afterLeft);
    else
        state->zone = afterLeft;
    return 1;
}
std::ostream& OrExpr::print(std::ostream& os) const {
    left->print(os);
    os << " || ";
    return right->print(os);
}

// SumExpr

SumExpr::SumExpr() : Expression(true, true) {}
void SumExpr::accept(ExpressionVisitor& visitor) {
    for (const ExpressionPtr& term : terms) term->accept(visitor);
    visitor.visitSumExpr(*this);
}
std::shared_ptr<Expression> SumExpr::negate() {
    throw Bug("SumExpr cannot be negated.");
}
int32_t SumExpr::evaluate(EvaluationContext& ctx) {
    // Unsigned, since overflow of a signed sum would be undefined.
    uint32_t sum = 0; // wraps around
    for (const ExpressionPtr& term : terms) sum += static_cast<uint32_t>(term->evaluate(ctx));
    return static_cast<int32_t>(sum);
}
std::ostream& SumExpr::print(std::ostream& os) const {
    os << "sum(";
    for (const ExpressionPtr& term : terms) {
        term->print(os);
        os << ", ";
    }
    return os << ")";
}
void SumExpr::addTerm(ExpressionPtr term) {
    // Uses trivial as it was before this term, so it must run ahead of the next line. One
    // non-trivial convex term keeps the sum convex; any term added after it makes convex false.
    convex = trivial && term->convex;
    trivial = trivial && term->trivial;
    // Inserted at the front: the term added last is evaluated and printed first.
    terms.insert(terms.begin(), std::move(term));
}

// ClockTerm

ClockTerm::ClockTerm(ExpressionPtr first, ExpressionPtr second, ExpressionPtr bound, bool strict,
                     IntervalSet<int32_t> firstClocks, IntervalSet<int32_t> secondClocks,
                     std::pair<int32_t, int32_t> boundRange, IntervalSet<int32_t> boundReads)
    : first(std::move(first)), second(std::move(second)), bound(std::move(bound)), strict(strict),
      firstClocks(std::move(firstClocks)), secondClocks(std::move(secondClocks)), boundRange(boundRange),
      boundReads(std::move(boundReads)) {}

ClockTerm ClockTerm::negate() const {
    // not (x - y < c) is y - x <= -c, and the other way round.
    auto negatedBound = std::make_shared<Product>(std::make_shared<Constant>(-1), bound);
    // The clock sets change places along with the operands, and the range is mirrored: a bound in
    // [2, 7] becomes one in [-7, -2]. The operands themselves are shared, not cloned.
    return ClockTerm(second, first, std::move(negatedBound), !strict, secondClocks, firstClocks,
                     {-boundRange.second, -boundRange.first}, boundReads);
}

std::ostream& ClockTerm::print(std::ostream& os) const {
    first->print(os);
    os << " - ";
    second->print(os);
    os << (strict ? " < " : " <= ");
    return bound->print(os);
}

// An operand counts only when it is itself a Constant node; a compound expression made of
// constants is not folded here.
bool ClockTerm::isConstant() const {
    auto constant = [](const ExpressionPtr& e) { return dynamic_cast<const Constant*>(e.get()) != nullptr; };
    return constant(first) && constant(second) && constant(bound);
}

dbm::diffconstraint_t ClockTerm::record(int32_t i, int32_t j, int32_t c) const {
    // x - y < 5 gives 10 and x - y <= 5 gives 11, so the smaller number is the tighter bound. The
    // arithmetic is unsigned to let negative values wrap: <= -5 ends up as -9.
    const uint32_t raw = 2u * static_cast<uint32_t>(c) + (strict ? 0u : 1u);
    return dbm::diffconstraint_t{static_cast<uint32_t>(i), static_cast<uint32_t>(j),
                                 static_cast<dbm::rawbound_t>(raw)};
}

// ClockExpr

ClockExpr::ClockExpr(ClockTerm term) : Expression(false, true) {
    clockConstraint = true;
    terms.push_back(std::move(term));
}
void ClockExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitClockExpr(*this);
}
std::shared_ptr<Expression> ClockExpr::negate() {
    // The negation of a conjunction of terms is the disjunction of the negated terms.
    std::vector<ExpressionPtr> negatedTerms;
    negatedTerms.reserve(terms.size());
    for (const ClockTerm& term : terms) {
        auto negated = std::make_shared<ClockExpr>(term.negate());
        // Each negated term becomes a node of its own and needs the source position, which the
        // constructor does not take.
        negated->position = position;
        negatedTerms.push_back(std::move(negated));
    }
    // Three terms a, b, c give (not a || not b) || not c; a single term comes back as its own node
    // without an OrExpr.
    return joinBalanced(std::move(negatedTerms), false);
}
int32_t ClockExpr::evaluate(EvaluationContext& ctx) {
    // Decided on the first evaluation and kept until appendTerms resets it. If all operands are
    // constants, the records are computed once and reused; a single non-constant operand makes
    // every later call evaluate all terms.
    if (evaluator == Evaluator::First) {
        bool allConstant = true;
        for (const ClockTerm& term : terms) allConstant = allConstant && term.isConstant();
        if (allConstant) {
            cache.clear();
            cache.reserve(terms.size());
            for (const ClockTerm& term : terms)
                cache.push_back(term.record(term.first->evaluate(ctx), term.second->evaluate(ctx),
                                            term.bound->evaluate(ctx)));
            evaluator = Evaluator::Cached;
        } else {
            evaluator = Evaluator::Terms;
        }
    }
    if (evaluator == Evaluator::Cached) return ctx.tighten(cache.data(), cache.size()) ? 1 : 0;
    return evaluateTerms(ctx);
}
int32_t ClockExpr::evaluateTerms(EvaluationContext& ctx) {
    // All terms go to the context in one call, so a zone is closed once per guard.
    constexpr size_t kOnStack = 16;
    std::array<dbm::diffconstraint_t, kOnStack> small;
    std::vector<dbm::diffconstraint_t> large;
    dbm::diffconstraint_t* records = small.data();
    // Up to 16 terms use the stack array and need no allocation; it starts uninitialised, and the
    // loop below fills each record that is passed on.
    if (terms.size() > kOnStack) {
        large.resize(terms.size());
        records = large.data();
    }
    for (size_t k = 0; k < terms.size(); ++k) {
        const ClockTerm& term = terms[k];
        const int32_t i = term.first->evaluate(ctx);
        const int32_t j = term.second->evaluate(ctx);
        const int32_t c = term.bound->evaluate(ctx);
        records[k] = term.record(i, j, c);
    }
    return ctx.tighten(records, terms.size()) ? 1 : 0;
}
bool ClockExpr::isSolvable() const {
    return true;
}
std::ostream& ClockExpr::print(std::ostream& os) const {
    for (size_t k = 0; k < terms.size(); ++k) {
        os << (k == 0 ? "(" : " && (");
        terms[k].print(os);
        os << ")";
    }
    return os;
}
void ClockExpr::appendTerms(const ClockExpr& other) {
    // makeConjunction calls this on a copy that may carry the cache of the original. Keeping that
    // cache would leave the added terms out of the evaluation.
    cache.clear();
    evaluator = Evaluator::First;
    terms.insert(terms.end(), other.terms.begin(), other.terms.end());
}

// SimpleConstraintExpr

SimpleConstraintExpr::SimpleConstraintExpr(uint32_t i, uint32_t j, dbm::rawbound_t bound)
    : Expression(false, true), constraint{i, j, bound} {
    clockConstraint = true;
}
void SimpleConstraintExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitSimpleConstraintExpr(*this);
}
std::shared_ptr<Expression> SimpleConstraintExpr::negate() {
    // One subtraction negates the value and flips the strictness: x - y <= 5 is raw 11, and 1 - 11
    // = -10 is y - x < -5. Likewise raw 10 (< 5) becomes -9 (<= -5).
    const auto raw = static_cast<dbm::rawbound_t>(1u - static_cast<uint32_t>(constraint.bound));
    auto negated = std::make_shared<SimpleConstraintExpr>(constraint.j, constraint.i, raw);
    negated->position = position;
    return negated;
}
int32_t SimpleConstraintExpr::evaluate(EvaluationContext& ctx) {
    return ctx.tighten(&constraint, 1) ? 1 : 0;
}
std::ostream& SimpleConstraintExpr::print(std::ostream& os) const {
    os << "clock[" << constraint.i << "] - clock[" << constraint.j << "]";
    os << ((constraint.bound & 1) != 0 ? " <= " : " < ");
    // The shift drops the strictness bit and rounds down, so both -10 and -9 print as -5.
    return os << (constraint.bound >> 1);
}

// DoubleClockExpr

DoubleClockExpr::DoubleClockExpr(ExpressionPtr first, ExpressionPtr second, ExpressionPtr bound, bool strict,
                                 bool negated)
    : Expression(false, true), first(std::move(first)), second(std::move(second)), bound(std::move(bound)),
      strict(strict), negated(negated) {
    clockConstraint = true;
}
void DoubleClockExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitDoubleClockExpr(*this);
}
std::shared_ptr<Expression> DoubleClockExpr::negate() {
    // The bound expression is shared and only the flag records its sign: x - y < 2.5 becomes y - x
    // <= -2.5. Negating twice restores operands, strictness and sign.
    auto result = std::make_shared<DoubleClockExpr>(second, first, bound, !strict, !negated);
    result->position = position;
    return result;
}
int32_t DoubleClockExpr::evaluate(EvaluationContext& ctx) {
    const int32_t i = first->evaluate(ctx);
    const int32_t j = second->evaluate(ctx);
    // The integer returned is ignored: the bound's double value is read from ctx.result, so no
    // other evaluation may come between these two lines.
    bound->evaluate(ctx);
    double x = ctx.result;
    if (negated) x = -x;
    return ctx.tightenDouble(static_cast<ClockIndex>(i), static_cast<ClockIndex>(j), x, strict, &position)
               ? 1
               : 0;
}
bool DoubleClockExpr::isSolvable() const {
    return bound->isSolvable();
}
bool DoubleClockExpr::isClockConstraint() const {
    return true;
}
std::ostream& DoubleClockExpr::print(std::ostream& os) const {
    first->print(os);
    os << " - ";
    second->print(os);
    os << (strict ? " < " : " <= ");
    if (negated) os << "-";
    return bound->print(os);
}

// ClockSumExpr

ClockSumExpr::ClockSumExpr(std::vector<Term> terms, ExpressionPtr bound, bool strict, ExpressionPtr code)
    : Expression(true, true), terms(std::move(terms)), bound(std::move(bound)), strict(strict),
      code(std::move(code)) {}
void ClockSumExpr::accept(ExpressionVisitor& visitor) {
    // The code reads what the terms and the bound read.
    code->accept(visitor);
}
std::shared_ptr<Expression> ClockSumExpr::negate() {
    // Not (sum <= b) is -sum < -b.
    std::vector<Term> flipped = terms;
    for (Term& t : flipped) t.negative = !t.negative;
    // The terms and the code describe the same constraint in two forms and must be negated
    // together.
    auto result = std::make_shared<ClockSumExpr>(std::move(flipped), bound, !strict, code->negate());
    // The constructor takes none of these fields, so they are carried over by hand; the bound
    // stays shared and its sign is kept in boundNegated.
    result->boundNegated = !boundNegated;
    result->solvable = solvable;
    result->position = position;
    return result;
}
int32_t ClockSumExpr::evaluate(EvaluationContext& ctx) {
    return ctx.satisfiesSum(*this) ? 1 : 0;
}
// Fills out with one signed factor per term and returns the bound: x - 2 * y <= 3 gives {x, 1},
// {y, -2} and 3. A missing factor counts as 1, a missing bound as 0.
double ClockSumExpr::evaluateTerms(EvaluationContext& ctx, std::vector<ScaledClock>& out) const {
    auto number = [&](const ExpressionPtr& e) {
        // NaN serves as a marker: if it is still there after the evaluation, the expression left
        // no double and its integer result is used. Without the reset, a result from an earlier
        // expression would be taken for this one.
        ctx.result = std::numeric_limits<double>::quiet_NaN();
        const int32_t value = e->evaluate(ctx);
        return std::isnan(ctx.result) ? static_cast<double>(value) : ctx.result;
    };
    out.clear();
    for (const Term& t : terms) {
        const auto clock = static_cast<ClockIndex>(t.clock->evaluate(ctx));
        const double factor = t.factor ? number(t.factor) : 1.0;
        out.push_back({clock, t.negative ? -factor : factor});
    }
    const double b = bound ? number(bound) : 0.0;
    return boundNegated ? -b : b;
}
std::ostream& ClockSumExpr::print(std::ostream& os) const {
    return code->print(os);
}
bool ClockSumExpr::isSolvable() const {
    return solvable;
}

// Works in place, so the caller's vector comes back sorted, merged and without zero factors,
// whichever shape is returned.
SumAsDifference sumAsDifference(std::vector<ScaledClock>& terms, double bound) {
    // The factors of one clock added up (x + x is 2 * x), the clocks whose factors cancel dropped.
    std::sort(terms.begin(), terms.end(),
              [](const ScaledClock& a, const ScaledClock& b) { return a.clock < b.clock; });
    // After sorting, equal clocks are neighbours. n is the write position and does not pass the
    // element being read, so nothing unread is overwritten. For x + y - x the two factors of x add
    // up to 0, and only y remains after the erase.
    size_t n = 0;
    for (const ScaledClock& t : terms) {
        if (n > 0 && terms[n - 1].clock == t.clock) {
            terms[n - 1].factor += t.factor;
        } else {
            terms[n++] = t;
        }
    }
    terms.resize(n);
    terms.erase(
        std::remove_if(terms.begin(), terms.end(), [](const ScaledClock& t) { return t.factor == 0; }),
        terms.end());
    SumAsDifference d;
    d.bound = bound;
    if (terms.empty()) {
        d.shape = SumAsDifference::Constant;
        return d;
    }
    if (terms.size() == 1) {
        // a * x <= b: x <= b / a, or x >= b / a (0 - x <= b / |a|) for a negative factor.
        const double a = terms[0].factor;
        d.shape = SumAsDifference::Difference;
        (a > 0 ? d.i : d.j) = terms[0].clock;
        // Dividing by the magnitude keeps the direction of the comparison; the sign has already
        // chosen the side. -2 * x <= -6 sets j to x with the bound -3, which is x >= 3.
        d.bound = bound / std::fabs(a);
        return d;
    }
    // Only exactly opposite factors make a difference: 2 * x - 2 * y <= 6 becomes x - y <= 3, with
    // the positively weighted clock as i. x + y and x - 2 * y fall through and keep the default
    // shape.
    if (terms.size() == 2 && terms[0].factor == -terms[1].factor) {
        const double a = terms[0].factor;
        d.shape = SumAsDifference::Difference;
        d.i = a > 0 ? terms[0].clock : terms[1].clock;
        d.j = a > 0 ? terms[1].clock : terms[0].clock;
        d.bound = bound / std::fabs(a);
        return d;
    }
    return d;
}

// ClockSupExpr and ClockInfExpr

ClockSupExpr::ClockSupExpr(ExpressionPtr expression, IntervalSet<int32_t> clockIntervals)
    : Expression(false, true), expression(std::move(expression)), clockIntervals(std::move(clockIntervals)) {
    clockConstraint = true;
}
void ClockSupExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitClockSupExpr(*this);
}
std::shared_ptr<Expression> ClockSupExpr::negate() {
    throw Bug("ClockSupExpr cannot be negated.");
}
// The result is a raw bound, not a plain number. With a zone it is the zone's loosest upper bound;
// without one the clock's value is rounded up and encoded as non-strict, so 2.3 gives 3 and then
// 7, meaning <= 3.
int32_t ClockSupExpr::evaluate(EvaluationContext& ctx) {
    const auto clock = static_cast<uint32_t>(expression->evaluate(ctx));
    if (SymbolicState* state = ctx.getSymbolicState()) return state->zone.loosestUpperBound(clock);
    const auto v = static_cast<int64_t>(std::ceil(ctx.getClockDouble(clock, nullptr)));
    return static_cast<int32_t>(static_cast<uint32_t>(2 * v + 1));
}
std::ostream& ClockSupExpr::print(std::ostream& os) const {
    return expression->print(os);
}

void ClockInfExpr::accept(ExpressionVisitor& visitor) {
    visitor.visitClockInfExpr(*this);
}
int32_t ClockInfExpr::evaluate(EvaluationContext& ctx) {
    const auto clock = static_cast<uint32_t>(expression->evaluate(ctx));
    if (SymbolicState* state = ctx.getSymbolicState()) {
        // A bound on 0 - x turned into one on x: the value negated, the strictness kept.
        const auto r = static_cast<uint32_t>(state->zone.loosestLowerBound(clock));
        // For x >= 3 the zone holds 0 - x <= -3, raw -5. Clearing the low bit gives -6, negating
        // gives 6, and putting the bit back gives 7: value 3, not strict. The bit must be split
        // off first, or the negation would alter it.
        return static_cast<int32_t>((0u - (r & ~1u)) | (r & 1u));
    }
    // Rounded down here, the opposite of the upper bound: 2.3 gives 2, encoded as 5.
    const auto v = static_cast<int64_t>(std::floor(ctx.getClockDouble(clock, nullptr)));
    return static_cast<int32_t>(static_cast<uint32_t>(2 * v + 1));
}
bool ClockInfExpr::isClockConstraint() const {
    return true;
}

// ValueClockExpr

ValueClockExpr::ValueClockExpr(ExpressionPtr inner) : Expression(false, false), inner(std::move(inner)) {}
void ValueClockExpr::accept(ExpressionVisitor& visitor) {
    inner->accept(visitor);
}
std::shared_ptr<Expression> ValueClockExpr::negate() {
    auto result = std::make_shared<ValueClockExpr>(inner->negate());
    result->position = position;
    return result;
}
int32_t ValueClockExpr::evaluate(EvaluationContext& ctx) {
    // Outside a dynamic context (a sum's body evaluated for the values now) there is no window to keep.
    auto* dynamic = dynamic_cast<DynamicEvalContext*>(&ctx);
    // The window must be fresh before the inner expression runs, so that it reflects this value
    // alone, and it is read for the change time only after the inner expression has finished.
    if (dynamic != nullptr) dynamic->resetWindow();
    const int32_t r = inner->evaluate(ctx);
    if (dynamic != nullptr) dynamic->noteChangeTime();
    // Set last, over anything the inner expression left there, so that callers reading the double,
    // such as ClockSumExpr::evaluateTerms, see the same value as the integer result.
    ctx.result = r;
    return r;
}
bool ValueClockExpr::isForeach() const {
    return inner->isForeach();
}
void ValueClockExpr::setVal(int32_t value) {
    inner->setVal(value);
}
Variable* ValueClockExpr::getForeachVariable() const {
    return inner->getForeachVariable();
}
int32_t ValueClockExpr::getForeachRange() const {
    return inner->getForeachRange();
}
std::ostream& ValueClockExpr::print(std::ostream& os) const {
    return inner->print(os);
}

// Combinators

ExpressionPtr makeConjunction(const ExpressionPtr& a, const ExpressionPtr& b) {
    // A null operand stands for no constraint, so the other one is returned as it is; two nulls
    // give null.
    if (!a) return b;
    if (!b) return a;
    auto* ca = dynamic_cast<ClockExpr*>(a.get());
    auto* cb = dynamic_cast<ClockExpr*>(b.get());
    if (ca != nullptr && cb != nullptr) {
        // Terms are appended to a copy, because a may be shared with other trees. The copy also
        // keeps the position of a.
        auto result = std::make_shared<ClockExpr>(*ca);
        result->appendTerms(*cb);
        return result;
    }
    return std::make_shared<AndExpr>(a, b);
}

// Joins neighbours in rounds, which keeps the order and makes the tree shallow: five terms shrink
// to 3, 2 and 1, a depth of 3 where a chain would have 4. An empty list gives null.
ExpressionPtr joinBalanced(std::vector<ExpressionPtr> terms, bool conjunction) {
    while (terms.size() > 1) {
        size_t out = 0;
        // The write position out is at most k, so a joined pair does not overwrite a term still to
        // be read.
        for (size_t k = 0; k + 1 < terms.size(); k += 2)
            terms[out++] = conjunction ? makeConjunction(terms[k], terms[k + 1])
                                       : std::make_shared<OrExpr>(std::move(terms[k]), std::move(terms[k + 1]));
        // With an odd count the last term has no partner and moves unchanged into the next round.
        if (terms.size() % 2 != 0) terms[out++] = std::move(terms.back());
        terms.resize(out);
    }
    return terms.empty() ? nullptr : std::move(terms.front());
}

namespace {

std::string constraintText(const dbm::ClockAccessor& clocks, uint32_t i, uint32_t j, dbm::rawbound_t b) {
    char buffer[32];
    const bool strict = (b & 1) == 0;
    const int32_t value = b >> 1;
    // Index 0 is the zero reference, so 0 - x <= -3 is written as a lower bound: value -3 is
    // negated and the text reads x>=3.
    if (i == 0) {
        std::snprintf(buffer, sizeof buffer, "%s%d", strict ? ">" : ">=", -value);
        return clocks.getClockName(j) + buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%s%d", strict ? "<" : "<=", value);
    if (j == 0) return clocks.getClockName(i) + buffer;
    return clocks.getClockName(i) + "-" + clocks.getClockName(j) + buffer;
}

} // namespace

ExpressionPtr federationToConstraint(const dbm::fed_t& fed, const dbm::fed_t& context,
                                     const dbm::ClockAccessor& clocks, std::string* text) {
    // Cleared up front, since the early null return below leaves the text as it is. An empty
    // federation also gives null with an empty text, so the two cases look alike to the caller.
    if (text != nullptr) text->clear();
    std::vector<ExpressionPtr> disjuncts;
    std::string resultText;
    std::vector<uint32_t> bits;
    for (const dbm::fedlink_t* link = fed.first(); link != nullptr; link = link->next) {
        const dbm::rawbound_t* matrix = link->dbm.matrix();
        const uint32_t dim = link->dbm.dimension();
        // One bit per matrix cell, reset for each zone because the vector is reused. The set bits
        // mark the bounds to keep, and dropImpliedLowerEdges then thins them out further.
        bits.assign(dbm::graphWords(dim), 0);
        uint32_t edges = dbm::analyzeMinimalGraph(matrix, dim, bits.data());
        dbm::dropImpliedLowerEdges(matrix, dim, bits.data(), edges);
        ExpressionPtr expression;
        std::string dbmText;
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j) {
                const uint32_t bit = i * dim + j;
                // The cell number picks a 32-bit word and a bit in it: with dim 6, i = 5 and j = 4
                // it is 34, which is bit 2 of word 1.
                if ((bits[bit >> 5] & (1u << (bit & 31))) == 0) continue;
                const dbm::rawbound_t b = matrix[bit];
                // Bounds that the context already guarantees are left out, so the result is only
                // meaningful together with that context.
                if (!context.exceedsBound(i, j, b)) continue;
                auto node = std::make_shared<SimpleConstraintExpr>(i, j, b);
                expression = expression ? makeConjunction(expression, node) : ExpressionPtr(node);
                if (text != nullptr) {
                    if (!dbmText.empty()) dbmText += " && ";
                    dbmText += constraintText(clocks, i, j, b);
                }
            }
        // A DBM the context implies makes the whole federation implied.
        if (!expression) return nullptr;
        // Each zone gets its own parentheses, giving a text such as (x>=1 && x<=3)||(y<2).
        resultText += (disjuncts.empty() ? "(" : "||(") + dbmText + ")";
        disjuncts.push_back(std::move(expression));
    }
    if (text != nullptr) *text = std::move(resultText);
    return joinBalanced(std::move(disjuncts), false);
}
