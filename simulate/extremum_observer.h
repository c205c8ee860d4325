#pragma once
// The observer of an expected-value query: follows one double expression over a run and keeps its smallest
// and largest value. The expression is evaluated again after a delay only when it reads values that change
// with time, and after a transition only when the transition moved a process whose location it tests,
// wrote one of the cells it reads, or the network can spawn processes; an expression over meta variables,
// whose writes are not logged, after every transition.
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "explore/job.h"
#include "runtime/context.h"
#include "runtime/expression_tree.h"
#include "runtime/transition.h"
#include "simulate/memory_regions.h"
#include "simulate/run_bounds.h"
#include "simulate/trace_recorder.h"

class System;

// What an observed expression reads, found once per query.
struct ObservedReads {
    bool readsTime = false;
    MemoryRegionVisitor readRegions;
    IntervalSet<uint32_t> readProcesses;
};
ObservedReads collectObservedReads(System& system, Expression& expression);

// Whether the transition, fired through `written`, may have changed what `reads` describes.
bool transitionMayChange(const System& system, const ObservedReads& reads, const ConcreteDWLogCtx* written,
                         Transition transition);

// Whether `value` lies in the set: a bisection over the intervals' lower ends.
bool intervalSetContains(const IntervalSet<uint32_t>& set, uint32_t value);

// The expression's value in the state: its double result, or its integer result when it left none.
double observedValue(Expression& expression, ConcreteState& state);

template <class Bound> class ExtremumObserver {
public:
    ExtremumObserver(System& system, ExpressionPtr expression, Bound bound)
        : bound(bound), system(&system), expression(std::move(expression)),
          reads(collectObservedReads(system, *this->expression)) {}

    // Starts a run; false when the bound allows no step (the run is not simulated).
    bool start(ConcreteState& state) {
        min = std::numeric_limits<double>::infinity();
        max = -std::numeric_limits<double>::infinity();
        update(state);
        return bound.reset();
    }
    std::pair<double, bool> limitDelay(ConcreteState& state, const std::vector<double>& rates, double d) {
        if (recorder != nullptr) recorder->recordState(state);
        return bound.limitDelay(state, rates, d);
    }
    bool afterDelay(ConcreteState& state, double delay, int64_t nextProcess) {
        if (recorder != nullptr) recorder->addDelay(delay, state);
        if (job && !silent) job->tick();
        const bool r = bound.afterDelay(state, delay, nextProcess);
        if (reads.readsTime) update(state);
        return r;
    }
    // Between the ends of a delay taken along an integration step, an integrated value the expression reads
    // may turn: the expression is evaluated where it does.
    template <class Generator> void observeWithinDelay(Generator& generator, ConcreteState& state) {
        if (!reads.readsTime) return;
        const std::vector<double>& times = generator.extremesWithinLastDelay(state, reads.readRegions.clocks);
        if (times.empty()) return;
        for (const double t : times) {
            generator.showWithinLastDelay(state, t);
            update(state);
        }
        generator.showEndOfLastDelay(state);
    }
    void recordTransition(const ConcreteState& state, Transition transition) {
        if (recorder != nullptr) recorder->recordTransition(transition, state);
    }
    bool afterTransition(ConcreteState& state, Transition transition) {
        if (job && !silent) job->tick();
        const bool r = bound.afterTransition(state);
        if (transitionMayChange(*system, reads, logContext.get(), transition)) update(state);
        return r;
    }
    void finish(ConcreteState& state) {
        update(state);
        if (recorder != nullptr) recorder->finish(state);
        recorder = nullptr;
    }
    // The run loop fires each transition through the context made here.
    std::shared_ptr<ConcreteDWLogCtx> makeLogContext(ConcreteState& state) {
        logContext = std::make_shared<ConcreteDWLogCtx>(&state);
        return logContext;
    }
    void update(ConcreteState& state) {
        const double r = observedValue(*expression, state);
        max = std::max(max, r);
        min = std::min(min, r);
        ++evaluations;
    }
    bool readsProcess(uint32_t process) const { return intervalSetContains(reads.readProcesses, process); }

    std::shared_ptr<AbstractJob> job;
    bool silent = false;
    AbstractTraceRecorder* recorder = nullptr; // not owned; detached by finish
    Bound bound;
    System* system;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    ExpressionPtr expression;
    std::shared_ptr<ConcreteDWLogCtx> logContext;
    ObservedReads reads;
    uint64_t evaluations = 0; // how often the expression was evaluated
};
