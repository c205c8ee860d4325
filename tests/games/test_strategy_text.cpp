// Zone strategy text: the initial state, the notes and headers chosen by the strategy's flags, and the
// body per discrete state, for both storage variants.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/games/solver.h"

namespace gt {
namespace {

const char* const kInitial = "Initial state:\n( P.A ) i=0(#time==x && x==0)\n";
const char* const kNote = "Note: The 'strategy' is not guaranteed to be a strategy.\n";
// The node of A: take the edge on [2, 4], wait elsewhere; federations and diagrams differ in the
// separator after "While you are in" and in the order of the waiting DBMs.
const char* const kBody[2] = {
    "\nState: ( P.A ) i=0When you are in (2<=x && x<=4), take transition P.A->P.B { x >= 2, tau, i := 1 }\n"
    "While you are in\t(x<2) || (4<x && x<=5), wait.\n",
    "\nState: ( P.A ) i=0When you are in (2<=x && x<=4), take transition P.A->P.B { x >= 2, tau, i := 1 }\n"
    "While you are in (4<x && x<=5) || (x<2), wait.\n"};
const char* const kActionsOnly =
    "\nState: ( P.A ) i=0When you are in (2<=x && x<=4), take transition P.A->P.B { x >= 2, tau, i := 1 }\n";

struct TextFixture {
    GameModel m{
        game("text", "clock x; int i;", {{"A", "x <= 5"}, {"B"}}, {{"A", "B", true, "x >= 2", "i = 1"}}),
        false};
    std::shared_ptr<zerk::Strategy> s;
    GraphEntry* a = m.add("A", {{"x", 0, 5}});

    TextFixture(int32_t type, uint8_t generate = 0)
        : s(zerk::makeStrategy(type, generate != 0, m.graph, m.system, generate, false)) {
        m.graph->leaveForwardWaiting(a);
    }
    // The same plays under both statuses, so that winning and counter strategies print one body.
    void fill() {
        for (bool status : {true, false}) {
            add(m.fed({{{"x", 2, 4}}}), m.transition("A", "B"), status);
            add(m.fed({{{"x", 0, 5}}}), nullptr, status);
        }
    }
    void add(dbm::fed_t f, Transition t, bool status) {
        s->add(a->locations, a->integers, a->hash, f, zerk::Strategy::actionOf(t), status);
    }
    std::string print(bool actionsOnly = false) {
        std::ostringstream out;
        s->printWithHeader(out, actionsOnly);
        return out.str();
    }
};

TEST(StrategyText, HeadersByObjectiveAndVerdict) {
    struct Case {
        bool safety;
        bool winning;
        bool goalSeen;
        bool losingSeen;
        const char* header;
    };
    const Case cases[] = {
        {false, true, true, true, "\nStrategy to win:\n"},
        {false, false, true, false, "\nCounter strategy to prevent from winning:\n"},
        {false, false, false, true, "\nCounter strategy to prevent from winning and maybe lose:\n"},
        {true, true, false, true, "\nStrategy to avoid losing:\n"},
        {true, true, true, false, "\nStragegy to avoid losing and maybe win:\n"},
        {true, false, true, true, "\nCounter strategy to lose:\n"},
    };
    for (int32_t type : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type == 0 ? "federations: " : "diagrams: ") + c.header);
            TextFixture t(type);
            t.fill();
            t.s->safety = c.safety;
            t.s->winning = c.winning;
            t.m.graph->goalSeen = c.goalSeen;
            t.m.graph->losingSeen = c.losingSeen;
            EXPECT_EQ(t.print(), std::string(kInitial) + c.header + kBody[type]);
            EXPECT_EQ(t.print(true), std::string(kInitial) + c.header + kActionsOnly);
        }
    }
}

TEST(StrategyText, InvalidStrategyAndNote) {
    struct Case {
        const char* name;
        bool valid;
        uint8_t generate;
        bool cooperative;
        bool winning;
        const char* expected;
    };
    const std::string header = "\nStrategy to win:\n";
    const std::string cooperativeLoss =
        "\nAll paths lead to states without winning strategy:\nWinning states are unreachable.\n";
    const Case cases[] = {
        {"invalid", false, 0, false, true, nullptr},
        {"note for generate 1", true, 1, false, true, nullptr},
        {"note for generate 2", true, 2, false, true, nullptr},
        {"no note for a lost cooperative query", true, 2, true, false, nullptr},
    };
    const std::string expected[] = {
        "No valid strategy can be generated.\n" + header + kBody[0],
        kInitial + std::string(kNote) + header + kBody[0],
        kInitial + std::string(kNote) + header + kBody[0],
        kInitial + cooperativeLoss,
    };
    for (size_t k = 0; k < 4; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        TextFixture t(0, c.generate);
        t.fill();
        t.s->valid = c.valid;
        t.s->cooperative = c.cooperative;
        t.s->winning = c.winning;
        EXPECT_EQ(t.print(), expected[k]);
    }
}

TEST(StrategyText, CooperativeTablesPrintTheSameEveryTime) {
    const std::string first = "\nState: ( P.A ) i=0When you are in (2<=x && x<=4), take transition P.A->P.B "
                              "{ x >= 2, tau, i := 1 }\n";
    const std::string second = "\nState: ( P.A ) i=0While you are in\t(4<x && x<=5) || (x<2), wait.\n";
    // Winning, not swapped: the current table alone.
    {
        TextFixture t(0);
        t.add(t.m.fed({{{"x", 2, 4}}}), t.m.transition("A", "B"), true);
        t.s->cooperative = true;
        t.s->winning = true;
        EXPECT_EQ(t.print(), kInitial + std::string("\nStrategy to win:\n") + first);
    }
    // Winning and swapped: the cooperative additions, then the first result. The print leaves the first
    // result current, and every later print writes the same text.
    {
        TextFixture t(0);
        t.add(t.m.fed({{{"x", 2, 4}}}), t.m.transition("A", "B"), true);
        t.s->swapTables();
        t.add(t.m.fed({{{"x", 0, 5}}}), nullptr, true);
        t.s->cooperative = true;
        t.s->winning = true;
        const std::string once =
            kInitial + std::string("\nCooperative strategy:\n") + second + "\nStrategy to win:\n" + first;
        for (int print = 0; print < 3; ++print) {
            EXPECT_EQ(t.print(), once) << print;
            EXPECT_TRUE(t.s->swapped);
            EXPECT_FALSE(t.s->phase2);
        }
    }
    // Lost: no body; swapped, the tables are exchanged back.
    for (bool swapped : {false, true}) {
        TextFixture t(0);
        t.fill();
        if (swapped) t.s->swapTables();
        t.s->cooperative = true;
        t.s->winning = false;
        const std::string expected =
            kInitial + std::string("\nAll paths lead to states without winning strategy:\n") +
            (swapped ? "All paths lead to losing states.\n" : "Winning states are unreachable.\n");
        EXPECT_EQ(t.print(), expected);
        EXPECT_EQ(t.s->phase2, false);
        EXPECT_EQ(t.s->swapped, swapped);
    }
}

TEST(StrategyText, NodesWithoutPlaysPrintNothing) {
    for (int32_t type : {0, 1}) {
        SCOPED_TRACE(type);
        TextFixture t(type);
        // Only a counter play: the winning body is empty, not even the "State:" line.
        t.add(t.m.fed({{{"x", 2, 4}}}), t.m.transition("A", "B"), false);
        t.s->winning = true;
        EXPECT_EQ(t.print(), kInitial + std::string("\nStrategy to win:\n"));
        // Waiting only, with actions only: nothing either.
        t.add(t.m.fed({{{"x", 0, 5}}}), nullptr, true);
        EXPECT_EQ(t.print(true), kInitial + std::string("\nStrategy to win:\n"));
        // A cleared map prints nothing.
        t.s->clearAll();
        EXPECT_EQ(t.print(), kInitial + std::string("\nStrategy to win:\n"));
    }
}

// A strategy of a hundred thousand nodes is written as it is walked.
TEST(StrategyText, LargeStrategiesStream) {
    GameModel m(game("counter", "clock x; int[0,100000] i;", {{"A", "x <= 1"}},
                     {{"A", "A", true, "x >= 1", "x = 0, i = i + 1"}}),
                false);
    auto s = zerk::makeStrategy(0, false, m.graph, m.system, 0, false);
    const int nodes = 100000;
    const Transition t = m.transition("A", "A");
    for (int i = 0; i < nodes; ++i) {
        SymbolicState* st = m.state("A", {{"x", 0, 1}}, i);
        GraphEntry* e;
        bool explore;
        m.graph->insertState(*st, e, explore);
        m.graph->leaveForwardWaiting(e);
        dbm::fed_t f = m.fed({{{"x", 1, 1}}});
        s->add(e->locations, e->integers, e->hash, f, zerk::Strategy::actionOf(t), true);
        SymbolicState::recycle(st);
        m.states.pop_back();
    }
    EXPECT_EQ(s->current.count, uint64_t(nodes));
    // Counts what is written, keeping nothing.
    struct Counter : std::streambuf {
        int_type overflow(int_type c) override {
            if (c == '\n') ++lines;
            ++bytes;
            return c;
        }
        std::streamsize xsputn(const char* p, std::streamsize n) override {
            for (std::streamsize k = 0; k < n; ++k) overflow(p[k]);
            return n;
        }
        uint64_t lines = 0, bytes = 0;
    } counter;
    std::ostream out(&counter);
    s->winning = true;
    s->printBody(out, false);
    EXPECT_EQ(counter.lines, uint64_t(2 * nodes)); // a blank line and the action per node
    s.reset();
}

} // namespace
} // namespace gt
