#pragma once
// Test doubles for the learning tests: a filter that keeps what it is given, free-standing edges as action
// keys, and a strategy to learn under.

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "explore/strategy.h"
#include "learning/filter_base.h"
#include "runtime/model.h"

namespace ltest {

// Keeps every sample it is given, in order.
struct KeptSamples : FilterBase {
    std::vector<FilterSample> kept;
    void prune(uint64_t, bool) override {}
    void add(const StateKey& point, const Edge* action, double score, uint64_t, bool) override {
        kept.push_back(FilterSample{point, action, score});
    }
    const std::vector<FilterSample>& samples() const override { return kept; }

    KeptSamples& with(const Edge* action, std::vector<double> point = {}, double score = 0.0) {
        add(StateKey::copyOf(point.data(), point.size()), action, score, 0, false);
        return *this;
    }
};

// Edges that stand for actions; made in order, so their ids ascend.
struct Actions {
    std::vector<std::shared_ptr<Edge>> edges;
    explicit Actions(size_t count) {
        for (size_t i = 0; i < count; ++i) edges.push_back(std::make_shared<Edge>());
    }
    const Edge* operator[](size_t i) const { return edges[i].get(); }
};

// A strategy to learn under: windows per action (none: WAIT) and a goal flag.
struct UnderStrategy : StrategyInterface {
    struct Window {
        bool allowed;
        double lo;
        double hi;
    };
    std::map<const Edge*, Window> windows; // actions not listed: allowed now and for ever
    bool goal = false;
    int goalQuestions = 0;
    int windowQuestions = 0;

    void restrictState(SymbolicState&) override {}
    bool restrictToAction(SymbolicState&, Transition) override { return true; }
    bool actionWindow(ConcreteState&, const Edge* edge, double& lo, double& hi) override {
        ++windowQuestions;
        auto it = windows.find(edge);
        const Window w =
            it == windows.end() ? Window{true, 0.0, std::numeric_limits<double>::infinity()} : it->second;
        lo = w.lo;
        hi = w.hi;
        return w.allowed;
    }
    EdgeChoice chooseEdge(ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool goalReached(ConcreteState&) override {
        ++goalQuestions;
        return goal;
    }
    bool isStateOnly() override { return true; }
    void print(std::ostream&) override {}
    TransitionPermission checkTransition(ConcreteState&, Transition) override { return {}; }
};

} // namespace ltest
