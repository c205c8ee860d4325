// The interactive simulator's listing against the network's semantics over random small networks (urgent
// channels, committed and urgent locations, a shared variable and clocks that other processes' updates
// change under their invariants, broadcasts with guarded receivers): every edge set is taken after a delay
// exactly when the semantics, checked here by brute force at the delays of a grid, allows it; every listed
// transition is taken inside its windows and refused just outside them; and from a state at integer
// values the listed transitions are those of the symbolic successors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/channels.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "server/engine_session.h"
#include "simulate/concrete_commands.h"
#include "simulate/concrete_successors.h"
#include "simulate/simulation_errors.h"
#include "tests/server/random_networks.h"
#include "tests/simulate/simulate_fixture.h"
#include "tests/support/session.h"

namespace {

using netgen::guardsHold;
using netgen::rateOf;
using netgen::syncOf;
using netgen::within;
using simtest::nta;
using simtest::templ;

using EdgeSet = std::vector<const Edge*>;

// A network of 2 or 3 processes, each with its own clock c<p> (which any process may reset), a shared
// int g, a binary channel a, an urgent channel u and a broadcast channel b. Invariants are upper bounds
// (on a process's own clock, on another's, or on g plus a constant); urgent edges carry no clock guard,
// unless `urgentClockGuards`: then an urgent broadcast channel ub joins, and every urgent edge, sender or
// receiver, may carry a non-strict clock guard.
netgen::Family family(bool urgentClockGuards) {
    return {"c",
            [urgentClockGuards](netgen::Draw& d) {
                return "int[0,5] g = " + d.k(3) + "; chan a; urgent chan u; broadcast chan b; " +
                       std::string(urgentClockGuards ? "urgent broadcast chan ub; " : "");
            },
            [](netgen::Draw& d, int, int processes) { return "c" + d.k(processes); },
            [](netgen::Draw& d, int l) {
                const int kind = l == 0 ? 0 : d.pick(5);
                return kind == 3 ? "committed" : kind == 4 ? "urgent" : "";
            },
            [](netgen::Draw& d, int, const netgen::Clocks& c) {
                const std::string invariants[] = {"",
                                                  "",
                                                  c.own + " <= " + std::to_string(1 + d.pick(4)),
                                                  c.other + " <= " + std::to_string(2 + d.pick(4)),
                                                  c.own + " <= g + " + std::to_string(1 + d.pick(2)),
                                                  c.other + " <= g + " + d.k(3)};
                return invariants[d.pick(6)];
            },
            // The own clock stopped or running twice as fast here, which the location's name tells.
            6,
            [urgentClockGuards](netgen::Draw& d, const netgen::Clocks& c,
                                const std::function<std::string()>& target) {
                const std::string& own = c.own;
                const std::string& other = c.other;
                const std::string syncs[] = {"",   "",   "",   "a!", "a?",  "u!",
                                             "u?", "b!", "b?", "b?", "ub!", "ub?"};
                const std::string sync = syncs[d.pick(urgentClockGuards ? 12 : 10)];
                std::string guard;
                if (urgentClockGuards && !sync.empty() && sync[0] == 'u') {
                    const std::string guards[] = {"", own + " >= " + d.k(4), own + " <= " + d.k(4),
                                                  own + " >= " + d.k(3) + " && " + own + " <= " + d.k(5),
                                                  other + " >= " + d.k(4) + " && g == " + d.k(3)};
                    guard = guards[d.pick(5)];
                } else if (sync.empty() || sync[0] != 'u') {
                    const std::string guards[] = {"",
                                                  own + " >= " + d.k(4),
                                                  own + " > " + d.k(4),
                                                  own + " <= " + d.k(4),
                                                  own + " >= " + d.k(3) + " && " + own + " <= " + d.k(5),
                                                  "g == " + d.k(3)};
                    guard = guards[d.pick(6)];
                } else if (d.pick(2) == 0) {
                    guard = "g == " + d.k(3);
                }
                const std::string updates[] = {"",
                                               "",
                                               own + " = 0",
                                               other + " = 0",
                                               "g = " + d.k(4),
                                               "g = " + d.k(4) + ", " + other + " = 0"};
                simtest::T edge;
                edge.target = target();
                edge.guard = guard;
                edge.sync = sync;
                edge.update = updates[d.pick(6)];
                return edge;
            }};
}

std::string randomNetwork(std::mt19937& random, bool urgentClockGuards = false) {
    return netgen::randomNetwork(random, family(urgentClockGuards));
}

const Channel& channelOf(const System& system, int32_t value) {
    return system.getChannel(static_cast<ChannelId>(value < 0 ? -value : value));
}

// The index of process p's own clock c<p>.
uint32_t clockOf(System& system, size_t p) {
    return netgen::clockOf(system, "c", p);
}

// Lets `delay` pass: every clock at the rate of its process's location.
void delayed(System& system, ConcreteState& state, double delay) {
    for (size_t p = 0; p < state.locations.size(); ++p)
        state.values[clockOf(system, p)] += rateOf(*state.locations[p]) * delay;
    state.values[1] += delay;
}

// Whether a synchronisation on an urgent channel is enabled in `state` now: an urgent broadcast sender
// whose guards hold, or a sender and a receiver of another process on an urgent binary channel.
bool urgentEnabled(System& system, ConcreteState& state) {
    const size_t n = state.locations.size();
    auto outgoing = [&](size_t p) -> const std::vector<EdgePtr>& {
        return system.processes[p]->outgoing[static_cast<size_t>(state.locations[p]->number)];
    };
    for (size_t p = 0; p < n; ++p)
        for (const EdgePtr& s : outgoing(p)) {
            const int32_t v = syncOf(*s, state);
            if (v <= 0 || !channelOf(system, v).urgent || !guardsHold(*s, state)) continue;
            if (channelOf(system, v).broadcast) return true;
            for (size_t q = 0; q < n; ++q)
                for (const EdgePtr& r : outgoing(q))
                    if (q != p && syncOf(*r, state) == -v && guardsHold(*r, state)) return true;
        }
    return false;
}

// Whether an urgent synchronisation is enabled at some delay in [0, delay): the guards compare clocks with
// integers (and g, which no delay changes), so they change only where a clock crosses an integer; the
// delays between two crossings are decided by their middle.
bool urgentBefore(System& system, const ConcreteState& state, double delay) {
    std::vector<double> crossings{0, delay};
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const double rate = rateOf(*state.locations[p]);
        if (rate == 0) continue;
        for (int k = 0; k <= 10; ++k) {
            const double t = (k - state.values[clockOf(system, p)]) / rate;
            if (t > 0 && t < delay) crossings.push_back(t);
        }
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); ++k)
        for (const double t : {crossings[k], (crossings[k] + crossings[k + 1]) / 2}) {
            ConcreteState at(state);
            delayed(system, at, t);
            if (urgentEnabled(system, at)) return true;
        }
    return false;
}

// The network's semantics, by brute force and with exact tests of the values: the outcome of letting `delay`
// pass from `state` and then firing `edges` (ordered by process). 1: allowed, 0: refused, -1: undecided (two
// receivers of one process enabled together for a broadcast, which the engine refuses in its own way).
int allowedStep(System& system, const ConcreteState& state, double delay, const EdgeSet& edges) {
    ConcreteState now(state);
    const size_t n = now.locations.size();
    auto outgoing = [&](size_t p) -> const std::vector<EdgePtr>& {
        return system.processes[p]->outgoing[static_cast<size_t>(now.locations[p]->number)];
    };
    if (delay > 0) {
        if (now.hasUrgentOrCommittedLocation()) return 0;
        if (urgentBefore(system, now, delay)) return 0;
        // Upper bounds hold on the whole delay once they hold at its end (no clock runs backwards).
        delayed(system, now, delay);
        netgen::ExactValues context(now, std::vector<double>(now.size, 0.0), 0);
        if (!system.checkInvariants(context)) return 0;
    }
    if (edges.empty()) return 1;
    std::set<size_t> moving;
    for (const Edge* e : edges) {
        const auto p = static_cast<size_t>(e->process->index);
        if (!moving.insert(p).second || now.locations[p] != e->source || !guardsHold(*e, now)) return 0;
    }
    std::vector<int32_t> values;
    for (const Edge* e : edges) values.push_back(syncOf(*e, now));
    const auto senders = std::count_if(values.begin(), values.end(), [](int32_t v) { return v > 0; });
    if (edges.size() == 1 && values[0] == 0) {
        // an internal edge
    } else if (senders != 1) {
        return 0;
    } else {
        const int32_t v = *std::max_element(values.begin(), values.end());
        if (std::any_of(values.begin(), values.end(), [&](int32_t w) { return w != v && w != -v; })) return 0;
        if (!channelOf(system, v).broadcast) {
            if (edges.size() != 2) return 0;
        } else {
            // Every process with a receiver enabled now takes part.
            for (size_t q = 0; q < n; ++q) {
                size_t enabled = 0;
                for (const EdgePtr& r : outgoing(q))
                    if (syncOf(*r, now) == -v && guardsHold(*r, now)) ++enabled;
                const bool sender = std::any_of(edges.begin(), edges.end(), [&](const Edge* e) {
                    return static_cast<size_t>(e->process->index) == q && syncOf(*e, now) > 0;
                });
                if (sender) continue;
                if (enabled > 1) return -1;
                if ((enabled == 1) != (moving.count(q) == 1)) return 0;
            }
        }
    }
    if (now.isCommitted() &&
        std::none_of(edges.begin(), edges.end(), [](const Edge* e) { return e->source->committed; }))
        return 0;
    // The sender's update first, then the receivers' in process order; then every invariant.
    std::vector<Edge*> ordered;
    for (const Edge* e : edges)
        if (syncOf(*e, now) >= 0) ordered.push_back(const_cast<Edge*>(e));
    for (const Edge* e : edges)
        if (syncOf(*e, now) < 0) ordered.push_back(const_cast<Edge*>(e));
    ordered.push_back(nullptr);
    for (const Edge* e : edges) now.setLocation(static_cast<size_t>(e->process->index), e->target);
    netgen::ExactValues context(now, std::vector<double>(now.size, 0.0), 0);
    system.applyUpdates(context, ordered.data());
    return system.checkInvariants(context) ? 1 : 0;
}

// Every edge set worth asking about: each edge of a current location alone, each pair of edges of two
// processes, and each broadcast sender with each set of receivers of other processes.
std::vector<EdgeSet> candidates(System& system, ConcreteState& state) {
    std::vector<std::vector<const Edge*>> byProcess;
    for (size_t p = 0; p < state.locations.size(); ++p) {
        byProcess.emplace_back();
        for (const EdgePtr& e :
             system.processes[p]->outgoing[static_cast<size_t>(state.locations[p]->number)])
            byProcess.back().push_back(e.get());
    }
    std::vector<EdgeSet> out;
    for (size_t p = 0; p < byProcess.size(); ++p)
        for (const Edge* e : byProcess[p]) {
            out.push_back({e});
            for (size_t q = p + 1; q < byProcess.size(); ++q)
                for (const Edge* f : byProcess[q]) out.push_back({e, f});
        }
    for (size_t p = 0; p < byProcess.size(); ++p)
        for (const Edge* s : byProcess[p]) {
            const int32_t v = syncOf(*s, state);
            if (v <= 0 || !channelOf(system, v).broadcast) continue;
            std::vector<EdgeSet> sets{{s}};
            for (size_t q = 0; q < byProcess.size(); ++q) {
                if (q == p) continue;
                const size_t before = sets.size();
                for (const Edge* r : byProcess[q]) {
                    if (syncOf(*r, state) != -v) continue;
                    for (size_t k = 0; k < before; ++k) {
                        EdgeSet grown = sets[k];
                        grown.push_back(r);
                        sets.push_back(grown);
                    }
                }
            }
            for (const EdgeSet& set : sets)
                if (set.size() > 2) out.push_back(set);
        }
    return out;
}

EdgeSet sortedEdges(Transition t) {
    EdgeSet edges;
    for (Transition e = t; e != nullptr && *e != nullptr; ++e) edges.push_back(*e);
    std::sort(edges.begin(), edges.end());
    return edges;
}

// P's edge and Q's edge, the only ones of the network in ThePartnersUpdateDecidesForBothSides.
Transition transitionOf(System& system) {
    std::vector<Edge*> edges{system.processes[0]->edges.at(0).get(), system.processes[1]->edges.at(0).get(),
                             nullptr};
    return internTransition(edges.data());
}

struct Harness {
    engine_session session;
    System* system = nullptr;

    // The successors after the step, or none when the step is refused.
    std::optional<ConcreteSuccessors> step(const ConcreteState& state, double delay, const EdgeSet& edges) {
        std::vector<Edge*> tuple;
        for (const Edge* e : edges) tuple.push_back(const_cast<Edge*>(e));
        tuple.push_back(nullptr);
        StepRequest request{std::make_unique<ConcreteState>(state), delay, internTransition(tuple.data()),
                            1e6};
        try {
            return session.concreteGetSuccessor(request);
        } catch (const NonDeterministicInputs&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

// The edge sets of the symbolic successors of the point that `state` (at integer values) is.
std::set<EdgeSet> symbolicTransitions(engine_session& session, const ConcreteState& state) {
    PooledState point = session.getInitialStateSymbolic();
    state.copyToSymbolic(*point);
    for (uint32_t i = 1; i < point->zone.getDimension(); ++i)
        point->zone.constrainClockEquals(i, static_cast<int32_t>(state.values[i]));
    std::set<EdgeSet> out;
    for (const SuccessorRecord& record : session.getSuccessors(*point, nullptr))
        if (record.transition != nullptr && record.destination) out.insert(sortedEdges(record.transition));
    return out;
}

using Listed = std::vector<std::pair<EdgeSet, const ConcreteSuccessors::Successor*>>;

// The delays at which every edge set is tried.
const double grid[] = {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5};

// Every edge set at every delay of the grid: the semantics, the listing and the step agree.
void checkGrid(Harness& h, System& system, const ConcreteState& state, const ConcreteSuccessors& listing,
               const Listed& listed) {
    std::vector<EdgeSet> sets = candidates(system, const_cast<ConcreteState&>(state));
    sets.push_back({});
    for (const EdgeSet& edges : sets)
        for (const double d : grid) {
            const int expected = allowedStep(system, state, d, edges);
            if (expected < 0) continue;
            const std::string what = "delay " + std::to_string(d) + ", " + std::to_string(edges.size()) +
                                     " edges from " + (edges.empty() ? "" : edges[0]->source->name);
            EdgeSet key = edges;
            std::sort(key.begin(), key.end());
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const auto& entry) { return entry.first == key; });
            if (!edges.empty())
                EXPECT_EQ(found != listed.end() && within(*found->second, d), expected == 1) << what;
            else
                EXPECT_EQ(d <= listing.maxDelay, expected == 1) << what;
            EXPECT_EQ(h.step(state, d, edges).has_value(), expected == 1) << what;
        }
}

// At integer values (and rates 0 and 1, the only ones the symbolic successors know) the symbolic
// successors take the listed transitions; whether the state was such a one.
bool checkSymbolic(Harness& h, const ConcreteState& state, const std::string& model, const Listed& listed) {
    bool integral = true;
    for (uint64_t i = 1; i < state.size; ++i)
        integral = integral && state.values[i] == std::floor(state.values[i]);
    if (!integral || model.find("' == 2") != std::string::npos) return false;
    std::set<EdgeSet> fromListing;
    for (const auto& entry : listed) fromListing.insert(entry.first);
    EXPECT_EQ(fromListing, symbolicTransitions(h.session, state));
    return true;
}

// The state after a listed transition drawn at random, at a point of the grid inside its windows, else at a
// window's start; none when that step is refused.
std::unique_ptr<ConcreteState> stepOn(Harness& h, const ConcreteState& state, const Listed& listed,
                                      std::mt19937& random) {
    const auto& [edges, successor] = listed[random() % listed.size()];
    double d = successor->ranges.front().start;
    for (const double g : grid)
        if (within(*successor, g)) {
            d = g;
            break;
        }
    std::optional<ConcreteSuccessors> next = h.step(state, d, edges);
    return next ? std::move(next->state) : nullptr;
}

// Whether after `delay` some clock lies within 1e-8 of an integer without being on it: there the engine's
// tolerances decide (an open bound stands for a point 1e-9 inside it, a value that close to a bound counts
// as on it), which the semantics above do not model.
bool nearBound(System& system, const ConcreteState& state, double delay) {
    ConcreteState at(state);
    delayed(system, at, delay);
    for (size_t p = 0; p < at.locations.size(); ++p) {
        const double v = at.values[clockOf(system, p)];
        if (v != std::round(v) && std::abs(v - std::round(v)) < 1e-8) return true;
    }
    return false;
}

// A random step is taken by the engine and allowed by the semantics.
void checkRandomStep(Harness& h, System& system, const ConcreteState& state, const RandomStep& step,
                     const char* what) {
    const EdgeSet edges = sortedEdges(step.transition);
    std::string where = std::string(what) + " at " + std::to_string(step.delay) + " from";
    for (const Location* l : state.locations) where += " " + l->name;
    for (uint64_t i = 1; i < state.size; ++i) where += " " + std::to_string(state.values[i]);
    for (const Edge* e : edges)
        where += ", " + e->process->name + "." + e->source->name + "->" + e->target->name;
    EXPECT_TRUE(h.step(state, step.delay, edges).has_value()) << where;
    if (!nearBound(system, state, step.delay)) {
        EXPECT_EQ(allowedStep(system, state, step.delay, edges), 1) << where;
    }
}

// The steps of the stochastic simulator (semantics 1) are steps of the network too, whatever its channels;
// where the race meets a time-lock, or a location without invariant needs a rate, it answers with an error
// instead. (Its race lets a strict guard fire 1e-9 past an invariant's bound, where the listing does not:
// such a step is left out.) Counts the steps taken.
size_t checkSimulatedSteps(Harness& h, System& system, const ConcreteState& state) {
    size_t taken = 0;
    for (int draw = 0; draw < 3; ++draw) {
        RandomStep step;
        try {
            step = h.session.concreteGetRandom({std::make_unique<ConcreteState>(state), 1, 10});
        } catch (const std::exception&) {
            continue;
        }
        if (nearBound(system, state, step.delay)) continue;
        ++taken;
        checkRandomStep(h, system, state, step, "simulated");
    }
    return taken;
}

// Walks random networks four steps deep: visit(h, system, state, model, listing, listed) at every state
// reached, then on to a successor at a point of the grid inside its windows, else at a window's start.
// Counts the states visited and the steps taken.
template <class Visit>
void walkRandomNetworks(std::mt19937& random, int networks, bool urgentClockGuards, size_t& states,
                        size_t& taken, Visit visit) {
    for (int network = 0; network < networks; ++network) {
        const std::string model = randomNetwork(random, urgentClockGuards);
        SCOPED_TRACE(model);
        Harness h;
        ZOLT::Document& document = h.session.loadSystem(model);
        ASSERT_TRUE(document.errors.empty()) << document.errors.front().message;
        std::unique_ptr<ConcreteState> state = h.session.concreteGetInitial();
        for (int depth = 0; depth < 4; ++depth) {
            System& system = *state->system;
            std::optional<ConcreteSuccessors> listing;
            try {
                listing = h.step(*state, 0, {});
            } catch (const NonDeterministicInputs&) {
                break;
            }
            ASSERT_TRUE(listing.has_value());
            ++states;
            Listed listed;
            for (const ConcreteSuccessors::Successor& s : listing->successors)
                listed.emplace_back(sortedEdges(s.transition), &s);
            visit(h, system, *state, model, *listing, listed);
            if (::testing::Test::HasFatalFailure() || listed.empty()) break;
            state = stepOn(h, *state, listed, random);
            ASSERT_TRUE(state);
            ++taken;
        }
    }
}

TEST(ConcreteSteps, TheListingIsTheNetworksSemantics) {
    std::mt19937 random(20261216);
    size_t states = 0;
    size_t taken = 0;
    size_t symbolic = 0;
    size_t simulated = 0;
    walkRandomNetworks(random, 150, false, states, taken,
                       [&](Harness& h, System& system, const ConcreteState& state, const std::string& model,
                           const ConcreteSuccessors& listing, const Listed& listed) {
                           // Every edge set at every delay of the grid: the semantics, the listing and the
                           // step agree.
                           checkGrid(h, system, state, listing, listed);

                           // Every listed transition inside its windows and just outside them.
                           for (const auto& [edges, successor] : listed)
                               for (const ConcreteSuccessors::Range& r : successor->ranges) {
                                   const double inside[] = {r.start, r.finish, (r.start + r.finish) / 2};
                                   for (const double d : inside) {
                                       if (std::isfinite(d)) {
                                           EXPECT_TRUE(h.step(state, d, edges).has_value()) << d;
                                       }
                                   }
                                   for (const double d : {r.start - 1e-6, r.finish + 1e-6}) {
                                       if (d >= 0 && std::isfinite(d) && !within(*successor, d)) {
                                           EXPECT_FALSE(h.step(state, d, edges).has_value()) << d;
                                       }
                                   }
                               }

                           // At integer values the symbolic successors take the same transitions.
                           symbolic += checkSymbolic(h, state, model, listed);
                           simulated += checkSimulatedSteps(h, system, state);
                       });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(states, 100u);
    EXPECT_GT(taken, 50u);
    EXPECT_GT(symbolic, 50u);
    EXPECT_GT(simulated, 100u);
}

// Steps the listing offers at the points of its windows (ends and middle), at maxDelay, and drawn by the
// random semantics that draws from the listing: the engine takes each, and each is one the semantics
// allows. Counts the random steps drawn.
void checkOfferedSteps(Harness& h, System& system, const ConcreteState& state,
                       const ConcreteSuccessors& listing, size_t& randomSteps) {
    for (const ConcreteSuccessors::Successor& s : listing.successors) {
        const EdgeSet edges = sortedEdges(s.transition);
        for (const ConcreteSuccessors::Range& r : s.ranges)
            for (const double d : {r.start, (r.start + r.finish) / 2, r.finish}) {
                if (!std::isfinite(d)) continue;
                EXPECT_TRUE(h.step(state, d, edges).has_value()) << "listed at " << d;
                if (!nearBound(system, state, d)) {
                    EXPECT_EQ(allowedStep(system, state, d, edges), 1) << "listed at " << d;
                }
            }
    }
    // maxDelay is the largest delay the state allows.
    if (std::isfinite(listing.maxDelay)) {
        EXPECT_EQ(allowedStep(system, state, listing.maxDelay, {}), 1) << listing.maxDelay;
        EXPECT_EQ(allowedStep(system, state, listing.maxDelay + 1e-6, {}), 0) << listing.maxDelay;
        EXPECT_TRUE(h.step(state, listing.maxDelay, {}).has_value()) << listing.maxDelay;
        EXPECT_FALSE(h.step(state, listing.maxDelay + 1e-6, {}).has_value()) << listing.maxDelay;
    } else {
        EXPECT_EQ(allowedStep(system, state, 100, {}), 1);
    }
    for (int draw = 0; draw < 3; ++draw) {
        RandomStep step;
        try {
            step = h.session.concreteGetRandom({std::make_unique<ConcreteState>(state), 0, 10});
        } catch (const NoTransitionAvailableException&) {
            EXPECT_TRUE(listing.successors.empty());
            break;
        }
        ++randomSteps;
        checkRandomStep(h, system, state, step, "drawn");
    }
}

// Urgent edges with clock guards (the load warns of them, yet the simulator runs them): time stops where
// an urgent synchronisation's guards come to hold, so the listing, maxDelay and the steps taken end there,
// and the symbolic successors, which getSuccessors computes, agree at integer values.
TEST(ConcreteSteps, UrgentEdgesWithClockGuardsStopTime) {
    std::mt19937 random(20261217);
    size_t states = 0;
    size_t taken = 0;
    size_t cut = 0;
    size_t symbolic = 0;
    size_t randomSteps = 0;
    size_t simulated = 0;
    walkRandomNetworks(random, 120, true, states, taken,
                       [&](Harness& h, System& system, const ConcreteState& state, const std::string& model,
                           const ConcreteSuccessors& listing, const Listed& listed) {
                           // Time stopped by urgency rather than by an invariant.
                           if (std::isfinite(listing.maxDelay) &&
                               urgentBefore(system, state, listing.maxDelay + 1e-6))
                               ++cut;
                           checkGrid(h, system, state, listing, listed);
                           checkOfferedSteps(h, system, state, listing, randomSteps);
                           simulated += checkSimulatedSteps(h, system, state);
                           symbolic += checkSymbolic(h, state, model, listed);
                       });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(states, 100u);
    EXPECT_GT(cut, 20u);
    EXPECT_GT(symbolic, 50u);
    EXPECT_GT(randomSteps, 100u);
    EXPECT_GT(simulated, 100u);
}

// P sends on a into B (invariant g <= 1 or g <= 2), Q receives with a reset of g (to 0 or 3): the pair is
// a transition exactly when the partner's update leaves P's new invariant holding, for the symbolic
// successors as for the listing.
TEST(ConcreteSteps, ThePartnersUpdateDecidesForBothSides) {
    struct Case {
        const char* update;
        const char* invariant;
        bool transition;
    };
    const Case cases[] = {{"g = 0", "g <= 1", true}, {"g = 3", "g <= 2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        Harness h;
        const std::string model =
            nta("clock g; chan a;",
                {templ("P", {{"A", "", "", ""}, {"B", c.invariant, "", ""}}, {{"A", "B", "", "a!"}}),
                 templ("Q", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "", "a?", c.update}})},
                "system P, Q;");
        ASSERT_TRUE(h.session.loadSystem(model).errors.empty());
        std::unique_ptr<ConcreteState> state = h.session.concreteGetInitial();
        System& system = *state->system;
        state->values[dynamic_cast<ClockVariable&>(*system.findVariable("g")).clockIndex] = 5;
        const EdgeSet pair = sortedEdges(transitionOf(system));
        const std::optional<ConcreteSuccessors> listing = h.step(*state, 0, {});
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->successors.size(), c.transition ? 1u : 0u);
        EXPECT_EQ(symbolicTransitions(h.session, *state).count(pair), c.transition ? 1u : 0u);
        EXPECT_EQ(h.step(*state, 1, pair).has_value(), c.transition);
    }
}

// The stochastic simulator's step (semantics 1) on binary channels, which pair one sender with one
// receiver: a send whose partner is elsewhere, or never enabled with it, is never taken, alone or with
// every receiver, nor does it stop the process's other edges; with two receivers it is taken with either,
// never with both.
TEST(ConcreteSteps, SimulatedStepsPairBinarySends) {
    const std::string pair = kavrel::test::fixture("simulate/urgent_guard_pair.xml");
    const std::string two = nta("clock x; chan a;",
                                {templ("P", {{"A", "x <= 2"}, {"B"}}, {{"A", "B", "x >= 1", "a!"}}),
                                 templ("Q", {{"A"}, {"B"}}, {{"A", "B", "", "a?"}}),
                                 templ("R", {{"A"}, {"B"}}, {{"A", "B", "", "a?"}})},
                                "system P, Q, R;");
    const std::string apart = nta("clock x; chan a;",
                                  {templ("P", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x >= 3", "a!"}}),
                                   templ("Q", {{"A", "x <= 4"}, {"B"}}, {{"A", "B", "x < 1", "a?"}})},
                                  "system P, Q;");
    const std::string lone =
        nta("clock x; chan a;",
            {templ("P", {{"A", "x <= 4"}, {"B"}, {"C"}}, {{"A", "B", "x >= 3", ""}, {"A", "C", "", "a!"}})},
            "system P;");
    struct Case {
        const char* what;
        const std::string& model;
        std::vector<int32_t> locations; // of the processes in order
        double x;
        // The receivers that may join (process indices, -1 for an edge without a partner), and the range of
        // the delay; none: no step.
        std::set<int64_t> receivers;
        double from, to;
        const char* error;
    };
    const Case cases[] = {
        {"the urgent pair", pair, {0, 0}, 0, {1}, 3, 3, ""},
        {"the urgent pair enabled", pair, {0, 0}, 3, {1}, 0, 0, ""},
        {"the receiver gone", pair, {0, 1}, 0, {}, 0, 0, "Deadlock"},
        {"the receiver gone, the guard holding", pair, {0, 1}, 3, {}, 0, 0, "Deadlock"},
        {"two receivers", two, {0, 0, 0}, 0, {1, 2}, 1, 2, ""},
        {"a receiver never enabled with the sender", apart, {0, 0}, 0, {}, 0, 0, "Time-lock"},
        {"a send without a partner beside an enabled edge", lone, {0}, 3.5, {-1}, 0, 0.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        ASSERT_TRUE(h.session.loadSystem(c.model).errors.empty());
        std::unique_ptr<ConcreteState> state = h.session.concreteGetInitial();
        System& system = *state->system;
        for (size_t p = 0; p < c.locations.size(); ++p)
            state->setLocation(p, system.processes[p]->locations.at(static_cast<size_t>(c.locations[p])));
        state->values[2] = c.x;
        std::set<int64_t> joined;
        for (int draw = 0; draw < 40; ++draw) {
            RandomStep step;
            try {
                step = h.session.concreteGetRandom({std::make_unique<ConcreteState>(*state), 1, 10});
            } catch (const std::exception& e) {
                EXPECT_TRUE(c.receivers.empty()) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                continue;
            }
            ASSERT_FALSE(c.receivers.empty()) << "a send taken without a partner";
            const EdgeSet edges = sortedEdges(step.transition);
            ASSERT_LE(edges.size(), 2u);
            EXPECT_EQ(step.transition[0]->process->index, 0);
            if (edges.size() == 1) {
                EXPECT_EQ(step.transition[0]->target->number, 1) << "a send taken alone";
            }
            joined.insert(edges.size() == 2 ? step.transition[1]->process->index : -1);
            EXPECT_GE(step.delay, c.from);
            EXPECT_LE(step.delay, c.to);
            EXPECT_TRUE(h.step(*state, step.delay, edges).has_value()) << step.delay;
        }
        EXPECT_EQ(joined, c.receivers);
    }
}

} // namespace
