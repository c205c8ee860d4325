/*
 * Keeps waiting states in full and passed states as single bits of a hash table. put splits a
 * successor into one store node and one order entry per DBM; get pops entries until one is still
 * waiting and has its bit unset; load copies that state out, and commit sets the bit and retires
 * the node. Two different states may share a bit, and the second is then taken for passed, so a
 * search can miss states. The store and order arrive through notify, and both they and init must
 * come before put or get.
 */
#include "stores/bit_state_passed_waiting_list.h"

#include "common/exceptions.h"
#include "explore/keys.h"
#include "runtime/symbolic_state.h"
#include "stores/store_nodes.h"

CSSBitStateHashingPassedWaitingList* createCSSBitStateHashingPassedWaitingList() {
    return new CSSBitStateHashingPassedWaitingList();
}

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList() {
    // The table goes with the list: zeroing it first would touch every page of a table that is mostly
    // never written, for each query.
    releaseWaiting();
}

void CSSBitStateHashingPassedWaitingList::init() {
    CompoundPassedWaitingList::init();
    table.allocate();
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* successor) {
    // The guard holds the state through every early return and exception, until it is released
    // just before the successor is handed on.
    StateGuard owned(successor->state);
    SymbolicState* st = successor->state;
    if (!store || order == nullptr)
        throw Bug("Passed/waiting list used without a state store or a waiting order");
    if (!table.allocated()) throw Bug("Passed/waiting list used before init");
    if (next == nullptr) throw Bug("Passed/waiting list used before it was connected");
    // The comparison is strict: with a bound of 10, a state of cost 9 goes on and one of cost 10
    // is dropped.
    if (pruningFunction != nullptr && costBound < CSSPassedWaitingList::kNoCostBound &&
        !(pruningFunction(st) < costBound))
        return false;
    const CSS::Key key = CSS::keyOf(st);
    // Only waiting states are compared here: passed ones are bits, tested when the state is taken out.
    if (store->checkAndEliminate(key, st->zone, tags, tags, tags)) return false;
    // The seed is computed once per state and combined with each DBM, so a bit stands for one DBM.
    // A zone of three DBMs gives three nodes, three entries and three bits.
    const uint32_t seed = BitStateTable::stateSeed(*st);
    dbm::fedbody_t* body = st->zone.makeWritable();
    const bool single = body->count == 1;
    for (const dbm::fedlink_t* link = body->head; link != nullptr; link = link->next) {
        CSS::Node* node = CSS::Node::of(store->addNode(key, link->dbm, waitingTag));
        const Entry entry{table.indexOf(seed, link->dbm), st->storeKey, st->traceIndex,
                          store->numberOf(node)};
        try {
            if (single) {
                order->push(*st, entry);
            } else {
                // The order must see just the DBM of this entry, so it is given a copy of the
                // discrete part with that DBM alone as its zone. A zone of one DBM needs no copy.
                StateGuard temporary(st->cloneDiscrete());
                temporary.get()->zone.assignDbm(link->dbm);
                order->push(*temporary.get(), entry);
            }
        } catch (...) {
            // Without an order entry the node would never be taken out, yet would still cover
            // later successors. Entries already queued for earlier DBMs stay.
            store->setTag(node, 0);
            release(entry);
            throw;
        }
    }
    // An empty zone has added nothing above, so there is no state to pass on.
    if (st->zone.isEmpty()) return false;
    owned.release();
    next->put(successor);
    return true;
}

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference** out) {
    if (!store || order == nullptr)
        throw Bug("Passed/waiting list used without a state store or a waiting order");
    if (!table.allocated()) throw Bug("Passed/waiting list used before init");
    Entry entry;
    while (order->pop(&entry)) {
        if (store->node(entry.node)->tag() == waitingTag && !table.test(entry.bit)) {
            // The list itself serves as the reference handed out, with `current` behind it. load
            // and commit must therefore come before the next get, which overwrites it.
            current = entry;
            *out = this;
            return true;
        }
        // Passed already, or removed while it waited. A passed one's node stays as a waiting node, which
        // keeps equal successors out of the order.
        release(entry);
    }
    return false;
}

void CSSBitStateHashingPassedWaitingList::load(SymbolicState* state) {
    store->loadNode(store->node(current.node)->userData(), *state);
    state->storeKey = current.keep;
    state->traceIndex = current.traceIndex;
}

void CSSBitStateHashingPassedWaitingList::commit(bool discard) {
    // A discarded state leaves its bit unset, so an equal one can be explored later.
    if (!discard) table.set(current.bit);
    CSS::Node* node = store->node(current.node);
    // A covering successor may have removed the node since its get.
    if (node->tag() != 0) store->setTag(node, 0);
    release(current);
}

// Counts nodes by tag, which includes those whose entry get dropped because the bit was already
// set.
size_t CSSBitStateHashingPassedWaitingList::size() {
    return store ? store->count(waitingTag) : 0;
}

int64_t CSSBitStateHashingPassedWaitingList::getStatistic(int id) {
    if (id != 1) throw Bug("Unknown statistics ID");
    return int64_t(size());
}

// Entries are released while the store is still there, and then the remaining nodes lose their
// tag, including those no longer in the order.
void CSSBitStateHashingPassedWaitingList::releaseWaiting() {
    if (!store) return;
    if (order != nullptr) {
        Entry entry;
        while (order->pop(&entry)) release(entry);
    }
    store->retag(tags, 0);
}

void CSSBitStateHashingPassedWaitingList::clear() {
    releaseWaiting();
    table.clear();
    costBound = CSSPassedWaitingList::kNoCostBound;
}

void CSSBitStateHashingPassedWaitingList::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    CompoundPassedWaitingList::notify(key, value);
    if (key == COLOR_STATE_SET) {
        // Queued entries hold keys and node numbers of the old store, so they must be released
        // before it is replaced.
        if (store && order != nullptr) clear();
        store = sharedStoreOf(value);
        // A new tag separates this list's nodes from others in the same store.
        waitingTag = store->newTag();
        tags = CSS::TagSet{waitingTag};
    } else if (key == STATE_ORDER) {
        // The old order is drained first; its entries would otherwise be lost without being
        // released.
        if (store && order != nullptr) clear();
        order = makeStateOrder<Entry>(*static_cast<const int32_t*>(value));
        members.add(order);
    } else if (key == PASSEDSIZE) {
        table.setExponent(*static_cast<const int32_t*>(value));
    } else if (key == MINCOST) {
        costBound = *static_cast<const int32_t*>(value);
    } else if (key == PRUNING) {
        pruningFunction = reinterpret_cast<StateFunction>(const_cast<void*>(value));
    } else if (key == TELEMETRY) {
        auto* collector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
        if (collector != nullptr) {
            setCollector(*collector);
            collector->add(TelemetryRecord{1, this, "Passed/Waiting set", "Load", "states", 256, 1});
        }
    }
}
