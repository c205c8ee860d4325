// The interactive simulator's delay windows and maxDelay where they are easy to get wrong: strict
// differences of clocks at different rates crossed right now, clocks copied into invariants, invariants
// that join a clock bound with an integer test, bounds far from the global time's origin, and invariants
// on integrated values. Every point a listing offers must be taken, maxDelay must be the largest delay the
// state allows, and windows and plots end where closed forms say an integrated invariant stops holding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "server/engine_session.h"
#include "simulate/concrete_successors.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_generator.h"
#include "tests/server/random_networks.h"
#include "tests/simulate/simulate_fixture.h"

namespace concrete_windows_test {

using netgen::checkListing;
using netgen::Client;
using netgen::clock;
using netgen::edgeOf;
using netgen::guardsHold;
using netgen::rateOf;
using netgen::syncOf;
using netgen::within;
using simtest::L;
using simtest::nta;
using simtest::T;
using simtest::templ;

constexpr double inf = std::numeric_limits<double>::infinity();

std::string fixtureText(const std::string& name) {
    std::ifstream file(std::string(KAVREL_FIXTURES_DIR) + "/simulate/" + name);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// ---- The models of the faults, each against what it must answer ----

struct ListingCase {
    std::string what;
    std::string model;
    std::function<void(ConcreteState&)> setUp;
    // Expected windows of the first process's first edge (empty: not listed) and maxDelay.
    std::vector<std::pair<double, double>> windows;
    double maxDelay;
    // A strict bound's margin: how far above the expected start (below the expected end) the first window
    // starts (ends); 0 where it starts (ends) exactly there.
    double startAbove = 0;
    double finishBelow = 0;
};

std::string diagonal(const std::string& guard, const std::string& rates, bool urgentPartner) {
    std::vector<std::string> templates{templ("P", {{"L0", rates}, {"L1"}}, {{"L0", "L1", guard}})};
    if (urgentPartner) templates.push_back(templ("Q", {{"Q0", "", "", "urgent"}}, {}));
    return nta("clock x, y;", templates, urgentPartner ? "system P, Q;" : "system P;");
}

std::string integerTest(const std::string& others, const std::string& invariant = "x <= 3 && g <= 2") {
    std::vector<std::string> templates{templ("P", {{"L0", invariant}, {"L1"}}, {{"L0", "L1", "x >= 1"}})};
    if (!others.empty()) templates.push_back(templ("Q", {{"Q0", others}}, {}));
    return nta("int g = 2; clock x, y;", templates, others.empty() ? "system P;" : "system P, Q;");
}

// P loops on A under `invariant`; Q, when given an invariant, sits beside it.
std::string loopBeside(const std::string& invariant, const std::string& others) {
    std::vector<std::string> templates{templ("P", {{"A", invariant}}, {{"A", "A"}})};
    if (!others.empty()) templates.push_back(templ("Q", {{"A", others}}, {}));
    return nta("clock x; int h;", templates, others.empty() ? "system P;" : "system P, Q;");
}

// P loops on A under `invariant`, over clocks x and z set to the given values.
std::string loopOverTwo(const std::string& invariant) {
    return nta("clock x, z;", {templ("P", {{"A", invariant}}, {{"A", "A"}})}, "system P;");
}

// P moves from A into B by `update`, where `invariant` holds.
std::string copyInto(const std::string& update, const std::string& invariant) {
    return nta("clock x, z;", {templ("P", {{"A"}, {"B", invariant}}, {{"A", "B", "", "", update}})},
               "system P;");
}

TEST(ConcreteWindows, ListingsOfTheFaultsModelsAreTakenWhereverTheyOffer) {
    auto none = [](ConcreteState&) {};
    auto atTime = [](double time, double t) {
        return [time, t](ConcreteState& s) {
            s.values[1] = time;
            clock(s, "t") = t;
        };
    };
    auto twoClocks = [](double x, double z) {
        return [x, z](ConcreteState& s) {
            clock(s, "x") = x;
            clock(s, "z") = z;
        };
    };
    const double strictMargin = 1e-8;
    const std::vector<ListingCase> cases = {
        // A strict difference crossed right now: not at 0, where an urgent partner stops time.
        {"strict diagonal beside an urgent location", fixtureText("strict_diagonal.xml"), none, {}, 0},
        {"strict diagonal from equality",
         diagonal("x - y < 0", "y' == 2", false),
         none,
         {{0, inf}},
         inf,
         strictMargin},
        {"strict diagonal written the other way",
         diagonal("y - x > 0", "y' == 2", false),
         none,
         {{0, inf}},
         inf,
         strictMargin},
        {"strict diagonal crossed later",
         diagonal("x - y < -1", "y' == 2", false),
         none,
         {{1, inf}},
         inf,
         strictMargin},
        {"strict diagonal that stops holding",
         diagonal("y - x < 1", "y' == 2", false),
         none,
         {{0, 1}},
         inf,
         0,
         strictMargin},
        {"strict diagonal that holds from equality on, the faster clock first",
         diagonal("y - x > 0", "x' == 0 && y' == 1", false),
         none,
         {{0, inf}},
         inf,
         strictMargin},
        // A copy moves with its source: after a delay d the copy is d.
        {"clock copied into an invariant", fixtureText("clock_copy.xml"), none, {{0, 3}}, inf},
        {"copy of a clock that runs ahead",
         fixtureText("clock_copy.xml"),
         [](ConcreteState& s) { clock(s, "P.y") = 1; },
         {{0, 2}},
         inf},
        // A clock bound joined with an integer test bounds the delay like the clock bound alone.
        {"invariant joining a clock bound and an integer test", integerTest(""), none, {{1, 3}}, 3},
        {"the same beside a looser bound", integerTest("y < 5"), none, {{1, 3}}, 3},
        {"the same beside a tighter bound", integerTest("y <= 2 && g >= 1"), none, {{1, 2}}, 2},
        // Solved exactly, not summed from the steps of a walk (which may end a rounding short of it).
        {"the same from x = 0.5",
         integerTest(""),
         [](ConcreteState& s) { clock(s, "x") = 0.5; },
         {{0.5, 2.5}},
         2.5},
        {"the same from x = 0.5 to 1",
         integerTest("", "x <= 1 && g <= 2"),
         [](ConcreteState& s) { clock(s, "x") = 0.5; },
         {{0.5, 0.5}},
         0.5},
        // An integer test keeps no state in integration steps, which would move its clocks a rounding off.
        {"an integer test beside the clock bound, from x = 0.5",
         loopBeside("x <= 1 && h <= 7", ""),
         [](ConcreteState& s) { clock(s, "x") = 0.5; },
         {{0, 0.5}},
         0.5},
        {"a strict rated bound beside another process's integer test",
         loopBeside("x < 5 && x' == 2", "h <= 7"),
         [](ConcreteState& s) { clock(s, "x") = 4; },
         {{0, 0.5}},
         0.5,
         0,
         strictMargin},
        // A delay to where a difference meets its bound exactly leaves it a rounding past it in the values:
        // the state reached holds there and may stay.
        {"a difference beside a stopped clock, from 0.93",
         loopOverTwo("z - x <= 1 && x' == 0"),
         twoClocks(0.93, 0.93),
         {{0, 1}},
         1},
        {"a difference beside a stopped clock, from 0.1 and 0.2",
         loopOverTwo("z - x <= 2 && x' == 0"),
         twoClocks(0.1, 0.2),
         {{0, 1.9}},
         1.9},
        {"a difference beside a stopped clock, at rate 2",
         loopOverTwo("z - x <= 1 && x' == 0 && z' == 2"),
         twoClocks(0.93, 0.93),
         {{0, 0.5}},
         0.5},
        {"a difference of two running clocks, from 0.2",
         loopOverTwo("z - x <= 1 && z' == 2"),
         twoClocks(0.2, 0.2),
         {{0, 1}},
         1},
        // A clock assigned from a clock with an offset moves with its source after the step.
        {"an offset copy into an invariant", copyInto("x = z + 1", "x <= 2"), none, {{0, 1}}, inf},
        {"a clock advanced by an offset", copyInto("x = x + 1", "x <= 2"), none, {{0, 1}}, inf},
        {"an offset copy into a difference it breaks", copyInto("x = z + 1", "x - z <= 0"), none, {}, inf},
        {"an offset copy into a difference it meets",
         copyInto("x = z + 1", "x - z <= 1"),
         none,
         {{0, inf}},
         inf},
        // Bounds reached along integrated values, however far the global time is from 0.
        {"bound at #time 15", fixtureText("bound_at_large_time.xml"), atTime(15, 0), {{5, 5}}, 5},
        {"bound at #time 20", fixtureText("bound_at_large_time.xml"), atTime(20, 0), {{5, 5}}, 5},
        {"bound at #time 35", fixtureText("bound_at_large_time.xml"), atTime(35, 0), {{5, 5}}, 5},
        {"bound at #time 1e6", fixtureText("bound_at_large_time.xml"), atTime(1e6, 2), {{3, 3}}, 3},
        {"bound at #time 123456.789",
         fixtureText("bound_at_large_time.xml"),
         atTime(123456.789, 0.3),
         {{4.7, 4.7}},
         4.7},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(c.model);
        c.setUp(*state);
        const ConcreteSuccessors listing = client.listing(*state);
        if (c.finishBelow > 0 && std::isfinite(c.maxDelay)) {
            // A strict invariant ends maxDelay by the margin of its window too.
            EXPECT_LT(listing.maxDelay, c.maxDelay);
            EXPECT_GE(listing.maxDelay, c.maxDelay - c.finishBelow);
        } else {
            EXPECT_EQ(listing.maxDelay, c.maxDelay);
        }
        std::vector<std::pair<double, double>> windows;
        const Transition first = edgeOf(*state, 0);
        for (const ConcreteSuccessors::Successor& s : listing.successors)
            if (s.transition == first)
                for (const ConcreteSuccessors::Range& r : s.ranges) windows.emplace_back(r.start, r.finish);
        ASSERT_EQ(windows.size(), c.windows.size());
        for (size_t k = 0; k < windows.size(); ++k) {
            const auto [start, finish] = c.windows[k];
            if (c.startAbove > 0) {
                EXPECT_GT(windows[k].first, start);
                EXPECT_LE(windows[k].first, start + c.startAbove);
                EXPECT_FALSE(client.step(*state, start, first).has_value()) << "at the crossing";
            } else {
                EXPECT_NEAR(windows[k].first, start, 1e-12);
            }
            if (std::isinf(finish)) {
                EXPECT_EQ(windows[k].second, finish);
            } else if (c.finishBelow > 0) {
                EXPECT_LT(windows[k].second, finish);
                EXPECT_GE(windows[k].second, finish - c.finishBelow);
                EXPECT_FALSE(client.step(*state, finish, first).has_value()) << "at the crossing";
            } else {
                EXPECT_NEAR(windows[k].second, finish, 1e-12);
            }
        }
        checkListing(client, *state, listing, 10);
    }
}

// ---- One bound in every written form, and bounds beside a guard that cannot be solved ----

// P loops on A under `guard` where `invariant` holds; with `beside`, P may also leave A for B under that
// guard on an urgent send, which Q takes.
std::string loopWith(const std::string& invariant, const std::string& guard, const std::string& beside = "") {
    std::vector<T> edges{{"A", "A", guard}};
    if (!beside.empty()) edges.push_back({"A", "B", beside, "u!"});
    return nta("clock x, y; const double K = 2.5; const int N = 2; double d = 2.5; urgent chan u;",
               {templ("P", {{"A", invariant}, {"B"}}, edges), templ("Q", {{"Q0"}}, {{"Q0", "Q0", "", "u?"}})},
               "system P, Q;");
}

struct Shown {
    std::vector<std::pair<double, double>> windows; // of P's self-loop
    double maxDelay;
};

// The listing of the model from x = 0.3 and y = 0.7 (the state left in `state`), checked by taking what it
// offers.
Shown shownFrom(Client& client, const std::string& model, std::unique_ptr<ConcreteState>& state) {
    state = client.load(model);
    if (!state) return {};
    clock(*state, "x") = 0.3;
    clock(*state, "y") = 0.7;
    const ConcreteSuccessors listing = client.listing(*state);
    Shown shown{{}, listing.maxDelay};
    const Transition loop = edgeOf(*state, 0);
    for (const ConcreteSuccessors::Successor& s : listing.successors)
        if (s.transition == loop)
            for (const ConcreteSuccessors::Range& r : s.ranges) shown.windows.emplace_back(r.start, r.finish);
    checkListing(client, *state, listing, 10);
    return shown;
}

Shown shownFrom(const std::string& model) {
    Client client;
    std::unique_ptr<ConcreteState> state;
    return shownFrom(client, model, state);
}

// A bound is the same bound however it is written: a const double or a const int on either side, a double
// variable, negated on both sides, within a sum. Every form gives the listing, the steps and the statistical
// run of the first.
TEST(ConcreteWindows, EveryWrittenFormOfABoundGivesTheSameWindows) {
    struct Group {
        const char* what;
        // (invariant, guard) pairs that say the same
        std::vector<std::pair<std::string, std::string>> forms;
    };
    auto guards = [](const std::string& invariant, const std::vector<std::string>& written) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& g : written) out.emplace_back(invariant, g);
        return out;
    };
    auto invariants = [](const std::string& rates, const std::vector<std::string>& written) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& i : written) out.emplace_back(rates.empty() ? i : i + " && " + rates, "");
        return out;
    };
    const Group groups[] = {
        {"a strict lower bound on a clock",
         guards("x <= 9", {"x > 2.5", "2.5 < x", "K < x", "x > K", "x > d", "d < x", "x - K > 0", "0 < x - K",
                           "-x < -K", "x > K + 0"})},
        {"a strict upper bound on a clock",
         guards("x <= 9", {"x < 2.5", "2.5 > x", "K > x", "x < K", "d > x", "x - K < 0", "-x > -K", "K - x > 0"})},
        {"a non-strict bound on a clock at rate 2",
         guards("x <= 9 && x' == 2", {"x <= 2.5", "K >= x", "x <= K", "-x >= -K", "K - x >= 0", "d >= x"})},
        {"a strict lower bound on a difference whose subtrahend is stopped",
         guards("x <= 9 && y' == 0", {"x - y > 2.5", "K < x - y", "x - y > K", "x > y + K", "x - K > y",
                                      "y - x < -K", "-K > y - x", "x - y - K > 0", "d < x - y"})},
        {"a strict upper bound on a difference at rates 2 and 1",
         guards("x <= 9 && x' == 2", {"x - y < 2.5", "K > x - y", "x < y + K", "-K < y - x", "y - x > -K"})},
        {"a difference bounded by a const int",
         guards("x <= 9 && y' == 0", {"x - y > 2", "N < x - y", "x - y > N", "-N > y - x", "x - y - N > 0"})},
        {"a strict invariant", invariants("", {"x < 2.5", "x < K", "-x > -K", "x - K < 0", "K - x > 0", "x < d"})},
        {"a strict invariant at rate 2",
         invariants("x' == 2", {"x < 2.5", "-x > -K", "K - x > 0", "x < K", "x - K < 0"})},
        {"a non-strict invariant on a difference",
         invariants("y' == 0", {"x - y <= 2.5", "K >= x - y", "-K <= y - x", "x <= y + K"})},
    };
    auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.what);
        Client reference;
        std::unique_ptr<ConcreteState> start;
        const Shown expected =
            shownFrom(reference, loopWith(group.forms[0].first, group.forms[0].second), start);
        ASSERT_TRUE(start);
        const netgen::FirstStep want =
            netgen::statisticalStep(*start->system, reference.session.options, *start, 17, true);
        for (const auto& [invariant, guard] : group.forms) {
            SCOPED_TRACE(invariant + " / " + guard);
            Client client;
            std::unique_ptr<ConcreteState> state;
            const Shown shown = shownFrom(client, loopWith(invariant, guard), state);
            ASSERT_TRUE(state);
            EXPECT_EQ(shown.windows, expected.windows);
            EXPECT_EQ(shown.maxDelay, expected.maxDelay);
            // A statistical run from the same state and seed: the same first step, or the same error.
            const netgen::FirstStep got =
                netgen::statisticalStep(*state->system, client.session.options, *state, 17, true);
            EXPECT_EQ(firstLine(got.error), firstLine(want.error));
            EXPECT_EQ(got.edges.size(), want.edges.size());
            EXPECT_EQ(got.delay, want.delay);
        }
    }
}

// A guard that cannot be solved for the delay is looked for along integration steps; the edges beside it
// keep the windows they have without it, up to a strict invariant's bound.
TEST(ConcreteWindows, AGuardThatCannotBeSolvedLeavesTheOtherEdgesTheirWindows) {
    for (const std::string invariant : {"x < 5", "x <= 5", "x < 5 && y' == 0", "x <= 5 && x' == 2"})
        for (const std::string guard : {"x >= 4.9999999985", "x > 2", "x - y >= 2", "y >= 5.2999999995"})
            for (const std::string beside : {"x * x > 100", "x * d > 100", "y * y > 100"}) {
                SCOPED_TRACE(invariant + " / " + guard + " beside " + beside);
                const Shown alone = shownFrom(loopWith(invariant, guard));
                const Shown shown = shownFrom(loopWith(invariant, guard, beside));
                // The integration steps sum the offsets of the windows' ends: a rounding apart at most.
                auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-15 * std::max(1.0, b); };
                ASSERT_EQ(shown.windows.size(), alone.windows.size());
                for (size_t k = 0; k < alone.windows.size(); ++k) {
                    EXPECT_PRED2(near, shown.windows[k].first, alone.windows[k].first);
                    EXPECT_PRED2(near, shown.windows[k].second, alone.windows[k].second);
                }
                EXPECT_EQ(shown.maxDelay, alone.maxDelay);
            }
}

// Where the locations integrate values, the steps snap the clocks onto integers within a tolerance: a strict
// invariant on a plain clock ends maxDelay where it ends the windows, and a step to it is taken.
TEST(ConcreteWindows, AStrictInvariantBesideIntegratedValuesEndsMaxDelayWithTheWindows) {
    const char* invariants[] = {"x < 5 && h' == -h", "x < 5 && y < 7 && h' == -h", "y < 7 && h' == -h",
                                "x <= 5 && h' == -h", "x - y < 5 && y' == 0 && h' == -h",
                                // A clock at rate 2 keeps 2e-9 clear of its bound after a step, which no
                                // snapping settles.
                                "x < 5 && x' == 2 && h' == -h", "x < 5 && 2 == x' && h' == -2*h + 1",
                                "x < 5 && x' == C && h' == -h", "x > -5 && x' == -2.0 && h' == -h",
                                "y < 7 && x < 5 && x' == 3 && h' == -h"};
    for (const std::string invariant : invariants) {
        SCOPED_TRACE(invariant);
        Client client;
        std::unique_ptr<ConcreteState> state =
            client.load(nta("const int C = 2; clock x, y; hybrid clock h;",
                            {templ("P", {{"A", invariant}}, {{"A", "A"}})}, "system P;"));
        ASSERT_TRUE(state);
        clock(*state, "h") = 1;
        const ConcreteSuccessors listing = client.listing(*state);
        ASSERT_EQ(listing.successors.size(), 1u);
        EXPECT_EQ(listing.successors[0].ranges.back().finish, listing.maxDelay);
        checkListing(client, *state, listing, 10);
    }
}

// A clock at a rate other than 1 beside an integrated value: the integration steps stop a strict bound's
// default margin short of it, within the windows' wider one (x at rate 2 keeps 2e-9 clear of x < 5, which
// no snapping settles). The values there hold the bound: the self-loop is listed up to maxDelay, in every
// written form of the rates, and its listing, its steps and the random steps of both semantics agree.
TEST(ConcreteWindows, ARatedClockBesideIntegratedValuesListsItsSelfLoop) {
    struct Rate {
        std::string invariant; // the clock's bound and rate
        double end;            // where the bound is crossed, from x = 0
        std::string guard;     // a guard that opens on the way
    };
    const Rate rates[] = {
        {"x < 5 && x' == 2", 2.5, "x > 1"},         {"x < 5 && x' == 2.0", 2.5, "x >= 1"},
        {"x < 5 && x' == C", 2.5, "x > 1"},         {"x < 5 && x' == D", 2.5, "x >= 1"},
        {"x < 5 && 2 == x'", 2.5, "x > 1"},         {"5 > x && x' == 2", 2.5, "1 < x"},
        {"-x > -5 && x' == 2", 2.5, "x > 1"},       {"x - 5 < 0 && x' == 2", 2.5, "x > 1"},
        {"x < 5 && x' == 3", 5.0 / 3, "x > 1"},     {"x > -5 && x' == -2", 2.5, "x < -1"},
        {"x <= 5 && x' == 2", 2.5, "x > 1"},        {"x < 5", 5, "x > 1"},
    };
    const std::string integrated[] = {"h' == -h", "h' == -2*h + 1", "h' == -2", "h' == 0"};
    for (const Rate& rate : rates)
        for (const std::string& ode : integrated)
            for (const std::string& guard : {std::string(), rate.guard}) {
                const std::string invariant = rate.invariant + " && " + ode;
                SCOPED_TRACE(invariant + " / " + guard);
                Client client;
                std::vector<L> locations{{"A", invariant}};
                std::unique_ptr<ConcreteState> state =
                    client.load(nta("const int C = 2; const double D = 2.0; clock x; hybrid clock h;",
                                    {templ("P", locations, {{"A", "A", guard}})}, "system P;"));
                ASSERT_TRUE(state);
                clock(*state, "h") = 1;
                const ConcreteSuccessors listing = client.listing(*state);
                ASSERT_EQ(listing.successors.size(), 1u);
                const auto& ranges = listing.successors[0].ranges;
                EXPECT_NEAR(listing.maxDelay, rate.end, 1e-8);
                EXPECT_EQ(ranges.back().finish, listing.maxDelay);
                checkListing(client, *state, listing, 10);
                // The state a step inside the window reaches lists the self-loop too.
                const double inside = (ranges.front().start + ranges.back().finish) / 2;
                const std::optional<ConcreteSuccessors> after =
                    client.step(*state, inside, listing.successors[0].transition);
                ASSERT_TRUE(after.has_value());
                EXPECT_EQ(after->successors.size(), 1u);
                // Both random semantics take a step that the listing offers.
                for (const int semantics : {0, 1}) {
                    const RandomStep step = client.session.concreteGetRandom(
                        {std::make_unique<ConcreteState>(*state), semantics, 10});
                    EXPECT_EQ(step.transition, listing.successors[0].transition) << "semantics " << semantics;
                    EXPECT_TRUE(client.step(*state, step.delay, step.transition).has_value())
                        << "semantics " << semantics << " at " << step.delay;
                }
            }
}

// A client's values are the state: a guard or an invariant a rounding past its bound is false there, at
// any magnitude, and a step moves only the clocks its delay and its updates move.
TEST(ConcreteWindows, TheClientsValuesAreTestedAsGiven) {
    auto guarded = [](const std::string& guard) {
        return nta("clock x;", {templ("P", {{"A"}, {"B"}}, {{"A", "B", guard}})}, "system P;");
    };
    auto entering = [](const std::string& invariant) {
        return nta("clock x;", {templ("P", {{"B"}, {"A", invariant}}, {{"B", "A"}})}, "system P;");
    };
    struct Case {
        std::string what;
        std::string model;
        double x;
        bool taken;
    };
    std::vector<Case> cases = {
        {"x == 2 at 2.000000001", guarded("x == 2"), 2.000000001, false},
        {"x == 2 at 1.999999999", guarded("x == 2"), 1.999999999, false},
        {"x == 2 at 2", guarded("x == 2"), 2, true},
        {"x <= 1000000 at 1000000.0005", guarded("x <= 1000000"), 1000000.0005, false},
        {"x >= 3 at 2.999999999", guarded("x >= 3"), 2.999999999, false},
        {"into x <= 3 at 3.000000002", entering("x <= 3"), 3.000000002, false},
    };
    for (const double m : {1.0, 10.0, 1e3, 1e6}) {
        const std::string c = std::to_string(static_cast<int>(m));
        for (const double past : {std::nextafter(m, inf), m * (1 + 5e-10)}) {
            cases.push_back({"x <= " + c + " past it", guarded("x <= " + c), past, false});
            cases.push_back({"into x <= " + c + " past it", entering("x <= " + c), past, false});
        }
        cases.push_back({"x <= " + c + " just within", guarded("x <= " + c), std::nextafter(m, 0.0), true});
        cases.push_back({"into x <= " + c + " on it", entering("x <= " + c), m, true});
        cases.push_back({"x > " + c + " past it", guarded("x > " + c), std::nextafter(m, inf), true});
        cases.push_back({"x > " + c + " on it", guarded("x > " + c), m, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(c.model);
        clock(*state, "x") = c.x;
        const Transition edge = edgeOf(*state, 0);
        const ConcreteSuccessors listing = client.listing(*state);
        const bool listed = !listing.successors.empty() && within(listing.successors[0], 0);
        EXPECT_EQ(listed, c.taken);
        const std::optional<ConcreteSuccessors> after = client.step(*state, 0, edge);
        ASSERT_EQ(after.has_value(), c.taken);
        if (after) {
            EXPECT_EQ(clock(*after->state, "x"), c.x) << "a clock moved that nothing moves";
        }
        // Neither random semantics takes what the listing refuses.
        for (const int semantics : {0, 1}) {
            bool stepped = false;
            try {
                const RandomStep step = client.session.concreteGetRandom(
                    {std::make_unique<ConcreteState>(*state), semantics, 10});
                stepped = step.transition == edge && step.delay == 0;
            } catch (const std::exception&) {
            }
            if (!c.taken) {
                EXPECT_FALSE(stepped) << "semantics " << semantics;
            }
        }
    }
}

// A guard's window is where every conjunct holds, also when one that holds only later (x >= 1 from 0) comes
// before the others and a bound is not an integer; a difference that grows past its bound, which the state's
// test holds only within its rounding, holds now and after no delay.
TEST(ConcreteWindows, WindowsAreWhereEveryConjunctHolds) {
    struct Case {
        std::string guard;
        double x, z;
        double start, finish; // the one window of delays (x runs at 2); start > finish: none after a delay
    };
    const Case cases[] = {
        {"x >= 1 && x <= 2.5", 0, 0, 0.5, 1.25},        {"x >= 1.0 && x <= 2", 0, 0, 0.5, 1},
        {"x <= 2.5 && x >= 1 && x <= 2", 0, 0, 0.5, 1}, {"x >= 1 && z <= 1.5", 0, 0, 0.5, 1.5},
        {"x >= 2.5 && x <= 3", 0, 0, 1.25, 1.5},        {"x >= 1 && x <= 0.5", 0, 0, 1, 0},
        {"x - z == -1", 0, 0.99999999999999989, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(
            nta("clock x, z;", {templ("P", {{"A", "x <= 4 && x' == 2"}, {"B"}}, {{"A", "B", c.guard}})},
                "system P;"));
        clock(*state, "x") = c.x;
        clock(*state, "z") = c.z;
        const ConcreteSuccessors listing = client.listing(*state);
        std::vector<ConcreteSuccessors::Range> after;
        for (const ConcreteSuccessors::Successor& s : listing.successors)
            for (const ConcreteSuccessors::Range& r : s.ranges)
                if (r.finish > 0) after.push_back(r);
        if (c.start > c.finish) {
            EXPECT_TRUE(after.empty()) << after.front().start << " to " << after.front().finish;
        } else {
            ASSERT_EQ(after.size(), 1u);
            EXPECT_DOUBLE_EQ(after[0].start, c.start);
            EXPECT_DOUBLE_EQ(after[0].finish, c.finish);
        }
        checkListing(client, *state, listing, 10);
    }
}

// A strict difference one rounding short of its bound, of two clocks at one rate, holds all along: a step
// after any delay the listing offers is taken, though the rounding of the two clocks after the delay puts
// the difference on its bound.
TEST(ConcreteWindows, AStepIsTestedWhereTheDelayLeavesTheClocksExactly) {
    Client client;
    std::unique_ptr<ConcreteState> state = client.load(
        nta("clock x, z;", {templ("P", {{"A", "z <= 4"}, {"B"}}, {{"A", "B", "x - z < 1"}})}, "system P;"));
    clock(*state, "x") = 1.9999999989999999;
    clock(*state, "z") = 0.99999999900000003;
    const ConcreteSuccessors listing = client.listing(*state);
    ASSERT_EQ(listing.successors.size(), 1u);
    EXPECT_GT(listing.successors[0].ranges.back().finish, 3);
    for (const double d : {0.5, 1.5000000004999998, 3.0})
        EXPECT_TRUE(client.step(*state, d, edgeOf(*state, 0)).has_value()) << "at " << d;
    checkListing(client, *state, listing, 10);
}

// A broadcast is sent alone only where its receiver's guard is false: not within the margin that a strict
// bound keeps short of its crossing, where the guard still holds, nor at the crossing of a closed one.
TEST(ConcreteWindows, ABroadcastIsSentAloneOnlyWhereItsReceiverCannotTakePart) {
    struct Case {
        std::string guard;
        double x;
        // Whether the receiver's clock y runs (else it is stopped), and its value.
        bool running = false;
        double y = 0;
    };
    const Case cases[] = {{"x < 2", 1},           {"x <= 2", 1},         {"x > 3", 1},
                          {"x >= 3", 1},          {"x < 2", 2 - 5e-10},  {"x - y < 1", 0.5},
                          {"y <= 0", 1, true, 0}, {"y <= 1", 1, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard + " from " + std::to_string(c.x) + (c.running ? ", y running" : ""));
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(
            nta("clock x, y; broadcast chan b;",
                {templ("P", {{"A", "x <= 5"}}, {{"A", "A", "", "b!"}}),
                 templ("Q", {c.running ? L{"A"} : L{"A", "y' == 0"}}, {{"A", "A", c.guard, "b?"}})},
                "system P, Q;"));
        clock(*state, "x") = c.x;
        clock(*state, "y") = c.y;
        std::vector<double> rates(state->size, 1.0);
        rates[dynamic_cast<ClockVariable&>(*state->system->findVariable("y")).clockIndex] = c.running ? 1 : 0;
        const ConcreteSuccessors listing = client.listing(*state);
        const Transition alone = edgeOf(*state, 0);
        const Edge& receiver = *edgeOf(*state, 1)[0];
        size_t checked = 0;
        for (const ConcreteSuccessors::Successor& s : listing.successors)
            for (const ConcreteSuccessors::Range& r : s.ranges)
                for (const double d : {r.start, r.finish}) {
                    // The receiver takes part exactly where its guard holds.
                    ConcreteState at(*state);
                    netgen::ExactValues exact(at, rates, d);
                    EXPECT_EQ(s.transition != alone, receiver.evaluateClockGuard(exact)) << "at " << d;
                    ++checked;
                }
        EXPECT_EQ(checked, 4u);
        checkListing(client, *state, listing, 10);
    }
}

// ---- Invariants on integrated values against closed forms ----

struct IntegratedCase {
    std::string what;
    std::string declaration; // of the hybrid values, beside the plain clock x
    std::string invariant;   // with the rates
    std::vector<std::pair<std::string, double>> start;
    std::string bounded; // the value the invariant bounds
    double bound;
    double crossing; // the delay at which the closed form reaches the bound
    double guard;    // the edge's guard x >= guard
    // A delay after which the values are back within the bound, having left it on the way (0: none).
    double backWithin = 0;
};

TEST(ConcreteWindows, IntegratedInvariantsEndWindowsAndPlotsWhereTheirBoundIsReached) {
    const double pi = std::acos(-1.0);
    std::vector<IntegratedCase> cases = {
        {"oscillator",
         "hybrid clock v, w;",
         "w <= 0.5 && v' == -w && w' == v",
         {{"v", 1}},
         "w",
         0.5,
         pi / 6,
         0.25,
         3.0},
        {"oscillator of amplitude 2",
         "hybrid clock v, w;",
         "w <= 1.5 && v' == -w && w' == v",
         {{"v", 2}},
         "w",
         1.5,
         std::asin(0.75),
         0.5,
         pi - std::asin(0.75) + 0.3},
    };
    // v' == k * v from 1 up to v <= b: t = ln(b) / k. v' == -k * v from 1, with w' == k * v from 0 (what v
    // lost) up to w <= 1 - 1 / b: the same t.
    for (const double k : {0.5, 1.0, 3.0})
        for (const double b : {10.0, 2.5}) {
            const std::string rate = std::to_string(k);
            cases.push_back({"growth at " + rate + " to " + std::to_string(b),
                             "hybrid clock v;",
                             "v <= " + std::to_string(b) + " && v' == " + rate + " * v",
                             {{"v", 1}},
                             "v",
                             b,
                             std::log(b) / k,
                             0.1});
            cases.push_back({"decay at " + rate + " to 1/" + std::to_string(b),
                             "hybrid clock v, w;",
                             "w <= " + std::to_string(1 - 1 / b) + " && v' == -" + rate +
                                 " * v && w' == " + rate + " * v",
                             {{"v", 1}},
                             "w",
                             1 - 1 / b,
                             std::log(b) / k,
                             0.1});
        }
    for (const IntegratedCase& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        // Tight enough that the integrated values follow the closed form to far below the checks' 1e-4.
        client.session.options.truncationError = 1e-9;
        client.session.options.truncationTimeError = 1e-9;
        std::unique_ptr<ConcreteState> state = client.load(nta(
            c.declaration + " clock x;",
            {templ("P", {{"L0", c.invariant}, {"L1"}}, {{"L0", "L1", "x >= " + std::to_string(c.guard)}})},
            "system P;"));
        for (const auto& [name, value] : c.start) clock(*state, name) = value;
        const double horizon = 2 * c.crossing + 1;
        const ConcreteSuccessors listing = client.listing(*state, horizon);
        ASSERT_EQ(listing.successors.size(), 1u);
        const auto& ranges = listing.successors[0].ranges;
        ASSERT_FALSE(ranges.empty());
        EXPECT_NEAR(ranges.front().start, c.guard, 1e-12);
        const double end = ranges.back().finish;
        EXPECT_NEAR(end, c.crossing, 1e-4 * c.crossing) << "the window ends at the bound";
        EXPECT_EQ(listing.maxDelay, end) << "the bound ends the delay where it ends the window";
        // Along the integrated values themselves the end is the bound, to the precision of the search.
        std::optional<ConcreteSuccessors> atEnd = client.step(*state, end, nullptr, horizon);
        ASSERT_TRUE(atEnd.has_value());
        EXPECT_NEAR(clock(*atEnd->state, c.bounded), c.bound, 1e-5 * c.bound);
        checkListing(client, *state, listing, horizon);
        // A step well inside the bound is taken, one well past it refused.
        const Transition edge = listing.successors[0].transition;
        EXPECT_TRUE(client.step(*state, 0.99 * c.crossing, edge, horizon).has_value());
        EXPECT_FALSE(client.step(*state, 1.01 * c.crossing, edge, horizon).has_value());
        EXPECT_FALSE(client.step(*state, 1.01 * c.crossing, nullptr, horizon).has_value());
        if (c.backWithin > 0) {
            EXPECT_FALSE(client.step(*state, c.backWithin, nullptr, horizon).has_value())
                << "time passed through the bound";
        }

        // Time alone goes as far as the bound, and the plotted values keep to it.
        const HorizonRun run =
            client.session.concreteGetHorizon({std::make_unique<ConcreteState>(*state), horizon});
        const DataSet* series = nullptr;
        const DataSet* time = nullptr;
        for (const HorizonRun::SeriesHeader& header : run.headers) {
            if (header.title == c.bounded) series = header.data;
            if (header.title == "#time") time = header.data;
        }
        ASSERT_NE(series, nullptr);
        ASSERT_NE(time, nullptr);
        ASSERT_FALSE(series->points.empty());
        EXPECT_NEAR(series->points.back().x, c.crossing, 1e-4 * c.crossing) << "the plot ends at the bound";
        EXPECT_NEAR(series->points.back().y, c.bound, 1e-5 * c.bound);
        for (const DataPoint& p : series->points)
            EXPECT_LE(p.y - c.bound, 1e-5 * c.bound) << "plotted past the bound at " << p.x;
    }
}

// One process in A, whose invariant (with the rates) is `invariant`, and B, with no edge; the clocks are
// [#t(0), #time, x, v, w].
std::string integratedModel(const std::string& invariant) {
    return R"(<nta><declaration>hybrid clock v, w; clock x;</declaration><template><name>P</name><location id="a"><name>A</name><label kind="invariant">)" +
           invariant +
           R"(</label></location><location id="b"><name>B</name></location><init ref="a"/></template><system>system P;</system></nta>)";
}

// Where the integrated values stop within an invariant on them, the listing's maxDelay, the plot's end and
// the delays taken agree, as the engine's integration has it (with the default options, a tangent bound
// is crossed by the integration's error); with tighter options they lie on the closed form's bound, and
// a tangent one lets time go on to the horizon.
TEST(ConcreteWindows, IntegratedBoundsAgreeAcrossListingPlotAndSteps) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* what;
        std::string invariant;
        double v0;
        bool tight;       // tight integration options
        double horizon;   // of the listing and the plot
        double crossing;  // of the closed form, +infinity when time reaches the horizon
        double tolerance; // of the bound found against the closed form, relative
    };
    const std::string tangent = "v' == -w &amp;&amp; w' == v &amp;&amp; w &lt;= 1";
    const std::string half = "v' == -w &amp;&amp; w' == v &amp;&amp; w &lt;= 0.5";
    const std::string growth = "v' == v &amp;&amp; v &lt;= 10 &amp;&amp; w' == 0";
    const Case cases[] = {
        // sin t reaches 1 at pi/2 without passing it; the default integration passes it.
        {"tangent", tangent, 1, false, 10, pi / 2, 0.05},
        {"tangent, tight", tangent, 1, true, 7, inf, 0},
        {"oscillator", half, 1, false, 10, pi / 6, 1e-2},
        {"oscillator, tight", half, 1, true, 10, pi / 6, 1e-7},
        {"growth", growth, 1, false, 10, std::log(10.0), 1e-2},
        {"growth, tight", growth, 1, true, 10, std::log(10.0), 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        if (c.tight) {
            client.session.options.truncationError = 1e-9;
            client.session.options.truncationTimeError = 1e-9;
        }
        std::unique_ptr<ConcreteState> state = client.load(integratedModel(c.invariant));
        clock(*state, "v") = c.v0;
        const ConcreteSuccessors listing = client.listing(*state, c.horizon);
        const HorizonRun run =
            client.session.concreteGetHorizon({std::make_unique<ConcreteState>(*state), c.horizon});
        double plotEnd = -1;
        for (const HorizonRun::SeriesHeader& header : run.headers)
            if (header.title == "#time" && !header.data->points.empty())
                plotEnd = header.data->points.back().x;
        if (std::isinf(c.crossing)) {
            EXPECT_EQ(listing.maxDelay, inf);
            EXPECT_EQ(plotEnd, c.horizon) << "the plot reaches the horizon";
            EXPECT_TRUE(client.step(*state, c.horizon, nullptr, c.horizon).has_value());
            continue;
        }
        EXPECT_NEAR(listing.maxDelay, c.crossing, c.tolerance * c.crossing);
        EXPECT_NEAR(plotEnd, listing.maxDelay, 1e-9 * c.crossing) << "the plot ends at maxDelay";
        // The delay the listing allows is taken, any beyond it refused (beyond the precision of the search
        // for the crossing, a millionth of an integration step: the delay's values, which move by the
        // step's rates, meet the bound up to that much later than the search's).
        EXPECT_TRUE(client.step(*state, listing.maxDelay, nullptr, c.horizon).has_value());
        EXPECT_FALSE(client.step(*state, listing.maxDelay + 1e-5, nullptr, c.horizon).has_value());
        EXPECT_FALSE(client.step(*state, 1.5 * c.crossing, nullptr, c.horizon).has_value());
        // Nothing beyond the horizon was followed: the bound is not known there.
        EXPECT_EQ(client.listing(*state, 0.5 * c.crossing).maxDelay, inf);
    }
}

// ---- The family of the faults over random networks, against the network's semantics ----

// 2 or 3 processes, each with its own clock x<p> that runs at rate 0, 1 or 2 by location (the location's
// name ends in r0 or r2 otherwise than at 1), a shared int g and a binary channel a. Guards compare clocks
// with constants and with each other (strictly or not), updates copy clocks into each other, reset them
// and set g, and invariants bound clocks, alone or joined with a test of g; some locations are urgent.
// With `offsets`, invariants also bound clocks strictly and bound differences, guards also pin a clock or a
// difference to a point, and updates also copy a clock with an offset or advance one by it.
// The constants of the disjunctions family's bounds, from 1e-9 to 1e9, and of its differences' lower bounds.
const double magnitudes[] = {1e-9, 0.75, 2.5, 1000.5, 999999999.7};
const double lowerBounds[] = {0.5, 1.5, 2.25};

std::string constant(double c) {
    char out[40];
    std::snprintf(out, sizeof out, "%.17g", c);
    return out;
}

// With `disjunctions`, invariants also join a test of g to a clock bound (strict or not, at a magnitude from
// 1e-9 to 1e9) by a disjunction, either way round, and guards also bound a difference from below at a
// non-integer constant, written in every form.
// With `forms`, invariants and guards also bound a clock or a difference by a const double K or a const int
// N, strictly or not, the constant on either side, negated on both sides and within a sum.
netgen::Family family(bool offsets, bool disjunctions = false, bool forms = false) {
    return {"x",
            [forms](netgen::Draw& d) {
                return "int[0,3] g = " + d.k(3) + "; chan a; " +
                       (forms ? "const double K = 2.5; const int N = 2; " : "");
            },
            [](netgen::Draw& d, int p, int processes) {
                return "x" + std::to_string((p + 1 + d.pick(processes - 1)) % processes);
            },
            [](netgen::Draw& d, int l) { return l > 0 && d.pick(7) == 0 ? "urgent" : ""; },
            [offsets, disjunctions, forms](netgen::Draw& d, int l, const netgen::Clocks& c) {
                if (forms && d.pick(2) == 0) {
                    const std::string& own = c.own;
                    const std::string& other = c.other;
                    const std::string bounds[] = {own + " < K",
                                                  own + " <= K",
                                                  "-" + own + " >= -K",
                                                  "-" + own + " > -K",
                                                  own + " - K < 0",
                                                  "N > " + own,
                                                  own + " - " + other + " < K",
                                                  "K > " + own + " - " + other,
                                                  own + " < " + other + " + K",
                                                  "-K < " + other + " - " + own,
                                                  own + " - " + other + " <= N"};
                    return bounds[d.pick(std::size(bounds))];
                }
                if (disjunctions && d.pick(2) == 0) {
                    const std::string bound = c.own + (d.pick(2) == 0 ? " <= " : " < ") +
                                              constant(magnitudes[d.pick(std::size(magnitudes))]);
                    const std::string test = "g != " + d.k(3);
                    return "(" + (d.pick(2) == 0 ? test + " || " + bound : bound + " || " + test) + ")";
                }
                const std::string invariants[] = {
                    "",
                    c.own + " <= " + std::to_string(1 + d.pick(4)),
                    c.other + " <= " + std::to_string(2 + d.pick(3)),
                    c.own + " <= " + std::to_string(1 + d.pick(4)) + " && g <= " + d.k(3),
                    "g >= " + d.k(2) + " && " + c.other + " <= " + std::to_string(2 + d.pick(3)),
                    c.own + " < " + std::to_string(1 + d.pick(4)) + " && g <= " + d.k(3),
                    c.own + " - " + c.other + " <= " + d.k(3) + " && g >= " + d.k(2)};
                return l == 0 && d.pick(2) == 0 ? std::string() : invariants[d.pick(offsets ? 7 : 5)];
            },
            4,
            [offsets, disjunctions, forms](netgen::Draw& d, const netgen::Clocks& c,
                                           const std::function<std::string()>& target) {
                const std::string& own = c.own;
                const std::string& other = c.other;
                if (forms && d.pick(2) == 0) {
                    const std::string written[] = {own + " > K",
                                                   "K < " + own,
                                                   "K > " + own,
                                                   own + " >= K",
                                                   "K <= " + own,
                                                   "-" + own + " < -K",
                                                   "0 < " + own + " - K",
                                                   "K - " + own + " > 0",
                                                   own + " - " + other + " > K",
                                                   "K < " + own + " - " + other,
                                                   "-K > " + other + " - " + own,
                                                   own + " > " + other + " + K",
                                                   own + " - K >= " + other,
                                                   "K >= " + own + " - " + other,
                                                   "N < " + own + " - " + other,
                                                   "-N >= " + other + " - " + own,
                                                   own + " - " + other + " > 0.5"};
                    simtest::T edge;
                    edge.target = target();
                    edge.guard = written[d.pick(std::size(written))];
                    edge.sync = d.pick(4) == 0 ? "a!" : d.pick(3) == 0 ? "a?" : "";
                    edge.update = d.pick(2) == 0 ? own + " = 0" : "";
                    return edge;
                }
                if (disjunctions && d.pick(2) == 0) {
                    const double m = lowerBounds[d.pick(std::size(lowerBounds))];
                    const std::string k = constant(m);
                    const std::string n = constant(-m);
                    const std::string written[] = {
                        own + " - " + other + " >= " + k,          own + " - " + other + " > " + k,
                        k + " <= " + own + " - " + other,          n + " >= " + other + " - " + own,
                        n + " > " + other + " - " + own,           other + " - " + own + " <= " + n,
                        own + " >= " + other + " + " + k,          own + " - " + k + " > " + other,
                        own + " - " + other + " - " + k + " >= 0", "g != 1 || " + own + " > " + k};
                    simtest::T edge;
                    edge.target = target();
                    edge.guard = written[d.pick(std::size(written))];
                    edge.update = d.pick(2) == 0 ? own + " = 0" : "";
                    return edge;
                }
                const std::string syncs[] = {"", "", "", "a!", "a?"};
                const std::string diff = std::to_string(d.pick(3) - 1);
                const std::string guards[] = {"",
                                              own + " >= " + d.k(3),
                                              own + " > " + d.k(3),
                                              own + " - " + other + " < " + diff,
                                              other + " - " + own + " > " + diff,
                                              own + " - " + other + " <= " + diff,
                                              other + " - " + own + " >= " + diff,
                                              "g == " + d.k(3),
                                              own + " == " + d.k(4),
                                              own + " - " + other + " == " + diff};
                const std::string updates[] = {"",
                                               own + " = " + other,
                                               other + " = " + own,
                                               own + " = 0",
                                               "g = " + d.k(4),
                                               own + " = " + other + ", g = " + d.k(4),
                                               other + " = 0, " + own + " = " + other,
                                               own + " = " + other + " + " + std::to_string(1 + d.pick(2)),
                                               own + " = " + own + " + 1"};
                simtest::T edge;
                edge.target = target();
                edge.guard = guards[d.pick(offsets ? 10 : 8)];
                edge.sync = syncs[d.pick(5)];
                edge.update = updates[d.pick(offsets ? 9 : 7)];
                return edge;
            }};
}

uint32_t clockOf(System& system, size_t p) {
    return netgen::clockOf(system, "x", p);
}

// Every continuous value's rate in the state's locations: the time at 1, each process's own clock at the
// rate its location names.
std::vector<double> ratesOf(System& system, const ConcreteState& state) {
    std::vector<double> rates(state.size, 0.0);
    rates[1] = 1;
    for (size_t p = 0; p < state.locations.size(); ++p)
        rates[clockOf(system, p)] = rateOf(*state.locations[p]);
    return rates;
}

// Whether `delay` may pass from the state, in exact arithmetic. (Every invariant is an upper bound on
// clocks or a difference of clocks that never runs backwards, beside tests of g, or a lower bound on a
// difference whose subtrahend is stopped: it holds all along the delay when it holds at both ends.)
bool delayAllowed(System& system, const ConcreteState& state, double delay) {
    if (delay > 0 && state.hasUrgentOrCommittedLocation()) return false;
    ConcreteState now(state);
    netgen::ExactValues start(now, ratesOf(system, state), 0);
    netgen::ExactValues end(now, ratesOf(system, state), delay);
    return system.checkInvariants(start) && system.checkInvariants(end);
}

// The network's semantics in exact arithmetic: whether `edges` (an internal edge, or a sender and a
// receiver on a) can be taken after `delay`.
bool allowedStep(System& system, const ConcreteState& state, double delay, const std::vector<Edge*>& edges) {
    if (!delayAllowed(system, state, delay)) return false;
    if (edges.empty()) return true;
    ConcreteState now(state);
    netgen::ExactValues exact(now, ratesOf(system, state), delay);
    for (Edge* e : edges)
        if (now.locations[static_cast<size_t>(e->process->index)] != e->source ||
            !e->evaluateIntegerGuard(exact) || !e->evaluateClockGuard(exact))
            return false;
    std::vector<Edge*> ordered(edges);
    if (edges.size() == 1) {
        if (syncOf(*edges[0], now) != 0) return false;
    } else {
        if (edges[0]->process == edges[1]->process) return false;
        const int32_t first = syncOf(*edges[0], now);
        const int32_t second = syncOf(*edges[1], now);
        if (first == 0 || first != -second) return false;
        if (first < 0) std::swap(ordered[0], ordered[1]); // the sender's update first
    }
    for (Edge* e : ordered) now.setLocation(static_cast<size_t>(e->process->index), e->target);
    ordered.push_back(nullptr);
    system.applyUpdates(exact, ordered.data());
    return system.checkInvariants(exact);
}

// The supremum of the delays the invariants allow, solved by hand: 0 in an urgent location, else the least
// crossing, (c - x) / r of a clock bound x <= c or (c - x + y) / (r - s) of a difference bound x - y <= c,
// beyond which no delay is allowed (a network of the family's kind).
double largestDelay(System& system, const ConcreteState& state, const std::vector<double>& constants) {
    if (state.hasUrgentOrCommittedLocation()) return 0;
    const std::vector<double> rates = ratesOf(system, state);
    std::vector<double> crossings;
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const double x = state.values[clockOf(system, p)];
        const double r = rates[clockOf(system, p)];
        for (const double c : constants) {
            if (r != 0) crossings.push_back((c - x) / r);
            for (size_t q = 0; q < state.locations.size(); ++q) {
                const double s = rates[clockOf(system, q)];
                if (q != p && r != s)
                    crossings.push_back((c - x + state.values[clockOf(system, q)]) / (r - s));
            }
        }
    }
    // The sup is the crossing with delays allowed just before it (unless it is now) and none just after.
    double best = inf;
    for (const double d : crossings) {
        const double near = 1e-11 * std::max(1.0, d);
        if (d >= 0 && d < best && !delayAllowed(system, state, d + near) &&
            (d < near || delayAllowed(system, state, d - near)))
            best = d;
    }
    return best;
}

std::string describe(const ConcreteState& state) {
    std::string out;
    for (const Location* l : state.locations) out += l->name + " ";
    char value[32];
    for (uint64_t i = 1; i < state.size; ++i) {
        std::snprintf(value, sizeof value, "%.17g ", state.values[i]);
        out += value;
    }
    return out + "g=" + std::to_string(state.integers.empty() ? 0 : state.integers[0]);
}

std::vector<std::vector<Edge*>> candidates(const ConcreteState& state) {
    std::vector<std::vector<Edge*>> byProcess;
    for (size_t p = 0; p < state.locations.size(); ++p) {
        byProcess.emplace_back();
        for (const EdgePtr& e :
             state.system->processes[p]->outgoing[static_cast<size_t>(state.locations[p]->number)])
            byProcess.back().push_back(e.get());
    }
    std::vector<std::vector<Edge*>> out;
    for (size_t p = 0; p < byProcess.size(); ++p)
        for (Edge* e : byProcess[p]) {
            out.push_back({e});
            for (size_t q = p + 1; q < byProcess.size(); ++q)
                for (Edge* f : byProcess[q]) out.push_back({e, f});
        }
    return out;
}

std::set<Edge*> edgeSetOf(const std::vector<Edge*>& edges) {
    return {edges.begin(), edges.end()};
}

std::set<Edge*> edgeSet(Transition t) {
    std::set<Edge*> edges;
    for (Transition e = t; e != nullptr && *e != nullptr; ++e) edges.insert(*e);
    return edges;
}

// Moves one clock of the state a little past or short of an integer, by a relative 1e-9 or by a unit in
// its last place, where the state's invariants still hold exactly: the values a client may give.
void nudgeNearABound(System& system, ConcreteState& state, std::mt19937& random) {
    const size_t p = random() % state.locations.size();
    double& x = state.values[clockOf(system, p)];
    const double before = x;
    const double bound = std::max(1.0, std::round(x + static_cast<double>(random() % 3) - 1));
    const double nudges[] = {bound * (1 + 1e-9), bound * (1 - 1e-9), std::nextafter(bound, inf),
                             std::nextafter(bound, 0.0)};
    x = nudges[random() % 4];
    if (!delayAllowed(system, state, 0)) x = before;
}

// Walks random networks of the family four steps deep, each state against the network's semantics in
// exact arithmetic; with `offsets` every other state has a clock nudged near a bound first.
// The first step of semantics 1 against a statistical run's from the same state and seed: the same edges
// after the same delay (up to the rounding that the client's exact values leave in the windows' ends), or
// the same error. The comparison is left out where the client's values are not a run's (nudged past a
// rounding of a bound, which a run's tests would take as on it) and where a statistical run integrates
// (an invariant joined to an integer test, which the interactive simulator solves without integration
// steps). Answers whether it compared.
bool checkAgainstStatisticalRun(Client& client, System& system, const ConcreteState& state, uint32_t seed) {
    TraceGenerator probe(system, client.session.options);
    ConcreteState asRun(state);
    asRun.exactTests = false;
    if (probe.hasHybridDynamics(asRun)) return false;
    const netgen::FirstStep run = netgen::statisticalStep(system, client.session.options, state, seed, true);
    setRandomSeedCounter(seed);
    auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    try {
        const RandomStep step =
            client.session.concreteGetRandom({std::make_unique<ConcreteState>(state), 1, 1e12});
        std::vector<Edge*> edges;
        for (Transition e = step.transition; *e != nullptr; ++e) edges.push_back(*e);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(edgeSetOf(edges), edgeSetOf(run.edges)) << "simulated at " << step.delay;
        EXPECT_NEAR(step.delay, run.delay, 1e-9 * std::max(1.0, run.delay));
    } catch (const NoTransitionAvailableException&) {
        EXPECT_TRUE(run.edges.empty() && run.error.empty())
            << "the statistical run took a step: " << run.error;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).find("integration steps"), std::string::npos) << e.what();
        EXPECT_EQ(firstLine(e.what()), firstLine(run.error));
    }
    return true;
}

void checkFamilyWalk(uint64_t seed, bool offsets, bool disjunctions = false, bool forms = false) {
    std::mt19937 random(seed);
    const netgen::Family networks = family(offsets, disjunctions, forms);
    std::vector<double> constants{-1, 0, 1, 2, 3, 4, 5};
    if (forms) constants.push_back(2.5);
    if (disjunctions) {
        constants.insert(constants.end(), std::begin(magnitudes), std::end(magnitudes));
        constants.insert(constants.end(), std::begin(lowerBounds), std::end(lowerBounds));
    }
    size_t states = 0;
    size_t taken = 0;
    size_t diagonalsListed = 0;
    size_t walked = 0;
    size_t simulated = 0;
    for (int network = 0; network < 120; ++network) {
        const std::string model = netgen::randomNetwork(random, networks);
        SCOPED_TRACE(model);
        Client client;
        // A network whose initial state breaks an invariant is not one to step through.
        if (!client.session.loadSystem(model).errors.empty()) continue;
        // (Nor one whose invariants on double bounds, which the load does not test, break it.)
        std::unique_ptr<ConcreteState> state;
        try {
            state = client.session.concreteGetInitial();
        } catch (const InitialStateUndefinedException&) {
            continue;
        }
        ++walked;
        System& system = *state->system;
        for (int depth = 0; depth < 4; ++depth) {
            if (offsets && depth % 2 == 1) nudgeNearABound(system, *state, random);
            SCOPED_TRACE(describe(*state));
            const ConcreteSuccessors listing = client.listing(*state);
            ++states;
            const double largest = largestDelay(system, *state, constants);
            if (std::isinf(largest)) {
                EXPECT_EQ(listing.maxDelay, largest);
            } else {
                // A strict bound's sup is not a delay: maxDelay keeps a margin short of it (or a unit in the
                // last place, where that is coarser).
                const double margin = offsets || disjunctions || forms ? 1e-8 : 1e-12;
                EXPECT_NEAR(listing.maxDelay, largest,
                            std::max(margin, 2 * (std::nextafter(largest, inf) - largest)));
                EXPECT_TRUE(delayAllowed(system, *state, listing.maxDelay)) << listing.maxDelay;
            }
            taken += checkListing(client, *state, listing, 10);

            // The stochastic simulator's steps (semantics 1) are the statistical runs' race from the state:
            // a run's first step from the same seed, or its error, never the bound on a request's steps.
            // (Seeds of their own, so that the walk draws what it drew before.)
            const bool nudged = offsets && depth % 2 == 1;
            for (uint32_t draw = 0; draw < 2 && !nudged; ++draw)
                if (checkAgainstStatisticalRun(client, system, *state,
                                               static_cast<uint32_t>(seed) + 1000u * network + 10u * depth +
                                                   draw))
                    ++simulated;

            // Every edge set at the delays of a grid and at every listed window's ends: the semantics, the
            // listing and the step agree.
            // (Invariants hold within a rounding of their bounds, windows end exactly at them: points of
            // the grid that close to an end are left to the ends themselves.)
            std::vector<double> ends{listing.maxDelay};
            for (const ConcreteSuccessors::Successor& s : listing.successors)
                for (const ConcreteSuccessors::Range& r : s.ranges)
                    for (const double d : {r.start, r.finish})
                        if (std::isfinite(d)) ends.push_back(d);
            std::vector<double> delays(ends.begin() + 1, ends.end());
            for (const double d : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0})
                if (std::none_of(ends.begin(), ends.end(), [d](double e) { return std::fabs(d - e) < 1e-6; }))
                    delays.push_back(d);
            for (const std::vector<Edge*>& edges : candidates(*state)) {
                const std::set<Edge*> key(edges.begin(), edges.end());
                const ConcreteSuccessors::Successor* found = nullptr;
                for (const ConcreteSuccessors::Successor& s : listing.successors)
                    if (edgeSet(s.transition) == key) found = &s;
                if (found != nullptr && edges[0]->clockGuard) ++diagonalsListed;
                for (const double d : delays) {
                    const bool expected = allowedStep(system, *state, d, edges);
                    EXPECT_EQ(found != nullptr && within(*found, d), expected)
                        << "delay " << d << ", " << edges.size() << " edges from " << edges[0]->process->name
                        << "." << edges[0]->source->name;
                }
            }

            // On to a successor inside its windows.
            if (listing.successors.empty()) break;
            const ConcreteSuccessors::Successor& next =
                listing.successors[random() % listing.successors.size()];
            const ConcreteSuccessors::Range& r = next.ranges[random() % next.ranges.size()];
            const double d = std::isfinite(r.finish) ? (r.start + r.finish) / 2 : r.start + 1;
            std::optional<ConcreteSuccessors> after = client.step(*state, d, next.transition);
            ASSERT_TRUE(after.has_value());
            state = std::move(after->state);
        }
    }
    EXPECT_GT(walked, 90u);
    EXPECT_GT(states, offsets ? 250u : 300u);
    EXPECT_GT(taken, 1000u);
    EXPECT_GT(diagonalsListed, 100u);
    // (Statistical runs integrate where an invariant joins an integer test: fewer states compare.)
    EXPECT_GT(simulated, disjunctions ? 10u : 40u);
}

TEST(ConcreteWindows, TheListingIsTheSemanticsOfDiagonalsCopiesAndIntegerTests) {
    checkFamilyWalk(8720261216, false);
}

// Offset copies into invariants and differences, strict rated bounds beside integer tests, points pinned
// by equalities, and clocks a little past or short of a bound.
TEST(ConcreteWindows, TheListingIsTheSemanticsOfOffsetsEqualitiesAndValuesNearBounds) {
    checkFamilyWalk(20261217, true);
}

// Invariants joining a test of g to a clock bound by a disjunction, at magnitudes from 1e-9 to 1e9, and
// guards bounding differences from below at non-integer constants in every written form.
TEST(ConcreteWindows, TheListingIsTheSemanticsOfDisjunctionsAndNonIntegerBounds) {
    checkFamilyWalk(2026121703, true, true);
}

// Bounds on clocks and differences by a const double or a const int, the constant on either side, negated
// on both sides or within a sum, strict or not, in guards and invariants, beside rates 0, 1 and 2.
TEST(ConcreteWindows, TheListingIsTheSemanticsOfEveryWrittenFormOfABound) {
    checkFamilyWalk(2026121810, true, false, true);
}

// Hybrid states with a bound on a plain clock far from the global time's origin: the windows lie within
// maxDelay, which is the bound, and every point of them is taken.
TEST(ConcreteWindows, BoundsBesideIntegratedValuesHoldAtAnyGlobalTime) {
    std::mt19937 random(872026);
    std::uniform_real_distribution<double> unit(0, 1);
    size_t checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int bound = 1 + static_cast<int>(random() % 6);
        const int guard = static_cast<int>(random() % static_cast<uint32_t>(bound + 1));
        const std::string model =
            nta("hybrid clock v, w; clock t;",
                {templ("P", {{"A", "v' == -w && w' == v && t <= " + std::to_string(bound)}},
                       {{"A", "A", "t >= " + std::to_string(guard), "", "t = 0"}})},
                "system P;");
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(model);
        const double times[] = {0, 15, 20, 35, 1e3, 1e6, 7e8};
        state->values[1] = times[trial % 7] + (trial % 3 == 0 ? unit(random) * 100 : 0);
        clock(*state, "t") = trial % 2 == 0 ? 0 : std::floor(unit(random) * bound * 4) / 4;
        clock(*state, "v") = 1;
        SCOPED_TRACE("#time " + std::to_string(state->values[1]) + ", t " +
                     std::to_string(clock(*state, "t")) + ", t <= " + std::to_string(bound) +
                     ", t >= " + std::to_string(guard));
        const double interval = bound + 1;
        const ConcreteSuccessors listing = client.listing(*state, interval);
        EXPECT_EQ(listing.maxDelay, bound - clock(*state, "t"));
        ASSERT_EQ(listing.successors.size(), 1u);
        EXPECT_NEAR(listing.successors[0].ranges.front().start, std::max(0.0, guard - clock(*state, "t")),
                    1e-12);
        EXPECT_EQ(listing.successors[0].ranges.back().finish, listing.maxDelay);
        checked += checkListing(client, *state, listing, interval);
    }
    EXPECT_GT(checked, 100u);
}

} // namespace concrete_windows_test
