/*
 * Lists, for each edge of the system's processes, the distinct clock flows of the transitions it
 * can join. A first pass stores each edge's own flow and sorts the edges by channel and process
 * into senders and receivers; a second composes each edge with its possible partners. Guards and
 * locations are not consulted, so a listed way may be one that no reachable state takes. The
 * result is keyed by edge address and is usable only while those edges live.
 */
#include "explore/transition_flows.h"

#include <algorithm>
#include <cstdint>

#include "runtime/model.h"
#include "runtime/system.h"

namespace {

// Past this many ways of one edge the edge keeps its own flow.
constexpr size_t kMostWays = 64;

// Equal flows are kept once, so the limit counts distinct effects and not partner choices: ten
// receivers with equal flows add one way.
void addWay(std::vector<ClockFlow>& ways, ClockFlow flow) {
    if (std::find(ways.begin(), ways.end(), flow) == ways.end()) ways.push_back(std::move(flow));
}

} // namespace

std::unordered_map<const Edge*, std::vector<ClockFlow>> transitionFlows(System& system) {
    std::unordered_map<const Edge*, ClockFlow> own;
    std::unordered_map<const Process*, size_t> indexOf;
    const size_t processes = system.processes.size();
    for (size_t p = 0; p < processes; ++p) {
        indexOf[system.processes[p].get()] = p;
        for (const EdgePtr& edge : system.processes[p]->edges) own[edge.get()] = clockFlowOf(system, *edge);
    }
    const auto channelCount = static_cast<int64_t>(system.channels.size());
    // By channel id and process: the edges that send; the receivers that move some clock, and whether one
    // leaves every clock as it is.
    struct Receivers {
        std::vector<const Edge*> moving;
        bool keeping = false;
    };
    std::vector<std::vector<std::vector<const Edge*>>> senders(
        channelCount + 1, std::vector<std::vector<const Edge*>>(processes));
    std::vector<std::vector<Receivers>> receivers(channelCount + 1, std::vector<Receivers>(processes));
    auto forChannels = [&](const Edge& edge, auto f) {
        // Clamping keeps the ids inside the per-channel tables: with 2 channels, a range of -5 to
        // 5 visits -2, -1, 1 and 2.
        for (const auto& [low, high] : edge.channelValues)
            for (int64_t v = std::max<int64_t>(low, -channelCount);
                 v <= std::min<int64_t>(high, channelCount); ++v)
                if (v != 0) f(v);
    };
    for (size_t p = 0; p < processes; ++p)
        for (const EdgePtr& e : system.processes[p]->edges) {
            const Edge* edge = e.get();
            forChannels(*edge, [&](int64_t v) {
                // Receivers that move no clock collapse into one flag, since composing with them
                // leaves the sender's flow unchanged.
                if (v > 0) {
                    senders[v][p].push_back(edge);
                } else if (own[edge].keepsAll()) {
                    receivers[-v][p].keeping = true;
                } else {
                    receivers[-v][p].moving.push_back(edge);
                }
            });
        }

    const ClockFlow before = clockFlowOf(system, system.beforeUpdate.get());
    const ClockFlow after = clockFlowOf(system, system.afterUpdate.get());
    std::unordered_map<const Edge*, std::vector<ClockFlow>> flows;
    // The lookups in own inside this loop find existing keys only, as every listed partner was
    // entered above; an insertion could rehash the map under the iteration.
    for (const auto& [edge, flow] : own) {
        std::vector<ClockFlow> ways;
        // Under CSP every process of the action takes part, whichever edges they take.
        bool tooMany = system.syncSemantics == 2;
        const size_t process = indexOf[edge->process];
        // A broadcast's receivers of processes [from, to), but the sender's and this edge's, each joining or
        // not.
        auto join = [&](std::vector<ClockFlow> partial, int64_t channel, size_t sender, size_t from,
                        size_t to) {
            for (size_t q = from; q < to && !tooMany; ++q) {
                if (q == sender || q == process) continue;
                // The copy stands for process q not joining. With two moving receivers per
                // process, one way becomes at most 3, then 9, 27 and 81, which passes the limit of
                // 64 at the fourth process.
                std::vector<ClockFlow> joined = partial;
                for (const ClockFlow& way : partial)
                    for (const Edge* receiver : receivers[channel][q].moving)
                        addWay(joined, then(way, own[receiver]));
                partial = std::move(joined);
                tooMany = partial.size() > kMostWays;
            }
            return partial;
        };
        forChannels(*edge, [&, &flow = flow](int64_t v) {
            if (tooMany) return;
            const int64_t channel = v > 0 ? v : -v;
            const bool broadcast = system.getChannel(static_cast<ChannelId>(channel)).broadcast;
            if (v > 0 && broadcast) {
                for (ClockFlow& way : join({flow}, channel, process, 0, processes))
                    addWay(ways, std::move(way));
            } else if (v > 0) {
                // One receiver of another process.
                for (size_t q = 0; q < processes; ++q) {
                    if (q == process) continue;
                    for (const Edge* receiver : receivers[channel][q].moving)
                        addWay(ways, then(flow, own[receiver]));
                    if (receivers[channel][q].keeping) addWay(ways, flow);
                }
            } else {
                for (size_t s = 0; s < processes && !tooMany; ++s) {
                    if (s == process) continue;
                    for (const Edge* sender : senders[channel][s]) {
                        if (!broadcast) {
                            addWay(ways, then(own[sender], flow));
                            continue;
                        }
                        // This edge's update has its place among the receivers: the processes
                        // below it are joined first, then its own flow, then those above. If the
                        // limit is passed midway the lists are incomplete, but they are discarded
                        // below.
                        std::vector<ClockFlow> partial = join({own[sender]}, channel, s, 0, process);
                        for (ClockFlow& way : partial) way = then(way, flow);
                        for (ClockFlow& way : join(std::move(partial), channel, s, process + 1, processes))
                            addWay(ways, std::move(way));
                    }
                }
            }
            tooMany = tooMany || ways.size() > kMostWays;
        });
        // No ways are found for an edge without a channel or without a partner; it gets its own
        // flow, so each edge has at least one entry.
        if (tooMany || ways.empty()) ways.assign(1, flow);
        for (ClockFlow& way : ways) way = then(then(before, way), after);
        flows[edge] = std::move(ways);
    }
    return flows;
}
