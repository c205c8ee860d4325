#pragma once
// The monitor of an MITL run: progresses the query formula through every observation of the run (the state
// before each delay, with that delay, and the state after each transition) and stops the run once the
// formula is decided; the verdict of the run is then read off. One monitor serves every run of a query.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "explore/job.h"
#include "runtime/mitl.h"
#include "runtime/states.h"
#include "runtime/transition.h"
#include "simulate/trace_recorder.h"
#include "smc/alterator.h"

class System;
class TraceGenerator;

class MitlMonitor {
public:
    MitlMonitor(System& system, MitlPtr formula);

    // Before each run: the whole formula is due again.
    bool reset(ConcreteState& state);
    // With the state before a delay d; the delay is always taken whole.
    std::pair<double, bool> progressDelay(ConcreteState& state, double d);
    // After the delay: false (stop) once the formula is decided, which sets the verdict.
    bool checkVerdict(ConcreteState& state, double d);
    // With the state after a transition: progressed as an observation without delay, then decided.
    bool progressStep(ConcreteState& state, Transition transition);

    // The run loop's names for the four steps; the recorder, when attached, gets the run as well.
    std::pair<double, bool> limitDelay(ConcreteState& state, const std::vector<double>&, double d);
    bool afterDelay(ConcreteState& state, double d, int64_t nextProcess);
    void recordTransition(const ConcreteState& state, Transition transition);
    bool afterTransition(ConcreteState& state, Transition transition) { return progressStep(state, transition); }
    // Hands the final state to the recorder and detaches it.
    void finish(const ConcreteState& state);

    std::shared_ptr<AbstractJob> observer;
    bool muted = false;
    AbstractTraceRecorder* recorder = nullptr; // not owned
    bool verdict = false;
    MitlPtr initial;
    MitlPtr current;

private:
    bool decide();

    std::shared_ptr<System> system;
    Alterator alterator;
    // The rates of the run's last delay, which tell the atoms the differences that stay.
    const std::vector<double>* rates = nullptr;
};

// One MITL run from the state's current point: true when it ended (decided, stopped or after an infinite
// delay), false when no progress was possible.
bool runMitl(TraceGenerator& generator, ConcreteState& state, MitlMonitor& monitor);
