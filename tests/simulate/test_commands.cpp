// The interactive simulator's commands below the protocol: the user's step with the successors after it,
// the two random semantics, the run that lets time alone pass, and the data sets of its series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "simulate/concrete_commands.h"
#include "simulate/simulation_errors.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using namespace simtest;

const double nan = std::numeric_limits<double>::quiet_NaN();

// P in A (invariant and guard given) can go to B.
std::string oneEdge(const std::string& invariant, const std::string& guard,
                    const std::string& declaration = "") {
    return nta("clock x;" + declaration,
               {templ("P", {{"A", invariant, "", ""}, {"B", "", "", ""}}, {{"A", "B", guard}})}, "system P;");
}
// Time passes in A up to 2; nothing leaves it.
const std::string still = nta("clock x;", {templ("P", {{"A", "x <= 2", "", ""}}, {})}, "system P;");
// v decays in A; P leaves A once x reaches 20.
const std::string hybrid =
    nta("clock x; hybrid clock v;",
        {templ("P", {{"A", "x <= 30 && v' == -v", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 20"}})},
        "system P;");

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(ConcreteCommands, RandomSteps) {
    const char* horizonMessage = NoTransitionAvailableException::beyondHorizon;
    const char* deadlock = NoTransitionAvailableException::deadlock;
    struct Case {
        const char* name;
        std::string model;
        int32_t semantics;
        double horizon;
        double low, high; // the delay chosen; NaN: the text below is the error
        std::string error;
    };
    const Case cases[] = {
        {"without hybrid dynamics the horizon is ignored", oneEdge("x <= 60", "x >= 50"), 0, 10, 50, 60, ""},
        {"an unbounded window gives at least 10 beyond its start", oneEdge("", "x >= 3"), 0, 10, 13, inf, ""},
        {"a deadlock", still, 0, 10, nan, nan, deadlock},
        {"the simulator's transition that crosses the horizon is taken", oneEdge("x <= 12", "x >= 12"), 1, 10,
         12, 12, ""},
        {"a time-lock in the simulator", still, 1, 10, nan, nan, "Time-lock error:\nState:\n"},
        {"integration passes the horizon before anything fires", hybrid, 1, 5, nan, nan, horizonMessage},
        {"no transition of hybrid dynamics within the horizon", hybrid, 0, 5, nan, nan, horizonMessage},
        {"hybrid dynamics with an infinite horizon", hybrid, 0, inf, nan, nan,
         "Invalid horizon: Cannot be infinite or NaN"},
        {"the simulator with an undefined horizon", hybrid, 1, nan, nan, nan,
         "Invalid horizon: Cannot be infinite or NaN"},
        {"an unknown semantics", oneEdge("", "x >= 3"), 2, 10, nan, nan, "Unknown random semantics selected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(c.model);
        if (c.model == hybrid) sim.value("v") = 1;
        RandomRequest request{std::make_unique<ConcreteState>(*sim.state), c.semantics, c.horizon};
        if (std::isnan(c.low)) {
            EXPECT_EQ(errorOf([&] {
                          randomSuccessor(*sim.system, nullptr, sim.options, request);
                      }).substr(0, c.error.size()),
                      c.error);
            continue;
        }
        const RandomStep step = randomSuccessor(*sim.system, nullptr, sim.options, request);
        EXPECT_EQ(step.transition[0], sim.edge("P", "A"));
        EXPECT_EQ(step.transition[1], nullptr);
        EXPECT_GE(step.delay, c.low);
        EXPECT_LE(step.delay, c.high);
        EXPECT_TRUE(request.state->equals(*sim.state)) << "the request's state is not changed";
    }
}

// The simulator's random step from x = v in A (invariant x <= c) takes the edge to B (guard x >= c) after
// c - v, at bounds of hundredths where v + (c - v) rounds away from c: the delay to the bound leaves the
// clock on it, as in the statistical runs, so that the guard holds there.
TEST(ConcreteCommands, TheSimulatorsStepToADecimalBound) {
    int found = 0;
    for (int a = 1; a < 300 && found < 12; a += 7)
        for (int b = a + 1; b < 500 && found < 12; b += 13) {
            const double v = a / 100.0;
            const double c = b / 100.0;
            if (v + (c - v) == c) continue;
            ++found;
            char bound[32];
            std::snprintf(bound, sizeof bound, "%.2f", c);
            SCOPED_TRACE(std::to_string(v) + " to " + bound);
            Sim sim(oneEdge(std::string("x <= ") + bound, std::string("x >= ") + bound));
            sim.value("x") = v;
            RandomRequest request{std::make_unique<ConcreteState>(*sim.state), 1, 10};
            RandomStep step;
            ASSERT_NO_THROW(step = randomSuccessor(*sim.system, nullptr, sim.options, request));
            EXPECT_EQ(step.transition[0], sim.edge("P", "A"));
            EXPECT_NEAR(step.delay, c - v, 1e-15);
        }
    EXPECT_EQ(found, 12);
}

TEST(ConcreteCommands, StepsOfTheUser) {
    // M5: A (x <= 5) to B (y <= 2) from x = 3 on, resetting y.
    const std::string m5 = nta(
        "clock x, y;",
        {templ("P", {{"A", "x <= 5", "", ""}, {"B", "y <= 2", "", ""}}, {{"A", "B", "x >= 3", "", "y = 0"}})},
        "system P;");
    Sim sim(m5);
    Edge* edges[] = {sim.edge("P", "A"), nullptr};
    const Transition take = internTransition(edges);
    struct Case {
        const char* name;
        double delay;
        Transition transition;
        double interval;
        std::string error;
        const char* location = "";
        double x = 0, y = 0;
        size_t successors = 0;
        double maxDelay = 0;
    };
    const Case cases[] = {
        {"no delay and no transition: the state's own successors", 0, nullptr, 10, "", "A", 0, 0, 1, 5},
        {"a delay, then the successors within the interval", 1, nullptr, 10, "", "A", 1, 1, 1, 4},
        {"a delay and the transition", 3, take, 10, "", "B", 3, 0, 0, 2},
        {"a negative delay", -1, nullptr, 10, "Invalid delay: Cannot be negative, infinite or NaN"},
        {"an infinite delay", inf, nullptr, 10, "Invalid delay: Cannot be negative, infinite or NaN"},
        {"an undefined delay", nan, nullptr, 10, "Invalid delay: Cannot be negative, infinite or NaN"},
        {"a transition that is not enabled", 1, take, 10, "Clock guard not satisfied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRequest request{std::make_unique<ConcreteState>(*sim.state), c.delay, c.transition, c.interval};
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf([&] { concreteSuccessors(*sim.system, nullptr, sim.options, request); }),
                      c.error);
            continue;
        }
        const ConcreteSuccessors result = concreteSuccessors(*sim.system, nullptr, sim.options, request);
        ASSERT_NE(result.state, nullptr);
        EXPECT_EQ(result.state->locations[0]->name, c.location);
        EXPECT_EQ(result.state->values[sim.clockIndex("x")], c.x);
        EXPECT_EQ(result.state->values[sim.clockIndex("y")], c.y);
        EXPECT_EQ(result.successors.size(), c.successors);
        EXPECT_EQ(result.maxDelay, c.maxDelay);
    }
    // Hybrid dynamics list their successors step by step up to the interval, which must be finite.
    Sim dynamic(hybrid);
    for (double interval : {inf, nan}) {
        StepRequest request{std::make_unique<ConcreteState>(*dynamic.state), 0, nullptr, interval};
        EXPECT_EQ(errorOf([&] { concreteSuccessors(*dynamic.system, nullptr, dynamic.options, request); }),
                  "Invalid horizon: Cannot be infinite or NaN");
    }
}

TEST(ConcreteCommands, TimeAlone) {
    // Nothing bounds the time A allows, so the series reach the horizon.
    const std::string linear = nta("clock x; int v = 3; double d = 1.5; bool b[2];",
                                   {templ("P", {{"A", "", "", ""}}, {})}, "system P;");
    Sim sim(linear);
    HorizonRequest request{std::make_unique<ConcreteState>(*sim.state), 5};
    const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options, request);
    std::vector<std::string> titles;
    for (const HorizonRun::SeriesHeader& header : run.headers) {
        titles.push_back(header.title);
        EXPECT_EQ(header.type, "pl");
        EXPECT_EQ(header.colour, "red");
        // Every series gets its value at the start and 5 time units later.
        ASSERT_EQ(header.data->points.size(), 2u) << header.title;
        EXPECT_EQ(header.data->points[0].x, 0);
        EXPECT_EQ(header.data->points[1].x, 5);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"#t(0)", "#time", "x", "v", "b[0]", "d"}));
    EXPECT_EQ(run.headers[2].data->points[1].y, 5);
    EXPECT_EQ(run.headers[3].data->points[0].y, 3);
    EXPECT_EQ(run.headers[3].data->points[1].y, 3);
    EXPECT_EQ(run.headers[5].data->points[1].y, 1.5);
    EXPECT_EQ(request.state->values[1], 0) << "the request's state is not changed";

    // A long run of a linear value is two points; a long run of hybrid dynamics ends and stays within the
    // truncation error of the solution e^-t. Once v has decayed, the step settles near the method's stability
    // limit (about 3.76 for v' = -v) and the values alternate around 0, one point per step.
    request.horizon = 1e6;
    EXPECT_EQ(simulateToHorizon(*sim.system, nullptr, sim.options, request).clockSeries[2].points.size(), 2u);
    // (Without an invariant: one would end the run at its bound.)
    Sim decay(nta("hybrid clock v;", {templ("P", {{"A", "v' == -v", "", ""}}, {})}, "system P;"));
    decay.value("v") = 1;
    HorizonRun long_ = simulateToHorizon(*decay.system, nullptr, decay.options,
                                         {std::make_unique<ConcreteState>(*decay.state), 1e4});
    const DataSet& v = long_.clockSeries[decay.clockIndex("v")];
    EXPECT_EQ(v.points.back().x, 1e4);
    EXPECT_LT(v.points.size(), 3000u);
    double worst = 0;
    for (const DataPoint& p : v.points) worst = std::max(worst, std::fabs(p.y - std::exp(-p.x)));
    EXPECT_LE(worst, decay.options.truncationError);

    struct Case {
        const char* name;
        std::string model;
        double horizon;
        std::string error;
    };
    const Case cases[] = {
        {"an infinite horizon", linear, inf, "Invalid horizon: Cannot be infinite or NaN"},
        {"an undefined horizon", linear, nan, "Invalid horizon: Cannot be infinite or NaN"},
        {"a negative horizon", linear, -1, "Invalid horizon: Cannot be negative"},
        {"a value that overflows",
         nta("hybrid clock v;", {templ("P", {{"A", "v' == v * v", "", ""}}, {})}, "system P;"), 2,
         "Overflow on observed variable: v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim s(c.model);
        s.value(c.name == std::string("a value that overflows") ? "v" : "x") = 1;
        const HorizonRequest r{std::make_unique<ConcreteState>(*s.state), c.horizon};
        EXPECT_EQ(errorOf([&] { simulateToHorizon(*s.system, nullptr, s.options, r); }), c.error);
    }
}

// Time alone cannot pass beyond what the locations allow: every series ends there, the discrete ones with
// their values at that time.
TEST(ConcreteCommands, TimeAloneStopsWhereTheLocationsStopIt) {
    auto model = [](const L& a) {
        return nta("clock x; int v = 3;", {templ("P", {a, {"B", "", "", ""}}, {{"A", "B"}})}, "system P;");
    };
    struct Case {
        const char* name;
        L location;
        double horizon;
        double end;
        double x; // at the end
    };
    const Case cases[] = {
        {"the invariant ends the series", {"A", "x <= 5", "", ""}, 9, 5, 5},
        {"a horizon within the invariant", {"A", "x <= 5", "", ""}, 3, 3, 3},
        {"a stopped clock does not reach the bound", {"A", "x <= 5 && x' == 0", "", ""}, 9, 9, 0},
        {"no time in an urgent location", {"A", "", "", "urgent"}, 3, 0, 0},
        {"no time in a committed location", {"A", "", "", "committed"}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(model(c.location));
        const HorizonRun run = simulateToHorizon(*sim.system, nullptr, sim.options,
                                                 {std::make_unique<ConcreteState>(*sim.state), c.horizon});
        for (const HorizonRun::SeriesHeader& header : run.headers) {
            ASSERT_FALSE(header.data->points.empty()) << header.title;
            EXPECT_EQ(header.data->points.back().x, c.end) << header.title;
        }
        EXPECT_EQ(run.clockSeries[sim.clockIndex("x")].points.back().y, c.x);
        EXPECT_EQ(run.intSeries[0].points.back().y, 3);
    }
}

// P broadcasts from x = 1 within x <= 5 (unbounded without the invariant); Q takes part from y = 2 to 3.
// P alone goes at [1, 2) and (3, 5], a third and two thirds of their summed length.
std::string broadcastWithGap(const std::string& invariant) {
    return nta(
        "clock x, y; broadcast chan go;",
        {templ("P", {{"A", invariant, "", ""}, {"U", "", "", "urgent"}}, {{"A", "U", "x >= 1", "go!"}}),
         templ("Q", {{"Q0", "", "", ""}, {"Q1", "", "", ""}}, {{"Q0", "Q1", "y >= 2 && y <= 3", "go?"}})},
        "system P, Q;");
}

// A distance from its probability that the fraction of n independent draws exceeds with probability below
// `alarm`, whatever the distribution (Hoeffding's inequality).
double hoeffding(size_t n, double alarm) {
    return std::sqrt(std::log(2 / alarm) / (2 * static_cast<double>(n)));
}

// A random step's delay lies in one of its transition's windows, never in a gap between them; the delays are
// spread uniformly along the windows' summed length, and an unbounded window keeps the heavy tail of a
// position 10 / (1 - u) along it.
TEST(ConcreteCommands, UniformStepsAreDrawnFromTheWindowsAlone) {
    const size_t draws = 4000;
    const double alarm = 1e-9; // for all the fractions tested together
    const size_t fractions = 8;

    Sim sim(broadcastWithGap("x <= 5"));
    Edge* alone[] = {sim.edge("P", "A"), nullptr};
    const Transition senderAlone = internTransition(alone);
    std::vector<double> delays;
    size_t withQ = 0;
    for (size_t k = 0; k < draws; ++k) {
        const RandomStep step = randomSuccessorUniform(*sim.system, nullptr, sim.options, *sim.state, 10);
        if (step.transition != senderAlone) {
            ++withQ;
            EXPECT_GE(step.delay, 2);
            EXPECT_LE(step.delay, 3);
            continue;
        }
        ASSERT_TRUE((step.delay >= 1 && step.delay < 2) || (step.delay > 3 && step.delay <= 5)) << step.delay;
        delays.push_back(step.delay);
    }
    // Each listed transition is equally likely.
    EXPECT_NEAR(static_cast<double>(withQ) / draws, 0.5, hoeffding(draws, alarm / fractions));
    // Six bins of length 1/2 along the summed length of [1, 2) and (3, 5], each with a sixth of the delays.
    std::vector<size_t> bins(6, 0);
    for (const double d : delays) {
        const double position = d < 2 ? d - 1 : d - 2;
        ++bins[std::min<size_t>(static_cast<size_t>(position / 0.5), bins.size() - 1)];
    }
    for (size_t bin = 0; bin < bins.size(); ++bin)
        EXPECT_NEAR(static_cast<double>(bins[bin]) / static_cast<double>(delays.size()), 1.0 / 6,
                    hoeffding(delays.size(), alarm / fractions))
            << bin;

    // Unbounded, the position along [1, 2) and (3, inf) is 10 / (1 - u): the delay is at least 3 + 9, and
    // beyond 3 + 19 exactly when u > 1/2.
    Sim open(broadcastWithGap(""));
    size_t beyond = 0, count = 0;
    for (size_t k = 0; k < draws; ++k) {
        const RandomStep step = randomSuccessorUniform(*open.system, nullptr, open.options, *open.state, 10);
        if (step.transition[1] != nullptr) continue;
        ++count;
        ASSERT_GE(step.delay, 12);
        if (step.delay > 22) ++beyond;
    }
    EXPECT_NEAR(static_cast<double>(beyond) / static_cast<double>(count), 0.5,
                hoeffding(count, alarm / fractions));
}

TEST(DataSets, PointsKeepTheShape) {
    const ZOLT::position_t at{1, 2};
    struct Offer {
        double x, y, window;
    };
    struct Case {
        const char* name;
        std::vector<Offer> offered;
        std::vector<bool> answers;
        std::vector<std::pair<double, double>> kept;
    };
    const std::vector<Case> cases = {
        {"a straight line keeps its ends",
         {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}},
         {true, true, true, true},
         {{0, 0}, {3, 3}}},
        {"the last point again is absorbed",
         {{0, 0, 0}, {1, 1, 0}, {1, 1 + 1e-10, 0}},
         {true, true, false},
         {{0, 0}, {1, 1}}},
        {"a bend is kept", {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}}, {true, true, true}, {{0, 0}, {1, 1}, {2, 1}}},
        {"a point back on the segment is absorbed",
         {{0, 0, 0}, {2, 2, 0}, {1, 1, 0}},
         {true, true, false},
         {{0, 0}, {2, 2}}},
        {"points within the window count as one segment",
         {{0, 0, 0.5}, {0.1, 1, 0.5}, {0.2, 5, 0.5}},
         {true, true, true},
         {{0, 0}, {0.2, 5}}},
        {"a turn back within the window folds the middle point",
         {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0.5, 1.5, 3}},
         {true, true, true, true},
         {{0, 0}, {2, 0}, {0.5, 1.5}}},
        {"a turn back beyond the window is kept",
         {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {0.5, 1.5, 1}},
         {true, true, true, true},
         {{0, 0}, {1, 1}, {2, 0}, {0.5, 1.5}}},
        {"a vertical move and back: the absorbed sample returns before the next",
         {{5, 0, 0.5}, {5, 3, 0.5}, {5, 1, 0.5}, {6, 1, 0.5}},
         {true, true, false, true},
         {{5, 0}, {5, 3}, {5, 1}, {6, 1}}},
        {"a level stretch, then a jump",
         {{0, 1, 1.5}, {1, 1, 1.5}, {2, 1, 1.5}, {3, 5, 1.5}},
         {true, true, true, true},
         {{0, 1}, {2, 1}, {3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSet set;
        LastSample last;
        for (size_t k = 0; k < c.offered.size(); ++k) {
            const Offer& o = c.offered[k];
            const bool stored = set.addPoint(o.x, o.y, o.window, last, "v", at);
            EXPECT_EQ(stored, c.answers[k]) << k;
            last = {stored, o.x, o.y};
        }
        std::vector<std::pair<double, double>> kept;
        for (const DataPoint& p : set.points) kept.emplace_back(p.x, p.y);
        EXPECT_EQ(kept, c.kept);
    }
    // With nothing stored yet, a remembered sample that was absorbed comes first.
    DataSet fresh;
    EXPECT_TRUE(fresh.addPoint(1, 1, 0, LastSample{false, 0.5, 0.5}, "v", at));
    ASSERT_EQ(fresh.points.size(), 2u);
    EXPECT_EQ(fresh.points[0].x, 0.5);
    EXPECT_TRUE(DataSet().addPoint(1, 1, 0, LastSample{false, 1, 1}, "v", at)) << "equal to it: once";
    // A sample absorbed earlier comes back before a point that leaves its line.
    DataSet set;
    set.addPoint(0, 0, 0, {}, "v", at);
    set.addPoint(1, 1, 0, {}, "v", at);
    EXPECT_TRUE(set.addPoint(5, 0, 0, LastSample{false, 3, 3}, "v", at));
    ASSERT_EQ(set.points.size(), 4u);
    EXPECT_EQ(set.points[2].x, 3);
    EXPECT_EQ(set.points[3].x, 5);
    // A value beyond the doubles is refused and leaves the set as it was.
    for (double y : {inf, -inf, nan}) {
        try {
            set.addPoint(6, y, 0, {}, "v", at);
            ADD_FAILURE() << y;
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_STREQ(e.what(), "Overflow on observed variable: v");
            EXPECT_EQ(e.context, "v");
            EXPECT_EQ(e.position.start, 1u);
        }
        EXPECT_EQ(set.points.size(), 4u);
    }
}

} // namespace
