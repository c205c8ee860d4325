/*
 * Turns a notification into updates of the win and lose conditions: a condition's own key replaces
 * just that one, a job both.
 */
#include "games/conditions.h"

#include "explore/job.h"
#include "explore/keys.h"
#include "games/game_keys.h"

namespace zerk {

namespace {
ExpressionPtr sharedOf(const void* value) {
    // Null gives an empty pointer, so notifying with null clears that condition.
    if (value == nullptr) return nullptr;
    return static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
}
} // namespace

bool GameConditions::notify(const char* key, const void* value, bool jobAlways) {
    if (key == key::ZERKWIN) {
        win = sharedOf(value);
    } else if (key == key::ZERKLOSE) {
        lose = sharedOf(value);
    } else if (key == pipeline::key::JOB) {
        const auto* job = static_cast<const AbstractJob*>(value);
        // One set condition is enough to skip the job: with only win set, lose stays empty.
        if (job == nullptr || (!jobAlways && (win || lose))) return true;
        lose = job->getCompiledExpression(0);
        win = job->getCompiledExpression(1);
    } else {
        return false;
    }
    return true;
}

} // namespace zerk
