// Random small networks for the interactive simulator's property tests, and what those tests read of them.
// Every network has 2 or 3 processes P<p>, each with its own clock <clock><p> that runs at rate 0 or 2 in
// the locations whose name ends in r0 or r2 (at 1 elsewhere), and edges between 2 or 3 locations; a
// family says what its declarations, location kinds, invariants, guards, synchronisations and updates may
// be. The draws come in the order in which the family's callbacks make them, so a family gives the same
// networks for the same seed.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/random.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "server/engine_session.h"
#include "simulate/concrete_successors.h"
#include "simulate/run_loop.h"
#include "simulate/simulation_errors.h"
#include "tests/simulate/simulate_fixture.h"

namespace netgen {

struct Draw {
    std::mt19937& random;
    int pick(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    std::string k(int n) { return std::to_string(pick(n)); }
};

// The clocks of one process: its own and the one of another process (or its own) that it reads and writes.
struct Clocks {
    std::string own, other;
};

struct Family {
    std::string clock;
    // The global declarations before the clocks.
    std::function<std::string(Draw&)> globals;
    // The name of the clock process p reads besides its own, among `processes`.
    std::function<std::string(Draw&, int p, int processes)> other;
    // The kind of location l ("", "urgent" or "committed"); only a location of no kind has an invariant
    // and a rate.
    std::function<std::string(Draw&, int l)> kind;
    std::function<std::string(Draw&, int l, const Clocks&)> invariant;
    // The own clock runs at 2 * r for a draw r below 2 out of rateDraws.
    int rateDraws;
    // An edge: its target drawn by `target` at the family's point of choice.
    std::function<simtest::T(Draw&, const Clocks&, const std::function<std::string()>& target)> edge;
};

inline std::string randomNetwork(std::mt19937& random, const Family& family) {
    Draw draw{random};
    const int processes = 2 + draw.pick(2);
    std::string declaration = family.globals(draw) + "clock";
    for (int p = 0; p < processes; ++p)
        declaration += (p == 0 ? " " : ", ") + family.clock + std::to_string(p);
    declaration += ";";
    std::vector<std::string> templates;
    std::string system = "system";
    for (int p = 0; p < processes; ++p) {
        const Clocks clocks{family.clock + std::to_string(p), family.other(draw, p, processes)};
        const int count = 2 + draw.pick(2);
        std::vector<simtest::L> locations;
        for (int l = 0; l < count; ++l) {
            simtest::L location{"L" + std::to_string(l)};
            location.kind = family.kind(draw, l);
            if (location.kind.empty()) {
                location.invariant = family.invariant(draw, l, clocks);
                const int rate = draw.pick(family.rateDraws);
                if (rate < 2) {
                    location.id += "r" + std::to_string(2 * rate);
                    location.invariant += (location.invariant.empty() ? "" : " && ") + clocks.own +
                                          "' == " + std::to_string(2 * rate);
                }
            }
            locations.push_back(location);
        }
        std::vector<simtest::T> edges;
        const auto target = [&] { return locations[static_cast<size_t>(draw.pick(count))].id; };
        for (int l = 0; l < count; ++l)
            for (int e = 1 + draw.pick(2); e > 0; --e) {
                simtest::T edge = family.edge(draw, clocks, target);
                edge.source = locations[static_cast<size_t>(l)].id;
                edges.push_back(edge);
            }
        const std::string name = "P" + std::to_string(p);
        templates.push_back(simtest::templ(name, locations, edges));
        system += (p == 0 ? " " : ", ") + name;
    }
    return simtest::nta(declaration, templates, system + ";");
}

// The rate of a process's own clock in a location: 0 or 2 where its name ends so, else 1.
inline double rateOf(const Location& location) {
    const std::string& name = location.name;
    if (name.size() > 2 && name[name.size() - 2] == 'r') return name.back() - '0';
    return 1;
}

// The index of process p's own clock, of a family whose clocks are named `clock`<p>.
inline uint32_t clockOf(System& system, const std::string& clock, size_t p) {
    return dynamic_cast<ClockVariable&>(*system.findVariable(clock + std::to_string(p))).clockIndex;
}

using Rational = boost::multiprecision::cpp_rational;

// The network's semantics in exact arithmetic: the clocks of `state` after a delay, every clock at its rate,
// as rationals, on which the clock constraints of guards and invariants are decided exactly; updates write
// the state's discrete part and the rational clocks (a value computed from clocks, x = z + 1, by the
// expression's own double arithmetic from the nearest doubles).
class ExactValues : public ConcreteEvalContext {
public:
    ExactValues(ConcreteState& state, const std::vector<double>& rates, double delay)
        : ConcreteEvalContext(&state), clocks(state.size), start(state.values, state.values + state.size),
          rates(rates), delay(delay) {
        for (uint64_t i = 1; i < state.size; ++i)
            clocks[i] = Rational(state.values[i]) + Rational(rates[i]) * Rational(delay);
    }
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override {
        for (size_t k = 0; k < count; ++k)
            if (!satisfies(constraints[k].i, constraints[k].j, constraints[k].bound)) return false;
        return true;
    }
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t*) override {
        return satisfiesDouble(i, j, bound, strict);
    }
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override {
        return satisfiesDouble(i, j, static_cast<double>(dbm::boundValue(bound)), dbm::isStrict(bound));
    }
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override {
        const Rational d = clocks[i] - clocks[j];
        if (strict) return d < Rational(bound);
        if (d <= Rational(bound)) return true;
        // The state's own values hold a non-strict constraint on two clocks, guard or invariant, within the
        // rounding the engine's delays leave (a unit in the last place of each per delay, for as many delays
        // as a walk may feed forward; one where a clock is at 0): a difference that delays left on its bound stays on it while both
        // clocks run at one rate, and holds now alone where it grows.
        if (updated || i == 0 || j == 0) return false;
        if (rates[i] != rates[j] && (delay != 0 || rates[i] < rates[j])) return false;
        auto unit = [](double value) {
            const double x = std::fabs(value);
            return Rational(std::nextafter(x, std::numeric_limits<double>::infinity()) - x);
        };
        const double delays = start[i] != 0 && start[j] != 0 ? delaysOfDrift : 1;
        return Rational(start[i]) - Rational(start[j]) <=
               Rational(bound) + Rational(delays) * (unit(start[i]) + unit(start[j]));
    }
    void setClock(ClockIndex i, int32_t value) override {
        clocks[i] = value;
        updated = true;
    }
    void copyClock(ClockIndex i, ClockIndex j) override {
        clocks[i] = clocks[j];
        updated = true;
    }
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t*) override {
        clocks[i] = Rational(value);
        updated = true;
    }
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t*) override {
        return clocks[i].convert_to<double>();
    }

    std::vector<Rational> clocks; // index 0, the reference, stays 0

private:
    std::vector<double> start;
    std::vector<double> rates;
    double delay;
    bool updated = false; // by an update: the values are no longer the state's after the delay
};

// Whether the edge's guards hold of the state's values, exactly.
inline bool guardsHold(const Edge& edge, ConcreteState& state) {
    ExactValues context(state, std::vector<double>(state.size, 0.0), 0);
    return edge.evaluateIntegerGuard(context) && edge.evaluateClockGuard(context);
}

inline int32_t syncOf(const Edge& edge, ConcreteState& state) {
    if (!edge.sync) return 0;
    ConcreteEvalContext context(&state);
    return edge.sync->evaluate(context);
}

inline bool within(const ConcreteSuccessors::Successor& s, double d) {
    return std::any_of(s.ranges.begin(), s.ranges.end(),
                       [d](const ConcreteSuccessors::Range& r) { return r.start <= d && d <= r.finish; });
}

// A client of the interactive simulator: an engine session with the model loaded.
struct Client {
    engine_session session;

    std::unique_ptr<ConcreteState> load(const std::string& model) {
        ZOLT::Document& document = session.loadSystem(model);
        for (const auto& e : document.errors) ADD_FAILURE() << e.message;
        return session.concreteGetInitial();
    }

    // The successors after the step, or none when the step is refused.
    std::optional<ConcreteSuccessors> step(const ConcreteState& state, double delay, Transition transition,
                                           double interval = 10) {
        StepRequest request{std::make_unique<ConcreteState>(state), delay, transition, interval};
        try {
            return session.concreteGetSuccessor(request);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    ConcreteSuccessors listing(const ConcreteState& state, double interval = 10) {
        std::optional<ConcreteSuccessors> listed = step(state, 0, nullptr, interval);
        EXPECT_TRUE(listed.has_value());
        return listed ? std::move(*listed) : ConcreteSuccessors{};
    }
    std::optional<RandomStep> random(const ConcreteState& state, double horizon) {
        try {
            return session.concreteGetRandom({std::make_unique<ConcreteState>(state), 0, horizon});
        } catch (const NoTransitionAvailableException&) {
            return std::nullopt;
        }
    }
};

// What a listing promises, checked by taking steps: every listed window is taken at its ends and in its
// middle and refused just outside it, lies within maxDelay, an empty step is taken at maxDelay and refused
// beyond it, and the random steps of semantics 0 are taken. Answers the number of steps taken.
inline size_t checkListing(Client& client, const ConcreteState& state, const ConcreteSuccessors& listing,
                    double interval) {
    size_t taken = 0;
    const double outside = 1e-6;
    for (const ConcreteSuccessors::Successor& s : listing.successors)
        for (const ConcreteSuccessors::Range& r : s.ranges) {
            EXPECT_LE(r.start, r.finish);
            EXPECT_LE(r.finish, listing.maxDelay) << "a window beyond maxDelay";
            for (const double d : {r.start, (r.start + r.finish) / 2, r.finish}) {
                if (!std::isfinite(d)) continue;
                EXPECT_TRUE(client.step(state, d, s.transition, interval).has_value()) << "listed at " << d;
                ++taken;
            }
            // (The horizon ends a window of a state with integrated dynamics where its delays go on.)
            for (const double d : {r.start - outside, r.finish + outside})
                if (d >= 0 && std::isfinite(d) && !within(s, d) && d < interval) {
                    EXPECT_FALSE(client.step(state, d, s.transition, interval).has_value())
                        << "refused at " << d;
                }
        }
    if (std::isfinite(listing.maxDelay)) {
        EXPECT_TRUE(client.step(state, listing.maxDelay, nullptr, interval).has_value()) << listing.maxDelay;
        EXPECT_FALSE(client.step(state, listing.maxDelay + outside, nullptr, interval).has_value())
            << listing.maxDelay;
    }
    for (int draw = 0; draw < 3 && !listing.successors.empty(); ++draw) {
        const std::optional<RandomStep> chosen = client.random(state, interval);
        EXPECT_TRUE(chosen.has_value());
        if (!chosen) break;
        EXPECT_TRUE(client.step(state, chosen->delay, chosen->transition, interval).has_value())
            << "random step at " << chosen->delay;
        ++taken;
    }
    return taken;
}

inline double& clock(ConcreteState& state, const std::string& name) {
    auto* variable = dynamic_cast<ClockVariable*>(state.system->findVariable(name).get());
    EXPECT_NE(variable, nullptr) << name;
    static double none = 0;
    return variable != nullptr ? state.values[variable->clockIndex] : none;
}

// The edge of process p leaving its current location, k-th in the simulator's order, alone.
inline Transition edgeOf(const ConcreteState& state, size_t p, size_t k = 0) {
    const Process& process = *state.system->processes[p];
    const auto& out = process.outgoing[static_cast<size_t>(state.locations[p]->number)];
    std::vector<Edge*> edges{out.at(k).get(), nullptr};
    return internTransition(edges.data());
}

// The first step of a statistical run from a state: the edges of its first transition and the delays before
// it, or the text of the error that ended the run first.
struct FirstStep {
    std::vector<Edge*> edges;
    double delay = 0;
    std::string error;
};

// Runs the stochastic simulator's race from `state` as every statistical run does (its values tested as
// such runs test them, not as a client's), with a generator seeded `seed`, up to its first transition. With
// `pairBinarySends`, a send on a binary channel pairs with one receiver, as the interactive simulator's
// races do; statistical runs take it with every enabled receiver.
inline FirstStep statisticalStep(System& system, const VerificationOptions& options,
                                 const ConcreteState& state, uint32_t seed, bool pairBinarySends) {
    struct UpToTheFirstTransition {
        FirstStep* step;
        std::pair<double, bool> limitDelay(ConcreteState&, const std::vector<double>&, double d) {
            return {d, true};
        }
        bool afterDelay(ConcreteState&, double d, int64_t) {
            step->delay += d;
            return true;
        }
        void recordTransition(const ConcreteState&, Transition transition) {
            for (Transition e = transition; *e != nullptr; ++e) step->edges.push_back(*e);
        }
        bool afterTransition(ConcreteState&, Transition) { return false; }
    };
    FirstStep step;
    setRandomSeedCounter(seed);
    TraceGenerator generator(system, options);
    generator.pairBinarySends = pairBinarySends;
    ConcreteState start(state);
    start.exactTests = false;
    UpToTheFirstTransition monitor{&step};
    try {
        generator.startRun(start);
        generator.runLoop<UpToTheFirstTransition, true, false>(*generator.currentState, monitor);
    } catch (const std::exception& e) {
        step.error = e.what();
    }
    return step;
}

} // namespace netgen
