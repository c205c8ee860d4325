// The integer codec on typical variable vectors (small counters, runs of equal values, flags, an
// occasional large value), against copying the raw values.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "stores/encoders.h"

namespace {

// A vector as models have them: arrays of flags, counters, ids, and a few large values.
std::vector<int32_t> typicalVector(size_t n, uint32_t seed) {
    // The seed alone fixes the values, so encoding, decoding and raw copying with the same n and k
    // work on identical vectors and their times can be compared.
    std::mt19937 random(seed);
    std::vector<int32_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            v[i] = 0;
            break;
        case 3:
            v[i] = int32_t(random() % 4);
            break;
        case 4:
            // Counts on from the element before, so 7 is followed by 8. The first element has no
            // predecessor and becomes 1.
            v[i] = i > 0 ? v[i - 1] + 1 : 1;
            break;
        case 5:
            v[i] = int32_t(random() % 200);
            break;
        case 6:
            v[i] = i > 0 ? v[i - 1] : 0;
            break;
        default:
            // The remainder 0 to 99999 is shifted down, giving -50000 to 49999, so large values
            // come with both signs.
            v[i] = int32_t(random() % 100000) - 50000;
        }
    }
    return v;
}

void BM_CodecEncode(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<std::vector<int32_t>> vectors;
    for (uint32_t k = 0; k < 64; ++k) vectors.push_back(typicalVector(n, k));
    // The capacity depends on n only, so one buffer serves all 64 vectors and no allocation is
    // timed.
    const uint32_t capacity = uint32_t(storage::integerCodeBufferSize(n));
    std::vector<uint8_t> buffer(capacity + 8);
    size_t k = 0, bytes = 0;
    for (auto _ : state) {
        // The mask wraps k around the 64 vectors: k = 64 gives index 0 again. It must stay one
        // less than the number of vectors built above, and that number a power of two.
        const auto& v = vectors[k++ & 63];
        const storage::Bytes b = storage::encodeIntegers(v.data(), uint32_t(n), buffer.data(), capacity);
        bytes += b.length;
        benchmark::DoNotOptimize(b);
    }
    // The average code length, to be read against the raw size below, which is 128 bytes for n =
    // 32.
    state.counters["bytes/vector"] = double(bytes) / double(state.iterations());
    state.counters["raw bytes"] = double(4 * n);
    // One item is a whole vector, not one integer, so rates for different n are not per-element
    // speeds.
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CodecEncode)->Arg(8)->Arg(32)->Arg(200);

void BM_CodecDecode(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const uint32_t capacity = uint32_t(storage::integerCodeBufferSize(n));
    std::vector<std::vector<uint8_t>> encoded;
    for (uint32_t k = 0; k < 64; ++k) {
        const auto v = typicalVector(n, k);
        std::vector<uint8_t> buffer(capacity + 8);
        const storage::Bytes b = storage::encodeIntegers(v.data(), uint32_t(n), buffer.data(), capacity);
        // Copies exactly the encoded bytes before the buffer goes out of scope, so that e.size()
        // is later the code length handed to the decoder.
        encoded.emplace_back(b.data, b.data + b.length);
    }
    std::vector<int32_t> out(n);
    size_t k = 0;
    for (auto _ : state) {
        const auto& e = encoded[k++ & 63];
        storage::decodeIntegers(e.data(), uint32_t(e.size()), out.data(), uint32_t(n));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CodecDecode)->Arg(8)->Arg(32)->Arg(200);

// Baseline: the copying storage's work for the same vector.
void BM_RawCopy(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    std::vector<std::vector<int32_t>> vectors;
    for (uint32_t k = 0; k < 64; ++k) vectors.push_back(typicalVector(n, k));
    std::vector<int32_t> out(n);
    size_t k = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), vectors[k++ & 63].data(), 4 * n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RawCopy)->Arg(8)->Arg(32)->Arg(200);

} // namespace

BENCHMARK_MAIN();
