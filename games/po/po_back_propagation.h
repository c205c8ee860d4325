#pragma once
// Decides sets of a partially observable game from their successor sets: an action wins when every edge
// under it leads to a winning set and is safe while none leads to a losing one; a set wins with some
// winning action and loses when every action loses. A decided set queues its undecided predecessors.

#include <cstdint>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/game_graph.h"

namespace zerk {

class POZerkSetGraph;

class POBackPropagateFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t> {
public:
    void init() override;
    void cleanup() override;
    // "zerk:POZERKSETGRAPH": the set graph, shared from itself; "verifier:SYSTEM": the action count.
    void notify(const char* key, const void* value) override;
    // Evaluates the key's set; always true.
    bool put(waitingkey_t* key) override;

private:
    // Per action + 1 (0: the delay label): every target winning so far, some target losing so far.
    struct Verdict {
        uint8_t allWinning = 1;
        uint8_t someLosing = 0;
    };

    std::shared_ptr<POZerkSetGraph> graph;
    int32_t actions = 0;
    std::vector<Verdict> verdicts;
    std::vector<uint8_t> seen;
    std::vector<uint32_t> seenList; // newest last
};

} // namespace zerk
