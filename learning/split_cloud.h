#pragma once
// SplitCloud: naive clouds in the leaves of a binary partition of the point space. A point goes low when
// the node's bound is greater than its coordinate `var`, else high; the splitting sample filter grows the
// tree.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "learning/naive_cloud.h"

class SplitCloud : public NaiveCloud {
public:
    SplitCloud() = default;
    SplitCloud(const SplitCloud& other);
    SplitCloud(SplitCloud&&) = default;
    SplitCloud& operator=(const SplitCloud& other);
    SplitCloud& operator=(SplitCloud&&) = default;
    ~SplitCloud() override;

    // The leaf's prediction; (0, 0) with nothing written when the point lacks a coordinate it is routed by.
    std::pair<double, double> predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                      const double* point) override;

    // Makes this node an inner node on (var, bound) with two new leaves that give every action of
    // leafActions the weight count + 1 of its side (counts are indexed like leafActions); the old children,
    // if any, and the node's own weights go. Answers the new (low, high) leaves.
    std::pair<SplitCloud*, SplitCloud*> split(uint64_t var, double bound,
                                              const std::vector<const Edge*>& leafActions,
                                              const std::vector<uint64_t>& lowCounts,
                                              const std::vector<uint64_t>& highCounts);

    // Writes the tree at the indentation (tabs); actions that the numbering lacks are left out.
    void printJson(std::ostream& out, unsigned indent, const ActionNumbering& numbering) const;

    bool isLeaf() const { return low == nullptr; }
    SplitCloud* getLow() const { return low.get(); }
    SplitCloud* getHigh() const { return high.get(); }
    uint64_t getVar() const { return var; }
    double getBound() const { return bound; }

private:
    // This node without its children.
    std::unique_ptr<SplitCloud> copyNode() const;

    std::unique_ptr<SplitCloud> low;
    std::unique_ptr<SplitCloud> high;
    uint64_t var = 0;
    double bound = 0.0;
};
