/*
 * Set operations on delay windows, which are closed intervals kept sorted and disjoint. As the
 * ends are inclusive, a cut beside a removed window lands on the neighbouring double, not on the
 * shared bound.
 */
#include "simulate/delay_window_set.h"

#include <algorithm>
#include <cmath>
#include <limits>

void restrictWindows(DelayWindowSet& windows, double from, double to) {
    auto first = std::find_if(windows.begin(), windows.end(),
                              [from](const Interval<double>& w) { return !(w.second < from); });
    auto last = std::find_if(first, windows.end(), [to](const Interval<double>& w) { return w.first > to; });
    windows.erase(last, windows.end());
    windows.erase(windows.begin(), first);
    if (windows.empty()) return;
    windows.front().first = std::max(windows.front().first, from);
    windows.back().second = std::min(windows.back().second, to);
    // Reached when from exceeds to: clipping [0,10] with from 5 and to 3 leaves [5,3], which is
    // dropped as empty.
    if (windows.back().first > windows.back().second) windows.pop_back();
    if (!windows.empty() && windows.front().first > windows.front().second) windows.erase(windows.begin());
}

DelayWindowSet subtractWindows(const DelayWindowSet& a, const DelayWindowSet& b) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    DelayWindowSet out;
    for (const auto& [low, high] : a) {
        // The binary search relies on b being sorted by window end.
        double from = low;
        // The windows of b that can meet [low, high]: the first one ending at or after low onward.
        auto w = std::lower_bound(b.begin(), b.end(), low,
                                  [](const Interval<double>& in, double v) { return in.second < v; });
        bool covered = false;
        for (; w != b.end() && w->first <= high; ++w) {
            // [0,10] minus [3,5] leaves 0 to just below 3 and just above 5 to 10.
            const double below = std::nextafter(w->first, -infinity);
            if (from <= below) out.emplace_back(from, std::min(below, high));
            // No double follows infinity, so without this flag an unbounded high would leave a
            // stray window at infinity.
            if (w->second == infinity) {
                covered = true;
                break;
            }
            from = std::max(from, std::nextafter(w->second, infinity));
            if (from > high) break;
        }
        if (!covered && from <= high) out.emplace_back(from, high);
    }
    return out;
}
