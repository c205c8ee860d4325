/*
 * Keeps a search's passed and waiting states as tagged, held nodes in a shared store. A successor
 * enters through put, is tested against the cost bound and the stored zones, and its nodes are
 * tagged waitingTag and queued in the order. From there get pops an entry into current, load fills
 * a state from it, and commit retags or untags the node and gives its hold back, so these run in
 * that sequence. Untagging a node leaves its entry in the order; get discards it when it surfaces.
 * The store and the order must arrive through notify before put or get.
 */
#include "stores/css_passed_waiting_list.h"

#include <climits>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/store_nodes.h"

CSSPassedWaitingList* createCSSPassedWaitingList() {
    return new CSSPassedWaitingList();
}

// If others share the store, clear has to untag this list's nodes and return the queued holds. The
// order is still usable here because members is destroyed after this body.
CSSPassedWaitingList::~CSSPassedWaitingList() {
    // A store that goes with this list takes its nodes with it.
    if (store && !(store.use_count() == 1 && store->dropsWholesale())) clear();
}

void CSSPassedWaitingList::requireStoreAndOrder() const {
    if (!store || order == nullptr)
        throw Bug("Passed/waiting list used without a state store or a waiting order");
}

// A result equal to the bound is pruned too: with costBound 50, 49 stays and 50 goes. The default
// kNoCostBound lies one above kLargestCostBound, so pruning is off until MINCOST brings a smaller
// value.
bool CSSPassedWaitingList::pruned(SymbolicState* state) const {
    return pruningFunction != nullptr && costBound <= kLargestCostBound &&
           !(pruningFunction(state) < costBound);
}

bool CSSPassedWaitingList::put(Successor* successor) {
    StateGuard owned(successor->state); // a dropped state, or one left behind by an exception, goes back
    SymbolicState* st = successor->state;
    requireStoreAndOrder();
    if (next == nullptr) throw Bug("Passed/waiting list used before it was connected");
    if (pruned(st)) return false;
    const CSS::Key key = CSS::keyOf(st);
    if (store->checkAndEliminate(key, st->zone, tags, tags, tags)) return false;
    storeWaiting(key, st);
    if (st->zone.isEmpty()) return false;
    // Ownership moves to the next stage here; a guard still holding the state would hand it back
    // as well.
    owned.release();
    next->put(successor);
    return true;
}

void CSSPassedWaitingList::storeWaiting(const CSS::Key& key, SymbolicState* st, uint32_t mark) {
    queueZones(*store, *order, key, st, waitingTag, mark);
}

bool CSSPassedWaitingList::get(SymbolicStateReference** out) {
    requireStoreAndOrder();
    // The old value is tested: after MINCOST sets 1000, the 1001st get reads 0 and prunes. The
    // counter then runs on below zero, so one countdown gives one pass, and it stops at INT32_MIN
    // instead of overflowing.
    const int32_t countdown = pruneCountdown;
    if (countdown != INT32_MIN) pruneCountdown = countdown - 1;
    if (countdown == 0) prunePass();
    Entry entry;
    while (order->pop(&entry)) {
        if (store->node(entry)->tag() == waitingTag) {
            current = store->node(entry);
            *out = this;
            return true;
        }
        release(entry); // removed while it waited
    }
    return false;
}

void CSSPassedWaitingList::prunePass() {
    // Nothing can be pruned without a function and a finite bound.
    if (pruningFunction == nullptr || costBound > kLargestCostBound) return;
    if (system == nullptr) throw Bug("Passed/waiting list pruned without a System");
    StateGuard temporary(SymbolicState::create(system));
    const CSS::TagSet every;
    for (CSS::TagCursor cursor = store->firstTagged(every); cursor.node != nullptr;) {
        CSS::Node* node = cursor.node;
        // The cursor moves on before the node can lose its tag, since the walk goes by tags.
        store->nextTagged(cursor);
        store->loadNode(node->userData(), *temporary.get());
        if (pruned(temporary.get())) store->setTag(node, 0);
    }
}

void CSSPassedWaitingList::load(SymbolicState* state) {
    loadWithPayload(*store, current, state);
}

void CSSPassedWaitingList::commit(bool discard) {
    CSS::Node* node = current;
    // A node removed since its get has given back its indices already.
    if (node->tag() != 0) {
        if (discard) {
            store->setTag(node, 0);
        } else {
            store->dropMetas(node->userData()); // passed states are compared without meta variables
            store->setTag(node, passedTag);
        }
    }
    // Comes last because the hold keeps the node and its user data valid for the steps above.
    store->releaseHeld(current->userData());
    current = nullptr;
}

// A state between get and commit still carries waitingTag and is counted.
size_t CSSPassedWaitingList::size() {
    return store ? store->count(waitingTag) : 0;
}

uint64_t CSSPassedWaitingList::numberOfStates() {
    return store ? uint64_t(store->count(passedTag)) + store->count(waitingTag) : 0;
}

// The IDs match the records in publishPassedWaitingSet: 1 is the size, 2 the load.
int64_t CSSPassedWaitingList::getStatistic(int id) {
    switch (id) {
    case 1:
        return int64_t(numberOfStates());
    case 2:
        return int64_t(size());
    default:
        throw Bug("Unknown statistics ID");
    }
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::enumerate() {
    if (!store) return nullptr;
    return new Enum(*this);
}

void CSSPassedWaitingList::clear() {
    if (store) {
        if (order != nullptr) {
            Entry entry;
            while (order->pop(&entry)) release(entry);
        }
        store->retag(tags, 0);
    }
    current = nullptr;
    // The bound goes too, so pruning stays off until the next MINCOST.
    pruneCountdown = -1;
    costBound = kNoCostBound;
}

void CSSPassedWaitingList::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == COLOR_STATE_SET) {
        // Tags and queued entries refer to the old store, so they are cleared before it is
        // replaced. Until both store and order are set, put refuses to run and nothing can be
        // queued.
        if (store && order != nullptr) clear();
        store = sharedStoreOf(value);
        passedTag = store->newTag();
        waitingTag = store->newTag();
        tags = CSS::TagSet{passedTag, waitingTag};
    } else if (key == STATE_ORDER) {
        if (store && order != nullptr) clear();
        order = makeStateOrder<Entry>(*static_cast<const int32_t*>(value));
        // Added before the forwarding at the end, so the new order receives this message too.
        members.add(order);
    } else if (key == MINCOST) {
        costBound = *static_cast<const int32_t*>(value);
        if (costBound <= kLargestCostBound) pruneCountdown = pruneDelay;
    } else if (key == PRUNING) {
        pruningFunction = reinterpret_cast<StateFunction>(const_cast<void*>(value));
    } else if (key == SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == TELEMETRY) {
        publishPassedWaitingSet(*this, value);
    }
    CompoundPassedWaitingList::notify(key, value);
}

// store is declared before position and therefore initialised first, which firstTagged relies on.
CSSPassedWaitingList::Enum::Enum(const CSSPassedWaitingList& list)
    : store(list.store), position(store->firstTagged(list.tags)) {}

bool CSSPassedWaitingList::Enum::get(SymbolicStateReference** out) {
    if (position.node == nullptr) return false;
    current = position.node;
    store->nextTagged(position);
    *out = this;
    return true;
}

void CSSPassedWaitingList::Enum::load(SymbolicState* state) {
    loadWithPayload(*store, current, state);
}

void publishPassedWaitingSet(AbstractTelemetryProvider& list, const void* collector) {
    auto* target = static_cast<TelemetryCollector*>(const_cast<void*>(collector));
    if (target == nullptr) return;
    list.setCollector(*target);
    target->add(TelemetryRecord{1, &list, "Passed/Waiting set", "Size", "states", 256, 1});
    target->add(TelemetryRecord{2, &list, "Passed/Waiting set", "Load", "states", 256, 1});
}
