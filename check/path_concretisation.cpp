/*
 * Works backwards along a replayed path to give every node a concrete delay. refinePath narrows
 * each ancestor's zone in place through its child's; concretisePath reads the zones and alternates
 * between undoing a node's delay with entryDelay and undoing a transition's clock assignments. For
 * the latter, ClockResetRecorder finds the assigned clocks and ProxyState applies the guards to a
 * copied federation, so the node's own state and zone stay unchanged.
 */
#include "check/path_concretisation.h"

#include <stdexcept>
#include <vector>

#include "explore/path.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/dbm.h"

ClockResetRecorder::ClockResetRecorder(SymbolicState* state, uint8_t* marks, uint32_t* counter)
    : SymbolicEvalContext(state), marks(marks), counter(counter),
      copy(std::make_unique<DiscreteState>(*static_cast<DiscreteState*>(state))) {
    discrete = copy.get();
}

ClockResetRecorder::~ClockResetRecorder() = default;

bool ClockResetRecorder::mark(ClockIndex clock) {
    // A clock assigned twice by one transition counts once, so the counter is the number of
    // distinct clocks.
    if (marks[clock] != 0) return false;
    marks[clock] = 1;
    ++*counter;
    return true;
}

void ClockResetRecorder::setClock(ClockIndex clock, int32_t) {
    mark(clock);
}

void ClockResetRecorder::copyClock(ClockIndex clock, ClockIndex) {
    mark(clock);
}

bool ProxyState::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    return federation->constrainAll(constraints, static_cast<uint32_t>(count));
}

void ProxyState::setClock(ClockIndex clock, int32_t value) {
    federation->assignClockValue(clock, value);
}

void ProxyState::copyClock(ClockIndex clock, ClockIndex other) {
    federation->assignClockFromClock(clock, other);
}

namespace {

bool timeIsFrozen(SymbolicState& state) {
    return state.hasUrgentOrCommittedLocation() || state.isUrgentSyncEnabled();
}

// The clocks whose rate is 0 in the state's locations, as the zone operations take them; empty when
// every clock runs.
std::vector<uint32_t> stoppedClocks(SymbolicState& state, System& system) {
    if (!system.hasClockRates) return {};
    std::vector<uint32_t> bits(2 * ((system.clocks.size() + 31) / 32) + 2, 0);
    SymbolicEvalContext ctx(&state);
    if (!system.computeStoppedClocks(ctx, bits.data())) return {};
    return bits;
}

// An empty vector means that no clock is stopped; otherwise clock 37 is bit 5 of word 1.
bool isStopped(const std::vector<uint32_t>& stopped, uint32_t clock) {
    return !stopped.empty() && (stopped[clock / 32] >> (clock % 32) & 1u) != 0;
}

} // namespace

void refinePath(Path& last) {
    // Goes from the end because each step reads the child's zone after it was narrowed, which
    // carries the last node's restriction up to the root.
    for (Path* child = &last; child->parent; child = child->parent.get()) {
        SymbolicState& source = *child->parent->state;
        dbm::fed_t g = child->state->zone;
        source.stepBack(child->transition, g, child->extra.get());
        // Time may have passed in the source before the transition, so earlier valuations count
        // too; stopped clocks must keep their values meanwhile.
        if (!timeIsFrozen(source)) {
            const std::vector<uint32_t> stopped = stoppedClocks(source, *source.system);
            if (stopped.empty())
                g.past();
            else
                g.pastWithStopped(stopped.data());
        }
        source.zone.intersectWith(g);
    }
}

double entryDelay(SymbolicState& state, System& system, double* v, double eps) {
    if (timeIsFrozen(state) || state.zone.isEmpty()) return 0;
    const std::vector<uint32_t> stopped = stoppedClocks(state, system);
    const dbm::rawbound_t* zone = state.zone.first()->dbm.matrix();
    const uint32_t dim = state.zone.getDimension();
    double d = -1;
    // The running clock closest to its lower bound limits the delay that can be undone: x >= 3 is
    // stored as 0 - x <= -3, so x at 5 gives 2.
    for (uint32_t i = 1; i < dim; ++i) {
        if (isStopped(stopped, i)) continue;
        const dbm::rawbound_t b = zone[i]; // 0 - x_i <= c: how far the clock may fall back
        double di = dbm::boundValue(b) + v[i];
        // With x > 3 and x at 5 the slack of 2 becomes 1.5 for eps 0.5; a slack of 0.4 is halved
        // to 0.2, so the clock stays above its bound.
        if (dbm::isStrict(b)) di = eps >= di ? di * 0.5 : di - eps;
        if (d < 0 || di < d) d = di;
    }
    if (d <= 0) return 0;
    for (uint32_t i = 1; i < dim; ++i)
        if (!isStopped(stopped, i)) v[i] -= d;
    return d;
}

void concretisePath(Path& last, double* v) {
    System& system = *last.state->system;
    const uint32_t dim = last.state->zone.getDimension();
    if (dim <= 1) return;
    const std::vector<double> given(v, v + dim);
    std::vector<uint8_t> marks(dim);
    double eps = 0.5;
    for (int tries = 19;;) {
        try {
            last.delay = entryDelay(*last.state, system, v, eps);
            for (Path* child = &last; child->parent; child = child->parent.get()) {
                Path& p = *child->parent;
                std::fill(marks.begin(), marks.end(), 0);
                uint32_t counter = 0;
                ClockResetRecorder recorder(p.state, marks.data(), &counter);
                system.applyUpdates(recorder, child->transition);
                // Without assigned clocks, v already is the valuation before the transition.
                if (counter > 0) {
                    // The marked clocks get values the guards allow before the transition; the others
                    // keep theirs.
                    dbm::fed_t g = p.state->zone;
                    ProxyState proxy(p.state, &g);
                    for (Transition e = child->transition; *e != nullptr; ++e)
                        (*e)->evaluateClockGuard(proxy);
                    g.pickValuation(v, dim, marks.data());
                }
                p.delay = entryDelay(*p.state, system, v, eps);
            }
            return;
        } catch (const std::out_of_range&) {
            // entryDelay and pickValuation change v in place, so a retry must start from the given
            // values. The margin halves each time, 0.5, 0.25 and so on, for at most 19 attempts.
            std::copy(given.begin(), given.end(), v);
            eps *= 0.5;
            if (--tries <= 0) throw std::out_of_range("Failed to generate trace");
        }
    }
}
