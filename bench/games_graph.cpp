// The game graph and its waiting lists, each beside the passed/waiting list it is measured against in the
// same run. Insertion stores states whose discrete parts are all new (the passed/waiting list's put of
// the same states is the baseline), and states over a few discrete parts whose zones nest and overlap, so
// that most insertions compare with stored zones, find the state contained or absorb covered entries.
// The waiting lists put and take one key per entry of a graph, the solver releasing each key it takes,
// while a quarter of the entries leave the graph (as absorbed entries do); the baseline is the
// passed/waiting list's get with load and commit.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/allocation_counter.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zerk_storage_state_set.h"
#include "stores/css_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

// Four processes of five locations, ten integers and a meta variable, two clocks and the reference.
struct Model {
    stest::TestSystem sys{{5, 5, 5, 5}, 10, 1, 4};
    std::shared_ptr<storage::DiscreteStorage> discrete = storage::createDiscreteStorage(sys.system, 1);
    const uint32_t n = sys.dimension();

    // A pooled state of discrete part k (every k its own part) with the zone.
    SymbolicState* state(int64_t k, const dbm::dbmref_t& zone) {
        SymbolicState* s = SymbolicState::create(sys.system.get());
        for (size_t p = 0; p < 4; ++p) s->setLocation(p, sys.processes[p]->locations[(k >> (2 * p)) % 5]);
        for (size_t i = 0; i < 10; ++i) s->integers[i] = int32_t((k >> i) & 3);
        s->integers[9] = int32_t(k >> 8);
        s->metas[0] = int32_t(k);
        s->storeKey = 1;
        s->zone = dbm::fed_t(zone);
        return s;
    }
    std::shared_ptr<zerk::ZerkStorageStateSet> graph(bool compact = false) {
        auto g = std::make_shared<zerk::ZerkStorageStateSet>(compact);
        g->setDiscreteStorage(discrete);
        g->setZoneStorage(std::make_shared<base::DataAllocator>());
        g->notify(pipeline::key::SYSTEM, sys.system.get());
        return g;
    }
    std::unique_ptr<CSSPassedWaitingList> passedWaiting(stest::Drop& next) {
        auto store = std::make_shared<CSS>(false, std::make_shared<base::DataAllocator>(), discrete);
        std::unique_ptr<CSSPassedWaitingList> list(createCSSPassedWaitingList());
        const int32_t queue = 0;
        list->notify(pipeline::key::STATE_ORDER, &queue);
        list->notify(pipeline::key::COLOR_STATE_SET, &store);
        list->notify(pipeline::key::SYSTEM, sys.system.get());
        list->connect(&next);
        return list;
    }
};

void BM_GraphInsertNewDiscreteParts(benchmark::State& state) {
    const int64_t count = state.range(0);
    Model m;
    const dbm::dbmref_t zone = stest::box(m.n, {{0, 20}, {5, -1}, {0, 30}});
    uint64_t allocations = 0;
    for (auto _ : state) {
        auto graph = m.graph(state.range(1) == 1);
        const uint64_t before = counted::allocations;
        for (int64_t k = 0; k < count; ++k) {
            SymbolicState* s = m.state(k, zone);
            zerk::GraphEntry* entry;
            bool explore;
            graph->insertState(*s, entry, explore);
            SymbolicState::recycle(s);
        }
        allocations += counted::allocations - before;
        benchmark::DoNotOptimize(graph->entryCount);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["allocs/state"] = double(allocations) / double(state.iterations() * count);
}
BENCHMARK(BM_GraphInsertNewDiscreteParts)
    ->ArgsProduct({{1000000}, {0, 1}})
    ->ArgNames({"states", "compact"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The baseline: the passed/waiting list's put of the same states.
void BM_PassedWaitingListPutNewDiscreteParts(benchmark::State& state) {
    const int64_t count = state.range(0);
    Model m;
    const dbm::dbmref_t zone = stest::box(m.n, {{0, 20}, {5, -1}, {0, 30}});
    for (auto _ : state) {
        stest::Drop next;
        auto list = m.passedWaiting(next);
        for (int64_t k = 0; k < count; ++k) {
            Successor item{m.state(k, zone), nullptr, nullptr};
            list->put(&item);
        }
        benchmark::DoNotOptimize(list->numberOfStates());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PassedWaitingListPutNewDiscreteParts)
    ->Arg(1000000)
    ->ArgName("states")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 16 discrete parts, each state with one of 225 boxes that nest in and overlap one another.
void BM_GraphInsertNestedAndOverlappingZones(benchmark::State& state) {
    const int64_t count = state.range(0);
    Model m;
    std::vector<dbm::dbmref_t> zones;
    for (int a = 0; a < 5; ++a)
        for (int w = 1; w <= 3; ++w)
            for (int b = 0; b < 5; ++b)
                for (int h = 1; h <= 3; ++h)
                    zones.push_back(stest::box(m.n, {{a, a + w}, {0, -1}, {b, b + h}}));
    std::mt19937 rng(11);
    std::vector<std::pair<int32_t, uint32_t>> sequence(static_cast<size_t>(count));
    for (auto& [part, zone] : sequence) {
        part = int32_t(rng() % 16);
        zone = uint32_t(rng() % zones.size());
    }
    int64_t explored = 0;
    for (auto _ : state) {
        auto graph = m.graph();
        for (const auto& [part, zone] : sequence) {
            SymbolicState* s = m.state(part, zones[zone]);
            zerk::GraphEntry* entry;
            bool explore;
            if (graph->insertState(*s, entry, explore)) {
                ++explored;
                graph->leaveForwardWaiting(entry);
            }
            SymbolicState::recycle(s);
        }
        state.counters["entries"] = double(graph->entryCount);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["explored"] = double(explored) / double(state.iterations());
}
BENCHMARK(BM_GraphInsertNestedAndOverlappingZones)
    ->Arg(200000)
    ->ArgName("states")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One key per entry put and taken; with `dead` every fourth entry leaves the graph after its key is put.
void BM_WaitingListPutGet(benchmark::State& state) {
    const int64_t count = state.range(0);
    const bool dead = state.range(1) == 1;
    const int32_t priorityOrder = int32_t(state.range(2));
    Model m;
    const dbm::dbmref_t zone = stest::box(m.n, {{0, 20}, {5, -1}, {0, 30}});
    uint64_t scans = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = m.graph();
        std::vector<zerk::GraphEntry*> entries(size_t(count), nullptr);
        for (int64_t k = 0; k < count; ++k) {
            SymbolicState* s = m.state(k, zone);
            bool explore;
            graph->insertState(*s, entries[size_t(k)], explore); // held and queued forward
            SymbolicState::recycle(s);
        }
        std::unique_ptr<zerk::WaitingList> list(zerk::createWaitingList(priorityOrder));
        list->notify(zerk::key::ZERKSTATESET, graph.get());
        state.ResumeTiming();

        for (int64_t k = 0; k < count; ++k) {
            zerk::waitingkey_t key{entries[size_t(k)], 1, {}};
            list->put(&key);
            if (dead && k % 4 == 3) graph->detachEntry(entries[size_t(k)]);
        }
        zerk::waitingkey_t key;
        while (list->get(&key)) graph->leaveForwardWaiting(key.entry);

        state.PauseTiming();
        scans += static_cast<zerk::GeneralWaitingList*>(list.get())->compactionScans();
        list.reset();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["scans/key"] = double(scans) / double(state.iterations() * count);
}
BENCHMARK(BM_WaitingListPutGet)
    ->ArgsProduct({{262144}, {0, 1}, {1, 2}})
    ->ArgNames({"keys", "dead", "order"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The baseline: the passed/waiting list's get, load and commit.
void BM_PassedWaitingListGet(benchmark::State& state) {
    const int64_t count = state.range(0);
    Model m;
    const dbm::dbmref_t zone = stest::box(m.n, {{0, 20}, {5, -1}, {0, 30}});
    for (auto _ : state) {
        state.PauseTiming();
        stest::Drop next;
        auto list = m.passedWaiting(next);
        for (int64_t k = 0; k < count; ++k) {
            Successor item{m.state(k, zone), nullptr, nullptr};
            list->put(&item);
        }
        SymbolicState* loaded = SymbolicState::create(m.sys.system.get());
        state.ResumeTiming();

        SymbolicStateReference* ref;
        while (list->get(&ref)) {
            ref->load(loaded);
            ref->commit(false);
        }

        state.PauseTiming();
        SymbolicState::recycle(loaded);
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PassedWaitingListGet)
    ->Arg(262144)
    ->ArgName("states")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
