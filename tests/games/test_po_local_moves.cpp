// The moves inside one observation class and the actions under which they can go round for ever: cycles per
// action, with plain and complemented lists of open actions.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "games/po/po_local_moves.h"
#include "games/po/po_state_pw_list.h"

namespace {

using zerk::ActionList;

TEST(LocalMoveGraph, TrapsTheActionsOpenAllAlongACycle) {
    struct Move {
        int from, to;
        ActionList actions;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        ActionList trapped;
    };
    const ActionList all{-2};
    const std::vector<Case> cases = {
        {"no move", {}, {}},
        {"a chain", {{0, 1, all}, {1, 2, all}, {2, 3, {1}}}, {}},
        {"two ways into one entry", {{0, 1, all}, {0, 2, all}, {1, 3, all}, {2, 3, all}}, {}},
        {"a loop in zero time", {{0, 0, all}}, {-3, -2}},
        {"a loop under one action", {{0, 1, all}, {1, 1, {2}}}, {-3, 2}},
        // Round 0 -> 1 -> 0 only action 1 stays open; 2 is open on the way out only.
        {"a cycle through a delay", {{0, 1, {-2, 2}}, {1, 0, {1, 2}}}, {-3, 1}},
        {"a cycle that closes no action's way", {{0, 1, {1}}, {1, 0, {2}}}, {}},
        // Everything but 1 and 3 is open round the first cycle, 3 round the second: only 1 stays free.
        {"cycles under complemented lists",
         {{0, 1, {-2, 1, 3}}, {1, 0, all}, {2, 3, {3}}, {3, 2, {-2, 1}}},
         {-3, -2, 1}},
        {"a cycle behind a chain", {{0, 1, all}, {1, 2, {4}}, {2, 3, {4, 5}}, {3, 1, {4}}}, {-3, 4}},
    };
    std::array<zerk::PWEntry, 4> entries;
    for (const Case& c : cases) {
        zerk::LocalMoveGraph graph;
        for (const Move& m : c.moves) graph.add(&entries[size_t(m.from)], &entries[size_t(m.to)], m.actions);
        EXPECT_EQ(graph.trappedActions(), c.trapped) << c.what;
        graph.clear();
        EXPECT_EQ(graph.trappedActions(), ActionList{}) << c.what << ": cleared";
    }
}

} // namespace
