#pragma once
// The checker of Pr[bound](<> φ) and Pr[bound]([] φ): an estimate of the probability with a Clopper-Pearson
// interval of half-width at most epsilon (or exactly the query's number of runs), or, when the query gives
// a threshold θ, a sequential test between "at least θ + upper-delta" and "at most θ - lower-delta" with
// error probabilities alpha and beta. The predicate a run watches for is φ for <> and the negation of φ for
// [] (compiled so by the model checker); a run succeeds when it reaches the predicate within the bound
// (<>), or does not ([]).
#include <cstdint>
#include <memory>

#include "smc/statistical_checker.h"

class ProbaChecker : public StatisticalChecker, public BoundClock {
public:
    // The whole query from `initial` (which stays the caller's); the verdict also goes to the next stage.
    bool put(ConcreteState* initial) override;
    // 3: the planned runs minus the runs done; 0 for any other id.
    int32_t statistic(int32_t id) const;

    bool box = false;       // a [] query
    bool estimation = true; // no threshold, or one of 0 or less
    double theta = 0.5;
    uint64_t plannedRuns = 0;
    uint64_t runs = 0;
    uint64_t successes = 0;
    bool clockBound = true;
    int32_t bound = 0;

protected:
    void keep(const char* key, const void* value) override;
    // The runs of this put, over the generator and under the bound the put resolved.
    virtual std::unique_ptr<ProbabilityRuns> makeRuns(uint32_t clockIndex);

    ExpressionPtr predicate;
};

StatisticalStage* makeProbaChecker(void*);
