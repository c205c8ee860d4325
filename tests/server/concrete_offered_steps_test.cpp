// Every step the interactive simulator offers is one it takes: the ends of each listed window, a point
// inside it, maxDelay and the random step of semantics 0, from the same state. Where that is easy to get
// wrong: an urgent synchronisation behind a strict guard, a difference of two clocks held exactly after a
// reset and moved by the simulator's own rounded delays, a broadcast beside a receiver whose strict guard
// opens, a plain copy of a clock that an offset copy assigned in the same update, and the edges of a
// synchronisation given in another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "server/engine_session.h"
#include "simulate/concrete_successors.h"
#include "simulate/horizon_successors.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_generator.h"
#include "tests/server/random_networks.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/session.h"

namespace concrete_offered_steps_test {

using netgen::checkListing;
using netgen::Client;
using netgen::clock;
using netgen::edgeOf;
using simtest::nta;
using simtest::templ;

constexpr double inf = std::numeric_limits<double>::infinity();

std::string text(double c) {
    char out[40];
    std::snprintf(out, sizeof out, "%.17g", c);
    return out;
}

std::vector<std::pair<double, double>> windowsOf(const ConcreteSuccessors& listing, size_t k) {
    std::vector<std::pair<double, double>> out;
    for (const ConcreteSuccessors::Range& r : listing.successors.at(k).ranges) out.emplace_back(r.start, r.finish);
    return out;
}

// The transition of these edges (process, k-th edge of its current location), in this order.
Transition edges(const ConcreteState& state, const std::vector<std::pair<size_t, size_t>>& parts) {
    std::vector<Edge*> tuple;
    for (const auto& [p, k] : parts) tuple.push_back(edgeOf(state, p, k)[0]);
    tuple.push_back(nullptr);
    return internTransition(tuple.data());
}

size_t edgeCount(Transition t) {
    size_t n = 0;
    for (Transition e = t; *e != nullptr; ++e) ++n;
    return n;
}

// The state's discrete part and values, to compare two successors.
std::string describe(const ConcreteState& state) {
    std::string out;
    for (const Location* l : state.locations) out += (l != nullptr ? l->name : std::string("-")) + " ";
    for (const int32_t v : state.integers) out += std::to_string(v) + " ";
    for (uint64_t i = 0; i < state.size; ++i) out += text(state.values[i]) + " ";
    return out;
}

// ---- The models of the faults ----

// P sends on the urgent channel u behind `guard` (over x, at `rate`), Q receives.
std::string urgentBehind(const std::string& guard, const std::string& rate) {
    return nta("clock x; urgent chan u;",
               {templ("P", {{"A", rate}, {"B"}}, {{"A", "B", guard, "u!"}}), templ("Q", {{"Q"}}, {{"Q", "Q", "", "u?"}})},
               "system P, Q;");
}

TEST(ConcreteOfferedSteps, AnUrgentSynchronisationBehindAStrictGuardIsTakenWhereItStopsTime) {
    struct Case {
        std::string model;
        double x;       // x's value from which the listing starts
        double crossing; // the delay at which the guard's bound is crossed
    };
    const Case cases[] = {
        {kavrel::test::fixture("simulate/urgent_strict_guard.xml"), 0, 0.5},
        {urgentBehind("x > 0.5", "x' == 2"), 0, 0.25},
        {urgentBehind("x > 999999999.5", ""), 999999999, 0.5},
        {urgentBehind("x > 999999999.5", "x' == 2"), 999999999, 0.25},
        {urgentBehind("x > 1e-09", ""), 0, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " from x = " + text(c.x));
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(c.model);
        clock(*state, "x") = c.x;
        const ConcreteSuccessors listing = client.listing(*state);
        ASSERT_EQ(listing.successors.size(), 1u);
        const auto windows = windowsOf(listing, 0);
        ASSERT_EQ(windows.size(), 1u);
        // The urgent pair fires at a single point past the crossing, where time stops.
        EXPECT_EQ(windows[0].first, windows[0].second);
        EXPECT_GT(windows[0].first, c.crossing);
        EXPECT_NEAR(windows[0].first, c.crossing, 2e-9);
        EXPECT_EQ(listing.maxDelay, windows[0].second);
        const Transition pair = edges(*state, {{0, 0}, {1, 0}});
        EXPECT_TRUE(client.step(*state, windows[0].first, pair).has_value()) << "the listed point";
        EXPECT_TRUE(client.step(*state, listing.maxDelay, nullptr).has_value()) << "maxDelay";
        // The first delay at which the guard holds of the exact values is taken too.
        double first = std::nextafter(c.crossing, inf);
        while (!client.step(*state, first, pair).has_value() && first < windows[0].first)
            first = std::nextafter(first, inf);
        EXPECT_LE(first, windows[0].first);
        EXPECT_FALSE(client.step(*state, windows[0].first + 1e-6, nullptr).has_value()) << "past the urgency";
        checkListing(client, *state, listing, 10);
    }
}

TEST(ConcreteOfferedSteps, ADifferenceHeldExactlyAfterAResetHoldsInEveryWrittenForm) {
    // After the reset of x at y = 1, y - x is 1 at every instant; the simulator's own delays round the two
    // values apart by units in their last place.
    const char* forms[] = {"x - y >= -1", "y - x <= 1", "x >= y - 1", "y <= x + 1", "-1 <= x - y"};
    for (const char* form : forms) {
        std::string model = kavrel::test::fixture("simulate/difference_after_reset.xml");
        model.replace(model.find("x - y &gt;= -1"), std::string("x - y &gt;= -1").size(),
                      kvtest::xmlText(form));
        Client client;
        std::unique_ptr<ConcreteState> start = client.load(model);
        clock(*start, "y") = 1;
        start->values[1] = 1;
        std::optional<ConcreteSuccessors> reset = client.step(*start, 0, edgeOf(*start, 0));
        ASSERT_TRUE(reset.has_value()) << form;
        for (const double d : {0.1, 0.3, 1e-5, 0.9999999, 12.37}) {
            SCOPED_TRACE(std::string(form) + " after a delay of " + text(d));
            std::optional<ConcreteSuccessors> later = client.step(*reset->state, d, nullptr);
            ASSERT_TRUE(later.has_value());
            const ConcreteState& printed = *later->state;
            ASSERT_EQ(later->successors.size(), 1u);
            EXPECT_EQ(windowsOf(*later, 0), (std::vector<std::pair<double, double>>{{0, inf}}));
            EXPECT_TRUE(client.step(printed, 0, edgeOf(printed, 0)).has_value());
            EXPECT_TRUE(client.step(*reset->state, d, edgeOf(*reset->state, 0)).has_value());
            checkListing(client, printed, *later, 10);
        }
    }
}

// The forms of x - y <= -k: a difference held on its bound after x is reset at y = k.
std::vector<std::string> heldForms(const std::string& k) {
    return {"x - y <= -" + k, "x <= y - " + k, "y - x >= " + k, "-" + k + " >= x - y",
            "x + " + k + " <= y", "y >= x + " + k, "y - " + k + " >= x"};
}

TEST(ConcreteOfferedSteps, ADifferenceHeldThroughAChainOfDelaysHoldsInEveryWrittenForm) {
    // B's way out (a guard) or B's invariant holds y - x at k for ever; a client feeds the state the engine
    // prints after each delay back to it, so the values drift a unit in the last place at a time.
    struct Chain {
        double delay;
        int count;
    };
    const Chain chains[] = {{0.1, 12}, {0.3, 8}, {1e-5, 12}, {0.9999999, 6}, {12.37, 4}};
    size_t refusedInvariants = 0;
    for (const std::string k : {"7", "1000000.3", "2.5e-09"}) {
        const double c = std::stod(k);
        for (const std::string& form : heldForms(k)) {
            for (const bool invariant : {false, true}) {
                const std::string model =
                    invariant ? nta("clock x, y;",
                                    {templ("T", {{"A", "y <= " + k}, {"B", form}},
                                           {{"A", "B", "y >= " + k, "", "x = 0"}})},
                                    "P = T(); system P;")
                    : k == "7" && form == "x <= y - 7"
                        ? kavrel::test::fixture("simulate/difference_held_through_delays.xml")
                        : nta("clock x, y;",
                              {templ("T", {{"A", "y <= " + k}, {"B"}, {"C"}},
                                     {{"A", "B", "y >= " + k, "", "x = 0"}, {"B", "C", form}})},
                              "P = T(); system P;");
                for (const Chain& chain : chains) {
                    SCOPED_TRACE(form + (invariant ? " (invariant)" : " (guard)") + " after delays of " +
                                 text(chain.delay));
                    Client client;
                    // Only an upper bound on x - y is an invariant; the loader refuses the other forms there.
                    if (!client.session.loadSystem(model).errors.empty()) {
                        EXPECT_TRUE(invariant);
                        ++refusedInvariants;
                        continue;
                    }
                    std::unique_ptr<ConcreteState> state = client.session.concreteGetInitial();
                    std::optional<ConcreteSuccessors> at = client.step(*state, c, edgeOf(*state, 0));
                    ASSERT_TRUE(at.has_value());
                    for (int n = 0; n < chain.count; ++n) {
                        const ConcreteState before(*at->state);
                        SCOPED_TRACE("from " + describe(before));
                        if (invariant) {
                            EXPECT_EQ(at->maxDelay, inf);
                        } else {
                            ASSERT_EQ(at->successors.size(), 1u);
                            EXPECT_EQ(windowsOf(*at, 0), (std::vector<std::pair<double, double>>{{0, inf}}));
                            EXPECT_TRUE(client.step(before, 0, edgeOf(before, 0)).has_value());
                            EXPECT_TRUE(client.step(before, chain.delay, edgeOf(before, 0)).has_value());
                        }
                        at = client.step(before, chain.delay, nullptr);
                        ASSERT_TRUE(at.has_value()) << "the delay";
                    }
                }
            }
        }
    }
    // Most forms are invariants too.
    EXPECT_LT(refusedInvariants, 3 * std::size(chains) * 4);
}

TEST(ConcreteOfferedSteps, ABroadcastEndsItsWindowWhereAReceiversStrictGuardOpens) {
    struct Case {
        std::string model;
        // The windows of the broadcast without B, then with it.
        std::vector<std::pair<double, double>> without;
    };
    // A second receiver C beside A whose own strict guard opens later.
    const std::string three = nta(
        "clock x; broadcast chan b;",
        {templ("S", {{"S0"}}, {{"S0", "S0", "", "b!"}}), templ("A", {{"A0"}}, {{"A0", "A0", "", "b?"}}),
         templ("B", {{"B0"}, {"B1"}}, {{"B0", "B1", "x > 1", "b?"}}),
         templ("C", {{"C0"}, {"C1"}}, {{"C0", "C1", "x > 2.5", "b?"}})},
        "system S, A, B, C;");
    const Case cases[] = {
        {kavrel::test::fixture("simulate/broadcast_receiver_opens.xml"), {{0, 1}}},
        {three, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(c.model);
        const ConcreteSuccessors listing = client.listing(*state);
        ASSERT_FALSE(listing.successors.empty());
        // {S, A} alone ends where B's guard comes to hold.
        EXPECT_EQ(edgeCount(listing.successors[0].transition), 2u);
        EXPECT_EQ(windowsOf(listing, 0), c.without);
        // Past its crossing no transition leaves B out.
        for (const ConcreteSuccessors::Successor& s : listing.successors)
            for (const ConcreteSuccessors::Range& r : s.ranges)
                if (r.finish > 1) {
                    EXPECT_GE(edgeCount(s.transition), 3u);
                }
        EXPECT_FALSE(client.step(*state, 1.0000000005, edges(*state, {{0, 0}, {1, 0}})).has_value());
        checkListing(client, *state, listing, 10);
    }
}

TEST(ConcreteOfferedSteps, ABroadcastsSenderGoesAloneExactlyWhileAStrictReceiverIsClosed) {
    // R's guard opens (or closes) where x + d crosses its bound exactly; x + d rounded may still lie on the
    // bound a unit in the last place later (or earlier).
    struct Case {
        std::string guard;
        double x;
    };
    const Case cases[] = {{"x > 1000000.3", 0.7}, {"x < 2.5", 0.1}, {"x > 1000000.3", 0},
                          {"x > 2.5", 0.1},        {"x < 1000000.3", 0.7}, {"x > 1e-09", 0},
                          {"x > 999999999.5", 0.3}};
    for (const Case& c : cases) {
        const std::string model =
            c.guard == "x > 1000000.3" ? kavrel::test::fixture("simulate/broadcast_strict_receiver.xml")
                                       : nta("clock x; broadcast chan b;",
                                             {templ("S", {{"S0"}}, {{"S0", "S0", "", "b!"}}),
                                              templ("R", {{"R0"}}, {{"R0", "R0", c.guard, "b?"}})},
                                             "system S, R;");
        SCOPED_TRACE(c.guard + " from x = " + text(c.x));
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(model);
        clock(*state, "x") = c.x;
        const ConcreteSuccessors listing = client.listing(*state);
        const bool opens = c.guard.find('>') != std::string::npos;
        const netgen::Rational bound(std::stod(c.guard.substr(4)));
        // R is closed at a delay d where x + d is on the closed side of the bound, exactly.
        auto closed = [&](double d) {
            const netgen::Rational at = netgen::Rational(c.x) + netgen::Rational(d);
            return opens ? at <= bound : at >= bound;
        };
        bool alone = false;
        for (const ConcreteSuccessors::Successor& s : listing.successors) {
            if (edgeCount(s.transition) != 1) continue;
            alone = true;
            for (const ConcreteSuccessors::Range& r : s.ranges) {
                EXPECT_TRUE(closed(r.start)) << text(r.start);
                if (std::isfinite(r.finish)) {
                    EXPECT_TRUE(closed(r.finish)) << text(r.finish);
                }
                // Each end is the last (first) delay at which R is closed.
                if (opens && std::isfinite(r.finish)) {
                    EXPECT_FALSE(closed(std::nextafter(r.finish, inf))) << text(r.finish);
                } else if (!opens && r.start > 0) {
                    EXPECT_FALSE(closed(std::nextafter(r.start, 0.0))) << text(r.start);
                }
            }
        }
        EXPECT_TRUE(alone);
        checkListing(client, *state, listing, 10);
    }
}

TEST(ConcreteOfferedSteps, ACopyOfAnOffsetCopyMovesWithIt) {
    struct Case {
        std::string update;
        std::string receiverUpdate; // across a synchronisation: the receiver's part
        double end;                 // the window's end under y <= 3
    };
    const Case cases[] = {
        {"z = x + 1, y = z", "", 2},     {"x = y + 1, y = x", "", 2}, {"z = x + 1, y = z + 1", "", 1},
        {"z = x, y = z", "", 3},         {"z = x + 1", "y = z", 2},   {"z = x + 1, z = 0, y = z", "", inf},
        {"z = x + 1, y = z, z = 0", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update + " / " + c.receiverUpdate);
        const bool across = !c.receiverUpdate.empty();
        std::vector<std::string> templates{
            templ("P", {{"A"}, {"B", "y <= 3"}}, {{"A", "B", "", across ? "c!" : "", c.update}})};
        if (across) templates.push_back(templ("Q", {{"Q0"}, {"Q1"}}, {{"Q0", "Q1", "", "c?", c.receiverUpdate}}));
        const std::string model = c.update == "z = x + 1, y = z" && !across
                                      ? kavrel::test::fixture("simulate/copy_of_offset_copy.xml")
                                      : nta("clock x, y, z; chan c;", templates, across ? "system P, Q;" : "system P;");
        Client client;
        std::unique_ptr<ConcreteState> state = client.load(model);
        const ConcreteSuccessors listing = client.listing(*state);
        ASSERT_EQ(listing.successors.size(), 1u);
        EXPECT_EQ(windowsOf(listing, 0), (std::vector<std::pair<double, double>>{{0, c.end}}));
        const Transition t = listing.successors[0].transition;
        if (std::isfinite(c.end)) {
            EXPECT_FALSE(client.step(*state, c.end + 1e-6, t).has_value());
        }
        EXPECT_TRUE(client.step(*state, std::isfinite(c.end) ? c.end : 5, t).has_value());
        checkListing(client, *state, listing, 10);
    }
}

TEST(ConcreteOfferedSteps, ThePartsOfASynchronisationAreTakenInTheSynchronisationsOrder) {
    Client client;
    std::unique_ptr<ConcreteState> state = client.load(kavrel::test::fixture("simulate/parts_in_order.xml"));
    const ConcreteSuccessors listing = client.listing(*state);
    ASSERT_EQ(listing.successors.size(), 1u);
    EXPECT_EQ(windowsOf(listing, 0), (std::vector<std::pair<double, double>>{{0, inf}}));
    const std::optional<ConcreteSuccessors> senderFirst = client.step(*state, 1, edges(*state, {{0, 0}, {1, 0}}));
    const std::optional<ConcreteSuccessors> receiverFirst = client.step(*state, 1, edges(*state, {{1, 0}, {0, 0}}));
    ASSERT_TRUE(senderFirst.has_value());
    ASSERT_TRUE(receiverFirst.has_value());
    EXPECT_EQ(std::vector<int32_t>(senderFirst->state->integers.begin(), senderFirst->state->integers.begin() + 2),
              (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(describe(*receiverFirst->state), describe(*senderFirst->state));
}

// ---- The five families over random networks ----

// 2 or 3 processes, each with its own clock x<p> that runs at rate 0, 1 or 2 by location, an urgent channel
// u, a broadcast channel b and a binary channel a. Guards bound a clock strictly or not at constants from
// 1e-9 to 1e9, and guards and invariants a difference of two clocks in every written form at small integers
// and at those constants; updates reset clocks (at whatever
// instant the walk reaches), copy a clock plainly or with an offset, and chain an offset copy into a plain
// copy within one update; a copy across a synchronisation takes a clock its sender assigned.
const double magnitudes[] = {1e-9, 0.5, 1, 2.5, 999999999.5};

netgen::Family family() {
    return {"x",
            [](netgen::Draw&) { return std::string("urgent chan u; broadcast chan b; chan a; "); },
            [](netgen::Draw& d, int p, int processes) {
                return "x" + std::to_string((p + 1 + d.pick(processes - 1)) % processes);
            },
            [](netgen::Draw& d, int l) { return l > 0 && d.pick(8) == 0 ? "urgent" : ""; },
            [](netgen::Draw& d, int l, const netgen::Clocks& c) {
                const std::string k = text(magnitudes[d.pick(std::size(magnitudes))]);
                const std::string invariants[] = {"",
                                                  c.own + " <= " + std::to_string(2 + d.pick(3)),
                                                  c.other + " <= " + std::to_string(3 + d.pick(3)),
                                                  c.own + " - " + c.other + " <= " + d.k(3),
                                                  c.own + " <= " + c.other + " + " + k,
                                                  c.other + " - " + c.own + " >= -" + k,
                                                  c.own + " - " + k + " <= " + c.other};
                return l == 0 && d.pick(2) == 0 ? std::string() : invariants[d.pick(std::size(invariants))];
            },
            4,
            [](netgen::Draw& d, const netgen::Clocks& c, const std::function<std::string()>& target) {
                const std::string& x = c.own;
                const std::string& y = c.other;
                const std::string k =
                    d.pick(2) == 0 ? std::to_string(d.pick(3)) : text(magnitudes[d.pick(std::size(magnitudes))]);
                const std::string m = text(magnitudes[d.pick(std::size(magnitudes))]);
                const std::string guards[] = {"",
                                              "",
                                              "",
                                              "",
                                              x + " > " + m,
                                              x + " >= " + m,
                                              x + " - " + y + " >= -" + k,
                                              y + " - " + x + " <= " + k,
                                              x + " >= " + y + " - " + k,
                                              y + " <= " + x + " + " + k,
                                              x + " - " + y + " < " + k,
                                              y + " - " + x + " > -" + k,
                                              x + " - " + y + " <= -" + k,
                                              x + " <= " + y + " - " + k,
                                              y + " - " + x + " >= " + k,
                                              "-" + k + " >= " + x + " - " + y,
                                              x + " + " + k + " <= " + y,
                                              y + " - " + k + " >= " + x,
                                              x + " < " + m};
                const std::string syncs[] = {"",   "",   "u!", "u?", "b!", "b!", "b!",
                                             "b?", "b?", "b?", "b?", "b?", "a!", "a?"};
                const std::string updates[] = {"",
                                               x + " = 0",
                                               x + " = " + y,
                                               x + " = " + y + " + 1",
                                               x + " = " + y + " + 1, " + y + " = " + x,
                                               y + " = " + x + " + 1, " + x + " = " + y,
                                               x + " = 0, " + y + " = " + x};
                simtest::T edge;
                edge.target = target();
                edge.guard = guards[d.pick(std::size(guards))];
                edge.sync = syncs[d.pick(std::size(syncs))];
                edge.update = updates[d.pick(std::size(updates))];
                return edge;
            }};
}

// Every order of a listed transition's edges is the same step: taken or refused alike, into the same
// state.
size_t checkEveryOrder(Client& client, const ConcreteState& state, const ConcreteSuccessors& listing) {
    size_t checked = 0;
    for (const ConcreteSuccessors::Successor& s : listing.successors) {
        std::vector<Edge*> parts;
        for (Transition e = s.transition; *e != nullptr; ++e) parts.push_back(*e);
        if (parts.size() < 2) continue;
        const ConcreteSuccessors::Range& r = s.ranges.front();
        const double d = std::isfinite(r.finish) ? (r.start + r.finish) / 2 : r.start + 1;
        const std::optional<ConcreteSuccessors> listed = client.step(state, d, s.transition);
        EXPECT_TRUE(listed.has_value()) << "listed at " << d;
        std::sort(parts.begin(), parts.end());
        do {
            std::vector<Edge*> tuple(parts);
            tuple.push_back(nullptr);
            const std::optional<ConcreteSuccessors> taken = client.step(state, d, internTransition(tuple.data()));
            EXPECT_EQ(taken.has_value(), listed.has_value()) << "in another order at " << d;
            if (taken && listed) {
                EXPECT_EQ(describe(*taken->state), describe(*listed->state));
            }
            ++checked;
        } while (std::next_permutation(parts.begin(), parts.end()));
    }
    return checked;
}

// Walks random networks of the family four steps deep from clocks that need not start at 0, each step a
// transition and then a chain of pure delays fed forward as a client does, through the states the engine
// prints; at every state every listed window's ends, a point inside it, maxDelay and the random steps of
// semantics 0 are taken, and every listed synchronisation is taken in every order of its parts; along a
// chain, every listed transition is taken where its first window starts.
TEST(ConcreteOfferedSteps, EveryStepOfferedIsTakenOnNetworksOfTheFiveFamilies) {
    std::mt19937 random(2);
    const netgen::Family networks = family();
    size_t states = 0;
    size_t taken = 0;
    size_t orders = 0;
    size_t urgentListed = 0;
    size_t broadcastsOfSeveral = 0;
    size_t chained = 0;
    for (int network = 0; network < 400; ++network) {
        const std::string model = netgen::randomNetwork(random, networks);
        SCOPED_TRACE(model);
        Client client;
        if (!client.session.loadSystem(model).errors.empty()) continue;
        std::unique_ptr<ConcreteState> state = client.session.concreteGetInitial();
        // Clocks off 0 (a receiver's strict guard then opens at a delay that is no constant), where the
        // initial invariants allow it.
        {
            const double starts[] = {0, 0, 0.7, 0.1, 0.30000000000000004, 999999.3};
            ConcreteState moved(*state);
            for (size_t p = 0; p < moved.system->processes.size(); ++p)
                moved.values[netgen::clockOf(*moved.system, "x", p)] = starts[random() % std::size(starts)];
            if (client.step(moved, 0, nullptr).has_value()) state->assign(moved);
        }
        // Two receiving edges of one location may be enabled together, which a listing refuses with its own
        // error: such networks are not walked.
        if (std::any_of(state->system->processes.begin(), state->system->processes.end(), [](const auto& process) {
                return std::any_of(process->outgoing.begin(), process->outgoing.end(), [](const auto& out) {
                    return std::count_if(out.begin(), out.end(), [](const EdgePtr& e) { return isReceivingEdge(*e); }) > 1;
                });
            }))
            continue;
        for (int depth = 0; depth < 4; ++depth) {
            SCOPED_TRACE(describe(*state));
            const ConcreteSuccessors listing = client.listing(*state);
            ++states;
            taken += checkListing(client, *state, listing, 10);
            orders += checkEveryOrder(client, *state, listing);
            for (const ConcreteSuccessors::Successor& s : listing.successors) {
                if (urgentEdgeOf(*state->system, s.transition, *state) != nullptr) ++urgentListed;
                if (edgeCount(s.transition) > 2) ++broadcastsOfSeveral;
            }
            if (listing.successors.empty()) break;
            // On to a successor at a point inside one of its windows, off the integers, so that clocks are
            // reset at instants that are not.
            const ConcreteSuccessors::Successor& next = listing.successors[random() % listing.successors.size()];
            const ConcreteSuccessors::Range& r = next.ranges[random() % next.ranges.size()];
            const double fractions[] = {0.1, 0.3, 0.5, 0.9999999};
            const double f = fractions[random() % 4];
            const double d = std::isfinite(r.finish) ? r.start + f * (r.finish - r.start) : r.start + f;
            std::optional<ConcreteSuccessors> after = client.step(*state, d, next.transition);
            ASSERT_TRUE(after.has_value()) << "at " << d;
            const double delays[] = {0.1, 0.3, 1e-5, 0.9999999};
            const double delay = delays[random() % std::size(delays)];
            for (int n = static_cast<int>(random() % 5); n > 0 && delay <= after->maxDelay; --n) {
                std::optional<ConcreteSuccessors> later = client.step(*after->state, delay, nullptr);
                ASSERT_TRUE(later.has_value()) << "a delay of " << delay << " within " << after->maxDelay;
                after = std::move(later);
                ++chained;
                for (const ConcreteSuccessors::Successor& s : after->successors) {
                    EXPECT_TRUE(client.step(*after->state, s.ranges.front().start, s.transition).has_value())
                        << "after " << describe(*after->state) << " at " << s.ranges.front().start;
                }
            }
            state = std::move(after->state);
        }
    }
    EXPECT_GT(states, 200u);
    EXPECT_GT(taken, 1000u);
    EXPECT_GT(orders, 100u);
    EXPECT_GT(urgentListed, 8u);
    EXPECT_GT(broadcastsOfSeveral, 5u);
    EXPECT_GT(chained, 200u);
}

} // namespace concrete_offered_steps_test
