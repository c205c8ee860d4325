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

// Whether a run's bounding clock at `end` is past its time bound, after `delays` delays of the run. The clock
// is a sum of the run's rounded delays, and a delay to an instant the model fixes (an invariant's end) is a
// pending delay that every delay before it was subtracted from: each of those additions and subtractions
// rounds by at most half a unit in the last place of the bound (both stay below it on the way there), so an
// end within that drift past the bound is the bound itself, where what is due there happens as at any other
// instant of the run. No fixed allowance holds for every run: a process stepping every 0.001 beside one due
// at 3 leaves the instant that one is due some 500 units past the bound after 3000 steps.
inline bool pastTimeBound(double end, double bound, uint64_t delays = 0) {
    if (!(end > bound)) return false;
    const double unit = std::nextafter(std::fabs(bound), INFINITY) - std::fabs(bound);
    return end - bound > (delaysOfDrift + static_cast<double>(delays)) * unit;
}

// The run ends when the clock at continuous index `clockIndex` reaches `bound`.
struct ClockBound {
    uint32_t clockIndex = 1;
    int32_t bound = 0;
    uint64_t delays = 0; // taken in the run so far: the drift its clocks may carry

    // A delay that would carry the clock past the bound ends on it instead (at least 2e-6 away from the
    // clock's value, so that a run always moves on) and does not fit. The clock moves at its rate (a named
    // clock may run at 2); one that stands still or runs back would never end the run, which ends then as
    // the time passes the bound.
    std::pair<double, bool> limitDelay(const ConcreteState& state, const std::vector<double>& rates,
                                       double d) const {
        const double v = state.getValuesConst()[clockIndex];
        const double b = bound;
        const double given = clockIndex < rates.size() ? rates[clockIndex] : 1.0;
        const double r = given > 0 ? given : 1.0;
        if (!pastTimeBound(std::fma(d, r, v), b, delays)) return {d, true};
        return {std::min(std::max((b - v) / r, 2e-6), d), false};
    }
    bool afterDelay(const ConcreteState&, double delay, int64_t) {
        if (delay != 0) ++delays;
        return true;
    }
    bool afterTransition(const ConcreteState&) const { return true; }
    bool reset() {
        delays = 0;
        return true;
    }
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
