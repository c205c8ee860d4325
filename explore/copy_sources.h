#pragma once
// Clocks that an update may later copy into a clock a sup or inf asks for. From the locations that lie
// before such a copy they keep the asked side exact like the asked clock itself: extrapolating them would
// widen the copy. A copy's value may come from another process: an update copies a clock that another
// process later copies on, or a synchronisation's partner wrote what its update copies. Each source serves
// the asked clocks it is copied into, and is free again once they have settled.

#include <cstdint>
#include <vector>

class ExtrapolationInfo;
class SettledClocks;
class System;
class SymbolicState;

class CopySources {
public:
    // Follows the copies of every transition back from the query's asked clocks.
    void init(System* system, const ExtrapolationInfo& query);
    bool any() const { return present; }
    // Gives the sources of the state's locations an unbounded lower (a sup's) or upper (an inf's) bound
    // while an asked clock they serve is unsettled; whether it changed any.
    bool keep(const SymbolicState& state, const SettledClocks& settled, int32_t* lower, int32_t* upper,
              uint32_t dim) const;
    // Every clock that is a source of a sup (upper) or an inf (lower) somewhere, for an asked clock that has
    // not settled.
    std::vector<uint32_t> clocks(bool upper, const SettledClocks& settled) const;

private:
    struct Source {
        uint32_t clock;
        uint32_t asked;
    };
    bool present = false;
    // By location id.
    std::vector<std::vector<Source>> upperAt, lowerAt;
};
