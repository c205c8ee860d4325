#pragma once
// Actions of learned strategies. An action is an edge of the network or WAIT, the decision to let time pass,
// which is the absence of an edge. Edges of one probabilistic branch are one action, named by the first
// edge of their process with the same branch identifier.

#include <cstdint>
#include <map>
#include <vector>

#include "runtime/model.h"

class System;

// One scored candidate action at a state.
struct ActionCandidate {
    double delay = 0.0;         // lower end of the window in which the action is allowed
    const Edge* edge = nullptr; // none: WAIT
    double value = 0.0;         // value or selection weight
    uint64_t support = 0;       // observations behind the value
    double variance = 0.0;      // their spread
    int32_t channel = 0;        // channel number of the edge's synchronisation, 0 for none and WAIT
};

// The candidates at a state and the largest upper window end over their edges (0 when there is none).
struct CandidateList {
    std::vector<ActionCandidate> candidates;
    double maxDelay = 0.0;
};

// The id by which learners know an action: 0 for WAIT, else the edge's serial number, so ids are unique for
// the engine's life and ordered.
inline uint64_t actionId(const Edge* edge) {
    return edge == nullptr ? 0 : edge->serial;
}

// Orders action keys by id: WAIT first, then edges in the order they were made.
struct ActionOrder {
    bool operator()(const Edge* a, const Edge* b) const { return actionId(a) < actionId(b); }
};

// Whether the edge is an action of a learned-strategy document: controllable, and internal or sending
// (its synchronisation values are none or begin with a non-negative one).
inline bool isActionEdge(const Edge& edge) {
    return edge.controllable && (edge.channelValues.empty() || edge.channelValues.front().first >= 0);
}

// Action number of each edge (none: WAIT), as the learned-strategy document numbers them.
using ActionNumbering = std::map<const Edge*, uint64_t, ActionOrder>;

// The edge that stands for the edge's action: none for none; the edge itself when it is no branch of a
// branch point; else the first edge of its process with the same branch identifier.
const Edge* branchRepresentative(const Edge* edge, const System& system);
