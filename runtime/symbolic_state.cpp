#include "runtime/symbolic_state.h"

#include <new>

#include <cmath>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/inclusion_value_writer.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "zones/fed_text.h"

namespace {

InclusionValueFunction valueFunction = nullptr;
InclusionValueWriter valueWriter = nullptr;

// The largest clock value a zone bound can hold: 2c + 1 must stay below the infinite raw bound.
constexpr int32_t kLargestClockValue = 1073741822;

template <class Value>
[[noreturn]] void refuseClockValue(const System& system, ContinuousIndex i, Value value,
                                   const ZOLT::position_t* position) {
    const std::string& name = system.getContinuousVariable(i)->name;
    std::ostringstream text;
    text << "Symbolic methods cannot use values other than integers.\n"
         << "SymbolicState: clock: " << name << " attempted set to " << value;
    throw SymbolicEvaluationError(text.str(), position != nullptr ? *position : noPosition(), name, -1);
}

} // namespace

void SymbolicState::requireZoneClock(ClockIndex i) const {
    if (i < system->clocks.size()) return;
    const size_t continuous =
        system->clocks.size() + system->hybridClocks.size() + system->dynamicClocks.size();
    const std::string name =
        i < continuous ? system->getContinuousVariable(i)->name : "#" + std::to_string(i);
    std::ostringstream text;
    text << "Symbolic methods cannot use hybrid or dynamic clocks.\n"
         << "SymbolicState: clock: " << name;
    throw SymbolicEvaluationError(text.str(), noPosition(), name, -1);
}

void SymbolicState::requireZoneClocks(const dbm::diffconstraint_t* constraints, size_t count) const {
    for (size_t k = 0; k < count; ++k) {
        requireZoneClock(constraints[k].i);
        requireZoneClock(constraints[k].j);
    }
}

void destroySymbolicState(SymbolicState* state) {
    delete state;
}

void setInclusionValueFunction(InclusionValueFunction function) {
    valueFunction = function;
}
void setInclusionValueWriter(InclusionValueWriter writer) {
    valueWriter = writer;
}
int32_t inclusionValue(const SymbolicState& state) {
    return valueFunction != nullptr ? valueFunction(state) : 0;
}
bool setInclusionValue(SymbolicState& state, int32_t value) {
    if (valueWriter != nullptr) valueWriter(state, value);
    return inclusionValue(state) == value;
}

SymbolicState::SymbolicState(System* system)
    : DiscreteState(system), zone(static_cast<uint32_t>(system->clocks.size())) {}

SymbolicState::~SymbolicState() = default;

SymbolicState* SymbolicState::create(System* system) {
    auto& pool = system->statePool;
    ++system->outstandingStates;
    while (!pool.empty()) {
        SymbolicState* state = pool.back();
        pool.pop_back();
        if (state == nullptr) continue;
        // The System may have grown (meta variables, processes) since the state was pooled.
        state->fitDiscreteToSystem();
        return state;
    }
    return new SymbolicState(system);
}

void SymbolicState::recycle(SymbolicState* state) {
    state->marks.clear();
    --state->system->outstandingStates;
    // Recycling runs in destructors and while an exception unwinds a search: with memory exhausted the
    // state is freed instead of kept for reuse.
    try {
        state->system->statePool.push_back(state);
    } catch (const std::bad_alloc&) {
        delete state;
    }
}

void SymbolicState::copyBookkeeping(const SymbolicState& from) {
    integers = from.integers;
    metas = from.metas;
    traceIndex = from.traceIndex;
    storeKey = from.storeKey;
    locations = from.locations;
    gameCounter = from.gameCounter;
    marks = from.marks;
    // A state held outside the pool while the System grew is short; its copies are not.
    fitDiscreteToSystem();
}

SymbolicState& SymbolicState::operator=(const SymbolicState& other) {
    if (this != &other) {
        zone = other.zone;
        copyBookkeeping(other);
    }
    return *this;
}

SymbolicState* SymbolicState::clone() const {
    SymbolicState* copy = create(system);
    copy->zone = zone;
    copy->copyBookkeeping(*this);
    return copy;
}

SymbolicState* SymbolicState::cloneDiscrete() const {
    SymbolicState* copy = create(system);
    copy->copyBookkeeping(*this);
    return copy;
}

void SymbolicState::copyDiscreteTo(SymbolicState& other) const {
    other.copyBookkeeping(*this);
}

bool SymbolicState::discreteEquals(const SymbolicState& other) const {
    return locations == other.locations && integers == other.integers;
}

uint32_t SymbolicState::relation(const SymbolicState& other) const {
    if (!discreteEquals(other)) return 0;
    const dbm::relation_t z = zone.approxRelation(other.zone);
    if (z > 3) throw Bug("Strange result from relation");
    if (valueFunction == nullptr) return z;
    const int32_t mine = valueFunction(*this);
    const int32_t theirs = valueFunction(other);
    switch (z) {
    case 0:
        return 0;
    case 1:
        return theirs >= mine ? 1 : 0;
    case 2:
        return mine >= theirs ? 2 : 0;
    default:
        return mine > theirs ? 2 : (theirs > mine ? 1 : 3);
    }
}

// ---- Clock operations on the zone ----

bool SymbolicState::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    requireZoneClocks(constraints, count);
    zone.constrainAll(constraints, static_cast<uint32_t>(count));
    return !zone.isEmpty();
}

bool SymbolicState::tightenDouble(ClockIndex, ClockIndex, double, bool, const ZOLT::position_t*) {
    throw Bug("SymbolicState::tightenDouble should never be called");
}

bool SymbolicState::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    requireZoneClock(i);
    requireZoneClock(j);
    return zone.intersectsConstraint(i, j, bound);
}

bool SymbolicState::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    if (bound != kInfiniteDoubleBound) throw Bug("SymbolicState::satisfiesDouble should never be called");
    requireZoneClock(i);
    requireZoneClock(j);
    return zone.intersectsConstraint(i, j, strict ? dbm::INF : dbm::INF + 1);
}

void SymbolicState::setClock(ClockIndex i, int32_t value) {
    if (i >= system->clocks.size()) return; // hybrid and dynamic clocks are outside the zone
    if (value < 0 || value > kLargestClockValue) refuseClockValue(*system, i, value, nullptr);
    zone.assignClockValue(i, value);
}

void SymbolicState::copyClock(ClockIndex i, ClockIndex j) {
    if (i >= system->clocks.size()) return; // as setClock: the target is outside the zone
    requireZoneClock(j);
    zone.assignClockFromClock(i, j);
}

void SymbolicState::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) {
    if (!(value >= 0 && value <= kLargestClockValue) || std::trunc(value) != value)
        refuseClockValue(*system, i, value, position);
    setClock(i, static_cast<int32_t>(value));
}

double SymbolicState::getClockDouble(ContinuousIndex, const ZOLT::position_t*) {
    throw Bug("Clock value is not available in symbolic state");
}

// ---- Delay, step back and recorders ----

void SymbolicState::delay() {
    if (system->hasClockRates) {
        const size_t words = (system->clocks.size() + 31) / 32;
        uint32_t local[16];
        std::vector<uint32_t> large;
        uint32_t* bits = local;
        if (2 * words > 16) {
            large.resize(2 * words);
            bits = large.data();
        }
        SymbolicEvalContext ctx(this);
        if (system->computeStoppedClocks(ctx, bits)) {
            system->stopwatchUsed = true;
            zone.futureWithStopped(bits);
            return;
        }
    }
    zone.future();
}

namespace {

// The clocks that the current locations' rates stop, in `bits` (two words per 32 clocks); false when none is.
bool stoppedClocks(SymbolicState& state, std::vector<uint32_t>& bits) {
    System& system = *state.system;
    if (!system.hasClockRates) return false;
    bits.assign(2 * ((system.clocks.size() + 31) / 32) + 2, 0);
    SymbolicEvalContext ctx(&state);
    return system.computeStoppedClocks(ctx, bits.data());
}

// The bound on the rounds of the cuts below: each round drops, on every delay line, the first (or last)
// stretch of its set that the line meets, so a federation of n zones needs at most n rounds.
constexpr int urgencyRounds = 1 << 12;

// The points reached by a delay of more than 0 from a point of `set`. (Where clocks are stopped, a stopped
// clock's bound is made strict too, which may drop a boundary point that a stopped clock sits on.)
dbm::fed_t strictlyAfter(dbm::fed_t set, const uint32_t* stopped) {
    set.futureWithStopped(stopped);
    set.strictLower();
    return set;
}

// The points from which a delay of more than 0 reaches a point of `set`.
dbm::fed_t strictlyBefore(dbm::fed_t set, const uint32_t* stopped) {
    set.pastWithStopped(stopped);
    set.strictUpper();
    return set;
}

// The points w reached from a point v of `starts` by a delay such that no point of `stop` lies in [v, w).
// The points that a delay from `starts` reaches without a point of stop after its start are kept; a start
// that comes after such a point of stop is tried again in the next round, from there on.
dbm::fed_t reachedBefore(dbm::fed_t starts, const dbm::fed_t& stop, const uint32_t* stopped) {
    dbm::fed_t result(starts.getDimension());
    for (int round = 0; round < urgencyRounds && !starts.isEmpty(); ++round) {
        dbm::fed_t later = starts;
        later.futureWithStopped(stopped);
        dbm::fed_t cut = strictlyAfter(dbm::fed_t(later).intersectWith(stop), stopped);
        result.uniteWith(later.subtract(cut));
        starts.intersectWith(cut);
    }
    if (!starts.isEmpty()) throw Bug("The delay up to an urgent synchronisation does not settle");
    return result;
}

// The points v from which a delay reaches a point w of `targets` with no point of `stop` in [v, w).
dbm::fed_t reachingBefore(dbm::fed_t targets, const dbm::fed_t& stop, const uint32_t* stopped) {
    dbm::fed_t result = targets;
    for (int round = 0; round < urgencyRounds && !targets.isEmpty(); ++round) {
        dbm::fed_t earlier = targets;
        earlier.pastWithStopped(stopped);
        dbm::fed_t blocking = dbm::fed_t(stop).intersectWith(strictlyBefore(targets, stopped));
        blocking.pastWithStopped(stopped);
        result.uniteWith(earlier.subtract(blocking));
        dbm::fed_t rest = dbm::fed_t(targets).intersectWith(blocking);
        // Targets inside the stop set with stop points just before them are reached only where they are.
        if (targets.isSubsetOf(rest)) break;
        targets = std::move(rest);
    }
    return result;
}

} // namespace

dbm::fed_t SymbolicState::urgentSyncZone() {
    dbm::fed_t result(zone.getDimension());
    std::vector<std::pair<const Edge*, const Edge*>> syncs;
    enabledUrgentSyncs(syncs);
    if (syncs.empty()) return result;
    SymbolicState* scratch = cloneDiscrete();
    try {
        for (const auto& [sender, receiver] : syncs) {
            scratch->zone = dbm::fed_t(zone.getDimension());
            scratch->zone.assignUniverse();
            SymbolicEvalContext ctx(scratch);
            if (sender->evaluateClockGuard(ctx) && (receiver == nullptr || receiver->evaluateClockGuard(ctx)))
                result.uniteWith(scratch->zone);
        }
    } catch (...) {
        recycle(scratch);
        throw;
    }
    recycle(scratch);
    return result;
}

bool SymbolicState::delayUntilUrgent() {
    if (hasUrgentOrCommittedLocation()) return false;
    dbm::fed_t stop(zone.getDimension());
    if (system->urgentClockGuards)
        stop = urgentSyncZone();
    else if (isUrgentSyncEnabled())
        return false;
    if (stop.isEmpty()) {
        delay();
        return true;
    }
    // Where an urgent synchronisation is enabled already, the valuation stays as it is.
    dbm::fed_t starts = dbm::fed_t(zone).subtract(stop);
    if (starts.isEmpty()) return false;
    std::vector<uint32_t> bits;
    const uint32_t* stopped = stoppedClocks(*this, bits) ? bits.data() : nullptr;
    if (stopped != nullptr) system->stopwatchUsed = true;
    zone = reachedBefore(std::move(starts), stop, stopped).uniteWith(dbm::fed_t(zone).intersectWith(stop));
    return true;
}

void SymbolicState::pastUntilUrgent(dbm::fed_t& target) {
    if (hasUrgentOrCommittedLocation()) return;
    dbm::fed_t stop(zone.getDimension());
    if (system->urgentClockGuards)
        stop = urgentSyncZone();
    else if (isUrgentSyncEnabled())
        return;
    dbm::fed_t everywhere(stop.getDimension());
    everywhere.assignUniverse();
    if (everywhere.isSubsetOf(stop)) return; // an urgent synchronisation without clock guards
    std::vector<uint32_t> bits;
    const uint32_t* stopped = stoppedClocks(*this, bits) ? bits.data() : nullptr;
    if (stop.isEmpty())
        target.pastWithStopped(stopped);
    else
        target = reachingBefore(target, stop, stopped);
}

void SymbolicState::stepBack(Transition transition, dbm::fed_t& target, Expression* extra) const {
    StepBackContext ctx(const_cast<SymbolicState*>(this));
    for (size_t p = 0; p < system->processes.size(); ++p) {
        const Location* location = locations[p];
        if (location != nullptr && location->invariant) location->invariant->evaluate(ctx);
    }
    for (Transition e = transition; *e != nullptr; ++e) (*e)->evaluateClockGuard(ctx);
    system->applyUpdates(ctx, transition);
    const size_t clockCount = system->clocks.size();
    for (auto it = ctx.resets.rbegin(); it != ctx.resets.rend(); ++it) {
        const auto clock = static_cast<uint32_t>(it->first);
        if (clock >= clockCount) continue;
        if (it->second >= 0) {
            target.constrainClockEquals(clock, it->second);
        } else {
            const auto source = static_cast<uint32_t>(-it->second);
            requireZoneClock(source);
            const dbm::diffconstraint_t equal[2] = {{clock, source, dbm::LE_ZERO},
                                                    {source, clock, dbm::LE_ZERO}};
            target.constrainAll(equal, 2);
        }
        target.unconstrainClock(clock);
    }
    requireZoneClocks(ctx.constraints.data(), ctx.constraints.size());
    if (!ctx.constraints.empty())
        target.constrainAll(ctx.constraints.data(), static_cast<uint32_t>(ctx.constraints.size()));
    if (extra == nullptr || target.isEmpty()) return;
    // The condition may be a disjunction (the receivers a broadcast leaves out are those whose guard
    // x == 2 fails: x < 2 or x > 2), which no list of constraints holds: it narrows the source zone itself.
    SymbolicState* scratch = cloneDiscrete();
    try {
        scratch->zone = target;
        SymbolicEvalContext context(scratch);
        if (extra->evaluate(context) == 0) scratch->zone.clear();
        target = scratch->zone;
    } catch (...) {
        recycle(scratch);
        throw;
    }
    recycle(scratch);
}

void SymbolicState::recordSourceInvariants(Transition transition, std::vector<dbm::diffconstraint_t>& out) {
    ConstraintRecorderContext ctx(this, &out);
    for (Transition e = transition; *e != nullptr; ++e) {
        if ((*e)->sync->evaluate(ctx) < 0) continue; // receivers are skipped
        if ((*e)->source->invariant) (*e)->source->invariant->evaluate(ctx);
    }
}

void SymbolicState::recordInvariants(std::vector<dbm::diffconstraint_t>& out) {
    ConstraintRecorderContext ctx(this, &out);
    for (const Location* location : locations)
        if (location != nullptr && location->invariant) location->invariant->evaluate(ctx);
}

void SymbolicState::recordClockGuards(Transition transition, std::vector<dbm::diffconstraint_t>& out) {
    ConstraintRecorderContext ctx(this, &out);
    for (Transition e = transition; *e != nullptr; ++e) (*e)->evaluateClockGuard(ctx);
}

int32_t SymbolicState::sumCostRates() {
    SymbolicEvalContext ctx(this);
    uint32_t sum = 0;
    for (const Location* location : locations)
        if (location != nullptr && location->costRate)
            sum += static_cast<uint32_t>(location->costRate->evaluate(ctx));
    return static_cast<int32_t>(sum);
}

bool SymbolicState::notAtLoopEntry(Transition transition) const {
    if (transition == nullptr || *transition == nullptr) return false;
    for (Transition e = transition; *e != nullptr; ++e) {
        const Location* at = locations[static_cast<size_t>((*e)->process->index)];
        if (at != nullptr && at->loopEntry) return false;
    }
    return true;
}

// ---- Text forms ----

std::ostream& SymbolicState::print(std::ostream& os) const {
    DiscreteState::print(os);
    SystemClockAccessor clocks(*system, *this);
    return os << dbm::federationToString(zone, clocks, false) << "\n";
}

std::ostream& SymbolicState::printWithValues(std::ostream& os) const {
    system->printLocations(*this, os, nullptr);
    if (!system->variables.empty()) {
        os << "\n";
        system->printVariableValues(*this, os);
    }
    if (system->clocks.size() > (system->hasTimeClock() ? 2u : 1u)) {
        os << "\n";
        printZoneConstraints(os);
    }
    return os;
}

std::ostream& SymbolicState::printZoneConstraints(std::ostream& os) const {
    if (zone.isEmpty()) return os;
    const bool several = zone.size() >= 2;
    const uint32_t dim = zone.getDimension();
    const uint32_t skip = system->hasTimeClock() ? system->timeClock : dim;
    auto name = [&](uint32_t k) -> const std::string& { return system->clocks[k]->name; };
    bool firstDbm = true;
    for (const dbm::fedlink_t* link = zone.first(); link != nullptr; link = link->next) {
        if (!firstDbm) os << " or ";
        firstDbm = false;
        if (several) os << "(";
        const dbm::rawbound_t* m = link->dbm.matrix();
        bool firstEntry = true;
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == skip) continue;
            for (uint32_t j = 0; j < dim; ++j) {
                if (j == skip || j == i) continue;
                const dbm::rawbound_t r = m[i * dim + j];
                if (r > 0x7ffffffd) continue;
                if (i == 0 && r == dbm::LE_ZERO) continue; // x >= 0 always holds
                if (!firstEntry) os << " and ";
                firstEntry = false;
                if (i != 0) {
                    os << name(i);
                    if (j != 0) os << "-" << name(j);
                    os << (dbm::isStrict(r) ? "<" : "<=") << dbm::boundValue(r);
                } else {
                    os << name(j) << (dbm::isStrict(r) ? ">" : ">=") << -dbm::boundValue(r);
                }
            }
        }
        if (several) os << ")";
    }
    return os;
}

std::ostream& SymbolicState::dump(std::ostream& os, bool minimal) const {
    for (const Location* location : locations) os << (location != nullptr ? location->number : -1) << " ";
    os << "\n.\n";
    if (!zone.isEmpty()) {
        const dbm::dbmref_t& d = zone.first()->dbm;
        const uint32_t dim = d.dimension();
        const dbm::rawbound_t* m = d.matrix();
        const uint32_t* graph = nullptr;
        if (minimal) {
            uint32_t edges = 0;
            graph = d.body()->minimalGraphBits(&edges);
        }
        for (uint32_t i = 0; i < dim; ++i)
            for (uint32_t j = 0; j < dim; ++j) {
                const dbm::rawbound_t r = m[i * dim + j];
                if (minimal) {
                    const uint32_t k = i * dim + j;
                    if (((graph[k / 32] >> (k % 32)) & 1u) == 0) continue;
                } else if (!dbm::isFinite(r)) {
                    continue;
                }
                os << i << " " << j << " " << (r ^ 1) << "\n.\n";
            }
    }
    os << ".\n";
    SymbolicEvalContext ctx(const_cast<SymbolicState*>(this));
    for (Variable* v : system->integerVariables) os << v->getValue(ctx, nullptr) << " ";
    for (Variable* v : system->metaVariables)
        if (!v->name.starts_with("#")) os << v->getValue(ctx, nullptr) << " ";
    return os << "\n.\n";
}
