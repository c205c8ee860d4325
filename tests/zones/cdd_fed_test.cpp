// Maps of diagrams by integer key: the twin of the federation map, with the caller's diagram kept when
// nothing is new; entries disjoint and their union the union diagram (grid oracle).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cdd_test_util.h"

using namespace kavrel::test;
using dbm::boundLE;
using dbm::boundLT;
using dbm::fed_t;

namespace {

using CddMap = CddKernelTest;

// lo <= x_1 <= hi, lo <= x_2 <= hi.
Ref box(int32_t lo, int32_t hi) {
    // Entry i * 3 + j bounds x_i - x_j, with x_0 as the zero reference. An upper bound therefore
    // goes into column 0, and a lower bound into row 0 with its sign turned: box(1, 2) stores x_i
    // <= 2 and -x_i <= -1.
    Matrix m = universeMatrix(3);
    for (uint32_t i = 1; i < 3; ++i) {
        m[i * 3] = boundLE(hi);
        m[i] = boundLE(-lo);
    }
    // Closing the matrix derives the bounds between x_1 and x_2 and reports whether the zone has
    // points, so callers must pass lo <= hi.
    EXPECT_TRUE(naiveClose(m, 3));
    return cddOfDbms({m}, 3);
}

// Each case builds its own map and checks both what the map stores and what becomes of the
// caller's diagram. The add call receives the location of the reference and can overwrite it: a
// stored diagram leaves cddFalse behind, while one whose points are already covered stays with the
// caller.
TEST_F(CddMap, EdgeCases) {
    // The clocks have to exist before a case builds a diagram over x_1 and x_2.
    cddAddClocks(3);
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"nothing to add",
         [] {
             cddmap_t m;
             // A new map has no body and its word is 1; with the overlap flag set the word is 3.
             // The first add creates the body even when it stores no entry.
             EXPECT_EQ(m.word(), 1u);
             Ref none = cddFalse();
             m.add(1, none.location());
             ASSERT_TRUE(m.hasBody());
             EXPECT_EQ(m.size(), 0u);
             // Only infeasible paths: x_1 <= 3, x_2 > 5, x_2 - x_1 <= 1.
             Ref a = cddAnd(cddConstraint(1, 0, boundLE(3)), cddConstraint(0, 2, boundLT(-5)));
             Ref infeasible = cddAnd(a, cddConstraint(2, 1, boundLE(1)));
             // From x_1 <= 3 and x_2 - x_1 <= 1 follows x_2 <= 4, against x_2 > 5. The diagram has
             // no points yet is not the false node, so comparing references cannot reveal that it
             // is empty; the map must drop the infeasible paths first. The caller's reference ends
             // as cddFalse.
             ASSERT_NE(cddref_t(infeasible), cddFalse());
             m.add(1, infeasible.location());
             EXPECT_EQ(m.size(), 0u);
             EXPECT_EQ(cddref_t(infeasible), cddFalse());
             Ref u = m.unionDiagram();
             EXPECT_EQ(cddref_t(u), cddFalse());
         }},
        {"flag clear keeps the caller's diagram",
         [] {
             cddmap_t m;
             Ref a = box(0, 4), inside = box(1, 2);
             m.add(1, a.location());
             EXPECT_EQ(cddref_t(a), cddFalse());
             m.add(2, inside.location());
             EXPECT_EQ(m.size(), 1u);
             // The small box lies inside the one under key 1, so key 2 gets no entry and the
             // caller still holds the diagram unchanged.
             EXPECT_TRUE(sameSet(inside, box(1, 2)));
             Ref absent = m.lookup(2);
             EXPECT_EQ(cddref_t(absent), cddFalse());
         }},
        {"flag set stores under key 2 but reduces key 0",
         [] {
             cddmap_t m(true);
             EXPECT_EQ(m.word(), 3u);
             Ref a = box(0, 4), inside = box(1, 2), again = box(1, 3);
             m.add(1, a.location());
             m.add(2, inside.location());
             // With the flag set, an action key is not reduced by another action key. Key 2 stores
             // its box in full although key 1 covers it, and so the size becomes 2.
             EXPECT_EQ(cddref_t(inside), cddFalse());
             EXPECT_EQ(m.size(), 2u);
             Ref two = m.lookup(2);
             EXPECT_TRUE(sameSet(two, box(1, 2)));
             m.add(0, again.location());
             EXPECT_EQ(m.size(), 2u);
             // Key 0 is reduced by the whole union even with the flag set. box(1, 3) lies inside
             // box(0, 4), so nothing is stored and the diagram stays with the caller.
             EXPECT_NE(cddref_t(again), cddFalse());
         }},
        {"flag set: key 0 added first keeps its points from key 2",
         [] {
             cddmap_t m(true);
             Ref wait = box(0, 2), act = box(1, 4);
             m.add(0, wait.location());
             m.add(2, act.location());
             Ref zero = m.lookup(0), two = m.lookup(2), all = m.unionDiagram();
             // Key 0 holds 0 to 2 in both clocks, so key 2 loses the square from 1 to 2 and keeps
             // the rest of box(1, 4). The union is still that of the two boxes as they were passed
             // in.
             Ref rest = cddMinus(box(1, 4), box(0, 2));
             Ref both = cddOr(box(0, 2), box(1, 4));
             EXPECT_TRUE(sameSet(zero, box(0, 2)));
             EXPECT_TRUE(sameSet(two, rest));
             EXPECT_TRUE(sameSet(all, both));
         }},
        {"growth at the second, fourth and seventh entries",
         [] {
             cddmap_t m;
             // The table has 2 slots for one entry, 4 from the second, 8 from the fourth and 16
             // from the seventh. The boxes are 3 apart and 1 wide, such as 0 to 1 and 3 to 4, so
             // they stay disjoint and each add brings one new entry.
             const std::vector<uint32_t> slots = {2, 4, 4, 8, 8, 8, 16};
             for (int32_t k = 0; k < 7; ++k) {
                 Ref d = box(3 * k, 3 * k + 1);
                 m.add(uint32_t(k), d.location());
                 EXPECT_EQ(m.slotCount(), slots[size_t(k)]) << k;
             }
             for (int32_t k = 0; k < 7; ++k) {
                 Ref d = m.lookup(uint32_t(k));
                 EXPECT_TRUE(sameSet(d, box(3 * k, 3 * k + 1)));
             }
             Ref absent = m.lookup(99);
             EXPECT_EQ(cddref_t(absent), cddFalse());
         }},
        {"appending, sharing and converting an entry",
         [] {
             cddmap_t m;
             Ref a = box(0, 1), b = box(3, 4);
             m.add(5, a.location());
             // The copy is taken between the two adds under key 5. The second add must change m
             // alone: afterwards the words differ, and the copy still reads box(0, 1) while m
             // holds both boxes.
             cddmap_t other = m;
             m.add(5, b.location());
             EXPECT_NE(other.word(), m.word());
             Ref both = cddOr(box(0, 1), box(3, 4));
             Ref five = m.lookup(5), otherFive = other.lookup(5);
             EXPECT_TRUE(sameSet(five, both));
             EXPECT_TRUE(sameSet(otherFive, box(0, 1)));
             for (uint32_t s = 0; s < m.slotCount(); ++s) {
                 // Unused slots hold null and have to be skipped before an entry is converted.
                 if (!*m.slot(s)) continue;
                 fed_t f;
                 federationOfCddEntry(f, m.slot(s));
                 // The two boxes are separate and cannot form one zone, so the federation has two.
                 // Converting reads the entry without changing it, which the later lookup confirms
                 // by getting the identical reference.
                 EXPECT_EQ(f.size(), 2u);
                 Ref back = cddOfFed(f);
                 EXPECT_TRUE(sameSet(back, both));
             }
             Ref still = m.lookup(5);
             EXPECT_EQ(cddref_t(still), cddref_t(five));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST_F(CddMap, FederationsUnderKeysMatchOracle) {
    std::mt19937 rng(91);
    for (uint32_t n = 2; n <= 3; ++n) {
        for (const bool overlap : {false, true}) {
            cddmap_t m(overlap);
            fed_t all(n);
            std::uniform_int_distribution<uint32_t> key(0, 9);
            std::uniform_int_distribution<size_t> count(1, 3);
            for (int t = 0; t < 20; ++t) {
                fed_t f = fedOf(randomDbms(rng, n, 4, count(rng)), n);
                // The oracle has to take the federation first, since addFederation leaves f empty.
                all.uniteWith(f);
                m.addFederation(key(rng), f);
                EXPECT_TRUE(f.isEmpty());
            }
            Ref u = m.unionDiagram();
            auto inAll = [&](const ScaledPoint& p) { return fedContainsScaled(all, p, n); };
            // The random zones use bounds up to 4, and the same limit is given to the grid on
            // which the diagram is compared with the federation. A true result would mean that
            // some point lies in one and not in the other.
            EXPECT_FALSE(cddSetDifference(u, n, 4, inAll));
            Ref covered = cddFalse();
            for (uint32_t s = 0; s < m.slotCount(); ++s) {
                const cddmapentry_t* e = *m.slot(s);
                if (!e) continue;
                Ref entry = m.lookup(e->key);
                EXPECT_EQ(cddref_t(entry), e->diagram);
                // Stored entries are already reduced, so dropping infeasible paths again must
                // return the identical reference and not merely an equal set.
                EXPECT_EQ(cddDropInfeasible(entry), cddref_t(entry));
                Ref meet = cddAnd(covered, entry);
                if (!overlap) {
                    // The meet can be a node other than false and still have no points, so it is
                    // reduced before the comparison. It has to be built before covered takes in
                    // this entry, or each entry would overlap itself.
                    EXPECT_EQ(cddDropInfeasible(meet), cddFalse()) << "key " << e->key;
                } else if (e->key != 0) {
                    // Waiting (key 0) never overlaps an action, whichever was added first.
                    Ref waiting = m.lookup(0);
                    Ref both = cddAnd(waiting, entry);
                    EXPECT_EQ(cddDropInfeasible(both), cddFalse()) << "key " << e->key;
                }
                covered = Ref(cddOr(covered, entry));
                fed_t f;
                federationOfCddEntry(f, m.slot(s));
                Ref back = cddOfFed(f);
                EXPECT_TRUE(sameSet(back, entry));
            }
            EXPECT_FALSE(cddSetDifference(covered, n, 4, inAll));
        }
    }
}

// Many overlapping adds under few keys, with reads between them: the map keeps its diagrams in layers
// while it is added to, so the entries and the union it reads out must be the sets that reducing the
// whole diagram on every add gives, and the union the federation's own union.
TEST_F(CddMap, ManyOverlappingAddsKeepTheSetsOfReducingEveryTime) {
    std::mt19937 rng(1111);
    for (uint32_t n = 3; n <= 4; ++n) {
        for (const bool overlap : {false, true}) {
            SCOPED_TRACE(testing::Message() << "dim " << n << (overlap ? " overlap" : ""));
            ensureClocks(n);
            cddmap_t m(overlap);
            fed_t all(n);
            Ref reference = cddFalse();
            // The reference model keeps one diagram for each of the keys 0 to 3 and the union of
            // all adds beside them, and reduces both at each step. The map may postpone that work,
            // but its readings must give the same sets.
            std::vector<Ref> entries(4, Ref(cddFalse()));
            auto reduced = [](cddref_t r) { return Ref(cddDropInfeasible(r)); };
            std::uniform_int_distribution<uint32_t> key(0, 3);
            for (int t = 0; t < 120; ++t) {
                const uint32_t k = key(rng);
                fed_t f = fedOf(randomDbms(rng, n, 5, 1), n);
                all.uniteWith(f);
                Ref d = cddOfFed(f);
                // An action key in overlap mode loses only the points of key 0; in the other cases
                // the new diagram loses all that is covered so far. With key 0 holding 0 to 2 and
                // one clock running from 1 to 4, the part kept is what lies above 2.
                Ref part = reduced(Ref(cddMinus(d, overlap && k != 0 ? entries[0] : reference)));
                entries[k] = reduced(Ref(cddOr(entries[k], part)));
                // An empty part means that the diagram was already inside what was subtracted, and
                // that is itself part of the union, so the union needs no update.
                if (part != cddFalse()) reference = reduced(Ref(cddOr(reference, d)));
                // The map takes the federation last, because d and the oracle are built from f
                // before it is consumed.
                m.addFederation(k, f);
                if (t == 30 || t == 75) {
                    // A read folds the layers; later adds start new ones over the folded diagram.
                    Ref u = m.unionDiagram(), e = m.lookup(k);
                    EXPECT_TRUE(sameSet(u, reference)) << "after add " << t;
                    EXPECT_TRUE(sameSet(e, entries[k])) << "after add " << t;
                }
            }
            Ref u = m.unionDiagram();
            // A read must give a reduced diagram even after adds that had no read between them,
            // here those following step 75.
            EXPECT_EQ(cddDropInfeasible(u), cddref_t(u));
            EXPECT_TRUE(sameSet(u, reference));
            auto inAll = [&](const ScaledPoint& p) { return fedContainsScaled(all, p, n); };
            EXPECT_FALSE(cddSetDifference(u, n, 5, inAll));
            Ref covered = cddFalse();
            for (uint32_t k = 0; k < 4; ++k) {
                Ref e = m.lookup(k);
                EXPECT_EQ(cddDropInfeasible(e), cddref_t(e)) << "key " << k;
                EXPECT_TRUE(sameSet(e, entries[k])) << "key " << k;
                covered = Ref(cddOr(covered, e));
            }
            // The entries read by key must together give the same set as the union diagram, so no
            // points are lost or added between the two ways of reading.
            EXPECT_TRUE(sameSet(covered, u));
        }
    }
}

} // namespace
