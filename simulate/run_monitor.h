#pragma once
// The monitor of one simulated run on behalf of a statistical checker or a learner: ends the run when its
// bound is exhausted or when an optional stop predicate holds, caps each delay so that a predicate over
// clocks is looked at just after the earliest moment it can hold (and inside integration steps where
// integrated values turn), ticks the job's progress and hands the run's states, delays and transitions to
// an optional recorder. The owner builds one per query and reuses it for every run.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/exceptions.h"
#include "explore/job.h"
#include "runtime/context.h"
#include "runtime/expression_tree.h"
#include "runtime/readwrite.h"
#include "runtime/transition.h"
#include "simulate/extremum_observer.h"
#include "simulate/predicate_onset.h"
#include "simulate/run_bounds.h"
#include "simulate/trace_recorder.h"

class System;

template <class Bound> class RunMonitor {
public:
    RunMonitor(System& system, ExpressionPtr stopPredicate, Bound bound)
        : bound(bound), stopPredicate(std::move(stopPredicate)) {
        if (this->stopPredicate) {
            ReadWriteVisitor visitor(&system);
            predicateReadsClocks = visitor.usesClocks(*this->stopPredicate);
            if (predicateReadsClocks)
                predicateClocks = collectObservedReads(system, *this->stopPredicate).readRegions.clocks;
        }
    }

    // {delay to take, fits}; fits false ends the run after this delay. A delay over which a predicate on
    // clocks starts to hold ends just after it starts; whether it holds there, and so ends the run, is
    // decided by afterDelay on the state the delay reaches, so that a window of the clock constraints alone
    // (with the rest of the predicate false) neither ends the run nor counts as reaching the predicate.
    std::pair<double, bool> limitDelay(ConcreteState& state, const std::vector<double>& rates,
                                       double requested) {
        if (recorder != nullptr) recorder->recordState(state);
        const auto [d, fits] = bound.limitDelay(state, rates, requested);
        if (predicateReadsClocks && d > 0) {
            const double c = predicateOnset(*stopPredicate, state, rates, d);
            if (c < d) return {c, true};
        }
        return {d, fits};
    }

    // A delay taken along an integration step passes through values that neither of its ends shows: a
    // predicate over integrated values may hold only around a point where one of them turns. The run then
    // ends at the first such point, and the delay taken is the part of the step up to it.
    template <class Generator> void observeWithinDelay(Generator& generator, ConcreteState& state) {
        if (!predicateReadsClocks) return;
        const std::vector<double>& times = generator.extremesWithinLastDelay(state, predicateClocks);
        if (times.empty()) return;
        ConcreteEvalContext context(&state);
        for (const double t : times) {
            generator.showWithinLastDelay(state, t);
            if (stopPredicate->evaluate(context) != 0) {
                delayWithin = t;
                return;
            }
        }
        generator.showEndOfLastDelay(state);
    }

    // nextProcess -1: nobody fires after this delay.
    bool afterDelay(ConcreteState& state, double delay, int64_t nextProcess) {
        if (delayWithin >= 0) {
            delay = delayWithin;
            delayWithin = -1;
        }
        if (recorder != nullptr) recorder->addDelay(delay, state);
        if (job && !silent) job->tick();
        const bool r = bound.afterDelay(state, delay, nextProcess);
        if (predicateReadsClocks && holds(state)) return false;
        return r;
    }

    void recordTransition(const ConcreteState& state, Transition transition) {
        if (recorder != nullptr) recorder->recordTransition(transition, state);
    }

    bool afterTransition(ConcreteState& state, Transition) {
        if (job && !silent) job->tick();
        const bool r = bound.afterTransition(state);
        if (stopPredicate && holds(state)) return false;
        return r;
    }

    // Hands the final state to the recorder and detaches it: the next run is recorded only when the owner
    // attaches one again.
    void finish(const ConcreteState& state) {
        if (recorder != nullptr) recorder->finish(state);
        recorder = nullptr;
    }

    // False when the bound allows no step at all.
    bool reset() {
        stopped = false;
        return bound.reset();
    }

    std::shared_ptr<AbstractJob> job;
    bool silent = false;
    AbstractTraceRecorder* recorder = nullptr; // not owned
    Bound bound;
    ExpressionPtr stopPredicate;
    bool stopped = false;
    bool predicateReadsClocks = false; // decided once: a predicate over data is tested after transitions only

private:
    IntervalSet<uint32_t> predicateClocks; // the continuous values the predicate reads
    double delayWithin = -1;               // where the last delay's step met the predicate, if it did

    bool holds(ConcreteState& state) {
        ConcreteEvalContext context(&state);
        if (stopPredicate->evaluate(context) == 0) return false;
        stopped = true;
        return true;
    }
};

// The monitor of a run without a bound (the randomized run search): recorder, progress and stop predicate.
using UnboundedRunMonitor = RunMonitor<NoBound>;
