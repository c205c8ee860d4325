#include "explore/unbounded_clock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <xxhash.h>

#include "explore/job.h"
#include "explore/trace.h"
#include "runtime/clock_constraints.h"
#include "runtime/extrapolation.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

template <class F> void forEachBound(const AbstractJob& job, F f) {
    for (size_t i = 1; i < job.getExpressionCount(); ++i)
        if (auto* bound = dynamic_cast<const ClockSupExpr*>(job.getCompiledExpression(i).get())) f(*bound);
}

int32_t largestOf(const ExtrapolationInfo& info, uint32_t clock) {
    int32_t largest = static_cast<int32_t>(0xC0000001);
    if (auto it = info.lowerBounds.find(clock); it != info.lowerBounds.end())
        largest = std::max(largest, it->second);
    if (auto it = info.upperBounds.find(clock); it != info.upperBounds.end())
        largest = std::max(largest, it->second);
    return largest;
}

// Whether x_i - x_j lies above the constant in every valuation of the zone.
bool differenceAbove(const dbm::fed_t& zone, uint32_t i, uint32_t j, int32_t constant) {
    const uint32_t dim = zone.getDimension();
    for (const dbm::fedlink_t* link = zone.first(); link != nullptr; link = link->next) {
        // x_j - x_i <= c (or < c): x_i - x_j is at least -c (or above it).
        const dbm::rawbound_t raw = link->dbm.matrix()[j * dim + i];
        if (raw >= dbm::INF) return false;
        const int64_t least = -int64_t(raw >> 1);
        if (least < constant || (least == constant && (raw & 1) != 0)) return false;
    }
    return true;
}

// Two independent 64-bit hashes of the discrete part: equal parts are told apart from different ones
// without keeping a copy of every part.
void hashDiscrete(const SymbolicState& state, uint64_t out[2]) {
    XXH3_state_t* h = XXH3_createState();
    for (uint64_t seed : {0ull, 0x9e3779b97f4a7c15ull}) {
        XXH3_64bits_reset_withSeed(h, seed);
        XXH3_64bits_update(h, state.locations.data(), state.locations.size() * sizeof(Location*));
        XXH3_64bits_update(h, state.integers.data(), state.integers.size() * sizeof(int32_t));
        XXH3_64bits_update(h, state.metas.data(), state.metas.size() * sizeof(int32_t));
        XXH3_64bits_update(h, state.doubles.data(), state.doubles.size() * sizeof(double));
        out[seed == 0 ? 0 : 1] = XXH3_64bits_digest(h);
    }
    XXH3_freeState(h);
}

} // namespace

bool asksClockBounds(const AbstractJob& job) {
    bool clocks = false;
    forEachBound(job, [&](const ClockSupExpr&) { clocks = true; });
    return clocks;
}

void UnboundedClockFilter::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == JOB) {
        job = static_cast<AbstractJob*>(const_cast<void*>(value));
    } else if (key == TRACESTORE) {
        traces = static_cast<TraceStore*>(const_cast<void*>(value));
    }
}

void UnboundedClockFilter::init() {
    asked.clear();
    largest.clear();
    partners.clear();
    edgeWrites.clear();
    updateWrites = 0;
    snapshots.clear();
    if (system == nullptr || job == nullptr || (job->kind != 40 && job->kind != 41)) return;
    std::vector<uint32_t> clocks;
    forEachBound(*job, [&](const ClockSupExpr& bound) {
        forEachValue(bound.clockIntervals, [&](uint32_t c) {
            if (c > 0 && c < system->clocks.size()) clocks.push_back(c);
        });
    });
    std::sort(clocks.begin(), clocks.end());
    clocks.erase(std::unique(clocks.begin(), clocks.end()), clocks.end());
    if (clocks.size() > 64) clocks.resize(64); // the others simply stay exact
    asked = std::move(clocks);
    if (asked.empty()) return;

    // Per location the largest constant each asked clock can still meet from there before it is reset
    // (the locations' bounds hold the query's too).
    largest.assign(system->locations.size() * asked.size(), static_cast<int32_t>(0xC0000001));
    for (const ProcessPtr& process : system->processes)
        for (Location* location : process->locations) {
            if (location == nullptr || location->id >= system->locations.size()) continue;
            for (size_t k = 0; k < asked.size(); ++k)
                largest[location->id * asked.size() + k] = largestOf(location->extrapolation, asked[k]);
            // A difference with another clock keeps deciding guards until it lies above its constants.
            for (const dbm::diffconstraint_t& d : location->extrapolation.differences)
                for (size_t k = 0; k < asked.size(); ++k) {
                    if (d.i != asked[k] && d.j != asked[k]) continue;
                    const uint32_t other = d.i == asked[k] ? d.j : d.i;
                    const int32_t constant = std::abs(d.bound >> 1);
                    auto same = [&](const Partner& p) { return p.asked == k && p.clock == other; };
                    auto it = std::find_if(partners.begin(), partners.end(), same);
                    if (it == partners.end())
                        partners.push_back({static_cast<uint32_t>(k), other, constant});
                    else
                        it->constant = std::max(it->constant, constant);
                }
        }

    auto bitsOf = [&](const IntervalSet<int32_t>& written) {
        uint64_t bits = 0;
        for (size_t k = 0; k < asked.size(); ++k)
            if (intervalsContain(written, static_cast<int32_t>(asked[k]))) bits |= uint64_t{1} << k;
        return bits;
    };
    ReadWriteVisitor visitor(system);
    for (const ProcessPtr& process : system->processes)
        for (const EdgePtr& edge : process->edges) {
            visitor.visitEdge(*edge, true);
            edgeWrites[edge.get()] = bitsOf(system->clockIntervals(visitor.getWrittenClocks()));
        }
    for (const ExpressionPtr& update : {system->beforeUpdate, system->afterUpdate}) {
        if (!update) continue;
        visitor.reset();
        update->accept(visitor);
        updateWrites |= bitsOf(system->clockIntervals(visitor.getWrittenClocks()));
    }
}

uint64_t UnboundedClockFilter::beyond(const SymbolicState& state) const {
    uint64_t bits = 0;
    if (state.zone.isEmpty()) return 0;
    for (size_t k = 0; k < asked.size(); ++k) {
        int32_t bound = static_cast<int32_t>(0xC0000001);
        for (const Location* location : state.locations)
            if (location != nullptr && location->id * asked.size() < largest.size())
                bound = std::max(bound, largest[location->id * asked.size() + k]);
        if (bound >= dbm::INF_VALUE) continue;
        // The loosest bound 0 - x <= -l (or < -l): every value lies above l (or at least at l).
        const dbm::rawbound_t raw = state.zone.loosestLowerBound(asked[k]);
        const int64_t least = -int64_t(raw >> 1);
        const bool strict = (raw & 1) == 0;
        if (least < bound || (least == bound && !strict)) continue;
        bool apart = true;
        for (const Partner& p : partners)
            if (p.asked == k) apart = apart && differenceAbove(state.zone, asked[k], p.clock, p.constant);
        if (apart) bits |= uint64_t{1} << k;
    }
    return bits;
}

uint64_t UnboundedClockFilter::writes(Transition transition) const {
    if (transition == nullptr || *transition == nullptr) return 0;
    uint64_t bits = updateWrites;
    for (Transition e = transition; *e != nullptr; ++e) {
        auto it = edgeWrites.find(*e);
        // An edge the System made after the start (none in these searches) may write anything.
        bits |= it != edgeWrites.end() ? it->second : ~uint64_t{0};
    }
    return bits;
}

void UnboundedClockFilter::expanded(const SymbolicState& state) {
    if (!active() || state.traceIndex < 0) return;
    const uint64_t bits = beyond(state);
    if (bits == 0) return;
    const auto index = static_cast<size_t>(state.traceIndex);
    if (snapshots.size() <= index) snapshots.resize(index + 1);
    Snapshot& s = snapshots[index].emplace(Snapshot{{0, 0}, bits, state.zone});
    hashDiscrete(state, s.hash);
}

bool UnboundedClockFilter::holdsShifted(const dbm::fed_t& earlier, const dbm::fed_t& later,
                                        uint64_t clocks) const {
    // Delays to try: how far the clocks' bounds moved, and one time unit.
    std::vector<int32_t> delays{1};
    auto moved = [&](int64_t before, int64_t after) {
        const int64_t by = after - before;
        if (by >= 1 && by < dbm::INF_VALUE) delays.push_back(static_cast<int32_t>(by));
    };
    for (size_t k = 0; k < asked.size(); ++k) {
        if ((clocks >> k & 1) == 0) continue;
        const uint32_t c = asked[k];
        const dbm::rawbound_t upperBefore = earlier.loosestUpperBound(c);
        const dbm::rawbound_t upperAfter = later.loosestUpperBound(c);
        if (upperBefore < dbm::INF && upperAfter < dbm::INF) moved(upperBefore >> 1, upperAfter >> 1);
        // A lower bound l is held as the bound -l on 0 - x.
        moved(-int64_t(earlier.loosestLowerBound(c) >> 1), -int64_t(later.loosestLowerBound(c) >> 1));
    }
    std::sort(delays.begin(), delays.end());
    delays.erase(std::unique(delays.begin(), delays.end()), delays.end());
    for (int32_t delay : delays) {
        dbm::fed_t shifted = earlier;
        for (size_t k = 0; k < asked.size(); ++k)
            if (clocks >> k & 1) shifted.shiftClock(asked[k], delay);
        if (shifted.isSubsetOf(later)) return true;
    }
    return false;
}

bool UnboundedClockFilter::put(Successor* item) {
    SymbolicState* state = item->state;
    if (!active() || state->traceIndex < 0) return next->put(item);
    const uint64_t bits = beyond(*state);
    if (bits == 0) return next->put(item);
    uint64_t hash[2];
    hashDiscrete(*state, hash);

    // Up the path to the state, as long as some clock stays past its constants and unwritten on the way.
    uint64_t written = writes(traces->dataOf(state->traceIndex));
    uint64_t along = bits;
    for (int32_t r = traces->parentOf(state->traceIndex); r >= 0; r = traces->parentOf(r)) {
        const auto index = static_cast<size_t>(r);
        if (index >= snapshots.size() || !snapshots[index]) break; // no asked clock was past it there
        const Snapshot& ancestor = *snapshots[index];
        along &= ancestor.beyond;
        const uint64_t clocks = along & ~written;
        if (clocks == 0) break;
        if (ancestor.hash[0] == hash[0] && ancestor.hash[1] == hash[1] &&
            holdsShifted(ancestor.zone, state->zone, clocks)) {
            for (size_t k = 0; k < asked.size(); ++k)
                if (clocks >> k & 1) state->zone.freeUpper(asked[k]);
            break;
        }
        written |= writes(traces->dataOf(r));
    }
    return next->put(item);
}
