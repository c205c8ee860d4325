#pragma once
// Nodes of a symbolic path replayed from a trace, and the end stage that collects one layer of them.

#include <list>
#include <memory>

#include "explore/pipeline.h"

class SymbolicState;

// One step of a replayed path; owns its state (a federation of one zone), which goes back to the pool
// when the node dies.
class Path : public std::enable_shared_from_this<Path> {
public:
    Path(std::shared_ptr<Path> parent, Transition transition, SymbolicState* state)
        : parent(std::move(parent)), transition(transition), state(state) {}
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    ~Path();

    std::shared_ptr<Path> parent;
    Transition transition;
    ExpressionPtr extra;
    SymbolicState* state;
    double delay = 0.0;
};

using PathPtr = std::shared_ptr<Path>;
using PathList = std::list<PathPtr>;

// Appends one step per zone of each successor it receives, all with the list's current first element as
// parent: copies for every zone, then the successor's own state restricted to its first zone.
class append {
public:
    explicit append(PathList* list) : list(list) {}
    bool operator()(Successor* successor);

    PathList* list;
};
