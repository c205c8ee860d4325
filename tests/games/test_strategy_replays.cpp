// Won strategies replayed by the symbolic queries `under` them, under both stores. A reachability
// strategy reaches its goal on some play and on every play; a safety strategy keeps its promise, and one
// that has nothing to avoid (its bad location is never reached in the model) forbids nothing, so that
// every question under it answers as in the model itself: reachability of each location and the sups of
// the clocks and the integer, with the plain model checker as the second method. Cooperative strategies
// print the same text in every fresh checker.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/telemetry.h"
#include "explore/job.h"
#include "explore/path.h"
#include "explore/trace.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/system_clocks.h"
#include "tests/games/checker_session.h"
#include "tests/games/solver.h"
#include "zones/fed_text.h"

namespace gt {
namespace {

// P of the template T: L0 to L3, invariants on L0 and L1 at random, guards of every comparison (strict
// lower bounds too, which make acting regions that open past the last waiting point), resets, and i
// counted up to 2 by some edges; in some games K, which resets its own clock z at z == 2 out of the
// controller's hands, keeping time going and opening the environment's moves again and again. In a game
// drawn `forward` P's edges only lead on to later locations, so that no play returns to a location. Every
// fourth game that is not forward has Q beside P, whose controller moves it from W to V and whose environment
// moves it back: a move of the controller that never makes progress. Past the goal L3 the environment may
// move on to L4, and the controller back.
GameModel::Text replayGame(std::mt19937& random, int index, bool forward) {
    GameDraw draw(random);
    auto pick = [&draw](int n) { return draw.pick(n); };
    auto clock = [&draw] { return draw.clock(); };
    auto keep = &GameDraw::keep;
    const std::vector<Loc> locations = drawnLocations(draw, 3, 2, 2);
    static const char* const comparisons[] = {" >= ", " > ", " <= ", " < ", " == "};
    static const char* const actions[] = {"a", "b", "d"};
    std::vector<Move> moves;
    const int count = 3 + pick(4);
    for (int k = 0; k < count; ++k) {
        const size_t source = pick(3) == 0 ? 1 : 0;
        const char* from = locations[source].name;
        const char* to =
            locations[forward ? source + 1 + size_t(pick(int(3 - source))) : size_t(pick(4))].name;
        std::string guard =
            pick(4) == 0 ? "" : std::string(clock()) + comparisons[pick(5)] + std::to_string(pick(3));
        std::string update = pick(3) == 0 ? std::string(clock()) + " = 0" : "";
        if (pick(3) == 0) {
            guard += std::string(guard.empty() ? "" : " && ") + "i < 2";
            update += std::string(update.empty() ? "" : ", ") + "i++";
        }
        const bool controllable = pick(2) == 0;
        moves.push_back(
            {from, to, controllable, keep(guard), keep(update), controllable ? actions[pick(3)] : ""});
    }
    std::string declarations =
        std::string(draw.twoClocks ? "clock x, y, z;" : "clock x, z;") + " int[0,2] i;";
    // Past the goal L3, L4 behind a move of the environment on x, lower bounded or free, and the controller's
    // move back (so that L3 is still visited again and again where it was): drawn apart from the game, so
    // that the games stay what they were before L4.
    std::mt19937 past(uint32_t(index) * 7919u + 13u);
    auto pastPick = [&past](int n) { return int(past() % uint32_t(n)); };
    static const char* const lower[] = {" >= ", " > "};
    const int pastBound = pastPick(5);
    std::string pastGuard =
        pastPick(4) == 0 ? "" : std::string("x") + lower[pastPick(2)] + std::to_string(pastBound);
    moves.push_back({"L3", "L4", false, keep(pastGuard)});
    moves.push_back({"L4", "L3", true, "", "", "a"});
    std::vector<Loc> withPast = locations;
    withPast.push_back({"L4"});
    std::string templates = templateText("T", withPast, moves, "T_");
    std::vector<std::pair<std::string, std::string>> instances = {{"P", "T"}};
    if (pick(2) == 0) {
        templates += resetterTemplate("TK", "z", 2);
        instances.push_back({"K", "TK"});
    }
    if (index % 4 == 1) {
        templates += templateText("TQ", {{"W"}, {"V"}}, {{"W", "V", true}, {"V", "W", false}}, "TQ_");
        instances.push_back({"Q", "TQ"});
    }
    return {modelText(declarations, templates, instances), "replay-" + std::to_string(index)};
}

// The status and the feedback (a sup's text) of a query.
std::pair<int32_t, std::string> answer(Loaded& m, const std::string& query) {
    const int32_t status = budgeted(m, query);
    return {status, m.checker->getFeedback()};
}

// The sup of the clock in the location under the strategy, and the reachability searches under it, see the
// same plays: no valuation past a sup is reached, a closed sup is reached, and a location without one is
// not reached at all. Each check runs the query under the strategy named in `under`.
void supAgreesWithSearches(Loaded& m, const std::string& location, const std::string& clock,
                           const std::string& under, const std::string& setting) {
    const std::string asked = "sup{" + location + "}: " + clock + under;
    m.checker->getFeedback(); // a time-optimal game's best time, kept until read
    const auto [status, text] = answer(m, asked);
    ASSERT_EQ(status, JOB_SATISFIED) << asked << setting;
    // "sup: V:" then the clock's line, "x <= V", "x < V", or "x ???" where no state was met.
    const size_t colon = text.find(':', 5);
    ASSERT_NE(colon, std::string::npos) << text;
    const std::string value = text.substr(5, colon - 5);
    const std::string at = "E<> " + location;
    if (value == "???") {
        EXPECT_EQ(budgeted(m, at + under), JOB_UNSATISFIED) << asked << " ???" << setting;
        return;
    }
    if (value == "\xe2\x88\x9e") return;
    const bool closed = text.find(clock + " <= " + value) != std::string::npos;
    const std::string past = at + " && " + clock + (closed ? " > " : " >= ") + value + under;
    EXPECT_EQ(budgeted(m, past), JOB_UNSATISFIED) << asked << ": " << text << past << setting;
    if (!closed) return;
    const std::string reached = at + " && " + clock + " == " + value + under;
    EXPECT_EQ(budgeted(m, reached), JOB_SATISFIED) << asked << ": " << text << reached << setting;
}

// Past its goal L3 a strategy that must reach it is done: time passes there and the environment's move on
// to L4 is taken, in every game whose strategy was won.
void goesOnPastTheGoal(Loaded& m, const std::string& under, const std::string& setting) {
    for (const char* query : {"E<> P.L4", "E<> P.L3 && x > 4"})
        EXPECT_EQ(budgeted(m, query + under), JOB_SATISFIED) << query + under << setting;
}

// A permissive strategy (the default) keeps every winning move, a loop back to where the play was among
// them, so that only where no play returns must every play under it reach the goal; so must every play
// under a time-optimal one there. A strategy of one action per point (--generate-strategy 0) keeps the
// first winning move found, which makes progress: every play under it reaches the goal in every game, and
// it wins exactly where the permissive one does (time-optimal games within those). Past the goal every play
// goes on as the model lets it, under every strategy that wins by reaching the goal.
TEST(StrategyReplays, WonStrategiesKeepTheirPromisesAndForbidNothingNeedlessly) {
    std::mt19937 random(20261220);
    int reach = 0, everyPlay = 0, timed = 0, safety = 0, forbidsNothing = 0, staysForEver = 0;
    int oneAction = 0, oneActionReturns = 0, oneActionTimed = 0, oneActionBuchi = 0;
    for (int g = 0; g < 80; ++g) {
        const bool forward = g % 2 == 0;
        const GameModel::Text model = replayGame(random, g, forward);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        const bool twoClocks = model.xml.find("clock x, y, z;") != std::string::npos;
        std::vector<std::string> sups = {"sup: x", "sup: i", "sup{P.L0}: x", "sup{P.L1}: z"};
        if (twoClocks) sups.push_back("sup{P.L0}: y");
        for (uint8_t store : {0, 1}) {
            VerificationOptions options;
            options.strategyStore = store;
            const std::string setting = " (store " + std::to_string(store) + ")";
            // The game under one action per point first, in a checker of its own (two checkers at once would
            // share the table of interned transitions).
            int32_t oneWon = -1, oneUntil = -1;
            {
                VerificationOptions one = options;
                one.generateStrategy = 0;
                Loaded n(model, one);
                const std::string oneSetting = setting + " (one action per point)";
                const std::pair<std::string, int32_t> replays[] = {{"A<> P.L3", JOB_SATISFIED},
                                                                   {"E[] !P.L3", JOB_UNSATISFIED},
                                                                   {"P.L0 --> P.L3", JOB_SATISFIED}};
                const auto reaches = [&](const std::string& under) {
                    for (const auto& [query, expected] : replays)
                        EXPECT_EQ(budgeted(n, query + under), expected) << query + under << oneSetting;
                    if (under != " under B") goesOnPastTheGoal(n, under, oneSetting);
                };
                oneWon = budgeted(n, "strategy W = control: A<> P.L3");
                if (oneWon == JOB_SATISFIED) {
                    ++oneAction;
                    if (!forward) ++oneActionReturns;
                    reaches(" under W");
                }
                oneUntil = budgeted(n, "strategy U = control: A[ !P.L2 U P.L3 ]");
                if (oneUntil == JOB_SATISFIED) reaches(" under U");
                if (budgeted(n, "strategy B = control: A[] A<> P.L3") == JOB_SATISFIED) {
                    ++oneActionBuchi;
                    reaches(" under B");
                }
                const int32_t timedWon = budgeted(n, "strategy O = control_t*: A<> P.L3");
                n.checker->getFeedback(); // the best time
                // A game won only past a strict lower bound has no least time: only a won time-optimal game
                // must be won.
                if (timedWon == JOB_SATISFIED) {
                    EXPECT_EQ(oneWon, JOB_SATISFIED) << "control_t*" << oneSetting;
                    ++oneActionTimed;
                    reaches(" under O");
                }
            }
            Loaded m(model, options);
            // Under a strategy that reaches P.L3 on every play, from the start on.
            const auto everyPlayReaches = [&](const std::string& under) {
                const std::pair<std::string, int32_t> replays[] = {{"A<> P.L3", JOB_SATISFIED},
                                                                   {"E[] !P.L3", JOB_UNSATISFIED},
                                                                   {"P.L0 --> P.L3", JOB_SATISFIED}};
                for (const auto& [query, expected] : replays)
                    EXPECT_EQ(budgeted(m, query + under), expected) << query + under << setting;
            };
            const auto supsAgree = [&](const std::string& under) {
                for (const char* location : {"P.L0", "P.L1"})
                    for (const char* clock : {"x", "z"})
                        supAgreesWithSearches(m, location, clock, under, setting);
            };
            const int32_t won = budgeted(m, "strategy W = control: A<> P.L3");
            EXPECT_EQ(oneWon, won) << "one action per point" << setting;
            const int32_t until = budgeted(m, "strategy U = control: A[ !P.L2 U P.L3 ]");
            EXPECT_EQ(oneUntil, until) << "one action per point" << setting;
            if (until == JOB_SATISFIED) goesOnPastTheGoal(m, " under U", setting);
            if (won == JOB_SATISFIED) {
                ++reach;
                EXPECT_EQ(budgeted(m, "E<> P.L3 under W"), JOB_SATISFIED) << "E<> P.L3 under W" << setting;
                goesOnPastTheGoal(m, " under W", setting);
                if (forward) {
                    ++everyPlay;
                    everyPlayReaches(" under W");
                }
                supsAgree(" under W");
            }
            if (forward && budgeted(m, "strategy O = control_t*: A<> P.L3") == JOB_SATISFIED) {
                m.checker->getFeedback(); // the best time, which the sups below must not read
                ++timed;
                everyPlayReaches(" under O");
                goesOnPastTheGoal(m, " under O", setting);
                supsAgree(" under O");
            }
            if (budgeted(m, "strategy S = control: A[] !P.L2") != JOB_SATISFIED) continue;
            ++safety;
            EXPECT_EQ(budgeted(m, "A[] !P.L2 under S"), JOB_SATISFIED) << "A[] !P.L2 under S" << setting;
            EXPECT_EQ(budgeted(m, "E<> P.L2 under S"), JOB_UNSATISFIED) << "E<> P.L2 under S" << setting;
            supsAgree(" under S");
            if (forward) {
                // No play returns to a location of P: one that stays in L0 or L1 for ever under S ends
                // there stuck or waits there without end, and the search under S reaches where it does.
                for (const char* location : {"P.L0", "P.L1"}) {
                    const std::string stays = std::string("E[] ") + location + " under S";
                    if (budgeted(m, stays) != JOB_SATISFIED) continue;
                    ++staysForEver;
                    const bool stuck =
                        budgeted(m, std::string("E<> ") + location + " && deadlock under S") == JOB_SATISFIED;
                    const bool waits =
                        budgeted(m, std::string("E<> ") + location + " && x > 3 under S") == JOB_SATISFIED;
                    EXPECT_TRUE(stuck || waits) << stays << setting;
                }
                EXPECT_NE(budgeted(m, "A<> P.L3 under S"), budgeted(m, "E[] !P.L3 under S"))
                    << "A<> P.L3 under S" << setting;
            }
            if (budgeted(m, "E<> P.L2") == JOB_SATISFIED) continue;
            ++forbidsNothing;
            for (const char* location : {"P.L0", "P.L1", "P.L3", "P.L0 && i == 2", "P.L1 && x > 2"}) {
                const std::string query = std::string("E<> ") + location;
                EXPECT_EQ(budgeted(m, query + " under S"), budgeted(m, query)) << query << setting;
            }
            for (const std::string& sup : sups)
                EXPECT_EQ(answer(m, sup + " under S"), answer(m, sup)) << sup << setting;
        }
    }
    // The sample holds won games of both kinds, and safety games with nothing to avoid.
    EXPECT_GT(reach, 0);
    EXPECT_GT(everyPlay, 0);
    EXPECT_GT(timed, 0);
    EXPECT_GT(safety, 0);
    EXPECT_GT(forbidsNothing, 0);
    EXPECT_GT(staysForEver, 0);
    EXPECT_GT(oneAction, 0);
    EXPECT_GT(oneActionReturns, 0);
    EXPECT_GT(oneActionTimed, 0);
    EXPECT_GT(oneActionBuchi, 0);
}

// Under --generate-strategy 0 a strategy keeps one action per point, the first one the back-propagation
// found winning: the move on to L1, not the loop that was found winning only after it, nor the other
// process's move back and forth (Q listed after P, or before it). So every play under it reaches L1, under
// every objective that wins by reaching it, in both stores; the Büchi objective where L1 leads back to L0
// (a location without edges is no accepting cycle).
TEST(StrategyReplays, OneActionStrategiesMakeProgressBesideMovesThatLoop) {
    struct Case {
        const char* fixture;
        bool returns; // P moves from L1 back to L0
    };
    const Case cases[] = {{"one_action_self_loop.xml", false},
                          {"one_action_loop_and_return.xml", true},
                          {"one_action_beside_back_and_forth.xml", false},
                          {"one_action_back_and_forth_first.xml", true}};
    const char* const objectives[] = {"control: A<> P.L1", "control: A[ P.L0 U P.L1 ]",
                                      "control: A[ true U P.L1 ]", "control_t*: A<> P.L1",
                                      "control: A[] A<> P.L1"};
    const std::pair<const char*, int32_t> replays[] = {{"A<> P.L1 under S", JOB_SATISFIED},
                                                       {"E[] !P.L1 under S", JOB_UNSATISFIED},
                                                       {"P.L0 --> P.L1 under S", JOB_SATISFIED},
                                                       {"E<> P.L1 under S", JOB_SATISFIED}};
    for (const Case& c : cases)
        for (uint8_t store : {0, 1}) {
            VerificationOptions options = generatingOption(0);
            options.strategyStore = store;
            Loaded m(c.fixture, options);
            for (const std::string objective : objectives) {
                if (!c.returns && objective.find("A[] A<>") != std::string::npos) continue;
                const std::string setting =
                    std::string(c.fixture) + ", " + objective + " (store " + std::to_string(store) + ")";
                ASSERT_EQ(budgeted(m, "strategy S = " + objective), JOB_SATISFIED) << setting;
                m.checker->getFeedback(); // a time-optimal game's best time, kept until read
                for (const auto& [query, expected] : replays)
                    EXPECT_EQ(budgeted(m, query), expected) << query << ": " << setting;
            }
        }
}

// The fixture loaded once per store, with the strategy S of the query won, handed to the check.
void withStrategyInEachStore(const std::string& fixture, const std::string& query,
                             const std::function<void(Loaded&)>& check) {
    for (uint8_t store : {0, 1}) {
        SCOPED_TRACE(fixture + " (store " + std::to_string(store) + ")");
        VerificationOptions options;
        options.strategyStore = store;
        Loaded m(fixture, options);
        ASSERT_EQ(budgeted(m, query), JOB_SATISFIED) << query;
        check(m);
    }
}

// A time-optimal strategy waits and acts by the time clock, which its game keeps exact: a search under it
// that abstracted the time clock away would find plays that neither wait nor act, stuck before the goal.
// Every play under it reaches the goal, from the start on, under both stores.
TEST(StrategyReplays, TimeOptimalStrategiesReachTheirGoalOnEveryPlay) {
    struct Case {
        const char* fixture;
        int best; // the best time, by hand
    };
    const Case cases[] = {
        {"optimal_wait_then_go.xml", 1},        // wait until x == 1, then go
        {"optimal_two_steps.xml", 2},           // x >= 1 twice, a reset between
        {"m3_deadline.xml", 3},                 // an invariant x <= 5 past the best time
        {"optimal_two_clocks.xml", 3},          // y >= 3 after an invariant and a reset of x
        {"optimal_against_environment.xml", 3}, // the environment may move at x >= 1 and reset y
    };
    const std::pair<const char*, int32_t> replays[] = {
        {"A<> P.G under S", JOB_SATISFIED},      {"P.A --> P.G under S", JOB_SATISFIED},
        {"true --> P.G under S", JOB_SATISFIED}, {"E[] !P.G under S", JOB_UNSATISFIED},
        {"E<> P.G under S", JOB_SATISFIED},      {"E<> P.A && deadlock under S", JOB_UNSATISFIED},
    };
    for (const Case& c : cases) {
        withStrategyInEachStore(c.fixture, "strategy S = control_t*: A<> P.G", [&](Loaded& m) {
            EXPECT_EQ(m.checker->getFeedback().rfind("$v_gameOptimalTime " + std::to_string(c.best) + ".", 0),
                      0u);
            for (const auto& [query, expected] : replays) EXPECT_EQ(budgeted(m, query), expected) << query;
        });
    }
}

// Past the goal the strategy has no sets, and the environment keeps resetting z there: the time clock goes
// free past the strategy's constants, so that searches under the strategy end.
TEST(StrategyReplays, SearchesUnderATimeOptimalStrategyEndPastItsSets) {
    withStrategyInEachStore("optimal_past_the_goal.xml", "strategy S = control_t*: A<> P.G", [](Loaded& m) {
        EXPECT_EQ(withinWork(m, "A<> P.G under S", 1000), JOB_SATISFIED);
        EXPECT_EQ(withinWork(m, "E<> P.H && z > 2 under S", 1000), JOB_UNSATISFIED);
        EXPECT_EQ(withinWork(m, "E<> P.H under S", 1000), JOB_SATISFIED);
    });
}

// Once its goal holds, a strategy that must reach it is done: time passes in G as the model lets it (the
// sets of a time-optimal strategy end at its best time there) and the environment moves on to H at x >= 2,
// where it ends (H has no edges), while the controller's move on to K at x > 3 is no move of the strategy.
// Before the goal the strategy still holds: A is left at x == 1 (past x > 2 where the goal asks for it).
// Every objective that wins by reaching G, every --generate-strategy, both stores.
TEST(StrategyReplays, TimeAndTheEnvironmentGoOnPastTheGoal) {
    struct Case {
        const char* objective;
        bool leavesLate; // the goal asks for x > 2, so A may be left later than x == 1
    };
    const Case cases[] = {{"control: A<> P.G", false},
                          {"control: A[ P.A U P.G ]", false},
                          {"control_t*: A<> P.G", false},
                          {"E<> control: A<> P.G", false},
                          {"control: A<> P.G && x > 2", true}};
    const std::pair<const char*, int32_t> replays[] = {{"E<> P.H under S", JOB_SATISFIED},
                                                       {"A[] !P.H under S", JOB_UNSATISFIED},
                                                       {"E<> P.K under S", JOB_UNSATISFIED},
                                                       {"E<> P.G && x > 5 under S", JOB_SATISFIED},
                                                       {"A<> P.G under S", JOB_SATISFIED},
                                                       {"E<> P.K && x <= 3 under S", JOB_UNSATISFIED},
                                                       {"E<> P.H && x < 2 under S", JOB_UNSATISFIED},
                                                       {"E<> deadlock under S", JOB_SATISFIED}};
    for (const int8_t generate : {0, 1, 2})
        for (uint8_t store : {0, 1}) {
            VerificationOptions options = generatingOption(generate);
            options.strategyStore = store;
            Loaded m("moves_past_the_goal.xml", options);
            for (const Case& c : cases) {
                const std::string setting = std::string(c.objective) + " (generate " +
                                            std::to_string(generate) + ", store " + std::to_string(store) +
                                            ")";
                ASSERT_EQ(budgeted(m, std::string("strategy S = ") + c.objective), JOB_SATISFIED) << setting;
                m.checker->getFeedback(); // a time-optimal game's best time, kept until read
                for (const auto& [query, expected] : replays)
                    EXPECT_EQ(budgeted(m, query), expected) << query << ": " << setting;
                EXPECT_EQ(budgeted(m, "E<> P.A && x > 1 under S"),
                          c.leavesLate ? JOB_SATISFIED : JOB_UNSATISFIED)
                    << setting;
            }
        }
}

// The best time of a time-optimal game is the feedback of that query alone: a later query, its feedback
// never read in between, answers with its own (a search's none, a sup's value).
TEST(StrategyReplays, ALaterQueryDoesNotShowTheBestTimeOfATimeOptimalGame) {
    withStrategyInEachStore("optimal_past_the_goal.xml", "strategy S = control_t*: A<> P.G", [](Loaded& m) {
        for (const char* query : {"E<> P.G under S", "sup{P.H}: z under S", "E<> P.G"}) {
            ASSERT_NE(withinWork(m, query, 1000), -1) << query;
            const std::string feedback = m.checker->getFeedback();
            EXPECT_EQ(feedback.find("OptimalTime"), std::string::npos) << query << ": " << feedback;
        }
    });
}

// L0 is left by a guard on x; the safety strategy keeps L0 below a bad bound past the guard's constant,
// so that waiting ends at the bad bound, where the move is the only one left: every play reaches L1, and
// no valuation past the bound is reached or ends a run. The fixture at the magnitudes and written forms
// of both bounds, in both stores.
TEST(StrategyReplays, LivenessUnderASafetyStrategyStopsWaitingWhereTheStrategyDoes) {
    struct Case {
        const char* guard;
        const char* bad;
        const char* sup; // of x in L0, by hand
    };
    const Case cases[] = {
        {"x &gt;= 2", "x > 4", "4"},    {"x &gt; 2", "x > 4", "4"},   {"x == 3", "x > 3", "3"},
        {"x &gt;= 20", "x > 40", "40"}, {"x &gt;= 2", "x >= 5", "5"}, {"x &gt;= 200", "x > 400", "400"},
        {"x &lt;= 7", "x > 4", "4"},
    };
    const std::string fixture = readFixture("safety_wait_past_guard.xml");
    for (const Case& c : cases) {
        std::string xml = fixture;
        xml.replace(xml.find("x &gt;= 2"), 9, c.guard);
        const std::string bad = std::string("P.L0 && ") + c.bad;
        const std::pair<std::string, int32_t> replays[] = {
            {"E<> " + bad + " under S", JOB_UNSATISFIED},
            {"A<> P.L1 under S", JOB_SATISFIED},
            {"E[] P.L0 under S", JOB_UNSATISFIED},
            {"P.L0 --> P.L1 under S", JOB_SATISFIED},
            {"E<> P.L0 && deadlock under S", JOB_UNSATISFIED},
            {"E[] !P.L1 under S", JOB_UNSATISFIED},
        };
        for (uint8_t store : {0, 1}) {
            SCOPED_TRACE(std::string(c.guard) + ", bad " + c.bad + " (store " + std::to_string(store) + ")");
            VerificationOptions options;
            options.strategyStore = store;
            Loaded m(GameModel::Text{xml, "safety_wait_past_guard"}, options);
            ASSERT_EQ(budgeted(m, "strategy S = control: A[] not (" + bad + ")"), JOB_SATISFIED);
            EXPECT_EQ(budgeted(m, "sup{P.L0}: x under S"), JOB_SATISFIED);
            const std::string sup = m.checker->getFeedback();
            EXPECT_EQ(sup.rfind(std::string("sup: ") + c.sup + ":", 0), 0u) << sup;
            for (const auto& [query, expected] : replays) EXPECT_EQ(budgeted(m, query), expected) << query;
        }
    }
}

// Every play reaches L1 at x == y == z == 0 (the controller acts at once in L0 and L2, the environment may
// take L0 to L1 at once), and the strategy acts in L1 at its first point past y >= 3, K's reset of z at
// z == 3 or not; x is never reset, so no play is in L1 with x > 3. The sets hold y == z and y - z == 3 where
// L1's own bounds let y go: a zone extrapolated past them reached L1 with x > 20 and y < z, above the sup
// the same search answers. Both stores.
TEST(StrategyReplays, SearchesUnderAReachStrategyKeepToItsSetsBesideAnEnvironmentsResets) {
    const std::pair<std::string, int32_t> replays[] = {
        {"E<> P.L1 && x >= 3 under W", JOB_SATISFIED},
        {"E<> P.L1 && x > 3 under W", JOB_UNSATISFIED},
        {"E<> P.L1 && x > 20 under W", JOB_UNSATISFIED},
        {"E<> P.L1 && y < z under W", JOB_UNSATISFIED},
        {"A<> P.L3 under W", JOB_SATISFIED},
        {"E[] !P.L3 under W", JOB_UNSATISFIED},
        {"P.L1 --> P.L3 under W", JOB_SATISFIED},
    };
    const std::string fixture = readFixture("reach_beside_env_reset.xml");
    for (uint8_t store : {0, 1}) {
        SCOPED_TRACE("store " + std::to_string(store));
        VerificationOptions options;
        options.strategyStore = store;
        Loaded m(GameModel::Text{fixture, "reach_beside_env_reset"}, options);
        ASSERT_EQ(budgeted(m, "strategy W = control: A<> P.L3"), JOB_SATISFIED);
        EXPECT_EQ(budgeted(m, "sup{P.L1}: x under W"), JOB_SATISFIED);
        const std::string sup = m.checker->getFeedback();
        EXPECT_EQ(sup.rfind("sup: 3:", 0), 0u) << sup;
        for (const auto& [query, expected] : replays) EXPECT_EQ(budgeted(m, query), expected) << query;
    }
}

// The states a query stored (the passed/waiting list's size when it ended) and expanded, with its status.
struct SearchCost {
    int32_t status = -1;
    double stored = -1;
    int64_t expanded = 0;
};

SearchCost searchCost(Loaded& m, const std::string& query) {
    JobQuery* record = nullptr;
    const std::string error = m.parse(query, &record);
    EXPECT_EQ(error, "") << query;
    if (!error.empty()) return {};
    auto job = std::make_shared<QueryJob>(std::move(*record));
    job->telemetry = std::make_shared<DefaultTelemetryCollector>();
    SearchCost cost;
    job->onTick = [&cost](AbstractJob&) { ++cost.expanded; };
    m.checker->check(job);
    cost.status = job->status;
    if (const TelemetryRecord* size = job->telemetry->find("Size"))
        cost.stored = size->provider->getStatistic(size->id);
    return cost;
}

// Fischer's protocol is safe whatever the controller does, so its safety strategy allows every move the
// model has: the searches under it store what the plain search stores with the bounds of the game's own
// search (each location's largest constants, as the strategy's sets compare clocks on both sides), a few
// more for the sets' constants in every location, and the same in both stores: a zone inside the sets is
// neither cut by the pieces of a diagram read as a federation nor by the points past the sets that the
// invariants keep time from.
TEST(StrategyReplays, SearchesUnderAStrategyThatAllowsEveryMoveCostWhatThePlainSearchCosts) {
    const std::string fixture = readFixture("fischer_game.xml");
    const char* const queries[] = {"A[] !(P(1).cs && P(2).cs) under S", "sup{P(1).req}: P(1).x under S"};
    for (const int n : {3, 4}) {
        std::string xml = fixture;
        xml.replace(xml.find("N = 3"), 5, "N = " + std::to_string(n));
        VerificationOptions locationBounds;
        locationBounds.extrapolation = 3;
        Loaded plainModel(GameModel::Text{xml, "fischer_game"}, locationBounds);
        const SearchCost plain = searchCost(plainModel, "A[] !(P(1).cs && P(2).cs)");
        ASSERT_EQ(plain.status, JOB_SATISFIED);
        for (const char* query : queries) {
            SCOPED_TRACE(std::to_string(n) + " processes: " + query);
            SearchCost under[2];
            for (uint8_t store : {0, 1}) {
                VerificationOptions options;
                options.strategyStore = store;
                Loaded m(GameModel::Text{xml, "fischer_game"}, options);
                ASSERT_EQ(budgeted(m, "strategy S = control: A[] !(P(1).cs && P(2).cs)"), JOB_SATISFIED);
                under[store] = searchCost(m, query);
                EXPECT_EQ(under[store].status, JOB_SATISFIED) << "store " << int{store};
            }
            EXPECT_GT(under[0].stored, 0);
            EXPECT_LE(under[0].stored, plain.stored * 1.25) << "plain " << plain.stored;
            EXPECT_EQ(under[1].stored, under[0].stored);
            EXPECT_EQ(under[1].expanded, under[0].expanded);
        }
    }
}

// The strategy's sets compare each clock only where the model does (x <= k in req, x > k in wait), so a
// search under it extrapolates as the plain search does with each location's largest constants: it stores
// and expands exactly what that search does, in both stores, where bounds in every location would keep
// more zones apart. A sup under it answers as the plain sup does.
TEST(StrategyReplays, SearchesUnderAStrategyThatAllowsEveryMoveStoreWhatThePlainSearchStoresByLocation) {
    const std::string fixture = readFixture("fischer_game.xml");
    // A sup keeps its asked clock exact, which the strategy's constants cut differently; a safety query on
    // a clock stores the same states, but the plain search reaches some of them more than once.
    enum Cost { kSame, kStored, kAnswerOnly };
    struct Case {
        const char* query;
        Cost cost;
    };
    const Case cases[] = {
        {"A[] !(P(1).cs && P(2).cs)", kSame},
        {"E<> P(1).cs", kSame},
        {"E<> P(1).wait && P(2).wait && P(1).x > 2", kSame},
        {"A[] P(1).req imply P(1).x <= 2", kStored},
        {"sup{P(1).req}: P(1).x", kAnswerOnly},
    };
    for (const int n : {3, 4}) {
        std::string xml = fixture;
        xml.replace(xml.find("N = 3"), 5, "N = " + std::to_string(n));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(n) + " processes: " + c.query);
            VerificationOptions locationBounds;
            locationBounds.extrapolation = 3;
            Loaded plainModel(GameModel::Text{xml, "fischer_game"}, locationBounds);
            const SearchCost plain = searchCost(plainModel, c.query);
            const std::string plainText = plainModel.checker->getFeedback();
            ASSERT_EQ(plain.status, JOB_SATISFIED);
            for (uint8_t store : {0, 1}) {
                VerificationOptions options;
                options.strategyStore = store;
                Loaded m(GameModel::Text{xml, "fischer_game"}, options);
                ASSERT_EQ(budgeted(m, "strategy S = control: A[] !(P(1).cs && P(2).cs)"), JOB_SATISFIED);
                m.checker->getFeedback();
                const SearchCost under = searchCost(m, std::string(c.query) + " under S");
                EXPECT_EQ(under.status, plain.status) << "store " << int{store};
                EXPECT_EQ(m.checker->getFeedback(), plainText) << "store " << int{store};
                if (c.cost == kAnswerOnly) continue;
                EXPECT_EQ(under.stored, plain.stored) << "store " << int{store};
                if (c.cost == kSame) {
                    EXPECT_EQ(under.expanded, plain.expanded) << "store " << int{store};
                }
            }
        }
    }
}

// A search under a strategy extrapolates each clock by the constants the strategy's sets compare it with,
// by location and by side, beside the model's. Whether it keeps both sides apart (lower and upper bounds,
// the default) or takes their largest (--extrapolation 3, which the game's own search uses as well, so that
// both checkers synthesise the same strategies) changes what it stores, never an answer: reachability with
// and without clock constraints, safety, sups of clocks and integers and liveness, under reachability,
// until, safety and time-optimal strategies of random games, in both stores.
TEST(StrategyReplays, AnswersUnderAStrategyDoNotDependOnItsSidesBeingKeptApart) {
    std::mt19937 random(20261218);
    const std::pair<const char*, const char*> strategies[] = {
        {"W", "control: A<> P.L3"},
        {"U", "control: A[ !P.L2 U P.L3 ]"},
        {"S", "control: A[] !P.L2"},
        {"O", "control_t*: A<> P.L3"},
    };
    const char* const queries[] = {
        "E<> P.L1",          "E<> P.L2",           "E<> P.L3",  "E<> P.L0 && x > 1",
        "E<> P.L1 && z < 1", "E<> P.L0 && i == 2", "A[] !P.L2", "A[] P.L0 imply x <= 2",
        "sup{P.L0}: x",      "sup{P.L1}: z",       "sup: i",    "inf{P.L1}: x",
        "A<> P.L3",          "E[] !P.L3",
    };
    int compared = 0;
    for (int g = 0; g < 40; ++g) {
        const GameModel::Text model = replayGame(random, g, g % 2 == 0);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        VerificationOptions options;
        options.strategyStore = uint8_t(g % 3 == 0 ? 1 : 0);
        // name of the strategy and query -> status and feedback, one checker at a time.
        std::vector<std::vector<std::pair<int32_t, std::string>>> answers[2];
        for (const uint8_t extrapolation : {0, 3}) {
            options.extrapolation = extrapolation;
            Loaded m(model, options);
            auto& mine = answers[extrapolation == 0 ? 0 : 1];
            for (const auto& [name, control] : strategies) {
                const int32_t won = budgeted(m, std::string("strategy ") + name + " = " + control);
                m.checker->getFeedback();
                mine.push_back({{won, ""}});
                if (won != JOB_SATISFIED) continue;
                for (const char* query : queries)
                    mine.back().push_back(answer(m, std::string(query) + " under " + name));
            }
        }
        ASSERT_EQ(answers[0].size(), answers[1].size());
        for (size_t s = 0; s < answers[0].size(); ++s) {
            ASSERT_EQ(answers[0][s].size(), answers[1][s].size()) << strategies[s].second;
            for (size_t q = 1; q < answers[0][s].size(); ++q) {
                EXPECT_EQ(answers[0][s][q], answers[1][s][q])
                    << queries[q - 1] << " under " << strategies[s].first << " = " << strategies[s].second;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 300);
}

// A permissive strategy keeps every winning move, but waiting never overlaps an action: waiting through
// x < 1 came first, so the loop at x == 0 keeps no point of its own, in either store, and every play
// under the strategy waits for go instead of looping at x == 0 for ever.
TEST(StrategyReplays, WaitingKeepsItsPointsFromLaterActions) {
    withStrategyInEachStore(
        "permissive_loop_before_waiting.xml", "strategy S = control: A<> P.G", [](Loaded& m) {
            std::ostringstream text;
            m.checker->getStrategy()->print(text);
            const std::string printed = text.str();
            EXPECT_NE(printed.find("When you are in (1<=x), take transition P.A->P.G"), std::string::npos)
                << printed;
            EXPECT_NE(printed.find("(x<1), wait."), std::string::npos) << printed;
            EXPECT_EQ(printed.find("take transition P.A->P.A"), std::string::npos) << printed;
            EXPECT_EQ(budgeted(m, "E<> P.G under S"), JOB_SATISFIED);
            EXPECT_EQ(budgeted(m, "A<> P.G under S"), JOB_SATISFIED);
        });
}

// A cooperative strategy of the same game prints the same text in every fresh checker, under both stores:
// nothing of it follows where the model's parts happen to live.
TEST(StrategyReplays, CooperativeStrategiesPrintTheSameTextInFreshCheckers) {
    std::mt19937 random(20261221);
    int printed = 0;
    for (int g = 0; g < 16; ++g) {
        const GameModel::Text model = replayGame(random, g, false);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        for (uint8_t store : {0, 1}) {
            for (const char* query :
                 {"strategy C = E<> control: A<> P.L3", "strategy C = E<> control: A[] !P.L2"}) {
                VerificationOptions options;
                options.strategyStore = store;
                std::vector<std::string> texts;
                for (int round = 0; round < 2; ++round) {
                    Loaded m(model, options);
                    if (budgeted(m, query) != JOB_SATISFIED) break;
                    std::ostringstream text;
                    m.checker->getStrategy()->print(text);
                    texts.push_back(text.str());
                }
                if (texts.size() < 2) continue;
                ++printed;
                EXPECT_EQ(texts[0], texts[1]) << query << " (store " << int(store) << ")";
            }
        }
    }
    EXPECT_GT(printed, 0);
}

// A state of a witness as a predicate: its locations and its zone, the zone's constraints on the time
// clock left out (no query names it), which only widens it.
std::string statePredicate(const SymbolicState& state) {
    std::ostringstream locations;
    state.printLocations(locations);
    std::string text = locations.str(), predicate;
    for (char& c : text)
        if (c == '(' || c == ')') c = ' ';
    std::istringstream names(text);
    for (std::string name; names >> name;) predicate += (predicate.empty() ? "" : " && ") + name;
    const std::string zone =
        dbm::federationToString(state.zone, SystemClockAccessor(*state.system, state), true);
    std::string disjunction;
    for (size_t from = 0; from < zone.size();) {
        size_t end = zone.find(" || ", from);
        if (end == std::string::npos) end = zone.size();
        std::string dbm = zone.substr(from, end - from), kept;
        from = end + 4;
        for (char& c : dbm)
            if (c == '(' || c == ')') c = ' ';
        for (size_t at = 0; at < dbm.size();) {
            size_t stop = dbm.find("&&", at);
            if (stop == std::string::npos) stop = dbm.size();
            std::string atom = dbm.substr(at, stop - at);
            at = stop + 2;
            atom.erase(0, atom.find_first_not_of(' '));
            atom.erase(atom.find_last_not_of(' ') + 1);
            if (atom.empty() || atom.find('#') != std::string::npos || atom == "true") continue;
            kept += (kept.empty() ? "" : " && ") + atom;
        }
        disjunction += (disjunction.empty() ? "(" : " || (") + (kept.empty() ? "true" : kept) + ")";
    }
    return predicate + " && (" + disjunction + ")";
}

// Checks the query (a reachability question or an invariant) under the strategy and replays its witness
// or counterexample: every state along it must meet what the strategy lets plays reach. The number of
// states checked, or -1 when the query gave no trace.
int witnessStaysWithin(Loaded& m, const std::string& query, const std::string& under,
                       const std::string& setting) {
    JobQuery* record = nullptr;
    const std::string error = m.parse(query + under, &record);
    EXPECT_EQ(error, "") << query << under;
    if (!error.empty()) return -1;
    auto job = std::make_shared<QueryJob>(std::move(*record));
    m.checker->check(job);
    if (!job->trace) return -1;
    System& system = m.checker->getSystem();
    std::vector<std::string> states;
    {
        StateGuard initial(system.initialSymbolicState());
        const std::shared_ptr<Path> last =
            m.checker->generateTrace(initial.get(), concatTraces(job->trace, job->loopTrace), nullptr);
        for (const Path* p = last.get(); p != nullptr; p = p->parent.get())
            states.push_back(statePredicate(*p->state));
    }
    for (const std::string& state : states) {
        const std::string asked = "E<> " + state + under;
        EXPECT_EQ(budgeted(m, asked), JOB_SATISFIED)
            << "the witness of " << query << under << " leaves the strategy at " << state << setting;
    }
    return int(states.size());
}

// Every witness of a reachability question and every counterexample of an invariant under a won
// strategy is a play of it: each of its states lies where plays under the strategy go. Random games of
// both shapes, both stores, one action per point and the default. The strategy's sets often hold
// differences (x == y) where the model's local bounds let a clock go: a zone widened by those bounds alone
// met the sets at points no play reaches, and the search's witness left the strategy there.
TEST(StrategyReplays, WitnessesUnderAStrategyArePlaysOfIt) {
    std::mt19937 random(20261218);
    int checked = 0;
    auto within = [&](Loaded& m, const std::string& declaration, const std::string& setting) {
        if (budgeted(m, "strategy S = " + declaration) != JOB_SATISFIED) return;
        for (const char* query : {"E<> P.L3", "E<> P.L1", "A[] !P.L3", "A[] !P.L1", "E<> P.L3 && x > 1"})
            if (witnessStaysWithin(m, query, " under S", setting + " " + declaration) > 0) ++checked;
    };
    for (int g = 0; g < 24; ++g) {
        const GameModel::Text model = replayGame(random, g, g % 2 == 0);
        SCOPED_TRACE(model.name + "\n" + model.xml);
        for (uint8_t store : {0, 1})
            for (int8_t generate : {int8_t(0), int8_t(1)}) {
                VerificationOptions options = generatingOption(generate);
                options.strategyStore = store;
                options.traceKind = 1;
                const std::string setting =
                    "(store " + std::to_string(store) + ", generate " + std::to_string(generate) + ")";
                for (const char* declaration : {"control: A<> P.L3", "control: A[] !P.L2"}) {
                    Loaded m(model, options);
                    within(m, declaration, setting);
                }
            }
    }
    // The controller may act in L1 only where x == y: the environment's way to L1 (x reset at y == 3) is a
    // play, but not on to L3 from it.
    const std::string fixture = readFixture("reach_through_equal_clocks.xml");
    for (uint8_t store : {0, 1}) {
        VerificationOptions options = generatingOption(0);
        options.strategyStore = store;
        options.traceKind = 1;
        Loaded m(GameModel::Text{fixture, "reach_through_equal_clocks"}, options);
        ASSERT_EQ(budgeted(m, "strategy S = control: A[] !P.L2"), JOB_SATISFIED);
        EXPECT_EQ(budgeted(m, "E<> P.L3 && y - x == 3 under S"), JOB_UNSATISFIED);
        EXPECT_EQ(budgeted(m, "E<> P.L3 && x == y under S"), JOB_SATISFIED);
        for (const char* query : {"E<> P.L3", "A[] !P.L3", "E<> P.L4"})
            EXPECT_GT(witnessStaysWithin(m, query, " under S", " store " + std::to_string(store)), 0)
                << query;
    }
    EXPECT_GT(checked, 100);
}

// The game of reach_through_equal_clocks over its constants (L0's bound c, which the environment's move
// at y >= c waits for, and the bound d of the loop in L1) and the order of the clocks' declaration: the
// strategy acts in L1 only where x == y in every one, and no witness under it goes through the
// environment's move on to L3.
TEST(StrategyReplays, WitnessesThroughEqualClocksArePlaysOfTheStrategy) {
    const std::string fixture = readFixture("reach_through_equal_clocks.xml");
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    int checked = 0;
    for (const char* order : {"clock x, y;", "clock y, x;"})
        for (int c : {2, 3, 5})
            for (int d : {1, 2, 4}) {
                std::string xml = replaced(fixture, "clock x, y;", order);
                xml = replaced(xml, "y &lt;= 3", "y &lt;= " + std::to_string(c));
                xml = replaced(xml, "y &gt;= 3", "y &gt;= " + std::to_string(c));
                xml = replaced(xml, "y &gt;= 2", "y &gt;= " + std::to_string(d));
                const std::string name =
                    std::string(order) + " c=" + std::to_string(c) + " d=" + std::to_string(d);
                for (uint8_t store : {0, 1})
                    for (const char* declaration : {"control: A[] !P.L2", "control: A<> P.L3"}) {
                        VerificationOptions options = generatingOption(0);
                        options.strategyStore = store;
                        options.traceKind = 1;
                        Loaded m(GameModel::Text{xml, name}, options);
                        if (budgeted(m, std::string("strategy S = ") + declaration) != JOB_SATISFIED)
                            continue;
                        const std::string setting =
                            " " + name + " store " + std::to_string(store) + " " + declaration;
                        for (const char* query : {"E<> P.L3", "A[] !P.L3", "E<> P.L4"})
                            if (witnessStaysWithin(m, query, " under S", setting) > 0) ++checked;
                    }
            }
    EXPECT_GT(checked, 50);
}

// A query refused while it is read (a name it does not know, a syntax error, a strategy never declared)
// leaves nothing of itself behind: a strategy declared after it, and the queries under that one, answer
// and print as in a fresh checker, whatever kind of strategy the refused query named.
TEST(StrategyReplays, ARefusedQueryLeavesNothingToTheNextStrategy) {
    const std::string fixture = readFixture("reach_through_equal_clocks.xml");
    const char* const earlier[] = {
        "control_t*: A<> P.L3",       "control: A<> P.L3",     "control: A[] !P.L2",
        "control: A[ !P.L2 U P.L3 ]", "E<> control: A<> P.L3",
    };
    const char* const refused[] = {
        "E<> i == 0 under O",
        "E<> P.L3 under O &&",
        "E<> P.L3 under Q",
        "A<> unknown under O",
        "strategy R0 = control: A<> j > 0 under O",
    };
    const char* const after[] = {"A<> P.L3 under R", "E[] !P.L3 under R", "E<> P.L4 under R",
                                 "A[] !P.L2 under R"};
    // The answer to the declaration of R, R's text, and the answers under R.
    auto session = [&](const std::vector<std::string>& before) {
        Loaded m(GameModel::Text{fixture, "reach_through_equal_clocks"});
        for (const std::string& query : before) {
            JobQuery* record = nullptr;
            if (!m.parse(query, &record).empty()) continue;
            m.checker->check(std::make_shared<QueryJob>(std::move(*record)));
        }
        std::ostringstream text, answers;
        answers << budgeted(m, "strategy R = control: A<> P.L3") << "\n";
        if (auto strategy = m.checker->getStrategy()) strategy->print(text);
        for (const char* query : after) answers << query << ": " << budgeted(m, query) << "\n";
        return std::make_pair(text.str(), answers.str());
    };
    const auto fresh = session({});
    EXPECT_NE(fresh.second.find("A<> P.L3 under R: " + std::to_string(JOB_SATISFIED)), std::string::npos)
        << fresh.second;
    EXPECT_NE(fresh.second.find("E[] !P.L3 under R: " + std::to_string(JOB_UNSATISFIED)), std::string::npos)
        << fresh.second;
    for (const char* declaration : earlier) {
        // R's text may follow a graph the earlier game left; the refused query must add nothing to it.
        const std::string strategy = std::string("strategy O = ") + declaration;
        const auto declared = session({strategy});
        EXPECT_EQ(declared.second, fresh.second) << strategy;
        for (const char* query : refused) {
            const auto then = session({strategy, query});
            EXPECT_EQ(then.second, fresh.second) << strategy << "; " << query;
            EXPECT_EQ(then.first, declared.first) << strategy << "; " << query;
        }
    }
}

} // namespace
} // namespace gt
