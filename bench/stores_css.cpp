// The store's coverage test: a new zone checked against 1, 10 or 100 stored zones of the same discrete
// part, none of which covers it, so that every stored zone is related.

#include <benchmark/benchmark.h>

#include <vector>

#include "stores/css.h"
#include "tests/stores/helpers.h"

namespace {

void BM_CheckAndEliminate(benchmark::State& state) {
    const int zonesPerState = int(state.range(0));
    const uint32_t clocks = uint32_t(state.range(1));
    stest::TestSystem sys({3, 3, 3}, 6, 1, int(clocks));
    auto discrete = storage::createDiscreteStorage(sys.system, 1);
    auto css = std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(), discrete);
    const uint32_t tag = css->newTag();
    const CSS::TagSet tags{tag};
    stest::Recycler keep;
    const uint32_t n = sys.dimension();
    // Pairwise incomparable stored zones: x1 pinned to a different point each.
    for (int k = 0; k < zonesPerState; ++k) {
        std::vector<std::pair<int32_t, int32_t>> b(n - 1, {0, 1000});
        b[0] = {k, k};
        SymbolicState* s = keep(sys.state({1, 2, 0}, {1, 2, 3, 0, 0, 7}));
        s->zone = stest::fedOf({stest::box(n, b)}, n);
        css->releaseHeld(css->addNode(CSS::keyOf(s), s->zone.first()->dbm, tag, CSS::NodeWithData));
    }
    std::vector<std::pair<int32_t, int32_t>> b(n - 1, {0, 1000});
    b[0] = {zonesPerState + 5, zonesPerState + 5};
    SymbolicState* fresh = keep(sys.state({1, 2, 0}, {1, 2, 3, 0, 0, 7}));
    fresh->zone = stest::fedOf({stest::box(n, b)}, n);
    for (auto _ : state) {
        const CSS::Key key = CSS::keyOf(fresh);
        benchmark::DoNotOptimize(css->checkAndEliminate(key, fresh->zone, tags, tags, tags));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["zones related/s"] =
        benchmark::Counter(double(state.iterations()) * zonesPerState, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckAndEliminate)->ArgsProduct({{1, 10, 100}, {5, 12}})->ArgNames({"zones", "clocks"});

} // namespace

BENCHMARK_MAIN();
