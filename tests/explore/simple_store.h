/*
 * Filters out successors that a single stored state already covers and queues the rest. put clones
 * a new state into stored and puts the same pointer in waiting, get moves the oldest one to
 * currentState, and load copies it out. stored owns the states while the queue and currentState
 * borrow them, so clear empties both containers together.
 */
#pragma once
// A small passed/waiting list for tests of the search: passed states with whole-federation inclusion and a
// FIFO of waiting ones.

#include <deque>
#include <vector>

#include "explore/passed_waiting_list.h"
#include "runtime/symbolic_state.h"

namespace xt {
using namespace pipeline;

struct SimpleStore : PassedWaitingList, SymbolicStateReference {
    ~SimpleStore() override { clear(); }
    bool put(Successor* item) override {
        SymbolicState* s = item->state;
        // Each stored state is tried by itself: a zone that two of them cover just in combination
        // is still stored.
        for (SymbolicState* p : stored)
            if (p->discreteEquals(*s) && s->zone.isSubsetOf(p->zone)) {
                SymbolicState::recycle(s);
                return false;
            }
        // Cloned before the item moves on, so the stored copy does not depend on what later stages
        // do with the original.
        stored.push_back(s->clone());
        waiting.push_back(stored.back());
        // A stored state counts as accepted, whatever the stages after the store answer.
        next->put(item);
        return true;
    }
    bool get(SymbolicStateReference** out) override {
        if (waiting.empty()) return false;
        currentState = waiting.front();
        waiting.pop_front();
        *out = this;
        return true;
    }
    void load(SymbolicState* s) override { *s = *currentState; }
    void commit(bool) override {}
    size_t size() override { return waiting.size(); }
    struct Enum : Source<SymbolicStateReference*>, SymbolicStateReference {
        bool get(SymbolicStateReference** out) override {
            if (at >= store->stored.size()) return false;
            *out = this;
            ++at;
            return true;
        }
        // get has already advanced at, so the state it announced is at - 1; load needs a
        // successful get before it.
        void load(SymbolicState* s) override { *s = *store->stored[at - 1]; }
        void commit(bool) override {}
        SimpleStore* store;
        size_t at = 0;
    };
    Source<SymbolicStateReference*>* enumerate() override {
        if (stored.empty()) return nullptr;
        auto* e = new Enum();
        e->store = this;
        return e;
    }
    void clear() override {
        for (SymbolicState* s : stored) SymbolicState::recycle(s);
        stored.clear();
        waiting.clear();
        ++clears;
    }
    void removeState(SymbolicState*) override { ++removed; }
    uint64_t numberOfStates() override { return stored.size(); }
    std::vector<SymbolicState*> stored;
    std::deque<SymbolicState*> waiting;
    SymbolicState* currentState = nullptr;
    int clears = 0;
    int removed = 0;
};

} // namespace xt
