// The one interface through which every strategy is used: symbolic exploration restricts successors with
// it, the concrete simulator asks it for delays and edges, and the session stores and prints strategies.
#pragma once

#include <iosfwd>
#include <limits>
#include <memory>

class Edge;
class SymbolicState;
class ConcreteState;

// An interned, null-terminated array of edge pointers; equal transitions are one pointer. Spelled exactly as
// the runtime model declares it, so both declarations can meet in one translation unit.
using Transition = Edge* const*;

// What chooseEdge answers: the edge to take (none for waiting or no decision) and the delay before it.
struct EdgeChoice {
    const Edge* edge = nullptr;
    double delay = 0.0;
};

// What checkTransition answers: within the next `limit` time units the transition is permitted for delays
// in [earliest, latest] (relative to now; earliest > latest means never); `allowed` false means no answer.
struct TransitionPermission {
    double limit = 0.0;
    double earliest = 0.0;
    double latest = 0.0;
    bool allowed = false;
};

class StrategyInterface : public std::enable_shared_from_this<StrategyInterface> {
public:
    virtual ~StrategyInterface() = default;

    // Restricts the state's zone to what the strategy lets time reach.
    virtual void restrictState(SymbolicState& state) = 0;
    // Intersects the zone with the points where the action (the empty transition: waiting) is allowed;
    // true when something is left.
    virtual bool restrictToAction(SymbolicState& state, Transition transition) = 0;
    // The delay window [lo, hi] after which the edge (null: waiting) is allowed; false when there is none.
    virtual bool actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) = 0;
    virtual EdgeChoice chooseEdge(ConcreteState& state, double horizon) = 0;
    // The edge to take now or after some delay: chooseEdge within no delay, then, when that names no edge,
    // within any delay. A strategy whose second answer is bound to repeat the first may skip asking it.
    virtual EdgeChoice chooseEdgeNowOrLater(ConcreteState& state) {
        const EdgeChoice now = chooseEdge(state, 0.0);
        return now.edge != nullptr ? now : chooseEdge(state, std::numeric_limits<double>::infinity());
    }
    // How long to wait; 0.0 means the strategy makes no delay decision of its own.
    virtual double chooseDelay(ConcreteState& /*state*/) { return 0.0; }
    // True when the strategy has a chooseDelay of its own; the simulator asks it only then, deciding once
    // per run.
    virtual bool choosesDelay() const { return false; }
    // Forgets per-run state before a new run.
    virtual void reset() = 0;
    virtual bool goalReached(ConcreteState& state) = 0;
    // Whether the strategy is constant on zones, so that symbolic checking under it is possible.
    virtual bool isStateOnly() = 0;
    virtual void print(std::ostream& out) = 0;
    virtual TransitionPermission checkTransition(ConcreteState& state, Transition transition) = 0;
};
