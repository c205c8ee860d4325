// Timed predecessors avoiding a bad set, as the games' backward step takes them, on seeded random inputs
// (3-5 clocks, 10-100 good and bad DBMs). The baseline in the same run is the cheaper approximation that
// subtracts the bad past from the good past; result DBM counts are reported as counters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace {

using dbm::fed_t;
using dbm::rawbound_t;
using Matrix = std::vector<rawbound_t>;

Matrix randomZone(std::mt19937& rng, uint32_t n, int32_t maxConst) {
    std::uniform_int_distribution<uint32_t> clock(1, n - 1);
    std::uniform_int_distribution<int32_t> value(0, maxConst);
    for (;;) {
        Matrix m(n * n);
        dbm::initDbm(m.data(), n);
        for (uint32_t i = 1; i < n; ++i) {
            const int32_t lo = value(rng), width = 1 + value(rng) / 2;
            m[i] = dbm::boundLE(-lo);
            m[i * n] = dbm::boundLE(lo + width);
        }
        for (uint32_t k = 0; k < n / 2; ++k) {
            const uint32_t i = clock(rng), j = clock(rng);
            if (i != j) m[i * n + j] = std::min(m[i * n + j], dbm::boundLT(value(rng) / 3));
        }
        if (dbm::closeDbm(m.data(), n)) return m;
    }
}

fed_t randomFed(uint32_t seed, uint32_t n, size_t count) {
    std::mt19937 rng(seed);
    fed_t f(n);
    for (size_t k = 0; k < count; ++k) f.uniteWithMatrix(randomZone(rng, n, 20).data());
    return f;
}

// Overlapping random bad sets fragment the result quickly (4 clocks, 100 DBMs: tens of thousands of result
// DBMs and over a minute per call), so four and five clocks stop at 50 DBMs.
void args(benchmark::internal::Benchmark* b) {
    for (int count : {10, 30, 100}) b->Args({3, count});
    for (int clocks : {4, 5})
        for (int count : {10, 30, 50}) b->Args({clocks, count});
}

void pastAvoiding(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t good = randomFed(11, n, size_t(state.range(1)));
    const fed_t bad = randomFed(12, n, size_t(state.range(1)));
    uint64_t result = 0;
    for (auto _ : state) {
        fed_t r = good;
        r.pastAvoiding(bad);
        result = r.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["good_dbms"] = double(good.size());
    state.counters["bad_dbms"] = double(bad.size());
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastAvoiding)->Apply(args);

void pastAvoidingWithInvariant(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t good = randomFed(11, n, size_t(state.range(1)));
    const fed_t bad = randomFed(12, n, size_t(state.range(1)));
    Matrix invariant(n * n);
    dbm::initDbm(invariant.data(), n);
    for (uint32_t i = 1; i < n; ++i) invariant[i * n] = dbm::boundLE(25);
    uint64_t result = 0;
    for (auto _ : state) {
        fed_t r = good;
        r.pastAvoiding(bad, invariant.data());
        result = r.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastAvoidingWithInvariant)->Apply(args);

// Baseline: past(G) - past(B), which ignores that a point may reach G before B.
void pastMinusBadPast(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t good = randomFed(11, n, size_t(state.range(1)));
    const fed_t bad = randomFed(12, n, size_t(state.range(1)));
    uint64_t result = 0;
    for (auto _ : state) {
        fed_t r = good, b = bad;
        r.past();
        b.past();
        r.subtract(b);
        result = r.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastMinusBadPast)->Apply(args);

} // namespace

BENCHMARK_MAIN();
