// The runs of the randomized search: start states, the walk, the heuristics, the delay bias and the pool of
// start states. The stepping they use is in candidate_transitions.cpp.
#include "smc/random_run_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/system.h"

namespace {

// (lowerBias, upperBias) after 0, 1, ... runs that found nothing; the last pair leaves room for a uniform
// delay inside the window.
constexpr uint32_t kBiasTable[11][2] = {{40, 60}, {30, 70}, {20, 80}, {10, 90}, {0, 100}, {100, 0},
                                        {90, 10}, {80, 20}, {70, 30}, {60, 40}, {40, 40}};

// Limits the pool of start states only. Retiring a state moves it to another list and so makes
// room for a new one.
constexpr int32_t kPoolCapacity = 100;
constexpr int32_t kRetireChoices = 5;

} // namespace

RandomRunSearch::RandomRunSearch(std::shared_ptr<System> system, int32_t heuristic)
    : system(std::move(system)), random(newRandomEngine()), heuristic(heuristic) {
    hasClockRates = this->system->hasClockRates;
    if (heuristic == 3) {
        pool.reserve(kPoolCapacity);
        retired.reserve(kPoolCapacity);
    }
}

RandomRunSearch::~RandomRunSearch() = default;

void RandomRunSearch::addStartState(const ConcreteState& state) {
    pool.push_back({std::make_unique<ConcreteState>(state), 0, 0, nullptr});
}

void RandomRunSearch::nextBias() {
    // Walks the table in a circle. The members start at 40/60, which is row 0, so the first call
    // gives 30/70, and the call after row 10 returns to row 0.
    biasIndex = biasIndex >= 10 ? 0 : biasIndex + 1;
    lowerBias = kBiasTable[biasIndex][0];
    upperBias = kBiasTable[biasIndex][1];
}

std::string RandomRunSearch::foundText(uint64_t depth, uint32_t depthBound) const {
    return "Found with probability distribution: LB/UB: " + std::to_string(lowerBias) + "/" +
           std::to_string(upperBias) + " and curr. depth/max depth: " + std::to_string(depth) + "/" +
           std::to_string(depthBound);
}

bool RandomRunSearch::run(UnboundedRunMonitor& monitor, uint32_t depthBound) {
    if (pool.empty()) throw Bug("RandomRunSearch::run without a start state");
    if (similarity == 0) {
        const ConcreteState& s = *pool.front().state;
        const size_t n = system->processes.size() + system->dynamicProcesses.size() + system->clocks.size() +
                         s.integers.size() + s.doubles.size() + s.metas.size();
        // Computed once, from the initial state at the front of the pool. With 57 locations and
        // values, a tenth is 5.7, cut to 5, so a state differing from a stored one in fewer than 5
        // places counts as near it. The minimum of 1 still rejects exact repeats.
        similarity = std::max<int32_t>(1, static_cast<int32_t>(static_cast<double>(n) * similarityFraction));
    }
    const size_t index =
        heuristic == 3 ? random.uniformUpTo(static_cast<uint32_t>(pool.size() - 1)) : size_t{0};
    StoredState& entry = pool[index];
    ++entry.choices;
    // Depth, state and prefix are copied out of the entry before the walk, because the entry may
    // be moved to the retired list below and the walk may add to the pool.
    const int32_t startDepth = entry.depth;
    if (current)
        current->assign(*entry.state);
    else
        current = std::make_unique<ConcreteState>(*entry.state);
    startPrefix = runPrefix = entry.prefix;
    runPrefixFrom = 0;
    // The entry at index 0 is the initial state and never retires, so the pool cannot run empty.
    // Another entry retires at its fifth pick, but this run still starts from it.
    if (index != 0 && entry.choices == kRetireChoices) {
        // Retired states only keep new states from being stored near them.
        entry.prefix.reset();
        retired.push_back(std::move(entry));
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(index));
    }
    ConcreteState& state = *current;
    state.fitToSystem();
    state.clearDynamicLocations();
    ConcreteEvalContext hooks(&state);
    system->runBeginHooks(hooks);
    monitor.stopped = false;
    // Each run answers for itself: a run that takes no step has found nothing.
    foundFlag = false;
    if (heuristic == 1) system->resetCoverage();
    if (heuristic == 1 || heuristic == 2) state.countLocationEntries();

    bool proceed = true;
    if (monitor.stopPredicate) {
        // The start state counts as reached: a predicate that holds there is found at the start depth.
        ConcreteEvalContext context(&state);
        if (monitor.stopPredicate->evaluate(context) != 0) {
            foundFlag = monitor.stopped = true;
            result = foundText(static_cast<uint64_t>(startDepth), depthBound);
            proceed = false;
        }
    }
    const bool outcome = proceed ? walk(state, monitor, startDepth, depthBound) : true;
    monitor.finish(state);
    system->runEndHooks(hooks);
    runPrefix.reset();
    return outcome;
}

// One draw from 0 to 99 decides. With 40/60, a draw below 40 gives lo and the rest give hi. With
// 40/40, draws from 80 to 99 fall through to a uniform delay inside the window. The rows that add
// up to 100 therefore give only the two ends.
double RandomRunSearch::chooseDelay(double lo, double hi) {
    if (lo == hi) return lo;
    // A window narrower than 1e-9 has no useful inside, so only its ends are drawn, in the ratio
    // of the biases. Written as a negation, the test also sends a NaN width this way.
    if (!(hi - lo >= 1e-9)) {
        const uint32_t s = lowerBias + upperBias;
        if (s == 0) return random.uniformUpTo(1) != 0 ? lo : hi;
        return random.uniformUpTo(s - 1) < lowerBias ? lo : hi;
    }
    const uint32_t r = random.uniformUpTo(99);
    if (r < lowerBias) return lo;
    if (r < lowerBias + upperBias) return hi;
    return random.uniformRange(lo, hi);
}

size_t RandomRunSearch::chooseSemantic(double& delay) {
    merged.clear();
    for (const CandidateTransition& c : candidates)
        if (c.lo <= c.hi) merged.emplace_back(c.lo, c.hi);
    std::sort(merged.begin(), merged.end());
    // Join windows that overlap or touch (no double lies between them).
    size_t n = 0;
    // Works in place on the sorted windows: n never passes the element being read, so no unread
    // window is overwritten.
    for (const auto& w : merged) {
        if (n > 0 && std::nextafter(merged[n - 1].second, std::numeric_limits<double>::infinity()) >= w.first)
            merged[n - 1].second = std::max(merged[n - 1].second, w.second);
        else
            merged[n++] = w;
    }
    merged.resize(n);
    double total = 0;
    for (const auto& [a, b] : merged)
        if (a != b) total += b - a;
    const auto count = static_cast<uint32_t>(candidates.size());
    // Only single-point windows are left, so there is no length to draw from; a candidate is
    // picked evenly and fires at its one delay.
    if (total == 0) {
        const size_t u = random.uniformIndex(0, count - 1);
        delay = candidates[u].lo;
        return u;
    }
    const double r = random.uniformReal(total);
    double acc = 0;
    delay = 0;
    for (const auto& [a, b] : merged) {
        if (r <= acc + (b - a)) {
            delay = a + (r - acc);
            break;
        }
        acc += b - a;
    }
    enabledAt.clear();
    for (size_t k = 0; k < candidates.size(); ++k)
        if (candidates[k].lo <= delay && delay <= candidates[k].hi) enabledAt.push_back(k);
    // Rounding in the sums above can put the delay just outside the windows, leaving no candidate
    // to choose from.
    if (enabledAt.empty()) throw RuntimeException("Precision issues!");
    return enabledAt[random.uniformIndex(0, static_cast<uint32_t>(enabledAt.size() - 1))];
}

// Under heuristics 1 and 2 the choice is among indices 0 to least, which needs the candidates
// sorted by visit count. The caller erases a candidate that cannot fire and calls again; least has
// already dropped by one, so it still marks the last tied candidate. At 0 the front one is taken,
// which is then the next least fired.
size_t RandomRunSearch::choose(size_t& least, double& delay) {
    size_t u;
    if (heuristic == 4) return chooseSemantic(delay);
    if (heuristic == 1 || heuristic == 2) {
        least = std::min(least, candidates.size() - 1);
        u = static_cast<size_t>(random.uniformInt(0, static_cast<int32_t>(least)));
        if (least != 0) --least;
    } else {
        u = random.uniformIndex(0, static_cast<uint32_t>(candidates.size() - 1));
    }
    delay = chooseDelay(candidates[u].lo, candidates[u].hi);
    return u;
}

// Returns false only for insanity; reaching the predicate, having nothing to fire, a stop request
// and the depth bound all return true, and foundFlag tells a hit from the others.
bool RandomRunSearch::walk(ConcreteState& state, UnboundedRunMonitor& monitor, int32_t startDepth,
                           uint32_t depthBound) {
    stepsSinceStore = 0;
    rates.resize(state.size, 1.0);
    initRows(state);
    uint64_t depth = static_cast<uint64_t>(std::max(startDepth, 0)) + 1;
    // Depth counts from the initial state, not from where this run starts. A run from a state
    // stored at depth 120 takes no step under a bound of 64, while one from depth 0 under a bound
    // of 16 takes up to 16.
    if (depth > depthBound) return true;
    if (!beforeFiring) beforeFiring = std::make_unique<ConcreteState>(state);
    for (;;) {
        if (hasClockRates) computeRates(state);
        enabledTransitions(state);
        size_t least = 0;
        if ((heuristic == 1 || heuristic == 2) && candidates.size() >= 2) {
            const auto visits = [&](const CandidateTransition& c) { return edgesOf(c)[0]->visitCount; };
            std::sort(candidates.begin(), candidates.end(),
                      [&](const CandidateTransition& a, const CandidateTransition& b) {
                          return visits(a) < visits(b);
                      });
            // Visit counts of 2, 2, 2 and 5 give least = 2, so the first three candidates share
            // the choice.
            const uint64_t fewest = visits(candidates.front());
            while (least + 1 < candidates.size() && visits(candidates[least + 1]) == fewest) ++least;
        }
        size_t u = 0;
        double c = 0;
        for (;;) {
            if (candidates.empty()) return true;
            u = choose(least, c);
            monitor.limitDelay(state, rates, c);
            // Saved before time passes and the edges fire, since a failed arrival has already run
            // the updates and has to be undone.
            beforeFiring->assign(state);
            if (c != 0) advance(state, c);
            state.addTimeInLocations(c);
            if (applyTransition(state, candidates[u])) break;
            // The arrival breaks an invariant: try the latest delay at which it does not, from the state
            // as it was before this firing (its updates must run once only).
            const CandidateTransition failed = candidates[u];
            // Must come before the state is restored, as it searches from the state with the
            // candidate already fired. For a window from 2 and a failed delay of 9 it may return
            // 6; the retry then draws from [2, 6].
            const double latest = latestSafeDelay(state, failed.lo, c);
            state.assign(*beforeFiring);
            state.subtractTimeInLocations(c);
            // The cached bounds live in the search, not in the state, and advance has shrunk them,
            // so restoring the state alone would leave them too small.
            initRows(state);
            // No delay in the window works for this candidate, so it is dropped and another is
            // chosen. When the last one goes, the run ends.
            if (latest == -1) {
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(u));
                continue;
            }
            c = chooseDelay(failed.lo, latest);
            if (c != 0) advance(state, c);
            state.addTimeInLocations(c);
            // The retried arrival is a state actually reached: an invariant false there is insanity.
            if (!applyTransition(state, failed)) insane = true;
            break;
        }
        const CandidateTransition fired = candidates[u];
        Edge* const* edges = edgesOf(fired);
        // Runs before the monitor records this step, so updatePool appends the step to the prefix
        // itself.
        if (heuristic == 3) updatePool(state, depth, fired, c, monitor);
        for (Edge* const* e = edges; *e != nullptr; ++e) ++(*e)->visitCount;
        state.countLocationEntries();

        monitor.afterDelay(state, c, -1);
        monitor.recordTransition(state, edges);
        monitor.stopped = false;
        const bool proceed = monitor.afterTransition(state, edges);
        foundFlag = monitor.stopped;
        if (!proceed) {
            result = foundText(depth, depthBound);
            return true;
        }
        // Tested after the predicate, so a hit on the same step still ends the run as found.
        if (insane) return false;
        if (stopRequested) return true;
        if (++depth > depthBound) return true;
    }
}

// Counts over the entries of s, where one that t lacks counts as different. For clocks only the
// range both states hold is compared.
uint32_t RandomRunSearch::difference(const ConcreteState& s, const ConcreteState& t) const {
    uint32_t n = 0;
    for (size_t i = 0; i < s.locations.size(); ++i)
        if (i >= t.locations.size() || s.locations[i] != t.locations[i]) ++n;
    const size_t clocks = std::min<size_t>(system->clocks.size(), std::min(s.size, t.size));
    for (size_t i = 0; i < clocks; ++i)
        if (!(s.values[i] == t.values[i])) ++n; // NaN differs from everything
    for (size_t i = 0; i < s.integers.size(); ++i)
        if (i >= t.integers.size() || s.integers[i] != t.integers[i]) ++n;
    for (size_t i = 0; i < s.doubles.size(); ++i)
        if (i >= t.doubles.size() || !(s.doubles[i] == t.doubles[i])) ++n;
    for (size_t i = 0; i < s.metas.size(); ++i)
        if (i >= t.metas.size() || s.metas[i] != t.metas[i]) ++n;
    return n;
}

void RandomRunSearch::updatePool(const ConcreteState& state, uint64_t depth, const CandidateTransition& fired,
                                 double delay, UnboundedRunMonitor& monitor) {
    // The counter starts at 0 in each walk, so with an interval of 100 the first 100 steps store
    // nothing and step 101 is the first that can.
    if (pool.size() >= static_cast<size_t>(kPoolCapacity) || stepsSinceStore < storeInterval) {
        ++stepsSinceStore;
        return;
    }
    // A single candidate with a single delay left nothing to choose, so the state follows from the
    // one before and adds little as a start.
    if (candidates.size() == 1 && fired.lo == fired.hi) {
        ++stepsSinceStore;
        return;
    }
    const auto near = [&](const StoredState& s) {
        return difference(*s.state, state) < static_cast<uint32_t>(similarity);
    };
    // Returns without touching the counter, so the next step is tried at once instead of after
    // another full interval.
    if (std::any_of(pool.begin(), pool.end(), near) || std::any_of(retired.begin(), retired.end(), near))
        return;
    stepsSinceStore = 0;
    StoredState stored{std::make_unique<ConcreteState>(state),
                       static_cast<int32_t>(std::min<uint64_t>(depth, std::numeric_limits<int32_t>::max())),
                       0, nullptr};
    // A recorded run keeps the steps that lead to the stored state, so that a run from it is reported
    // from the initial state: the run's steps since its start or its last store, and this step.
    if (auto* trace = dynamic_cast<ConcreteTrace*>(monitor.recorder)) {
        auto prefix = std::make_shared<TracePrefix>();
        prefix->parent = runPrefix;
        for (size_t k = runPrefixFrom; k < trace->entries.size(); ++k) {
            const ConcreteTrace::Entry& e = trace->entries[k];
            prefix->entries.push_back({e.delay, e.transition, std::make_unique<ConcreteState>(*e.state)});
        }
        prefix->entries.push_back(
            {delay, internTransition(edgesOf(fired)), std::make_unique<ConcreteState>(state)});
        runPrefix = prefix;
        // With 7 entries recorded so far, this step becomes index 7 and is already in the prefix,
        // so the next prefix starts at 8.
        runPrefixFrom = trace->entries.size() + 1; // the pending entry of this step
        stored.prefix = std::move(prefix);
    }
    pool.push_back(std::move(stored));
}

// Uses the prefix the run started from, not the one it built, because the trace already holds the
// run's own steps. The chain leads from newest to oldest, so it is read backwards. States are
// copied, as other stored states may share the prefixes. A null trace or a start without a prefix
// is returned unchanged.
std::unique_ptr<ConcreteTrace> RandomRunSearch::prefixedTrace(std::unique_ptr<ConcreteTrace> trace) const {
    if (!trace || !startPrefix) return trace;
    std::vector<const TracePrefix*> chain;
    for (const TracePrefix* p = startPrefix.get(); p != nullptr; p = p->parent.get()) chain.push_back(p);
    std::vector<ConcreteTrace::Entry> entries;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const ConcreteTrace::Entry& e : (*it)->entries)
            entries.push_back({e.delay, e.transition, std::make_unique<ConcreteState>(*e.state)});
    for (ConcreteTrace::Entry& e : trace->entries) entries.push_back(std::move(e));
    trace->entries = std::move(entries);
    return trace;
}
