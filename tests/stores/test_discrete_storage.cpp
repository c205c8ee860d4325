// Discrete storage: interning with reference counts and index reuse, both encodings of locations and
// variables, lookup-only storing and the storage kinds.

#include <gtest/gtest.h>

#include <memory>

#include "stores/css.h"
#include "stores/discrete_storage.h"
#include "tests/stores/store_fixture.h"

namespace {

using storage::CompressedStorage;
using storage::CopyStorage;
using storage::StoreResult;

// The typed tests run one set of expectations against both the copying and the compressing
// storage; the plain tests below them fix what is particular to one encoding, to short and long
// vectors, and to the kind codes. A state is built by the test system, stored under a hash that
// the test picks itself, and answered as a pair: the index, and whether the vector was already
// known. That index then goes to the load, equal, retain and release calls. Index 0 names no
// entry, and entries are numbered from 1 across locations, integers and metas together.
std::vector<uint8_t> bytesOf(const storage::DiscreteEntry& e) {
    return std::vector<uint8_t>(e.data(), e.data() + e.length());
}

// The order of the members matters: `store` is built from `sys.system`, so `sys` has to come
// first, and `keep` is destroyed before both of them.
template <class Storage> struct DiscreteStorageTest : ::testing::Test {
    stest::TestSystem sys{{2, 3, 5}, 3, 2};
    Storage store{sys.system};
    stest::Recycler keep;
};
using Kinds = ::testing::Types<CopyStorage, CompressedStorage>;
// Each TYPED_TEST below is instantiated once per storage kind, so it may only expect what holds
// for both encodings. Byte layouts are checked in the plain tests instead.
TYPED_TEST_SUITE(DiscreteStorageTest, Kinds);

TYPED_TEST(DiscreteStorageTest, ReferencesReleaseAndIndexReuse) {
    auto& store = this->store;
    SymbolicState* a = this->keep(this->sys.state({1, 2, 4}, {5, 6, 7}));
    SymbolicState* b = this->keep(this->sys.state({0, 1, 3}, {1, 1, 1}));
    SymbolicState* c = this->keep(this->sys.state({1, 1, 1}, {9, 9, 9}));
    // The hash is an argument, not computed by the store, which lets the test force a collision by
    // passing 11 again for other bytes.
    EXPECT_EQ(store.storeLocations(*a, 11), StoreResult(1, false));
    EXPECT_EQ(store.storeLocations(*a, 11), StoreResult(1, true));
    EXPECT_EQ(store.entry(1).references, 2u);
    EXPECT_FALSE(store.isUniqueLocations(1));
    EXPECT_EQ(store.storeLocations(*b, 11), StoreResult(2, false)); // same hash, other bytes: same chain
    // Locations and integers draw from one numbering: this is the first integer vector, yet it
    // gets 3 because two location vectors came before it.
    EXPECT_EQ(store.storeIntegers(*a, 12), StoreResult(3, false));
    store.releaseLocations(1);
    EXPECT_TRUE(store.isUniqueLocations(1));
    // The first release took the count from 2 to 1. This one takes it to 0, which unlinks entry 1
    // from the chain of hash 11 and puts it at the head of the free list.
    store.releaseLocations(1);
    EXPECT_EQ(store.freeHead(), 1u);
    EXPECT_TRUE(store.equalLocations(*b, 2)); // the chain survived the unlinking of its other entry
    EXPECT_EQ(store.storeLocations(*c, 13), StoreResult(1, false)); // reuses the freed number
    // Still 3, since the freed number was taken again before a new one was opened.
    EXPECT_EQ(store.entryCount(), 3u);
    EXPECT_EQ(store.retainIntegers(3), 3u);
    EXPECT_EQ(store.entry(3).references, 2u);
    // Index 0 has no count to raise, so it is handed back unchanged.
    EXPECT_EQ(store.retainLocations(0), 0u);
}

TYPED_TEST(DiscreteStorageTest, LastReleaseRestartsNumbering) {
    auto& store = this->store;
    SymbolicState* a = this->keep(this->sys.state({1, 2, 4}, {5, 6, 7}, {3, 4}));
    EXPECT_EQ(store.storeLocations(*a, 1).first, 1u);
    EXPECT_EQ(store.storeIntegers(*a, 2).first, 2u);
    EXPECT_EQ(store.storeMetas(*a, 3).first, 3u);
    store.releaseIntegers(2);
    store.releaseMetas(3);
    // Released entries still count here: two of the three are free, but the number only drops once
    // the last live one goes.
    EXPECT_EQ(store.entryCount(), 3u);
    // With no live entry left, the storage resets its count and its free list together; a free
    // list that kept old numbers would hand out indices beyond the restarted count.
    store.releaseLocations(1);
    EXPECT_EQ(store.entryCount(), 0u);
    EXPECT_EQ(store.freeHead(), 0u);
    EXPECT_TRUE(store.locationsMap().empty());
    EXPECT_TRUE(store.variablesMap().empty());
    EXPECT_EQ(store.storeMetas(*a, 3).first, 1u);
}

TYPED_TEST(DiscreteStorageTest, IntegerAndMetaVectorsWithEqualBytesShareAnEntry) {
    // A system of its own with two integers and two metas, so that both vectors have the same
    // length. In the fixture they differ, three against two, and could not have equal bytes.
    stest::TestSystem sys({2}, 2, 2);
    TypeParam store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0}, {4, 5}, {4, 5}));
    EXPECT_EQ(store.storeIntegers(*s, 99), StoreResult(1, false));
    // Integers and metas are looked up in the same map, so equal bytes under an equal hash meet in
    // entry 1 and each store adds a reference.
    EXPECT_EQ(store.storeMetas(*s, 99), StoreResult(1, true));
    EXPECT_EQ(store.entry(1).references, 2u);
    // Not unique for the metas although they were stored once: the count is per entry and includes
    // the reference of the integers.
    EXPECT_TRUE(store.isUniqueMetas(1) == false);
}

TYPED_TEST(DiscreteStorageTest, LookupOnlyLeavesTheStorageAlone) {
    auto& store = this->store;
    SymbolicState* a = this->keep(this->sys.state({1, 2, 4}, {5, 6, 7}));
    SymbolicState* b = this->keep(this->sys.state({0, 0, 0}, {5, 6, 8}));
    // The third argument asks for a lookup only. A miss answers index 0 with false and creates
    // neither an entry nor a chain.
    EXPECT_EQ(store.storeIntegers(*a, 7, true), StoreResult(0, false));
    EXPECT_TRUE(store.variablesMap().empty());
    EXPECT_EQ(store.entryCount(), 0u);
    store.storeIntegers(*a, 7);
    EXPECT_EQ(store.storeIntegers(*a, 7, true), StoreResult(1, true));
    // Same hash as the stored vector but 8 in place of 7 at the end: a matching hash is not
    // enough, the bytes decide.
    EXPECT_EQ(store.storeIntegers(*b, 7, true), StoreResult(0, false));
    // The successful lookup took no reference, so a caller that wants to keep such an index has to
    // retain it.
    EXPECT_EQ(store.entry(1).references, 1u);
    EXPECT_EQ(store.variablesMap().size(), 1u);
}

TYPED_TEST(DiscreteStorageTest, LoadsGiveBackWhatWasStored) {
    auto& store = this->store;
    // -70000 is negative and needs more than 16 bits, and -1 sits among the metas, so an encoding
    // that lost the sign or the upper bytes would show here.
    SymbolicState* a = this->keep(this->sys.state({1, 2, 4}, {-70000, 6, 6}, {0, -1}));
    const auto l = store.storeLocations(*a, 1).first;
    const auto i = store.storeIntegers(*a, 2).first;
    const auto m = store.storeMetas(*a, 3).first;
    SymbolicState* t = this->keep(this->sys.state({0, 0, 0}));
    // Marker values that differ from the stored metas, to show below that loading locations and
    // integers leaves the metas alone.
    t->metas = {8, 8};
    store.loadLocations(*t, l);
    store.loadIntegers(*t, i);
    EXPECT_EQ(t->metas, (std::vector<int32_t>{8, 8}));
    store.loadMetas(*t, m);
    EXPECT_EQ(t->locations, a->locations);
    EXPECT_EQ(t->integers, a->integers);
    EXPECT_EQ(t->metas, a->metas);
    EXPECT_TRUE(store.equalLocations(*t, l));
    EXPECT_TRUE(store.equalIntegers(*t, i));
    t->integers[2] = 7;
    EXPECT_FALSE(store.equalIntegers(*t, i));
    store.loadIntegers(*t, 0); // index 0 changes nothing
    EXPECT_EQ(t->integers[2], 7);
}

// A pooled state of an older, smaller shape is grown when a stored part is loaded into it.
TYPED_TEST(DiscreteStorageTest, LoadingGrowsShortVectors) {
    auto& store = this->store;
    SymbolicState* a = this->keep(this->sys.state({1, 2, 4}, {1, 2, 3}, {4, 5}));
    const auto i = store.storeIntegers(*a, 2).first;
    const auto m = store.storeMetas(*a, 3).first;
    SymbolicState* t = this->keep(this->sys.state({0, 0, 0}));
    // Emptying the vectors stands for the smaller shape; the loads have to make room before they
    // write.
    t->integers.clear();
    t->metas.clear();
    store.loadIntegers(*t, i);
    store.loadMetas(*t, m);
    // Only a lower bound is asked of the size, so the comparison that follows looks at the first
    // three values alone.
    ASSERT_GE(t->integers.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(t->integers.begin(), t->integers.begin() + 3),
              (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(t->metas, a->metas);
}

TYPED_TEST(DiscreteStorageTest, EmptyKindsGiveIndexZero) {
    stest::TestSystem sys({}, 0, 0);
    TypeParam store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({}));
    // Index 0 with true means an empty vector that needs no entry. A failed lookup gives index 0
    // with false, so the flag has to be read to tell the two apart.
    EXPECT_EQ(store.storeLocations(*s, 5), StoreResult(0, true));
    EXPECT_EQ(store.storeIntegers(*s, 5), StoreResult(0, true));
    EXPECT_EQ(store.storeMetas(*s, 5), StoreResult(0, true));
    EXPECT_TRUE(store.equalLocations(*s, 0));
    EXPECT_TRUE(store.equalIntegers(*s, 0));
    EXPECT_EQ(store.entryCount(), 0u);
    SymbolicState* with = this->keep(this->sys.state({0, 0, 0}));
    // A state that does have integers never equals index 0, even when its values are all zero.
    EXPECT_FALSE(this->store.equalIntegers(*with, 0));
    EXPECT_FALSE(this->store.equalLocations(*with, 0));
}

TEST(DiscreteStorage, CopyingEncodingsAreLittleEndianWords) {
    stest::TestSystem sys({2, 3, 5}, 3, 0);
    CopyStorage store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({1, 2, 4}, {1, -1, 256}));
    store.storeLocations(*s, 1);
    store.storeIntegers(*s, 2);
    // Each location number takes four bytes, lowest first, so three processes make twelve bytes.
    EXPECT_EQ(bytesOf(store.entry(1)), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0}));
    // -1 becomes four bytes of 0xff, and 256 has its only set bit in the second byte.
    EXPECT_EQ(bytesOf(store.entry(2)),
              (std::vector<uint8_t>{1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 1, 0, 0}));
}

TEST(DiscreteStorage, CompressedEncodingsPackFieldsAndCodeValues) {
    // Widths 0, 1, 2, 3 and 9 bits: fields at bits 0, 0, 1, 3 and 6.
    stest::TestSystem sys({1, 2, 3, 5, 300}, 3, 0);
    CompressedStorage store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0, 1, 2, 4, 299}, {1, 2, 3}));
    store.storeLocations(*s, 1);
    store.storeIntegers(*s, 2);
    // 1 + 4 + 32 + 19136 = 19173, or 0x4ae5, so the bytes are 0xe5 and 0x4a. The last field ends
    // at bit 14, which is why two bytes are enough. The first process has a single location and
    // adds no bits.
    const uint32_t packed = 1 | (2 << 1) | (4 << 3) | (299u << 6);
    EXPECT_EQ(bytesOf(store.entry(1)), (std::vector<uint8_t>{uint8_t(packed), uint8_t(packed >> 8)}));
    EXPECT_EQ(bytesOf(store.entry(2)), (std::vector<uint8_t>{0x1b, 0xb0}));
    SymbolicState* t = keep(sys.state({0, 0, 0, 0, 0}));
    store.loadLocations(*t, 1);
    EXPECT_EQ(t->locations, s->locations);
}

TEST(DiscreteStorage, SingleLocationProcessesStoreAnEmptyVector) {
    stest::TestSystem sys({1, 1}, 0, 0);
    CompressedStorage store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0, 0}));
    // Two processes with one location each need zero bits, but the vector still gets an entry of
    // length 0. That differs from a system without processes, which answers index 0.
    EXPECT_EQ(store.storeLocations(*s, 4), StoreResult(1, false));
    EXPECT_EQ(store.entry(1).length(), 0u);
    EXPECT_EQ(store.storeLocations(*s, 4), StoreResult(1, true));
    SymbolicState* t = keep(sys.state({0, 0}));
    // The fresh state already equals the stored one, so the pointers are cleared first; otherwise
    // a load that skipped fields of zero width would go unnoticed.
    t->locations = {nullptr, nullptr};
    store.loadLocations(*t, 1);
    EXPECT_EQ(t->locations, s->locations);
}

// With short vectors inline, a vector of at most three bytes is named by its bytes: no entry, nothing to
// retain or release, equal vectors get equal indices, and longer vectors still get entries below the inline
// bit.
TEST(DiscreteStorage, ShortVectorsInline) {
    // The location widths are 1, 2 and 3 bits, so a location vector fits in one byte: {1, 2, 4}
    // packs to 1 + 4 + 32 = 37 and {0, 2, 4} to 36.
    stest::TestSystem sys({2, 3, 5}, 3, 2);
    CompressedStorage store(sys.system, true);
    stest::Recycler keep;
    SymbolicState* a = keep(sys.state({1, 2, 4}, {1, 2, 3}, {5, 6}));
    SymbolicState* b = keep(sys.state({1, 2, 4}, {1, 2, 3}, {5, 6}));
    SymbolicState* c = keep(sys.state({0, 2, 4}, {300000, 2, 3}, {0, 0}));
    const StoreResult la = store.storeLocations(*a, 1);
    EXPECT_TRUE(CompressedStorage::isInline(la.first));
    // True already at the first store: there is no entry to create, so the vector counts as known.
    EXPECT_TRUE(la.second);
    EXPECT_EQ(store.storeLocations(*b, 7, true), la); // lookup-only finds it, whatever the hash
    EXPECT_NE(store.storeLocations(*c, 1).first, la.first);
    const uint64_t ia = store.storeIntegers(*a, 2).first, ma = store.storeMetas(*a, 3).first;
    EXPECT_TRUE(CompressedStorage::isInline(ia));
    EXPECT_EQ(store.storeIntegers(*b, 2).first, ia);
    const uint64_t ic = store.storeIntegers(*c, 2).first; // a literal: longer than three bytes
    EXPECT_FALSE(CompressedStorage::isInline(ic));
    // The inline vectors before it used up no numbers, so the first real entry is 1.
    EXPECT_EQ(ic, 1u);
    EXPECT_EQ(store.entryCount(), 1u);
    EXPECT_TRUE(store.equalLocations(*b, la.first));
    EXPECT_FALSE(store.equalLocations(*c, la.first));
    EXPECT_TRUE(store.equalIntegers(*b, ia));
    // False even with a single holder, because an inline index has no count that could prove it
    // unique.
    EXPECT_FALSE(store.isUniqueLocations(la.first));
    EXPECT_EQ(store.retainLocations(la.first), la.first);
    // These releases do nothing, and the loads below still work after them because the bytes are
    // in the index itself.
    store.releaseLocations(la.first);
    store.releaseIntegers(ia);
    store.releaseMetas(ma);
    SymbolicState* t = keep(sys.state({0, 0, 0}, {0, 0, 0}, {0, 0}));
    store.loadLocations(*t, la.first);
    store.loadIntegers(*t, ia);
    store.loadMetas(*t, ma);
    EXPECT_EQ(t->locations, a->locations);
    EXPECT_EQ(t->integers, a->integers);
    EXPECT_EQ(t->metas, a->metas);
    store.releaseIntegers(ic);
    EXPECT_EQ(store.entryCount(), 0u);
}

// Vectors longer than 8 bytes live in blocks of their own: pooled ones (160 bytes) and heap ones (400).
TEST(DiscreteStorage, LongVectorsLiveOutsideTheEntry) {
    for (int count : {40, 100}) {
        stest::TestSystem sys({2}, count, 0);
        for (auto kind : {0u, 1u}) {
            auto store = storage::createDiscreteStorage(sys.system, kind);
            stest::Recycler keep;
            std::vector<int32_t> values;
            for (int i = 0; i < count; ++i) values.push_back(i * 100000);
            SymbolicState* s = keep(sys.state({1}, values));
            const auto index = store->storeIntegers(*s, 3).first;
            // The state is changed after storing, so the first entry must hold its own copy. Both
            // vectors go under hash 3, which makes the store compare long vectors that differ in
            // one value.
            s->integers[1] = -1;
            const auto other = store->storeIntegers(*s, 3).first;
            SymbolicState* t = keep(sys.state({0}));
            store->loadIntegers(*t, index);
            EXPECT_EQ(std::vector<int32_t>(t->integers.begin(), t->integers.begin() + count), values);
            store->releaseIntegers(index);
            store->releaseIntegers(other);
        }
    }
}

TEST(DiscreteStorage, KindsAndNames) {
    stest::TestSystem sys({2}, 1, 0);
    // The temporary pointer owns the storage until the end of the full expression, so the cast
    // sees a live object.
    EXPECT_NE(dynamic_cast<CopyStorage*>(storage::createDiscreteStorage(sys.system, 0).get()), nullptr);
    EXPECT_NE(dynamic_cast<CompressedStorage*>(storage::createDiscreteStorage(sys.system, 1).get()), nullptr);
    // Codes other than 0 and 1, such as 7 here and 5 for the name, fall to the compressing kind.
    EXPECT_NE(dynamic_cast<CompressedStorage*>(storage::createDiscreteStorage(sys.system, 7).get()), nullptr);
    EXPECT_STREQ(storage::storageKindName(0), "HashMap + Copy integers");
    EXPECT_STREQ(storage::storageKindName(1), "HashMap + Compress integers");
    EXPECT_STREQ(storage::storageKindName(5), "HashMap + Compress integers");
}

TEST(DiscreteStorage, ChunksOfEntriesAndManyVectors) {
    stest::TestSystem sys({2}, 1, 0);
    CopyStorage store(sys.system);
    stest::Recycler keep;
    SymbolicState* s = keep(sys.state({0}));
    // Nothing is released in the loop, so value v must get index v + 1 without gaps however often
    // the storage grows.
    for (int32_t v = 0; v < 130000; ++v) {
        s->integers[0] = v;
        ASSERT_EQ(store.storeIntegers(*s, storage::foldedHash(&v, 4)).first, uint64_t(v) + 1);
    }
    // An early chunk must still be reachable after the growth: value 125000 is found again as
    // 125001.
    s->integers[0] = 125000;
    const int32_t v = 125000;
    EXPECT_EQ(store.storeIntegers(*s, storage::foldedHash(&v, 4)), StoreResult(125001, true));
}

} // namespace
