/*
 * Estimates a probability by simulating runs until the interval around the success ratio is narrow
 * enough, testing the width before each run. The planned run count worked out from the options
 * feeds only the remaining-runs statistic and does not limit the loop. One monitor serves the
 * whole put and is reset for each run. The job gets its counts, interval and histogram only when
 * the loop ended between runs, not when a run was cut short.
 */
#include "smc/proba_mitl.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "explore/keys.h"
#include "runtime/system.h"
#include "simulate/trace_selection.h"
#include "smc/histogram.h"
#include "smc/mitl_monitor.h"
#include "smc/statistics.h"

StatisticalStage* makeProbaMitl(void*) {
    return new ProbaMitl();
}

void ProbaMitl::init() {
    members.initAll();
}

void ProbaMitl::keep(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == EXPRESSION) {
        // An expression of another type casts to null, and put then refuses the query.
        formula = value == nullptr ? nullptr
                                   : std::dynamic_pointer_cast<MitlExpr>(
                                         static_cast<Expression*>(const_cast<void*>(value))->shared_from_this());
    } else if (key == SMCOPTIONS) {
        plannedRuns = smcRunCount(options->epsilon, options->alpha);
    }
}

int32_t ProbaMitl::statistic(int32_t id) const {
    if (id != 3) return 0;
    // More runs than planned can be done; the unsigned difference then wraps and the casts bring
    // it back as a negative number: 100 planned and 103 done give -3.
    return static_cast<int32_t>(static_cast<uint32_t>(plannedRuns - runs));
}

bool ProbaMitl::put(ConcreteState* initial) {
    if (!formula) throw std::logic_error("The query is not an MITL formula");
    const VerificationOptions& o = *options;
    TraceGenerator& g = newGenerator();
    g.strategy = strategy;
    MitlMonitor monitor(*system, formula);
    monitor.observer = job;
    monitor.muted = silent;
    runs = 0;
    successes = 0;
    TraceSelection selection;
    selection.kind = traceOption;
    std::vector<double> durations;
    const auto timeClock = static_cast<uint32_t>(system->timeClock);
    bool finished = false; // ended by the precision or a stop, not by a run that could not go on
    for (;;) {
        const ProbabilityInterval interval = probabilityInterval(runs, successes, o.alpha);
        // The wider side decides: an estimate of 0.10 within [0.06, 0.16] has sides of 0.04 and
        // 0.06, so an epsilon of 0.05 asks for another run.
        if (o.epsilon >= std::max(interval.upper - interval.estimate, interval.estimate - interval.lower) ||
            stopped) {
            finished = true;
            break;
        }
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) trace = std::make_unique<ConcreteTrace>(*initial);
        monitor.recorder = trace.get();
        g.startRun(*initial);
        ConcreteState& state = *g.currentState;
        monitor.reset(state);
        const bool completed = runMitl(g, state, monitor);
        monitor.finish(state);
        runEndHooks(state);
        // The cut run is not counted, and finished stays false, so the job keeps the counts and
        // estimate it had.
        if (!completed) {
            stopped = true;
            break;
        }
        ++runs;
        if (monitor.verdict) {
            // The cap replaces an infinite duration by the largest finite double before it reaches
            // the histogram.
            const double t = timeClock < state.size ? state.getValuesConst()[timeClock] : 0.0;
            durations.push_back(std::min(t, std::numeric_limits<double>::max()));
            ++successes;
            if (trace && (selection.kind == TraceSelection::first || selection.isSmaller(timeClock, *trace)))
                selection.stored = std::move(trace);
        }
    }
    if (finished) {
        job->runCount = runs;
        job->successCount = successes;
        job->estimate = probabilityInterval(runs, successes, o.alpha);
        if (job->frequency) {
            const int32_t count = o.histogramBarCount;
            // The durations hold one entry per satisfying run, while the total passed beside them
            // counts all runs.
            buildHistogram(*job->frequency, true, count > 0 ? static_cast<uint64_t>(count) : 0,
                           o.histogramBarWidth, durations, runs, "run duration in time");
        }
    }
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << successes << "/" << runs << " runs) ";
        *feedback = text.str();
    }
    if (job && selection.stored) giveTrace(*job, std::move(selection.stored));
    return pass(true);
}
