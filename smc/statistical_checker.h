#pragma once
// What the checkers of statistical queries share. A checker is a pipeline stage whose only input is the
// initial concrete state and whose only output is the verdict; everything else it finds (counts, estimates,
// samples, the histogram, the comparison series, a witness run) goes into the job and the model checker's
// feedback text. The model checker makes it, notifies it, calls init, puts the initial state once and
// cleans it up (check/statistical_hooks.h).
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "check/statistical_hooks.h"
#include "common/options.h"
#include "explore/job.h"
#include "runtime/context.h"
#include "runtime/expression_tree.h"
#include "runtime/states.h"
#include "simulate/concrete_trace.h"
#include "simulate/run_monitor.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_generator.h"
#include "simulate/trace_recorder.h"

class System;

// The notifications every checker keeps, and the verdict's way out.
class StatisticalChecker : public StatisticalStage {
public:
    // Resets the System's coverage counters.
    void init() override;
    // The common keys (system, silent flag, job, feedback text, options, strategy, trace option, stop) and then the class's own;
    // every key is forwarded to the (empty) member list.
    void notify(const char* key, const void* value) override;

protected:
    // A key of the class's own; the job is already kept when JOB arrives here.
    virtual void keep(const char* key, const void* value) = 0;
    // Passes the verdict to the next stage and returns it.
    bool pass(bool verdict);
    // A run that reached an invalid state: its trace, ended in the state where the run stopped, goes to the
    // job.
    void giveFailedTrace(std::unique_ptr<ConcreteTrace> trace, const ConcreteState& state);
    // The end hooks of the System, run on the final state of a run.
    void runEndHooks(ConcreteState& state);
    // The expression an EXPRESSION notification carries, shared with its owner.
    static ExpressionPtr sharedExpression(const void* value);
    // A new generator for this put, replacing the one of an earlier put.
    TraceGenerator& newGenerator();

    System* system = nullptr; // not owned
    bool silent = true;
    bool stopped = false;
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;              // the model checker's, not owned
    const VerificationOptions* options = nullptr; // the model checker's, not owned
    std::unique_ptr<TraceGenerator> generator;
    std::shared_ptr<StrategyInterface> strategy; // the last one given; a null one keeps it
    uint8_t traceOption = 0;
};

// The clock that bounds a query's runs: none for the global time clock.
struct BoundClock {
    ExpressionPtr boundClock;

    // The continuous index of the bound clock: its expression evaluated with no state, or the System's
    // global time clock.
    uint32_t clockIndex(System& system) const;
};

// One run of a probability query from the initial state and its outcome: the seam between a checker's
// statistics and the simulator, so that the statistics can be driven by scripted outcomes.
class ProbabilityRuns {
public:
    virtual ~ProbabilityRuns() = default;
    // One run, recorded by `recorder` when one is given. False when a stop request ended it midway.
    virtual bool run(ConcreteState& initial, AbstractTraceRecorder* recorder) = 0;

    // Of the last run: whether its predicate was reached (it held at the start, or the monitor ended the
    // run on it), the run's measure at its end (the bound clock's value for a time bound, the steps taken
    // for a step bound), the delays it took (the drift its clocks may carry, pastTimeBound) and its final
    // state.
    bool reached = false;
    double endValue = 0;
    uint64_t delays = 0;
    const ConcreteState* finalState = nullptr;
};

// Runs simulated by a generator under a run monitor of the bound's type. A predicate that holds in the
// initial state ends the run there, without simulating.
template <class Bound> class SimulatedRuns : public ProbabilityRuns {
public:
    SimulatedRuns(TraceGenerator& generator, System& system, ExpressionPtr predicate, Bound bound,
                  uint32_t clockIndex, std::shared_ptr<AbstractJob> job, bool silent)
        : generator(generator), monitor(system, std::move(predicate), bound), clockIndex(clockIndex) {
        monitor.job = std::move(job);
        monitor.silent = silent;
    }

    bool run(ConcreteState& initial, AbstractTraceRecorder* recorder) override {
        if (monitor.stopPredicate) {
            ConcreteEvalContext context(&initial);
            if (monitor.stopPredicate->evaluate(context) != 0) {
                reached = true;
                finalState = &initial;
                endValue = measure(initial, false);
                delays = 0;
                return true;
            }
        }
        // The recorder belongs to this run only, also when the run fails.
        struct Detach {
            RunMonitor<Bound>& monitor;
            ~Detach() { monitor.recorder = nullptr; }
        } detach{monitor};
        monitor.recorder = recorder;
        bool completed;
        try {
            if constexpr (std::is_same_v<Bound, ClockBound>)
                completed = generator.simulate(initial, monitor);
            else
                completed = generator.simulateSteps(initial, monitor);
        } catch (const InvalidStateReachedError&) {
            // The record of the run ends where the run could not go on.
            if (generator.currentState) monitor.finish(*generator.currentState);
            throw;
        }
        finalState = generator.currentState.get();
        reached = monitor.stopped;
        endValue = measure(*finalState, true);
        if constexpr (std::is_same_v<Bound, ClockBound>) delays = monitor.bound.delays;
        return completed;
    }

private:
    // `simulated`: the run took steps under the monitor (a step bound counts them there).
    double measure(const ConcreteState& state, bool simulated) const {
        if constexpr (std::is_same_v<Bound, ClockBound>)
            return clockIndex < state.size ? state.getValuesConst()[clockIndex] : 0.0;
        else
            return simulated ? static_cast<double>(monitor.bound.count) : 0.0;
    }

    TraceGenerator& generator;
    RunMonitor<Bound> monitor;
    uint32_t clockIndex;
};

// Hands a run's trace to the job, which frees the one it held.
void giveTrace(AbstractJob& job, std::unique_ptr<ConcreteTrace> trace);

// Makes the statistical checkers available to the model checker, with the statistics of the expectation
// test; called once by the engine before queries are checked.
void installStatisticalCheckers();
