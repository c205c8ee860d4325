// Innermost zone loops: closures, constraining, relations, minimal graphs and encodings.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zones/dbm.h"
#include "zones/mingraph.h"

using namespace dbm;

namespace {

// A closed zone of dimension n: every clock within [i, i + 20] and neighbouring clocks close together.
std::vector<rawbound_t> sampleZone(uint32_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<rawbound_t> m(n * n);
    initDbm(m.data(), n);
    for (uint32_t i = 1; i < n; ++i) {
        m[i * n] = boundLE(int32_t(i + 20 + rng() % 5));
        m[i] = boundLE(-int32_t(i));
        if (i > 1) m[i * n + i - 1] = boundLT(int32_t(2 + rng() % 3));
    }
    closeDbm(m.data(), n);
    return m;
}

struct Tightened {
    std::vector<rawbound_t> m;
    uint32_t i, j;
};

// The zone with one entry tightened (not yet closed).
Tightened tightened(uint32_t n) {
    Tightened t{sampleZone(n), n - 1, 1};
    rawbound_t& e = t.m[t.i * n + t.j];
    e = e - 2;
    return t;
}

void BM_CloseFull(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const Tightened base = tightened(n);
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base.m;
        benchmark::DoNotOptimize(closeDbm(m.data(), n));
    }
}

// The closure as it was written before: a branch per entry keeps the compiler from vectorising the
// inner loop. Kept here only to show what the branch-free form gains.
bool closeReference(rawbound_t* dbm, uint32_t dim) {
    for (uint32_t k = 0; k < dim; ++k) {
        const rawbound_t* rowK = dbm + k * dim;
        for (uint32_t i = 0; i < dim; ++i) {
            if (i == k) continue;
            rawbound_t* rowI = dbm + i * dim;
            const rawbound_t b = rowI[k];
            if (b < INF) {
                for (uint32_t m = 0; m < dim; ++m) {
                    const rawbound_t t = rowK[m];
                    if (t < INF) {
                        const rawbound_t s = addFinite(b, t);
                        if (s < rowI[m]) rowI[m] = s;
                    }
                }
            }
            if (rowI[i] < 1) {
                dbm[0] = -1;
                return false;
            }
        }
    }
    return true;
}

void BM_CloseFullReference(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const Tightened base = tightened(n);
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base.m;
        benchmark::DoNotOptimize(closeReference(m.data(), n));
    }
}

void BM_CloseAfterTighten(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const Tightened base = tightened(n);
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base.m;
        closeAfterTighten(m.data(), n, base.i, base.j);
        benchmark::DoNotOptimize(m.data());
    }
}

void BM_CloseTouched(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const Tightened base = tightened(n);
    std::vector<uint32_t> set(clockSetWords(n));
    addClock(set.data(), base.i);
    addClock(set.data(), base.j);
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base.m;
        benchmark::DoNotOptimize(closeTouched(m.data(), n, set.data()));
    }
}

void BM_ConstrainMany(benchmark::State& state) {
    const uint32_t n = 8, count = uint32_t(state.range(0));
    const auto base = sampleZone(n);
    std::vector<diffconstraint_t> cs;
    for (uint32_t k = 0; k < count; ++k) cs.push_back({1 + k % (n - 1), 0, base[(1 + k % (n - 1)) * n] - 2});
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base;
        benchmark::DoNotOptimize(constrainDbmMany(m.data(), n, cs.data(), count));
    }
}

void BM_RelateEqual(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto a = sampleZone(n), b = a;
    for (auto _ : state) benchmark::DoNotOptimize(relateDbms(a.data(), b.data(), n));
}

void BM_RelateDifferent(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto a = sampleZone(n, 1), b = sampleZone(n, 2);
    for (auto _ : state) benchmark::DoNotOptimize(relateDbms(a.data(), b.data(), n));
}

// A zone inside another: every entry is compared.
void BM_RelateSubset(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto b = sampleZone(n);
    auto a = b;
    a[(n - 1) * n] = b[(n - 1) * n] - 2;
    closeDbm(a.data(), n);
    for (auto _ : state) benchmark::DoNotOptimize(relateDbms(a.data(), b.data(), n));
}

void BM_AnalyzeMinimalGraph(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto m = sampleZone(n);
    std::vector<uint32_t> bits(graphWords(n));
    for (auto _ : state) benchmark::DoNotOptimize(analyzeMinimalGraph(m.data(), n, bits.data()));
}

// Lower/upper-bound extrapolation with its closure, on a zone whose later clocks lie above their bounds:
// the bounds are n / 2 (lower) and n / 2 + 2 (upper) for every clock but clock 1, which has none.
void BM_ExtrapolateLU(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto base = sampleZone(n);
    std::vector<int32_t> lower(n, int32_t(n / 2)), upper(n, int32_t(n / 2 + 2));
    lower[0] = upper[0] = 0;
    lower[1] = upper[1] = NO_BOUND;
    std::vector<rawbound_t> m;
    for (auto _ : state) {
        m = base;
        extrapolateLUBoundsDiagonal(m.data(), n, lower.data(), upper.data());
        benchmark::DoNotOptimize(m.data());
    }
}

uint32_t* intoBuffer(uint32_t words, void* user) {
    auto* buffer = static_cast<std::vector<uint32_t>*>(user);
    buffer->resize(words);
    return buffer->data();
}

// Variants: 0 full 32-bit, 1 full 16-bit, 2 minimal 32-bit, 3 minimal 16-bit.
void BM_EncodeDecode(benchmark::State& state) {
    const uint32_t n = 10, variant = uint32_t(state.range(0));
    const bool minimal = variant >= 2, allow16 = variant % 2 == 1;
    const auto m = sampleZone(n);
    std::vector<uint32_t> buffer;
    buffer.reserve(4 * n * n);
    std::vector<rawbound_t> out(n * n);
    for (auto _ : state) {
        encodeDbm(m.data(), n, minimal, allow16, &intoBuffer, &buffer, 0);
        benchmark::DoNotOptimize(decodeDbm(out.data(), buffer.data()));
    }
    state.SetLabel(std::to_string(encodedDbmWords(buffer.data())) + " words");
}

} // namespace

// Read side by side: the ratio of the two is what the branch-free inner loop gains.
BENCHMARK(BM_CloseFull)->Arg(4)->Arg(8)->Arg(10)->Arg(16)->Arg(20)->Arg(32);
BENCHMARK(BM_CloseFullReference)->Arg(4)->Arg(8)->Arg(10)->Arg(16)->Arg(20)->Arg(32);
BENCHMARK(BM_CloseAfterTighten)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_CloseTouched)->Arg(4)->Arg(8)->Arg(16)->Arg(32);
BENCHMARK(BM_ConstrainMany)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_RelateEqual)->Arg(8)->Arg(12)->Arg(32);
BENCHMARK(BM_RelateDifferent)->Arg(8)->Arg(12)->Arg(32);
BENCHMARK(BM_RelateSubset)->Arg(8)->Arg(12)->Arg(32);
BENCHMARK(BM_AnalyzeMinimalGraph)->Arg(8)->Arg(32);
BENCHMARK(BM_EncodeDecode)->DenseRange(0, 3);
BENCHMARK(BM_ExtrapolateLU)->Arg(8)->Arg(12)->Arg(16);

BENCHMARK_MAIN();
