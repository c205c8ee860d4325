// Interning of integer vectors: storing a vector that is already stored (hit) and a new one (miss), for
// the copying and the compressing storage.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "stores/css.h"
#include "stores/discrete_storage.h"
#include "tests/stores/store_fixture.h"

namespace {

// Half the population: indices 0 to 4095 are stored beforehand, 4096 to 8191 serve as the misses.
constexpr int kVectors = 4096;

struct Population {
    stest::TestSystem sys;
    std::shared_ptr<storage::DiscreteStorage> store;
    std::vector<SymbolicState*> states;
    std::vector<uint32_t> hashes;

    Population(int integers, uint32_t kind) : sys({4, 4}, integers, 0) {
        store = storage::createDiscreteStorage(sys.system, kind);
        std::mt19937 random(7);
        for (int k = 0; k < 2 * kVectors; ++k) {
            std::vector<int32_t> values(static_cast<size_t>(integers));
            // About two thirds of the values are zero and the rest lie in 0 to 49.
            for (auto& v : values) v = random() % 3 == 0 ? int32_t(random() % 50) : 0;
            // Without this, two random vectors could be equal and a supposed miss would find a
            // stored one. It needs at least one integer.
            values[0] = k; // all distinct
            states.push_back(sys.state({0, 1}, values));
            // The hash covers the bytes of the state's integers, four for each, and is computed
            // here so that the benchmarks do not time hashing.
            hashes.push_back(storage::foldedHash(states.back()->integers.data(), size_t(integers) * 4));
        }
        // The first half is stored; the second half is never stored.
        for (int k = 0; k < kVectors; ++k) store->storeIntegers(*states[k], hashes[k]);
    }
    // The states are recycled in the destructor's body, while the system they were made from still
    // exists, since members are destroyed afterwards.
    ~Population() {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
    }
};

void BM_StoreIntegersHit(benchmark::State& state) {
    Population p(int(state.range(0)), uint32_t(state.range(1)));
    size_t k = 0;
    for (auto _ : state) {
        const size_t i = k++ % kVectors;
        const auto r = p.store->storeIntegers(*p.states[i], p.hashes[i]);
        p.store->releaseIntegers(r.first);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreIntegersHit)->ArgsProduct({{8, 40}, {0, 1}})->ArgNames({"ints", "compressed"});

void BM_StoreIntegersMiss(benchmark::State& state) {
    Population p(int(state.range(0)), uint32_t(state.range(1)));
    size_t k = 0;
    for (auto _ : state) {
        // The remainder binds before the sum: k = 0 gives 4096, k = 4095 gives 8191, and k = 4096
        // starts again at 4096.
        const size_t i = kVectors + k++ % kVectors;
        const auto r = p.store->storeIntegers(*p.states[i], p.hashes[i]);
        // Undoes the store, so that the vector is new again when the index comes round after 4096
        // iterations. The time therefore covers both calls.
        p.store->releaseIntegers(r.first);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreIntegersMiss)->ArgsProduct({{8, 40}, {0, 1}})->ArgNames({"ints", "compressed"});

void BM_StoreIntegersLookupMiss(benchmark::State& state) {
    Population p(int(state.range(0)), uint32_t(state.range(1)));
    size_t k = 0;
    for (auto _ : state) {
        const size_t i = kVectors + k++ % kVectors;
        // With the third argument true nothing is released afterwards, so this times a single
        // call, unlike the two benchmarks above.
        benchmark::DoNotOptimize(p.store->storeIntegers(*p.states[i], p.hashes[i], true));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreIntegersLookupMiss)->ArgsProduct({{8, 40}, {0, 1}})->ArgNames({"ints", "compressed"});

} // namespace

BENCHMARK_MAIN();
