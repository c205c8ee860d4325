#pragma once
// p --> q: the reachability search hands every stored state that satisfies p to a liveness search for a
// run that stays in not q forever; the first such run is the counterexample. The liveness search keeps its
// passed list from one p-state to the next, so what several p-states reach is explored once.

#include "explore/pipeline.h"
#include "explore/trace.h"

class FilterConfiguration;
class LivenessChecker;

class LeadsToChecker : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    LeadsToChecker(pipeline::Filter<Successor, Successor>* search, const FilterConfiguration* configuration);
    void init() override;
    void cleanup() override;
    // "verifier:JOB" gives the search p and the liveness search not q; every key reaches both.
    void notify(const char* key, const void* value) override;
    // The whole check runs inside: the item is the initial state of the reachability search.
    bool put(Successor* item) override { return search->put(item); }

    pipeline::Filter<Successor, Successor>* search; // not owned
    LivenessChecker* liveness = nullptr;
};

pipeline::Connectable* createLeadsToChecker(pipeline::Filter<Successor, Successor>* search,
                                            const FilterConfiguration* configuration);
