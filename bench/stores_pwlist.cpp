// The passed/waiting list on a million states: each is put as a new successor, then taken out with
// get, load and commit, as the reachability search does. A second run puts each discrete part twice,
// the second time with a zone inside the first, so that half of the successors are found covered.

#include <benchmark/benchmark.h>

#include <memory>

#include "explore/keys.h"
#include "stores/css_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;

void run(benchmark::State& state, bool withCovered, uint32_t discreteKind) {
    const int64_t count = state.range(0);
    stest::TestSystem sys({5, 5, 5, 5}, 10, 1, 4);
    const uint32_t n = sys.dimension();
    const dbm::dbmref_t outer = stest::box(n, {{0, 20}, {0, 30}, {5, -1}});
    // Lies within the outer zone clock by clock: [1, 10] in [0, 20], [2, 30] in [0, 30], and [6,
    // 9] in the third interval, which starts at 5 and has no upper bound.
    const dbm::dbmref_t inner = stest::box(n, {{1, 10}, {2, 30}, {6, 9}});
    auto discrete = storage::createDiscreteStorage(sys.system, discreteKind);
    auto allocator = std::make_shared<base::DataAllocator>();
    // Nothing pauses the timer, so building the store, the list and each successor is part of the
    // measured time. The discrete storage and the allocator are shared by the iterations.
    for (auto _ : state) {
        auto store = std::make_shared<CSS>(false, allocator, discrete);
        // Declared before the list, so it is destroyed after the list that is connected to it.
        stest::Drop next;
        std::unique_ptr<CSSPassedWaitingList> list(createCSSPassedWaitingList());
        const int32_t queue = 0;
        list->notify(STATE_ORDER, &queue);
        list->notify(COLOR_STATE_SET, &store);
        list->notify(SYSTEM, sys.system.get());
        list->connect(&next);
        SymbolicState* loaded = SymbolicState::create(sys.system.get());
        for (int64_t k = 0; k < count; ++k) {
            // The outer zone has to go first: the inner one is covered only if the outer is
            // already in the list.
            for (int copy = 0; copy < (withCovered ? 2 : 1); ++copy) {
                SymbolicState* s = SymbolicState::create(sys.system.get());
                // Picks each location from k shifted by two more bits per process: k = 1000 gives
                // 1000, 250, 62 and 15, hence locations 0, 0, 2 and 0.
                for (size_t p = 0; p < 4; ++p)
                    s->setLocation(p, sys.processes[p]->locations[(k >> (2 * p)) % 5]);
                for (size_t i = 0; i < 10; ++i) s->integers[i] = int32_t((k >> i) & 3);
                // Replaces the value the loop gave the last integer. The first nine hold bits 0 to
                // 9 of k and this one the bits from 8 up, so different k have different discrete
                // parts.
                s->integers[9] = int32_t(k >> 8);
                s->metas[0] = int32_t(k);
                s->storeKey = 1;
                s->zone = dbm::fed_t(copy == 0 ? outer : inner);
                Successor item{s, nullptr, nullptr};
                list->put(&item);
            }
        }
        SymbolicStateReference* ref;
        // Taking out starts only after every put, so the list reaches its full length first. The
        // one loaded state is reused for each entry.
        while (list->get(&ref)) {
            ref->load(loaded);
            ref->commit(loaded->storeKey == 0);
        }
        SymbolicState::recycle(loaded);
        benchmark::DoNotOptimize(list->numberOfStates());
    }
    // Counts discrete parts, not puts: with covered successors, two puts make one item.
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PutGetMillion(benchmark::State& state) {
    run(state, false, uint32_t(state.range(1)));
}
BENCHMARK(BM_PutGetMillion)
    ->ArgsProduct({{1000000}, {0, 1}})
    ->ArgNames({"states", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_PutGetMillionHalfCovered(benchmark::State& state) {
    run(state, true, uint32_t(state.range(1)));
}
BENCHMARK(BM_PutGetMillionHalfCovered)
    ->ArgsProduct({{1000000}, {0, 1}})
    ->ArgNames({"states", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
