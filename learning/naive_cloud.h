#pragma once
// NaiveCloud: the learner of one discrete situation that keeps a decaying count per action of how often
// the kept samples took it, whatever the point.

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "learning/action_candidate.h"
#include "learning/filter_base.h"

class NaiveCloud {
public:
    using Weight = std::pair<const Edge*, double>;

    NaiveCloud() = default;
    NaiveCloud(const NaiveCloud&) = default;
    NaiveCloud(NaiveCloud&&) = default;
    NaiveCloud& operator=(const NaiveCloud&) = default;
    NaiveCloud& operator=(NaiveCloud&&) = default;
    virtual ~NaiveCloud();

    // Halves every weight (never below 1), then counts the filter's samples per action.
    virtual void train(const FilterBase& filter);
    // Writes max(1, weight) into the candidates of known actions; the least and largest value written,
    // (+infinity, -infinity) when none was.
    virtual std::pair<double, double> predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                              const double* point);

    const std::vector<Weight>& getWeights() const { return weights; }
    // Writes the weights as one JSON object at the indentation (tabs), each named by its action's number;
    // actions that the numbering lacks are left out.
    void printWeights(std::ostream& out, unsigned indent, const ActionNumbering& numbering) const;

protected:
    std::vector<Weight> weights; // sorted by ActionOrder, no duplicates, every weight at least 1
};
