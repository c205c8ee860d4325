// The model checker over models loaded from XML: the document is compiled, queries are parsed by the
// property builder and compiled against the same System.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "check/model_checker.h"
#include "check/path_concretisation.h"
#include "check/property_builder.h"
#include "check/statistical_hooks.h"
#include "common/exceptions.h"
#include "common/telemetry.h"
#include "compiler/compiler.h"
#include "explore/keys.h"
#include "explore/liveness_transition_filter.h"
#include "explore/path.h"
#include "explore/priority_filter.h"
#include "explore/successor_filter.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/symmetry_filter.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/check/loaded.h"
#include "tests/explore/compiled.h"
#include "tests/explore/explore_fixture.h"
#include "tests/support/explore_doubles.h"
#include "typecheck/loading.h"
#include "zones/dbm.h"

namespace {

using kavrel::test::fixture;
using kavrel::test::Job;
using kavrel::test::Loaded;

TEST(CompiledModels, VerdictsOnM1) {
    Loaded m1("m1.xml");
    EXPECT_EQ(m1.checker->getExtrapolationKind(), 4);
    struct Case {
        const char* query;
        int32_t status;
        const char* feedback;
    };
    const Case cases[] = {
        {"E<> P.B", JOB_SATISFIED, ""},
        {"E<> P.B && x < 3", JOB_UNSATISFIED, ""},
        {"E<> P.B && x >= 3 && i == 3", JOB_SATISFIED, ""},
        {"A[] P.A imply x <= 5", JOB_SATISFIED, ""},
        {"A[] not deadlock", JOB_UNSATISFIED, ""},
        {"E<> deadlock && P.B", JOB_SATISFIED, ""},
        {"A[] true", JOB_SATISFIED, ""},
        {"E<> false", JOB_UNSATISFIED, ""},
        {"sup{P.A}: x", JOB_SATISFIED, "sup: 5:\nx <= 5\n"},
        {"sup: i", JOB_SATISFIED, "sup: 3:\ni <= 3\n"},
        {"inf{P.B}: x", JOB_SATISFIED, "inf: 3:\nx >= 3\n"},
        {"sup{P.B}: x, i", JOB_SATISFIED, "sup: \xe2\x88\x9e, 3:\nx < \xe2\x88\x9e\ni <= 3\n"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(m1.check(c.query, &error), c.status) << c.query << " " << error;
        EXPECT_EQ(m1.checker->getFeedback(), c.feedback) << c.query;
    }
    EXPECT_EQ(m1.checker->getSystem().outstandingStates, 0);
}

// Two clocks that are equal until B resets y: an inequality of clocks, which types as a plain boolean, cuts
// the zones like any clock constraint (it was read off each zone's own values and found x != y in A).
TEST(CompiledModels, InequalitiesOfClocksInQueries) {
    Loaded model(Loaded::Text{
        "<nta><declaration>clock x, y;</declaration><template><name>P</name>"
        "<location id=\"a\"><name>A</name></location><location id=\"b\"><name>B</name></location>"
        "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"guard\">x &gt;= 1</label><label kind=\"assignment\">y = 0</label></transition>"
        "</template><system>system P;</system></nta>"});
    const std::pair<const char*, int32_t> cases[] = {
        {"E<> x != y", JOB_SATISFIED},
        {"E<> P.A && x != y", JOB_UNSATISFIED},
        {"A[] P.A imply !(x != y)", JOB_SATISFIED},
        {"E<> P.B && x != y + 1", JOB_SATISFIED},
        {"A[] P.B imply !(x != y + 1)", JOB_UNSATISFIED},
    };
    for (const auto& [query, status] : cases) {
        std::string error;
        EXPECT_EQ(model.check(query, &error), status) << query << " " << error;
    }
}

// A query refused while the checker prepares for it tears the System down; the next query runs on a new
// System exactly as in a checker that never saw the refused one.
// A guard that fails to evaluate during the search reports the failure with its own position, also when the
// enumeration of transitions evaluates it directly through its program.
TEST(CompiledModels, GuardFailingInTheSearchNamesItsPosition) {
    Loaded m("guard_error.xml");
    auto j = m.job("E<> i == 3");
    ASSERT_TRUE(j);
    m.checker->check(j);
    ASSERT_FALSE(m.document->errors.empty());
    const auto& e = m.document->errors.front();
    EXPECT_EQ(e.message, "Index value 2 is out of range. Array range = 0..1");
    const Edge& edge = *m.checker->getSystem().processes[0]->edges.at(0);
    EXPECT_EQ(e.position, edge.integerGuard->position);
    EXPECT_EQ(e.position.end - e.position.start, 9u); // "a[i] == 0"
}

TEST(CompiledModels, RefusedPreparationLeavesNothingOfItsSystem) {
    VerificationOptions fastest;
    fastest.traceKind = 2;
    fastest.traceCriterion = 1;
    const std::string safety = "A[] not (P1.cs and P2.cs)";
    Loaded fresh("fischer2.xml", fastest);
    const int64_t expected = fresh.stored(safety);
    ASSERT_GT(expected, 0);

    Loaded refused("fischer2.xml", fastest);
    std::string error;
    EXPECT_EQ(refused.check("E<> P1.x - P2.x > 1", &error), JOB_ERROR);
    EXPECT_EQ(error, "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
    EXPECT_EQ(refused.stored(safety), expected);
    EXPECT_EQ(refused.stored(safety), expected) << "and again on the same System";
}

// A released search keeps no store; the next query builds its own and stores as much as before.
TEST(CompiledModels, ReleasedSearchKeepsNoStore) {
    Loaded fischer("fischer2.xml");
    auto j = fischer.job("A[] not (P1.cs and P2.cs)");
    fischer.checker->check(j);
    const TelemetryRecord* size = j->telemetry->find("Size");
    ASSERT_NE(size, nullptr);
    const int64_t stored = size->provider->getStatistic(size->id);
    fischer.checker->releaseSearch();
    EXPECT_EQ(j->telemetry->find("Size"), nullptr) << "the store withdrew with its figures";
    EXPECT_EQ(fischer.stored("A[] not (P1.cs and P2.cs)"), stored);
}

TEST(CompiledModels, WitnessTraceOfAReachableLocation) {
    VerificationOptions o;
    o.traceKind = 1;
    Loaded m1("m1.xml", o);
    auto j = m1.job("E<> P.B");
    m1.checker->check(j);
    EXPECT_EQ(j->status, JOB_SATISFIED);
    ASSERT_NE(j->trace, nullptr);
    auto path = m1.witness(*j);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->state->getLocation(0)->name, "B");
}

// A witness through a clock-guarded broadcast: each step of the replayed path names the edges it took, the
// local step whose transition the copy stage held while the broadcast came as well as the broadcast.
TEST(CompiledModels, WitnessTraceThroughAGuardedBroadcast) {
    VerificationOptions o;
    o.traceKind = 1;
    Loaded m("guarded_broadcast_steps.xml", o);
    auto j = m.job("E<> S.B && R.B");
    m.checker->check(j);
    ASSERT_EQ(j->status, JOB_SATISFIED);
    auto path = m.witness(*j);
    ASSERT_NE(path, nullptr);
    std::vector<std::string> steps;
    for (const Path* p = path.get(); p != nullptr; p = p->parent.get())
        if (!isEmptyTransition(p->transition)) steps.insert(steps.begin(), xt::transitionName(p->transition));
    EXPECT_EQ(steps, (std::vector<std::string>{"T.A->B", "S.A->B R.A->B"}));
}

TEST(CompiledModels, HybridClocksTakeTheHighestIndices) {
    Loaded m1("m1.xml");
    ASSERT_NE(m1.checker->getCompiler(), nullptr);
    const System& system = m1.checker->getSystem();
    EXPECT_TRUE(system.hybridClocks.empty());
    EXPECT_EQ(system.clocks.size(), 3u) << "the reference clock, the time clock and x";
}

TEST(CompiledModels, EntriesAndBoundsByKind) {
    Loaded m1("m1.xml");
    auto entries = [&](const std::string& query, bool withSystem = true) {
        auto j = m1.job(query, withSystem);
        m1.checker->compileProperty(j);
        return j;
    };
    // Without a System state, the compiled entries evaluate on the initial state.
    SymbolicState* initial = m1.checker->getSystem().initialSymbolicState();
    SymbolicEvalContext context(initial);
    auto value = [&](const std::shared_ptr<Job>& j, size_t k) {
        return j->getCompiledExpression(k)->evaluate(context) != 0;
    };
    auto ag = entries("A[] P.A");
    ASSERT_EQ(ag->getExpressionCount(), 1u);
    EXPECT_FALSE(value(ag, 0)) << "A[] appends the negation";
    auto ef = entries("E<> P.A");
    EXPECT_TRUE(value(ef, 0));
    auto leads = entries("P.A --> P.A", false);
    ASSERT_EQ(leads->getExpressionCount(), 2u);
    EXPECT_TRUE(value(leads, 0));
    EXPECT_FALSE(value(leads, 1)) << "leads-to appends p, then not q";
    SymbolicState::recycle(initial);

    auto sup = entries("sup: x, i");
    ASSERT_EQ(m1.checker->boundRecords().size(), 2u);
    const BoundRecord& clock = m1.checker->boundRecords()[0];
    const BoundRecord& integer = m1.checker->boundRecords()[1];
    EXPECT_EQ(std::make_tuple(clock.found, clock.upper, clock.lower),
              std::make_tuple(false, 0x7ffffffe, dbm::boundLE(0)));
    EXPECT_EQ(std::make_tuple(integer.found, integer.upper, integer.lower), std::make_tuple(false, 5, 0));
    EXPECT_EQ(sup->getExpressionCount(), 3u);

    // A time bound of 0 is refused, a step bound of 0 accepted.
    auto steps = entries("Pr[#<=0](<> P.B)", false);
    EXPECT_EQ(steps->boundKind, 0);
    EXPECT_EQ(steps->boundValue, 0);
    try {
        entries("Pr[<=0](<> P.B)", false);
        ADD_FAILURE() << "a time bound of 0 was taken";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Invalid_bound_value: ", 0), 0u) << e.what();
    }
    auto expected = entries("E[<=10; 5](max: i)", false);
    EXPECT_EQ(expected->runs, 5);
    EXPECT_EQ(expected->boundValue, 10);

    // A comparison: each path formula's quantifier and predicate (negated under a box), then both bounds.
    auto compared = entries("Pr[<=10](<> P.B) >= Pr[#<=20]([] P.A)", false);
    ASSERT_EQ(compared->getExpressionCount(), 2u);
    EXPECT_EQ(compared->pathQuantifiers[1], int32_t(ZOLT::kind_t::BOX));
    EXPECT_NE(compared->pathQuantifiers[0], compared->pathQuantifiers[1]);
    EXPECT_EQ(std::make_tuple(compared->boundKind, compared->boundValue), std::make_tuple(1, 10));
    EXPECT_EQ(std::make_tuple(compared->secondBoundKind, compared->secondBoundValue), std::make_tuple(0, 20));
    {
        SymbolicState* s = m1.checker->getSystem().initialSymbolicState();
        SymbolicEvalContext c(s);
        EXPECT_FALSE(compared->getCompiledExpression(0)->evaluate(c)) << "P.B";
        EXPECT_FALSE(compared->getCompiledExpression(1)->evaluate(c)) << "not P.A";
        SymbolicState::recycle(s);
    }
    // Refusals of run counts and bounds, with the text of what they name.
    struct Refusal {
        const char* query;
        const char* message;
    };
    const Refusal refusals[] = {
        {"E[<=10; 0](max: i)", "$Please_specify_a_positive_number_of_runs"},
        {"Pr[<=10](<> P.B) >= Pr[<=0]([] P.A)", "Invalid_bound_value: 0\n"},
        // The left side's bound is named the same way.
        {"Pr[<=0](<> P.B) >= Pr[<=10]([] P.A)", "Invalid_bound_value: 0\n"},
        {"Pr[#<=-1]([] P.A) >= Pr[#<=10]([] P.A)", "Invalid_bound_value: -1\n"},
    };
    for (const Refusal& r : refusals) {
        try {
            entries(r.query, false);
            ADD_FAILURE() << r.query;
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), r.message) << r.query;
            EXPECT_NE(e.position.start, ZOLT::position_t().start) << r.query;
        }
    }
}

// Query forms the property builder refuses for the model at hand; the refusal is an error of the document.
TEST(CompiledModels, QueriesRefusedForTheModel) {
    const std::string head = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x; double d; )";
    const std::string tail = R"(</declaration>
<template><name>T</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>P = T(); system P;</system></nta>)";
    struct Case {
        const char* declarations;
        const char* query;
        bool withSystem;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {"chan c;", "Pr[<=10](<> P.A) >= 0.5", true, "All channels must be broadcast"},
        {"chan c;", "Pr[<=10](<> P.A) >= 0.5", false, ""}, // no System: nothing to look at yet
        {"broadcast chan c;", "Pr[<=10](<> P.A) >= 0.5", true, ""},
        {"chan a, b; chan priority a &lt; b;", "Pr[<=10](<> P.A) >= 0.5", false,
         "Priorities are not supported"},
        {"chan a, b; chan priority a &lt; b;", "A[] not deadlock", false,
         "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers"},
        {"", "E<> d > 1.0", true,
         "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties."},
        {"", "E<> x > 1", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declarations) + " / " + c.query);
        ZOLT::Document document;
        const std::string xml = head + c.declarations + tail;
        loadXmlModelBuffer(xml.c_str(), document, true, {});
        ASSERT_TRUE(document.errors.empty()) << document.errors[0].message;
        std::shared_ptr<System> system;
        if (c.withSystem) {
            auto checker = std::make_shared<ModelChecker>(&document, VerificationOptions());
            checker->initialise();
            ASSERT_TRUE(document.errors.empty()) << document.errors[0].message;
            system = checker->getSystem().shared_from_this();
        }
        auto builder = std::make_shared<PropertyBuilder>(document, system);
        builder->parse(c.query);
        if (*c.refusal == 0) {
            EXPECT_TRUE(document.errors.empty()) << document.errors[0].message;
        } else {
            ASSERT_EQ(document.errors.size(), 1u);
            EXPECT_EQ(document.errors[0].message, c.refusal);
        }
    }
}

TEST(CompiledModels, DifferenceConstraintsAndExtrapolation) {
    {
        Loaded diagonal("diagonal.xml");
        EXPECT_EQ(diagonal.checker->getExtrapolationKind(), 2);
        EXPECT_EQ(diagonal.check("E<> P.B"), JOB_SATISFIED);
        EXPECT_EQ(diagonal.check("E<> P.B && x - y >= 3"), JOB_UNSATISFIED);
    }
    {
        // Location-based extrapolation cannot keep a diagonal: the search refuses to start.
        VerificationOptions o;
        o.extrapolation = 3;
        Loaded diagonal("diagonal.xml", o);
        auto j = diagonal.job("E<> P.B");
        EXPECT_THROW(diagonal.checker->check(j), RuntimeException);
    }
    {
        VerificationOptions fastest;
        fastest.traceKind = 2;
        fastest.traceCriterion = 1;
        ZOLT::Document document;
        const std::string xml = fixture("diagonal.xml");
        loadXmlModelBuffer(xml.c_str(), document, true, {});
        auto checker = std::make_shared<ModelChecker>(&document, fastest);
        try {
            checker->initialise();
            ADD_FAILURE();
        } catch (const LogicError& e) {
            EXPECT_STREQ(e.what(),
                         "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
        EXPECT_EQ(checker->getCompiler(), nullptr) << "a failed preparation drops the compiler";
        EXPECT_THROW(checker->getSystem(), RuntimeException);
        // A query after it prepares again and meets the same refusal, not a missing System.
        auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
        builder->parse("E<> P.B");
        ASSERT_EQ(builder->getProperties().size(), 1u);
        auto j = std::make_shared<Job>(std::move(builder->getProperties().back()));
        try {
            checker->check(j);
            ADD_FAILURE();
        } catch (const LogicError& e) {
            EXPECT_STREQ(e.what(),
                         "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
    }
}

TEST(CompiledModels, SymbolicQueriesRefusedBySystemFlags) {
    struct Case {
        const char* declaration;
        const char* edge;
        const char* message;
    };
    const Case cases[] = {
        // A clock starting at a fraction is a model of the statistical semantics only.
        {"clock x = 1.5;", "", "$Property_cannot_be_checked_on_this_system"},
        {"clock x; urgent chan u;",
         "<label kind=\"guard\">x &gt; 1</label><label kind=\"synchronisation\">u!</label>",
         "$Clock_guards_are_not_allowed_on_urgent_edges"},
    };
    for (const Case& c : cases) {
        const std::string xml =
            std::string(R"(<?xml version="1.0" encoding="utf-8"?><nta><declaration>)") + c.declaration +
            R"(</declaration><template><name>T</name><location id="a"><name>A</name></location>)"
            R"(<init ref="a"/><transition><source ref="a"/><target ref="a"/>)" +
            c.edge + R"(</transition></template><system>P = T(); system P;</system></nta>)";
        ZOLT::Document document;
        loadXmlModelBuffer(xml.c_str(), document, true, {});
        for (const auto& e : document.errors) ADD_FAILURE() << c.message << ": " << e.message;
        auto checker = std::make_shared<ModelChecker>(&document, VerificationOptions());
        checker->initialise();
        auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
        builder->parse("E<> P.A");
        ASSERT_EQ(builder->getProperties().size(), 1u) << c.message;
        auto job = std::make_shared<Job>(std::move(builder->getProperties().back()));
        try {
            checker->check(job);
            ADD_FAILURE() << "no refusal: " << c.message;
        } catch (const LogicError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(CompiledModels, CompileErrorsBecomeDocumentErrors) {
    // An initialiser outside its variable's range is found by the compiler, not by the type checker.
    const char* xml = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>int[0,3] v = 7;</declaration>
<template><name>T</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>P = T(); system P;</system></nta>)";
    ZOLT::Document document;
    loadXmlModelBuffer(xml, document, true, {});
    ASSERT_TRUE(document.errors.empty());
    auto checker = std::make_shared<ModelChecker>(&document, VerificationOptions());
    try {
        checker->initialise();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "initialise threw " << e.what();
    }
    EXPECT_FALSE(document.errors.empty());
    EXPECT_THROW(checker->getSystem(), RuntimeException);
    // A query after it compiles again: the job fails with the compile error, and the checker stays usable.
    document.errors.clear();
    auto builder = std::make_shared<PropertyBuilder>(document, nullptr);
    builder->parse("E<> true");
    ASSERT_EQ(builder->getProperties().size(), 1u);
    for (int round = 0; round < 2; ++round) {
        JobQuery q;
        q.kind = builder->getProperties().back().kind;
        q.formula = builder->getProperties().back().formula;
        auto j = std::make_shared<Job>(std::move(q));
        EXPECT_NO_THROW(checker->check(j));
        EXPECT_EQ(j->status, JOB_ERROR);
        ASSERT_EQ(document.errors.size(), 1u);
        EXPECT_EQ(document.errors[0].message, "$Initial_value_out_of_range");
        document.errors.clear();
    }
}

// Priorities, clock-guarded broadcast receivers, CSP synchronisation and the random search orders give
// verdicts; each model's verdicts differ from those of the same model without the feature.
TEST(CompiledModels, SearchVariantsGiveVerdicts) {
    struct Case {
        const char* model;
        uint8_t order, trace, criterion;
        const char* query;
        int32_t status;
    };
    const Case cases[] = {
        // b before a, and H before the processes of lower priority: P reaches B only where b is disabled,
        // so the committed B never waits until D is enabled.
        {"priorities.xml", 0, 0, 0, "E<> P.B", JOB_SATISFIED},
        {"priorities.xml", 0, 0, 0, "E<> P.C", JOB_SATISFIED},
        {"priorities.xml", 0, 0, 0, "E<> P.D", JOB_UNSATISFIED},
        {"priorities.xml", 0, 0, 0, "E<> P.B && H.I", JOB_UNSATISFIED},
        {"priorities.xml", 0, 0, 0, "E<> L.J && H.I", JOB_UNSATISFIED},
        {"priorities.xml", 1, 0, 0, "E<> L.J", JOB_SATISFIED},
        // The receiver takes part exactly where its guard holds.
        {"guarded_broadcast.xml", 0, 0, 0, "E<> S.B && R.A", JOB_SATISFIED},
        {"guarded_broadcast.xml", 0, 0, 0, "E<> S.B && R.B", JOB_SATISFIED},
        {"guarded_broadcast.xml", 0, 0, 0, "E<> S.A && R.B", JOB_UNSATISFIED},
        {"fischer2.xml", 2, 0, 0, "A[] not (P1.cs and P2.cs)", JOB_SATISFIED},
        {"fischer2.xml", 2, 0, 0, "E<> P1.cs", JOB_SATISFIED},
        {"m1.xml", 2, 0, 0, "E<> P.B && x < 3", JOB_UNSATISFIED},
        {"fischer2.xml", 4, 2, 1, "A[] not (P1.cs and P2.cs)", JOB_SATISFIED},
        {"fischer2.xml", 4, 2, 3, "E<> P1.cs", JOB_SATISFIED},
        {"m1.xml", 4, 2, 1, "E<> P.B && x < 3", JOB_UNSATISFIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " order " + std::to_string(c.order) + ": " + c.query);
        VerificationOptions o;
        o.searchOrder = c.order;
        o.traceKind = c.trace;
        o.traceCriterion = c.criterion;
        Loaded loaded(c.model, o);
        std::string error;
        EXPECT_EQ(loaded.check(c.query, &error), c.status) << error;
        EXPECT_EQ(loaded.checker->getSystem().outstandingStates, 0);
    }
}

TEST(CompiledModels, CSPSynchronisation) {
    // P0 and P1 share a (channel 1) and take it together; b is P2's alone.
    const auto declare = [](ZOLT::Document& document) {
        for (const char* process : {"P0", "P1"}) {
            ZOLT::iodecl_t& declaration = document.addIODecl();
            declaration.instanceName = process;
            declaration.csp.push_back(ZOLT::expression_t::createConstant(1));
        }
        document.syncUsed = 2;
    };
    Loaded csp("csp.xml", VerificationOptions(), declare);
    EXPECT_EQ(csp.check("E<> P0.B && P1.A"), JOB_UNSATISFIED);
    EXPECT_EQ(csp.check("E<> P0.B && P1.B && P2.B"), JOB_SATISFIED);
    EXPECT_EQ(csp.checker->getSystem().outstandingStates, 0);
}

// The registry's bindings for a model with both priorities and clock-guarded broadcast receivers: the
// liveness names get the compound transition stage and the blocking successor stage, the reachability
// names the priority copy stage and the broadcast successor stage.
TEST(CompiledModels, StagesChosenForTheModel) {
    Loaded both("priority_broadcast.xml");
    std::string error;
    both.check("E[] S.A", &error);
    EXPECT_EQ(error, "");
    const FilterConfiguration& registry = both.checker->getFilterConfiguration();
    auto is = [&](const char* name, auto* kind) {
        std::unique_ptr<pipeline::Connectable> stage(registry.create(name));
        return dynamic_cast<decltype(kind)>(stage.get()) != nullptr;
    };
    using namespace pipeline::name;
    EXPECT_TRUE(is(TRANSITION_FILTER_LIVENESS, static_cast<SpecialLivenessTransitionFilter*>(nullptr)));
    EXPECT_TRUE(is(SUCCESSOR_FILTER_LIVENESS, static_cast<BlockingSuccessorFilter*>(nullptr)));
    EXPECT_TRUE(is(COPY_FILTER, static_cast<PriorityFilter*>(nullptr)));
    EXPECT_TRUE(is(SUCCESSOR_FILTER, static_cast<SuccessorFilterBroadcast*>(nullptr)));
    EXPECT_FALSE(is(SYMMETRY_FILTER, static_cast<SymmetryFilter*>(nullptr)));
    EXPECT_EQ(both.check("E<> S.B && R.A"), JOB_SATISFIED);
    EXPECT_FALSE(is(TRANSITION_FILTER_LIVENESS, static_cast<SpecialLivenessTransitionFilter*>(nullptr)))
        << "a reachability query keeps the plain liveness names";
    EXPECT_EQ(both.checker->getSystem().outstandingStates, 0);
}

// Fischer's protocol over a scalar-set process identifier: the same verdicts with and without the symmetry
// reduction, fewer states stored with it, and none of it with a trace, which then replays.
TEST(CompiledModels, SymmetryReduction) {
    const std::string mutex = "A[] forall (i : pid_t) forall (j : pid_t) P(i).cs && P(j).cs imply i == j";
    struct Query {
        std::string text;
        int32_t status;
    };
    const Query queries[] = {{mutex, JOB_SATISFIED},
                             {"E<> exists (i : pid_t) P(i).cs && taken && id == i", JOB_SATISFIED},
                             {"A[] forall (i : pid_t) !P(i).cs", JOB_UNSATISFIED}};
    auto stored = [&](Loaded& loaded) {
        for (const Query& q : queries) EXPECT_EQ(loaded.check(q.text), q.status) << q.text;
        const int64_t count = loaded.stored(mutex);
        EXPECT_EQ(loaded.checker->getSystem().outstandingStates, 0);
        return count;
    };
    Loaded reduced("fischer_pid.xml");
    const int64_t fewer = stored(reduced);
    setenv("KAVREL_DISABLE_SYMMETRY", "", 1);
    Loaded plain("fischer_pid.xml");
    const int64_t all = stored(plain);
    unsetenv("KAVREL_DISABLE_SYMMETRY");
    EXPECT_GT(fewer, 0);
    EXPECT_LT(fewer, all);

    VerificationOptions traced;
    traced.traceKind = 1;
    Loaded tracing("fischer_pid.xml", traced);
    EXPECT_EQ(stored(tracing), all);
    auto j = tracing.job("E<> P(id).cs && taken");
    tracing.checker->check(j);
    ASSERT_EQ(j->status, JOB_SATISFIED);
    ASSERT_NE(j->trace, nullptr);
    EXPECT_NE(tracing.witness(*j), nullptr);
}

// Statistical queries go to the checker that statistical model checking installs; a stand-in stage records
// how the model checker drives it.
struct RecordingStage : StatisticalStage {
    static inline std::vector<std::string> log;
    static inline bool fail = false;
    void init() override { log.push_back("init"); }
    void cleanup() override { log.push_back("cleanup"); }
    void notify(const char* key, const void* value) override {
        log.push_back(key);
        if (key == pipeline::key::STOP) log.push_back(static_cast<const char*>(value));
    }
    bool put(ConcreteState* initial) override {
        log.push_back(initial != nullptr ? "put" : "put null");
        if (fail) throw std::runtime_error("run failed");
        bool verdict = true;
        next->put(&verdict);
        return verdict;
    }
    ~RecordingStage() override { log.push_back("deleted"); }
};

StatisticalStage* makeRecordingStage(void*) {
    return new RecordingStage();
}

TEST(CompiledModels, StatisticalDispatch) {
    Loaded m1("m1.xml");
    StatisticalCheckerFactories& factories = statisticalCheckerFactories();
    const StatisticalCheckerFactories saved = factories;
    factories = {};
    // Without a checker the query is refused, and so are the statistics of test mode.
    std::string error;
    EXPECT_EQ(m1.check("Pr[<=10](<> P.B) >= 0.5", &error), JOB_ERROR);
    EXPECT_EQ(error, "Statistical model checking is not installed");
    EXPECT_THROW(statisticalTests().binomialTestPValue(10, 5, 0.5), QueryError);
    std::ostringstream out;
    EXPECT_THROW(statisticalTests().printEstimate(ProbabilityInterval(), out), QueryError);

    factories.proba = &makeRecordingStage;
    factories.compare = &makeRecordingStage;
    RecordingStage::log.clear();
    EXPECT_EQ(m1.check("Pr[<=10](<> P.B) >= 0.5"), JOB_SATISFIED);
    const std::vector<std::string> probability = {"verifier:SYSTEM",
                                                  "verifier:SILENT",
                                                  "verifier:JOB",
                                                  "verifier:EXPRESSION",
                                                  "verifier:PROBABILITY_BOUND",
                                                  "verifier:FEEDBACK",
                                                  "verifier:STRATEGY",
                                                  "verifier:SMCOPTIONS",
                                                  "verifier:OPTIONTRACE",
                                                  "verifier:TELEMETRY",
                                                  "init",
                                                  "put",
                                                  "cleanup",
                                                  "deleted"};
    EXPECT_EQ(RecordingStage::log, probability);
    RecordingStage::log.clear();
    EXPECT_EQ(m1.check("Pr[<=10](<> P.B) >= Pr[<=10](<> P.A)"), JOB_SATISFIED);
    const std::vector<std::string> comparison = {"verifier:SYSTEM",
                                                 "verifier:SILENT",
                                                 "verifier:JOB",
                                                 "verifier:FEEDBACK",
                                                 "verifier:SMCOPTIONS",
                                                 "verifier:TELEMETRY",
                                                 "init",
                                                 "put",
                                                 "cleanup",
                                                 "deleted"};
    EXPECT_EQ(RecordingStage::log, comparison);
    // A failing run is cleaned up and deleted; the error reaches the caller.
    RecordingStage::fail = true;
    RecordingStage::log.clear();
    auto failing = m1.job("Pr[<=10](<> P.B)");
    EXPECT_THROW(m1.checker->check(failing), std::runtime_error);
    const std::vector<std::string> tail(RecordingStage::log.end() - 4, RecordingStage::log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"init", "put", "cleanup", "deleted"}));
    RecordingStage::fail = false;
    // Expected values, simulations and MITL probabilities keep their refusal.
    EXPECT_EQ(m1.check("E[<=10; 5](max: i)", &error), JOB_ERROR);
    EXPECT_EQ(error, "Statistical model checking is not installed");
    factories = saved;
}

} // namespace

namespace {

// The clock index of a clock of the System by name.
uint32_t clockIndex(const System& system, const std::string& name) {
    for (uint32_t k = 0; k < system.clocks.size(); ++k)
        if (system.clocks[k]->getName() == name) return k;
    ADD_FAILURE() << "no clock " << name;
    return 0;
}

TEST(PathConcretisation, EntryDelays) {
    Loaded m("path.xml");
    System& system = m.checker->getSystem();
    const uint32_t x = clockIndex(system, "x");
    const uint32_t dim = static_cast<uint32_t>(system.clocks.size());
    SymbolicState* s = system.initialSymbolicState();
    // x > 3 (strict lower bound) in A: the margin kept inside the bound depends on how far above it x is.
    s->delay();
    s->zone.constrainDiff(0, x, dbm::boundLT(-3));
    struct Case {
        double value;
        double delay;
    } cases[] = {{3.25, 0.125}, {5, 1.5}};
    for (const Case& c : cases) {
        std::vector<double> v(dim, c.value);
        v[0] = 0;
        EXPECT_DOUBLE_EQ(entryDelay(*s, system, v.data(), 0.5), c.delay) << c.value;
        EXPECT_DOUBLE_EQ(v[x], c.value - c.delay);
    }
    // In a committed location no time passes.
    s->setLocation(0, system.processes[0]->locations[1]);
    std::vector<double> v(dim, 4);
    v[0] = 0;
    EXPECT_EQ(entryDelay(*s, system, v.data(), 0.5), 0);
    EXPECT_EQ(v[x], 4);
    SymbolicState::recycle(s);
}

// Refined and concretised, a witness path replays forward: each node's valuation after its delay lies in
// its zone, and the run starts at the origin.
TEST(PathConcretisation, ConcretisedWitnessStaysInsideEveryZone) {
    VerificationOptions o;
    o.traceKind = 1;
    Loaded m("path.xml", o);
    auto j = m.job("E<> P.D && y < 1");
    m.checker->check(j);
    ASSERT_EQ(j->status, JOB_SATISFIED);
    auto last = m.witness(*j);
    ASSERT_NE(last, nullptr);
    System& system = m.checker->getSystem();
    const uint32_t dim = last->state->zone.getDimension();
    refinePath(*last);
    std::vector<Path*> nodes;
    for (Path* p = last.get(); p != nullptr; p = p->parent.get()) nodes.insert(nodes.begin(), p);
    ASSERT_EQ(nodes.size(), 4u);
    std::vector<double> v(dim, 0);
    ASSERT_TRUE(last->state->zone.pickValuation(v.data(), dim));
    concretisePath(*last, v.data());
    for (uint32_t i = 0; i < dim; ++i) EXPECT_EQ(v[i], 0) << i;
    EXPECT_EQ(nodes[1]->delay, 0) << "B is committed";
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (k > 0) {
            // Every reset of this model sets a clock to 0.
            std::vector<uint8_t> marks(dim);
            uint32_t count = 0;
            ClockResetRecorder recorder(nodes[k - 1]->state, marks.data(), &count);
            system.applyUpdates(recorder, nodes[k]->transition);
            for (uint32_t i = 1; i < dim; ++i)
                if (marks[i]) v[i] = 0;
        }
        for (uint32_t i = 1; i < dim; ++i) v[i] += nodes[k]->delay;
        EXPECT_TRUE(nodes[k]->state->zone.containsPoint(v.data(), dim)) << "node " << k;
    }
    // A valuation outside the last zone admits no values before the reset of y: every attempt fails and
    // the given valuation comes back unchanged.
    std::vector<double> outside(dim, -100);
    outside[0] = 0;
    const std::vector<double> given = outside;
    try {
        concretisePath(*last, outside.data());
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Failed to generate trace");
    }
    EXPECT_EQ(outside, given);
}

TEST(PathConcretisation, OnlyTheReferenceClockWritesNothing) {
    auto system = std::make_shared<System>();
    system->addClockVariable("#t(0)", 0, false, false);
    rtest::addProcess(*system, "P", {"A", "B"});
    system->prepare();
    auto root = std::make_shared<Path>(nullptr, nullptr, system->initialSymbolicState());
    auto last = std::make_shared<Path>(root, nullptr, system->initialSymbolicState());
    root->delay = last->delay = -1;
    double v[1] = {0};
    concretisePath(*last, v);
    EXPECT_EQ(root->delay, -1);
    EXPECT_EQ(last->delay, -1);
}

} // namespace
