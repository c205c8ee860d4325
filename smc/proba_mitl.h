#pragma once
// The checker of the probability that a run satisfies an MITL formula: runs until the Clopper-Pearson
// interval of the estimate is at most epsilon from its estimate on either side, each run monitored until
// the formula is decided. The job gets the counts, the interval and a histogram of the satisfying runs'
// durations; the verdict is always true.
#include <cstdint>

#include "runtime/mitl.h"
#include "smc/statistical_checker.h"

class ProbaMitl : public StatisticalChecker {
public:
    // Unlike the other checkers, keeps the System's coverage counters.
    void init() override;
    bool put(ConcreteState* initial) override;
    // 3: the planned runs minus the runs done; 0 for any other id.
    int32_t statistic(int32_t id) const;

    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t plannedRuns = 0;

protected:
    void keep(const char* key, const void* value) override;

private:
    MitlPtr formula;
};

StatisticalStage* makeProbaMitl(void*);
