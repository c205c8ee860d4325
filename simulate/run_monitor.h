#pragma once
// The monitor of one simulated run on behalf of a statistical checker or a learner: ends the run when its
// bound is exhausted or when an optional stop predicate holds, caps each delay so that a predicate over
// clocks is looked at from the earliest instant it can hold (and inside integration steps, on their
// interpolant), ticks the job's progress and hands the run's states, delays and transitions to
// an optional recorder. The owner builds one per query and reuses it for every run.
#include <algorithm>
#include <cstdint>
#include <limits>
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
    // clocks starts to hold ends at the first instant it holds: at the point where a clock constraint
    // reaches its bound (`x == 1` holds there only), or just after the change that opens a window. Whether
    // it holds there, and so ends the run, is decided by afterDelay on the state the delay reaches, so that
    // a window of the clock constraints alone (with the rest of the predicate false) neither ends the run
    // nor counts as reaching the predicate.
    std::pair<double, bool> limitDelay(ConcreteState& state, const std::vector<double>& rates,
                                       double requested) {
        return limitDelay(state, rates, requested, nullptr);
    }
    // The same for a delay of a generator, which may take it along an integration step: the values it
    // integrates are looked at within the delay on the step's interpolant (observeWithinDelay), and here,
    // where only the chord of the step is known, they are held at their start.
    template <class Generator>
    std::pair<double, bool> limitDelay(Generator& generator, ConcreteState& state,
                                       const std::vector<double>& rates, double requested) {
        if (!predicateReadsClocks || generator.hybridIntervals.empty())
            return limitDelay(state, rates, requested, nullptr);
        heldRates = rates;
        for (const auto& [low, high] : generator.hybridIntervals)
            for (int64_t i = std::max<int64_t>(low, 1);
                 i <= high && i < static_cast<int64_t>(heldRates.size()); ++i)
                heldRates[static_cast<size_t>(i)] = 0;
        return limitDelay(state, rates, requested, &heldRates);
    }

    std::pair<double, bool> limitDelay(ConcreteState& state, const std::vector<double>& rates,
                                       double requested, const std::vector<double>* pathRates) {
        if (recorder != nullptr) recorder->recordState(state);
        currentRates = &rates;
        const auto [d, fits] = bound.limitDelay(state, rates, requested);
        endsOnPoint = -1;
        endsOnInstant = true;
        if (predicateReadsClocks && d > 0) {
            const LinearPath path(state.getValuesConst(), pathRates != nullptr ? pathRates : &rates);
            const Instant at = predicateOnset(*stopPredicate, state, path, d, onInstant);
            if (at.point && at.delay <= d) endsOnPoint = at.delay;
            if (at.delay < d) {
                endsOnInstant = at.point;
                return {at.delay, true};
            }
        }
        return {d, fits};
    }

    // A delay taken along an integration step passes through values that neither of its ends shows: a
    // predicate over integrated values may hold only between two crossings of its constraints on the
    // step's interpolant, or around a point where a value turns. The run then ends at the first such
    // instant, and the delay taken is the part of the step up to it.
    template <class Generator> void observeWithinDelay(Generator& generator, ConcreteState& state) {
        if (!predicateReadsClocks) return;
        const auto onPath = [&](EvaluationContext& context) { return stopPredicate->evaluate(context) != 0; };
        const auto onState = [&](bool onPoint) { return evaluate(state, onPoint); };
        if (foundWithin(generator.searchWithinLastDelay(state, onsetMargin, onPath, onState))) return;
        const std::vector<double> times = generator.extremesWithinLastDelay(state, predicateClocks);
        if (times.empty()) return;
        for (const double t : times) {
            generator.showWithinLastDelay(state, t);
            if (evaluate(state, false)) {
                delayWithin = t;
                endsOnPoint = -1;
                return;
            }
        }
        generator.showEndOfLastDelay(state);
        // The interpolant of a long step may turn short of a value that the run passes on its way to the
        // turn and again after it (an equality there): between the turns, each part's interpolant runs
        // through the values the run has at its ends.
        foundWithin(generator.searchWithinLastDelay(state, onsetMargin, onPath, onState, times));
    }

    // nextProcess -1: nobody fires after this delay.
    bool afterDelay(ConcreteState& state, double delay, int64_t nextProcess) {
        if (delayWithin >= 0) {
            delay = delayWithin;
            delayWithin = -1;
            endsOnInstant = false;
        }
        if (recorder != nullptr) recorder->addDelay(delay, state);
        if (job && !silent) job->tick();
        const bool r = bound.afterDelay(state, delay, nextProcess);
        const bool onPoint = endsOnPoint >= 0 && delay == endsOnPoint;
        endsOnPoint = -1;
        onInstant = endsOnInstant;
        // The onset looked at every instant of a delay without end; the values it leaves (infinite, or
        // undefined for a clock that stands still) are no instant of the run.
        if (predicateReadsClocks && !std::isinf(delay) && holds(state, onPoint, onInstant)) return false;
        return r;
    }

    void recordTransition(const ConcreteState& state, Transition transition) {
        if (recorder != nullptr) recorder->recordTransition(transition, state);
    }

    bool afterTransition(ConcreteState& state, Transition) {
        if (job && !silent) job->tick();
        const bool r = bound.afterTransition(state);
        if (stopPredicate && holds(state, false, onInstant)) return false;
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
        onInstant = true;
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
    // The delay at whose end the onset found the predicate holding on a point (-1: none): there a clock
    // constraint that the delay's rounding leaves a hair short of its bound counts as on it.
    double endsOnPoint = -1;
    std::vector<double> heldRates; // the run's rates with the integrated values held still
    // The rates of the run's last delay (the generator's), which tell the differences that stay.
    const std::vector<double>* currentRates = nullptr;
    // Whether the last delay ends where the run's generator took it (a bound its clocks were put on, or a
    // delay it sampled), not where this monitor cut it short on an open piece of the predicate's onset.
    bool endsOnInstant = true;
    // Whether the run stands at such an instant: clocks that sums of delays leave a rounding off a decimal
    // bound are on it there, for the predicate as for a guard. A transition takes no time, so its state
    // stands where the delay before it ended.
    bool onInstant = true;

    bool evaluate(ConcreteState& state, bool onPoint, bool atInstant = false) {
        if (predicateReadsClocks)
            return holdsOnState(*stopPredicate, state, currentRates, onPoint, atInstant);
        ConcreteEvalContext context(&state);
        return stopPredicate->evaluate(context) != 0;
    }
    // Keeps the instant a search within the last delay found, if it found one.
    bool foundWithin(const Instant& at) {
        if (!(at.delay < std::numeric_limits<double>::infinity())) return false;
        delayWithin = at.delay;
        endsOnPoint = at.point ? at.delay : -1;
        return true;
    }
    bool holds(ConcreteState& state, bool onPoint, bool atInstant) {
        if (!evaluate(state, onPoint, atInstant)) return false;
        stopped = true;
        return true;
    }
};

// The monitor of a run without a bound (the randomized run search): recorder, progress and stop predicate.
using UnboundedRunMonitor = RunMonitor<NoBound>;
