// Training costs of the learners: the heap filter's bounded insert (constant per offer), the sweep's
// frontier pruning (quadratic by design), the covariance fit by dimension, and the refinement tree's
// update and look-up as it grows (logarithmic in the leaves).

#include <benchmark/benchmark.h>

#include <vector>

#include "common/random.h"
#include "learning/covariance_cloud.h"
#include "learning/refinement_tree.h"
#include "learning/sample_filters.h"

namespace {

StateKey point(RandomEngine& random, uint64_t dimension) {
    StateKey p;
    p.size = dimension;
    p.values = std::make_shared<double[]>(dimension);
    for (uint64_t j = 0; j < dimension; ++j) p.values[j] = random.uniformReal(10.0);
    return p;
}

// Offers of random scores to a heap of capacity 100; the time per offer stays flat as offers grow.
void heapAdd(benchmark::State& s) {
    RandomEngine random(3);
    const StateKey p = point(random, 2);
    std::vector<double> scores(1 << 16);
    for (double& v : scores) v = random.uniformReal(1000.0);
    for (auto _ : s) {
        HeapFilter filter;
        for (int64_t i = 0; i < s.range(0); ++i)
            filter.add(p, nullptr, scores[size_t(i) & 0xffff], 100, false);
        benchmark::DoNotOptimize(filter.samples().data());
    }
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(heapAdd)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Random points (a short frontier) or points on a falling line, where no point dominates another and every
// sample joins the frontier: the quadratic case.
void sweepPrune(benchmark::State& s) {
    RandomEngine random(4);
    std::vector<StateKey> points;
    std::vector<double> scores;
    for (int64_t i = 0; i < s.range(0); ++i) {
        points.push_back(point(random, 2));
        if (s.range(1) == 1) {
            points.back().values[0] = double(i);
            points.back().values[1] = double(s.range(0) - i);
        }
        scores.push_back(random.uniformReal(100.0));
    }
    for (auto _ : s) {
        s.PauseTiming();
        SweepFilter filter;
        for (size_t i = 0; i < points.size(); ++i) filter.add(points[i], nullptr, scores[i], 0, true);
        s.ResumeTiming();
        filter.prune(100, true);
        benchmark::DoNotOptimize(filter.samples().data());
    }
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(sweepPrune)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

// A component fitted to 100 samples (the default number kept per situation) of the given dimension.
void covarianceFit(benchmark::State& s) {
    RandomEngine random(5);
    const uint64_t dimension = uint64_t(s.range(0));
    std::vector<FilterSample> samples;
    for (int i = 0; i < 100; ++i) samples.push_back({point(random, dimension), nullptr, 0.0});
    CovarianceComponent component(dimension);
    for (auto _ : s) {
        component.fit(samples.data(), samples.size());
        benchmark::DoNotOptimize(component.getInverse().data());
    }
    s.counters["matrix"] = double(!component.getInverse().empty());
}
BENCHMARK(covarianceFit)->DenseRange(2, 10)->Unit(benchmark::kMicrosecond);

// A tree of one action grown by n noisy samples of a two-level step over two coordinates; then the cost
// of one more update and of one look-up at that size.
struct GrownTree {
    romsel::RefinementTree tree;
    std::vector<std::vector<double>> points;
    std::vector<double> targets;
    explicit GrownTree(int64_t n) {
        RandomEngine random(6);
        const romsel::propts_t options;
        for (int i = 0; i < 1 << 14; ++i) {
            const double x = random.uniformReal(10.0);
            const double y = random.uniformReal(10.0);
            points.push_back({x, y});
            targets.push_back((x < 3 ? 0.0 : 10.0) + (y < 7 ? 0.0 : 5.0) + random.uniformReal(1.0));
        }
        for (int64_t i = 0; i < n; ++i)
            tree.update(1, points[size_t(i) & 0x3fff].data(), 2, targets[size_t(i) & 0x3fff], 0.0, options);
    }
};

void treeUpdate(benchmark::State& s) {
    GrownTree g(s.range(0));
    s.counters["leaves"] = double(g.tree.leafCount());
    const romsel::propts_t options;
    size_t i = 0;
    for (auto _ : s) {
        g.tree.update(1, g.points[i & 0x3fff].data(), 2, g.targets[i & 0x3fff], 0.0, options);
        ++i;
    }
}
BENCHMARK(treeUpdate)->Arg(10000)->Arg(100000)->Arg(1000000);

void treeLookup(benchmark::State& s) {
    GrownTree g(s.range(0));
    size_t i = 0;
    for (auto _ : s) {
        benchmark::DoNotOptimize(g.tree.lookup(1, g.points[i & 0x3fff].data(), 2));
        ++i;
    }
    s.counters["leaves"] = double(g.tree.leafCount());
}
BENCHMARK(treeLookup)->Arg(10000)->Arg(100000)->Arg(1000000);

} // namespace

BENCHMARK_MAIN();
