// Runtime expressions: compiled leaves (code with its read and write sets), foreach and dynamic sums, the
// constant cache, and state predicates with clock constraints in normal form.

#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <boost/format.hpp>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "compiler/analyser.h"
#include "compiler/compiler.h"
#include "compiler/dump.h"
#include "model/document.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/instances.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/program.h"
#include "vm/program_expression.h"

using namespace ZOLT;

namespace {

constexpr int32_t clockBoundLimit = 1073741822;

} // namespace

ExpressionPtr Compiler::buildExpression(const expression_t& e, bool asDouble) {
    const uint32_t start = program->label();
    const kind_t kind = e.getKind();
    // The sum node adds integers and truth values only: a sum of doubles or of clocks' values, taken as a
    // double, is the loop in code that a quantifier body has.
    const bool numberSum =
        kind == SUM_DYNAMIC && asDouble && !e.getType().is(DYNAMIC_SUM_TYPE) && !e[2].getType().isIntegral();
    if (kind == FOREACH_DYNAMIC || (kind == SUM_DYNAMIC && !numberSum)) {
        const bool foreach = kind == FOREACH_DYNAMIC;
        const auto [body, bound] =
            compileDynamicBody(e, foreach ? "FOREACH" : "SUM", [&](const expression_t& b) -> ExpressionPtr {
                if (!foreach || b.getType().isGuard())
                    return std::make_shared<ValueClockExpr>(compilePredicate(b, nullptr));
                return compileExpression(b, true);
            });
        const int32_t templateNumber = bound.templ->dynamicIndex;
        if (foreach) return std::make_shared<ForeachExpr>(e[2].str(), bound.variable, templateNumber, body);
        auto sum = std::make_shared<DynamicSumExpression>(body, bound.variable, templateNumber);
        sum->clockConstraint = true;
        return sum;
    }
    if (asDouble) {
        emitDouble(e, true);
        emit(e.getPosition(), Opcode::doubleRet);
    } else {
        emitValue(e);
    }
    emit(e.getPosition(), Opcode::halt);
    IntervalSet<int32_t> reads = analyser->getPossibleCells(e);
    analyser->collectReads(e, reads);
    IntervalSet<int32_t> writes;
    analyser->collectWrites(e, writes);
    if (compilerSwitches().compileOnly) {
        dumpState().expressions += std::to_string(start) + ":" + listMembers(reads) + ":" +
                                   listMembers(writes) + ":" + e.str() + "\n";
    }
    ExpressionPtr result = ProgramExpression::create(*program, start, reads, writes);
    if (e.getType().is(DYNAMIC_SUM_TYPE)) result->clockConstraint = true;
    if ((e.isDynamic() || e.usesDynamic()) && e.usesClock())
        if (auto* code = dynamic_cast<ProgramExpression*>(result.get())) code->readsDynamicClocks = true;
    refreshDynamicEvaluations();
    return result;
}

namespace {

// Results shared with other holders (interned constants, the System's own variables) are never
// re-stamped: their position is what every other holder reports.
bool sharedResult(const ExpressionPtr& result) {
    return dynamic_cast<Constant*>(result.get()) || dynamic_cast<DoubleConstant*>(result.get()) ||
           dynamic_cast<Variable*>(result.get());
}

} // namespace

std::pair<ExpressionPtr, DynamicBinding>
Compiler::compileDynamicBody(const expression_t& e, const char* base,
                             const std::function<ExpressionPtr(const expression_t&)>& compile) {
    Variable* variable =
        system->addStateVariable(base, -1, std::numeric_limits<int32_t>::max(), -1, true).get();
    const std::string name = e[0].getSymbol().getName();
    template_t* templ = document->findDynamicTemplate(e[1].getSymbol().getName());
    if (!templ) throw Bug("temp should not be nullptr at this time");
    const DynamicBinding bound{variable, templ};
    pushBinding(name, bound);
    const ScopeGuard unbind([&] { popBinding(name); });
    return {compile(e[2]), bound};
}

namespace {

// exists or forall over the live instances of a dynamic template, its body a predicate tree: the context
// judges the body's clock comparisons, sums and multiples, so that a run's window search learns where
// each instance's body changes between steps (the quantifier's code reads the clocks as plain numbers).
// Visitors take `code`, the quantifier compiled as written, which reads what the body reads.
class DynamicQuantifierExpr final : public Expression {
public:
    DynamicQuantifierExpr(ExpressionPtr body, Variable* variable, int32_t templateNumber, bool all,
                          ExpressionPtr code)
        : Expression(false, false), body(std::move(body)), variable(variable), templateNumber(templateNumber),
          all(all), code(std::move(code)) {
        clockConstraint = true;
    }
    void accept(::ExpressionVisitor& visitor) override { code->accept(visitor); }
    std::shared_ptr<Expression> negate() override {
        auto result = std::make_shared<DynamicQuantifierExpr>(body->negate(), variable, templateNumber, !all,
                                                              code->negate());
        result->position = position;
        return result;
    }
    int32_t evaluate(EvaluationContext& ctx) override {
        const ConcreteState* state = ctx.getConcreteState();
        if (state == nullptr)
            throw CannotEvaluateExpression("Dynamic processes are supported only in SMC", position, "", -1);
        const System& system = *state->system;
        const size_t first = system.processes.size();
        const size_t last = first + system.dynamicProcesses.size();
        // Every instance is looked at, so that the search knows where each one's body changes.
        bool result = all;
        for (size_t i = first; i < last; ++i) {
            if (!isLiveInstance(system, *state, i, templateNumber)) continue;
            variable->setValue(ctx, static_cast<int32_t>(i), nullptr);
            const bool holds = body->evaluate(ctx) != 0;
            result = all ? result && holds : result || holds;
        }
        return result ? 1 : 0;
    }
    std::ostream& print(std::ostream& os) const override {
        os << (all ? "forall(" : "exists(");
        variable->print(os);
        os << ") ";
        return body->print(os);
    }

private:
    ExpressionPtr body;
    Variable* variable;
    int32_t templateNumber;
    bool all;
    ExpressionPtr code;
};

} // namespace

ExpressionPtr Compiler::buildDynamicQuantifier(const expression_t& e, const ExpressionPtr& deadlock) {
    const bool all = e.getKind() == FORALL_DYNAMIC;
    const auto [body, bound] = compileDynamicBody(
        e, all ? "FORALL" : "EXISTS", [&](const expression_t& b) { return compilePredicate(b, deadlock); });
    return std::make_shared<DynamicQuantifierExpr>(body, bound.variable, bound.templ->dynamicIndex, all,
                                                   compileExpression(e));
}

void stampPosition(const ExpressionPtr& result, const position_t& position) {
    if (result && !sharedResult(result)) result->position = position;
}

ExpressionPtr Compiler::compileExpression(const expression_t& e, bool asDouble) {
    ExpressionPtr result = buildExpression(e, asDouble);
    stampPosition(result, e.getPosition());
    return result;
}

ExpressionPtr Compiler::getConstant(int32_t value) {
    auto it = constantCache.find(value);
    if (it != constantCache.end()) return it->second;
    const uint32_t start = program->label();
    program->emit(position_t(), Opcode::push, value);
    program->emit(position_t(), Opcode::halt);
    ExpressionPtr constant = ProgramExpression::create(*program, start, {}, {});
    constantCache.emplace(value, constant);
    return constant;
}

ExpressionPtr Compiler::compilePredicate(const expression_t& e, const ExpressionPtr& deadlock) {
    ExpressionPtr result = buildPredicate(e, deadlock);
    stampPosition(result, e.getPosition());
    return result;
}

ExpressionPtr Compiler::compileQueryPredicate(const expression_t& e, const ExpressionPtr& deadlock) {
    const bool outer = queryPredicate;
    queryPredicate = true;
    try {
        ExpressionPtr result = compilePredicate(e, deadlock);
        queryPredicate = outer;
        return result;
    } catch (...) {
        queryPredicate = outer;
        throw;
    }
}

namespace {

bool number(const expression_t& e) {
    return e.getType().is(INT) || e.getType().is(DOUBLE);
}

// Counts by sign the clocks of a sum of clocks and numbers that read no clock (x - 2.5, -x, x - y + 1),
// where a clock may also be multiplied or divided by such a number (2 * x, x / 2, which set `scaled`);
// false for anything else that reads a clock (a product of clocks, a call).
bool linearClocks(const expression_t& e, bool positive, int& plus, int& minus, bool& scaled) {
    if (!e.usesClock()) return number(e);
    switch (e.getKind()) {
    case PLUS:
        return linearClocks(e[0], positive, plus, minus, scaled) &&
               linearClocks(e[1], positive, plus, minus, scaled);
    case MINUS:
        return linearClocks(e[0], positive, plus, minus, scaled) &&
               linearClocks(e[1], !positive, plus, minus, scaled);
    case UNARY_MINUS:
        return linearClocks(e[0], !positive, plus, minus, scaled);
    case MULT: {
        const int factor = e[0].usesClock() ? 1 : 0;
        if (e[factor].usesClock() || !number(e[factor])) return false;
        scaled = true;
        return linearClocks(e[1 - factor], positive, plus, minus, scaled);
    }
    case DIV:
        if (e[1].usesClock() || !number(e[1])) return false;
        scaled = true;
        return linearClocks(e[0], positive, plus, minus, scaled);
    case SUM:
        // Its body once for every value of the bound name: a sum of clocks, not one bound.
        scaled = true;
        return linearClocks(e[1], positive, plus, minus, scaled);
    default:
        if (!e.getType().is(CLOCK)) return false;
        ++(positive ? plus : minus);
        return true;
    }
}

// The clocks of a comparison whose sides, moved to one, are linear in clocks; none when they are not.
struct ClockCount {
    int plus = 0;
    int minus = 0;
    bool scaled = false;
    bool linear = false;
};
ClockCount countClocks(const expression_t& e) {
    ClockCount c;
    c.linear = linearClocks(e[0], true, c.plus, c.minus, c.scaled) &&
               linearClocks(e[1], false, c.plus, c.minus, c.scaled) && c.plus + c.minus > 0;
    return c;
}

// Whether a number keeps its value while time passes, given its code. The code's reads are the analyser's
// reads of the number with their possible cells, and a hybrid clock is a clock among the others; a clock
// that the number names where the analyser follows no read (in a dynamic quantifier's body) is seen in its
// syntax.
bool readsNoClock(const expression_t& number, const ProgramExpression& code,
                  const IntervalSet<int32_t>& clocks) {
    return !number.usesClock() && !intervalsIntersect(code.reads, clocks);
}

type_t doubleType() {
    return type_t::createPrimitive(DOUBLE);
}

// The number as a double, so that arithmetic on it is never integer arithmetic.
expression_t asDouble(const expression_t& e) {
    if (e.getType().is(DOUBLE)) return e;
    return expression_t::createBinary(MULT, expression_t::createDouble(1.0, e.getPosition()), e, e.getPosition(),
                                      doubleType());
}

} // namespace

bool Compiler::linearComparison(const expression_t& e) {
    // Both sides moved to one: at most one clock added and one subtracted, so that it is a bound on a
    // clock or on a difference of two.
    const ClockCount c = countClocks(e);
    return c.linear && !c.scaled && c.plus <= 1 && c.minus <= 1;
}

bool Compiler::clockSumComparison(const expression_t& e) {
    const ClockCount c = countClocks(e);
    return c.linear && (c.scaled || c.plus > 1 || c.minus > 1);
}

bool Compiler::clockSumTest(const expression_t& e) {
    const kind_t kind = e.getKind();
    if (kind == NOT) {
        const kind_t negated = e[0].getKind();
        return (negated == LT || negated == LE || negated == GE || negated == GT) && clockSumComparison(e[0]);
    }
    return (kind == LT || kind == LE || kind == GE || kind == GT || kind == EQ) && clockSumComparison(e);
}

bool Compiler::convexClockTest(const expression_t& e) {
    switch (e.getKind()) {
    case LT:
    case LE:
    case GE:
    case GT:
    case EQ:
        return linearComparison(e);
    case NOT: {
        const kind_t negated = e[0].getKind();
        return (negated == LT || negated == LE || negated == GE || negated == GT) && linearComparison(e[0]);
    }
    case AND: {
        const bool left = convexClockTest(e[0]);
        const bool right = convexClockTest(e[1]);
        return (left || right) && (left || !e[0].usesClock()) && (right || !e[1].usesClock());
    }
    case OR:
        // A disjunction is a convex guard only after a test that reads no clock.
        return !e[0].usesClock() && convexClockTest(e[1]);
    default:
        return false;
    }
}

ExpressionPtr Compiler::compileModelPredicate(const expression_t& e) {
    const bool outer = modelPredicate;
    modelPredicate = true;
    const ScopeGuard restore([&] { modelPredicate = outer; });
    return compilePredicate(e, nullptr);
}

ExpressionPtr Compiler::compileModelCode(const expression_t& e) {
    const bool outer = modelPredicate;
    modelPredicate = true;
    const ScopeGuard restore([&] { modelPredicate = outer; });
    return compileExpression(e);
}

bool Compiler::comparesClocks(const expression_t& expression) {
    // A loop over a stack of its own: a query may chain a hundred thousand terms with || or &&.
    std::vector<expression_t> pending{expression};
    while (!pending.empty()) {
        const expression_t e = std::move(pending.back());
        pending.pop_back();
        switch (e.getKind()) {
        case AND:
        case OR:
            pending.push_back(e[1]);
            pending.push_back(e[0]);
            break;
        case NOT:
            pending.push_back(e[0]);
            break;
        case FORALL:
        case EXISTS:
            pending.push_back(e[1]);
            break;
        case FORALL_DYNAMIC:
        case EXISTS_DYNAMIC:
            pending.push_back(e[2]);
            break;
        case LT:
        case LE:
        case EQ:
        case NEQ:
        case GE:
        case GT:
            if (linearComparison(e) || clockSumComparison(e)) return true;
            break;
        default:
            break;
        }
    }
    return false;
}

namespace {

// The operands of a chain of one operator (a || b || c, parsed as ((a || b) || c)), in their order,
// gathered without recursion.
std::vector<expression_t> chainOperands(const expression_t& e) {
    const kind_t kind = e.getKind();
    std::vector<expression_t> operands;
    std::vector<expression_t> pending{e};
    while (!pending.empty()) {
        expression_t next = std::move(pending.back());
        pending.pop_back();
        if (next.getKind() == kind) {
            pending.push_back(next[1]);
            pending.push_back(next[0]);
        } else {
            operands.push_back(std::move(next));
        }
    }
    return operands;
}

} // namespace

ExpressionPtr Compiler::buildPredicate(const expression_t& e, const ExpressionPtr& deadlock) {
    if (e.getType().isIntegral() && !(queryPredicate && comparesClocks(e)) &&
        !(modelPredicate && (convexClockTest(e) || clockSumTest(e))))
        return compileExpression(e);
    const kind_t kind = e.getKind();
    switch (kind) {
    case AND:
    case OR: {
        // The last operand first, as the code of the operands has always been laid out.
        const std::vector<expression_t> operands = chainOperands(e);
        std::vector<ExpressionPtr> terms(operands.size());
        for (size_t k = operands.size(); k-- > 0;) terms[k] = compilePredicate(operands[k], deadlock);
        return joinBalanced(std::move(terms), kind == AND);
    }
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT: {
        ExpressionPtr result = buildClockConstraint(e);
        stampPosition(result, e.getPosition());
        return result;
    }
    case NOT:
        return compilePredicate(e[0], deadlock)->negate();
    case FORALL:
    case EXISTS:
    case SUM: {
        const symbol_t bound = e[0].getSymbol();
        const auto [lo, hi, cut] = expansionRange(e);
        if (lo > hi) return getConstant(kind == FORALL ? 1 : 0);
        std::shared_ptr<SumExpr> sum = kind == SUM ? std::make_shared<SumExpr>() : nullptr;
        std::vector<ExpressionPtr> terms;
        for (int64_t v = lo; v <= hi && (v == lo || expansionStep()); ++v) {
            ExpressionPtr term =
                compilePredicate(substituteSymbol(e[1], bound, static_cast<int32_t>(v)), deadlock);
            if (sum) {
                sum->addTerm(term);
            } else {
                terms.push_back(std::move(term));
            }
        }
        return sum ? ExpressionPtr(sum) : joinBalanced(std::move(terms), kind == FORALL);
    }
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        if (queryPredicate) {
            // A body whose clock bounds have no range here (an instance's parameter as a bound) stays the
            // quantifier's code, tested where steps land.
            try {
                return buildDynamicQuantifier(e, deadlock);
            } catch (const UndefinedRangeException&) {
            }
        }
        return compileExpression(e);
    case DEADLOCK:
        if (!deadlock) throw CompileError("$Cannot_build_expression", e.getPosition());
        return deadlock;
    default:
        throw Bug((boost::format("Operation %1% not supported.") % static_cast<int>(kind)).str());
    }
}

ExpressionPtr Compiler::buildClockConstraint(const expression_t& e) {
    const kind_t kind = e.getKind();
    const position_t& position = e.getPosition();
    const type_t type = e.getType();
    if (kind == EQ && type.is(INVARIANT_WITH_RATE)) {
        if (!type.is(COST)) {
            const bool rateOnLeft = e[0].getType().is(RATE) || e[0].getKind() == RATE;
            const expression_t clock = rateOnLeft ? e[0][0] : e[1][0];
            const expression_t rate = rateOnLeft ? e[1] : e[0];
            ExpressionPtr clockExpression = compileExpression(clock);
            ExpressionPtr rateExpression = compileExpression(rate, true);
            if (!currentLocation) throw Bug("A rate equation outside the invariant of a location");
            currentLocation->addRate(clockExpression, rateExpression);
            if (rate.usesFloatingPoint() || rate.usesClock() || rate.usesHybrid())
                system->complexRates = true;
        }
        return getConstant(1);
    }
    if (kind == EQ || kind == NEQ) {
        const expression_t& a = e[0];
        const expression_t& b = e[1];
        const bool eq = kind == EQ;
        const expression_t first = expression_t::createBinary(eq ? LE : LT, a, b, position, type);
        const expression_t second = expression_t::createBinary(eq ? GE : GT, a, b, position, type);
        return compilePredicate(expression_t::createBinary(eq ? AND : OR, first, second, position, type),
                                nullptr);
    }
    if (kind != LT && kind != LE && kind != GE && kind != GT)
        throw Bug("Cannot normalise constraint of this kind");
    if ((queryPredicate || modelPredicate) && clockSumComparison(e)) return buildClockSum(e);

    ClockDecomposition d;
    decomposeComparison(d, e);
    if (kind == GE || kind == GT) {
        std::swap(d.first, d.second);
        if (!d.bound.empty())
            d.bound =
                expression_t::createUnary(UNARY_MINUS, d.bound, d.bound.getPosition(), d.bound.getType());
    }
    const bool strict = kind == LT || kind == GT;
    IntervalSet<int32_t> reads;
    auto clockSlot = [&](const expression_t& clock, IntervalSet<int32_t>& indices) -> ExpressionPtr {
        if (clock.empty()) return getConstant(0);
        indices = analyser->getPossibleCells(clock);
        analyser->collectReads(clock, reads);
        unionIntervals(reads, indices);
        return compileExpression(clock);
    };
    IntervalSet<int32_t> firstClocks;
    IntervalSet<int32_t> secondClocks;
    ExpressionPtr first = clockSlot(d.first, firstClocks);
    ExpressionPtr second = clockSlot(d.second, secondClocks);
    ExpressionPtr bound;
    ValueRange range{0, 0};
    if (d.bound.empty()) {
        bound = getConstant(0);
    } else if (d.bound.getType().is(DOUBLE)) {
        bound = compileExpression(d.bound, true);
        // A bound that reads no clock keeps its value while time passes, whatever its code looks like: the
        // constraint is a plain bound on the clocks in every written form (K > y turns its K into -(-K)).
        auto* code = dynamic_cast<ProgramExpression*>(bound.get());
        if (code != nullptr && !bound->isSolvable() && readsNoClock(d.bound, *code, system->clockNumbers)) {
            auto solvable = std::make_shared<SolvableProgramExpression>(code->program, code->start,
                                                                        code->reads, code->writes);
            solvable->readsDynamicClocks = code->readsDynamicClocks;
            solvable->position = code->position;
            bound = solvable;
        }
        return std::make_shared<DoubleClockExpr>(first, second, bound, strict, false);
    } else {
        bound = compileExpression(d.bound);
        range = analyser->getRange(d.bound);
        analyser->collectReads(d.bound, reads);
        if (range.lower < -clockBoundLimit || range.upper > clockBoundLimit)
            throw CompileError("$Out_of_range_clock_constraint", position);
    }
    return std::make_shared<ClockExpr>(
        ClockTerm(first, second, bound, strict, system->clockIntervals(firstClocks),
                  system->clockIntervals(secondClocks), {range.lower, range.upper}, reads));
}

ExpressionPtr Compiler::buildClockSum(const expression_t& e) {
    // Both sides moved to the left of an upper bound: L <= R is L - R <= 0, L >= R is R - L <= 0.
    const kind_t kind = e.getKind();
    const bool lower = kind == GE || kind == GT;
    ClockSumDecomposition d;
    decomposeClockSum(d, e[0], expression_t(), lower);
    decomposeClockSum(d, e[1], expression_t(), !lower);
    std::vector<ClockSumExpr::Term> terms;
    for (const auto& [clock, factor, negative] : d.terms)
        terms.push_back({compileExpression(clock), factor.empty() ? nullptr : compileExpression(factor, true),
                         negative});
    ExpressionPtr bound = d.bound.empty() ? nullptr : compileExpression(d.bound, true);
    auto sum = std::make_shared<ClockSumExpr>(std::move(terms), std::move(bound), kind == LT || kind == GT,
                                              compileExpression(e));
    // Factors and a bound that time does not move (they read no clock by construction) leave a line in the
    // delay, which a delay window solves.
    sum->solvable = !e.usesHybrid();
    return sum;
}

void Compiler::decomposeClockSum(ClockSumDecomposition& record, const expression_t& t, const expression_t& factor,
                                 bool negative) {
    const position_t& position = t.getPosition();
    // The factor times n, as a double; n alone where there is no factor yet.
    auto times = [&](const expression_t& n) {
        return factor.empty() ? n : expression_t::createBinary(MULT, asDouble(factor), n, position, doubleType());
    };
    if (!t.usesClock()) {
        // A number on the left is taken off the bound.
        const expression_t term = times(t);
        if (record.bound.empty()) {
            record.bound = negative ? term : expression_t::createUnary(UNARY_MINUS, asDouble(term), position,
                                                                       doubleType());
        } else {
            record.bound = expression_t::createBinary(negative ? PLUS : MINUS, asDouble(record.bound), term,
                                                      position, doubleType());
        }
        return;
    }
    switch (t.getKind()) {
    case PLUS:
        decomposeClockSum(record, t[0], factor, negative);
        decomposeClockSum(record, t[1], factor, negative);
        return;
    case MINUS:
        decomposeClockSum(record, t[0], factor, negative);
        decomposeClockSum(record, t[1], factor, !negative);
        return;
    case UNARY_MINUS:
        decomposeClockSum(record, t[0], factor, !negative);
        return;
    case MULT: {
        const int scale = t[0].usesClock() ? 1 : 0;
        decomposeClockSum(record, t[1 - scale], times(t[scale]), negative);
        return;
    }
    case SUM: {
        // A static sum written out: its body once for every value of its bound name.
        const symbol_t name = t[0].getSymbol();
        const auto [lo, hi, cut] = expansionRange(t);
        for (int64_t v = lo; v <= hi && (v == lo || expansionStep()); ++v)
            decomposeClockSum(record, substituteSymbol(t[1], name, static_cast<int32_t>(v)), factor, negative);
        return;
    }
    case DIV: {
        const expression_t one = expression_t::createDouble(1.0, position);
        const expression_t divided =
            expression_t::createBinary(DIV, factor.empty() ? one : asDouble(factor), t[1], position, doubleType());
        decomposeClockSum(record, t[0], divided, negative);
        return;
    }
    default:
        record.terms.push_back({t, factor, negative});
        return;
    }
}

void Compiler::decomposeComparison(ClockDecomposition& record, const expression_t& e) {
    // A query's comparisons and those of a model that are linear in clocks are taken apart to their
    // clocks; elsewhere a side that computes a number is the bound, whatever it reads.
    const bool outer = clockSums;
    clockSums = queryPredicate || (modelPredicate && linearComparison(e));
    const ScopeGuard restore([&] { clockSums = outer; });
    decomposeClockDifference(record, e[0], true);
    decomposeClockDifference(record, e[1], false);
}

void Compiler::decomposeClockDifference(ClockDecomposition& record, const expression_t& t, bool left) {
    const type_t type = t.getType();
    const bool integer = type.is(INT);
    // A number that reads a clock (x - 2.5, -x in a query's comparison) is taken apart below.
    const bool sumOfClocks = clockSums && t.usesClock() &&
                             (t.getKind() == PLUS || t.getKind() == MINUS || t.getKind() == UNARY_MINUS);
    if ((integer || type.is(DOUBLE)) && !sumOfClocks) {
        // The sum is a double as soon as one of its terms is (x - 2.5 == 0 meets the 2.5 before the 0).
        const bool integral = integer && (record.bound.empty() || record.bound.getType().is(INT));
        const type_t boundType = type_t::createPrimitive(integral ? INT : DOUBLE);
        const position_t none;
        if (left) {
            record.bound = record.bound.empty()
                               ? expression_t::createUnary(UNARY_MINUS, t, none, boundType)
                               : expression_t::createBinary(MINUS, record.bound, t, none, boundType);
        } else {
            record.bound =
                record.bound.empty() ? t : expression_t::createBinary(PLUS, record.bound, t, none, boundType);
        }
        return;
    }
    if (type.is(STRING)) return;
    switch (t.getKind()) {
    case PLUS:
        decomposeClockDifference(record, t[0], left);
        decomposeClockDifference(record, t[1], left);
        return;
    case MINUS:
        decomposeClockDifference(record, t[0], left);
        decomposeClockDifference(record, t[1], !left);
        return;
    case UNARY_MINUS:
        if (clockSums) {
            decomposeClockDifference(record, t[0], !left);
            return;
        }
        (left ? record.first : record.second) = t;
        return;
    default:
        (left ? record.first : record.second) = t;
        return;
    }
}
