#pragma once
// The checker of A[] and E<> queries under randomized exploration: random runs of the search, with depth
// bounds growing from 16 to the option's maximum, until one reaches the query's state formula, the time
// given runs out, or it is stopped. The verdict says whether a run found it; a found run can go to the job
// as its concrete trace.
#include <cstdint>
#include <memory>

#include "check/statistical_hooks.h"
#include "smc/random_run_search.h"
#include "smc/statistical_checker.h"

class RandSimulator : public StatisticalChecker {
public:
    bool put(ConcreteState* initial) override;
    int32_t statistic(int32_t) const { return 0; }

    // Of the last put: the runs made and the depth bound of the last of them.
    uint64_t runs = 0;
    uint32_t depthBound = 0;
    std::unique_ptr<RandomRunSearch> search;

protected:
    void keep(const char* key, const void* value) override;

private:
    ExpressionPtr formula;
    uint8_t optimality = 0;
    const RandomizedOptions* randomized = nullptr; // the model checker's, not owned
};

StatisticalStage* makeRandSimulator(void*);

// The depth bound of the runs after `runs` runs (the first run is run 1): 16, or 1 below a maximum of 16,
// doubled after every 11 runs while it grows, up to the maximum.
uint32_t nextDepthBound(uint32_t bound, uint32_t maximum, uint64_t runs, bool grows);
