// The passed/waiting list inside one observation class: the algebra of its action lists, and which
// successors it answers as new.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "games/po/po_state_pw_list.h"
#include "games/po/po_state_storage.h"
#include "games/po/po_successor.h"
#include "tests/games/games_fixture.h"
#include "tests/zones/zone_oracle.h"
#include "zones/dbm.h"
#include "zones/dbmref.h"

namespace {

using gt::GameModel;
using zerk::ActionList;
using zerk::PWEntry;
using zerk::StateEntry;

// Checks the action bookkeeping of list entries against small hand-computed sets. In an action
// list a leading -2 means every action except those that follow, a leading -3 marks a class
// notice, and other lists name their actions directly. An entry keeps its known actions as a
// complement flag with a marked list, and apart from them the pending actions still to be
// explored. Tests create entries through insert, as new successors arrive, or through member with
// a chosen action set. At the end the fixture clears the list and requires that the store has no
// live entries.
struct PWFixture {
    GameModel model{"po_actions.xml"};
    std::shared_ptr<zerk::POZerkStateStorage> storage = std::make_shared<zerk::POZerkStateStorage>();
    std::shared_ptr<zerk::POStatePWList> list = std::make_shared<zerk::POStatePWList>();

    PWFixture() {
        storage->notify(pipeline::key::SYSTEM, model.system.get());
        list->notify(pipeline::key::SYSTEM, model.system.get());
        list->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        // Runs last, when the list knows both the system and the state store.
        list->init();
    }
    ~PWFixture() {
        list->clear();
        EXPECT_EQ(list->size(), 0u);
        EXPECT_EQ(storage->liveEntries(), 0u) << "a reference was not given back";
    }
    // An item the list takes over.
    zerk::POSuccessor item(int32_t lo, int32_t hi, ActionList actions, int32_t i = 0) {
        return zerk::POSuccessor{model.state("A", {{"x", lo, hi}}, i)->clone(), std::move(actions)};
    }
    PWEntry* insert(int32_t lo, int32_t hi, ActionList actions, int32_t i = 0) {
        zerk::POSuccessor s = item(lo, hi, std::move(actions), i);
        PWEntry* e = list->insert(s);
        // The list takes the state over even when it answers nullptr because nothing was new.
        EXPECT_EQ(s.state, nullptr);
        return e;
    }
    // An entry for a member state, with the given action set.
    PWEntry* member(int32_t i, uint8_t complement, const ActionList& marked) {
        StateEntry* stored = storage->insert(*model.state("A", {{"x", 0, 5}}, i));
        PWEntry* e = list->newEntry(stored);
        // The store's insert gives the caller a reference and the entry holds its own, so the
        // local one is returned here. Keeping it would leave a live entry at the end of the test.
        storage->release(stored);
        e->complement = complement;
        // Marked actions are held twice, as a mark per action and as a list, and the two must
        // agree.
        for (int32_t a : marked) list->setAction(e, a, 1);
        e->marked = marked;
        return e;
    }
};

TEST(POStatePWList, SubtractKnownTakesAwayTheEntrysActions) {
    PWFixture f;
    // The tests of this list use action numbers up to 7, so the game must have at least eight
    // actions.
    ASSERT_GE(f.list->actionCount(), 8);
    struct Case {
        const char* what;
        uint8_t complement;
        ActionList marked, list, expected;
    };
    // Each result is the list minus what the entry knows. In the first case the entry knows all
    // but 1, 2 and 3 and the list asks for all but 2, which leaves 1 and 3, written in the order
    // they are pushed in front. In the third the entry knows 1 and 2, so these join the exceptions
    // 2 and 5. An empty result means nothing new.
    const std::vector<Case> cases = {
        {"all but marked, all but X", 1, {1, 2, 3}, {-2, 2}, {3, 1}},
        {"all but marked, listed", 1, {1, 2}, {0, 1, 2, 4}, {1, 2}},
        {"marked, all but X", 0, {1, 2}, {-2, 2, 5}, {-2, 1, 2, 5}},
        {"marked, listed", 0, {1, 2}, {0, 1, 5}, {0, 5}},
        {"marked, all but X, nothing to add", 0, {}, {-2, 4}, {-2, 4}},
        {"all, all", 1, {}, {-2}, {}},
    };
    int32_t i = 0;
    for (const Case& c : cases) {
        PWEntry* e = f.member(i++, c.complement, c.marked);
        ActionList list = c.list;
        f.list->subtractKnown(e, list);
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

TEST(POStatePWList, RemoveFromPendingTakesAwayTheListsActions) {
    PWFixture f;
    struct Case {
        const char* what;
        ActionList pending, list, expected;
    };
    // The result is pending minus list. In the first case all but 1 and 2 is pending and all but
    // 2, 3 and 4 is removed, so 3 and 4 remain. Removing listed actions from a complemented list
    // adds exceptions instead: all but 1, without 1, 3 and 5, becomes all but 1, 3 and 5.
    const std::vector<Case> cases = {
        {"all but Y, all but X", {-2, 1, 2}, {-2, 2, 3, 4}, {4, 3}},
        {"all but Y, listed", {-2, 1}, {1, 3, 5}, {-2, 1, 3, 5}},
        {"listed, all but X", {0, 3, 5}, {-2, 3}, {3}},
        {"listed, listed", {0, 3, 5}, {3}, {0, 5}},
        {"nothing pending", {}, {1}, {}},
        {"nothing to remove", {1}, {}, {1}},
    };
    int32_t i = 0;
    for (const Case& c : cases) {
        PWEntry* e = f.member(i++, 1, {});
        e->pending = c.pending;
        f.list->removeFromPending(e, c.list);
        EXPECT_EQ(f.list->pendingActions(e), c.expected) << c.what;
    }
}

TEST(POStatePWList, AMemberHasEveryActionPending) {
    PWFixture f;
    PWEntry* e = f.member(0, 1, {});
    EXPECT_EQ(f.list->pendingActions(e), (ActionList{-2}));
    EXPECT_EQ(f.list->hasAction(e, -2), 1);
    for (int32_t a = 0; a < f.list->actionCount(); ++a) EXPECT_EQ(f.list->hasAction(e, a), 1);
    // Pending actions alone do not queue an entry; a member made directly is not in the waiting
    // part.
    EXPECT_EQ(e->flags & PWEntry::Queued, 0);
    EXPECT_EQ(f.insert(0, 5, {3}), nullptr) << "an equal state under a known action";
    EXPECT_EQ(f.insert(1, 2, {-2}), nullptr) << "a state inside it under every action";
    SymbolicState* back = f.list->stateOf(e);
    EXPECT_EQ(back->getLocation(0), f.model.location("A"));
    // stateOf builds a state for the caller, who has to recycle it.
    SymbolicState::recycle(back);
}

TEST(POStatePWList, NewActionsOfAnEqualStateGrowItsSetsAndQueueItOnce) {
    PWFixture f;
    // Neither side complemented.
    PWEntry* e = f.insert(0, 5, {1, 2});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags & PWEntry::Queued, PWEntry::Queued);
    EXPECT_EQ(f.list->pendingActions(e), (ActionList{1, 2}));
    EXPECT_EQ(f.insert(0, 5, {2}), nullptr);
    // Action 1 is known and 3 is new, so 3 is added to the pending list, but an entry that is
    // still queued is not answered a second time.
    EXPECT_EQ(f.insert(0, 5, {3, 1}), nullptr) << "queued already";
    EXPECT_EQ(f.list->hasAction(e, 3), 1) << "but its actions grew";
    EXPECT_EQ(f.list->pendingActions(e), (ActionList{3, 1, 2}));
    // Unmarking ends the queued state and leaves the pending list alone, which is why 3, 1 and 2
    // are still there after 4 and 5 arrive.
    f.list->unmark(e);
    EXPECT_EQ(f.insert(0, 5, {4}), e);
    EXPECT_EQ(f.insert(0, 5, {5}), nullptr);
    EXPECT_EQ(f.list->pendingActions(e), (ActionList{5, 4, 3, 1, 2}));

    // A listed entry reached under all but some actions.
    f.list->unmark(e);
    f.list->clearPending(e);
    // The entry knows 1 to 5 and is now reached under all but 2 and 6. Together that is all but 6,
    // so the entry switches to the complemented form with 6 as its one exception.
    EXPECT_EQ(f.insert(0, 5, {-2, 2, 6}), e);
    // Asking for -2 tests the complemented form, not completeness: the answer is 1 although action
    // 6 is still missing.
    EXPECT_EQ(f.list->hasAction(e, -2), 1);
    for (int32_t a : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(f.list->hasAction(e, a), 1) << a;
    EXPECT_EQ(f.list->hasAction(e, 6), 0);
    EXPECT_EQ(f.list->pendingActions(e).front(), -2);
    for (int32_t a : {0, 7}) EXPECT_TRUE(zerk::actionListHas(f.list->pendingActions(e), a)) << a;
    EXPECT_FALSE(zerk::actionListHas(f.list->pendingActions(e), 6));

    // A complemented entry reached under its one missing action: every action, pending too.
    EXPECT_EQ(f.insert(0, 5, {6}), nullptr);
    EXPECT_EQ(f.list->hasAction(e, 6), 1);
    EXPECT_TRUE(e->marked.empty());
    EXPECT_TRUE(zerk::actionListHas(f.list->pendingActions(e), 6));
    EXPECT_TRUE(zerk::actionListHas(f.list->pendingActions(e), 0));
    EXPECT_EQ(f.insert(0, 5, {-2}), nullptr);
    EXPECT_EQ(f.list->size(), 1u);
}

TEST(POStatePWList, AStateInsideAKnownOneBringsOnlyItsNewActions) {
    PWFixture f;
    PWEntry* wide = f.insert(0, 5, {1});
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(f.insert(1, 2, {1}), nullptr);
    PWEntry* inner = f.insert(1, 2, {1, 4});
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, wide);
    // The wider entry already covers action 1 for this zone, so the inner entry is created for 4
    // alone and does not record 1 as known.
    EXPECT_EQ(f.list->pendingActions(inner), (ActionList{4}));
    EXPECT_EQ(f.list->hasAction(inner, 1), 0);
    PWEntry* other = f.insert(1, 2, {1}, 7);
    EXPECT_NE(other, nullptr) << "another discrete part";
    EXPECT_EQ(f.list->size(), 3u);
}

TEST(POStatePWList, AClassNoticeRemovesItsActionsFromEveryPendingList) {
    PWFixture f;
    PWEntry* all = f.member(0, 1, {});
    PWEntry* some = f.insert(0, 5, {1, 2, 3}, 4);
    ASSERT_NE(some, nullptr);
    // The state of the notice is not stored, so the size stays at 2. Its action 2 becomes an
    // exception in the complemented list and is dropped from the listed one.
    EXPECT_EQ(f.insert(0, 5, {-3, 2}, 9), nullptr);
    EXPECT_EQ(f.list->pendingActions(all), (ActionList{-2, 2}));
    EXPECT_EQ(f.list->pendingActions(some), (ActionList{1, 3}));
    EXPECT_EQ(f.list->hasAction(some, 2), 1) << "the known actions stay";
    EXPECT_EQ(f.list->size(), 2u);
}

// The sums pass over an entry only when the new zone cannot lie inside the entry's, and always over a
// strictly larger zone: random pairs of two to seven clocks' zones (so that rows share sums), half of them
// nested, against the zones' own relation.
TEST(POStatePWList, RowSumsPassOverOnlyZonesNotInsideTheEntrys) {
    using kavrel::test::Matrix;
    // A fixed seed makes each run test the same zones.
    std::mt19937 rng(81);
    auto sums = [](const Matrix& m, uint32_t n) {
        return zerk::ZoneRowSums::of(dbm::dbmref_t::fromMatrix(m.data(), n));
    };
    int larger = 0;
    for (uint32_t n = 2; n <= 7; ++n) {
        for (int round = 0; round < 150; ++round) {
            const Matrix a = kavrel::test::randomClosedDbm(rng, n, 6);
            Matrix b = kavrel::test::randomClosedDbm(rng, n, 6);
            // Turns b into the hull of both zones, so a lies inside b in the even rounds.
            if (round % 2 == 0) dbm::hullIntoDbm(b.data(), a.data(), n);
            using Pair = std::pair<const Matrix*, const Matrix*>;
            for (const auto& [inner, outer] : {Pair{&a, &b}, Pair{&b, &a}, Pair{&a, &a}}) {
                const dbm::relation_t r = dbm::relateDbms(inner->data(), outer->data(), n);
                const bool may = sums(*inner, n).mayBeInside(sums(*outer, n));
                // This direction must hold without exception, since a wrong no would hide an entry
                // that covers the new zone. For zones that merely differ either answer is
                // accepted.
                if (r == dbm::SUBSET || r == dbm::EQUAL) {
                    EXPECT_TRUE(may) << n << " " << round;
                }
                if (r == dbm::SUPERSET) {
                    EXPECT_FALSE(may) << n << " " << round;
                    ++larger;
                }
            }
        }
        const Matrix one = kavrel::test::randomClosedDbm(rng, n, 6);
        const Matrix all = kavrel::test::universeMatrix(n + 1);
        EXPECT_TRUE(sums(all, n + 1).mayBeInside(sums(one, n)))
            << "zones of other dimensions are not told apart";
        EXPECT_TRUE(zerk::ZoneRowSums{}.mayBeInside(sums(one, n))) << "nor unknown sums";
    }
    // Guards against an empty test: of the 900 rounds 450 are nested, and enough of them must have
    // produced a strictly larger zone.
    EXPECT_GT(larger, 100);
}

} // namespace
