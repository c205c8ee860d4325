#include "explore/reachability.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <unordered_set>
#include <utility>

#include "common/exceptions.h"
#include "explore/filter_configuration.h"
#include "explore/symmetry_filter.h"
#include "explore/trace.h"
#include "explore/trace_generation.h"
#include "explore/unbounded_clock_filter.h"
#include "runtime/clock_constraints.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "zones/fed_text.h"

// ---- Bound stages ----

void ReachabilitySup::notify(const char* key, const void* value) {
    if (key == pipeline::key::SUP_FEEDBACK) {
        bounds = static_cast<BoundRecord*>(const_cast<void*>(value));
    } else if (key == pipeline::key::BOUND_LIMITS) {
        limits = static_cast<BoundLimits*>(const_cast<void*>(value));
    } else if (key == pipeline::key::JOB) {
        auto* j = static_cast<AbstractJob*>(const_cast<void*>(value));
        job = j != nullptr ? j->shared_from_this() : nullptr;
    }
}

namespace {
// Whether lower bound a of a clock is at most lower bound b: by value, and at the same value the non-strict
// one (x >= 3) lies below the strict one (x > 3). Flipping the strictness bit of the raw encodings orders
// them so.
bool lowerBoundAtMost(int32_t a, int32_t b) {
    return (a ^ 1) <= (b ^ 1);
}

// Whether a clock's raw bound v lies where an abstraction that keeps the asked side exact up to the constant
// leaves it as it is: an upper bound at most the constant, a lower bound below it or non-strictly at it.
bool withinExact(int32_t v, int32_t constant, bool supremum) {
    const int64_t atMost = 2 * int64_t{constant} + 1;
    return supremum ? v <= atMost : (int64_t{v ^ 1}) <= (atMost ^ 1);
}
} // namespace

bool BoundLimits::passed() const {
    return std::any_of(past.begin(), past.end(), [](uint8_t p) { return p != 0; });
}

bool BoundLimits::exhausted() const {
    bool limited = false;
    for (size_t k = 0; k < exactUpTo.size(); ++k) {
        if (exactUpTo[k] == kUnlimited) continue;
        if (k >= past.size() || past[k] == 0) return false;
        limited = true;
    }
    return limited;
}

bool ReachabilitySup::putBound(Successor* item, bool supremum) {
    {
        StateGuard guard(item->state);
        SymbolicEvalContext ctx(item->state);
        if (job->getCompiledExpression(0)->evaluate(ctx) == 0) return false;
        const size_t count = job->getExpressionCount();
        bool open = false;
        for (size_t i = 1; i < count; ++i) {
            if (limits != nullptr && limits->isKnown(i - 1)) continue;
            const ExpressionPtr bound = job->getCompiledExpression(i);
            const int32_t v = bound->evaluate(ctx);
            BoundRecord& r = bounds[i - 1];
            if (limits != nullptr && i - 1 < limits->exactUpTo.size()) {
                const int32_t limit = limits->exactUpTo[i - 1];
                if (limit != BoundLimits::kUnlimited && !withinExact(v, limit, supremum)) {
                    // The value may be the abstraction's: this record says nothing, the others go on.
                    if (limits->past[i - 1] == 0 && i - 1 < limits->ownsLimit.size() &&
                        limits->ownsLimit[i - 1] != 0)
                        limits->restart = true;
                    limits->past[i - 1] = 1;
                    continue;
                }
                if (i - 1 < limits->past.size() && limits->past[i - 1] != 0) continue;
            }
            // An upper bound of a clock already orders by its raw encoding: value, then x <= c above x < c.
            const bool clockInf = !supremum && dynamic_cast<const ClockInfExpr*>(bound.get()) != nullptr;
            if (supremum ? v >= r.lower : clockInf ? lowerBoundAtMost(v, r.upper) : v <= r.upper) {
                (supremum ? r.lower : r.upper) = v;
                r.found = true;
            }
        }
        if (limits != nullptr && (limits->exhausted() || limits->restart)) return false;
        if (limits != nullptr && !limits->known.empty()) {
            bool all = true;
            for (size_t i = 1; i < count; ++i)
                all = all && (limits->isKnown(i - 1) || bounds[i - 1].upper == bounds[i - 1].lower);
            // The known records are not at their tops: the search ends as one that met every state would.
            if (all) {
                limits->answered = true;
                return false;
            }
        }
        // A record the first search passed cannot be answered by it.
        for (size_t i = 1; i < count; ++i) {
            const bool past = limits != nullptr && i - 1 < limits->past.size() && limits->past[i - 1] != 0;
            open = open || past || bounds[i - 1].upper != bounds[i - 1].lower;
        }
        if (count > 1 && open) return false;
        guard.release();
    }
    return next->put(item);
}

bool ReachabilitySup::put(Successor* item) {
    return putBound(item, true);
}

bool ReachabilityInf::put(Successor* item) {
    return putBound(item, false);
}

// ---- The search ----

ReachabilityFilter::ReachabilityFilter(const FilterConfiguration* configuration)
    : configuration(configuration) {
    using namespace pipeline;
    using namespace pipeline::name;
    auto succ = [&](const char* n) { return configuration->createAs<Filter<Successor, Successor>>(n); };
    progress = configuration->createAs<Filter<SymbolicState, SymbolicState>>(PROGRESS_FILTER);
    members.add(progress);
    transition = configuration->createAs<Filter<SymbolicState, Successor>>(TRANSITION_FILTER);
    members.add(transition);
    copy = succ(COPY_FILTER);
    members.add(copy);
    successor = succ(SUCCESSOR_FILTER);
    members.add(successor);
    distance = succ(DISTANCE_FILTER);
    members.add(distance);
    sorting = succ(SORTING_FILTER);
    members.add(sorting);
    traceStoreStage = succ(TRACESTORE_FILTER);
    members.add(traceStoreStage);
    delay = succ(DELAY_FILTER);
    members.add(delay);
    canonize = succ(CANONIZE_FILTER);
    members.add(canonize);
    symmetry = succ(SYMMETRY_FILTER);
    members.add(symmetry);
    extrapolation = succ(EXTRAPOLATION_FILTER);
    members.add(extrapolation);
    passedWaitingList = configuration->createAs<PassedWaitingList>(PASSED_WAITING_LIST);
    members.add(passedWaitingList);
    query = succ(QUERY_FILTER);
    members.add(query);
    expansion = configuration->createAs<Filter<SymbolicState, Successor>>(EXPANSION_FILTER);
    members.add(expansion);
    sup = new ReachabilitySup();
    members.add(sup);
    inf = new ReachabilityInf();
    members.add(inf);
    unbounded = new UnboundedClockFilter();
    members.add(unbounded);
    observable = new ObservableFilter<SymbolicState>();
    members.add(observable);
    observable->observer = dynamic_cast<ObservableFilter<SymbolicState>::Observer*>(sorting);
}

void ReachabilityFilter::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    static const bool dump = std::getenv("KAVREL_DUMP_STATE") != nullptr;
    if (key == STOP) {
        // A stop without a reason still stops.
        stopMessage = value != nullptr ? static_cast<const char*>(value) : "Stopped";
        // Only a state announced with the stop is the one to check: a stop for another reason (the user's)
        // is not taken back with a kept cheapest state.
        reachedState = nullptr;
    } else if (key == EXPRESSION) {
        auto* e = static_cast<Expression*>(const_cast<void*>(value));
        expression = e != nullptr ? e->shared_from_this() : nullptr;
    } else if (key == REACHEDSTATE) {
        reachedState = static_cast<SymbolicState*>(const_cast<void*>(value));
        // The state a stop reports; a cheapest state kept without stopping is no such state.
        if (dump && reachedState != nullptr && stopMessage) {
            std::cerr << "Reached:\n";
            reachedState->printDiscrete(std::cerr);
            std::cerr << dbm::federationToString(reachedState->zone,
                                                 SystemClockAccessor(*reachedState->system, *reachedState),
                                                 true)
                      << '\n';
        }
    } else if (key == MINCOST) {
        if (dump && value != nullptr) std::cerr << "cost=" << *static_cast<const int32_t*>(value) << '\n';
    } else if (key == SYSTEM) {
        auto* s = static_cast<System*>(const_cast<void*>(value));
        system = s != nullptr ? s->shared_from_this() : nullptr;
    } else if (key == CHECKTRACE) {
        checkTrace = true;
    } else if (key == TRACESTORE) {
        traceStore = static_cast<TraceStore*>(const_cast<void*>(value));
        traceStoreOn = traceStore != nullptr;
    } else if (key == TARGET_ORDER) {
        targetOrder = true;
    } else if (key == BOUND_LIMITS) {
        limits = static_cast<BoundLimits*>(const_cast<void*>(value));
    } else if (key == JOB) {
        auto* j = static_cast<AbstractJob*>(const_cast<void*>(value));
        job = j != nullptr ? j->shared_from_this() : nullptr;
        supMode = job && job->kind == 40;
        infMode = job && job->kind == 41;
    } else if (key == STRATEGY) {
        const auto* s = static_cast<const StrategyInterface*>(value);
        if (s != strategy) {
            strategy = s;
            if (passedWaitingList != nullptr) passedWaitingList->clear();
        }
    }
    members.notifyAll(key, value);
}

void ReachabilityFilter::init() {
    using namespace pipeline;
    entry = sorting != nullptr ? static_cast<Sink<SymbolicState>*>(observable)
                               : static_cast<Sink<SymbolicState>*>(progress);
    Generator<SymbolicState>* cur = observable;
    if (progress != nullptr) {
        cur->connect(progress);
        cur = progress;
    } else if (sorting == nullptr) {
        entry = transition;
    }
    if (transition == nullptr || delay == nullptr)
        throw Bug("The reachability search needs transition and delay stages");
    cur->connect(transition);
    Generator<Successor>* out = transition;
    auto link = [&out](Filter<Successor, Successor>* stage) {
        if (stage == nullptr) return;
        out->connect(stage);
        out = stage;
    };
    link(copy);
    link(successor);
    if (targetOrder) link(distance);
    link(sorting);
    if (traceStoreOn) link(traceStoreStage);
    link(delay);
    link(canonize);
    link(symmetry);
    link(extrapolation);
    if (supMode || infMode) {
        link(unbounded);
        unbounded->storesIn(passedWaitingList);
        unbounded->followsCanonisation(dynamic_cast<SymmetryFilter*>(symmetry));
    }
    out->connect(passedWaitingList);
    Filter<Successor, Successor>* property = supMode   ? sup
                                             : infMode ? static_cast<ReachabilitySup*>(inf)
                                                       : query;
    if (passedWaitingList != nullptr) passedWaitingList->connect(property != nullptr ? property : next);
    if (property != nullptr) {
        property->connect(next);
        if (expansion != nullptr) expansion->connect(property);
    } else if (expansion != nullptr) {
        expansion->connect(next);
    }
    members.initAll();
}

bool ReachabilityFilter::goOn() {
    if ((supMode || infMode) && limits != nullptr &&
        (limits->exhausted() || limits->answered || limits->restart))
        return false;
    if (!stopMessage) return true;
    if (checkTrace) runTraceCheck();
    return !stopMessage;
}

// A state reached through the hull of a store that merges zones may lie where no run goes. Its trace is
// replayed with exact zones: a state of the replay that satisfies the query confirms it. Otherwise the
// discrete states along the trace keep their zones apart from now on and the search begins again, since the
// hulls it dropped also held valuations that runs reach, whose successors the passed states would never
// give again. Each such round keeps at least one more discrete state apart, or at last every one: once the
// zones along a trace are exact, what it reaches is reached by a run along it.
void ReachabilityFilter::runTraceCheck() {
    if (reachedState == nullptr || traceStore == nullptr || !start) return;
    const SymbolicState* reached = std::exchange(reachedState, nullptr);
    PathList previous, fallback;
    const PathPtr found = makeTrace(*configuration, start.get(), traceStore->createTrace(reached->traceIndex),
                                    expression, &previous, &fallback);
    if (found) return;
    if (passedWaitingList == nullptr || !refineAlong(*reached, previous, fallback)) {
        // No refinement is left to try: the stop stands, but nothing shows that a run reaches the state.
        undecided = true;
        return;
    }
    stopMessage.reset();
    searchAgain = true;
    next->put(nullptr); // the end sink forgets the state
}

bool ReachabilityFilter::refineAlong(const SymbolicState& reached, const PathList& previous,
                                     const PathList& fallback) {
    bool refined = passedWaitingList->keepApart(reached);
    std::unordered_set<const Path*> seen;
    for (const PathList* layer : {&previous, &fallback})
        for (const PathPtr& last : *layer)
            for (const Path* p = last.get(); p != nullptr && seen.insert(p).second; p = p->parent.get())
                refined = passedWaitingList->keepApart(*p->state) || refined;
    return refined || passedWaitingList->keepAllApart();
}

bool ReachabilityFilter::explore() {
    if (goOn()) {
        SymbolicStateReference* reference = nullptr;
        while (!searchAgain && passedWaitingList->get(&reference)) {
            StateGuard state(SymbolicState::create(system.get()));
            reference->load(state.get());
            reference->commit(state.get()->storeKey == 0);
            entry->put(state.release());
            if (!goOn()) break;
        }
        // An end sink that keeps the cheapest state never stops the search: its state is checked at the end.
        if (!searchAgain && !stopMessage && checkTrace) runTraceCheck();
    }
    return std::exchange(searchAgain, false);
}

bool ReachabilityFilter::put(Successor* initial) {
    stopMessage.reset();
    undecided = false;
    searchAgain = false;
    reachedState = nullptr;
    StateGuard initialGuard(initial->state);
    if (passedWaitingList == nullptr) throw Bug("The reachability search needs a passed/waiting list");
    std::unique_ptr<pipeline::Source<SymbolicStateReference*>> enumeration(passedWaitingList->enumerate());
    if (enumeration) {
        SymbolicStateReference* reference = nullptr;
        while (!stopMessage && enumeration->get(&reference)) {
            if (expansion == nullptr) throw Bug("The reachability search needs an expansion stage");
            StateGuard state(SymbolicState::create(system.get()));
            reference->load(state.get());
            reference->commit(false);
            expansion->put(state.release());
            if (!goOn()) return true;
        }
        if (stopMessage) return true;
    }
    initial->state->storeKey = 1;
    // Traces are replayed from this state, and a refined search begins again from it.
    start.reset(checkTrace ? initial->state->clone() : nullptr);
    const Transition transition = initial->transition;
    initialGuard.release();
    delay->put(initial);
    while (explore()) {
        passedWaitingList->clear();
        Successor again{start->clone(), transition, nullptr};
        delay->put(&again);
    }
    start.reset();
    return true;
}

void ReachabilityFilter::Recycle::operator()(SymbolicState* state) const {
    SymbolicState::recycle(state);
}

pipeline::Connectable* createReachabilityFilter(const FilterConfiguration* configuration) {
    return new ReachabilityFilter(configuration);
}
