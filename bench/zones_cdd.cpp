// Clock difference diagrams as the games' CDD strategies use them, on seeded random zones: federation to
// diagram and back for 50-DBM federations, cddmap_t::add of 1000 zones under 10 keys next to the federation
// map doing the same (the baseline of the same run), and the apply cache's hit rate.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/zones_random.h"
#include "zones/cdd.h"
#include "zones/cdd_fed.h"
#include "zones/fedmap.h"

namespace {

using benchzones::randomFed;
using dbm::fed_t;

// Brings up a new kernel for each call of a benchmark function; the conditional shutdown also
// covers the first call, when no kernel is up yet. n is the DBM dimension with the reference
// clock, so three clocks pass 4.
void freshKernel(uint32_t n) {
    cddShutdownIfInitialized();
    cddEnsureInitialized();
    cddAddClocks(int32_t(n));
}

// Folds the zones into one diagram, starting from false, which is also the answer for an empty
// federation. The returned handle carries one reference that passes to the caller.
cddref_t diagramOf(const fed_t& f) {
    cddref_t acc = 0;
    cddRefTake(&acc, cddFalse());
    const uint32_t n = f.getDimension();
    for (const dbm::fedlink_t* l = f.first(); l; l = l->next) {
        cddref_t zone = 0, both = 0, reduced = 0;
        cddFromDbm(&zone, l->dbm.matrix(), int32_t(n));
        cddRefTake(&both, cddOr(acc, zone));
        // Reducing after every union, not once at the end, means that the next cddOr starts from
        // the reduced diagram.
        cddRefTake(&reduced, cddDropInfeasible(both));
        cddRefDrop(&zone);
        cddRefDrop(&both);
        cddRefDrop(&acc);
        // Hands the reference of reduced over to acc. Taking another one here would leave a
        // reference that nobody drops.
        acc = reduced;
    }
    return acc;
}

void fedToCddToFed(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    freshKernel(n);
    std::mt19937 rng(21);
    const fed_t f = randomFed(rng, n, 50);
    uint64_t nodes = 0, back = 0;
    for (auto _ : state) {
        cddref_t d = diagramOf(f);
        // Counted while d is still held, before cddToFederation gets its address; the count is
        // part of the measured time.
        nodes = uint64_t(cddCountNodes(d));
        fed_t out;
        cddToFederation(out, &d);
        back = out.size();
        benchmark::DoNotOptimize(back);
    }
    state.counters["fed_dbms"] = double(f.size());
    state.counters["cdd_nodes"] = double(nodes);
    state.counters["back_dbms"] = double(back);
    // Read before the shutdown, while the kernel is still up. 300 hits in 400 lookups report 0.75,
    // and no lookups report 0 instead of dividing by zero.
    const cddcachestats_t cache = cddApplyCacheStats();
    state.counters["apply_hit_rate"] = cache.lookups ? double(cache.hits) / double(cache.lookups) : 0.0;
    cddShutdown();
}
BENCHMARK(fedToCddToFed)->DenseRange(3, 5)->Unit(benchmark::kMicrosecond);

// The fixed seed gives cddMapAdd and fedMapAdd the same zones for the same n, which makes their
// times comparable. The keys are not stored here: both callers use k % 10, so 1000 zones put 100
// under each key.
std::vector<fed_t> zonesUnderKeys(uint32_t n, size_t count) {
    std::mt19937 rng(31);
    std::vector<fed_t> zones;
    for (size_t k = 0; k < count; ++k) zones.push_back(randomFed(rng, n, 1));
    return zones;
}

void cddMapAdd(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    freshKernel(n);
    const std::vector<fed_t> zones = zonesUnderKeys(n, 1000);
    uint64_t entries = 0;
    for (auto _ : state) {
        // The map lives inside the iteration, so it is destroyed before cddShutdown ends the
        // kernel.
        cddmap_t m;
        for (size_t k = 0; k < zones.size(); ++k) {
            fed_t f = zones[k];
            m.addFederation(uint32_t(k % 10), f);
        }
        entries = m.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
    const cddcachestats_t cache = cddApplyCacheStats();
    state.counters["apply_hit_rate"] = cache.lookups ? double(cache.hits) / double(cache.lookups) : 0.0;
    cddShutdown();
}
// Five clocks take minutes per run: every addition reduces the growing union along all its paths.
BENCHMARK(cddMapAdd)->DenseRange(3, 4)->Unit(benchmark::kMillisecond);

void fedMapAdd(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const std::vector<fed_t> zones = zonesUnderKeys(n, 1000);
    uint64_t dbms = 0;
    for (auto _ : state) {
        dbm::fedmap_t m(n);
        for (size_t k = 0; k < zones.size(); ++k) {
            // Copied per addition just as in cddMapAdd, so both maps carry the same overhead.
            fed_t f = zones[k];
            m.add(k % 10, f);
        }
        dbms = m.totalDbmCount();
        benchmark::DoNotOptimize(dbms);
    }
    state.counters["entry_dbms"] = double(dbms);
}
BENCHMARK(fedMapAdd)->DenseRange(3, 4)->Unit(benchmark::kMillisecond);

// Uniting the same federations twice: the second pass is served by the apply cache.
void applyCacheRepeat(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    freshKernel(n);
    std::mt19937 rng(41);
    const fed_t f = randomFed(rng, n, 50);
    for (auto _ : state) {
        // Without this the first pass would profit from the previous iteration's entries.
        cddClearCaches();
        cddref_t a = diagramOf(f);
        const cddcachestats_t first = cddApplyCacheStats();
        cddref_t b = diagramOf(f);
        const cddcachestats_t second = cddApplyCacheStats();
        // Only the difference of the two snapshots belongs to the second pass: going from 100 hits
        // in 400 lookups to 480 in 800 gives 380 / 400 = 0.95. The counter keeps the value of the
        // last iteration.
        state.counters["second_pass_hit_rate"] =
            double(second.hits - first.hits) / double(std::max<uint64_t>(1, second.lookups - first.lookups));
        cddRefDrop(&a);
        cddRefDrop(&b);
    }
    cddShutdown();
}
BENCHMARK(applyCacheRepeat)->DenseRange(3, 5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
