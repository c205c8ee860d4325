/*
 * Widens zones with clock bounds that init gathers once and extrapolate applies to each item. One
 * filter keeps a single set of bounds for the whole model; the other two keep a row per location
 * and take the maximum over a state's current locations. The system and the query's info must
 * arrive through notify before init, which sizes and fills the arrays from them. When the query
 * asks for clocks, settled and sources also take part, so the bounds used can change from one call
 * to the next.
 */
#include "explore/extrapolation_filters.h"

#include <algorithm>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/fed.h"

namespace {

// A clock without an entry and a stored value below -1073741822 both give kNoBound, which is
// -1073741823. Callers can therefore feed the result straight into std::max: no bound against 5
// gives 5.
int32_t boundOf(const std::map<uint32_t, int32_t>& bounds, uint32_t clock) {
    auto it = bounds.find(clock);
    if (it == bounds.end() || it->second < -(1 << 30) + 2) return kNoBound;
    return it->second;
}

bool hasBound(const std::map<uint32_t, int32_t>& bounds, uint32_t clock) {
    return boundOf(bounds, clock) != kNoBound;
}

// At least 1, because the arrays sized with this number always have an entry 0 for the reference
// clock. The system must not be null; callers test that first.
uint32_t clocksOf(const void* value) {
    const auto* system = static_cast<const System*>(value);
    return std::max<uint32_t>(1, static_cast<uint32_t>(system->clocks.size()));
}

bool asksClocks(const ExtrapolationInfo& info) {
    return !info.exactUpper.empty() || !info.exactLower.empty();
}

// Turns bounds that abstract both sides of a clock into ones that keep the side a query asks for exact:
// a supremum's clock never loses an upper bound, an infimum's never a lower one, until its bound settles.
void keepAskedSides(const ExtrapolationInfo& info, const SettledClocks& settled, int32_t* lower,
                    int32_t* upper, uint32_t dim) {
    // Lower/upper extrapolation drops a clock's upper bound once it exceeds the lower constant.
    // With constant 5 a zone's x <= 9 would lose its limit; with an infinite constant it stays.
    // Hence the side asked for and the array written are opposite.
    for (uint32_t c : info.exactUpper)
        if (c < dim && !settled.settled(c)) lower[c] = dbm::INF_VALUE;
    // The mirror case: a zone's lower bound above the upper constant is relaxed to that constant,
    // so an infinite one keeps it exact.
    for (uint32_t c : info.exactLower)
        if (c < dim && !settled.settled(c)) upper[c] = dbm::INF_VALUE;
}

// Walks every location of the System through the visitor.
template <class V> void walkLocations(System& system, V& visitor) {
    for (const ProcessPtr& process : system.processes)
        for (Location* location : process->locations)
            if (location != nullptr) visitor.visitLocation(*location);
}

// A static process whose locations all have the same bound list adds the same bounds in every state: its
// list goes to `fold` once, at init. Returns the other static processes, which the states are asked for.
template <class Entry, class Fold>
std::vector<uint32_t> foldConstantProcesses(const System& system,
                                            const std::vector<std::vector<Entry>>& table, Fold fold) {
    std::vector<uint32_t> varying;
    for (size_t p = 0; p < system.processes.size(); ++p) {
        const std::vector<Entry>* first = nullptr;
        bool same = true;
        for (const Location* location : system.processes[p]->locations) {
            // A location without a row cannot be compared, so its process has to be looked up
            // state by state.
            if (location == nullptr || location->id >= table.size()) {
                same = false;
                break;
            }
            // Rows compare element by element, which works because visitLocation writes clocks in
            // ascending order. Equal bounds therefore give equal rows.
            if (first == nullptr)
                first = &table[location->id];
            else if (table[location->id] != *first)
                same = false;
        }
        // If every location of a process has the row {clock 1, bound 5}, that entry is folded once
        // and the process is never looked up again. If one location has 7 instead, the process
        // goes to varying. So does a process without locations, as first is still null.
        if (same && first != nullptr)
            for (const Entry& e : *first) fold(e);
        else
            varying.push_back(static_cast<uint32_t>(p));
    }
    return varying;
}

// Calls f with the current location of every varying static process and of every dynamic slot (of every
// slot without a System).
template <class F>
void forVaryingLocations(const System* system, const std::vector<uint32_t>& varying,
                         const SymbolicState& state, F f) {
    // Processes folded by init are not visited here, so a caller must start from the base arrays
    // or their bounds would be missing from the result.
    for (const uint32_t p : varying)
        if (p < state.locations.size() && state.locations[p] != nullptr) f(*state.locations[p]);
    for (size_t p = system != nullptr ? system->processes.size() : 0; p < state.locations.size(); ++p)
        if (state.locations[p] != nullptr) f(*state.locations[p]);
}

} // namespace

// ---- ExtrapolationFilter ----

void ExtrapolationFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = system != nullptr ? clocksOf(value) : 1;
    } else if (key == pipeline::key::EXPRESSION_INFO && value != nullptr) {
        // The query's info is copied, and a null value leaves the previous one in place.
        info = *static_cast<const ExtrapolationInfo*>(value);
    }
    settled.notify(key, value);
}

void ExtrapolationFilter::init() {
    walked = ExtrapolationInfo();
    differences.clear();
    maxBounds.clear();
    lowerBounds.clear();
    upperBounds.clear();
    // The model's bounds go into a copy, so info keeps only what the query brought and a repeated
    // init does not build on an earlier walk.
    ExtrapolationInfo copy = info;
    if (system != nullptr) system->accept(copy);
    maxBounds.resize(clockCount);
    // One bound serves both directions: lower 3 and upper 8 give 8. A clock with neither stays at
    // kNoBound.
    for (uint32_t i = 0; i < clockCount; ++i)
        maxBounds[i] = std::max(boundOf(copy.lowerBounds, i), boundOf(copy.upperBounds, i));
    differences.assign(copy.differences.begin(), copy.differences.end());
    // Leaving lowerBounds empty is the signal by which extrapolate chooses the plain maximal
    // bounds and skips settled and sources.
    if (!asksClocks(copy)) return;
    walked = std::move(copy);
    settled.init(clockCount);
    sources.init(system, info);
    keepSides();
}

// Starts again from maxBounds each time, so a clock that has settled since the last call gets its
// finite bound back in place of the infinite one.
void ExtrapolationFilter::keepSides() {
    lowerBounds = maxBounds;
    upperBounds = maxBounds;
    keepAskedSides(walked, settled, lowerBounds.data(), upperBounds.data(), clockCount);
}

void ExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone) {
    // The bound arrays hold one entry per clock known at init and are passed without a length, so
    // a zone of another dimension is left as it is.
    if (zone.isEmpty() || zone.getDimension() != maxBounds.size()) return;
    // The arrays are rebuilt only when update reports a change; otherwise those of the previous
    // call still hold.
    if (!lowerBounds.empty() && settled.update()) keepSides();
    const dbm::diffconstraint_t* first = differences.data();
    const dbm::diffconstraint_t* last = first + differences.size();
    // An asked clock keeps only its asked side exact: the other side of a clock that is never reset would
    // otherwise take a new bound on every round.
    if (lowerBounds.empty()) {
        zone.extrapolateMaxWithDiagonals(first, last, maxBounds.data());
        return;
    }
    const int32_t* lower = lowerBounds.data();
    const int32_t* upper = upperBounds.data();
    std::vector<int32_t> keptLower, keptUpper;
    // What keep writes depends on this state, so it works on copies. Writing to the members would
    // carry one state's bounds over to the next. If keep returns false, the shared arrays are
    // used.
    if (sources.any()) {
        keptLower = lowerBounds;
        keptUpper = upperBounds;
        if (sources.keep(state, settled, keptLower.data(), keptUpper.data(), clockCount)) {
            lower = keptLower.data();
            upper = keptUpper.data();
        }
    }
    if (differences.empty())
        zone.extrapolateLUPlus(lower, upper);
    else
        zone.extrapolateLUWithDiagonals(first, last, lower, upper);
}

bool ExtrapolationFilter::put(Successor* item) {
    extrapolate(*item->state, item->state->zone);
    return next->put(item);
}

// ---- Local filters ----

void LocalExtrapolationFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        clockCount = system != nullptr ? clocksOf(value) : 1;
    } else if (key == pipeline::key::EXPRESSION_INFO && value != nullptr) {
        info = *static_cast<const ExtrapolationInfo*>(value);
    }
    settled.notify(key, value);
}

void LocalExtrapolationFilter::init() {
    // The order matters below: the rows must be complete before processes are folded, since
    // folding compares them. Without a system, base holds only the reference clock's 0 and no
    // bounds.
    settled.init(clockCount);
    sources.init(system, info);
    table.clear();
    base.assign(clockCount, kNoBound);
    base[0] = 0;
    varying.clear();
    if (system == nullptr) return;
    table.resize(system->locations.size());
    walkLocations(*system, *this);
    varying = foldConstantProcesses(*system, table, [&](const Entry& e) {
        if (e.clock < base.size()) base[e.clock] = std::max(base[e.clock], e.bound);
    });
}

void LocalExtrapolationFilter::visitLocation(Location& location) {
    // Each row contains the query's bounds as well as the location's own, so extrapolate need not
    // add the query's separately.
    ExtrapolationInfo merged = info;
    merged.merge(location.extrapolation);
    // A row stores bounds of single clocks and has no place for a difference of two. Because info
    // is merged in, a difference in the query alone is enough to throw here.
    if (!merged.differences.empty())
        throw RuntimeException("%s", "$Local_extrapolation_is_used_with_diagonal_constraints");
    if (static_cast<size_t>(location.id) >= table.size()) return;
    std::vector<Entry>& row = table[location.id];
    row.clear();
    const int32_t ref = std::max(boundOf(merged.lowerBounds, 0), boundOf(merged.upperBounds, 0));
    // Entry 0 of the result starts at 0, so only a positive bound can change it.
    if (ref > 0) row.push_back({0, ref});
    for (uint32_t i = 1; i < clockCount; ++i) {
        // Clocks without a bound get no entry; their value then stays at what base holds. Lower
        // {1: 3} with upper {1: 7, 2: 4} gives the row {1, 7}, {2, 4}.
        if (!hasBound(merged.lowerBounds, i) && !hasBound(merged.upperBounds, i)) continue;
        row.push_back({i, std::max(boundOf(merged.lowerBounds, i), boundOf(merged.upperBounds, i))});
    }
}

void LocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone) {
    const uint32_t dim = std::max<uint32_t>(1, zone.getDimension());
    std::vector<int32_t> max(dim, kNoBound);
    max[0] = 0;
    // The zone may have more or fewer clocks than base. Only the common part is copied, and
    // further clocks start without a bound.
    std::copy_n(base.begin(), std::min<size_t>(dim, base.size()), max.begin());
    forVaryingLocations(system, varying, state, [&](const Location& location) {
        if (location.id >= table.size()) return;
        // The largest bound wins, as the zone must stay exact up to every constant still in use:
        // base 4 with current rows giving 7 and 2 yields 7.
        for (const Entry& e : table[location.id])
            if (e.clock < dim) max[e.clock] = std::max(max[e.clock], e.bound);
    });
    if (zone.isEmpty()) return;
    if (!asksClocks(info)) {
        zone.extrapolateMaxPlus(max.data());
        return;
    }
    // From here max serves as the array of lower constants and upper as its counterpart. They
    // start equal and differ only where an asked side is kept.
    std::vector<int32_t> upper = max;
    settled.update();
    keepAskedSides(info, settled, max.data(), upper.data(), dim);
    sources.keep(state, settled, max.data(), upper.data(), dim);
    zone.extrapolateLUPlus(max.data(), upper.data());
}

bool LocalExtrapolationFilter::put(Successor* item) {
    extrapolate(*item->state, item->state->zone);
    return next->put(item);
}

void LULocalExtrapolationFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        // Unlike in the other filters the count can be 0 here, so init sizes the base arrays to at
        // least 1 before writing entry 0.
        clockCount = system != nullptr ? static_cast<uint32_t>(system->clocks.size()) : 0;
    } else if (key == pipeline::key::EXPRESSION_INFO && value != nullptr) {
        info = *static_cast<const ExtrapolationInfo*>(value);
    } else if (key == pipeline::key::EXTRAPOLATE_LU && value != nullptr) {
        luSwitch = *static_cast<const bool*>(value);
    }
    settled.notify(key, value);
}

void LULocalExtrapolationFilter::init() {
    settled.init(clockCount);
    sources.init(system, info);
    table.clear();
    baseLower.assign(std::max<uint32_t>(1, clockCount), kNoBound);
    baseUpper.assign(std::max<uint32_t>(1, clockCount), kNoBound);
    baseLower[0] = baseUpper[0] = 0;
    varying.clear();
    if (system == nullptr) return;
    table.resize(system->locations.size());
    walkLocations(*system, *this);
    if (!luSwitch) {
        // Without the lower/upper distinction every ordinary clock gets one bound both ways; the global time
        // clock keeps its separate bounds.
        for (auto& row : table)
            for (Entry& e : row)
                if (e.clock != system->timeClock) e.lower = e.upper = std::max(e.lower, e.upper);
    }
    // Folding has to follow the levelling above; otherwise the base arrays would keep separate
    // bounds while the rows of varying processes had equal ones.
    varying = foldConstantProcesses(*system, table, [&](const Entry& e) {
        if (e.clock >= baseLower.size()) return;
        baseLower[e.clock] = std::max(baseLower[e.clock], e.lower);
        baseUpper[e.clock] = std::max(baseUpper[e.clock], e.upper);
    });
}

void LULocalExtrapolationFilter::visitLocation(Location& location) {
    ExtrapolationInfo merged = info;
    merged.merge(location.extrapolation);
    if (!merged.differences.empty())
        throw RuntimeException("%s", "$Local_extrapolation_is_used_with_diagonal_constraints");
    if (static_cast<size_t>(location.id) >= table.size()) return;
    std::vector<Entry>& row = table[location.id];
    row.clear();
    const int32_t ref = std::max(boundOf(merged.lowerBounds, 0), boundOf(merged.upperBounds, 0));
    // One side may be kNoBound here. It loses against the 0 that extrapolate starts from, so it
    // does no harm.
    if (ref > 0) row.push_back({0, boundOf(merged.lowerBounds, 0), boundOf(merged.upperBounds, 0)});
    for (uint32_t i = 1; i < clockCount; ++i) {
        if (!hasBound(merged.lowerBounds, i) && !hasBound(merged.upperBounds, i)) continue;
        // A side without a bound is stored as kNoBound and gives way to a real one from another
        // current location.
        row.push_back({i, boundOf(merged.lowerBounds, i), boundOf(merged.upperBounds, i)});
    }
}

void LULocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone) {
    const uint32_t dim = std::max<uint32_t>(1, zone.getDimension());
    // Zones of up to 64 clocks keep their bound arrays on the stack.
    int32_t small[2][64];
    std::vector<int32_t> large;
    int32_t* lower = small[0];
    int32_t* upper = small[1];
    // Both halves share one allocation: for 100 clocks it has 200 elements and upper begins at
    // index 100.
    if (dim > 64) {
        large.resize(2 * static_cast<size_t>(dim));
        lower = large.data();
        upper = large.data() + dim;
    }
    // The stack arrays start with indeterminate values, so every entry in use must be filled
    // before the maxima are taken.
    std::fill(lower, lower + dim, kNoBound);
    std::fill(upper, upper + dim, kNoBound);
    lower[0] = upper[0] = 0;
    const size_t known = std::min<size_t>(dim, baseLower.size());
    std::copy_n(baseLower.begin(), known, lower);
    std::copy_n(baseUpper.begin(), known, upper);
    forVaryingLocations(system, varying, state, [&](const Location& location) {
        if (location.id >= table.size()) return;
        for (const Entry& e : table[location.id]) {
            if (e.clock >= dim) continue;
            lower[e.clock] = std::max(lower[e.clock], e.lower);
            upper[e.clock] = std::max(upper[e.clock], e.upper);
        }
    });
    // Settling is brought up to date first, so that a clock which has just settled is no longer
    // held at infinity by the next call.
    settled.update();
    keepAskedSides(info, settled, lower, upper, dim);
    sources.keep(state, settled, lower, upper, dim);
    if (!zone.isEmpty()) zone.extrapolateLUPlus(lower, upper);
}

bool LULocalExtrapolationFilter::put(Successor* item) {
    extrapolate(*item->state, item->state->zone);
    // With an invariant x <= 10 and a lower constant of 4, extrapolation drops the limit of 10
    // from the zone, and this check puts it back.
    if (withinInvariants && system != nullptr) {
        // The zone held valuations of the invariants before, so it keeps them.
        SymbolicEvalContext ctx(item->state);
        system->checkInvariants(ctx);
    }
    return next->put(item);
}

// The configuration is not read: each filter gets its inputs through notify. The caller takes over
// the new object.
pipeline::Connectable* createExtrapolationFilter(const FilterConfiguration*) {
    return new ExtrapolationFilter();
}
pipeline::Connectable* createLocalExtrapolationFilter(const FilterConfiguration*) {
    return new LocalExtrapolationFilter();
}
pipeline::Connectable* createLULocalExtrapolationFilter(const FilterConfiguration*) {
    return new LULocalExtrapolationFilter();
}
