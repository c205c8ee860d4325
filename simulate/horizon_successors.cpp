#include "simulate/horizon_successors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>

#include "common/intervals.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

int32_t syncValue(const Edge& edge, const ConcreteState& state) {
    if (!edge.sync) return 0;
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return edge.sync->evaluate(context);
}

const Channel* channelOf(const ChannelLibrary& channels, int32_t value) {
    const auto id = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(value)));
    return id >= 1 && id <= channels.channels.size() ? &channels.getChannel(static_cast<ChannelId>(id))
                                                     : nullptr;
}

int64_t processOf(const EdgeWindows& entry) {
    return static_cast<int64_t>(entry.edge->process->index);
}

// Whether the receiver takes `value` in this state: its range of values may hold others (an index into a
// channel array may be a variable).
bool receivesNow(const EdgeWindows& receiver, int32_t value, const ConcreteState& state) {
    return intervalsContain(receiver.edge->channelValues, -value) &&
           syncValue(*receiver.edge, state) == -value;
}

Transition intern(std::vector<Edge*> edges) {
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

} // namespace

std::vector<TransitionWindows> buildTransitions(const ChannelLibrary& channels,
                                                const std::vector<EdgeWindows>& perEdge,
                                                const ConcreteState& state) {
    std::vector<TransitionWindows> out;
    std::vector<EdgeWindows> receivers;
    std::vector<EdgeWindows> senders;
    const bool committed = state.isCommitted();
    for (const EdgeWindows& entry : perEdge) {
        if (entry.edge->channelValues.empty()) {
            if (!committed || entry.committed) out.push_back({intern({entry.edge}), entry.windows});
            continue;
        }
        // A synchronised edge is enabled where its guard holds: its partners' updates decide what the
        // invariants after it say.
        EdgeWindows enabled = entry;
        unionIntervals(enabled.windows, entry.refused);
        enabled.refused.clear();
        (isReceivingEdge(*entry.edge) ? receivers : senders).push_back(std::move(enabled));
    }
    for (const EdgeWindows& sender : senders) {
        const int32_t value = syncValue(*sender.edge, state);
        const Channel* channel = channelOf(channels, value);
        if (channel != nullptr && channel->broadcast)
            addBroadcastTransitions(sender, value, receivers, state, out);
        else
            addPairTransitions(sender, value, receivers, state, out);
    }
    return out;
}

std::vector<EdgeWindows> matchingReceivers(const std::vector<EdgeWindows>& receivers, int64_t senderProcess,
                                           int32_t value, const DelayWindowSet& senderWindows) {
    std::vector<EdgeWindows> out;
    for (const EdgeWindows& r : receivers)
        if (processOf(r) != senderProcess && !senderWindows.empty() && !r.windows.empty() &&
            intervalsIntersect(senderWindows, r.windows) && intervalsContain(r.edge->channelValues, -value))
            out.push_back(r);
    return out;
}

void addPairTransitions(const EdgeWindows& sender, int32_t value, const std::vector<EdgeWindows>& receivers,
                        const ConcreteState& state, std::vector<TransitionWindows>& out) {
    const bool committed = state.isCommitted();
    for (const EdgeWindows& r : matchingReceivers(receivers, processOf(sender), value, sender.windows)) {
        if (!receivesNow(r, value, state)) continue;
        if (committed && !sender.committed && !r.committed) continue;
        out.push_back({intern({sender.edge, r.edge}), intersectWindows(sender.windows, r.windows)});
    }
}

void addBroadcastTransitions(const EdgeWindows& sender, int32_t value,
                             const std::vector<EdgeWindows>& receivers, const ConcreteState& state,
                             std::vector<TransitionWindows>& out) {
    // A combination: receivers enabled at exactly the same delays (among those seen so far). A receiver is
    // enabled where its guard holds: its windows are its guard's, whatever the invariants after the firing
    // (those cut the transitions later).
    struct Combination {
        std::vector<const EdgeWindows*> entries;
        DelayWindowSet windows;
    };
    std::deque<Combination> queue;
    // The sender goes alone only where no receiver's guard holds, margins of strict bounds or not; so does
    // every combination without a receiver.
    DelayWindowSet senderRest = sender.windows;
    std::vector<const EdgeWindows*> taking;
    for (const EdgeWindows& r : receivers) {
        if (processOf(r) == processOf(sender) || !receivesNow(r, value, state)) continue;
        taking.push_back(&r);
        senderRest = subtractWindows(senderRest, r.reach);
        DelayWindowSet rest = r.windows;
        size_t k = 0;
        while (k < queue.size() && !rest.empty()) {
            DelayWindowSet common = intersectWindows(rest, queue[k].windows);
            if (common.empty()) {
                ++k;
                continue;
            }
            Combination c = std::move(queue[k]);
            queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(k));
            DelayWindowSet without = subtractWindows(c.windows, rest);
            rest = subtractWindows(rest, c.windows);
            if (!without.empty()) queue.push_back({c.entries, std::move(without)});
            c.entries.push_back(&r);
            c.windows = std::move(common);
            queue.push_back(std::move(c));
        }
        if (!rest.empty()) queue.push_back({{&r}, std::move(rest)});
    }
    for (const Combination& c : queue)
        for (size_t k = 1; k < c.entries.size(); ++k)
            if (processOf(*c.entries[k - 1]) == processOf(*c.entries[k])) {
                const ZOLT::expression_t& label = c.entries[k - 1]->edge->syncText;
                throw NonDeterministicInputs(label.getPosition(), label.empty() ? "tau" : label.str());
            }

    const bool committed = state.isCommitted();
    for (const Combination& c : queue) {
        const bool anyCommitted = std::any_of(c.entries.begin(), c.entries.end(),
                                              [](const EdgeWindows* e) { return e->committed; });
        if (committed && !sender.committed && !anyCommitted) continue;
        DelayWindowSet windows = intersectWindows(sender.windows, c.windows);
        for (const EdgeWindows* r : taking)
            if (std::find(c.entries.begin(), c.entries.end(), r) == c.entries.end())
                windows = subtractWindows(windows, r->reach);
        if (windows.empty()) continue;
        senderRest = subtractWindows(senderRest, windows);
        std::vector<Edge*> edges{sender.edge};
        for (const EdgeWindows* e : c.entries) edges.push_back(e->edge);
        out.push_back({intern(std::move(edges)), std::move(windows)});
    }
    if (!senderRest.empty() && (!committed || sender.committed))
        out.push_back({intern({sender.edge}), std::move(senderRest)});
}

const Edge* urgentEdgeOf(const ChannelLibrary& channels, Transition transition, const ConcreteState& state) {
    for (Transition e = transition; *e != nullptr; ++e) {
        const int32_t value = syncValue(**e, state);
        const Channel* channel = value != 0 ? channelOf(channels, value) : nullptr;
        if (channel != nullptr && channel->urgent) return *e;
    }
    return nullptr;
}

bool urgentGuardReadsClock(const TraceGenerator& generator, const ChannelLibrary& channels,
                           const ConcreteState& state) {
    const size_t slots = std::min(generator.processCount(), state.locations.size());
    for (size_t p = 0; p < slots; ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        for (const EdgePtr& edge : generator.processAt(p).outgoing[static_cast<size_t>(location->number)]) {
            if (!edge->clockGuard || !edge->sync) continue;
            const int32_t value = syncValue(*edge, state);
            const Channel* channel = value != 0 ? channelOf(channels, value) : nullptr;
            if (channel != nullptr && channel->urgent) return true;
        }
    }
    return false;
}

double applyUrgentCutoff(const ChannelLibrary& channels, std::vector<TransitionWindows>& list,
                         const ConcreteState& state) {
    double f = infinity;
    for (const TransitionWindows& entry : list)
        if (!entry.windows.empty() && urgentEdgeOf(channels, entry.transition, state) != nullptr)
            f = std::min(f, entry.windows.front().first);
    for (TransitionWindows& entry : list) {
        if (f < 0)
            entry.windows.clear();
        else if (!std::isnan(f))
            restrictWindows(entry.windows, 0, f);
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const TransitionWindows& e) { return e.windows.empty(); }),
               list.end());
    return f;
}

namespace {

// Window ends summed along many integration steps may lie a rounding past the bound that ends them, or
// short of it; they end at it. (A strict bound's margin lies far beyond such a rounding, and the values
// there are tested with an allowance far wider.)
void keepWithinMaxDelay(ConcreteSuccessors& result, bool summed) {
    const double m = result.maxDelay;
    if (!std::isfinite(m)) return;
    const double rounding = 1e-12 * std::max(1.0, m);
    for (ConcreteSuccessors::Successor& s : result.successors) {
        for (ConcreteSuccessors::Range& r : s.ranges) {
            if (r.start > m && r.start - m <= rounding) r.start = m;
            if (r.finish > m || (summed && m - r.finish <= rounding)) r.finish = m;
        }
        std::erase_if(s.ranges, [](const ConcreteSuccessors::Range& r) { return r.start > r.finish; });
    }
    std::erase_if(result.successors, [](const ConcreteSuccessors::Successor& s) { return s.ranges.empty(); });
}

} // namespace

ConcreteSuccessors successorsWithinHorizon(System& system, TraceGenerator& generator, ConcreteState& state,
                                           double horizon) {
    const std::vector<EdgeWindows> perEdge = generator.edgeWindows(state, horizon);
    const double followedBound = generator.followedBound;
    std::vector<TransitionWindows> list = buildTransitions(system, perEdge, state);
    // An urgent synchronisation stops time only where it can be taken: one that the invariants after it
    // refuse (its targets', or another process's that its updates break) is no transition, and waits for none.
    generator.restrictToInvariantsAfter(state, list, horizon);
    const double f = applyUrgentCutoff(system, list, state);
    generator.restrictToStrategy(state, list, horizon);
    // Invariants on integrated values are only tested by maxInvariantDelay; where the walk of the windows
    // followed one to its bound, that bound ends the delay too.
    const double invariantBound = std::min(generator.maxInvariantDelay(state), followedBound);

    ConcreteSuccessors result;
    result.successors.reserve(list.size());
    for (const TransitionWindows& entry : list) {
        ConcreteSuccessors::Successor successor{entry.transition, {}};
        for (const auto& [start, finish] : entry.windows) successor.ranges.push_back({start, finish});
        result.successors.push_back(std::move(successor));
    }
    for (const auto& [row, value] : ganttValues(system, state))
        result.gantt.push_back({static_cast<uint32_t>(row), value});
    result.maxDelay =
        generator.delayLeavingInvariants(state, std::isnan(f) ? invariantBound : std::min(f, invariantBound));
    keepWithinMaxDelay(result, generator.integrationMode && !state.exactTests);
    // A window's end is a step whose state holds its invariants as the values round.
    for (ConcreteSuccessors::Successor& s : result.successors) {
        for (ConcreteSuccessors::Range& r : s.ranges)
            r.finish = generator.delayLeavingInvariants(state, r.finish, s.transition);
        std::erase_if(s.ranges, [](const ConcreteSuccessors::Range& r) { return r.start > r.finish; });
    }
    std::erase_if(result.successors, [](const ConcreteSuccessors::Successor& s) { return s.ranges.empty(); });
    return result;
}
