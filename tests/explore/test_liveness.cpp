// The depth-first liveness search and its parts: the waiting stack, the depth-first stack with its cycle
// check, the delay stages that keep a run inside φ, and the deadlock and unbounded-delay witnesses.
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/telemetry.h"
#include "explore/dfs_stack.h"
#include "explore/filter_configuration.h"
#include "explore/liveness_checker.h"
#include "explore/liveness_filters.h"
#include "explore/waiting_stack.h"
#include "runtime/clock_constraints.h"
#include "runtime/evaluation_errors.h"
#include "tests/explore/compiled.h"
#include "tests/explore/simple_passed_list.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace pipeline;

// A test of the discrete part, with its negation: true on the whole zone or nowhere.
struct Discrete : Expression {
    Discrete(std::function<bool(const SymbolicState&)> test, bool positive = true)
        : Expression(false, true), test(std::move(test)), positive(positive) {}
    void accept(ExpressionVisitor&) override {}
    ExpressionPtr negate() override { return std::make_shared<Discrete>(test, !positive); }
    int32_t evaluate(EvaluationContext& ctx) override {
        return test(*ctx.getSymbolicState()) == positive ? 1 : 0;
    }
    std::ostream& print(std::ostream& os) const override { return os << "discrete"; }
    std::function<bool(const SymbolicState&)> test;
    bool positive;
};

// φ "P.<location>" of a compiled model.
ExpressionPtr at(const xt::Compiled& m, const std::string& process, const std::string& location) {
    const Location* l = m.location(process, location);
    const size_t slot = m.process(process).index;
    return std::make_shared<Discrete>([l, slot](const SymbolicState& s) { return s.getLocation(slot) == l; });
}

ExpressionPtr always() {
    return std::make_shared<Discrete>([](const SymbolicState&) { return true; });
}

uint32_t clockOf(const xt::Compiled& m, const std::string& name) {
    for (uint32_t k = 0; k < m.sys->clocks.size(); ++k)
        if (m.sys->clocks[k]->name == name) return k;
    throw std::runtime_error("no clock " + name);
}

// Clock constraints of a compiled model: c < v and c > v.
ExpressionPtr below(const xt::Compiled& m, const std::string& c, int32_t v) {
    return std::make_shared<SimpleConstraintExpr>(clockOf(m, c), 0, dbm::boundLT(v));
}
ExpressionPtr above(const xt::Compiled& m, const std::string& c, int32_t v) {
    return std::make_shared<SimpleConstraintExpr>(0, clockOf(m, c), dbm::boundLT(-v));
}

struct Witnesses : Sink<trace_t> {
    bool put(trace_t* t) override {
        found.push_back(*t);
        return true;
    }
    std::vector<trace_t> found;
};

// One liveness search over a compiled model with a trace store and the test passed list.
struct LivenessRun {
    FilterConfiguration config;
    MemoryTraceStore store;
    std::unique_ptr<LivenessChecker> checker;
    xt::SimplePassedList* passed = nullptr;
    Witnesses sink;

    LivenessRun(const xt::Compiled& m, const ExpressionPtr& phi, const std::function<void(FilterConfiguration&)>& setUp = {}) {
        config.set(name::PASSED_LIST, [this](const FilterConfiguration*) -> Connectable* {
            passed = new xt::SimplePassedList();
            return passed;
        });
        if (setUp) setUp(config);
        checker.reset(dynamic_cast<LivenessChecker*>(createLivenessChecker(&config)));
        checker->notify(key::SYSTEM, m.sys.get());
        checker->notify(key::TRACESTORE, &store);
        checker->notify(key::EXPRESSION, phi.get());
        ExtrapolationInfo bounds;
        phi->accept(bounds);
        checker->notify(key::EXPRESSION_INFO, &bounds);
        checker->connect(&sink);
        checker->init();
    }
    ~LivenessRun() { checker->cleanup(); }
    // Searches from `start` (the model's initial state when null).
    void search(const xt::Compiled& m, SymbolicState* start = nullptr) {
        Successor item{start != nullptr ? start : m.sys->initialSymbolicState(), emptyTransition(), nullptr};
        item.state->traceIndex = store.append(nullptr, -1);
        checker->put(&item);
    }
    // "none", "cycle N" (N transitions in the loop) or "one state" (deadlock or unbounded delay).
    std::string verdict() {
        if (sink.found.empty()) return "none";
        EXPECT_EQ(sink.found.size(), 1u);
        const trace_t t = sink.found.front();
        if (t.first == t.second) return "one state";
        return "cycle " + std::to_string(store.createTrace(t.first, t.second)->size());
    }
};

const std::string kM1 = "clock x; int i;\n"
                        "process P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 3; }; }\n"
                        "system P;";

// φ = "not P.B".
ExpressionPtr notAtB(const xt::Compiled& m) {
    return at(m, "P", "B")->negate();
}

TEST(Liveness, WitnessesOnSmallModels) {
    struct Case {
        const char* name;
        std::string model;
        std::function<ExpressionPtr(const xt::Compiled&)> phi;
        std::string expected;
        int finished;    // states the search finished and moved to the passed list
        int dropped = 0; // successors the passed list covered
    };
    auto atA = [](const xt::Compiled& m) { return at(m, "P", "A"); };
    auto anywhere = [](const xt::Compiled&) { return always(); };
    const Case cases[] = {
        {"M1: A must be left", kM1, atA, "none", 1},
        {"M2: A without invariant can be kept forever",
         "clock x; int i;\nprocess P() { state A, B; init A; trans A -> B { guard x >= 3; }; }\nsystem P;", atA,
         "one state", 0},
        {"M4: a reset loop on A",
         "clock x; int i;\nprocess P() { state A { x <= 5 }, B; init A;\n"
         "trans A -> B { guard x >= 3; }, A -> A { guard x >= 3; assign x = 0; }; }\nsystem P;",
         atA, "cycle 1", 0},
        {"self-loop under x <= 2",
         "clock x;\nprocess P() { state A { x <= 2 }; init A; trans A -> A { guard x >= 1; assign x = 0; }; }\n"
         "system P;",
         atA, "cycle 1", 0},
        {"a loop of three states",
         "clock x;\nprocess P() { state A { x <= 1 }, B { x <= 1 }, C { x <= 1 }; init A;\n"
         "trans A -> B { assign x = 0; }, B -> C { assign x = 0; }, C -> A { assign x = 0; }; }\nsystem P;",
         anywhere, "cycle 3", 0},
        {"time-lock inside φ",
         "clock x;\nprocess P() { state A { x <= 2 }, B; init A; trans A -> B { guard x >= 3; }; }\nsystem P;",
         atA, "one state", 0},
        // The loop on A comes back to A's discrete state with zones that meet the earlier ones, but x grows
        // by one each round: the backward fixpoint empties, the successor is pushed, and A -> B ends it all.
        {"a never-reset clock ends every round",
         "clock x, y;\nprocess P() { state I { x <= 4 }, A { y <= 1 && x <= 4 }, B; init I;\n"
         "trans I -> A { guard x <= 4; assign y = 0; }, A -> A { guard y >= 1; assign y = 0; },"
         " A -> B { guard x >= 4; }; }\nsystem P;",
         notAtB, "none", 6},
        {"the same loop resetting x",
         "clock x, y;\nprocess P() { state I { x <= 4 }, A { y <= 1 && x <= 4 }, B; init I;\n"
         "trans I -> A { guard x <= 4; assign y = 0; }, A -> A { guard y >= 1; assign y = 0, x = 0; },"
         " A -> B { guard x >= 4; }; }\nsystem P;",
         notAtB, "cycle 1", 0},
        // Both branches lead to D; the second time D is covered by the passed list and dropped, and its
        // transition to E is not taken again (E would be dropped too).
        {"a state reached twice is explored once",
         "clock x;\nprocess P() { state A { x <= 1 }, B { x <= 1 }, C { x <= 1 }, D { x <= 1 }, E; init A;\n"
         "trans A -> B {}, A -> C {}, B -> D {}, C -> D {}, D -> E {}; }\nsystem P;",
         [](const xt::Compiled& m) { return at(m, "P", "E")->negate(); }, "none", 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled m(c.model);
        LivenessRun run(m, c.phi(m));
        run.search(m);
        EXPECT_EQ(run.verdict(), c.expected);
        EXPECT_EQ(run.passed->added, c.finished);
        EXPECT_EQ(run.passed->dropped, c.dropped);
    }
}

// Where time may pass in the start state decides the unbounded-delay witness; with a non-convex φ the
// delay stops at the gap.
TEST(Liveness, DelayWithinThePropertyAndUrgency) {
    struct Case {
        const char* name;
        const char* location; // "commit A;" or "" for an ordinary A
        bool universe;         // start from every valuation instead of the initial zone
        bool gap;              // φ = x < 2 || x > 4 (A -> B never enabled) instead of not P.B
        std::string expected;
    };
    const Case cases[] = {
        {"ordinary location, unbounded zone", "", true, false, "one state"},
        {"committed location, unbounded zone", "commit A;", true, false, "none"},
        {"the gap of a non-convex φ is not crossed", "", false, true, "none"},
        {"beyond the gap time passes without bound", "", true, true, "one state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled m(std::string("clock x;\nprocess P() { state A, B; ") + c.location + " init A; trans A -> B { " +
                       (c.gap ? "guard x < 0; " : "") + "}; }\nsystem P;");
        ExpressionPtr phi = c.gap ? std::make_shared<OrExpr>(below(m, "x", 2), above(m, "x", 4)) : notAtB(m);
        EXPECT_EQ(phi->convex, !c.gap);
        LivenessRun run(m, phi);
        SymbolicState* start = m.sys->initialSymbolicState();
        if (c.universe) start->zone.assignUniverse();
        if (c.universe && c.gap) {
            SymbolicEvalContext ctx(start);
            above(m, "x", 4)->evaluate(ctx);
        }
        run.search(m, start);
        EXPECT_EQ(run.verdict(), c.expected);
    }
}

TEST(Liveness, ErrorsLeaveNoStateBehind) {
    // The guard reads past the array once i reaches 2; the update of the second edge does so at once.
    struct Case {
        const char* name;
        const char* edges;
    };
    const Case cases[] = {
        {"guard", "A -> A { guard x >= 1 && a[i] == 0; assign x = 0, i = i + 1; }"},
        {"update", "A -> A { guard x >= 1; assign x = 0, a[i + 3] = 1; }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xt::Compiled m(std::string("clock x; int a[2]; int i;\nprocess P() { state A { x <= 1 }; init A; trans ") +
                       c.edges + "; }\nsystem P;");
        LivenessRun run(m, always());
        EXPECT_THROW(run.search(m), CannotEvaluateExpression);
        run.checker->cleanup();
        EXPECT_EQ(m.sys->outstandingStates, 0);
    }
}

// A progress tick that fails (an unexpected request instead of the answer to a report) unwinds the search;
// cleanup returns every state.
TEST(Liveness, AFailedTickLeavesNoStateBehind) {
    struct FailingJob : kavrel::test::CountingJob {
        FailingJob() : CountingJob(2) {}
        void tick() override {
            if (++ticks == 3) throw std::runtime_error("unexpected request");
        }
    };
    xt::Compiled m("clock x; int[0,10] c;\nprocess P() { state A { x <= 1 }; init A;\n"
                   "trans A -> A { guard x >= 1 && c < 10; assign x = 0, c = c + 1; }; }\nsystem P;");
    auto job = std::make_shared<FailingJob>();
    LivenessRun run(m, always());
    run.checker->notify(key::JOB, job.get());
    EXPECT_THROW(run.search(m), std::runtime_error);
    EXPECT_EQ(job->ticks, 3);
    run.checker->cleanup();
    EXPECT_EQ(m.sys->outstandingStates, 0);
}

TEST(Liveness, RefusedNotifications) {
    xt::Compiled m(kM1);
    LivenessRun run(m, always());
    kavrel::test::StubStrategy unstable(false, true);
    EXPECT_THROW(run.checker->notify(key::STRATEGY, static_cast<StrategyInterface*>(&unstable)),
                 UnstableZoneStrategyUnsupported);
    Constant unowned(1);
    EXPECT_THROW(run.checker->notify(key::EXPRESSION, &unowned), std::bad_weak_ptr);
}

// A counter that grows along one path of 200,000 states: both stacks live on the heap.
TEST(Liveness, LongPath) {
    xt::Compiled m("clock x; int[0,200000] c;\nprocess P() { state A { x <= 1 }; init A;\n"
                   "trans A -> A { guard x >= 1 && c < 200000; assign x = 0, c = c + 1; }; }\nsystem P;");
    LivenessRun run(m, always());
    run.search(m);
    EXPECT_EQ(run.verdict(), "one state");
    EXPECT_EQ(run.passed->added, 0);
}

TEST(WaitingStack, LastInFirstOut) {
    xt::Compiled m("process P() { state A, B, C; init A; trans A -> B {}, A -> C {}, B -> C {}; }\nsystem P;");
    WaitingStack stack;
    StateGuard state(m.initial());
    const Process& p = m.process("P");
    auto tuple = [](const EdgePtr& e) { return std::vector<Edge*>{e.get(), nullptr}; };
    std::vector<Edge*> a = tuple(p.outgoing[0][0]), b = tuple(p.outgoing[0][1]), c = tuple(p.outgoing[1][0]),
                       again = tuple(p.outgoing[0][0]);
    for (std::vector<Edge*>* t : {&a, &b, &c}) {
        Successor s{state.get(), t->data(), nullptr};
        stack.put(&s);
    }
    Successor marker{state.get(), emptyTransition(), nullptr};
    stack.put(&marker);
    EXPECT_EQ(stack.size(), 3u);
    Successor out;
    std::vector<Edge*> order;
    Transition first = nullptr;
    while (stack.get(&out)) {
        EXPECT_EQ(out.state, state.get());
        order.push_back(out.transition[0]);
        first = out.transition;
    }
    EXPECT_EQ(order, (std::vector<Edge*>{c[0], b[0], a[0]}));
    EXPECT_EQ(first, internTransition(again.data())) << "transitions are kept interned";
    out.state = nullptr;
    EXPECT_FALSE(stack.get(&out));
    EXPECT_EQ(out.state, nullptr);

    auto collector = std::make_shared<DefaultTelemetryCollector>();
    stack.notify(key::TELEMETRY, collector.get());
    const TelemetryRecord* load = collector->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->group, "Waiting stack");
    EXPECT_EQ(load->id, 2);
    Successor one{state.get(), a.data(), nullptr};
    stack.put(&one);
    EXPECT_EQ(load->provider->getStatistic(2), 1);
    EXPECT_THROW(stack.getStatistic(1), Bug);
    stack.clear();
    EXPECT_EQ(stack.size(), 0u);
}

TEST(DFSStack, PopsIntoThePassedList) {
    xt::Compiled m("int i;\nprocess P() { state A; init A; }\nsystem P;");
    xt::SimplePassedList passed;
    DFSStack stack;
    stack.passed = &passed;
    EXPECT_THROW(stack.pop(), Bug);
    SymbolicState* first = m.initial();
    SymbolicState* second = m.initial();
    second->integers[0] = 1;
    {
        StateGuard same(m.initial());
        EXPECT_EQ(DFSStack::hashOf(*first), DFSStack::hashOf(*same.get()));
        EXPECT_NE(DFSStack::hashOf(*first), DFSStack::hashOf(*second));
    }
    for (SymbolicState* s : {first, second}) {
        Successor item{s, emptyTransition(), nullptr};
        stack.put(&item);
    }
    EXPECT_EQ(stack.top(), second);
    stack.pop();
    EXPECT_EQ(passed.added, 1);
    EXPECT_EQ(stack.top(), first);
    stack.clear();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(passed.added, 1) << "clear records nothing";
}

} // namespace
