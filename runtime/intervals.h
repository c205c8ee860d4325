#pragma once
// The runtime model's sets of variable numbers, location ids, process indices, clock indices and channel
// values: sorted vectors of closed signed 32-bit intervals, no two of which overlap or touch.

#include <algorithm>
#include <cstdint>

#include "common/intervals.h"

// Adds [low, high], merging every interval it overlaps or touches; nothing when high < low.
inline void addInterval(IntervalSet<int32_t>& set, int32_t low, int32_t high) {
    intervals_detail::insert(set, low, high);
}

inline bool intervalsContain(const IntervalSet<int32_t>& set, int32_t value) {
    auto it = std::lower_bound(set.begin(), set.end(), value,
                               [](const Interval<int32_t>& in, int32_t v) { return in.second < v; });
    return it != set.end() && it->first <= value;
}

// Every value of the set, in ascending order.
template <class F> void forEachValue(const IntervalSet<int32_t>& set, F f) {
    for (const auto& [low, high] : set)
        for (int64_t v = low; v <= high; ++v) f(static_cast<uint32_t>(v));
}
