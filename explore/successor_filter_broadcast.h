#pragma once
// The successor step for models whose broadcast receivers have clock guards. Whether a receiver takes part
// then depends on the clock valuation, so one enumerated broadcast stands for several: the stage splits its
// zone into the parts with an exact set of receivers, removes the parts that another enumerated broadcast
// of the same sender makes impossible, and computes one successor per remaining part once the state's
// transitions are complete. Every other transition is computed at once.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "explore/guard_negations.h"
#include "explore/successor_filter.h"
#include "zones/fed.h"

class Edge;
class System;

// One candidate transition of a broadcast: its edges (null-terminated) and the part of the zone where
// exactly these receivers can take part.
struct BroadcastHelper {
    dbm::fed_t zone;
    std::vector<Edge*> edges{nullptr};
    // The negated guards of the receivers left out, handed on as the successor's extra condition.
    ExpressionPtr condition;

    size_t count() const { return edges.size() - 1; }
    void append(Edge* edge) {
        edges.back() = edge;
        edges.push_back(nullptr);
    }
};

class SuccessorFilterBroadcast : public SuccessorFilter {
public:
    // More candidate receiver sets for one broadcast than fit in this many zone bounds (2^25, 128 MB), or
    // than 2^20, are refused as a combinatorial explosion: each would become a successor of the one state.
    static size_t candidateLimit(uint32_t dimension);

    ~SuccessorFilterBroadcast() override;
    void init() override;
    void cleanup() override;
    void notify(const char* key, const void* value) override;
    // A null item or an end marker computes the buffered broadcasts and answers false.
    bool put(Successor* item) override;

    // One buffered broadcast of the current source state: its sender, the state it arrived with (owned
    // until the flush) and its candidates in counting order of the receiver sets.
    struct Group {
        Edge* sender = nullptr;
        SymbolicState* state = nullptr;
        std::deque<std::shared_ptr<BroadcastHelper>> candidates;
    };
    std::vector<Group> groups;
    uint64_t tupleCapacity = 0;

private:
    bool split(Successor* item, uint32_t channel);
    void flush();
    void prune();
    // Recycles the states still held and forgets every group.
    void release();

    GuardNegations negatedGuards;
};

pipeline::Connectable* createSuccessorFilterBroadcast(const class FilterConfiguration*);
