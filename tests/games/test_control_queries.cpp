// Control queries as the session parses and compiles them: the game builder's kinds, expressions and
// class markers, its strategy bookkeeping and refusals, and the expression layouts of the compile step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "check/property_builder.h"
#include "common/exceptions.h"
#include "explore/job.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/po/po_strategy.h"
#include "games/zerk_model_checker.h"
#include "model/document.h"
#include "model/kind.h"
#include "model/typeexception.h"
#include "runtime/expression_tree.h"
#include "tests/games/checker_session.h"
#include "tests/games/solver.h"
#include "typecheck/loading.h"

namespace {

using gt::Loaded;
using gt::QueryJob;

TEST(ControlQueries, BuilderKindsExpressionsAndMarkers) {
    struct Case {
        const char* query;
        int32_t kind;
        const char* formula; // the stored expression's text
        int32_t mode;
    };
    const Case cases[] = {
        {"control: A<> P.G", 14, "A<> P.G", 1},
        {"control: A[ v == 0 U P.G ]", 15, "A[v == 0 U P.G] ", 1},
        {"control: A[] v == 0", 16, "A[] v == 0", 1},
        {"control: A[ v == 0 W P.G ]", 17, "A[v == 0 W P.G] ", 1},
        {"control: A[] A<> P.G", 18, "A<> P.G", 1},
        {"control: A[] (v == 0 && A<> P.G)", 19, "A[] ((v == 0) and A<> P.G) ", 1},
        {"E<> control: A<> P.G", 20, "A<> P.G", 1},
        {"E<> control: A[ v == 0 U P.G ]", 21, "A[v == 0 U P.G] ", 1},
        {"E<> control: A[] v == 0", 22, "A[] v == 0", 1},
        {"E<> control: A[ v == 0 W P.G ]", 23, "A[v == 0 W P.G] ", 1},
        {"control_t*(5, v): A<> P.G", 24, "control_t*(5,v): A<> P.G", 1},
        {"control_t*(5, v): A[ v == 0 U P.G ]", 25, "control_t*(5,v): A[v == 0 U P.G] ", 1},
        {"control_t*(v): A<> P.G", 26, "control_t*(v): A<> P.G", 1},
        {"control_t*(v): A[ v == 0 U P.G ]", 27, "control_t*(v): A[v == 0 U P.G] ", 1},
        {"control_t*: A<> P.G", 28, "A<> P.G", 1},
        {"control_t*: A[ v == 0 U P.G ]", 29, "A[v == 0 U P.G] ", 1},
        {"{ v == 0 } control: A<> P.G", 30, "{ v == 0} control: A<> P.G", 0},
        {"{ v == 0 } control: A[ v == 0 U P.G ]", 31, "{ v == 0} control: A[v == 0 U P.G] ", 0},
        {"{ v == 0 } control: A[] v == 0", 32, "{ v == 0} control: A[] v == 0", 0},
        {"{ v == 0 } control: A[ v == 0 W P.G ]", 33, "{ v == 0} control: A[v == 0 W P.G] ", 0},
        {"loadStrategy (\"s.json\")", 38, nullptr, 2},
        {"E<> P.G", 1, "E<> P.G", 0},
    };
    Loaded m("control.xml");
    for (const Case& c : cases) {
        JobQuery* q = nullptr;
        ASSERT_EQ(m.parse(c.query, &q), "") << c.query;
        EXPECT_EQ(q->kind, c.kind) << c.query;
        EXPECT_EQ(q->mode, c.mode) << c.query;
        if (c.formula != nullptr) {
            EXPECT_EQ(q->formula.str(), c.formula) << c.query;
        }
    }
    // The Büchi form keeps its two conditions under one node; the plain A[] A<> keeps the inner A<>.
    JobQuery* q = nullptr;
    ASSERT_EQ(m.parse("control: A[] (v == 0 && A<> P.G)", &q), "");
    EXPECT_EQ(q->formula.getKind(), ZOLT::kind_t::A_BUCHI);
    EXPECT_EQ(q->formula[0].str(), "v == 0");
    EXPECT_EQ(q->formula[1].str(), "P.G");
    ASSERT_EQ(m.parse("control: A[] A<> P.G", &q), "");
    EXPECT_EQ(q->formula.getKind(), ZOLT::kind_t::AF);
}

TEST(ControlQueries, BuilderRefusals) {
    struct Case {
        const char* model;
        const char* query;
        const char* error; // "" when accepted
    };
    const Case cases[] = {
        {"control.xml", "control: E<> P.G", "$Invalid_control_synthesis_property_type"},
        {"control.xml", "E<> control: E<> P.G", "$Invalid_control_synthesis_property_type"},
        // Büchi objectives are solved only in the fully observable, adversarial game.
        {"control.xml", "E<> control: A[] A<> P.G",
         "$Buchi_objectives_are_not_supported_in_cooperative_control"},
        {"control.xml", "E<> control: A[] (v == 0 && A<> P.G)",
         "$Buchi_objectives_are_not_supported_in_cooperative_control"},
        {"control.xml", "{ v == 0 } control: A[] A<> P.G",
         "$Buchi_objectives_are_not_supported_in_partially_observable_control"},
        {"control.xml", "{ v == 0 } control: A[] (v == 0 && A<> P.G)",
         "$Buchi_objectives_are_not_supported_in_partially_observable_control"},
        {"control.xml", "E<> control: A[] (v == 0 && P.G)", ""},
        {"control.xml", "{ v == 0 } control: A[] (v == 0 && P.G)", ""},
        {"control.xml", "control_t*: A[] v == 0", "$Invalid_type_of_time_optimal_control_synthesis_property"},
        // The time estimate is an integer expression, as the bound is.
        {"control.xml", "control_t*(5, 1.5): A<> P.G",
         "$Time_estimate_of_time_optimal_control_must_be_an_integer_expression"},
        {"control.xml", "control_t*(5, c): A<> P.G",
         "$Time_estimate_of_time_optimal_control_must_be_an_integer_expression"},
        {"control.xml", "control_t*(5, v == 0): A[ v == 0 U P.G ]", ""},
        {"control.xml", "control_t*(1.5, v): A<> P.G", "$Type_error"},
        {"control.xml", "control_t*(1.5): A<> P.G", "$Type_error"},
        // Temporal operators nest only in the two Büchi forms of control: A[]; every other nesting is
        // refused by the grammar, and the Büchi forms by every other kind of control.
        {"control.xml", "control: A<> A[] P.G", "$syntax_error: $unexpected T_AG"},
        {"control.xml", "control: A[] E<> P.G", "$syntax_error: $unexpected T_EF"},
        {"control.xml", "control: A[ v == 0 U A[] P.G ]", "$syntax_error: $unexpected T_AG"},
        {"control.xml", "control: A[ A<> P.G W v == 0 ]", "$syntax_error: $unexpected T_AF"},
        {"control.xml", "E<> control: A<> A<> P.G", "$syntax_error: $unexpected T_AF"},
        {"control.xml", "{ v == 0 } control: A[] A[] P.G", "$syntax_error: $unexpected T_AG"},
        {"control.xml", "control: A[] (A<> P.G && v == 0)", "$syntax_error: $unexpected T_AF"},
        {"control.xml", "control_t*: A[] A<> P.G",
         "$Invalid_type_of_time_optimal_control_synthesis_property"},
        {"control.xml", "control_t*(5): A[] (v == 0 && A<> P.G)",
         "$Invalid_type_of_time_optimal_control_synthesis_property"},
        {"control.xml", "A[] A<> P.G", "$Nesting_of_path_quantifiers_is_not_allowed"},
        {"control.xml", "control_t*(3): A[ v == 0 W P.G ]",
         "$Invalid_type_of_time_optimal_control_synthesis_property"},
        {"control.xml", "minE(v) [<=10] : <> P.G", "All channels must be broadcast"},
        {"m1_uncontrollable_goal.xml", "minE(1) [<=10] : <> P.G", ""},
        {"m1_strict_invariant.xml", "control: A<> P.G",
         "$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants"},
        {"m1_strict_invariant.xml", "E<> control: A[] !P.G",
         "$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants"},
        {"m1_strict_invariant.xml", "control_t*: A<> P.G",
         "$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants"},
        {"m1_strict_invariant.xml", "loadStrategy (\"s.json\")",
         "$ZERK_properties_cannot_be_checked_for_systems_with_strict_invariants"},
        {"m1_strict_invariant.xml", "minE(1) [<=10] : <> P.G", ""},
        {"m1_strict_invariant.xml", "E<> P.G", ""},
    };
    for (const Case& c : cases) {
        Loaded m(c.model);
        EXPECT_EQ(m.parse(c.query), c.error) << c.model << ": " << c.query;
    }
}

TEST(ControlQueries, StrategyDeclarationsSubjectionsAndImitations) {
    Loaded m("control.xml");
    JobQuery* q = nullptr;
    ASSERT_EQ(m.parse("strategy S = control: A<> P.G", &q), "");
    EXPECT_EQ(q->strategyName, "S");
    EXPECT_TRUE(m.doc->warnings.empty());
    // A second declaration replaces the first and leaves one warning.
    ASSERT_EQ(m.parse("strategy S = control: A[] v == 0", &q), "");
    EXPECT_EQ(q->strategyName, "S");
    EXPECT_EQ(q->kind, 16);
    ASSERT_EQ(m.doc->warnings.size(), 1u);
    EXPECT_EQ(m.doc->warnings[0].message, "$Duplicate_definition_of S");

    ASSERT_EQ(m.parse("E<> P.G under S", &q), "");
    EXPECT_EQ(q->underStrategies, std::vector<std::string>{"S"});
    EXPECT_EQ(q->kind, 1);
    // Pending references go to the next query only.
    ASSERT_EQ(m.parse("E<> P.B", &q), "");
    EXPECT_TRUE(q->underStrategies.empty());
    ASSERT_EQ(m.parse("control: A<> P.G under S", &q), "");
    EXPECT_EQ(q->underStrategies, std::vector<std::string>{"S"});
    ASSERT_EQ(m.parse("saveStrategy (\"s.txt\", S)", &q), "");
    EXPECT_EQ(q->kind, 39);
    EXPECT_EQ(q->underStrategies, std::vector<std::string>{"S"});

    EXPECT_EQ(m.parse("E<> P.G under Nope"), "$strategy_not_declared: Nope");
    EXPECT_EQ(m.parse("saveStrategy (\"s.txt\", Nope)"), "$strategy_not_declared: Nope");

    // A partially observable strategy gets no name, new or old: the earlier declaration stays.
    const std::string unnamed =
        "A partially observable strategy cannot be named: no query can be checked under it";
    EXPECT_EQ(m.parse("strategy R = { P.A } control: A<> P.G"), unnamed);
    EXPECT_EQ(m.parse("E<> P.G under R"), "$strategy_not_declared: R");
    EXPECT_EQ(m.parse("strategy S = { P.A } control: A[] !P.B"), unnamed);
    ASSERT_EQ(m.parse("E<> P.G under S", &q), "");
    EXPECT_EQ(q->underStrategies, std::vector<std::string>{"S"});
    EXPECT_TRUE(m.doc->warnings.empty());
}

TEST(ControlQueries, CompiledLayouts) {
    struct Case {
        const char* query;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"control: A<> P.G", {"0", "P.G"}},
        {"control: A[] v == 0", {"!(v == 0)", "0"}},
        // An until loses only where neither side holds: where the goal holds the objective is met.
        {"control: A[ v == 0 U P.G ]", {"!(v == 0) && !P.G", "P.G"}},
        {"control: A[ v == 0 W P.G ]", {"!(v == 0) && !P.G", "P.G"}},
        {"E<> control: A[ v == 0 U P.G ]", {"!(v == 0) && !P.G", "P.G"}},
        {"control_t*(v): A[ v == 0 U P.G ]", {"!(v == 0) && !P.G", "P.G", "268435455", "v"}},
        {"control: A[] A<> P.G", {"0", "P.G"}},
        // The Büchi form keeps !a: its goal is to be visited again and again, not once.
        {"control: A[] (v == 0 && A<> P.G)", {"!(v == 0)", "P.G"}},
        {"E<> control: A[] v == 0", {"!(v == 0)", "0"}},
        {"control_t*: A<> P.G", {"0", "P.G", "268435455", "0"}},
        {"control_t*: A[ v == 0 U P.G ]", {"!(v == 0) && !P.G", "P.G", "268435455", "0"}},
        {"control_t*(v): A<> P.G", {"0", "P.G", "268435455", "v"}},
        {"control_t*(v + 4, v): A<> P.G", {"0", "P.G", "v + 4", "v"}},
        {"{ v == 0, v == 1, P.G } control: A[ v == 2 U P.A ]",
         {"v == 0", "v == 1", "P.G", "!(v == 2) && !P.A", "P.A"}},
        {"{ v == 0 } control: A[ x < 1 W P.G ]", {"v == 0", "!(x < 1) && !P.G", "P.G"}},
        {"{ v == 0 } control: A<> P.G", {"v == 0", "0", "P.G"}},
        {"loadStrategy {v, v + 1} -> {x} (\"s.json\")",
         {"string#0", "v, v + 1 (list)", "x (list)", "v", "v + 1", "x"}},
        {"saveStrategy (\"s.txt\", S)", {"string#1"}},
    };
    Loaded m("control.xml");
    ASSERT_EQ(m.parse("strategy S = control: A<> P.G"), "");
    for (const Case& c : cases) EXPECT_EQ(m.compile(c.query), c.entries) << c.query;
}

// A learning query's horizon is refused by the same checks as an expectation's; the learning queries have
// no printed form, so their refusal names the bound.
TEST(ControlQueries, LearningHorizonsAreRefusedAsExpectationsAre) {
    struct Case {
        const char* query;
        const char* refusal; // the compile error or the parse error; "" when taken
    };
    const Case cases[] = {
        {"E[<=0; 5](max: x)", "error: Invalid_bound_value: E[<=0; 5] (max: x)\n"},
        {"minE(x) [<=0] : <> P.G", "error: Invalid_bound_value: 0\n"},
        {"maxE(x) [<=-5] {} -> {x} : <> P.G", "error: Invalid_bound_value: -5\n"},
        {"E[#<=-1; 5](max: x)", "error: Invalid_bound_value: E[#<=-1; 5] (max: x)\n"},
        {"minE(x) [#<=-1] : <> P.G", "error: Invalid_bound_value: -1\n"},
        {"E[<=1.5; 5](max: x)", "parse: $Integer_expected"},
        {"minE(x) [<=1.5] : <> P.G", "parse: $Integer_expected"},
        // A step bound of 0 is taken by both.
        {"E[#<=0; 5](max: x)", ""},
        {"minE(x) [#<=0] : <> P.G", ""},
    };
    Loaded m("m1_uncontrollable_goal.xml");
    for (const Case& c : cases) {
        const std::vector<std::string> entries = m.compile(c.query);
        ASSERT_FALSE(entries.empty()) << c.query;
        const std::string& last = entries.back();
        const bool refused = last.rfind("error: ", 0) == 0 || last.rfind("parse: ", 0) == 0;
        EXPECT_EQ(refused ? last : "", c.refusal) << c.query;
    }
}

// The bounds of a time-optimal query must not depend on clocks. The type checker refuses a clock there
// already, so the queries are made by hand: the upper bound is checked before the estimate is compiled.
TEST(ControlQueries, TimeOptimalBoundsWithoutClocks) {
    Loaded m("control.xml");
    auto expr = [&](const char* text) { return parseExpression(text, *m.doc, true); };
    const ZOLT::expression_t goal = ZOLT::expression_t::createUnary(ZOLT::kind_t::AF, expr("P.G"));
    struct Case {
        int32_t kind;
        ZOLT::expression_t formula;
        size_t entries;
    };
    const Case cases[] = {
        {26, ZOLT::expression_t::createBinary(ZOLT::kind_t::CONTROL_TOPT_DEF1, expr("x"), goal), 3},
        {24, ZOLT::expression_t::createTernary(ZOLT::kind_t::CONTROL_TOPT_DEF2, expr("x"), expr("v"), goal),
         2},
        {24, ZOLT::expression_t::createTernary(ZOLT::kind_t::CONTROL_TOPT_DEF2, expr("v"), expr("x"), goal),
         3},
    };
    for (const Case& c : cases) {
        JobQuery q;
        q.kind = c.kind;
        q.formula = c.formula;
        auto job = std::make_shared<QueryJob>(std::move(q));
        try {
            m.checker->compileProperty(job);
            ADD_FAILURE() << c.formula.str();
        } catch (const ZOLT::TypeException& e) {
            EXPECT_STREQ(e.what(), "$No_clock_constraints_allowed_in_control_t*_expressions");
        }
        EXPECT_EQ(job->getExpressionCount(), c.entries) << c.formula.str();
    }
}

} // namespace

TEST(ControlQueries, FeedbackStrategiesAndGraphs) {
    Loaded m("m3_deadline.xml");
    // A won time-optimal run answers its time once; the graph it cut to its bound is not kept.
    EXPECT_EQ(m.run("control_t*: A<> P.G"), JOB_SATISFIED);
    EXPECT_EQ(m.checker->getFeedback(), "$v_gameOptimalTime 3.\n$v_gameInfoPlay\n");
    EXPECT_EQ(m.checker->getFeedback(), "$v_gameInfoPlay\n");
    EXPECT_EQ(m.checker->getGameGraph(), nullptr);

    EXPECT_EQ(m.run("control: A<> P.G"), JOB_SATISFIED);
    const auto graph = m.checker->getGameGraph();
    const auto won = m.checker->getStrategy();
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(won, nullptr);
    EXPECT_EQ(m.run("control: A[ true U P.G ]"), JOB_SATISFIED);
    EXPECT_EQ(m.checker->getGameGraph(), graph);
    // A lost game keeps the strategy of the last won one.
    const auto before = m.checker->getStrategy();
    EXPECT_EQ(m.run("control: A[] P.A"), JOB_UNSATISFIED);
    EXPECT_EQ(m.checker->getStrategy(), before);
    EXPECT_EQ(m.checker->getFeedback(), "$v_gameInfoCounterPlay\n");
    // Without strategy generation a won game still answers, and the earlier strategy stays.
    VerificationOptions none = m.checker->getOptions();
    none.generateStrategy = -1;
    m.checker->setOptions(none);
    EXPECT_EQ(m.run("control: A<> P.G"), JOB_SATISFIED);
    EXPECT_EQ(m.checker->getStrategy(), before);
    // An ordinary query drops the graph.
    EXPECT_EQ(m.run("E<> P.G"), JOB_SATISFIED);
    EXPECT_EQ(m.checker->getGameGraph(), nullptr);
}

TEST(ControlQueries, OptionsShapeTheRun) {
    VerificationOptions o;
    o.reuseStateSpace = false;
    o.priorityOrder = 3;
    Loaded m("m2_race.xml", o);
    EXPECT_EQ(m.run("control: A[] !P.Bad"), JOB_UNSATISFIED);
    EXPECT_EQ(m.checker->getGameGraph(), nullptr);
    EXPECT_EQ(m.run("E<> control: A<> P.G"), JOB_SATISFIED);
    EXPECT_EQ(m.checker->getGameGraph(), nullptr);
    // Backward-first lists under both names.
    FilterConfiguration& registry = m.checker->getFilterConfiguration();
    std::unique_ptr<zerk::DoubleWaitingList> plain(
        registry.createAs<zerk::DoubleWaitingList>(zerk::name::WAITING_LIST));
    std::unique_ptr<zerk::DoubleSetWaitingList> sets(
        registry.createAs<zerk::DoubleSetWaitingList>(zerk::name::PO_WAITING_LIST));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(plain->queues.firstQueue, plain->queues.backwardQueue);
    EXPECT_EQ(sets->queues.firstQueue, sets->queues.backwardQueue);
}

// The time-optimal run publishes the best time known so far; it only falls, from the bound the query
// names (none: 268435455) to the optimum.
TEST(ControlQueries, KnownBestFollowsTheBound) {
    VerificationOptions o;
    o.silenceProgress = false;
    Loaded m("m3_deadline.xml", o);
    std::vector<int64_t> seen;
    int unknown = 0;
    const int32_t status = m.run("control_t*(20, 0): A<> P.G", [&](AbstractJob& job) {
        const TelemetryRecord* best = job.telemetry->find("Known best");
        if (best == nullptr) return;
        EXPECT_EQ(best->group, "ZerkOptimalFilter");
        EXPECT_EQ(best->unit, "time units");
        seen.push_back(best->provider->getStatistic(best->id));
        try {
            best->provider->getStatistic(best->id + 1);
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Unknown statistics ID");
            ++unknown;
        }
    });
    EXPECT_EQ(status, JOB_SATISFIED);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 20);
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    EXPECT_GE(seen.back(), 3);
    EXPECT_EQ(unknown, int(seen.size()));
    EXPECT_EQ(m.checker->getFeedback(), "$v_gameOptimalTime 3.\n$v_gameInfoPlay\n");
}

TEST(ControlQueries, PartialObservationNeedsNamedControllableActions) {
    // The controllable edge A -> G has no action name.
    Loaded m("po_unnamed.xml");
    for (const char* query : {"{ v == 0 } control: A<> P.G", "{ v == 0 } control: A[] !P.G"}) {
        EXPECT_EQ(m.run(query), JOB_ERROR) << query;
        ASSERT_FALSE(m.doc->errors.empty()) << query;
        EXPECT_EQ(m.doc->errors.back().message,
                  "Partially observable control requires an action name on every controllable edge")
            << query;
        EXPECT_EQ(m.checker->getPOStrategy(), nullptr) << query;
    }
}

// The observation word holds the query's observations and its lose and win conditions: up to 30
// observations every count answers as none does (G is reached at x == 1, B never), and more are refused,
// so that the goal's bit never folds onto an observation's.
TEST(ControlQueries, ObservationsUpToTheWordAnswerAndMoreAreRefused) {
    const gt::GameModel::Text model =
        gt::game("observations", "clock x;", {{"A"}, {"G"}, {"B"}}, {{"A", "G", true, "x >= 1", "", "g"}});
    auto observed = [](size_t n) {
        std::string text = "{ ";
        for (size_t k = 0; k < n; ++k) text += (k > 0 ? ", x >= " : "x >= ") + std::to_string(k);
        return text + " } control: ";
    };
    Loaded m(model);
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(29), size_t(30)}) {
        const std::string prefix = observed(n);
        EXPECT_EQ(m.run(prefix + "A<> P.G"), JOB_SATISFIED) << n;
        EXPECT_EQ(m.run(prefix + "A<> P.B"), JOB_UNSATISFIED) << n;
        EXPECT_EQ(m.run(prefix + "A[] !P.B"), JOB_SATISFIED) << n;
        EXPECT_EQ(m.run(prefix + "A[ !P.B W P.G ]"), JOB_SATISFIED) << n;
    }
    for (size_t n : {size_t(31), size_t(32), size_t(63), size_t(64), size_t(100)}) {
        for (const char* objective : {"A<> P.B", "A[] !P.G"}) {
            EXPECT_EQ(m.parse(observed(n) + objective),
                      "Partially observable control observes at most 30 expressions")
                << n << " " << objective;
        }
    }
}

TEST(ControlQueries, PartiallyObservableVerdicts) {
    struct Case {
        const char* query;
        int32_t status;
    };
    // A controller's choice is taken as soon as it is enabled: go reaches G at x == 2, before the
    // environment can move to Bad at x >= 4, which it cannot do before x == 4.
    const std::vector<Case> cases = {
        {"{ x >= 2 } control: A<> P.G", JOB_SATISFIED},
        {"{ x >= 2 } control: A[ !P.Bad U P.G ]", JOB_SATISFIED},
        {"{ P.A, x >= 2 } control: A[] !P.Bad", JOB_SATISFIED},
        {"{ x >= 2 } control: A[ P.A W P.G ]", JOB_SATISFIED},
        {"{ x >= 2 } control: A[] P.A", JOB_UNSATISFIED},
        {"{ P.A } control: A<> P.G", JOB_SATISFIED},
        {"{ P.A } control: A<> P.Bad && x < 4", JOB_UNSATISFIED},
        // Waiting for the environment's move to Bad does not keep G away: at x == 5 time stops, the
        // environment may refuse to move, and the controller's one move there is go, to G.
        {"{ P.A, x >= 2 } control: A[] !P.G", JOB_UNSATISFIED},
    };
    Loaded m("po_game.xml");
    for (const Case& c : cases) {
        EXPECT_EQ(m.run(c.query), c.status) << c.query;
        ASSERT_NE(m.checker->getPOStrategy(), nullptr) << c.query;
        EXPECT_EQ(m.checker->getPOStrategy()->verdict, c.status == JOB_SATISFIED ? 1 : 0) << c.query;
        EXPECT_EQ(m.checker->getStrategy(), nullptr) << c.query << ": not the current strategy";
    }
    // Without strategy generation the query still answers, and no strategy is kept.
    VerificationOptions none = m.checker->getOptions();
    none.generateStrategy = -1;
    m.checker->setOptions(none);
    EXPECT_EQ(m.run(cases.front().query), cases.front().status);
    EXPECT_EQ(m.checker->getPOStrategy(), nullptr);
}

// Observations that change at the same points, as x < k and x >= k do at x == k, give the classes the
// search enters there the words of both: the answer is the one of the same observations in another
// order, and the search ends. Each query gets a budget of progress steps (sets and states) far above
// what it needs, so that one that does not end fails instead of filling the memory.
TEST(ControlQueries, APartiallyObservableAnswerDoesNotDependOnTheOrderOfItsObservations) {
    struct Case {
        const char* model;
        std::vector<std::string> observations;
        const char* objective;
        int32_t status;
    };
    const std::vector<Case> cases = {
        // Nothing moves but time: the play stays in A, and waiting reaches every x.
        {"po_no_edges.xml", {"x < 1", "x >= 1"}, "A[] true", JOB_SATISFIED},
        {"po_no_edges.xml", {"x < 1", "x >= 2"}, "A[] true", JOB_SATISFIED},
        {"po_no_edges.xml", {"x < 1", "x >= 1", "x < 2", "x >= 2"}, "A[] P.A", JOB_SATISFIED},
        {"po_no_edges.xml", {"x < 1", "x >= 1"}, "A<> x >= 3", JOB_SATISFIED},
        {"po_no_edges.xml", {"x < 1", "x >= 1"}, "A[] x < 3", JOB_UNSATISFIED},
        // go (x >= 2) reaches G before the environment may move to Bad (x >= 4).
        {"po_game.xml", {"x < 2", "x >= 2"}, "A<> P.G", JOB_SATISFIED},
        {"po_game.xml", {"P.A", "x < 4", "x >= 4"}, "A[] !P.Bad", JOB_SATISFIED},
        {"po_game.xml", {"x < 2", "x >= 2"}, "A[] P.A", JOB_UNSATISFIED},
        {"m2_race.xml", {"x < 1", "x >= 1", "x < 2", "x >= 2"}, "A<> P.G", JOB_UNSATISFIED},
    };
    struct OutOfSteps {};
    for (const Case& c : cases) {
        Loaded m(c.model);
        std::vector<std::string> order = c.observations;
        for (int turn = 0; turn < 2; ++turn) {
            std::string query = "{ ";
            for (const std::string& o : order) query += (query.size() > 2 ? ", " : "") + o;
            query += " } control: " + std::string(c.objective);
            int steps = 0;
            try {
                EXPECT_EQ(m.run(query,
                                [&](AbstractJob&) {
                                    if (++steps > 10000) throw OutOfSteps{};
                                }),
                          c.status)
                    << c.model << ": " << query;
            } catch (const OutOfSteps&) {
                ADD_FAILURE() << c.model << ": " << query << " does not end";
            }
            std::reverse(order.begin(), order.end());
        }
    }
}

TEST(ControlQueries, PartiallyObservableSafetyCountsActionsThatStayInTheClass) {
    struct Case {
        const char* model;
        const char* query;
        int32_t status;
    };
    // Hand-worked: staying inside one observation class forever never meets a losing state.
    const std::vector<Case> cases = {
        // go at x == 2 reaches G without changing the word: it is safe although no set follows it.
        {"po_game.xml", "{ x >= 2 } control: A[] !P.Bad", JOB_SATISFIED},
        // Observing the location, go leaves the class; the existing verdict must hold.
        {"po_game.xml", "{ P.A, x >= 2 } control: A[] !P.Bad", JOB_SATISFIED},
        // go is the only way out of A and leads to Bad: waiting in A for ever is safe.
        {"po_wait.xml", "{ x >= 2 } control: A[] !P.Bad", JOB_SATISFIED},
        {"po_wait.xml", "{ x >= 2 } control: A[] P.Bad", JOB_UNSATISFIED},
        {"po_wait.xml", "{ x >= 2 } control: A<> P.Bad", JOB_SATISFIED},
        {"po_wait.xml", "{ x >= 2 } control: A[ !P.Bad W x >= 3 ]", JOB_SATISFIED},
        // The environment reaches Bad from x == 4 unless go was taken before.
        {"po_game.xml", "{ x >= 4 } control: A[] !P.Bad", JOB_SATISFIED},
        {"po_game.xml", "{ P.A } control: A[] P.A", JOB_UNSATISFIED},
        // Every action leaves the class for G or Bad, both losing now: no action stays.
        {"po_game.xml", "{ x >= 2 } control: A[] !P.G && !P.Bad", JOB_UNSATISFIED},
        // Waiting stays in the class but blocks time at x == 1: only tick lets time pass, and the third
        // tick breaks the invariant, whatever the controller observes.
        {"po_counter.xml", "control: A[] c < 3", JOB_UNSATISFIED},
        {"po_counter.xml", "{ c == 0 } control: A[] c < 3", JOB_UNSATISFIED},
        {"po_counter.xml", "{ c == 0, c == 1, c == 2 } control: A[] c < 3", JOB_UNSATISFIED},
        {"po_wait.xml", "control: A[] !P.Bad", JOB_SATISFIED},
        // Time stops at x == 5 unless the environment loops, which it may refuse, or go leads to Bad.
        {"po_blocked.xml", "control: A[] !P.Bad", JOB_UNSATISFIED},
        {"po_blocked.xml", "{ x >= 2 } control: A[] !P.Bad", JOB_UNSATISFIED},
        // Only the environment leads to Bad, and where time stops (x == 5) go is enabled, so the
        // environment need not move: seeing less cannot win what seeing all loses.
        {"po_game.xml", "control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_game.xml", "{ x >= 2 } control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_game.xml", "{ P.A, x >= 2 } control: A<> P.Bad", JOB_UNSATISFIED},
        // go is over by x == 3: where time stops only the environment can move, and must, to Bad.
        {"po_late.xml", "control: A<> P.Bad", JOB_SATISFIED},
        {"po_late.xml", "{ x >= 2 } control: A<> P.Bad", JOB_SATISFIED},
        {"po_late.xml", "{ P.A } control: A<> P.Bad", JOB_SATISFIED},
        // go is enabled only at x == 5, where time stops: the environment may still refuse to move.
        {"po_last_moment.xml", "control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_last_moment.xml", "{ x >= 2 } control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_last_moment.xml", "{ P.A } control: A<> P.Bad", JOB_UNSATISFIED},
        // The environment can reach Bad only for x in [1, 2] and may let that pass; at x == 5 nobody moves.
        {"po_early.xml", "control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_early.xml", "{ x >= 2 } control: A<> P.Bad", JOB_UNSATISFIED},
        {"po_early.xml", "{ P.A } control: A<> P.Bad", JOB_UNSATISFIED},
        // The environment's move to G is the only one and time stops at x == 2.
        {"m1_uncontrollable_goal.xml", "{ P.A } control: A<> P.G", JOB_SATISFIED},
    };
    for (const Case& c : cases) {
        Loaded m(c.model);
        EXPECT_EQ(m.run(c.query), c.status) << c.model << ": " << c.query;
    }
}

// Hand-solved objectives that both solvers must answer alike: the fully observable one, and the partially
// observable one seeing every location, or nothing but the objective.
TEST(ControlQueries, BothSolversAgreeOnHandSolvedGames) {
    struct Case {
        const char* model;
        const char* locations; // the observation of every location
        const char* objective;
        int32_t status;
    };
    const std::vector<Case> cases = {
        // Nothing ever moves from A, where i == 0: the start alone decides.
        {"po_start.xml", "P.A, P.B", "A[] i == 1", JOB_UNSATISFIED},
        {"po_start.xml", "P.A, P.B", "A[] !P.A", JOB_UNSATISFIED},
        {"po_start.xml", "P.A, P.B", "A[] i == 0", JOB_SATISFIED},
        {"po_start.xml", "P.A, P.B", "A<> P.A", JOB_SATISFIED},
        {"po_start.xml", "P.A, P.B", "A<> P.B", JOB_UNSATISFIED},
        // The goal holds at the start where the left side does not: the until is met there.
        {"po_start.xml", "P.A, P.B", "A[ P.B U P.A ]", JOB_SATISFIED},
        {"po_start.xml", "P.A, P.B", "A[ P.B W P.A ]", JOB_SATISFIED},
        {"po_start.xml", "P.A, P.B", "A[ P.B U i == 1 ]", JOB_UNSATISFIED},
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ P.G U P.A ]", JOB_SATISFIED},
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ P.G W P.A ]", JOB_SATISFIED},
        // go at x == 2 reaches G, where the goal holds and the left side not, before the environment may
        // move to Bad at x == 4.
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ P.A U P.G ]", JOB_SATISFIED},
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ P.A W P.G ]", JOB_SATISFIED},
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ P.A U P.Bad ]", JOB_UNSATISFIED},
        // The environment may loop at x == 0 for ever, before go is taken; staying in A keeps G away.
        {"zeno_env.xml", "P.A, P.G, P.Bad", "A<> P.G", JOB_UNSATISFIED},
        {"zeno_env.xml", "P.A, P.G, P.Bad", "A[ !P.Bad U P.G ]", JOB_UNSATISFIED},
        {"zeno_env.xml", "P.A, P.G, P.Bad", "A[] !P.G", JOB_SATISFIED},
        // The environment sets x back to 0 from x == 1 on, so go (x == 2) may never come; when go comes at
        // x == 1, before the environment can move, it is taken.
        {"env_reset_loop.xml", "P.A, P.G", "A<> P.G", JOB_UNSATISFIED},
        {"env_reset_late.xml", "P.A, P.G", "A<> P.G", JOB_SATISFIED},
        // Where time stops (x == 5, x == 3 in m2_race) the environment may refuse to move and the controller
        // has go, to G, as its only move: avoiding G is lost although the environment could move to Bad.
        {"po_game.xml", "P.A, P.G, P.Bad", "A[] !P.G", JOB_UNSATISFIED},
        {"po_game.xml", "P.A, P.G, P.Bad", "A[ !P.G W P.Bad ]", JOB_UNSATISFIED},
        {"po_last_moment.xml", "P.A, P.G, P.Bad", "A[] !P.G", JOB_UNSATISFIED},
        {"po_last_moment.xml", "P.A, P.G, P.Bad", "A[ !P.G W P.Bad ]", JOB_UNSATISFIED},
        {"m2_race.xml", "P.A, P.Bad, P.G", "A[] !P.G", JOB_UNSATISFIED},
        {"m2_race.xml", "P.A, P.Bad, P.G", "A[ !P.G W P.Bad ]", JOB_UNSATISFIED},
        // Where time stops (x == 5) nobody has a move: the play stays in A, away from G.
        {"po_early.xml", "P.A, P.G, P.Bad", "A[] !P.G", JOB_SATISFIED},
        {"po_early.xml", "P.A, P.G, P.Bad", "A[ !P.G W P.Bad ]", JOB_SATISFIED},
        // The environment need not move to G: the controller's loop at x == 2 only keeps time stopped.
        {"controller_loop.xml", "P.A, P.G, P.Bad", "A<> P.G", JOB_UNSATISFIED},
        {"controller_loop.xml", "P.A, P.G, P.Bad", "A[ !P.Bad U P.G ]", JOB_UNSATISFIED},
        // No controllable edge: the environment moves to B by x == 2, waits there until x == 1 and goes on
        // to Bad.
        {"env_only.xml", "P.A, P.B, P.Bad", "A[] !P.Bad", JOB_UNSATISFIED},
        {"env_only.xml", "P.A, P.B, P.Bad", "A[ !P.Bad W P.Bad && P.A ]", JOB_UNSATISFIED},
        // A's invariant makes it leave A by x == 2; nothing makes it leave B.
        {"env_only.xml", "P.A, P.B, P.Bad", "A<> P.B", JOB_SATISFIED},
        {"env_only.xml", "P.A, P.B, P.Bad", "A<> P.Bad", JOB_UNSATISFIED},
        // At x == 0 the environment goes to B and back, setting i; Q's invariant only stops time.
        {"env_other_invariant.xml", "P.A, P.B", "A[] i != 1", JOB_UNSATISFIED},
        // Time stops at x == 1 by Q's invariant, which forces P's environment to nothing; by P's own
        // invariant it must move.
        {"env_not_forced.xml", "P.A, P.B", "A<> i == 1", JOB_UNSATISFIED},
        {"env_not_forced.xml", "P.A, P.B", "A[ P.A U P.B ]", JOB_UNSATISFIED},
        {"env_forced.xml", "P.A, P.B", "A<> i == 1", JOB_SATISFIED},
        {"env_forced.xml", "P.A, P.B", "A[ P.A U P.B ]", JOB_SATISFIED},
    };
    for (const Case& c : cases) {
        Loaded m(c.model);
        for (const std::string& observation :
             {std::string("{ ") + c.locations + " } ", std::string("{ } "), std::string()}) {
            const std::string query = observation + "control: " + c.objective;
            EXPECT_EQ(m.run(query), c.status) << c.model << ": " << query;
        }
    }
}

// Seeing less never wins what seeing all loses: reachability, until, safety and weak-until objectives over
// the locations of small games (and further goals), partially observable with every location observed or
// none, against the fully observable answer. The games include some without any controllable edge, where
// observing cannot help at all, and some where another process's invariant stops time, which forces no
// one to move.
TEST(ControlQueries, APartiallyObservableGameIsNeverWonWhereTheFullyObservableOneIsLost) {
    struct Game {
        const char* model;
        std::vector<std::string> locations; // P.A, where every game starts, first
        std::vector<std::string> others;    // goals beside the locations, not observed
    };
    const std::vector<Game> games = {
        {"po_game.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"po_late.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"po_last_moment.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"po_early.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"po_blocked.xml", {"P.A", "P.Bad"}, {}},
        {"po_wait.xml", {"P.A", "P.Bad"}, {}},
        {"po_invariant.xml", {"P.A", "P.B"}, {}},
        {"m1_uncontrollable_goal.xml", {"P.A", "P.G"}, {}},
        {"m2_race.xml", {"P.A", "P.Bad", "P.G"}, {}},
        {"zeno_env.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"env_reset_loop.xml", {"P.A", "P.G"}, {}},
        {"env_reset_late.xml", {"P.A", "P.G"}, {}},
        {"controller_loop.xml", {"P.A", "P.G", "P.Bad"}, {}},
        {"po_start.xml", {"P.A", "P.B"}, {}},
        // No controllable edge.
        {"po_no_edges.xml", {"P.A"}, {"x >= 1"}},
        {"env_only.xml", {"P.A", "P.B", "P.Bad"}, {}},
        // Q's invariant stops time in both locations of P.
        {"env_other_invariant.xml", {"P.A", "P.B", "Q.W"}, {"i == 1"}},
        {"env_not_forced.xml", {"P.A", "P.B", "Q.W"}, {"i == 1"}},
        {"env_forced.xml", {"P.A", "P.B", "Q.W"}, {"i == 1"}},
    };
    for (const Game& g : games) {
        Loaded m(g.model);
        std::string all;
        for (const std::string& l : g.locations) all += (all.empty() ? "" : ", ") + l;
        std::vector<std::string> goals = g.locations;
        goals.insert(goals.end(), g.others.begin(), g.others.end());
        std::vector<std::string> objectives;
        for (const std::string& goal : goals) {
            objectives.push_back("A<> " + goal);
            objectives.push_back("A[ !" + g.locations.back() + " U " + goal + " ]");
            objectives.push_back("A[] !(" + goal + ")");
            for (const std::string& escape : goals)
                if (escape != goal) objectives.push_back("A[ !(" + goal + ") W " + escape + " ]");
        }
        for (const std::string& objective : objectives) {
            const int32_t full = m.run("control: " + objective);
            for (const std::string& observation : {"{ " + all + " } ", std::string("{ } ")}) {
                const std::string query = observation + "control: " + objective;
                if (m.run(query) == JOB_SATISFIED) {
                    EXPECT_EQ(full, JOB_SATISFIED) << g.model << ": " << query;
                }
            }
        }
    }
}

TEST(ControlQueries, APartiallyObservableSearchThatRunsOutOfMemoryGivesEveryStateBack) {
    Loaded m("po_game.xml");
    const char* query = "{ x >= 2 } control: A[ !P.Bad U P.G ]";
    int steps = 0;
    EXPECT_EQ(m.run(query, [&](AbstractJob&) { ++steps; }), JOB_SATISFIED);
    ASSERT_GT(steps, 3);
    // Memory runs out at the k-th progress step: between sets, or between states of one class.
    for (int k = 1; k <= steps; ++k) {
        int ticks = 0;
        EXPECT_THROW(m.run(query,
                           [&](AbstractJob&) {
                               if (++ticks == k) throw std::bad_alloc();
                           }),
                     std::bad_alloc)
            << k;
        EXPECT_EQ(m.checker->getSystem().outstandingStates, 0) << k;
        EXPECT_EQ(m.run(query), JOB_SATISFIED) << k << ": the next query runs";
        EXPECT_EQ(m.checker->getSystem().outstandingStates, 0) << k;
    }
}
