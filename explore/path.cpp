#include "explore/path.h"

#include "runtime/symbolic_state.h"

Path::~Path() {
    if (state != nullptr) SymbolicState::recycle(state);
    // Unlink iteratively, so that a long path does not recurse once per node.
    PathPtr up = std::move(parent);
    while (up && up.use_count() == 1) up = std::move(up->parent);
}

bool append::operator()(Successor* successor) {
    SymbolicState* source = successor->state;
    const PathPtr first = list->empty() ? PathPtr() : list->front();
    // The steps outlive the stage that made the successor's transition.
    const Transition transition = internTransition(successor->transition);
    for (const dbm::fedlink_t* link = source->zone.first(); link != nullptr; link = link->next) {
        StateGuard copy(source->cloneDiscrete());
        copy.get()->zone.assignDbm(link->dbm);
        list->push_back(std::make_shared<Path>(first, transition, copy.get()));
        copy.release();
    }
    if (!source->zone.isEmpty()) {
        const dbm::dbmref_t firstZone = source->zone.first()->dbm;
        source->zone.assignDbm(firstZone);
    }
    StateGuard own(source);
    list->push_back(std::make_shared<Path>(first, transition, source));
    own.release();
    return true;
}
