#pragma once
// The stage that turns a waiting key back into the symbolic state of its entry, so that the successor
// stages can expand it.

#include "explore/pipeline.h"
#include "games/game_graph.h"

class System;

namespace zerk {

class ZerkKey2SymbolicState : public pipeline::AbstractFilter<waitingkey_t, SymbolicState> {
public:
    explicit ZerkKey2SymbolicState(ZerkStateSet* graph) : graph(graph) {}

    void notify(const char* key, const void* value) override;
    // The state, taken from the System's pool, belongs to the next stage.
    bool put(waitingkey_t* key) override;

    ZerkStateSet* graph;
    System* system = nullptr;
};

} // namespace zerk
