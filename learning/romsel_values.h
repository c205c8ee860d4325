#pragma once
// The value records of the learning library layer (namespace romsel): a running value with its weight and
// spread, the learning options the library reads, and the action numbering its printers name actions by.
//
// The learners behind Q-learning and model learning are our own: RefinementTree (refinement_tree.h), the
// model learners (model_learning.h) and the regressor table (qlearning.h). What the learned strategies rely
// on is fixed: a lookup answers a NaN average for an action without data, a count and a variance; the best
// value over some actions is infinite or NaN when none is known; the default and copy constructors give an
// empty and an independent learner; print writes one JSON value.

#include <cstdint>
#include <iosfwd>
#include <map>

namespace romsel {

// A running average with its weight and variance. The caller sets `count` to the weight the current
// average should carry; `+=` then folds one value in with weight 1.
struct qvar_t {
    double average = 0.0;
    double count = 0.0;
    double variance = 0.0;

    qvar_t& operator+=(double value);
};

// The learning options as the library reads them. Which fields each learner uses is said where it is
// declared; the others are carried and ignored.
struct propts_t {
    uint64_t qlearning_alpha = 2; // the weight cap of a running average: a learning rate of 1/(cap + 1)
    double split_upper_t = 1.75;  // the Welch t above which a refinement tree splits a leaf
    double split_lower_t = 0.15;
    double split_ks = 0.25;
    double split_filter_rate = 0.02;
    double split_filter_val = 0.99;
    double discount = 0.99;
    double indifference_scale = 0.005;
};

// Action number of each action id; a printer leaves out the actions that it does not find.
using action_numbering_t = std::map<uint64_t, uint64_t>;

// Writes a double as JSON: finite values in the stream's format, the others as the strings "inf", "-inf"
// and "nan", so that the text stays one JSON value.
void writeJsonNumber(std::ostream& out, double value);

} // namespace romsel
