// The clock flow of an update, read from its text: which clock each assignment copies into which, in the
// order the update makes them, so that a later assignment overwrites an earlier one.
#include <map>
#include <vector>

#include "compiler/compiler.h"
#include "runtime/system.h"

using namespace ZOLT;

ClockFlow Compiler::readClockFlow(const expression_t& update) {
    ClockFlow flow;
    if (update.empty()) {
        flow.exact = true;
        return flow;
    }
    IntervalSet<int32_t> reads, writes;
    analyser->collectReads(update, reads);
    analyser->collectWrites(update, writes);
    flow.read = system->clockIntervals(reads);
    flow.written = system->clockIntervals(writes);
    // The one clock the expression names; -1 for none or several (an array cell chosen at run time).
    auto singleClock = [&](const expression_t& e) -> int32_t {
        const IntervalSet<int32_t> clocks = system->clockIntervals(analyser->getPossibleCells(e));
        if (clocks.size() != 1 || clocks.front().first != clocks.front().second) return -1;
        return clocks.front().first;
    };
    auto writesClocks = [&](const expression_t& e) {
        IntervalSet<int32_t> cells;
        analyser->collectWrites(e, cells);
        return !system->clockIntervals(cells).empty();
    };
    // By written clock: the clock whose value before the update it holds, -1 for a value of its own.
    std::map<int32_t, int32_t> source;
    bool exact = true;
    // One assignment of the update; the comma chain around it is walked in order by the loop below, as a
    // list, since a written update of thousands of assignments nests as deep.
    auto step = [&](const expression_t& e) -> void {
        if (e.getKind() == ASSIGN && e[0].getType().is(CLOCK) && !writesClocks(e[1])) {
            const int32_t target = singleClock(e[0]);
            if (target < 0) {
                exact = false;
                return;
            }
            if (!isClockValued(e[1])) {
                // A value computed from clocks is no copy the zones can follow.
                IntervalSet<int32_t> read;
                analyser->collectReads(e[1], read);
                if (!system->clockIntervals(read).empty()) exact = false;
                source[target] = -1;
                return;
            }
            const int32_t from = singleClock(e[1]);
            if (from < 0) {
                exact = false;
                return;
            }
            auto earlier = source.find(from);
            source[target] = earlier != source.end() ? earlier->second : from;
            return;
        }
        if (writesClocks(e)) exact = false;
    };
    std::vector<const expression_t*> pending{&update};
    while (exact && !pending.empty()) {
        const expression_t& e = *pending.back();
        pending.pop_back();
        if (e.getKind() == COMMA) {
            pending.push_back(&e[1]);
            pending.push_back(&e[0]);
        } else {
            step(e);
        }
    }
    flow.exact = exact;
    if (exact) {
        flow.written.clear();
        for (const auto& [to, from] : source) {
            if (from == to) continue;
            addInterval(flow.written, to, to);
            if (from >= 0) flow.copies.push_back({static_cast<uint32_t>(to), static_cast<uint32_t>(from)});
        }
    }
    return flow;
}
