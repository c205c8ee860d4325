// The approximating and sweep-line passed/waiting lists against the exact one, in the same run: 10^6
// states put as new successors and taken out with get, load and commit, as the reachability search does,
// and the bit table's own test and set. The sweep line's one progress measure grows with the states, so
// that it makes one layer per 256 states and forgets each layer the search has left.

#include <benchmark/benchmark.h>

#include <memory>

#include "explore/keys.h"
#include "runtime/context.h"
#include "stores/bit_state_passed_waiting_list.h"
#include "stores/bit_state_table.h"
#include "stores/ch_passed_waiting_list.h"
#include "stores/css_passed_waiting_list.h"
#include "stores/sweep_line_passed_waiting_list.h"
#include "tests/stores/store_fixture.h"

namespace {

using namespace pipeline::key;

enum Kind { EXACT, BIT_STATE, CONVEX_HULL, SWEEP_LINE };

PassedWaitingList* make(Kind kind) {
    switch (kind) {
    case EXACT:
        return createCSSPassedWaitingList();
    case BIT_STATE:
        return createCSSBitStateHashingPassedWaitingList();
    case CONVEX_HULL:
        return createCHPassedWaitingList();
    default:
        return createCSSSweepLinePassedWaitingList();
    }
}

// The ninth integer, which grows by one every 256 states.
struct Layer : TrivialExpression {
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& ctx) override { return ctx.getSymbolicState()->integers[9]; }
    std::ostream& print(std::ostream& os) const override { return os << "layer"; }
};

// Each state is put and, every 16 states, the waiting ones are taken out: the search's rhythm, which lets
// the sweep line leave its layers.
void BM_PutGet(benchmark::State& state) {
    const int64_t count = state.range(0);
    const Kind kind = Kind(state.range(1));
    stest::TestSystem sys({5, 5, 5, 5}, 10, 0, 4);
    sys.system->progressMeasures = {{nullptr, std::make_shared<Layer>()}};
    const uint32_t n = sys.dimension();
    const dbm::dbmref_t zone = stest::box(n, {{0, 20}, {0, 30}, {5, -1}});
    auto discrete = storage::createDiscreteStorage(sys.system, 0);
    auto allocator = std::make_shared<base::DataAllocator>();
    for (auto _ : state) {
        auto store = std::make_shared<CSS>(false, allocator, discrete);
        stest::Drop next;
        std::unique_ptr<PassedWaitingList> list(make(kind));
        const int32_t queue = 0;
        const int32_t bits = 27;
        list->notify(STATE_ORDER, &queue);
        list->notify(COLOR_STATE_SET, &store);
        list->notify(SYSTEM, sys.system.get());
        list->notify(PASSEDSIZE, &bits);
        list->connect(&next);
        list->init();
        SymbolicState* loaded = SymbolicState::create(sys.system.get());
        SymbolicStateReference* ref;
        for (int64_t k = 0; k < count; ++k) {
            SymbolicState* s = SymbolicState::create(sys.system.get());
            for (size_t p = 0; p < 4; ++p) s->setLocation(p, sys.processes[p]->locations[(k >> (2 * p)) % 5]);
            for (size_t i = 0; i < 9; ++i) s->integers[i] = int32_t((k >> i) & 3);
            s->integers[9] = int32_t(k >> 8);
            s->storeKey = 1;
            s->zone = dbm::fed_t(zone);
            Successor item{s, nullptr, nullptr};
            list->put(&item);
            if ((k & 15) == 15)
                while (list->get(&ref)) {
                    ref->load(loaded);
                    ref->commit(false);
                }
        }
        while (list->get(&ref)) {
            ref->load(loaded);
            ref->commit(false);
        }
        SymbolicState::recycle(loaded);
        state.counters["stored"] = double(store->size());
        list->cleanup();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PutGet)
    ->ArgsProduct({{1000000}, {EXACT, BIT_STATE, CONVEX_HULL, SWEEP_LINE}})
    ->ArgNames({"states", "list"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The bit of a zone and its test, the cost the bit-state list adds per successor zone.
void BM_BitIndexAndTest(benchmark::State& state) {
    stest::TestSystem sys({5, 5, 5, 5}, 10, 0, 4);
    SymbolicState* s = sys.state({1, 2, 3, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const dbm::dbmref_t zone = stest::box(sys.dimension(), {{0, 20}, {0, 30}, {5, -1}});
    BitStateTable table;
    table.allocate();
    uint32_t found = 0;
    for (auto _ : state) {
        const uint32_t bit = table.indexOf(BitStateTable::stateSeed(*s), zone);
        found += table.test(bit);
        table.set(bit);
        ++s->integers[0];
    }
    benchmark::DoNotOptimize(found);
    SymbolicState::recycle(s);
}
BENCHMARK(BM_BitIndexAndTest);

} // namespace

BENCHMARK_MAIN();
