/*
 * Keeps its own clones of the states given to add and uses them to drop later successors: put
 * recycles a covered state and returns false, and hands others to the next stage without recording
 * them.
 */
#pragma once
// A small passed list for tests of the liveness search: recorded states with whole-federation inclusion.

#include <vector>

#include "explore/passed_list.h"
#include "runtime/symbolic_state.h"

namespace xt {

struct SimplePassedList : PassedList {
    ~SimplePassedList() override { clear(); }
    bool put(Successor* item) override {
        for (SymbolicState* p : recorded)
            if (p->discreteEquals(*item->state) && item->state->zone.isSubsetOf(p->zone)) {
                SymbolicState::recycle(item->state);
                ++dropped;
                return false;
            }
        next->put(item);
        return true;
    }
    void add(SymbolicState* state) override {
        // The clone belongs to this list until clear; the caller keeps its own state.
        recorded.push_back(state->clone());
        ++added;
    }
    void clear() override {
        for (SymbolicState* s : recorded) SymbolicState::recycle(s);
        recorded.clear();
    }
    std::vector<SymbolicState*> recorded;
    int dropped = 0;
    int added = 0;
};

} // namespace xt
