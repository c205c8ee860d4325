#pragma once
// What bounds a simulated run: the value of one clock (a time bound) or the number of transitions. The two
// bounds offer the same operations, so that the run monitors and the run loops are templates over them:
// limitDelay before a delay, afterDelay after it, afterTransition after a transition, reset before a run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/states.h"

// Whether a run's bounding clock at `end` is past its time bound. The clock is a sum of the run's rounded
// delays, and a delay to an instant the model fixes (an invariant's end) is taken from another clock's sum:
// an end within the drift of those sums past the bound is the bound itself, where what is due there happens
// as at any other instant of the run.
inline bool pastTimeBound(double end, double bound) {
    if (!(end > bound)) return false;
    return end - bound > delaysOfDrift * (std::nextafter(std::fabs(bound), INFINITY) - std::fabs(bound));
}

// The run ends when the clock at continuous index `clockIndex` reaches `bound`.
struct ClockBound {
    uint32_t clockIndex = 1;
    int32_t bound = 0;

    // A delay that would carry the clock past the bound ends on it instead (at least 2e-6 away from the
    // clock's value, so that a run always moves on) and does not fit.
    std::pair<double, bool> limitDelay(const ConcreteState& state, const std::vector<double>&,
                                       double d) const {
        const double v = state.getValuesConst()[clockIndex];
        const double b = bound;
        if (d > b || pastTimeBound(v + d, b)) return {std::min(std::max(b - v, 2e-6), d), false};
        return {d, true};
    }
    bool afterDelay(const ConcreteState&, double, int64_t) const { return true; }
    bool afterTransition(const ConcreteState&) const { return true; }
    bool reset() const { return true; }
};

// The run ends after its `max`-th transition.
struct StepBound {
    uint64_t max = 0;
    uint64_t count = 0;

    // Only an infinite delay does not fit: the run cannot go on after it.
    std::pair<double, bool> limitDelay(const ConcreteState&, const std::vector<double>&, double d) const {
        return {d, !(d > std::numeric_limits<double>::max())};
    }
    // -1: no process fires after this delay.
    bool afterDelay(const ConcreteState&, double, int64_t nextProcess) const { return nextProcess != -1; }
    bool afterTransition(const ConcreteState&) { return ++count < max; }
    bool reset() {
        count = 0;
        return max != 0;
    }
};

// No bound: the run ends when its monitor or the simulator ends it.
struct NoBound {
    std::pair<double, bool> limitDelay(const ConcreteState&, const std::vector<double>&, double d) const {
        return {d, true};
    }
    bool afterDelay(const ConcreteState&, double, int64_t) const { return true; }
    bool afterTransition(const ConcreteState&) const { return true; }
    bool reset() const { return true; }
};
