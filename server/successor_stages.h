#pragma once
// The two stages getSuccessors adds to the registry's successor stages: SourceFilter hands each zone of
// an item on separately and records the sources from which nothing follows; PrintTransitionSink records
// each successor with the part of the source it came from.
#include "explore/pipeline.h"
#include "server/engine_session.h"

#include <vector>

class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Takes `recordState` (a pool state), into which the successor stage records each source part.
    SourceFilter(std::vector<SuccessorRecord>* records, SymbolicState* recordState);
    ~SourceFilter() override;
    bool put(Successor* item) override;

    std::vector<SuccessorRecord>* records;
    SymbolicState* recordState;
};

class PrintTransitionSink : public pipeline::Sink<Successor> {
public:
    PrintTransitionSink(std::vector<SuccessorRecord>* records, SourceFilter* source)
        : records(records), source(source) {}
    // Records the item; the end of a batch (null) records nothing.
    bool put(Successor* item) override;

    std::vector<SuccessorRecord>* records;
    SourceFilter* source;
};
