#pragma once
// romsel::QLearning<R>: the Q-learner of one discrete situation, with R its value store: a RefinementTree
// over the point features, or the SimpleRegressor table of one value per action when there are none. The
// Q-learning step itself (the target from the next situation's best value) is the strategy's.

#include <cstdint>
#include <vector>

#include "learning/refinement_tree.h"
#include "learning/romsel_values.h"

namespace romsel {

// One value per action, sorted by action id.
struct SimpleRegressor {
    struct entry_t {
        uint64_t action = 0;
        qvar_t value;
        uint64_t updates = 0;
    };
    std::vector<entry_t> entries;
};

template <class R> class QLearning : public R {};

} // namespace romsel
