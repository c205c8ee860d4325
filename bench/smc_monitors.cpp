// The monitors of statistical runs.
//
// - Trajectories: a simulation observing 100 integers of a model whose every transition writes one of them
//   (v[i]++ for a chosen i), bounded by 100 time units. "evals/step" counts the observed expressions
//   evaluated per transition with the change filter; without it every expression would be evaluated after
//   every transition (100 per step). "runs/s" compares with the simulator's own runs of the same bound
//   (no observation at all), BM_PlainRuns.
// - MITL progression of (p U[0,100] q) && (r R[0,50] s) through 10^6 observations of 10^-4 time units:
//   sub-formulas are shared, so the allocations per observation stay constant.
// - Union and membership over index sets of a few hundred intervals.

#include "bench/allocation_counter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "check/model_checker.h"
#include "model/document.h"
#include "runtime/mitl.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "simulate/extremum_observer.h"
#include "simulate/run_monitor.h"
#include "simulate/trace_generator.h"
#include "smc/alterator.h"
#include "smc/records.h"
#include "smc/trajectory_monitor.h"
#include "typecheck/loading.h"

namespace {

const char* const kModel = R"(<?xml version="1.0" encoding="utf-8"?>
<nta>
  <declaration>int v[100];
clock c;</declaration>
  <template><name>T</name>
    <location id="l0"><name>L0</name><label kind="invariant">c &lt;= 1</label></location>
    <init ref="l0"/>
    <transition><source ref="l0"/><target ref="l0"/><label kind="select">i : int[0,99]</label>
      <label kind="guard">c &gt;= 1</label><label kind="assignment">v[i] = (v[i] + 1) % 1000, c = 0</label></transition>
  </template>
  <system>P = T();
system P;</system>
</nta>)";

struct Model {
    ZOLT::Document document;
    VerificationOptions options;
    std::shared_ptr<ModelChecker> checker;
    std::unique_ptr<ConcreteState> start;

    Model() {
        installStatisticalRecords();
        loadXmlModelBuffer(kModel, document, true, {});
        if (!document.errors.empty()) throw std::runtime_error("model: " + document.errors.front().message);
        checker = std::make_shared<ModelChecker>(&document, options);
        checker->initialise();
        if (!document.errors.empty()) throw std::runtime_error("compile: " + document.errors.front().message);
        start.reset(system().initialConcreteState());
    }
    ~Model() {
        start.reset();
        checker.reset();
    }
    System& system() { return checker->getSystem(); }

    // The 100 array elements, observed one by one as a simulate query over v does.
    std::shared_ptr<SimulationJob> observed(uint64_t runs) {
        auto job = std::make_shared<SimulationJob>();
        job->runs = runs;
        for (const VariablePtr& v : system().variables)
            if (v->getName().rfind("v[", 0) == 0) {
                ObservedVariable o;
                o.name = v->getName();
                o.expression = v;
                job->variables.push_back(std::move(o));
            }
        return job;
    }
};

void BM_ObservedRuns(benchmark::State& bench) {
    try {
        Model model;
        setRandomSeedCounter(1);
        TraceGenerator g(model.system(), model.options);
        const uint64_t runs = 1000;
        auto job = model.observed(runs);
        TrajectoryMonitor<ClockBound> monitor(model.system(), job, 100.0 / 4000, nullptr, nullptr, 0, nullptr,
                                              ClockBound{static_cast<uint32_t>(model.system().timeClock), 100});
        uint64_t done = 0;
        uint64_t steps = 0;
        uint64_t evaluationsInSteps = 0;
        for (auto _ : bench) {
            if (monitor.runSlot == runs) {
                for (ObservedVariable& v : job->variables)
                    for (DataSet& d : v.runs) d.points.clear();
                monitor.runSlot = 0;
            }
            g.startRun(*model.start);
            ConcreteState& state = *g.currentState;
            g.computeRates(state, g.rates);
            monitor.rates = &g.rates;
            monitor.beginRun(state);
            const uint64_t before = monitor.evaluations;
            runTrajectory(g, state, monitor);
            evaluationsInSteps += monitor.evaluations - before;
            steps += static_cast<uint64_t>(state.getValuesConst()[model.system().timeClock]);
            monitor.endRun(state);
            monitor.commitRun(true);
            ++done;
        }
        bench.counters["runs/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
        bench.counters["evals/step"] =
            static_cast<double>(evaluationsInSteps) / static_cast<double>(steps == 0 ? 1 : steps);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}
BENCHMARK(BM_ObservedRuns);

// The same runs without observers: what a probability query's runs of this bound cost.
void BM_PlainRuns(benchmark::State& bench) {
    try {
        Model model;
        setRandomSeedCounter(1);
        TraceGenerator g(model.system(), model.options);
        RunMonitor<ClockBound> monitor(model.system(), nullptr,
                                       ClockBound{static_cast<uint32_t>(model.system().timeClock), 100});
        uint64_t done = 0;
        for (auto _ : bench) {
            g.simulate(*model.start, monitor);
            ++done;
        }
        bench.counters["runs/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}
BENCHMARK(BM_PlainRuns);

MitlPtr atom(bool value) {
    return std::make_shared<MitlAtom>(std::make_shared<Constant>(value ? 1 : 0), ZOLT::expression_t());
}

void BM_MitlProgression(benchmark::State& bench) {
    try {
        Model model;
        const MitlPtr formula = std::make_shared<MitlConj>(
            std::make_shared<MitlUntil>(atom(true), atom(false), 0, 100, false),
            std::make_shared<MitlRelease>(atom(true), atom(true), 0, 50, false));
        Alterator alterator;
        const uint64_t allocationsBefore = counted::allocations;
        uint64_t observations = 0;
        for (auto _ : bench) {
            MitlPtr f = formula;
            for (int k = 0; k < 1000000; ++k) {
                f = alterator.alter(f, *model.start, 1e-4);
                if (f->isTrue() || f->isFalse()) f = formula;
            }
            benchmark::DoNotOptimize(f);
            observations += 1000000;
        }
        bench.counters["obs/s"] =
            benchmark::Counter(static_cast<double>(observations), benchmark::Counter::kIsRate);
        bench.counters["allocs/obs"] = static_cast<double>(counted::allocations - allocationsBefore) /
                                       static_cast<double>(observations == 0 ? 1 : observations);
    } catch (const std::exception& e) {
        bench.SkipWithError(e.what());
    }
}
BENCHMARK(BM_MitlProgression)->Unit(benchmark::kMillisecond);

// Two sets of `n` intervals each, interleaved so that the union joins some and keeps others.
IntervalSet<uint32_t> spread(uint32_t n, uint32_t offset) {
    IntervalSet<uint32_t> set;
    for (uint32_t k = 0; k < n; ++k) set.emplace_back(10 * k + offset, 10 * k + offset + 3);
    return set;
}

void BM_UnionIntervals(benchmark::State& bench) {
    const auto n = static_cast<uint32_t>(bench.range(0));
    const IntervalSet<uint32_t> a = spread(n, 0), b = spread(n, 4);
    for (auto _ : bench) {
        IntervalSet<uint32_t> u = a;
        unionIntervals(u, b);
        benchmark::DoNotOptimize(u.data());
    }
}
BENCHMARK(BM_UnionIntervals)->Arg(100)->Arg(500);

void BM_IntervalMembership(benchmark::State& bench) {
    const auto n = static_cast<uint32_t>(bench.range(0));
    const IntervalSet<uint32_t> set = spread(n, 0);
    uint32_t probe = 0;
    uint64_t found = 0;
    for (auto _ : bench) {
        found += intervalSetContains(set, probe) ? 1 : 0;
        probe = (probe + 7) % (10 * n);
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_IntervalMembership)->Arg(100)->Arg(500);

} // namespace

BENCHMARK_MAIN();
