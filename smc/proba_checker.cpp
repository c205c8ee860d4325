// The probability checker's put: per run, the test's or the estimate's step, the run log, the state dump and
// the trace selection; at the end the counts, the interval and the histogram go to the job.
#include "smc/proba_checker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/exceptions.h"
#include "explore/keys.h"
#include "model/expression.h"
#include "runtime/system.h"
#include "simulate/concrete_trace.h"
#include "simulate/run_bounds.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_selection.h"
#include "smc/histogram.h"
#include "smc/statistics.h"

namespace {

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

// The outcomes of the runs, "1" for a success and "0" otherwise: written to the file the options name as the
// runs end, and at the end as one line on the protocol channel. Nothing is logged without a file that opens.
class RunLog {
public:
    explicit RunLog(const std::string& path) {
        if (!path.empty()) file.open(path, std::ios::out | std::ios::trunc);
    }
    void add(bool success) {
        if (!file.is_open()) return;
        text += success ? '1' : '0';
        file.put(success ? '1' : '0');
    }
    // Closes the file and writes the line, before the reply that follows it.
    void finish() {
        if (!file.is_open()) return;
        file.close();
        std::cout << ("Simulations log: [" + text + "]\n") << std::flush;
    }

private:
    std::ofstream file;
    std::string text;
};

// The sequential test between "at least p0" and "at most p1": its steps per success and failure, its two
// thresholds and the sum so far.
struct SequentialTest {
    double onSuccess = 0;
    double onFailure = 0;
    double accept = 0;
    double reject = 0;
    double sum = 0;

    // Adds one run's outcome; the verdict once the sum crosses a threshold.
    std::optional<bool> add(bool success) {
        sum += success ? onSuccess : onFailure;
        if (accept >= sum) return true;
        if (sum >= reject) return false;
        return std::nullopt;
    }
};

// The test of θ: p0 = θ + upper-delta against p1 = θ - lower-delta with error probabilities alpha and beta,
// which must sum to less than 1; each check fails on NaN.
SequentialTest sequentialTest(double theta, const VerificationOptions& o) {
    const double p0 = theta + o.upperDelta;
    const double p1 = theta - o.lowerDelta;
    checkIndifferenceRegion(p0, p1);
    checkErrorProbabilities(o.alpha, o.beta);
    SequentialTest test;
    test.onSuccess = std::log(p1 / p0);
    test.onFailure = std::log((1 - p1) / (1 - p0));
    test.accept = std::log(o.beta / (1 - o.alpha));
    test.reject = std::log((1 - o.beta) / o.alpha);
    return test;
}

// A run's outcome and the discrete part of its last state, as one line on standard error.
void dumpRunEnd(bool success, const ConcreteState& state) {
    std::ostringstream line;
    line << (success ? "1" : "0") << " ";
    state.printDiscrete(line);
    std::string text = line.str();
    if (text.empty() || text.back() != '\n') text += '\n';
    std::cerr << text;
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

uint32_t ProbaChecker::boundClockIndex() {
    if (clockBound) return clockIndex(*system);
    if (bound < 0) throw std::logic_error("Step bounds cannot have negative numbers");
    return 0;
}

bool ProbaChecker::runOnce(ProbabilityRuns& driver, ConcreteState& start,
                           std::unique_ptr<ConcreteTrace>& trace) {
    try {
        return driver.run(start, trace.get());
    } catch (const InvalidStateReachedError&) {
        if (trace) giveTrace(*job, std::move(trace));
        throw;
    }
}

void ProbaChecker::offerTrace(TraceSelection& selection, std::unique_ptr<ConcreteTrace> trace,
                              uint32_t clockIndex) const {
    const bool better = selection.kind == TraceSelection::first ||
                        (clockBound ? selection.isSmaller(clockIndex, *trace) : selection.isShorter(*trace));
    if (better) selection.stored = std::move(trace);
}

bool ProbaChecker::estimateReady(int32_t limit) {
    if (limit > 0 && runs < static_cast<uint64_t>(limit)) return false;
    if (limit > 0) stopped = true;
    return meetsPrecision(runs, successes, options->alpha, options->epsilon);
}

void ProbaChecker::writeHistogram(const std::vector<double>& reachValues) {
    if (!job->frequency) return;
    const int32_t count = options->histogramBarCount;
    buildHistogram(*job->frequency, clockBound, count > 0 ? static_cast<uint64_t>(count) : 0,
                   options->histogramBarWidth, reachValues, runs, histogramLabel(*job));
}

void ProbaChecker::recordCounts() {
    job->runCount = runs;
    job->successCount = successes;
    job->estimate = probabilityInterval(runs, successes, options->alpha);
}

bool ProbaChecker::put(ConcreteState* initial) {
    const uint32_t clockIndex = boundClockIndex();
    runs = 0;
    successes = 0;
    RunLog log(options->probabilityLog);
    SequentialTest test;
    if (!estimation) test = sequentialTest(theta, *options);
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
        if (!runOnce(driver, start, trace)) {
            stopped = true;
            interrupted = true;
            break;
        }
        const bool within =
            driver.reached && (!clockBound || !pastTimeBound(driver.endValue, bound, driver.delays));
        if (trace && within) offerTrace(selection, std::move(trace), clockIndex);
        const bool success = box ? !within : within;
        log.add(success);
        if (dump) dumpRunEnd(success, *driver.finalState);
        ++runs;
        successes += success ? 1 : 0;
        if (!estimation) {
            if (const std::optional<bool> decided = test.add(success)) {
                verdict = *decided;
                break;
            }
            continue;
        }
        if (within) reachValues.push_back(driver.endValue);
        if (estimateReady(limit)) {
            verdict = true;
            writeHistogram(reachValues);
            break;
        }
    }

    if (!interrupted) recordCounts();
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << successes << "/" << runs << " runs) ";
        *feedback = text.str();
    }
    log.finish();
    if (selection.stored) giveTrace(*job, std::move(selection.stored));
    return pass(verdict);
}
