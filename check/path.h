#pragma once
// One node of a replayed witness path: the state of one step and the transition that led into it. A path
// is held by its last node; each node keeps its predecessor alive.
#include "runtime/transition.h"

#include <memory>

class SymbolicState;

class Path : public std::enable_shared_from_this<Path> {
public:
    Path(std::shared_ptr<Path> parent, Transition transition, SymbolicState* state)
        : parent(std::move(parent)), transition(transition), state(state) {}
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    // Returns the state to its pool.
    ~Path();

    std::shared_ptr<Path> parent; // the previous step; null for the initial state
    Transition transition;        // the empty transition for the initial state
    SymbolicState* state;         // owned; may be null
    double delay = 0;
};
