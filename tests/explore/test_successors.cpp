/*
 * Drives the stages of a successor pipeline one or a few at a time. Small nets built by hand
 * supply the states and edges, put hands them to a stage, and a recorder connected behind it shows
 * what came out. Settings such as the strategy, the space mode or the job reach a stage through
 * notify under a key, and count for the items put after it. The answer of put tells whether an
 * item was accepted, so many tests check both that answer and the recorded entries. A net has to
 * be finished with done() before it is asked for an initial state.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/exceptions.h"
#include "explore/copy_filters.h"
#include "explore/delay_filter.h"
#include "explore/filter_configuration.h"
#include "explore/job_progress_filter.h"
#include "explore/strategy.h"
#include "explore/successor_filter.h"
#include "explore/successor_filter_broadcast.h"
#include "explore/transition_filter.h"
#include "runtime/evaluation_errors.h"
#include "tests/explore/explore_fixture.h"
#include "tests/support/explore_doubles.h"

namespace {

using namespace pipeline;

// Used as the message of zone checks, so the text is built only when such a check fails.
std::string zoneText(const SymbolicState* s) {
    std::ostringstream os;
    s->printZoneConstraints(os);
    return os.str();
}

// Three loops on one location give three successors and a closing null. The first has to carry
// another state object, because s is still needed for the edges after it. The last one can take s
// itself, which saves a copy.
TEST(LazyCopy, CopiesAllButTheLastThenCloses) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    Edge* e1 = net.edge(p, 0, 0);
    Edge* e2 = net.edge(p, 0, 0);
    Edge* e3 = net.edge(p, 0, 0);
    auto q = net.process("Q", {{"A"}});
    net.done();
    TransitionFilter transitions;
    LazyCopyFilter copy;
    xt::Recorder sink;
    transitions.notify(key::SYSTEM, net.sys.get());
    transitions.connect(&copy);
    copy.connect(&sink);
    transitions.init();
    copy.init();
    SymbolicState* s = net.initial();
    transitions.put(s);
    ASSERT_EQ(sink.entries.size(), 4u);
    EXPECT_EQ(sink.entries[0].edges, (std::vector<Edge*>{e1}));
    EXPECT_NE(sink.entries[0].state, s);
    EXPECT_EQ(sink.entries[1].edges, (std::vector<Edge*>{e2}));
    EXPECT_EQ(sink.entries[2].edges, (std::vector<Edge*>{e3}));
    EXPECT_EQ(sink.entries[2].state, s);
    EXPECT_TRUE(sink.entries[3].isNull);

    // Without successors the state goes back to the pool and nothing follows.
    sink.entries.clear();
    SymbolicState* t = net.initial();
    // P has no location now, so none of its three loops can be enabled, and Q has no edges at all.
    t->setLocation(0, nullptr);
    t->setLocation(1, q->locations[0]);
    transitions.put(t);
    EXPECT_TRUE(sink.entries.empty());
}

TEST(LazyCopy, ReducingVariantClosesEveryBatch) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    net.edge(p, 0, 0);
    net.edge(p, 0, 0);
    net.done();
    TransitionFilter transitions;
    ReducingLazyCopyFilter copy;
    xt::Recorder sink;
    transitions.notify(key::SYSTEM, net.sys.get());
    transitions.connect(&copy);
    copy.connect(&sink);
    transitions.init();
    transitions.put(net.initial());
    ASSERT_EQ(sink.entries.size(), 5u);
    // Two edges give five entries: a null in front, then a null after each successor. The plain
    // variant above sends its single null only at the end.
    const bool nulls[] = {true, false, true, false, true};
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(sink.entries[k].isNull, nulls[k]) << k;
}

// Counts what a stage asks of it. restrictState also lets time pass in the zone, and allow is the
// answer given to every restrictToAction call, so a test can switch from consent to refusal
// between two puts.
struct Strategy : kavrel::test::StubStrategy {
    void restrictState(SymbolicState& s) override {
        s.delay();
        ++restricts;
    }
    bool restrictToAction(SymbolicState&, Transition) override {
        ++asked;
        return allow;
    }
    bool allow = true;
    int asked = 0;
    int restricts = 0;
};

// x in [0, 10] in location A of P.
SymbolicState* stateWithX(xt::Net& net, int lo, int hi) {
    SymbolicState* s = net.initial();
    // Starts from no constraints and adds bounds as differences, with index 0 as the constant
    // zero. 2 - 0 <= hi is the upper bound and 0 - 2 <= -lo the lower one: lo = 3 and hi = 10 give
    // 3 <= x <= 10.
    s->zone.assignUniverse();
    s->zone.constrainDiff(2, 0, dbm::boundLE(hi));
    s->zone.constrainDiff(0, 2, dbm::boundLE(-lo));
    // Together the two zero bounds make clocks 1 and 2 equal. Without them clock 1 would be left
    // unrelated to x, since the universe holds no such relation.
    s->zone.constrainDiff(1, 2, dbm::boundLE(0));
    s->zone.constrainDiff(2, 1, dbm::boundLE(0));
    return s;
}

TEST(Successor, GuardsUpdatesAndTheStrategy) {
    xt::Net net;
    auto i = net.integer("i");
    auto p = net.process("P", {{"A"}, {"B"}});
    auto q = net.process("Q", {{"A"}, {"B"}});
    const int c = static_cast<int>(net.channel("c"));
    Edge* send = net.edge(p, 0, 1, c, xt::lower(2, 3), xt::action([i](EvaluationContext& ctx) {
                              i->setValue(ctx, 3, nullptr);
                              return 1;
                          }));
    Edge* recv = net.edge(q, 0, 1, -c, xt::upper(2, 2));
    net.done();
    SuccessorFilter successor;
    xt::Recorder sink;
    successor.connect(&sink);
    sink.keep = true;

    // The second edge's guard empties the zone after the first one applied.
    Edge* pair[] = {send, recv, nullptr};
    // The guards exclude each other: x in [0,10] becomes [3,10] under x >= 3 of the send, and x <=
    // 2 of the receive then holds nowhere. An empty zone is no successor, so put answers false and
    // the sink sees nothing.
    Successor item{stateWithX(net, 0, 10), pair, nullptr};
    EXPECT_FALSE(successor.put(&item));
    EXPECT_TRUE(sink.entries.empty());

    Edge* one[] = {send, nullptr};
    Strategy strategy;
    successor.notify(key::STRATEGY, &strategy);
    Successor single{stateWithX(net, 0, 10), one, nullptr};
    EXPECT_TRUE(successor.put(&single));
    EXPECT_EQ(strategy.asked, 0) << "uncontrollable edges never reach the strategy";
    ASSERT_EQ(sink.kept.size(), 1u);
    SymbolicState* out = sink.kept[0];
    EXPECT_EQ(out->getLocation(0), p->locations[1]);
    EXPECT_EQ(out->integers[0], 3);
    // The two checks pin the lower bound to exactly x >= 3. The zone does not exceed 0 - x <= -3,
    // but it does exceed the strict 0 - x < -3, because x = 3 belongs to it.
    EXPECT_FALSE(out->zone.first()->dbm.exceedsBound(0, 2, dbm::boundLE(-3))) << zoneText(out);
    EXPECT_TRUE(out->zone.first()->dbm.exceedsBound(0, 2, dbm::boundLT(-3))) << zoneText(out);
    EXPECT_EQ(out->storeKey, 1u);

    // The strategy is still installed from above. Made controllable, the same edge costs one
    // question, and the refusal alone stops the successor, as the guard still holds for x in
    // [3,10].
    send->controllable = true;
    strategy.allow = false;
    Successor refused{stateWithX(net, 0, 10), one, nullptr};
    EXPECT_FALSE(successor.put(&refused));
    EXPECT_EQ(strategy.asked, 1);

    Strategy unstable;
    // A strategy that is not state-only is refused as soon as it is announced, by the successor
    // stage and the delay stage alike, so no state is ever explored under it.
    unstable.stateOnly = false;
    EXPECT_THROW(successor.notify(key::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
    DelayFilter delay;
    EXPECT_THROW(delay.notify(key::STRATEGY, &unstable), UnstableZoneStrategyUnsupported);
    // Null carries no successor; it only closes a batch, and it must be answered with true.
    EXPECT_TRUE(successor.put(nullptr));
}

TEST(Successor, KeepFlagBySpaceMode) {
    xt::Net net;
    auto p = net.process("P", {{"A"}, {"C", true}, {"L"}});
    Edge* toCommitted = net.edge(p, 0, 1);
    Edge* toPlain = net.edge(p, 0, 2);
    net.done();
    Edge* committedT[] = {toCommitted, nullptr};
    Edge* plainT[] = {toPlain, nullptr};
    // Expected storeKey per space mode, 1 to keep the state and 0 not to. Without a loop entry,
    // mode 0 keeps both targets, mode 1 drops only the committed one, and modes 2 and 3 drop both.
    // In the rows where the target is a loop entry, both are kept.
    struct Case {
        uint8_t mode;
        bool loopEntry;
        int32_t committedKeep, plainKeep;
    };
    // Mode 3 keeps the loop entries as mode 2 does: without them a cyclic search never ends.
    const Case cases[] = {{0, false, 1, 1}, {1, false, 0, 1}, {1, true, 1, 1}, {2, false, 0, 0},
                          {2, true, 1, 1},  {3, false, 0, 0}, {3, true, 1, 1}};
    for (const Case& c : cases) {
        // The net is shared by all cases, so the flag is written every time, also when it is
        // false. Otherwise the true of {1, true} would carry over into {2, false} and keep both
        // states there.
        p->locations[1]->loopEntry = c.loopEntry;
        p->locations[2]->loopEntry = c.loopEntry;
        SuccessorFilter successor;
        xt::Recorder sink;
        sink.keep = true;
        successor.connect(&sink);
        successor.notify(key::SPACEOPT, &c.mode);
        Successor a{net.initial(), committedT, nullptr};
        Successor b{net.initial(), plainT, nullptr};
        successor.put(&a);
        successor.put(&b);
        ASSERT_EQ(sink.kept.size(), 2u);
        EXPECT_EQ(int32_t(sink.kept[0]->storeKey), c.committedKeep) << int(c.mode) << c.loopEntry;
        EXPECT_EQ(int32_t(sink.kept[1]->storeKey), c.plainKeep) << int(c.mode) << c.loopEntry;
    }
}

TEST(Successor, FilterByTransitionAndBlockingExtra) {
    xt::Net net;
    auto p = net.process("P", {{"A"}});
    Edge* a = net.edge(p, 0, 0);
    Edge* b = net.edge(p, 0, 0);
    Edge* c = net.edge(p, 0, 0);
    net.done();
    Edge* ab[] = {a, b, nullptr};
    Edge* justA[] = {a, nullptr};
    Edge* abc[] = {a, b, c, nullptr};
    Edge* abCopy[] = {a, b, nullptr};
    FilterSuccessorByTransition filter;
    filter.expected = ab;
    xt::Recorder sink;
    filter.connect(&sink);
    // s1 is a mere beginning of the expected transition and s2 goes beyond it, so the comparison
    // has to reach the closing null on both sides. s3 holds the same edges in another array: the
    // edges count, not the address.
    Successor s1{net.initial(), justA, nullptr}, s2{net.initial(), abc, nullptr},
        s3{net.initial(), abCopy, nullptr};
    EXPECT_FALSE(filter.put(&s1));
    EXPECT_FALSE(filter.put(&s2));
    EXPECT_TRUE(filter.put(&s3));
    EXPECT_EQ(sink.entries.size(), 1u);
    // Null is answered with false here, whereas the blocking stage below answers it with true.
    EXPECT_FALSE(filter.put(nullptr));

    BlockingSuccessorFilter blocking;
    blocking.connect(&sink);
    // The third field is an expression that travels with the successor. With the constant 0 the
    // stage refuses the item, with the constant 1 it lets it through.
    Successor blocked{net.initial(), justA, xt::constant(0)};
    EXPECT_FALSE(blocking.put(&blocked));
    Successor passes{net.initial(), justA, xt::constant(1)};
    EXPECT_TRUE(blocking.put(&passes));
    EXPECT_TRUE(blocking.put(nullptr));
}

TEST(Delay, UrgencyInvariantsAndStopwatches) {
    xt::Net net;
    auto p = net.process("P", {{"A"}, {"U", false, true}, {"C", true}});
    // All three locations share the invariant x <= 5, so any difference between the runs comes
    // from the kind of location: 0 is plain, 1 urgent and 2 committed.
    for (Location* l : p->locations) l->invariant = xt::upper(2, 5);
    net.done();
    struct Case {
        int location;
        int x;
        bool passes;
        const char* expected; // zone of x, as lower..upper
    };
    DelayFilter delay;
    xt::Recorder sink;
    sink.keep = true;
    delay.connect(&sink);
    // Puts x on the single value given, so a wider zone afterwards can only come from the delay
    // itself.
    auto run = [&](int location, int x) {
        SymbolicState* s = stateWithX(net, x, x);
        s->setLocation(0, p->locations[static_cast<size_t>(location)]);
        Successor item{s, emptyTransition(), nullptr};
        return delay.put(&item);
    };
    EXPECT_TRUE(run(0, 3));
    // From x = 3 time runs up to the invariant and no further. The zone exceeds x < 5 but not x <=
    // 5, so the upper bound is exactly 5, with 5 included.
    EXPECT_TRUE(sink.kept.back()->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLT(5)));
    EXPECT_FALSE(sink.kept.back()->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLE(5)));
    EXPECT_TRUE(run(1, 3)); // urgent: x stays 3
    EXPECT_FALSE(sink.kept.back()->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLE(3)));
    EXPECT_TRUE(run(2, 3)); // committed: the same
    EXPECT_FALSE(sink.kept.back()->zone.first()->dbm.exceedsBound(2, 0, dbm::boundLE(3)));
    // x = 7 already breaks x <= 5 before any time passes, so nothing is emitted and the count
    // stays at the three states accepted above.
    EXPECT_FALSE(run(0, 7));
    EXPECT_EQ(sink.kept.size(), 3u);

    Strategy strategy;
    delay.notify(key::STRATEGY, &strategy);
    EXPECT_TRUE(run(0, 1));
    EXPECT_EQ(strategy.restricts, 1);
    // Announcing null takes the strategy away again. The run that follows still passes, and the
    // count left at 1 shows that the former strategy is no longer called.
    delay.notify(key::STRATEGY, nullptr);
    delay.notify(key::SYSTEM, net.sys.get());
    EXPECT_TRUE(run(0, 1));
    EXPECT_EQ(strategy.restricts, 1);
}

TEST(Delay, ClockRates) {
    // Rate 0 stops a clock; any rate other than 0 or 1 is refused by the state's delay, and the refused
    // state goes back to the pool (the net checks that none is outstanding).
    for (int rate : {0, 2}) {
        SCOPED_TRACE(rate);
        xt::Net net({"x", "y"});
        auto p = net.process("P", {{"A"}});
        // The first argument names clock 3, which is y. Clock 2, x, gets no rate of its own and is
        // expected to run on as usual.
        p->locations[0]->addRate(xt::constant(3), xt::constant(rate));
        net.sys->hasClockRates = true;
        net.done();
        DelayFilter delay;
        xt::Recorder sink;
        sink.keep = true;
        delay.connect(&sink);
        SymbolicState* s = net.initial();
        Successor item{s, emptyTransition(), nullptr};
        if (rate == 2) {
            // Caught by hand because the message matters as well as the type, which EXPECT_THROW
            // alone would not check.
            try {
                delay.put(&item);
                ADD_FAILURE() << "rate 2 was accepted";
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_STREQ(e.what(), "Symbolic simulation, the clock rate must be 0 or 1.");
            }
            EXPECT_TRUE(sink.kept.empty());
            continue;
        }
        ASSERT_TRUE(delay.put(&item));
        const dbm::dbmref_t& z = sink.kept[0]->zone.first()->dbm;
        // No invariant limits the location, so after the delay x can pass 100, while y, stopped at
        // rate 0, has not left 0.
        EXPECT_TRUE(z.exceedsBound(2, 0, dbm::boundLE(100))); // x advances
        EXPECT_FALSE(z.exceedsBound(3, 0, dbm::boundLE(0)));  // y stays 0
    }
}

TEST(Query, DropsStatesThatFailTheExpression) {
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    QueryFilter query;
    xt::Recorder sink;
    query.connect(&sink);
    auto never = xt::constant(0);
    query.notify(key::EXPRESSION, never.get());
    Successor item{net.initial(), emptyTransition(), nullptr};
    EXPECT_FALSE(query.put(&item));
    EXPECT_TRUE(sink.entries.empty());
    auto always = xt::constant(1);
    query.notify(key::EXPRESSION, always.get());
    Successor again{net.initial(), emptyTransition(), nullptr};
    EXPECT_TRUE(query.put(&again));
    // An error during evaluation is not read as a false expression: the exception leaves put and
    // reaches the caller.
    auto throwing = xt::action([](EvaluationContext&) -> int32_t { throw std::runtime_error("bad"); });
    query.notify(key::EXPRESSION, throwing.get());
    Successor failing{net.initial(), emptyTransition(), nullptr};
    EXPECT_THROW(query.put(&failing), std::runtime_error);
    // The stage gets a raw pointer but obtains shared ownership from it. An expression that lives
    // on the stack has no shared_ptr to share, so it fails at notify, before any state is judged.
    Constant unowned(1);
    EXPECT_THROW(query.notify(key::EXPRESSION, &unowned), std::bad_weak_ptr);
}

// A store of its own for the expansion stage: keeps every new state and hands them out once.
struct ListStore : PassedWaitingList, SymbolicStateReference {
    bool put(Successor* item) override {
        // The pointer is noted before the item goes on, since the stages behind take the state
        // over.
        waiting.push_back(item->state);
        ++stored;
        // A stored state counts as accepted, whatever the stages after the store answer.
        next->put(item);
        return true;
    }
    // Call order is get, load, commit. get hands out the store itself and does not advance; load
    // copies waiting[taken.size()], and only commit moves to the next. With two states stored,
    // load reads waiting[0], and after one commit waiting[1]. Once as many are taken as stored,
    // get answers false, and load must not be called then, as its index would lie past the end.
    bool get(SymbolicStateReference** out) override {
        if (taken.size() == waiting.size()) return false;
        *out = this;
        return true;
    }
    void load(SymbolicState* s) override { *s = *waiting[taken.size()]; }
    void commit(bool) override { taken.push_back(true); }
    size_t size() override { return waiting.size() - taken.size(); }
    Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override {}
    std::vector<SymbolicState*> waiting; // not owned: the states went on to next
    // Only the length counts: it is both the number of states handed out and the index of the next
    // one.
    std::vector<bool> taken;
    int stored = 0;
};

// A registry whose passed/waiting list is a new ListStore, left in `store`.
FilterConfiguration withListStore(ListStore*& store) {
    FilterConfiguration config;
    // The factory captures the caller's pointer by reference, so that variable has to outlive each
    // use of the configuration. It stays as it was until a stage asks for the list, and every
    // further request overwrites it with a new store.
    config.set(name::PASSED_WAITING_LIST, [&store](const FilterConfiguration*) -> Connectable* {
        store = new ListStore();
        return store;
    });
    return config;
}

TEST(Expansion, RegeneratesCommittedStatesUnderSpaceOptimisation) {
    xt::Net net;
    auto p = net.process("P", {{"A"}, {"C", true}, {"B"}});
    net.edge(p, 0, 1);
    net.edge(p, 1, 2);
    net.done();
    ListStore* store = nullptr;
    FilterConfiguration config = withListStore(store);
    // Mode 0 keeps committed states like all others, so nothing has to be regenerated. Mode 1 does
    // not keep them, so the expansion has to follow A to C itself. Each round builds its own
    // filter and store, which lets the counts start at 0.
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        ExpansionFilter expansion(&config);
        xt::Recorder sink;
        sink.keep = false;
        expansion.notify(key::SYSTEM, net.sys.get());
        expansion.notify(key::SPACEOPT, &mode);
        expansion.connect(&sink);
        expansion.init();
        expansion.put(net.initial());
        if (mode == 0) {
            // Only the input state reaches the property stage.
            ASSERT_EQ(sink.entries.size(), 1u);
            EXPECT_TRUE(sink.entries[0].endMarker);
        } else {
            // The committed successor C is regenerated; B is stored by the main search itself.
            EXPECT_EQ(store->stored, 1);
            ASSERT_EQ(sink.entries.size(), 2u);
            EXPECT_EQ(sink.entries.back().endMarker, true);
        }
        expansion.cleanup();
    }
}

// A broadcast into a committed location whose receiver's guard holds in part of the zone: the expansion
// regenerates both successors, which the broadcast stage computes when the state's transitions end.
TEST(Expansion, RegeneratesSplitBroadcasts) {
    xt::Net net;
    const int c = static_cast<int>(net.channel("c", true));
    auto s = net.process("S", {{"A"}, {"C", true}});
    auto r = net.process("R", {{"A"}, {"B"}});
    net.edge(s, 0, 1, c);
    net.edge(r, 0, 1, -c, xt::clockBound(2, 0, dbm::boundLT(3)));
    net.done();
    ListStore* store = nullptr;
    FilterConfiguration config = withListStore(store);
    // Replaces the successor stage for this expansion only; the list store from the helper stays
    // registered beside it.
    config.set(name::SUCCESSOR_FILTER, createSuccessorFilterBroadcast);
    ExpansionFilter expansion(&config);
    xt::Recorder sink;
    const uint8_t mode = 1;
    expansion.notify(key::SYSTEM, net.sys.get());
    expansion.notify(key::SPACEOPT, &mode);
    expansion.connect(&sink);
    expansion.init();
    SymbolicState* state = net.initial();
    // Time has to pass first. At x = 0 the guard x < 3 holds in the whole zone and there would be
    // no split. After the delay x covers both x < 3, where R receives, and x >= 3, where S sends
    // alone.
    state->delay();
    expansion.put(state);
    EXPECT_EQ(store->stored, 2);
    // The two regenerated successors and the input state itself.
    EXPECT_EQ(sink.entries.size(), 3u);
    expansion.cleanup();
}

// Counts its ticks. fail throws, so a failure reported through the job cannot pass unnoticed in a
// test.
struct TickJob : AbstractJob {
    TickJob() : AbstractJob(JobQuery()) {}
    void restart() override {}
    void tick() override { ++ticks; }
    void fail(const char* m) override { throw std::logic_error(m); }
    int ticks = 0;
};

TEST(Progress, TicksThenPassesOn) {
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    JobProgressFilter<Successor> progress;
    xt::Recorder sink;
    progress.connect(&sink);
    Successor item{net.initial(), emptyTransition(), nullptr};
    EXPECT_TRUE(progress.put(&item)); // no job: nothing to tick
    auto first = std::make_shared<TickJob>();
    auto second = std::make_shared<TickJob>();
    progress.notify(key::JOB, first.get());
    // A null ticks the job too; this is the one call that brings the first job to 1.
    EXPECT_TRUE(progress.put(nullptr));
    progress.notify(key::JOB, second.get());
    // Only the test's own pointer is left, so the stage holds a share in the current job and gives
    // it up when another one is announced.
    EXPECT_EQ(first.use_count(), 1);
    sink.answer = false;
    Successor again{net.initial(), emptyTransition(), nullptr};
    // The tick does not change the outcome: put hands back whatever the next stage answers, here
    // false.
    EXPECT_FALSE(progress.put(&again));
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 1);
    std::unique_ptr<Connectable> made(createJobProgressFilter(nullptr));
    // The factory makes the variant for plain states, not the one for successors used above.
    EXPECT_NE(dynamic_cast<JobProgressFilter<SymbolicState>*>(made.get()), nullptr);
}

TEST(Progress, FailingTickReturnsTheState) {
    // The net checks that both states are back in the pool.
    struct FailingJob : TickJob {
        void tick() override { throw std::logic_error("getVersion"); }
    };
    xt::Net net;
    net.process("P", {{"A"}});
    net.done();
    auto job = std::make_shared<FailingJob>();
    xt::Recorder sink;
    JobProgressFilter<Successor> successors;
    successors.connect(&sink);
    successors.notify(key::JOB, job.get());
    Successor item{net.initial(), emptyTransition(), nullptr};
    EXPECT_THROW(successors.put(&item), std::logic_error);
    // Takes over each state it receives and returns it to the pool. Its count must stay 0: the
    // tick comes before the hand-over, so when the tick throws, the stage is still the holder and
    // has to give the state back itself.
    struct StateSink : Sink<SymbolicState> {
        bool put(SymbolicState* s) override {
            SymbolicState::recycle(s);
            ++count;
            return true;
        }
        int count = 0;
    } stateSink;
    JobProgressFilter<SymbolicState> states;
    states.connect(&stateSink);
    states.notify(key::JOB, job.get());
    EXPECT_THROW(states.put(net.initial()), std::logic_error);
    EXPECT_TRUE(sink.kept.empty());
    EXPECT_EQ(stateSink.count, 0);
}

} // namespace
