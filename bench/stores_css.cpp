// The store's coverage test and insertion. The coverage test checks a new zone against 1, 100 or 10,000
// stored zones of the same discrete part, none of which covers it, so that every stored zone is related:
// "boxes" differ in the bounds of one clock, "orders" in the order of the clocks only (every clock in
// [0, 100]), as the zones of a location-based extrapolation do. Insertion stores states of distinct
// discrete parts that share one zone, as most states of a large search do.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "stores/count_index.h"
#include "stores/css.h"
#include "tests/stores/store_fixture.h"

namespace {

// The zone of dimension n in which the clocks 1..n-1, taken in the given order, are non-decreasing and at
// most 100.
dbm::dbmref_t ordered(uint32_t n, const std::vector<uint32_t>& order) {
    std::vector<dbm::rawbound_t> m(size_t(n) * n);
    dbm::initDbm(m.data(), n);
    for (uint32_t i = 1; i < n; ++i) m[i * n] = dbm::boundLE(100);
    for (size_t k = 1; k < order.size(); ++k) m[order[k - 1] * n + order[k]] = dbm::LE_ZERO;
    dbm::closeDbm(m.data(), n);
    return dbm::dbmref_t::fromMatrix(m.data(), n);
}

void BM_CheckAndEliminate(benchmark::State& state) {
    const int zonesPerState = int(state.range(0));
    const uint32_t clocks = uint32_t(state.range(1));
    const bool orders = state.range(2) == 1;
    stest::TestSystem sys({3, 3, 3}, 6, 1, int(clocks));
    auto discrete = storage::createDiscreteStorage(sys.system, 1);
    auto css = std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(), discrete);
    const uint32_t tag = css->newTag();
    const CSS::TagSet tags{tag};
    stest::Recycler keep;
    const uint32_t n = sys.dimension();
    std::mt19937 rng(7);
    std::vector<uint32_t> order(n - 1);
    std::iota(order.begin(), order.end(), 1u);
    // Pairwise incomparable stored zones: x1 pinned to a different point each, or distinct clock orders.
    auto zone = [&](int k) {
        if (orders) {
            std::shuffle(order.begin(), order.end(), rng);
            return ordered(n, order);
        }
        std::vector<std::pair<int32_t, int32_t>> b(n - 1, {0, 100000});
        b[0] = {k, k};
        return stest::box(n, b);
    };
    for (int k = 0; k < zonesPerState; ++k) {
        SymbolicState* s = keep(sys.state({1, 2, 0}, {1, 2, 3, 0, 0, 7}));
        s->zone = stest::fedOf({zone(k)}, n);
        css->releaseHeld(css->addNode(CSS::keyOf(s), s->zone.first()->dbm, tag));
    }
    SymbolicState* fresh = keep(sys.state({1, 2, 0}, {1, 2, 3, 0, 0, 7}));
    fresh->zone = stest::fedOf({zone(zonesPerState + 5)}, n);
    for (auto _ : state) {
        const CSS::Key key = CSS::keyOf(fresh);
        if (css->checkAndEliminate(key, fresh->zone, tags, tags, tags)) state.SkipWithError("covered");
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["zones related/s"] =
        benchmark::Counter(double(state.iterations()) * zonesPerState, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckAndEliminate)
    ->ArgsProduct({{1, 100, 10000}, {5, 12}, {0}})
    ->ArgsProduct({{1, 100, 10000}, {12}, {1}})
    ->ArgNames({"zones", "clocks", "orders"});

// The query of a large group's summary index: which of 1,000 or 10,000 keys of eight counts are ordered with
// a probe, by the index ("index" 1) or by a walk over every key ("index" 0), each of a thousand probes in
// turn. The counts are drawn independently in [8, 24), so that few keys are ordered with a probe, as few
// summaries of a discrete part are related to a new zone's.
void BM_CountIndexOrdered(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    const bool indexed = state.range(1) == 1;
    std::mt19937_64 rng(11);
    auto key = [&]() {
        uint64_t k = 0;
        for (int byte = 0; byte < 8; ++byte) k |= (8 + rng() % 16) << (8 * byte);
        return k;
    };
    std::vector<uint64_t> keys(count), probes(1000);
    for (uint64_t& k : keys) k = key();
    for (uint64_t& p : probes) p = key();
    storage::CountIndex index;
    index.build(keys);
    constexpr uint64_t tops = 0x8080808080808080ull;
    auto atLeast = [](uint64_t a, uint64_t b) { return (((a | tops) - b) & tops) == tops; };
    size_t found = 0, next = 0;
    for (auto _ : state) {
        const uint64_t probe = probes[next++ % probes.size()];
        if (indexed) {
            index.ordered(probe, [&](uint32_t, bool) { ++found; });
        } else {
            for (const uint64_t k : keys) found += atLeast(k, probe) || atLeast(probe, k);
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CountIndexOrdered)->ArgsProduct({{1000, 10000}, {0, 1}})->ArgNames({"keys", "index"});

// Stores 100,000 states of distinct discrete parts with one shared zone into a fresh store, then drops them.
void BM_StoreInsert(benchmark::State& state) {
    const bool minimal = state.range(0) == 1;
    constexpr int kStates = 100000;
    stest::TestSystem sys({4, 4, 4, 4}, 3, 0, 12);
    const uint32_t n = sys.dimension();
    auto discrete = storage::createDiscreteStorage(sys.system, 1);
    auto allocator = std::make_shared<base::DataAllocator>();
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0, 0, 0, 0}, {0, 0, 0}));
    std::vector<std::pair<int32_t, int32_t>> b(n - 1, {0, 2});
    s->zone = stest::fedOf({stest::box(n, b)}, n);
    for (auto _ : state) {
        auto css = std::make_shared<CSS>(minimal, allocator, discrete);
        const uint32_t tag = css->newTag();
        for (int k = 0; k < kStates; ++k) {
            for (size_t p = 0; p < 4; ++p) s->setLocation(p, sys.processes[p]->locations[(k >> (2 * p)) & 3]);
            s->integers[0] = k >> 8;
            css->releaseHeld(css->addNode(CSS::keyOf(s), s->zone.first()->dbm, tag));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStates);
}
BENCHMARK(BM_StoreInsert)->Arg(0)->Arg(1)->ArgName("minimal")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
