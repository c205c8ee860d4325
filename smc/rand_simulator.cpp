/*
 * Repeats random runs of a search until one reaches a state where the formula holds, the time is
 * up or a stop comes. The formula and options arrive through keep and are read when put starts, so
 * they must be handed over before it. Each call of put builds a new search and a monitor that
 * tests the formula; after a run the loop keeps a hit's trace or shifts the delay bias, then may
 * raise the depth bound. The search's text goes to the feedback, the trace to the job.
 */
#include "smc/rand_simulator.h"

#include <algorithm>
#include <chrono>

#include "explore/keys.h"
#include "runtime/system.h"

StatisticalStage* makeRandSimulator(void*) {
    return new RandSimulator();
}

uint32_t nextDepthBound(uint32_t bound, uint32_t maximum, uint64_t runs, bool grows) {
    if (maximum <= bound || runs % 11 != 0 || !grows) return bound;
    // With a maximum of 50 the bound is 16, then 32 after run 11 and 50 after run 22, where 64 is
    // cut. Doubling in 64 bits keeps a large bound from wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(2 * static_cast<uint64_t>(bound), maximum));
}

void RandSimulator::keep(const char* key, const void* value) {
    using namespace pipeline::key;
    if (key == EXPRESSION) {
        formula = sharedExpression(value);
    } else if (key == OPTIMALITY) {
        optimality = *static_cast<const uint8_t*>(value);
    } else if (key == RANDOPTIONS) {
        randomized = static_cast<const RandomizedOptions*>(value);
    } else if (key == STOP) {
        if (search) search->requestStop();
    }
}

bool RandSimulator::put(ConcreteState* initial) {
    if (system == nullptr) throw std::bad_weak_ptr();
    std::shared_ptr<System> shared = system->shared_from_this();
    const RandomizedOptions settings = randomized != nullptr ? *randomized : RandomizedOptions();
    search.reset();
    search = std::make_unique<RandomRunSearch>(shared, settings.heuristic);
    search->addStartState(*initial);

    UnboundedRunMonitor monitor(*shared, formula, NoBound{});
    // The search tests the formula in the states it reaches, not while time passes.
    monitor.predicateReadsClocks = false;
    monitor.job = job;
    monitor.silent = silent;

    runs = 0;
    bool verdict = false;
    std::unique_ptr<ConcreteTrace> best;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t maximum = settings.maxDepth;
    depthBound = maximum >= 16 ? 16 : 1;
    while (!stopped) {
        std::unique_ptr<ConcreteTrace> trace;
        if (traceOption != 0) trace = std::make_unique<ConcreteTrace>(*initial);
        monitor.recorder = trace.get();
        if (!search->run(monitor, depthBound)) {
            // The model proved insane: what was found so far stands.
            stopped = true;
            break;
        }
        ++runs;
        if (search->found()) {
            if (trace) best = search->prefixedTrace(std::move(trace));
            verdict = true;
            // With traceOption 2 the runs go on after a hit, and the trace of a later hit replaces
            // the earlier one.
            if (traceOption != 2) break;
        } else {
            search->nextBias();
        }
        // Seconds in 64 bits: any timeout the option takes is compared without overflow.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count();
        // Tested only after a run, so a timeout of 0 still allows the first one.
        if (elapsed >= static_cast<int64_t>(settings.timeout)) break;
        depthBound = nextDepthBound(depthBound, maximum, runs, !best || optimality == 1);
    }
    // The last trace belonged to the loop body, so the monitor must not keep pointing at it.
    monitor.recorder = nullptr;
    const std::string& text = search->resultText();
    if (feedback != nullptr)
        *feedback = text.empty() ? "Timeout reached before any results were produced" : text;
    if (job) giveTrace(*job, std::move(best));
    return pass(verdict);
}
