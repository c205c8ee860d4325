/*
 * Rebuilds the full symbolic state behind each waiting key; both the System, sent through notify,
 * and the sink must be set before the first put.
 */
#include "games/key_to_state.h"

#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/symbolic_state.h"

namespace zerk {

void ZerkKey2SymbolicState::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) system = static_cast<System*>(const_cast<void*>(value));
}

bool ZerkKey2SymbolicState::put(waitingkey_t* key) {
    if (system == nullptr || next == nullptr)
        throw Bug("Key stage used before it was given its System and sink");
    if (key == nullptr) return next->put(nullptr); // the end of the input goes on
    // Owns the state until release, so a throw from loadState does not leak it.
    StateGuard state(SymbolicState::create(system));
    graph->loadState(key->entry, *state.get());
    state.get()->marks = key->words;
    return next->put(state.release());
}

} // namespace zerk
