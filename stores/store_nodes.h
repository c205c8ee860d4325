#pragma once
// What the lists over the shared store do alike with its nodes: take their own reference to the store,
// queue the zones of a waiting state, keep a waiting state's trace index and keep flag with its node, and
// remove a node found for a key.

#include <memory>

#include "stores/css.h"
#include "stores/state_order.h"

class SymbolicState;

// The store that "verifier:COLOR_STATE_SET" carries, as a reference of the caller's own: std::bad_weak_ptr
// when no shared pointer owns the store any more, Bug when the value holds none.
std::shared_ptr<CSS> sharedStoreOf(const void* value);

// Keeps the state's trace index and keep flag with its node, and restores them with the node's state.
void writePayload(CSS& store, CSS::Node* node, const SymbolicState& state);
void loadWithPayload(CSS& store, CSS::Node* node, SymbolicState* state);

// Where a successor and a stored node merge into one state, the state is reached along the path of the one
// with the smaller inclusion value (the shorter one, when the value counts transitions): the successor takes
// the node's trace index and value when the node's value is the smaller. On a tie it keeps its own.
void takeCheaperPath(const CSS& store, const CSS::Node* node, SymbolicState& state);

// Removes a node that a lookup with the key found; the key is looked up afresh next time, since the
// discrete part may have left the store with the node.
void removeFound(CSS& store, const CSS::Key& key, CSS::Node* node);

// Stores each zone of the state's own federation as a held node with the tag, `mark` in its tag word and
// the state's payload, and pushes its number into the order with a state of just that zone. A node whose
// push fails leaves the store again.
void queueZones(CSS& store, StateOrder<uint32_t>& order, const CSS::Key& key, SymbolicState* state,
                uint32_t tag, uint32_t mark = 0);
