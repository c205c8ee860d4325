// Interning of edge tuples on the successor path: 1-3 edges per tuple, most of them repeats.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "runtime/model.h"
#include "runtime/transition.h"

namespace {

struct Tuples {
    std::vector<Edge> edges;
    std::vector<std::vector<Edge*>> tuples;

    // `distinct` different tuples drawn over and over, `count` calls in all.
    Tuples(size_t distinct, size_t count) : edges(64) {
        std::mt19937 random(7);
        std::vector<std::vector<Edge*>> pool;
        for (size_t i = 0; i < distinct; ++i) {
            std::vector<Edge*> t;
            const size_t n = 1 + random() % 3;
            for (size_t k = 0; k < n; ++k) t.push_back(&edges[random() % edges.size()]);
            t.push_back(nullptr);
            pool.push_back(std::move(t));
        }
        for (size_t i = 0; i < count; ++i) tuples.push_back(pool[random() % pool.size()]);
    }
};

void internTuples(benchmark::State& state) {
    Tuples input(static_cast<size_t>(state.range(0)), 1000000);
    for (auto _ : state) {
        for (const auto& t : input.tuples) benchmark::DoNotOptimize(internTransition(t.data()));
        state.PauseTiming();
        // The table doubles its 4096 buckets whenever it holds more than twice as many entries.
        double buckets = 4096;
        while (static_cast<double>(transitionTableSize()) > 2 * buckets) buckets *= 2;
        state.counters["chain"] = static_cast<double>(transitionTableSize()) / buckets;
        clearTransitionTable();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}

// Baseline: the same loop over the tuples without interning (hashing and walking excluded).
void lengthOnly(benchmark::State& state) {
    Tuples input(static_cast<size_t>(state.range(0)), 1000000);
    for (auto _ : state)
        for (const auto& t : input.tuples) benchmark::DoNotOptimize(transitionSize(t.data()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}

} // namespace

BENCHMARK(internTuples)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(lengthOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
