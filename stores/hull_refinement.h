#pragma once
// The discrete states whose zones a convex-hull list keeps apart: those through which a hull led the search
// to a state that no run reaches. They are kept by their locations and integers rather than by store nodes,
// so that they outlast the nodes and a search begun again from the initial state stores them exactly from
// its first step.

#include <string>
#include <unordered_set>

class SymbolicState;

class HullRefinement {
public:
    // Keeps the state's discrete part apart; answers whether it was not before.
    bool add(const SymbolicState& state);
    // Keeps every discrete part apart; answers whether that is new.
    bool addAll();
    bool covers(const SymbolicState& state) const;

private:
    static std::string discreteOf(const SymbolicState& state);

    std::unordered_set<std::string> parts;
    bool all = false;
};
