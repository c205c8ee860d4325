// One decision of a learned strategy, as every step of a simulated run makes it: the candidate actions at
// a concrete state (four edges and WAIT), the state key looked up, the learner's values and the choice.
// Strategies of 10^4 and 10^6 situations (one integer feature) show that the look-up is a hash look-up;
// allocations are counted through the global operator new and reported per decision, and the heap bytes
// that the situations took (index entry, key, learner) per situation.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/learning_game.h"
#include "common/random.h"
#include "compiler/compiler.h"
#include "learning/learning_strategy.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

namespace {

// Samples of every action, for training the naive clouds.
struct EveryAction : FilterBase {
    std::vector<FilterSample> kept;
    void prune(uint64_t, bool) override {}
    void add(const StateKey& point, const Edge* action, double score, uint64_t, bool) override {
        kept.push_back({point, action, score});
    }
    const std::vector<FilterSample>& samples() const override { return kept; }
};

template <class L> struct Decisions : bench::DecisionGame {
    std::shared_ptr<LearningStrategy<L>> strategy;
    Variable* k = nullptr;
    size_t bytesPerKey = 0;

    explicit Decisions(int64_t keys) {
        k = system->findVariable("k").get();
        strategy = std::make_shared<LearningStrategy<L>>(system.get(), nullptr, false);
        strategy->setStateFeatures({system->findVariable("k")}, {"k"});

        std::vector<const Edge*> actions = {nullptr};
        for (const EdgePtr& e : system->findProcess("Player")->edges) actions.push_back(e.get());
        EveryAction samples;
        for (size_t i = 0; i < actions.size(); ++i)
            for (size_t n = 0; n <= i; ++n) samples.add(StateKey(), actions[i], 0, 0, false);
        const size_t before = mallinfo2().uordblks;
        for (int64_t i = 0; i < keys; ++i) {
            const double value = double(i);
            L& learner = strategy->learnerFor(StateKey::copyOf(&value, 1));
            if constexpr (std::is_same_v<L, NaiveCloud>) {
                learner.train(samples);
            } else {
                for (size_t a = 0; a < actions.size(); ++a)
                    learner.entries.push_back({actionId(actions[a]), {double(a + i % 3), 1.0, 0.5}, 10});
            }
        }
        bytesPerKey = (mallinfo2().uordblks - before) / size_t(keys);
    }
};

template <class L> void chooseEdge(benchmark::State& s) {
    const int64_t keys = s.range(0);
    Decisions<L> d(keys);
    d.strategy->setExplorationThreshold(s.range(1) ? ~uint64_t(0) : 0); // greedy (1) or weighted (0)
    // Situations visited in a scattered order, so that the look-ups do not walk the table's memory.
    RandomEngine random(1);
    std::vector<int32_t> visits(4096);
    for (int32_t& v : visits) v = int32_t(random.uniformUpTo(uint32_t(keys - 1)));
    ConcreteEvalContext context(d.state.get());
    size_t i = 0;
    const Edge* chosen = nullptr;
    d.strategy->chooseEdge(*d.state, 0); // the scratch lists take their size
    const uint64_t startAllocations = counted::allocations;
    for (auto _ : s) {
        d.k->setValue(context, visits[i++ & 4095], nullptr);
        chosen = d.strategy->chooseEdge(*d.state, 0).edge;
        benchmark::DoNotOptimize(chosen);
    }
    s.counters["allocations/decision"] =
        double(counted::allocations - startAllocations) / double(s.iterations());
    s.counters["bytes/key"] = double(d.bytesPerKey);
    s.counters["candidates"] = double(d.strategy->candidateActions(*d.state).candidates.size());
}

// Q-learning's regressor table (the default learning method without point features) and the naive cloud,
// greedy (1) or weighted (0) choice, 10^4 and 10^6 situations.
BENCHMARK(chooseEdge<romsel::QLearning<romsel::SimpleRegressor>>)
    ->ArgsProduct({{10000, 1000000}, {0, 1}})
    ->Unit(benchmark::kNanosecond);
BENCHMARK(chooseEdge<NaiveCloud>)->ArgsProduct({{10000, 1000000}, {0, 1}})->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
