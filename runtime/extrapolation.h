#pragma once
// Per-clock maximal lower and upper bounds and the difference constraints that zone extrapolation needs.

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

#include "zones/dbm.h"

struct DiffConstraintLess {
    bool operator()(const dbm::diffconstraint_t& a, const dbm::diffconstraint_t& b) const {
        return std::tie(a.i, a.j, a.bound) < std::tie(b.i, b.j, b.bound);
    }
};

class ExtrapolationInfo {
public:
    // The reference clock has bound 0 both ways.
    ExtrapolationInfo() : lowerBounds{{0u, 0}}, upperBounds{{0u, 0}} {}

    std::map<uint32_t, int32_t> lowerBounds;
    std::map<uint32_t, int32_t> upperBounds;
    std::set<dbm::diffconstraint_t, DiffConstraintLess> differences;
};
