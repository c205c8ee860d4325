#pragma once
// Stages that change the order in which the successors of one state enter the rest of the search: they
// collect the successors of the state being expanded and, when the observed expansion has returned, pass
// them on shuffled (random depth first) or from the most to the least expensive with random tie-breaks
// (random optimal depth first), so that a stack takes the cheapest first.

#include <cstdint>
#include <vector>

#include "explore/pipeline.h"

class SortingFilter : public pipeline::AbstractFilter<Successor, Successor>,
                      public pipeline::ObservableFilter<SymbolicState>::Observer {
public:
    // A search that ended by an exception may have left successors collected.
    void init() override { release(); }
    void cleanup() override { release(); }

protected:
    virtual void release() = 0;
};

class RandomSortingFilter : public SortingFilter {
public:
    ~RandomSortingFilter() override;
    // Collects; nothing goes downstream.
    bool put(Successor* item) override;
    bool after(bool answer) override;

    std::vector<Successor> buffer;

protected:
    void release() override;
};

class CostSortingFilter : public SortingFilter {
public:
    using CostFunction = int32_t (*)(const SymbolicState*);

    ~CostSortingFilter() override;
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;
    bool after(bool answer) override;

    struct Entry {
        int32_t cost;
        int32_t random;
        Successor successor;
    };
    std::vector<Entry> buffer;
    // Without one every cost is 0 and the random numbers alone decide.
    CostFunction cost = nullptr;

protected:
    void release() override;
};

pipeline::Connectable* createRandomSortingFilter(const class FilterConfiguration*);
pipeline::Connectable* createCostSortingFilter(const class FilterConfiguration*);
