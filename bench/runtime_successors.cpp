// The symbolic successor road over a small hand-built System (3 processes, 3 clocks besides the reference
// and time clocks): clone, constrain by the guard, apply the updates, delay, extrapolate, recycle. And the
// delay window of a concrete step. Baseline: a clone and recycle alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/runtime_expressions.h"
#include "runtime/context.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"

namespace {

using benchruntime::Bound;
using benchruntime::Reset;

// Process p owns clock 2 + p (x, y or z): its location 0 allows values up to 10, and its edge
// loops back there once the clock has reached 3, resetting it. No edge enters the second
// locations.
struct Model {
    System system;
    std::vector<EdgePtr> edges;
    Model() {
        system.reserveLocations(6);
        for (const char* name : {"#t(0)", "#time", "x", "y", "z"})
            system.addClockVariable(name, 0, false, false);
        for (int p = 0; p < 3; ++p) {
            auto process = std::make_shared<Process>(2);
            system.addProcess(process, false);
            for (int l = 0; l < 2; ++l)
                process->setLocation(
                    l, system.locations.addLocation(p, l, "L", noPosition(), false, false, false));
            process->initialLocation = process->locations[0];
            const auto clock = static_cast<uint32_t>(2 + p);
            process->locations[0]->invariant = std::make_shared<Bound>(clock, 0, dbm::boundLE(10));
            auto edge = std::make_shared<Edge>();
            edge->source = process->locations[0];
            edge->target = process->locations[0];
            edge->process = process.get();
            // A lower bound is written as a difference from the reference clock 0: 0 - x <= -3
            // means x >= 3.
            edge->clockGuard = std::make_shared<Bound>(0, clock, dbm::boundLE(-3));
            edge->update = std::make_shared<Reset>(clock);
            process->edges.push_back(edge);
            edges.push_back(edge);
        }
    }
};

void symbolicSuccessor(benchmark::State& state) {
    Model m;
    SymbolicState* source = m.system.initialSymbolicState();
    // Letting time pass first gives the source zone points with x >= 3; without them the guard
    // would fail and the loop would skip the updates and extrapolation.
    source->delay();
    // The null pointer ends the tuple, which holds the edge of process 0 alone.
    Edge* tuple[] = {m.edges[0].get(), nullptr};
    Transition t = internTransition(tuple);
    // Indexed by clock, so it needs five entries; 10 is the largest constant x, y and z are
    // compared with.
    const int32_t max[] = {0, 0, 10, 10, 10};
    // Warm the pool.
    for (int k = 0; k < 4; ++k) SymbolicState::recycle(source->clone());
    for (auto _ : state) {
        SymbolicState* next = source->clone();
        SymbolicEvalContext ctx(next);
        // Evaluating the guard also tightens the zone of `next` through the context, so the
        // updates start from the constrained zone.
        if (t[0]->evaluateClockGuard(ctx)) {
            m.system.applyUpdates(ctx, t);
            next->delay();
            // Delaying removes upper bounds, so x <= 10 has to be imposed again afterwards, before
            // extrapolation.
            next->locations[0]->invariant->evaluate(ctx);
            next->zone.extrapolateMax(max);
        }
        benchmark::DoNotOptimize(next->zone.size());
        // Reached on both outcomes of the guard, so each clone goes back to the pool.
        SymbolicState::recycle(next);
    }
    SymbolicState::recycle(source);
}

void cloneAndRecycle(benchmark::State& state) {
    Model m;
    SymbolicState* source = m.system.initialSymbolicState();
    for (auto _ : state) SymbolicState::recycle(source->clone());
    SymbolicState::recycle(source);
}

void concreteDelayWindow(benchmark::State& state) {
    Model m;
    ConcreteState* s = m.system.initialConcreteState();
    s->values[2] = 3;
    s->values[3] = 4;
    // The reference clock stands still while the others advance at rate 1: x at 3 can wait 7 time
    // units before reaching 10, y at 4 only 6.
    const std::vector<double> rates = {0, 1, 1, 1, 1};
    for (auto _ : state) {
        DelayEvalContext ctx(s, &rates);
        for (size_t p = 0; p < 3; ++p) s->locations[p]->invariant->evaluate(ctx);
        benchmark::DoNotOptimize(ctx.getDelayWindow());
    }
    delete s;
}

} // namespace

BENCHMARK(symbolicSuccessor);
BENCHMARK(cloneAndRecycle);
BENCHMARK(concreteDelayWindow);
BENCHMARK_MAIN();
