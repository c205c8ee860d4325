// How each process's pending delay is drawn: from its edges' windows, bounded by the invariant, uniformly
// or exponentially, and what a model that leaves the delay undefined gets.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "runtime/evaluation_errors.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using namespace simtest;

std::string oneProcess(const L& location, const std::vector<T>& edges, const std::string& declaration = "") {
    return nta("clock x, y; urgent chan u; double z = 0.0; double r = -2.0; double big = 1e308;" +
                   declaration,
               {templ("P", {location, {"B", "", "", ""}}, edges)}, "system P;");
}

TEST(DelaySampling, DrawsStayInTheWindowsTheInvariantAllows) {
    struct Case {
        const char* name;
        L location;
        std::vector<T> edges;
        std::vector<std::pair<double, double>> allowed;
    };
    const Case cases[] = {
        {"uniform between guard and invariant", {"A", "x <= 5", "", ""}, {{"A", "B", "x >= 2"}}, {{2, 5}}},
        {"two windows, never in the gap",
         {"A", "x <= 6", "", ""},
         {{"A", "B", "x >= 1 && x <= 2"}, {"A", "B", "x >= 4"}},
         {{1, 2}, {4, 6}}},
        // A bound that holds only later leaves the conjuncts after it to end the window.
        {"a window ending at a non-integer bound",
         {"A", "x <= 6", "", ""},
         {{"A", "B", "x >= 1 && x <= 2.5"}, {"A", "B", "x >= 4"}},
         {{1, 2.5}, {4, 6}}},
        {"a non-integer lower bound before an upper bound on another clock",
         {"A", "x <= 6", "", ""},
         {{"A", "B", "x >= 1.5 && y <= 3"}, {"A", "B", "x >= 4"}},
         {{1.5, 3}, {4, 6}}},
        {"three conjuncts, the last the tightest",
         {"A", "x <= 6", "", ""},
         {{"A", "B", "x <= 2.5 && x >= 1 && x <= 2"}, {"A", "B", "x >= 4"}},
         {{1, 2}, {4, 6}}},
        {"exponential after the window start", {"A", "", "2", ""}, {{"A", "B", "x >= 1"}}, {{1, inf}}},
    };
    for (const Case& c : cases) {
        Sim sim(oneProcess(c.location, c.edges));
        bool low = false;
        bool high = false;
        for (int k = 0; k < 400; ++k) {
            const double d = sim.sample("P");
            bool inside = false;
            for (const auto& [lo, hi] : c.allowed) inside = inside || (d >= lo && d <= hi);
            EXPECT_TRUE(inside) << c.name << ": " << d;
            const auto& [lo, hi] = c.allowed.front();
            const double middle =
                std::isinf(c.allowed.back().second) ? lo + 0.5 : (lo + c.allowed.back().second) / 2;
            (d < middle ? low : high) = true;
            EXPECT_TRUE(sim.gen().rows[0].enabled) << c.name;
        }
        EXPECT_TRUE(low && high) << c.name << ": both halves are drawn";
    }
}

TEST(DelaySampling, DeterminedDelaysAndTheEnginesOwnDraws) {
    struct Case {
        const char* name;
        L location;
        std::vector<T> edges;
        double y;        // start value of clock y
        double expected; // NaN: one exponential draw of rate 2 after 1
        bool flag;       // the result of sampling
    };
    const double draw = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // Clock y lags x by 5e-10: the window opens just after the invariant bound of 5.
        {"window just past the bound",
         {"A", "x <= 5", "", ""},
         {{"A", "B", "y >= 5"}},
         -5e-10,
         5 + 5e-10,
         false},
        {"exponential rate 2", {"A", "", "2", ""}, {{"A", "B", "x >= 1"}}, 0, draw, false},
        {"rate 0 never fires", {"A", "", "0", ""}, {{"A", "B", "x >= 1"}}, 0, inf, false},
        {"urgent edge enabled now", {"A", "x <= 5", "", ""}, {{"A", "B", "", "u!"}}, 0, 0, true},
        // Without making the race look at zero delays alone: the delay is a bound, looked at again at 3.
        {"urgent edge later caps the draw", {"A", "", "1", ""}, {{"A", "B", "x >= 3", "u!"}}, 0, 3, false},
        {"nothing enabled waits for the bound", {"A", "x <= 4", "", ""}, {{"A", "B", "x >= 7"}}, 0, 4, false},
        {"urgent location", {"A", "", "", "urgent"}, {{"A", "B"}}, 0, 0, false},
    };
    for (const Case& c : cases) {
        Sim sim(oneProcess(c.location, c.edges), 99);
        sim.value("y") = c.y;
        RandomEngine reference(99);
        const double expected = std::isnan(c.expected) ? 1 + reference.exponential(2) : c.expected;
        TraceGenerator& g = sim.gen();
        g.rows.resize(g.processCount());
        g.maxWait = inf;
        EXPECT_EQ(g.sampleProcessDelay(*sim.state, 0, false), c.flag) << c.name;
        EXPECT_EQ(g.rows[0].pendingDelay, expected) << c.name;
    }
}

TEST(DelaySampling, UndefinedDelaysAreReportedWithTheirPlace) {
    struct Case {
        const char* name;
        L location;
        const char* message;
        const char* context;
    };
    const Case cases[] = {
        {"no invariant and no rate",
         {"A", "", "", ""},
         "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate",
         "P.A"},
        {"negative rate", {"A", "", "r", ""}, "$Exponential_rate_is_negative", "Rate -2.000000 in P.A"},
    };
    for (const Case& c : cases) {
        Sim sim(oneProcess(c.location, {{"A", "B", "x >= 1"}}));
        try {
            sim.sample("P");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.context, c.context) << c.name;
            EXPECT_EQ(e.index, -1) << c.name;
        }
    }
    // An infinite rate ends the step with the random engine's refusal.
    Sim nan(oneProcess({"A", "", "big * 10.0", ""}, {{"A", "B", "x >= 1"}}));
    try {
        nan.sample("P");
        ADD_FAILURE() << "no error for an infinite rate";
    } catch (const std::domain_error& e) {
        EXPECT_NE(std::string(e.what()).find("Error in function RandomEngine::exponential: rate is "),
                  std::string::npos)
            << e.what();
    }
}

TEST(DelaySampling, ABrokenInvariantAndAnUnsolvableGuardAreRefused) {
    Sim broken(oneProcess({"A", "x <= 5", "", ""}, {{"A", "B", "x >= 2"}}));
    broken.value("x") = 6;
    EXPECT_THROW(broken.sample("P"), ViolatedInvariantError);

    // A guard over a product of clocks cannot be solved for the delay; enabled now, with time able to pass
    // and no urgent channel, it has no defined firing time.
    Sim hybrid(oneProcess({"A", "x <= 5", "", ""}, {{"A", "B", "x * y >= 0"}}));
    try {
        hybrid.sample("P");
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "A general hybrid guard is enabled without urgent synchronisation");
    }
    EXPECT_TRUE(hybrid.gen().integrationMode);
    EXPECT_EQ(hybrid.gen().rows[0].pendingDelay, 5);
}

TEST(DelaySampling, ASampledDelayIsKeptUntilASharedWriteElsewhere) {
    // P reads only its own clock, R also the shared v; Q fires at 1 writing its own w, then at 2 writing v.
    const std::string xml =
        nta("int v;",
            {templ("P", {{"A", "x <= 10", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 5"}}, "clock x;"),
             templ("R", {{"A", "x <= 10", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 5 && v >= 0"}},
                   "clock x;"),
             templ("Q", {{"C", "q <= 1", "", ""}, {"D", "q <= 1", "", ""}, {"E", "", "", ""}},
                   {{"C", "D", "q >= 1", "", "w = 1, q = 0"}, {"D", "E", "q >= 1", "", "v = 1"}},
                   "clock q; int w;")},
            "system P, R, Q;");
    Sim sim(xml);
    TraceGenerator& g = sim.gen();
    std::vector<double> drawn;
    for (int step = 0; step < 2; ++step) {
        const DelayStep d = g.nextDelay(*sim.state);
        if (step == 0) drawn = {g.rows[0].pendingDelay, g.rows[1].pendingDelay};
        ASSERT_EQ(g.nextProcess, 2);
        EXPECT_EQ(d.delay, 1);
        EXPECT_EQ(d.kind, 0);
        g.delay(*sim.state, d.delay);
        Edge* edge = g.chooseTransition(*sim.state);
        const std::vector<Edge*> transition = g.collectReceivers(*sim.state, edge);
        ConcreteEvalContext ctx(sim.state.get());
        g.takeTransition(*sim.state, ctx, transition.data());
        EXPECT_TRUE(g.rows[0].sampled) << step;
        EXPECT_EQ(g.rows[0].pendingDelay, drawn[0] - (step + 1)) << step;
        EXPECT_EQ(g.rows[1].sampled, step == 0) << step;
        EXPECT_FALSE(g.rows[2].sampled) << step;
    }
}

} // namespace
