// Recorded runs, the choice of the trace a checker keeps, and the texts of the run errors.
#include <gtest/gtest.h>

#include <sstream>

#include "simulate/concrete_trace.h"
#include "simulate/simulation_errors.h"
#include "simulate/trace_selection.h"
#include "tests/simulate/simulate_fixture.h"

namespace {

using namespace simtest;

// Each of the two locations has a single unguarded edge, leading to the other, so the next edge
// follows from the current location alone and `record` needs no random choice.
const std::string model = nta(
    "clock x;", {templ("P", {{"A", "", "", ""}, {"B", "", "", ""}}, {{"A", "B"}, {"B", "A"}})}, "system P;");

// Records a run with the call order of a run monitor: delays d, a transition after each but the last.
std::unique_ptr<ConcreteTrace> record(Sim& sim, const std::vector<double>& delays) {
    // The trace is built first so that it takes its start state before time moves. Each round then
    // keeps one order: the state before the delay, the delay itself, and the delay's entry with
    // the state it reached.
    auto trace = std::make_unique<ConcreteTrace>(*sim.state);
    for (size_t k = 0; k < delays.size(); ++k) {
        trace->recordState(*sim.state);
        sim.gen().delay(*sim.state, delays[k]);
        trace->addDelay(delays[k], *sim.state);
        if (k + 1 == delays.size()) break;
        // The null ends the edge list. The transition is recorded while the process is still in
        // the edge's source; the location is moved by hand afterwards.
        Edge* edges[] = {sim.edge("P", sim.at("P")->name), nullptr};
        trace->recordTransition(edges, *sim.state);
        sim.state->setLocation(0, edges[0]->target);
    }
    trace->finish(*sim.state);
    return trace;
}

TEST(Recorders, EntriesOfARun) {
    struct Case {
        std::vector<double> delays;
        std::vector<double> entryDelays;
        std::vector<size_t> transitionSizes; // entries, terminator included
    };
    // An entry pairs a delay with the transition after it. The last delay has none, so {1, 2, 3}
    // ends in an entry of size 1, the terminator alone. A last delay of 0 adds no entry, which is
    // why {1, 2, 0} gives two entries and {0} gives none.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {2, 2, 1}},
        {{1, 2, 0}, {1, 2}, {2, 2}},
        {{0}, {}, {}},
    };
    for (const Case& c : cases) {
        Sim sim(model);
        const auto trace = record(sim, c.delays);
        ASSERT_EQ(trace->size(), c.entryDelays.size());
        for (size_t k = 0; k < trace->size(); ++k) {
            EXPECT_EQ(trace->entries[k].delay, c.entryDelays[k]) << k;
            EXPECT_EQ(transitionSize(trace->entries[k].transition), c.transitionSizes[k]) << k;
        }
        EXPECT_TRUE(trace->lastState().equals(*sim.state));
        EXPECT_EQ(trace->initial->values[1], 0);
    }
}

TEST(Recorders, TraceSelection) {
    Sim sim(model);
    auto three = record(sim, {1, 1, 1});
    // Both runs are recorded on one simulation, so this one starts from the state the first one
    // reached.
    auto five = record(sim, {1, 1, 1, 1, 1});
    Sim later(model);
    later.gen().delay(*later.state, 100);
    auto empty = std::make_unique<ConcreteTrace>(*later.state);

    TraceSelection first;
    first.kind = TraceSelection::first;
    EXPECT_TRUE(first.wantsTrace());
    first.stored = std::move(five);
    EXPECT_FALSE(first.wantsTrace());
    // Three delays against the stored five. The comparison is strict: a run is not shorter than
    // itself.
    EXPECT_TRUE(first.isShorter(*three));
    EXPECT_FALSE(first.isShorter(*first.stored));
    // The stored run ends at time 5; a run without entries is compared by its start state.
    EXPECT_TRUE(first.isSmaller(1, *three));
    EXPECT_FALSE(first.isSmaller(1, *empty));
    EXPECT_FALSE(first.isSmaller(99, *three)) << "an index past the values";

    TraceSelection every;
    every.kind = TraceSelection::every;
    every.stored = std::move(three);
    EXPECT_TRUE(every.wantsTrace());
    TraceSelection none;
    EXPECT_FALSE(none.wantsTrace());
}

TEST(RunErrors, Texts) {
    Sim sim(model);
    std::ostringstream state;
    sim.state->print(state);
    EXPECT_EQ(TimeLockError(*sim.system, *sim.state, -1).what(), "Time-lock error:\nState:\n" + state.str());
    // A process index of 0 adds the line naming the process and its location; -1, above, leaves it
    // out.
    EXPECT_EQ(TimeLockError(*sim.system, *sim.state, 0).what(),
              "Time-lock error:\nin P.A\nState:\n" + state.str());
    EXPECT_EQ(ZenoError(*sim.state, 100000, 0.000123).what(),
              "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n"
              "Executed more than 100000 discrete transition while delaying only 0.000123 time units.\n"
              "State: " +
                  state.str() + "\n");
    // Read through a reference to the base class, as a handler of InvalidStateReachedError would,
    // the text is still the derived error's.
    const InvalidStateReachedError& base = ZenoError(*sim.state, 1, 1);
    EXPECT_NE(std::string(base.what()).find("Executed more than 1 discrete"), std::string::npos);
    EXPECT_STREQ(NoTransitionAvailableException(NoTransitionAvailableException::deadlock).what(),
                 "Deadlock: There are no outgoing transitions to choose from");
}

} // namespace
