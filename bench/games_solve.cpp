// Solving one control objective with the game-solving compound on Fischer's protocol for N processes
// (the model of bench/whole_process.py), where the environment picks the time of each write (req -> wait
// is uncontrollable): the safety objective A[] !(P1.cs && P2.cs), which is won and explores the whole
// space, and the reachability objective A<> P1.cs, also won; for each priority order (0-4) and each
// back-propagation instance that keeps the sets the objective is decided by; and, with the first order and
// the instance that keeps both sets, while filling a strategy of federations or of diagrams. Reported: the
// time of one solve, the game graph's size ("State set" "Size") and the time per graph entry.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "explore/filter_configuration.h"
#include "explore/job.h"
#include "games/back_propagation.h"
#include "games/game_keys.h"
#include "games/game_waiting_list.h"
#include "games/zerk_filter.h"
#include "games/zerk_storage_state_set.h"
#include "games/zone_strategy.h"
#include "model/document.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/discrete_storage.h"
#include "typecheck/loading.h"
#include "zones/allocator.h"

namespace {

std::string fischer(int n) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>const int k = 2; int id;</declaration>"
         "<template><name>P</name><parameter>const int pid</parameter><declaration>clock x;</declaration>"
         "<location id=\"a\"><name>A</name></location>"
         "<location id=\"req\"><name>req</name><label kind=\"invariant\">x &lt;= k</label></location>"
         "<location id=\"wait\"><name>wait</name></location><location id=\"cs\"><name>cs</name></location>"
         "<init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"req\"/><label kind=\"guard\">id == 0</label>"
         "<label kind=\"assignment\">x = 0</label></transition>"
         "<transition controllable=\"false\"><source ref=\"req\"/><target ref=\"wait\"/>"
         "<label kind=\"guard\">x &lt;= k</label><label kind=\"assignment\">x = 0, id = "
         "pid</label></transition>"
         "<transition><source ref=\"wait\"/><target ref=\"req\"/><label kind=\"guard\">id == 0</label>"
         "<label kind=\"assignment\">x = 0</label></transition>"
         "<transition><source ref=\"wait\"/><target ref=\"cs\"/>"
         "<label kind=\"guard\">x &gt; k &amp;&amp; id == pid</label></transition>"
         "<transition><source ref=\"cs\"/><target ref=\"a\"/><label kind=\"assignment\">id = "
         "0</label></transition>"
         "</template><system>";
    for (int i = 1; i <= n; ++i) x << "P" << i << " = P(" << i << ");\n";
    x << "system ";
    for (int i = 1; i <= n; ++i) x << (i > 1 ? ", " : "") << "P" << i;
    x << ";</system></nta>";
    return x.str();
}

struct Job : AbstractJob {
    Job(ExpressionPtr lose, ExpressionPtr win) : AbstractJob(JobQuery()) {
        addExpression(ZOLT::expression_t(), std::move(lose));
        addExpression(ZOLT::expression_t(), std::move(win));
    }
    void restart() override {}
    void tick() override {}
    void fail(const char* m) override { throw std::logic_error(m); }
};

struct Model {
    ZOLT::Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::shared_ptr<storage::DiscreteStorage> discrete;

    explicit Model(int n) {
        const std::string xml = fischer(n);
        if (loadXmlModelBuffer(xml.c_str(), document, true, {}) != 0) throw std::runtime_error("model");
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
        system->prepare();
        discrete = storage::createDiscreteStorage(system, 1);
    }
    ExpressionPtr predicate(const char* text) {
        return compiler->compilePredicate(parseExpression(text, document, true), nullptr);
    }
};

enum Objective { Safety, Reach };
enum InstanceKind { Winning, Losing, Both };
enum Store { NoStrategy = -1, Federations = 0, Diagrams = 1 };

// range(0) processes, range(1) objective, range(2) priority order, range(3) instance, range(4) the
// strategy filled.
void solve(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool weak = state.range(1) == Safety;
    const int32_t order = int32_t(state.range(2));
    const auto instance = InstanceKind(state.range(3));
    const auto store = Store(state.range(4));
    Model m(n);
    auto job = weak ? std::make_shared<Job>(m.predicate("P1.cs && P2.cs"), m.predicate("false"))
                    : std::make_shared<Job>(m.predicate("false"), m.predicate("P1.cs"));
    FilterConfiguration registry;
    auto backward = instance == Winning  ? zerk::createWinningBackPropagation
                    : instance == Losing ? zerk::createLosingBackPropagation
                                         : zerk::createBackPropagation;
    registry.set(zerk::name::AUNTIL_BACKWARD, backward);
    registry.set(zerk::name::AWEAK_BACKWARD, backward);
    registry.set(zerk::name::WAITING_LIST, [order](const FilterConfiguration*) -> pipeline::Connectable* {
        return zerk::createWaitingList(order);
    });
    uint64_t entries = 0;
    double seconds = 0;
    bool verdict = false;
    for (auto _ : state) {
        auto graph = std::make_shared<zerk::ZerkStorageStateSet>(false);
        graph->setDiscreteStorage(m.discrete);
        graph->setZoneStorage(std::make_shared<base::DataAllocator>());
        graph->notify(pipeline::key::SYSTEM, m.system.get());
        std::shared_ptr<zerk::Strategy> strategy;
        const auto start = std::chrono::steady_clock::now();
        {
            if (store != NoStrategy) strategy = zerk::makeStrategy(store, false, graph, m.system, 0, false);
            zerk::ZerkFilter filter(registry, weak, *graph, false);
            const uint8_t no = 0, silent = 1, forward = 0, backwardOrder = 1;
            const int32_t defaultSearch = weak ? 1 : 0;
            ExtrapolationInfo info;
            filter.notify(zerk::key::ZERKFORCE_EXPLORE_ALL, &no);
            filter.notify(zerk::key::STORESTRATEGY, strategy.get());
            filter.notify(pipeline::key::JOB, job.get());
            filter.notify(pipeline::key::SYSTEM, m.system.get());
            filter.notify(pipeline::key::SILENT, &silent);
            filter.notify(zerk::key::BACKPROPAGATEALL, &no);
            filter.notify(pipeline::key::EXPRESSION_INFO, &info);
            filter.notify(zerk::key::ZERKFORWARDSEARCH, &forward);
            filter.notify(zerk::key::ZERKBACKWARDSEARCH, &backwardOrder);
            filter.notify(zerk::key::ZERKDEFAULTSEARCH, &defaultSearch);
            filter.init();
            StateGuard initial(m.system->initialSymbolicState());
            verdict = filter.put(initial.get());
            filter.cleanup();
            strategy.reset();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        entries = graph->entryCount;
    }
    if (!verdict) state.SkipWithError("the objective was not won");
    state.counters["entries"] = double(entries);
    state.counters["us_per_entry"] =
        entries > 0 ? 1e6 * seconds / double(state.iterations()) / double(entries) : 0;
}

// The safety objective explores the whole space, whose entries grow about fifteen times per process, and
// so does reachability when forward keys go first (order 2): seven processes would need some ten million
// entries, so these rows stop at six.
void args(benchmark::internal::Benchmark* b) {
    for (int objective : {Safety, Reach}) {
        for (int order = 0; order <= 4; ++order) {
            const int largest = objective == Safety || order == 2 ? 6 : 7;
            for (int instance : {Winning, Losing, Both}) {
                if (instance == (objective == Safety ? Winning : Losing)) continue;
                for (int n = 2; n <= largest; ++n) b->Args({n, objective, order, instance, NoStrategy});
            }
        }
        // A strategy of the whole safety space costs many times the solve itself (each node unites the
        // zones of all entries of its discrete part); diagrams of six processes would take half an hour.
        for (int store : {Federations, Diagrams})
            for (int n = 2; n <= (objective == Safety ? 5 : 7); ++n) b->Args({n, objective, 0, Both, store});
    }
}

BENCHMARK(solve)
    ->Apply(args)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"N", "objective", "order", "instance", "strategy"});

} // namespace

BENCHMARK_MAIN();
