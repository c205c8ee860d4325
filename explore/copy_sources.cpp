/*
 * Finds, for each location, the clocks whose value may still be copied into a clock that the query
 * asks about, and lifts their bounds so that extrapolation leaves them exact. init does the costly
 * part once: for each asked clock it walks the edges backwards to a fixed point and files the
 * results by location id. keep then only looks up the locations of one state, and clocks gathers
 * the sources over all locations. Both ignore sources whose asked clock has settled.
 */
#include "explore/copy_sources.h"

#include <algorithm>
#include <unordered_map>

#include "explore/settled_clocks.h"
#include "explore/transition_flows.h"
#include "runtime/extrapolation.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/dbm.h"

namespace {

// By location id and clock: whether the clock's value there may still reach the asked clock by copies.
using Needs = std::vector<std::vector<uint8_t>>;

// Walks the edges backwards to a fixed point. Before an edge a clock is needed when some way of its
// transitions leaves it in place where it is needed after the edge, or copies it into a clock needed there
// or at a location of another process (which the process stands in, or may stand in then).
Needs needsOf(const System& system, uint32_t asked, uint32_t clocks,
              const std::unordered_map<const Edge*, std::vector<ClockFlow>>& flows) {
    Needs need(system.locations.size(), std::vector<uint8_t>(clocks, 0));
    // The asked clock is needed at every location, which seeds the backward walk.
    for (std::vector<uint8_t>& at : need) at[asked] = 1;
    const size_t processes = system.processes.size();
    // By process and clock: whether some location of the process needs it.
    std::vector<std::vector<uint8_t>> anywhere(processes, std::vector<uint8_t>(clocks, 0));
    std::vector<uint32_t> holders(clocks, 0); // how many processes need the clock somewhere
    // Returns true only when an entry is newly set, which is what lets the outer loop stop.
    // holders rises once per process and clock, however many locations of that process need the
    // clock.
    auto mark = [&](size_t process, Location& at, uint32_t clock) {
        if (clock >= clocks || at.id >= need.size() || need[at.id][clock] != 0) return false;
        need[at.id][clock] = 1;
        if (anywhere[process][clock] == 0) {
            anywhere[process][clock] = 1;
            ++holders[clock];
        }
        return true;
    };
    // Brings the per-process summary in line with the seed above; a process without locations
    // cannot hold a need.
    for (size_t p = 0; p < processes; ++p)
        if (!system.processes[p]->locations.empty()) {
            anywhere[p][asked] = 1;
            ++holders[asked];
        }
    // Entries only ever change from 0 to 1, so the passes must end. A pass is repeated over all
    // processes because a need found in one can make a copy in another matter.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t p = 0; p < processes; ++p)
            for (const EdgePtr& edge : system.processes[p]->edges) {
                Location* source = edge->source;
                const Location* target = edge->target;
                if (source == nullptr || target == nullptr || target->id >= need.size()) continue;
                const std::vector<uint8_t>& after = need[target->id];
                // Leaves the process's own need out of the count: if p is the only holder, 1 > 1
                // is false; with one more holder, 2 > 1 is true.
                auto elsewhere = [&](uint32_t c) { return holders[c] > (anywhere[p][c] != 0 ? 1u : 0u); };
                auto it = flows.find(edge.get());
                if (it == flows.end()) continue;
                for (const ClockFlow& flow : it->second) {
                    // A clock needed after the edge is needed before it too, unless the flow is
                    // exact and overwrites it. An inexact flow may leave the old value in place,
                    // so it never ends a need.
                    for (uint32_t c = 0; c < clocks; ++c)
                        if (after[c] != 0 && (!flow.exact || !flow.overwrites(c)))
                            changed |= mark(p, *source, c);
                    // A copy moves the need from its target to its source. The target counts if it
                    // is needed at the edge's own target location or anywhere in another process.
                    flow.forEachCopy([&](uint32_t to, uint32_t from) {
                        if (to < clocks && (after[to] != 0 || elsewhere(to)))
                            changed |= mark(p, *source, from);
                    });
                }
            }
    }
    return need;
}

} // namespace

void CopySources::init(System* system, const ExtrapolationInfo& query) {
    // Results of an earlier query are cleared first, so the early return below leaves an object
    // that reports no sources.
    present = false;
    upperAt.clear();
    lowerAt.clear();
    if (system == nullptr || !system->clockCopies || (query.exactUpper.empty() && query.exactLower.empty()))
        return;
    const auto clocks = static_cast<uint32_t>(system->clocks.size());
    upperAt.resize(system->locations.size());
    lowerAt.resize(system->locations.size());
    const std::unordered_map<const Edge*, std::vector<ClockFlow>> flows = transitionFlows(*system);
    std::vector<uint32_t> asked(query.exactUpper.begin(), query.exactUpper.end());
    asked.insert(asked.end(), query.exactLower.begin(), query.exactLower.end());
    std::sort(asked.begin(), asked.end());
    // A clock asked for by both a sup and an inf is walked only once; the counts below then file
    // its sources on both sides.
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    for (uint32_t a : asked) {
        if (a >= clocks) continue;
        const Needs need = needsOf(*system, a, clocks, flows);
        // The inner loop starts at 1 to pass over the reference clock of the zones. The asked
        // clock itself is not listed as its own source.
        for (size_t id = 0; id < need.size(); ++id)
            for (uint32_t c = 1; c < clocks; ++c) {
                if (c == a || need[id][c] == 0) continue;
                if (query.exactUpper.count(a) != 0) upperAt[id].push_back({c, a});
                if (query.exactLower.count(a) != 0) lowerAt[id].push_back({c, a});
                present = true;
            }
    }
}

// Bounds are only ever raised to infinity here, so the caller must have filled both arrays
// beforehand. A clock serving several asked clocks stays unbounded until the last of them has
// settled.
bool CopySources::keep(const SymbolicState& state, const SettledClocks& settled, int32_t* lower,
                       int32_t* upper, uint32_t dim) const {
    if (!present) return false;
    bool kept = false;
    for (const Location* location : state.locations) {
        // The tables are indexed by location id, so an id beyond them is passed over.
        if (location == nullptr || location->id >= upperAt.size()) continue;
        for (const Source& s : upperAt[location->id])
            if (s.clock < dim && !settled.settled(s.asked)) {
                lower[s.clock] = dbm::INF_VALUE;
                kept = true;
            }
        for (const Source& s : lowerAt[location->id])
            if (s.clock < dim && !settled.settled(s.asked)) {
                upper[s.clock] = dbm::INF_VALUE;
                kept = true;
            }
    }
    return kept;
}

std::vector<uint32_t> CopySources::clocks(bool upper, const SettledClocks& settled) const {
    std::vector<uint32_t> all;
    for (const std::vector<Source>& at : upper ? upperAt : lowerAt)
        for (const Source& s : at)
            if (!settled.settled(s.asked)) all.push_back(s.clock);
    // The same clock turns up at many locations and for several asked clocks; sorting brings the
    // duplicates together for unique to drop.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}
