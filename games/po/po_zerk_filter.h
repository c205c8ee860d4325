#pragma once
// Solves a control query of a timed game under partial observability. The controller sees only the truth
// values of the query's observation predicates, so it must act alike in all states of one observation
// class; the search runs over sets of such states. The stage owns the whole search: the state storage and
// the set graph, the waiting list of set keys, the forward step that explores one set inside its class,
// the set builder that turns the states leaving the class into successor sets, and the back-propagation
// of winning and losing marks. Its put answers the verdict.

#include <cstdint>
#include <functional>
#include <memory>

#include "explore/pipeline.h"
#include "games/game_graph.h"
#include "games/po/po_successor.h"

class FilterConfiguration;
class SymbolicState;
class System;
class AbstractJob;

namespace zerk {

class POZerkSetGraph;
class POZerkStateStorage;
class POLocalReachabilityFilter;
class POBackPropagateFilter;
class POStrategy;
class WaitingList;
struct SetNode;

class POZerkFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    using SetBuilder = pipeline::Filter<POSuccessor, waitingkey_t>;

    // `inverted` chooses the not-lose form (safety objectives); a given strategy keeps the set graph.
    // Another set builder than the own one (taken over) reads the set being expanded through getCurrentSet.
    POZerkFilter(const FilterConfiguration& registry, bool inverted, POStrategy* strategy = nullptr,
                 SetBuilder* builder = nullptr);
    ~POZerkFilter() override;

    void init() override;
    void cleanup() override;
    void notify(const char* key, const void* value) override;
    // The initial state stays the caller's; the answer is the verdict.
    bool put(SymbolicState* initial) override;

    // Whether the observations leave the state in one class (then the state takes its word); once
    // initialised.
    bool startsInOneClass(SymbolicState& state);

    // Asked after every progress step of the job: a true answer ends the search undecided.
    void setStopTest(std::function<bool()> test);

    SetNode* getCurrentSet() const { return currentSet; }
    const std::shared_ptr<POZerkSetGraph>& getGraph() const { return graph; }
    const std::shared_ptr<POZerkStateStorage>& getStorage() const { return storage; }

private:
    std::shared_ptr<POZerkSetGraph> graph;
    std::shared_ptr<POZerkStateStorage> storage;
    WaitingList* waitingList = nullptr;
    POLocalReachabilityFilter* local = nullptr;
    SetBuilder* setBuilder = nullptr;
    POBackPropagateFilter* backPropagation = nullptr;
    SetNode* currentSet = nullptr;
    bool stopped = false;
    bool inverted;
    AbstractJob* job = nullptr; // the caller's, for the whole search
    std::function<bool()> stopTest;
};

} // namespace zerk
