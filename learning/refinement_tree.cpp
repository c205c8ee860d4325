/*
 * Keeps one binary tree per action that estimates a value over the point space and grows finer
 * where the targets differ. All trees share one node vector and name children by index; low == 0
 * can mark a leaf because a child is appended after its parent and so never has index 0. An update
 * walks to a leaf, merges the target and gathers evidence for a cut in each dimension, until a
 * strong enough cut turns the leaf into an inner node. Appending may move the vector, so no node
 * reference may be used past it.
 */
#include "learning/refinement_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace romsel {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool isPowerOfTwo(uint64_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

// Welford's method: delta is taken against the old mean and the second factor against the new one.
// Targets 2 and 4 give mean 3 and squares 2 × 1 = 2.
void RefinementTree::Moments::add(double value) {
    ++count;
    const double delta = value - mean;
    mean += delta / double(count);
    squares += delta * (value - mean);
}

int64_t RefinementTree::findRoot(uint64_t action) const {
    auto it =
        std::lower_bound(roots.begin(), roots.end(), action,
                         [](const std::pair<uint64_t, uint32_t>& r, uint64_t a) { return r.first < a; });
    if (it == roots.end() || it->first != action) return -1;
    return it->second;
}

// A coordinate equal to the bound, or NaN, goes high. If dimension does not cover a node's var,
// the walk stops at that inner node, whose own value then serves.
uint32_t RefinementTree::descend(uint32_t node, const double* point, uint64_t dimension) const {
    while (nodes[node].low != 0 && nodes[node].var < dimension)
        node = point[nodes[node].var] < nodes[node].bound ? nodes[node].low : nodes[node].high;
    return node;
}

qvar_t RefinementTree::lookup(uint64_t action, const double* point, uint64_t dimension) const {
    const int64_t root = findRoot(action);
    if (root < 0) return {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    const Node& n = nodes[descend(uint32_t(root), point, dimension)];
    return {n.value.average, double(n.updates), n.value.variance};
}

double RefinementTree::getBestQ(const double* point, uint64_t dimension, bool minimize,
                                const uint64_t* actions, size_t count) const {
    double best = minimize ? infinity : -infinity;
    auto consider = [&](uint32_t root) {
        const double v = nodes[descend(root, point, dimension)].value.average;
        if (!std::isfinite(v)) return;
        if (minimize ? v < best : v > best) best = v;
    };
    if (actions == nullptr || count == 0) {
        for (const auto& r : roots) consider(r.second);
    } else {
        for (size_t i = 0; i < count; ++i) {
            const int64_t root = findRoot(actions[i]);
            if (root >= 0) consider(uint32_t(root));
        }
    }
    return best;
}

void RefinementTree::update(uint64_t action, const double* point, uint64_t dimension, double target,
                            double /*indifference*/, const propts_t& options) {
    if (!std::isfinite(target)) return;
    int64_t root = findRoot(action);
    if (root < 0) {
        root = int64_t(nodes.size());
        nodes.emplace_back();
        auto at =
            std::lower_bound(roots.begin(), roots.end(), action,
                             [](const std::pair<uint64_t, uint32_t>& r, uint64_t a) { return r.first < a; });
        roots.insert(at, {action, uint32_t(root)});
    }
    const uint32_t leaf = descend(uint32_t(root), point, dimension);
    Node& n = nodes[leaf];
    // The count is the number of earlier updates, capped at qlearning_alpha: with a cap of 10, the
    // 4th update merges with 3 and the 50th with 10. updates itself stays uncapped.
    n.value.count = std::min(double(n.updates), double(options.qlearning_alpha));
    n.value += target;
    ++n.updates;
    // Must come last, since a split may move the nodes and leave n dangling.
    if (n.low == 0) observe(leaf, point, dimension, target, options);
}

void RefinementTree::observe(uint32_t leaf, const double* point, uint64_t dimension, double target,
                             const propts_t& options) {
    std::vector<Candidate>& candidates = nodes[leaf].candidates;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    if (candidates.size() < dimension)
        candidates.resize(dimension, Candidate{infinity, -infinity, notANumber, {}, {}});

    double bestT = -1.0;
    uint32_t bestVar = 0;
    for (uint32_t d = 0; d < dimension; ++d) {
        Candidate& c = candidates[d];
        const double x = point[d];
        if (std::isnan(x)) continue;
        // Samples up to the second distinct coordinate only place the bound: 2 and then 6 set it
        // at 4, and neither target is counted on a side.
        if (!std::isnan(c.bound)) (x < c.bound ? c.below : c.above).add(target);
        c.lo = std::min(c.lo, x);
        c.hi = std::max(c.hi, x);
        const uint64_t seen = c.below.count + c.above.count;
        if (std::isnan(c.bound)) {
            if (c.lo < c.hi) c.bound = c.lo + (c.hi - c.lo) / 2;
            continue;
        }
        // Testing only when the total is a power of two limits how often chance differences can
        // pass the threshold.
        if (!isPowerOfTwo(seen) || c.below.count < minSideSamples || c.above.count < minSideSamples) continue;
        // Welch's t statistic: 8 samples a side with sample variance 2 and means 5 and 7 give a
        // spread of about 0.71 and a t of about 2.83. Without spread, differing means count as
        // infinitely clear and equal ones as 0.
        const double spread = std::sqrt(c.below.sampleVariance() / double(c.below.count) +
                                        c.above.sampleVariance() / double(c.above.count));
        const double difference = std::fabs(c.below.mean - c.above.mean);
        const double t = spread > 0 ? difference / spread : (difference > 0 ? infinity : 0.0);
        if (t > bestT) {
            bestT = t;
            bestVar = d;
        }
    }
    // bestT is still -1 when no dimension was tested, so a non-negative threshold then rules out a
    // split. After a split, candidates no longer refers to usable data, hence the return.
    if (bestT > options.split_upper_t) {
        split(leaf, bestVar);
        return;
    }
    // The box may have grown since the bound was set. A bound of 2 from a box of 0 to 4 moves to 5
    // once the box reaches 10, and the sides restart because their targets were sorted by the old
    // bound.
    for (Candidate& c : candidates) {
        if (c.below.count + c.above.count < recentreSamples) continue;
        c.bound = c.lo + (c.hi - c.lo) / 2;
        c.below = Moments();
        c.above = Moments();
    }
}

void RefinementTree::split(uint32_t leaf, uint32_t var) {
    // Moved out first, because child reads the box while it appends to nodes.
    const std::vector<Candidate> box = std::move(nodes[leaf].candidates);
    nodes[leaf].candidates = std::vector<Candidate>();
    const double bound = box[var].bound;
    auto child = [&](const Moments& side, bool low) {
        Node n;
        // Each child starts from the targets its side has gathered, so a lookup right after the
        // split already finds an estimate.
        n.value = {side.mean, double(side.count), side.count > 0 ? side.squares / double(side.count) : 0.0};
        n.updates = side.count;
        n.candidates.reserve(box.size());
        for (size_t d = 0; d < box.size(); ++d) {
            double lo = box[d].lo;
            double hi = box[d].hi;
            // A box from 0 to 8 cut at 4 leaves 0 to 4 and 4 to 8, whose own first bounds are 2
            // and 6. The other dimensions keep their full range.
            if (d == var) (low ? hi : lo) = bound;
            const double middle = lo < hi ? lo + (hi - lo) / 2 : std::numeric_limits<double>::quiet_NaN();
            n.candidates.push_back({lo, hi, middle, {}, {}});
        }
        nodes.push_back(std::move(n));
        return uint32_t(nodes.size() - 1);
    };
    const uint32_t low = child(box[var].below, true);
    const uint32_t high = child(box[var].above, false);
    // Fetched only after both children are appended. The parent keeps its value, which descend can
    // still end on.
    Node& parent = nodes[leaf];
    parent.var = var;
    parent.bound = bound;
    parent.low = low;
    parent.high = high;
}

size_t RefinementTree::leafCount() const {
    return size_t(std::count_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.low == 0; }));
}

void RefinementTree::printNode(std::ostream& out, uint32_t node) const {
    // The inner nodes above the one being written, each with whether its high child has been started. A
    // learned tree can be as deep as the data allow, so the walk keeps them here and not on the call stack.
    std::vector<std::pair<uint32_t, bool>> open;
    for (;;) {
        for (const Node* n = &nodes[node]; n->low != 0; n = &nodes[node]) {
            out << "{\"var\":" << n->var << ",\"bound\":";
            writeJsonNumber(out, n->bound);
            out << ",\"low\":";
            open.emplace_back(node, false);
            node = n->low;
        }
        const Node& leaf = nodes[node];
        out << "{\"average\":";
        writeJsonNumber(out, leaf.value.average);
        out << ",\"count\":" << leaf.updates << ",\"variance\":";
        writeJsonNumber(out, leaf.value.variance);
        out << "}";
        // Closes each inner node whose high child is finished, several at once when the leaf ends
        // nested high branches. The first one with only its low child written goes on with its
        // high child.
        while (!open.empty() && open.back().second) {
            out << "}";
            open.pop_back();
        }
        if (open.empty()) return;
        open.back().second = true;
        out << ",\"high\":";
        node = nodes[open.back().first].high;
    }
}

void RefinementTree::print(std::ostream& out, unsigned indent, const action_numbering_t& numbering) const {
    const std::string tabs(indent, '\t');
    out << tabs << "{";
    bool first = true;
    for (const auto& [action, root] : roots) {
        auto number = numbering.find(action);
        if (number == numbering.end()) continue;
        out << (first ? "" : ",") << "\n" << tabs << "\t\"" << number->second << "\":";
        printNode(out, root);
        first = false;
    }
    out << "\n" << tabs << "}";
}

} // namespace romsel
