// The four control objectives as the checker lays them out (lose condition, win condition, weak flag),
// solved on one small race: the verdict, the initial entry's winning and losing sets, the strategy text,
// and the same answers on the graph a previous query left.

#include <gtest/gtest.h>

#include "runtime/system_clocks.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// The controller may reach Goal on [2, 6]; from 5 on the environment may take the play to Bad.
GameModel::Text race() {
    return game("race", "clock x;", {{"A", "x <= 10"}, {"Goal"}, {"Bad"}},
                {{"A", "Goal", true, "x >= 2 && x <= 6"}, {"A", "Bad", false, "x >= 5"}});
}

std::string text(Solver& s, const dbm::fed_t& f) {
    StateGuard state(SymbolicState::create(s.m.system.get()));
    s.m.graph->loadState(s.m.graph->initial, *state.get());
    return dbm::federationToString(f, SystemClockAccessor(*s.m.system, *state.get()), false);
}

std::string strategyText(Solver& s, bool actionsOnly) {
    std::ostringstream out;
    s.strategy->printWithHeader(out, actionsOnly);
    return out.str();
}

struct ObjectiveCase {
    const char* query; // for failures only
    const char* lose;  // the negated left operand, or false
    const char* win;   // the goal, or false
    bool weak;
    bool verdict;
    const char* winning; // the initial entry's sets after the solve
    const char* losing;
    const char* header; // of the strategy text
};

const char* const kInitial = "Initial state:\n( P.A ) (#time==x && x==0)\n";
// Act on [2, 5), before the environment can; wait before; in Goal, wait.
const char* const kNodeA = "\nState: ( P.A ) When you are in (2<=x && x<5), take transition P.A->P.Goal "
                           "{ x >= 2 && x <= 6, tau, 1 }\n"
                           "While you are in\t(x<2), wait.\n";
const char* const kNodeGoal = "\nState: ( P.Goal ) While you are in\t(2<=x), wait.\n";

// The sets of the instance that keeps both.
const ObjectiveCase kCases[] = {
    {"A<> P.Goal", "false", "P.Goal", false, true, "(x<5)", "false", "\nStrategy to win:\n"},
    {"A[ !P.Bad U P.Goal ]", "!(!P.Bad)", "P.Goal", false, true, "(x<5)", "(5<=x && x<=10)",
     "\nStrategy to win:\n"},
    {"A[] !P.Bad", "!(!P.Bad)", "false", true, true, "false", "(5<=x && x<=10)",
     "\nStrategy to avoid losing:\n"},
    {"A[ !P.Bad W P.Goal ]", "!(!P.Bad)", "P.Goal", true, true, "(x<5)", "(5<=x && x<=10)",
     "\nStragegy to avoid losing and maybe win:\n"},
};

TEST(Objectives, VerdictsSetsAndStrategies) {
    for (int32_t type : {0, 1}) {
        for (const ObjectiveCase& c : kCases) {
            SCOPED_TRACE(std::string(c.query) + (type == 0 ? ", federations" : ", diagrams"));
            Solver s(race());
            SolveOptions o;
            o.weak = c.weak;
            o.generate = 0;
            o.storeType = type;
            EXPECT_EQ(s.solve(c.lose, c.win, o), c.verdict);
            ASSERT_NE(s.m.graph->initial, nullptr);
            EXPECT_EQ(text(s, s.m.graph->winningFed(s.m.graph->initial)), c.winning);
            EXPECT_EQ(text(s, s.m.graph->losingFed(s.m.graph->initial)), c.losing);
            // Diagrams print a blank after "While you are in" where federations print a tab.
            auto waiting = [type](std::string node) {
                if (type == 1) node.replace(node.find("in\t("), 3, "in ");
                return node;
            };
            const std::vector<std::string> expected{kInitial + std::string(c.header), waiting(kNodeA),
                                                    waiting(kNodeGoal)};
            EXPECT_EQ(pieces(s.strategyText()), expected);
            EXPECT_EQ(s.m.system->outstandingStates, 0);
        }
    }
}

// Every query after every other on one kept graph answers as on a fresh graph: the same verdict, sets and
// strategy text.
TEST(Objectives, KeptGraphAnswersAsAFreshOne) {
    for (const ObjectiveCase& first : kCases) {
        for (const ObjectiveCase& second : kCases) {
            SCOPED_TRACE(std::string(first.query) + " then " + second.query);
            Solver s(race());
            SolveOptions o;
            o.generate = 0;
            o.weak = first.weak;
            s.solve(first.lose, first.win, o);
            o.weak = second.weak;
            Solver fresh(race());
            EXPECT_EQ(s.solve(second.lose, second.win, o), fresh.solve(second.lose, second.win, o));
            EXPECT_EQ(text(s, s.m.graph->winningFed(s.m.graph->initial)),
                      text(fresh, fresh.m.graph->winningFed(fresh.m.graph->initial)));
            EXPECT_EQ(text(s, s.m.graph->losingFed(s.m.graph->initial)),
                      text(fresh, fresh.m.graph->losingFed(fresh.m.graph->initial)));
            // The reuse stage re-evaluates a kept goal entry without adding its waiting to the strategy; the
            // actions are the same.
            EXPECT_EQ(pieces(strategyText(s, true)), pieces(strategyText(fresh, true)));
            EXPECT_EQ(s.m.system->outstandingStates, 0);
        }
    }
}

} // namespace
} // namespace gt
