// The text of the strategy of a partially observable query, built from a set graph made by hand: one
// node per set in the view the query's form and verdict ask for.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "games/po/po_set_graph.h"
#include "games/po/po_strategy.h"
#include "tests/games/po_harness.h"
#include "typecheck/loading.h"

namespace {

using zerk::ActionList;
using zerk::SetNode;

// Observations "x >= 3" (bit 0) and "i == 1" (bit 1), then the lose and win conditions; "P.B", the win
// condition, is bit 3.
struct StrategyGraph : gt::POStores {
    std::shared_ptr<zerk::POZerkSetGraph> graph = std::make_shared<zerk::POZerkSetGraph>();
    std::shared_ptr<kavrel::test::CountingJob> job = std::make_shared<kavrel::test::CountingJob>(30);
    zerk::POStrategy strategy;

    // The order of the four texts fixes the bits that the words in these tests rely on: the first
    // added is bit 0 and the last is bit 3. Word 9, binary 1001, therefore reads as "x >= 3" and
    // "P.B"; reordering the list would change the expected texts.
    StrategyGraph() : POStores(gt::fixtureText("po_actions.xml"), {}), strategy(*model.system, job) {
        graph->notify(zerk::key::POZERKSTATESTORAGE, storage.get());
        for (const char* text : {"x >= 3", "i == 1", "false", "P.B"}) {
            ZOLT::expression_t e = parseExpression(text, *model.doc, true);
            job->addExpression(e, model.predicate(text));
        }
        strategy.graph = graph;
    }
    // Builds a set of one state that carries the word in its gameCounter. The graph makes the
    // initial set straight from the state, while another set needs a storage entry first.
    SetNode* set(uint32_t word, bool initial = false) {
        SymbolicState* s = model.state("A", {{"x", 0, 0}}, int32_t(word));
        s->gameCounter = word;
        if (initial) return graph->addInitialSet(*s);
        zerk::StateEntry* entry = storage->insert(*s);
        SetNode* made = graph->newSet({{entry}});
        // The entry is released only after the set has been built from it, so it stays held by
        // this helper until then.
        storage->release(entry);
        return made;
    }
    // Mode and verdict together pick the heading: 0 with true gives the ways to win, 0 with false
    // the strategies that can't win, and 1 with true the ways to not lose.
    std::string print(uint8_t mode, bool verdict) {
        strategy.mode = mode;
        strategy.verdict = verdict ? 1 : 0;
        std::ostringstream text;
        strategy.print(text);
        return text.str();
    }
};

TEST(POStrategy, PrintsTheWayToWinMoveByMove) {
    StrategyGraph g;
    SetNode* start = g.set(0, true);
    SetNode* goal = g.set(9);
    g.graph->newEdge(start, goal, g.action("a2"));
    g.graph->setWinning(start);
    g.graph->setWinning(goal);
    g.graph->setWinningActions(start, {g.action("a2")});
    // The word goes from 0 to 9, so bits 0 and 3 are gained and listed after ++; no bit is lost,
    // so there is no -- line. The goal has no move of its own and closes with its full
    // observations.
    EXPECT_EQ(g.print(0, true), "Displaying the strategies to win:\n\n"
                                "Node n\xc2\xb0 0\n"
                                "  ==> a2\n"
                                "    ++ (  x >= 3  P.B  )\n"
                                "    GOTO 1\n"
                                "\n"
                                "Node n\xc2\xb0 1\n"
                                "  Observations: x >= 3  P.B  \n"
                                "  End Of Strategy\n\n");
}

TEST(POStrategy, ATargetOfTheSameWordPrintsOnlyWhereToGo) {
    StrategyGraph g;
    SetNode* start = g.set(2, true);
    SetNode* same = g.set(2);
    SetNode* goal = g.set(8);
    g.graph->newEdge(start, same, g.action("a0"));
    g.graph->newEdge(same, goal, g.action("a1"));
    for (SetNode* s : {start, same, goal}) g.graph->setWinning(s);
    g.graph->setWinningActions(start, {g.action("a0")});
    g.graph->setWinningActions(same, {g.action("a1")});
    // From word 2 to word 2 nothing changes, so only GOTO is printed. From 2 (binary 0010) to 8
    // (binary 1000) bit 3 appears and bit 1 goes, which gives one ++ line and one -- line.
    EXPECT_EQ(g.print(0, true),
              "Displaying the strategies to win:\n\n"
              "Node n\xc2\xb0 0\n  ==> a0\n    GOTO 1\n\n"
              "Node n\xc2\xb0 1\n  ==> a1\n    ++ (  P.B  )\n    -- (  i == 1  )\n    GOTO 2\n\n"
              "Node n\xc2\xb0 2\n  Observations: P.B  \n  End Of Strategy\n\n");
}

TEST(POStrategy, ALostGameListsTheDeadlocksOfANode) {
    StrategyGraph g;
    SetNode* start = g.set(0, true);
    SetNode* open = g.set(1);
    g.graph->newEdge(start, open, zerk::action::Delay);
    // Complement at the head of the list turns it round: the deadlocks are all actions but the
    // ones that follow, here a4. The delay edge is in no action list and is printed all the same.
    g.graph->setDeadlockActions(start, {zerk::action::Complement, g.action("a4")});
    EXPECT_EQ(g.print(0, false), "Displaying strategies that you can't win:\n\n"
                                 "Node n\xc2\xb0 0\n  ==> delay\n    ++ (  x >= 3  )\n    GOTO 1\n\n"
                                 "  ==> Deadlocks: all actions except a4 \n\n"
                                 "Node n\xc2\xb0 1\n  Observations: x >= 3  \n  End Of Strategy\n\n");
}

// Both sets have word 0, so neither move prints a change. The edge back to the start must reuse
// node 0, otherwise printing the cycle would not end.
TEST(POStrategy, ACycleOfSafeActionsEndsAtTheNodeAlreadyMade) {
    StrategyGraph g;
    SetNode* start = g.set(0, true);
    SetNode* other = g.set(0);
    g.graph->newEdge(start, other, g.action("a0"));
    g.graph->newEdge(other, start, g.action("a1"));
    g.graph->setSafeActions(start, {g.action("a0")});
    g.graph->setSafeActions(other, {g.action("a1")});
    EXPECT_EQ(g.print(1, true), "Displaying the strategies to not lose:\n\n"
                                "Node n\xc2\xb0 0\n  ==> a0\n    GOTO 1\n\n"
                                "Node n\xc2\xb0 1\n  ==> a1\n    GOTO 0\n\n");
    EXPECT_EQ(g.strategy.findNode(other)->number, 1);
}

TEST(POStrategy, AnInitialSetAgainstTheVerdictIsOneLine) {
    struct Case {
        uint8_t mode;
        bool verdict;
        bool winning;
        bool losing;
        const char* text;
    };
    // Each case marks the initial set so that it contradicts the verdict: mode 0 looks at the
    // winning mark and mode 1 at the losing one. A verdict of true in mode 0 with no winning mark,
    // for instance, gives the first text.
    const std::vector<Case> cases = {
        {0, true, false, false, "Initset is not winning."},
        {0, false, true, false, "Initset is winning."},
        {1, true, false, true, "Initset is losing."},
        {1, false, false, false, "Initset is not losing."},
    };
    for (const Case& c : cases) {
        StrategyGraph g;
        SetNode* start = g.set(0, true);
        if (c.winning) g.graph->setWinning(start);
        if (c.losing) g.graph->setLosing(start);
        EXPECT_EQ(g.print(c.mode, c.verdict), c.text);
        // The refusal comes before any node is made, so the root stays null and no heading is
        // printed.
        EXPECT_EQ(g.strategy.root, nullptr) << c.text;
    }
}

} // namespace
