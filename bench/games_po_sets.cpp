// Set building of partially observable games and the passed/waiting list inside one observation class.
// A batch of k member states (each its own discrete part) is grouped and matched against a graph of
// 10,000 sets, 100 per observation word: among the sets of the batch's word one undecided set differs
// from the batch only in its last member and one winning set covers it, so matching pairs every member
// list twice before the batch becomes a new winning set; the other sets differ in size. Time per member
// state should not grow with k. The list inserts states with three actions of 10 or of 10,000 (plain and
// complemented lists, new states and known ones); the cost should not follow the action count.
// A batch of one state is matched against n undecided sets of its word, half of other discrete parts and
// half of its own with other zones, as in a game whose sets of one class differ only in their zones; it
// reports the allocations per batch, which should not follow n.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "explore/keys.h"
#include "games/game_keys.h"
#include "games/po/po_build_set_filter.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_pw_list.h"
#include "games/po/po_state_storage.h"
#include "tests/stores/store_fixture.h"

namespace {

constexpr int32_t kWords = 100;
constexpr int32_t kSetsPerWord = 100;
constexpr int32_t kBatchWord = 7 << 4;

// Two processes, two integers, two clocks and the reference.
struct Model {
    stest::TestSystem sys{{4, 4}, 2, 0, 3};
    std::shared_ptr<zerk::POZerkStateStorage> storage = std::make_shared<zerk::POZerkStateStorage>();
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();

    explicit Model(int32_t actions) {
        sys.system->actionCount = actions;
        storage->notify(pipeline::key::SYSTEM, sys.system.get());
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
    }
    // A pooled state of discrete part k with x in [0, hi] and the word.
    SymbolicState* state(int32_t k, int32_t hi, int32_t word) {
        SymbolicState* s = sys.state({size_t(k % 4), size_t(k / 4 % 4)}, {k / 16, k % 7});
        s->zone = dbm::fed_t(stest::box(sys.dimension(), {{0, hi}, {0, -1}}));
        s->gameCounter = uint32_t(word);
        return s;
    }
    // A set of the members [first, first + count), the last with x up to lastHi.
    zerk::SetNode* set(int32_t first, int32_t count, int32_t word, int32_t hi, int32_t lastHi) {
        std::vector<zerk::MemberList> lists;
        for (int32_t k = first; k < first + count; ++k) {
            SymbolicState* s = state(k, k + 1 == first + count ? lastHi : hi, word);
            lists.push_back({storage->findOrInsert(*s)});
            SymbolicState::recycle(s);
        }
        zerk::SetNode* n = graph->newSet(lists);
        for (const zerk::MemberList& l : lists) storage->release(l.front());
        return n;
    }
};

// The waiting list: takes the key as the solver would.
struct Taker : pipeline::Sink<zerk::waitingkey_t> {
    std::shared_ptr<zerk::POZerkSetGraph> graph;
    bool put(zerk::waitingkey_t* key) override {
        graph->leaveWaiting(*key);
        return true;
    }
};

// The set builder over the model's stores, its keys taken at once, its current set read from the cell.
struct Builder {
    Taker taker;
    zerk::POBuildSetFilter stage;
    Builder(Model& m, zerk::SetNode* const* current) {
        taker.graph = m.graph;
        stage.notify(zerk::key::POZERKSETGRAPH, m.graph.get());
        stage.notify(zerk::key::POZERKSTATESTORAGE, m.storage.get());
        stage.notify(pipeline::key::SYSTEM, m.sys.system.get());
        stage.connect(&taker);
        stage.setCurrentSet(current);
        stage.init();
    }
    ~Builder() { stage.cleanup(); }
};

void BM_BuildSetsAgainstAGraph(benchmark::State& state) {
    const int32_t k = int32_t(state.range(0));
    Model m(4);
    for (int32_t w = 0; w < kWords; ++w) {
        const int32_t word = w << 4;
        const int32_t others = word == kBatchWord ? kSetsPerWord - 2 : kSetsPerWord;
        for (int32_t s = 0; s < others; ++s) m.set(0, 1 + s % 50 + (s % 50 + 1 >= k ? 51 : 0), word, 5, 5);
    }
    m.set(0, k, kBatchWord, 5, 9);
    zerk::SetNode* cover = m.set(0, k, kBatchWord, 9, 9);
    m.graph->setWinning(cover);
    zerk::SetNode* current = m.set(1000000, 1, 3 << 4, 5, 5);

    Builder builder(m, &current);
    zerk::POBuildSetFilter& stage = builder.stage;
    for (auto _ : state) {
        for (int32_t i = 0; i < k; ++i) {
            zerk::POSuccessor item{m.state(i, 5, kBatchWord), {0}};
            stage.put(&item);
        }
        stage.put(nullptr);
        // The new winning set goes again, so that every batch meets the same graph.
        zerk::SetNode* made = current->outEdges.front().target;
        if (made->winningWitness != cover) state.SkipWithError("the batch was not matched as covered");
        m.graph->freeSet(made);
    }
    state.SetItemsProcessed(state.iterations() * k);
}
BENCHMARK(BM_BuildSetsAgainstAGraph)->Arg(10)->Arg(100)->Arg(1000);

void BM_MatchAmongManySetsOfOneWord(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Model m(4);
    for (int32_t s = 0; s < n; ++s) {
        if (s % 2 == 0)
            m.set(1 + s, 1, kBatchWord, 5, 5);
        else
            m.set(0, 1, kBatchWord, 5, 6 + s);
    }
    zerk::SetNode* current = m.set(1000000, 1, 3 << 4, 5, 5);

    Builder builder(m, &current);
    zerk::POBuildSetFilter& stage = builder.stage;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = counted::allocations;
        zerk::POSuccessor item{m.state(0, 5, kBatchWord), {0}};
        stage.put(&item);
        stage.put(nullptr);
        allocations += counted::allocations - before;
        // The new set goes again, so that every batch meets the same graph.
        zerk::SetNode* made = current->outEdges.front().target;
        if (made->members.size() != 1) state.SkipWithError("the batch was not made a set of its own");
        m.graph->freeSet(made);
    }
    state.counters["allocs/batch"] =
        benchmark::Counter(double(allocations) / double(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_MatchAmongManySetsOfOneWord)->Arg(1000)->Arg(10000);

// Inserts 1,000 states, each under three of n actions, plainly or as "all but" them; every state comes
// twice with other actions, so that known entries gain actions too.
void BM_ClassListInsert(benchmark::State& state) {
    const int32_t actions = int32_t(state.range(0));
    const bool complement = state.range(1) == 1;
    constexpr int32_t kStates = 1000;
    Model m(actions);
    auto list = std::make_shared<zerk::POStatePWList>();
    list->notify(pipeline::key::SYSTEM, m.sys.system.get());
    list->notify(zerk::key::POZERKSTATESTORAGE, m.storage.get());
    list->init();
    for (auto _ : state) {
        for (int32_t i = 0; i < kStates; ++i) {
            const int32_t base = 1 + 3 * (i % 2);
            zerk::ActionList a{base, base + 1, base + 2};
            if (complement) a.push_front(-2);
            zerk::POSuccessor item{m.state(i / 2, 5, 0), std::move(a)};
            zerk::PWEntry* e = list->insert(item);
            if (e != nullptr) list->unmark(e);
        }
        list->clear();
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}
BENCHMARK(BM_ClassListInsert)->ArgsProduct({{10, 10000}, {0, 1}});

} // namespace

BENCHMARK_MAIN();
