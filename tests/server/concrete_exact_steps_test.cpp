// The interactive simulator where a client's values meet bounds that are not integers: invariants and
// guards joining an integer test and a clock bound by a disjunction, differences bounded from below at a
// non-integer constant however the comparison is written, steps one unit in the last place inside and
// outside strict bounds, and the random steps of semantics 1, which are the statistical runs' race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "server/engine_session.h"
#include "server/query_result.h"
#include "simulate/concrete_successors.h"
#include "simulate/simulation_errors.h"
#include "tests/server/random_networks.h"
#include "tests/simulate/simulate_fixture.h"

namespace concrete_exact_steps_test {

using netgen::Client;
using netgen::clock;
using netgen::edgeOf;
using netgen::Rational;
using simtest::nta;
using simtest::templ;

constexpr double inf = std::numeric_limits<double>::infinity();

double up(double d) {
    return std::nextafter(d, inf);
}
double down(double d) {
    return std::nextafter(d, -inf);
}

// A constant as the model's text writes it: the double itself, to the last digit.
std::string text(double c) {
    char out[40];
    std::snprintf(out, sizeof out, "%.17g", c);
    return out;
}

// The least delay from `guess` on (a few units in the last place off) at which `holds` holds, where it did
// not a unit before; the greatest at which it holds, where it does not a unit after.
double firstAt(const std::function<bool(double)>& holds, double guess) {
    double d = std::max(0.0, guess);
    while (!holds(d)) d = up(d);
    while (d > 0 && holds(down(d))) d = down(d);
    return d;
}
double lastAt(const std::function<bool(double)>& holds, double guess) {
    double d = guess;
    while (!holds(d)) d = down(d);
    while (holds(up(d))) d = up(d);
    return d;
}

// x + d at rate 1, exactly.
Rational after(double x, double d) {
    return Rational(x) + Rational(d);
}

std::vector<std::pair<double, double>> windowsOf(const ConcreteSuccessors& listing, size_t k = 0) {
    std::vector<std::pair<double, double>> out;
    if (k < listing.successors.size())
        for (const ConcreteSuccessors::Range& r : listing.successors[k].ranges)
            out.emplace_back(r.start, r.finish);
    return out;
}

// P leaves A (under `invariant`) for B (over `guard`); clocks x and y, and an int i0.
std::string leaving(const std::string& invariant, const std::string& guard, int i0 = 0) {
    return nta("clock x, y; int i0 = " + std::to_string(i0) + ";",
               {templ("P", {{"A", invariant}, {"B"}}, {{"A", "B", guard}})}, "system P;");
}

// ---- A disjunction of an integer test and a clock bound is its side that the test leaves ----

// Each model against the same with the integer test decided: the listings are the same, and so are the
// steps taken and refused at every delay they name, one unit in the last place around them and a few more.
TEST(ConcreteExactSteps, ADisjunctionWithAnIntegerTestIsTheBoundItLeaves) {
    struct Case {
        std::string what;
        std::string invariant, guard; // with the disjunction
        std::string plainInvariant, plainGuard;
        int i0;
        double x, y;
        double interval;
    };
    std::vector<Case> cases = {
        {"a rounding short of a strict bound", "i0 == 2 || x < 2.5", "", "x < 2.5", "", 0, 2.4999999985, 0,
         10},
        {"within its margin", "i0 == 2 || x < 2.5", "", "x < 2.5", "", 0, 2.4999999995, 0, 10},
        {"far from the origin, a long interval", "i0 == 2 || x < 999999999.7", "", "x < 999999999.7", "", 0,
         0, 0, 1e10},
        {"far from the origin, a short interval", "i0 == 2 || x < 999999999.7", "", "x < 999999999.7", "", 0,
         0, 0, 3},
        {"beside a guard at 1e9", "i0 == 2 || y <= 5", "x <= 1000000000", "y <= 5", "x <= 1000000000", 0, 1e9,
         0, 10},
        {"the test holds", "i0 == 0 || x < 2.5", "", "", "", 0, 2.4999999985, 0, 10},
        {"the test written second", "x <= 1e-9 || i0 != 0", "", "x <= 1e-9", "", 0, 0, 0, 10},
        {"within a conjunction", "(i0 != 1 || x <= 5) && y < 3", "x > 1", "x <= 5 && y < 3", "x > 1", 0, 0.5,
         1, 10},
        {"a guard whose test fails", "x <= 4", "i0 == 1 || x > 1.5", "x <= 4", "x > 1.5", 0, 0, 0, 10},
        {"a guard whose test holds", "x <= 4", "i0 == 1 || x > 1.5", "x <= 4", "", 1, 0, 0, 10},
        {"a guard of a difference", "x <= 4", "i0 != 0 || x - y >= 0.5", "x <= 4", "x - y >= 0.5", 0, 0.25, 0,
         10},
    };
    // i != k || x <= c and i != k || x < c, at magnitudes from 1e-9 to 1e9, from 0 and from a third of c.
    for (const double c : {1e-9, 3.5e-5, 0.75, 2.5, 1000.5, 1000000.3, 999999999.7, 1e9})
        for (const char* op : {" <= ", " < "})
            for (const double x : {0.0, c / 3}) {
                const std::string bound = "x" + std::string(op) + text(c);
                cases.push_back({bound + " from " + text(x), "i0 != 0 || " + bound, "x >= " + text(c / 2),
                                 bound, "x >= " + text(c / 2), 0, x, 0, 10});
            }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client joined;
        Client plain;
        std::unique_ptr<ConcreteState> s = joined.load(leaving(c.invariant, c.guard, c.i0));
        std::unique_ptr<ConcreteState> p = plain.load(leaving(c.plainInvariant, c.plainGuard, c.i0));
        for (ConcreteState* state : {s.get(), p.get()}) {
            clock(*state, "x") = c.x;
            clock(*state, "y") = c.y;
        }
        const ConcreteSuccessors a = joined.listing(*s, c.interval);
        const ConcreteSuccessors b = plain.listing(*p, c.interval);
        EXPECT_EQ(a.maxDelay, b.maxDelay);
        ASSERT_EQ(a.successors.size(), b.successors.size());
        EXPECT_EQ(windowsOf(a), windowsOf(b));
        std::vector<double> delays{0.01, 0.06, 0.31, 1, 5, 1e-9, 999999999.7};
        for (const auto& [start, finish] : windowsOf(b))
            for (const double d : {start, finish}) delays.push_back(d);
        delays.push_back(b.maxDelay);
        for (const double d : std::vector<double>(delays))
            for (const double near : {down(d), up(d), d * (1 + 1e-9), d * (1 - 1e-9)}) delays.push_back(near);
        for (const double d : delays) {
            if (!(d >= 0) || std::isinf(d)) continue;
            EXPECT_EQ(joined.step(*s, d, nullptr, c.interval).has_value(),
                      plain.step(*p, d, nullptr, c.interval).has_value())
                << "delay " << text(d);
            EXPECT_EQ(joined.step(*s, d, edgeOf(*s, 0), c.interval).has_value(),
                      plain.step(*p, d, edgeOf(*p, 0), c.interval).has_value())
                << "the edge at " << text(d);
        }
    }
}

// The guard at 1e9 beside an invariant joined to an integer test: the edge is listed at the delay 0 alone,
// and a step after it leaves no clock behind.
TEST(ConcreteExactSteps, ADisjunctiveInvariantLeavesNoClockBehind) {
    Client client;
    std::unique_ptr<ConcreteState> state = client.load(leaving("i0 == 2 || y <= 5", "x <= 1000000000"));
    clock(*state, "x") = 1e9;
    const ConcreteSuccessors listing = client.listing(*state);
    EXPECT_EQ(windowsOf(listing), (std::vector<std::pair<double, double>>{{0, 0}}));
    EXPECT_EQ(listing.maxDelay, 5);
    EXPECT_FALSE(client.step(*state, 0.31, edgeOf(*state, 0)).has_value());
    const std::optional<ConcreteSuccessors> later = client.step(*state, 0.31, nullptr);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(clock(*later->state, "x"), 1e9 + 0.31);
    EXPECT_EQ(clock(*later->state, "y"), 0.31);
}

// ---- A difference bounded from below at a non-integer constant, however it is written ----

// Every way to write x - y >= c (strict or not) with c not an integer, as a guard while the difference grows
// and as an invariant while it shrinks: the window and maxDelay are the exact semantics' (a strict bound a
// margin inside its crossing), steps one unit in the last place inside the crossing are taken and outside it
// refused, and neither random semantics meets a general hybrid guard.
TEST(ConcreteExactSteps, ADifferenceBoundedFromBelowIsSolvedInEveryWrittenForm) {
    struct Form {
        std::string text; // C stands for the constant, N for its negation
        bool strict;
        // Whether it types as an invariant: a lower bound written against a number that reads a clock types
        // as a guard alone.
        bool invariant = true;
    };
    const Form forms[] = {
        {"x - y >= C", false},
        {"x - y > C", true},
        {"C <= x - y", false},
        {"C < x - y", true},
        {"N >= y - x", false},
        {"N > y - x", true},
        {"y - x <= N", false},
        {"y - x < N", true},
        {"x >= y + C", false, false},
        {"x > y + C", true, false},
        {"x - C >= y", false, false},
        {"y + C <= x", false},
        {"y < x - C", true},
        {"x - y - C >= 0", false},
        {"0 < x - y - C", true},
        {"-y + x > C", true},
        {"!(x - y - C < 0)", false},
        {"!(0 >= x - y - C)", true},
        {"x - y >= C && i0 == 0", false},
    };
    size_t checked = 0;
    for (const double c : {0.5, 2.25, 1e-9, 1000000.3})
        for (const Form& form : forms) {
            std::string written = form.text;
            for (const auto& [mark, value] : {std::pair<std::string, double>{"C", c}, {"N", -c}}) {
                const size_t at = written.find(mark);
                if (at != std::string::npos) written.replace(at, 1, text(value));
            }
            SCOPED_TRACE(written);
            // x - y against c after a delay d at rates rx and ry, exactly.
            auto holds = [&](double x, double y, double rx, double ry, double d) {
                const Rational difference =
                    Rational(x) + Rational(rx) * Rational(d) - Rational(y) - Rational(ry) * Rational(d);
                return form.strict ? difference > Rational(c) : difference >= Rational(c);
            };
            for (const double x : {0.0, c + 3}) {
                // As a guard, y stopped: the difference grows from x.
                Client client;
                std::unique_ptr<ConcreteState> state = client.load(leaving("y' == 0", written));
                clock(*state, "x") = x;
                const ConcreteSuccessors listing = client.listing(*state);
                ASSERT_EQ(listing.successors.size(), 1u);
                const std::vector<std::pair<double, double>> w = windowsOf(listing);
                ASSERT_EQ(w.size(), 1u);
                const double start = firstAt([&](double d) { return holds(x, 0, 1, 0, d); }, c - x);
                EXPECT_EQ(w[0].second, inf);
                if (form.strict && start > 0) {
                    EXPECT_GT(w[0].first, start);
                    EXPECT_LE(w[0].first, start + 2e-9 * std::max(1.0, c));
                } else {
                    EXPECT_EQ(w[0].first, start);
                }
                const Transition edge = edgeOf(*state, 0);
                EXPECT_TRUE(client.step(*state, start, edge).has_value());
                if (start > 0) {
                    EXPECT_FALSE(client.step(*state, down(start), edge).has_value());
                }
                for (const int semantics : {0, 1}) {
                    try {
                        client.session.concreteGetRandom(
                            {std::make_unique<ConcreteState>(*state), semantics, 10});
                    } catch (const MissingInvariantAndRate&) {
                        // The race's answer where A has neither invariant nor rate.
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << "semantics " << semantics << ": " << e.what();
                    }
                }
                ++checked;
            }
            if (!form.invariant) continue;
            // As the invariant of B, x stopped: the difference shrinks from c + 3 and ends the delays.
            Client client;
            std::unique_ptr<ConcreteState> state = client.load(
                nta("clock x, y; int i0;",
                    {templ("P", {{"A"}, {"B", written + " && x' == 0"}}, {{"A", "B"}})}, "system P;"));
            state->setLocation(0, state->system->processes[0]->locations.at(1));
            clock(*state, "x") = c + 3;
            const ConcreteSuccessors listing = client.listing(*state);
            const double end = lastAt([&](double d) { return holds(c + 3, 0, 0, 1, d); }, 3);
            if (form.strict) {
                EXPECT_LT(listing.maxDelay, end);
                EXPECT_GE(listing.maxDelay, end - 2e-9 * std::max(1.0, c));
            } else {
                EXPECT_EQ(listing.maxDelay, end);
            }
            EXPECT_TRUE(client.step(*state, end, nullptr).has_value());
            EXPECT_FALSE(client.step(*state, up(end), nullptr).has_value());
            ++checked;
        }
    EXPECT_EQ(checked, 4u * (std::size(forms) * 3 - 3));
}

// ---- The client's step is tested at its exact values ----

// Steps one unit in the last place inside and outside strict bounds, at magnitudes from 1e-9 to 1e9: a
// guard x > c at the first delay after which it holds exactly, an invariant x < c at the last delay before
// it stops holding, a strict difference of two clocks, and a broadcast whose receiver takes part from the
// crossing of its strict guard on. (The listing keeps its margin of 1e-9 short of strict crossings.)
TEST(ConcreteExactSteps, TheClientsStepIsTestedAtItsExactValues) {
    size_t checked = 0;
    for (const double c : {1e-9, 0.75, 1.5, 3.7, 1000000.3, 999999999.7})
        for (const double x : {0.0, 0.1, c / 3}) {
            if (x >= c) continue;
            SCOPED_TRACE("c " + text(c) + " from " + text(x));
            // A guard x > c.
            {
                Client client;
                std::unique_ptr<ConcreteState> state = client.load(leaving("", "x > " + text(c)));
                clock(*state, "x") = x;
                const double first = firstAt([&](double d) { return after(x, d) > Rational(c); }, c - x);
                EXPECT_TRUE(client.step(*state, first, edgeOf(*state, 0)).has_value()) << text(first);
                EXPECT_FALSE(client.step(*state, down(first), edgeOf(*state, 0)).has_value());
            }
            // An invariant x < c, left by the edge at the last delay before it stops holding; the empty step
            // at the last delay whose sum stays below it (one whose sum rounds onto the bound leaves a state
            // the bound refuses).
            {
                Client client;
                std::unique_ptr<ConcreteState> state = client.load(leaving("x < " + text(c), ""));
                clock(*state, "x") = x;
                const double last = lastAt([&](double d) { return after(x, d) < Rational(c); }, c - x);
                const double stays = lastAt([&](double d) { return Rational(x + d) < Rational(c); }, last);
                EXPECT_TRUE(client.step(*state, last, edgeOf(*state, 0)).has_value()) << text(last);
                EXPECT_FALSE(client.step(*state, up(last), edgeOf(*state, 0)).has_value());
                EXPECT_TRUE(client.step(*state, stays, nullptr).has_value()) << text(stays);
                EXPECT_FALSE(client.step(*state, up(stays), nullptr).has_value());
            }
            // An invariant x - y < c, with y stopped at 0.25.
            {
                Client client;
                std::unique_ptr<ConcreteState> state =
                    client.load(leaving("x - y < " + text(c) + " && y' == 0", ""));
                clock(*state, "x") = x;
                clock(*state, "y") = 0.25;
                const double last = lastAt(
                    [&](double d) {
                        return after(x, d) - Rational(0.25) < Rational(c) &&
                               Rational(x + d) - Rational(0.25) < Rational(c);
                    },
                    c - x + 0.25);
                EXPECT_TRUE(client.step(*state, last, nullptr).has_value()) << text(last);
                EXPECT_FALSE(client.step(*state, up(last), nullptr).has_value());
            }
            // A broadcast sent while x >= 0 beside a receiver y > c: with it from the crossing on.
            {
                Client client;
                std::unique_ptr<ConcreteState> state =
                    client.load(nta("clock x, y; broadcast chan b;",
                                    {templ("S", {{"A"}, {"B"}}, {{"A", "B", "x >= 0", "b!"}}),
                                     templ("R", {{"A"}, {"B"}}, {{"A", "B", "y > " + text(c), "b?"}})},
                                    "system S, R;"));
                clock(*state, "y") = x;
                const double first = firstAt([&](double d) { return after(x, d) > Rational(c); }, c - x);
                std::vector<Edge*> both{edgeOf(*state, 0)[0], edgeOf(*state, 1)[0], nullptr};
                const Transition pair = internTransition(both.data());
                const Transition alone = edgeOf(*state, 0);
                EXPECT_TRUE(client.step(*state, first, pair).has_value()) << text(first);
                EXPECT_FALSE(client.step(*state, first, alone).has_value());
                EXPECT_FALSE(client.step(*state, down(first), pair).has_value());
                EXPECT_TRUE(client.step(*state, down(first), alone).has_value());
            }
            ++checked;
        }
    EXPECT_GE(checked, 15u);
}

// A guard x - y >= c in every written form at values whose exact difference lies a rounding below c (or
// on it): the rates are equal, so the difference never changes and the guard holds for every delay or for
// none. It holds within the rounding of the two values (a unit in the last place of each), which the
// simulator's own delays leave in a difference that holds exactly (0.85 - 0.1 is 0.74999999999999994449,
// within it), and not two units short. The listing and the step agree at every delay.
TEST(ConcreteExactSteps, ADifferenceARoundingShortOfItsLowerBoundAnswersAlikeInEveryForm) {
    const char* forms[] = {"x - y >= C", "C <= x - y", "y - x <= N", "x >= y + C", "x - y - C >= 0",
                           "N >= y - x",  "x - C >= y"};
    struct Case {
        double c, x, y;
        const char* rates; // A's invariant
    };
    const Case cases[] = {
        {0.75, 0.85, 0.1, ""},
        {0.75, 0.7499999999999999, 0, ""},
        {0.75, 0.7499999999999998, 0, ""},
        {0.75, 0.75, 0, ""},
        {0.75, 0.85, 0.1, "x' == 2 && y' == 2"},
        {999999999.7, 999999999.6999999, 0, ""},
        {999999999.7, 999999999.6999998, 0, ""},
        {999999999.7, 999999999.7, 0, ""},
        {3.5e-05, 3.499999999999999e-05, 0, "x' == 2 && y' == 2"},
        {3.5e-05, 3.4999999999999983e-05, 0, "x' == 2 && y' == 2"},
        {3.5e-05, 3.5e-05, 0, "x' == 2 && y' == 2"},
    };
    auto unit = [](double v) {
        return Rational(std::nextafter(std::fabs(v), inf)) - Rational(std::fabs(v));
    };
    size_t holding = 0;
    size_t failing = 0;
    for (const Case& k : cases)
        for (const char* form : forms) {
            std::string written = form;
            for (const auto& [mark, value] : {std::pair<std::string, double>{"C", k.c}, {"N", -k.c}}) {
                const size_t at = written.find(mark);
                if (at != std::string::npos) written.replace(at, 1, text(value));
            }
            SCOPED_TRACE(written + " at x = " + text(k.x) + ", y = " + text(k.y) + " " + k.rates);
            const bool holds = Rational(k.x) - Rational(k.y) >= Rational(k.c) - unit(k.x) - unit(k.y);
            ++(holds ? holding : failing);
            Client client;
            std::unique_ptr<ConcreteState> state = client.load(leaving(k.rates, written));
            clock(*state, "x") = k.x;
            clock(*state, "y") = k.y;
            const ConcreteSuccessors listing = client.listing(*state);
            if (holds)
                EXPECT_EQ(windowsOf(listing), (std::vector<std::pair<double, double>>{{0, inf}}));
            else
                EXPECT_TRUE(listing.successors.empty());
            for (const double d : {0.0, k.c / 2, 1.0, 12.37})
                EXPECT_EQ(client.step(*state, d, edgeOf(*state, 0)).has_value(), holds) << "delay " << text(d);
            const std::optional<RandomStep> chosen = client.random(*state, 10);
            EXPECT_EQ(chosen.has_value(), holds);
            if (chosen) {
                EXPECT_TRUE(client.step(*state, chosen->delay, chosen->transition).has_value());
            }
        }
    EXPECT_EQ(holding, 8u * std::size(forms));
    EXPECT_EQ(failing, 3u * std::size(forms));
    // Both sides of the band: x - y >= 1e9 is a unit short at x = 999999999.9999999, two units short at
    // 999999999.9999998, for every delay.
    for (const double x : {999999999.9999999, 999999999.9999998}) {
        Client client;
        std::unique_ptr<ConcreteState> state =
            client.load(leaving("", "y - x > -3000000000.0 && -1000000000.0 >= y - x"));
        clock(*state, "x") = x;
        const bool holds = x == 999999999.9999999;
        EXPECT_EQ(client.listing(*state).successors.empty(), !holds) << text(x);
        for (const double d : {0.0, 1.0, 12.37})
            EXPECT_EQ(client.step(*state, d, edgeOf(*state, 0)).has_value(), holds)
                << text(x) << " delay " << text(d);
    }
}

// Every listed transition is taken at both ends of each of its windows.
void expectListedEndsTaken(Client& client, const ConcreteState& state, const ConcreteSuccessors& listing) {
    for (const ConcreteSuccessors::Successor& successor : listing.successors)
        for (const ConcreteSuccessors::Range& range : successor.ranges)
            for (const double d : {range.start, range.finish})
                EXPECT_TRUE(client.step(state, d, successor.transition).has_value())
                    << "a listed end " << text(d) << " refused";
}

// A broadcast whose receiver's strict guard z > c is crossed before the sender's invariant x <= s ends, also
// within the last 1e-9 of it: the sender goes alone up to the crossing, with the receiver from right after
// it, and nothing listed is refused, however little of the invariant is left past the crossing.
TEST(ConcreteExactSteps, ABroadcastGoesAloneOnlyUpToItsReceiversCrossing) {
    struct Case {
        double c;
        double past; // how far the sender's invariant reaches past the crossing
    };
    const Case cases[] = {{2.5, 5e-10}, {2.5, 1e-6}, {0.75, 5e-10}, {1000.5, 5e-10}, {3.5e-5, 2e-10}};
    for (const Case& k : cases) {
        const double bound = k.c + k.past;
        SCOPED_TRACE("z > " + text(k.c) + " under x <= " + text(bound));
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(
            nta("clock x, z; broadcast chan c;",
                {templ("S", {{"A", "x <= " + text(bound)}, {"B"}}, {{"A", "B", "", "c!"}}),
                 templ("R", {{"A"}, {"B"}}, {{"A", "B", "z > " + text(k.c), "c?"}})},
                "system S, R;"));
        const Transition alone = edgeOf(*state, 0);
        std::vector<Edge*> both{edgeOf(*state, 0)[0], edgeOf(*state, 1)[0], nullptr};
        const Transition pair = internTransition(both.data());
        const ConcreteSuccessors listing = client.listing(*state);
        expectListedEndsTaken(client, *state, listing);
        for (const ConcreteSuccessors::Successor& successor : listing.successors) {
            if (successor.transition != alone) continue;
            for (const ConcreteSuccessors::Range& range : successor.ranges) {
                EXPECT_LE(Rational(range.finish), Rational(k.c)) << "alone past the crossing";
            }
        }
        const double first = firstAt([&](double d) { return after(0, d) > Rational(k.c); }, k.c);
        EXPECT_TRUE(client.step(*state, down(first), alone).has_value());
        EXPECT_FALSE(client.step(*state, down(first), pair).has_value());
        for (const double d : {first, up(first), bound}) {
            EXPECT_TRUE(client.step(*state, d, pair).has_value()) << text(d);
            EXPECT_FALSE(client.step(*state, d, alone).has_value()) << text(d);
        }
    }
}

// P moves from A into B (under a strict bound far from the origin) by an edge with `update`: the listed
// window ends at a delay the step takes, where the values it leaves (the sum rounds onto the bound one unit
// in the last place later) still hold B's invariant; beyond the last such delay the step is refused.
TEST(ConcreteExactSteps, AListedWindowEndsAtAStepTheEngineTakes) {
    struct Case {
        std::string invariant, update;
        double x;
    };
    const Case cases[] = {
        {"x < 1000000000", "", 0.1},
        {"y < 1000000000", "y = x + 1", 0.1},
        {"x < 999999999.7", "", 499999999.85},
        {"x <= 1000000000", "", 0.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.invariant + " after " + k.update + " from " + text(k.x));
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(nta(
            "clock x, y;", {templ("P", {{"A"}, {"B", k.invariant}}, {{"A", "B", "", "", k.update}})}, "system P;"));
        clock(*state, "x") = k.x;
        const ConcreteSuccessors listing = client.listing(*state, 2e9);
        ASSERT_EQ(listing.successors.size(), 1u);
        expectListedEndsTaken(client, *state, listing);
        const double end = listing.successors[0].ranges.back().finish;
        EXPECT_FALSE(client.step(*state, up(up(end)), edgeOf(*state, 0)).has_value()) << text(end);
    }
}

// A strict difference x - y < c under x' == 2 with y stopped: the last delay after which both the exact
// values and the stored ones (x + 2d, rounded) hold it is taken, where the rounded crossing falls short of it
// by units in the last place; a delay a little past the crossing is refused.
TEST(ConcreteExactSteps, AStrictDifferenceAtRateTwoAllowsEveryDelayItHolds) {
    struct Case {
        double c, x, y;
    };
    const Case cases[] = {{0.75, 0.7499999999999999, 0.10714285714285714},
                          {0.75, 0.5, 0.1},
                          {1000000.3, 999999.9, 0.123456789},
                          {3.5e-05, 1e-05, 3.3e-06}};
    for (const Case& k : cases) {
        SCOPED_TRACE("x - y < " + text(k.c) + " from " + text(k.x) + ", " + text(k.y));
        Client client;
        std::unique_ptr<ConcreteState> state =
            client.load(leaving("x - y < " + text(k.c) + " && x' == 2 && y' == 0", ""));
        clock(*state, "x") = k.x;
        clock(*state, "y") = k.y;
        auto holds = [&](double d) {
            return Rational(k.x) + Rational(2) * Rational(d) - Rational(k.y) < Rational(k.c) &&
                   Rational(2 * d + k.x) - Rational(k.y) < Rational(k.c);
        };
        const double last = lastAt(holds, (k.c - (k.x - k.y)) / 2);
        EXPECT_TRUE(client.step(*state, last, nullptr).has_value()) << text(last);
        EXPECT_FALSE(client.step(*state, last * (1 + 1e-9) + 1e-12, nullptr).has_value());
        const ConcreteSuccessors listing = client.listing(*state);
        EXPECT_LE(listing.maxDelay, last);
        EXPECT_TRUE(client.step(*state, listing.maxDelay, nullptr).has_value()) << text(listing.maxDelay);
    }
}

// ---- A delay puts a clock on a bound only where it meets it ----

// I is left at 1/r, where x = 1/r, which A keeps still while y runs to its bound C (at rate 1 or 2); there
// A's guard x <= y - C needs x <= 0, false by all of x however small beside C. Nothing is enabled and time
// cannot pass: the listing offers nothing, the client's step is refused, and the random step of semantics 1
// and every statistical run time-lock there, never reaching B.
TEST(ConcreteExactSteps, ADelayPutsNoClockOnABoundItStopsShortOf) {
    struct Case {
        double rate; // of z in I: x = 1 / rate after I
        const char* c;
        int yRate;
    };
    const Case cases[] = {{1e6, "5000", 1}, {10, "500000000", 2}, {2, "1000", 1}, {1e6, "5000", 2}};
    for (const Case& k : cases) {
        const double c = std::stod(k.c);
        const std::string yRate = k.yRate == 1 ? "" : " && y' == " + std::to_string(k.yRate);
        const std::string model =
            nta("clock x, y, z;",
                {templ("P",
                       {{"I", "z <= 1 && z' == " + text(k.rate)},
                        {"A", std::string("y <= ") + k.c + " && x' == 0 && z' == 0" + yRate},
                        {"B"}},
                       {{"I", "A", "z >= 1", "", "y = 0"}, {"A", "B", std::string("x <= y - ") + k.c}})},
                "system P;");
        SCOPED_TRACE(model);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(model);
        const double x = 1 / k.rate;
        state->setLocation(0, edgeOf(*state, 0)[0]->target);
        clock(*state, "x") = x;
        clock(*state, "z") = 1;
        const ConcreteSuccessors listing = client.listing(*state);
        EXPECT_TRUE(listing.successors.empty());
        const double end = c / k.yRate;
        EXPECT_EQ(listing.maxDelay, end);
        EXPECT_FALSE(client.step(*state, end, edgeOf(*state, 0)).has_value());
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            setRandomSeedCounter(seed);
            try {
                const RandomStep step =
                    client.session.concreteGetRandom({std::make_unique<ConcreteState>(*state), 1, 10});
                ADD_FAILURE() << "semantics 1 took a step after " << text(step.delay);
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Time-lock error", 0), 0u) << e.what();
            }
        }
        const QueryResult result =
            client.session.modelCheck("Pr[<=" + text(end + 5) + "](<> P.B)");
        const auto* error = std::get_if<ErrorResult>(&result);
        ASSERT_NE(error, nullptr) << "the runs reached B";
        EXPECT_EQ(error->diagnostic.message.rfind("Time-lock error", 0), 0u) << error->diagnostic.message;
    }
}

// ---- Semantics 1 is the statistical runs' race ----

// From each state, the random step of semantics 1 is the first step of a statistical run from the same state
// drawn from the same seed: the same transition after the same delay, or the same error. A window that a
// strict invariant's margin leaves just past its bound is where the race takes the edge (x >= 1 under x < 1
// at 1), as every statistical run does; a window a strict guard's margin starts past a closed bound on an
// integer is where the delay settles back on that integer, which time-locks every run (x > 3 under x <= 3).
TEST(ConcreteExactSteps, SemanticsOneTakesTheStatisticalRunsFirstStep) {
    struct Case {
        std::string what;
        std::string model;
        std::vector<std::pair<std::string, double>> start;
        // The step every seed takes, when it is one: the delay, or NaN for a drawn one.
        double delay;
    };
    const double drawn = std::numeric_limits<double>::quiet_NaN();
    const std::string issue =
        nta("clock x;", {templ("T", {{"L0", "x < 1"}, {"L1", "", "1"}}, {{"L0", "L1", "x >= 1"}})},
            "P = T(); system P;");
    const Case cases[] = {
        {"a strict invariant's bound", issue, {}, 1},
        {"the same from 0.25", issue, {{"x", 0.25}}, 0.75},
        // The window starts a margin past 3, where the delay settles on 3: both time-lock.
        {"a closed bound before a strict guard", leaving("x <= 3", "x > 3"), {}, drawn},
        {"a window within the bound", leaving("x <= 5", "x >= 2"), {}, drawn},
        {"strict bounds at non-integers", leaving("x < 2.5", "x > 1.5"), {}, drawn},
        {"a difference at a non-integer", leaving("x <= 4 && y' == 0", "x - y >= 0.5"), {}, drawn},
        {"two processes racing",
         nta("clock x, y;",
             {templ("P", {{"A", "x < 2"}, {"B"}}, {{"A", "B", "x >= 2"}}),
              templ("Q", {{"A", "y <= 3"}, {"B"}}, {{"A", "B", "y >= 1"}})},
             "system P, Q;"),
         {},
         drawn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(c.model);
        for (const auto& [name, value] : c.start) clock(*state, name) = value;
        System& system = *state->system;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const netgen::FirstStep run =
                netgen::statisticalStep(system, client.session.options, *state, seed, true);
            setRandomSeedCounter(seed);
            try {
                const RandomStep step =
                    client.session.concreteGetRandom({std::make_unique<ConcreteState>(*state), 1, 1e12});
                EXPECT_EQ(run.error, "");
                std::vector<Edge*> edges;
                for (Transition e = step.transition; *e != nullptr; ++e) edges.push_back(*e);
                EXPECT_EQ(edges, run.edges);
                EXPECT_NEAR(step.delay, run.delay, 1e-12 * std::max(1.0, run.delay));
                if (!std::isnan(c.delay)) {
                    EXPECT_NEAR(step.delay, c.delay, 1e-15);
                }
            } catch (const std::exception& e) {
                EXPECT_EQ(e.what(), run.error)
                    << "semantics 1 answered an error where the statistical run did not";
            }
        }
    }
    // The statistical runs of the first model reach L1 at 1 in every run.
    Client client;
    client.load(issue);
    const QueryResult result = client.session.modelCheck("Pr[<=5](<> P.L1)");
    const auto* estimate = std::get_if<StatisticalResult>(&result);
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(estimate->status, 0);
    EXPECT_GE(estimate->interval.lower, 0.95);
}

} // namespace concrete_exact_steps_test
