/*
 * Solves a timed game over a graph of symbolic states, with forward exploration and
 * back-propagation fed from one waiting list. The constructor collects the stages, init wires
 * them, and notify hands parameters to the filter, the graph and the stages; the System must have
 * arrived before put. A key of kind 1 sends its entry through the forward chain, which stores
 * successors and queues new keys, while other keys send theirs to the backward stage. After the
 * loop, put reads the verdict from the winning or losing federation of the initial entry and then
 * completes or clears the strategy.
 */
#include "games/zerk_filter.h"

#include <string>

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "explore/keys.h"
#include "games/back_propagation.h"
#include "games/forward_filters.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/key_to_state.h"
#include "games/zone_strategy.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zerk {

namespace {

// A stage that the registry does not give comes back null: required() refuses that for the
// indispensable ones, and init leaves the others out of the chain.
template <class T>
T* fromRegistry(const FilterConfiguration& registry, const char* name, pipeline::ConnectableList& members) {
    return members.add(registry.createAs<T>(name));
}

template <class T> T* required(T* stage, const char* name) {
    if (stage == nullptr) throw Bug(("Game solving needs the stage \"" + std::string(name) + "\"").c_str());
    return stage;
}

} // namespace

// ---- Serializer ----

bool Serializer::put(Successor* item) {
    // A null item, or a zone of at most one DBM, needs no splitting and goes on unchanged.
    if (item == nullptr || item->state == nullptr || item->state->zone.size() <= 1) return next->put(item);
    StateGuard incoming(item->state);
    const dbm::fed_t whole = item->state->zone; // keeps the DBMs while the incoming state's zone changes
    bool answer = true;
    for (const dbm::fedlink_t* l = whole.first(); l != nullptr; l = l->next) {
        // The last DBM reuses the incoming state and the earlier ones get clones of its discrete
        // part, so a zone of three DBMs costs two clones. The incoming state must not be released
        // sooner, as the clones are taken from it.
        SymbolicState* state = l->next == nullptr ? incoming.release() : incoming.get()->cloneDiscrete();
        state->zone.assignDbm(l->dbm);
        Successor one{state, item->transition, item->extra};
        // The put stands before the && so that the remaining DBMs are still passed on after one
        // was answered with false; the answer is true only if all of them were accepted.
        answer = next->put(&one) && answer;
    }
    return answer;
}

// ---- Construction ----

ZerkFilter::ZerkFilter(const FilterConfiguration& registry, bool weak, ZerkStateSet& stateSet, bool buchi)
    : weak(weak), buchi(buchi), graph(stateSet.shared_from_this()) {
    using namespace pipeline::name;
    using Successors = pipeline::Filter<Successor, Successor>;
    const char* backwardName = weak ? name::AWEAK_BACKWARD : name::AUNTIL_BACKWARD;
    extrapolation = fromRegistry<Successors>(registry, ZERK_EXTRAPOLATION_FILTER, members);
    delay = fromRegistry<Successors>(registry, DELAY_FILTER, members);
    successor = fromRegistry<Successors>(registry, SUCCESSOR_FILTER, members);
    transition = required(
        fromRegistry<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER, members),
        TRANSITION_FILTER);
    copy = fromRegistry<Successors>(registry, COPY_FILTER, members);
    backward =
        required(fromRegistry<pipeline::Filter<const void*, waitingkey_t>>(registry, backwardName, members),
                 backwardName);
    waitingList =
        required(fromRegistry<WaitingList>(registry, name::WAITING_LIST, members), name::WAITING_LIST);
    forwardProgress = members.add(new JobProgressFilter<waitingkey_t>());
    backwardProgress = members.add(new JobProgressFilter<const void*>());
    forward = members.add(makeZerkForwardFilter());
    keyToState = members.add(new ZerkKey2SymbolicState(graph.get()));
    reuseForward = members.add(makeZerkReuseForwardFilter(keyToState));
    serializer = members.add(new Serializer());
}

ZerkFilter::~ZerkFilter() = default;

void ZerkFilter::init() {
    // A silent run enters behind the progress stages. The heads are chosen here and not again, so
    // the silent flag has to arrive before init.
    forwardHead = silent ? static_cast<pipeline::Sink<waitingkey_t>*>(reuseForward) : forwardProgress;
    backwardHead = silent ? static_cast<pipeline::Sink<const void*>*>(backward) : backwardProgress;
    forwardProgress->connect(reuseForward);
    reuseForward->connect(waitingList);
    keyToState->connect(transition);

    // transition -> copy -> successor -> delay -> extrapolation -> serializer -> forward -> waiting list,
    // without the stages the registry did not give.
    pipeline::Filter<Successor, Successor>* chain[] = {copy, successor, delay, extrapolation, serializer};
    pipeline::Generator<Successor>* last = transition;
    // Without copy and delay, for example, transition leads to successor, then to extrapolation,
    // serializer and forward. The serializer is made by the constructor, so the chain has at least
    // that stage.
    for (auto* stage : chain) {
        if (stage == nullptr) continue;
        last->connect(stage);
        last = stage;
    }
    last->connect(forward);
    forward->connect(waitingList);

    backwardProgress->connect(backward);
    backward->connect(waitingList);

    // The stages get the address of the field, not its value: what solve assigns before each
    // forward step is then visible to them without another notification.
    forward->currentEntry = &currentEntry;
    serializer->currentEntry = &currentEntry;
    members.notifyAll(key::ZERKSTATESET, graph.get());
    if (buchi || forceExploreAll) {
        // A Büchi run needs the whole graph, so decided entries are worked on too and the search
        // does not end at the first decision about the initial entry.
        forceExploreAll = true;
        // These bytes live only until the end of the block: a receiver has to read the value
        // during the notification and must not keep the pointer.
        const uint8_t buchiByte = buchi ? 1 : 0, all = 1;
        notify(key::ZERKBUCHI, &buchiByte);
        members.notifyAll(key::ZERKFORCE_EXPLORE_ALL, &all);
    }
    members.initAll();
}

// ---- Parameters ----

void ZerkFilter::passConditionsToStrategy() {
    // The conditions are handed over when they arrive, and a strategy announced later does not
    // trigger this again, so the strategy has to be notified first.
    if (strategy == nullptr) return;
    strategy->winCondition = conditions.win;
    strategy->loseCondition = conditions.lose;
    strategy->safety = weak;
}

void ZerkFilter::notify(const char* key, const void* value) {
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == key::STORESTRATEGY) {
        strategy = static_cast<Strategy*>(const_cast<void*>(value));
    } else if (key == pipeline::key::STOP) {
        stopped = true;
    } else if (key == pipeline::key::SILENT) {
        silent = byteValue(value);
    } else if (key == key::BACKPROPAGATEALL) {
        const bool all = byteValue(value);
        // Without the flag only the side that settles the verdict in put is propagated: losing
        // points for the weak form, winning points for the other.
        propagateWin = all || !weak;
        propagateLose = all || weak;
        forward->propagateWin = reuseForward->propagateWin = propagateWin;
        forward->propagateLose = reuseForward->propagateLose = propagateLose;
    } else if (key == pipeline::key::JOB) {
        // Read before the job is passed on, since that call may fill in the conditions. If one was
        // already set, the job does not trigger another hand-over to the strategy.
        const bool unset = !conditions.win && !conditions.lose;
        conditions.notify(key, value);
        if (unset && value != nullptr) passConditionsToStrategy();
    } else if (key == key::ZERKWIN || key == key::ZERKLOSE) {
        conditions.notify(key, value);
        if (conditions.complete()) passConditionsToStrategy();
    } else if (key == key::ZERKFORCE_EXPLORE_ALL) {
        forceExploreAll = byteValue(value);
    }
    graph->notify(key, value);
    members.notifyAll(key, value);
}

// ---- The loops ----

bool ZerkFilter::workedOn(const GraphEntry* entry) const {
    // A key can outlive the usefulness of its entry: entries no longer in the graph are skipped,
    // and decided ones too unless everything must be explored.
    return entry->has(GraphEntry::InGraph) && (forceExploreAll || !entry->has(GraphEntry::Decided));
}

bool ZerkFilter::propagate(GraphEntry* entry) {
    const void* item = entry;
    backwardHead->put(&item);
    // The backward stage reports through this flag on the entry that it could not finish; the
    // caller then has to queue the key again.
    return entry->has(GraphEntry::Postponed);
}

// True means only that the initial entry was decided, not that it was won; false means a stop or
// an empty waiting list. The callers ignore the answer and read the federations instead.
bool ZerkFilter::solve(bool stopWhenDecided) {
    waitingkey_t key{nullptr, 1, {}};
    system->checkNoStopwatches();
    for (;;) {
        if (stopped) return false;
        if (!waitingList->get(&key)) return false;
        GraphEntry* entry = key.entry;
        const bool initial = entry == graph->initial;
        // A queued key holds its entry. The guard gives that hold back when the key is done, and
        // keep() cancels this for a key that returns to the list.
        KeyRelease release(*graph, key);
        if (key.kind == 1) {
            if (workedOn(entry)) {
                currentEntry = entry;
                forwardHead->put(&key);
                system->checkNoStopwatches();
            }
        } else if (workedOn(entry) && propagate(entry)) {
            // Postponed: the key goes back, still holding its entry.
            release.keep();
            waitingList->put(&key);
            continue;
        }
        release.release();
        // Tested only after a key of the initial entry itself was handled, which spares the check
        // for the other entries.
        if (stopWhenDecided && initial && graph->initialDecided()) return true;
    }
}

// Empties the list without exploring: backward keys are propagated, including those queued
// meanwhile, and forward keys are dropped. The exploration that these stood for is lost, so call
// it only when the search need not go on from them.
void ZerkFilter::flushBackward(WaitingList& list) {
    waitingkey_t key{nullptr, 0, {}};
    while (!stopped && list.get(&key)) {
        GraphEntry* entry = key.entry;
        KeyRelease release(*graph, key);
        // An entry of a reused graph that still waits for its re-exploration cannot be settled without
        // exploring; recomputing it would only queue its forward key, which flushing drops, again and again.
        if (key.kind == 1 || entry->has(GraphEntry::Reexplore)) continue;
        if (workedOn(entry) && propagate(entry)) {
            release.keep();
            list.put(&key);
        }
    }
}

bool ZerkFilter::put(SymbolicState* initial) {
    if (initial == nullptr) return false;
    if (system == nullptr) throw Bug("Game solving started without a System");
    currentEntry = nullptr;
    graph->resetAll();
    if (graph->initial != nullptr) {
        // A graph kept from an earlier query: its initial entry is re-evaluated and re-queued from there.
        queueForward(*graph, *waitingList, graph->initial, initial->marks);
    } else {
        // The initial state is entered like a successor without transition: it passes the delay,
        // extrapolation, serializer and forward stages only.
        SymbolicState* state = initial->clone();
        // The stages take over the state they are given, so they get the clone and the caller
        // keeps its own.
        state->gameCounter = 1;
        Successor first{state, emptyTransition(), nullptr};
        pipeline::Sink<Successor>* entrance = delay;
        if (entrance == nullptr) entrance = extrapolation;
        if (entrance == nullptr) entrance = serializer;
        // Cleared first, so that it stays null when no stage stores an entry for the initial
        // state; put then answers false below.
        forward->newEntry = nullptr;
        entrance->put(&first);
        graph->initial = forward->newEntry;
    }
    if (graph->initial == nullptr) return false; // no valuation satisfies the initial invariants

    solve(!forceExploreAll);
    // A stop ends the search without verdict; it may also come while the strategy is being completed,
    // which then is not one.
    auto interrupted = [this] {
        if (!stopped) return false;
        if (strategy != nullptr && !testing) strategy->clear(true);
        return true;
    };
    if (interrupted()) return false;
    // Pruning may have taken an initial entry without successors and sets; it neither wins nor loses.
    auto originIn = [this](bool winning) {
        GraphEntry* entry = graph->initial;
        if (entry == nullptr) return false;
        // The verdict concerns the starting point of the game, so it is enough to look whether the
        // origin lies in the federation, whatever else the entry wins or loses.
        return (winning ? graph->winningFed(entry) : graph->losingFed(entry)).containsOrigin();
    };
    if (weak) {
        // The weak form wins unless a loss is shown. A pruned initial entry therefore counts as a
        // win here, but as no win in the until form below.
        const bool lost = originIn(false);
        if (!lost) {
            if (strategy != nullptr) {
                flushBackward(*waitingList);
                // The flush ends early on a stop, and a strategy filled from half-propagated marks
                // would be wrong, so the stop is asked for again.
                if (interrupted()) return false;
                strategy->fillFromGraph(0, testing);
                strategy->clear(false);
            }
            if (next != nullptr) next->put(nullptr);
            return true;
        }
        // A cooperative run goes on exploring from here: flushing would drop the forward keys it still
        // needs, and leave entries unexplored whose losing points it then never finds.
        if (strategy != nullptr && !testing) {
            flushBackward(*waitingList);
            if (interrupted()) return false;
            strategy->clear(true);
        }
        return false;
    }
    const bool won = originIn(true);
    if (won) {
        if (strategy != nullptr) flushBackward(*waitingList);
        if (buchi) {
            flushBackward(*waitingList);
            if (interrupted()) return false;
            // This win is provisional: ZerkBuchiFilter goes on to refine the accepting parts, so
            // the next stage is not told yet.
            if (strategy != nullptr) strategy->fillFromGraph(1, false);
            return true;
        }
        if (interrupted()) return false;
        if (next != nullptr) next->put(nullptr);
        if (strategy != nullptr) strategy->clear(false);
        return true;
    }
    // A testing run leaves before the flush, which keeps the queued forward keys for further
    // exploration.
    if (strategy == nullptr || testing) return false;
    flushBackward(*waitingList);
    if (interrupted()) return false;
    strategy->fillFromGraph(1, false);
    strategy->clear(true);
    return false;
}

} // namespace zerk
