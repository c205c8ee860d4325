#pragma once
// How the transitions an edge takes part in move clock values: the edge's update composed with its partners'
// in the order a synchronisation runs them (the sender's first, then the receivers' by process), between the
// System's updates before and after every transition. A receiver's reset thus overwrites the copy its sender
// made, and a receiver's copy reads what its sender wrote.

#include <unordered_map>
#include <vector>

#include "runtime/clock_flow.h"

class Edge;
class System;

// By edge, one flow for each way its transitions may move clocks. A broadcast's receivers join or not, as
// their guards decide. Where the ways are too many to list (or under CSP synchronisation) an edge keeps its
// own update's flow alone, which follows each copy of a chain across processes on its own.
std::unordered_map<const Edge*, std::vector<ClockFlow>> transitionFlows(System& system);
