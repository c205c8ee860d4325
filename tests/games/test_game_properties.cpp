// Properties of control answers over random small games of one and two processes, with the engine's fully
// observable answers as the reference: a controller that sees only observations is one kind of fully
// observable controller, so a partially observable win is a fully observable one, and seeing more never
// loses what seeing less wins; every play satisfies `true`, even one where time stops; a cooperative
// verdict comes from the game alone, not from the strategy setting or the queries asked before; and a won
// safety strategy keeps safety when the game is explored under it.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "explore/job.h"
#include "tests/games/checker_session.h"
#include "tests/games/solver.h"

namespace gt {
namespace {

// A random game of the template T, instantiated once (P) or twice (P, Q): locations L0 (initial) to L3,
// L0 and L1 with an invariant at random, one or two clocks, constants up to 3. Guards have no strict lower
// bound, which partially observable games refuse. Some edges come in pairs, one of each player, from the
// same location under the same guard. Controllable edges share a few action names.
GameModel::Text propertyGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    const bool twoClocks = draw.twoClocks;
    const bool twoProcesses = draw.pick(2) == 1;
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    std::vector<Loc> locations;
    for (const char* name : {"L0", "L1", "L2", "L3"}) {
        if (std::string(name) < "L2" && pick(2) == 0)
            locations.push_back({name, keep(std::string(clock()) + " <= " + std::to_string(1 + pick(3)))});
        else
            locations.push_back({name});
    }
    static const char* const comparisons[] = {" >= ", " <= ", " < "};
    static const char* const actions[] = {"a", "b", "c"};
    std::vector<Move> moves;
    const int count = 3 + pick(3);
    for (int k = 0; k < count; ++k) {
        const char* from = pick(3) == 0 ? "L1" : "L0";
        const char* to = locations[size_t(pick(4))].name;
        const char* g =
            pick(3) == 0 ? "" : keep(std::string(clock()) + comparisons[pick(3)] + std::to_string(pick(4)));
        const char* reset = pick(3) == 0 ? keep(std::string(clock()) + " = 0") : "";
        const bool controllable = pick(2) == 0;
        moves.push_back({from, to, controllable, g, reset, controllable ? actions[pick(3)] : ""});
        if (pick(4) == 0) {
            // The other player's move at the same points.
            const char* other = locations[size_t(pick(4))].name;
            moves.push_back({from, other, !controllable, g, "", controllable ? "" : actions[pick(3)]});
        }
    }
    std::vector<std::string> instances = {"P"};
    if (twoProcesses) instances.push_back("Q");
    return game("random-" + std::to_string(index), twoClocks ? "clock x, y;" : "clock x;", locations, moves,
                instances);
}

// Three chains of four observation sets, each set holding the one before it.
std::vector<std::vector<std::string>> observationChainsOf(bool twoProcesses, bool twoClocks) {
    const std::string other = twoProcesses ? "Q.L1" : "P.L3";
    const std::string second = twoClocks ? "y >= 1" : "x >= 2";
    return {{"P.L0", "P.L1", "x >= 1"}, {"x >= 1", "x < 2", other}, {"P.L1", "x < 1", second}};
}

std::string observedPrefix(const std::vector<std::string>& chain, size_t n) {
    std::string text = "{ ";
    for (size_t k = 0; k < n; ++k) text += (k > 0 ? ", " : "") + chain[k];
    return text + " } ";
}

TEST(GameProperties, RandomGamesKeepThePromisesOfTheirAnswers) {
    std::mt19937 random(20261216);
    const std::vector<std::string> objectives = {"A<> P.L3", "A[] !P.L2", "A[ !P.L2 U P.L3 ]",
                                                 "A[ !P.L2 W P.L3 ]"};
    const std::vector<std::string> cooperative = {"E<> control: A[] !P.L2", "E<> control: A[ !P.L2 W P.L3 ]",
                                                  "E<> control: A<> P.L3"};
    int partiallyWon = 0, safetyReplays = 0;
    for (int g = 0; g < 24; ++g) {
        const GameModel::Text model = propertyGame(random, g);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        const bool twoProcesses = model.xml.find("Q = T()") != std::string::npos;
        const bool twoClocks = model.xml.find("clock x, y;") != std::string::npos;
        // A cooperative verdict is asked first of a fresh checker and again, then of fresh checkers under
        // every strategy setting, and last after all other queries. (One checker lives at a time: a
        // checker's end clears the transitions that all share.)
        std::vector<int32_t> first;
        for (const std::string& query : cooperative) {
            Loaded fresh(model);
            first.push_back(budgeted(fresh, query));
            EXPECT_EQ(budgeted(fresh, query), first.back()) << query << " asked again";
        }
        for (int8_t value : {-1, 0, 1, 2}) {
            Loaded set(model, generatingOption(value));
            for (size_t q = 0; q < cooperative.size(); ++q)
                EXPECT_EQ(budgeted(set, cooperative[q]), first[q])
                    << cooperative[q] << " with --generate-strategy " << int(value);
        }

        Loaded m(model);
        // Partial observation against the fully observable game, and along each chain.
        for (const std::string& objective : objectives) {
            const int32_t full = budgeted(m, "control: " + objective);
            for (const std::vector<std::string>& chain : observationChainsOf(twoProcesses, twoClocks)) {
                int32_t coarser = JOB_UNSATISFIED;
                for (size_t n = 0; n <= chain.size(); ++n) {
                    const std::string query = observedPrefix(chain, n) + "control: " + objective;
                    const int32_t po = budgeted(m, query);
                    if (po == JOB_SATISFIED) {
                        ++partiallyWon;
                        EXPECT_EQ(full, JOB_SATISFIED) << query << ": lost fully observed";
                    }
                    if (coarser == JOB_SATISFIED) {
                        EXPECT_EQ(po, JOB_SATISFIED) << query << ": lost seeing more";
                    }
                    coarser = po;
                }
            }
        }
        for (const std::vector<std::string>& chain : observationChainsOf(twoProcesses, twoClocks))
            for (size_t n = 0; n <= chain.size(); ++n)
                for (const char* objective : {"A[] true", "A[ true W false ]"})
                    EXPECT_EQ(budgeted(m, observedPrefix(chain, n) + "control: " + objective), JOB_SATISFIED)
                        << observedPrefix(chain, n) << objective;

        // A won safety strategy keeps safety under replay.
        if (budgeted(m, "strategy S = control: A[] !P.L2") == JOB_SATISFIED) {
            ++safetyReplays;
            EXPECT_EQ(budgeted(m, "A[] !P.L2 under S"), JOB_SATISFIED) << "A[] !P.L2 under S";
        }
        for (size_t q = 0; q < cooperative.size(); ++q)
            EXPECT_EQ(budgeted(m, cooperative[q]), first[q]) << cooperative[q] << " after other queries";
    }
    // The sample holds partially observable wins and won safety games.
    EXPECT_GT(partiallyWon, 0);
    EXPECT_GT(safetyReplays, 0);
}

// A random game of up to three processes: P (and Q) of the template T, whose targets L2 and L3 may carry an
// invariant on i that holds nowhere (i == 3, which no update sets) or only for some values, whose edges set
// i and may broadcast on c; and R of the template TR, whose receivers of c out of M1 have clock guards, M1
// being reachable in some games only. Edges with their other player's twin as in propertyGame.
struct WiderGame {
    GameModel::Text model;
    std::vector<std::string> observable; // one location of each process
};

WiderGame widerGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    const int shape = pick(4); // P; P, Q; P, R; P, Q, R
    const bool twin = shape == 1 || shape == 3, receivers = shape >= 2;
    std::vector<Loc> locations;
    for (const char* name : {"L0", "L1"})
        locations.push_back(
            {name, pick(2) == 0 ? keep(std::string(clock()) + " <= " + std::to_string(1 + pick(3))) : ""});
    for (const char* name : {"L2", "L3"}) {
        const int kind = pick(3);
        locations.push_back({name, kind == 0   ? "i == 3"
                                   : kind == 1 ? keep("i <= " + std::to_string(pick(2)))
                                               : ""});
    }
    static const char* const comparisons[] = {" >= ", " <= ", " < ", " == "};
    static const char* const actions[] = {"a", "b", "d"};
    std::vector<Move> moves;
    const int count = 3 + pick(4);
    for (int k = 0; k < count; ++k) {
        const char* from = pick(3) == 0 ? "L1" : "L0";
        const char* to = locations[size_t(pick(4))].name;
        std::string guard =
            pick(3) == 0 ? "" : std::string(clock()) + comparisons[pick(4)] + std::to_string(pick(4));
        if (pick(5) == 0)
            guard += (guard.empty() ? "" : " && ") + std::string("i != ") + std::to_string(pick(3));
        std::string update = pick(3) == 0 ? std::string(clock()) + " = 0" : "";
        if (pick(3) == 0)
            update += (update.empty() ? "" : ", ") + std::string("i = ") + std::to_string(pick(3));
        const bool controllable = pick(2) == 0;
        const char* sync = receivers && pick(3) == 0 ? "c!" : "";
        moves.push_back(
            {from, to, controllable, keep(guard), keep(update), controllable ? actions[pick(3)] : "", sync});
        if (pick(4) == 0) {
            const char* other = locations[size_t(pick(4))].name;
            moves.push_back(
                {from, other, !controllable, keep(guard), "", controllable ? "" : actions[pick(3)]});
        }
    }
    std::string declarations = draw.twoClocks ? "clock x, y; int[0,3] i = 0;" : "clock x; int[0,3] i = 0;";
    std::string templates = templateText("T", locations, moves, "T_");
    std::vector<std::string> instances = {"P"}, observable = {"P.L1"};
    if (twin) {
        instances.push_back("Q");
        observable.push_back("Q.L1");
    }
    if (receivers) {
        declarations += " broadcast chan c;";
        const std::string late = std::string(clock()) + " >= " + std::to_string(1 + pick(2));
        // The receivers belong to either player: a broadcast is the controller's only when its sender and
        // every receiver are.
        std::vector<Move> receiving = {{"M0", "M0", pick(2) == 0, "", "", "r", "c?"},
                                       {"M1", "M1", pick(2) == 0, keep(late), "", "g", "c?"}};
        if (pick(2) == 0)
            receiving.push_back({"M0", "M1", pick(2) == 0,
                                 keep(std::string(clock()) + " <= " + std::to_string(pick(3))), "", "m",
                                 "c?"});
        templates += templateText("TR", {{"M0"}, {"M1"}}, receiving, "R_");
        instances.push_back("R");
        observable.push_back(pick(2) == 0 ? "R.M1" : "R.M0");
    }
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" << kvtest::xmlText(declarations)
      << "</declaration>" << templates << "<system>";
    for (const std::string& instance : instances)
        x << instance << " = " << (instance == "R" ? "TR" : "T") << "();\n";
    x << "system ";
    for (size_t k = 0; k < instances.size(); ++k) x << (k > 0 ? ", " : "") << instances[k];
    x << ";</system></nta>";
    return {{x.str(), "wider-" + std::to_string(index)}, observable};
}

// The work that a safety query under one observed location may take on these games, in progress steps.
constexpr int kObservedSafetyWork = 20000;

TEST(GameProperties, WiderRandomGamesKeepThePromisesOfTheirAnswers) {
    std::mt19937 random(20261217);
    int unreachable = 0, partiallyWon = 0, safetyReplays = 0, observedSafety = 0;
    for (int g = 0; g < 24; ++g) {
        const WiderGame game = widerGame(random, g);
        SCOPED_TRACE(game.model.name + "\n" + game.model.xml);
        Loaded m(game.model);
        // Plain reachability is the second method: a target that no run reaches is lost by every
        // reachability controller and won by every safety controller, whatever it sees.
        const bool reachesL2 = budgeted(m, "E<> P.L2") == JOB_SATISFIED;
        const bool reachesL3 = budgeted(m, "E<> P.L3") == JOB_SATISFIED;
        unreachable += (reachesL2 ? 0 : 1) + (reachesL3 ? 0 : 1);
        // Fully observed first, then seeing more and more.
        const std::vector<std::string> observations = {"", "{ } ", "{ P.L1 } ", "{ P.L1, x >= 1 } "};
        for (const char* objective : {"A<> P.L3", "A[] !P.L2", "A[ !P.L2 W P.L3 ]"}) {
            const bool reach = std::string(objective) == "A<> P.L3";
            std::vector<int32_t> answers;
            for (const std::string& observed : observations) {
                const std::string query = observed + "control: " + objective;
                answers.push_back(budgeted(m, query));
                if (!reach && !reachesL2) {
                    EXPECT_EQ(answers.back(), JOB_SATISFIED) << query << ": P.L2 is never reached";
                }
                if (reach && !reachesL3) {
                    EXPECT_EQ(answers.back(), JOB_UNSATISFIED) << query << ": P.L3 is never reached";
                }
                if (answers.size() < 2 || answers.back() != JOB_SATISFIED) continue;
                ++partiallyWon;
                EXPECT_EQ(answers.front(), JOB_SATISFIED) << query << ": lost fully observed";
            }
            for (size_t n = 2; n < answers.size(); ++n) {
                if (answers[n - 1] == JOB_SATISFIED) {
                    EXPECT_EQ(answers[n], JOB_SATISFIED)
                        << observations[n] << objective << ": lost seeing more";
                }
            }
        }
        // One observed location of each process, within the stated work.
        for (const std::string& location : game.observable) {
            const std::string observed = "{ " + location + " } control: ";
            EXPECT_EQ(withinWork(m, observed + "A[] true", kObservedSafetyWork), JOB_SATISFIED) << observed;
            const int32_t safe = withinWork(m, observed + "A[] !P.L2", kObservedSafetyWork);
            ++observedSafety;
            if (!reachesL2) {
                EXPECT_EQ(safe, JOB_SATISFIED) << observed << "A[] !P.L2: P.L2 is never reached";
            }
        }
        // A won safety strategy keeps safety on replay, under both strategy settings and stores.
        for (uint8_t store : {0, 1}) {
            for (int8_t generate : {0, 1}) {
                VerificationOptions options = generatingOption(generate);
                options.strategyStore = store;
                Loaded replay(game.model, options);
                if (budgeted(replay, "strategy S = control: A[] !P.L2") != JOB_SATISFIED) continue;
                ++safetyReplays;
                const std::string setting =
                    " (store " + std::to_string(store) + ", generate " + std::to_string(generate) + ")";
                EXPECT_EQ(budgeted(replay, "A[] !P.L2 under S"), JOB_SATISFIED)
                    << "A[] !P.L2 under S" << setting;
                EXPECT_EQ(budgeted(replay, "E<> P.L2 under S"), JOB_UNSATISFIED)
                    << "E<> P.L2 under S" << setting;
            }
        }
    }
    EXPECT_GT(unreachable, 0);
    EXPECT_GT(partiallyWon, 0);
    EXPECT_GT(safetyReplays, 0);
    EXPECT_GT(observedSafety, 0);
}

// A random game whose decisions come where time cannot pass or where another process keeps it going: P of
// the template T, whose start L0 is urgent or committed in some games; K, which ticks on its own clock at
// the bound of its invariant and may set i when it does; and R, whose receivers of P's broadcasts on c
// belong to either player. Guards and invariants are non-strict, so that an optimal time is attained. The
// integer j is never set: observing it shows nothing.
GameModel::Text tickingGame(std::mt19937& random, int index) {
    GameDraw draw(random);
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    const bool ticker = pick(3) != 0, receivers = pick(2) == 0;
    static const char* const kinds[] = {"", "urgent", "committed"};
    const char* start = kinds[pick(3)];
    std::vector<Loc> locations = {
        {"L0", *start != 0 || pick(2) == 0 ? "" : keep(std::string(clock()) + " <= 2"), start},
        {"L1", pick(2) == 0 ? keep(std::string(clock()) + " <= " + std::to_string(1 + pick(2))) : ""},
        {"L2"},
        {"L3"}};
    static const char* const comparisons[] = {" >= ", " <= ", " == "};
    static const char* const actions[] = {"a", "b", "d"};
    std::vector<Move> moves;
    const int count = 3 + pick(3);
    for (int k = 0; k < count; ++k) {
        // The start's moves come first, so that an urgent or committed start has a decision to make.
        const char* from = k < 2 || pick(3) != 0 ? "L0" : "L1";
        const char* to = locations[size_t(1 + pick(3))].name;
        const char* guard =
            pick(3) == 0 ? keep(std::string(clock()) + comparisons[pick(3)] + std::to_string(pick(3))) : "";
        const char* update = pick(4) == 0 ? keep(std::string(clock()) + " = 0") : "";
        const bool controllable = pick(2) == 0;
        const char* sync = receivers && pick(3) == 0 ? "c!" : "";
        moves.push_back({from, to, controllable, guard, update, controllable ? actions[pick(3)] : "", sync});
    }
    std::string declarations =
        std::string(draw.twoClocks ? "clock x, y, t;" : "clock x, t;") + " int[0,3] i = 0; int[0,1] j = 0;";
    std::string templates = templateText("T", locations, moves, "T_");
    std::vector<std::pair<std::string, std::string>> instances = {{"P", "T"}};
    if (ticker) {
        templates +=
            templateText("TK", {{"W", "t <= 1"}},
                         {{"W", "W", false, "t == 1", pick(2) == 0 ? "t = 0, i = 1" : "t = 0"}}, "K_");
        instances.push_back({"K", "TK"});
    }
    if (receivers) {
        declarations += " broadcast chan c;";
        templates +=
            templateText("TR", {{"M0"}, {"M1"}},
                         {{"M0", "M1", pick(2) == 0, "", "", "r", "c?"},
                          {"M1", "M1", pick(2) == 0, keep(std::string(clock()) + " >= 1"), "", "g", "c?"}},
                         "R_");
        instances.push_back({"R", "TR"});
    }
    return {modelText(declarations, templates, instances), "ticking-" + std::to_string(index)};
}

TEST(GameProperties, TickingUrgentAndBroadcastGamesKeepThePromisesOfTheirAnswers) {
    std::mt19937 random(20261218);
    int partiallyWon = 0, blindWon = 0, replays = 0, cooperativeReplays = 0, optimal = 0;
    for (int g = 0; g < 32; ++g) {
        const GameModel::Text model = tickingGame(random, g);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        VerificationOptions options = generatingOption(int8_t(g % 3));
        options.strategyStore = uint8_t(g % 2);
        Loaded m(model, options);
        for (const char* objective : {"A<> P.L3", "A[] !P.L2", "A[ !P.L2 W P.L3 ]", "A[ !P.L2 U P.L3 ]"}) {
            const std::string control = std::string("control: ") + objective;
            const int32_t full = budgeted(m, control);
            const int32_t blind = budgeted(m, "{ } " + control);
            blindWon += blind == JOB_SATISFIED ? 1 : 0;
            if (blind == JOB_SATISFIED) {
                EXPECT_EQ(full, JOB_SATISFIED) << "{ } " << control << ": lost fully observed";
            }
            // Nothing observed changes: the answer is the blind game's.
            EXPECT_EQ(budgeted(m, "{ j == 0 } " + control), blind) << "{ j == 0 } " << control;
            for (const char* observed : {"{ P.L0 } ", "{ P.L1, x >= 1 } ", "{ i == 1 } "}) {
                const int32_t po = budgeted(m, observed + control);
                partiallyWon += po == JOB_SATISFIED ? 1 : 0;
                if (po == JOB_SATISFIED) {
                    EXPECT_EQ(full, JOB_SATISFIED) << observed << control << ": lost fully observed";
                }
                if (blind == JOB_SATISFIED) {
                    EXPECT_EQ(po, JOB_SATISFIED) << observed << control << ": lost seeing more";
                }
            }
        }
        // With closed guards and invariants the least time is attained wherever the until is won.
        const int32_t until = budgeted(m, "control: A[ !P.L2 U P.L3 ]");
        optimal += until == JOB_SATISFIED ? 1 : 0;
        EXPECT_EQ(budgeted(m, "control_t*: A[ !P.L2 U P.L3 ]"), until) << "control_t*: A[ !P.L2 U P.L3 ]";
        if (options.generateStrategy < 0) continue;
        // Won strategies keep their promises on replay.
        if (budgeted(m, "strategy S = control: A[] !P.L2") == JOB_SATISFIED) {
            ++replays;
            EXPECT_EQ(budgeted(m, "A[] !P.L2 under S"), JOB_SATISFIED) << "A[] !P.L2 under S";
            EXPECT_EQ(budgeted(m, "E<> P.L2 under S"), JOB_UNSATISFIED) << "E<> P.L2 under S";
        }
        if (budgeted(m, "strategy W = control: A<> P.L3") == JOB_SATISFIED) {
            ++replays;
            EXPECT_EQ(budgeted(m, "A<> P.L3 under W"), JOB_SATISFIED) << "A<> P.L3 under W";
        }
        for (const char* goal : {"P.L3", "x >= 2"}) {
            const std::string query = std::string("strategy C = E<> control: A<> ") + goal;
            if (budgeted(m, query) != JOB_SATISFIED) continue;
            ++cooperativeReplays;
            EXPECT_EQ(budgeted(m, std::string("E<> ") + goal + " under C"), JOB_SATISFIED) << query;
        }
    }
    EXPECT_GT(partiallyWon, 0);
    EXPECT_GT(blindWon, 0);
    EXPECT_GT(replays, 0);
    EXPECT_GT(cooperativeReplays, 0);
    EXPECT_GT(optimal, 0);
}

// Three processes with one location observed: the search under the observation ends within twice the
// work of the blind game, where it had opened set after set, one per action at each change of the
// observation, and not ended. Every controller wins `A[] true`.
TEST(GameProperties, OneObservedLocationCostsLittleMoreThanNone) {
    struct Case {
        const char* observed;
        const char* objective;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"P2.L1", "A[] true", JOB_SATISFIED},
        {"P0.L1", "A[] true", JOB_SATISFIED},
        {"P1.L2", "A[] true", JOB_SATISFIED},
        {"P2.L1", "A[ true W false ]", JOB_SATISFIED},
    };
    Loaded m("po_three_processes.xml");
    for (const Case& c : cases) {
        int blind = 0;
        const std::string objective = std::string("control: ") + c.objective;
        EXPECT_EQ(m.run("{ } " + objective, [&](AbstractJob&) { ++blind; }), c.status) << "{ } " << objective;
        const std::string query = std::string("{ ") + c.observed + " } " + objective;
        EXPECT_EQ(withinWork(m, query, 2 * blind + 100), c.status) << query;
    }
}

// Hand-solved games whose answers broke those promises, each asked in a fresh checker under every strategy
// setting and store, so that no answer follows the session.
TEST(GameProperties, HandSolvedGamesAnswerFromTheGame) {
    struct Case {
        const char* model;
        std::vector<std::pair<std::string, int32_t>> queries; // in order, in one checker
    };
    const std::vector<Case> cases = {
        // The environment moves to B at x == 1, where go is closed and time stops: seeing less cannot
        // win what seeing all loses.
        {"po_refuted.xml",
         {{"control: A<> P.G", JOB_UNSATISFIED},
          {"{ } control: A<> P.G", JOB_UNSATISFIED},
          {"{ P.A } control: A<> P.G", JOB_UNSATISFIED},
          {"{ P.A, P.B, P.G } control: A<> P.G", JOB_UNSATISFIED}}},
        // go out of B never fires, its target's invariant being x <= 1: in B the play waits for ever.
        {"po_dead_end.xml",
         {{"control: A<> P.G", JOB_UNSATISFIED},
          {"{ } control: A<> P.G", JOB_UNSATISFIED},
          {"{ x >= 1 } control: A<> P.G", JOB_UNSATISFIED},
          {"{ x < 1, x >= 1 } control: A<> P.G", JOB_UNSATISFIED}}},
        // Time stops in B; every play satisfies true.
        {"po_stop.xml",
         {{"control: A[] true", JOB_SATISFIED},
          {"{ P.A } control: A[] true", JOB_SATISFIED},
          {"{ } control: A[] true", JOB_SATISFIED},
          {"{ } control: A[ true W false ]", JOB_SATISFIED},
          {"{ } control: A[] P.A", JOB_UNSATISFIED}}},
        // Never taking a wins: at x == 3 time stops where no move of the controller is enabled, and a play
        // that ends there without its doing loses nothing, whatever the controller sees.
        {"po_idle.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ x >= 1 } control: A[] !P.L2", JOB_SATISFIED},
          {"{ x < 2 } control: A[] !P.L2", JOB_SATISFIED},
          {"{ x >= 1, x < 2 } control: A[] !P.L2", JOB_SATISFIED},
          {"{ P.L0 } control: A[] !P.L2", JOB_SATISFIED}}},
        // At x == 3 time stops where a is enabled: the controller must take it.
        {"po_forced_stop.xml",
         {{"control: A[] !P.L2", JOB_UNSATISFIED},
          {"{ } control: A[] !P.L2", JOB_UNSATISFIED},
          {"{ x >= 1 } control: A[] !P.L2", JOB_UNSATISFIED},
          {"{ P.L0 } control: A[] !P.L2", JOB_UNSATISFIED}}},
        // L1's invariant i == 1 holds at no valuation: go leads nowhere, whoever takes it and whatever the
        // controller sees.
        {"po_integer_invariant.xml",
         {{"E<> P.L1", JOB_UNSATISFIED},
          {"control: A<> P.L1", JOB_UNSATISFIED},
          {"{ } control: A<> P.L1", JOB_UNSATISFIED},
          {"{ P.L0 } control: A<> P.L1", JOB_UNSATISFIED},
          {"{ x >= 1 } control: A<> P.L1", JOB_UNSATISFIED},
          {"{ } control: A[] P.L0", JOB_SATISFIED}}},
        {"po_integer_invariant_env.xml",
         {{"control: A[] P.L0", JOB_SATISFIED},
          {"{ } control: A[] P.L0", JOB_SATISFIED},
          {"{ x >= 1 } control: A[] P.L0", JOB_SATISFIED},
          {"{ } control: A<> P.L1", JOB_UNSATISFIED}}},
        // There it holds once set has run: go wins after it, and only after it.
        {"po_integer_invariant_set.xml",
         {{"E<> P.L1", JOB_SATISFIED},
          {"control: A<> P.L1", JOB_SATISFIED},
          {"{ i == 1 } control: A<> P.L1", JOB_SATISFIED}}},
        // The controller never takes go, whose source has no invariant; Q's move, forced at its own
        // invariant's bound, keeps time going. A controller that never acts needs no observation.
        {"po_idle_ticking.xml",
         {{"control: A[] P.C0", JOB_SATISFIED},
          {"{ } control: A[] P.C0", JOB_SATISFIED},
          {"{ P.C0 } control: A[] P.C0", JOB_SATISFIED},
          {"{ y >= 1 } control: A[] P.C0", JOB_SATISFIED},
          {"{ } control: A[ P.C0 W false ]", JOB_SATISFIED}}},
        // The only decision is at the start, where time cannot pass and go, urgent there, may be taken
        // whatever the environment does: every observation answers as the blind game.
        {"po_committed_start.xml",
         {{"control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ x >= 1 } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ P.A } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ P.S } control: A[] !P.Bad", JOB_UNSATISFIED}}},
        {"po_urgent_start.xml",
         {{"control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ P.A } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ P.S } control: A[] !P.Bad", JOB_UNSATISFIED}}},
        // The broadcast's receiver is the environment's, so the broadcast is the environment's move,
        // whoever observes what: it may be sent (Bad is not avoided) and need not be (nor reached).
        {"po_controllable_broadcast.xml",
         {{"control: A[] !P.Bad", JOB_UNSATISFIED},
          {"control: A<> P.Bad", JOB_UNSATISFIED},
          {"{ } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ } control: A<> P.Bad", JOB_UNSATISFIED},
          {"{ P.A } control: A[] !P.Bad", JOB_UNSATISFIED},
          {"{ Q.Q1 } control: A<> P.Bad", JOB_UNSATISFIED}}},
        // a is forced at x == 1 and nothing else ever is: a controller that takes a and then idles stays
        // safe, seeing nothing, alone or beside a process of its own that does the same.
        {"po_forced_then_idle_alone.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ P.L1 } control: A[] !P.L2", JOB_SATISFIED},
          {"{ x >= 1 } control: A[ !P.L2 W false ]", JOB_SATISFIED},
          {"{ } control: A[] P.L0", JOB_UNSATISFIED}}},
        {"po_forced_then_idle.xml",
         {{"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ x >= 1 } control: A[] !P.L2 && !Q.L2", JOB_SATISFIED},
          {"{ } control: A[] P.L0", JOB_UNSATISFIED}}},
        // The environment's urgent synchronisation is forced at once and reaches G; c, a self-loop that
        // nothing forces, pre-empts nothing: whatever it sees the controller wins by doing nothing.
        {"po_urgent_env_forced.xml",
         {{"control: A<> P.G", JOB_SATISFIED},
          {"{ } control: A<> P.G", JOB_SATISFIED},
          {"{ P.A } control: A<> P.G", JOB_SATISFIED},
          {"{ x >= 1 } control: A<> P.G", JOB_SATISFIED},
          {"{ } control: A[ true U P.G ]", JOB_SATISFIED}}},
        // c leads into a committed location with no way out; never taking it, the controller waits until
        // x == 1, where e is forced. c is never forced, so it cannot spare the environment its move.
        {"po_dead_committed_move.xml",
         {{"control: A<> P.G", JOB_SATISFIED},
          {"{ } control: A<> P.G", JOB_SATISFIED},
          {"{ P.A } control: A<> P.G", JOB_SATISFIED},
          {"{ x >= 1 } control: A<> P.G", JOB_SATISFIED}}},
        // d loses out of one location and is the move forced out of another (at L1's bound, or out of the
        // committed start), which stays safe: the controller that never chooses d wins seeing nothing,
        // whether the environment enters L1 alone or by receiving d's broadcast. The forced move is still
        // taken for it.
        {"po_forced_shares_action.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[ !P.L2 W P.L3 ]", JOB_SATISFIED},
          {"{ P.L1 } control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L3", JOB_UNSATISFIED}}},
        {"po_forced_shares_action_broadcast.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[ !P.L2 W P.L3 ]", JOB_SATISFIED},
          {"{ } control: A[] !P.L3", JOB_UNSATISFIED}}},
        {"po_forced_shares_action_committed.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[ !P.L2 W false ]", JOB_SATISFIED},
          {"{ } control: A[] !P.L1", JOB_UNSATISFIED}}},
        // Blind, a resets x at every x == 1 after the move forced out of L0, so e (x == 2) never opens; d's
        // broadcast, received by the environment, is its move and only reaches L3.
        {"po_blind_reset_loop.xml",
         {{"control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[] !P.L2", JOB_SATISFIED},
          {"{ } control: A[ !P.L2 W P.L3 ]", JOB_SATISFIED},
          {"{ P.L1 } control: A[] !P.L2", JOB_SATISFIED}}},
        // The controller's broadcast is sent alone where no receiver can take part (x != 2, or x outside
        // [2, 3]): at x == 0 it reaches L2 at once, alone; the environment's receiver takes no part.
        {"broadcast_alone_equality.xml",
         {{"E<> P0.L2 && x < 1", JOB_SATISFIED},
          {"control: A<> P0.L2", JOB_SATISFIED},
          {"control_t*: A<> P0.L2", JOB_SATISFIED},
          {"control: A[ P1.L0 U P0.L2 ]", JOB_SATISFIED},
          {"{ } control: A<> P0.L2", JOB_SATISFIED},
          {"E<> control: A<> P0.L2", JOB_SATISFIED}}},
        {"broadcast_alone_band.xml",
         {{"control: A<> P0.L2", JOB_SATISFIED},
          {"control_t*: A<> P0.L2", JOB_SATISFIED},
          {"control: A[ P1.L0 U P0.L2 ]", JOB_SATISFIED},
          {"{ } control: A<> P0.L2", JOB_SATISFIED}}},
        // a, below b in priority, is taken only where b (x == 2) is not enabled: x < 2 or x > 2, at once.
        {"priority_below_equality.xml",
         {{"control: A<> P0.L1", JOB_SATISFIED},
          {"control: A[] !P0.L2", JOB_SATISFIED},
          {"control_t*: A<> P0.L1", JOB_SATISFIED},
          {"{ } control: A[] !P0.L2", JOB_SATISFIED}}},
        // The mirror: the environment sends alone at x == 0, where the controller's receiver (x == 1)
        // cannot take part, whatever the controller's own loop elsewhere does.
        {"broadcast_env_alone.xml",
         {{"control: A[] !P2.L1", JOB_UNSATISFIED},
          {"control: A[ !P2.L1 W false ]", JOB_UNSATISFIED},
          {"{ } control: A[] !P2.L1", JOB_UNSATISFIED}}},
        // The environment resets x at y == 2, where L0's invariant stops time and c (x == 0) is forced:
        // whatever the controller sees, it must take c there.
        {"po_forced_at_bound_reset.xml",
         {{"control: A[] !P.L1", JOB_UNSATISFIED},
          {"control: A[ !P.L1 W false ]", JOB_UNSATISFIED},
          {"{ } control: A[] !P.L1", JOB_UNSATISFIED},
          {"{ P.L0 } control: A[] !P.L1", JOB_UNSATISFIED},
          {"{ x >= 1 } control: A[] !P.L1", JOB_UNSATISFIED},
          {"{ } control: A[ !P.L1 W false ]", JOB_UNSATISFIED},
          {"{ P.L0 } control: A[ !P.L1 W false ]", JOB_UNSATISFIED}}},
        // Each round needs A entered with x <= 1 at y == 2, which ends after finitely many rounds.
        {"coop_rounds.xml",
         {{"E<> control: A[] y <= 2", JOB_UNSATISFIED},
          {"E<> control: A[] y <= 2", JOB_UNSATISFIED},
          {"control: A[] y <= 2", JOB_UNSATISFIED},
          {"E[] y <= 2", JOB_UNSATISFIED},
          {"E<> control: A[] y <= 2", JOB_UNSATISFIED}}},
    };
    // Named strategies, kept only where strategies are generated. The first keeps x below 1 by looping;
    // the second takes go only at y == 0, since at y > 0 Q may loop for ever in zero time.
    const std::vector<Case> named = {
        {"replay_two_clocks.xml",
         {{"strategy S = control: A[] !(P0.L1)", JOB_SATISFIED},
          {"A[] !(P0.L1) under S", JOB_SATISFIED},
          {"E<> P0.L1 under S", JOB_UNSATISFIED}}},
        // Q's broadcast reaches R in L0 only, yet R's clock-guarded receiver out of L1 makes the broadcast
        // one of those whose receivers are split by zone: the strategy never sends, on replay as well.
        {"replay_broadcast_receiver.xml",
         {{"control: A[] Q.L0", JOB_SATISFIED},
          {"strategy S = control: A[] Q.L0", JOB_SATISFIED},
          {"A[] Q.L0 under S", JOB_SATISFIED},
          {"E<> Q.L2 under S", JOB_UNSATISFIED}}},
        // The controller wins alone from x >= 1 and with the environment's help before: the strategy waits
        // across x == 1 from one of its tables into the other.
        {"coop_wait_across.xml",
         {{"strategy S = E<> control: A<> x >= 1", JOB_SATISFIED}, {"E<> x >= 1 under S", JOB_SATISFIED}}},
        {"reach_losing_points.xml",
         {{"strategy S = control: A<> P.G", JOB_SATISFIED},
          {"A<> P.G under S", JOB_SATISFIED},
          {"E<> P.A && y > 0 under S", JOB_UNSATISFIED}}},
        // Tick resets x at every x >= 2, out of the controller's hands: time that passed y == 1, where the
        // strategy takes go, would let it tick for ever. Time stops where the strategy acts.
        {"replay_ticking_reset.xml",
         {{"strategy S = control: A<> P.G", JOB_SATISFIED},
          {"A<> P.G under S", JOB_SATISFIED},
          {"E<> P.A && y == 1 under S", JOB_SATISFIED},
          {"E<> P.A && y > 1 under S", JOB_UNSATISFIED}}},
        // The strategy waits while x <= 1 and takes c at x > 1, where no first point is: time passes on
        // into the points where it acts.
        {"replay_open_action.xml",
         {{"strategy S = control: A<> P.L1", JOB_SATISFIED},
          {"E<> P.L1 under S", JOB_SATISFIED},
          {"A<> P.L1 under S", JOB_SATISFIED},
          {"E<> P.L0 && x > 1 under S", JOB_SATISFIED}}},
        // A safety strategy that forbids nothing lets the play go wherever the model goes.
        {"replay_safety_counts.xml",
         {{"strategy S = control: A[] !P1.L3", JOB_SATISFIED},
          {"E<> i == 2 under S", JOB_SATISFIED},
          {"E<> P1.L0 && y > 2 under S", JOB_SATISFIED},
          {"A[] !P1.L3 under S", JOB_SATISFIED}}},
        // Past the goal the strategy says nothing: time passes freely in L2.
        {"replay_past_the_strategy.xml",
         {{"strategy S = control: A<> P.L1", JOB_SATISFIED}, {"E<> P.L2 && x > 1 under S", JOB_SATISFIED}}},
        // At the start the cooperative strategy counts on the environment's move into L3, which the
        // environment need not take: time passes on to x == 1, where the controller's own move is.
        {"coop_environment_at_start.xml",
         {{"strategy C = E<> control: A<> P.L3", JOB_SATISFIED},
          {"E<> P.L1 under C", JOB_SATISFIED},
          {"E<> P.L3 under C", JOB_SATISFIED}}},
    };
    // The permissive cooperative strategy keeps every move that wins with help: P0's as well as the
    // environment's out of (L0, L0); one of one action per point keeps the first found, not P0's, and still
    // wins with help.
    const Case permissive = {"coop_two_moves.xml",
                             {{"strategy S = E<> control: A<> P1.L1", JOB_SATISFIED},
                              {"E<> P0.L1 && P1.L0 under S", JOB_SATISFIED},
                              {"E<> P0.L1 && P1.L3 under S", JOB_SATISFIED}}};
    const Case oneAction = {"coop_two_moves.xml",
                            {{"strategy S = E<> control: A<> P1.L1", JOB_SATISFIED},
                             {"E<> P0.L1 && P1.L0 under S", JOB_UNSATISFIED},
                             {"E<> P0.L1 && P1.L3 under S", JOB_UNSATISFIED},
                             {"E<> P1.L1 under S", JOB_SATISFIED}}};
    for (uint8_t store : {0, 1}) {
        for (int8_t generate : {-1, 0, 1, 2}) {
            VerificationOptions options;
            options.strategyStore = store;
            options.generateStrategy = generate;
            auto run = [&](const Case& c) {
                Loaded m(c.model, options);
                for (const auto& [query, status] : c.queries)
                    EXPECT_EQ(m.run(query), status) << c.model << ": " << query << " (store " << int(store)
                                                    << ", generate " << int(generate) << ")";
            };
            for (const Case& c : cases) run(c);
            if (generate >= 0)
                for (const Case& c : named) run(c);
            run(generate == 0 ? oneAction : permissive);
        }
    }
}

// Values that queries answer under a strategy or of a time-optimal game, under every strategy setting and
// store: a delay into the points where a strategy acts goes on past them, a safety strategy that forbids
// nothing bounds nothing, and a controller's broadcast that no receiver can join is sent at once.
TEST(GameProperties, ValuesUnderStrategiesAndOptimalTimes) {
    struct Case {
        const char* model;
        const char* first; // run before, satisfied
        const char* query;
        const char* feedback;
    };
    const std::string infinity = "\xe2\x88\x9e";
    const std::string unbounded = "sup: " + infinity + ":\nx < " + infinity + "\n";
    const Case cases[] = {
        {"replay_open_action.xml", "strategy S = control: A<> P.L1", "sup: x under S", unbounded.c_str()},
        {"replay_safety_counts.xml", "strategy S = control: A[] !P1.L3", "sup: i under S",
         "sup: 2:\ni <= 2\n"},
        {"replay_safety_counts.xml", "strategy S = control: A[] !P1.L3", "sup: i", "sup: 2:\ni <= 2\n"},
        {"broadcast_alone_equality.xml", "E<> P0.L2", "control_t*: A<> P0.L2",
         "$v_gameOptimalTime 0.\n$v_gameInfoPlay\n"},
        {"broadcast_alone_controllable_receiver.xml", "E<> P0.L2", "control_t*: A<> P0.L2",
         "$v_gameOptimalTime 0.\n$v_gameInfoPlay\n"},
        {"broadcast_alone_band.xml", "E<> P0.L2", "control_t*: A<> P0.L2",
         "$v_gameOptimalTime 0.\n$v_gameInfoPlay\n"},
    };
    for (uint8_t store : {0, 1}) {
        for (int8_t generate : {-1, 0, 1, 2}) {
            VerificationOptions options;
            options.strategyStore = store;
            options.generateStrategy = generate;
            for (const Case& c : cases) {
                const std::string setting = std::string(c.model) + ": " + c.query + " (store " +
                                            std::to_string(store) + ", generate " + std::to_string(generate) +
                                            ")";
                Loaded m(c.model, options);
                EXPECT_EQ(m.run(c.first), JOB_SATISFIED) << setting;
                EXPECT_EQ(m.run(c.query), JOB_SATISFIED) << setting;
                EXPECT_EQ(m.checker->getFeedback(), c.feedback) << setting;
            }
        }
    }
}

// Printing a cooperative strategy (as saving it does) writes the same text every time, and the replay that
// follows wins, under both stores.
TEST(GameProperties, CooperativeStrategyReplaysAfterPrinting) {
    for (uint8_t store : {0, 1}) {
        VerificationOptions options = generatingOption(0);
        options.strategyStore = store;
        Loaded m("coop_wait_across.xml", options);
        ASSERT_EQ(m.run("strategy S = E<> control: A<> x >= 1"), JOB_SATISFIED);
        std::string first;
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(m.run("E<> x >= 1 under S"), JOB_SATISFIED)
                << "store " << int(store) << ", round " << round;
            std::ostringstream text;
            m.checker->getStrategy()->print(text);
            EXPECT_NE(text.str().find("Cooperative strategy"), std::string::npos) << text.str();
            // Every print writes the same text: printing leaves the strategy's tables as it found them.
            if (round == 0) first = text.str();
            EXPECT_EQ(text.str(), first) << "store " << int(store) << ", round " << round;
        }
    }
}

} // namespace
} // namespace gt
