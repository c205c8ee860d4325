// The order in which a model lists its edges decides nothing: the same game with its edges in the other
// order has the same verdict, the same winning and losing sets in every discrete state, and a strategy
// that allows the same moves at the same points. The graph lists an entry's outgoing edges in the reverse
// order of their making, so of the two orders one gives the controller's moves first and the other the
// environment's.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/system_clocks.h"
#include "runtime/transition.h"
#include "tests/games/solver.h"
#include "zones/fed_text.h"

namespace gt {
namespace {

// Where the strategy of the until objective takes the controller's move between two locations, solved
// by hand.
struct ExpectedMove {
    const char* from;
    const char* to;
    const char* points;
};

struct OrderCase {
    const char* name;
    const char* declarations;
    std::vector<Loc> locations;
    std::vector<Move> moves; // in one order; the test also solves them reversed
    Objective until;         // reach win avoiding lose
    Objective weak;          // never lose unless win came first
    ExpectedMove move;
};

std::vector<OrderCase> orderCases() {
    return {
        // At x = 1 the environment may loop for ever without time passing: the point is not won, and
        // the strategy must not take the controller's move there.
        {"zero-time loop of the environment",
         "clock x;",
         {{"A"}, {"G"}},
         {{"A", "A", false, "x == 1"}, {"A", "G", true}},
         {"false", "P.G", true},
         {"P.G", "false", true},
         {"A", "G", "(1<x) || (x<1)"}},
        {"two zero-time loops of the environment",
         "clock x;",
         {{"A", "x <= 4"}, {"G"}},
         {{"A", "A", false, "x == 1"}, {"A", "G", true, "x <= 3"}, {"A", "A", false, "x == 2"}},
         {"false", "P.G", true},
         {"P.G", "false", true},
         {"A", "G", "(1<x && x<2) || (2<x && x<=3) || (x<1)"}},
        // The environment's loop goes through B, where the invariant makes it move back at once.
        {"zero-time loop through two locations",
         "clock x;",
         {{"A"}, {"B", "x <= 1"}, {"G"}},
         {{"A", "B", false, "x == 1"}, {"B", "A", false}, {"A", "G", true}},
         {"false", "P.G", true},
         {"P.G", "false", true},
         {"A", "G", "(1<x) || (x<1)"}},
        // The controller may take G on [1, 3], the environment Bad on [2, 4]: only [1, 2) is the
        // controller's.
        {"overlapping guards of both players",
         "clock x;",
         {{"A", "x <= 5"}, {"G"}, {"Bad"}},
         {{"A", "G", true, "x >= 1 && x <= 3"}, {"A", "Bad", false, "x >= 2 && x <= 4"}},
         {"P.Bad", "P.G", true},
         {"P.Bad", "P.G", true},
         {"A", "G", "(1<=x && x<2)"}},
        // An until objective whose side condition the environment's loop keeps and whose goal needs the
        // controller: the loop at x == 2 spoils the controller's move there, Bad from 3 on.
        {"until with a loop and a losing move",
         "clock x;",
         {{"A", "x <= 5"}, {"G"}, {"Bad"}},
         {{"A", "G", true, "x >= 1"}, {"A", "A", false, "x == 2"}, {"A", "Bad", false, "x >= 3"}},
         {"P.Bad", "P.G", true},
         {"P.Bad", "P.G", true},
         {"A", "G", "(1<=x && x<2) || (2<x && x<3)"}},
        // No time passes in U: there the controller's move counts only where the environment cannot
        // move, [1, 2).
        {"urgent location where both players may move",
         "clock x;",
         {{"I"}, {"U", "", "urgent"}, {"G"}, {"Bad"}},
         {{"I", "U", true}, {"U", "G", true, "x >= 1"}, {"U", "Bad", false, "x >= 2"}},
         {"P.Bad", "P.G", true},
         {"P.Bad", "P.G", true},
         {"U", "G", "(1<=x && x<2)"}},
    };
}

// What a solve leaves, keyed by texts that do not depend on the model's addresses: per discrete state,
// the winning and losing sets of its entries united, the points the strategy allows, and per transition
// the points where it takes the transition.
struct Outcome {
    bool verdict = false;
    std::map<std::string, dbm::fed_t> winning, losing, allowed;
    std::map<std::string, dbm::fed_t> moves;      // discrete state, then transition
    std::map<std::string, std::string> moveTexts; // by "P.A->P.G": the points, DBMs in sorted order
};

std::string discreteText(const SymbolicState& state) {
    std::ostringstream out;
    state.printDiscrete(out);
    return out.str();
}

std::string transitionText(Transition transition) {
    std::ostringstream out;
    printTransition(out, transition);
    return out.str();
}

// A federation's text with its DBMs in sorted order: which DBM comes first depends on how the set was
// built.
std::string sortedText(const dbm::fed_t& f, const SystemClockAccessor& clocks) {
    dbm::fed_t merged = f;
    merged.mergeByHull(0, 2);
    std::string text = dbm::federationToString(merged, clocks, false);
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t end = text.find(" || ", at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 4;
    }
    std::sort(parts.begin(), parts.end());
    text.clear();
    for (const std::string& p : parts) text += (text.empty() ? "" : " || ") + p;
    return text;
}

void uniteInto(std::map<std::string, dbm::fed_t>& sets, const std::string& key, const dbm::fed_t& f) {
    auto [at, fresh] = sets.try_emplace(key, f);
    if (!fresh) at->second.uniteWith(f);
}

Outcome outcomeOf(Solver& s, bool verdict) {
    Outcome o;
    o.verdict = verdict;
    zerk::ZerkStateSet& graph = *s.m.graph;
    StateGuard scratch(SymbolicState::create(s.m.system.get()));
    SymbolicState& state = *scratch.get();
    IntrusiveHashTable::Iterator it(graph.table);
    IntrusiveHashNode* n;
    while (it.next(n)) {
        auto* entry = static_cast<GraphEntry*>(n);
        graph.loadState(entry, state);
        const std::string at = discreteText(state);
        uniteInto(o.winning, at, graph.winningFed(entry));
        uniteInto(o.losing, at, graph.losingFed(entry));
        if (!s.strategy) continue;
        o.allowed[at] = s.strategy->allowedFederation(s.strategy->findNode(state));
        for (const GraphEdge* e = entry->outgoing; e != nullptr; e = e->nextOut) {
            state.zone = dbm::fed_t(s.m.zone({}));
            s.strategy->restrictToAction(state, e->transition);
            const std::string move = transitionText(e->transition);
            o.moves[at + move] = state.zone;
            o.moveTexts[move.substr(0, move.find(" {"))] =
                sortedText(state.zone, SystemClockAccessor(*s.m.system, state));
        }
    }
    return o;
}

void expectSame(const std::map<std::string, dbm::fed_t>& a, const std::map<std::string, dbm::fed_t>& b,
                const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (const auto& [key, f] : a) {
        auto other = b.find(key);
        ASSERT_NE(other, b.end()) << what << " " << key;
        EXPECT_EQ(f.exactRelation(other->second), dbm::EQUAL) << what << " " << key;
    }
}

GameModel::Text inOrder(const OrderCase& c, bool reversed) {
    std::vector<Move> moves = c.moves;
    if (reversed) std::reverse(moves.begin(), moves.end());
    return game(c.name, c.declarations, c.locations, moves);
}

// Solves on a new graph.
Outcome solveOnce(Solver& s, const Objective& objective, const SolveOptions& o) {
    s.freshGraph();
    const bool verdict = s.solve(objective.lose, objective.win, o);
    EXPECT_EQ(verdict, objective.expected);
    Outcome result = outcomeOf(s, verdict);
    EXPECT_EQ(s.m.system->outstandingStates, 0);
    return result;
}

TEST(EdgeOrder, SetsAndStrategiesDoNotDependOnIt) {
    for (const OrderCase& c : orderCases()) {
        Solver inListOrder(inOrder(c, false)), inReverseOrder(inOrder(c, true));
        for (bool weak : {false, true}) {
            for (Instance instance : {Instance::Winning, Instance::Losing, Instance::Both}) {
                if (instance == (weak ? Instance::Winning : Instance::Losing)) continue;
                for (int32_t generate : {0, 1, 2}) {
                    for (int32_t storeType : {0, 1}) {
                        SCOPED_TRACE(std::string(c.name) + (weak ? ", weak" : ", until") + ", " +
                                     instanceName(instance) + ", generate " + std::to_string(generate) +
                                     (storeType == 0 ? ", federations" : ", diagrams"));
                        SolveOptions o;
                        o.weak = weak;
                        o.instance = instance;
                        o.generate = generate;
                        o.storeType = storeType;
                        const Objective& objective = weak ? c.weak : c.until;
                        const Outcome listed = solveOnce(inListOrder, objective, o);
                        const Outcome reversed = solveOnce(inReverseOrder, objective, o);
                        EXPECT_EQ(listed.verdict, reversed.verdict);
                        expectSame(listed.winning, reversed.winning, "winning set");
                        expectSame(listed.losing, reversed.losing, "losing set");
                        expectSame(listed.allowed, reversed.allowed, "allowed by the strategy");
                        expectSame(listed.moves, reversed.moves, "move of the strategy");
                        if (weak) continue;
                        const std::string move = std::string("P.") + c.move.from + "->P." + c.move.to;
                        EXPECT_EQ(listed.moveTexts.at(move), c.move.points) << move;
                        EXPECT_EQ(reversed.moveTexts.at(move), c.move.points) << move;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace gt
