#pragma once
// The path of the depth-first liveness search: the states entered and not yet finished, hashed by discrete
// part. A new state whose discrete part is on the path and whose valuations can go round the path back to
// it closes a cycle: the witness goes downstream instead of a new entry. Finished states go to the passed
// list.

#include <cstdint>
#include <deque>
#include <vector>

#include "explore/passed_list.h"
#include "explore/pipeline.h"
#include "explore/trace.h"
#include "runtime/intrusive_hash_table.h"

class DFSStack : public pipeline::AbstractFilter<Successor, trace_t> {
public:
    DFSStack() = default;
    ~DFSStack() override { clear(); }
    // Takes the item's state: pushes it, or sends the cycle it closes downstream and keeps the state until
    // `clear` (the stages after the stack in the fan-out still read it).
    bool put(Successor* item) override;
    bool empty() const { return topEntry == nullptr; }
    // The state of the top entry; null when empty.
    SymbolicState* top() const { return topEntry != nullptr ? topEntry->state : nullptr; }
    // Removes the top entry: its state goes to the passed list, then back to its pool.
    void pop();
    // Removes every entry without recording it; every state goes back to its pool.
    void clear();
    size_t size() const { return entries.size(); }

    // The hash of a state's discrete part: the location vector, then the integers seeded with it.
    static uint32_t hashOf(const SymbolicState& state);

    PassedList* passed = nullptr; // not owned

private:
    struct Entry : IntrusiveHashNode {
        SymbolicState* state; // owned
        Transition transition;
        ExpressionPtr extra;
        Entry* below;
    };
    // Whether some valuations of `e0` can go round the path from e0 up to the top and through the item's
    // transition back into e0 forever.
    bool closesCycle(Entry* e0, const Successor& item);

    IntrusiveHashTable table;
    Entry* topEntry = nullptr;
    std::deque<Entry> entries; // made and removed in stack order, in blocks
    std::vector<SymbolicState*> closing;
};
