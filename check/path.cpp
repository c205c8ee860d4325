#include "check/path.h"

#include "runtime/symbolic_state.h"

Path::~Path() {
    if (state != nullptr) SymbolicState::recycle(state);
    // Unlink iteratively, so that a long path does not recurse once per node.
    std::shared_ptr<Path> up = std::move(parent);
    while (up && up.use_count() == 1) up = std::move(up->parent);
}
