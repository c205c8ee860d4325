#pragma once
// The stage of exact supremum searches that lets a search end where an asked clock grows without bound (an
// asked clock whose bound settled at infinity is left alone). Between extrapolation and the store it
//  - gives a state the zone of all its later rounds when its path repeats an ancestor's discrete part and
//    the state holds the ancestor's zone with the clocks that lie past their constants (above the largest
//    constant they can still meet from the locations), which the way carries into each other by copies
//    alone, shifted upwards: such a path can be taken again and again, each time later, so those clocks'
//    values are unbounded there (clocks copied into asked ones are watched as asked ones);
//  - once a path shows an asked clock's bounds growing (a state holds an ancestor's zone of the same
//    discrete part with them loosened), cuts that state and its descendants into the parts in which each
//    clock, and each difference a difference constraint reads, lies wholly at most at, or wholly past, its
//    constants: a clock partly below its constants could stop every such shift.
// Under symmetry reduction a path's states are canonised: the walk up a path undoes each state's clock
// permutation with the transition that led to it.
// Why this is exact and ends is argued at the top of the .cpp file.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/intervals.h"
#include "explore/copy_sources.h"
#include "explore/pipeline.h"
#include "explore/settled_clocks.h"
#include "runtime/clock_flow.h"
#include "zones/fed.h"

class AbstractJob;
class Edge;
class ExtrapolationInfo;
class PassedWaitingList;
class SymmetryFilter;
class System;
class TraceStore;

// Whether the job's bound expressions include a clock.
bool asksClockBounds(const AbstractJob& job);

class UnboundedClockFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // "verifier:SYSTEM", "verifier:JOB", "verifier:TRACESTORE" and "verifier:EXPRESSION_INFO".
    void notify(const char* key, const void* value) override;
    // Finds the asked clocks, the largest constant each clock can meet from every location, the difference
    // constraints, and what every edge writes.
    void init() override;
    bool put(Successor* item) override;

    // Whether the search asks for clocks it may have to accelerate and keeps the paths to its states.
    bool active() const { return accelerates && traces != nullptr; }
    // The list the stage hands its states to.
    void storesIn(PassedWaitingList* list) { store = list; }
    // The stage that canonises the states before this one; it is asked to keep its clock permutations.
    void followsCanonisation(SymmetryFilter* canonising);

private:
    struct Snapshot {
        uint64_t hash[2]; // of the discrete part without meta variables
        dbm::fed_t zone;  // empty where no asked clock may grow: nothing to compare with
        bool cut;         // the state was cut by its clocks' constants, and so are its descendants
    };
    struct Partner {
        uint32_t clock;
        uint32_t other;
        int32_t constant; // the largest constant of their difference constraints
    };
    enum class Outcome { none, accelerated, cut, covered };
    // The clocks' values along a path, walked up from its end. For each clock at the end, the clock whose
    // value at the current point up the path it holds plus the time since, or -1 once a reset or an update
    // that no copy describes set it; and the clocks at the current point that such an update may have
    // given to a clock at the end. Shifting a set of clocks at the start that holds the sources of exactly
    // its own clocks at the end, and no pinned one, commutes with the path.
    struct PathFlow {
        std::vector<int32_t> source;
        std::vector<uint8_t> pinned;
    };
    static constexpr int32_t kNoConstant = INT32_MIN;

    // The largest constant the clock can meet from the state's locations before it is reset; kNoConstant
    // when it meets none.
    int32_t constantOf(const SymbolicState& state, uint32_t clock) const;
    // Whether no constraint the clock can meet from the state's locations before it is reset (its copies'
    // among them) bounds it from above: a larger value then takes every step a smaller one takes.
    bool rises(const SymbolicState& state, uint32_t clock) const;
    // Whether every value of the clock in the zone lies above the constant.
    static bool past(const dbm::fed_t& zone, uint32_t clock, int32_t constant);
    // Whether some values of the clock lie above the constant and the zone bounds it from above, directly or
    // against another clock: only such bounds can grow.
    static bool mayGrow(const dbm::fed_t& zone, uint32_t clock, int32_t constant);
    bool anyMayGrow(const SymbolicState& state) const;
    // The zone cut where a clock's values cross its largest constant; the parts are disjoint.
    std::vector<dbm::fed_t> partsOf(const SymbolicState& state) const;
    // Whether the state's parent was cut.
    bool cuts(int32_t index) const;
    // Accelerates the state, or cuts it when its path shows it growing, and hands it (its parts) to the
    // store, remembering what may grow; whether the store took it (some part).
    bool settle(Successor* item, bool cut);
    bool settleParts(Successor* item);
    // Up the path of the state, while an asked clock that may grow stays untouched: an ancestor with the same
    // discrete part lets the state's zone grow to hold all its later rounds, or (not yet cut) the state
    // holds the ancestor's zone with the bounds of an asked clock that no such growth frees loosened, and is
    // to be cut (its zone grown all the same); or the ancestor's zone holds the state's.
    Outcome accelerate(SymbolicState& state, bool cut) const;
    // The clocks shifted to let the state's zone grow from the ancestor's; none when it cannot.
    std::vector<uint32_t> accelerateFrom(SymbolicState& state, const dbm::fed_t& earlier,
                                         const PathFlow& flow, const std::vector<uint32_t>& open) const;
    // The open clocks whose bounds are loosened in the later zone, which holds the earlier one; none when
    // it does not.
    std::vector<uint32_t> grownFrom(const dbm::fed_t& later, const dbm::fed_t& earlier,
                                    const std::vector<uint32_t>& open) const;
    // Moves the flow up over the transition.
    void stepUp(Transition transition, PathFlow& flow) const;
    static void stepUp(const ClockFlow& update, bool exact, PathFlow& flow);
    // The clocks past their constants in the ancestor's zone whose shift commutes with the path.
    std::vector<uint32_t> shiftable(const SymbolicState& state, const dbm::fed_t& earlier,
                                    const PathFlow& flow) const;
    bool growsInto(const dbm::fed_t& earlier, dbm::fed_t& later, const std::vector<uint32_t>& clocks) const;
    // Drops the clocks whose bounds settled since the last call from the asked ones.
    void dropSettled();
    bool route(Successor* item);
    // Each canonised part of a successor after the first gets a record of its own: their permutations differ.
    bool putCanonised(Successor* item);
    // Keeps the last canonisation's clock permutation as the record's flow.
    void recordCanonisation(int32_t index);
    void undoCanonisation(int32_t index, PathFlow& flow) const;

    System* system = nullptr;
    AbstractJob* job = nullptr;
    TraceStore* traces = nullptr;
    PassedWaitingList* store = nullptr;
    SymmetryFilter* symmetry = nullptr;
    // By trace record under symmetry reduction: the copies that canonising the record's state made.
    std::vector<ClockFlow> canonised;
    int32_t lastCanonised = -1;
    bool abstracted = false;
    bool accelerates = false;
    uint32_t clockCount = 0;
    // The clocks the query asks for; those whose bounds have not settled, and the sources of copies into
    // them: the others may grow as they like.
    std::vector<uint32_t> bounded;
    std::vector<uint32_t> asked;
    std::vector<uint8_t> isAsked; // by clock
    SettledClocks settled;
    // By location id and clock: the largest constant the clock can meet from there before it is reset.
    std::vector<int32_t> largest;
    // By location id and clock: whether a constraint met from there before a reset bounds it from above.
    std::vector<uint8_t> capped;
    std::vector<Partner> partners;
    const ExtrapolationInfo* query = nullptr;
    // Clocks copied into asked ones, watched like them.
    CopySources sources;
    std::unordered_map<const Edge*, ClockFlow> edgeFlows;
    ClockFlow beforeFlow, afterFlow; // of the System's updates around every transition
    // By trace record, for the states in which an asked clock may grow and the states that were cut.
    std::vector<std::optional<Snapshot>> snapshots;
};
