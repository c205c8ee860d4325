#pragma once
// romsel::SimpleMLearning and romsel::MLearning: model learning. Each learner belongs to one discrete
// situation (a position in the strategy's learner list) and learns, per action, a model of what the action
// does there: the mean immediate reward and how often each next situation followed.
//
// Rule. A sample (action a, reward r, next position k') adds r to a's reward mean and one visit to its
// successor k'. The successor's value is refreshed to the best value known at k' over the next actions
// (position 0, the end of a run, is worth 0; a value that is not finite leaves the successor's previous
// value). The expected return of a is then r̄ + discount × the visit-weighted mean of the successor values
// known so far (0 when none is known). SimpleMLearning keeps that return per action, with the variance of
// the single-sample returns r + discount × value(k'). MLearning, for situations with point features, fits
// the return over the points with a RefinementTree: each sample updates the tree at its point with target
// r + discount × the visit-weighted mean of the known successor values, where the successor just reached
// counts with its value at the next point.
//
// Options read: discount, and (MLearning, through its tree) qlearning_alpha and split_upper_t; the other
// fields of propts_t and the indifference argument are ignored. Samples whose reward is not finite are
// ignored.
//
// print writes one JSON object with a member per action found in the numbering: SimpleMLearning
// {"return":q,"count":visits,"variance":v,"reward":r̄,"successors":{"k'":visits,...}} and MLearning its
// tree as RefinementTree::print writes it.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "learning/refinement_tree.h"
#include "learning/romsel_values.h"

namespace romsel {

// The per-action model that both learners keep.
class TransitionModel {
public:
    struct Successor {
        uint64_t position;
        uint64_t visits;
        double value; // NaN until a finite value was seen
    };
    struct Action {
        uint64_t action;
        uint64_t visits = 0;
        double rewardMean = 0.0;
        std::vector<Successor> successors; // sorted by position
    };

    // Records the sample; answers the action's model afterwards.
    const Action& record(uint64_t action, double reward, uint64_t nextPosition, double nextValue);
    // The visit-weighted mean of the known successor values, 0 when none is known.
    static double successorMean(const Action& model);
    const Action* find(uint64_t action) const;
    const std::vector<Action>& actions() const { return models; }

private:
    std::vector<Action> models; // sorted by action
};

class SimpleMLearning {
public:
    qvar_t lookup(uint64_t action, const double* point, uint64_t dimension) const;
    void addSample(uint64_t dimension, const double* point, const double* nextPoint,
                   const uint64_t* nextActions, size_t nextCount, uint64_t action, uint64_t nextPosition,
                   double reward, const std::vector<SimpleMLearning>& learners, bool minimize,
                   double indifference, const propts_t& options);
    void print(std::ostream& out, unsigned indent, const action_numbering_t& numbering,
               const std::vector<SimpleMLearning>& learners) const;

    // The best return over the given actions (all when there are none), ±infinity when none is known.
    double bestValue(const uint64_t* actions, size_t count, bool minimize) const;

private:
    struct Return {
        uint64_t action;
        uint64_t visits = 0;
        double value = 0.0;
        double mean = 0.0; // of the single-sample returns
        double squares = 0.0;
    };
    const Return* find(uint64_t action) const;

    TransitionModel model;
    std::vector<Return> returns; // sorted by action
};

class MLearning {
public:
    qvar_t lookup(uint64_t action, const double* point, uint64_t dimension) const;
    void addSample(uint64_t dimension, const double* point, const double* nextPoint,
                   const uint64_t* nextActions, size_t nextCount, uint64_t action, uint64_t nextPosition,
                   double reward, const std::vector<MLearning>& learners, bool minimize, double indifference,
                   const propts_t& options);
    void print(std::ostream& out, unsigned indent, const action_numbering_t& numbering,
               const std::vector<MLearning>& learners) const;

private:
    TransitionModel model;
    RefinementTree values;
};

} // namespace romsel
