#include "simulate/rate_reset_context.h"

#include <algorithm>

RateResetContext::RateResetContext(ConcreteState* state, std::vector<double>* rates)
    : DelayEvalContext(state, rates), resetRates(rates) {}

void RateResetContext::setClock(ClockIndex i, int32_t value) {
    DelayEvalContext::setClock(i, value);
    stop(i);
}

void RateResetContext::copyClock(ClockIndex i, ClockIndex j) {
    DelayEvalContext::copyClock(i, j);
    // The copy fires after the same delay as its source moves by: it takes the source's value then.
    if (i < resetRates->size()) (*resetRates)[i] = j < resetRates->size() ? (*resetRates)[j] : 1.0;
    // A copy of a clock that this update computed moves as that clock does, whose rate is measured later.
    if (std::find(computed.begin(), computed.end(), static_cast<uint32_t>(j)) != computed.end())
        computed.push_back(static_cast<uint32_t>(i));
}

void RateResetContext::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) {
    DelayEvalContext::setClockDouble(i, value, position);
    stop(i);
    computed.push_back(static_cast<uint32_t>(i));
}
