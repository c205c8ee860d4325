// Draws sit on the simulator's inner loop: each operation against the raw Boost distribution over the
// same kind of generator.
#include "common/random.h"

#include <benchmark/benchmark.h>

namespace {

// The engine is seeded once, outside the timed loop, so an iteration costs one draw. DoNotOptimize
// keeps the compiler from dropping a result that nothing reads.
void uniformRangeEngine(benchmark::State& state) {
    RandomEngine engine(1);
    for (auto _ : state) benchmark::DoNotOptimize(engine.uniformRange(0.5, 7.0));
}
BENCHMARK(uniformRangeEngine);

// The distribution object is built anew in each iteration, so its construction is part of the
// time; the generator's state carries over from draw to draw.
void uniformRangeBoost(benchmark::State& state) {
    boost::random::mt19937 generator(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::random::uniform_real_distribution<double>(0.5, 7.0)(generator));
}
BENCHMARK(uniformRangeBoost);

void exponentialEngine(benchmark::State& state) {
    RandomEngine engine(1);
    for (auto _ : state) benchmark::DoNotOptimize(engine.exponential(1.5));
}
BENCHMARK(exponentialEngine);

// Boost takes the rate, not the mean: 1.5 gives draws that average 1 / 1.5, about 0.67.
void exponentialBoost(benchmark::State& state) {
    boost::random::mt19937 generator(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::random::exponential_distribution<double>(1.5)(generator));
}
BENCHMARK(exponentialBoost);

void uniformIndexEngine(benchmark::State& state) {
    RandomEngine engine(1);
    for (auto _ : state) benchmark::DoNotOptimize(engine.uniformIndex(0, 6));
}
BENCHMARK(uniformIndexEngine);

// Both bounds are inclusive in Boost, so 0 and 6 give seven equally likely values.
void uniformIndexBoost(benchmark::State& state) {
    boost::random::mt19937 generator(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(boost::random::uniform_int_distribution<unsigned>(0, 6)(generator));
}
BENCHMARK(uniformIndexBoost);

} // namespace

BENCHMARK_MAIN();
