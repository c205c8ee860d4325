#pragma once
// The checker of simulate[bound; N]{e1, ...} queries: N runs, each sampled by a trajectory monitor into
// the data sets of the job's simulation record. A filtered query (with an accepting predicate and a limit
// of accepting runs) keeps only the runs that reach the predicate within the bound, stops early at the
// limit and reports the fraction of accepting runs as a probability interval.
#include <cstdint>
#include <memory>

#include "smc/statistical_checker.h"
#include "smc/trajectory_monitor.h"

class ProbaSimulator : public StatisticalChecker, public BoundClock {
public:
    bool put(ConcreteState* initial) override;
    // 3: the runs still to do; 0 for any other id.
    int32_t statistic(int32_t id) const;

    bool clockBounded = true;
    int32_t boundValue = 0;

protected:
    void keep(const char* key, const void* value) override;

private:
    template <class Bound> bool runAll(ConcreteState& start, TrajectoryMonitor<Bound>& monitor);

    bool hasPredicate = false;
    ExpressionPtr predicate;
};

StatisticalStage* makeProbaSimulator(void*);
