// The successors of a concrete state within a horizon: transitions combined from the windows of their
// edges (internal, one-to-one, broadcast), committed locations, the urgent cut-off and the largest delay.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/evaluation_errors.h"
#include "simulate/horizon_successors.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using namespace simtest;

// The windows are closed intervals, so an end that excludes x is written as the nearest double
// under it. {2, below(4)} and {4, 5} follow each other with no delay in common and no double
// between them.
double below(double x) {
    return std::nextafter(x, -inf);
}
// The counterpart for a start that excludes x: once a window ends at 5, the next one begins at
// above(5).
double above(double x) {
    return std::nextafter(x, inf);
}

// S sends on c, b (broadcast) and u (urgent); RA and RB receive; RA has a second receiver on b; P has an
// internal edge; K can be put into a committed location.
const std::string channels =
    nta("clock x; chan c; broadcast chan b; urgent chan u;",
        {templ("S", {{"A", "", "", ""}}, {{"A", "A", "", "c!"}, {"A", "A", "", "b!"}, {"A", "A", "", "u!"}}),
         templ("RA", {{"A", "", "", ""}},
               {{"A", "A", "", "c?"}, {"A", "A", "", "b?"}, {"A", "A", "", "b?"}, {"A", "A", "", "u?"}}),
         templ("RB", {{"A", "", "", ""}}, {{"A", "A", "", "c?"}, {"A", "A", "", "b?"}}),
         templ("P", {{"A", "", "", ""}}, {{"A", "A"}, {"A", "A"}}),
         templ("K", {{"N", "", "", ""}, {"C", "", "", "committed"}}, {})},
        "system S, RA, RB, P, K;");

// Names the edge by process and position instead of by pointer, because the edges belong to a Sim
// and each case builds its own after the table is written.
struct Entry {
    const char* process;
    // The position follows the order of the edges in the template: for RA, 0 is c?, 1 and 2 are
    // b?, and 3 is u?. Reordering the edges in the model shifts these numbers.
    size_t edge; // among the edges of the process's location A
    DelayWindowSet windows;
    // Handed on to buildTransitions as it stands. Location A is not committed in the model, so
    // this flag alone makes an edge count as leaving a committed location.
    bool committed = false;
};

using Parts = std::vector<std::pair<const char*, size_t>>;

// The transition of the given edges (process, edge of its location A).
Transition transitionOf(const Sim& sim, const Parts& parts) {
    std::vector<Edge*> edges;
    for (const auto& [process, edge] : parts) edges.push_back(sim.edge(process, "A", edge));
    // internTransition receives a bare pointer without a count, so the null entry has to mark the
    // end of the edges.
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

// Expected transitions are compared by position, so their order in a case is part of what is
// tested. Within one transition the sender comes first and its receivers after it.
struct Expected {
    Parts edges;
    DelayWindowSet windows;
};

TEST(HorizonSuccessors, TransitionsFromTheWindowsOfTheirEdges) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        bool committedState;
        std::vector<Expected> expected;
    };
    // In the broadcast case the sender is open on 0 to 10, RA on 2 to 5 and RB on 4 to 8. Both
    // receive on 4 to 5, RA alone from 2 to just below 4, RB alone from just above 5 to 8. What
    // remains, 0 to just below 2 and just above 8 to 10, is the sender's alone, in two windows of
    // one transition listed last.
    const std::vector<Case> cases = {
        {"one-to-one: the common part",
         {{"S", 0, {{0, 10}}}, {"RA", 0, {{2, 5}}}},
         false,
         {{{{"S", 0}, {"RA", 0}}, {{2, 5}}}}},
        {"a receiver that never meets the sender is not listed",
         {{"S", 0, {{0, 10}}}, {"RA", 0, {{12, 20}}}},
         false,
         {}},
        {"broadcast: delays split by the receivers enabled",
         {{"S", 1, {{0, 10}}}, {"RA", 1, {{2, 5}}}, {"RB", 1, {{4, 8}}}},
         false,
         {{{{"S", 1}, {"RA", 1}}, {{2, below(4)}}},
          {{{"S", 1}, {"RA", 1}, {"RB", 1}}, {{4, 5}}},
          {{{"S", 1}, {"RB", 1}}, {{above(5), 8}}},
          {{{"S", 1}}, {{0, below(2)}, {above(8), 10}}}}},
        {"internal edges first, then each sender's",
         {{"S", 0, {{0, 10}}}, {"RA", 0, {{0, 1}}}, {"P", 0, {{3, 4}}}},
         false,
         {{{{"P", 0}}, {{3, 4}}}, {{{"S", 0}, {"RA", 0}}, {{0, 1}}}}},
        {"in a committed state an internal edge of an uncommitted location is not listed",
         {{"P", 0, {{0, 1}}}, {"P", 1, {{0, 1}}, true}},
         true,
         {{{{"P", 1}}, {{0, 1}}}}},
        {"in a committed state an uncommitted sender needs a committed receiver",
         {{"S", 0, {{0, 10}}}, {"RA", 0, {{0, 10}}}, {"RB", 0, {{0, 10}}, true}},
         true,
         {{{{"S", 0}, {"RB", 0}}, {{0, 10}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Sim per case keeps the location set for K in one case from reaching the next.
        Sim sim(channels);
        // K has no edges, so moving it to C makes the state committed without adding a transition
        // of its own. The flags of the entries are set separately and must fit this state.
        if (c.committedState) sim.state->setLocation(sim.process("K"), sim.location("K", "C"));
        std::vector<EdgeWindows> perEdge;
        // The records keep the order of the entries. The case about internal edges relies on this:
        // P is given last and still expected first.
        for (const Entry& e : c.entries)
            perEdge.push_back({sim.edge(e.process, "A", e.edge), e.windows, e.committed});
        const std::vector<TransitionWindows> list = buildTransitions(*sim.system, perEdge, *sim.state);
        // The loop below indexes both lists with the same k, so a difference in length has to end
        // the test here.
        ASSERT_EQ(list.size(), c.expected.size());
        for (size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].transition, transitionOf(sim, c.expected[k].edges)) << k;
            EXPECT_EQ(list[k].windows, c.expected[k].windows) << k;
        }
    }
}

// RA's two receivers on b are open on 2 to 5 and 4 to 8, so at a delay from 4 to 5 one process
// could answer the same broadcast by two edges.
TEST(HorizonSuccessors, TwoReceiversOfOneProcessInOneBroadcastAreRefused) {
    Sim sim(channels);
    // The sender's windows do not reach the receivers' overlap: the inputs are refused all the same.
    const std::vector<EdgeWindows> perEdge = {
        {sim.edge("S", "A", 1), {{0, 1}}, false},
        {sim.edge("RA", "A", 1), {{2, 5}}, false},
        {sim.edge("RA", "A", 2), {{4, 8}}, false},
    };
    // The exception is caught by its own type because the context, here the label of the receiving
    // edges, is checked besides the message.
    try {
        buildTransitions(*sim.system, perEdge, *sim.state);
        ADD_FAILURE() << "no error";
    } catch (const NonDeterministicInputs& e) {
        EXPECT_STREQ(e.what(), "$Non_deterministic_input_is_not_supported_by_SMC");
        EXPECT_EQ(e.context, "b?");
    }
}

TEST(HorizonSuccessors, UrgentSynchronisationsCutTime) {
    Sim sim(channels);
    auto transition = [&](const Parts& parts) { return transitionOf(sim, parts); };
    const Transition internal = transition({{"P", 0}});
    const Transition other = transition({{"P", 1}});
    // Edge 2 of S is u! and edge 3 of RA is u?, the one pair in this model on the urgent channel.
    const Transition urgent = transition({{"S", 2}, {"RA", 3}});
    struct Case {
        const char* name;
        std::vector<TransitionWindows> list;
        double cut;
        std::vector<TransitionWindows> left;
    };
    // In the first case the urgent pair opens at 3. The internal edge keeps 1 to 2 and loses 4 to
    // 6; the other transition, open only from 5, is left without windows and drops out, so three
    // entries become two. The urgent pair itself shrinks to the single delay 3. The last case
    // shows that an entry with no windows is removed even when the cut is infinite.
    const std::vector<Case> cases = {
        {"an urgent synchronisation from 3 cuts every window at 3",
         {{internal, {{1, 2}, {4, 6}}}, {other, {{5, 9}}}, {urgent, {{3, 7}}}},
         3,
         {{internal, {{1, 2}}}, {urgent, {{3, 3}}}}},
        {"a window that contains the cut stays up to it",
         {{internal, {{1, 4}}}, {urgent, {{3, 7}}}},
         3,
         {{internal, {{1, 3}}}, {urgent, {{3, 3}}}}},
        {"without an urgent synchronisation nothing is cut",
         {{internal, {{1, 2}}}, {other, {}}},
         inf,
         {{internal, {{1, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // applyUrgentCutoff changes the list in place and returns the cut, so it works on a copy
        // of the constant case.
        std::vector<TransitionWindows> list = c.list;
        EXPECT_EQ(applyUrgentCutoff(*sim.system, list, *sim.state), c.cut);
        ASSERT_EQ(list.size(), c.left.size());
        for (size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list[k].transition, c.left[k].transition) << k;
            EXPECT_EQ(list[k].windows, c.left[k].windows) << k;
        }
    }
}

// Runs the whole computation from the model's state, where the tests above feed windows in by
// hand.
TEST(HorizonSuccessors, OfAState) {
    // S may send on the urgent channel once v is 1; P can fire from x = 1 on.
    const std::string model =
        nta("clock x; int v; urgent chan u;",
            {templ("S", {{"A", "x <= 5", "", ""}, {"B", "", "", ""}}, {{"A", "B", "v == 1", "u!"}}),
             templ("R", {{"A", "", "", ""}}, {{"A", "A", "", "u?"}}),
             templ("P", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B", "x >= 1"}})},
            "system S, R, P;");
    struct Case {
        const char* name;
        int v;
        size_t transitions;
        double maxDelay;
    };
    // With v at 0 the guard of S fails, and P is open from 1 until the invariant of S ends the
    // delay at 5. With v at 1 the urgent pair is enabled at once, so the largest delay is 0 and P,
    // which needs x >= 1, is out of reach. One transition is left either way.
    const Case cases[] = {
        {"the invariant bounds the delay", 0, 1, 5},
        {"an urgent synchronisation enabled now allows no delay", 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(model);
        // The guard of S reads v from the state, so the value has to be in place before the
        // successors are computed.
        sim.integer("v") = c.v;
        // The horizon of 100 lies far beyond the invariant, so a largest delay of 5 can't come
        // from the horizon.
        const ConcreteSuccessors result = successorsWithinHorizon(*sim.system, sim.gen(), *sim.state, 100);
        ASSERT_EQ(result.successors.size(), c.transitions);
        EXPECT_EQ(result.maxDelay, c.maxDelay);
        const ConcreteSuccessors::Successor& only = result.successors[0];
        if (c.v == 0) {
            EXPECT_EQ(only.transition[0], sim.edge("P", "A"));
            ASSERT_EQ(only.ranges.size(), 1u);
            EXPECT_EQ(only.ranges[0].start, 1);
            EXPECT_EQ(only.ranges[0].finish, 5);
        } else {
            EXPECT_EQ(only.transition[0], sim.edge("S", "A"));
        }
    }
    // No edge at all: nothing to list, the invariant alone bounds the delay.
    Sim still(nta("clock x;", {templ("P", {{"A", "x <= 2", "", ""}}, {})}, "system P;"));
    // The result must be 2 from x <= 2, not the horizon of 100, although there is no edge whose
    // windows could carry that bound.
    const ConcreteSuccessors none = successorsWithinHorizon(*still.system, still.gen(), *still.state, 100);
    EXPECT_TRUE(none.successors.empty());
    EXPECT_EQ(none.maxDelay, 2);
}

// Transitions (their edges) with their windows, in the order listed.
using Listed = std::vector<std::pair<std::vector<Edge*>, DelayWindowSet>>;

// A failed ASSERT leaves this helper but not the test that called it, so the caller's remaining
// cases still run.
void expectListed(const ConcreteSuccessors& result, const Listed& expected) {
    ASSERT_EQ(result.successors.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        std::vector<Edge*> edges = expected[k].first;
        edges.push_back(nullptr);
        EXPECT_EQ(result.successors[k].transition, internTransition(edges.data())) << k;
        // The ranges are turned into a window set so that one comparison covers their number,
        // order and both ends.
        DelayWindowSet windows;
        for (const ConcreteSuccessors::Range& r : result.successors[k].ranges)
            windows.emplace_back(r.start, r.finish);
        EXPECT_EQ(windows, expected[k].second) << k;
    }
}

// P broadcasts on go from x = 1 within x <= 5; Q receives under the guard given into Q1 with the invariant
// given; R, when present, always receives and stays open.
std::string broadcastTo(const std::string& guard, const std::string& invariant, const std::string& update,
                        bool withR) {
    // Neither clock is reset before the broadcast, so x and y advance together from the initial
    // state and a bound on either reads directly as a delay: y >= 3 means from delay 3 on.
    std::vector<std::string> templates = {
        templ("P", {{"A", "x <= 5", "", ""}, {"U", "", "", "urgent"}}, {{"A", "U", "x >= 1", "go!"}}),
        templ("Q", {{"Q0", "", "", ""}, {"Q1", invariant, "", ""}}, {{"Q0", "Q1", guard, "go?", update}})};
    // The template and its name in the system line depend on the same flag and have to change
    // together.
    if (withR)
        templates.push_back(templ("R", {{"R0", "", "", ""}, {"R1", "", "", ""}}, {{"R0", "R1", "", "go?"}}));
    return nta("clock x, y; broadcast chan go;", templates, withR ? "system P, Q, R;" : "system P, Q;");
}

// A receiver whose guard holds takes part in the broadcast; where its target's invariant refuses it, the
// broadcast cannot be taken at all, neither with it nor without it.
TEST(HorizonSuccessors, BroadcastsTakeEveryReceiverWhoseGuardHolds) {
    struct Case {
        const char* name;
        std::string guard, invariant, update;
        bool withR;
        std::vector<std::pair<std::string, DelayWindowSet>> expected; // receivers taking part ("" for none)
    };
    // P can send from 1 to 5. With guard y >= 3 and invariant y <= 4, P goes alone from 1 to just
    // below 3 and with Q from 3 to 4; after 4 the guard still holds but Q1 refuses, so nothing is
    // listed up to 5. With the update y = 0 the invariant is judged on the reset clock, and Q can
    // take part over the whole 1 to 5.
    const std::vector<Case> cases = {
        {"an unguarded receiver closed from 2 on", "", "y <= 2", "", false, {{"Q", {{1, 2}}}}},
        {"a guarded receiver that is always refused", "y >= 3", "y <= 2", "", false, {{"", {{1, below(3)}}}}},
        {"a guarded receiver refused from 4 on",
         "y >= 3",
         "y <= 4",
         "",
         false,
         {{"Q", {{3, 4}}}, {"", {{1, below(3)}}}}},
        {"a receiver that leaves a gap to the sender alone",
         "y >= 2 && y <= 3",
         "",
         "",
         false,
         {{"Q", {{2, 3}}}, {"", {{1, below(2)}, {above(3), 5}}}}},
        {"a receiver that resets its target's clock", "", "y <= 2", "y = 0", false, {{"Q", {{1, 5}}}}},
        {"one refusing receiver stops the others too", "", "y <= 2", "", true, {{"QR", {{1, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(broadcastTo(c.guard, c.invariant, c.update, c.withR));
        const ConcreteSuccessors result = successorsWithinHorizon(*sim.system, sim.gen(), *sim.state, 100);
        // The bound is P's own x <= 5 in every case: a refused broadcast takes away windows but
        // does not shorten the time that may pass.
        EXPECT_EQ(result.maxDelay, 5);
        Listed expected;
        for (const auto& [receivers, windows] : c.expected) {
            std::vector<Edge*> edges = {sim.edge("P", "A")};
            // Each letter is the name of a process, and its starting location is that letter
            // followed by 0, so "QR" adds the edges from Q0 and R0 after the sender's.
            for (const char receiver : receivers)
                edges.push_back(sim.edge(std::string(1, receiver), std::string(1, receiver) + "0"));
            expected.emplace_back(edges, windows);
        }
        expectListed(result, expected);
    }
    // The refused receiver keeps its record: no window to fire in, the delays at which it blocks.
    Sim sim(broadcastTo("y >= 3", "y <= 2", "", false));
    const std::vector<EdgeWindows> records = sim.gen().edgeWindows(*sim.state, 100);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].edge, sim.edge("Q", "Q0"));
    EXPECT_TRUE(records[1].windows.empty());
    // The guard holds from 3, Q1 would need y <= 2, and time ends at 5, so Q refuses on all of 3
    // to 5. Taking these delays from P's 1 to 5 leaves the 1 to just below 3 expected in the
    // second case above.
    EXPECT_EQ(records[1].refused, (DelayWindowSet{{3, 5}}));
}

// Q's receivers listen on the channel k names now, not on every channel k could name, whether or not S, which
// could send on the other channels, is there.
TEST(HorizonSuccessors, ReceiversTakeTheChannelTheirIndexNames) {
    // The edges of S are guarded by off, which starts false and is never set, so S adds possible
    // senders on index 1 without ever firing. The expected list is therefore the same with and
    // without it.
    auto model = [](bool withS) {
        std::vector<std::string> templates = {
            templ("P", {{"A", "x <= 5", "", ""}, {"U", "", "", ""}},
                  {{"A", "U", "x >= 1", "go[0]!"}, {"A", "U", "x >= 1", "c[0]!"}}),
            templ("Q", {{"Q0", "", "", ""}, {"Q1", "", "", ""}},
                  {{"Q0", "Q1", "y >= 2", "go[k]?"}, {"Q0", "Q1", "", "c[k]?"}})};
        if (withS)
            templates.push_back(templ("S", {{"S0", "", "", ""}, {"S1", "", "", ""}},
                                      {{"S0", "S1", "off", "go[1]!"}, {"S0", "S1", "off", "c[1]!"}}));
        return nta("clock x, y; broadcast chan go[2]; chan c[2]; int[0,1] k; bool off;", templates,
                   withS ? "system P, Q, S;" : "system P, Q;");
    };
    for (const bool withS : {false, true})
        for (const int k : {0, 1}) {
            SCOPED_TRACE(std::string(withS ? "with S, " : "") + "k = " + std::to_string(k));
            Sim sim(model(withS));
            Edge* const broadcast = sim.edge("P", "A", 0);
            Edge* const pair = sim.edge("P", "A", 1);
            // With k at 0, Q hears both senders: it joins the broadcast from 2 on, leaves P alone
            // before that, and pairs with c[0] from 1 to 5. With k at 1 it listens on go[1] and
            // c[1], so the broadcast goes out alone for 1 to 5 and the one-to-one send, lacking a
            // partner, is not listed.
            const Listed expected = k == 0 ? Listed{{{broadcast, sim.edge("Q", "Q0", 0)}, {{2, 5}}},
                                                    {{broadcast}, {{1, below(2)}}},
                                                    {{pair, sim.edge("Q", "Q0", 1)}, {{1, 5}}}}
                                           : Listed{{{broadcast}, {{1, 5}}}};
            sim.integer("k") = k;
            expectListed(successorsWithinHorizon(*sim.system, sim.gen(), *sim.state, 100), expected);
        }
}

TEST(DelayWindows, Subtraction) {
    struct Case {
        DelayWindowSet a, b, difference;
    };
    // Removing a closed window takes its end points too, so what is left stops one double short of
    // them. In the fourth case 1 to 3 touches 0 to 1 and 3 to 4 in a single point each, and just
    // those two points go. A window removed whole leaves no empty remainder behind.
    const Case cases[] = {
        {{{0, 10}}, {{2, 5}}, {{0, below(2)}, {above(5), 10}}},
        {{{0, 10}}, {{0, 10}}, {}},
        {{{0, 10}}, {{5, inf}}, {{0, below(5)}}},
        {{{0, 1}, {3, 4}}, {{1, 3}}, {{0, below(1)}, {above(3), 4}}},
        {{{2, 5}}, {{0, 1}, {6, 7}}, {{2, 5}}},
        {{{2, 5}}, {}, {{2, 5}}},
        {{}, {{2, 5}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(subtractWindows(c.a, c.b), c.difference);
}

} // namespace
