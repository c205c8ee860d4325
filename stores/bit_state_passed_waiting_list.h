#pragma once
// The passed/waiting list that keeps its waiting states in the shared store and its passed states as one
// hash bit per zone: a passed state costs no store memory, and two states that share a bit are confused,
// so the search may miss states (an under-approximation), never invent them.

#include <cstdint>
#include <memory>

#include "common/telemetry.h"
#include "stores/bit_state_table.h"
#include "stores/css_passed_waiting_list.h"

class CSSBitStateHashingPassedWaitingList : public CompoundPassedWaitingList,
                                            public AbstractTelemetryProvider,
                                            public SymbolicStateReference {
public:
    // A waiting entry: the zone's bit, the state's keep flag and trace index (so that a trace store
    // records the right parents), and the number of its held node.
    struct Entry {
        uint32_t bit;
        uint32_t keep;
        int32_t traceIndex;
        uint32_t node;
    };
    static_assert(sizeof(Entry) == 16, "an entry takes 16 bytes");

    ~CSSBitStateHashingPassedWaitingList() override;

    bool put(Successor* successor) override;
    bool get(SymbolicStateReference** out) override;
    size_t size() override;
    void load(SymbolicState* state) override;
    void commit(bool discard) override;
    // The passed states are bits: there is nothing to walk.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override;
    void init() override;
    void notify(const char* key, const void* value) override;
    int64_t getStatistic(int id) override;

    std::shared_ptr<CSS> store;
    BitStateTable table;
    StateOrder<Entry>* order = nullptr; // owned by members
    Entry current{};
    int32_t costBound = CSSPassedWaitingList::kNoCostBound;
    StateFunction pruningFunction = nullptr;
    uint32_t waitingTag = 0;
    CSS::TagSet tags; // {waitingTag}

private:
    void release(const Entry& entry) { store->releaseHeld(store->node(entry.node)->userData()); }
    // Gives back the held nodes of the waiting entries and untags the store's waiting nodes.
    void releaseWaiting();
};

CSSBitStateHashingPassedWaitingList* createCSSBitStateHashingPassedWaitingList();
