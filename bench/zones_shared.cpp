// Interning, copy-on-write and the pooled data allocator, which run for every stored state.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "zones/allocator.h"
#include "zones/dbmref.h"

using namespace dbm;

namespace {

// Interning 1M DBMs of dimension 5 of which 10% are distinct.
void BM_Intern(benchmark::State& state) {
    const uint32_t n = 5, total = 1000000, distinct = total / 10;
    std::vector<rawbound_t> m(n * n);
    for (auto _ : state) {
        state.PauseTiming();
        // Allocated with the clock stopped, and large enough that push_back never has to move the
        // handles while it runs.
        std::vector<dbmref_t> kept;
        kept.reserve(total);
        state.ResumeTiming();
        for (uint32_t k = 0; k < total; ++k) {
            // Values repeat after 100000 steps, so nine in ten handles meet a matrix that was
            // interned before.
            const uint32_t v = k % distinct;
            initDbm(m.data(), n);
            // Each of the four clocks takes five bits of v as its upper bound, plus one. v = 37
            // gives 6, 2, 1 and 1. The 20 bits reach past 100000, so different v give different
            // matrices.
            for (uint32_t i = 1; i < n; ++i) m[i * n] = boundLE(int32_t(((v >> (5 * (i - 1))) & 31) + 1));
            closeDbm(m.data(), n);
            kept.push_back(dbmref_t::fromMatrix(m.data(), n));
            kept.back().intern();
        }
        // Read while kept still holds all the handles; their release below is not timed.
        state.counters["longest chain"] = double(dbmTableStats().longestChain);
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * total);
}

// Clock i is bounded by 10 + i, so the bound of 5 on clock 1 in the benchmarks below really
// tightens 11.
dbmref_t sampleHandle() {
    dbmref_t h = dbmref_t::universe(8);
    for (uint32_t i = 1; i < 8; ++i) h.constrain(i, 0, boundLE(int32_t(10 + i)));
    return h;
}

void BM_ChangeUniqueBody(benchmark::State& state) {
    const dbmref_t base = sampleHandle();
    for (auto _ : state) {
        // A new body for h alone in each iteration, so its construction is timed along with the
        // change.
        dbmref_t h = dbmref_t::fromMatrix(base.matrix(), 8);
        h.constrain(1, 0, boundLE(5));
        benchmark::DoNotOptimize(h.word());
    }
}

void BM_ChangeSharedBody(benchmark::State& state) {
    const dbmref_t base = sampleHandle();
    const dbmref_t holder = dbmref_t::fromMatrix(base.matrix(), 8);
    for (auto _ : state) {
        // h starts out sharing with holder, which must still have its old bound in the next
        // iteration, so the change needs a separate body.
        dbmref_t h = holder;
        h.constrain(1, 0, boundLE(5));
        benchmark::DoNotOptimize(h.word());
    }
}

// A mix of sizes allocated and released in a sliding window, against malloc/free as the baseline.
template <bool Pooled> void BM_AllocatorMix(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<uint32_t> sizes(4096);
    for (auto& s : sizes) s = 4 + rng() % 60;
    base::DataAllocator pool;
    std::vector<uint32_t*> live(256, nullptr);
    std::vector<uint32_t> liveSize(256, 0);
    size_t k = 0;
    for (auto _ : state) {
        // A block is released 256 iterations after its allocation, when its slot comes round
        // again.
        const size_t slot = k % live.size();
        if (live[slot]) {
            if (Pooled)
                pool.deallocate(live[slot], liveSize[slot]);
            else
                std::free(live[slot]);
        }
        const uint32_t n = sizes[k % sizes.size()];
        live[slot] = Pooled ? pool.allocate(n) : static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
        liveSize[slot] = n;
        benchmark::DoNotOptimize(live[slot][0] = n);
        ++k;
    }
    // Slots are still null if fewer than 256 iterations ran.
    for (size_t s = 0; s < live.size(); ++s)
        if (live[s]) {
            if (Pooled)
                pool.deallocate(live[s], liveSize[s]);
            else
                std::free(live[s]);
        }
}

} // namespace

BENCHMARK(BM_Intern)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChangeUniqueBody);
BENCHMARK(BM_ChangeSharedBody);
BENCHMARK_TEMPLATE(BM_AllocatorMix, true)->Name("BM_AllocatorMix/DataAllocator");
BENCHMARK_TEMPLATE(BM_AllocatorMix, false)->Name("BM_AllocatorMix/malloc");

BENCHMARK_MAIN();
