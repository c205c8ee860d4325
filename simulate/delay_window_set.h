#pragma once
// Sorted, disjoint closed windows of delays, relative to now. Inserting merges a window with every window
// it overlaps or touches (starts no later than the next double after the other's end).
#include "common/intervals.h"

using DelayWindowSet = IntervalSet<double>;

// Keeps what lies in [from, to]: windows ending before `from` or starting after `to` are dropped, the
// first and last kept ones are clipped, and a window left empty by clipping goes too.
void restrictWindows(DelayWindowSet& windows, double from, double to);

// The points both sets share, as windows: every pair of windows that meet gives its common part.
inline DelayWindowSet intersectWindows(const DelayWindowSet& a, const DelayWindowSet& b) {
    return intersectIntervals(a, b);
}

// The points of `a` outside `b`. A piece kept below a window of b ends at the double next below that
// window's lower end, a piece kept above it starts at the double next above its upper end, so the result
// stays closed and disjoint from b.
DelayWindowSet subtractWindows(const DelayWindowSet& a, const DelayWindowSet& b);
