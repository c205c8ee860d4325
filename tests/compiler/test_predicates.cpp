// Runtime expressions, state predicates with clock constraints in normal form, quantifiers, MITL formulas
// and sup/inf bounds.

#include <cmath>
#include <functional>

#include "common/exceptions.h"
#include "compiler/dump.h"
#include "runtime/clock_constraints.h"
#include "runtime/mitl.h"
#include "runtime/model.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"
#include "vm/program_expression.h"
#include "zones/dbm.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Clock values by clock index; answers clock constraints the way a concrete state would.
class ClockValuation : public EvaluationContext {
public:
    // The base gets a null state, so every value used in a comparison has to come from the vector
    // through the overrides below.
    explicit ClockValuation(std::vector<double> values)
        : EvaluationContext(nullptr), values(std::move(values)) {}

    // A constraint bounds the difference of two clocks: value i minus value j against the bound.
    // With x at 3, the form 0 - x <= -2 of x >= 2 gives -3 <= -2 and holds. This works only if the
    // entry for clock 0 is 0. An index beyond the vector throws through at().
    bool holds(uint32_t i, uint32_t j, double bound, bool strict) const {
        const double d = values.at(i) - values.at(j);
        return strict ? d < bound : d <= bound;
    }
    // The constraints form a conjunction, so the first one that fails decides, and an empty list
    // holds. Nothing is narrowed here: the clocks have fixed values, and tightening reduces to a
    // test. The raw bound carries both the value and the strictness, which are unpacked
    // separately.
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override {
        for (size_t k = 0; k < count; ++k) {
            const dbm::diffconstraint_t& c = constraints[k];
            if (!holds(c.i, c.j, dbm::boundValue(c.bound), dbm::isStrict(c.bound))) return false;
        }
        return true;
    }
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict, const position_t*) override {
        return holds(i, j, bound, strict);
    }
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override {
        return holds(i, j, dbm::boundValue(bound), dbm::isStrict(bound));
    }
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override {
        return holds(i, j, bound, strict);
    }
    // A sum judged from its terms, so that their factors and the bound are what the comparison says.
    bool satisfiesSum(ClockSumExpr& sum) override {
        std::vector<ScaledClock> terms;
        // The call fills the list of terms and returns the bound they are compared with. For x + y
        // <= 2.5 at x = 1 and y = 0.5, the terms add up to 1.5, and the test is 1.5 <= 2.5.
        const double bound = sum.evaluateTerms(*this, terms);
        double total = 0;
        for (const ScaledClock& t : terms) total += t.factor * values.at(t.clock);
        return sum.strict ? total < bound : total <= bound;
    }
    double getClockDouble(ContinuousIndex i, const position_t*) override { return values.at(i); }

    std::vector<double> values;
};

// Clocks #t(0), #time, x, y, xs[0..2] have clock indices 0 to 6; the other globals are
// compiler-internal variables.
struct PredicateFixture : CompilerFixture {
    PredicateFixture() : CompilerFixture(readFixture("predicates.xml")) {
        System& system = *compiler->system;
        // The order of these calls fixes the clock indices, and the tests write their valuations
        // as {0, 0, x, y, 0, 0, 0} to match. Inserting a clock before y would shift those values
        // to the wrong clocks.
        system.addClockVariable("#t(0)", 0.0, false, false);
        system.addClockVariable("#time", 0.0, false, false);
        for (const char* name : {"x", "y"}) {
            global(name)->setOffset(system.addClockVariable(name, 0.0, false, false)->number);
            global(name)->size = 1;
        }
        Symbol* xs = global("xs");
        // Only the first element's variable number is kept in the symbol. The other two must be
        // added directly after it, because the set of an unknown element is taken as offset to
        // offset + 2.
        xs->setOffset(system.addClockVariable("xs[0]", 0.0, false, false)->number);
        system.addClockVariable("xs[1]", 0.0, false, false);
        system.addClockVariable("xs[2]", 0.0, false, false);
        xs->arrayLower = 0;
        xs->arrayUpper = 2;
        xs->size = 3;
        xs->getFirstChild()->size = 1;
        // N is a constant of value 2, which the formula test relies on when it expects 2 * N to be
        // 4.
        global("N")->setOffset(system.addConstantVariable(2, false)->number);
        global("N")->size = 1;
        // The remaining globals get their storage last, after the clocks and N have been placed by
        // hand.
        allocateGlobals();
    }

    ExpressionPtr predicate(const std::string& text) {
        return compiler->compilePredicate(parse(text), nullptr);
    }
    // Gives the clock's index, obtained by evaluating its variable. The symbol's offset is
    // something else, the variable's number: terms and valuations use the index, while the
    // interval sets of clocks use the offset.
    int32_t clockIndex(const std::string& name) {
        return compiler->getVariable(global(name)->getOffset())->evaluate(context);
    }

    EvaluationContext context{nullptr};
};

// Gives null for another kind of expression, which the tests use as a check of the shape. The
// pointer is borrowed, so the expression passed in must stay alive while it is used.
ClockExpr* clockExpr(const ExpressionPtr& e) {
    return dynamic_cast<ClockExpr*>(e.get());
}

TEST(Predicates, ShapesOfCompiledPredicates) {
    PredicateFixture f;
    // The terms below contain v, so it needs a known value: with v at 0, the bound of v + x < 4
    // comes to 4 - 0 = 4.
    f.set("v", 0);
    EvaluationContext& ctx = f.context;
    const int32_t x = f.clockIndex("x");
    const int32_t y = f.clockIndex("y");

    // An integral predicate is one compiled leaf, whatever its structure.
    ExpressionPtr leaf = f.predicate("b && cc");
    EXPECT_EQ(dynamic_cast<AndExpr*>(leaf.get()), nullptr);
    EXPECT_NE(dynamic_cast<ProgramExpression*>(leaf.get()), nullptr);

    // Both comparisons can be written as bounds on differences, so the conjunction becomes one
    // flat list of terms and not a tree of two expressions.
    ExpressionPtr two = f.predicate("x < 3 && y <= 4");
    ASSERT_NE(clockExpr(two), nullptr);
    EXPECT_EQ(clockExpr(two)->terms.size(), 2u);

    // An equality needs two bounds, x - 0 <= 5 and 0 - x <= -5, hence two terms in one
    // conjunction.
    ExpressionPtr eq = f.predicate("x == 5");
    ASSERT_NE(clockExpr(eq), nullptr);
    EXPECT_EQ(clockExpr(eq)->terms.size(), 2u);

    // An inequality splits into x < 5 or x > 5. A list of terms can only express a conjunction, so
    // the result must be a disjunction.
    ExpressionPtr neq = f.predicate("x != 5");
    EXPECT_NE(dynamic_cast<OrExpr*>(neq.get()), nullptr);

    struct Term {
        // Each row gives the expected normal form: first - second is below the bound, or at most
        // equal to it when strict is false. Index 0 is the reference clock, whose value is 0.
        const char* text;
        int32_t first, second, bound;
        bool strict;
    };
    // A lower bound is turned round by swapping the clocks and negating the number: x >= 2 becomes
    // 0 - x <= -2, and 5 < x becomes 0 - x < -5. Numbers on the clock side move across, so x - 2
    // <= y is x - y <= 2. Strictness survives each of these steps.
    const Term terms[] = {
        {"x >= 2", 0, x, -2, false},    {"x > 2", 0, x, -2, true},      {"5 < x", 0, x, -5, true},
        {"x - y <= 5", x, y, 5, false}, {"x <= y + 3", x, y, 3, false}, {"x < 7", x, 0, 7, true},
        {"3 >= x - y", x, y, 3, false}, {"x - 2 <= y", x, y, 2, false}, {"v + x < 4", x, 0, 4, true},
    };
    for (const Term& t : terms) {
        ExpressionPtr e = f.predicate(t.text);
        ASSERT_NE(clockExpr(e), nullptr) << t.text;
        ASSERT_EQ(clockExpr(e)->terms.size(), 1u) << t.text;
        const ClockTerm& term = clockExpr(e)->terms[0];
        EXPECT_EQ(term.first->evaluate(ctx), t.first) << t.text;
        EXPECT_EQ(term.second->evaluate(ctx), t.second) << t.text;
        EXPECT_EQ(term.bound->evaluate(ctx), t.bound) << t.text;
        EXPECT_EQ(term.strict, t.strict) << t.text;
    }

    ExpressionPtr d = f.predicate("x < 2.5");
    // The bound 2.5 is no integer and cannot be held by a plain clock term, so a separate class
    // carries it. Its value is read from the context after evaluation, as with other double
    // results.
    auto* dc = dynamic_cast<DoubleClockExpr*>(d.get());
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(dc->strict);
    EXPECT_FALSE(dc->negated);
    dc->bound->evaluate(ctx);
    EXPECT_EQ(ctx.result, 2.5);

    // A universal quantifier over a fixed range is expanded into a conjunction, one term for each
    // of the three values of i.
    ExpressionPtr all = f.predicate("forall (i : int[0,2]) xs[i] < 5");
    ASSERT_NE(clockExpr(all), nullptr);
    EXPECT_EQ(clockExpr(all)->terms.size(), 3u);
    // Over an empty range, forall is true and exists is false. Comparing pointers is enough here
    // because getConstant returns the same object for the same value.
    EXPECT_EQ(f.predicate("forall (i : int[2,1]) xs[i] < 5"), f.compiler->getConstant(1));
    EXPECT_EQ(f.predicate("exists (i : int[2,1]) xs[i] < 5"), f.compiler->getConstant(0));
    ExpressionPtr some = f.predicate("exists (i : int[0,1]) xs[i] < 5");
    EXPECT_NE(dynamic_cast<OrExpr*>(some.get()), nullptr);

    // The term's clock sets name the possible clocks of a subscripted clock.
    ExpressionPtr indexed = f.predicate("xs[v] <= 1");
    ASSERT_NE(clockExpr(indexed), nullptr);
    // The offset is used and not the clock index, because these sets are made of variable numbers.
    // Although v is 0 at this moment, the set covers the whole array, since the subscript may take
    // another value later.
    const int32_t xs0 = f.global("xs")->getOffset();
    EXPECT_EQ(clockExpr(indexed)->terms[0].firstClocks, (IntervalSet<int32_t>{{xs0, xs0 + 2}}));
}

TEST(Predicates, CompiledPredicatesMeanWhatTheModelSays) {
    PredicateFixture f;
    const std::vector<const char*> predicates = {
        "x < 3",   "x <= 3",   "x > 3",          "x >= 3",         "x == 3",     "x != 3",
        "3 < x",   "3 >= x",   "x - y < 1",      "x - y >= 1",     "x <= y + 1", "y - 1 > x",
        "x < 2.5", "x >= 2.5", "x < 3 && y > 1", "x < 3 || y > 1", "!(x < 3)",   "x == y",
    };
    struct Valuation {
        double x, y;
    };
    // The points lie on and around the limits in the predicates: x is exactly 3 or 2.5 in some, x
    // equals y in {3, 3}, and x - y is exactly 1 in {3, 2}. These are the places where a strict
    // and a non-strict comparison differ.
    const Valuation valuations[] = {{0, 0}, {2.5, 1}, {3, 2}, {3, 3}, {4, 1}, {1, 3}, {2.9, 1.9}, {3.5, 0}};
    // The predicate's text selects the same comparison written in C++. The last return stands for
    // x == y, so a predicate added to the list without its own line here would be judged as x ==
    // y.
    auto meaning = [](const std::string& p, double x, double y) {
        if (p == "x < 3") return x < 3;
        if (p == "x <= 3") return x <= 3;
        if (p == "x > 3") return x > 3;
        if (p == "x >= 3") return x >= 3;
        if (p == "x == 3") return x == 3;
        if (p == "x != 3") return x != 3;
        if (p == "3 < x") return 3 < x;
        if (p == "3 >= x") return 3 >= x;
        if (p == "x - y < 1") return x - y < 1;
        if (p == "x - y >= 1") return x - y >= 1;
        if (p == "x <= y + 1") return x <= y + 1;
        if (p == "y - 1 > x") return y - 1 > x;
        if (p == "x < 2.5") return x < 2.5;
        if (p == "x >= 2.5") return x >= 2.5;
        if (p == "x < 3 && y > 1") return x < 3 && y > 1;
        if (p == "x < 3 || y > 1") return x < 3 || y > 1;
        if (p == "!(x < 3)") return !(x < 3);
        return x == y;
    };
    for (const char* p : predicates) {
        // Each predicate is compiled once and evaluated at all points, so the compiled form must
        // not depend on the values of the clocks.
        ExpressionPtr compiled = f.predicate(p);
        for (const Valuation& v : valuations) {
            ClockValuation ctx({0, 0, v.x, v.y, 0, 0, 0});
            EXPECT_EQ(compiled->evaluate(ctx) != 0, meaning(p, v.x, v.y))
                << p << " at x=" << v.x << " y=" << v.y;
        }
    }
}

// In a query, a comparison of clocks that types as a plain boolean is made of clock constraints like any
// other, so that a zone is cut by it and a run finds the instant it changes, and a comparison of a sum or a
// multiple of clocks is one a run follows, as it is in a guard or an invariant (a model predicate), where the
// simulator solves it for the delay; elsewhere such comparisons stay code, and so does everywhere a
// comparison that is not linear in the clocks.
TEST(Predicates, ClockComparisonsOfQueriesAreConstraints) {
    PredicateFixture f;
    struct Case {
        const char* text;
        // Whether this function is set also serves as the expected answer to whether the query
        // form uses constraints, so a case with no meaning is checked for its kind only and not
        // for its values.
        std::function<bool(double, double)> meaning; // empty: stays code in a query too
    };
    const Case cases[] = {
        {"x != y", [](double x, double y) { return x != y; }},
        {"x != 2.5", [](double x, double) { return x != 2.5; }},
        {"x - y >= 1.5", [](double x, double y) { return x - y >= 1.5; }},
        {"x - y != 0.5", [](double x, double y) { return x - y != 0.5; }},
        {"!(x != y)", [](double x, double y) { return x == y; }},
        // Sums and multiples of clocks, which a run follows as time moves them.
        {"x * 2 != 3", [](double x, double) { return x * 2 != 3; }},
        {"x + y <= 2.5", [](double x, double y) { return x + y <= 2.5; }},
        {"2 * x - y / 2 > 1", [](double x, double y) { return 2 * x - y / 2 > 1; }},
        {"x * y > 1", {}},
        {"b && cc", {}},
    };
    // A product of two clocks is not linear in them, so it is neither recognised as a sum nor
    // given a form that can be solved for a delay.
    EXPECT_FALSE(Compiler::clockSumTest(f.parse("x * y > 1")));
    EXPECT_FALSE(f.compiler->compileModelPredicate(f.parse("x * y > 1"))->isSolvable());
    f.set("v", 0);
    // Several points hit a limit exactly: x - y is 1.5 at {2.5, 1} and {3, 1.5}, and 0.5 at {1,
    // 0.5}, while x + y is 2.5 at {2, 0.5}.
    const double valuations[][2] = {{0, 0}, {2.5, 1}, {2.5, 2.5}, {3, 1.5}, {1, 0.5}, {2, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text is first compiled as an ordinary predicate and must stay one piece of
        // code. The query form below is thus shown to depend on the method called and not on the
        // text alone.
        EXPECT_NE(dynamic_cast<ProgramExpression*>(f.predicate(c.text).get()), nullptr);
        ExpressionPtr query = f.compiler->compileQueryPredicate(f.parse(c.text), nullptr);
        EXPECT_EQ(dynamic_cast<ProgramExpression*>(query.get()) != nullptr, !c.meaning);
        if (!c.meaning) continue;
        for (const auto& [x, y] : valuations) {
            ClockValuation ctx({0, 0, x, y, 0, 0, 0});
            EXPECT_EQ(query->evaluate(ctx) != 0, c.meaning(x, y)) << "at x=" << x << " y=" << y;
        }
        const expression_t parsed = f.parse(c.text);
        // The model form is checked only for comparisons recognised as clock sums. The other cases
        // have passed the query checks by now and end here.
        if (!Compiler::clockSumTest(parsed)) continue;
        ExpressionPtr model = f.compiler->compileModelPredicate(parsed);
        EXPECT_EQ(dynamic_cast<ProgramExpression*>(model.get()), nullptr);
        EXPECT_TRUE(model->isSolvable());
        for (const auto& [x, y] : valuations) {
            ClockValuation ctx({0, 0, x, y, 0, 0, 0});
            EXPECT_EQ(model->evaluate(ctx) != 0, c.meaning(x, y)) << "guard at x=" << x << " y=" << y;
        }
    }
}

TEST(Predicates, BoundsMustFitTheZoneEncoding) {
    PredicateFixture f;
    // 1073741822 is accepted as an upper bound, and its negative as a lower one. The next integer,
    // 1073741823, is refused further down, so the limit is pinned from both sides.
    EXPECT_NO_THROW(f.predicate("x <= 1073741822"));
    EXPECT_NO_THROW(f.predicate("x >= -1073741822"));
    EXPECT_NO_THROW(f.predicate("x <= edge"));
    // Parsed before the try block, so that its position can be compared with the one in the error
    // and a failure to parse is not mistaken for the expected refusal.
    const expression_t tooLarge = f.parse("x <= 1073741823");
    try {
        f.compiler->compilePredicate(tooLarge, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Out_of_range_clock_constraint");
        EXPECT_EQ(e.position, tooLarge.getPosition());
    }
    // A variable bound is refused by its declared range, whatever its value.
    EXPECT_THROW(f.predicate("x < big"), CompileError);
    EXPECT_THROW(f.predicate("x - y >= big"), CompileError);
}

TEST(Predicates, RateEquationsInInvariantsRegisterOnTheLocation) {
    PredicateFixture f;
    // The equation comes from the first location of the last template in the fixture, so adding a
    // template after it would change what is tested.
    const expression_t rate = f.doc->templates.back().locations.front().invariant;
    ASSERT_FALSE(rate.empty());
    Location location;
    // The compiler adds rates to the location this raw pointer names. It must be set before the
    // predicate is compiled, and it is cleared at the end because the local location is destroyed
    // before the fixture.
    f.compiler->currentLocation = &location;
    // A rate equation says how fast a clock runs and restricts no clock value. As a predicate it
    // is therefore the constant 1, and its content moves into the location's list of rates.
    EXPECT_EQ(f.compiler->compilePredicate(rate, nullptr), f.compiler->getConstant(1));
    ASSERT_EQ(location.rates.size(), 1u);
    EXPECT_EQ(location.rates[0].clock->evaluate(f.context), f.clockIndex("x"));
    location.rates[0].rate->evaluate(f.context);
    EXPECT_EQ(f.context.result, 2.0);
    EXPECT_FALSE(f.compiler->system->complexRates);
    // A rate of 0.5 uses doubles.
    const expression_t half = expression_t::createBinary(EQ, rate[0], expression_t::createDouble(0.5),
                                                         rate.getPosition(), rate.getType());
    f.compiler->compilePredicate(half, nullptr);
    // The second equation is appended to the first and does not replace it, although both concern
    // the same clock.
    EXPECT_EQ(location.rates.size(), 2u);
    EXPECT_TRUE(f.compiler->system->complexRates);
    f.compiler->currentLocation = nullptr;
}

TEST(Predicates, OperatorsWithoutAStateMeaningAreRefused) {
    PredicateFixture f;
    // A conditional whose branches are clock constraints is built by hand from parsed parts. It is
    // refused with a Bug, while the deadlock below yields a CompileError that carries its
    // position.
    const expression_t conditional =
        expression_t::createTernary(INLINE_IF, f.parse("b"), f.parse("x < 1"), f.parse("y < 1"), position_t(),
                                    f.parse("x < 1").getType());
    try {
        f.compiler->compilePredicate(conditional, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Operation 145 not supported.");
    }
    const expression_t deadlock = expression_t::createDeadlock(position_t(4, 5));
    deadlock.getType();
    expression_t typed = deadlock;
    // The expression is given the type of a constraint by hand, so that compilePredicate meets
    // deadlock where it expects a clock constraint.
    typed.setType(type_t::createPrimitive(CONSTRAINT));
    try {
        f.compiler->compilePredicate(typed, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_EQ(e.position, position_t(4, 5));
    }
    ExpressionPtr given = f.compiler->getConstant(1);
    // The second argument supplies what deadlock is to mean. With null, the operator is an error,
    // and with an expression, that same object is returned in its place.
    EXPECT_EQ(f.compiler->compilePredicate(typed, given), given);
}

TEST(RuntimeExpressions, ConstantsAreCachedAndLeavesAreListed) {
    PredicateFixture f;
    const size_t before = f.compiler->program->size();
    ExpressionPtr seven = f.compiler->getConstant(7);
    // The first request for a constant emits code, so the program grows. The second must return
    // the same object and leave the size unchanged.
    const size_t after = f.compiler->program->size();
    EXPECT_GT(after, before);
    EXPECT_EQ(f.compiler->getConstant(7), seven);
    EXPECT_EQ(f.compiler->program->size(), after);
    EXPECT_EQ(seven->evaluate(f.context), 7);

    // The switch and the dump are shared beyond this fixture, so the dump is cleared before and
    // after use and the switch is turned off before the later checks compile anything.
    compilerSwitches().compileOnly = true;
    dumpState().expressions.clear();
    // The label is read just before each compilation, so it is the address at which the code of
    // the next leaf starts. The dump lines are expected to begin with it.
    const uint32_t start = f.compiler->program->label();
    ExpressionPtr literal = f.compiler->compileExpression(f.parse("42"));
    const uint32_t second = f.compiler->program->label();
    f.compiler->compileExpression(f.parse("v + 1"));
    compilerSwitches().compileOnly = false;
    const int32_t vIndex = f.global("v")->getOffset();
    // A line holds the start address, the numbers of the variables used, a field that is empty in
    // both cases, and the source text. The literal uses no variable, so its second field is empty,
    // while v + 1 lists the number of v.
    EXPECT_EQ(dumpState().expressions, std::to_string(start) + ":::42\n" + std::to_string(second) + ":" +
                                           std::to_string(vIndex) + "::v + 1\n");
    dumpState().expressions.clear();
    // An interned constant keeps its own position: other holders share it.
    EXPECT_EQ(literal->position, noPosition());
    // A plain variable is shared in the same way as a constant, so it gets no position from the
    // place that mentions it. Only the sum below is a new leaf with a position of its own.
    ExpressionPtr variable = f.compiler->compileExpression(f.parse("v"));
    EXPECT_EQ(variable->position, noPosition());
    // A fresh leaf gets the model's position.
    const expression_t sum = f.parse("v + 2");
    EXPECT_EQ(f.compiler->compileExpression(sum)->position, sum.getPosition());
}

TEST(RuntimeExpressions, StaticQuantifierCode) {
    PredicateFixture f;
    // The test counts single instructions, so the optimiser is turned off to keep it from merging
    // or removing them.
    f.compiler->program->optimiserEnabled = false;
    const uint32_t start = f.compiler->program->label();
    f.compiler->emitValue(f.parse("forall (i : int[2,4]) v > i"));
    const std::vector<int32_t> code(f.compiler->program->code.begin() + start,
                                    f.compiler->program->code.end());
    int jmpz = 0;
    int jmp = 0;
    std::vector<int32_t> constants;
    // The walk moves by whole instructions, so operands are never taken for opcodes. The word
    // after a push is the constant it loads.
    for (size_t a = 0; a < code.size();) {
        const auto op = static_cast<Opcode>(code[a]);
        if (op == Opcode::jmpz) ++jmpz;
        if (op == Opcode::jmp) ++jmp;
        if (op == Opcode::push) constants.push_back(code[a + 1]);
        a += 1 + Program::getOperandCount(op);
    }
    // The range is unrolled: the values 2, 3 and 4 each appear once as a constant. Two conditional
    // jumps suffice for three instances, because only the first two need to leave early and the
    // last one decides the result.
    EXPECT_EQ(jmpz, 2);
    EXPECT_EQ(jmp, 1);
    EXPECT_EQ(std::count(constants.begin(), constants.end(), 2), 1);
    EXPECT_EQ(std::count(constants.begin(), constants.end(), 3), 1);
    EXPECT_EQ(std::count(constants.begin(), constants.end(), 4), 1);
    // Double sums start from 0.0.
    f.set("v", 3);
    // The terms i * 0.5 add up to 0.5 + 1.0 + 1.5 = 3.0, so the expected 3.0 also requires dd to
    // be 0.
    ExpressionPtr sum = f.compiler->compileExpression(f.parse("sum (i : int[1,3]) dd + i * 0.5"), true);
    sum->evaluate(f.context);
    EXPECT_EQ(f.context.result, 3.0);
    // With v at 3, the comparison holds up to i = 2. Extending the range by one adds 3 > 3, which
    // fails and turns the result to 0.
    EXPECT_EQ(f.compiler->compileExpression(f.parse("forall (i : int[0,2]) v > i"))->evaluate(f.context), 1);
    EXPECT_EQ(f.compiler->compileExpression(f.parse("forall (i : int[0,3]) v > i"))->evaluate(f.context), 0);
}

TEST(Formulas, SupAndInfKnowTheClocksTheyMayDenote) {
    PredicateFixture f;
    // The cast to a reference throws when the object is of another class, so a wrong kind of
    // result fails the test. It is applied to results of compileInf as well, which must therefore
    // also be a ClockSupExpr.
    auto clocks = [&](const ExpressionPtr& e) { return dynamic_cast<ClockSupExpr&>(*e).clockIntervals; };
    const int32_t x = f.global("x")->getOffset();
    const int32_t xs = f.global("xs")->getOffset();
    EXPECT_EQ(clocks(f.compiler->compileSup(f.parse("x"))), (IntervalSet<int32_t>{{x, x}}));
    // A subscripted clock may denote any element, so the set spans the array. An expression that
    // is not itself a clock, such as v or x + 1, gives an empty set, even when a clock occurs in
    // it.
    EXPECT_EQ(clocks(f.compiler->compileSup(f.parse("xs[v]"))), (IntervalSet<int32_t>{{xs, xs + 2}}));
    EXPECT_TRUE(clocks(f.compiler->compileSup(f.parse("v"))).empty());
    EXPECT_TRUE(clocks(f.compiler->compileSup(f.parse("v + 1"))).empty());
    EXPECT_TRUE(clocks(f.compiler->compileInf(f.parse("x + 1"))).empty());
    ExpressionPtr inf = f.compiler->compileInf(f.parse("y"));
    EXPECT_NE(dynamic_cast<ClockInfExpr*>(inf.get()), nullptr);
    EXPECT_TRUE(inf->isClockConstraint());
}

TEST(Formulas, MitlFormulas) {
    PredicateFixture f;
    // Wraps a boolean expression as an atom of a formula and keeps its position.
    // compileMitlFormula takes only formula nodes, as the last check of this test shows with an
    // unwrapped b.
    auto atom = [&](const char* text) {
        const expression_t e = f.parse(text);
        return expression_t::createUnary(MITL_ATOM, e, e.getPosition(),
                                         type_t::createPrimitive(MITL_FORMULA));
    };
    const type_t formula = type_t::createPrimitive(MITL_FORMULA);
    // The operands are ordered as left formula, lower bound, upper bound, right formula. Swapping
    // the bounds would still build a node, so both are checked below.
    const expression_t until = expression_t::createNary(
        MITL_UNTIL, {atom("b"), f.parse("2"), f.parse("5"), atom("x < 3")}, position_t(1, 9), formula);
    ExpressionPtr compiled = f.compiler->compileMitlFormula(until);
    auto* node = dynamic_cast<MitlUntil*>(compiled.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->lower, 2.0);
    EXPECT_EQ(node->upper, 5.0);
    EXPECT_FALSE(node->marked);
    EXPECT_EQ(compiled->position, position_t(1, 9));
    // Bounds may be expressions over constants: with N equal to 2, the interval runs from 2 to 2 *
    // N = 4. They are stored in the node as numbers, so their values must be known at compile
    // time.
    const expression_t scaled = expression_t::createNary(
        MITL_RELEASE, {atom("b"), f.parse("N"), f.parse("2 * N"), atom("cc")}, position_t(), formula);
    ExpressionPtr compiledRelease = f.compiler->compileMitlFormula(scaled);
    auto* release = dynamic_cast<MitlRelease*>(compiledRelease.get());
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release->lower, 2.0);
    EXPECT_EQ(release->upper, 4.0);
    try {
        f.compiler->compileMitlFormula(f.parse("b"));
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Not an MITL formula");
    }
}

} // namespace
} // namespace kavrel::test
