#pragma once
// The loop of one simulated run, one template for every kind of monitor. It alternates delays and
// transitions: the strategy may impose a delay and an edge, every delay is capped by the monitor, which also
// decides after every delay and every transition whether the run goes on; more than 99999 delay steps
// within one discretization step end the run as Zeno behaviour, no enabled transition after the delays as a
// time-lock; a stop request ends it at the next check.
//
// A monitor offers limitDelay(state, rates, d) -> {delay, fits}, afterDelay(state, delay, next process),
// afterTransition(state, transition) and, for the instances that record (Records), recordTransition(state,
// transition) before the transition is taken; for the instances that log writes (Logs), makeLogContext(state)
// gives the context each transition is fired through, so the monitor sees what it wrote. A monitor with
// observeWithinDelay(generator, state) is shown the values a delay passed through between its ends.
//
// Result: true when the run ended normally (the bound or the monitor ended it, a delay did not fit, an
// infinite delay, or a stop request after a delay); false when no delay was possible or a stop request came
// after a transition.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "runtime/context.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_generator.h"

template <class Monitor, bool Records, bool Logs>
bool TraceGenerator::runLoop(ConcreteState& state, Monitor& monitor) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr uint64_t zenoLimit = 99999;
    computeRates(state, rates);
    const bool askDelay = strategy && strategy->choosesDelay();
    // A monitor that looks into integration steps is told of the values this generator integrates.
    auto limitDelay = [&](double request) {
        if constexpr (requires { monitor.limitDelay(*this, state, rates, request); })
            return monitor.limitDelay(*this, state, rates, request);
        else
            return monitor.limitDelay(state, rates, request);
    };
    for (;;) {
        bool delayed = false;
        if (strategy) {
            const double a = askDelay ? strategy->chooseDelay(state) : 0.0;
            if (a != 0) { // NaN included
                const auto [d, fits] = limitDelay(a);
                if (stopRequested) return true;
                if (d != 0) {
                    delay(state, d);
                    delayed = true;
                }
                // The strategy's delay names no process; any index but "none" lets a step bound go on.
                const bool r = monitor.afterDelay(state, d, 0);
                if (stopRequested || !fits || !r || std::isinf(d)) return true;
                if (std::isfinite(maxWait)) maxWait -= d;
            }
            strategyChoice = chooseStrategyStep(state);
        } else {
            strategyChoice = {};
        }

        for (;;) {
            const DelayStep step = nextDelay(state);
            const double d = step.delay;
            if (d < 0) return false;
            const auto [d2, fits] = limitDelay(d);
            if (stopRequested) return true;
            if (d2 != 0) {
                delay(state, d2);
                delayed = true;
                if constexpr (requires { monitor.observeWithinDelay(*this, state); })
                    monitor.observeWithinDelay(*this, state);
            }
            zenoTime += d2;
            if (zenoTime > options->discretization) {
                zenoTime = 0;
                zenoSteps = 0;
            } else {
                ++zenoSteps;
            }
            const bool r = monitor.afterDelay(state, d2, nextProcess);
            if (stopRequested || !(fits && r) || std::isinf(d2)) return true;
            if (std::isfinite(maxWait)) maxWait -= d2;
            if (zenoSteps > zenoLimit) throw ZenoError(state, zenoLimit + 1, zenoTime);
            if (d == 0 || (step.kind == 0 && d2 == d)) break;
        }

        if (strategy && maxWait == 0 && delayed) {
            strategyChoice = chooseStrategyEdge(state, infinity);
            nextProcess = pickNextProcess(state, false);
        }
        Edge* chosen = chooseTransition(state);
        if (chosen == nullptr) throw TimeLockError(*system, state, -1);
        const std::vector<Edge*> edges = collectReceivers(state, chosen);
        if constexpr (Records) monitor.recordTransition(state, edges.data());
        if constexpr (Logs) {
            std::shared_ptr<ConcreteDWLogCtx> context = monitor.makeLogContext(state);
            takeTransition(state, *context, edges.data());
        } else {
            ConcreteEvalContext context(&state);
            takeTransition(state, context, edges.data());
        }
        if (stopRequested) return false;
        if (!monitor.afterTransition(state, edges.data())) return true;
        if (stopRequested) return false;
    }
}
