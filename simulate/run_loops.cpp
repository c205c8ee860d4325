// Whole simulated runs and the loop instances of the run monitors and the extremum observers.
#include "simulate/extremum_observer.h"
#include "simulate/run_loop.h"
#include "simulate/run_monitor.h"

#include "runtime/states.h"
#include "runtime/system.h"

void TraceGenerator::startRun(const ConcreteState& initial, bool goesOn) {
    // Fresh rows that keep the room their bounds took in the runs before.
    for (ProcessRow& row : rows) {
        std::vector<CrossedBound> bounds = std::move(row.crossedBounds);
        bounds.clear();
        row = ProcessRow();
        row.crossedBounds = std::move(bounds);
    }
    rates.clear();
    candidates.clear();
    nextProcess = 0;
    maxWait = 0;
    zenoTime = 0;
    zenoSteps = 0;
    strategyWon = false;
    stopRequested = false;
    integrationMode = false;
    // Every run integrates from the same first step, so that runs of a deterministic model agree.
    stepTaken = nextStep = options->discretization;
    steppedState = nullptr;
    boundAtStepEnd.clear();
    anyAtBound = false;
    lastDelayState = nullptr;
    // Run after run from one start, the copy of the last run is overwritten instead of made anew.
    if (currentState && currentState->system == initial.system && currentState->size == initial.size)
        currentState->assign(initial);
    else
        currentState = std::make_unique<ConcreteState>(initial);
    currentState->fitToSystem();
    // A run starts with no instance alive; a step of the client's goes on with those its state lists.
    if (!goesOn) currentState->clearDynamicLocations();
    if (strategy) strategy->reset();
    ConcreteEvalContext context(currentState.get());
    // Their values live outside the states: a run would start from where the last one left them.
    if (!goesOn) system->resetSystemMetas(context);
    system->runBeginHooks(context);
}

bool TraceGenerator::simulate(const ConcreteState& initial, RunMonitor<ClockBound>& monitor) {
    startRun(initial);
    monitor.reset(); // a clock bound always allows the run; it starts counting its delays afresh
    const bool result = run(*currentState, monitor);
    monitor.finish(*currentState);
    ConcreteEvalContext context(currentState.get());
    system->runEndHooks(context);
    return result;
}

bool TraceGenerator::simulateSteps(const ConcreteState& initial, RunMonitor<StepBound>& monitor) {
    startRun(initial);
    const bool result = !monitor.reset() || runSteps(*currentState, monitor);
    monitor.finish(*currentState);
    ConcreteEvalContext context(currentState.get());
    system->runEndHooks(context);
    return result;
}

bool TraceGenerator::run(ConcreteState& state, RunMonitor<ClockBound>& monitor) {
    return runLoop<RunMonitor<ClockBound>, true, false>(state, monitor);
}
bool TraceGenerator::runSteps(ConcreteState& state, RunMonitor<StepBound>& monitor) {
    return runLoop<RunMonitor<StepBound>, true, false>(state, monitor);
}
bool TraceGenerator::runExtremum(ConcreteState& state, ExtremumObserver<ClockBound>& observer) {
    return runLoop<ExtremumObserver<ClockBound>, true, true>(state, observer);
}
bool TraceGenerator::runExtremumSteps(ConcreteState& state, ExtremumObserver<StepBound>& observer) {
    return runLoop<ExtremumObserver<StepBound>, true, true>(state, observer);
}
