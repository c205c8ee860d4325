// Zone storage: interning with saturating counts, growth, the encodings of each kind, relations, hulls
// and the decode cache.

#include <gtest/gtest.h>

#include <vector>

#include "stores/css.h"
#include "stores/zone_storage.h"
#include "tests/stores/store_fixture.h"
#include "zones/mingraph.h"

namespace {

using stest::box;
using storage::DBMStorage;

// The hash covers the raw bounds of the whole n by n matrix, diagonal included, so its length is
// given in bytes: a zone of dimension 4 hashes 16 bounds. Zones with equal matrices get equal
// hashes, which interning depends on.
uint32_t hashOf(const dbm::dbmref_t& z) {
    const uint32_t n = z.dimension();
    return storage::foldedHash(z.matrix(), size_t(n) * n * sizeof(dbm::rawbound_t));
}

// Copies the bounds out, so that two zones can be compared bound by bound, a stricter check than
// asking for their relation.
std::vector<dbm::rawbound_t> matrixOf(const dbm::dbmref_t& z) {
    const uint32_t n = z.dimension();
    return std::vector<dbm::rawbound_t>(z.matrix(), z.matrix() + n * n);
}

// Runs each test below on the four storage kinds 0 to 3. The members are initialised in the order
// written: the allocator, then the storage built on it, then the reference into that storage. The
// downcast reaches the inspection methods the tests need, such as isCached and referencesOf.
struct ZoneStorageKinds : ::testing::TestWithParam<uint32_t> {
    std::shared_ptr<base::DataAllocator> allocator = std::make_shared<base::DataAllocator>();
    std::shared_ptr<storage::ZoneStorage> owner = storage::createZoneStorage(allocator, 0, GetParam());
    DBMStorage& zones = static_cast<DBMStorage&>(*owner);

    // Returns a handle that carries one reference, which the test gives back with releaseZone.
    uint64_t store(const dbm::dbmref_t& z) { return zones.storeZone(z, hashOf(z)); }
    // Stores other zones until the cache slot of h holds another zone.
    void evict(uint64_t h, std::vector<uint64_t>& extra) {
        // Storing a zone also caches it, so trying point after point from 1000 up sooner or later
        // overwrites the slot of h. A second call starts at 1000 again and may put the same handle
        // into extra twice; one release per entry keeps the counts right.
        for (int32_t k = 1000; zones.isCached(h); ++k)
            extra.push_back(store(box(4, {{k, k}, {0, -1}, {1, 2}})));
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, ZoneStorageKinds, ::testing::Values(0u, 1u, 2u, 3u));

// The zone of dimension one has the fixed handle 0, whatever hash comes with it. It can be loaded,
// related and released like other handles.
TEST_P(ZoneStorageKinds, DimensionOneIsHandleZero) {
    EXPECT_EQ(zones.storeZone(dbm::dbmref_t::dimensionOne(), 5), 0u);
    dbm::dbmref_t z;
    EXPECT_EQ(zones.loadZone(z, 0), 1u);
    ASSERT_TRUE(z.hasBody());
    EXPECT_EQ(z.dimension(), 1u);
    EXPECT_EQ(z.matrix()[0], dbm::LE_ZERO);
    const uint64_t p = store(box(3, {{1, 2}, {0, 5}}));
    // Relating a matrix of dimension 3 to handle 0 gives EQUAL, whereas relating two handles of
    // different dimension, as below, puts the stored zone above handle 0.
    EXPECT_EQ(zones.relationWith(box(3, {{0, 9}, {0, 9}}), 0), dbm::EQUAL);
    EXPECT_EQ(zones.relationBetween(p, 0), dbm::SUPERSET);
    EXPECT_EQ(zones.relationBetween(0, p), dbm::SUBSET);
    EXPECT_EQ(zones.relationBetween(0, 0), dbm::EQUAL);
    EXPECT_EQ(zones.dimensionOf(0), 1u);
    EXPECT_EQ(zones.dimensionOf(p), 3u);
    zones.releaseZone(0);
    zones.releaseZone(p);
}

TEST_P(ZoneStorageKinds, InterningAndRelease) {
    const dbm::dbmref_t z = box(4, {{1, 3}, {0, -1}, {2, 2}});
    const uint64_t p = store(z);
    // The second zone is built afresh, so the shared handle comes from equal bounds and not from a
    // shared body.
    EXPECT_EQ(store(box(4, {{1, 3}, {0, -1}, {2, 2}})), p);
    EXPECT_EQ(zones.referencesOf(p), 2u);
    // The size counts distinct zones, not references: two stores give size 1, and it falls to 0
    // with the second release, which also empties the cache slot.
    EXPECT_EQ(zones.size(), 1u);
    zones.releaseZone(p);
    EXPECT_EQ(zones.size(), 1u);
    zones.releaseZone(p);
    EXPECT_EQ(zones.size(), 0u);
    EXPECT_FALSE(zones.isCached(p));
}

// A zone equal to a stored one is found from the cached matrix or from the decoded encoding, and only a
// zone new to the storage needs its minimal graph; a zone with the same hash that differs in one bound
// (the decoding, or the edge bounds alone, tell them apart) gets a block of its own.
TEST_P(ZoneStorageKinds, EqualZonesFoundWithoutTheirMinimalGraph) {
    // Lambdas build a new zone at each call, so no matrix or minimal graph computed earlier is
    // carried over into the next store.
    const auto zone = [] { return box(5, {{1, 3}, {0, -1}, {2, 2}, {0, 7}}); };
    const auto other = [] { return box(5, {{1, 3}, {0, -1}, {2, 2}, {0, 8}}); };
    for (const bool evicted : {false, true}) {
        std::vector<uint64_t> extra;
        const uint32_t h = hashOf(zone());
        const uint64_t p = zones.storeZone(zone(), h);
        // The first round compares with the cached matrix, the second with the encoding, because
        // the slot then holds another zone.
        if (evicted) evict(p, extra);
        const dbm::dbmref_t again = zone();
        EXPECT_EQ(zones.storeZone(again, h), p);
        // A graphCount of -1 shows that the store found its match without computing the minimal
        // graph of this zone.
        EXPECT_EQ(again.body()->graphCount, -1);
        // The hash of the first zone is passed on purpose, so the last upper bound, 8 instead of
        // 7, is what separates the two.
        const uint64_t q = zones.storeZone(other(), h);
        EXPECT_NE(q, p);
        // Still two references, from the two stores of the equal zone; the differing zone added
        // none. Hence p is released twice below and q once.
        EXPECT_EQ(zones.referencesOf(p), 2u);
        for (uint64_t k : {p, p, q}) zones.releaseZone(k);
        for (uint64_t k : extra) zones.releaseZone(k);
        EXPECT_EQ(zones.size(), 0u);
    }
}

TEST_P(ZoneStorageKinds, LoadGivesBackTheZone) {
    // The cases cover the smallest dimension with a clock, clocks without an upper bound (written
    // -1), bounds such as 40000 that exceed 16 bits, and 15 clocks at once.
    const std::vector<dbm::dbmref_t> cases = {box(2, {{0, -1}}),
                                              box(2, {{3, 7}}),
                                              box(2, {{40000, 40001}}),
                                              box(3, {{1, 2}, {0, 5}}),
                                              box(5, {{1, 3}, {0, -1}, {2, 2}, {40000, 50000}}),
                                              box(5, {{0, -1}, {0, -1}, {0, -1}, {0, -1}}),
                                              box(16, std::vector<std::pair<int32_t, int32_t>>(15, {2, 30}))};
    for (const dbm::dbmref_t& z : cases) {
        std::vector<uint64_t> extra;
        const uint64_t p = store(z);
        // The target already holds a zone of another dimension, so the load must replace it and
        // not merely fill it in.
        dbm::dbmref_t loaded = box(3, {{0, 1}, {0, 1}});
        EXPECT_EQ(zones.loadZone(loaded, p), z.dimension());
        EXPECT_EQ(matrixOf(loaded), matrixOf(z));
        evict(p, extra); // and from the encoding
        dbm::dbmref_t again;
        EXPECT_EQ(zones.loadZone(again, p), z.dimension());
        EXPECT_EQ(matrixOf(again), matrixOf(z));
        // A load that had to decode leaves the zone in the cache again.
        EXPECT_TRUE(zones.isCached(p));
        zones.releaseZone(p);
        for (uint64_t h : extra) zones.releaseZone(h);
    }
    EXPECT_EQ(zones.size(), 0u);
}

TEST_P(ZoneStorageKinds, RelationsFromCacheAndFromEncodings) {
    // Relations read from the first argument to the stored zone. The second case lies within it in
    // each clock, as 3 to 5 lies in 2 to 6. In the last, 0 to 3 reaches below 2 but misses 4 to 6,
    // so neither zone contains the other.
    const dbm::dbmref_t stored = box(4, {{2, 6}, {0, 4}, {1, -1}});
    struct Case {
        dbm::dbmref_t z;
        dbm::relation_t expected;
    };
    const std::vector<Case> cases = {
        {box(4, {{2, 6}, {0, 4}, {1, -1}}), dbm::EQUAL},
        {box(4, {{3, 5}, {1, 4}, {1, 8}}), dbm::SUBSET},
        {box(4, {{1, 7}, {0, 4}, {0, -1}}), dbm::SUPERSET},
        {box(4, {{0, 3}, {0, 9}, {1, -1}}), dbm::DIFFERENT},
    };
    const uint64_t p = store(stored);
    for (const Case& c : cases) EXPECT_EQ(zones.relationWith(c.z, p), c.expected);
    std::vector<uint64_t> extra;
    for (const Case& c : cases) {
        // Evicted anew for each case, since the relation before may have decoded the zone into the
        // cache.
        evict(p, extra);
        EXPECT_EQ(zones.relationWith(c.z, p), c.expected);
    }
    for (const Case& c : cases) {
        // For the equal case q is p itself with one more reference, which the release at the end
        // of the round gives back.
        const uint64_t q = store(c.z);
        EXPECT_EQ(zones.relationBetween(q, p), c.expected);
        // The rounds go from the zones as just stored, to p evicted, to both evicted, so that both
        // sides have to come from their encodings in the last one.
        evict(p, extra);
        EXPECT_EQ(zones.relationBetween(q, p), c.expected);
        evict(p, extra);
        evict(q, extra);
        EXPECT_EQ(zones.relationBetween(q, p), c.expected);
        EXPECT_TRUE(zones.isCached(p));
        // A slot holds one zone. If both handles leave the same remainder modulo kCacheSlots,
        // loading p pushes q out, and q may then be missing.
        EXPECT_TRUE(zones.isCached(q) || (q % DBMStorage::kCacheSlots) == (p % DBMStorage::kCacheSlots));
        zones.releaseZone(q);
    }
    for (uint64_t h : extra) zones.releaseZone(h);
    zones.releaseZone(p);
}

// A minimal-graph encoding that the fast test cannot judge is decoded into the cache; full encodings are
// related without decoding.
TEST_P(ZoneStorageKinds, RelationFillsTheCacheOnlyWhenItDecodes) {
    const uint64_t p = store(box(4, {{2, 6}, {0, 4}, {1, -1}}));
    std::vector<uint64_t> extra;
    evict(p, extra);
    EXPECT_EQ(zones.relationWith(box(4, {{1, 7}, {0, 4}, {0, -1}}), p), dbm::SUPERSET);
    // Kinds 2 and 3 store minimal graphs and have to decode for this larger zone; kinds 0 and 1
    // answer from the full encoding and leave the cache alone.
    EXPECT_EQ(zones.isCached(p), GetParam() >= 2);
    zones.releaseZone(p);
    // Release clears the slot even if the relation has just filled it, so a dead handle is not
    // found there.
    EXPECT_FALSE(zones.isCached(p));
    for (uint64_t h : extra) zones.releaseZone(h);
}

TEST_P(ZoneStorageKinds, HullWithAStoredZone) {
    const uint64_t p = store(box(3, {{2, 6}, {0, 4}}));
    // The smallest box around both zones: 1 to 6 from 2 to 6 and 1 to 3, and 0 to 8 from 0 to 4
    // and 5 to 8. A hull may bound clock differences more tightly than a box, so a subset passes
    // too.
    const dbm::dbmref_t expected = box(3, {{1, 6}, {0, 8}});
    dbm::dbmref_t z = box(3, {{1, 3}, {5, 8}});
    // This copy shares the body of z, so a hull written in place would show up in it.
    dbm::dbmref_t shared = z;
    zones.hullWith(z, p);
    EXPECT_TRUE(z.relation(expected) == dbm::EQUAL || z.isSubsetOf(expected));
    EXPECT_EQ(z.relation(box(3, {{2, 6}, {0, 4}})), dbm::SUPERSET);
    EXPECT_EQ(matrixOf(shared), matrixOf(box(3, {{1, 3}, {5, 8}}))); // copy on write
    std::vector<uint64_t> extra;
    evict(p, extra);
    dbm::dbmref_t w = box(3, {{1, 3}, {5, 8}});
    zones.hullWith(w, p);
    EXPECT_EQ(matrixOf(w), matrixOf(z));
    // Joining with handle 0 leaves the zone as it was.
    zones.hullWith(w, 0);
    EXPECT_EQ(matrixOf(w), matrixOf(z));
    zones.releaseZone(p);
    for (uint64_t h : extra) zones.releaseZone(h);
}

TEST_P(ZoneStorageKinds, EqualHighHashBitsShareAChain) {
    // The zones differ in one upper bound but are stored under one hash, so the lookup has to
    // compare bounds to keep them apart.
    const dbm::dbmref_t a = box(3, {{1, 2}, {0, 5}}), b = box(3, {{1, 2}, {0, 6}});
    const uint64_t p = zones.storeZone(a, 0x12340007u), q = zones.storeZone(b, 0x12340007u);
    EXPECT_NE(p, q);
    EXPECT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones.storeZone(b, 0x12340007u), q);
    // Another hash never finds the zone, even with equal bounds.
    const uint64_t r = zones.storeZone(a, 0x43210007u);
    EXPECT_NE(r, p);
    // q appears twice because b was stored twice.
    for (uint64_t h : {p, q, q, r}) zones.releaseZone(h);
    EXPECT_EQ(zones.size(), 0u);
}

// Zones of one bucket are chained by handle: unlinking any of them, in any order, keeps the others found.
TEST_P(ZoneStorageKinds, ZonesOfOneBucketAreUnlinkedInAnyOrder) {
    // Equal low bits put all four in one bucket; the first two share their whole hash.
    const uint32_t hashes[4] = {0x11110042u, 0x11110042u, 0x22220042u, 0x33330042u};
    // Oldest first, newest first, and two orders that begin in the middle, so that ends and inner
    // links of the chain are both removed.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const std::vector<int>& order : orders) {
        uint64_t handles[4];
        // The upper bounds 5 to 8 make the four zones distinct.
        for (int k = 0; k < 4; ++k) handles[k] = zones.storeZone(box(3, {{1, 2}, {0, 5 + k}}), hashes[k]);
        bool released[4] = {};
        for (int k : order) {
            zones.releaseZone(handles[k]);
            released[k] = true;
            for (int other = 0; other < 4; ++other) {
                // Storing a released zone would create it again and spoil the check of the final
                // size.
                if (released[other]) continue;
                // Found again under its own hash: the same handle, one reference more, given back.
                EXPECT_EQ(zones.storeZone(box(3, {{1, 2}, {0, 5 + other}}), hashes[other]), handles[other]);
                EXPECT_EQ(zones.referencesOf(handles[other]), 2u);
                zones.releaseZone(handles[other]);
            }
        }
        EXPECT_EQ(zones.size(), 0u);
    }
}

// The count saturates: once it reaches 65535, neither stores nor releases change it, so the zone
// stays stored. The 70000 releases exceed the count and would have freed it otherwise.
TEST(ZoneStorage, CountStaysAt65535) {
    auto owner = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 1);
    auto& zones = static_cast<DBMStorage&>(*owner);
    const dbm::dbmref_t z = box(3, {{1, 2}, {0, 5}});
    uint64_t p = 0;
    for (int i = 0; i < 65535; ++i) p = zones.storeZone(z, 77);
    EXPECT_EQ(zones.referencesOf(p), 65535u);
    zones.storeZone(z, 77);
    EXPECT_EQ(zones.referencesOf(p), 65535u);
    for (int i = 0; i < 70000; ++i) zones.releaseZone(p);
    EXPECT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones.referencesOf(p), 65535u);
}

TEST(ZoneStorage, BucketsDoubleAtThe65536thZone) {
    auto owner = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 1);
    auto& zones = static_cast<DBMStorage&>(*owner);
    std::vector<uint64_t> handles;
    for (int32_t k = 0; k < 65536; ++k) {
        // A different upper bound for each k makes each store add a zone, so k + 1 zones are
        // stored after step k.
        const dbm::dbmref_t z = box(2, {{0, k}});
        handles.push_back(zones.storeZone(z, hashOf(z)));
        // The store at k = 65535 is the 65536th and doubles the buckets, so the mask goes from
        // 65535 to 131071 and this check stops one step earlier.
        if (k < 65535) {
            ASSERT_EQ(zones.bucketMask(), 65535u);
        }
    }
    EXPECT_EQ(zones.bucketMask(), 131071u);
    // Every zone is still found after the move.
    for (int32_t k = 0; k < 65536; k += 997) {
        const dbm::dbmref_t z = box(2, {{0, k}});
        // A lookup is a store, so the reference it adds is given back at once.
        EXPECT_EQ(zones.storeZone(z, hashOf(z)), handles[k]);
        zones.releaseZone(handles[k]);
    }
    for (uint64_t h : handles) zones.releaseZone(h);
    EXPECT_EQ(zones.size(), 0u);
}

// Kind 1 chooses the format zone by zone: 40000 is beyond a 16-bit integer and gives format 1,
// while 10000 fits and gives format 4. Kind 0 writes format 1 even for the small zone.
TEST(ZoneStorage, SixteenBitBoundsOnlyWhenTheyFit) {
    auto owner = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 1);
    auto& zones = static_cast<DBMStorage&>(*owner);
    const dbm::dbmref_t big = box(4, {{1, 40000}, {0, 3}, {0, -1}}),
                        small = box(4, {{1, 10000}, {0, 3}, {0, -1}});
    const uint64_t p = zones.storeZone(big, hashOf(big)), q = zones.storeZone(small, hashOf(small));
    EXPECT_EQ(dbm::encodedDbmFormatNumber(zones.encodingOf(p)), 1u);
    EXPECT_EQ(dbm::encodedDbmFormatNumber(zones.encodingOf(q)), 4u);
    auto plainOwner = storage::createZoneStorage(std::make_shared<base::DataAllocator>(), 0, 0);
    const uint64_t r = plainOwner->storeZone(small, hashOf(small));
    EXPECT_EQ(dbm::encodedDbmFormatNumber(static_cast<DBMStorage&>(*plainOwner).encodingOf(r)), 1u);
    for (auto [handle, zone] : {std::pair{p, big}, std::pair{q, small}}) {
        std::vector<uint64_t> extra;
        // Pushes the zone out of its cache slot, so that the load below has to decode the format
        // under test.
        for (int32_t k = 1000; zones.isCached(handle); ++k) {
            const dbm::dbmref_t o = box(4, {{k, k}, {0, 3}, {0, -1}});
            extra.push_back(zones.storeZone(o, hashOf(o)));
        }
        dbm::dbmref_t loaded;
        zones.loadZone(loaded, handle);
        EXPECT_EQ(matrixOf(loaded), matrixOf(zone));
        for (uint64_t h : extra) zones.releaseZone(h);
    }
    plainOwner->releaseZone(r);
    zones.releaseZone(p);
    zones.releaseZone(q);
}

TEST(ZoneStorage, KindsAndNames) {
    auto allocator = std::make_shared<base::DataAllocator>();
    EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(storage::createZoneStorage(allocator, 0, 1).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<storage::MinDBMStorage*>(storage::createZoneStorage(allocator, 0, 2).get()),
              nullptr);
    // An unknown kind such as 9 does not yield the minimal-graph storage.
    EXPECT_EQ(dynamic_cast<storage::MinDBMStorage*>(storage::createZoneStorage(allocator, 0, 9).get()),
              nullptr);
    const char* names[] = {"DBM copy without diagonal", "DBM copy on int16 without diagonal",
                           "DBM minimal graph reduction", "DBM minimal graph reduction on int16",
                           "Unsupported ZoneStorage chosen"};
    // Index 4 is the first number without a kind, and its text also serves for numbers far out of
    // range such as 100.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_STREQ(storage::zoneStorageKindName(k), names[k]);
    EXPECT_STREQ(storage::zoneStorageKindName(100), names[4]);
}

} // namespace
