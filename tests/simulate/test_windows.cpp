// The delay windows in which a state's edges can fire, their restriction by a strategy, client-chosen
// steps, and the gantt values of a state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "runtime/evaluation_errors.h"
#include "runtime/transition.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace simtest;

// Builds small timed models as text, loads each into a simulation and checks which delays its
// edges accept and what a chosen step does to the state. Tests set clock values directly on the
// state first, because the windows are delays counted from those values. Transitions are passed as
// edge arrays ending in a null pointer, so an array holding just the null is a step without an
// edge. The strategy tests install a scripted strategy in the generator, which it consults while
// computing windows. Expected windows are closed intervals, written as pairs of first and last
// delay.
std::string windowModel(const std::string& update) {
    return nta("clock x, y; chan c; int v;",
               {templ("P", {{"A", "x <= 5", "", ""}, {"B", "y <= 2", "", ""}},
                      {{"A", "B", "x >= 3", "", update}, {"A", "B", "v == 1"}}),
                templ("R", {{"W", "", "", ""}, {"D", "", "", ""}}, {{"W", "D", "", "c?"}})},
               "system P, R;\ngantt { G : v == 0 -> 1, v == 0 -> 2; H : v == 1 -> 3; }");
}

// P in A (the location given) can go to B under the guard given.
std::string oneStep(const L& a, const std::string& guard) {
    return nta("clock x;", {templ("P", {a, {"B", "", "", ""}}, {{"A", "B", guard}})}, "system P;");
}

TEST(Windows, EdgeWindowsAreCutByTheTargetInvariant) {
    struct Case {
        const char* name;
        std::string update;
        double y;
        double horizon;
        DelayWindowSet expected; // empty: no record
    };
    // With x at 1, the guard x >= 3 opens the window at delay 2 and the source invariant x <= 5
    // closes it at 4. B's invariant y <= 2 is judged after the update: the reset satisfies it for
    // each of these delays, but without it y starts at 1 and allows a delay of at most 1, before
    // the guard holds, so nothing is left.
    const Case cases[] = {
        {"the reset holds the target's clock", "y = 0", 0, 100, {{2, 4}}},
        {"the horizon is ignored without hybrid dynamics", "y = 0", 0, inf, {{2, 4}}},
        {"without the reset the target's invariant ends first", "", 1, 100, {}},
    };
    for (const Case& c : cases) {
        Sim sim(windowModel(c.update));
        sim.value("x") = 1;
        sim.value("y") = c.y;
        const std::vector<EdgeWindows> records = sim.gen().edgeWindows(*sim.state, c.horizon);
        // The edge with a false data guard and the receiver nobody sends to have no record.
        if (c.expected.empty()) {
            EXPECT_TRUE(records.empty()) << c.name;
            continue;
        }
        // This has to be an assertion that ends the test, since the lines below index the first
        // record.
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].edge, sim.edge("P", "A", 0)) << c.name;
        EXPECT_EQ(records[0].windows, c.expected) << c.name;
        EXPECT_FALSE(records[0].committed);
    }
    // Hybrid dynamics step through the horizon, which must then be finite.
    Sim hybrid(nta("hybrid clock v;", {templ("P", {{"A", "v' == -v", "", ""}}, {})}, "system P;"));
    // NaN is tried beside infinity because a plain comparison against a limit would not catch it.
    for (double horizon : {inf, std::numeric_limits<double>::quiet_NaN()}) {
        try {
            hybrid.gen().edgeWindows(*hybrid.state, horizon);
            ADD_FAILURE() << "no error for " << horizon;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid horizon: Cannot be infinite or NaN");
        }
    }
    // A finite horizon is accepted; the result is empty because this template has no edges, not
    // because the dynamics rule out a delay.
    EXPECT_TRUE(hybrid.gen().edgeWindows(*hybrid.state, 0.5).empty());
}

// The stepping moves the integrated values along the solution: with u' = u from 1 under u <= c the window of
// an always enabled edge ends where the invariant breaks, at ln c, to within the integration's tolerance
// (the step that crosses the bound is cut where the integrated values reach it).
TEST(Windows, HybridWindowsEndWhereTheSolutionBreaksTheInvariant) {
    VerificationOptions tight;
    tight.truncationError = 1e-5;
    tight.truncationTimeError = 1e-5;
    for (const double c : {2.0, 5.0}) {
        SCOPED_TRACE(c);
        const std::string invariant = "u <= " + std::to_string(c) + " && u' == u";
        Sim sim(nta("clock x; hybrid clock u;",
                    {templ("P", {{"A", invariant, "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 0"}})},
                    "system P;"),
                7, tight);
        sim.value("u") = 1;
        // The horizon of 5 lies beyond both expected ends, ln 2 (about 0.693) and ln 5 (about
        // 1.609), so it is the invariant that closes the window and not the horizon.
        const std::vector<EdgeWindows> records = sim.gen().edgeWindows(*sim.state, 5);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(records[0].windows.size(), 1u);
        EXPECT_EQ(records[0].windows[0].first, 0);
        EXPECT_NEAR(records[0].windows[0].second, std::log(c), 1e-5 * std::log(c));
    }
}

TEST(Windows, MaxInvariantDelay) {
    Sim sim(windowModel(""));
    sim.value("x") = 1;
    // The invariant x <= 5 leaves 5 - 1 = 4. With x at 6 it is already broken, which is reported
    // as an error rather than as a negative or zero delay.
    EXPECT_EQ(sim.gen().maxInvariantDelay(*sim.state), 4);
    sim.value("x") = 6;
    EXPECT_THROW(sim.gen().maxInvariantDelay(*sim.state), ViolatedInvariantError);
}

// Answers checkTransition from a list of answers and records when it was asked (the global time).
struct ScriptedStrategy : kavrel::test::StubStrategy {
    TransitionPermission checkTransition(ConcreteState& state, Transition) override {
        // Index 1 of the values is the global time clock, so the recorded number shows how far the
        // state had been moved when the question was put.
        asked.push_back(state.values[1]);
        if (answers.empty()) return {};
        TransitionPermission p = answers.front();
        // The last answer stays in the list and is repeated for later questions. A script that
        // should stop allowing must therefore end with an empty permission, and one that ends with
        // an allowing answer needs its next time or the horizon to end the questions.
        if (answers.size() > 1) answers.erase(answers.begin());
        return p;
    }
    std::vector<TransitionPermission> answers;
    std::vector<double> asked;
};

TEST(Windows, StrategyWindowsAskAgainAfterTheNextTime) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<TransitionPermission> answers;
        double horizon;
        std::vector<double> asked;
        DelayWindowSet windows;
    };
    // An answer gives the next time to ask, the two ends of the allowed window and whether the
    // transition is allowed, with times relative to the moment of asking. The following question
    // comes 2e-6 after the next time: next 1 asked at 0 leads to 1 + 2e-6, and from there to 2 +
    // 4e-6. The second window [0, 1] is shifted by its asking time to [1 + 2e-6, 2 + 2e-6]. With
    // horizon 1.5 the third question is not put, yet the second window is not cut at 1.5.
    const Case cases[] = {
        {"allowed [0, 1] next 1, then not",
         {{1, 0, 1, true}, {1, 0, 1, true}, {}},
         10,
         {0, 1 + 2e-6, 2 + 4e-6},
         {{0, 1}, {1 + 2e-6, 1 + (1 + 2e-6)}}},
        {"next NaN ends the questions", {{nan, 0, 1, true}}, inf, {0}, {{0, 1}}},
        {"next negative ends the questions", {{-1, 0, 1, true}}, inf, {0}, {{0, 1}}},
        {"next infinite ends the questions", {{inf, 0, 1, true}}, inf, {0}, {{0, 1}}},
        {"the horizon ends the questions",
         {{1, 0, 1, true}},
         1.5,
         {0, 1 + 2e-6},
         {{0, 1}, {1 + 2e-6, 1 + (1 + 2e-6)}}},
    };
    for (const Case& c : cases) {
        Sim sim(windowModel(""));
        auto strategy = std::make_shared<ScriptedStrategy>();
        strategy->answers = c.answers;
        sim.gen().strategy = strategy;
        Edge* edges[] = {sim.edge("P", "A", 0), nullptr};
        const DelayWindowSet windows =
            sim.gen().strategyWindows(*sim.state, internTransition(edges), c.horizon);
        // Both comparisons are exact, so the expected values spell out the sums; regrouping them
        // could change the last bit and fail the test.
        EXPECT_EQ(strategy->asked, c.asked) << c.name;
        EXPECT_EQ(windows, c.windows) << c.name;
    }
}

TEST(Windows, RestrictionToAStrategyKeepsTheCommonPoints) {
    Sim sim(windowModel(""));
    auto strategy = std::make_shared<ScriptedStrategy>();
    // The first transition gets the window [1, 2.5] and then a refusal; that refusal stays in the
    // script, so the second transition is refused from the start.
    strategy->answers = {{3, 1, 2.5, true}, {}};
    sim.gen().strategy = strategy;
    Edge* first[] = {sim.edge("P", "A", 0), nullptr};
    Edge* second[] = {sim.edge("P", "A", 1), nullptr};
    std::vector<TransitionWindows> list = {{internTransition(first), {{0, 2}, {3, 4}}},
                                           {internTransition(second), {{3, 4}}}};
    sim.gen().restrictToStrategy(*sim.state, list, 10);
    // A transition left without a window is removed from the list, not kept with an empty set.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].transition, internTransition(first));
    // The window [0, 2] meets [1, 2.5] in [1, 2], while [3, 4] lies wholly outside it.
    EXPECT_EQ(list[0].windows, (DelayWindowSet{{1, 2}}));
    // One window may meet several: [3, 6] yields [3, 4] from [1, 4] and the single point [5, 5],
    // which is kept because the ends are closed.
    EXPECT_EQ(intersectWindows({{0, 2}, {3, 6}}, {{1, 4}, {5, 5}}), (DelayWindowSet{{1, 2}, {3, 4}, {5, 5}}));
}

TEST(Windows, ClientStepsAreCheckedBeforeAndAfterTheChange) {
    struct Case {
        const char* name;
        double x;
        double delay;
        int edge; // edge of P.A, or -1 for R's receiving edge taken from the wrong location
        std::string message;
    };
    // Starting from x = y = 0, a delay of 1 leaves x below the guard's 3, and v = 0 fails v == 1
    // on the second edge. A delay of 4 passes the guard and A's invariant, but y = 4 breaks y <= 2
    // in B.
    const Case cases[] = {
        {"clock guard", 0, 1, 0, "Clock guard not satisfied"},
        {"data guard", 0, 1, 1, "Integer guard not satisfied"},
        {"target invariant", 0, 4, 0, "Invariant not satisfied"},
        {"wrong location", 0, 0, -1,
         "Tried to move from location not in state for process R. Current location: W, Edge origin location: "
         "D"},
    };
    for (const Case& c : cases) {
        Sim sim(windowModel(""));
        sim.value("x") = c.x;
        sim.value("y") = 0;
        Edge* edge = c.edge >= 0 ? sim.edge("P", "A", static_cast<size_t>(c.edge)) : nullptr;
        if (c.edge < 0) {
            // An edge leaving D, which R is not in.
            auto wrong = std::make_shared<Edge>(*sim.edge("R", "W"));
            // Only the copy is altered, so the system's own edge keeps its source. The shared
            // pointer must outlive the call, as the step array holds a raw pointer to the copy.
            wrong->source = sim.location("R", "D");
            edge = wrong.get();
            Edge* t[] = {edge, nullptr};
            try {
                sim.gen().applyStep(*sim.state, c.delay, t);
                ADD_FAILURE() << c.name;
            } catch (const std::logic_error& e) {
                EXPECT_EQ(e.what(), c.message) << c.name;
            }
            continue;
        }
        Edge* t[] = {edge, nullptr};
        try {
            sim.gen().applyStep(*sim.state, c.delay, t);
            ADD_FAILURE() << c.name;
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.index, -1);
        }
        // The target invariant is checked after the move, so this failure leaves P in B; the guard
        // failures come before the move and leave it in A.
        const bool changed = c.message == "Invariant not satisfied";
        EXPECT_EQ(sim.at("P")->name, changed ? "B" : "A") << c.name;
    }
    Sim sim(windowModel("y = 0"));
    Edge* t[] = {sim.edge("P", "A", 0), nullptr};
    // At delay 3.5 the guard holds and the reset takes y from 3.5 to 0, so the step that would
    // break y <= 2 without the update is taken.
    EXPECT_TRUE(sim.gen().applyStep(*sim.state, 3.5, t));
    EXPECT_EQ(sim.at("P")->name, "B");
    EXPECT_EQ(sim.value("x"), 3.5);
    EXPECT_EQ(sim.value("y"), 0);
    Edge* none[] = {nullptr};
    EXPECT_FALSE(sim.gen().applyTransition(*sim.state, none));
}

// A delay the current locations do not allow is refused before anything moves, whether or not an edge
// follows it: beyond an invariant, and any delay at all in an urgent or committed location.
TEST(Windows, ClientDelaysStayWithinWhatTheLocationsAllow) {
    const std::string invariant = oneStep({"A", "x <= 5", "", ""}, "x >= 2");
    const std::string urgent = oneStep({"A", "", "", "urgent"}, "");
    const std::string committed = oneStep({"A", "", "", "committed"}, "");
    const std::string stopped = oneStep({"A", "x <= 5 && x' == 0", "", ""}, "x >= 0");
    const std::string integrated =
        nta("clock x; hybrid clock v;",
            {templ("P", {{"A", "x <= 3 && v' == -v", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 2"}})},
            "system P;");
    struct Case {
        const char* name;
        std::string model;
        double delay;
        bool edge;
        const char* refusedAt; // "": taken; else what the error points at
    };
    // The stopped clock keeps x at 0, so a delay of 7 is fine although the bound is 5. The
    // integrated model has the bound 3: 2.5 stays within it and also meets the guard x >= 2, while
    // 4 goes beyond.
    const Case cases[] = {
        {"up to the invariant's bound, then the edge", invariant, 5, true, ""},
        {"beyond the invariant's bound, then the edge", invariant, 7, true, "invariant"},
        {"beyond the invariant's bound alone", invariant, 7, false, "invariant"},
        {"no delay in an urgent location", urgent, 0, true, ""},
        {"a delay in an urgent location, then the edge", urgent, 1, true, "location"},
        {"a delay in an urgent location alone", urgent, 1, false, "location"},
        {"a delay in a committed location, then the edge", committed, 2, true, "location"},
        {"a stopped clock does not reach the bound", stopped, 7, true, ""},
        {"integrated dynamics within the invariant", integrated, 2.5, true, ""},
        {"integrated dynamics beyond the invariant, then the edge", integrated, 4, true, "step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model);
        if (c.model == integrated) sim.value("v") = 1;
        // The copy is taken after v is set, so the later equality check compares against the exact
        // state handed to the step.
        const ConcreteState before(*sim.state);
        // Without an edge both entries are null, which makes the step a pure delay.
        Edge* edges[] = {c.edge ? sim.edge("P", "A") : nullptr, nullptr};
        if (*c.refusedAt == 0) {
            EXPECT_EQ(sim.gen().applyStep(*sim.state, c.delay, edges), c.edge);
            EXPECT_EQ(sim.at("P")->name, c.edge ? "B" : "A");
            EXPECT_DOUBLE_EQ(sim.state->values[1], c.delay);
            continue;
        }
        try {
            sim.gen().applyStep(*sim.state, c.delay, edges);
            ADD_FAILURE() << "taken";
        } catch (const ViolatedInvariantError& e) {
            EXPECT_STREQ(e.what(), "Reached state with invalid invariant");
            EXPECT_EQ(e.context, "");
            const Location& a = *sim.location("P", "A");
            // Converting to a string compares the text; two character pointers would compare
            // addresses. Refusals for urgency or commitment point at the location itself, the
            // others at its invariant expression.
            if (c.refusedAt == std::string("location")) {
                EXPECT_EQ(e.position.start, a.position.start);
            } else {
                EXPECT_EQ(e.position.start, a.invariant->position.start);
            }
        }
        EXPECT_EQ(sim.at("P")->name, "A");
        // Integration finds the broken invariant at the end of a step; elsewhere nothing has moved.
        if (c.refusedAt != std::string("step")) {
            EXPECT_TRUE(sim.state->equals(before));
        }
    }
}

TEST(Windows, GanttValuesOfEveryHoldingEntry) {
    Sim sim(windowModel(""));
    const auto values = ganttValues(*sim.system, *sim.state);
    // Each pair holds the row's index and a value. Initially v is 0, so both entries of G (row 0)
    // hold and both values are reported in order, while H, which needs v == 1, adds nothing.
    EXPECT_EQ(values, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 2}}));
}

} // namespace
