// Solving Fischer's protocol as a partially observable game (bench/games_fischer.h) with the safety
// objective A[] !(P1.cs && P2.cs), the controller seeing k predicates on where the processes are. Reported:
// the time of one solve, the states the sets hold ("stored"), the sets, the states met while exploring the
// sets ("explored", each once per set) and the time per explored state; doubling k at fixed N should at
// most double the time per explored state.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/games_fischer.h"
#include "explore/filter_configuration.h"
#include "games/game_waiting_list.h"
#include "games/keys.h"
#include "games/po/po_set_graph.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_zerk_filter.h"
#include "runtime/extrapolation.h"
#include "runtime/symbolic_state.h"

namespace {

// range(0) processes, range(1) observation predicates.
void solve(benchmark::State& state) {
    const int n = int(state.range(0));
    const int k = int(state.range(1));
    bench_games::Model m(n);
    const char* places[] = {"req", "wait", "cs"};
    std::vector<ExpressionPtr> expressions;
    for (int j = 0; j < k; ++j) {
        const std::string p = "P" + std::to_string(j % n + 1) + "." + places[j / n % 3];
        expressions.push_back(m.predicate(p.c_str()));
    }
    expressions.push_back(m.predicate("P1.cs && P2.cs"));
    expressions.push_back(m.predicate("false"));
    auto job = std::make_shared<bench_games::Job>(expressions);
    FilterConfiguration registry;
    registry.set(zerk::name::PO_WAITING_LIST, [](const FilterConfiguration*) -> pipeline::Connectable* {
        return zerk::createSetWaitingList(0);
    });
    uint64_t stored = 0, sets = 0, explored = 0;
    double seconds = 0;
    bool verdict = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        zerk::POZerkFilter filter(registry, true);
        const uint8_t silent = 1, forward = 0, backward = 1;
        const int32_t defaultSearch = 1;
        ExtrapolationInfo info;
        filter.notify(pipeline::key::JOB, job.get());
        filter.notify(pipeline::key::SYSTEM, m.system.get());
        filter.notify(pipeline::key::SILENT, &silent);
        filter.notify(pipeline::key::EXPRESSION_INFO, &info);
        filter.notify(zerk::key::ZERKFORWARDSEARCH, &forward);
        filter.notify(zerk::key::ZERKBACKWARDSEARCH, &backward);
        filter.notify(zerk::key::ZERKDEFAULTSEARCH, &defaultSearch);
        filter.init();
        StateGuard initial(m.system->initialSymbolicState());
        verdict = filter.put(initial.get());
        filter.cleanup();
        stored = filter.getStorage()->liveEntries();
        sets = filter.getGraph()->setCount();
        explored = filter.exploredStates();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["verdict"] = verdict ? 1 : 0;
    state.counters["stored"] = double(stored);
    state.counters["sets"] = double(sets);
    state.counters["explored"] = double(explored);
    state.counters["us_per_explored"] =
        explored > 0 ? 1e6 * seconds / double(state.iterations()) / double(explored) : 0;
}

void args(benchmark::internal::Benchmark* b) {
    for (int n = 3; n <= 7; ++n)
        for (int k : {1, 2, 4}) b->Args({n, k});
}

BENCHMARK(solve)->Apply(args)->Unit(benchmark::kMillisecond)->ArgNames({"N", "k"});

} // namespace

BENCHMARK_MAIN();
