/*
 * Checks ModelChecker with a System built by hand and queries given as expression objects:
 * TestChecker supplies both, and Fixture ties it to the two-location net M1. A run goes through
 * initialise, which fetches the System, and then check, which has compileProperty fill the job's
 * expressions and the bound records. The tests then compare the job's status, the feedback text
 * and the document's errors. The checker holds a share of the net's System, so it has to be
 * released before the net. The last test drives the end sinks alone, with hand-made successors.
 */
#include <gtest/gtest.h>

#include <functional>

#include "check/end_sinks.h"
#include "check/model_checker.h"
#include "common/exceptions.h"
#include "explore/deadlock.h"
#include "model/document.h"
#include "runtime/clock_constraints.h"
#include "runtime/evaluation_errors.h"
#include "tests/explore/explore_fixture.h"
#include "tests/explore/simple_store.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace pipeline;

using Job = kavrel::test::CountingJob;

// M1 over hand-built parts: clock x, int i; P: A (x <= 5) -> B (x >= 3, i = 3).
struct M1 {
    // Clock index 2 is x in the bounds below. M1 has no destructor, so whoever builds one deletes
    // net, and only once nothing uses its System any more: Fixture does so in its destructor,
    // BoundsTexts on its last line.
    xt::Net* net = new xt::Net();
    VariablePtr i;
    ProcessPtr p;
    M1() {
        i = net->integer("i", 0, 0, 5);
        p = net->process("P", {{"A"}, {"B"}});
        // Together with the guard x >= 3 of the next edge, this lets A be left only while 3 <= x
        // <= 5.
        p->locations[0]->invariant = xt::upper(2, 5);
        auto iv = i;
        // The lambda captures the local copy iv; naming the member i would capture this and tie
        // the edge to the M1 object. It is the only write to i, which is therefore 0 in A and 3 in
        // B, and the sup and inf tests rely on both values.
        net->edge(p, 0, 1, 0, xt::lower(2, 3), xt::action([iv](EvaluationContext& c) {
                      iv->setValue(c, 3, nullptr);
                      return 1;
                  }));
        net->edge(p, 1, 1, 0, nullptr, nullptr, xt::constant(0)); // never enabled
    }
};

// A checker over a hand-built System whose queries are given as compiled expressions.
struct TestChecker : ModelChecker {
    TestChecker(ZOLT::Document* d, const VerificationOptions& o, std::shared_ptr<System> s)
        : ModelChecker(d, o), built(std::move(s)) {}
    // Hands out the same System on each call and counts the calls, so a test can see whether
    // initialise asks for it again.
    std::shared_ptr<System> compileSystem() override {
        ++compiles;
        return built;
    }
    // The first expression is the condition and each later one a value to bound, hence one record
    // fewer than expressions: {condition, i} gets one copy of boundTemplate. For an empty query,
    // size() - 1 would wrap round to a huge count, which the test on size() avoids. A position
    // without an entry in sources gets an empty source expression, whose name is blank in the
    // feedback.
    void compileProperty(const std::shared_ptr<AbstractJob>& j) override {
        j->clearExpressions();
        for (size_t k = 0; k < query.size(); ++k)
            j->addExpression(k < sources.size() ? sources[k] : ZOLT::expression_t(), query[k]);
        bounds.assign(query.size() > 1 ? query.size() - 1 : 0, boundTemplate);
    }
    std::shared_ptr<System> built;
    std::vector<ExpressionPtr> query;
    std::vector<ZOLT::expression_t> sources;
    // A record that has found nothing yet, for an integer in 0..5. As BoundsTexts shows, inf is
    // read from the second number and sup from the third, so each starts at the worst end of the
    // range: 5 for inf, 0 for sup.
    BoundRecord boundTemplate{false, 5, 0};
    int compiles = 0;
};

VerificationOptions noExtrapolation() {
    VerificationOptions o;
    o.extrapolation = 1;
    return o;
}

struct Fixture {
    M1 m;
    ZOLT::Document document;
    std::shared_ptr<TestChecker> checker;
    explicit Fixture(VerificationOptions o = VerificationOptions()) {
        document.addPosition(0, 0, 1, "");
        checker = std::make_shared<TestChecker>(&document, o, m.net->sys);
    }
    // The order matters: the checker lets go of the System first, and only then is the net that it
    // came from deleted.
    ~Fixture() {
        checker.reset();
        delete m.net;
    }
    // Location 0 of the state is that of P, the only process of M1. The process handle is captured
    // by value, so the expression does not refer back to the fixture.
    ExpressionPtr atB() {
        return xt::action(
            [p = m.p](EvaluationContext& c) { return c.getLocation(0) == p->locations[1] ? 1 : 0; });
    }
    // Runs one job over the given expressions and returns its status; initialise has to come
    // first. Kind 1 is E<> and takes its predicate as it is. Kind 0 is A[] and takes the negated
    // predicate, so A[] true is passed as constant(0). Kinds 40 and 41 are sup and inf and take a
    // condition followed by the values. The job is kept in lastJob so that a test can look at its
    // ticks and its trace.
    int32_t run(int32_t kind, std::vector<ExpressionPtr> query) {
        checker->query = std::move(query);
        auto job = std::make_shared<Job>(kind);
        checker->check(job);
        lastJob = job;
        return job->status;
    }
    std::shared_ptr<Job> lastJob;
};

// Checks the mapping to a status without any search. Kinds 0 and 1 mirror each other: with v alone
// set, kind 1 gives 2 and kind 0 gives 3, and adding o turns these into 4 and 5. With only u set,
// kind 1 gives 5 and kind 0 gives 4. The other tests know 2, 3, 4 and 5 as satisfied, unsatisfied,
// maybe satisfied and maybe unsatisfied.
TEST(ModelChecker, StatusTable) {
    struct Case {
        int32_t kind;
        bool v, u, o, a;
        int32_t status;
    };
    const Case cases[] = {
        {0, true, false, false, false, 3},   {0, true, false, true, false, 5},
        {0, false, true, false, false, 4},   {0, false, false, false, false, 2},
        {1, true, false, false, false, 2},   {1, true, false, true, false, 4},
        {1, false, true, false, false, 5},   {1, false, false, false, false, 3},
        {14, true, false, false, true, 4},   {14, true, false, false, false, 2},
        {14, false, false, true, false, 5},  {14, false, false, false, false, 3},
        {40, false, false, false, false, 3}, {43, true, false, false, false, 3},
        {40, true, false, false, false, 2},  {40, true, false, true, false, 4},
        {40, true, true, false, true, 4},    {41, true, true, false, true, 4},
        {42, true, false, true, false, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelChecker::statusFor(c.kind, c.v, c.u, c.o, c.a), c.status)
            << c.kind << c.v << c.u << c.o;
}

// Formats hand-written records, so no search is needed. The first line of a text lists the bare
// values, and then each value expression gets a line of its own with the relation.
TEST(ModelChecker, BoundsTexts) {
    using ZOLT::expression_t;
    ZOLT::frame_t frame = ZOLT::frame_t::createFrame();
    auto x = expression_t::createIdentifier(
        frame.addSymbol("x", ZOLT::type_t::createPrimitive(ZOLT::kind_t::CLOCK), ZOLT::position_t()));
    auto i = expression_t::createIdentifier(
        frame.addSymbol("i", ZOLT::type_t::createPrimitive(ZOLT::kind_t::INT), ZOLT::position_t()));
    M1 m;
    struct Case {
        int32_t kind;
        BoundRecord x, i;
        const char* text;
    };
    const Case cases[] = {
        {40, {false, 0x7ffffffe, 1}, {true, 5, 0}, "sup: ???, 0:\nx ???\ni <= 0\n"},
        {40,
         {true, 0x7ffffffe, 0x7ffffffe},
         {true, 5, 3},
         "sup: \xe2\x88\x9e, 3:\nx < \xe2\x88\x9e\ni <= 3\n"},
        {40, {true, 0x7ffffffe, dbm::boundLE(5)}, {true, 5, 3}, "sup: 5, 3:\nx <= 5\ni <= 3\n"},
        {40, {true, 0x7ffffffe, dbm::boundLT(5)}, {true, 5, 3}, "sup: 5, 3:\nx < 5\ni <= 3\n"},
        {41, {true, dbm::boundLE(2), 1}, {true, 1, 0}, "inf: 2, 1:\nx >= 2\ni >= 1\n"},
        {41, {true, dbm::boundLT(2), 1}, {true, 4, 0}, "inf: 2, 4:\nx > 2\ni >= 4\n"},
        // Nothing met the condition: no value, for an integer as for a clock.
        {40, {false, 0x7ffffffe, 1}, {false, 5, 0}, "sup: ???, ???:\nx ???\ni ???\n"},
        {41, {false, 0x7ffffffe, 1}, {false, 5, 0}, "inf: ???, ???:\nx ???\ni ???\n"},
    };
    for (const Case& c : cases) {
        // The condition goes in first and has no record of its own, so records[0] belongs to x and
        // records[1] to i. Swapping the next calls would pair the values with the wrong names.
        Job job(c.kind);
        job.addExpression(expression_t(), xt::constant(1));
        job.addExpression(x, xt::constant(0));
        job.addExpression(i, xt::constant(0));
        const BoundRecord records[] = {c.x, c.i};
        EXPECT_EQ(ModelChecker::boundsText(job, records, *m.net->sys), c.text);
    }
    delete m.net;
}

TEST(ModelChecker, ReachabilityAndSafetyOnM1) {
    Fixture f;
    f.checker->initialise();
    EXPECT_EQ(f.checker->compiles, 1);
    f.checker->initialise();
    EXPECT_EQ(f.checker->compiles, 1) << "a second initialise keeps the System";
    // M1 compares clocks only with constants, and for such a model the default options choose kind
    // 4. DifferenceConstraints gets kind 2 from the same options because its guard compares two
    // clocks.
    EXPECT_EQ(f.checker->getExtrapolationKind(), 4);

    EXPECT_EQ(f.run(1, {f.atB()}), JOB_SATISFIED);
    EXPECT_GE(f.lastJob->ticks, 1);
    // P.B && x < 3; the clock part reports its bound like a compiled query does.
    struct AtBBelow3 : TrivialExpression {
        // Clock 0 is the reference clock, so the bound on the pair (2, 0) reads x < 3.
        AtBBelow3(Location* b) : b(b), clock(xt::clockBound(2, 0, dbm::boundLT(3))) {}
        void accept(ExpressionVisitor& v) override { clock->accept(v); }
        // The location is tested first, so the clock constraint is evaluated only in B. B is
        // entered with x >= 3 and x is not reset on the way, so no state meets both parts and E<>
        // fails.
        int32_t evaluate(EvaluationContext& c) override {
            return c.getLocation(0) == b && clock->evaluate(c);
        }
        std::ostream& print(std::ostream& os) const override { return os; }
        Location* b;
        ExpressionPtr clock;
    };
    auto atBbelow3 = std::make_shared<AtBBelow3>(f.m.p->locations[1]);
    EXPECT_EQ(f.run(1, {atBbelow3}), JOB_UNSATISFIED);
    EXPECT_EQ(f.run(0, {xt::constant(0)}), JOB_SATISFIED) << "A[] true";
    EXPECT_EQ(f.run(1, {xt::constant(0)}), JOB_UNSATISFIED) << "E<> false";

    // A[] not deadlock: the negation (deadlock) is reached in B.
    auto deadlock =
        std::make_shared<DeadlockExpr>(&f.checker->getFilterConfiguration(), f.checker->getSystem());
    // The only edge of B has constant 0 as its guard, so nothing but time can pass there. A is no
    // deadlock, because its edge to B can be taken up to x = 5, where the invariant ends the stay.
    EXPECT_EQ(f.run(0, {deadlock}), JOB_UNSATISFIED);
    EXPECT_TRUE(f.document.errors.empty());
}

TEST(ModelChecker, ApproximatingRepresentations) {
    struct Case {
        int32_t representation;
        bool reachable;
        int32_t status;
    };
    // Each approximation weakens only one answer. With 2 the vain search for constant(0) becomes
    // maybe unsatisfied, while reaching B stays certain; with 3 it is the other way round.
    const Case cases[] = {{2, false, JOB_MAYBE_UNSATISFIED},
                          {2, true, JOB_SATISFIED},
                          {3, true, JOB_MAYBE_SATISFIED},
                          {3, false, JOB_UNSATISFIED}};
    for (const Case& c : cases) {
        VerificationOptions o;
        o.stateRepresentation = c.representation;
        Fixture f(o);
        f.checker->initialise();
        EXPECT_EQ(f.run(1, {c.reachable ? f.atB() : xt::constant(0)}), c.status)
            << c.representation << c.reachable;
    }
}

TEST(ModelChecker, StoresByRepresentationAndOrder) {
    struct Case {
        const char* name;
        int32_t representation;
        uint8_t order, trace, criterion;
        bool progressMeasure;
        int32_t status;
        const char* error;
    };
    // The rows with orders 3 and 4 also set a criterion, because initialise refuses order 3
    // without one, as RefusalsAndOptions shows. The query is the same in each row, so a status
    // that differs comes from the options alone.
    const Case cases[] = {
        {"plain zones, breadth first", 0, 0, 0, 0, false, JOB_SATISFIED, nullptr},
        {"compact zones, depth first", 1, 1, 0, 0, false, JOB_SATISFIED, nullptr},
        {"shortest first", 1, 3, 2, 3, false, JOB_SATISFIED, nullptr},
        {"random depth first", 1, 2, 0, 0, false, JOB_SATISFIED, nullptr},
        {"random shortest depth first", 0, 4, 2, 3, false, JOB_SATISFIED, nullptr},
        // Bit-state hashing may miss states, never invent them: a state found is found.
        {"bit-state hashing", 2, 0, 0, 0, false, JOB_SATISFIED, nullptr},
        {"bit-state hashing, depth first with a trace", 2, 1, 1, 0, true, JOB_SATISFIED, nullptr},
        // A convex hull may reach states no run reaches; with a trace the trace check confirms them.
        {"convex hull", 3, 0, 0, 0, false, JOB_MAYBE_SATISFIED, nullptr},
        {"convex hull with a trace", 3, 0, 1, 0, false, JOB_SATISFIED, nullptr},
        {"progress measures", 1, 0, 0, 0, true, JOB_SATISFIED, nullptr},
        {"progress measures over convex hulls", 3, 1, 1, 0, true, JOB_SATISFIED, nullptr},
    };
    for (const Case& c : cases) {
        VerificationOptions o;
        o.stateRepresentation = c.representation;
        o.searchOrder = c.order;
        o.traceKind = c.trace;
        o.traceCriterion = c.criterion;
        Fixture f(o);
        // Added before initialise, which fetches this same System through compileSystem.
        if (c.progressMeasure) f.m.net->sys->progressMeasures.emplace_back(nullptr, xt::constant(0));
        f.checker->initialise();
        EXPECT_EQ(f.run(1, {f.atB()}), c.status) << c.name;
        if (c.error == nullptr) {
            EXPECT_TRUE(f.document.errors.empty()) << c.name;
        } else {
            ASSERT_EQ(f.document.errors.size(), 1u) << c.name;
            EXPECT_EQ(f.document.errors[0].message, c.error) << c.name;
        }
    }
    // Without sweep line the progress measures are not needed.
    setenv("KAVREL_DISABLE_SWEEPLINE", "1", 1);
    {
        Fixture f;
        f.m.net->sys->progressMeasures.emplace_back(nullptr, xt::constant(0));
        f.checker->initialise();
        EXPECT_EQ(f.run(1, {f.atB()}), JOB_SATISFIED);
    }
    // The variable belongs to the whole process, so it is removed again before other checkers are
    // made.
    unsetenv("KAVREL_DISABLE_SWEEPLINE");
    VerificationOptions unknownOrder;
    // Orders 0 to 4 occur in the table above; 6 is refused by initialise, before any job exists.
    unknownOrder.searchOrder = 6;
    Fixture f(unknownOrder);
    EXPECT_THROW(f.checker->initialise(), Bug);
}

TEST(ModelChecker, SupremumOverAnInteger) {
    Fixture f;
    f.checker->initialise();
    // The condition constant(1) admits both locations, so i is seen as 0 in A and as 3 in B, and
    // the supremum rises from 0 to 3. The feedback shows no name before <= because sources is
    // empty.
    EXPECT_EQ(f.run(40, {xt::constant(1), f.m.i}), JOB_SATISFIED);
    EXPECT_EQ(f.checker->getFeedback(), "sup: 3:\n <= 3\n");
    // The starting record has to fit the range of the value: constant(0) can only be 0, so both
    // ends are 0. The record for 0..5 is put back before the inf run over i, which comes down from
    // 5 to the 0 seen in A.
    f.checker->boundTemplate = {false, 0, 0};
    auto zero = xt::constant(0);
    EXPECT_EQ(f.run(40, {xt::constant(1), zero}), JOB_SATISFIED);
    EXPECT_EQ(f.checker->getFeedback(), "sup: 0:\n <= 0\n");
    f.checker->boundTemplate = {false, 5, 0};
    EXPECT_EQ(f.run(41, {xt::constant(1), f.m.i}), JOB_SATISFIED);
    EXPECT_EQ(f.checker->getFeedback(), "inf: 0:\n >= 0\n");
}

TEST(ModelChecker, SupremumOverAClockInA) {
    // sup{P.A}: x on M1 is x <= 5 (the invariant of A).
    Fixture f;
    f.checker->initialise();
    ZOLT::frame_t frame = ZOLT::frame_t::createFrame();
    auto x = ZOLT::expression_t::createIdentifier(
        frame.addSymbol("x", ZOLT::type_t::createPrimitive(ZOLT::kind_t::CLOCK), ZOLT::position_t()));
    auto inA =
        xt::action([p = f.m.p](EvaluationContext& c) { return c.getLocation(0) == p->locations[0] ? 1 : 0; });
    // Clock 2 is x, given both as the clock to bound and as the only member of the interval 2..2.
    auto supX = std::make_shared<ClockSupExpr>(xt::constant(2), IntervalSet<int32_t>{{2, 2}});
    f.checker->boundTemplate = {false, 0x7ffffffe, 1};
    f.checker->query = {inA, supX};
    // Runs parallel to query: the condition has no source, and the second entry lets the feedback
    // say x.
    f.checker->sources = {ZOLT::expression_t(), x};
    auto job = std::make_shared<Job>(40);
    f.checker->check(job);
    EXPECT_EQ(job->status, JOB_SATISFIED);
    EXPECT_EQ(f.checker->getFeedback(), "sup: 5:\nx <= 5\n");
    // The record keeps the encoded bound, strictness included, and not the plain number 5.
    EXPECT_EQ(f.checker->boundRecords()[0].lower, dbm::boundLE(5));
}

TEST(ModelChecker, TracesOfAWitness) {
    VerificationOptions o = noExtrapolation();
    o.traceKind = 1;
    Fixture f(o);
    f.checker->initialise();
    EXPECT_EQ(f.run(1, {f.atB()}), JOB_SATISFIED);
    ASSERT_NE(f.lastJob->trace, nullptr);
    // One step leads from A to B, so the trace holds one transition.
    EXPECT_EQ(f.lastJob->trace->size(), 1);
    // generateTrace replays the stored trace from a fresh initial state. The test owns that state
    // and has to return it to the pool itself; the path can still be read afterwards.
    SymbolicState* initial = f.checker->getSystem().initialSymbolicState();
    auto path = f.checker->generateTrace(initial, f.lastJob->trace, nullptr);
    SymbolicState::recycle(initial);
    ASSERT_NE(path, nullptr);
    // path stands for the end of the run: its state is already in B and not in the initial A.
    EXPECT_EQ(path->state->getLocation(0), f.m.p->locations[1]);
}

TEST(ModelChecker, RefusalsAndOptions) {
    {
        VerificationOptions o = noExtrapolation();
        o.searchOrder = 3;
        Fixture f(o);
        // Order 3 needs an optimality criterion, and the default options set none.
        EXPECT_THROW(f.checker->initialise(), LogicError);
        // The failed initialise has left no System to hand out, so getSystem throws as well.
        EXPECT_THROW(f.checker->getSystem(), RuntimeException);
    }
    {
        Fixture f;
        f.checker->initialise();
        VerificationOptions changed = f.checker->getOptions();
        // testAlpha and searchOrder may still change after initialise, but hashTableBits may not.
        // The refused call leaves the former value, 27, in force.
        changed.testAlpha = 0.5;
        changed.searchOrder = 1;
        EXPECT_NO_THROW(f.checker->setOptions(changed));
        changed.hashTableBits = 20;
        EXPECT_THROW(f.checker->setOptions(changed), Bug);
        EXPECT_EQ(f.checker->getOptions().hashTableBits, 27u);
        // Kinds whose runs come later fail as document errors.
        EXPECT_EQ(f.run(5, {xt::constant(1)}), JOB_ERROR);
        EXPECT_EQ(f.run(99, {xt::constant(1)}), JOB_ERROR);
        // Errors pile up in the document from run to run, here one for each of the two kinds.
        ASSERT_EQ(f.document.errors.size(), 2u);
    }
}

// Refusals of a model or an option combination: the model's own flags and a best-first order without a
// criterion reach the caller; the others end the job with a document error.
TEST(ModelChecker, RefusalsOfModelsAndOptionCombinations) {
    enum Outcome { THROWN, DOCUMENT_ERROR };
    struct Case {
        const char* name;
        bool diagonal; // the edge's guard compares x - y
        // Bends the model or the options of one row before the checker is made from them.
        std::function<void(System&, VerificationOptions&)> setUp;
        int32_t kind;
        Outcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {"statistical-only model", false, [](System& s, VerificationOptions&) { s.smcOnly = true; }, 1,
         THROWN, "$Property_cannot_be_checked_on_this_system"},
        {"clock guard on an urgent edge", false,
         [](System& s, VerificationOptions&) { s.urgentClockGuards = true; }, 1, THROWN,
         "$Clock_guards_are_not_allowed_on_urgent_edges"},
        {"best-first order without a criterion", false,
         [](System&, VerificationOptions& o) { o.searchOrder = 3; }, 1, THROWN,
         "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion"},
        {"under-approximation of clock differences", true,
         [](System&, VerificationOptions& o) {
             o.stateRepresentation = 2;
             o.extrapolation = 3;
         },
         1, DOCUMENT_ERROR, // the job's failure, as the session's job throws it
         "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
         "assignments_to_clocks"},
        {"randomized sup", false, [](System&, VerificationOptions& o) { o.exploration = 1; }, 40,
         DOCUMENT_ERROR, "Randomized exploration is supported only for A[] and E<> queries."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the checker, so that at the end of each round the checker lets go of the
        // System before the net is destroyed.
        xt::Net net({"x", "y"});
        auto p = net.process("P", {{"A"}, {"B"}});
        // Clocks 2 and 3 are x and y, so the diagonal guard reads x - y < 3 and the other one x >=
        // 3.
        net.edge(p, 0, 1, 0, c.diagonal ? xt::clockBound(2, 3, dbm::boundLT(3)) : xt::lower(2, 3));
        net.done();
        VerificationOptions o;
        c.setUp(*net.sys, o);
        ZOLT::Document document;
        document.addPosition(0, 0, 1, "");
        auto checker = std::make_shared<TestChecker>(&document, o, net.sys);
        // constant(1) is the condition. constant(0) is there for the sup row, which needs a value
        // to bound.
        checker->query = {xt::constant(1), xt::constant(0)};
        auto job = std::make_shared<Job>(c.kind);
        std::string thrown;
        // One try covers both calls, so a row does not tell whether initialise or check refused.
        // thrown stays empty when the refusal went into the document instead.
        try {
            checker->initialise();
            checker->check(job);
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        if (c.outcome == THROWN) {
            EXPECT_EQ(thrown, c.text);
        } else {
            EXPECT_EQ(thrown, "");
            EXPECT_EQ(job->status, JOB_ERROR);
            ASSERT_EQ(document.errors.size(), 1u);
            EXPECT_EQ(document.errors[0].message, c.text);
        }
    }
}

TEST(ModelChecker, DifferenceConstraints) {
    // A guard over x - y: automatic extrapolation keeps diagonals; the fastest trace is refused.
    auto build = [](xt::Net& net) {
        auto p = net.process("P", {{"A"}, {"B"}});
        net.edge(p, 0, 1, 0, xt::clockBound(2, 3, dbm::boundLT(3)));
        net.done();
    };
    {
        xt::Net net({"x", "y"});
        build(net);
        ZOLT::Document document;
        auto checker = std::make_shared<TestChecker>(&document, VerificationOptions(), net.sys);
        checker->initialise();
        EXPECT_EQ(checker->getExtrapolationKind(), 2);
    }
    {
        xt::Net net({"x", "y"});
        build(net);
        ZOLT::Document document;
        VerificationOptions fastest;
        fastest.traceKind = 2;
        fastest.traceCriterion = 1;
        auto checker = std::make_shared<TestChecker>(&document, fastest, net.sys);
        try {
            checker->initialise();
            ADD_FAILURE();
        } catch (const LogicError& e) {
            EXPECT_STREQ(e.what(),
                         "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }
        // Criterion 3, the shortest trace, is accepted for the same guard and on the same System,
        // which the refused checker has left usable. The net declares no #depth, so the variable
        // found below comes from initialise.
        VerificationOptions shortest = fastest;
        shortest.traceCriterion = 3;
        auto second = std::make_shared<TestChecker>(&document, shortest, net.sys);
        EXPECT_NO_THROW(second->initialise());
        EXPECT_FALSE(second->getSystem().findVariable("#depth") == nullptr);
    }
}

TEST(ModelChecker, StopEndsTheRunWithTheMessage) {
    Fixture f;
    f.checker->initialise();
    f.checker->stop("Interrupted by the user"); // no chain runs: only kept
    // Calls stop from inside the search, at a tick. The query constant(0) is never met, so the run
    // cannot end with a hit before that.
    struct StoppingJob : Job {
        StoppingJob(ModelChecker* c) : Job(1), checker(c) {}
        void tick() override { checker->stop("Interrupted by the user"); }
        ModelChecker* checker;
    };
    f.checker->query = {xt::constant(0)};
    auto job = std::make_shared<StoppingJob>(f.checker.get());
    // An interruption leaves check as an exception, unlike the ordinary exception in
    // FailingTickUnwindsTheSearch, which ends as a job error.
    try {
        f.checker->check(job);
        ADD_FAILURE();
    } catch (const InterruptedException& e) {
        EXPECT_STREQ(e.what(), "Interrupted by the user");
    }
}

// A progress exchange that fails inside the search (a client answering with another command) unwinds the
// search: the job ends with the error and every state goes back to the pool (the fixture's net checks).
TEST(ModelChecker, FailingTickUnwindsTheSearch) {
    // Failing at the first and at the second tick breaks off the search at two different points.
    // M1 is big enough for both, since constant(0) keeps the search going until no state is left.
    for (int failAt : {1, 2}) {
        Fixture f;
        f.checker->initialise();
        struct FailingJob : Job {
            explicit FailingJob(int at) : Job(0), at(at) {}
            // Replaces the counting tick of the base, so it has to raise ticks itself.
            void tick() override {
                if (++ticks == at) throw std::logic_error("getVersion");
            }
            int at;
        };
        f.checker->query = {xt::constant(0)};
        auto job = std::make_shared<FailingJob>(failAt);
        EXPECT_NO_THROW(f.checker->check(job));
        EXPECT_EQ(job->status, JOB_ERROR) << failAt;
        ASSERT_EQ(f.document.errors.size(), 1u);
        EXPECT_EQ(f.document.errors[0].message, "getVersion");
    }
}

TEST(EndSinks, StopAndMinCost) {
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    struct Owner : Connectable {
        // Records what the sinks send to their owner: requests to stop are counted, and reported
        // costs are kept in order.
        void notify(const char* key, const void* value) override {
            if (key == key::STOP) ++stops;
            if (key == key::MINCOST) costs.push_back(*static_cast<const int32_t*>(value));
        }
        int stops = 0;
        std::vector<int32_t> costs;
    } owner;
    {
        // Each state put asks the owner to stop and takes the place of the former one in reached.
        // A null put withdraws the state without another request, so stops remains at 2.
        StopSink sink(&owner, nullptr);
        Successor a{net.initial(), emptyTransition(), nullptr}, b{net.initial(), emptyTransition(), nullptr};
        EXPECT_TRUE(sink.put(&a));
        EXPECT_TRUE(sink.put(&b));
        EXPECT_EQ(sink.reached, b.state);
        EXPECT_FALSE(sink.put(nullptr));
        EXPECT_EQ(sink.reached, nullptr);
        EXPECT_EQ(owner.stops, 2);
    }
    {
        // Static, so that the lambda can use them without a capture. The three puts below get the
        // costs 7, 9 and 3 in turn.
        static int32_t next[] = {7, 9, 3};
        static int k = 0;
        MinCostSink sink(&owner, [](const SymbolicState*) { return next[k++]; });
        for (int n = 0; n < 3; ++n) {
            Successor s{net.initial(), emptyTransition(), nullptr};
            sink.put(&s);
        }
        // Only improvements are reported: the starting limit 0x3fffffff, then 7, not 9, then 3.
        // stops still has the 2 from the block above, because this sink asks for no stop.
        EXPECT_EQ(owner.costs, (std::vector<int32_t>{0x3fffffff, 7, 3}));
        EXPECT_EQ(owner.stops, 2);
        // A spurious state withdrawn by the search no longer bounds the costs of the others.
        EXPECT_FALSE(sink.put(nullptr));
        EXPECT_EQ(sink.reached, nullptr);
        EXPECT_EQ(owner.costs.back(), 0x3fffffff);
        EXPECT_EQ(owner.stops, 2);
    }
    TraceStopSink traces(&owner);
    EXPECT_FALSE(traces.found);
    EXPECT_EQ(traces.trace.first, -1);
    SimpleStop simple;
    bool t = true, f = false;
    // put returns the flag it is given, and last keeps the latest one.
    EXPECT_TRUE(simple.put(&t));
    EXPECT_FALSE(simple.put(&f));
    EXPECT_FALSE(simple.last);
}

} // namespace
