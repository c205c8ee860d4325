/*
 * A strategy that answers only the pure operations, each with a constant, is read through a base
 * reference to show what the base class supplies by itself: a delay of 0 and shared ownership.
 */
#include "explore/strategy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>

namespace {

// A strategy that implements only the pure operations.
class WaitingStrategy : public StrategyInterface {
public:
    void restrictState(SymbolicState&) override {}
    bool restrictToAction(SymbolicState&, Transition) override { return true; }
    bool actionWindow(ConcreteState&, const Edge*, double& lo, double& hi) override {
        lo = 0;
        hi = 1;
        return true;
    }
    EdgeChoice chooseEdge(ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool goalReached(ConcreteState&) override { return false; }
    bool isStateOnly() override { return false; }
    void print(std::ostream& out) override { out << "wait"; }
    TransitionPermission checkTransition(ConcreteState&, Transition) override { return {}; }
};

TEST(StrategyInterfaceTest, DefaultDelayIsZeroAndSharedFromThisWorks) {
    auto strategy = std::make_shared<WaitingStrategy>();
    StrategyInterface& base = *strategy;
    // The default never looks at the state, so stand-in storage serves as one.
    alignas(std::max_align_t) unsigned char storage[64] = {};
    EXPECT_EQ(base.chooseDelay(*reinterpret_cast<ConcreteState*>(storage)), 0.0);
    // Works because make_shared lets a shared_ptr own the object. On a strategy that no shared_ptr
    // owns, the same call would throw std::bad_weak_ptr.
    EXPECT_EQ(base.shared_from_this(), strategy);
}

} // namespace
