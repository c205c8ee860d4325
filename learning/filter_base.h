#pragma once
// The interface of sample filters: for one discrete situation, a bounded selection of the samples that good
// runs produced, from which that situation's cloud trains. The filters themselves are in sample_filters.h.

#include <cstdint>
#include <vector>

#include "learning/state_key.h"

class Edge;

// One kept sample: the point at which the action was taken, the action (none: WAIT) and its score; smaller
// scores are better when minimising, larger ones otherwise.
struct FilterSample {
    StateKey point;
    const Edge* action = nullptr;
    double score = 0.0;
};

class FilterBase {
public:
    virtual ~FilterBase();
    virtual void prune(uint64_t capacity, bool minimize) = 0;
    virtual void add(const StateKey& point, const Edge* action, double score, uint64_t capacity,
                     bool minimize) = 0;
    virtual const std::vector<FilterSample>& samples() const = 0;
};
