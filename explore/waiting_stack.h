#pragma once
// The transitions that the depth-first liveness search has yet to take: each waits, with the state it
// leaves (which the search's stack owns) and its extra condition, until the search comes back to it. Last
// in, first out; its size is the search's "Load".

#include <cstdint>
#include <deque>

#include "common/telemetry.h"
#include "explore/pipeline.h"

class WaitingStack : public pipeline::Buffer<Successor, Successor>, public AbstractTelemetryProvider {
public:
    // Attaches to the collector of "verifier:TELEMETRY" and publishes the load.
    void notify(const char* key, const void* value) override;
    // Pushes the item's transition, interned; the end marker of an enumeration is ignored.
    bool put(Successor* item) override;
    size_t size() override { return entries.size(); }
    // Pops the top entry into `item`; false, leaving `item` alone, when empty.
    bool get(Successor* item) override;
    int64_t getStatistic(int id) override;
    void clear() { entries.clear(); }

private:
    struct Entry {
        SymbolicState* state; // not owned
        Transition transition;
        ExpressionPtr extra;
    };
    std::deque<Entry> entries; // in blocks, not one allocation per entry
};
