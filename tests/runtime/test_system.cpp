// The System's registries: variable numbers, state slots, clock indices, bit arrays, updates, lookups and
// channel priorities.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "common/exceptions.h"

namespace {

// Both ends of an interval belong to it: {{0, 4}} stands for the five numbers 0 to 4.
IntervalSet<int32_t> set(std::initializer_list<Interval<int32_t>> list) {
    return IntervalSet<int32_t>(list);
}

TEST(SystemNumbering, NumbersAndSlots) {
    System s;
    // Static variables first: numbers 0, 1, 2 and integer slots 0, 1, 2.
    auto a = s.addStateVariable("a", 0, 9, 0, false);
    auto b = s.addStateVariable("b", 0, 9, 0, false);
    auto c = s.addStateVariable("c", 0, 9, 0, false);
    // Dynamic variables continue behind the static ones: with three static integers, d1 gets slot
    // 3 + 0 and d2 slot 3 + 1. The static ones are added first so that these slots do not collide.
    auto d1 = s.addStateVariable("d1", 0, 9, 0, true);
    auto d2 = s.addStateVariable("d2", 0, 9, 0, true);
    struct Case {
        VariablePtr v;
        VariableNumber number;
        SlotIndex slot;
        bool dynamic;
    };
    for (const Case& k : {Case{a, 0, 0, false}, Case{b, 1, 1, false}, Case{c, 2, 2, false},
                          Case{d1, 3, 3, true}, Case{d2, 4, 4, true}}) {
        EXPECT_EQ(k.v->number, k.number) << k.v->name;
        EXPECT_EQ(static_cast<StateVariable&>(*k.v).getIndex(), k.slot) << k.v->name;
        EXPECT_EQ(k.v->dynamic, k.dynamic) << k.v->name;
    }
    // The two counters are kept apart, and a state needs their sum: 3 + 2 = 5 integers.
    EXPECT_EQ(s.integerCount, 3u);
    EXPECT_EQ(s.dynamicIntegerCount, 2u);
    EXPECT_EQ(s.dynamicVariables.front(), d1);
    EXPECT_EQ(s.discreteNumbers, set({{0, 4}}));
    EXPECT_EQ(DiscreteState(&s).integers.size(), 5u);

    // Doubles and metas have their own slot counters.
    auto f = s.addFPVariable("f", 1.0, false);
    auto g = s.addFPVariable("g", 1.0, true);
    auto m = s.addStateMetaVariable("m", 0, 1, 0);
    // Slots count within one kind of storage, so f and m both have slot 0. g is dynamic and comes
    // after the one static double.
    EXPECT_EQ(static_cast<FPVariable&>(*f).slot, 0u);
    EXPECT_EQ(static_cast<FPVariable&>(*g).slot, 1u);
    EXPECT_EQ(static_cast<StateMetaVariable&>(*m).slot, 0u);
    EXPECT_EQ(s.stateVariables.size(), 5u); // a, b, c, f, m
    // d1, d2 and g: this list mixes integers and doubles, like its static counterpart.
    EXPECT_EQ(s.dynamicStateVariables.size(), 3u);
}

TEST(SystemNumbering, ProcessesGetIndexConstants) {
    System s;
    auto p = std::make_shared<Process>(1);
    p->name = "P";
    auto q = std::make_shared<Process>(1);
    q->name = "Q";
    // Before registration the index is a value far outside what addProcess gives out, so an
    // unregistered process cannot be taken for process 0.
    EXPECT_EQ(p->index, 2147483647);
    // The returned variable carries the process index as its initial value, 0 for P and 1 for Q.
    // For the dynamic Q it is not a constant.
    auto pc = s.addProcess(p, false);
    auto qc = s.addProcess(q, true);
    EXPECT_EQ(p->index, 0);
    EXPECT_EQ(q->index, 1);
    EXPECT_EQ(pc->getKind(), 0);
    EXPECT_EQ(pc->initial, 0);
    EXPECT_EQ(qc->initial, 1);
    EXPECT_FALSE(qc->isConstant());
    EXPECT_TRUE(qc->dynamic);
    EXPECT_EQ(s.findProcess("P"), p.get());
    EXPECT_EQ(s.findProcess("Q"), nullptr); // dynamic processes are not searched
}

TEST(SystemNumbering, BitArrays) {
    System s;
    // This variable takes integer slot 0 and number 0, so the bit array has to start at word 1 and
    // number 1 rather than at zero.
    s.addStateVariable("before", 0, 1, 0, false);
    // 33 bits are one more than a 32-bit word holds, which forces a second word. Just the last
    // bit, the one that spills over, starts as true.
    std::vector<bool> initial(33, false);
    initial[32] = true;
    auto bits = s.addStateBitArray("b", 1, initial, false);
    ASSERT_EQ(bits.size(), 33u);
    auto& first = static_cast<StateBitVariable&>(*bits[0]);
    auto& last = static_cast<StateBitVariable&>(*bits[32]);
    // The second argument is the lower array index: element 0 is named b[1] and element 32 is
    // b[33].
    EXPECT_EQ(first.name, "b[1]");
    EXPECT_EQ(last.name, "b[33]");
    EXPECT_EQ(first.word, 1u);
    // Element 31 fills the top bit of word 1, and element 32 starts again at the lowest bit of
    // word 2.
    EXPECT_EQ(static_cast<StateBitVariable&>(*bits[31]).mask, 1u << 31);
    EXPECT_EQ(last.word, 2u);
    EXPECT_EQ(last.mask, 1u);
    EXPECT_EQ(last.initial, 1);
    // One integer for "before" plus two words for the bits makes 3 slots. The bits still have a
    // variable number each, 1 to 33, so numbers and slots drift apart here.
    EXPECT_EQ(s.integerCount, 3u);
    EXPECT_EQ(s.discreteNumbers, set({{0, 33}}));

    // An empty array changes nothing.
    const auto before = s.variables.size();
    EXPECT_TRUE(s.addStateBitArray("e", 0, {}, false).empty());
    EXPECT_TRUE(s.addSystemMetaArray("e", false, 0, {}).empty());
    EXPECT_EQ(s.variables.size(), before);
    EXPECT_EQ(s.integerCount, 3u);
    EXPECT_EQ(s.discreteNumbers, set({{0, 33}}));

    // Two hidden bits starting at index 0. They get the numbers 34 and 35 and count as discrete,
    // but they are kept out of systemMetaVariables.
    auto metas = s.addSystemMetaArray("sm", true, 0, {true, false});
    EXPECT_EQ(metas[0]->name, "sm[0]");
    EXPECT_EQ(metas[0]->initial, 1);
    EXPECT_EQ(metas[1]->maximum, 1);
    EXPECT_TRUE(s.systemMetaVariables.empty()); // hidden
    EXPECT_EQ(s.discreteNumbers, set({{0, 35}}));
}

TEST(SystemNumbering, ClockIndices) {
    // The second compilation: two ordinary clocks, then the hybrid clocks count down from 4.
    System s;
    s.setNextHybridClockIndex(4);
    auto ref = s.addClockVariable("#t(0)", 0, false, false);
    auto time = s.addClockVariable("#time", 0, false, false);
    auto a = s.addClockVariable("a", 0, false, true);
    auto b = s.addClockVariable("b", 0, false, true);
    // The dynamic clock comes after the hybrid ones and takes index 4, the value the hybrid
    // indices counted down from.
    auto dyn = s.addClockVariable("d", 0, true, false);
    auto& ca = static_cast<ClockVariable&>(*a);
    EXPECT_EQ(static_cast<ClockVariable&>(*ref).clockIndex, 0u);
    EXPECT_EQ(static_cast<ClockVariable&>(*time).clockIndex, 1u);
    EXPECT_EQ(ca.clockIndex, 3u); // declared first, highest index
    EXPECT_EQ(static_cast<ClockVariable&>(*b).clockIndex, 2u);
    EXPECT_EQ(static_cast<ClockVariable&>(*dyn).clockIndex, 4u);
    EXPECT_TRUE(ca.hybrid);
    EXPECT_EQ(s.timeClock, 1u);
    // This list holds the ordinary clocks; the hybrid and dynamic ones are reached through
    // getContinuousVariable.
    EXPECT_EQ(s.clocks.size(), 2u);
    // Continuous indices after the ordinary clocks are the hybrid ones in reverse declaration order.
    EXPECT_EQ(s.getContinuousVariable(2), b.get());
    EXPECT_EQ(s.getContinuousVariable(3), a.get());
    EXPECT_EQ(s.getContinuousVariable(4), dyn.get());
    EXPECT_EQ(s.clockNumbers, set({{0, 4}}));
    // Clock indices of the clocks among some variable numbers.
    EXPECT_EQ(s.clockIntervals(set({{1, 2}, {9, 12}})), set({{1, 1}, {3, 3}}));
}

TEST(SystemNumbering, TruncateAndClearDynamicParts) {
    System s;
    s.addStateVariable("a", 0, 1, 0, false);
    s.addStateVariable("b", 0, 1, 0, false);
    s.addStateVariable("d", 0, 1, 0, true);
    s.addFPVariable("f", 0, true);
    // Keeps the variables numbered 0 and 1. d and f have higher numbers and go, which also empties
    // the list of dynamic variables.
    s.truncateVariables(2);
    EXPECT_EQ(s.variables.size(), 2u);
    EXPECT_TRUE(s.dynamicVariables.empty());
    s.addStateVariable("c", 0, 1, 0, false);
    s.truncateVariables(1);
    EXPECT_EQ(s.variables.size(), 1u);
    EXPECT_EQ(s.integerCount, 3u); // counters are not rolled back
    // States still have room for every slot handed out.
    EXPECT_EQ(DiscreteState(&s).integers.size(), 4u);
    // Unlike truncating, this does reset the dynamic counters and the per-kind lists, so the next
    // dynamic variables start from the first free slots again.
    s.clearDynamicParts();
    EXPECT_EQ(s.dynamicIntegerCount, 0u);
    EXPECT_EQ(s.dynamicDoubleCount, 0u);
    EXPECT_TRUE(s.dynamicIntegerVariables.empty());
    EXPECT_TRUE(s.dynamicStateVariables.empty());
}

// The numbers of dropped dynamic variables are given out again: the next instance's clock must not find an
// integer of the one before still marked as a clock, nor the other way round.
TEST(SystemNumbering, ClearedDynamicNumbersLeaveTheKindSets) {
    System s;
    s.addClockVariable("t0", 0, false, false);
    s.addStateVariable("a", 0, 1, 0, false);
    s.addStateVariable("k", 0, 9, 0, true); // number 2
    s.addClockVariable("c", 0, true, false); // number 3
    EXPECT_EQ(s.clockNumbers, set({{0, 0}, {3, 3}}));
    EXPECT_EQ(s.discreteNumbers, set({{1, 2}}));
    s.clearDynamicParts();
    // Numbers 2 and 3 are free again and must be gone from both sets; the static t0 and a keep
    // theirs.
    EXPECT_EQ(s.clockNumbers, set({{0, 0}}));
    EXPECT_EQ(s.discreteNumbers, set({{1, 1}}));
    // Made again in the other order, each number has the kind of its new variable only.
    s.addClockVariable("c", 0, true, false); // number 2
    s.addStateVariable("k", 0, 9, 0, true); // number 3
    EXPECT_EQ(s.clockNumbers, set({{0, 0}, {2, 2}}));
    EXPECT_EQ(s.discreteNumbers, set({{1, 1}, {3, 3}}));
    // Number 2 is now the clock c, with clock index 1 right after t0, and number 3 is the integer
    // k, which is no clock. A stale mark on 3 would let an integer be treated as a clock here.
    EXPECT_EQ(s.clockIntervals(set({{2, 3}})), set({{1, 1}}));
}

TEST(SystemNumbering, DepthAndDistVariables) {
    System s;
    s.ensureDepthVariable();
    // Both calls are repeated to show that a second one adds nothing: metaCount stays at 2, one
    // for each variable.
    s.ensureDepthVariable();
    s.ensureDistVariable();
    s.ensureDistVariable();
    EXPECT_EQ(s.metaCount, 2u);
    ASSERT_TRUE(s.findVariable("#depth"));
    // The lowest int32_t is written as a difference because 2147483648 does not fit an int, so its
    // negation would not be an int literal.
    EXPECT_EQ(s.findVariable("#dist")->minimum, -2147483647 - 1);
    EXPECT_FALSE(s.findVariable("#none"));
    // One increment: evaluating the after-update once adds one.
    DiscreteState state(&s);
    EvaluationContext ctx(&state);
    s.afterUpdate->evaluate(ctx);
    // #depth was added first and so sits in meta slot 0.
    EXPECT_EQ(state.metas[0], 1);
    // Updates added one after another are chained by a comma expression. Its absence shows that
    // the repeated ensureDepthVariable call did not append a second increment.
    EXPECT_EQ(dynamic_cast<CommaExpression*>(s.afterUpdate.get()), nullptr);
}

TEST(SystemNumbering, BeforeUpdatesRunInOrder) {
    System s;
    auto v = s.addStateVariable("v", 0, 1000, 0, false);
    // Each update computes v := v * 10 + k, so the order is visible in the digits.
    struct Step : TrivialExpression {
        Step(VariablePtr v, int32_t k) : v(std::move(v)), k(k) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(EvaluationContext& ctx) override {
            // Reads the old value and writes the new one through the same context, so a step sees
            // the result of the step before: 0, 1, 12, 123. The range up to 1000 leaves room for
            // this.
            v->setValue(ctx, v->getValue(ctx, nullptr) * 10 + k, nullptr);
            return 0;
        }
        // Prints a short name, so the text of the whole chain shows the order too.
        std::ostream& print(std::ostream& os) const override { return os << "e" << k; }
        VariablePtr v;
        int32_t k;
    };
    for (int k = 1; k <= 3; ++k) s.addBeforeUpdate(std::make_shared<Step>(v, k));
    DiscreteState state(&s);
    EvaluationContext ctx(&state);
    s.beforeUpdate->evaluate(ctx);
    EXPECT_EQ(state.integers[0], 123);
    EXPECT_EQ(s.beforeUpdate->toString(), "e1, e2, e3");
}

TEST(SystemNumbering, ActionNames) {
    System s;
    // The map goes from name to number, and the lookup goes the other way. -1 is not in the map
    // and yields "delay".
    s.setActionNames({{"go", 1}, {"stop", 0}});
    EXPECT_EQ(s.getActionName(0), "stop");
    EXPECT_EQ(s.getActionName(1), "go");
    EXPECT_EQ(s.getActionName(-1), "delay");
}

TEST(SystemHooks, DestructHooksRunOnceAndNeverEscapeTheDestructor) {
    // Declared before the Systems because their destructors can still count into it through the
    // hooks' reference.
    int runs = 0;
    // Counts its evaluations in a variable outside the System, which makes runs inside a
    // destructor visible afterwards. The count goes up before the throw, so a failing hook is
    // counted as well.
    struct Hook : TrivialExpression {
        Hook(int& runs, bool fail) : runs(runs), fail(fail) {}
        void accept(ExpressionVisitor&) override {}
        int32_t evaluate(EvaluationContext&) override {
            ++runs;
            if (fail) throw std::runtime_error("hook failed");
            return 0;
        }
        std::ostream& print(std::ostream& os) const override { return os; }
        int& runs;
        bool fail;
    };
    {
        System s;
        s.destructHooks.push_back(std::make_shared<Hook>(runs, false));
        s.runDestructHooks(); // construct hooks have not run
        EXPECT_EQ(runs, 0);
        s.constructHooksRan = true;
        // The first call runs the hook and uses up constructHooksRan, so the second finds nothing
        // to do. Setting the flag again below arms the destructor.
        s.runDestructHooks();
        s.runDestructHooks();
        EXPECT_EQ(runs, 1);
        s.constructHooksRan = true;
    } // the destructor runs them once more
    EXPECT_EQ(runs, 2);

    // Held by pointer so that reset can destroy it inside EXPECT_NO_THROW. An exception leaving a
    // destructor, which is noexcept by default, would end the whole test program.
    auto failing = std::make_unique<System>();
    failing->destructHooks.push_back(std::make_shared<Hook>(runs, true));
    failing->constructHooksRan = true;
    EXPECT_NO_THROW(failing.reset());
    EXPECT_EQ(runs, 3);

    // prepare runs the construct hooks and pairs them with one run of the destruct hooks.
    int constructed = 0;
    {
        System prepared;
        // From here a minimal network is built, one process with one location and a self-loop, so
        // that prepare has something complete to work on.
        prepared.reserveLocations(1);
        auto process = std::make_shared<Process>(1);
        prepared.addProcess(process, false);
        Location* l = prepared.locations.addLocation(0, 0, "L", noPosition(), false, false, false);
        process->setLocation(0, l);
        process->initialLocation = l;
        auto edge = std::make_shared<Edge>();
        edge->source = edge->target = l;
        edge->setGuard(std::make_shared<Constant>(1), std::make_shared<Constant>(1), ZOLT::expression_t());
        // Sync value 0 is tau: channel ids start at 1, so the edge needs no partner.
        edge->setSync(std::make_shared<Constant>(0), {}, ZOLT::expression_t());
        // setEdges stores the edge as pending; prepare moves it to edges, which the two checks
        // after the call confirm.
        process->setEdges({edge});
        prepared.constructHooks.push_back(std::make_shared<Hook>(constructed, false));
        prepared.destructHooks.push_back(std::make_shared<Hook>(runs, false));
        // Runs the construct hook once and sets constructHooksRan. That arms the destruct hook,
        // which then runs when the scope ends and brings the count to 4.
        prepared.prepare();
        EXPECT_EQ(constructed, 1);
        EXPECT_TRUE(prepared.constructHooksRan);
        EXPECT_TRUE(process->pendingEdges.empty());
        EXPECT_EQ(process->edges.size(), 1u);
    }
    EXPECT_EQ(runs, 4);
    // Begin and end hooks run in the context they are given, every time.
    System runs2;
    int begun = 0;
    runs2.beginHooks.push_back(std::make_shared<Hook>(begun, false));
    runs2.endHooks.push_back(std::make_shared<Hook>(begun, false));
    // A context without a state is enough because Hook reads nothing from it.
    EvaluationContext none(nullptr);
    runs2.runBeginHooks(none);
    runs2.runEndHooks(none);
    runs2.runBeginHooks(none);
    EXPECT_EQ(begun, 3);

    System direct;
    // Called directly, runDestructHooks passes the hook's exception on to the caller; the
    // destructor above swallowed the same failure.
    direct.destructHooks.push_back(std::make_shared<Hook>(runs, true));
    direct.constructHooksRan = true;
    EXPECT_THROW(direct.runDestructHooks(), std::runtime_error);
}

// ---- Channels and priorities ----

struct Priorities {
    System s;
    explicit Priorities(int channels) {
        for (int c = 1; c <= channels; ++c) s.addChannel(false, false, "c" + std::to_string(c));
        s.hasPriorities = true;
        // A square matrix with row and column 0 for tau and one more for each channel, so 3
        // channels need 4 * 4 = 16 entries. It starts with no relation at all.
        s.priorities.assign((channels + 1) * (channels + 1), false);
    }
};

TEST(ChannelLibrary, IdsAndUrgentCount) {
    System s;
    EXPECT_EQ(s.addChannel(false, false, "a"), 1u);
    // The first flag is urgent and the second broadcast. b and c are urgent, which makes the count
    // 2.
    EXPECT_EQ(s.addChannel(true, true, "b"), 2u);
    EXPECT_EQ(s.addChannel(true, false, "c"), 3u);
    EXPECT_EQ(s.urgentCount, 2u);
    EXPECT_EQ(s.getChannel(2).name, "b");
    EXPECT_TRUE(s.getChannel(2).broadcast);
    // The qualified name picks the clear of the ChannelLibrary part; the channels and the urgent
    // count go together.
    s.ChannelLibrary::clear();
    EXPECT_TRUE(s.channels.empty());
    EXPECT_EQ(s.urgentCount, 0u);
}

TEST(ChannelPriorities, ClosingAndConsistency) {
    struct Pair {
        int32_t high, low;
    };
    struct Case {
        const char* name;
        int channels;
        // Pairs are entered one by one as direct relations. The pairs in implied are looked up
        // after closing, which adds what follows from them: 1 over 2 and 2 over 3 gives 1 over 3.
        std::vector<Pair> steps;
        bool ok;
        std::string message;
        bool total;
        std::vector<Pair> implied;
    };
    const std::vector<Case> cases = {
        // Tau (0) stays unrelated to the chain, so the order is not total.
        {"chain", 3, {{1, 2}, {2, 3}}, true, "", false, {{1, 3}}},
        {"chain above tau", 3, {{1, 2}, {2, 3}, {3, 0}}, true, "", true, {{1, 3}, {1, 0}, {2, 0}}},
        {"cycle", 2, {{1, 2}, {2, 1}}, false, "$Inconsistent_priorities_for_channels 1 $and 1", false, {}},
        {"no channels", 0, {}, true, "", true, {}},
        {"unrelated", 3, {{1, 2}}, true, "", false, {}},
    };
    for (const Case& k : cases) {
        Priorities p(k.channels);
        for (const Pair& step : k.steps) p.s.addChannelPriority({step.high}, {step.low});
        std::string message;
        EXPECT_EQ(p.s.closeChannelPriorities(message), k.ok) << k.name;
        // On success the message stays empty, which the expected text of the valid cases checks.
        EXPECT_EQ(message, k.message) << k.name;
        EXPECT_EQ(p.s.priorityOrderTotal, k.total) << k.name;
        for (const Pair& q : k.implied) EXPECT_TRUE(p.s.hasPriority(q.high, q.low)) << k.name;
    }
}

TEST(ChannelPriorities, DefaultLevelCopiesTau) {
    Priorities p(3);
    // Channels 1 and 2 named above tau (the default level); channel 3 is left unnamed.
    p.s.addChannelPriority({1, 2}, {0});
    // The flags are indexed by channel id with tau at 0, and false marks a channel that was not
    // named. Channel 3 takes over the relations of tau: 1 over 0 becomes 1 over 3, and 2 over 0
    // becomes 2 over 3.
    p.s.addDefaultChannelPriority({true, true, true, false});
    EXPECT_TRUE(p.s.hasPriority(1, 3));
    EXPECT_TRUE(p.s.hasPriority(2, 3));
    EXPECT_FALSE(p.s.hasPriority(3, 1));
    std::string message;
    // The copied relations must not create a cycle, so closing still succeeds.
    EXPECT_TRUE(p.s.closeChannelPriorities(message));

    // Tau above a named channel puts the unnamed channel above it too.
    Priorities q(2);
    q.s.addChannelPriority({0}, {1});
    q.s.addDefaultChannelPriority({true, true, false});
    EXPECT_TRUE(q.s.hasPriority(2, 1));

    Priorities none(0);
    // With no channels the matrix is the single entry for tau against itself, and it must stay
    // false or closing would see a contradiction.
    none.s.addDefaultChannelPriority({true});
    EXPECT_EQ(none.s.priorities.size(), 1u);
    EXPECT_FALSE(none.s.priorities[0]);
}

TEST(LocationTable, IdsAndLimit) {
    System s;
    EXPECT_NO_THROW(s.reserveLocations(16777216));
    try {
        // One more than the limit. The call before it shows that the limit itself is still
        // accepted.
        s.reserveLocations(16777217);
        ADD_FAILURE();
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Cannot handle systems with more than 16777216 locations");
    }
    LocationTable t;
    t.reserve(2);
    Location* a = t.addLocation(0, 0, "A", ZOLT::position_t(1, 2), true, false, false);
    // The last flag makes D dynamic. It is added between two static locations on purpose, to show
    // how ids and table positions part.
    Location* d = t.addLocation(1, 0, "D", noPosition(), false, true, true);
    Location* b = t.addLocation(0, 1, "B", noPosition(), false, false, false);
    EXPECT_EQ(a->id, 0u);
    EXPECT_EQ(b->id, 1u);
    EXPECT_EQ(d->id, 1u); // numbered when it was added: after the one static location then present
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.get(0), a);
    // Table positions run through the static locations first and then the dynamic ones. D moved to
    // position 2 when B was added, although its id is still 1, so for a dynamic location the id
    // cannot serve as the position.
    EXPECT_EQ(t.get(2), d);
    EXPECT_TRUE(a->committed);
    EXPECT_TRUE(d->urgent);
    EXPECT_EQ(a->position, ZOLT::position_t(1, 2));
    EXPECT_TRUE(a->dependsOnlyOnLocals);
    // A new location already has an entry for clock 0 with bound 0; at would throw if it were
    // absent.
    EXPECT_EQ(a->extrapolation.lowerBounds.at(0), 0);
    // Static locations stay in place however many are added.
    for (int k = 0; k < 1000; ++k) t.addLocation(0, k, "X", noPosition(), false, false, false);
    EXPECT_EQ(t.get(0), a);
    EXPECT_EQ(a->name, "A");
}

} // namespace
