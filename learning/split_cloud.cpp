#include "learning/split_cloud.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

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
    // The inner nodes above the one being written, each with its indentation and whether its high child has
    // been started. The splitting filter grows the tree as deep as the data ask, so the walk keeps them here
    // and not on the call stack.
    struct Open {
        const SplitCloud* node;
        unsigned indent;
        bool high;
    };
    std::vector<Open> open;
    const SplitCloud* node = this;
    for (;;) {
        for (; !node->isLeaf(); node = node->low.get()) {
            const std::string tabs(indent, '\t');
            out << tabs << "{\"var\":" << node->var << ",\"bound\":" << node->bound << ",\n";
            out << tabs << "\t\"low\":\n";
            open.push_back({node, indent, false});
            indent += 2;
        }
        node->printWeights(out, indent, numbering);
        while (!open.empty() && open.back().high) {
            out << "\n" << std::string(open.back().indent, '\t') << "}";
            open.pop_back();
        }
        if (open.empty()) return;
        Open& parent = open.back();
        parent.high = true;
        out << "\n" << std::string(parent.indent, '\t') << "\t,\"high\":\n";
        node = parent.node->high.get();
        indent = parent.indent + 2;
    }
}
