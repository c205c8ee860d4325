#include "learning/split_cloud.h"

#include <algorithm>
#include <ostream>
#include <string>

SplitCloud::SplitCloud(const SplitCloud& other)
    : NaiveCloud(other), low(other.low ? std::make_unique<SplitCloud>(*other.low) : nullptr),
      high(other.high ? std::make_unique<SplitCloud>(*other.high) : nullptr), var(other.var),
      bound(other.bound) {}

SplitCloud& SplitCloud::operator=(const SplitCloud& other) {
    if (this != &other) {
        SplitCloud copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SplitCloud::~SplitCloud() = default;

std::pair<double, double> SplitCloud::predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                              const double* point) {
    SplitCloud* node = this;
    while (!node->isLeaf()) {
        if (node->var >= length) return {0.0, 0.0};
        node = node->bound > point[node->var] ? node->low.get() : node->high.get();
    }
    return node->NaiveCloud::predict(candidates, length, point);
}

std::pair<SplitCloud*, SplitCloud*> SplitCloud::split(uint64_t splitVar, double splitBound,
                                                      const std::vector<const Edge*>& leafActions,
                                                      const std::vector<uint64_t>& lowCounts,
                                                      const std::vector<uint64_t>& highCounts) {
    var = splitVar;
    bound = splitBound;
    std::vector<size_t> order(leafActions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return ActionOrder()(leafActions[a], leafActions[b]); });
    auto leaf = [&](const std::vector<uint64_t>& counts) {
        auto node = std::make_unique<SplitCloud>();
        node->weights.reserve(order.size());
        for (size_t i : order) node->weights.emplace_back(leafActions[i], double(counts[i]) + 1.0);
        return node;
    };
    low = leaf(lowCounts);
    high = leaf(highCounts);
    weights = std::vector<Weight>();
    return {low.get(), high.get()};
}

void SplitCloud::printJson(std::ostream& out, unsigned indent, const ActionNumbering& numbering) const {
    if (isLeaf()) {
        printWeights(out, indent, numbering);
        return;
    }
    const std::string tabs(indent, '\t');
    out << tabs << "{\"var\":" << var << ",\"bound\":" << bound << ",\n";
    out << tabs << "\t\"low\":\n";
    low->printJson(out, indent + 2, numbering);
    out << "\n" << tabs << "\t,\"high\":\n";
    high->printJson(out, indent + 2, numbering);
    out << "\n" << tabs << "}";
}
