// Pool allocation against the system heap: node-sized blocks taken and given back in waves, as a search
// creates and drops stored nodes.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "stores/allocators.h"

namespace {

// The pool is built once outside the timed loop, so later waves run on a pool that has already
// served earlier ones.
void BM_PdallocAllocateFree(benchmark::State& state) {
    const size_t wave = size_t(state.range(0));
    pdalloc::allocator_t pool;
    std::vector<void*> blocks(wave);
    for (auto _ : state) {
        for (size_t i = 0; i < wave; ++i) blocks[i] = pool.allocate(i % 4 == 0 ? 56 : 64);
        // Deallocation is told the block's size, so this expression must match the one used to
        // allocate: indices 0, 4, 8 and so on are 56 bytes, the rest 64.
        for (size_t i = 0; i < wave; ++i) pool.deallocate(blocks[i], i % 4 == 0 ? 56 : 64);
        benchmark::DoNotOptimize(blocks.data());
    }
    // One item is an allocate and free pair: 10 iterations of a wave of 1000 count as 10000.
    state.SetItemsProcessed(int64_t(state.iterations() * wave));
}
BENCHMARK(BM_PdallocAllocateFree)->Arg(1000)->Arg(100000);

// Keeps the size mix and release order of BM_PdallocAllocateFree, so the two item rates compare
// directly.
void BM_MallocFree(benchmark::State& state) {
    const size_t wave = size_t(state.range(0));
    std::vector<void*> blocks(wave);
    for (auto _ : state) {
        for (size_t i = 0; i < wave; ++i) blocks[i] = std::malloc(i % 4 == 0 ? 56 : 64);
        for (size_t i = 0; i < wave; ++i) std::free(blocks[i]);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * wave));
}
BENCHMARK(BM_MallocFree)->Arg(1000)->Arg(100000);

void BM_PallocAllocateFree(benchmark::State& state) {
    const size_t wave = size_t(state.range(0));
    palloc::allocator_t pool;
    std::vector<void*> blocks(wave);
    for (auto _ : state) {
        // Every block has one size here, unlike the 56 and 64 byte mix above.
        for (size_t i = 0; i < wave; ++i) blocks[i] = pool.allocate(24);
        for (size_t i = 0; i < wave; ++i) pool.deallocate(blocks[i], 24);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * wave));
}
BENCHMARK(BM_PallocAllocateFree)->Arg(1000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
