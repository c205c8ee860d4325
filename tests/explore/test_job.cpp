/*
 * Checks the bookkeeping that AbstractJob does by itself, through a subclass that merely counts
 * ticks, so no search runs. queryOfKind builds the query that each test moves into a job. The
 * tests then read back the fields and defaults, the classes of query kinds, the list of compiled
 * expressions, and the ownership of the start state, which shows in the system's count of
 * outstanding states.
 */
#include <gtest/gtest.h>

#include "explore/job.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "tests/runtime/hand_built_networks.h"

namespace {

struct CountingJob : AbstractJob {
    explicit CountingJob(JobQuery&& q) : AbstractJob(std::move(q)) {}
    void restart() override {}
    void tick() override { ++ticks; }
    // Turns a reported failure into an exception, so a test cannot run on past one unnoticed.
    void fail(const char* message) override { throw std::logic_error(message); }
    int ticks = 0;
};

JobQuery queryOfKind(int32_t kind) {
    JobQuery q;
    q.kind = kind;
    q.line = 4;
    q.index = 2;
    q.strategyName = "s";
    q.options = {{"a", "b"}};
    q.expectation = std::make_unique<Expectation>();
    q.expectation->status = JOB_SATISFIED;
    return q;
}

TEST(Job, ConstructionTakesTheQueryAndStartsEmpty) {
    auto job = std::make_shared<CountingJob>(queryOfKind(1));
    EXPECT_EQ(job->kind, 1);
    EXPECT_EQ(job->line, 4);
    EXPECT_EQ(job->index, 2);
    EXPECT_EQ(job->strategyName, "s");
    ASSERT_EQ(job->options.size(), 1u);
    ASSERT_NE(job->expectation, nullptr);
    EXPECT_EQ(job->expectation->status, JOB_SATISFIED);
    EXPECT_EQ(job->status, JOB_WAITING);
    EXPECT_NE(job->telemetry, nullptr);
    EXPECT_EQ(job->estimate.lower, 0.0);
    EXPECT_EQ(job->estimate.upper, 1.0);
    EXPECT_EQ(job->estimate.estimate, 0.5);
    EXPECT_EQ(job->estimate.alpha, 0.05);
    EXPECT_EQ(job->probabilityBound, -1.0);
    EXPECT_EQ(job->runCount, 0u);
    EXPECT_EQ(job->trace, nullptr);
    // This works because a shared_ptr already owns the job; on a plain local object
    // shared_from_this would throw.
    EXPECT_EQ(job->shared_from_this(), job);
    job->setStatus(JOB_ERROR);
    EXPECT_EQ(job->status, JOB_ERROR);
    EXPECT_STREQ(jobStatusName(4), "maybe satisfied");
    EXPECT_STREQ(jobStatusName(9), "unknown");
}

TEST(Job, KindClasses) {
    struct Case {
        int32_t kind;
        bool statistical;
        bool control;
    };
    // The kinds sit at the edges of ranges: 5 and 13 are statistical while 4 and 14 are not, 14
    // and 33 are control while 34 is not, and 38 and 39 are both.
    const Case cases[] = {{0, false, false}, {4, false, false}, {5, true, false},   {13, true, false},
                          {14, false, true}, {33, false, true}, {34, false, false}, {36, true, false},
                          {38, true, true},  {39, true, true},  {40, false, false}, {43, false, false}};
    for (const Case& c : cases) {
        auto job = std::make_shared<CountingJob>(queryOfKind(c.kind));
        EXPECT_EQ(job->isStatisticalQuery(), c.statistical) << c.kind;
        EXPECT_EQ(job->isControlQuery(), c.control) << c.kind;
    }
}

TEST(Job, ExpressionEntries) {
    auto job = std::make_shared<CountingJob>(queryOfKind(0));
    EXPECT_EQ(job->getLastCompiledExpression(), nullptr);
    // An index past the end yields the constant 1, not null, whereas asking an empty list for its
    // last entry does give null.
    auto past = job->getCompiledExpression(3);
    ASSERT_TRUE(past->isConstant());
    EXPECT_EQ(std::dynamic_pointer_cast<Constant>(past)->value, 1);
    auto seven = std::make_shared<Constant>(7);
    job->addExpression(ZOLT::expression_t(), seven);
    job->addExpression(ZOLT::expression_t(), std::make_shared<Constant>(8));
    EXPECT_EQ(job->getExpressionCount(), 2u);
    EXPECT_EQ(job->getCompiledExpression(0), seven);
    EXPECT_EQ(std::dynamic_pointer_cast<Constant>(job->getLastCompiledExpression())->value, 8);
    job->clearExpressions();
    EXPECT_EQ(job->getExpressionCount(), 0u);
}

TEST(Job, StartStateGoesBackToThePool) {
    auto system = std::make_shared<System>();
    rtest::addClocks(*system, {"x"});
    {
        // The inner scope ends the job before the last check. Two states are created and the
        // second call gives the first one back, so one is outstanding inside the scope and none
        // after it.
        auto job = std::make_shared<CountingJob>(queryOfKind(1));
        job->setStartState(SymbolicState::create(system.get()));
        job->setStartState(SymbolicState::create(system.get()));
        EXPECT_EQ(system->outstandingStates, 1);
    }
    EXPECT_EQ(system->outstandingStates, 0);
}

} // namespace
