#pragma once
// The forward step of a partially observable game: from the states of one set it explores everything the
// controller cannot tell apart from them. Successors with the set's observation word go back into a local
// worklist; every other successor goes on to the set builder, and the end of input closes the batch.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "explore/pipeline.h"
#include "games/game_graph.h"
#include "games/po/po_local_moves.h"
#include "games/po/po_successor.h"

class AbstractJob;
class FilterConfiguration;
class SymbolicState;

namespace zerk {

class POActionFilter;
class POStatePWList;
class POZerkSetGraph;
struct PWEntry;

// The worklist of the local store: a successor enters the store DBM by DBM, and the entries the store
// answers with are queued for expansion, first in first out.
class POStateWaitingList : public pipeline::Buffer<POSuccessor, PWEntry*> {
public:
    // "zerk:POZERKPWLIST": the local store, shared from itself.
    void notify(const char* key, const void* value) override;
    // Takes the item's state over; false for no item or an empty action list.
    bool put(POSuccessor* item) override;
    size_t size() override { return queue.size(); }
    bool push(PWEntry* entry);
    // The oldest entry; the store is told it has left the list.
    bool get(PWEntry** out) override;
    // Empties the list and the whole local store.
    void clear();
    // Records every move from the entry last taken into the entries that then hold its target.
    void recordMoves(LocalMoveGraph* graph) { moves = graph; }

private:
    std::shared_ptr<POStatePWList> store;
    std::deque<PWEntry*> queue;
    LocalMoveGraph* moves = nullptr;
    PWEntry* expanded = nullptr; // the entry last taken, whose successors arrive
    std::vector<PWEntry*> holders;
};

// True when the item's state has the word of the set being explored.
class POPidCheck : public pipeline::Sink<POSuccessor> {
public:
    bool put(POSuccessor* item) override;

    const int32_t* word = nullptr;
};

class POPidFork : public pipeline::IfThenElseFork<POSuccessor> {};

class POLocalReachabilityFilter : public pipeline::CompoundFilter<waitingkey_t, POSuccessor> {
public:
    POLocalReachabilityFilter(const FilterConfiguration& registry, bool inverted);
    ~POLocalReachabilityFilter() override;

    void init() override;
    void cleanup() override;
    // "zerk:POZERKSETGRAPH": the set graph, shared from itself. Every key reaches the members.
    void notify(const char* key, const void* value) override;
    // Explores the key's set; the answer of the end of input sent downstream.
    bool put(waitingkey_t* key) override;

    bool isSingleClass(SymbolicState& state);
    // Asked after every progress step: a true answer ends the exploration of the set early.
    void setStopTest(std::function<bool()> test) { stopTest = std::move(test); }

    const std::shared_ptr<POStatePWList>& getLocalStore() const { return localStore; }

private:
    std::shared_ptr<POStatePWList> localStore;
    std::shared_ptr<POZerkSetGraph> graph;
    POStateWaitingList* waitingList = nullptr;
    POActionFilter* actionStage = nullptr;
    POPidFork* fork = nullptr;
    POPidCheck* check = nullptr;
    int32_t currentWord = 0;
    bool inverted;
    LocalMoveGraph moves;       // of reachability objectives, for the set being explored
    AbstractJob* job = nullptr; // ticked once per expanded state
    std::function<bool()> stopTest;
};

} // namespace zerk
