#pragma once
// The passed/waiting list that keeps one zone per discrete state: the convex hull of every zone reached
// for it. It over-approximates what is reachable, so the search may reach states no run reaches; the
// trace check then has the discrete states along a spurious trace kept apart (keepApart) and searches
// again, and from then on the successors of a refined discrete state are stored with their exact zones.
// markState and removeState refine the stored states in place instead.

#include "stores/css_passed_waiting_list.h"
#include "stores/hull_refinement.h"

class CHPassedWaitingList : public CSSPassedWaitingList {
public:
    bool put(Successor* successor) override;
    // Replaces the stored hull of the state's discrete part by the state's own zones, keeping whether it
    // was passed or waiting, and queues the state.
    void markState(SymbolicState* state) override;
    // Forgets the stored hull of the state's discrete part.
    void removeState(SymbolicState* state) override;
    bool keepApart(const SymbolicState& state) override { return refinement.add(state); }
    bool keepAllApart() override { return refinement.addAll(); }

private:
    HullRefinement refinement;
};

CHPassedWaitingList* createCHPassedWaitingList();
