// Solving control objectives end to end: small games loaded and compiled by the real loader and compiler,
// solved by the compound with every back-propagation instance and every waiting-list order.

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "games/game_waiting_list.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

struct VerdictCase {
    const char* name;
    GameModel::Text model;
    Objective until; // reach win avoiding lose
    Objective weak;  // never lose unless win came first
};

std::vector<VerdictCase> verdictCases() {
    return {
        {"controller moves before the environment can",
         game("early", "clock x;", {{"A", "x <= 10"}, {"Goal"}, {"Bad"}},
              {{"A", "Goal", true, "x >= 2"}, {"A", "Bad", false, "x >= 5"}}),
         {"P.Bad", "P.Goal", true},
         {"P.Bad", "P.Goal", true}},
        {"environment moves before the controller can",
         game("late", "clock x;", {{"A", "x <= 10"}, {"Goal"}, {"Bad"}},
              {{"A", "Goal", true, "x >= 5"}, {"A", "Bad", false, "x >= 2"}}),
         {"P.Bad", "P.Goal", false},
         {"P.Bad", "P.Goal", false}},
        // Only the invariant makes the environment move: the goal is reached through the boundary term.
        {"environment forced at the invariant boundary",
         game("forced", "clock x;", {{"A", "x <= 3"}, {"Goal"}}, {{"A", "Goal", false, "x >= 3"}}),
         {"false", "P.Goal", true},
         {"P.Goal", "false", false}},
        {"environment may wait forever",
         game("unforced", "clock x;", {{"A"}, {"Goal"}}, {{"A", "Goal", false, "x >= 3"}}),
         {"false", "P.Goal", false},
         {"P.Goal", "false", false}},
        {"committed source moves at once",
         game("committed", "clock x;", {{"A", "", "committed"}, {"Goal"}, {"Bad"}},
              {{"A", "Goal", true}, {"A", "Bad", false, "x >= 1"}}),
         {"P.Bad", "P.Goal", true},
         {"P.Bad", "P.Goal", true}},
        {"urgent source with an enabled environment move",
         game("urgent", "clock x;", {{"A", "", "urgent"}, {"Goal"}, {"Bad"}},
              {{"A", "Goal", true}, {"A", "Bad", false}}),
         {"P.Bad", "P.Goal", false},
         {"P.Bad", "P.Goal", false}},
        // The controller resets the clock in a loop before the environment's guard opens.
        {"controller keeps the environment out with a self-loop",
         game("loop", "clock x;", {{"A", "x <= 2"}, {"Bad"}},
              {{"A", "A", true, "x >= 1", "x = 0"}, {"A", "Bad", false, "x >= 3"}}),
         {"P.Bad", "false", false},
         {"P.Bad", "false", true}},
        {"a chain of choices through integer state",
         game("chain", "clock x; int i;", {{"A", "x <= 2"}, {"Goal"}, {"Bad"}},
              {{"A", "A", true, "x >= 1 && i < 3", "x = 0, i = i + 1"},
               {"A", "Goal", true, "i == 3"},
               {"A", "Bad", false, "x >= 2 && i < 2"}}),
         {"P.Bad", "P.Goal", true},
         {"P.Bad", "P.Goal", true}},
    };
}

TEST(Solving, VerdictsOfEveryInstanceAndOrder) {
    for (const VerdictCase& c : verdictCases()) {
        // One loaded model per game; every query starts on a new graph and counts its own end marks.
        Solver s(c.model);
        const auto fresh = [&s] {
            s.freshGraph();
            s.end.ends = 0;
        };
        for (int32_t order = 0; order <= 4; ++order) {
            for (Instance instance : {Instance::Winning, Instance::Losing, Instance::Both}) {
                SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order) + ", " +
                             instanceName(instance));
                SolveOptions o;
                o.instance = instance;
                o.priorityOrder = order;
                // The winning sets decide until objectives, the losing sets weak ones.
                if (instance != Instance::Losing) {
                    fresh();
                    EXPECT_EQ(s.solve(c.until.lose, c.until.win, o), c.until.expected) << "until";
                    EXPECT_EQ(s.end.ends, c.until.expected ? 1 : 0);
                    EXPECT_EQ(s.m.system->outstandingStates, 0);
                }
                if (instance != Instance::Winning) {
                    fresh();
                    o.weak = true;
                    EXPECT_EQ(s.solve(c.weak.lose, c.weak.win, o), c.weak.expected) << "weak";
                    EXPECT_EQ(s.end.ends, c.weak.expected ? 1 : 0);
                    EXPECT_EQ(s.m.system->outstandingStates, 0);
                }
            }
        }
    }
}

// A random game over locations L0 (initial) to L3, one or two clocks and constants up to 4: L2 is losing,
// L3 the goal.
GameModel::Text randomGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    const bool twoClocks = draw.twoClocks;
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    std::vector<Loc> locations;
    for (const char* name : {"L0", "L1", "L2", "L3"}) {
        const int kind = pick(4);
        if (kind == 0 && std::string(name) < "L2")
            locations.push_back({name, keep(std::string(clock()) + " <= " + std::to_string(1 + pick(4)))});
        else
            locations.push_back({name});
    }
    static const char* const comparisons[] = {" >= ", " <= ", " > ", " < "};
    std::vector<Move> moves;
    const int count = 3 + pick(4);
    for (int k = 0; k < count; ++k) {
        const char* from = pick(3) == 0 ? "L1" : "L0";
        const char* to = locations[size_t(pick(4))].name;
        const int guard = pick(3);
        const char* g =
            guard == 0 ? "" : keep(std::string(clock()) + comparisons[pick(4)] + std::to_string(pick(5)));
        const char* reset = pick(3) == 0 ? keep(std::string(clock()) + " = 0") : "";
        moves.push_back({from, to, pick(2) == 0, g, reset});
    }
    return game("random-" + std::to_string(index), twoClocks ? "clock x, y;" : "clock x;", locations, moves);
}

// The verdict does not depend on the back-propagation instance nor on the order of the waiting list.
TEST(Solving, RandomGamesAgreeAcrossInstancesAndOrders) {
    std::mt19937 random(20240611);
    int won[2] = {0, 0};
    for (int g = 0; g < 24; ++g) {
        const GameModel::Text model = randomGame(random, g);
        Solver s(model);
        for (bool weak : {false, true}) {
            const char* lose = "P.L2";
            const char* win = weak ? "false" : "P.L3";
            int verdict = -1;
            for (int32_t order = 0; order <= 4; ++order) {
                for (Instance instance : {Instance::Winning, Instance::Losing, Instance::Both}) {
                    if (instance == (weak ? Instance::Winning : Instance::Losing)) continue;
                    SCOPED_TRACE(model.name + (weak ? " weak" : " until") + ", order " +
                                 std::to_string(order) + ", " + instanceName(instance) + "\n" + model.xml);
                    SolveOptions o;
                    o.weak = weak;
                    o.instance = instance;
                    o.priorityOrder = order;
                    s.freshGraph();
                    const int v = s.solve(lose, win, o) ? 1 : 0;
                    if (verdict < 0) verdict = v;
                    EXPECT_EQ(v, verdict);
                    EXPECT_EQ(s.m.system->outstandingStates, 0);
                }
            }
            won[weak ? 1 : 0] += verdict;
            // The same query on the graph the last one left answers the same.
            SolveOptions o;
            o.weak = weak;
            EXPECT_EQ(s.solve(lose, win, o) ? 1 : 0, verdict) << model.name << " on a kept graph";
        }
    }
    // The sample holds games of both outcomes for both objectives.
    for (int w : won) {
        EXPECT_GT(w, 0);
        EXPECT_LT(w, 24);
    }
}

// A chain of a hundred thousand entries: the controller counts c up one step per time unit and wins at
// the end, where the environment could escape one time unit later. The win travels back over the whole
// chain through the waiting list.
TEST(Solving, ChainOfAHundredThousandEntries) {
    Solver s(game("chain", "clock x; int[0,100000] c;", {{"A", "x <= 1"}, {"Goal"}, {"Bad"}},
                  {{"A", "A", true, "x == 1 && c < 100000", "x = 0, c = c + 1"},
                   {"A", "Goal", true, "c == 100000"},
                   {"A", "Bad", false, "c == 100000 && x >= 1"}}));
    EXPECT_TRUE(s.solve("P.Bad", "P.Goal"));
    EXPECT_GE(s.m.graph->entryCount, 100000u);
    EXPECT_EQ(s.m.system->outstandingStates, 0);
}

} // namespace
} // namespace gt
