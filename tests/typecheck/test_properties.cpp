// Typing and checks of queries built by hand in the layouts of the query builder, and the visits of
// chart labels, progress measures and gantt charts.

#include <functional>
#include <string>
#include <vector>

#include "tests/typecheck/model_fixture.h"

using namespace kavrel::test;

namespace {

// Google Test builds a new object for each TEST_F, so every test starts with its own document and
// the common declarations. Operands are given a tag, stored as the position tag * 10, and
// reports() turns an error's position back into the tag. A case can thus state which operand was
// blamed without depending on text offsets.
struct PropertyTest : ::testing::Test, ModelFixture {
    PropertyTest() { declareCommon(); }

    // An operand read from text whose reports are recognised by its tag.
    expression_t op(const std::string& text, uint32_t tag) {
        // Only the outermost node gets the tagged position. The nodes below it keep what parse()
        // gave them, so a report on an inner node would not carry this tag.
        expression_t e = parse(text);
        e.getPosition() = position_t(tag * 10, tag * 10 + 1);
        return e;
    }
    // Tag 0 is the default for operands that should draw no report; an unexpected one would show
    // up as "@0".
    expression_t nat(int32_t value, uint32_t tag = 0) {
        expression_t e = intConstant(value);
        e.getPosition() = position_t(tag * 10, tag * 10 + 1);
        return e;
    }
    expression_t real(double value, uint32_t tag = 0) {
        expression_t e = expression_t::createDouble(value, position_t(tag * 10, tag * 10 + 1));
        return e;
    }
    // An integer constant whose type is replaced by hand: only the STRING type matters to the
    // cases that use it, not the value 0.
    expression_t text(uint32_t tag = 0) {
        expression_t e = expression_t::createConstant(0, position_t(tag * 10, tag * 10 + 1));
        e.setType(primitive(STRING));
        return e;
    }
    // The query node itself carries tag 9.
    static expression_t query(kind_t kind, std::vector<expression_t> subs) {
        // Being static, this can be called from the table's lambdas, which capture nothing. The
        // helpers that need the fixture go through the parameter t instead.
        return expression_t::createNary(kind, std::move(subs), position_t(90, 91));
    }
    // Joins message and tag, so a message at position 40 reads "message@4". The integer division
    // also maps 41 to 49 onto the same tag.
    std::vector<std::string> reports() const {
        std::vector<std::string> result;
        for (const ZOLT::error_t& e : doc.errors)
            result.push_back(e.message + "@" + std::to_string(e.position.start / 10));
        return result;
    }
};

// The query is kept as a function, not as a finished expression, so it is built inside the loop
// from the fixture of the running test.
struct Case {
    const char* what;
    std::function<expression_t(PropertyTest&)> make;
    std::vector<std::string> reports;
};

// Each query is checked on its own, and its reports must match in number, order and tag. An empty
// list means that the query is accepted.
TEST_F(PropertyTest, QueryChecks) {
    using V = std::vector<std::string>;
    const std::vector<Case> cases{
        {"hypothesis test",
         [](PropertyTest& t) {
             // The operands are the number of runs, the bound kind, the bound, the predicate and
             // the probability. Here -1 stands for no explicit number of runs, which is why the
             // 100 in the next case is refused.
             return query(PROBA_MIN_DIAMOND, {t.nat(-1), t.nat(1), t.nat(10), t.op("b", 4), t.real(0.9)});
         },
         {}},
        {"hypothesis test with run count and a variable bound: every operand is examined",
         [](PropertyTest& t) {
             // Four of the five operands are wrong and each gets its own report, so the check does
             // not stop at the first. The probability 1 is refused for being an integer constant,
             // where 0.9 passed above.
             return query(PROBA_MIN_DIAMOND,
                          {t.nat(100, 1), t.nat(1), t.op("i", 3), t.op("d", 4), t.nat(1, 5)});
         },
         V{"Explicit number of runs is not supported here@1", "$Must_be_computable_at_compile_time@3",
           "$Boolean_expected@4", "Floating point number expected as probability bound@5"}},
        {"estimation with a constant bound and a clock bound kind",
         [](PropertyTest& t) {
             // The bound kind may be a clock as well as the constant 1, and N is accepted as bound
             // because it is a constant.
             return query(PROBA_DIAMOND,
                          {t.nat(-1), t.op("x", 2), t.op("N", 3), t.op("b", 4), t.op("i > 0", 5)});
         },
         {}},
        {"estimation with an integer bound kind, a double bound and a double until operand",
         [](PropertyTest& t) {
             // An integer variable is no valid bound kind, although an integer constant is. The
             // fifth operand must be boolean here, unlike in the box case that follows.
             return query(PROBA_DIAMOND,
                          {t.nat(-1), t.op("i", 2), t.real(2.5, 3), t.op("b", 4), t.op("d", 5)});
         },
         V{"$Clock_expected@2", "$Integer_expected@3", "$Boolean_expected@5"}},
        {"the fifth operand of a box is not examined",
         [](PropertyTest& t) {
             // The same double d that drew a report as fifth operand of the diamond passes here
             // without one.
             return query(PROBA_BOX, {t.nat(-1), t.nat(1), t.nat(10), t.op("b", 4), t.op("d", 5)});
         },
         {}},
        {"comparison runs all checks of both halves",
         [](PropertyTest& t) {
             // The eight operands are two groups of four, without a number of runs. The bound
             // kinds of both groups are wrong, and the second report shows that the first does not
             // end the check.
             return query(PROBA_CMP, {t.op("i", 1), t.nat(5), t.nat(118), t.op("b", 4), t.op("j", 5),
                                      t.nat(5), t.nat(117), t.op("b", 8)});
         },
         V{"$Clock_expected@1", "$Clock_expected@5"}},
        {"expectation of a clock",
         [](PropertyTest& t) {
             // The fourth operand selects the aggregation, and the fifth is the expression to be
             // measured. An explicit number of runs, 50, is accepted here, unlike in the
             // hypothesis test.
             return query(PROBA_EXP, {t.nat(50), t.nat(1), t.nat(10), t.nat(1), t.op("x", 5)});
         },
         {}},
        {"expectation of a channel, with a bad aggregation",
         [](PropertyTest& t) {
             // A bad aggregation value does not end the check, so the channel behind it is
             // reported as well.
             return query(PROBA_EXP, {t.nat(-1), t.nat(1), t.nat(10), t.nat(2, 4), t.op("c", 5)});
         },
         V{"Bug: bad aggregation operator value@4", "$Integer_or_clock_expected@5"}},
        {"expectation of an increment: reported at the operand and at the query",
         [](PropertyTest& t) {
             return query(PROBA_EXP, {t.nat(-1), t.nat(1), t.nat(10), t.nat(1), t.op("i++", 5)});
         },
         V{"$Property_must_be_side-effect_free@5"}},
        {"simulation of a clock and an array",
         [](PropertyTest& t) {
             // From the fourth operand on come the expressions to be recorded, as many as wanted;
             // a whole array may be one of them.
             return query(SIMULATE, {t.nat(1), t.nat(1), t.nat(100), t.op("x", 4), t.op("a", 5)});
         },
         {}},
        {"simulation stops at the first bad operand",
         [](PropertyTest& t) {
             // The channel c at tag 4 would be reported too, as the next case shows. Its absence
             // from the list is what proves the early stop.
             return query(SIMULATE, {t.nat(1), t.op("i", 2), t.nat(100), t.op("c", 4)});
         },
         V{"$Clock_expected@2"}},
        {"simulation of a channel",
         [](PropertyTest& t) {
             return query(SIMULATE, {t.nat(1), t.nat(1), t.nat(100), t.op("c", 4)});
         },
         V{"$Integer_or_clock_expected@4"}},
        {"simulation with a double filter",
         [](PropertyTest& t) {
             // The filter sits behind the recorded expressions and is followed by one more number,
             // so it is the operand before the last.
             return query(SIMULATEREACH,
                          {t.nat(1), t.nat(1), t.nat(100), t.op("x", 4), t.op("d", 5), t.nat(2)});
         },
         V{"$Boolean_expected@5"}},
        {"sup over clocks",
         [](PropertyTest& t) {
             // The first operand is the predicate and the second a LIST holding the expressions.
             // That LIST node is itself made by query(), so it also carries tag 9.
             return query(SUP_VAR, {t.op("i < 3", 1), query(LIST, {t.op("x", 2), t.op("y", 3)})});
         },
         {}},
        {"sup of an increment",
         [](PropertyTest& t) {
             // The report points at the entry within the list, tag 2, and not at the query.
             return query(SUP_VAR, {t.op("true", 1), query(LIST, {t.op("i++", 2)})});
         },
         V{"$Expression_must_be_side-effect_free@2"}},
        {"inf of a channel",
         [](PropertyTest& t) {
             return query(INF_VAR, {t.op("true", 1), query(LIST, {t.op("c", 2)})});
         },
         V{"$Type_error@2"}},
        {"nested path quantifiers",
         [](PropertyTest& t) {
             // The inner quantifier is placed at 10, which gives it tag 1, so the report can be
             // told apart from one on its operand (2) or on the outer quantifier (9).
             expression_t inner = expression_t::createUnary(AG, t.op("b", 2), position_t(10, 11));
             return expression_t::createUnary(EF, inner, position_t(90, 91));
         },
         V{"$Nesting_of_path_quantifiers_is_not_allowed@1"}},
        {"a path quantifier over a conjunction of constraints",
         [](PropertyTest& t) {
             // The formula mixes a boolean with a clock guard, and a path quantifier takes the
             // conjunction.
             return expression_t::createUnary(EF, t.op("b && x > 2", 1), position_t(90, 91));
         },
         {}},
        {"a query that assigns is still checked further",
         [](PropertyTest& t) { return expression_t::createUnary(EF, t.op("i = 2", 1), position_t(90, 91)); },
         V{"$Property_must_be_side-effect_free@9"}},
        {"strategy files are strings",
         [](PropertyTest& t) {
             return query(LIST, {query(SAVE_STRAT, {t.text(1)}),
                                 query(LOAD_STRAT, {t.op("true", 1), t.op("true", 2), t.text(3)})})[0];
         },
         {}},
        {"a loaded strategy's file name is its last operand",
         [](PropertyTest& t) {
             return query(LOAD_STRAT, {t.op("true", 1), t.op("true", 2), t.text(3)});
         },
         {}},
        {"a saved strategy's file name that is not a string",
         [](PropertyTest& t) { return query(SAVE_STRAT, {t.nat(1, 1)}); },
         V{"$loadStrategy_and_saveStrategy_expect_a_string@9"}},
        {"expected cost with an integer bound kind stops there",
         [](PropertyTest& t) {
             // The increment at tag 4 is faulty as well, but goes unreported because the bound
             // kind has already failed; the next case repeats it with a valid bound kind.
             return query(MIN_EXP, {t.op("i", 1), t.nat(10), t.op("b", 3), t.op("i++", 4), t.nat(0),
                                    t.op("true", 6), t.op("true", 7)});
         },
         V{"$Clock_expected@1"}},
        {"expected cost whose price assigns",
         [](PropertyTest& t) {
             return query(MIN_EXP, {t.nat(1), t.nat(10), t.op("b", 3), t.op("i++", 4), t.nat(0),
                                    t.op("true", 6), t.op("true", 7)});
         },
         V{"$Property_must_be_side-effect_free@4"}},
        {"expected cost with a double bound, as an expectation's",
         [](PropertyTest& t) {
             // The bound 1.5 gets the same message as the double bound in the estimation case
             // above.
             return query(MAX_EXP, {t.nat(1), t.real(1.5, 2), t.op("b", 3), t.op("i", 4), t.nat(0),
                                    t.op("true", 6), t.op("true", 7)});
         },
         V{"$Integer_expected@2"}},
        {"expected cost with a bound known only at run time",
         [](PropertyTest& t) {
             // The variable i is an integer, so only its not being constant is reported. As the
             // price at tag 4 the same variable is fine.
             return query(MIN_EXP, {t.nat(1), t.op("i", 2), t.op("b", 3), t.op("i", 4), t.nat(0),
                                    t.op("true", 6), t.op("true", 7)});
         },
         V{"$Must_be_computable_at_compile_time@2"}},
        {"expected cost with a goal that is no formula",
         [](PropertyTest& t) {
             // The report carries the query's tag 9 and not the goal's tag 3.
             return query(MAX_EXP, {t.nat(1), t.nat(10), t.op("d", 3), t.op("i", 4), t.nat(0),
                                    t.op("true", 6), t.op("true", 7)});
         },
         V{"$Type_error@9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one document and one checker, so old errors have to go before each
        // check.
        doc.errors.clear();
        checker().checkProperty(c.make(*this));
        EXPECT_EQ(reports(), c.reports);
    }
}

// An upper bound on a clock must be strict and a lower bound weak: x < 3 and x >= 3 pass. The side
// the clock stands on makes no difference, so 3 > x passes as x < 3, while 3 < x fails as a strict
// lower bound. Equality fails too, and so does comparing two clocks, written either way.
TEST_F(PropertyTest, ObservationConstraintsOfPartiallyObservableControl) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"x < 3", {}},
        {"x >= 3", {}},
        {"3 > x", {}},
        {"3 < x", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@2"}},
        {"x <= 3", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@2"}},
        {"x == 3", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict@2"}},
        {"x - y < 3", {"$Clock_differences_are_not_supported@2"}},
        {"x < y", {"$Clock_differences_are_not_supported@2"}},
    };
    for (const auto& [formula, expected] : cases) {
        SCOPED_TRACE(formula);
        doc.errors.clear();
        // The formula has tag 2 and the quantifier around it tag 3, so the expected "@2" places
        // the report on the formula itself.
        expression_t goal = expression_t::createUnary(AF, op(formula, 2), position_t(30, 31));
        checker().checkProperty(query(PO_CONTROL, {query(LIST, {op("b", 1)}), goal}));
        EXPECT_EQ(reports(), expected);
    }
}

// All visits share one checker and the errors are compared once at the end. The tags tell which
// visit a report belongs to, and valid inputs are mixed in to show that they add nothing.
TEST_F(PropertyTest, ChartLabelsProgressMeasuresAndGanttCharts) {
    TypeChecker& checker = this->checker();
    message_t message;
    // Both synchronisations use tag 1. The single report expected there belongs to the integer i;
    // the channel c must add none.
    message.label = expression_t::createSync(op("i", 1), 0, position_t(10, 11));
    checker.visitMessage(message);
    message.label = expression_t::createSync(op("c", 1), 0, position_t(10, 11));
    checker.visitMessage(message);
    condition_t condition;
    // An integer is accepted as a condition, so the one report with tag 2 comes from the increment
    // in the second label.
    condition.label = op("i", 2);
    checker.visitCondition(condition);
    condition.label = op("i++ > 0", 2);
    checker.visitCondition(condition);
    // The guard is left empty, which draws no report; the clock x is refused as a measure.
    progress_t progress{expression_t(), op("x", 3)};
    checker.visitProgressMeasure(progress);
    progress = progress_t{op("d", 4), op("i", 5)};
    checker.visitProgressMeasure(progress);
    gantt_t gantt;
    // Each entry has a frame, a predicate and a value. The clock constraint passes as predicate
    // while the double value is refused; in the second entry the channel fails as predicate and
    // the integer value passes.
    gantt.mapping.push_back(gantt_entry_t{frame_t::createFrame(), op("x < 3", 6), op("d", 7)});
    gantt.mapping.push_back(gantt_entry_t{frame_t::createFrame(), op("c", 8), op("i", 8)});
    checker.visitGanttChart(gantt);
    // An update without a label is visited and must add no report.
    update_t update;
    checker.visitUpdate(update);
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "$Channel_expected@1",
                             "$Condition_must_be_side-effect_free@2",
                             "$Progress_measure_must_evaluate_to_a_value@3",
                             "$Progress_guard_must_evaluate_to_a_boolean@4",
                             "$Integer_expected@7",
                             "$Boolean_expected@8",
                         }));
}

// The clock passes without a report, while the integer variable is asked to be a clock.
TEST_F(PropertyTest, IndexOrClock) {
    checker().checkIndexOrClock(op("x", 1));
    checker().checkIndexOrClock(op("i", 2));
    EXPECT_EQ(reports(), std::vector<std::string>{"$Clock_expected@2"});
}

} // namespace
