#include "stores/ch_passed_waiting_list.h"

#include "common/exceptions.h"
#include "runtime/symbolic_state.h"
#include "stores/store_nodes.h"

CHPassedWaitingList* createCHPassedWaitingList() {
    return new CHPassedWaitingList();
}

bool CHPassedWaitingList::put(Successor* successor) {
    StateGuard owned(successor->state);
    SymbolicState* st = successor->state;
    requireStoreAndOrder();
    if (next == nullptr) throw Bug("Passed/waiting list used before it was connected");
    const CSS::Key key = CSS::keyOf(st);
    CSS::Node* node = store->findFirst(key, tags).node;
    if ((node != nullptr && (node->tagWord & CSS::kMarked)) || refinement.covers(*st)) {
        // A refined discrete state: its zones are kept apart, else the hull would reach the spurious
        // state again.
        if (pruned(st)) return false;
        if (store->checkAndEliminate(key, st->zone, tags, tags, tags)) return false;
        storeWaiting(key, st, CSS::kMarked);
        if (st->zone.isEmpty()) return false;
    } else {
        st->zone.collapseToHull();
        if (node != nullptr) {
            if (!store->widenByNode(st->zone, inclusionValue(*st), node)) return false;
            // Only a waiting node: a passed one gave its successors their depths already, and relabelling
            // the merge would open them all again.
            if (node->tag() == waitingTag) takeCheaperPath(*store, node, *st);
            // A passed hull replaced by a larger waiting one: the larger hull is explored again.
            removeFound(*store, key, node);
        }
        storeWaiting(key, st);
    }
    owned.release();
    next->put(successor);
    return true;
}

void CHPassedWaitingList::markState(SymbolicState* st) {
    requireStoreAndOrder();
    const CSS::Key key = CSS::keyOf(st);
    CSS::Node* node = store->findFirst(key, tags).node;
    if (node == nullptr) return;
    const uint32_t tag = node->tag();
    removeFound(*store, key, node);
    CSS::Node* last = nullptr;
    for (const dbm::fedlink_t* link = st->zone.first(); link != nullptr; link = link->next) {
        // Only the last node waits in the order: the others are released at once.
        if (last != nullptr) store->releaseHeld(last->userData());
        last = CSS::Node::of(store->addNode(key, link->dbm, tag));
        last->tagWord |= CSS::kMarked;
    }
    if (last == nullptr) return;
    const uint32_t keep = st->storeKey;
    st->storeKey = 1;
    writePayload(*store, last, *st);
    st->storeKey = keep;
    const Entry entry = store->numberOf(last);
    try {
        order->push(*st, entry);
    } catch (...) {
        store->setTag(last, 0);
        release(entry);
        throw;
    }
}

void CHPassedWaitingList::removeState(SymbolicState* st) {
    requireStoreAndOrder();
    const CSS::Key key = CSS::keyOf(st);
    if (CSS::Node* node = store->findFirst(key, tags).node) removeFound(*store, key, node);
}
