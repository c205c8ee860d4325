#pragma once
// The stage of supremum and infimum searches that notices a clock the query asks for growing without
// bound. Past the largest constant it is compared with, such a clock no longer changes what the model can
// do. When a new state repeats an ancestor's discrete part, the path between them leaves the asked clock
// untouched, and the state holds the ancestor's zone with the clock shifted upwards, the path can be taken
// again and again, each time later: the clock's values are unbounded there. The stage then drops the
// clock's upper bounds from the state, whose descendants therefore cover the later rounds, and the search
// ends where it would otherwise meet a new zone on every round.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "explore/pipeline.h"
#include "zones/fed.h"

class AbstractJob;
class Edge;
class System;
class TraceStore;

// Whether the job's bound expressions include a clock.
bool asksClockBounds(const AbstractJob& job);

class UnboundedClockFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // "verifier:SYSTEM", "verifier:JOB" and "verifier:TRACESTORE".
    void notify(const char* key, const void* value) override;
    // Finds the asked clocks, the largest constant each is compared with, and what every edge writes.
    void init() override;
    bool put(Successor* item) override;

    // Remembers a state that the search is about to expand, when an asked clock is past its constants in
    // it: the states of its subtree compare themselves with it.
    void expanded(const SymbolicState& state);
    // Whether the search asks for clocks and keeps the paths that lead to its states.
    bool active() const { return !asked.empty() && traces != nullptr; }

private:
    struct Snapshot {
        uint64_t hash[2];
        uint64_t beyond; // bits of the asked clocks past their constants
        dbm::fed_t zone;
    };

    // Bits of the asked clocks whose every value in the state lies above the largest constant they can
    // still meet from the state's locations, and above every clock they are compared with by as much.
    uint64_t beyond(const SymbolicState& state) const;
    // Bits of the asked clocks the transition writes.
    uint64_t writes(Transition transition) const;
    // Whether `later` holds `earlier` with the given clocks shifted up by a positive delay.
    bool holdsShifted(const dbm::fed_t& earlier, const dbm::fed_t& later, uint64_t clocks) const;

    System* system = nullptr;
    AbstractJob* job = nullptr;
    TraceStore* traces = nullptr;
    std::vector<uint32_t> asked; // at most 64
    // By location id and asked clock: the largest constant the clock can meet from there before it is
    // reset.
    std::vector<int32_t> largest;
    // An asked clock (by its place in `asked`) in a difference constraint with another clock: past its
    // constants only where the difference from that clock lies above the largest constant they meet.
    struct Partner {
        uint32_t asked;
        uint32_t clock;
        int32_t constant;
    };
    std::vector<Partner> partners;
    std::unordered_map<const Edge*, uint64_t> edgeWrites;
    // Written by the System's updates around every transition.
    uint64_t updateWrites = 0;
    // By trace record.
    std::vector<std::optional<Snapshot>> snapshots;
};
