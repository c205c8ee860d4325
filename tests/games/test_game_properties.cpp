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

struct OutOfBudget {};

// Checks one query with a budget of progress steps far above what these games need, so that a search that
// does not end fails instead of filling the memory.
int32_t budgeted(Loaded& m, const std::string& query) {
    int steps = 0;
    try {
        return m.run(query, [&](AbstractJob&) {
            if (++steps > 200000) throw OutOfBudget{};
        });
    } catch (const OutOfBudget&) {
        ADD_FAILURE() << query << " does not end";
        return -1;
    }
}

VerificationOptions generatingOption(int8_t value) {
    VerificationOptions o;
    o.generateStrategy = value;
    return o;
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
        {"reach_losing_points.xml",
         {{"strategy S = control: A<> P.G", JOB_SATISFIED},
          {"A<> P.G under S", JOB_SATISFIED},
          {"E<> P.A && y > 0 under S", JOB_UNSATISFIED}}},
    };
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
        }
    }
}

} // namespace
} // namespace gt
