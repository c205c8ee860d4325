// The expansion of one stored state of a partially observable game under its open controller choices:
// which successors the choices let through, when waiting is explored, and the class-wide notice of the
// reachability variant where time cannot pass.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "games/po/po_action_filter.h"
#include "tests/games/po_harness.h"

namespace {

using gt::Emitted;
using zerk::ActionList;

struct ActionStage : gt::POStores {
    std::unique_ptr<zerk::POActionFilter> stage;
    gt::EmittedSink sink;

    ActionStage(const char* file, bool stuckVariant, const std::vector<std::string>& predicates = {})
        : POStores(gt::fixtureText(file), predicates) {
        if (stuckVariant)
            stage = std::make_unique<zerk::POActionFilterD>(1, registry);
        else
            stage = std::make_unique<zerk::POActionFilter>(1, registry);
        announce(*stage);
        stage->notify(zerk::key::POZERKPWLIST, store.get());
        stage->connect(&sink);
        stage->init();
    }
    ~ActionStage() { stage->cleanup(); }

    // Expands a stored copy of the state under the list; what was emitted.
    std::vector<Emitted> expand(SymbolicState* state, const ActionList& list) {
        zerk::StateEntry* stored = storage->insert(*state);
        zerk::PWEntry* entry = store->newEntry(stored);
        storage->release(stored);
        entry->pending = list;
        EXPECT_TRUE(stage->put(entry));
        EXPECT_TRUE(store->pendingActions(entry).empty()) << "the stage takes the pending actions";
        store->clear();
        return sink.take();
    }
    ActionList named(const std::vector<std::string>& names, bool complement = false) const {
        ActionList list;
        if (complement) list.push_back(zerk::action::Complement);
        for (const std::string& n : names) list.push_back(action(n));
        return list;
    }
};

TEST(POActionFilter, LetsThroughTheSuccessorsOfOpenChoicesAndWaitsWhileOneIsOpen) {
    struct Case {
        const char* what;
        std::vector<std::string> open;
        bool complement;
        bool diagonal;                  // the state is the diagonal up to x == 5 instead of the origin
        std::vector<std::string> moves; // the actions of the successors in B, in emission order
        bool waits;                     // a waiting result (in A) is emitted
    };
    const std::vector<Case> cases = {
        {"an empty list", {}, false, false, {}, false},
        {"every action: the enabled ones, then waiting", {}, true, false, {"a0"}, true},
        {"a listed pair drops the other actions", {"a0", "a2"}, false, true, {"a0", "a2"}, false},
        {"enabled at once everywhere: covered, no waiting", {"a0"}, false, false, {"a0"}, false},
        {"enabled after waiting everywhere: covered", {"a1"}, false, true, {"a1"}, false},
        {"not enabled: waiting", {"a1"}, false, false, {}, true},
    };
    for (bool stuckVariant : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (stuckVariant ? " (D)" : "");
            ActionStage f("po_actions.xml", stuckVariant);
            SymbolicState* s = f.model.state("A", {{"x", 0, 0}, {"y", 0, 0}});
            if (c.diagonal) s->zone = f.diagonal(0, 5);
            const std::vector<Emitted> got = f.expand(s, f.named(c.open, c.complement));
            std::vector<int32_t> moves;
            bool waits = false;
            for (const Emitted& e : got) {
                if (e.location == "B") {
                    ASSERT_EQ(e.actions.size(), 1u) << what << ": a move carries its own action";
                    moves.push_back(e.actions.front());
                } else {
                    waits = true;
                }
            }
            std::vector<int32_t> expected;
            for (const std::string& m : c.moves) expected.push_back(f.action(m));
            EXPECT_EQ(moves, expected) << what;
            EXPECT_EQ(waits, c.waits) << what;
            if (c.open.empty() && !c.complement) {
                EXPECT_TRUE(got.empty()) << what << ": nothing at all";
            }
        }
    }
}

TEST(POActionFilter, WaitingUnderEveryActionKeepsTheChoicesThatWaitingCannotSettle) {
    ActionStage f("po_actions.xml", false);
    const std::vector<Emitted> got =
        f.expand(f.model.state("A", {{"x", 0, 0}, {"y", 0, 0}}), ActionList{zerk::action::Complement});
    // Waiting reaches the guards of a1 to a3: each is emitted alone below its guard; the delayed state
    // keeps every action, now listing the ones met.
    std::vector<ActionList> waiting;
    for (const Emitted& e : got)
        if (e.location == "A") waiting.push_back(e.actions);
    const ActionList all = {zerk::action::Complement, f.action("a1"), f.action("a2"), f.action("a3"),
                            f.action("a0")};
    const std::vector<ActionList> expected = {{f.action("a3")}, {f.action("a2")}, {f.action("a1")}, all};
    EXPECT_EQ(waiting, expected);
    // The part emitted for a1 lies below its guard, up to the point where it is enabled.
    for (const Emitted& e : got) {
        if (e.actions != ActionList{f.action("a1")}) continue;
        EXPECT_FALSE(e.zone.intersects(dbm::fed_t(f.model.zone({{"x", 2, -1}}))));
        EXPECT_TRUE(e.zone.intersects(dbm::fed_t(f.model.zone({{"x", 1, 1}, {"y", 1, 1}}))));
    }
}

TEST(POActionFilter, ADelayThatLeavesTheClassEmitsOnePartPerOtherClass) {
    ActionStage f("po_actions.xml", false, {"x >= 3"});
    const int32_t a1 = f.action("a1");
    const std::vector<Emitted> got = f.expand(f.model.state("A", {{"x", 0, 0}, {"y", 0, 0}}), {a1});
    // a1 alone below its guard; then, a1 met by waiting, nothing stays open for the delayed state in its
    // class and for the entry point of the class of x >= 3.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].actions, ActionList{a1});
    EXPECT_EQ(got[0].word, 0u);
    EXPECT_TRUE(got[1].actions.empty());
    EXPECT_EQ(got[1].word, 0u);
    EXPECT_TRUE(got[1].zone.intersects(dbm::fed_t(f.model.zone({{"x", 2, 2}, {"y", 2, 2}}))));
    EXPECT_TRUE(got[2].actions.empty());
    EXPECT_EQ(got[2].word, 1u);
    // Only the entry point of the other class.
    for (int32_t x : {2, 3, 4})
        EXPECT_EQ(got[2].zone.intersects(dbm::fed_t(f.model.zone({{"x", x, x}, {"y", x, x}}))), x == 3) << x;
    for (const Emitted& e : got) EXPECT_EQ(e.location, "A");
}

TEST(POActionFilter, WhereTimeCannotPassOnlyTheReachabilityVariantReportsTheStuckChoices) {
    for (bool stuckVariant : {false, true}) {
        ActionStage f("po_urgent.xml", stuckVariant);
        SymbolicState* s = f.model.state("U", {{"x", 0, 0}, {"y", 0, 0}});
        s->gameCounter = 6;
        const std::vector<Emitted> got = f.expand(s, ActionList{zerk::action::Complement});
        if (!stuckVariant) {
            EXPECT_TRUE(got.empty()) << "nothing for waiting in an urgent location";
            continue;
        }
        ASSERT_EQ(got.size(), 2u);
        const ActionList notice = {zerk::action::ClassNotice, zerk::action::Complement};
        EXPECT_EQ(got[0].actions, notice);
        EXPECT_EQ(got[1].actions, notice);
        EXPECT_EQ(got[0].word, 6u) << "one stays in the class";
        EXPECT_EQ(got[1].word, 7u) << "one leaves it for the set builder";
    }
}

TEST(POActionFilter, OnlyReachabilityReportsStuckChoicesAndSafetyTakesTheForcedMoves) {
    struct Case {
        const char* what;
        const char* file;
        int32_t upper; // of x; -1: unbounded
        bool divergenceSafe;
        bool notice;
    };
    // In A with x >= 2 observed; go is enabled from every point, so it is never a stuck choice.
    const std::vector<Case> cases = {
        {"time stops at x == 5 unless the environment moves, which it may refuse", "po_game.xml", 5, false,
         true},
        {"go is forced at x == 5 and taken for the choices that take none", "po_game.xml", 5, true, false},
        {"waiting for ever reaches nothing", "po_wait.xml", -1, false, true},
        {"waiting for ever is no deadlock for safety", "po_wait.xml", -1, true, false},
    };
    for (const Case& c : cases) {
        ActionStage f(c.file, true, {"x >= 2"});
        static_cast<zerk::POActionFilterD&>(*f.stage).setTimeDivergenceSafe(c.divergenceSafe);
        SymbolicState* s = f.model.state("A", {{"x", 2, c.upper}});
        ASSERT_TRUE(f.stage->isSingleClass(*s)) << c.what;
        const uint32_t word = s->gameCounter;
        const int32_t go = f.action("go");
        std::vector<Emitted> notices, forced;
        for (const Emitted& e : f.expand(s, ActionList{zerk::action::Complement})) {
            if (zerk::isClassNotice(e.actions))
                notices.push_back(e);
            else if (e.actions != ActionList{go} && e.location == "G")
                forced.push_back(e);
        }
        // The choices that take no move where one of the controller is forced go on in its successors: a
        // safety game follows them there instead of taking them as stuck.
        if (c.divergenceSafe && c.upper >= 0) {
            ASSERT_EQ(forced.size(), 1u) << c.what;
            EXPECT_EQ(forced[0].actions, (ActionList{zerk::action::Complement, go})) << c.what;
            EXPECT_TRUE(forced[0].zone.intersects(dbm::fed_t(f.model.zone({{"x", 5, 5}})))) << c.what;
        } else {
            EXPECT_TRUE(forced.empty()) << c.what;
        }
        if (!c.notice) {
            EXPECT_TRUE(notices.empty()) << c.what;
            continue;
        }
        // A reachability game tells the class and the set builder, which drop the choices everywhere in it.
        size_t local = 0;
        for (const Emitted& n : notices) {
            EXPECT_EQ(n.actions, (ActionList{zerk::action::ClassNotice, zerk::action::Complement, go}))
                << c.what;
            if (n.word == word) ++local;
        }
        EXPECT_EQ(notices.size(), 2u) << c.what;
        EXPECT_EQ(local, 1u) << c.what << ": one for the class";
    }
}

TEST(POActionFilter, TellsWhetherAStateLiesInOneObservationClass) {
    ActionStage f("po_actions.xml", false, {"x >= 3"});
    SymbolicState* inside = f.model.state("A", {{"x", 4, 6}});
    EXPECT_TRUE(f.stage->isSingleClass(*inside));
    EXPECT_EQ(inside->gameCounter, 1u) << "the state takes its class's word";
    SymbolicState* across = f.model.state("A", {{"x", 0, 6}});
    EXPECT_FALSE(f.stage->isSingleClass(*across));
}

} // namespace
