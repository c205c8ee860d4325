#pragma once
// The win and lose conditions that the game stages receive by notification: either each on its own key,
// as shared references taken from the expressions, or both from the job's compiled query expressions
// (lose condition first, win condition second).

#include "runtime/expression_tree.h"

namespace zerk {

struct GameConditions {
    // Reacts to "zerk:ZERKWIN", "zerk:ZERKLOSE" and "verifier:JOB"; the job is read only while neither
    // condition is set, unless `jobAlways`. An expression without a shared owner fails with
    // std::bad_weak_ptr. True when the key was one of the three.
    bool notify(const char* key, const void* value, bool jobAlways = false);
    bool complete() const { return win && lose; }

    ExpressionPtr win;
    ExpressionPtr lose;
};

} // namespace zerk
