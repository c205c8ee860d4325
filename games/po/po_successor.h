#pragma once
// The item that the partially observable game stages pass along: a symbolic state with the controller
// actions still open for it, and the encoding of action lists that the observation stores, stages and
// the strategy share.

#include <cstddef>
#include <cstdint>
#include <list>

class SymbolicState;

namespace zerk {

// An action list: action numbers, or one of these markers.
using ActionList = std::list<int32_t>;

namespace action {
// The label of the delay edge between sets; never in an item's list.
constexpr int32_t Delay = -1;
// First in a list: every action except the ones that follow.
constexpr int32_t Complement = -2;
// First in a list: the actions that follow concern every entry of the current observation class.
constexpr int32_t ClassNotice = -3;
} // namespace action

// Whether a list starts with the complement marker.
inline bool isComplement(const ActionList& list) {
    return !list.empty() && list.front() == action::Complement;
}
inline bool isClassNotice(const ActionList& list) {
    return !list.empty() && list.front() == action::ClassNotice;
}

// Whether the list stands for action a (a class-wide notice stands for the actions it names).
bool actionListHas(const ActionList& list, int32_t a);

// Unites a class's deadlock list into the batch's (both action lists; either may be complemented).
void uniteDeadlocks(ActionList& into, const ActionList& list);

// The expressions an observation word tells apart: its bits. A query observes at most two fewer, the
// last two bits going to its lose and win conditions; the builder refuses a query that observes more.
constexpr size_t kObservationWordBits = 32;
constexpr size_t kMaxObservations = kObservationWordBits - 2;

// The bit of the observation word that expression i sets: expressions past the word's bits would fold
// onto them, and classes of expressions 32 apart merge.
inline uint32_t observationBit(size_t expression) {
    return uint32_t(1) << (expression % 32);
}

// The bits that mark goal and losing classes in a job of `expressions` expressions: the objective's win
// condition is the last expression and its lose condition the one before; without them, none.
inline uint32_t goalBit(size_t expressions) {
    return expressions >= 1 ? observationBit(expressions - 1) : 0;
}
inline uint32_t losingBit(size_t expressions) {
    return expressions >= 2 ? observationBit(expressions - 2) : 0;
}

struct POSuccessor {
    // Taken over by the receiver, which returns it to the System's pool.
    SymbolicState* state = nullptr;
    ActionList actions;
};

} // namespace zerk
