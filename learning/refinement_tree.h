#pragma once
// romsel::RefinementTree: per action, an online regression tree over the point space that estimates the
// value of taking the action at a point.
//
// Rule. Every action has its own binary partition of the points; a leaf keeps a running average of the
// targets that reached it (each new target weighs 1/(min(updates, qlearning_alpha) + 1), so the average
// follows targets that drift as learning goes on) and, per coordinate, a candidate bound with the plain
// statistics of the targets that fell below it and at or above it. The candidate bound is the middle of the
// coordinate's observed range. When the number of targets a candidate has seen reaches a power of two and
// both of its sides hold at least minSideSamples, the coordinate with the largest Welch t between its two
// sides is split when that t exceeds split_upper_t; each new leaf starts from its side's statistics. A
// candidate that has seen recentreSamples targets without a split moves to the middle of the range observed
// by then and starts counting again. A point goes low when its coordinate is below the bound, else high.
// With noisy targets a leaf still splits now and then by chance, so a tree keeps growing slowly with the
// samples (some hundreds of samples per leaf); look-ups stay logarithmic in the leaves.
//
// Options read: qlearning_alpha and split_upper_t; every other field of propts_t is ignored, and so is the
// indifference argument of update. Targets that are not finite are ignored.
//
// print writes one JSON object: a member per action found in the numbering (named by its number) whose
// value is the action's tree, a leaf {"average":a,"count":n,"variance":v} or an inner node
// {"var":coordinate,"bound":b,"low":node,"high":node}; values that are not finite are written as strings.

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "learning/romsel_values.h"

namespace romsel {

class RefinementTree {
public:
    static constexpr uint64_t minSideSamples = 16;
    static constexpr uint64_t recentreSamples = 512;

    // The action's value at the point: average, number of targets behind it, variance. An action without
    // data answers a NaN average and count 0.
    qvar_t lookup(uint64_t action, const double* point, uint64_t dimension) const;
    // The best average at the point over the given actions (all actions when there are none): the least
    // when minimising, else the largest; +infinity or -infinity (the starting value) when none is known.
    double getBestQ(const double* point, uint64_t dimension, bool minimize, const uint64_t* actions,
                    size_t count) const;
    void update(uint64_t action, const double* point, uint64_t dimension, double target, double indifference,
                const propts_t& options);
    void print(std::ostream& out, unsigned indent, const action_numbering_t& numbering) const;

    // Number of leaves over all actions.
    size_t leafCount() const;

private:
    // Plain mean and sum of squared deviations of the values added.
    struct Moments {
        uint64_t count = 0;
        double mean = 0.0;
        double squares = 0.0;
        void add(double value);
        double sampleVariance() const { return count > 1 ? squares / double(count - 1) : 0.0; }
    };
    struct Candidate {
        double lo;
        double hi;
        double bound;
        Moments below;
        Moments above;
    };
    struct Node {
        qvar_t value;
        uint64_t updates = 0;
        uint32_t low = 0; // 0: a leaf (node 0 is a root, never a child)
        uint32_t high = 0;
        uint32_t var = 0;
        double bound = 0.0;
        std::vector<Candidate> candidates; // leaves only
    };

    // Index of the action's root, or -1.
    int64_t findRoot(uint64_t action) const;
    // The node the point reaches from the root: a leaf, or an inner node whose coordinate the point lacks.
    uint32_t descend(uint32_t node, const double* point, uint64_t dimension) const;
    void observe(uint32_t leaf, const double* point, uint64_t dimension, double target,
                 const propts_t& options);
    void split(uint32_t leaf, uint32_t var);
    void printNode(std::ostream& out, uint32_t node) const;

    std::vector<std::pair<uint64_t, uint32_t>> roots; // (action, root node), sorted by action
    std::vector<Node> nodes;

    // Tests lay out trees of shapes that learning would take too long to grow.
    friend struct RefinementTreeBuilder;
};

} // namespace romsel
