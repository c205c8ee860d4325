/*
 * Rewrites an MITL formula along a run until it becomes true or false. Each delay passes through
 * limitDelay, which progresses the formula, and afterDelay, which decides; a transition then
 * progresses it with delay 0 and decides again. `current` carries the rewritten formula from step
 * to step, so reset has to put `initial` back before another run.
 */
#include "smc/mitl_monitor.h"

#include "runtime/system.h"
#include "simulate/run_loop.h"

MitlMonitor::MitlMonitor(System& system, MitlPtr formula)
    : initial(formula), current(std::move(formula)), system(system.shared_from_this()) {}

bool MitlMonitor::reset(ConcreteState&) {
    rates = nullptr;
    current = initial;
    // A run that ends undecided therefore reads as false.
    verdict = false;
    return true;
}

std::pair<double, bool> MitlMonitor::progressDelay(ConcreteState& state, double d) {
    current = alterator.alter(current, state, d, rates);
    return {d, true};
}

bool MitlMonitor::decide() {
    if (current->isTrue()) {
        verdict = true;
        return false;
    }
    if (current->isFalse()) {
        verdict = false;
        return false;
    }
    if (observer && !muted) observer->tick();
    return true;
}

bool MitlMonitor::checkVerdict(ConcreteState&, double) {
    return decide();
}

bool MitlMonitor::progressStep(ConcreteState& state, Transition) {
    current = alterator.alter(current, state, 0, rates);
    return decide();
}

std::pair<double, bool> MitlMonitor::limitDelay(ConcreteState& state, const std::vector<double>& runRates,
                                                double d) {
    if (recorder != nullptr) recorder->recordState(state);
    // Only the address is kept: progressStep reads these rates again after the transition, so the
    // caller's vector must still exist then.
    rates = &runRates;
    return progressDelay(state, d);
}

bool MitlMonitor::afterDelay(ConcreteState& state, double d, int64_t) {
    if (recorder != nullptr) recorder->addDelay(d, state);
    return checkVerdict(state, d);
}

void MitlMonitor::recordTransition(const ConcreteState& state, Transition transition) {
    if (recorder != nullptr) recorder->recordTransition(transition, state);
}

void MitlMonitor::finish(const ConcreteState& state) {
    if (recorder != nullptr) recorder->finish(state);
    recorder = nullptr;
}

bool runMitl(TraceGenerator& generator, ConcreteState& state, MitlMonitor& monitor) {
    // A stop request ends the run as undecided, also right after a transition.
    return generator.runLoop<MitlMonitor, true, false>(state, monitor) || generator.stopRequested;
}
