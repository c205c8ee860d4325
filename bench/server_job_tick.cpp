// The job's tick on the innermost path of a search, against a bare counter loop. Between clock readings a
// tick is an increment and a comparison behind one virtual call.
#include "server/session_job.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CounterLoop(benchmark::State& state) {
    uint64_t counter = 0;
    for (auto _ : state) {
        ++counter;
        benchmark::DoNotOptimize(counter);
    }
}
BENCHMARK(BM_CounterLoop);

void BM_JobTick(benchmark::State& state) {
    engine_session session; // no listener: reports are sampled and dropped
    std::shared_ptr<AbstractJob> job = std::make_shared<engine_session::Job>(JobQuery{}, session);
    AbstractJob* ticked = job.get();
    benchmark::DoNotOptimize(ticked);
    for (auto _ : state) {
        ticked->tick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_JobTick);

} // namespace
BENCHMARK_MAIN();
