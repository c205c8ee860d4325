#pragma once
// The two forward stages of game solving. The forward stage takes each successor of the entry being
// expanded into the game graph, links it to that entry, evaluates the win and lose conditions on its
// zone, and puts the keys that continue the search: a forward key when the new entry must be expanded,
// back-propagation keys when its status has to travel backwards. The reuse stage takes forward keys
// before their state is loaded: an entry of a graph kept from an earlier query is re-evaluated for the
// new conditions and re-queued along its stored edges instead of being expanded again.

#include <cstdint>

#include "explore/pipeline.h"
#include "games/conditions.h"
#include "games/game_graph.h"

class PointerSet;
class System;

namespace zerk {

class Strategy;

class AbstractZerkForwardFilter : public pipeline::AbstractFilter<Successor, waitingkey_t> {
public:
    bool propagateWin = true;
    bool propagateLose = true;
    // The compound's current-entry member: the entry being expanded, null while the initial state is
    // entered. Rewritten when a successor absorbs that entry.
    GraphEntry** currentEntry = nullptr;
    // The entry the last put inserted or found.
    GraphEntry* newEntry = nullptr;
};

class ZerkForwardFilter : public AbstractZerkForwardFilter {
public:
    void notify(const char* key, const void* value) override;
    // Takes over the successor's state; answers true.
    bool put(Successor* successor) override;

    bool buchi = false;
    PointerSet* goalCounter = nullptr;
    System* system = nullptr;
    ZerkStateSet* graph = nullptr;
    GameConditions conditions;
    Strategy* strategy = nullptr;

private:
    bool enter(Successor& successor);
};

class AbstractZerkReuseForwardFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t> {
public:
    bool propagateWin = true;
    bool propagateLose = true;
};

class ZerkReuseForwardFilter : public AbstractZerkReuseForwardFilter {
public:
    explicit ZerkReuseForwardFilter(pipeline::Sink<waitingkey_t>* keyToState) : keyToState(keyToState) {}

    void notify(const char* key, const void* value) override;
    // Keys of entries that need no re-evaluation go on to the key-to-state stage, whose answer is
    // returned; others answer true.
    bool put(waitingkey_t* key) override;

    ZerkStateSet* graph = nullptr;
    System* system = nullptr;
    GameConditions conditions;
    bool buchi = false;
    pipeline::Sink<waitingkey_t>* keyToState;
    PointerSet* goalCounter = nullptr;
};

ZerkForwardFilter* makeZerkForwardFilter();
ZerkReuseForwardFilter* makeZerkReuseForwardFilter(pipeline::Sink<waitingkey_t>* keyToState);

} // namespace zerk
