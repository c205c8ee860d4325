/*
 * Holds what the statistical checkers have in common: taking in notifications, passing on the
 * verdict and handing traces to the job. notify stores the shared inputs, then shows the key to
 * the derived class through keep. newGenerator, runEndHooks and giveFailedTrace dereference those
 * inputs unchecked, so system, options and job must have arrived before a run starts.
 * installStatisticalCheckers publishes the checker factories and the test functions in two tables.
 */
#include "smc/statistical_checker.h"

#include "explore/keys.h"
#include "runtime/system.h"
#include "smc/proba_checker.h"
#include "smc/proba_compare_checker.h"
#include "smc/proba_e_checker.h"
#include "smc/proba_mitl.h"
#include "smc/proba_simulator.h"
#include "smc/rand_simulator.h"
#include "smc/statistics.h"

void StatisticalChecker::init() {
    if (system != nullptr) system->resetCoverage();
    members.initAll();
}

void StatisticalChecker::notify(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == JOB) {
        // The job is shared with the session: one that no shared pointer owns is refused.
        if (value == nullptr) throw std::bad_weak_ptr();
        // Shared ownership keeps the job alive for as long as this checker holds it.
        job = static_cast<AbstractJob*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == FEEDBACK) {
        feedback = static_cast<std::string*>(const_cast<void*>(value));
    } else if (key == SMCOPTIONS) {
        options = static_cast<const VerificationOptions*>(value);
    } else if (key == STRATEGY) {
        if (value != nullptr)
            strategy = static_cast<StrategyInterface*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == OPTIONTRACE) {
        traceOption = *static_cast<const uint8_t*>(value);
    } else if (key == STOP) {
        stopped = true;
        // A run in progress is told through its generator; before the first newGenerator there is
        // none.
        if (generator) generator->stopRequested = true;
    }
    keep(key, value);
    members.notifyAll(key, value);
}

bool StatisticalChecker::pass(bool verdict) {
    // The next stage gets the address of a local, valid only during this put.
    if (this->next != nullptr) this->next->put(&verdict);
    return verdict;
}

void StatisticalChecker::giveFailedTrace(std::unique_ptr<ConcreteTrace> trace, const ConcreteState& state) {
    if (!trace) return;
    // The final state has to be added first, because giveTrace takes the trace away.
    trace->finish(state);
    giveTrace(*job, std::move(trace));
}

void StatisticalChecker::runEndHooks(ConcreteState& state) {
    ConcreteEvalContext context(&state);
    system->runEndHooks(context);
}

ExpressionPtr StatisticalChecker::sharedExpression(const void* value) {
    if (value == nullptr) throw std::bad_weak_ptr();
    return static_cast<Expression*>(const_cast<void*>(value))->shared_from_this();
}

TraceGenerator& StatisticalChecker::newGenerator() {
    // Destroys the old generator before the new one is built, so the two never coexist; references
    // returned earlier dangle from here on.
    generator.reset();
    generator = std::make_unique<TraceGenerator>(*system, *options);
    return *generator;
}

uint32_t BoundClock::clockIndex(System& system) const {
    if (!boundClock) return static_cast<uint32_t>(system.timeClock);
    // A clock evaluates to its continuous index where there is no state.
    EvaluationContext context(nullptr);
    return static_cast<uint32_t>(boundClock->evaluate(context));
}

void giveTrace(AbstractJob& job, std::unique_ptr<ConcreteTrace> trace) {
    ConcreteTrace* given = trace.release();
    // After the swap, given points to the trace the job held before, or is null if it had none,
    // which delete accepts.
    job.swapTrace(given);
    delete given;
}

void installStatisticalCheckers() {
    StatisticalCheckerFactories& factories = statisticalCheckerFactories();
    factories.proba = &makeProbaChecker;
    factories.compare = &makeProbaCompareChecker;
    factories.expectation = &makeProbaEChecker;
    factories.simulator = &makeProbaSimulator;
    factories.mitl = &makeProbaMitl;
    factories.randomized = &makeRandSimulator;
    StatisticalTests& tests = statisticalTests();
    tests.binomialTestPValue = &binomialTestPValue;
    tests.studentTTestPValue = &studentTTestPValue;
    tests.printEstimate = &printEstimate;
    tests.printEstimateWithCI = &printEstimateWithCI;
}
