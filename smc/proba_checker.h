#pragma once
// The checker of Pr[bound](<> φ) and Pr[bound]([] φ): an estimate of the probability with a Clopper-Pearson
// interval of half-width at most epsilon (or exactly the query's number of runs), or, when the query gives
// a threshold θ, a sequential test between "at least θ + upper-delta" and "at most θ - lower-delta" with
// error probabilities alpha and beta. The predicate a run watches for is φ for <> and the negation of φ for
// [] (compiled so by the model checker); a run succeeds when it reaches the predicate within the bound
// (<>), or does not ([]).
#include <cstdint>
#include <memory>
#include <vector>

#include "smc/statistical_checker.h"

struct TraceSelection;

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

private:
    // The continuous index of the bound clock for a time bound (0 for a step bound); a negative step bound
    // is refused.
    uint32_t boundClockIndex();
    // One run from `start`, recorded into `trace` when there is one; a run that reaches an invalid state
    // hands its trace to the job before the error goes on. False when a stop ended the run midway.
    bool runOnce(ProbabilityRuns& driver, ConcreteState& start, std::unique_ptr<ConcreteTrace>& trace);
    // A run that reached its predicate within the bound: its trace replaces the kept one when the selection
    // keeps the first, or when it ends sooner (on the bound clock for a time bound, in steps otherwise).
    void offerTrace(TraceSelection& selection, std::unique_ptr<ConcreteTrace> trace,
                    uint32_t clockIndex) const;
    // After a run of an estimate: whether the interval is narrow enough. With the query's number of runs
    // (`limit` above 0) nothing is decided before the last of them, and no run follows it.
    bool estimateReady(int32_t limit);
    // The histogram of the values at which the runs reached the predicate, when the job keeps one.
    void writeHistogram(const std::vector<double>& reachValues);
    // The run and success counts and the probability's interval, to the job.
    void recordCounts();
};

StatisticalStage* makeProbaChecker(void*);
