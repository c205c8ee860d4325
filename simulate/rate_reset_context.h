#pragma once
// A delay context for the moment a transition fires, whose values move with the delay before the firing: a
// clock the update sets keeps the assigned value whatever that delay, so its rate in the context's own rate
// vector becomes 0; a clock copied from another takes the other's value after the delay, so its rate. A
// clock assigned a value computed from clocks (x = z + 1) moves with them; the context notes it, and its
// owner measures that rate (TraceGenerator::invariantsAfter).
#include <cstdint>
#include <vector>

#include "runtime/context.h"

class RateResetContext : public DelayEvalContext {
public:
    RateResetContext(ConcreteState* state, std::vector<double>* rates);

    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;

    std::vector<double>* resetRates;
    // The clocks assigned a computed value, or a copy of one, in the order of their assignments.
    std::vector<uint32_t> computed;

private:
    void stop(uint32_t i) {
        if (i < resetRates->size()) (*resetRates)[i] = 0.0;
    }
};
