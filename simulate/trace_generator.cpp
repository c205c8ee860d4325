// The generator's life, its rates, letting time pass, the race between processes, the choice of the edge
// and its receivers, and the firing of a transition.
#include "simulate/trace_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/simulation_errors.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

Location* locationOf(const ConcreteState& state, size_t process) {
    return process < state.locations.size() ? state.locations[process] : nullptr;
}

// Only receives: every synchronisation value it can take is an input.
bool receivesOnly(const Edge& edge) {
    return !edge.channelValues.empty() && edge.channelValues.back().second <= 0;
}

} // namespace

double snapNearInteger(double v) {
    const double r = nearestInt32(v);
    return std::fabs(v - r) <= snapTolerance ? r : v;
}

double nearestInt32(double v) {
    // nearbyint rounds ties to even and is defined for every double, unlike a conversion to int.
    const double r = std::nearbyint(v);
    if (r < -2147483648.0) return -2147483648.0;
    if (r > 2147483647.0) return 2147483647.0;
    return r;
}

TraceGenerator::TraceGenerator(System& system, const VerificationOptions& options)
    : randomEngine(newRandomEngine()), system(&system), options(&options), stepTaken(options.discretization),
      nextStep(options.discretization) {
    for (const auto* list : {&system.processes, &system.dynamicProcesses})
        for (const ProcessPtr& process : *list)
            for (const Location* location : process->locations)
                if (location != nullptr && !location->rates.empty()) hasRates = true;
    rows.assign(processCount(), ProcessRow());
    rates.assign(system.clocks.size() + system.hybridClocks.size() + system.dynamicClocks.size(), 1.0);
}

TraceGenerator::~TraceGenerator() = default;

size_t TraceGenerator::processCount() const {
    return system->processes.size() + system->dynamicProcesses.size();
}

Process& TraceGenerator::processAt(size_t index) const {
    const size_t statics = system->processes.size();
    return index < statics ? *system->processes[index] : *system->dynamicProcesses.at(index - statics);
}

void TraceGenerator::fitRows(size_t n) {
    if (rows.size() < n) rows.resize(n);
}

void TraceGenerator::computeRates(ConcreteState& state, std::vector<double>& out) {
    out.resize(state.size);
    std::fill(out.begin(), out.end(), 1.0);
    ConcreteEvalContext ctx(&state);
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        for (const ClockRate& rate : location->rates) {
            const int32_t index = rate.clock->evaluate(ctx);
            ctx.result = std::numeric_limits<double>::quiet_NaN();
            rate.rate->evaluate(ctx);
            if (index >= 0 && static_cast<size_t>(index) < out.size())
                out[static_cast<size_t>(index)] = ctx.result;
        }
    }
}

void TraceGenerator::delay(ConcreteState& state, double d) {
    double* v = state.values;
    const bool snap = d > snapDelay;
    if (anyAtBound && d > 0) leaveInvariantBounds();
    const bool integrated = takeAcceptedStep(state, d);
    for (uint64_t i = 1; i < state.size; ++i) {
        const double rate = i < rates.size() ? rates[i] : 1.0;
        if (!integrated) v[i] = std::fma(d, rate, v[i]);
        // A value tested exactly stays where the delay took it; the windows end where it meets its bounds.
        if (!snap || state.testsExactly(i, 0)) continue;
        const double settled = snapNearInteger(v[i]);
        // A delay to where a strict lower bound starts to hold leaves the value its margin past the bound
        // (x > 1 opens at 1 + 1e-9, x at rate 2 at 2 + 2e-9); settling it back onto the bound would close
        // the window the delay was drawn in. Sums of delays drift far less than half that margin.
        if (!integrationMode && rate != 0 && settled < v[i] &&
            v[i] - settled >= 0.5 * DelayEvalContext::defaultStrictStep * std::fabs(rate))
            continue;
        v[i] = settled;
    }
    strategyChoice.delay -= d;
    const size_t n = std::min(rows.size(), processCount());
    // Whether the delay ends where a process's delay to a bound of its location ends, however the delays
    // that took it there rounded.
    const double expired = 1e-9 * (1 + std::fabs(v[1]));
    bool atBound = false;
    for (size_t i = 0; i < n; ++i) {
        ProcessRow& row = rows[i];
        row.pendingDelay -= d;
        atBound = atBound || (row.pendingAtBound && std::fabs(row.pendingDelay) <= expired);
    }
    if (atBound && d > 0) landOnCrossedBounds(state);
    if (integrated) {
        lastDelayState = &state;
        lastDelay = d;
        lastDelayEnd = v[1];
    }
    if (!integrationMode) return;
    checkValues(state);
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr || !location->invariant) continue;
        ConcreteEvalContext ctx(&state);
        if (location->invariant->evaluate(ctx) == 0 && !(p < rows.size() && rows[p].atInvariantBound))
            throw ViolatedInvariantError(location->invariant->position, std::string(), -1);
    }
}

double TraceGenerator::weightOf(const Edge& edge, EvaluationContext& ctx) {
    if (!edge.probability) return 1.0;
    ctx.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t integer = edge.probability->evaluate(ctx);
    return std::isnan(ctx.result) ? static_cast<double>(integer) : ctx.result;
}

bool TraceGenerator::urgentSync(const Edge& edge, EvaluationContext& ctx) {
    const int32_t value = edge.sync ? edge.sync->evaluate(ctx) : 0;
    if (value == 0) return false;
    const auto id = static_cast<ChannelId>(std::llabs(static_cast<int64_t>(value)));
    return id <= system->channels.size() && system->getChannel(id).urgent;
}

EdgeChoice TraceGenerator::chooseStrategyEdge(ConcreteState& state, double limit) {
    if (!strategy) return {};
    return resolveBranch(state, strategy->chooseEdge(state, limit));
}

EdgeChoice TraceGenerator::chooseStrategyStep(ConcreteState& state) {
    if (!strategy) return {};
    return resolveBranch(state, strategy->chooseEdgeNowOrLater(state));
}

EdgeChoice TraceGenerator::resolveBranch(ConcreteState& state, EdgeChoice choice) {
    if (choice.edge == nullptr) return {};
    const Edge& chosen = *choice.edge;
    if (chosen.branchNumber == 0) return choice;
    const Process& process = *chosen.process;
    const Location* location = locationOf(state, static_cast<size_t>(process.index));
    if (location == nullptr) return choice;
    ConcreteEvalContext ctx(&state);
    groupEdges.clear();
    weights.clear();
    double sum = 0;
    for (const EdgePtr& edge : process.outgoing[static_cast<size_t>(location->number)]) {
        if (!edge->controllable || edge->branchNumber != chosen.branchNumber) continue;
        const double w = weightOf(*edge, ctx);
        if (!(w > 0)) continue;
        groupEdges.push_back(edge.get());
        weights.push_back(w);
        sum += w;
    }
    if (!(sum > 0)) throw NonPositiveSumOfWeights(location->position);
    const double r = randomEngine.uniformReal(sum);
    double running = 0;
    for (size_t k = 0; k < groupEdges.size(); ++k) {
        running += weights[k];
        if (running >= r) {
            choice.edge = groupEdges[k];
            break;
        }
    }
    return choice;
}

int64_t TraceGenerator::pickNextProcess(ConcreteState& state, bool zeroMode) {
    strategyWon = false;
    double best = zeroMode ? 0.0 : infinity;
    const size_t n = std::min(rows.size(), state.locations.size());
    if (candidates.size() < n) candidates.resize(n);
    size_t count = 0;
    const bool committed = state.isCommitted();
    for (size_t i = 0; i < n; ++i) {
        Location* location = state.locations[i];
        if (location == nullptr) continue;
        ProcessRow& row = rows[i];
        if (committed && !row.committed) continue;
        if (row.committed) {
            ConcreteEvalContext ctx(&state);
            for (const EdgePtr& edge : processAt(i).outgoing[static_cast<size_t>(location->number)]) {
                if ((edge->controllable && strategy) || receivesOnly(*edge)) continue;
                if (edge->evaluateIntegerGuard(ctx) && edge->evaluateClockGuard(ctx)) {
                    candidates[count++] = static_cast<int64_t>(i);
                    row.pendingDelay = 0;
                    break;
                }
            }
            continue;
        }
        const double d = row.pendingDelay;
        if (best > d) {
            best = d;
            count = 0;
            if (row.enabled) candidates[count++] = static_cast<int64_t>(i);
        } else if (d == best && row.enabled) {
            candidates[count++] = static_cast<int64_t>(i);
        }
    }

    if (strategyChoice.edge != nullptr) {
        const double e = strategyChoice.delay;
        const Edge& edge = *strategyChoice.edge;
        const auto p = static_cast<size_t>(edge.process->index);
        const bool sourceCommitted = edge.source->committed;
        bool wins = false;
        double pending = e;
        if (best < e && count > 0) {
        } else if (committed && !sourceCommitted) {
        } else if (best > e || (count == 0 && best >= e)) {
            wins = true;
            pending = zeroMode || sourceCommitted ? 0.0 : e;
        } else if (!committed && sourceCommitted) {
            wins = true;
            pending = 0.0;
        } else {
            wins = randomEngine.uniformIndex(0, static_cast<uint32_t>(count)) == count;
        }
        if (wins) {
            fitRows(p + 1);
            rows[p].pendingDelay = pending;
            rows[p].pendingAtBound = true;
            strategyWon = true;
            return static_cast<int64_t>(p);
        }
    }
    if (count > 0) return candidates[randomEngine.uniformIndex(0, static_cast<uint32_t>(count - 1))];

    for (size_t i = 0; i < n; ++i)
        if (state.locations[i] != nullptr) maxWait = std::min(maxWait, rows[i].pendingDelay);
    if (maxWait != 0) return -1;
    // The race leaves controllable edges to the strategy, which may have chosen to wait when time could
    // still pass: now that it cannot, an edge enabled now is taken instead of ending a live run.
    strategyChoice = controllableNow(state, committed);
    if (strategyChoice.edge == nullptr) throw TimeLockError(*system, state, -1);
    const auto p = static_cast<size_t>(strategyChoice.edge->process->index);
    fitRows(p + 1);
    rows[p].pendingDelay = 0;
    strategyWon = true;
    return static_cast<int64_t>(p);
}

EdgeChoice TraceGenerator::controllableNow(ConcreteState& state, bool committed) {
    if (!strategy) return {};
    const EdgeChoice asked = chooseStrategyEdge(state, infinity);
    if (asked.edge != nullptr && asked.delay <= 0) return asked;
    // The strategy names nothing to take now: every action enabled now is equally likely, the edges of one
    // branch point being one action.
    groupEdges.clear();
    ConcreteEvalContext ctx(&state);
    const size_t n = std::min(processCount(), state.locations.size());
    for (size_t i = 0; i < n; ++i) {
        const Location* location = state.locations[i];
        if (location == nullptr || (committed && !location->committed)) continue;
        int32_t previousBranch = 0;
        for (const EdgePtr& edge : processAt(i).outgoing[static_cast<size_t>(location->number)]) {
            const int32_t b = edge->branchNumber;
            if (!edge->controllable || receivesOnly(*edge) || (b != 0 && b == previousBranch)) continue;
            if (!edge->evaluateIntegerGuard(ctx) || !edge->evaluateClockGuard(ctx)) continue;
            if (edge->sync && edge->sync->evaluate(ctx) < 0) continue;
            if (b != 0) previousBranch = b;
            groupEdges.push_back(edge.get());
        }
    }
    if (groupEdges.empty()) return {};
    Edge* picked = groupEdges[randomEngine.uniformIndex(0, static_cast<uint32_t>(groupEdges.size() - 1))];
    return resolveBranch(state, {picked, 0.0});
}

Edge* TraceGenerator::chooseTransition(ConcreteState& state) {
    if (strategyWon) return const_cast<Edge*>(strategyChoice.edge);
    const int64_t p = nextProcess;
    groupEdges.clear();
    groups.clear();
    const Location* location = p >= 0 && static_cast<size_t>(p) < processCount()
                                   ? locationOf(state, static_cast<size_t>(p))
                                   : nullptr;
    if (location != nullptr) {
        ConcreteEvalContext ctx(&state);
        int32_t previousBranch = 0;
        for (const EdgePtr& edge :
             processAt(static_cast<size_t>(p)).outgoing[static_cast<size_t>(location->number)]) {
            if (edge->controllable && strategy) continue;
            if (!edge->evaluateIntegerGuard(ctx)) continue;
            if (edge->sync && edge->sync->evaluate(ctx) < 0) continue;
            const int32_t b = edge->branchNumber;
            // Further edges of one branch point join its group untested: the point was entered once.
            if (b != 0 && b == previousBranch && !groups.empty() && groupEdges.back()->branchNumber == b &&
                groups.back().first + groups.back().second == groupEdges.size()) {
                groupEdges.push_back(edge.get());
                ++groups.back().second;
                continue;
            }
            if (b != 0) previousBranch = b;
            if (!edge->evaluateClockGuard(ctx)) continue;
            // A strict guard's margin may put a value just past a target's closed invariant bound (c > 3
            // into c <= 3, the sender's target or a receiver's), where only the rounding of the concrete
            // test keeps the invariant: the listing offers no such step, and neither does the race. A
            // plainly broken one is taken and reported. A binary send that no receiver can join now is not
            // a move of the network.
            if (const int32_t c = binarySend(*edge, ctx); c != 0) {
                if (!enabledReceivers(state, *edge, c, ctx)) continue;
            } else if (takenOnlyByRounding(state, *edge, ctx)) {
                continue;
            }
            groups.emplace_back(static_cast<uint32_t>(groupEdges.size()), 1u);
            groupEdges.push_back(edge.get());
        }
        while (!groups.empty()) {
            const uint32_t k = randomEngine.uniformIndex(0, static_cast<uint32_t>(groups.size() - 1));
            const auto [first, size] = groups[k];
            if (size == 1) return groupEdges[first];
            weights.resize(size);
            double sum = 0;
            for (uint32_t j = 0; j < size; ++j) {
                const double w = weightOf(*groupEdges[first + j], ctx);
                weights[j] = w > 0 ? w : 0.0;
                sum += weights[j];
            }
            if (!(sum > 0)) throw NonPositiveSumOfWeights(location->position);
            const double r = randomEngine.uniformRange(0.0, std::nextafter(sum, infinity));
            double running = 0;
            for (uint32_t j = 0; j < size; ++j) {
                running += weights[j];
                if (weights[j] > 0 && running >= r) return groupEdges[first + j];
            }
            groups.erase(groups.begin() + k);
            if (groups.empty()) throw TimeLockError(*system, state, p);
        }
    }
    if (strategyChoice.edge != nullptr && strategyChoice.delay == 0)
        return const_cast<Edge*>(strategyChoice.edge);
    throw TimeLockError(*system, state, p);
}

int32_t TraceGenerator::binarySend(const Edge& edge, EvaluationContext& ctx) {
    if (!pairBinarySends || !edge.sync) return 0;
    const int32_t value = edge.sync->evaluate(ctx);
    const auto id = static_cast<ChannelId>(value);
    return value > 0 && id <= system->channels.size() && !system->getChannel(id).broadcast ? value : 0;
}

template <class Visit>
void TraceGenerator::forEachReceiver(const ConcreteState& state, const Edge& sender, int32_t c,
                                     EvaluationContext& ctx, Visit visit) {
    const auto own = static_cast<size_t>(sender.process->index);
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* location = state.locations[i];
        if (i == own || location == nullptr || !intervalsContain(location->channelValues, -c)) continue;
        for (const EdgePtr& receiver : processAt(i).outgoing[static_cast<size_t>(location->number)])
            if (receiver->sync && receiver->sync->evaluate(ctx) == -c) visit(receiver.get());
    }
}

template <class Visit>
void TraceGenerator::forEachEnabledReceiver(const ConcreteState& state, const Edge& sender, int32_t c,
                                            EvaluationContext& ctx, Visit visit) {
    forEachReceiver(state, sender, c, ctx, [&](Edge* receiver) {
        if (receiver->evaluateIntegerGuard(ctx) && receiver->evaluateClockGuard(ctx)) visit(receiver);
    });
}

DelayWindowSet TraceGenerator::receiverWindows(ConcreteState& state, const Edge& sender, int32_t value,
                                               std::vector<CrossedBound>* crossedBounds) {
    DelayWindowSet result;
    ConcreteEvalContext now(&state);
    forEachReceiver(state, sender, value, now, [&](Edge* receiver) {
        DelayEvalContext m(&state, &rates);
        m.crossedBounds = crossedBounds;
        if (!receiver->evaluateIntegerGuard(m)) return;
        const bool holds = receiver->evaluateClockGuard(m);
        // A guard on integrated values is only tested where the integration reaches: it is taken as it
        // holds now.
        if (generalHybridGuard(*receiver, state)) {
            if (holds) insertInterval(result, {0.0, infinity});
            return;
        }
        if ((holds && m.getLowerBound() <= 0) || (m.getLowerBound() > 0 && !m.isBlocked()))
            insertInterval(result, m.getDelayWindow());
    });
    return result;
}

bool TraceGenerator::enabledReceivers(ConcreteState& state, const Edge& sender, int32_t c,
                                      EvaluationContext& ctx) {
    partners.clear();
    forEachEnabledReceiver(state, sender, c, ctx, [&](Edge* receiver) {
        Edge* pair[3] = {const_cast<Edge*>(&sender), receiver, nullptr};
        if (!targetHoldsOnlyByRounding(state, pair)) partners.push_back(receiver);
    });
    return !partners.empty();
}

bool TraceGenerator::takenOnlyByRounding(ConcreteState& state, Edge& edge, EvaluationContext& ctx) {
    tried.assign(1, &edge);
    // The receivers a broadcast takes along, as collectReceivers gathers them.
    if (const int32_t c = edge.sync ? edge.sync->evaluate(ctx) : 0; c > 0)
        forEachEnabledReceiver(state, edge, c, ctx, [&](Edge* receiver) { tried.push_back(receiver); });
    // Two receivers of one process are an error that collectReceivers reports.
    for (size_t k = 2; k < tried.size(); ++k)
        if (tried[k - 1]->process == tried[k]->process) return false;
    tried.push_back(nullptr);
    return targetHoldsOnlyByRounding(state, tried.data());
}

std::vector<Edge*> TraceGenerator::collectReceivers(ConcreteState& state, Edge* edge) {
    std::vector<Edge*> transition;
    transition.reserve(4);
    transition.push_back(edge);
    ConcreteEvalContext ctx(&state);
    const int32_t c = edge->sync ? edge->sync->evaluate(ctx) : 0;
    if (binarySend(*edge, ctx) != 0) {
        // One partner among the receivers enabled now; none leaves the send untaken.
        if (!enabledReceivers(state, *edge, c, ctx)) return {};
        const auto k = partners.size() == 1
                           ? 0
                           : randomEngine.uniformIndex(0, static_cast<uint32_t>(partners.size() - 1));
        transition.push_back(partners[k]);
    } else if (c > 0) {
        forEachEnabledReceiver(state, *edge, c, ctx, [&](Edge* receiver) {
            if (transition.back()->process == receiver->process) {
                const ZOLT::expression_t& label = receiver->syncText;
                throw NonDeterministicInputs(label.getPosition(), label.empty() ? "tau" : label.str());
            }
            transition.push_back(receiver);
        });
    }
    transition.push_back(nullptr);
    return transition;
}

void TraceGenerator::landOnCrossedBounds(ConcreteState& state) {
    double* v = state.values; // v[0], the reference, is 0
    // A value integrated numerically meets a bound only as closely as the integration finds it.
    auto integrated = [&](ClockIndex k) {
        return k != 0 && intervalsContain(hybridIntervals, static_cast<int32_t>(k));
    };
    const size_t n = std::min(rows.size(), processCount());
    for (size_t p = 0; p < n; ++p)
        for (const CrossedBound& b : rows[p].crossedBounds) {
            const double target = b.offset + v[b.other];
            const double off = std::fabs(v[b.moved] - target);
            // The delays to a bound round its sum by a few units in the last place of the values; a run
            // that sums many of them since the bound was sampled, by up to 1e-9, the reach of a window
            // that starts past a bound (less for values below 1). Where tests are exact the delay to the
            // bound is the one just taken. A value farther off is short of the bound or past it, however
            // near in proportion to the bound (x = 1e-6 against x <= y - 5000 at y = 5000).
            if (off == 0) continue;
            const double scale =
                std::max({std::fabs(v[b.moved]), std::fabs(v[b.other]), std::fabs(b.offset)});
            // Four units in the last place are at most 1e-15 of the scale: most values farther off are
            // left without finding those units.
            const bool exactly = state.testsExactly(b.moved, b.other);
            if (!(off <= (exactly ? 0.0 : 1e-9 * std::min(scale, 1.0)))) {
                if (!(off <= 1e-15 * scale && off <= 4 * (std::nextafter(scale, infinity) - scale))) continue;
            }
            if (integrated(b.moved) || integrated(b.other)) continue;
            v[b.moved] = target;
        }
}

void TraceGenerator::leaveInvariantBounds() {
    for (ProcessRow& row : rows) row.atInvariantBound = false;
    anyAtBound = false;
}

void TraceGenerator::takeTransition(ConcreteState& state, EvaluationContext& ctx, Transition transition) {
    steppedState = nullptr; // the step was measured with the rates of the locations left
    fitRows(processCount());
    bool shared = false;
    for (Transition e = transition; *e != nullptr; ++e) {
        const Edge& edge = **e;
        const auto p = static_cast<size_t>(edge.process->index);
        fitRows(p + 1);
        rows[p].sampled = false;
        rows[p].crossedBounds.clear();
        rows[p].atInvariantBound = false;
        state.setLocation(p, edge.target);
        rows[p].committed = edge.target->committed;
        shared = shared || edge.writesNonLocal;
    }
    system->applyUpdates(ctx, transition);
    fitRows(state.locations.size());
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* location = state.locations[i];
        ProcessRow& row = rows[i];
        if (location == nullptr) {
            if (shared) row.sampled = false;
            continue;
        }
        if (!(location->dependsOnlyOnLocals && row.sampled) && location->invariant) {
            ConcreteEvalContext check(&state);
            // A process at its invariant's bound (which time cannot pass) is not held to it until it moves.
            if (location->invariant->evaluate(check) == 0 && !row.atInvariantBound)
                throw ViolatedInvariantError(location->invariant->position, std::string(), -1);
        }
        if (shared && !location->dependsOnlyOnLocals) row.sampled = false;
    }
}
