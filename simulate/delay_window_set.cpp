#include "simulate/delay_window_set.h"

#include <algorithm>

void restrictWindows(DelayWindowSet& windows, double from, double to) {
    auto first = std::find_if(windows.begin(), windows.end(),
                              [from](const Interval<double>& w) { return !(w.second < from); });
    auto last = std::find_if(first, windows.end(), [to](const Interval<double>& w) { return w.first > to; });
    windows.erase(last, windows.end());
    windows.erase(windows.begin(), first);
    if (windows.empty()) return;
    windows.front().first = std::max(windows.front().first, from);
    windows.back().second = std::min(windows.back().second, to);
    if (windows.back().first > windows.back().second) windows.pop_back();
    if (!windows.empty() && windows.front().first > windows.front().second) windows.erase(windows.begin());
}

DelayWindowSet intersectWindows(const DelayWindowSet& a, const DelayWindowSet& b) {
    DelayWindowSet result;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        const double lo = std::max(i->first, j->first);
        const double hi = std::min(i->second, j->second);
        if (lo <= hi) result.emplace_back(lo, hi);
        // The window that ends first can meet nothing further; on a tie b moves on.
        if (i->second < j->second)
            ++i;
        else
            ++j;
    }
    return result;
}
