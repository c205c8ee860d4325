#pragma once
// The forward symbolic search: builds its chain from the registry, owns the store, runs the loop inside
// put, and hands every newly stored state to a property stage (the query, or a bound stage).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "explore/job.h"
#include "explore/passed_waiting_list.h"
#include "explore/path.h"
#include "explore/pipeline.h"

class FilterConfiguration;
class StrategyInterface;
class UnboundedClockFilter;
class System;
class TraceStore;

// The range one bound expression can still take: sup raises lower, inf lowers upper.
struct BoundRecord {
    bool found = false;
    int32_t upper = 0;
    int32_t lower = 0;
};

// A sup or inf searched twice ("verifier:BOUND_LIMITS"). The first search abstracts the asked side of its
// clocks beyond a constant: per bound record, the constant up to which the clock's bound is exact
// (kUnlimited for the records of other expressions), and whether a state met the condition with the bound
// past it. Such a record says nothing, the others are exact: the search goes on for them, and ends once every
// limited record has passed. A record that passes the only limit on one of its clocks stops the search,
// which begins again without that limit: kept, it would tell that clock's values apart up to the limit in
// every location for no record, multiplying the zones of the rest. The second search keeps the asked sides
// exact for the records that passed alone; the others are known, and their clocks are settled from its start.
struct BoundLimits {
    static constexpr int32_t kUnlimited = INT32_MAX;
    std::vector<int32_t> exactUpTo;
    std::vector<uint8_t> past;
    // By record: whether it alone limits one of its clocks.
    std::vector<uint8_t> ownsLimit;
    // A record that owned a limit passed it: the search stops to go again without that limit.
    bool restart = false;
    std::vector<uint8_t> known;
    // The second search: every other record reached the top of its range, so nothing is left to find.
    bool answered = false;

    bool isKnown(size_t record) const { return record < known.size() && known[record] != 0; }
    // Whether some record passed its limit, in this search or an earlier one.
    bool passed() const;
    // Whether every limited record passed: nothing is left for the first search to find.
    bool exhausted() const;
};

class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;

    BoundRecord* bounds = nullptr;
    BoundLimits* limits = nullptr;
    std::shared_ptr<AbstractJob> job;

protected:
    bool putBound(Successor* item, bool supremum);
};

class ReachabilityInf : public ReachabilitySup {
public:
    bool put(Successor* item) override;
};

class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor> {
public:
    explicit ReachabilityFilter(const FilterConfiguration* configuration);
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(Successor* initial) override;

    bool stopped() const { return stopMessage.has_value(); }
    const std::optional<std::string>& getStopMessage() const { return stopMessage; }

    PassedWaitingList* passedWaitingList = nullptr;
    std::shared_ptr<System> system;
    bool supMode = false;
    bool infMode = false;
    pipeline::Sink<SymbolicState>* entry = nullptr;
    std::optional<std::string> stopMessage;
    pipeline::Filter<SymbolicState, SymbolicState>* progress = nullptr;
    pipeline::Filter<Successor, Successor>* successor = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreStage = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* query = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* canonize = nullptr;
    ReachabilitySup* sup = nullptr;
    ReachabilityInf* inf = nullptr;
    // Between extrapolation and the store of sup and inf searches: clocks growing without bound.
    UnboundedClockFilter* unbounded = nullptr;
    pipeline::Filter<SymbolicState, Successor>* expansion = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transition = nullptr;
    pipeline::ObservableFilter<SymbolicState>* observable = nullptr;
    pipeline::Filter<Successor, Successor>* symmetry = nullptr;
    pipeline::Filter<Successor, Successor>* distance = nullptr;
    BoundLimits* limits = nullptr;
    bool traceStoreOn = false;
    bool targetOrder = false;
    std::shared_ptr<AbstractJob> job;
    pipeline::Filter<Successor, Successor>* sorting = nullptr;
    bool checkTrace = false;
    SymbolicState* reachedState = nullptr;
    TraceStore* traceStore = nullptr;
    const FilterConfiguration* configuration;
    ExpressionPtr expression;
    const StrategyInterface* strategy = nullptr;
    // The trace check found the reached state spurious and could refine the store no further: the state
    // stands, but no run may reach it.
    bool undecided = false;

private:
    // After a state: false when the search must end.
    bool goOn();
    // Explores until the waiting list runs out or the search stops; answers whether the trace check
    // refined the store, so that the search must begin again.
    bool explore();
    void runTraceCheck();
    // Keeps apart the zones of the discrete states along the spurious trace to `reached` (whose replay
    // ended in `previous`); answers whether the store merges less than before.
    bool refineAlong(const SymbolicState& reached, const PathList& previous, const PathList& fallback);

    bool searchAgain = false;
    struct Recycle {
        void operator()(SymbolicState* state) const;
    };
    // The state the search began from, while it checks traces.
    std::unique_ptr<SymbolicState, Recycle> start;
};

pipeline::Connectable* createReachabilityFilter(const FilterConfiguration* configuration);
