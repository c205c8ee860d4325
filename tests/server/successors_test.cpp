// getSuccessors through the session over the registry's real successor stages, and the session's own
// source and record stages with scripted neighbours.
#include "common/exceptions.h"
#include "explore/strategy.h"
#include "runtime/evaluation_errors.h"
#include "server/successor_stages.h"
#include "tests/explore/explore_fixture.h"
#include "tests/server/session_doubles.h"
#include "tests/support/explore_doubles.h"
#include "zones/fed.h"

#include <gtest/gtest.h>

namespace {

using namespace sessiontest;
using xt::Loc;
using xt::upper;

// The raw upper bound of clock `clock` in the first zone of the state.
dbm::rawbound_t upperOf(const SymbolicState& state, uint32_t clock) {
    // Row clock, column 0 of the matrix, which bounds the clock against the reference clock. The
    // first DBM is dereferenced, so the zone must not be empty.
    return state.zone.first()->dbm.matrix()[clock * state.zone.getDimension()];
}

struct SuccessorsTest : ::testing::Test {
    // Loads a model whose compiled System is the network's.
    void load() {
        // Each test builds its processes, invariants and edges before calling load, which
        // completes the network here. The script must hold the finished system and be installed
        // before loadSystem, since that call takes the prebuilt system. VALID_MODEL only supplies
        // a text that loads without errors.
        net.done();
        script.prebuilt = net.sys;
        useScript(session, script);
        session.loadSystem(VALID_MODEL);
        ASSERT_TRUE(session.document->errors.empty());
    }
    // Asks for the successors of a newly made initial state at every call, using whatever strategy
    // the session holds at that moment.
    std::vector<SuccessorRecord> successorsOfInitial() {
        PooledState state = session.getInitialStateSymbolic();
        return session.getSuccessors(*state, session.zoneStrategy);
    }

    // The session is declared last and so is destroyed first, while the script and the network it
    // was given still exist.
    xt::Net net;
    Script script;
    engine_session session;
};

TEST_F(SuccessorsTest, DelayUpToTheInvariantThenTheEdge) {
    auto p = net.process("P", {{"A"}, {"B"}});
    p->locations[0]->setInvariant(upper(2, 5), ZOLT::expression_t());
    net.edge(p, 0, 1);
    load();
    auto records = successorsOfInitial();
    ASSERT_EQ(records.size(), 1u);
    // The source of a record is the state after the delay: x has grown from 0 up to its invariant
    // x <= 5.
    EXPECT_EQ(upperOf(*records[0].source, 2), dbm::boundLE(5));
    ASSERT_TRUE(records[0].destination);
    EXPECT_EQ(records[0].destination->getLocation(0), p->locations[1]);
    EXPECT_EQ(records[0].transition[0], p->edges.at(0).get());
    // One process takes part, so the tuple is one edge followed by null.
    EXPECT_EQ(records[0].transition[1], nullptr);
}

TEST_F(SuccessorsTest, CommittedLocationDoesNotDelay) {
    auto p = net.process("P", {{"A", true}, {"B"}});
    net.edge(p, 0, 1);
    load();
    auto records = successorsOfInitial();
    ASSERT_EQ(records.size(), 1u);
    // Clocks start at 0, and the source keeps that bound because no time passes.
    EXPECT_EQ(upperOf(*records[0].source, 2), dbm::boundLE(0));
}

TEST_F(SuccessorsTest, LocationWithoutInvariantDelaysWithoutBound) {
    auto p = net.process("P", {{"A"}, {"B"}});
    net.edge(p, 0, 1);
    load();
    auto records = successorsOfInitial();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(upperOf(*records[0].source, 2), dbm::INF);
}

TEST_F(SuccessorsTest, DeadlockRecord) {
    auto p = net.process("P", {{"A"}});
    p->locations[0]->setInvariant(upper(2, 5), ZOLT::expression_t());
    load();
    auto records = successorsOfInitial();
    ASSERT_EQ(records.size(), 1u);
    // With no edge to take, the record still shows how far the state can delay, but has an empty
    // transition and no destination.
    EXPECT_TRUE(isEmptyTransition(records[0].transition));
    EXPECT_FALSE(records[0].destination);
    EXPECT_EQ(upperOf(*records[0].source, 2), dbm::boundLE(5));
    // Clock-guarded broadcast receivers make the deadlock test unreliable: no deadlock record then.
    net.sys->broadcastReceiverClockGuards = true;
    // The flag is changed on the loaded system, so this also shows that it is consulted at each
    // call and not just at loading.
    EXPECT_TRUE(successorsOfInitial().empty());
}

TEST_F(SuccessorsTest, ChannelSynchronisation) {
    const ChannelId c = net.channel("c");
    auto p = net.process("P", {{"A"}, {"B"}});
    auto q = net.process("Q", {{"A"}, {"B"}});
    // The sign tells the two ends of the channel apart: c on one edge and -c on the other. Both
    // processes move in a single step, hence one record and not two.
    net.edge(p, 0, 1, static_cast<int32_t>(c));
    net.edge(q, 0, 1, -static_cast<int32_t>(c));
    load();
    auto records = successorsOfInitial();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].destination);
    EXPECT_EQ(records[0].destination->getLocation(0), p->locations[1]);
    EXPECT_EQ(records[0].destination->getLocation(1), q->locations[1]);
    EXPECT_EQ(records[0].transition[2], nullptr);
}

TEST_F(SuccessorsTest, StateOutsideItsInvariant) {
    auto p = net.process("P", {{"A"}, {"B"}});
    p->locations[0]->setInvariant(upper(2, 5), ZOLT::expression_t());
    net.edge(p, 0, 1);
    load();
    PooledState state = session.getInitialStateSymbolic();
    // The zone is replaced by x >= 7, which has no point in common with the invariant x <= 5.
    state->zone.assignUniverse();
    state->zone.constrainDiff(0, 2, dbm::boundLE(-7));
    try {
        session.getSuccessors(*state, nullptr);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Invalid invariant for this state");
        EXPECT_EQ(e.index, -1);
    }
}

TEST_F(SuccessorsTest, UnstableZoneStrategyIsRefused) {
    auto p = net.process("P", {{"A"}, {"B"}});
    net.edge(p, 0, 1);
    load();
    // Set after load, so that the strategy passed to getSuccessors is this one and not the one
    // left by loading.
    session.zoneStrategy = std::make_shared<kavrel::test::StubStrategy>(false, true);
    try {
        successorsOfInitial();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "$Modelchecking_zone_unstable_strategy_unsupported");
    }
}

// Stands for the successor stage: records each item's state as the source part and hands on a
// destination made of `zones` DBMs, or answers false when `zones` is 0.
struct ScriptedSuccessor : pipeline::AbstractFilter<Successor, Successor> {
    // A null item is answered with true and neither counted nor handed on.
    bool put(Successor* item) override {
        if (item == nullptr) return true;
        ++items;
        // Takes over the state the item points to, so it is given back when this function returns,
        // by whichever path.
        PooledState state(item->state);
        // The source part has to be in place before next is called, because the sink makes its
        // records while that call runs.
        state->copyDiscreteTo(*source->recordState);
        source->recordState->zone = state->zone;
        if (zones == 0) return false;
        PooledState destination(state->cloneDiscrete());
        destination->zone = dbm::fed_t(state->zone.getDimension());
        for (int k = 0; k < zones; ++k) {
            dbm::fed_t one(state->zone.getDimension());
            one.assignUniverse();
            // Zone k is 10k <= x <= 10k + 1, so the intervals [0, 1], [10, 11] and [20, 21] are
            // disjoint and remain separate zones.
            one.constrainDiff(2, 0, dbm::boundLE(10 * k + 1));
            one.constrainDiff(0, 2, dbm::boundLE(-10 * k));
            destination->zone.appendMoving(one);
        }
        // Ownership of the destination passes on with the item, which is why the pooled holder
        // lets go of it.
        Successor out{destination.release(), item->transition, nullptr};
        return next->put(&out);
    }
    // Not owned; the test has to set it before the first item arrives.
    SourceFilter* source = nullptr;
    int zones = 1;
    int items = 0;
};

TEST(SessionStages, SourcePartsAndDestinationZones) {
    xt::Net net;
    auto p = net.process("P", {{"A"}, {"B"}});
    net.edge(p, 0, 1);
    net.done();
    // The edge may still be pending or may already be among the process's edges, so both places
    // are tried. The null ends the tuple after its only participant.
    Edge* const tuple[] = {p->pendingEdges.empty() ? p->edges.at(0).get() : p->pendingEdges[0].get(),
                           nullptr};
    const Transition transition = internTransition(tuple);

    struct Case {
        const char* name;
        int sourceZones;
        int destinationZones;
        size_t records;
        size_t withDestination;
    };
    // Two source zones reach the successor stage as two items. Three destination zones give three
    // records that repeat the same source part. When the stage answers false, the source part
    // still yields one record, without a destination.
    const Case cases[] = {
        {"two source zones go on one by one", 2, 1, 2, 2},
        {"three destination zones against one source: none is lost", 1, 3, 3, 3},
        {"nothing follows: the source part is recorded alone", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SuccessorRecord> records;
        {
            // The records are declared outside this block and are examined after the stages are
            // gone, so they must not depend on them.
            SourceFilter source(&records, SymbolicState::create(net.sys.get()));
            ScriptedSuccessor successor;
            // The sink is connected last in the chain but also gets the source, whose recorded
            // state supplies the first half of each record.
            PrintTransitionSink sink(&records, &source);
            successor.source = &source;
            successor.zones = c.destinationZones;
            source.connect(&successor);
            successor.connect(&sink);

            PooledState item(net.initial());
            item->zone.assignUniverse();
            // Kept as a template for the zones below, because the item's own zone is emptied on
            // the next line.
            dbm::fed_t all = item->zone;
            item->zone = dbm::fed_t(all.getDimension());
            for (int k = 0; k < c.sourceZones; ++k) {
                dbm::fed_t one = all;
                // The copy may share its matrix with the template; without this step the bounds
                // could not be set on the copy alone.
                one.makeWritable();
                // Zone k is 100k <= x <= 100k + 50, giving the separate intervals [0, 50] and
                // [100, 150].
                one.constrainDiff(2, 0, dbm::boundLE(100 * k + 50));
                one.constrainDiff(0, 2, dbm::boundLE(-100 * k));
                item->zone.appendMoving(one);
            }
            // The state is handed over to the chain, so the test must not use item after this.
            Successor in{item.release(), transition, nullptr};
            // The answer of the last stage reached comes back through the source: false only when
            // the scripted stage has no destination.
            EXPECT_EQ(source.put(&in), c.destinationZones != 0);
            EXPECT_EQ(successor.items, c.sourceZones);
        }
        ASSERT_EQ(records.size(), c.records);
        size_t withDestination = 0;
        for (const SuccessorRecord& record : records) {
            // Both halves of a record hold exactly one zone, however many the states in the chain
            // had.
            EXPECT_EQ(record.source->zone.size(), 1u);
            EXPECT_EQ(record.transition, transition);
            if (record.destination) {
                ++withDestination;
                EXPECT_EQ(record.destination->zone.size(), 1u);
            }
        }
        EXPECT_EQ(withDestination, c.withDestination);
        if (c.sourceZones == 2) {
            // In the order of the federation.
            EXPECT_EQ(upperOf(*records[0].source, 2), dbm::boundLE(50));
            EXPECT_EQ(upperOf(*records[1].source, 2), dbm::boundLE(150));
        }
    }
}

} // namespace
