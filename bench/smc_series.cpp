// The series behind charts. DataSet::addPoint takes a sample of a straight line (every sample stretches the
// last segment), of a step function and of noise: its work per call must not grow with the data set, so
// the samples per second stay flat from 10^4 to 10^6 samples. The limit series of a histogram of 2000
// buckets costs one incomplete-beta inversion per bucket.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "simulate/data_set.h"
#include "smc/histogram.h"
#include "smc/plots.h"

namespace {

enum Shape { line, step, noise };

void addPoints(benchmark::State& bench, Shape shape) {
    const auto samples = static_cast<size_t>(bench.range(0));
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<double> ys(samples);
    for (size_t i = 0; i < samples; ++i)
        ys[i] = shape == line ? 2.0 * double(i) : shape == step ? double((i / 10) % 2) : uniform(random);
    const ZOLT::position_t at;
    size_t kept = 0;
    for (auto _ : bench) {
        DataSet set;
        LastSample last;
        for (size_t i = 0; i < samples; ++i) {
            const double x = double(i) * 0.01;
            const bool stored = set.addPoint(x, ys[i], 0.001, last, "v", at);
            last = {stored, x, ys[i]};
        }
        kept = set.points.size();
        benchmark::DoNotOptimize(set.points.data());
    }
    bench.SetItemsProcessed(static_cast<int64_t>(bench.iterations()) * static_cast<int64_t>(samples));
    bench.counters["points kept"] = static_cast<double>(kept);
}

void BM_AddPointLine(benchmark::State& bench) {
    addPoints(bench, line);
}
void BM_AddPointStep(benchmark::State& bench) {
    addPoints(bench, step);
}
void BM_AddPointNoise(benchmark::State& bench) {
    addPoints(bench, noise);
}
BENCHMARK(BM_AddPointLine)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPointStep)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddPointNoise)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

// Discards what is written.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The probability confidence chart (two limit series) of 2000 buckets over 10^5 runs.
void BM_LimitSeries2000(benchmark::State& bench) {
    std::vector<double> values;
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(50, 10);
    for (int i = 0; i < 100000; ++i) values.push_back(normal(random));
    auto data = std::make_shared<FrequencyData>();
    buildHistogram(*data, true, 2000, 0, values, values.size(), "t");
    PlotRecord plot;
    plot.kind = 4;
    plot.frequency = data;
    plot.alpha = 0.05;
    plot.epsilon = 0.05;
    NullBuffer buffer;
    std::ostream out(&buffer);
    for (auto _ : bench) writePlotRecord(plot, out);
    bench.counters["buckets"] = static_cast<double>(data->count);
}
BENCHMARK(BM_LimitSeries2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
