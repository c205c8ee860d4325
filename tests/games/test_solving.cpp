// Solving control objectives end to end: small games loaded and compiled by the real loader and compiler,
// solved by the compound with every back-propagation instance and every waiting-list order.

#include <gtest/gtest.h>

#include "games/game_waiting_list.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// An objective: lose and win predicates and the verdict expected.
struct Objective {
    const char* lose;
    const char* win;
    bool expected;
};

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
        for (int32_t order = 0; order <= 4; ++order) {
            for (Instance instance : {Instance::Winning, Instance::Losing, Instance::Both}) {
                SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order) + ", " +
                             instanceName(instance));
                SolveOptions o;
                o.instance = instance;
                o.priorityOrder = order;
                // The winning sets decide until objectives, the losing sets weak ones.
                if (instance != Instance::Losing) {
                    Solver s(c.model);
                    EXPECT_EQ(s.solve(c.until.lose, c.until.win, o), c.until.expected) << "until";
                    EXPECT_EQ(s.end.ends, c.until.expected ? 1 : 0);
                }
                if (instance != Instance::Winning) {
                    Solver s(c.model);
                    o.weak = true;
                    EXPECT_EQ(s.solve(c.weak.lose, c.weak.win, o), c.weak.expected) << "weak";
                    EXPECT_EQ(s.end.ends, c.weak.expected ? 1 : 0);
                }
            }
        }
    }
}

} // namespace
} // namespace gt
