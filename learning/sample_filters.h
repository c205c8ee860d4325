#pragma once
// Sample filters: HeapFilter keeps the best samples by score, SweepFilter the samples on or near the
// frontier of the points ranked by score, and SplitFilter<F> a tree of filters of kind F shaped like the
// situation's SplitCloud, which it grows by splitting leaves.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "learning/filter_base.h"
#include "learning/split_cloud.h"

class HeapFilter : public FilterBase {
public:
    // Keeps at most `capacity` samples, best first; a sample worse than the worst kept one is dropped when
    // the filter is full. Capacity 0 keeps nothing.
    void add(const StateKey& point, const Edge* action, double score, uint64_t capacity,
             bool minimize) override;
    // Cuts the list to half the number of samples offered so far.
    void prune(uint64_t capacity, bool minimize) override;
    const std::vector<FilterSample>& samples() const override { return kept; }

    uint64_t getOffered() const { return offered; }

protected:
    void clearSamples() {
        kept = std::vector<FilterSample>();
        offered = 0;
    }

private:
    std::vector<FilterSample> kept; // best first
    uint64_t offered = 0;
};

class SweepFilter : public FilterBase {
public:
    // Appends; capacity and minimize are not used.
    void add(const StateKey& point, const Edge* action, double score, uint64_t capacity,
             bool minimize) override;
    // Rewrites every score relative to the best score of the frontier samples that dominate it (frontier
    // samples get 0), then keeps the best `capacity` samples.
    void prune(uint64_t capacity, bool minimize) override;
    const std::vector<FilterSample>& samples() const override { return kept; }

protected:
    void clearSamples() { kept = std::vector<FilterSample>(); }

private:
    std::vector<FilterSample> kept; // arrival order until the next prune
};

template <class F> class SplitFilter : public F {
public:
    // A leaf filter and the leaves of the situation's tree that may be split, with their disagreement.
    using Survey = std::vector<std::pair<uint64_t, SplitFilter*>>;

    // Samples enter through addRouted only.
    void add(const StateKey&, const Edge*, double, uint64_t, bool) override {}
    // F's prune on every leaf, low subtree before high.
    void prune(uint64_t capacity, bool minimize) override;
    // Routes the sample down the cloud tree, attaching cloud nodes on the way, and adds it at the leaf.
    virtual void addRouted(SplitCloud* tree, const StateKey& point, const Edge* action, double score,
                           uint64_t capacity, bool minimize);

    // Attaches cloud nodes and appends (disagreement count, leaf) for every leaf that may be split; a leaf
    // whose samples do not vary trains its cloud node instead.
    void surveyLeaves(Survey& list, SplitCloud* cloudNode);
    // Prunes the leaf and splits its cloud node on the coordinate that best separates the actions; true
    // when it split. Otherwise the cloud node trains from the filter.
    bool trySplit(uint64_t capacity, bool minimize);

    bool isLeaf() const { return low == nullptr; }
    SplitFilter* getLow() const { return low.get(); }
    SplitFilter* getHigh() const { return high.get(); }
    SplitCloud* getNode() const { return node; }
    void setNode(SplitCloud* cloudNode) { node = cloudNode; }

private:
    void trainNode();

    std::unique_ptr<SplitFilter> low;
    std::unique_ptr<SplitFilter> high;
    SplitCloud* node = nullptr; // not owned
};

extern template class SplitFilter<HeapFilter>;
extern template class SplitFilter<SweepFilter>;
