// Simulate queries compiled into the job's simulation record: the run count, the run bound, the goal and
// its count, and one observed entry per expression (or per element of an array).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "check/model_checker.h"
#include "check/property_builder.h"
#include "model/document.h"
#include "runtime/evaluation_errors.h"
#include "runtime/system.h"
#include "smc/records.h"
#include "tests/support/explore_doubles.h"
#include "typecheck/loading.h"

namespace {

using Job = kavrel::test::CountingJob;

// M1 with an array: clock x; int[0,5] i; int a[2]; P: A (x <= 5) -> B (x >= 3, i = 3).
const char* MODEL = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x; int[0,5] i; int a[2];</declaration>
<template><name>T</name>
<location id="a"><name>A</name><label kind="invariant">x &lt;= 5</label></location>
<location id="b"><name>B</name></location><init ref="a"/>
<transition><source ref="a"/><target ref="b"/>
<label kind="guard">x &gt;= 3</label><label kind="assignment">i = 3</label></transition>
</template><system>P = T(); system P;</system></nta>)";

// Loads MODEL into its own document and builds a model checker on it, reporting every document
// error as a test failure. The checker is given a pointer to the document, so the document is
// declared first and is destroyed after this member.
struct Loaded {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    Loaded() {
        EXPECT_EQ(loadXmlModelBuffer(MODEL, document, true, {}), 0);
        checker = std::make_shared<ModelChecker>(&document, VerificationOptions());
        checker->initialise();
        for (const auto& e : document.errors) ADD_FAILURE() << e.message;
    }
    // Parses one query and compiles the last property the builder produced, or returns null when
    // parsing produced none. Errors are reported without stopping the test, so callers have to
    // test for null. What compileProperty throws passes through to the caller.
    std::shared_ptr<Job> compiled(const std::string& query) {
        auto builder = std::make_shared<PropertyBuilder>(document, checker->getSystem().shared_from_this());
        builder->parse(query.c_str());
        for (const auto& e : document.errors) ADD_FAILURE() << query << ": " << e.message;
        if (builder->getProperties().empty()) return nullptr;
        auto j = std::make_shared<Job>(std::move(builder->getProperties().back()));
        checker->compileProperty(j);
        return j;
    }
};

TEST(SimulateQuery, RecordOfRunsGoalAndObservedExpressions) {
    Loaded m;
    struct Observed {
        std::string name;
        bool clock;
    };
    struct Case {
        const char* query;
        int32_t kind;
        uint64_t runs;
        bool goal;
        uint64_t goalCount;
        std::vector<Observed> observed;
    };
    // Leaving out the run count gives 1 run, as in the second query. There the array a has two
    // elements, so one expression becomes the entries a[0] and a[1]. A goal without a count leaves
    // the count at 0, and a goal changes the kind from 11 to 12.
    const Case cases[] = {
        {"simulate [<=10; 5] {i, x, x > 3}", 11, 5, false, 0, {{"i", false}, {"x", true}, {"x > 3", false}}},
        {"simulate [<=10] {a}", 11, 1, false, 0, {{"a[0]", false}, {"a[1]", false}}},
        {"simulate [<=10; 4] {i} : P.B", 12, 4, true, 0, {{"i", false}}},
        {"simulate [<=10; 4] {i, x} : 2 : P.B", 12, 4, true, 2, {{"i", false}, {"x", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto j = m.compiled(c.query);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(j->kind, c.kind);
        EXPECT_EQ(std::make_tuple(j->boundKind, j->boundValue), std::make_tuple(1, 10));
        ASSERT_NE(j->simulation, nullptr);
        const SimulationJob& s = *j->simulation;
        EXPECT_EQ(s.runs, c.runs);
        EXPECT_EQ(s.hasPredicate, c.goal);
        EXPECT_EQ(s.predicate != nullptr, c.goal);
        EXPECT_EQ(s.acceptLimit, c.goalCount);
        // The loop below indexes both lists with the same k, so a difference in size has to end
        // the test here.
        ASSERT_EQ(s.variables.size(), c.observed.size());
        for (size_t k = 0; k < c.observed.size(); ++k) {
            EXPECT_EQ(s.variables[k].name, c.observed[k].name);
            EXPECT_EQ(s.variables[k].isClock, c.observed[k].clock) << c.observed[k].name;
            EXPECT_NE(s.variables[k].expression, nullptr);
        }
        // Compiling again starts the record afresh.
        m.checker->compileProperty(j);
        // If entries were appended to the old record, the first query would now show 6 variables
        // instead of 3.
        EXPECT_EQ(j->simulation->variables.size(), c.observed.size());
    }
}

TEST(SimulateQuery, NoRunsIsRefusedAtTheRunCount) {
    Loaded m;
    try {
        // The exception has to come out of compiled itself, from parsing or compiling. Getting
        // past this call is the failure.
        m.compiled("simulate [<=10; 0] {i}");
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Invalid query. Amount of simulations must be greater than zero");
        // A default position would mean the error points nowhere in the query.
        EXPECT_NE(e.position.start, ZOLT::position_t().start);
    }
}

} // namespace
