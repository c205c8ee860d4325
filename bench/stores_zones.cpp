// Zone storage: interning a zone that is stored already, and relating a zone to a stored one with the
// decoded matrix in the cache (hit) and from the encoding (miss), for dimensions 4 to 20.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "stores/css.h"
#include "stores/zone_storage.h"
#include "tests/stores/store_fixture.h"

namespace {

uint32_t hashOf(const dbm::dbmref_t& z) {
    const uint32_t n = z.dimension();
    return storage::foldedHash(z.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t));
}

// Zones with clock intervals [lo, lo + w] for each clock, with a diagonal constraint or two.
dbm::dbmref_t randomZone(uint32_t n, std::mt19937& random, int32_t lo, int32_t hi) {
    std::vector<std::pair<int32_t, int32_t>> bounds;
    for (uint32_t c = 1; c < n; ++c) {
        const int32_t a = lo + int32_t(random() % 5), b = hi - int32_t(random() % 5);
        bounds.push_back({a, c % 3 == 0 ? -1 : b});
    }
    dbm::dbmref_t z = stest::box(n, bounds);
    dbm::rawbound_t* m = z.makeWritable();
    dbm::constrainDbm(m, n, 1, n - 1, dbm::boundLE(hi - lo));
    return z;
}

struct Stored {
    std::shared_ptr<storage::ZoneStorage> owner;
    storage::DBMStorage& zones;
    std::vector<dbm::dbmref_t> zs;
    std::vector<uint64_t> handles;

    Stored(uint32_t n, uint32_t kind, int count)
        : owner(storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, kind)),
          zones(static_cast<storage::DBMStorage&>(*owner)) {
        std::mt19937 random(n * 31 + kind);
        for (int k = 0; k < count; ++k) {
            zs.push_back(randomZone(n, random, 0, 100 + k));
            handles.push_back(zones.storeZone(zs.back(), hashOf(zs.back())));
        }
    }
};

void BM_StoreZoneHit(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    Stored s(n, uint32_t(state.range(1)), 1024);
    std::vector<uint32_t> hashes;
    for (const auto& z : s.zs) hashes.push_back(hashOf(z));
    size_t k = 0;
    for (auto _ : state) {
        const size_t i = k++ & 1023;
        const uint64_t h = s.zones.storeZone(s.zs[i], hashes[i]);
        s.zones.releaseZone(h);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StoreZoneHit)->ArgsProduct({{4, 10, 20}, {1, 3}})->ArgNames({"dim", "kind"});

// A zone inside the stored one: the relation reads every bound.
void BM_RelationCacheHit(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    Stored s(n, uint32_t(state.range(1)), 1);
    std::mt19937 random(3);
    const dbm::dbmref_t inner = randomZone(n, random, 10, 50);
    const uint64_t h = s.handles[0];
    for (auto _ : state) benchmark::DoNotOptimize(s.zones.relationWith(inner, h));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RelationCacheHit)->ArgsProduct({{4, 10, 20}, {1, 3}})->ArgNames({"dim", "kind"});

// Stored zones whose cache slot holds another zone when they are related.
void BM_RelationCacheMiss(benchmark::State& state) {
    const uint32_t n = uint32_t(state.range(0));
    Stored s(n, uint32_t(state.range(1)), 2000);
    std::map<uint64_t, std::vector<uint64_t>> bySlot;
    for (uint64_t h : s.handles) bySlot[h % storage::DBMStorage::kCacheSlots].push_back(h);
    uint64_t same[3] = {0, 0, 0}; // three zones of one slot: the third one evicts the others
    for (const auto& [slot, hs] : bySlot)
        if (hs.size() >= 3) {
            std::copy(hs.begin(), hs.begin() + 3, same);
            break;
        }
    std::mt19937 random(3);
    const dbm::dbmref_t inner = randomZone(n, random, 10, 50);
    dbm::dbmref_t scratch;
    s.zones.loadZone(scratch, same[2]);
    size_t k = 0;
    for (auto _ : state) {
        const uint64_t h = same[k++ & 1];
        benchmark::DoNotOptimize(s.zones.relationWith(inner, h));
        if (s.zones.isCached(h)) {
            state.PauseTiming();
            s.zones.loadZone(scratch, same[2]);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RelationCacheMiss)->ArgsProduct({{4, 10, 20}, {1, 3}})->ArgNames({"dim", "kind"});

} // namespace

BENCHMARK_MAIN();
