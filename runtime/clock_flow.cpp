/*
 * Summarises which clocks an update writes, reads and copies, and chains two such summaries into
 * one. Read and write sets cannot tell a copy from a reset, so a flow built from them is exact
 * only if it writes no clock. Chaining traces copies only through two exact flows; otherwise the
 * joined sets stand.
 */
#include "runtime/clock_flow.h"

#include <map>

#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"

ClockFlow clockFlowOf(System& system, Expression* update) {
    ClockFlow flow;
    if (update == nullptr) return flow;
    ReadWriteVisitor visitor(&system);
    update->accept(visitor);
    flow.written = system.clockIntervals(visitor.getWrittenClocks());
    flow.read = system.clockIntervals(visitor.getReadClocks());
    // An update that writes no clock moves none.
    flow.exact = flow.written.empty();
    return flow;
}

ClockFlow clockFlowOf(System& system, const Edge& edge) {
    if (edge.clockFlow) return *edge.clockFlow;
    return clockFlowOf(system, edge.update.get());
}

ClockFlow then(const ClockFlow& first, const ClockFlow& second) {
    if (second.keepsAll()) return first;
    if (first.keepsAll()) return second;
    ClockFlow flow;
    flow.read = first.read;
    unionIntervals(flow.read, second.read);
    flow.written = first.written;
    unionIntervals(flow.written, second.written);
    if (!first.exact || !second.exact) return flow;
    flow.exact = true;
    // What the clock held before `first`: a clock, or -1 for a value `first` gave it.
    auto before = [&](uint32_t clock) -> int64_t {
        for (const ClockFlow::Copy& copy : first.copies)
            if (copy.to == clock) return copy.from;
        return first.overwrites(clock) ? -1 : int64_t{clock};
    };
    std::map<uint32_t, int64_t> source;
    forEachValue(first.written, [&](uint32_t c) { source[c] = before(c); });
    // Runs after the loop over `first`, so a clock both write takes its source from `second`. If
    // `first` copies 2 into 1 and `second` copies 1 into 3, before(1) is 2 and clock 3 gets source
    // 2.
    forEachValue(second.written, [&](uint32_t c) {
        int64_t from = -1;
        for (const ClockFlow::Copy& copy : second.copies)
            if (copy.to == c) from = before(copy.from);
        source[c] = from;
    });
    flow.written.clear();
    for (const auto& [to, from] : source) {
        // A clock handed back its own old value counts as unwritten, so `written` may be smaller
        // than the union.
        if (from == int64_t{to}) continue;
        addInterval(flow.written, static_cast<int32_t>(to), static_cast<int32_t>(to));
        if (from >= 0) flow.copies.push_back({to, static_cast<uint32_t>(from)});
    }
    return flow;
}
