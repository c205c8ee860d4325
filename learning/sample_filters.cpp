/*
 * Keeps scored samples and uses them to grow and train a tree of clouds. Samples reach a
 * SplitFilter through addRouted, which walks the filter tree and the cloud tree in step and notes
 * the cloud node in the filters it passes; surveyLeaves and trySplit train or split through those
 * nodes. The base filter F decides by score which samples survive, with NaN ranked worst. A split
 * empties the leaf's filter, so its two children start collecting afresh.
 */
#include "learning/sample_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

FilterBase::~FilterBase() = default;

namespace {

// Orders doubles with NaN after every number, so that a NaN score or coordinate is a strict weak order.
bool lessNaNLast(double a, double b) {
    return a < b || (std::isnan(b) && !std::isnan(a));
}
// Not the same as lessNaNLast with its arguments swapped, which would put NaN first.
bool greaterNaNLast(double a, double b) {
    return a > b || (std::isnan(b) && !std::isnan(a));
}
// Strictly better score; NaN is worse than every number.
bool better(double a, double b, bool minimize) {
    return minimize ? lessNaNLast(a, b) : greaterNaNLast(a, b);
}

} // namespace

// HeapFilter

void HeapFilter::add(const StateKey& point, const Edge* action, double score, uint64_t capacity,
                     bool minimize) {
    // Counts dropped samples too, since prune sizes the list by what was offered.
    ++offered;
    if (capacity == 0) return;
    if (kept.size() >= capacity) {
        // Only a strictly better last sample keeps the new one out; on a tie the new one replaces
        // it.
        if (better(kept.back().score, score, minimize)) return;
        kept.pop_back();
    }
    // partition_point relies on the best-first order, so `minimize` must stay the same between
    // calls. A new sample goes before older ones of equal score.
    auto at = std::partition_point(kept.begin(), kept.end(),
                                   [&](const FilterSample& s) { return better(s.score, score, minimize); });
    kept.insert(at, FilterSample{point, action, score});
}

void HeapFilter::prune(uint64_t, bool) {
    // Integer division: 5 offered leave at most 2, and a single one leaves none. The count is not
    // reset, so pruning again without new samples changes nothing.
    if (kept.size() > offered / 2) kept.resize(offered / 2);
}

// SweepFilter

void SweepFilter::add(const StateKey& point, const Edge* action, double score, uint64_t, bool) {
    kept.push_back(FilterSample{point, action, score});
}

void SweepFilter::prune(uint64_t capacity, bool minimize) {
    // Among points of one size, a point that is no greater in any coordinate sorts first, so the
    // single pass below meets dominating samples before those they dominate. For equal points the
    // better score comes first.
    std::stable_sort(kept.begin(), kept.end(), [minimize](const FilterSample& a, const FilterSample& b) {
        if (a.point.size != b.point.size) return a.point.size > b.point.size;
        for (uint64_t j = 0; j < a.point.size; ++j) {
            const double x = a.point.data()[j];
            const double y = b.point.data()[j];
            if (lessNaNLast(x, y)) return true;
            if (lessNaNLast(y, x)) return false;
        }
        return better(a.score, b.score, minimize);
    });
    // Only the coordinates both points have are compared. A NaN among them fails `<=`, so it rules
    // out domination either way.
    auto dominates = [](const FilterSample& f, const FilterSample& s) {
        const uint64_t length = std::min(f.point.size, s.point.size);
        for (uint64_t j = 0; j < length; ++j)
            if (!(f.point.data()[j] <= s.point.data()[j])) return false;
        return true;
    };
    std::vector<size_t> frontier;
    for (size_t i = 0; i < kept.size(); ++i) {
        FilterSample& s = kept[i];
        bool dominated = false;
        // Starting from the sample's own score keeps the result at 0 or worse. When minimising, a
        // score of 9 dominated by frontier scores 5 and 7 becomes 9 - 5 = 4, and a score of 3
        // becomes 0.
        double best = s.score;
        for (size_t f : frontier) {
            if (!dominates(kept[f], s)) continue;
            dominated = true;
            if (better(kept[f].score, best, minimize)) best = kept[f].score;
        }
        if (dominated)
            s.score -= best;
        else
            frontier.push_back(i);
    }
    // Done after the pass, which still needs the frontier's original scores.
    for (size_t f : frontier) kept[f].score = 0.0;
    std::stable_sort(kept.begin(), kept.end(), [minimize](const FilterSample& a, const FilterSample& b) {
        return better(a.score, b.score, minimize);
    });
    if (kept.size() > capacity) kept.resize(capacity);
}

// SplitFilter

template <class F> void SplitFilter<F>::trainNode() {
    if (node != nullptr) node->NaiveCloud::train(*this);
}

template <class F> void SplitFilter<F>::prune(uint64_t capacity, bool minimize) {
    if (isLeaf()) {
        F::prune(capacity, minimize);
        return;
    }
    low->prune(capacity, minimize);
    high->prune(capacity, minimize);
}

template <class F>
void SplitFilter<F>::addRouted(SplitCloud* tree, const StateKey& point, const Edge* action, double score,
                               uint64_t capacity, bool minimize) {
    SplitFilter* filter = this;
    SplitCloud* cloud = tree;
    while (!filter->isLeaf()) {
        if (cloud == nullptr || cloud->isLeaf()) {
            // The cloud lost the splits this subtree stands for (the strategy was replaced): start over here.
            filter->low.reset();
            filter->high.reset();
            break;
        }
        filter->node = cloud;
        // A point without the split coordinate has no place in the tree.
        if (cloud->getVar() >= point.size) return;
        // A coordinate equal to the bound goes high, as in SimpleTree::leafFor.
        const bool goLow = cloud->getBound() > point.data()[cloud->getVar()];
        filter = goLow ? filter->low.get() : filter->high.get();
        cloud = goLow ? cloud->getLow() : cloud->getHigh();
    }
    filter->node = cloud;
    // Named through F because add is overridden in SplitFilter to do nothing.
    filter->F::add(point, action, score, capacity, minimize);
}

template <class F> void SplitFilter<F>::surveyLeaves(Survey& list, SplitCloud* cloudNode) {
    if (cloudNode == nullptr) return;
    node = cloudNode;
    if (!isLeaf()) {
        low->surveyLeaves(list, cloudNode->getLow());
        high->surveyLeaves(list, cloudNode->getHigh());
        return;
    }
    // Stays null when the cloud has no weights; samples that carry an action then count as
    // disagreements.
    const Edge* leading = nullptr;
    double heaviest = -std::numeric_limits<double>::infinity();
    for (const NaiveCloud::Weight& w : cloudNode->getWeights())
        if (w.second > heaviest) {
            heaviest = w.second;
            leading = w.first;
        }
    uint64_t disagreements = 0;
    const std::vector<FilterSample>& kept = F::samples();
    if (!kept.empty()) {
        double least = std::numeric_limits<double>::max();
        double largest = std::numeric_limits<double>::lowest();
        for (const FilterSample& s : kept)
            for (uint64_t j = 0; j < s.point.size; ++j) {
                least = std::min(least, s.point.data()[j]);
                largest = std::max(largest, s.point.data()[j]);
            }
        for (const FilterSample& s : kept)
            if (s.action != leading) ++disagreements;
        if (least == largest) {
            trainNode();
            return;
        }
    }
    // The list holds bare pointers, so it is good only while these leaves exist; addRouted can
    // destroy them.
    list.emplace_back(disagreements, this);
}

template <class F> bool SplitFilter<F>::trySplit(uint64_t capacity, bool minimize) {
    if (!isLeaf()) {
        trainNode();
        return false;
    }
    F::prune(capacity, minimize);
    const std::vector<FilterSample>& kept = F::samples();
    // With HeapFilter as F, more than 20 samples after the prune means that at least 42 were
    // offered.
    if (kept.size() <= 20 || node == nullptr) {
        trainNode();
        return false;
    }
    const uint64_t n = kept.front().point.size;
    std::vector<double> least(n, std::numeric_limits<double>::max());
    std::vector<double> largest(n, std::numeric_limits<double>::lowest());
    for (const FilterSample& s : kept)
        for (uint64_t j = 0; j < n && j < s.point.size; ++j) {
            least[j] = std::min(least[j], s.point.data()[j]);
            largest[j] = std::max(largest[j], s.point.data()[j]);
        }
    std::vector<double> bounds(n);
    for (uint64_t j = 0; j < n; ++j) bounds[j] = least[j] + (largest[j] - least[j]) * 0.5;

    std::vector<const Edge*> leafActions;
    std::vector<size_t> actionOf(kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        auto it = std::find(leafActions.begin(), leafActions.end(), kept[i].action);
        // For a new action `it` is the end, so this is already the index that the push_back below
        // gives it. That push may invalidate `it`, so the index is taken first.
        actionOf[i] = size_t(it - leafActions.begin());
        if (it == leafActions.end()) leafActions.push_back(kept[i].action);
    }
    const size_t actions = leafActions.size();
    std::vector<std::vector<uint64_t>> above(n, std::vector<uint64_t>(actions, 0));
    std::vector<std::vector<uint64_t>> below(n, std::vector<uint64_t>(actions, 0));
    for (size_t i = 0; i < kept.size(); ++i)
        for (uint64_t j = 0; j < n; ++j) {
            const bool isAbove = j < kept[i].point.size && kept[i].point.data()[j] > bounds[j];
            ++(isAbove ? above : below)[j][actionOf[i]];
        }

    double best = 0.0;
    int64_t chosen = -1;
    uint64_t ties = 0;
    for (uint64_t j = 0; j < n; ++j) {
        // The negated test also skips a NaN range.
        if (!(largest[j] - least[j] >= 0.5)) continue;
        double score = 0.0;
        // Actions that fall mostly on one side score high: one with 8 above and 2 below and
        // another with 1 above and 9 below give 36 + 64 = 100, while evenly spread actions give 0.
        for (size_t a = 0; a < actions; ++a) {
            const double d = double(above[j][a]) - double(below[j][a]);
            score += d * d;
        }
        if (score > best) {
            best = score;
            chosen = int64_t(j);
            ties = 1;
        } else if (score == best) {
            // The k-th tied coordinate replaces the choice with chance 1/k, so tied coordinates
            // are about equally likely. A first score of 0 ties with the starting best and is
            // taken, so `chosen` stays negative only when no coordinate spans 0.5.
            ++ties;
            if (uint64_t(std::rand()) % ties == 0) chosen = int64_t(j);
        }
    }
    if (chosen < 0) {
        trainNode();
        return false;
    }
    const auto [lowNode, highNode] = node->split(uint64_t(chosen), bounds[size_t(chosen)], leafActions,
                                                 below[size_t(chosen)], above[size_t(chosen)]);
    low = std::make_unique<SplitFilter>();
    high = std::make_unique<SplitFilter>();
    // `kept` refers to this storage, so nothing after this may read it.
    F::clearSamples();
    low->node = lowNode;
    high->node = highNode;
    return true;
}

template class SplitFilter<HeapFilter>;
template class SplitFilter<SweepFilter>;
