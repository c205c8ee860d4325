// Partially observable games whose controller moves are forced where an invariant's bound stops time,
// beside an environment that resets a clock whenever it likes (also at that bound, where the controller's
// guard on the reset clock then holds). The fully observable game is the second method: a controller that
// sees only observations is one kind of fully observable controller, so a partially observable win is a
// fully observable one, and seeing more never loses what seeing less wins.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "explore/job.h"
#include "tests/games/checker_session.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// P of the template T: L0 bounded by y <= K; the environment resets x out of L0 at any time, from some
// y, or at the bound; the controller's moves out of L0 and L1 test x (x == 0, x <= 0, x <= 1, x >= 1)
// and lead anywhere, the first one from L0 into L2; L1 is bounded by x at times, and the environment moves
// out of it too. In some games Q, a process of the environment, resets its own clock at its bound.
GameModel::Text forcedResetGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto keep = &GameDraw::keep;
    const int bound = 1 + pick(3);
    std::vector<Loc> locations = {{"L0", keep("y <= " + std::to_string(bound))},
                                  {"L1", pick(2) == 0 ? keep("x <= " + std::to_string(1 + pick(2))) : ""},
                                  {"L2"},
                                  {"L3"}};
    static const char* const resetGuards[] = {"", "y >= 1", "y == BOUND"};
    static const char* const controllerGuards[] = {"x == 0", "x <= 0", "x <= 1", "x >= 1", ""};
    static const char* const actions[] = {"a", "b", "c"};
    std::vector<Move> moves;
    std::string reset = resetGuards[pick(3)];
    if (reset == "y == BOUND") reset = "y == " + std::to_string(bound);
    moves.push_back({"L0", "L0", false, keep(reset), "x = 0"});
    // The first move of the controller leads from L0 into L2 where x was just reset: forced at the bound
    // after a reset there.
    moves.push_back({"L0", "L2", true, controllerGuards[pick(3)], "", actions[pick(3)]});
    const int count = 1 + pick(3);
    for (int k = 0; k < count; ++k) {
        const char* from = pick(3) != 0 ? "L0" : "L1";
        const char* to = locations[size_t(pick(4))].name;
        moves.push_back(
            {from, to, true, controllerGuards[pick(5)], pick(4) == 0 ? "x = 0" : "", actions[pick(3)]});
    }
    if (pick(2) == 0)
        moves.push_back({"L1", locations[size_t(pick(4))].name, false, pick(2) == 0 ? "x >= 1" : ""});
    std::string templates = templateText("T", locations, moves, "T_");
    std::vector<std::pair<std::string, std::string>> instances = {{"P", "T"}};
    if (pick(3) == 0) {
        templates += resetterTemplate("TQ", "z", 1);
        instances.push_back({"Q", "TQ"});
    }
    return {modelText("clock x, y, z;", templates, instances), "forced-" + std::to_string(index)};
}

TEST(POForcedMoves, ForcedMovesAtAnInvariantsBoundBesideResetsAreSeenWhateverIsObserved) {
    std::mt19937 random(20261222);
    // Each chain observes more and more.
    const std::vector<std::vector<std::string>> chains = {
        {"{ } ", "{ P.L0 } ", "{ P.L0, x >= 1 } ", "{ P.L0, x >= 1, y >= 1 } "},
        {"{ } ", "{ y >= 1 } ", "{ y >= 1, P.L1 } "},
    };
    int fullyWon = 0, fullyLost = 0, partiallyWon = 0;
    for (int g = 0; g < 40; ++g) {
        const GameModel::Text model = forcedResetGame(random, g);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        Loaded m(model);
        for (const char* objective : {"A[] !P.L2", "A[ !P.L2 W P.L3 ]", "A<> P.L3", "A[ !P.L2 U P.L3 ]"}) {
            const std::string control = std::string("control: ") + objective;
            const int32_t full = budgeted(m, control);
            (full == JOB_SATISFIED ? fullyWon : fullyLost) += 1;
            for (const std::vector<std::string>& chain : chains) {
                int32_t coarser = JOB_UNSATISFIED;
                for (const std::string& observed : chain) {
                    const int32_t po = budgeted(m, observed + control);
                    if (po == JOB_SATISFIED) {
                        ++partiallyWon;
                        EXPECT_EQ(full, JOB_SATISFIED) << observed << control << ": lost fully observed";
                    }
                    if (coarser == JOB_SATISFIED) {
                        EXPECT_EQ(po, JOB_SATISFIED) << observed << control << ": lost seeing more";
                    }
                    coarser = po;
                }
            }
        }
    }
    EXPECT_GT(fullyWon, 0);
    EXPECT_GT(fullyLost, 0);
    EXPECT_GT(partiallyWon, 0);
}

} // namespace
} // namespace gt
