/*
 * Searches a game graph for the shortest time bound under which the initial entry still wins.
 * Successors run through extrapolation into the upper-bound stage, which cuts their zones, and
 * then to the serializer or straight to the forward stage. The loop in put drains one waiting list
 * of forward and backward keys; when the origin of the initial entry turns winning, improveBound
 * lowers the bound field that the cutting stage reads, so later successors are cut tighter. init
 * must have wired the stages, and the system and job must have been notified, before put is
 * called.
 */
#include "games/zerk_optimal_filter.h"

#include <algorithm>

#include "common/exceptions.h"
#include "explore/job.h"
#include "explore/keys.h"
#include "games/forward_filters.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zone_strategy.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/dbm.h"

namespace zerk {

// ---- Upper bound ----

void ZerkUpperBoundFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        if (system != nullptr) timeClock = system->timeClock;
    } else if (key == key::ZERKSTATESET) {
        graph = static_cast<ZerkStateSet*>(const_cast<void*>(value));
    }
}

bool ZerkUpperBoundFilter::put(Successor* item) {
    // The guard covers the two early returns, where the state goes no further; it lets go just
    // before the state is handed on.
    StateGuard guard(item->state);
    SymbolicState* state = item->state;
    int64_t needed = 0;
    if (estimate) {
        SymbolicEvalContext context(state);
        needed = timeStillNeeded(estimate.get(), context);
    }
    // Bound and estimate come from the query: computed wide, and capped so that the limit stays a finite
    // bound of the zones.
    const int64_t limit = std::min<int64_t>(int64_t(bound) - needed, kLargestBound);
    // A negative limit leaves no possible value of the time clock. Otherwise the raw bound 2 *
    // limit + 1 stands for "at most limit": with bound 10 and 3 units still needed, limit is 7 and
    // the raw value 15.
    if (limit < 0) return false;
    if (!state->zone.constrainDiff(timeClock, 0, dbm::rawbound_t(2 * limit + 1))) return false;
    guard.release();
    return next->put(item);
}

// ---- Optimal filter ----

ZerkOptimalFilter::ZerkOptimalFilter(const FilterConfiguration& registry, ZerkStateSet& graph)
    : ZerkFilter(registry, false, graph, false), upperBound(new ZerkUpperBoundFilter()) {
    members.add(upperBound);
}

void ZerkOptimalFilter::init() {
    ZerkFilter::init();
    if (extrapolation == nullptr) throw Bug("Game solving needs the stage \"zerk-extrapolation-filter\"");
    extrapolation->connect(upperBound);
    if (serializer != nullptr)
        upperBound->connect(serializer);
    else
        upperBound->connect(forward);
}

void ZerkOptimalFilter::notify(const char* key, const void* value) {
    // The base class goes first, because the job branch below copies the win and lose conditions
    // it holds.
    ZerkFilter::notify(key, value);
    if (key == key::ZERKFORCE_EXPLORE_ALL) {
        exploreAll = byteValue(value);
    } else if (key == pipeline::key::JOB && value != nullptr) {
        const auto* job = static_cast<const AbstractJob*>(value);
        timeBound = job->getCompiledExpression(2);
        upperBound->estimate = job->getCompiledExpression(3);
        upperBound->win = conditions.win;
        upperBound->lose = conditions.lose;
    } else if (key == pipeline::key::TELEMETRY && value != nullptr) {
        auto* collector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
        setCollector(*collector);
        collector->add(TelemetryRecord{1, this, "ZerkOptimalFilter", "Known best", "time units", 256, 1});
    }
}

int64_t ZerkOptimalFilter::getStatistic(int id) {
    if (id != 1) throw Bug("Unknown statistics ID");
    return upperBound->bound;
}

bool ZerkOptimalFilter::initialWinning() {
    return graph->initial != nullptr && graph->winningFed(graph->initial).containsOrigin();
}

// put frees the time clock in the initial zone, so the winning set also tells how late the play
// could start and still win. Under bound 100, winning from start times up to 60 means that 40
// units are enough.
int32_t ZerkOptimalFilter::slack() {
    if (graph->initial == nullptr) return 0;
    dbm::fed_t winning = graph->winningFed(graph->initial);
    return winning.zeroOthersMaxUpper(upperBound->timeClock);
}

void ZerkOptimalFilter::improveBound() {
    const int64_t candidate = std::max<int64_t>(int64_t(upperBound->bound) - slack(), 0);
    if (candidate >= upperBound->bound) return;
    // Moves collected under the old bound are dropped, and the bound is lowered before
    // restrictToTimeBound reads it.
    if (strategy != nullptr) strategy->clearAll();
    upperBound->bound = int32_t(candidate);
    waitingList->prune();
    std::unique_ptr<SingleWaitingList> cut =
        graph->restrictToTimeBound(upperBound->timeClock, upperBound->bound, upperBound->estimate.get(),
                                   upperBound->win.get(), upperBound->lose.get());
    // The backward stage feeds the temporary list only during this flush. Declared after cut, the
    // guard is destroyed first, so the stage is back on the ordinary list before cut goes away,
    // also when the flush throws.
    struct Reconnect {
        pipeline::Filter<const void*, waitingkey_t>* backward;
        WaitingList* list;
        ~Reconnect() { backward->connect(list); }
    } reconnect{backward, waitingList};
    backward->connect(cut.get());
    flushBackward(*cut);
}

int32_t ZerkOptimalFilter::bestAfterImprovement() {
    return initialWinning() ? -1 : upperBound->bound;
}

bool ZerkOptimalFilter::put(SymbolicState* initial) {
    if (initial == nullptr) return false;
    if (system == nullptr) throw Bug("Game solving started without a System");
    {
        SymbolicEvalContext context(initial);
        const int32_t bound = timeBound ? timeBound->evaluate(context) : 268435455;
        upperBound->bound = std::min(bound, ZerkUpperBoundFilter::kLargestBound);
    }
    // One evaluation uses the expression up, so a further run needs a new job notification to get
    // a bound of its own.
    timeBound.reset();
    initial->zone.unconstrainClock(upperBound->timeClock);

    SymbolicState* state = initial->clone();
    state->gameCounter = 1;
    Successor first{state, emptyTransition(), nullptr};
    pipeline::Sink<Successor>* entrance = delay;
    if (entrance == nullptr) entrance = extrapolation;
    // The entrance hands back no entry, so newEntry is cleared first and read afterwards; null
    // then means that nothing was stored.
    currentEntry = nullptr;
    forward->newEntry = nullptr;
    entrance->put(&first);
    graph->initial = forward->newEntry;
    if (graph->initial == nullptr) return false; // the bound cut the initial state away

    if (initialWinning()) {
        if (strategy != nullptr) strategy->winning = true;
        improveBound();
    }
    int32_t best = -1;
    if (stopped) return false;

    waitingkey_t key{nullptr, 1, {}};
    while (waitingList->get(&key)) {
        if (stopped) {
            KeyRelease drop(*graph, key);
            return false;
        }
        GraphEntry* entry = key.entry;
        KeyRelease release(*graph, key);
        // The entry may have left the graph or been decided while its key waited; such a key is
        // only released.
        const bool workedOn = entry->has(GraphEntry::InGraph) && !entry->has(GraphEntry::Decided);
        if (key.kind == 1) {
            if (workedOn) {
                currentEntry = entry;
                forwardHead->put(&key);
            }
            release.release();
            continue;
        }
        if (workedOn && propagate(entry)) {
            // The same key goes back into the list, so the guard must not end the key's hold on
            // the entry.
            release.keep();
            waitingList->put(&key);
            continue;
        }
        // Read before the release, which can free an entry that is no longer in the graph.
        const bool initialWon = entry == graph->initial && graph->winningFed(entry).containsOrigin();
        release.release();
        if (initialWon) {
            if (strategy != nullptr) strategy->winning = true;
            improveBound();
            best = bestAfterImprovement();
        }
    }
    if (stopped) return false;
    if (!graph->winningFed(graph->initial).isEmpty() && slack() != 0) {
        improveBound();
        best = bestAfterImprovement();
    }

    if (initialWinning()) {
        if (exploreAll)
            solve(false);
        else
            flushBackward(*waitingList);
        if (stopped) return false;
        if (next != nullptr) next->put(&upperBound->bound);
        return true;
    }
    if (best >= 0 && next != nullptr) next->put(&best);
    if (strategy != nullptr) {
        flushBackward(*waitingList);
        strategy->fillFromGraph(1, false);
    }
    return false;
}

} // namespace zerk
