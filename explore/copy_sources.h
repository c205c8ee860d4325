#pragma once
// Clocks that an update may later copy into a clock a sup or inf asks for. From the locations that lie
// before such a copy (as the local bounds found them) they keep the asked side exact like the asked clock
// itself: extrapolating them would widen the copy. Once every asked clock has settled they are free again.

#include <cstdint>
#include <vector>

class ExtrapolationInfo;
class SettledClocks;
class System;
class SymbolicState;

class CopySources {
public:
    // Reads the locations' exact sides beyond the query's own.
    void init(const System* system, const ExtrapolationInfo& query);
    bool any() const { return present; }
    // Gives the sources of the state's locations an unbounded lower (a sup's) or upper (an inf's) bound
    // while an asked clock is unsettled; whether it changed any.
    bool keep(const SymbolicState& state, const SettledClocks& settled, int32_t* lower, int32_t* upper,
              uint32_t dim) const;
    // Every clock that is a source of a sup (upper) or an inf (lower) somewhere.
    std::vector<uint32_t> clocks(bool upper) const;

private:
    bool present = false;
    // By location id.
    std::vector<std::vector<uint32_t>> upperAt, lowerAt;
};
