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

// The job of a query of the given kind: 0 a symbolic search, 5 a probability estimate.
void BM_JobTick(benchmark::State& state) {
    engine_session session; // no listener: reports are sampled and dropped
    JobQuery query;
    query.kind = static_cast<int32_t>(state.range(0));
    std::shared_ptr<AbstractJob> job = std::make_shared<engine_session::Job>(std::move(query), session);
    AbstractJob* ticked = job.get();
    benchmark::DoNotOptimize(ticked);
    for (auto _ : state) {
        ticked->tick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_JobTick)->Arg(0)->Arg(5);

} // namespace
BENCHMARK_MAIN();
