/*
 * Runs tests of a symbolic reachability search, its trace store, its extrapolations, the deadlock
 * predicate and trace replay on small hand-built nets. Settings reach a filter through notify
 * before init, which builds on them; then the initial state is put in, and cleanup closes the run.
 * A state that the store accepts and the goal allows goes on to the end sink, which may stop the
 * search by notifying it. States are handed on by raw pointer inside a Successor, so whoever holds
 * one last must recycle it. Clock 0 is the zero reference, and the tests' own clocks x and y have
 * the indices 2 and 3.
 */
#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "common/exceptions.h"
#include "explore/deadlock.h"
#include "explore/extrapolation_filters.h"
#include "explore/filter_configuration.h"
#include "explore/job_progress_filter.h"
#include "explore/reachability.h"
#include "explore/strategy.h"
#include "explore/trace.h"
#include "explore/trace_generation.h"
#include "tests/explore/explore_fixture.h"
#include "tests/explore/fischer.h"
#include "tests/explore/simple_store.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace pipeline;

// Keeps the first state that reaches it and stops the search.
struct FirstSink : Sink<Successor> {
    explicit FirstSink(Connectable* owner) : owner(owner) {}
    // The sink owns the state it holds and gives it back here. The search's reachedState may be
    // the same pointer, so it must not be read once the sink is gone.
    ~FirstSink() override {
        if (reached) SymbolicState::recycle(reached);
    }
    bool put(Successor* item) override {
        if (reached) SymbolicState::recycle(reached);
        // A null item drops the held state and leaves reached null, so the destructor does not
        // recycle the same state twice. The answer is then false and count stays as it was.
        reached = item ? item->state : nullptr;
        if (!item) return false;
        ++count;
        owner->notify(key::STOP, "Stopped by test");
        // The search gets a bare pointer while ownership stays with this sink;
        // FindsTheGoalAndStops compares the two pointers.
        owner->notify(key::REACHEDSTATE, reached);
        return true;
    }
    Connectable* owner;
    SymbolicState* reached = nullptr;
    int count = 0;
};

// Counts and recycles every state, never stopping.
struct AllSink : Sink<Successor> {
    // Takes over the item's state and gives it back at once, so no test may look at a state after
    // this sink has had it. A null item is answered with true as well, but not counted.
    bool put(Successor* item) override {
        if (item) {
            ++count;
            SymbolicState::recycle(item->state);
        }
        return true;
    }
    int count = 0;
};

using Job = kavrel::test::CountingJob;

// M1: clock x, int i; P: A (x <= 5) -> B with guard x >= guardBound and update i = 3.
struct Model1 {
    xt::Net net;
    VariablePtr i;
    ProcessPtr p;
    // The invariant x <= 5 decides whether B can be entered: with guardBound 3 the edge is open
    // for x in [3, 5], with 7 it never opens, because A must be left before x reaches 7.
    explicit Model1(int guardBound) {
        i = net.integer("i", 0, 0, 5);
        p = net.process("P", {{"A"}, {"B"}});
        p->locations[0]->invariant = xt::upper(2, 5);
        // The lambda needs a local copy of the shared pointer, since capturing the member would
        // capture this and tie the action to the lifetime of the Model1 object.
        auto iv = i;
        net.edge(p, 0, 1, 0, xt::lower(2, guardBound), xt::action([iv](EvaluationContext& c) {
                     iv->setValue(c, 3, nullptr);
                     return 1;
                 }));
        net.done();
    }
};

// Harness around one search with its own configuration. The constructor wires the factories and
// publishes the settings common to the tests; a test then adds its goal, job or strategy and calls
// run.
struct Search {
    FilterConfiguration config;
    xt::SimpleStore* store = nullptr;
    std::unique_ptr<ReachabilityFilter> search;
    explicit Search(System* system) {
        // The factory captures this and writes to store when create runs below. The object must
        // therefore stay where it was built, as a moved one would leave the factory with the old
        // address.
        config.set(name::PASSED_WAITING_LIST, [this](const FilterConfiguration*) -> Connectable* {
            // The first list is the search's; the expansion stage makes a private one after it.
            auto* made = new xt::SimpleStore();
            if (store == nullptr) store = made;
            return made;
        });
        config.set(name::PROGRESS_FILTER, createJobProgressFilter);
        // The factories have to be set before this call, because create makes the lists through
        // them; store is filled by the time the constructor returns.
        search.reset(dynamic_cast<ReachabilityFilter*>(config.create(name::REACHABILITY_FILTER)));
        search->notify(key::SYSTEM, system);
        // The hand-built clock constraints report no bounds of their own: publish those of the fixtures.
        ExtrapolationInfo bounds;
        // The lower bound 7 covers the larger guard that Model1 is built with, and the upper bound
        // 5 covers its invariant.
        bounds.addLowerBound(2, 7);
        bounds.addUpperBound(2, 5);
        search->notify(key::EXPRESSION_INFO, &bounds);
    }
    // May be called again with another sink on the same search: each call connects, initialises
    // and puts in a fresh initial state. It sets no trace index, so tests that record traces do
    // these steps by hand.
    void run(System* system, Sink<Successor>* sink) {
        search->connect(sink);
        search->init();
        CleanupGuard guard(search.get());
        Successor initial{system->initialSymbolicState(), emptyTransition(), nullptr};
        search->put(&initial);
    }
};

TEST(Reachability, FindsTheGoalAndStops) {
    // Guard 3 makes B reachable and guard 7 does not, so the same goal is tested once with a hit
    // and once with an exhausted search.
    for (int guard : {3, 7}) {
        Model1 m(guard);
        Search s(m.net.sys.get());
        auto goal = xt::action(
            [p = m.p](EvaluationContext& c) { return c.getLocation(0) == p->locations[1] ? 1 : 0; });
        s.search->notify(key::EXPRESSION, goal.get());
        FirstSink sink(s.search.get());
        s.run(m.net.sys.get(), &sink);
        EXPECT_EQ(sink.count, guard == 3 ? 1 : 0) << guard;
        EXPECT_EQ(s.search->stopped(), guard == 3);
        if (guard == 3) {
            // The update i = 3 has run by the time the goal is checked, so the reached state holds
            // the value after the edge, not the initial 0.
            EXPECT_EQ(sink.reached->integers[0], 3);
            EXPECT_EQ(s.search->reachedState, sink.reached);
        }
        // An initial state that satisfies the query stops before the loop; the second run re-checks the
        // stored states through the expansion stage first.
        auto always = xt::constant(1);
        s.search->notify(key::EXPRESSION, always.get());
        FirstSink second(s.search.get());
        s.run(m.net.sys.get(), &second);
        // The constant 1 holds in the initial state, so exactly one state arrives for either
        // guard, also after a first run that found nothing.
        EXPECT_EQ(second.count, 1);
    }
}

// States stored under one strategy say nothing about another, so a real change has to empty the
// store, while repeating the current strategy must not. The calls go null, a, a, b, with 0, 1, 1
// and 2 clears in turn.
TEST(Reachability, StrategyChangeClearsTheStore) {
    Model1 m(3);
    Search s(m.net.sys.get());
    struct Stable : kavrel::test::StubStrategy {
        Stable() : StubStrategy(true, true) {}
        void restrictState(SymbolicState& st) override { st.delay(); }
    } a, b;
    s.search->notify(key::STRATEGY, nullptr);
    EXPECT_EQ(s.store->clears, 0);
    // notify takes pointers of unrelated types, so the receiver cannot adjust the address itself.
    // The cast to the interface fixes the right base address before the type is lost.
    s.search->notify(key::STRATEGY, static_cast<StrategyInterface*>(&a));
    s.search->notify(key::STRATEGY, static_cast<StrategyInterface*>(&a));
    EXPECT_EQ(s.store->clears, 1);
    s.search->notify(key::STRATEGY, static_cast<StrategyInterface*>(&b));
    EXPECT_EQ(s.store->clears, 2);
    s.search->notify(key::STRATEGY, nullptr); // the successor stages refuse nothing for null
    (void)b;
}

// Runs three searches over one model, in which i is 0 in A and 3 in B. The supremum is therefore 3
// and the infimum 0, whatever the range in the record.
TEST(Reachability, SupremumRecords) {
    Model1 m(3);
    Search s(m.net.sys.get());
    auto job = std::make_shared<Job>(40);
    // The constant 1 as first expression lets all states count; the second one, i, is the value
    // that is measured.
    job->addExpression(ZOLT::expression_t(), xt::constant(1));
    job->addExpression(ZOLT::expression_t(), m.i);
    // The record belongs to the test and is filled in place through the pointer given with
    // SUP_FEEDBACK, so it must outlive the run.
    BoundRecord bounds[1] = {{false, 5, 0}};
    s.search->notify(key::JOB, job.get());
    s.search->notify(key::SUP_FEEDBACK, bounds);
    AllSink sink;
    s.run(m.net.sys.get(), &sink);
    EXPECT_TRUE(bounds[0].found);
    EXPECT_EQ(bounds[0].lower, 3);
    EXPECT_EQ(sink.count, 0); // the bound never reached the top of its range
    // The job has been called at least once during the search, which shows that the progress
    // filter set in the configuration is in use.
    EXPECT_GE(job->ticks, 1);

    // With i in [0, 3] the value 3 is the top of the range: the state goes on to the end sink, which stops.
    Search top(m.net.sys.get());
    auto topJob = std::make_shared<Job>(40);
    topJob->addExpression(ZOLT::expression_t(), xt::constant(1));
    topJob->addExpression(ZOLT::expression_t(), m.i);
    BoundRecord ranged[1] = {{false, 3, 0}};
    top.search->notify(key::JOB, topJob.get());
    top.search->notify(key::SUP_FEEDBACK, ranged);
    FirstSink stopping(top.search.get());
    top.run(m.net.sys.get(), &stopping);
    EXPECT_EQ(ranged[0].lower, 3);
    EXPECT_EQ(stopping.count, 1);
    // It is the sink that stops the search here: the state with i = 3 reaches it and it sends
    // STOP.
    EXPECT_TRUE(top.search->stopped());

    // Infimum over the same values.
    auto infJob = std::make_shared<Job>(41);
    infJob->addExpression(ZOLT::expression_t(), xt::constant(1));
    infJob->addExpression(ZOLT::expression_t(), m.i);
    BoundRecord low[1] = {{false, 5, 0}};
    Search t(m.net.sys.get());
    t.search->notify(key::JOB, infJob.get());
    t.search->notify(key::SUP_FEEDBACK, low);
    AllSink other;
    t.run(m.net.sys.get(), &other);
    // The infimum is read from upper, where the supremum was read from lower. The initial state
    // already has i = 0, so nothing smaller can follow.
    EXPECT_EQ(low[0].upper, 0);
}

// Ends only because of the inclusion check: from x in [0, 5] the loop resets x to 0, and the delay
// under the invariant gives [0, 5] again, which the store already has.
TEST(Reachability, LoopModelReachesAFixedPoint) {
    // M4: A (x <= 5) with a loop A -> A (x >= 3, x = 0); extrapolation keeps the zones finite.
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    p->locations[0]->invariant = xt::upper(2, 5);
    net.edge(p, 0, 0, 0, xt::lower(2, 3), xt::reset(2));
    net.done();
    Search s(net.sys.get());
    // A goal that never holds keeps the search from stopping early, so the end of the run is due
    // to the fixed point alone.
    auto never = xt::constant(0);
    s.search->notify(key::EXPRESSION, never.get());
    AllSink sink;
    s.run(net.sys.get(), &sink);
    EXPECT_FALSE(s.search->stopped());
    EXPECT_EQ(s.store->stored.size(), 1u); // the loop leads back into the same zone
}

// Follows one goal from the search to the store and back: the search records a step per successor,
// the reached state's index names the end of its path, and makeTrace rebuilds the states from the
// steps.
TEST(Reachability, TraceStoreRecordsThePathOfTheGoal) {
    Model1 m(3);
    Search s(m.net.sys.get());
    auto store = std::make_shared<MemoryTraceStore>();
    s.search->notify(key::TRACESTORE, store.get());
    auto goal =
        xt::action([p = m.p](EvaluationContext& c) { return c.getLocation(0) == p->locations[1] ? 1 : 0; });
    s.search->notify(key::EXPRESSION, goal.get());
    FirstSink sink(s.search.get());
    s.search->connect(&sink);
    s.search->init();
    SymbolicState* initial = m.net.initial();
    // The initial state needs a record of its own before it enters the search, as its successors
    // are linked to that index. The parent -1 marks the root.
    initial->traceIndex = store->append(nullptr, -1);
    Successor item{initial, emptyTransition(), nullptr};
    s.search->put(&item);
    s.search->cleanup();
    ASSERT_NE(sink.reached, nullptr);
    auto trace = store->createTrace(sink.reached->traceIndex);
    // The root record stands for no step, so a path of the two states A and B has size 1.
    EXPECT_EQ(trace->size(), 1);
    EXPECT_EQ(trace->current()[0]->target, m.p->locations[1]);

    // Replaying it gives the delayed successor B with i = 3.
    SymbolicState* start = m.net.initial();
    PathPtr last = makeTrace(s.config, start, trace, nullptr, nullptr, nullptr);
    // makeTrace leaves the start state with the caller, so it is given back here; the nodes it
    // returned hold states of their own and can still be read.
    SymbolicState::recycle(start);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->state->getLocation(0), m.p->locations[1]);
    EXPECT_EQ(last->state->integers[0], 3);
    // The chain has two nodes, one for B and one for the initial state, and ends with a null
    // parent.
    ASSERT_NE(last->parent, nullptr);
    EXPECT_EQ(last->parent->parent, nullptr);
}

TEST(Traces, StoreAndCursors) {
    MemoryTraceStore store;
    // The edges are made-up addresses that only serve to tell the two transitions apart and must
    // not be followed. A transition is a list of edges closed by a null pointer.
    Edge* a[] = {reinterpret_cast<Edge*>(0x10), nullptr};
    Edge* b[] = {reinterpret_cast<Edge*>(0x20), nullptr};
    const int32_t root = store.append(nullptr, -1);
    const int32_t ia = store.append(a, root);
    // The records form the chain root, ia, ib, each naming its predecessor. The step a leads into
    // ia and b into ib.
    const int32_t ib = store.append(b, ia);
    EXPECT_EQ(store.createTrace(-1)->size(), 0);
    EXPECT_TRUE(store.createTrace(-1)->atEnd());
    EXPECT_EQ(store.createTrace(root)->size(), 0);
    // With two arguments the cursor covers the steps after the first record up to the second, so
    // equal ends give none. An end of -1 gives none either, although createTrace(ia) alone has one
    // step.
    EXPECT_EQ(store.createTrace(ia, ia)->size(), 0);
    EXPECT_EQ(store.createTrace(ia, -1)->size(), 0);
    auto prefix = store.createTrace(ia);
    auto loop = store.createTrace(ia, ib);
    ASSERT_EQ(loop->size(), 1);
    EXPECT_EQ(loop->current(), b);
    // Walking back from ia by way of the parents never meets ib, so there is no path to return.
    EXPECT_THROW(store.createTrace(ib, ia), Bug);
    auto both = concatTraces(prefix, loop);
    std::vector<Transition> walked;
    // The prefix contributes a and the loop b, in that order, as for a run followed by its cycle.
    for (both->reset(); !both->atEnd(); both->next()) walked.push_back(both->current());
    EXPECT_EQ(walked, (std::vector<Transition>{a, b}));
    auto empty = store.createTrace(-1);
    // An empty operand adds nothing, so the other cursor itself comes back and no joined one is
    // built around it.
    EXPECT_EQ(concatTraces(empty, prefix), prefix);
    EXPECT_EQ(concatTraces(prefix, empty), prefix);

    // A rejected successor leaves the record count unchanged.
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    TraceStoreFilter filter;
    filter.notify(key::TRACESTORE, &store);
    xt::Recorder sink;
    sink.answer = false;
    filter.connect(&sink);
    Successor item{net.initial(), a, nullptr};
    // Makes ia the predecessor of whatever the filter records for this item. Transition a is only
    // stored here, so its made-up edge does no harm.
    item.state->traceIndex = ia;
    EXPECT_FALSE(filter.put(&item));
    // These are root, ia and ib; the record for the refused successor has been taken back.
    EXPECT_EQ(store.size(), 3u);
}

// A bound beyond a clock's largest constant is loosened to that constant, and a clock without a
// constant loses its bounds. The local extrapolations have to refuse difference constraints
// between two clocks.
TEST(Extrapolation, MaxBoundsAndLocalErrors) {
    xt::Net net({"x", "y"});
    auto p = net.process("P", {{"A"}});
    net.edge(p, 0, 0, 0, xt::upper(2, 5));
    net.done();
    ExtrapolationFilter filter;
    filter.notify(key::SYSTEM, net.sys.get());
    ExtrapolationInfo guardBound; // what the guard x <= 5 contributes
    guardBound.addUpperBound(2, 5);
    filter.notify(key::EXPRESSION_INFO, &guardBound);
    filter.init();
    SymbolicState* s = net.initial();
    s->zone.assignUniverse();
    s->zone.constrainDiff(0, 2, dbm::boundLE(-7)); // x >= 7
    s->zone.constrainDiff(0, 3, dbm::boundLE(-3)); // y in [3, 4]
    s->zone.constrainDiff(3, 0, dbm::boundLE(4));
    filter.extrapolate(*s, s->zone);
    // The matrix is stored row by row with dimension 4, and entry i * 4 + j bounds clock i minus
    // clock j. Lower bounds are thus found in row 0 with a negative sign: x >= 7 is 0 - x <= -7.
    const dbm::dbmref_t& z = s->zone.first()->dbm;
    EXPECT_EQ(z.matrix()[0 * 4 + 2], dbm::boundLT(-5)); // x > 5
    EXPECT_EQ(z.matrix()[0 * 4 + 3], dbm::LE_ZERO);     // y >= 0
    // y has no constant, so its range [3, 4] opens to y >= 0 without an upper limit.
    EXPECT_EQ(z.matrix()[3 * 4 + 0], dbm::INF);
    SymbolicState::recycle(s);

    ExtrapolationInfo withDiagonal;
    // This stands for x - y < 3, a constraint on two clocks at once.
    withDiagonal.differences.insert({2, 3, dbm::boundLT(3)});
    LocalExtrapolationFilter local;
    local.notify(key::SYSTEM, net.sys.get());
    local.notify(key::EXPRESSION_INFO, &withDiagonal);
    try {
        local.init();
        // Reached only if init accepts the diagonal, which fails the test without needing an
        // exception.
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
    }
    LULocalExtrapolationFilter lu;
    lu.notify(key::SYSTEM, net.sys.get());
    lu.notify(key::EXPRESSION_INFO, &withDiagonal);
    EXPECT_THROW(lu.init(), RuntimeException);
}

// A clock that a supremum asks for keeps its upper bounds and one an infimum asks for its lower bounds, in
// every extrapolation; the other side is abstracted beyond the clock's constant as usual.
TEST(Extrapolation, AskedClocksKeepOneSide) {
    xt::Net net({"x", "y"});
    net.process("P", {{"A"}});
    net.done();
    // The zone has x in [7, 9] and the constant is 5. Not asked, x becomes x > 5 without an upper
    // limit; a supremum keeps x <= 9 and an infimum keeps x >= 7.
    struct Case {
        const char* name;
        bool sup, inf;
        dbm::rawbound_t lower, upper; // of x after extrapolation: 0 - x and x - 0
    };
    const Case cases[] = {
        {"not asked", false, false, dbm::boundLT(-5), dbm::INF},
        {"sup", true, false, dbm::boundLT(-5), dbm::boundLE(9)},
        {"inf", false, true, dbm::boundLE(-7), dbm::INF},
    };
    for (const Case& c : cases) {
        ExtrapolationInfo info; // x meets the constant 5
        info.addUpperBound(2, 5);
        if (c.sup) info.exactUpper.insert(2);
        if (c.inf) info.exactLower.insert(2);
        ExtrapolationFilter global;
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu;
        // Settings go in through Connectable and the extrapolation is called through Extrapolator,
        // two separate interfaces of the same three filters, hence the two lists.
        for (pipeline::Connectable* f : std::initializer_list<pipeline::Connectable*>{&global, &local, &lu}) {
            f->notify(key::SYSTEM, net.sys.get());
            f->notify(key::EXPRESSION_INFO, &info);
            f->init();
        }
        for (Extrapolator* e : std::initializer_list<Extrapolator*>{&global, &local, &lu}) {
            // Extrapolation changes the zone in place, so each filter gets a fresh state.
            SymbolicState* s = net.initial();
            s->zone.assignUniverse();
            s->zone.constrainDiff(0, 2, dbm::boundLE(-7)); // x in [7, 9]
            s->zone.constrainDiff(2, 0, dbm::boundLE(9));
            e->extrapolate(*s, s->zone);
            const dbm::dbmref_t& z = s->zone.first()->dbm;
            EXPECT_EQ(z.matrix()[0 * 4 + 2], c.lower) << c.name;
            EXPECT_EQ(z.matrix()[2 * 4 + 0], c.upper) << c.name;
            SymbolicState::recycle(s);
        }
    }
}

// A process whose locations all have the same bounds contributes them in every state, whatever its
// location; only the other processes are looked at per state, and the result is the maximum over all.
TEST(Extrapolation, ProcessesOfOneBoundListCountInEveryState) {
    xt::Net net({"x", "y"});
    auto p = net.process("P", {{"A"}, {"B"}}); // x bounded by 5 in A only
    auto q = net.process("Q", {{"L"}});        // y bounded by 3
    auto r = net.process("R", {{"M"}, {"N"}}); // y bounded by 8 in both
    net.done();
    p->locations[0]->extrapolation.addUpperBound(2, 5);
    q->locations[0]->extrapolation.addUpperBound(3, 3);
    for (Location* l : r->locations) l->extrapolation.addUpperBound(3, 8);
    LocalExtrapolationFilter local;
    LULocalExtrapolationFilter lu;
    for (pipeline::Connectable* f : std::initializer_list<pipeline::Connectable*>{&local, &lu}) {
        f->notify(key::SYSTEM, net.sys.get());
        f->init();
    }
    // Process 0 is P, whose two locations differ. Q has a single location and R has equal lists,
    // so neither needs a lookup per state.
    EXPECT_EQ(local.varying, std::vector<uint32_t>{0});
    EXPECT_EQ(lu.varying, std::vector<uint32_t>{0});
    struct Case {
        const char* name;
        size_t p, r;              // locations of P and R
        dbm::rawbound_t xLower;   // 0 - x after extrapolation
        dbm::rawbound_t yLower;   // 0 - y
    };
    // In A, x has the constant 5, so x >= 7 becomes x > 5; in B it has none and drops to x >= 0.
    // For y the constant is max(3, 8) = 8 in both cases, and 7 lies within it. With Q's 3 alone, y
    // would become y > 3.
    const Case cases[] = {
        {"P in A", 0, 0, dbm::boundLT(-5), dbm::boundLE(-7)},
        {"P in B", 1, 1, dbm::LE_ZERO, dbm::boundLE(-7)},
    };
    for (const Case& c : cases) {
        for (Extrapolator* e : std::initializer_list<Extrapolator*>{&local, &lu}) {
            SymbolicState* s = net.initial();
            s->setLocation(0, p->locations[c.p]);
            s->setLocation(2, r->locations[c.r]);
            s->zone.assignUniverse();
            s->zone.constrainDiff(0, 2, dbm::boundLE(-7)); // x in [7, 9], y in [7, 9]
            s->zone.constrainDiff(2, 0, dbm::boundLE(9));
            s->zone.constrainDiff(0, 3, dbm::boundLE(-7));
            s->zone.constrainDiff(3, 0, dbm::boundLE(9));
            e->extrapolate(*s, s->zone);
            const dbm::dbmref_t& z = s->zone.first()->dbm;
            EXPECT_EQ(z.matrix()[0 * 4 + 2], c.xLower) << c.name;
            EXPECT_EQ(z.matrix()[0 * 4 + 3], c.yLower) << c.name; // 8 keeps y >= 7
            SymbolicState::recycle(s);
        }
    }
}

// With the split into lower and upper constants switched off, both sides use the larger one:
// max(2, 10) = 10.
TEST(Extrapolation, LUSwitchOffUsesTheLargerBound) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    p->locations[0]->extrapolation.addLowerBound(2, 2);
    p->locations[0]->extrapolation.addUpperBound(2, 10);
    net.done();
    p->locations[0]->extrapolation.addLowerBound(2, 2);
    p->locations[0]->extrapolation.addUpperBound(2, 10);
    LULocalExtrapolationFilter lu;
    lu.notify(key::SYSTEM, net.sys.get());
    bool off = false;
    // The switch has to arrive before init, which builds the table that is read below.
    lu.notify(key::EXTRAPOLATE_LU, &off);
    lu.init();
    const auto& row = lu.table[p->locations[0]->id];
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row.back().clock, 2u);
    EXPECT_EQ(row.back().lower, 10);
    EXPECT_EQ(row.back().upper, 10);
}

// Evaluating the predicate or its negation narrows the zone of the state in the context and
// returns 1 if something is left. A point is not deadlocked if an edge is open now or after some
// delay.
TEST(Deadlock, AtomsSplitTheZone) {
    xt::Net net;
    auto p = net.process("P", {{"A"}, {"B"}, {"C", true}});
    net.edge(p, 0, 1, 0, xt::upper(2, 5));
    net.edge(p, 2, 1, 0, xt::upper(2, 5));
    net.done();
    FilterConfiguration config;
    auto dl = std::make_shared<DeadlockExpr>(&config, *net.sys);
    auto ndl = dl->negate();
    // Builds a state at the given location with x >= lo, and x <= hi unless hi is negative, which
    // leaves x without an upper limit. The caller has to recycle it.
    auto zoneFrom = [&](int location, int lo, int hi) {
        SymbolicState* s = net.initial();
        s->setLocation(0, p->locations[static_cast<size_t>(location)]);
        s->zone.assignUniverse();
        s->zone.constrainDiff(0, 2, dbm::boundLE(-lo));
        if (hi >= 0) s->zone.constrainDiff(2, 0, dbm::boundLE(hi));
        return s;
    };
    // {x >= 3} with guard x <= 5: not deadlock keeps [3, 5], deadlock keeps x > 5.
    {
        SymbolicState* s = zoneFrom(0, 3, -1);
        SymbolicEvalContext ctx(s);
        EXPECT_EQ(ndl->evaluate(ctx), 1);
        EXPECT_FALSE(s->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLE(5)));
        EXPECT_FALSE(s->zone.first()->dbm.exceedsBound(0, 2, dbm::boundLE(-3)));
        SymbolicState::recycle(s);
        // The first state has already been cut down to [3, 5], so the opposite predicate needs a
        // new one.
        SymbolicState* t = zoneFrom(0, 3, -1);
        SymbolicEvalContext ctx2(t);
        EXPECT_EQ(dl->evaluate(ctx2), 1);
        EXPECT_EQ(t->zone.first()->dbm.matrix()[2], dbm::boundLT(-5));
        SymbolicState::recycle(t);
    }
    // No enabled transition (B): deadlock keeps the zone, not deadlock empties it.
    {
        SymbolicState* s = zoneFrom(1, 0, 4);
        SymbolicEvalContext ctx(s);
        EXPECT_EQ(dl->evaluate(ctx), 1);
        // The order matters: deadlock leaves the zone whole, so the same state can be used again,
        // whereas its negation empties it.
        EXPECT_EQ(ndl->evaluate(ctx), 0);
        SymbolicState::recycle(s);
    }
    // Committed C: no past, so the part above 5 is deadlocked even below it waiting is impossible.
    {
        SymbolicState* s = zoneFrom(2, 6, 8);
        SymbolicEvalContext ctx(s);
        // The edge of C needs x <= 5 and the zone is [6, 8]. Time only raises x, so the edge stays
        // shut and the zone is kept.
        EXPECT_EQ(dl->evaluate(ctx), 1);
        SymbolicState::recycle(s);
    }
    EvaluationContext plain(nullptr);
    // The answer depends on a zone, which a plain context does not have, so the predicate throws.
    EXPECT_THROW(dl->evaluate(plain), QueryError);
    EXPECT_THROW(dl->normalise(), Bug);
    std::ostringstream os;
    ndl->print(os);
    EXPECT_EQ(os.str(), "not deadlock");
}

} // namespace

namespace {

// Net for replay with three kinds of step: toB can be taken from A, toC cannot follow it, and
// split turns one zone into three.
struct ReplayNet {
    xt::Net net;
    ProcessPtr p;
    Edge* toB;
    Edge* toC;
    Edge* split;
    ReplayNet() {
        p = net.process("P", {{"A"}, {"B"}, {"C"}, {"U", false, true}});
        p->locations[0]->invariant = xt::upper(2, 5);
        toB = net.edge(p, 0, 1, 0, xt::lower(2, 3));
        // Needs x <= 1, but B is entered with x >= 3 and nothing resets x, so no state can take
        // toB and then toC.
        toC = net.edge(p, 1, 2, 0, xt::upper(2, 1));
        // Into an urgent location with three separate zones of x.
        split = net.edge(p, 0, 3, 0, nullptr, xt::action([](EvaluationContext& c) {
                             SymbolicState* s = c.getSymbolicState();
                             const uint32_t dim = s->zone.getDimension();
                             dbm::fed_t zones(dim);
                             // The zones are x in [0, 1], [3, 4] and [6, 7]. The gaps between them
                             // keep them from forming one convex zone.
                             for (int k : {0, 3, 6}) {
                                 dbm::fed_t one(dim);
                                 one.assignUniverse();
                                 one.constrainDiff(2, 0, dbm::boundLE(k + 1));
                                 one.constrainDiff(0, 2, dbm::boundLE(-k));
                                 zones.uniteWith(one);
                             }
                             // Replaces the incoming zone instead of narrowing it, so the three
                             // pieces appear whatever x was in A.
                             s->zone = zones;
                             return 1;
                         }));
        p->locations[3]->invariant = nullptr;
        net.done();
    }
    std::shared_ptr<MTSTrace> trace(std::vector<Edge*> edges) {
        auto t = std::make_shared<MTSTrace>();
        for (Edge* e : edges) {
            Edge* tuple[] = {e, nullptr};
            // The tuple lives for one turn of the loop, so the trace must store the interned
            // transition and not the local array.
            t->steps.push_back(internTransition(tuple));
        }
        return t;
    }
};

TEST(Replay, EmptyTraceGivesTheDelayedInitialState) {
    ReplayNet r;
    FilterConfiguration config;
    SymbolicState* initial = r.net.initial();
    PathPtr node = makeTrace(config, initial, r.trace({}), nullptr, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_FALSE(node->state->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLE(5))); // delayed up to 5
    // Together with the line before, this pins the upper bound to exactly x <= 5: not looser, and
    // not the strict x < 5.
    EXPECT_TRUE(node->state->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLT(5)));
    SymbolicState::recycle(initial);
}

TEST(Replay, OneZoneIntoThree) {
    ReplayNet r;
    FilterConfiguration config;
    SymbolicState* initial = r.net.initial();
    PathList result;
    auto t = r.trace({r.split});
    // replayTrace collects all end nodes, where makeTrace returns a single one.
    config.replayTrace(initial, *t, result, nullptr, nullptr);
    EXPECT_EQ(result.size(), 3u);
    for (const PathPtr& node : result) {
        EXPECT_EQ(node->state->zone.size(), 1u);
        // The three results branch off the same step and share one parent node rather than a copy
        // each.
        EXPECT_EQ(node->parent, result.front()->parent);
    }
    // With a predicate that no node satisfies there is no result.
    EXPECT_EQ(makeTrace(config, initial, t, xt::constant(0), nullptr, nullptr), nullptr);
    SymbolicState::recycle(initial);
}

TEST(Replay, StepNoStateCanTakeUsesTheFallbackLists) {
    ReplayNet r;
    FilterConfiguration config;
    SymbolicState* initial = r.net.initial();
    auto t = r.trace({r.toB, r.toC});
    // Without lists to report into, a step that cannot be taken is an error.
    EXPECT_THROW(makeTrace(config, initial, t, nullptr, nullptr, nullptr), Bug);
    // final is an ordinary identifier here; the word is special only in class heads and after
    // member function declarators.
    PathList previous, final;
    // With both lists given, the same trace returns null instead of throwing. previous then holds
    // the last node that was reached, in B, and final the target C of the failed step.
    EXPECT_EQ(makeTrace(config, initial, t, nullptr, &previous, &final), nullptr);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(previous.front()->state->getLocation(0), r.p->locations[1]);
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final.front()->state->getLocation(0), r.p->locations[2]);
    SymbolicState::recycle(initial);
}

TEST(Reachability, StopWithoutReasonStillStops) {
    Model1 m(3);
    Search s(m.net.sys.get());
    s.search->notify(key::STOP, nullptr);
    EXPECT_TRUE(s.search->stopped());
    // A null reason is replaced by a default text, so a stopped search has a message to show.
    EXPECT_EQ(*s.search->getStopMessage(), "Stopped");
}

// Both clocks are beyond their constant 1, so extrapolating the zone whole would lose x - y < 3.
// The filter cuts it along the diagonal first and widens the two parts separately.
TEST(Extrapolation, DiagonalsKeepTheirSide) {
    xt::Net net({"x", "y"});
    net.process("P", {{"A"}});
    net.done();
    ExtrapolationFilter filter;
    filter.notify(key::SYSTEM, net.sys.get());
    ExtrapolationInfo info;
    info.addUpperBound(2, 1);
    info.addUpperBound(3, 1);
    info.differences.insert({2, 3, dbm::boundLT(3)});
    filter.notify(key::EXPRESSION_INFO, &info);
    filter.init();
    SymbolicState* s = net.initial();
    s->zone.assignUniverse();
    // x >= 10 and y <= 9 give x - y >= 1 with no upper limit, so the zone has points on both sides
    // of 3.
    s->zone.constrainDiff(0, 2, dbm::boundLE(-10)); // x >= 10, y in [5, 9]: x - y spans 3
    s->zone.constrainDiff(0, 3, dbm::boundLE(-5));
    s->zone.constrainDiff(3, 0, dbm::boundLE(9));
    filter.extrapolate(*s, s->zone);
    EXPECT_EQ(s->zone.size(), 2u);
    for (const dbm::fedlink_t* l = s->zone.first(); l != nullptr; l = l->next) {
        const bool below = !l->dbm.exceedsBound(2, 3, dbm::boundLT(3));
        // Clock y minus x being at most -3 is the same as x - y >= 3, the exact complement of the
        // test above.
        const bool above = !l->dbm.exceedsBound(3, 2, dbm::boundLE(-3));
        EXPECT_TRUE(below || above);
    }
    SymbolicState::recycle(s);
}

} // namespace

namespace {

TEST(Reachability, FischerKeepsMutualExclusion) {
    // Runs the search with and without bounds computed per location; the verdicts must not depend
    // on it.
    for (bool localBounds : {false, true}) {
        xt::Fischer model(3);
        Search s(model.system.get());
        if (localBounds) {
            ExtrapolationInfo none;
            // Has to come before run, whose init reads the bounds.
            for (const ProcessPtr& p : model.system->processes) p->computeLocalBounds(*model.system, none);
        }
        auto twoInCs = xt::action([sys = model.system.get()](EvaluationContext& c) {
            int inCs = 0;
            // Location 3 is the critical section. The comparison adds 1 for each process that is
            // in it.
            for (const ProcessPtr& p : sys->processes) inCs += c.getLocation(p->index) == p->locations[3];
            return inCs >= 2 ? 1 : 0;
        });
        auto oneInCs = xt::action([sys = model.system.get()](EvaluationContext& c) {
            for (const ProcessPtr& p : sys->processes)
                if (c.getLocation(p->index) == p->locations[3]) return 1;
            return 0;
        });
        s.search->notify(key::EXPRESSION, twoInCs.get());
        FirstSink never(s.search.get());
        s.run(model.system.get(), &never);
        EXPECT_EQ(never.count, 0) << localBounds;
        EXPECT_FALSE(s.search->stopped());

        Search t(model.system.get());
        t.search->notify(key::EXPRESSION, oneInCs.get());
        FirstSink once(t.search.get());
        t.run(model.system.get(), &once);
        // Shows that the critical section can be entered at all; otherwise the missing violation
        // above would prove nothing.
        EXPECT_EQ(once.count, 1) << localBounds;
    }
}

} // namespace

namespace {

// Keeps one convex hull per discrete part, as the convex-hull store does, but for the discrete parts it is
// told to keep apart.
struct HullStore : xt::SimpleStore {
    ~HullStore() override {
        // The entries are clones made by keepApart and owned here, separate from the states in
        // stored.
        for (SymbolicState* s : apart) SymbolicState::recycle(s);
    }
    bool put(Successor* item) override {
        SymbolicState* s = item->state;
        // States kept apart skip the hull and are stored by the plain base class, so their real
        // zones survive.
        if (keptApart(*s)) return SimpleStore::put(item);
        for (SymbolicState*& p : stored) {
            if (!p->discreteEquals(*s)) continue;
            // A zone inside the stored hull brings nothing new. The state ends here, so it is
            // recycled before the refusal.
            if (s->zone.isSubsetOf(p->zone)) {
                SymbolicState::recycle(s);
                return false;
            }
            // Widens the incoming zone first and then copies it into the stored state, so both
            // hold the same hull. With [0, 1] stored and [4, 5] arriving, both become [0, 5].
            s->zone.hullWithFed(p->zone);
            *p = *s;
            waiting.push_back(p);
            // A stored state counts as accepted, whatever the stages after the store answer.
            next->put(item);
            return true;
        }
        // The store keeps a clone because the item's own state travels on to the next stage, which
        // takes it over.
        stored.push_back(s->clone());
        waiting.push_back(stored.back());
        // A stored state counts as accepted, whatever the stages after the store answer.
        next->put(item);
        return true;
    }
    // Returns true only if the discrete part was not yet kept apart, so the caller can tell
    // whether another attempt would differ from the last one.
    bool keepApart(const SymbolicState& s) override {
        if (keptApart(s)) return false;
        apart.push_back(s.clone());
        return true;
    }
    // exchange sets the flag and yields its old value, so the first call answers true and later
    // ones false.
    bool keepAllApart() override { return !std::exchange(all, true); }
    // Compares discrete parts and ignores zones: one entry for B covers all zones of B. The final
    // return serves the case of an empty list.
    bool keptApart(const SymbolicState& s) const {
        for (const SymbolicState* p : apart)
            if (all || p->discreteEquals(s)) return true;
        return all;
    }
    std::vector<SymbolicState*> apart;
    bool all = false;
};

// A, then B (urgent) entered with x in [0, 1] or [4, 5], whose hull [0, 5] no run fills; the search checks
// the traces of the goal states it reaches.
TEST(Reachability, TraceCheckTakesBackSpuriousGoalsAndKeepsRealOnes) {
    struct Case {
        const char* name;
        // With true, C needs 2 <= x <= 3, which neither [0, 1] nor [4, 5] meets, so only the hull
        // seems to reach it. With false, the edge to C has no guard and C is truly reached.
        bool hullOnlyGoal; // the goal: C, entered with 2 <= x <= 3; else B with 2 <= x <= 3, or C
        bool reached;
    };
    // B's hull holds the goal only where no run goes, and taking it back must not take back the real zones
    // of B, from which C is reached.
    for (const Case c :
         {Case{"goal only in the hull", true, false}, Case{"goal behind the hull", false, true}}) {
        xt::Net net;
        auto p = net.process("P", {{"A"}, {"B", false, true}, {"C"}});
        net.edge(p, 0, 1, 0, xt::upper(2, 1));
        net.edge(p, 0, 1, 0, std::make_shared<AndExpr>(xt::lower(2, 4), xt::upper(2, 5)));
        if (c.hullOnlyGoal)
            net.edge(p, 1, 2, 0, std::make_shared<AndExpr>(xt::lower(2, 2), xt::upper(2, 3)));
        else
            net.edge(p, 1, 2);
        net.done();
        FilterConfiguration config;
        HullStore* store = nullptr;
        config.set(name::PASSED_WAITING_LIST, [&store](const FilterConfiguration*) -> Connectable* {
            auto* made = new HullStore();
            // The first list made is the one the search uses, so the checks at the end look at
            // that one.
            if (store == nullptr) store = made;
            return made;
        });
        std::unique_ptr<ReachabilityFilter> search(
            dynamic_cast<ReachabilityFilter*>(config.create(name::REACHABILITY_FILTER)));
        auto traces = std::make_shared<MemoryTraceStore>();
        search->notify(key::SYSTEM, net.sys.get());
        search->notify(key::TRACESTORE, traces.get());
        // The key alone switches the check on and carries no value. It needs the trace store set
        // just before, since the path of a goal state is what gets replayed.
        search->notify(key::CHECKTRACE, nullptr);
        auto at = [p](int32_t l) {
            return xt::action(
                [p, l](EvaluationContext& ctx) { return ctx.getLocation(0) == p->locations[l]; });
        };
        const ExpressionPtr middle = std::make_shared<AndExpr>(xt::lower(2, 2), xt::upper(2, 3));
        const ExpressionPtr goal =
            c.hullOnlyGoal ? at(2)
                           : std::make_shared<OrExpr>(std::make_shared<AndExpr>(at(1), middle), at(2));
        search->notify(key::EXPRESSION, goal.get());
        FirstSink sink(search.get());
        search->connect(&sink);
        search->init();
        SymbolicState* initial = net.initial();
        // Without this root record the path of a goal state could not be followed back to the
        // start.
        initial->traceIndex = traces->append(nullptr, -1);
        Successor item{initial, emptyTransition(), nullptr};
        search->put(&item);
        search->cleanup();
        EXPECT_EQ(search->stopped(), c.reached) << c.name;
        ASSERT_EQ(sink.reached != nullptr, c.reached) << c.name;
        if (c.reached) {
            // The state that stays must be C. B with 2 <= x <= 3 also matches the goal, but exists
            // only in the hull and has to be taken back.
            EXPECT_EQ(sink.reached->locations[0], p->locations[2]) << c.name;
        }
        // The check came to a clear answer both times, so a run without a goal state counts as a
        // real no.
        EXPECT_FALSE(search->undecided) << c.name;
        // The spurious goal made the search begin again with B's zones apart.
        EXPECT_GE(store->clears, 1) << c.name;
        ASSERT_FALSE(store->apart.empty()) << c.name;
        bool apartB = false;
        for (const SymbolicState* s : store->apart) apartB = apartB || s->locations[0] == p->locations[1];
        EXPECT_TRUE(apartB) << c.name;
        // Splitting the discrete parts that misled the search was enough; it did not have to give
        // up hulls altogether.
        EXPECT_FALSE(store->all) << c.name;
    }
}

} // namespace
