/*
 * Replays the transitions of a trace on symbolic states, one layer of path nodes after another,
 * and picks the witness from the last layer. The stages form a chain whose sink appends to the
 * same list that the loop consumes from its front. When no state of a layer can take the next
 * transition, the replay goes on once from that layer with unconstrained clocks, provided the
 * caller gave a list for the previous layer.
 */
#include "explore/trace_generation.h"

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "explore/successor_filter.h"
#include "explore/trace.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

void FilterConfiguration::replayTrace(const SymbolicState* initial, Trace& trace, PathList& result,
                                      PathList* previous, PathList* final) const {
    using namespace pipeline;
    System* system = initial->system;
    ConnectableList stages;
    auto* delay = createAs<Filter<Successor, Successor>>(name::DELAY_FILTER);
    stages.add(delay);
    auto* successor = createAs<Filter<Successor, Successor>>(name::SUCCESSOR_FILTER);
    stages.add(successor);
    auto* end = new FunctionToSinkAdapter<append, Successor>(append(&result));
    stages.add(end);
    const bool enumerate = system->hasPriorities || system->broadcastReceiverClockGuards;
    Filter<Successor, Successor>* copy = nullptr;
    Filter<SymbolicState, Successor>* transitions = nullptr;
    FilterSuccessorByTransition* byTransition = nullptr;
    if (enumerate) {
        copy = createAs<Filter<Successor, Successor>>(name::COPY_FILTER);
        stages.add(copy);
        transitions = createAs<Filter<SymbolicState, Successor>>(name::TRANSITION_FILTER);
        stages.add(transitions);
        byTransition = new FilterSuccessorByTransition();
        stages.add(byTransition);
    }
    if (delay == nullptr || successor == nullptr ||
        (enumerate && (copy == nullptr || transitions == nullptr)))
        throw Bug("Cannot generate the trace");
    if (enumerate) {
        transitions->connect(copy);
        copy->connect(successor);
        successor->connect(byTransition);
        byTransition->connect(delay);
    } else {
        successor->connect(delay);
    }
    delay->connect(end);
    // The system has to be known before init: TransitionFilter, for one, throws a Bug without it.
    stages.notifyAll(key::SYSTEM, system);
    stages.initAll();

    // One step of the replay from a state the caller gives up.
    // A state's other transitions are enumerated for the priorities and broadcast receivers they decide,
    // but only the trace's own is taken.
    auto* taking = dynamic_cast<SuccessorFilter*>(successor);
    auto step = [&](SymbolicState* state, Transition t) {
        if (enumerate) {
            if (taking != nullptr) taking->only = t;
            byTransition->expected = t;
            transitions->put(state);
        } else {
            Successor item{state, t, nullptr};
            successor->put(&item);
            successor->put(nullptr);
        }
    };

    // The null holds the front of the list, where later steps have the node being expanded, while
    // the initial state is delayed.
    result.push_back(nullptr);
    Successor first{initial->clone(), emptyTransition(), nullptr};
    delay->put(&first);
    result.pop_front();

    if (final != nullptr) final->clear();
    trace.reset();
    bool fallback = false;
    while (!trace.atEnd()) {
        const Transition t = trace.current();
        // Until the fallback, previous holds the layer last expanded, which is what the fallback
        // starts from.
        if (previous != nullptr && !fallback) previous->clear();
        // The null ends the layer, and its successors gather behind it: A, B, null becomes B,
        // null, C once A has given C.
        result.push_back(nullptr);
        while (result.front() != nullptr) {
            PathPtr node = result.front();
            step(node->state->clone(), t);
            if (previous != nullptr && !fallback) previous->push_back(node);
            result.pop_front();
        }
        result.pop_front();
        if (result.empty()) {
            if (previous == nullptr) throw Bug("Cannot generate the trace");
            if (fallback) break;
            const uint32_t dim = static_cast<uint32_t>(system->clocks.size());
            for (const PathPtr& node : *previous) {
                // The guard frees the copy if setting up the zone throws; release then hands it to
                // step, which gives it up to the chain.
                StateGuard s(node->state->cloneDiscrete());
                s.get()->zone = dbm::fed_t(dim);
                s.get()->zone.assignUniverse();
                step(s.release(), t);
            }
            fallback = true;
            if (result.empty()) break;
        }
        // Keep only the nodes that no other node of the layer includes.
        for (auto a = result.begin(); a != result.end();) {
            bool removeA = false;
            for (auto b = std::next(a); b != result.end();) {
                // 1 or 3 drops b and 2 drops a, so of two equal nodes the earlier stays and the
                // order of the layer is kept.
                const uint32_t r = (*a)->state->relation(*(*b)->state);
                if (r == 1 || r == 3) {
                    b = result.erase(b);
                } else if (r == 2) {
                    removeA = true;
                    break;
                } else {
                    ++b;
                }
            }
            // The next node is looked up only now, since the inner loop may have erased the one
            // that followed a.
            a = removeA ? result.erase(a) : std::next(a);
        }
        trace.next();
    }
    // Moving the layer empties result, so makeTrace returns null and the nodes reached with
    // unconstrained clocks are found in final alone.
    if (fallback && !result.empty() && final != nullptr) final->splice(final->end(), result);
    stages.cleanupAll();
}

PathPtr makeTrace(const FilterConfiguration& configuration, const SymbolicState* initial,
                  const std::shared_ptr<Trace>& trace, const ExpressionPtr& predicate, PathList* previous,
                  PathList* final) {
    PathList result;
    configuration.replayTrace(initial, *trace, result, previous, final);
    if (!predicate) return result.empty() ? nullptr : result.front();
    for (const PathPtr& node : result) {
        // The predicate runs on a copy, so that evaluating it cannot change the path's state.
        StateGuard copy(node->state->clone());
        SymbolicEvalContext ctx(copy.get());
        if (predicate->evaluate(ctx) != 0) return node;
    }
    return nullptr;
}
