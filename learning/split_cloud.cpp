#include "learning/split_cloud.h"

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The splitting filter grows the tree as deep as the data ask, so copying and freeing it walk the levels
// with a list of their own instead of one call per level.
SplitCloud::SplitCloud(const SplitCloud& other) : NaiveCloud(other), var(other.var), bound(other.bound) {
    // Copies whose children are still to be made, each with the node it copies.
    std::vector<std::pair<SplitCloud*, const SplitCloud*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [copy, original] = pending.back();
        pending.pop_back();
        if (original->isLeaf()) continue;
        copy->low = original->low->copyNode();
        copy->high = original->high->copyNode();
        pending.emplace_back(copy->low.get(), original->low.get());
        pending.emplace_back(copy->high.get(), original->high.get());
    }
}

SplitCloud& SplitCloud::operator=(const SplitCloud& other) {
    if (this != &other) {
        SplitCloud copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SplitCloud::~SplitCloud() {
    // A node with a low child is rotated below that child until the top node has none; the top node then
    // goes with its high subtree detached, so that every node is freed childless and nothing is allocated.
    for (std::unique_ptr<SplitCloud>* root : {&low, &high}) {
        std::unique_ptr<SplitCloud> node = std::move(*root);
        while (node) {
            if (node->low) {
                std::unique_ptr<SplitCloud> top = std::move(node->low);
                node->low = std::move(top->high);
                top->high = std::move(node);
                node = std::move(top);
            } else {
                node = std::move(node->high);
            }
        }
    }
}

std::unique_ptr<SplitCloud> SplitCloud::copyNode() const {
    auto node = std::make_unique<SplitCloud>();
    static_cast<NaiveCloud&>(*node) = *this;
    node->var = var;
    node->bound = bound;
    return node;
}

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
