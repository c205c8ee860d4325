#pragma once
// How learned strategies turn what their learners know into candidate values and selection weights, and
// the Q-learning step of the regressor table.

#include <cstdint>
#include <utility>
#include <vector>

#include "learning/action_candidate.h"
#include "learning/qlearning.h"

// After a cloud's prediction (values of unknown actions still -infinity): greedy, unknown actions weigh 0
// and are not summed; otherwise they take the best known weight (at least 0). Answers the total.
double finishCloudValues(std::vector<ActionCandidate>& candidates, bool greedy);

// Turns looked-up values (range lo..hi; NaN for an action without data) into non-negative selection
// weights, larger meaning better for minimising and maximising strategies alike, and answers their total.
// `greedy` asks for the plain greedy form; `belowThreshold` (the evaluation counter is below the
// exploration threshold) only drops the exploration bonus.
double explorationWeights(std::vector<ActionCandidate>& candidates, double lo, double hi, bool greedy,
                          bool minimize, bool belowThreshold);

using RegressorTable = romsel::QLearning<romsel::SimpleRegressor>;

// Writes each candidate's table value (NaN when the action has none) with its support and variance;
// answers the range (lo, hi) of the values found, (+infinity, -infinity) when none was.
std::pair<double, double> regressorLookup(const RegressorTable& table,
                                          std::vector<ActionCandidate>& candidates);

// One Q-learning sample on the table at position k: target = reward, plus discount × the best value at
// position next over nextActions (all actions when the list is empty) when next is not 0 and that value is
// finite; the action's entry then folds the target in with a weight capped at qlearning_alpha.
void regressorUpdate(std::vector<RegressorTable>& tables, uint64_t k,
                     const std::vector<uint64_t>& nextActions, uint64_t action, uint64_t next, double reward,
                     bool minimize, const romsel::propts_t& options);
