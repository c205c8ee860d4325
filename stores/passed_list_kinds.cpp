/*
 * Filters a search's successors against states already seen, in three ways: by single zones, by
 * one hull per discrete state, and by hashed bits. In each list put passes a successor on to next
 * or drops it, and add records a state, so a successor is filtered only by what was added earlier.
 * The first two mark their nodes in a shared store with a tag obtained in notify; the third needs
 * its bit table allocated first.
 */
#include "stores/passed_list_kinds.h"

#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/symbolic_state.h"
#include "stores/store_nodes.h"

CSSPassedList* createCSSPassedList() {
    return new CSSPassedList();
}

CHPassedList* createCHPassedList() {
    return new CHPassedList();
}

BitStatePassedList* createBitStatePassedList() {
    return new BitStatePassedList();
}

namespace {
// Records a zone: a node of its own, which nothing holds.
void record(CSS& store, const CSS::Key& key, const dbm::dbmref_t& zone, uint32_t tag) {
    store.releaseHeld(store.addNode(key, zone, tag));
}

void requireNext(const pipeline::Sink<Successor>* next) {
    if (next == nullptr) throw Bug("Passed list used before it was connected");
}
} // namespace

// ---- Exact inclusion ----

CSSPassedList::~CSSPassedList() {
    clear();
}

void CSSPassedList::requireStore() const {
    if (!store) throw Bug("Passed list used without a state store");
}

void CSSPassedList::notify(const char* key, const void* value) {
    // Keys are compared by address, so the caller must pass the shared constant itself.
    if (key != pipeline::key::COLOR_STATE_SET) return;
    // Old nodes are given up while store and tags still name them.
    if (store) clear();
    store = sharedStoreOf(value);
    tag = store->newTag();
    tags = CSS::TagSet{tag};
}

bool CSSPassedList::put(Successor* successor) {
    StateGuard owned(successor->state);
    requireStore();
    requireNext(next);
    SymbolicState* st = successor->state;
    // Recorded nodes are never removed here: only `add` records.
    if (store->checkAndEliminate(CSS::keyOf(st), st->zone, CSS::TagSet(), tags, tags)) return false;
    // The guard must give up the state before next takes it over.
    owned.release();
    next->put(successor);
    return true;
}

void CSSPassedList::add(SymbolicState* st) {
    requireStore();
    const CSS::Key key = CSS::keyOf(st);
    // Unlike put, this call names the list's own tags where put gives an empty set, so recorded
    // nodes may be removed here.
    if (store->checkAndEliminate(key, st->zone, tags, tags, tags)) return;
    for (const dbm::fedlink_t* link = st->zone.first(); link != nullptr; link = link->next)
        record(*store, key, link->dbm, tag);
}

void CSSPassedList::clear() {
    // The list's nodes are retagged to 0 rather than removed.
    if (store) store->retag(tags, 0);
}

// ---- Convex hulls ----

bool CHPassedList::put(Successor* successor) {
    StateGuard owned(successor->state);
    requireStore();
    requireNext(next);
    SymbolicState* st = successor->state;
    const CSS::Key key = CSS::keyOf(st);
    if (CSS::Node* node = store->findFirst(key, tags).node) {
        if (!store->widenByNode(st->zone, inclusionValue(*st), node)) return false;
    }
    owned.release();
    next->put(successor);
    return true;
}

void CHPassedList::add(SymbolicState* st) {
    requireStore();
    const CSS::Key key = CSS::keyOf(st);
    CSS::Node* node = store->findFirst(key, tags).node;
    st->zone.collapseToHull();
    if (node != nullptr) {
        // The old node must still exist to widen the zone; it is then removed and replaced, which
        // leaves one node per key.
        if (!store->widenByNode(st->zone, inclusionValue(*st), node)) return;
        removeFound(*store, key, node);
    }
    if (!st->zone.isEmpty()) record(*store, key, st->zone.first()->dbm, tag);
}

// ---- Bit-state hashing ----

void BitStatePassedList::notify(const char* key, const void* value) {
    if (key == pipeline::key::PASSEDSIZE) table.setExponent(*static_cast<const int32_t*>(value));
}

bool BitStatePassedList::put(Successor* successor) {
    StateGuard owned(successor->state);
    requireNext(next);
    if (!table.allocated()) throw Bug("Passed list used before init");
    SymbolicState* st = successor->state;
    const uint32_t seed = BitStateTable::stateSeed(*st);
    dbm::fedbody_t* body = st->zone.makeWritable();
    // Here at is the address of the pointer that leads to the current link, so unlinking the first
    // one needs no special case.
    for (dbm::fedlink_t** at = &body->head; *at != nullptr;) {
        dbm::fedlink_t* link = *at;
        // A set bit may come from another state with the same index, so a zone can be dropped that
        // was never recorded.
        if (table.test(table.indexOf(seed, link->dbm))) {
            *at = link->next;
            dbm::freeFedLink(link);
            --body->count;
        } else {
            at = &link->next;
        }
    }
    if (st->zone.isEmpty()) return false;
    owned.release();
    next->put(successor);
    return true;
}

void BitStatePassedList::add(SymbolicState* st) {
    if (!table.allocated()) throw Bug("Passed list used before init");
    const uint32_t seed = BitStateTable::stateSeed(*st);
    for (const dbm::fedlink_t* link = st->zone.first(); link != nullptr; link = link->next)
        table.set(table.indexOf(seed, link->dbm));
}
