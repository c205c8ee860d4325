#pragma once
// Every transition a concrete state can take after some delay up to a horizon, with the exact delays at
// which it can be taken: internal edges, one-to-one and broadcast synchronisations combined from the
// windows of their edges, cut short by urgent synchronisations, restricted by committed locations and by
// the generator's strategy. For the interactive simulator's successor list and its first random choice.
#include <cstdint>
#include <vector>

#include "runtime/channels.h"
#include "simulate/concrete_successors.h"
#include "simulate/trace_generator.h"

class System;

// The successors of `state` within [0, horizon] under `generator` (its strategy narrows the windows), the
// gantt values and the largest delay the state allows. The result's state is left empty for the caller.
ConcreteSuccessors successorsWithinHorizon(System& system, TraceGenerator& generator, ConcreteState& state,
                                           double horizon);

// Internal transitions in edge order, then sender by sender its synchronised transitions.
std::vector<TransitionWindows> buildTransitions(const ChannelLibrary& channels,
                                                const std::vector<EdgeWindows>& perEdge,
                                                const ConcreteState& state);
// The receivers of another process that can take `value` and whose windows meet the sender's.
std::vector<EdgeWindows> matchingReceivers(const std::vector<EdgeWindows>& receivers, int64_t senderProcess,
                                           int32_t value, const DelayWindowSet& senderWindows);
void addPairTransitions(const EdgeWindows& sender, int32_t value, const std::vector<EdgeWindows>& receivers,
                        const ConcreteState& state, std::vector<TransitionWindows>& out);
// Every receiver enabled at the moment of the broadcast takes part, so the delays are partitioned by the
// set of enabled receivers; two receivers of one process enabled together are refused.
void addBroadcastTransitions(const EdgeWindows& sender, int32_t value,
                             const std::vector<EdgeWindows>& receivers, const ConcreteState& state,
                             std::vector<TransitionWindows>& out);
// The first edge of the transition that synchronises on an urgent channel; none when no edge does.
const Edge* urgentEdgeOf(const ChannelLibrary& channels, Transition transition, const ConcreteState& state);
// Whether an edge leaving the state's locations synchronises on an urgent channel behind a clock guard, which
// a delay may open: then time stops where the listing says. The loader's flag for such guards misses some
// (a difference bounded from below by a double), so the state's edges are read themselves.
bool urgentGuardReadsClock(const TraceGenerator& generator, const ChannelLibrary& channels,
                           const ConcreteState& state);
// Once an urgent synchronisation can fire time cannot pass beyond it: every window is cut there. Entries
// left without windows are removed. Returns the cut (+infinity when there is none).
double applyUrgentCutoff(const ChannelLibrary& channels, std::vector<TransitionWindows>& list,
                         const ConcreteState& state);
