/*
 * Feeds the initial state of small nets to the transition stage and checks which edge tuples it
 * emits, and in which order. A tuple names the sender first and then the receivers by process.
 * Edges without a channel come before the synchronisations, which follow by channel id, and an
 * entry without edges closes the list. Tests of normal runs compare the whole list through
 * enumerate. The two tests of errors build the stage themselves, because they have to look at the
 * recorded entries after put has thrown.
 */
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "explore/transition_filter.h"
#include "tests/explore/explore_fixture.h"

namespace {

using Edges = std::vector<Edge*>;

// The transition stage over a network, recording what it emits without taking the states.
struct Stage {
    TransitionFilter filter;
    xt::Recorder sink;
    explicit Stage(xt::Net& net) {
        sink.own = false;
        filter.notify(pipeline::key::SYSTEM, net.sys.get());
        filter.connect(&sink);
        filter.init();
    }
};

// Runs the transition stage on the initial state; answers the emitted tuples (the end marker last).
std::vector<Edges> enumerate(xt::Net& net) {
    Stage stage(net);
    stage.filter.put(net.initial());
    // The edges are copied out because the stage and its recorder end with this call. The end
    // marker becomes an empty tuple, which is the {} at the end of the expected lists.
    std::vector<Edges> out;
    for (auto& e : stage.sink.entries) out.push_back(e.edges);
    EXPECT_TRUE(stage.sink.entries.back().endMarker);
    return out;
}

TEST(Transitions, BroadcastCombinationsLowestProcessFastest) {
    xt::Net net;
    const int b = static_cast<int>(net.channel("b", true));
    auto p0 = net.process("P0", {{"A"}});
    auto p1 = net.process("P1", {{"A"}});
    auto p2 = net.process("P2", {{"A"}});
    auto p3 = net.process("P3", {{"A"}});
    Edge* s = net.edge(p0, 0, 0, b);
    Edge* a = net.edge(p1, 0, 0, -b);
    Edge* bb = net.edge(p1, 0, 0, -b);
    Edge* c = net.edge(p3, 0, 0, -b);
    Edge* d = net.edge(p3, 0, 0, -b);
    Edge* tau = net.edge(p2, 0, 0);
    net.done();
    // P1 and P3 have two receiving edges each, so the broadcast gives 2 * 2 = 4 tuples. P1 changes
    // with every tuple and P3 only after P1 has gone through both of its edges. P2 has no
    // receiving edge and simply does not appear.
    const std::vector<Edges> expected = {{tau}, {s, a, c}, {s, bb, c}, {s, a, d}, {s, bb, d}, {}};
    EXPECT_EQ(enumerate(net), expected);
}

TEST(Transitions, SendersWithoutPartnersAndSelfSynchronisation) {
    xt::Net net;
    const int c = static_cast<int>(net.channel("c"));
    const int b = static_cast<int>(net.channel("b", true));
    auto p = net.process("P", {{"A"}});
    auto q = net.process("Q", {{"A"}});
    Edge* bs = net.edge(p, 0, 0, b);
    net.edge(p, 0, 0, -b); // own process never receives
    Edge* cs = net.edge(p, 0, 0, c);
    net.edge(p, 0, 0, -c); // never with itself
    Edge* cr = net.edge(q, 0, 0, -c);
    net.done();
    // One-to-one comes first (lower channel id), then the broadcast alone.
    const std::vector<Edges> expected = {{cs, cr}, {bs}, {}};
    EXPECT_EQ(enumerate(net), expected);
}

TEST(Transitions, OneToOneAfterWideBroadcastIsTwoEdgesLong) {
    xt::Net net;
    const int b = static_cast<int>(net.channel("b", true));
    const int c = static_cast<int>(net.channel("c"));
    auto p = net.process("P", {{"A"}});
    auto q = net.process("Q", {{"A"}});
    auto r = net.process("R", {{"A"}});
    Edge* s = net.edge(p, 0, 0, b);
    Edge* rq = net.edge(q, 0, 0, -b);
    Edge* rr = net.edge(r, 0, 0, -b);
    Edge* cs = net.edge(q, 0, 0, c);
    Edge* cr = net.edge(r, 0, 0, -c);
    net.done();
    // The shorter tuple follows a longer one. If the third place were left over from the
    // broadcast, the pair would read {cs, cr, rr}.
    const std::vector<Edges> expected = {{s, rq, rr}, {cs, cr}, {}};
    EXPECT_EQ(enumerate(net), expected);
}

// While some process is in a committed location, a transition counts only if at least one of its
// edges leaves such a location, be it the sender's or a receiver's. P is the only committed
// process here.
TEST(Transitions, CommittedLocationsRestrictEveryKind) {
    xt::Net net;
    const int c = static_cast<int>(net.channel("c"));
    const int b = static_cast<int>(net.channel("b", true));
    auto p = net.process("P", {{"C", true}});
    auto q = net.process("Q", {{"A"}});
    auto r = net.process("R", {{"A"}});
    Edge* pTau = net.edge(p, 0, 0);
    net.edge(q, 0, 0);               // not committed: dropped
    Edge* pc = net.edge(p, 0, 0, c); // sender committed
    Edge* qc = net.edge(q, 0, 0, -c);
    net.edge(r, 0, 0, c);            // neither R nor Q committed: dropped
    Edge* qb = net.edge(q, 0, 0, b); // receiver P committed: taken
    Edge* pb = net.edge(p, 0, 0, -b);
    net.edge(r, 0, 0, b); // receivers Q? none on b; P receives: R's send with P is taken too
    net.done();
    auto got = enumerate(net);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], (Edges{pTau}));
    EXPECT_EQ(got[1], (Edges{pc, qc}));
    EXPECT_EQ(got[2], (Edges{qb, pb}));
    EXPECT_EQ(got[3].size(), 2u); // R's broadcast with P receiving
    // Four tuples and the end marker. Q's edge without a channel is missing, and so is R's send on
    // c, whose only partner besides P's own send is in Q.
    EXPECT_EQ(got.size(), 5u);
}

TEST(Transitions, NoEnabledEdgeGivesOnlyTheEndMarker) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    net.edge(p, 0, 0, 0, nullptr, nullptr, xt::constant(0));
    net.done();
    // A list with one empty tuple, the end marker, and not an empty list: the end is announced
    // even when the guard, constant 0, leaves nothing to emit.
    EXPECT_EQ(enumerate(net), (std::vector<Edges>{{}}));
}

TEST(Transitions, BroadcastOverflowRecyclesTheState) {
    xt::Net net;
    const int b = static_cast<int>(net.channel("wide", true));
    auto sender = net.process("S", {{"A"}});
    net.edge(sender, 0, 0, b);
    // Each of the 32 receivers has two choices, which makes 2^32 = 4294967296 combinations, one
    // more than the largest unsigned 32-bit value.
    for (int k = 0; k < 32; ++k) {
        auto p = net.process("R" + std::to_string(k), {{"A"}});
        net.edge(p, 0, 0, -b);
        net.edge(p, 0, 0, -b);
    }
    net.done();
    Stage stage(net);
    try {
        stage.filter.put(net.initial());
        ADD_FAILURE();
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.getChannelName(), "wide");
        EXPECT_NE(std::string(e.getStateText()).find("S.A"), std::string::npos);
    }
    // The overflow is noticed before the first combination goes out, so the sink has not received
    // even a part of them.
    EXPECT_TRUE(stage.sink.entries.empty());
}

TEST(Transitions, GuardErrorsRecycleTheState) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    net.edge(p, 0, 0);
    net.edge(p, 0, 0, 0, nullptr, nullptr,
             xt::action([](EvaluationContext&) -> int32_t { throw std::runtime_error("guard"); }));
    net.done();
    Stage stage(net);
    EXPECT_THROW(stage.filter.put(net.initial()), std::runtime_error);
    // The first edge has no guard and was emitted before the second guard threw. Nothing comes
    // after it, not even the end marker, so a reader of the output must not count on one after an
    // error.
    EXPECT_EQ(stage.sink.entries.size(), 1u);
}

} // namespace
