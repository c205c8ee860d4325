#pragma once
// The checker of E[bound; N](max: e) and E[bound; N](min: e): exactly N runs, each giving the largest (or
// smallest) value e takes during the run; the job gets the values as its samples, their Student-t interval
// as its estimate and their histogram. The verdict is always true: it carries no information.
#include <cstdint>
#include <memory>
#include <vector>

#include "simulate/extremum_observer.h"
#include "smc/statistical_checker.h"

class ProbaEChecker : public StatisticalChecker, public BoundClock {
public:
    bool put(ConcreteState* initial) override;

    bool clockBound = true;
    int32_t bound = 0;
    int32_t runs = 0;
    bool maximise = true;
    // Of the last put, in run order.
    std::vector<double> values;

protected:
    void keep(const char* key, const void* value) override;

private:
    template <class Bound> void runAll(ConcreteState& start, ExtremumObserver<Bound>& observer, uint32_t clock);

    ExpressionPtr expression;
};

StatisticalStage* makeProbaEChecker(void*);
