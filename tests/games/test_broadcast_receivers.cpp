// Broadcasts beside receivers whose guards bound a clock from both sides (an equality, a band): a sender
// goes alone wherever no receiver can take part, also below and above the guard. The second method is the
// same game with the guard's lower half alone, which the receiver's invariant makes the same guard; its
// left-out receivers are a single constraint instead of a disjunction. Every answer of the two must agree.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "explore/job.h"
#include "tests/games/checker_session.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// The same game twice: receivers guarded as drawn, and guarded by the lower half alone.
struct ReceiverGame {
    GameModel::Text narrow, wide;
};

// P of the template T moves between L0 to L3 and broadcasts on c from some edges, either player's; R of
// the template TR stays in M0, whose invariant bounds clock k by K, and receives c there under the guard
// k == K or K - 1 <= k <= K, into M0 or into M1, either player's; Q, in some games, receives c unguarded.
ReceiverGame receiverGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    const std::vector<Loc> locations = drawnLocations(draw, 3, 1, 3);
    static const char* const comparisons[] = {" >= ", " <= ", " == "};
    static const char* const actions[] = {"a", "b", "d"};
    std::vector<Move> moves;
    const int count = 3 + pick(4);
    for (int k = 0; k < count; ++k) {
        const char* from = pick(3) == 0 ? "L1" : "L0";
        const char* to = locations[size_t(1 + pick(3))].name;
        const char* guard =
            pick(2) == 0 ? "" : keep(std::string(clock()) + comparisons[pick(3)] + std::to_string(pick(4)));
        const char* update = pick(3) == 0 ? keep(std::string(clock()) + " = 0") : "";
        const bool controllable = pick(2) == 0;
        moves.push_back({from, to, controllable, guard, update, controllable ? actions[pick(3)] : "",
                         k == 0 || pick(2) == 0 ? "c!" : ""});
    }
    const std::string k = clock();
    const int bound = 1 + pick(3);
    const bool band = pick(2) == 0;
    const int lower = band ? bound - 1 : bound;
    const std::string narrowGuard =
        band ? k + " >= " + std::to_string(lower) + " && " + k + " <= " + std::to_string(bound)
             : k + " == " + std::to_string(bound);
    const std::string wideGuard = k + " >= " + std::to_string(lower);
    const bool intoM1 = pick(2) == 0, receiverControllable = pick(2) == 0, plain = pick(3) == 0;
    const bool plainControllable = pick(2) == 0;
    auto text = [&](const std::string& guard) {
        std::string declarations = draw.twoClocks ? "clock x, y;" : "clock x;";
        declarations += " broadcast chan c;";
        std::vector<Move> receiving = {
            {"M0", intoM1 ? "M1" : "M0", receiverControllable, keep(guard), "", "r", "c?"}};
        std::string templates =
            templateText("T", locations, moves, "T_") +
            templateText("TR", {{"M0", keep(k + " <= " + std::to_string(bound))}, {"M1"}}, receiving, "R_");
        std::vector<std::pair<std::string, std::string>> instances = {{"P", "T"}, {"R", "TR"}};
        if (plain) {
            templates +=
                templateText("TQ", {{"N0"}}, {{"N0", "N0", plainControllable, "", "", "q", "c?"}}, "Q_");
            instances.push_back({"Q", "TQ"});
        }
        return modelText(declarations, templates, instances);
    };
    const std::string name = "receivers-" + std::to_string(index);
    return {{text(narrowGuard), name + " (" + narrowGuard + ")"},
            {text(wideGuard), name + " (" + wideGuard + ")"}};
}

TEST(BroadcastReceivers, GuardsOfBothSidesAnswerAsTheirLowerHalfUnderTheInvariant) {
    std::mt19937 random(20261219);
    const std::vector<std::string> queries = {
        "E<> P.L3",
        "control: A<> P.L3",
        "control: A[] !P.L2",
        "control: A[ !P.L2 U P.L3 ]",
        "control: A[ !P.L2 W P.L3 ]",
        "E<> control: A<> P.L3",
        "E<> control: A[] !P.L2",
        "control_t*: A<> P.L3",
        "{ } control: A<> P.L3",
        "{ P.L1 } control: A[] !P.L2",
        "{ R.M1 } control: A[ !P.L2 W P.L3 ]",
    };
    int won = 0, lost = 0;
    for (int g = 0; g < 40; ++g) {
        const ReceiverGame game = receiverGame(random, g);
        SCOPED_TRACE(game.narrow.name + "\n" + game.narrow.xml);
        VerificationOptions options = generatingOption(int8_t(g % 4 - 1));
        options.strategyStore = uint8_t(g % 2);
        Loaded narrow(game.narrow, options), wide(game.wide, options);
        for (const std::string& query : queries) {
            const int32_t answer = budgeted(narrow, query);
            EXPECT_EQ(answer, budgeted(wide, query)) << query;
            // Time-optimal values too.
            EXPECT_EQ(narrow.checker->getFeedback(), wide.checker->getFeedback()) << query;
            (answer == JOB_SATISFIED ? won : lost) += 1;
        }
    }
    // The sample holds won and lost games.
    EXPECT_GT(won, 0);
    EXPECT_GT(lost, 0);
}

} // namespace
} // namespace gt
