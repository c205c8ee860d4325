#pragma once
// A delay context for the moment a transition fires: a clock the update assigns keeps the assigned value
// while the window is computed, so its rate in the context's own rate vector becomes 0.
#include <vector>

#include "runtime/context.h"

class RateResetContext : public DelayEvalContext {
public:
    RateResetContext(ConcreteState* state, std::vector<double>* rates);

    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;

    std::vector<double>* resetRates;

private:
    void stop(uint32_t i) {
        if (i < resetRates->size()) (*resetRates)[i] = 0.0;
    }
};
