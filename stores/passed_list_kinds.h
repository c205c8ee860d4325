#pragma once
// Passed lists: the explored states of a search that keeps its waiting states elsewhere. `put` drops the
// zones of a successor that recorded states cover and never records anything; `add` records a state.
// Three kinds: exact inclusion over the shared store, one convex hull per discrete state, and a table of
// hash bits (which may wrongly call a new zone passed).

#include <cstdint>
#include <memory>

#include "explore/passed_list.h"
#include "stores/bit_state_table.h"
#include "stores/css.h"

class CSSPassedList : public PassedList {
public:
    ~CSSPassedList() override;
    bool put(Successor* successor) override;
    void add(SymbolicState* state) override;
    void clear() override;
    // Acts on "verifier:COLOR_STATE_SET" only.
    void notify(const char* key, const void* value) override;

    std::shared_ptr<CSS> store;
    uint32_t tag = 0;
    CSS::TagSet tags; // {tag}

protected:
    void requireStore() const;
};

// At most one node per discrete state: the convex hull of everything added for it.
class CHPassedList : public CSSPassedList {
public:
    bool put(Successor* successor) override;
    void add(SymbolicState* state) override;
};

class BitStatePassedList : public PassedList {
public:
    bool put(Successor* successor) override;
    void add(SymbolicState* state) override;
    void clear() override { table.clear(); }
    // Acts on "verifier:PASSEDSIZE" only.
    void notify(const char* key, const void* value) override;
    void init() override { table.allocate(); }

    BitStateTable table;
};

CSSPassedList* createCSSPassedList();
CHPassedList* createCHPassedList();
BitStatePassedList* createBitStatePassedList();
