/*
 * Counts how often each action occurs in the filter's samples and offers the counts as candidate
 * weights. Each training fades the old counts before adding the new ones, so recent samples weigh
 * more. Training and prediction find an action by binary search in one sorted vector, which
 * printing walks in order.
 */
#include "learning/naive_cloud.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <string>

NaiveCloud::~NaiveCloud() = default;

namespace {

// Gives the place where the action is or would be inserted, so callers must compare the entry
// before they use it.
std::vector<NaiveCloud::Weight>::iterator findWeight(std::vector<NaiveCloud::Weight>& weights,
                                                     const Edge* action) {
    return std::lower_bound(
        weights.begin(), weights.end(), action,
        [](const NaiveCloud::Weight& w, const Edge* a) { return ActionOrder()(w.first, a); });
}

} // namespace

void NaiveCloud::train(const FilterBase& filter) {
    // A weight of 5 with two new samples becomes 2.5 + 2 = 4.5; an action that is no longer
    // sampled sinks to 1 and stays listed.
    for (Weight& w : weights) w.second = std::max(1.0, w.second * 0.5);
    for (const FilterSample& sample : filter.samples()) {
        auto it = findWeight(weights, sample.action);
        if (it != weights.end() && it->first == sample.action)
            it->second += 1.0;
        else
            weights.insert(it, {sample.action, 1.0});
    }
}

std::pair<double, double> NaiveCloud::predict(std::vector<ActionCandidate>& candidates, uint64_t,
                                              const double*) {
    std::pair<double, double> range{std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    for (ActionCandidate& c : candidates) {
        auto it = findWeight(weights, c.edge);
        // An unknown action keeps the value it came with and does not widen the range.
        if (it == weights.end() || it->first != c.edge) continue;
        c.value = std::max(1.0, it->second);
        range.first = std::min(range.first, c.value);
        range.second = std::max(range.second, c.value);
    }
    return range;
}

void NaiveCloud::printWeights(std::ostream& out, unsigned indent, const ActionNumbering& numbering) const {
    const std::string tabs(indent, '\t');
    out << tabs << "{";
    bool first = true;
    for (const Weight& w : weights) {
        auto number = numbering.find(w.first);
        if (number == numbering.end()) continue;
        out << (first ? "" : ",") << "\n" << tabs << "\t\"" << number->second << "\":" << w.second;
        first = false;
    }
    out << "\n" << tabs << "}";
}
