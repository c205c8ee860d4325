#pragma once
// Solving one control objective on the fly. A forward exploration builds the game graph while a backward
// fixed-point computation grows the winning and losing sets of its entries; one waiting list of forward
// and back-propagation keys drives both. The compound owns every stage, is handed the initial state with
// put, runs the whole game inside that call and answers the verdict; on success it puts a null item into
// its end sink.

#include <memory>
#include <utility>

#include "explore/job_progress_filter.h"
#include "explore/pipeline.h"
#include "games/conditions.h"
#include "games/game_graph.h"

class FilterConfiguration;
class System;

namespace zerk {

class AbstractZerkForwardFilter;
class AbstractZerkReuseForwardFilter;
class Strategy;
class WaitingList;
class ZerkKey2SymbolicState;

// Releases a key taken from a waiting list when the work on it fails.
class KeyRelease {
public:
    KeyRelease(ZerkStateSet& graph, const waitingkey_t& key)
        : graph(&graph), entry(key.entry), kind(key.kind) {}
    KeyRelease(const KeyRelease&) = delete;
    KeyRelease& operator=(const KeyRelease&) = delete;
    ~KeyRelease() {
        if (graph != nullptr) release();
    }
    // Releases now (the entry may be freed).
    void release() {
        ZerkStateSet* g = std::exchange(graph, nullptr);
        if (kind == 1)
            g->leaveForwardWaiting(entry);
        else
            g->leaveBackwardWaiting(entry);
    }
    // The key goes back into a list instead.
    void keep() { graph = nullptr; }

private:
    ZerkStateSet* graph;
    GraphEntry* entry;
    int32_t kind;
};

// Hands on successors whose zone has one DBM; a zone of several goes on as one successor per DBM, in the
// federation's order, the incoming state carrying the last. The graph's entries keep one DBM each.
class Serializer : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* successor) override;

    GraphEntry** currentEntry = nullptr;
};

class ZerkFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    // weak: never reach the lose condition unless the win condition came first; otherwise reach the win
    // condition avoiding the lose condition. The graph must be held by a shared pointer (else
    // std::bad_weak_ptr). The registry must provide the transition stage, the backward stage of the
    // objective and the waiting list; a missing one is a Bug naming it.
    ZerkFilter(const FilterConfiguration& registry, bool weak, ZerkStateSet& graph, bool buchi);
    ~ZerkFilter() override;

    void init() override;
    void notify(const char* key, const void* value) override;
    // The initial state stays the caller's. Answers the verdict.
    bool put(SymbolicState* initial) override;

    // Takes keys until the list is empty or the search stops (false), or, with stopWhenDecided, until a
    // key of the decided initial entry leaves the list (true).
    bool solve(bool stopWhenDecided);
    // Finishes the back-propagation of the keys in the list without exploring further.
    void flushBackward(WaitingList& list);

    bool stopped = false;
    const bool weak;
    bool silent = false;
    bool testing = false;
    bool forceExploreAll = false;
    const bool buchi;
    std::shared_ptr<ZerkStateSet> graph;
    System* system = nullptr;
    GraphEntry* currentEntry = nullptr;
    Strategy* strategy = nullptr;
    pipeline::Sink<waitingkey_t>* forwardHead = nullptr;
    pipeline::Sink<const void*>* backwardHead = nullptr;

    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<const void*, waitingkey_t>* backward = nullptr;
    WaitingList* waitingList = nullptr;
    JobProgressFilter<waitingkey_t>* forwardProgress = nullptr;
    JobProgressFilter<const void*>* backwardProgress = nullptr;
    AbstractZerkForwardFilter* forward = nullptr;
    ZerkKey2SymbolicState* keyToState = nullptr;
    AbstractZerkReuseForwardFilter* reuseForward = nullptr;
    Serializer* serializer = nullptr;

    GameConditions conditions;
    bool propagateWin = true;
    bool propagateLose = true;

protected:
    // Recomputes an entry; true when it was postponed and its key must go back into the list.
    bool propagate(GraphEntry* entry);

private:
    // The entry condition of the loops: in the graph and, unless every entry is explored, undecided.
    bool workedOn(const GraphEntry* entry) const;
    // Hands the strategy the conditions and the objective once both conditions are known.
    void passConditionsToStrategy();
};

} // namespace zerk
