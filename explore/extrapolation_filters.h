#pragma once
// Extrapolation stages: widen every successor's zone beyond the largest constants its clocks can still be
// compared with, so that a search meets finitely many zones.

#include <cstdint>
#include <vector>

#include "explore/copy_sources.h"
#include "explore/pipeline.h"
#include "explore/settled_clocks.h"
#include "runtime/extrapolation.h"
#include "runtime/model_visitor.h"
#include "zones/dbm.h"

class System;
class FilterConfiguration;
namespace dbm {
class fed_t;
}

inline constexpr int32_t kNoBound = static_cast<int32_t>(0xC0000001);

class Extrapolator {
public:
    virtual ~Extrapolator() = default;
    virtual void extrapolate(const SymbolicState& state, dbm::fed_t& zone) = 0;
};

// One maximal bound per clock for the whole model, keeping the model's difference constraints.
class ExtrapolationFilter : public Extrapolator, public pipeline::AbstractFilter<Successor, Successor> {
public:
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    bool put(Successor* item) override;
    void init() override;
    void notify(const char* key, const void* value) override;

    System* system = nullptr;
    uint32_t clockCount = 1;
    ExtrapolationInfo info;
    std::vector<dbm::diffconstraint_t> differences;
    std::vector<int32_t> maxBounds;
    // Set when a query asks for clocks: the maximal bounds with the asked sides kept exact, until the
    // clock's bounds settle.
    std::vector<int32_t> lowerBounds;
    std::vector<int32_t> upperBounds;
    SettledClocks settled;
    CopySources sources;

private:
    // The bounds of the model and the query, with the clocks whose sides stay exact.
    ExtrapolationInfo walked;
    void keepSides();
};

// Per-location maximal bounds; per state the maximum over the current locations.
class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>, public Extrapolator {
public:
    struct Entry {
        uint32_t clock;
        int32_t bound;
        bool operator==(const Entry&) const = default;
    };
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    void visitLocation(Location& location);

    System* system = nullptr;
    uint32_t clockCount = 1;
    ExtrapolationInfo info;
    std::vector<std::vector<Entry>> table; // by location number
    // The maxima of the processes whose locations all have one list, and the other static processes.
    std::vector<int32_t> base;
    std::vector<uint32_t> varying;
    SettledClocks settled;
    CopySources sources;
};

// Per-location maximal lower and upper bounds.
class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                   public Extrapolator {
public:
    struct Entry {
        uint32_t clock;
        int32_t lower;
        int32_t upper;
        bool operator==(const Entry&) const = default;
    };
    void init() override;
    void notify(const char* key, const void* value) override;
    bool put(Successor* item) override;
    void extrapolate(const SymbolicState& state, dbm::fed_t& zone) override;
    void visitLocation(Location& location);

    System* system = nullptr;
    uint32_t clockCount = 1;
    ExtrapolationInfo info;
    std::vector<std::vector<Entry>> table;
    bool luSwitch = true;
    // Cuts each extrapolated zone back to the invariants of its locations, whose upper bounds the
    // extrapolation drops where no lower bound of the clock matters: for searches that judge the zones
    // themselves (a deadlock, a delay without bound), which would otherwise see valuations that no
    // invariant allows.
    bool withinInvariants = false;
    // The maxima of the processes whose locations all have one list, and the other static processes.
    std::vector<int32_t> baseLower, baseUpper;
    std::vector<uint32_t> varying;
    SettledClocks settled;
    CopySources sources;
};

pipeline::Connectable* createExtrapolationFilter(const FilterConfiguration*);
pipeline::Connectable* createLocalExtrapolationFilter(const FilterConfiguration*);
pipeline::Connectable* createLULocalExtrapolationFilter(const FilterConfiguration*);
