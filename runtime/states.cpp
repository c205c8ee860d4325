/*
 * Holds the discrete part of a state (locations, integers, metas and doubles) and the concrete
 * state, which adds one double per clock. Array sizes are taken from the System, so a state made
 * before dynamic processes or clocks were added is brought up to size by fitToSystem. The clock
 * tests of a concrete state meet in ConcreteState::test, which picks exact arithmetic or a
 * relative tolerance. Urgency is decided by walking urgent edges under an evaluation context, and
 * canDelay joins that answer with the urgent and committed locations.
 */
#include "runtime/states.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"

namespace {
// Takes the larger of two counts: with 8 variables listed, integerCount 10 and 2 dynamic integers,
// the result is 12, not 10.
size_t integerSize(const System& s) {
    // The variable list may have been truncated; the slots handed out still need room.
    return std::max<size_t>(s.variables.size() + s.dynamicIntegerCount,
                            s.integerCount + s.dynamicIntegerCount);
}
} // namespace

DiscreteState::DiscreteState(System* system)
    : system(system), locations(system->processes.size() + system->dynamicProcesses.size(), nullptr),
      integers(integerSize(*system), 0), metas(system->metaCount, 0),
      doubles(system->doubleCount + system->dynamicDoubleCount, 0.0) {}

DiscreteState::~DiscreteState() = default;

// Existing entries keep their values and positions; added ones start as null or zero. Dynamic
// processes take the location slots after the static ones.
void DiscreteState::fitDiscreteToSystem() {
    const System& s = *system;
    locations.resize(s.processes.size() + s.dynamicProcesses.size(), nullptr);
    integers.resize(integerSize(s), 0);
    metas.resize(s.metaCount, 0);
    doubles.resize(s.doubleCount + s.dynamicDoubleCount, 0.0);
}

// The system pointer is not copied, and the vectors take the lengths of the source, which need not
// match the current counts of the System.
void DiscreteState::copyFrom(const DiscreteState& other) {
    locations = other.locations;
    integers = other.integers;
    metas = other.metas;
    doubles = other.doubles;
}

DiscreteState& DiscreteState::operator=(const DiscreteState& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

DiscreteState& DiscreteState::operator=(DiscreteState&& other) noexcept {
    locations = std::move(other.locations);
    integers = std::move(other.integers);
    metas = std::move(other.metas);
    doubles = std::move(other.doubles);
    // The standard promises only that a moved-from vector is valid, so clearing makes the source
    // reliably empty.
    other.locations.clear();
    other.integers.clear();
    other.metas.clear();
    other.doubles.clear();
    return *this;
}

std::ostream& DiscreteState::print(std::ostream& os) const {
    system->printLocations(*this, os, nullptr);
    os << " ";
    return system->printVariableValues(*this, os);
}

ContinuousState::~ContinuousState() = default;

// ---- ConcreteState ----

ConcreteState::ConcreteState(System* system) : DiscreteState(system) {
    fitToSystem();
    clearDynamicLocations();
}

ConcreteState::ConcreteState(const ConcreteState& other) : ContinuousState(), DiscreteState(other) {
    // The sizes come from the System as it is now, not from the source. Clocks added since the
    // source was sized therefore start at 0, through the zeroing allocation below, and only the
    // common part is copied.
    staticCount = system->clocks.size() + system->hybridClocks.size();
    dynamicCount = system->dynamicClocks.size();
    size = staticCount + dynamicCount;
    values = new double[size]();
    std::memcpy(values, other.values, std::min(size, other.size) * sizeof(double));
    exactTests = other.exactTests;
}

ConcreteState::~ConcreteState() {
    delete[] values;
}

// Works where a plain sum loses small terms: 1e16, 1, -1e16 sums to 0 in doubles, but here the 1
// is kept as a rounding error and the result is 1. At most 16 terms are read, matching the room in
// parts. The error terms need ordinary IEEE evaluation; letting the compiler reassociate them
// would cancel them to 0.
int exactSumSign(const double* terms, size_t count) {
    // Grows a non-overlapping expansion of the sum term by term (two-sum, zero components dropped); its
    // largest component, the last, has the sum's sign.
    double parts[16];
    size_t n = 0;
    for (size_t k = 0; k < count && k < 16; ++k) {
        double q = terms[k];
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            const double s = q + parts[i];
            const double bv = s - q;
            const double error = (q - (s - bv)) + (parts[i] - bv);
            // kept never passes i, so writing in place cannot overwrite a component that is still
            // to be read.
            if (error != 0) parts[kept++] = error;
            q = s;
        }
        if (q != 0) parts[kept++] = q;
        n = kept;
    }
    if (n == 0) return 0;
    // A NaN component falls through both comparisons and gives 0, as an exact zero would.
    return parts[n - 1] > 0 ? 1 : parts[n - 1] < 0 ? -1 : 0;
}

// Sign of (v[i] + r[i]*t) - (v[j] + r[j]*t) - c, that is, of the difference against c after a
// delay t. Index 0 counts as value 0 and rate 0. With v[i] = 1, r[i] = 2, t = 1.5, j = 0 and c =
// 4, the terms cancel and the result is 0.
int exactSignAfter(const double* v, const std::vector<double>& r, uint64_t i, uint64_t j, double c,
                   double t) {
    const double ri = i == 0 ? 0.0 : r[i];
    const double rj = j == 0 ? 0.0 : r[j];
    const double pi = ri * t;
    const double pj = rj * t;
    // Each fma yields the rounding error of its product, so product and error together stand for
    // the exact rate times delay, barring underflow.
    const double terms[] = {i == 0 ? 0.0 : v[i],   pi, std::fma(ri, t, -pi), j == 0 ? -0.0 : -v[j], -pj,
                            -std::fma(rj, t, -pj), -c};
    return exactSumSign(terms, 7);
}

bool differenceBelow(double a, double b, double c, bool strict, bool twoClocks) {
    // Infinities would turn the error terms of the expansion into NaN, so these values use
    // ordinary comparison, where NaN makes the test false.
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) {
        const double d = a - b;
        return strict ? d < c : d <= c;
    }
    const double terms[] = {a, -b, -c};
    const int sign = exactSumSign(terms, 3);
    if (sign < 0 || (sign == 0 && !strict)) return true;
    // Slack is given only to non-strict tests between two clocks. Strict tests and tests against
    // the reference clock stay exact.
    if (strict || !twoClocks) return false;
    // Each delay rounds each value by at most a unit in its last place (its rate times the delay, then the
    // sum), and values only grow along a chain of delays, so the units of the values now bound those of every
    // rounding before: the slack is the drift of that many delays, scaled to the values' magnitudes. A clock
    // at 0 has taken no delay since it was set, so the difference has drifted by no delay of both: it keeps
    // the one rounding.
    const double delays = a != 0 && b != 0 ? delaysOfDrift : 1;
    // The unit is the gap to the next double above: about 2.2e-16 for values from 1 up to 2, so
    // clocks at 1.5 and 1.25 give about 4.4e-16 per delay counted.
    const double slack = delays * ((std::nextafter(std::fabs(a), INFINITY) - std::fabs(a)) +
                                   (std::nextafter(std::fabs(b), INFINITY) - std::fabs(b)));
    const double within[] = {a, -b, -c, -slack};
    return exactSumSign(within, 4) <= 0;
}

// The tolerance is relative to value: an excess of 1e-6 is on the bound at 5000 (2e-10) but off it
// at 1. A value of 0 gives infinity or NaN, and so false.
bool ConcreteState::onBound(double difference, double bound, double value) {
    return std::fabs((difference - bound) / value) < 1e-9;
}

bool ConcreteState::nearBound(double difference, double bound, double vi, double vj) {
    // A first clock at 0 (stopped from the start) carries no rounding; the other carries all that the sums of
    // delays left in the difference. The larger of the two would be too coarse: a clock 1e-6 short of a
    // bound at 5000 beside it is off it.
    return onBound(difference, bound, vi != 0 ? vi : vj);
}

// Indices are laid out as plain clocks, hybrid clocks, then dynamic clocks, and only the hybrid
// range answers false. With 3 plain and 2 hybrid clocks, 3 and 4 are false and 5 onwards is true.
bool ConcreteState::linearlyTimed(uint64_t i) const {
    return i < system->clocks.size() || i >= staticCount;
}

// Not a pure query: the tolerant path can overwrite a clock value. The exact path changes nothing.
bool ConcreteState::test(ClockIndex i, ClockIndex j, double b, bool strict) {
    if (testsExactly(i, j))
        return differenceBelow(values[i], values[j], b, strict, i != 0 && j != 0);
    const double d = values[i] - values[j];
    if (strict) return d < b;
    if (d <= b) return true;
    // A difference is left where it is, since moving either of its clocks would move that clock off the bounds
    // it sits on (x >= 1.7 beside x - w <= 0.6).
    if (i != 0 && j != 0) return nearBound(d, b, values[i], values[j]);
    // With the reference at 0, a bound of 5 and a clock at 5.000000001, the relative excess is
    // about 2e-10, so the clock is set to exactly 5 and later tests start from the bound.
    if (!onBound(d, b, values[i])) return false;
    // A clock is settled on its own bound.
    if (j == 0)
        values[i] = b;
    else
        values[j] = values[0] - b;
    return true;
}

// A single point cannot be narrowed, so this only tests the constraints in order and stops at the
// first that fails. Clocks settled by earlier constraints stay settled even then.
bool ConcreteState::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (!satisfies(constraints[k].i, constraints[k].j, constraints[k].bound)) return false;
    return true;
}
bool ConcreteState::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                  const ZOLT::position_t*) {
    return test(i, j, bound, strict);
}
bool ConcreteState::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    // A raw bound packs the value and its strictness into one number, so both are unpacked before
    // the common test.
    return test(i, j, static_cast<double>(dbm::boundValue(bound)), dbm::isStrict(bound));
}
bool ConcreteState::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    return test(i, j, bound, strict);
}
void ConcreteState::setClock(ClockIndex i, int32_t value) {
    values[i] = value;
}
void ConcreteState::copyClock(ClockIndex i, ClockIndex j) {
    values[i] = values[j];
}
void ConcreteState::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t*) {
    values[i] = value;
}
double ConcreteState::getClockDouble(ContinuousIndex i, const ZOLT::position_t*) {
    return values[i];
}

// Returns the number of clocks the System has now. The clock array only grows, and growing
// replaces it, so pointers into values do not survive this call.
size_t ConcreteState::fitToSystem() {
    const System& s = *system;
    fitDiscreteToSystem();
    const size_t n = s.clocks.size() + s.hybridClocks.size() + s.dynamicClocks.size();
    if (size >= n && values != nullptr) return n;
    auto* grown = new double[n]();
    if (values != nullptr) std::memcpy(grown, values, size * sizeof(double));
    delete[] values;
    values = grown;
    // Only the first fit sets the border between static and dynamic clocks, which linearlyTimed
    // depends on.
    if (size == 0 && staticCount == 0) {
        staticCount = s.clocks.size() + s.hybridClocks.size();
        dynamicCount = n - staticCount;
    } else {
        // Later growth counts as dynamic: with 4 static and 1 dynamic clocks and n now 7,
        // dynamicCount becomes 3 and size 7.
        dynamicCount += n - size;
    }
    size = staticCount + dynamicCount;
    return size;
}

// A null location marks a dynamic slot as free, which is what findFreeProcess looks for.
void ConcreteState::clearDynamicLocations() {
    for (size_t i = system->processes.size(); i < locations.size(); ++i) locations[i] = nullptr;
}

// ---- Urgency, invariants and equality ----

// Static processes come from the System's lists of processes that have such locations; dynamic slots are
// all looked at.
bool DiscreteState::hasUrgentOrCommittedLocation() const {
    for (const uint32_t p : system->processFacts().urgentOrCommitted) {
        // The lists come from the System, while this state may still have fewer slots, hence the
        // range check.
        const Location* l = p < locations.size() ? locations[p] : nullptr;
        if (l != nullptr && (l->urgent || l->committed)) return true;
    }
    for (size_t p = system->processes.size(); p < locations.size(); ++p) {
        const Location* l = locations[p];
        if (l != nullptr && (l->urgent || l->committed)) return true;
    }
    return false;
}

bool DiscreteState::isCommitted() const {
    for (const uint32_t p : system->processFacts().committed) {
        const Location* l = p < locations.size() ? locations[p] : nullptr;
        if (l != nullptr && l->committed) return true;
    }
    for (size_t p = system->processes.size(); p < locations.size(); ++p) {
        const Location* l = locations[p];
        if (l != nullptr && l->committed) return true;
    }
    return false;
}

namespace {

// Calls visit(sender, receiver) for each urgent synchronisation whose integer guards hold (an urgent
// broadcast sender with no receiver, or the two edges of an urgent binary channel), until it answers true;
// whether one did.
template <class Visit>
bool walkUrgentSyncs(const DiscreteState& state, EvaluationContext& ctx, const uint8_t* mask, Visit visit) {
    // The first pass settles broadcasts and gathers the slots that offer urgent channels; the
    // second pairs those slots. Since b starts after a, each pair of processes is met once and a
    // process is never paired with itself.
    const std::vector<Location*>& locations = state.locations;
    // One entry per process, on the stack for the usual sizes.
    uint32_t local[64];
    std::vector<uint32_t> large;
    uint32_t* candidates = local;
    if (locations.size() > 64) {
        large.resize(locations.size());
        candidates = large.data();
    }
    size_t count = 0;
    for (size_t slot = 0; slot < locations.size(); ++slot) {
        const Location* l = locations[slot];
        // The mask has one byte per slot, and a zero leaves that process out of both passes. A
        // null mask admits all.
        if (l == nullptr || (mask != nullptr && mask[slot] == 0)) continue;
        for (const EdgePtr& e : l->urgentBroadcastEdges)
            if (e->evaluateIntegerGuard(ctx) && visit(e.get(), nullptr)) return true;
        if (l->urgentChannels.any()) candidates[count++] = static_cast<uint32_t>(slot);
    }
    for (size_t a = 0; a < count; ++a)
        for (size_t b = a + 1; b < count; ++b) {
            const Location* la = locations[candidates[a]];
            const Location* lb = locations[candidates[b]];
            // Comparing the channel sets first spares the evaluation of edges that have no
            // partner.
            if (!la->urgentChannels.canSynchronise(lb->urgentChannels)) continue;
            for (const EdgePtr& p : la->urgentEdges) {
                // The two ends of a channel evaluate to opposite numbers, so 3 pairs with -3 and
                // the sum is 0. Edges are handed on in slot order, so the first may be either end.
                const int32_t c = p->sync->evaluate(ctx);
                if (!p->evaluateIntegerGuard(ctx)) continue;
                for (const EdgePtr& q : lb->urgentEdges)
                    if (q->sync->evaluate(ctx) + c == 0 && q->evaluateIntegerGuard(ctx) &&
                        visit(p.get(), q.get()))
                        return true;
            }
        }
    return false;
}

// A context over the discrete part alone: a clock test answers that it may hold, so that a guard's integer
// part decides (an urgent edge may carry a clock guard, which the model's load warns about).
class IntegerPartContext : public EvaluationContext {
public:
    explicit IntegerPartContext(DiscreteState* state) : EvaluationContext(state) {}
    bool satisfies(ClockIndex, ClockIndex, dbm::rawbound_t) override { return true; }
    bool satisfiesDouble(ClockIndex, ClockIndex, double, bool) override { return true; }
};

} // namespace

// The visitor accepts at once, so the walk ends at the first match. The caller's context decides
// how clock tests met in guards are answered.
bool DiscreteState::urgentSyncEnabled(EvaluationContext& ctx, const uint8_t* mask) {
    if (system->urgentCount == 0) return false;
    return walkUrgentSyncs(*this, ctx, mask, [](const Edge*, const Edge*) { return true; });
}

void DiscreteState::enabledUrgentSyncs(std::vector<std::pair<const Edge*, const Edge*>>& out) {
    out.clear();
    if (system->urgentCount == 0) return;
    IntegerPartContext ctx(this);
    walkUrgentSyncs(*this, ctx, nullptr, [&out](const Edge* sender, const Edge* receiver) {
        out.emplace_back(sender, receiver);
        // Answering false keeps the walk going, so that all pairs are gathered. The list holds
        // plain pointers to edges the model owns.
        return false;
    });
}

bool DiscreteState::isUrgentSyncEnabled() {
    if (system->urgentCount == 0) return false;
    IntegerPartContext ctx(this);
    return urgentSyncEnabled(ctx, nullptr);
}

// Expects an array of edges ended by null, with a synchronisation on the first. A positive value
// is the sending end of a channel, 0 means no channel, and a negative value is the receiving end.
bool DiscreteState::isUrgentTransition(const Edge* const* transition) {
    IntegerPartContext ctx(this);
    const Edge* first = transition[0];
    const int32_t c = first->sync->evaluate(ctx);
    const Edge* const* rest;
    if (c >= 0) {
        if (first->source->urgent || first->source->committed) return true;
        if (c == 0) return false;
        const Channel& channel = system->getChannel(static_cast<ChannelId>(c));
        if (!channel.urgent || !first->evaluateIntegerGuard(ctx)) return false;
        // A broadcast needs no receiver, so the sender's guard alone decides.
        if (channel.broadcast) return true;
        rest = transition + 1;
    } else {
        if (!system->getChannel(static_cast<ChannelId>(-static_cast<int64_t>(c))).urgent) return false;
        // The first edge's guard has not been tested on this path, so the loop starts with it; the
        // sending path has tested it and starts one later.
        rest = transition;
    }
    for (; *rest != nullptr; ++rest)
        if (!(*rest)->evaluateIntegerGuard(ctx)) return false;
    return true;
}

bool DiscreteState::hasOnlyTrueInvariants() {
    EvaluationContext ctx(this);
    for (const Location* l : locations) {
        if (l == nullptr || !l->invariant) continue;
        // An invariant that depends on the state counts as not true even if it holds now. Checking
        // isConstant first means only constants are evaluated.
        if (!l->invariant->isConstant() || l->invariant->evaluate(ctx) != 1) return false;
    }
    return true;
}

namespace {
// Compares by value rather than by bytes: 0.0 equals -0.0, and a vector holding a NaN differs even
// from itself.
bool sameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false; // NaN is unequal
    return true;
}
} // namespace

// Locations match by number, not by address, and an empty slot matches only an empty slot. Of the
// clocks only their count is compared here; ConcreteState::equals adds the values.
bool DiscreteState::equals(const DiscreteState& other) const {
    if (locations.size() != other.locations.size()) return false;
    for (size_t i = 0; i < locations.size(); ++i) {
        const Location* a = locations[i];
        const Location* b = other.locations[i];
        if ((a == nullptr) != (b == nullptr)) return false;
        if (a != nullptr && a->number != b->number) return false;
    }
    return system->clocks.size() == other.system->clocks.size() && integers == other.integers &&
           sameDoubles(doubles, other.doubles) && metas == other.metas;
}

std::ostream& DiscreteState::printLocations(std::ostream& os) const {
    return system->printLocations(*this, os, nullptr);
}

std::ostream& DiscreteState::printVariableValues(std::ostream& os) const {
    return system->printVariableValues(*this, os);
}

// ---- Concrete states ----

ConcreteState& ConcreteState::assign(const ConcreteState& other) {
    copyFrom(other);
    // The clock array keeps its length, unlike the vectors. With 5 clocks here and 7 in the
    // source, the last two are not copied; a target enlarged by fitToSystem beforehand takes them
    // all.
    std::memcpy(values, other.values, std::min(size, other.size) * sizeof(double));
    exactTests = other.exactTests;
    return *this;
}

void ConcreteState::copyTo(ConcreteState& other) const {
    other.assign(*this);
}

void ConcreteState::copyToSymbolic(SymbolicState& other) const {
    other.copyFrom(*this);
    // The clock values are not carried over: the zone spans the plain clocks and admits every
    // valuation, so only the discrete part of this state survives.
    other.zone = dbm::fed_t(static_cast<uint32_t>(system->clocks.size()));
    other.zone.assignUniverse();
}

bool ConcreteState::equals(const ConcreteState& other) const {
    if (!DiscreteState::equals(other) || size != other.size) return false;
    for (uint64_t i = 0; i < size; ++i)
        if (!(values[i] == other.values[i])) return false;
    return true;
}

bool ConcreteState::isUrgentOrCommitted(const uint8_t* mask) const {
    // Goes through every slot instead of the System's lists, because the mask is given per slot.
    for (size_t slot = 0; slot < locations.size(); ++slot) {
        const Location* l = locations[slot];
        if (l != nullptr && (mask == nullptr || mask[slot] != 0) && (l->urgent || l->committed)) return true;
    }
    return false;
}

bool ConcreteState::isUrgentSyncEnabled(const uint8_t* mask) {
    if (system->urgentCount == 0) return false;
    // This context answers clock tests from the state's values, whereas the version without a mask
    // lets them all pass.
    ConcreteEvalContext ctx(this);
    return urgentSyncEnabled(ctx, mask);
}

// The location scan comes first because it evaluates no guards. Invariants are not consulted, so
// true does not say how long a delay may last.
bool ConcreteState::canDelay(const uint8_t* mask) {
    if (isUrgentOrCommitted(mask)) return false;
    return !isUrgentSyncEnabled(mask);
}

// The counters live in the Location objects of the model, so every state of the same System adds
// to the same totals.
void ConcreteState::countLocationEntries() {
    for (Location* l : locations)
        if (l != nullptr) ++l->enteredCount;
}

void ConcreteState::addTimeInLocations(double delay) {
    for (Location* l : locations)
        if (l != nullptr) l->timeSpent += delay;
}

// Undoes addTimeInLocations, up to rounding, if called with the same delay while the locations are
// unchanged.
void ConcreteState::subtractTimeInLocations(double delay) {
    for (Location* l : locations)
        if (l != nullptr) l->timeSpent -= delay;
}

void ConcreteState::exitProcess(size_t process) {
    const System& s = *system;
    // The argument counts static processes first: with 3 of them, 4 means dynamicProcesses[1]. The
    // slot to empty is then read from the process itself, and at() throws when either index is out
    // of range.
    const Process& p = process < s.processes.size() ? *s.processes[process]
                                                    : *s.dynamicProcesses.at(process - s.processes.size());
    locations.at(static_cast<size_t>(p.index)) = nullptr;
}

std::shared_ptr<Process> ConcreteState::findFreeProcess(int32_t templateNumber) const {
    const System& s = *system;
    for (size_t k = 0; k < s.dynamicProcesses.size(); ++k) {
        const size_t slot = s.processes.size() + k;
        // A slot beyond the end of locations counts as free, so a process added since the last fit
        // can be found. Null is returned when no free process has the template number.
        if (slot < locations.size() && locations[slot] != nullptr) continue;
        if (s.dynamicProcesses[k]->templateNumber != templateNumber) continue;
        return s.dynamicProcesses[k]->shared_from_this();
    }
    return nullptr;
}

std::ostream& ConcreteState::print(std::ostream& os) const {
    DiscreteState::print(os);
    if (size > 0) {
        // 17 significant digits are enough to read a double back unchanged. The setting stays on
        // the stream after the call.
        os.precision(17);
        SystemClockAccessor clocks(*system, *this);
        for (uint64_t i = 0; i < size; ++i) {
            if (i > 0) os << " ";
            os << clocks.getClockName(static_cast<uint32_t>(i)) << "=" << values[i];
        }
    }
    return os << "\n";
}
