#include "smc/proba_checker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "model/expression.h"
#include "runtime/system.h"
#include "simulate/concrete_trace.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_selection.h"
#include "smc/histogram.h"
#include "smc/statistics.h"

namespace {

// A run that reaches its predicate this little past a time bound still reached it within the bound.
constexpr double kBoundMargin = 2.220446049250313e-16; // 2^-52

// The histogram's axis: what the bound part of the query measures.
std::string histogramLabel(const AbstractJob& job) {
    const ZOLT::expression_t& formula = job.formula;
    if (formula.empty() || formula.getSize() < 2) return "values";
    const ZOLT::expression_t& bound = formula[1];
    if (bound.getKind() != ZOLT::kind_t::CONSTANT) return bound.str();
    switch (bound.getValue()) {
    case 0:
        return "run length in steps";
    case 1:
        return "run duration in time";
    default:
        return bound.str();
    }
}

} // namespace

StatisticalStage* makeProbaChecker(void*) {
    return new ProbaChecker();
}

void ProbaChecker::keep(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == JOB) {
        clockBound = job->boundKind != 0;
        bound = job->boundValue;
        box = job->kind == 5 || job->kind == 7;
        if (job->boundKind == 2) boundClock = job->getLastCompiledExpression();
    } else if (key == EXPRESSION) {
        predicate = sharedExpression(value);
    } else if (key == PROBABILITY_BOUND) {
        theta = *static_cast<const double*>(value);
        estimation = theta <= 0;
    } else if (key == SMCOPTIONS) {
        plannedRuns = smcRunCount(options->epsilon, options->alpha);
    }
}

int32_t ProbaChecker::statistic(int32_t id) const {
    if (id != 3) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(plannedRuns - runs));
}

std::unique_ptr<ProbabilityRuns> ProbaChecker::makeRuns(uint32_t clockIndex) {
    TraceGenerator& g = newGenerator();
    g.strategy = strategy;
    if (clockBound)
        return std::make_unique<SimulatedRuns<ClockBound>>(
            g, *system, predicate, ClockBound{clockIndex, bound}, clockIndex, job, silent);
    return std::make_unique<SimulatedRuns<StepBound>>(
        g, *system, predicate, StepBound{static_cast<uint64_t>(bound), 0}, clockIndex, job, silent);
}

bool ProbaChecker::put(ConcreteState* initial) {
    uint32_t clockIndex = 0;
    if (clockBound)
        clockIndex = this->clockIndex(*system);
    else if (bound < 0)
        throw std::logic_error("Step bounds cannot have negative numbers");
    const VerificationOptions& o = *options;
    runs = 0;
    successes = 0;

    std::ofstream logFile;
    if (!o.probabilityLog.empty()) logFile.open(o.probabilityLog, std::ios::out | std::ios::trunc);
    const bool logging = logFile.is_open();
    std::string log;

    // The sequential test's steps per success and failure and its two thresholds; each check fails on NaN.
    double onSuccess = 0, onFailure = 0, accept = 0, reject = 0, sum = 0;
    if (!estimation) {
        const double p0 = theta + o.upperDelta;
        const double p1 = theta - o.lowerDelta;
        checkIndifferenceRegion(p0, p1);
        onSuccess = std::log(p1 / p0);
        onFailure = std::log((1 - p1) / (1 - p0));
        accept = std::log(o.beta / (1 - o.alpha));
        reject = std::log((1 - o.beta) / o.alpha);
    }
    const std::unique_ptr<ProbabilityRuns> runner = makeRuns(clockIndex);
    ProbabilityRuns& driver = *runner;
    ConcreteState& start = *initial;
    const int32_t limit = job->runs;
    const bool dump = std::getenv("KAVREL_DUMP_STATE") != nullptr;
    TraceSelection selection;
    selection.kind = traceOption;
    std::vector<double> reachValues;
    bool verdict = false;
    bool interrupted = false; // a run was stopped midway: its counts are not written

    while (!stopped) {
        // Progress, and the client's chance to interrupt, at the start of every run: also runs that need no
        // simulation can be stopped.
        if (!silent && job) job->tick();
        std::unique_ptr<ConcreteTrace> trace;
        if (selection.wantsTrace()) trace = std::make_unique<ConcreteTrace>(start);
        bool completed;
        try {
            completed = driver.run(start, trace.get());
        } catch (const InvalidStateReachedError&) {
            if (trace) giveTrace(*job, std::move(trace));
            throw;
        }
        if (!completed) {
            stopped = true;
            interrupted = true;
            break;
        }
        const bool within = driver.reached && (!clockBound || driver.endValue <= bound + kBoundMargin);
        if (trace && within) {
            const bool better =
                selection.kind == TraceSelection::first ||
                (clockBound ? selection.isSmaller(clockIndex, *trace) : selection.isShorter(*trace));
            if (better) selection.stored = std::move(trace);
        }
        const bool success = box ? !within : within;
        if (logging) {
            log += success ? '1' : '0';
            logFile.put(success ? '1' : '0');
        }
        if (dump) {
            std::ostringstream line;
            line << (success ? "1" : "0") << " ";
            driver.finalState->printDiscrete(line);
            std::string text = line.str();
            if (text.empty() || text.back() != '\n') text += '\n';
            std::cerr << text;
        }
        ++runs;
        successes += success ? 1 : 0;
        if (!estimation) {
            sum += success ? onSuccess : onFailure;
            if (accept >= sum) {
                verdict = true;
                break;
            }
            if (sum >= reject) break;
            continue;
        }
        if (within) reachValues.push_back(driver.endValue);
        if (limit > 0 && runs < static_cast<uint64_t>(limit)) continue;
        if (limit > 0) stopped = true;
        if (meetsPrecision(runs, successes, o.alpha, o.epsilon)) {
            verdict = true;
            if (job->frequency) {
                const int32_t count = o.histogramBarCount;
                buildHistogram(*job->frequency, clockBound, count > 0 ? static_cast<uint64_t>(count) : 0,
                               o.histogramBarWidth, reachValues, runs, histogramLabel(*job));
            }
            break;
        }
    }

    if (!interrupted) {
        job->runCount = runs;
        job->successCount = successes;
        job->estimate = probabilityInterval(runs, successes, o.alpha);
    }
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << successes << "/" << runs << " runs) ";
        *feedback = text.str();
    }
    if (logging) {
        logFile.close();
        // One whole line on the protocol channel, before the reply that follows it.
        std::cout << ("Simulations log: [" + log + "]\n") << std::flush;
    }
    if (selection.stored) giveTrace(*job, std::move(selection.stored));
    return pass(verdict);
}
