// Federation operations on seeded random inputs (3-6 clocks, 10-200 DBMs). Subtraction also reports the
// DBM counts of its results next to those of a naive subtraction that splits on every bound of the
// subtrahend, to show what the minimal graph and the cut order save.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zones/fed.h"
#include "zones/fed_internal.h"

namespace {

using dbm::fed_t;
using dbm::rawbound_t;
using Matrix = std::vector<rawbound_t>;

// Draws whole zones until one is not empty, so callers can rely on a closed, non-empty matrix. n
// must be at least 2 for the box to have a clock.
Matrix randomZone(std::mt19937& rng, uint32_t n, int32_t maxConst) {
    std::uniform_int_distribution<uint32_t> clock(0, n - 1);
    std::uniform_int_distribution<int32_t> value(0, maxConst);
    for (;;) {
        Matrix m(n * n);
        dbm::initDbm(m.data(), n);
        // A box with a few diagonal constraints.
        for (uint32_t i = 1; i < n; ++i) {
            // With maxConst 20, draws of 7 and 4 give width 5 and the range [7, 12]. The lower
            // bound goes negated into row 0, the upper bound into column 0.
            const int32_t lo = value(rng), width = 1 + value(rng);
            m[i] = dbm::boundLE(-lo);
            m[i * n] = dbm::boundLE(lo + width);
        }
        for (uint32_t k = 0; k < n / 2; ++k) {
            const uint32_t i = clock(rng), j = clock(rng);
            // A draw that hits the reference clock or the same clock twice is skipped, so a zone
            // has at most n / 2 diagonals and may have none. The minimum keeps the tighter bound
            // when a pair is drawn again.
            if (i != j && i != 0 && j != 0)
                m[i * n + j] = std::min(m[i * n + j], dbm::boundLT(value(rng) / 2));
        }
        // Diagonals can contradict the box: clock 1 in [10, 12] and clock 2 in [0, 3] differ by at
        // least 7, so a bound of < 5 on the difference leaves nothing and a new zone is drawn.
        if (dbm::closeDbm(m.data(), n)) return m;
    }
}

// Links every zone in directly instead of uniting it as the helper in zones_random.h does. The
// seed alone fixes the zones for a given n and count.
fed_t randomFed(uint32_t seed, uint32_t n, size_t count) {
    std::mt19937 rng(seed);
    fed_t f(n);
    for (size_t k = 0; k < count; ++k) {
        dbm::fedlink_t* link = dbm::allocFedLink(nullptr);
        // The matrix is a temporary that dies at the end of this statement, so its pointer must
        // not be kept.
        link->dbm = dbm::fedimpl::newDbm(randomZone(rng, n, 20).data(), n);
        f.pushFrontLink(link);
    }
    return f;
}

// Splits D on every bound where C is tighter, in matrix order.
uint64_t naiveDifferenceCount(const rawbound_t* d0, const rawbound_t* c, uint32_t n) {
    // A working copy that shrinks with each cut. For one clock, [0, 10] minus [3, 5] first splits
    // off x < 3 and keeps [3, 10], then splits off x > 5 and keeps [3, 5]: two pieces.
    Matrix d(d0, d0 + n * n);
    uint64_t pieces = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            // Compares with the shrunken d, so a bound already implied by earlier cuts causes no
            // split. Passing this test also means that c's bound is finite and can be negated
            // below.
            if (i == j || c[i * n + j] >= d[i * n + j]) continue;
            Matrix piece = d;
            // 1 - c is the negated bound: the complement of i - j <= 5 is j - i < -5, hence the
            // swapped indices.
            if (dbm::constrainDbm(piece.data(), n, j, i, 1 - c[i * n + j])) ++pieces;
            // If nothing of d is left inside this bound, the pieces counted so far already cover
            // the whole difference.
            if (!dbm::constrainDbm(d.data(), n, i, j, c[i * n + j])) return pieces;
        }
    return pieces;
}

// Exact subtraction of large overlapping federations blows up with the clock count, so six clocks stop at
// 50 DBMs.
void args(benchmark::internal::Benchmark* b) {
    for (int count : {10, 50, 200}) b->Args({3, count});
    for (int count : {10, 50}) b->Args({6, count});
}

void subtract(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(1, n, size_t(state.range(1)));
    // The subtrahend has a fifth of the DBMs plus one, so 50 gives 11; the extra one also
    // guarantees that b.first() below is not null.
    const fed_t b = randomFed(2, n, size_t(state.range(1)) / 5 + 1);
    uint64_t resultCount = 0;
    for (auto _ : state) {
        fed_t r = a;
        r.subtract(b);
        resultCount = r.size();
        benchmark::DoNotOptimize(resultCount);
    }
    // Done after the timed loop. Both sums take each DBM of a minus the first DBM of b alone, so
    // they compare with each other but not with result_dbms, which is for all of b.
    uint64_t pieces = 0, naive = 0;
    for (const dbm::fedlink_t* d = a.first(); d; d = d->next) {
        const rawbound_t* c = dbm::fedimpl::mat(b.first()->dbm);
        naive += naiveDifferenceCount(dbm::fedimpl::mat(d->dbm), c, n);
        pieces += fed_t::differenceOfMatrices(dbm::fedimpl::mat(d->dbm), c, n).size();
    }
    state.counters["result_dbms"] = double(resultCount);
    state.counters["one_subtrahend_dbms"] = double(pieces);
    state.counters["naive_one_subtrahend_dbms"] = double(naive);
}
BENCHMARK(subtract)->Apply(args);

void isSubsetOf(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(3, n, size_t(state.range(1)));
    fed_t b = a;
    // b contains a by construction, so this times the case where the answer is yes.
    b.uniteWith(randomFed(4, n, 5));
    for (auto _ : state) benchmark::DoNotOptimize(a.isSubsetOf(b));
}
BENCHMARK(isSubsetOf)->Apply(args);

void intersectWith(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(5, n, size_t(state.range(1)));
    // Four zones against 200 make up to 800 pairs to intersect.
    const fed_t b = randomFed(6, n, 4);
    for (auto _ : state) {
        fed_t r = a;
        r.intersectWith(b);
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(intersectWith)->Apply(args);

void mergeByHull(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const int level = int(state.range(2));
    const fed_t a = randomFed(7, n, size_t(state.range(1)));
    uint64_t after = 0;
    for (auto _ : state) {
        fed_t r = a;
        r.mergeByHull(0, level);
        after = r.size();
    }
    state.counters["dbms_after"] = double(after);
}
BENCHMARK(mergeByHull)->ArgsProduct({{3, 6}, {10, 50}, {0, 1, 2}});

void reduceByTouchingGroups(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(8, n, size_t(state.range(1)));
    for (auto _ : state) {
        fed_t r = a;
        // Part of the measured time, like the copy before it.
        r.makeWritable();
        r.reduceByTouchingGroups();
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(reduceByTouchingGroups)->Args({3, 10})->Args({3, 50})->Args({6, 10})->Args({6, 20});

void hash(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(9, n, size_t(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(a.hash(42));
}
BENCHMARK(hash)->Apply(args);

void copyThenWrite(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0)) + 1;
    const fed_t a = randomFed(10, n, size_t(state.range(1)));
    for (auto _ : state) {
        fed_t r = a;
        // Lower bounds are drawn from 0 to 20, so this bound empties the zones that start above
        // 15, cuts some and leaves others unchanged.
        r.constrainDiff(1, 0, dbm::boundLE(15));
        benchmark::DoNotOptimize(r.size());
    }
}
BENCHMARK(copyThenWrite)->Apply(args);

} // namespace

BENCHMARK_MAIN();
