#pragma once
// Passed/waiting lists over the shared state store. Every successor put into the list is checked against
// the stored states of the list: covered zones are dropped, stored zones it covers are removed, and what
// is left is stored as waiting and passed on. The search takes waiting states out with get, load and
// commit; a committed state stays as passed or is dropped.

#include <cstdint>
#include <memory>

#include "common/telemetry.h"
#include "explore/passed_waiting_list.h"
#include "stores/css.h"
#include "stores/state_order.h"

class System;

// Attaches an exact passed/waiting list to the collector sent with TELEMETRY (none when null) and publishes
// its size and load.
void publishPassedWaitingSet(AbstractTelemetryProvider& list, const void* collector);

// A passed/waiting list whose members (the waiting orders) it owns and keeps informed.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    void init() override { members.initAll(); }
    void cleanup() override { members.cleanupAll(); }
    void notify(const char* key, const void* value) override { members.notifyAll(key, value); }

    pipeline::ConnectableList members;
};

class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public AbstractTelemetryProvider,
                             public SymbolicStateReference {
public:
    // A waiting entry: the number of its node in the store, valid while the node is held. The node's user
    // word keeps the state's trace index, and the list's flag of its tag word the keep flag.
    using Entry = uint32_t;

    // A source over every state of the list, in the store's order; the list must outlive it.
    class Enum : public pipeline::Source<SymbolicStateReference*>, public SymbolicStateReference {
    public:
        explicit Enum(const CSSPassedWaitingList& list);
        bool get(SymbolicStateReference** out) override;
        void load(SymbolicState* state) override;
        void commit(bool) override {}

    private:
        std::shared_ptr<CSS> store;
        CSS::TagCursor position;
        CSS::Node* current = nullptr;
    };

    CSSPassedWaitingList() = default;
    ~CSSPassedWaitingList() override;

    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() override;
    void load(SymbolicState* state) override;
    void commit(bool discard) override;
    pipeline::Source<SymbolicStateReference*>* enumerate() override;
    void clear() override;
    uint64_t numberOfStates() override;
    void notify(const char* key, const void* value) override;
    int64_t getStatistic(int id) override;

    static constexpr int32_t kNoCostBound = 0x3fffffff;
    static constexpr int32_t kLargestCostBound = 0x3ffffffe;

    std::shared_ptr<CSS> store;
    StateOrder<Entry>* order = nullptr; // owned by members
    CSS::Node* current = nullptr;
    CSS::TagSet tags; // {passedTag, waitingTag}
    uint32_t passedTag = 0;
    uint32_t waitingTag = 0;
    System* system = nullptr;
    StateFunction pruningFunction = nullptr;
    int32_t pruneCountdown = -1;
    int32_t costBound = kNoCostBound;
    int32_t pruneDelay = 1000;

protected:
    void requireStoreAndOrder() const;
    // Ends the order's hold on an entry.
    void release(Entry entry) { store->releaseHeld(store->node(entry)->userData()); }
    // Stores each zone of the state's own federation as a waiting node with the state's payload and
    // queues it; `mark` goes into every node's tag word.
    void storeWaiting(const CSS::Key& key, SymbolicState* state, uint32_t mark = 0);
    bool pruned(SymbolicState* state) const;

private:
    void prunePass();
};

// An empty list: no store, no order; "verifier:STATE_ORDER" gives it its order.
CSSPassedWaitingList* createCSSPassedWaitingList();
