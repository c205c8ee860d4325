/*
 * Searches depth first for a run that stays within φ forever. Each successor runs through a chain
 * of stages into a fan-out that feeds the passed list, the two detectors and the transition stage;
 * states land on the stack and their transitions on the waiting stack. The put loop takes one
 * waiting transition at a time, backtracks to its source and sends the next successor round.
 * Notifications choose the stages and init wires them, so they come first. A shared stop flag ends
 * the loop once a witness is found.
 */
#include "explore/liveness_checker.h"

#include "common/exceptions.h"
#include "explore/copy_filters.h"
#include "explore/dfs_stack.h"
#include "explore/filter_configuration.h"
#include "explore/liveness_filters.h"
#include "explore/passed_list.h"
#include "explore/transition_filter.h"
#include "explore/waiting_stack.h"
#include "runtime/symbolic_state.h"

LivenessChecker::LivenessChecker(const FilterConfiguration* configuration) {
    using namespace pipeline;
    using namespace pipeline::name;
    waiting = new WaitingStack();
    members.add(waiting);
    stack = new DFSStack();
    members.add(stack);
    passed = configuration->createAs<PassedList>(PASSED_LIST);
    members.add(passed);
    transitions = configuration->createAs<Filter<SymbolicState, Successor>>(TRANSITION_FILTER_LIVENESS);
    members.add(transitions);
    toState = new SuccessorToSymbolicStateFilter();
    members.add(toState);
    successors = configuration->createAs<Filter<Successor, Successor>>(SUCCESSOR_FILTER_LIVENESS);
    members.add(successors);
    traceStage = configuration->createAs<Filter<Successor, Successor>>(TRACESTORE_FILTER);
    members.add(traceStage);
    extrapolation = configuration->createAs<Filter<Successor, Successor>>(EXTRAPOLATION_FILTER);
    members.add(extrapolation);
    progress = new JobProgressFilter<Successor>();
    members.add(progress);
    deadlocks = new DeadlockDetector(configuration);
    members.add(deadlocks);
    unbounded = new UnboundednessDetector();
    members.add(unbounded);
    fanOut = new While<Successor>();
    members.add(fanOut);
    restrictedDelay = new RestrictedDelayFilter();
    members.add(restrictedDelay);
    convexDelay = new ConvexDelayFilter();
    members.add(convexDelay);
    // The stack and both detectors report here. The first trace raises the stop flag and goes on;
    // later ones are swallowed, so one start state yields at most one counterexample.
    witness = makeAdapter<trace_t>([this](trace_t* found) {
        if (stop) return true;
        stop = true;
        return next->put(found);
    });
    members.add(witness);
    if (passed == nullptr || transitions == nullptr)
        throw Bug("The liveness search needs a passed list and a transition stage");
}

void LivenessChecker::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    members.notifyAll(key, value);
    if (key == STOP) {
        stop = true;
    } else if (key == EXPRESSION) {
        const auto* phi = static_cast<const Expression*>(value);
        // A convex property gets the convex delay stage and other properties the restricted one.
        // The choice takes effect when init wires the chain, so a property that changes the stage
        // needs another init.
        delay = phi == nullptr  ? nullptr
                : phi->convex ? static_cast<pipeline::Filter<Successor, Successor>*>(convexDelay)
                                : restrictedDelay;
    } else if (key == TRACESTORE) {
        tracing = value != nullptr;
    } else if (key == SILENT) {
        silent = value != nullptr && *static_cast<const bool*>(value);
    }
}

void LivenessChecker::init() {
    using namespace pipeline;
    // Also guarantees that the chain below has at least one stage, so start and out are not null
    // after the loop.
    if (delay == nullptr) throw Bug("The liveness search was given no property");
    // progress -> successors -> trace stage -> delay -> extrapolation -> fan-out, absent stages skipped.
    Filter<Successor, Successor>* chain[] = {silent ? nullptr : progress, successors,
                                             tracing ? traceStage : nullptr, delay, extrapolation};
    start = nullptr;
    Generator<Successor>* out = nullptr;
    for (Filter<Successor, Successor>* stage : chain) {
        if (stage == nullptr) continue;
        if (out != nullptr)
            out->connect(stage);
        else
            start = stage;
        out = stage;
    }
    out->connect(fanOut);
    // Drops the sinks of an earlier init, which would otherwise receive each successor twice. The
    // passed list is connected ahead of the transition path because a state has to be on the stack
    // before its transitions are listed.
    fanOut->sinks.clear();
    fanOut->connect(passed);
    fanOut->connect(deadlocks);
    fanOut->connect(unbounded);
    fanOut->connect(toState);
    passed->connect(stack);
    stack->passed = passed;
    stack->connect(witness);
    deadlocks->connect(witness);
    unbounded->connect(witness);
    toState->connect(transitions);
    transitions->connect(waiting);
    // The stack owns the states whose transitions are listed.
    if (auto* plain = dynamic_cast<TransitionFilter*>(transitions)) plain->borrowsState = true;
    members.initAll();
}

void LivenessChecker::cleanup() {
    stack->clear();
    waiting->clear();
    passed->clear();
    members.cleanupAll();
}

// Runs the whole search from one start state before returning. The passed list is left alone, so
// later start states profit from earlier ones; only cleanup empties it.
bool LivenessChecker::put(Successor* item) {
    stop = false;
    // The start state is kept within φ like every successor, but was counted and recorded already.
    delay->put(item);
    Successor taken;
    while (!stop) {
        // No transition is left, so the states still on the stack are finished and are popped one
        // by one.
        if (!waiting->get(&taken)) {
            while (!stack->empty()) stack->pop();
            return true;
        }
        // Backtrack to the state the transition leaves; its transitions were listed right after it was
        // pushed, so it is still on the stack.
        while (stack->top() != taken.state) {
            if (stack->empty()) throw Bug("The source of a waiting transition left the depth-first stack");
            stack->pop();
        }
        // The stack keeps the source state for its other waiting transitions, so the chain gets a
        // clone to change.
        Successor successor{taken.state->clone(), taken.transition, std::move(taken.extra)};
        start->put(&successor);
    }
    // Reached only after a stop, when waiting transitions may still refer to stacked states; both
    // are dropped together.
    stack->clear();
    waiting->clear();
    return true;
}

pipeline::Connectable* createLivenessChecker(const FilterConfiguration* configuration) {
    return new LivenessChecker(configuration);
}
