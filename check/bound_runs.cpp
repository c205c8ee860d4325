// Sup and inf queries: the bounds their searches use.
//
// A sup or inf is searched at most twice. The first search takes the bounds of a reachability search (the
// lower/upper bounds where the model allows them for reachability, the location-based ones otherwise) and
// bounds the asked side of every asked clock (a sup's upper bounds, an inf's lower bounds) by a constant B:
// the largest constant the model or the condition compares the clock with, one more for an inf. Each of
// these abstractions only adds valuations that a reachable valuation of the same discrete part simulates:
// one that has the same values, or values past the bounds of the abstraction in the direction the
// abstraction widened. Hence
//  - an integer's sup or inf, a question of the reachable discrete parts that meet the condition, is exact
//    (the condition's clock constraints are among the bounds, so the simulating valuation meets it too);
//  - a clock's value v <= B (an inf's v <= B with B as above) in an abstracted zone is matched by a reachable
//    value at least v (an inf's: at most v), and the reachable zones lie within the abstracted ones, so a
//    sup of x <= b or x < b with b <= B, and an inf of x >= b with b <= B or x > b with b < B, is the bound
//    of the reachable valuations as well, strictness included.
// A clock's bound past that may stand for any bound past it (a clock compared with nothing can still be
// bounded through a clock it keeps a fixed distance to), or for none: the first search stops at the first
// such state, and the second keeps the asked sides exact. Both meet finitely many zones in every search
// order: the first because every clock has a finite bound on either side; the second because its paths
// show where an asked clock grows without bound, and there its zones take all later values at once
// (explore/unbounded_clock_filter.cpp argues why that is exact and ends).
#include <algorithm>

#include "check/model_checker.h"
#include "common/intervals.h"
#include "explore/unbounded_clock_filter.h"
#include "runtime/clock_constraints.h"
#include "runtime/system.h"
#include "zones/dbm.h"

namespace {

// The largest constant the bounds compare the clock with; 0 when none.
int32_t largestConstant(const ExtrapolationInfo& info, uint32_t clock) {
    int32_t largest = 0;
    for (const std::map<uint32_t, int32_t>* side : {&info.lowerBounds, &info.upperBounds})
        if (auto it = side->find(clock); it != side->end()) largest = std::max(largest, it->second);
    return largest;
}

} // namespace

bool ModelChecker::mayAbstractAskedSides(const AbstractJob& j) const {
    // These search once, exactly: a fastest trace keeps the time clock exact, and a trace is that of the
    // exact search (a first search that asks a clock never stops with every record at its top, which such a
    // clock passes, so the trace comes from the second); bit-state hashing, convex hulls, stopwatches and
    // random runs answer approximately and differently under other bounds; a strategy restricts zones by
    // constants of its own; without extrapolation the first search need not end. Symmetry reduction
    // canonises only where it moves no asked clock.
    const bool fastest = options.traceKind == 2 && options.traceCriterion == 1;
    const bool traced = options.traceKind != 0 && (fastest || !asksClockBounds(j));
    return (j.kind == 40 || j.kind == 41) && !traced && options.exploration == 0 &&
           options.extrapolation != 1 && options.stateRepresentation <= 1 && j.underStrategies.empty() &&
           system && !system->hasClockRates;
}

ExtrapolationInfo ModelChecker::abstractAskedSides(const ExtrapolationInfo& queryBounds, const AbstractJob& j,
                                                   const std::vector<uint8_t>& passed) {
    ExtrapolationInfo constants = queryBounds;
    getSystem().accept(constants);
    ExtrapolationInfo bounds = queryBounds;
    bounds.exactUpper.clear();
    bounds.exactLower.clear();
    const bool sup = j.kind == 40;
    const auto clocks = static_cast<int32_t>(getSystem().clocks.size());
    boundLimits = BoundLimits();
    boundLimits.past.assign(j.getExpressionCount() - 1, 0);
    std::copy_n(passed.begin(), std::min(passed.size(), boundLimits.past.size()), boundLimits.past.begin());
    // By clock: how many records that have not passed limit it.
    std::vector<uint32_t> limiting(static_cast<size_t>(clocks), 0);
    auto asked = [&](const ClockSupExpr& clock, auto f) {
        forEachValue(clock.clockIntervals, [&](uint32_t c) {
            if (c > 0 && static_cast<int32_t>(c) < clocks) f(c);
        });
    };
    for (size_t i = 1; i < j.getExpressionCount(); ++i)
        if (const auto* clock = dynamic_cast<const ClockSupExpr*>(j.getCompiledExpression(i).get()))
            if (boundLimits.past[i - 1] == 0) asked(*clock, [&](uint32_t c) { ++limiting[c]; });
    for (size_t i = 1; i < j.getExpressionCount(); ++i) {
        int32_t limit = BoundLimits::kUnlimited;
        uint8_t owns = 0;
        if (const auto* clock = dynamic_cast<const ClockSupExpr*>(j.getCompiledExpression(i).get())) {
            int32_t largest = 0;
            forEachValue(clock->clockIntervals, [&](uint32_t c) {
                if (c > 0 && static_cast<int32_t>(c) < clocks)
                    largest = std::max(largest, largestConstant(constants, c));
            });
            // One more for an inf, so that x > B, B the largest constant, is still told from one further up.
            limit = std::min(largest + (sup ? 0 : 1), dbm::INF_VALUE - 1);
            if (boundLimits.past[i - 1] == 0)
                asked(*clock, [&](uint32_t c) {
                    if (limiting[c] == 1) owns = 1;
                    if (sup)
                        bounds.addLowerBound(c, limit);
                    else
                        bounds.addUpperBound(c, limit);
                });
        }
        boundLimits.exactUpTo.push_back(limit);
        boundLimits.ownsLimit.push_back(owns);
    }
    return bounds;
}
