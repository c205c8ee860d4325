#pragma once
// The "regressors" member of a learned-strategy document: one member per learned situation, named by the
// situation's key values in parentheses, whose value names the kind of learner and holds what it learned.
// The situation of the empty key (no state) is never written.

#include <iosfwd>
#include <vector>

#include "learning/action_candidate.h"
#include "learning/learner_index.h"

// Writes the members for learners[i] under the key at position i of the index. Key values are written in
// their shortest exact form, so that every situation reads back as itself; the other numbers use the
// stream's format (the regressor table sets precision 16, which stays). Actions that the numbering lacks
// are left out.
template <class L>
void printLearnerRegressors(std::ostream& out, const LearnerIndex& index, const std::vector<L>& learners,
                            const ActionNumbering& numbering, bool minimize);
