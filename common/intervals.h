// Sorted sets of closed intervals: variable and clock index sets, synchronisation values, time points.
// A set is a vector of (lo, hi) pairs sorted by lower end, pairwise disjoint and never adjacent.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

template <class T> using Interval = std::pair<T, T>;

template <class T> using IntervalSet = std::vector<Interval<T>>;

// The orderings the searches over a set use.
struct IntervalLowerLess {
    template <class T> bool operator()(const Interval<T>& a, const Interval<T>& b) const {
        return a.first < b.first;
    }
};

struct IntervalUpperLess {
    template <class T> bool operator()(const Interval<T>& a, const Interval<T>& b) const {
        return a.second < b.second;
    }
};

namespace intervals_detail {

// Whether an interval ending at hi and a later one starting at lo (lo is not below the first's lower end)
// leave no value between them. Written without hi + 1, which overflows at the type's maximum.
inline bool joined(int32_t hi, int32_t lo) {
    return int64_t{lo} <= int64_t{hi} + 1;
}
inline bool joined(uint32_t hi, uint32_t lo) {
    return uint64_t{lo} <= uint64_t{hi} + 1;
}
inline bool joined(double hi, double lo) {
    return lo <= hi || lo <= std::nextafter(hi, std::numeric_limits<double>::infinity());
}

template <class T> void insert(IntervalSet<T>& set, T a, T b) {
    if (b < a) return;
    if (set.empty()) {
        set.emplace_back(a, b);
        return;
    }
    auto next = std::upper_bound(set.begin(), set.end(), a,
                                 [](T value, const Interval<T>& in) { return value < in.first; });
    auto p = next == set.begin() ? next : next - 1;
    if (b < p->first && !joined(b, p->first)) {
        set.emplace(p, a, b);
        return;
    }
    if (p->second < a && !joined(p->second, a)) {
        auto q = p + 1;
        if (q == set.end()) {
            set.emplace_back(a, b);
            return;
        }
        if (b < q->first && !joined(b, q->first)) {
            set.emplace(q, a, b);
            return;
        }
        p = q;
    }
    p->first = std::min(p->first, a);
    p->second = std::max(p->second, b);
    auto last = p + 1;
    while (last != set.end() && joined(p->second, last->first)) {
        p->second = std::max(p->second, last->second);
        ++last;
    }
    set.erase(p + 1, last);
}

} // namespace intervals_detail

// set := set ∪ other; other is unchanged. One merging pass over both sorted lists.
template <class T> void unionIntervals(IntervalSet<T>& set, const IntervalSet<T>& other) {
    if (set.empty()) {
        set = other;
        return;
    }
    if (other.empty()) return;
    IntervalSet<T> out;
    out.reserve(set.size() + other.size());
    auto s = set.begin();
    auto o = other.begin();
    // Ties start from other and continue from set; both are absorbed at once anyway.
    Interval<T> current = o->first <= s->first ? *o++ : *s++;
    for (;;) {
        bool absorbed = false;
        if (s != set.end() && intervals_detail::joined(current.second, s->first)) {
            current.second = std::max(current.second, s->second);
            ++s;
            absorbed = true;
        }
        if (o != other.end() && intervals_detail::joined(current.second, o->first)) {
            current.second = std::max(current.second, o->second);
            ++o;
            absorbed = true;
        }
        if (absorbed) continue;
        out.push_back(current);
        if (s == set.end() && o == other.end()) break;
        if (s == set.end()) {
            out.insert(out.end(), o, other.end());
            break;
        }
        if (o == other.end()) {
            out.insert(out.end(), s, set.end());
            break;
        }
        current = s->first <= o->first ? *s++ : *o++;
    }
    set = std::move(out);
}

// Adds [low, high] to a set of signed values (variable numbers, location ids, process, clock and channel
// indices), merging every interval it overlaps or touches; nothing when high < low.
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

// set := set ∪ {[interval.first, interval.second]}; an interval with hi < lo changes nothing.
inline void insertInterval(IntervalSet<uint32_t>& set, Interval<uint32_t> interval) {
    intervals_detail::insert(set, interval.first, interval.second);
}

inline void insertInterval(IntervalSet<double>& set, Interval<double> interval) {
    intervals_detail::insert(set, interval.first, interval.second);
}

// Whether the two sets share a value; each set skips by bisection to the first interval that ends at or
// after the other's current start.
template <class T> bool intervalsIntersect(const IntervalSet<T>& a, const IntervalSet<T>& b) {
    auto x = a.begin();
    auto y = b.begin();
    auto skip = [](auto from, auto end, T start) {
        return std::lower_bound(from, end, start, [](const Interval<T>& in, T v) { return in.second < v; });
    };
    while (x != a.end() && y != b.end()) {
        if (x->second < y->first)
            x = skip(x, a.end(), y->first);
        else if (y->second < x->first)
            y = skip(y, b.end(), x->first);
        else
            return true;
    }
    return false;
}

// The values both sets share: every pair of intervals that meet gives its common part.
template <class T> IntervalSet<T> intersectIntervals(const IntervalSet<T>& a, const IntervalSet<T>& b) {
    IntervalSet<T> out;
    auto x = a.begin();
    auto y = b.begin();
    // Either side skips by binary search the intervals that end before the other's current one begins, so
    // that a small set meets a set of thousands of intervals (a location per process) in a few steps.
    const auto endsBefore = [](const Interval<T>& i, T value) { return i.second < value; };
    while (x != a.end() && y != b.end()) {
        if (y->second < x->first) {
            y = std::lower_bound(y, b.end(), x->first, endsBefore);
            continue;
        }
        if (x->second < y->first) {
            x = std::lower_bound(x, a.end(), y->first, endsBefore);
            continue;
        }
        const T low = std::max(x->first, y->first);
        const T high = std::min(x->second, y->second);
        if (low <= high) out.emplace_back(low, high);
        // The interval that ends first can meet nothing further; on a tie b moves on.
        if (x->second < y->second)
            ++x;
        else
            ++y;
    }
    return out;
}
