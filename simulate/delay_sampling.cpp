// Each process's pending delay: drawn from the windows in which its edges are enabled, bounded by its
// invariant, uniformly when the invariant bounds the delay and exponentially by the location's rate when
// it does not; an edge on an urgent channel caps it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <tuple>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/trace_generator.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double largest = std::numeric_limits<double>::max();

// A clock guard that cannot be solved for the delay, or that reads values integrated in the current
// locations (when some are: `integrating`), is looked at along the integration steps only. Where the state's
// tests are exact, a guard that is unsolvable only for its parts that read no clock (`solved`) is solved as
// it stands, as such invariants are.
template <class ReadsIntegrated, class Solved>
bool isGeneralGuard(const Edge& edge, bool integrating, ReadsIntegrated readsIntegrated, Solved solved) {
    if (!edge.clockGuard) return false;
    if (!edge.clockGuard->isSolvable() && !solved()) return true;
    return integrating && !edge.clockGuardClocks.empty() && readsIntegrated();
}

std::string formatRate(double rate) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", rate);
    return text;
}

} // namespace

DelayStep TraceGenerator::nextDelay(ConcreteState& state) {
    const size_t n = processCount();
    candidates.resize(n, 0);
    rows.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Location* location = i < state.locations.size() ? state.locations[i] : nullptr;
        rows[i].committed = location != nullptr && location->committed;
    }
    integrationMode = system->integrationRequired;
    rates.resize(state.size, 1.0);
    bool flag = false;
    maxWait = infinity;
    if (strategy && strategyChoice.edge != nullptr && strategyChoice.delay == 0) {
        flag = true;
        maxWait = 0;
    }
    if (!state.isCommitted()) {
        if (integrationMode || hasRates || !system->dynamicProcesses.empty()) {
            computeRates(state, rates);
            if (hybridLocations(state)) integrationMode = true;
        }
        if (integrationMode && !flag) {
            requireIntegrationStep();
            refreshRates(state);
            std::tie(stepTaken, nextStep) = rkfStep(state, nextStep, nextStep);
            cutStepAtCrossing(state);
        }
        frozenReady = false;
        const size_t statics = system->processes.size();
        for (size_t i = 0; i < n; ++i) {
            ProcessRow& row = rows[i];
            if (row.sampled && !integrationMode) {
                if (row.pendingDelay == 0) flag = true;
                continue;
            }
            row.sampled = false;
            if (i >= state.locations.size() || state.locations[i] == nullptr) continue;
            flag = sampleProcessDelay(state, i, flag) || flag;
            // Rows of dynamic processes are sampled again every step.
            if (i < statics) row.sampled = true;
        }
        // A general hybrid guard met while sampling switches the mode on, for this step: every row is
        // sampled again after it, so that the guard is looked at where each step ends (kept, a row sampled
        // before the guard holds would wait for ever).
        if (integrationMode) {
            requireIntegrationStep();
            for (ProcessRow& row : rows) row.sampled = false;
        }
    }
    const int64_t p = pickNextProcess(state, flag);
    nextProcess = p;
    if (p == -1) return {integrationMode ? std::min(maxWait, stepTaken) : maxWait, 1};
    const ProcessRow& row = rows[static_cast<size_t>(p)];
    const double t = row.pendingDelay;
    if (integrationMode && stepTaken < t) return {stepTaken, 1};
    return {t, static_cast<uint8_t>(row.urgentCap && !strategyWon && !row.committed ? 1 : 0)};
}

bool TraceGenerator::sampleProcessDelay(ConcreteState& state, size_t i, bool flag) {
    Location& location = *state.locations[i];
    ProcessRow& row = rows[i];
    DelayEvalContext m(&state, &rates);
    row.crossedBounds.clear();
    m.crossedBounds = &row.crossedBounds;
    row.pendingAtBound = true;
    double bound;
    bool unbounded;
    // Whether the invariant holds up to its bound itself, not only to a strict bound's margin short of it;
    // and the earliest window that opens a strict bound's margin past a crossing within that bound.
    bool closedBound = false;
    double marginStart = infinity;
    if (location.committed || location.urgent) {
        bound = 0;
        unbounded = false;
        maxWait = 0;
    } else {
        if (location.invariant && location.invariant->evaluate(m) == 0) {
            if (!row.atInvariantBound)
                throw ViolatedInvariantError(location.invariant->position, std::string(), -1);
            // At its invariant's bound the process lets no time pass until it moves.
            m.blocked = true;
        } else if (row.atInvariantBound && m.getLowerBound() > 0) {
            // Just past its bound, where the chord of the coming step returns within it only later.
            m.blocked = true;
        }
        bound = m.getUpperBound();
        closedBound = !m.isBlocked() && bound == m.upperReach;
        unbounded = m.isUnbounded() && !m.isBlocked();
        if (integrationMode && generalInvariant(location)) {
            bound = followedInvariantBound(state, i, location, bound);
            unbounded = !(bound <= largest);
        }
        maxWait = std::min(maxWait, bound);
    }

    row.enabled = false;
    row.urgentCap = false;
    windows.clear();
    double h = infinity;
    int32_t previousBranch = 0;
    const Process& process = processAt(i);
    for (const EdgePtr& pointer : process.outgoing[static_cast<size_t>(location.number)]) {
        Edge& edge = *pointer;
        const int32_t b = edge.branchNumber;
        if ((edge.controllable && strategy) || (b != 0 && b == previousBranch)) continue;
        if (!edge.channelValues.empty() && edge.channelValues.back().second < 0) {
            // A receiving edge is not raced, but it is taken with its sender at its guard's bounds too: a
            // delay to them must leave the clocks there (the bounds of integrated values are not kept).
            if (edge.clockGuard) {
                m.reset();
                edge.evaluateClockGuard(m);
            }
            previousBranch = b;
            continue;
        }
        const int32_t paired = binarySend(edge, m);
        auto [lower, upper] = edgeWindow(edge, m, bound, paired != 0);
        // A strict lower bound whose crossing the invariant reaches opens its window only a margin past it.
        if (lower <= upper && lower > m.lowerReach && m.lowerReach <= std::nextafter(bound, largest))
            marginStart = std::min(marginStart, lower);
        if (paired != 0 && lower <= upper) {
            // Only while a partner can receive: the sender's window where the receivers' meet it.
            const DelayWindowSet both =
                intersectWindows({{lower, upper}}, receiverWindows(state, edge, paired, &row.crossedBounds));
            for (const auto& piece : both) insertInterval(windows, piece);
            lower = both.empty() ? 1.0 : both.front().first;
            upper = both.empty() ? 0.0 : both.back().second;
        } else if (lower <= upper) {
            insertInterval(windows, {lower, upper});
        }
        if (lower > upper) {
            previousBranch = b;
            continue;
        }
        if (urgentSync(edge, m)) {
            if (lower == 0) {
                row.pendingDelay = 0;
                return true;
            }
            h = std::min(bound, lower);
        }
        previousBranch = b;
    }

    if (windows.empty() || windows.front().first >= largest) {
        row.pendingDelay = bound;
        return flag;
    }
    double w = windows.front().first;
    // A window starting within 1e-9 past this process's own bound starts there by rounding: the bound
    // moves onto it. So it does where the client's values are tested exactly: the race is the statistical
    // runs' from those values, whose delay runs onto a window a strict bound's margin leaves just past it
    // (x >= 1 under x < 1 fires at 1). An invariant that holds up to its bound ends there: a strict guard
    // on that bound (x > 2.5 under x <= 2.5) opens its window a margin past it, where the invariant no
    // longer holds.
    const bool pastBound = w > bound && w <= bound + 1e-9 && !(closedBound && w == marginStart);
    // Another process's invariant expires first. A window the bound moves onto is not cut here.
    if (maxWait < w && !(maxWait == bound && pastBound)) {
        row.pendingDelay = bound;
        return flag;
    }
    if (pastBound) bound = w;
    if (w <= bound && !unbounded && bound == w) {
        row.pendingDelay = w;
        return flag;
    }

    const bool exponential = unbounded;
    double lambda = 0;
    double upperDraw = 0;
    if (exponential) {
        // An urgent edge enabled only later caps the delay. The race looks at zero delays alone only for one
        // enabled now (above): a process beside it that is due earlier is chosen as usual, and this one, when
        // it wins, is looked at again where the edge opens.
        if (w >= h) {
            row.pendingDelay = h;
            row.urgentCap = true;
            return flag;
        }
        if (!location.exponentialRate)
            throw MissingInvariantAndRate(location.position, process.name + "." + location.name);
        m.result = std::numeric_limits<double>::quiet_NaN();
        location.exponentialRate->evaluate(m);
        lambda = m.result;
        if (lambda < 0)
            throw NegativeExponentialRate(location.exponentialRate->position, "Rate " + formatRate(lambda) +
                                                                                  " in " + process.name +
                                                                                  "." + location.name);
        if (lambda == 0) {
            row.pendingDelay = h;
            return flag;
        }
    } else {
        upperDraw = std::nextafter(bound, largest);
    }
    // A draw that falls in a gap between windows moves the next draw's lower end to the following window.
    for (;;) {
        const double t =
            exponential ? w + randomEngine.exponential(lambda) : randomEngine.uniformRange(w, upperDraw);
        if (t >= h) {
            row.pendingDelay = h;
            return flag;
        }
        if (t > bound) {
            row.pendingDelay = bound;
            return flag;
        }
        restrictWindows(windows, t, bound);
        if (windows.empty()) {
            row.pendingDelay = bound;
            return flag;
        }
        w = windows.front().first;
        if (w == t) {
            row.pendingDelay = t;
            row.pendingAtBound = false;
            return flag;
        }
    }
}

bool TraceGenerator::generalHybridGuard(const Edge& edge, const ConcreteState& state) {
    return isGeneralGuard(
        edge, !hybridIntervals.empty(), [&] { return guardReadsIntegrated(edge); },
        [&] { return state.exactTests && solvedByWindows(*edge.clockGuard); });
}

std::pair<double, double> TraceGenerator::edgeWindow(Edge& edge, DelayEvalContext& m, double bound,
                                                     bool whole) {
    const auto p = static_cast<size_t>(edge.process->index);
    fitRows(p + 1);
    ProcessRow& row = rows[p];
    m.reset();
    if (!edge.evaluateIntegerGuard(m)) return {1, 0};
    // The rule of generalHybridGuard, spelled out where every edge of every step passes.
    if (!isGeneralGuard(
            edge, !hybridIntervals.empty(), [&] { return guardReadsIntegrated(edge); },
            [&] { return m.getConcreteState()->exactTests && solvedByWindows(*edge.clockGuard); })) {
        const bool holds = edge.evaluateClockGuard(m);
        if (holds && m.getLowerBound() <= 0) {
            row.enabled = true;
            if (!whole && urgentSync(edge, m)) {
                row.pendingDelay = 0;
                return {0, 0};
            }
            return m.getDelayWindow();
        }
        if (m.getLowerBound() > 0 && !m.isBlocked()) {
            row.enabled = true;
            return m.getDelayWindow();
        }
        return {1, 0};
    }
    // A guard that cannot be solved for the delay is only tested at the points the integration reaches.
    integrationMode = true;
    if (!edge.evaluateClockGuard(m)) return {1, 0};
    row.enabled = true;
    if (!(bound > 0) || urgentSync(edge, m)) {
        if (m.getLowerBound() != 0) return m.getDelayWindow();
        row.pendingDelay = 0;
        return {0, 0};
    }
    row.pendingDelay = bound;
    throw CannotEvaluateExpression("A general hybrid guard is enabled without urgent synchronisation",
                                   edge.clockGuard->position, std::string(), -1);
}
