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
