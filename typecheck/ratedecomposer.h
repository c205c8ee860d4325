#ifndef KAVREL_TYPECHECK_RATEDECOMPOSER_H
#define KAVREL_TYPECHECK_RATEDECOMPOSER_H

#include "model/handles.h"

#include <cstdint>

namespace ZOLT {

// Splits a typed location invariant into the invariant proper (clock bounds and clock-rate equations)
// and the rate of the cost variable, and notes what the invariant contains.
class RateDecomposer {
public:
    expression_t costRate = expression_t::createConstant(1);
    expression_t invariant;
    bool hasStrictInvariant = false;
    bool hasClockRates = false;
    uint64_t costRateCount = 0;

    // collectOnly: only note flags and cost rates, append nothing (inside a conjunct kept whole).
    void decompose(const expression_t& expr, bool collectOnly = false);

private:
    void append(const expression_t& conjunct, kind_t kind);
};

} // namespace ZOLT

#endif
