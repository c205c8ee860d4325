#include "explore/dfs_stack.h"

#include "common/exceptions.h"
#include "explore/deadlock.h"
#include "runtime/folded_hash.h"
#include "runtime/symbolic_state.h"

uint32_t DFSStack::hashOf(const SymbolicState& state) {
    const uint32_t h1 =
        storage::foldedHash(state.locations.data(), state.locations.size() * sizeof(Location*), 0);
    return storage::foldedHash(state.integers.data(), state.integers.size() * sizeof(int32_t), h1);
}

bool DFSStack::put(Successor* item) {
    StateGuard u(item->state);
    const uint32_t hash = hashOf(*u.get());
    for (IntrusiveHashNode* n = table.bucket(table.bucketOf(hash)); n != nullptr; n = n->next) {
        if (n->hash != hash) continue;
        auto* e = static_cast<Entry*>(n);
        if (!u.get()->discreteEquals(*e->state) || !u.get()->zone.intersects(e->state->zone)) continue;
        if (!closesCycle(e, *item)) continue;
        closing.push_back(u.get());
        u.release();
        trace_t witness{e->state->traceIndex, item->state->traceIndex};
        next->put(&witness);
        return true;
    }
    Entry& e = entries.emplace_back();
    e.hash = hash;
    e.state = u.get();
    e.transition = item->transition;
    e.extra = item->extra;
    e.below = topEntry;
    try {
        table.insert(&e);
    } catch (...) {
        entries.pop_back();
        throw;
    }
    topEntry = &e;
    u.release();
    return true;
}

bool DFSStack::closesCycle(Entry* e0, const Successor& item) {
    SymbolicState* u = item.state;
    if (e0->state->zone.isSubsetOf(u->zone)) return true;
    struct Record {
        SymbolicState* state;
        Transition transition;
        Expression* extra;
        dbm::fed_t zone;
    };
    std::vector<Record> records;
    records.push_back({u, item.transition, item.extra.get(), u->zone});
    records.back().zone.intersectWith(e0->state->zone);
    if (records.back().zone.isEmpty()) return false;
    // Back along the path: each record keeps the valuations of its entry from which the path leads into
    // the record above it.
    for (Entry* e = topEntry; e != e0; e = e->below) {
        if (e == nullptr) throw Bug("The cycle's first state is not on the depth-first stack");
        const Record& last = records.back();
        dbm::fed_t g = last.zone;
        pastAsStateAllows(*last.state, g);
        e->state->stepBack(last.transition, g, last.extra);
        g.intersectWith(e->state->zone);
        // An entry that no valuation leaves along the path closes no cycle (the fixpoint below would take
        // its empty zone as unchanged).
        if (g.isEmpty()) return false;
        records.push_back({e->state, e->transition, e->extra.get(), std::move(g)});
    }
    // Round and round the cycle backwards until a record is no longer restricted (its valuations can cycle
    // forever) or one becomes empty (none can).
    const size_t k = records.size() - 1;
    size_t d = k;
    size_t i = 0;
    for (;;) {
        dbm::fed_t g = records[d].zone;
        pastAsStateAllows(*records[d].state, g);
        records[i].state->stepBack(records[d].transition, g, records[d].extra);
        if (records[i].zone.isSubsetOf(g)) return true;
        records[i].zone.intersectWith(g);
        if (records[i].zone.isEmpty()) return false;
        d = i;
        i = i == k ? 0 : i + 1;
    }
}

void DFSStack::pop() {
    if (topEntry == nullptr) throw Bug("Pop from an empty depth-first stack");
    Entry* e = topEntry;
    table.remove(e);
    topEntry = e->below;
    StateGuard state(e->state);
    entries.pop_back();
    if (passed != nullptr) passed->add(state.get());
}

void DFSStack::clear() {
    for (Entry& e : entries) SymbolicState::recycle(e.state);
    entries.clear();
    table.clear();
    topEntry = nullptr;
    for (SymbolicState* s : closing) SymbolicState::recycle(s);
    closing.clear();
}
