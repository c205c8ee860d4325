/*
 * Ties nodes of the shared store to the waiting orders. queueZones turns the zones of a state into
 * nodes, writes the payload and pushes each node's number; loadWithPayload later rebuilds a state
 * from such a node. The trace index travels in the node's user word and the keep flag as one bit
 * of its tag word, so the writing and the loading function must agree on both places.
 */
#include "stores/store_nodes.h"

#include "common/exceptions.h"
#include "runtime/inclusion_value_writer.h"
#include "runtime/symbolic_state.h"

std::shared_ptr<CSS> sharedStoreOf(const void* value) {
    // The value holds a shared reference to the store; the list takes its own from the store itself.
    const auto* shared = static_cast<const std::shared_ptr<CSS>*>(value);
    std::shared_ptr<CSS> fresh = (shared != nullptr && *shared) ? (*shared)->shared_from_this() : nullptr;
    if (!fresh) throw Bug("State list given no state store");
    return fresh;
}

void writePayload(CSS& store, CSS::Node* node, const SymbolicState& state) {
    store.setUser(node, uint32_t(state.traceIndex));
    if (state.storeKey != 0)
        node->tagWord |= CSS::kListFlag;
    else
        node->tagWord &= ~CSS::kListFlag;
}

void loadWithPayload(CSS& store, CSS::Node* node, SymbolicState* state) {
    store.loadNode(node->userData(), *state);
    state->traceIndex = int32_t(store.userOf(node));
    state->storeKey = (node->tagWord & CSS::kListFlag) ? 1 : 0;
}

void takeCheaperPath(const CSS& store, const CSS::Node* node, SymbolicState& state) {
    const int32_t stored = store.valueOf(node);
    // A stored value of 3 against a successor's 5 gives the successor 3 and the node's trace
    // index. The index changes only if the value could be set, so that the two stay a pair.
    if (stored >= inclusionValue(state)) return;
    if (setInclusionValue(state, stored)) state.traceIndex = int32_t(store.userOf(node));
}

void removeFound(CSS& store, const CSS::Key& key, CSS::Node* node) {
    store.setTag(node, 0);
    key.resolved = CSS::kUnresolved;
}

void queueZones(CSS& store, StateOrder<uint32_t>& order, const CSS::Key& key, SymbolicState* st, uint32_t tag,
                uint32_t mark) {
    dbm::fedbody_t* body = st->zone.makeWritable();
    const bool single = body->count == 1;
    for (const dbm::fedlink_t* link = body->head; link != nullptr; link = link->next) {
        CSS::Node* node = CSS::Node::of(store.addNode(key, link->dbm, tag));
        writePayload(store, node, *st);
        node->tagWord |= mark;
        try {
            if (single) {
                // The state itself is the state of its one node.
                order.push(*st, store.numberOf(node));
            } else {
                StateGuard temporary(st->cloneDiscrete());
                temporary.get()->zone.assignDbm(link->dbm);
                order.push(*temporary.get(), store.numberOf(node));
            }
        } catch (...) {
            // The order did not take the number, so no later pop would give up the hold: tag and
            // hold both go here. Nodes of zones pushed earlier stay queued.
            store.setTag(node, 0);
            store.releaseHeld(node->userData());
            throw;
        }
    }
}
