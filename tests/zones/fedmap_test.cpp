// Federation maps: the body on first addition, reduction by the union, the overlap flag, growth, appending
// under a key, copy on write and release; entries stay disjoint and inside the union (grid oracle).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_fed_util.h"
#include "zones/fedmap.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;
using dbm::fedmap_t;

namespace {

// The box lo <= x_1 <= hi, lo <= x_2 <= hi of dimension 3.
Matrix box(int32_t lo, int32_t hi) {
    Matrix m = universeMatrix(3);
    for (uint32_t i = 1; i < 3; ++i) {
        m[i * 3] = boundLE(hi);
        m[i] = boundLE(-lo);
    }
    EXPECT_TRUE(naiveClose(m, 3));
    return m;
}

fed_t fedBox(int32_t lo, int32_t hi) {
    return fedOf({box(lo, hi)}, 3);
}

bool sameSet(const fed_t& a, const fed_t& b) {
    return fed_t(a).exactRelation(b) == dbm::EQUAL;
}

fed_t minus(fed_t a, const fed_t& b) {
    a.subtract(b);
    return a;
}

// Long maps keep bound indices of their union and key federations between adds; the maps must come out
// as they do when every add builds its index afresh: through growth of the slot table, a copy of the map
// written on either side, and adds that alternate between two maps.
TEST(FedMap, KeptIndicesLeaveTheMapsAsFreshOnes) {
    std::mt19937 rng(99);
    constexpr uint32_t n = 4;
    std::vector<std::pair<uint64_t, std::vector<Matrix>>> adds;
    for (int k = 0; k < 300; ++k)
        adds.emplace_back(uint64_t(k % 5 == 0 ? 0 : 1 + k % 3), scatteredBoxes(rng, n, 1 + k % 3));
    auto add = [](fedmap_t& m, const std::pair<uint64_t, std::vector<Matrix>>& a, bool fresh) {
        fed_t f = fedOf(a.second, n);
        m.add(a.first, f);
        if (fresh) m.dropIndex();
    };
    auto expectSame = [](const fedmap_t& a, const fedmap_t& b, const char* what) {
        auto same = [&](const fed_t& x, const fed_t& y, uint64_t key) {
            ASSERT_EQ(x.size(), y.size()) << what << " key " << key;
            for (const dbm::fedlink_t *p = x.first(), *q = y.first(); p; p = p->next, q = q->next)
                ASSERT_TRUE(p->dbm.equals(q->dbm)) << what << " key " << key;
        };
        same(a.unionFederation(), b.unionFederation(), ~uint64_t(0));
        for (uint64_t key = 0; key < 4; ++key) same(a.lookup(key), b.lookup(key), key);
    };
    fedmap_t kept(n), fresh(n), other(n), otherFresh(n);
    fedmap_t copy(n), copyFresh(n);
    for (size_t k = 0; k < adds.size(); ++k) {
        add(kept, adds[k], false);
        add(fresh, adds[k], true);
        if (k == 150) {
            copy = kept;
            copyFresh = fresh;
        }
        if (k > 150) {
            // The copy and the original both take adds, the copy every third one.
            if (k % 3 == 0) {
                add(copy, adds[k - 100], false);
                add(copyFresh, adds[k - 100], true);
            }
            add(other, adds[k - 150], false);
            add(otherFresh, adds[k - 150], true);
        }
    }
    EXPECT_GE(kept.unionFederation().size(), 64u) << "the union stayed too short for a kept index";
    expectSame(kept, fresh, "original");
    expectSame(copy, copyFresh, "copy");
    expectSame(other, otherFresh, "second map");
}

// A packed map reads as the map it was: the same DBMs in the same order under every key and in the union,
// and it stays packed while read. Adds unpack it first, so a map packed between adds, or a copy of it
// written to, ends as the map that was never packed. Maps with a bound that does not fit 16 bits (a
// constant beyond the range, or none at all, which must come back as none) are packed where they can be;
// the rest stay as they are.
TEST(FedMap, PackedMapsReadAndGrowAsUnpackedOnes) {
    constexpr uint32_t n = 4;
    auto sameList = [](const fed_t& x, const fed_t& y) {
        if (x.size() != y.size()) return false;
        for (const dbm::fedlink_t *p = x.first(), *q = y.first(); p; p = p->next, q = q->next)
            if (!p->dbm.equals(q->dbm)) return false;
        return true;
    };
    auto expectSame = [&](const fedmap_t& a, const fedmap_t& b, const std::string& what) {
        EXPECT_TRUE(sameList(a.unionFederation(), b.unionFederation())) << what << ": union";
        EXPECT_EQ(a.totalDbmCount(), b.totalDbmCount()) << what;
        for (uint64_t key = 0; key < 4; ++key) EXPECT_TRUE(sameList(a.lookup(key), b.lookup(key))) << what;
        ASSERT_EQ(a.slotCount(), b.slotCount()) << what;
        for (uint32_t s = 0; s < a.slotCount(); ++s) {
            if (a.slot(s) == nullptr) continue;
            EXPECT_TRUE(sameList(a.federationAt(s), b.federationAt(s))) << what;
        }
    };
    // Bounds of some DBMs: none (the clocks unbounded above), or a constant of more than 16 bits.
    struct Case {
        const char* name;
        bool unbounded;
        int32_t wide; // 0: no wide constant
        bool packs;
    };
    const std::vector<Case> cases = {
        {"small constants", false, 0, true},
        {"unbounded clocks", true, 0, true},
        {"constant beyond 8 bits", false, 300, true},
        {"constant beyond 16 bits", false, 40000, false},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(7);
        std::vector<std::pair<uint64_t, std::vector<Matrix>>> adds;
        for (int k = 0; k < 120; ++k) {
            std::vector<Matrix> dbms = scatteredBoxes(rng, n, 1 + k % 3);
            if (k % 7 == 3 && (c.unbounded || c.wide != 0)) {
                Matrix& m = dbms.front();
                for (uint32_t i = 1; i < n; ++i)
                    m[i * n] = c.unbounded ? dbm::INF : boundLE(c.wide + int32_t(i));
                for (uint32_t i = 1; i < n; ++i)
                    for (uint32_t j = 1; j < n; ++j)
                        if (i != j) m[i * n + j] = dbm::INF;
                ASSERT_TRUE(naiveClose(m, n));
            }
            adds.emplace_back(uint64_t(k % 4), dbms);
        }
        auto add = [&](fedmap_t& m, size_t k) {
            fed_t f = fedOf(adds[k].second, n);
            m.add(adds[k].first, f);
        };
        fedmap_t plain(n), packed(n);
        for (size_t k = 0; k < adds.size(); ++k) {
            add(plain, k);
            add(packed, k);
            if (k % 10 != 9) continue;
            packed.pack();
            EXPECT_EQ(packed.isPacked(), c.packs) << c.name;
            expectSame(packed, plain, std::string(c.name) + ", packed after " + std::to_string(k + 1));
            EXPECT_EQ(packed.isPacked(), c.packs) << c.name << ": reads unpacked the map";
        }
        // A copy shares the packed body; its adds leave the original packed and as it was.
        fedmap_t copy = packed, copyPlain = plain;
        for (size_t k = 0; k < 20; ++k) {
            add(copy, k);
            add(copyPlain, k);
        }
        expectSame(copy, copyPlain, std::string(c.name) + ", written copy");
        EXPECT_EQ(packed.isPacked(), c.packs) << c.name;
        expectSame(packed, plain, std::string(c.name) + ", original of the copy");
        packed.unpack();
        EXPECT_FALSE(packed.isPacked());
        expectSame(packed, plain, std::string(c.name) + ", unpacked");
    }
}

TEST(FedMap, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"body on first add",
         [] {
             fedmap_t m(3);
             EXPECT_FALSE(m.hasBody());
             EXPECT_EQ(m.word(), (3u << 2) | 1u);
             fed_t f = fedBox(0, 2);
             m.add(1, f);
             EXPECT_TRUE(f.isEmpty());
             ASSERT_TRUE(m.hasBody());
             EXPECT_EQ(m.slotCount(), 2u);
             EXPECT_EQ(m.unionFederation().getDimension(), 3u);
             EXPECT_TRUE(sameSet(m.lookup(1), fedBox(0, 2)));
         }},
        {"overlap is stored as the difference",
         [] {
             fedmap_t m(3);
             fed_t f = fedBox(0, 2), g = fedBox(1, 4);
             m.add(1, f);
             m.add(2, g);
             EXPECT_TRUE(g.isEmpty());
             EXPECT_TRUE(sameSet(m.lookup(2), minus(fedBox(1, 4), fedBox(0, 2))));
             const fed_t before = m.lookup(2);
             fed_t inside = fedBox(0, 1);
             m.add(2, inside);
             EXPECT_TRUE(inside.isEmpty());
             EXPECT_EQ(m.size(), 2u);
             EXPECT_EQ(m.lookup(2).body(), before.body());
             fed_t again = fedBox(1, 2);
             m.add(3, again);
             EXPECT_EQ(m.size(), 2u);
             EXPECT_TRUE(m.lookup(3).isEmpty());
         }},
        {"overlap flag keeps key 2 whole but not key 0",
         [] {
             fedmap_t m(3, true);
             EXPECT_EQ(m.word(), (3u << 2) | 3u);
             fed_t f = fedBox(0, 2), g = fedBox(1, 4), h = fedBox(1, 5);
             m.add(1, f);
             m.add(2, g);
             EXPECT_TRUE(sameSet(m.lookup(2), fedBox(1, 4)));
             m.add(0, h);
             EXPECT_TRUE(sameSet(m.lookup(0), minus(fedBox(1, 5), fedBox(1, 4).uniteWith(fedBox(0, 2)))));
             EXPECT_TRUE(sameSet(m.unionFederation(), fedBox(0, 2).uniteWith(fedBox(1, 5))));
         }},
        {"overlap flag: key 0 added first keeps its points from key 2",
         [] {
             fedmap_t m(3, true);
             fed_t wait = fedBox(0, 2), act = fedBox(1, 4);
             m.add(0, wait);
             m.add(2, act);
             EXPECT_TRUE(sameSet(m.lookup(0), fedBox(0, 2)));
             EXPECT_TRUE(sameSet(m.lookup(2), minus(fedBox(1, 4), fedBox(0, 2))));
             EXPECT_TRUE(sameSet(m.unionFederation(), fedBox(0, 2).uniteWith(fedBox(1, 4))));
         }},
        {"growth at the second and fourth entries",
         [] {
             fedmap_t m(3);
             const std::vector<uint32_t> slots = {2, 4, 4, 8, 8, 8, 16};
             for (int32_t k = 0; k < 7; ++k) {
                 fed_t f = fedBox(3 * k, 3 * k + 1);
                 m.add(uint64_t(k) + 10, f);
                 EXPECT_EQ(m.slotCount(), slots[size_t(k)]) << k;
                 EXPECT_EQ(m.size(), uint64_t(k) + 1);
             }
             for (int32_t k = 0; k < 7; ++k)
                 EXPECT_TRUE(sameSet(m.lookup(uint32_t(k) + 10), fedBox(3 * k, 3 * k + 1)));
             EXPECT_EQ(m.totalDbmCount(), 7u);
         }},
        {"appending under an existing key",
         [] {
             fedmap_t m(3);
             fed_t f = fedBox(0, 1), g = fedBox(3, 4);
             m.add(5, f);
             m.add(5, g);
             EXPECT_EQ(m.size(), 1u);
             EXPECT_TRUE(sameSet(m.lookup(5), fedBox(0, 1).uniteWith(fedBox(3, 4))));
         }},
        {"a shared map is copied before an addition",
         [] {
             fedmap_t m(3);
             fed_t f = fedBox(0, 1);
             m.add(1, f);
             fedmap_t other = m;
             EXPECT_EQ(other.word(), m.word());
             EXPECT_EQ(m.body()->refcount, 2u);
             fed_t g = fedBox(3, 4);
             m.add(2, g);
             EXPECT_NE(other.word(), m.word());
             EXPECT_EQ(other.size(), 1u);
             EXPECT_TRUE(other.lookup(2).isEmpty());
             EXPECT_EQ(m.size(), 2u);
             // The copy shares the entries' federations.
             EXPECT_EQ(other.lookup(1).body(), m.lookup(1).body());
         }},
        {"lookup, interning and release",
         [] {
             fedmap_t m(3, true);
             EXPECT_TRUE(m.lookup(7).isEmpty());
             EXPECT_EQ(m.lookup(7).getDimension(), 3u);
             fed_t f = fedBox(0, 1);
             m.add(1, f);
             EXPECT_TRUE(m.lookup(7).isEmpty());
             EXPECT_TRUE(m.lookup(1).first()->dbm.body()->isInterned());
             m.release();
             EXPECT_EQ(m.word(), (3u << 2) | 3u);
             EXPECT_EQ(m.unionFederation().getDimension(), 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(FedMap, EntriesAreDisjointAndCoverTheUnion) {
    std::mt19937 rng(81);
    for (uint32_t n = 2; n <= 3; ++n) {
        for (const bool overlap : {false, true}) {
            fedmap_t m(n, overlap);
            fed_t all(n);
            std::uniform_int_distribution<uint64_t> key(0, 9);
            std::uniform_int_distribution<size_t> count(1, 3);
            for (int t = 0; t < 25; ++t) {
                fed_t f = fedOf(randomDbms(rng, n, 4, count(rng)), n);
                all.uniteWith(f);
                m.add(key(rng), f);
                EXPECT_TRUE(f.isEmpty());
            }
            EXPECT_TRUE(sameSet(m.unionFederation(), all));
            fed_t covered(n);
            for (uint32_t s = 0; s < m.slotCount(); ++s) {
                const dbm::fedmapentry_t* e = m.slot(s);
                if (!e) continue;
                EXPECT_FALSE(brokenInvariant(e->fed));
                EXPECT_TRUE(e->fed.isSubsetOf(all));
                if (!overlap) {
                    EXPECT_FALSE(covered.intersects(e->fed)) << "key " << e->key;
                } else if (e->key != 0) {
                    // Waiting (key 0) never overlaps an action, whichever was added first.
                    EXPECT_FALSE(m.lookup(0).intersects(e->fed)) << "key " << e->key;
                }
                covered.uniteWith(e->fed);
                EXPECT_EQ(m.lookup(uint32_t(e->key)).body(), e->fed.body());
            }
            EXPECT_TRUE(sameSet(covered, all));
            const auto diff = fedSetDifference(m.unionFederation(), n, 4, [&](const ScaledPoint& p) {
                return fedContainsScaled(all, p, n);
            });
            EXPECT_FALSE(diff) << *diff;
        }
    }
}

} // namespace
