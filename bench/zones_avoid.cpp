// Timed predecessors avoiding a bad set, as the games' backward step takes them, on seeded random inputs
// (3-5 clocks, 10-100 good and bad DBMs). The baseline in the same run is the cheaper approximation that
// subtracts the bad past from the good past; result DBM counts are reported as counters.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/zones_random.h"
#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace {

using benchzones::Matrix;
using benchzones::randomFed;
using dbm::fed_t;

// Overlapping random bad sets fragment the result quickly (4 clocks, 100 DBMs: tens of thousands of result
// DBMs and over a minute per call), so four and five clocks stop at 50 DBMs.
void args(benchmark::internal::Benchmark* b) {
    for (int count : {10, 30, 100}) b->Args({3, count});
    for (int clocks : {4, 5})
        for (int count : {10, 30, 50}) b->Args({clocks, count});
}

// The good and bad sets of one argument pair: range(0) clocks, range(1) DBMs each.
struct Inputs {
    uint32_t n;
    fed_t good, bad;
    explicit Inputs(const benchmark::State& state)
        : n(uint32_t(state.range(0)) + 1), good(randomFed(11, n, size_t(state.range(1)))),
          bad(randomFed(12, n, size_t(state.range(1)))) {}
};

// Applies step to a copy of good once an iteration; answers the DBM count of the last result.
template <class Step> uint64_t timeOnCopies(benchmark::State& state, const fed_t& good, Step step) {
    uint64_t result = 0;
    for (auto _ : state) {
        fed_t r = good;
        step(r);
        result = r.size();
        benchmark::DoNotOptimize(result);
    }
    return result;
}

void pastAvoiding(benchmark::State& state) {
    const Inputs in(state);
    const uint64_t result = timeOnCopies(state, in.good, [&](fed_t& r) { r.pastAvoiding(in.bad); });
    state.counters["good_dbms"] = double(in.good.size());
    state.counters["bad_dbms"] = double(in.bad.size());
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastAvoiding)->Apply(args);

void pastAvoidingWithInvariant(benchmark::State& state) {
    const Inputs in(state);
    const uint32_t n = in.n;
    Matrix invariant(n * n);
    dbm::initDbm(invariant.data(), n);
    for (uint32_t i = 1; i < n; ++i) invariant[i * n] = dbm::boundLE(25);
    const uint64_t result =
        timeOnCopies(state, in.good, [&](fed_t& r) { r.pastAvoiding(in.bad, invariant.data()); });
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastAvoidingWithInvariant)->Apply(args);

// Baseline: past(G) - past(B), which ignores that a point may reach G before B.
void pastMinusBadPast(benchmark::State& state) {
    const Inputs in(state);
    const uint64_t result = timeOnCopies(state, in.good, [&](fed_t& r) {
        fed_t b = in.bad;
        r.past();
        b.past();
        r.subtract(b);
    });
    state.counters["result_dbms"] = double(result);
}
BENCHMARK(pastMinusBadPast)->Apply(args);

} // namespace

BENCHMARK_MAIN();
