// Why the bounds stay exact and the search ends.
//
// Exactness. Say v' covers v when v' can take every step v can with the same delays (the simulation of
// extrapolation with the locations' own bounds) and an asked clock is at least as large in v' (for an inf
// at most as large). Every zone the search keeps is covered by reachable valuations of its discrete part.
// Let state j lie below an ancestor i with the same discrete part, the transitions p leading from i to j,
// and U the clocks that lie above every constant they can meet from i's locations in all of i's zone Z_i
// (and above every clock outside U they are compared with by more than the constants of those differences),
// such that after p a clock is in U exactly when it holds, by copies only, the value of a clock in U before
// p, and no clock outside U holds one that an update the copies do not describe may have mixed in. Nothing
// on p tells U's values apart and p carries them into U alone, so shifting U up commutes with p, and it
// keeps coverage. A clock outside U may also hold a value of U's after p where no constraint it can meet
// from j's locations before its reset (its copies' included) bounds it from above: a larger value of it
// takes every step a smaller one takes, so what p makes of the shifted valuation, that clock shifted too,
// covers the shifted end with the clock left in place.
// The asked side of a clock copied into an asked one stays exact like the asked clock's, and
// it is watched like one. If Z_j holds Z_i with U shifted up by d > 0, then,
// as Z_j is covered by p applied to Z_i, Z_i shifted by k*d is covered for every k (induction over k), and
// so is Z_j shifted by k*d; a shift by any amount is covered by the next multiple of d (for an inf the one
// below it), U's clocks lying above their constants. So Z_j with U's clocks free to grow away from the
// others is covered: sup and inf read from it are those of the reachable valuations. Cutting a zone into
// parts changes nothing it holds.
//
// Termination. Take one asked clock a that is not reset along an endless path of new states. The rest of a
// state ranges over a finite set under extrapolation but for a's upper bounds, so by Dickson's lemma some
// state holds an earlier one's zone of the same discrete part with a's bounds loosened: from there on the
// states are cut by which clocks lie past their constants. In a cut state where a lies past its constants,
// a's upper bounds against clocks past theirs are dropped by extrapolation, and the others (against clocks
// in [0, c_v], and a's own bound r) lie within the largest constant c of r; one step raises r by at most c.
// So the rest of the state again ranges over a finite set, and if r grows without bound the path meets two
// records of r in one class, the later zone being the earlier shifted up by their difference: the walk up
// the path finds them, and from there on a has no upper bound until it is reset. With several asked clocks
// the class also holds the other asked clocks' bounds relative to r, and the clocks whose bound grew are
// shifted together.
#include "explore/unbounded_clock_filter.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <xxhash.h>

#include "explore/extrapolation_filters.h"
#include "explore/job.h"
#include "explore/passed_waiting_list.h"
#include "explore/reachability.h"
#include "explore/symmetry_filter.h"
#include "explore/trace.h"
#include "runtime/clock_constraints.h"
#include "runtime/extrapolation.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace {

template <class F> void forEachBound(const AbstractJob& job, F f) {
    for (size_t i = 1; i < job.getExpressionCount(); ++i)
        if (auto* bound = dynamic_cast<const ClockSupExpr*>(job.getCompiledExpression(i).get())) f(*bound);
}

int32_t largestOf(const ExtrapolationInfo& info, uint32_t clock) {
    int32_t largest = INT32_MIN;
    if (auto it = info.lowerBounds.find(clock); it != info.lowerBounds.end())
        largest = std::max(largest, it->second);
    if (auto it = info.upperBounds.find(clock); it != info.upperBounds.end())
        largest = std::max(largest, it->second);
    return largest <= kNoBound ? INT32_MIN : largest;
}

// The loosest bound on x_i - x_j over the zone's DBMs.
dbm::rawbound_t loosestEntry(const dbm::fed_t& zone, uint32_t i, uint32_t j) {
    const uint32_t dim = zone.getDimension();
    dbm::rawbound_t loosest = dbm::rawbound_t(0x80000000);
    for (const dbm::fedlink_t* link = zone.first(); link != nullptr; link = link->next)
        loosest = std::max(loosest, link->dbm.matrix()[i * dim + j]);
    return loosest;
}

// Two independent 64-bit hashes of the discrete part without its meta variables (a shortest trace's
// depth among them), which the stores do not compare either.
void hashDiscrete(const SymbolicState& state, uint64_t out[2]) {
    for (int k = 0; k < 2; ++k) {
        const uint64_t seed = k == 0 ? 0 : 0x9e3779b97f4a7c15ull;
        uint64_t h =
            XXH3_64bits_withSeed(state.locations.data(), state.locations.size() * sizeof(Location*), seed);
        h = XXH3_64bits_withSeed(state.integers.data(), state.integers.size() * sizeof(int32_t), h);
        out[k] = XXH3_64bits_withSeed(state.doubles.data(), state.doubles.size() * sizeof(double), h);
    }
}

// Whether the zone bounds the clock from above, directly or against another clock: only then can its
// upper bounds grow.
bool boundedAbove(const dbm::fed_t& zone, uint32_t clock) {
    const uint32_t dim = zone.getDimension();
    for (const dbm::fedlink_t* link = zone.first(); link != nullptr; link = link->next) {
        const dbm::rawbound_t* row = link->dbm.matrix() + clock * dim;
        for (uint32_t v = 0; v < dim; ++v)
            if (v != clock && row[v] < dbm::INF) return true;
    }
    return false;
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
    } else if (key == EXPRESSION_INFO) {
        query = static_cast<const ExtrapolationInfo*>(value);
    } else if (key == BOUND_LIMITS) {
        // A search that abstracts the asked sides beyond their limits meets finitely many zones as it is.
        const auto* limits = static_cast<const BoundLimits*>(value);
        abstracted = limits != nullptr && !limits->exactUpTo.empty();
    }
    settled.notify(key, value);
}

void UnboundedClockFilter::init() {
    accelerates = false;
    asked.clear();
    isAsked.clear();
    largest.clear();
    capped.clear();
    partners.clear();
    edgeFlows.clear();
    snapshots.clear();
    bounded.clear();
    canonised.clear();
    lastCanonised = -1;
    if (system == nullptr || job == nullptr || (job->kind != 40 && job->kind != 41) || abstracted) return;
    clockCount = static_cast<uint32_t>(system->clocks.size());
    isAsked.assign(clockCount, 0);
    forEachBound(*job, [&](const ClockSupExpr& bound) {
        forEachValue(bound.clockIntervals, [&](uint32_t c) {
            if (c > 0 && c < clockCount && isAsked[c] == 0) {
                isAsked[c] = 1;
                asked.push_back(c);
            }
        });
    });
    if (asked.empty()) return;
    bounded = asked;
    settled.init(clockCount);
    // A clock copied into an asked one grows with it: the asked side of the copy's source is exact too.
    sources.init(system, query != nullptr ? *query : ExtrapolationInfo());
    for (uint32_t c : sources.clocks(job->kind == 40, settled))
        if (c > 0 && c < clockCount && isAsked[c] == 0) {
            isAsked[c] = 1;
            asked.push_back(c);
        }

    // The locations' bounds hold the query's too; a difference constraint counts for both its clocks.
    largest.assign(system->locations.size() * clockCount, kNoConstant);
    capped.assign(system->locations.size() * clockCount, 0);
    for (const ProcessPtr& process : system->processes)
        for (Location* location : process->locations) {
            if (location == nullptr || location->id >= system->locations.size()) continue;
            const ExtrapolationInfo& info = location->extrapolation;
            for (uint32_t c = 1; c < clockCount; ++c) {
                largest[location->id * clockCount + c] = largestOf(info, c);
                auto upper = info.upperBounds.find(c);
                const bool bounded = upper != info.upperBounds.end() && upper->second > kNoBound;
                capped[location->id * clockCount + c] = bounded ? 1 : 0;
            }
            for (const dbm::diffconstraint_t& d : info.differences) {
                // x_i - x_j <= c bounds x_i from above.
                if (d.i < clockCount) capped[location->id * clockCount + d.i] = 1;
                const int32_t constant = std::abs(d.bound >> 1);
                for (auto [c, other] : {std::pair{d.i, d.j}, std::pair{d.j, d.i}}) {
                    auto same = [&](const Partner& p) { return p.clock == c && p.other == other; };
                    auto it = std::find_if(partners.begin(), partners.end(), same);
                    if (it == partners.end())
                        partners.push_back({c, other, constant});
                    else
                        it->constant = std::max(it->constant, constant);
                }
            }
        }
    // An inf's extrapolation abstracts the upper sides of its clocks, with difference constraints too.
    accelerates = job->kind == 40;

    for (const ProcessPtr& process : system->processes)
        for (const EdgePtr& edge : process->edges) edgeFlows[edge.get()] = clockFlowOf(*system, *edge);
    beforeFlow = clockFlowOf(*system, system->beforeUpdate.get());
    afterFlow = clockFlowOf(*system, system->afterUpdate.get());
}

int32_t UnboundedClockFilter::constantOf(const SymbolicState& state, uint32_t clock) const {
    int32_t constant = kNoConstant;
    for (const Location* location : state.locations)
        if (location != nullptr && location->id < system->locations.size())
            constant = std::max(constant, largest[location->id * clockCount + clock]);
    return constant;
}

bool UnboundedClockFilter::rises(const SymbolicState& state, uint32_t clock) const {
    for (const Location* location : state.locations)
        if (location != nullptr && location->id < system->locations.size() &&
            capped[location->id * clockCount + clock] != 0)
            return false;
    return true;
}

bool UnboundedClockFilter::past(const dbm::fed_t& zone, uint32_t clock, int32_t constant) {
    if (zone.isEmpty()) return false;
    if (constant == kNoConstant) return true;
    // The loosest bound 0 - x <= -l (or < -l): every value lies above l (or at least at l).
    const dbm::rawbound_t raw = zone.loosestLowerBound(clock);
    const int64_t least = -int64_t(raw >> 1);
    return least > constant || (least == constant && (raw & 1) == 0);
}

bool UnboundedClockFilter::mayGrow(const dbm::fed_t& zone, uint32_t clock, int32_t constant) {
    return (constant == kNoConstant || zone.loosestUpperBound(clock) > dbm::boundLE(constant)) &&
           boundedAbove(zone, clock);
}

bool UnboundedClockFilter::anyMayGrow(const SymbolicState& state) const {
    for (uint32_t a : asked)
        if (mayGrow(state.zone, a, constantOf(state, a))) return true;
    return false;
}

std::vector<dbm::fed_t> UnboundedClockFilter::partsOf(const SymbolicState& state) const {
    std::vector<int32_t> constants(clockCount, kNoConstant);
    for (uint32_t c = 1; c < clockCount; ++c) constants[c] = constantOf(state, c);
    // Cuts the parts that `needed` picks where x_i - x_j crosses the constant.
    auto cut = [](std::vector<dbm::fed_t>& parts, uint32_t i, uint32_t j, int32_t constant, auto needed) {
        if (constant == kNoConstant || constant >= dbm::INF_VALUE) return;
        std::vector<dbm::fed_t> cuts;
        for (dbm::fed_t& part : parts) {
            if (!needed(part)) {
                cuts.push_back(std::move(part));
                continue;
            }
            dbm::fed_t above = part;
            const bool someBelow = part.constrainDiff(i, j, dbm::boundLE(constant));
            const bool someAbove = above.constrainDiff(j, i, dbm::boundLT(-constant));
            if (someBelow) cuts.push_back(std::move(part));
            if (someAbove) cuts.push_back(std::move(above));
        }
        parts = std::move(cuts);
    };
    auto always = [](const dbm::fed_t&) { return true; };
    // First by the asked clocks; the parts in which one of them lies past its constants then by every clock
    // that it keeps a finite bound against: those bounds move with the asked clock's, and only while the
    // other clock lies below its own constants. Then by the differences that difference constraints read.
    std::vector<dbm::fed_t> parts{state.zone};
    for (uint32_t a : asked) cut(parts, a, 0, constants[a], always);
    for (uint32_t c = 1; c < clockCount; ++c) {
        if (isAsked[c] != 0) continue;
        cut(parts, c, 0, constants[c], [&](const dbm::fed_t& part) {
            for (uint32_t a : asked)
                if (past(part, a, constants[a]) && loosestEntry(part, a, c) < dbm::INF) return true;
            return false;
        });
    }
    for (const Partner& p : partners) cut(parts, p.clock, p.other, p.constant, always);
    return parts;
}

void UnboundedClockFilter::stepUp(const ClockFlow& update, bool exact, PathFlow& flow) {
    if (update.written.empty()) return;
    const auto clocks = static_cast<uint32_t>(flow.source.size());
    auto pinReads = [&]() {
        forEachValue(update.read, [&](uint32_t c) {
            if (c < clocks) flow.pinned[c] = 1;
        });
    };
    auto sourceOf = [&](uint32_t clock) -> int32_t {
        for (const ClockFlow::Copy& copy : update.copies)
            if (copy.to == clock) return static_cast<int32_t>(copy.from);
        return -1;
    };
    // What an end clock holds before the update.
    bool mixed = false; // an update no copy describes wrote into a clock an end clock depends on
    for (int32_t& s : flow.source) {
        if (s < 0 || !update.overwrites(static_cast<uint32_t>(s))) continue;
        if (!exact) {
            // The clock may keep its value or take a read clock's: both stay out of any shift.
            flow.pinned[static_cast<uint32_t>(s)] = 1;
            mixed = true;
        }
        s = exact ? sourceOf(static_cast<uint32_t>(s)) : -1;
    }
    if (!exact) {
        forEachValue(update.written, [&](uint32_t c) {
            if (c < clocks && flow.pinned[c] != 0) mixed = true;
        });
        if (mixed) pinReads();
        return;
    }
    // A pinned copy pins its source; a clock the update sets is pinned by nothing after it.
    bool pinsSources = false;
    for (const ClockFlow::Copy& copy : update.copies)
        if (copy.to < clocks && flow.pinned[copy.to] != 0) pinsSources = true;
    std::vector<uint32_t> sources;
    if (pinsSources)
        for (const ClockFlow::Copy& copy : update.copies)
            if (copy.to < clocks && flow.pinned[copy.to] != 0) sources.push_back(copy.from);
    forEachValue(update.written, [&](uint32_t c) {
        if (c < clocks) flow.pinned[c] = 0;
    });
    for (uint32_t c : sources)
        if (c < clocks) flow.pinned[c] = 1;
}

void UnboundedClockFilter::stepUp(Transition transition, PathFlow& flow) const {
    if (transition == nullptr || *transition == nullptr) return;
    // Looked up once per edge; the walk runs on every state, so it allocates nothing.
    const ClockFlow* flows[8];
    size_t edges = 0;
    for (Transition e = transition; *e != nullptr; ++e, ++edges) {
        auto it = edgeFlows.find(*e);
        if (it == edgeFlows.end()) {
            // An edge the System made after the start (none in these searches) may touch anything.
            std::fill(flow.source.begin(), flow.source.end(), -1);
            std::fill(flow.pinned.begin(), flow.pinned.end(), 1);
            return;
        }
        if (edges < std::size(flows)) flows[edges] = &it->second;
    }
    // The updates of a synchronisation run in the order of its edges (the sender's first, then the
    // receivers' by process), so that a partner's reset overwrites a copy made before it: walked up, the
    // last edge comes first.
    stepUp(afterFlow, afterFlow.exact, flow);
    for (size_t k = edges; k-- > 0;) {
        const ClockFlow& f = k < std::size(flows) ? *flows[k] : edgeFlows.find(transition[k])->second;
        stepUp(f, f.exact, flow);
    }
    stepUp(beforeFlow, beforeFlow.exact, flow);
}

std::vector<uint32_t> UnboundedClockFilter::shiftable(const SymbolicState& state, const dbm::fed_t& earlier,
                                                      const PathFlow& flow) const {
    std::vector<uint8_t> in(clockCount, 0);
    for (uint32_t c = 1; c < clockCount; ++c)
        in[c] = flow.source[c] > 0 && flow.pinned[c] == 0 && past(earlier, c, constantOf(state, c)) ? 1 : 0;
    for (bool changed = true; changed;) {
        changed = false;
        // A clock is shifted at the end exactly when the clock it holds the value of is at the start.
        for (uint32_t c = 1; c < clockCount; ++c) {
            const int32_t s = flow.source[c];
            if (s <= 0) continue;
            const auto from = static_cast<uint32_t>(s);
            // A clock that no constraint bounds from above takes every step with a larger value that it
            // takes with a smaller one: it may end up shifted while it stays in place at the start.
            if (in[c] == 0 && in[from] != 0 && rises(state, c)) continue;
            if (in[c] != in[from]) {
                in[c] = in[from] = 0;
                changed = true;
            }
        }
        // A difference with a clock left in place keeps deciding guards until it lies above its constants.
        for (const Partner& p : partners) {
            if (in[p.clock] == 0 || in[p.other] != 0) continue;
            // other - clock < -constant throughout: the difference lies above every constant.
            if (loosestEntry(earlier, p.other, p.clock) > dbm::boundLT(-p.constant)) {
                in[p.clock] = 0;
                changed = true;
            }
        }
    }
    std::vector<uint32_t> clocks;
    for (uint32_t c = 1; c < clockCount; ++c)
        if (in[c] != 0) clocks.push_back(c);
    return clocks;
}

bool UnboundedClockFilter::growsInto(const dbm::fed_t& earlier, dbm::fed_t& later,
                                     const std::vector<uint32_t>& clocks) const {
    std::vector<uint8_t> in(clockCount, 0);
    for (uint32_t c : clocks) in[c] = 1;
    // Shifts to try: how far the asked clocks' bounds against the clocks left in place moved, and one unit.
    std::vector<int32_t> shifts{1};
    for (uint32_t a : clocks) {
        if (isAsked[a] == 0) continue;
        for (uint32_t v = 0; v < clockCount; ++v) {
            if (in[v] != 0) continue;
            const dbm::rawbound_t before = loosestEntry(earlier, a, v);
            const dbm::rawbound_t after = loosestEntry(later, a, v);
            if (before < dbm::INF && after < dbm::INF && after - before >= 2)
                shifts.push_back((after - before) / 2);
        }
    }
    std::sort(shifts.begin(), shifts.end());
    shifts.erase(std::unique(shifts.begin(), shifts.end()), shifts.end());
    for (int32_t shift : shifts) {
        dbm::fed_t shifted = earlier;
        for (uint32_t c : clocks) shifted.shiftClock(c, shift);
        if (!shifted.isSubsetOf(later)) continue;
        std::vector<uint32_t> stopped(dbm::clockSetWords(clockCount), 0);
        for (uint32_t c = 1; c < clockCount; ++c)
            if (in[c] == 0) dbm::addClock(stopped.data(), c);
        later.futureWithStopped(stopped.data());
        return true;
    }
    return false;
}

UnboundedClockFilter::Outcome UnboundedClockFilter::accelerate(SymbolicState& state, bool cut) const {
    std::vector<uint32_t> open; // asked clocks that may grow, not reset so far up the path
    for (uint32_t a : asked)
        if (mayGrow(state.zone, a, constantOf(state, a))) open.push_back(a);
    uint64_t hash[2];
    hashDiscrete(state, hash);
    PathFlow flow{std::vector<int32_t>(clockCount), std::vector<uint8_t>(clockCount, 0)};
    for (uint32_t c = 0; c < clockCount; ++c) flow.source[c] = static_cast<int32_t>(c);
    undoCanonisation(state.traceIndex, flow);
    stepUp(traces->dataOf(state.traceIndex), flow);
    std::erase_if(open, [&](uint32_t a) { return flow.source[a] <= 0; });
    for (int32_t r = traces->parentOf(state.traceIndex); r >= 0 && !open.empty(); r = traces->parentOf(r)) {
        const auto index = static_cast<size_t>(r);
        const Snapshot* ancestor =
            index < snapshots.size() && snapshots[index] ? &*snapshots[index] : nullptr;
        if (ancestor != nullptr && !ancestor->zone.isEmpty() && ancestor->hash[0] == hash[0] &&
            ancestor->hash[1] == hash[1]) {
            // A store of hash bits compares no zones: a state its ancestor holds would start its rounds
            // again.
            if (state.zone.isSubsetOf(ancestor->zone)) return Outcome::covered;
            const std::vector<uint32_t> grown =
                cut ? std::vector<uint32_t>() : grownFrom(state.zone, ancestor->zone, open);
            const std::vector<uint32_t> shifted = accelerateFrom(state, ancestor->zone, flow, open);
            // A clock that grew but was not shifted with the others (one partly below its constants
            // beside clocks that have none) still grows on each round: the state is cut as well.
            auto unshifted = [&](uint32_t a) {
                return std::find(shifted.begin(), shifted.end(), a) == shifted.end();
            };
            if (std::any_of(grown.begin(), grown.end(), unshifted)) return Outcome::cut;
            if (!shifted.empty()) return Outcome::accelerated;
        }
        undoCanonisation(r, flow);
        stepUp(traces->dataOf(r), flow);
        std::erase_if(open, [&](uint32_t a) { return flow.source[a] <= 0; });
    }
    return Outcome::none;
}

std::vector<uint32_t> UnboundedClockFilter::accelerateFrom(SymbolicState& state, const dbm::fed_t& earlier,
                                                           const PathFlow& flow,
                                                           const std::vector<uint32_t>& open) const {
    std::vector<uint32_t> clocks = shiftable(state, earlier, flow);
    auto isOpen = [&](uint32_t c) { return std::find(open.begin(), open.end(), c) != open.end(); };
    if (std::none_of(clocks.begin(), clocks.end(), isOpen)) return {};
    if (growsInto(earlier, state.zone, clocks)) return clocks;
    // The other clocks, and then the asked clocks that did not grow, may stay in place.
    std::vector<uint32_t> askedOnly, grown;
    for (uint32_t c : clocks) {
        if (!isOpen(c)) continue;
        askedOnly.push_back(c);
        if (loosestEntry(state.zone, c, 0) > loosestEntry(earlier, c, 0)) grown.push_back(c);
    }
    if (askedOnly != clocks && growsInto(earlier, state.zone, askedOnly)) return askedOnly;
    if (!grown.empty() && grown != askedOnly && growsInto(earlier, state.zone, grown)) return grown;
    return {};
}

std::vector<uint32_t> UnboundedClockFilter::grownFrom(const dbm::fed_t& later, const dbm::fed_t& earlier,
                                                      const std::vector<uint32_t>& open) const {
    std::vector<uint32_t> grown;
    if (!earlier.isSubsetOf(later)) return grown;
    for (uint32_t a : open)
        for (uint32_t v = 0; v < clockCount; ++v)
            if (v != a && loosestEntry(later, a, v) > loosestEntry(earlier, a, v)) {
                grown.push_back(a);
                break;
            }
    return grown;
}

bool UnboundedClockFilter::cuts(int32_t index) const {
    const int32_t parent = traces->parentOf(index);
    return parent >= 0 && static_cast<size_t>(parent) < snapshots.size() && snapshots[parent] &&
           snapshots[parent]->cut;
}

bool UnboundedClockFilter::settle(Successor* item, bool cut) {
    SymbolicState& state = *item->state;
    const bool growing = anyMayGrow(state);
    const Outcome outcome = growing ? accelerate(state, cut) : Outcome::none;
    if (outcome == Outcome::covered) {
        StateGuard dropped(item->state);
        return false;
    }
    if (outcome == Outcome::cut) {
        // A list that merges zones would merge the parts again, whose rounds are then never found: their
        // discrete part keeps its zones apart from now on.
        if (store != nullptr) store->keepApart(state);
        return settleParts(item);
    }
    // The states an asked clock may grow in are compared with their descendants; a cut state passes its
    // cutting on to them.
    std::optional<Snapshot> snapshot;
    if (growing || cut) {
        snapshot.emplace(Snapshot{{0, 0}, growing ? state.zone : dbm::fed_t(), cut});
        hashDiscrete(state, snapshot->hash);
    }
    const int32_t index = state.traceIndex;
    const bool stored = next->put(item);
    if (stored && snapshot) {
        if (snapshots.size() <= static_cast<size_t>(index)) snapshots.resize(static_cast<size_t>(index) + 1);
        snapshots[static_cast<size_t>(index)] = std::move(snapshot);
    }
    return stored;
}

bool UnboundedClockFilter::settleParts(Successor* item) {
    StateGuard owned(item->state);
    std::vector<dbm::fed_t> parts = partsOf(*item->state);
    // Every part but the first gets a record of its own beside the successor's: its path is the same, and
    // its descendants compare themselves with it alone. A record the store did not take is the last one,
    // and goes; the successor's own goes when no part was taken (the trace stage takes it back).
    const Transition data = traces->dataOf(item->state->traceIndex);
    const int32_t parent = traces->parentOf(item->state->traceIndex);
    bool stored = false;
    for (size_t k = 1; k < parts.size(); ++k) {
        StateGuard part(item->state->clone());
        part.get()->zone = std::move(parts[k]);
        part.get()->traceIndex = traces->append(data, parent);
        if (static_cast<size_t>(item->state->traceIndex) < canonised.size()) {
            canonised.resize(std::max(canonised.size(), static_cast<size_t>(part.get()->traceIndex) + 1));
            canonised[static_cast<size_t>(part.get()->traceIndex)] =
                canonised[static_cast<size_t>(item->state->traceIndex)];
        }
        Successor copy{part.release(), item->transition, item->extra};
        if (settle(&copy, true))
            stored = true;
        else
            traces->removeLast();
    }
    item->state->zone = std::move(parts.front());
    owned.release();
    return settle(item, true) || stored;
}

void UnboundedClockFilter::dropSettled() {
    if (!settled.update()) return;
    // The copies' sources are watched for the asked clocks they serve alone.
    asked.clear();
    std::fill(isAsked.begin(), isAsked.end(), 0);
    auto watch = [&](uint32_t c) {
        if (c > 0 && c < clockCount && isAsked[c] == 0) {
            isAsked[c] = 1;
            asked.push_back(c);
        }
    };
    for (uint32_t c : bounded)
        if (!settled.settled(c)) watch(c);
    // A settled clock copied into one that has not settled stays exact as its source.
    for (uint32_t c : sources.clocks(job->kind == 40, settled)) watch(c);
}

bool UnboundedClockFilter::put(Successor* item) {
    if (active()) dropSettled();
    if (item == nullptr || !active() || asked.empty() || item->state->traceIndex < 0 ||
        item->state->zone.isEmpty())
        return next->put(item);
    return symmetry != nullptr ? putCanonised(item) : route(item);
}

bool UnboundedClockFilter::route(Successor* item) {
    if (cuts(item->state->traceIndex)) return settleParts(item);
    if (!anyMayGrow(*item->state)) return next->put(item);
    return settle(item, false);
}

void UnboundedClockFilter::followsCanonisation(SymmetryFilter* canonising) {
    symmetry = canonising;
    if (symmetry != nullptr) symmetry->tracksClocks();
}

bool UnboundedClockFilter::putCanonised(Successor* item) {
    SymbolicState& state = *item->state;
    const int32_t own = state.traceIndex;
    // The parts of one successor come one after the other with its record. A record the trace stage took
    // back and handed out again only costs an extra record here.
    const bool later = own == lastCanonised;
    lastCanonised = own;
    if (!later) {
        recordCanonisation(own);
        return route(item);
    }
    state.traceIndex = traces->append(traces->dataOf(own), traces->parentOf(own));
    recordCanonisation(state.traceIndex);
    if (route(item)) return true;
    traces->removeLast();
    return false;
}

void UnboundedClockFilter::recordCanonisation(int32_t index) {
    const auto at = static_cast<size_t>(index);
    if (canonised.size() <= at) canonised.resize(at + 1);
    ClockFlow& flow = canonised[at];
    flow = ClockFlow();
    flow.exact = true;
    const std::vector<uint32_t>& origins = symmetry->clockOrigins();
    for (uint32_t c = 1; c < origins.size() && c < clockCount; ++c) {
        if (origins[c] == c) continue;
        flow.copies.push_back({c, origins[c]});
        addInterval(flow.written, static_cast<int32_t>(c), static_cast<int32_t>(c));
        addInterval(flow.read, static_cast<int32_t>(origins[c]), static_cast<int32_t>(origins[c]));
    }
}

void UnboundedClockFilter::undoCanonisation(int32_t index, PathFlow& flow) const {
    if (index >= 0 && static_cast<size_t>(index) < canonised.size())
        stepUp(canonised[static_cast<size_t>(index)], true, flow);
}
