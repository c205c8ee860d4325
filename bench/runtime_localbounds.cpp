// Local clock bounds of a process prepared for every query: a ring of locations with upper-bound guards on
// two clocks, one clock reset on every third edge. The baseline is one sweep of the backward merge over
// all edges, so the ratio of the two approximates the number of passes to the fixpoint.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/clock_constraints.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "tests/runtime/test_program_leaf.h"

namespace {

struct Ring {
    System system;
    ProcessPtr process;

    // `wideGuard`: the first edge's guard is x - y <= b with b in [0, 32767] instead of an upper bound.
    explicit Ring(int n, bool wideGuard = false) {
        setProgramAccessReader(readTestProgram);
        for (const char* name : {"#t(0)", "#time", "x", "y"}) system.addClockVariable(name, 0, false, false);
        process = std::make_shared<Process>(static_cast<size_t>(n));
        process->name = "P";
        system.addProcess(process, false);
        system.reserveLocations(static_cast<uint64_t>(n));
        for (int k = 0; k < n; ++k) {
            Location* l =
                system.locations.addLocation(process->index, k, "L" + std::to_string(k),
                                             ZOLT::position_t{0x7fffffffu, 0x7fffffffu}, false, false, false);
            process->setLocation(k, l);
        }
        process->initialLocation = process->locations[0];
        auto one = std::make_shared<Constant>(1);
        for (int k = 0; k < n; ++k) {
            auto e = std::make_shared<Edge>();
            e->source = process->locations[static_cast<size_t>(k)];
            e->target = process->locations[static_cast<size_t>((k + 1) % n)];
            e->sync = one;
            e->integerGuard = one;
            const uint32_t clock = 2 + static_cast<uint32_t>(k % 2);
            e->clockGuard = std::make_shared<SimpleConstraintExpr>(clock, 0, dbm::boundLE(k % 97));
            if (wideGuard && k == 0)
                e->clockGuard = std::make_shared<ClockExpr>(
                    ClockTerm(std::make_shared<Constant>(2), std::make_shared<Constant>(3),
                              std::make_shared<Constant>(0), false, IntervalSet<int32_t>{{2, 2}},
                              IntervalSet<int32_t>{{3, 3}}, {0, 32767}, {}));
            if (k % 3 == 0)
                e->update =
                    std::make_shared<ProgramExpression>(IntervalSet<int32_t>{}, IntervalSet<int32_t>{{2, 2}});
            process->pendingEdges.push_back(e);
        }
        process->analyse(system, false);
    }
};

void computeLocalBounds(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)));
    const ExtrapolationInfo global;
    for (auto _ : state) ring.process->computeLocalBounds(ring.system, global);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(computeLocalBounds)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// One guard whose bound ranges over [0, 32767] enumerates 65,536 difference constraints that every
// location of the ring needs. "heap_bytes" is what the locations' bounds hold after one preparation.
void wideDifferenceGuard(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)), true);
    const ExtrapolationInfo global;
    const size_t before = mallinfo2().uordblks;
    ring.process->computeLocalBounds(ring.system, global);
    state.counters["heap_bytes"] = static_cast<double>(mallinfo2().uordblks - before);
    for (auto _ : state) ring.process->computeLocalBounds(ring.system, global);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(wideDifferenceGuard)->Arg(300)->Unit(benchmark::kMillisecond);

// Baseline: the per-location collection plus one backward sweep over every edge.
void oneSweep(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)));
    const ExtrapolationInfo global;
    for (auto _ : state) {
        for (Location* l : ring.process->locations) {
            ExtrapolationInfo x;
            x.merge(global);
            l->accept(x);
            for (const EdgePtr& e : ring.process->outgoing[static_cast<size_t>(l->number)]) e->accept(x);
            l->extrapolation = std::move(x);
        }
        for (const EdgePtr& e : ring.process->edges)
            benchmark::DoNotOptimize(e->source->extrapolation.mergeExcept(e->target->extrapolation, {}));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(oneSweep)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
