#pragma once
// Test doubles of the exploration's interfaces, shared by the explore, check and server tests.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "explore/job.h"
#include "explore/strategy.h"

namespace kavrel::test {

// A job of one query kind that counts its progress ticks and turns a failure into an exception.
struct CountingJob : AbstractJob {
    explicit CountingJob(int32_t kind)
        : AbstractJob([kind] {
              JobQuery q;
              q.kind = kind;
              return q;
          }()) {}
    explicit CountingJob(JobQuery&& query) : AbstractJob(std::move(query)) {}
    void restart() override {}
    // Past `tickLimit` explored states (0: no limit) the search fails, so that a search that would not end
    // fails its test instead.
    void tick() override {
        if (++ticks == tickLimit)
            throw std::logic_error("The search explored more states than the test allows");
    }
    void fail(const char* m) override { throw std::logic_error(m); }
    int ticks = 0;
    int tickLimit = 0;
};

// A strategy that restricts nothing and chooses nothing; `actionsAllowed` answers whether a step may be
// taken, `stateOnly` whether it is zone-stable. Tests override what they watch.
struct StubStrategy : StrategyInterface {
    StubStrategy() = default;
    StubStrategy(bool stateOnly, bool actionsAllowed)
        : stateOnly(stateOnly), actionsAllowed(actionsAllowed) {}
    void restrictState(SymbolicState&) override {}
    bool restrictToAction(SymbolicState&, Transition) override { return actionsAllowed; }
    bool actionWindow(ConcreteState&, const Edge*, double&, double&) override { return false; }
    EdgeChoice chooseEdge(ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool goalReached(ConcreteState&) override { return false; }
    bool isStateOnly() override { return stateOnly; }
    void print(std::ostream&) override {}
    TransitionPermission checkTransition(ConcreteState&, Transition) override { return {}; }
    bool stateOnly = true;
    bool actionsAllowed = false;
};

} // namespace kavrel::test
