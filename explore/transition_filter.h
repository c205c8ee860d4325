#pragma once
// Turns a symbolic state into its enabled transitions (single edges, one-to-one and broadcast
// synchronisations, committed locations respected), followed by an end marker that hands the state over.

#include <cstdint>
#include <vector>

#include "explore/pipeline.h"

class System;
class Edge;

class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(SymbolicState* state) override;
    // Asked for every edge whose integer guard holds; false drops the edge.
    virtual bool acceptChannel(int32_t value);

protected:
    System* system = nullptr;
    uint64_t processCount = 0;
    uint32_t channelCount = 0;
    uint64_t receiverBound = 0;
    // The pool holds the sender sections of every channel, then the receiver sections; start/end are
    // offsets into it, indexed by channel id - 1, and a section ends where the next begins.
    std::vector<Edge*> pool;
    std::vector<uint32_t> senderStart, senderEnd, receiverStart, receiverEnd;
    std::vector<Edge*> tuple;
    std::vector<uint32_t> counts;      // per process, for one broadcast
    std::vector<Edge*> broadcastTable; // process count x receiver bound

private:
    uint32_t sectionLimit(const std::vector<uint32_t>& start, uint32_t c, uint32_t last) const {
        return c + 1 < channelCount ? start[c + 1] : last;
    }
    void emitBroadcast(SymbolicState* state, Successor& item, uint32_t c, bool committed);
};
