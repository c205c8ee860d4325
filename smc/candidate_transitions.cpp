// The stepping of the randomized search: rates, letting time pass, delay bounds cached per process, the
// candidate transitions with their delay windows (binary pairs, and one sweep over the windows of an
// initiating edge and its broadcast receivers), firing, and the latest safe delay of an arrival that
// breaks an invariant.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/intervals.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "smc/random_run_search.h"

namespace {

constexpr double kGap = 1e-9;
// Half of kGap, so that a clock placed kGap beside an integer is not pulled back onto it: 3 - 1e-9
// stays, while 3 - 1e-10 becomes 3.
constexpr double kSnap = 5e-10;
// Bisection rounds of latestSafeDelay: enough to reach the resolution of a double between two integers.
constexpr int kSafeDelayRounds = 64;

// Process indices run over the static processes first and then the dynamic ones: with 3 static
// processes, index 4 is entry 1 of dynamicProcesses.
Process& processAt(const System& system, size_t index) {
    const size_t statics = system.processes.size();
    return index < statics ? *system.processes[index] : *system.dynamicProcesses.at(index - statics);
}

const std::vector<EdgePtr>& outgoing(const System& system, size_t process, const Location& location) {
    return processAt(system, process).outgoing[static_cast<size_t>(location.number)];
}

// The clock guard cannot hold at any delay from now (it fails now without a later window opening).
bool neverHolds(Edge& edge, DelayEvalContext& context) {
    // Evaluating the guard also leaves its delay bounds in the context, where the callers read
    // them next. The context must therefore be reset before this call and not between it and the
    // reading.
    return !edge.evaluateClockGuard(context) && context.isBlocked();
}

} // namespace

void RandomRunSearch::initRows(const ConcreteState& state) {
    rows.assign(state.locations.size(), ProcessDelayRow());
    for (size_t i = 0; i < state.locations.size(); ++i)
        rows[i].committed = state.locations[i] != nullptr && state.locations[i]->committed;
}

// A clock runs at rate 1 unless a current location sets its rate; if several locations set the
// same clock, the last one in process order wins.
void RandomRunSearch::computeRates(ConcreteState& state) {
    std::fill(rates.begin(), rates.end(), 1.0);
    ConcreteEvalContext context(&state);
    for (const Location* location : state.locations) {
        if (location == nullptr) continue;
        for (const ClockRate& rate : location->rates) {
            const int32_t index = rate.clock->evaluate(context);
            // An expression that delivers no result then yields NaN instead of a value left over
            // from an earlier evaluation.
            context.result = std::numeric_limits<double>::quiet_NaN();
            rate.rate->evaluate(context);
            if (index >= 0 && static_cast<size_t>(index) < rates.size())
                rates[static_cast<size_t>(index)] = context.result;
        }
    }
}

// Moves the clocks by d, which latestSafeDelay also passes as a negative number. Entry 0 is left
// alone, and entries beyond the rates run at 1. Results within kSnap of an integer become that
// integer, so that accumulated rounding does not make a comparison with a whole bound fail.
void RandomRunSearch::shiftClocks(ConcreteState& state, double d) {
    double* v = state.values;
    for (uint64_t i = 1; i < state.size; ++i) {
        const double x = v[i] + (i < rates.size() ? rates[i] : 1.0) * d;
        // Rounded in double: clock values beyond 2^31 are rounded too.
        const double k = std::nearbyint(x);
        v[i] = std::fabs(x - k) < kSnap ? k : x;
    }
}

void RandomRunSearch::advance(ConcreteState& state, double d) {
    shiftClocks(state, d);
    // Cached bounds count from the current instant, so they shrink with the delay. Rows that are
    // not valid shrink too, without effect, because delayBound refills them before reading.
    for (ProcessDelayRow& row : rows) row.remaining -= d;
}

// Finds the longest delay that the current locations allow together, at most kMaxDelay. Rows still
// valid answer from the cache; the others are recomputed. An invariant that already fails sets
// insane and gives -1.
double RandomRunSearch::delayBound(ConcreteState& state) {
    double x = kMaxDelay;
    DelayEvalContext context(&state, &rates);
    const size_t n = std::min(rows.size(), state.locations.size());
    for (size_t i = 0; i < n; ++i) {
        ProcessDelayRow& row = rows[i];
        if (!row.valid) {
            const Location* location = state.locations[i];
            if (location == nullptr) continue;
            if (location->urgent) {
                // An urgent location lets no time pass, whatever its invariant says.
                row = {true, row.committed, 0.0};
            } else {
                context.reset();
                if (location->invariant && location->invariant->evaluate(context) == 0) {
                    insane = true;
                    return -1;
                }
                // Evaluating the invariant has narrowed the context to the delays it permits; the
                // upper end is what the process can still wait.
                row = {true, row.committed, context.getUpperBound()};
            }
        }
        x = std::min(x, row.remaining);
    }
    return x;
}

void RandomRunSearch::enabledTransitions(ConcreteState& state) {
    candidates.clear();
    edgeBuffer.clear();
    const bool anyCommitted =
        std::any_of(rows.begin(), rows.end(), [](const ProcessDelayRow& r) { return r.committed; });
    // A committed location or an enabled urgent synchronisation forbids delay, so delayBound is
    // not asked and only windows that include delay 0 count.
    const double w = anyCommitted || state.isUrgentSyncEnabled(nullptr) ? 0.0 : delayBound(state);
    DelayEvalContext context(&state, &rates);
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        if (location == nullptr) continue;
        for (const EdgePtr& pointer : outgoing(*system, p, *location)) {
            Edge& e = *pointer;
            const bool synchronises = !e.channelValues.empty();
            // The last interval ends in the largest channel value the edge can take; if that is
            // negative, the edge can only answer a sender and is found through collectReceivers.
            if (synchronises && e.channelValues.back().second < 0) continue; // receives only
            context.reset();
            if (!e.evaluateIntegerGuard(context) || neverHolds(e, context)) continue;
            const double lower = context.getLowerBound();
            // A window that opens after the permitted delay is out of reach: one from 3 to 7 is
            // dropped when w is 2.
            if (lower > context.getUpperBound() || lower > w) continue;
            const auto channel =
                static_cast<size_t>(std::llabs(e.channelValues.empty() ? 0 : e.channelValues.back().second));
            // Channel numbers start at 1. Internal edges have channel 0 and take the other branch,
            // where they find no receivers and yield a single window.
            if (synchronises && channel >= 1 && channel <= system->channels.size() &&
                !system->channels[channel - 1].broadcast)
                binaryPairs(e, state, context, w);
            else
                synchronisedWindows(e, state, context, w);
        }
    }
    if (!anyCommitted) return;
    // Some process is committed: only transitions that leave a committed location.
    const auto leavesCommitted = [&](const CandidateTransition& c) {
        for (Edge* const* e = edgesOf(c); *e != nullptr; ++e)
            if ((*e)->source->committed) return true;
        return false;
    };
    // Only the candidates are removed. Their edges stay in edgeBuffer, so the offsets held by the
    // remaining candidates still fit.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const CandidateTransition& c) { return !leavesCommitted(c); }),
                     candidates.end());
}

// Gathers the edges of other processes that can answer channel value g with -g somewhere in [lo,
// hi]. It resets the context for its own guards, so a caller must have read the sender's value and
// bounds before.
void RandomRunSearch::collectReceivers(Edge& sender, ConcreteState& state, DelayEvalContext& context,
                                       int32_t g, double lo, double hi) {
    receivers.clear();
    if (g == 0) return; // an internal edge
    const auto own = static_cast<size_t>(sender.process->index);
    for (size_t p = 0; p < state.locations.size(); ++p) {
        const Location* location = state.locations[p];
        // The channel intervals of the location rule out most work early: its edges are evaluated
        // only if -g can occur there at all.
        if (p == own || location == nullptr || !intervalsContain(location->channelValues, -g)) continue;
        for (const EdgePtr& pointer : outgoing(*system, p, *location)) {
            Edge& q = *pointer;
            context.reset();
            if (!q.sync || q.sync->evaluate(context) != -g) continue;
            if (!q.evaluateIntegerGuard(context) || neverHolds(q, context)) continue;
            const double lowerQ = context.getLowerBound();
            const double upperQ = context.getUpperBound();
            if (lowerQ > upperQ || lowerQ > hi || lo > upperQ) continue;
            // The window is cut to the part shared with the sender: [3, 9] against a sender's [1,
            // 5] gives [3, 5].
            receivers.push_back({&q, {std::max(lo, lowerQ), std::min(upperQ, hi)}});
        }
    }
}

// Yields one candidate per matching receiver, and none without a receiver, since both sides must
// take part. Overlapping windows stay separate candidates because the receivers are alternatives.
void RandomRunSearch::binaryPairs(Edge& edge, ConcreteState& state, DelayEvalContext& context, double w) {
    const int32_t g = edge.sync ? edge.sync->evaluate(context) : 0;
    const double lo = std::max(0.0, context.getLowerBound());
    const double hi = std::min(w, context.getUpperBound());
    collectReceivers(edge, state, context, g, lo, hi);
    for (const auto& [q, window] : receivers) {
        // Candidates keep an offset, not a pointer, because edgeBuffer may reallocate as it grows.
        // The null after the edges ends the list that edgesOf walks.
        const auto first = static_cast<uint32_t>(edgeBuffer.size());
        edgeBuffer.push_back(&edge);
        edgeBuffer.push_back(q);
        edgeBuffer.push_back(nullptr);
        candidates.push_back({first, 2, window.first, window.second});
    }
}

// The sender can go alone, and the receivers that are ready change as time passes. Its window is
// therefore cut into stretches with a fixed set of open edges, one candidate for each stretch.
void RandomRunSearch::synchronisedWindows(Edge& edge, ConcreteState& state, DelayEvalContext& context,
                                          double w) {
    const int32_t g = edge.sync ? edge.sync->evaluate(context) : 0;
    const double lo = std::max(0.0, context.getLowerBound());
    const double hi = std::min(w, context.getUpperBound());
    collectReceivers(edge, state, context, g, lo, hi);
    events.clear();
    events.push_back({&edge, lo, true, true});
    events.push_back({&edge, hi, false, true});
    for (const auto& [q, window] : receivers) {
        events.push_back({q, window.first, true, false});
        events.push_back({q, window.second, false, false});
    }
    // At equal times openings precede closings, so windows that touch share that instant. The
    // initiator comes first among equals: it opens the sweep, since no receiver window starts
    // before lo, and it heads the edge list of the candidates.
    std::stable_sort(events.begin(), events.end(), [](const WindowEvent& a, const WindowEvent& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.opens != b.opens) return a.opens;
        return a.initiator && !b.initiator;
    });
    sweepWindows();
}

void RandomRunSearch::emit(const std::vector<Edge*>& edges, double lo, double hi) {
    // One edge per process: a process with several receivers open takes part with the first opened.
    ++emission;
    const auto first = static_cast<uint32_t>(edgeBuffer.size());
    for (Edge* e : edges) {
        const auto p = static_cast<size_t>(e->process->index);
        if (p >= emitted.size()) emitted.resize(p + 1, 0);
        // emitted holds the number of the last emission a process took part in, so raising the
        // counter clears the marks at once. New entries start at 0, which the counter has already
        // passed.
        if (emitted[p] == emission) continue;
        emitted[p] = emission;
        edgeBuffer.push_back(e);
    }
    const auto count = static_cast<uint32_t>(edgeBuffer.size() - first);
    edgeBuffer.push_back(nullptr);
    candidates.push_back({first, count, lo, hi});
}

// Walks the sorted events with low as the start of the current stretch. A sender open on [0, 5]
// with a receiver on [2, 3] gives three candidates: the sender alone on [0, 2 - 1e-9], both on [2,
// 3], and the sender alone on [3 + 1e-9, 5].
void RandomRunSearch::sweepWindows() {
    open.clear();
    open.push_back(events.front().edge);
    double low = events.front().time;
    for (size_t k = 1; k < events.size(); ++k) {
        const WindowEvent& x = events[k];
        const WindowEvent& y = events[k - 1];
        if (x.opens) {
            // Edges that open at the same instant join one stretch, with no candidate between
            // them.
            if (y.opens && y.time == x.time) {
                open.push_back(x.edge);
                continue;
            }
            if (!open.empty() && x.time != low) emit(open, low, x.time - kGap);
            open.push_back(x.edge);
            low = x.time;
        } else {
            // Of several closings at one instant only the first emits, while all of those edges
            // are still open. When the initiator closes first at hi, the receivers closing with it
            // thus add no candidate without it.
            if (y.opens || y.time != x.time) emit(open, low, x.time);
            // The closing edge leaves, whichever opened last.
            const auto it = std::find(open.rbegin(), open.rend(), x.edge);
            // base() of a reverse iterator points one past its element, hence the step by next
            // before erasing.
            if (it != open.rend()) open.erase(std::next(it).base());
            // The closing edge was still available at x.time itself, so the stretch without it
            // begins just after.
            low = x.time + kGap;
        }
    }
}

// Moves the processes, runs the updates and then checks the invariants of the new state. On false
// the moves and updates remain in state, and the rows behind the failing one have not been
// refreshed.
bool RandomRunSearch::applyTransition(ConcreteState& state, const CandidateTransition& candidate) {
    bool shared = false;
    Edge* const* edges = edgesOf(candidate);
    for (Edge* const* e = edges; *e != nullptr; ++e) {
        const auto p = static_cast<size_t>((*e)->process->index);
        shared = shared || (*e)->writesNonLocal;
        state.setLocation(p, (*e)->target);
        if (p >= rows.size()) rows.resize(p + 1);
        // The bound cached for the old location no longer applies; the invalid row also forces the
        // invariant check of the target below.
        rows[p] = {false, (*e)->target->committed, 0.0};
    }
    ConcreteEvalContext updates(&state);
    system->applyUpdates(updates, edges);
    ConcreteEvalContext context(&state);
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* location = state.locations[i];
        // The updates may have left more locations than there are rows.
        if (i >= rows.size()) rows.resize(i + 1);
        ProcessDelayRow& row = rows[i];
        if (location == nullptr) {
            if (shared) row.valid = false;
            continue;
        }
        const bool local = location->dependsOnlyOnLocals;
        // An invariant over locals only, in a process that did not move, keeps its earlier verdict
        // and is skipped.
        if (!(local && row.valid) && location->invariant && location->invariant->evaluate(context) == 0)
            return false;
        // A write to shared variables can change the bounds of locations that read more than their
        // locals, so those are recomputed at the next delayBound.
        if (shared && !local) row.valid = false;
    }
    return true;
}

// Checks the invariants directly and ignores the rows, because latestSafeDelay moves the clocks
// without advancing the cached bounds.
bool RandomRunSearch::invariantsHold(ConcreteState& state) {
    ConcreteEvalContext context(&state);
    for (const Location* location : state.locations)
        if (location != nullptr && location->invariant && location->invariant->evaluate(context) == 0)
            return false;
    return true;
}

// Searches between a and b for the latest delay at which the invariants hold. The state must come
// in at delay b and goes out at delay 0. The result is -1 if a equals b or if no probed midpoint
// satisfies the invariants.
double RandomRunSearch::latestSafeDelay(ConcreteState& state, double a, double b) {
    // Every move starts from the values at delay b, so that rounding does not accumulate.
    baseValues.assign(state.values, state.values + state.size);
    const auto moveTo = [&](double d) {
        for (uint64_t i = 1; i < state.size; ++i) state.values[i] = baseValues[i];
        shiftClocks(state, d - b);
    };
    // From 2^52 on doubles have no fractional part, so rounding is left out.
    const auto round = [](double x, double (*f)(double)) { return std::fabs(x) >= 0x1p52 ? x : f(x); };
    double answer = -1;
    if (a != b) {
        double g = round(a, std::ceil);
        double h = round(b, std::floor);
        double best = -1;
        double low = a;
        double high = b;
        // A boundary between two integers never makes ceil(low) meet floor(high): the rounds end it.
        for (int k = 0; g != h && k < kSafeDelayRounds; ++k) {
            const double m = low + (high - low) * 0.5;
            moveTo(m);
            if (invariantsHold(state)) {
                best = low = m;
                g = round(m, std::ceil);
            } else {
                high = m;
                h = round(m, std::floor);
            }
        }
        if (best != -1) {
            // The next integer, else just below it (a strict bound), else the last delay found safe.
            const double whole = round(best, std::ceil);
            answer = best;
            // In that example 3 is tried and holds. Under x < 3 it fails and 3 - 1e-9 is taken,
            // which works because shiftClocks does not snap at that distance.
            for (const double d : {whole, whole - kGap}) {
                if (d > b || d <= best) continue;
                moveTo(d);
                if (invariantsHold(state)) {
                    answer = d;
                    break;
                }
            }
        }
    }
    moveTo(0);
    return answer;
}
