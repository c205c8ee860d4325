#pragma once
// How an update moves clock values. After an update each clock holds its own value, a constant, or the
// value another clock held before the update (a copy). Copies are what carry one clock's bounds back to
// another: `x = z` copies z into x, while `z = w, z = 0` leaves z at 0 and copies nothing.

#include <cstdint>
#include <vector>

#include "common/intervals.h"

class Edge;
class Expression;
class System;

struct ClockFlow {
    struct Copy {
        uint32_t to;
        uint32_t from;
        bool operator==(const Copy&) const = default;
    };

    // Where false, only `written` and `read` are known: any written clock may keep its value or take
    // that of any read clock.
    bool exact = false;
    // Exact flows: after the update, `to` holds what `from` held before it.
    std::vector<Copy> copies;
    // Clocks (by clock index) the update may write, copies' targets among them, and may read.
    IntervalSet<int32_t> written;
    IntervalSet<int32_t> read;

    // Calls f(to, from) for every copy the update may make.
    template <class F> void forEachCopy(F f) const {
        if (exact) {
            for (const Copy& c : copies) f(c.to, c.from);
            return;
        }
        forEachValue(written, [&](uint32_t to) {
            forEachValue(read, [&](uint32_t from) {
                if (to != from) f(to, from);
            });
        });
    }
    // Whether the clock's value after the update is one a copy or a reset gave it (an exact flow only).
    bool overwrites(uint32_t clock) const { return intervalsContain(written, static_cast<int32_t>(clock)); }
    // Whether the update leaves every clock as it is.
    bool keepsAll() const { return exact && written.empty(); }

    bool operator==(const ClockFlow&) const = default;
};

// The flow of `first` followed by `second`: a copy that `second` makes reads what `first` left.
ClockFlow then(const ClockFlow& first, const ClockFlow& second);

// What the read and write sets of the update tell: an inexact flow (empty for no update).
ClockFlow clockFlowOf(System& system, Expression* update);
// The edge's own flow where the compiler found it, else the one its update's read and write sets give.
ClockFlow clockFlowOf(System& system, const Edge& edge);
