/*
 * Simulates a fixed number of runs and takes from each the extreme value an expression reached. A
 * put resolves the bound, and the bound's kind picks the observer type on which the templated loop
 * is then built. The loop fills the member list of values, from which the histogram, samples and
 * interval are written once it ends. A stop ends the loop early and drops the run it cut: the
 * histogram needs the full number of runs, the samples and interval at least one.
 */
#include "smc/proba_e_checker.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "explore/keys.h"
#include "model/expression.h"
#include "runtime/evaluation_errors.h"
#include "runtime/system.h"
#include "simulate/trace_selection.h"
#include "smc/histogram.h"
#include "smc/statistics.h"

StatisticalStage* makeProbaEChecker(void*) {
    return new ProbaEChecker();
}

void ProbaEChecker::keep(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == JOB) {
        clockBound = job->boundKind != 0;
        bound = job->boundValue;
        runs = job->runs;
        maximise = job->maximise != 0;
        // Only kind 2 brings a clock of its own, as the job's last compiled expression; for the
        // other kinds boundClock is left untouched.
        if (job->boundKind == 2) boundClock = job->getLastCompiledExpression();
    } else if (key == EXPRESSION) {
        expression = sharedExpression(value);
    }
}

bool ProbaEChecker::put(ConcreteState* initial) {
    uint32_t clock = 0;
    // A negative step bound has to be refused here: the cast to uint64_t below would turn -1 into
    // 2^64 - 1 steps.
    if (clockBound)
        clock = clockIndex(*system);
    else if (bound < 0)
        throw std::logic_error("Step bounds cannot have negative numbers");
    TraceGenerator& g = newGenerator();
    g.strategy = strategy;
    values.clear();
    if (clockBound) {
        ExtremumObserver<ClockBound> observer(*system, expression, ClockBound{clock, bound});
        runAll(*initial, observer, clock);
    } else {
        ExtremumObserver<StepBound> observer(*system, expression, StepBound{static_cast<uint64_t>(bound), 0});
        runAll(*initial, observer, clock);
    }
    return pass(true);
}

template <class Bound>
void ProbaEChecker::runAll(ConcreteState& start, ExtremumObserver<Bound>& observer, uint32_t clock) {
    observer.job = job;
    observer.silent = silent;
    TraceGenerator& g = *generator;
    TraceSelection selection;
    selection.kind = traceOption;
    // A count of zero or less plans no run: the loop is skipped and the job gets neither histogram
    // nor samples.
    const uint64_t planned = runs > 0 ? static_cast<uint64_t>(runs) : 0;
    while (values.size() < planned && !stopped) {
        // Progress, and the client's chance to interrupt, also for runs that take no step.
        if (!silent && job) job->tick();
        // Tested again because the tick itself may have brought the stop.
        if (stopped) break;
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) trace = std::make_unique<ConcreteTrace>(start);
        // The observer only borrows the trace, which this iteration owns, so the pointer is set
        // anew for each run, to null when none is recorded.
        observer.recorder = trace.get();
        g.startRun(start);
        ConcreteState& state = *g.currentState;
        bool completed = true;
        try {
            // When start returns false no step is simulated, but completed stays true and the run
            // still gives its value.
            if (observer.start(state)) {
                if constexpr (std::is_same_v<Bound, ClockBound>)
                    completed = g.runExtremum(state, observer);
                else
                    completed = g.runExtremumSteps(state, observer);
            }
        } catch (const InvalidStateReachedError&) {
            // The recorder is cleared before the trace it points to is moved away.
            observer.recorder = nullptr;
            giveFailedTrace(std::move(trace), state);
            throw;
        }
        observer.finish(state);
        // The hooks come before the stop check, so they also see a run that is then dropped.
        runEndHooks(state);
        // A run cut short by a stop request is no sample of the query's runs, also when the stop came
        // during a delay and the loop ended it as usual.
        if (!completed || g.stopRequested) {
            stopped = true;
            break;
        }
        const double value = maximise ? observer.max : observer.min;
        if (!std::isfinite(value)) {
            // An infinite or undefined sample would make the mean and its interval undefined.
            const ZOLT::expression_t& f = job->formula;
            const std::string name = f.getSize() > 4 ? f[4].str() : std::string();
            throw CannotEvaluateExpression("Overflow on observed variable: " + name,
                                           f.getSize() > 4 ? f[4].getPosition() : ZOLT::position_t(), name, -1);
        }
        values.push_back(value);
        if (trace) {
            // Unless the first trace is wanted, the candidate has to beat the kept one. The clock
            // index means something only under a clock bound, so a step bound compares lengths
            // instead.
            const bool better = selection.kind == TraceSelection::first ||
                                (std::is_same_v<Bound, ClockBound> ? selection.isSmaller(clock, *trace)
                                                                   : selection.isShorter(*trace));
            if (better) selection.stored = std::move(trace);
        }
    }

    // The observed expression is the formula's child 4, hence the size checks before each use; for
    // an expression x the label reads "max: x" or "min: x".
    if (values.size() == planned && planned != 0 && job->frequency) {
        const ZOLT::expression_t& f = job->formula;
        const bool integral = f.getSize() > 4 && f[4].getType().isIntegral();
        std::string label = maximise ? "max: " : "min: ";
        if (f.getSize() > 4) label += f[4].str();
        const int32_t count = options->histogramBarCount;
        buildHistogram(*job->frequency, !integral, count > 0 ? static_cast<uint64_t>(count) : 0,
                       options->histogramBarWidth, values, planned, label);
    }
    // Without values (a stop before the first run ended) the job keeps what it had.
    if (!values.empty()) {
        // A copy, as the member list stays readable until the next put clears it.
        job->samples = values;
        job->estimate = studentTInterval(values, options->alpha);
    }
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << values.size() << " runs) ";
        *feedback = text.str();
    }
    // Also reached after a stop: the trace kept from the completed runs is still given.
    if (selection.stored) giveTrace(*job, std::move(selection.stored));
}
