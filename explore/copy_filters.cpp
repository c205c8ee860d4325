/*
 * Passes symbolic states and successors from stage to stage, filtering, re-expanding or copying
 * them on the way. The query stage drops successors that fail an expression. The expansion stage
 * drives a private chain ending in its own store, loads states back from that store until it is
 * empty, and then hands on the state it was given. The copy stages hold one transition back, so
 * that the last one can take the source state instead of a copy. A stage that stops a state
 * recycles it or leaves it to its guard.
 */
#include "explore/copy_filters.h"

#include <algorithm>

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/program_expression.h"

// ---- QueryFilter ----

void QueryFilter::notify(const char* key, const void* value) {
    if (key != pipeline::key::EXPRESSION) return;
    auto* e = static_cast<Expression*>(const_cast<void*>(value));
    expression = e != nullptr ? e->shared_from_this() : nullptr;
    // The old table goes before the early return, so an expression that is null or not decided by
    // location tests alone leaves it empty and put evaluates every state.
    tests.clear();
    decided.clear();
    slots = 0;
    std::vector<LocationVariable*> found;
    if (!expression || !locationTestsOf(*expression, found, kMostTests)) return;
    for (const LocationVariable* test : found) {
        tests.push_back(Test{size_t(test->processSlot), test->location});
        slots = std::max(slots, size_t(test->processSlot) + 1);
    }
    // One entry per combination of truth values: 3 tests give 8 entries, and 16 tests would give
    // 65536.
    decided.assign(size_t(1) << tests.size(), -1);
}

bool QueryFilter::put(Successor* item) {
    {
        StateGuard guard(item->state);
        SymbolicEvalContext ctx(item->state);
        // A state with too few locations for the tested slots cannot be looked up, so it is
        // evaluated directly below.
        if (!decided.empty() && item->state->locations.size() >= slots) {
            const std::vector<Location*>& locations = item->state->locations;
            size_t truths = 0;
            // Test k supplies bit k: of three tests, the first and third holding gives 1 + 4 = 5.
            for (size_t k = 0; k < tests.size(); ++k)
                truths |= size_t(locations[tests[k].slot] == tests[k].location) << k;
            int8_t& value = decided[truths];
            if (value < 0) value = expression->evaluate(ctx) != 0 ? 1 : 0;
            if (value == 0) return false;
        } else if (expression && expression->evaluate(ctx) == 0) {
            return false;
        }
        // From here the next stage owns the state; on the early returns above the guard still
        // holds it.
        guard.release();
    }
    return next->put(item);
}

// ---- ExpansionFilter ----

ExpansionFilter::ExpansionFilter(const FilterConfiguration* configuration) {
    using namespace pipeline::name;
    transition = configuration->createAs<pipeline::Filter<SymbolicState, Successor>>(TRANSITION_FILTER);
    members.add(transition);
    copy = configuration->createAs<pipeline::Filter<Successor, Successor>>(COPY_FILTER);
    members.add(copy);
    successor = configuration->createAs<pipeline::Filter<Successor, Successor>>(SUCCESSOR_FILTER);
    members.add(successor);
    delay = configuration->createAs<pipeline::Filter<Successor, Successor>>(DELAY_FILTER);
    members.add(delay);
    traceStoreStage = configuration->createAs<pipeline::Filter<Successor, Successor>>(TRACESTORE_FILTER);
    members.add(traceStoreStage);
    passedWaitingList = configuration->createAs<PassedWaitingList>(PASSED_WAITING_LIST);
    members.add(passedWaitingList);
}

void ExpansionFilter::notify(const char* key, const void* value) {
    // The private store publishes no figures.
    if (key == pipeline::key::TELEMETRY) return;
    members.notifyAll(key, value);
    if (key == pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::key::TRACESTORE) {
        traceStoreOn = value != nullptr;
    } else if (key == pipeline::key::SPACEOPT) {
        spaceOpt = value != nullptr ? *static_cast<const uint8_t*>(value) : 0;
    }
}

// Wires the private chain once. It reads traceStoreOn and next, so the notifications and the
// connection to the following stage must come before it.
void ExpansionFilter::init() {
    members.initAll();
    if (transition == nullptr) throw Bug("ExpansionFilter without a transition stage");
    pipeline::Generator<Successor>* out = transition;
    if (copy != nullptr) {
        transition->connect(copy);
        out = copy;
    }
    auto* adapter = pipeline::makeAdapter<Successor>([this](Successor* item) { return expand(item); });
    out->setAdapter(adapter);
    out->connect(adapter);

    pipeline::Generator<Successor>* tail = successor;
    // Absent stages are skipped and the tail moves along: with trace storing on and no delay
    // stage, successor feeds the trace store stage, which feeds the passed-waiting list.
    auto link = [&tail](pipeline::Filter<Successor, Successor>* stage) {
        if (stage == nullptr) return;
        if (tail != nullptr) tail->connect(stage);
        tail = stage;
    };
    if (traceStoreOn) link(traceStoreStage);
    link(delay);
    if (tail != nullptr) tail->connect(passedWaitingList);
    if (passedWaitingList != nullptr) passedWaitingList->connect(next);
}

bool ExpansionFilter::expand(Successor* item) {
    if (item == nullptr) {
        // The end of a state's transitions, for a successor stage that waits for them (broadcasts with
        // clock-guarded receivers).
        if (successor != nullptr) successor->put(nullptr);
        return false;
    }
    StateGuard guard(item->state);
    SymbolicState* state = item->state;
    // The committed test below must judge the locations being entered, so the move comes first. It
    // writes to the item's state, which is why each transition needs a state of its own here.
    for (Transition t = item->transition; *t != nullptr; ++t)
        state->setLocation((*t)->process->index, (*t)->target);
    // With spaceOpt 1 a target must be committed and also pass notAtLoopEntry to go on. The value
    // 2 waives the first condition, the value 3 the second.
    if (spaceOpt != 2 && !state->isCommitted()) return false;
    if ((state->notAtLoopEntry(item->transition) || spaceOpt == 3) && successor != nullptr) {
        guard.release();
        return successor->put(item);
    }
    return false;
}

bool ExpansionFilter::put(SymbolicState* state) {
    {
        StateGuard guard(state);
        if (spaceOpt != 0) {
            // The transition stage takes over what it is given, so it gets a clone and the
            // original remains for next.
            transition->put(state->clone());
            SymbolicStateReference* reference = nullptr;
            // Expanding a loaded state may add further states to the store, so this loop follows
            // whole chains of them and ends when get finds nothing more.
            while (passedWaitingList != nullptr && passedWaitingList->get(&reference)) {
                StateGuard loaded(SymbolicState::create(system != nullptr ? system : state->system));
                reference->load(loaded.get());
                reference->commit(true);
                transition->put(loaded.release());
            }
        }
        guard.release();
    }
    Successor item{state, emptyTransition(), nullptr};
    return next->put(&item);
}

// ---- Copy stages ----

bool LazyCopyFilter::put(Successor* item) {
    if (item == nullptr) {
        next->put(nullptr);
        return true;
    }
    if (!isEmptyTransition(item->transition)) {
        // A new transition shows that the held one was not the last, so the held one gets a clone.
        // For t1, t2 and the end item, the output is t1 with a clone, t2 with the source state,
        // then null.
        if (pending) {
            Successor copy{item->state->clone(), pending.get(), pendingExtra};
            next->put(&copy);
        }
        pending.hold(item->transition);
        pendingExtra = item->extra;
        return true;
    }
    // The end item came with nothing held, so no successor will take its state; it is recycled and
    // no null is sent.
    if (!pending) {
        SymbolicState::recycle(item->state);
        return true;
    }
    // The released pointer refers to the holder's own buffer, which stays intact until the next
    // hold, so it is good for the put below.
    Successor last{item->state, pending.release(), std::move(pendingExtra)};
    pendingExtra = nullptr;
    next->put(&last);
    next->put(nullptr);
    return true;
}

// Works like the lazy stage but sends a null on every transition it receives as well as at the
// end: t1, t2 and the end item give null, t1, null, t2, null. The item's extra expression is not
// carried over.
bool ReducingLazyCopyFilter::put(Successor* item) {
    if (item == nullptr) throw Bug("ReducingLazyCopyFilter takes no null item");
    if (!isEmptyTransition(item->transition)) {
        if (pending) {
            Successor copy{item->state->duplicate(), pending.get(), nullptr};
            next->put(&copy);
        }
        pending.hold(item->transition);
        next->put(nullptr);
        return true;
    }
    if (!pending) {
        SymbolicState::recycle(item->state);
        return true;
    }
    Successor last{item->state, pending.release(), nullptr};
    next->put(&last);
    next->put(nullptr);
    return true;
}

// Keeps the original and sends a clone down the chain, where it may be changed. Only one state is
// remembered, so RestoreSource must fetch it before the next put replaces it.
bool CopySource::put(SymbolicState* state) {
    saved = state;
    return next->put(state->clone());
}

// Swaps the worked-on state for the saved original while the item keeps its transition and extra.
// A null item ends here and is not passed on.
bool RestoreSource::put(Successor* item) {
    if (item == nullptr) return true;
    SymbolicState::recycle(item->state);
    item->state = source->saved;
    return next->put(item);
}
