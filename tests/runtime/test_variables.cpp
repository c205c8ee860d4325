// Runtime variables: where values live, range refusals, system meta hooks and the dump line forms.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

#include "common/exceptions.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

// Counts the system meta hooks.
struct HookContext : EvaluationContext {
    using EvaluationContext::EvaluationContext;
    // Integer and double accesses have separate counters, so a test can tell which hook an access
    // went through. The counts belong to one context, and a new context starts again at zero.
    int reads = 0, writes = 0, doubleReads = 0, doubleWrites = 0;
    void onSystemMetaWrite(VariableNumber, int32_t, const ZOLT::position_t*) override { ++writes; }
    void onSystemMetaDoubleWrite(VariableNumber, double) override { ++doubleWrites; }
    void onSystemMetaRead(VariableNumber, const ZOLT::position_t*) override { ++reads; }
    void onSystemMetaDoubleRead(VariableNumber, const ZOLT::position_t*) override { ++doubleReads; }
};

// One system holds a variable of several kinds, and GoogleTest builds a new fixture for each test,
// so values written in one test do not reach the next. Members are initialised in declaration
// order, so system has to come first and the variables have to precede the state.
struct VariableTest : ::testing::Test {
    System system;
    VariablePtr x = system.addStateVariable("x", 0, 3, 0, false);
    VariablePtr bits = system.addStateBitArray("b", 0, std::vector<bool>(6, false), false)[5];
    VariablePtr meta = system.addStateMetaVariable("m", -1, 1, 0);
    VariablePtr dbl = system.addFPVariable("d", 0.0, false);
    VariablePtr clock = system.addClockVariable("c", 0.0, false, false);
    // The hybrid clock index has to be set before h is added. With 2 set here, h gets index 1 next
    // to c at index 0, which ClocksAndDoubles checks.
    VariablePtr hybrid = [this] {
        system.setNextHybridClockIndex(2); // one ordinary and one hybrid clock
        return system.addClockVariable("h", 0.0, false, true);
    }();
    // Built from the system after the variables above were added. Anything a test adds to the
    // system later needs a new state, as LocationVariableTestsItsSlot does.
    ConcreteState state{&system};
    // Both pointers name the same state, so what a variable writes through ctx can be read back
    // directly from state.
    HookContext ctx{&state, &state};
};

// Both variables are first placed on a bound, so that the smallest step beyond it must be refused:
// x is at 3 in 0..3, m at -1 in -1..1.
TEST_F(VariableTest, RangeRefusalsLeaveTheStateUnchanged) {
    EXPECT_TRUE(x->setValue(ctx, 3, nullptr));
    // The copy covers the whole integer vector, so a refused call that wrote to another variable's
    // slot would be noticed too.
    const std::vector<int32_t> before = state.integers;
    EXPECT_FALSE(x->setValue(ctx, 4, nullptr));
    EXPECT_FALSE(x->setValue(ctx, -1, nullptr));
    EXPECT_FALSE(x->increment(ctx, 1, nullptr));
    EXPECT_EQ(state.integers, before);
    EXPECT_EQ(x->evaluate(ctx), 3);

    EXPECT_FALSE(meta->setValue(ctx, 2, nullptr));
    EXPECT_TRUE(meta->setValue(ctx, -1, nullptr));
    // The meta variable has its own storage: its value appears in metas, not in integers.
    EXPECT_EQ(state.metas[0], -1);
    EXPECT_FALSE(meta->increment(ctx, -1, nullptr));
    EXPECT_EQ(meta->getValue(ctx, nullptr), -1);
}

// An increment beyond 32 bits is refused, not wrapped into a full-range variable.
TEST(VariableIncrement, SumsOutsideTheRangeAreRefused) {
    struct Case {
        int32_t value;
        int32_t delta;
        bool accepted;
    };
    // The range spans all 32-bit values, so a sum that wrapped would always look valid. INT32_MIN
    // + INT32_MIN, for example, would wrap to 0. Of the accepted cases, INT32_MAX - 1 + 1 lands
    // exactly on the upper bound, and the two with mixed signs both give -1.
    const std::vector<Case> cases = {
        {INT32_MAX, 1, false},         {INT32_MIN, -1, false},   {INT32_MAX, INT32_MAX, false},
        {INT32_MIN, INT32_MIN, false}, {INT32_MAX - 1, 1, true}, {INT32_MIN, INT32_MAX, true},
        {INT32_MAX, INT32_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " + " + std::to_string(c.delta));
        System system;
        VariablePtr full = system.addStateVariable("f", INT32_MIN, INT32_MAX, 0, false);
        ConcreteState state{&system};
        HookContext ctx{&state, &state};
        ASSERT_TRUE(full->setValue(ctx, c.value, nullptr));
        EXPECT_EQ(full->increment(ctx, c.delta, nullptr), c.accepted);
        // The value is widened before the addition, so the expected sum is computed without 32-bit
        // overflow. A refused increment must leave the old value in place.
        const int64_t expected = c.accepted ? int64_t{c.value} + c.delta : c.value;
        EXPECT_EQ(full->getValue(ctx, nullptr), expected);
    }
}

TEST_F(VariableTest, BitVariableSetsAnyNonZeroAsOne) {
    // The cast gives access to mask and word, which the test needs to look at the stored bits.
    auto& bit = static_cast<StateBitVariable&>(*bits);
    EXPECT_EQ(bit.mask, 1u << 5);
    // The value 2 must not be stored as a bit pattern. It turns on the variable's own bit, so the
    // word becomes 32 and the variable reads back as 1.
    EXPECT_TRUE(bit.setValue(ctx, 2, nullptr));
    EXPECT_EQ(state.integers[bit.word], 1 << 5);
    EXPECT_EQ(bit.getValue(ctx, nullptr), 1);
    EXPECT_TRUE(bit.setValue(ctx, 0, nullptr));
    EXPECT_EQ(state.integers[bit.word], 0);
}

TEST_F(VariableTest, ClocksAndDoubles) {
    // A clock's integer value is its index; its double value lives in the continuous state.
    EXPECT_EQ(clock->getValue(ctx, nullptr), 0);
    // The ordinary clock refuses a negative value, while the hybrid clock below accepts -1.
    EXPECT_FALSE(clock->setValue(ctx, -1, nullptr));
    // Writing and reading are not symmetric for a clock: setValue stores 7 as the double value,
    // while getValue still answers with the index.
    EXPECT_TRUE(clock->setValue(ctx, 7, nullptr));
    EXPECT_EQ(clock->getDoubleValue(ctx, nullptr), 7.0);
    EXPECT_EQ(hybrid->getValue(ctx, nullptr), 1);
    EXPECT_TRUE(hybrid->hybrid);
    EXPECT_TRUE(hybrid->setValue(ctx, -1, nullptr));
    EXPECT_EQ(state.values[1], -1.0);
    EXPECT_TRUE(clock->setDoubleValue(ctx, 2.5, nullptr));
    EXPECT_EQ(state.values[0], 2.5);
    // The clock counts as constant although its double value has just changed twice, which fits an
    // integer value that is a fixed index.
    EXPECT_TRUE(clock->isConstant());

    EXPECT_TRUE(dbl->setDoubleValue(ctx, 2.7, nullptr));
    // The integer view drops the fraction, but the stored double keeps it, so 2.7 reads as 2 and
    // then as 2.7. The negative case below separates truncation from rounding down, which would
    // give -3.
    EXPECT_EQ(dbl->getValue(ctx, nullptr), 2);
    EXPECT_EQ(dbl->getDoubleValue(ctx, nullptr), 2.7);
    EXPECT_TRUE(dbl->setValue(ctx, -3, nullptr));
    EXPECT_EQ(state.doubles[0], -3.0);
    EXPECT_TRUE(dbl->setDoubleValue(ctx, -2.7, nullptr));
    EXPECT_EQ(dbl->getValue(ctx, nullptr), -2); // toward zero
}

// A hidden variable must store and return values just like a visible one, but without calling the
// hooks.
TEST_F(VariableTest, SystemMetaHooks) {
    struct Case {
        bool hidden;
        int reads, writes;
    };
    for (const Case& k : {Case{true, 0, 0}, Case{false, 1, 1}}) {
        // A new context for each case keeps the counts from adding up over the loop.
        HookContext hooks(&state, &state);
        SystemMetaVariable v(0, 0, 5, "s", k.hidden);
        EXPECT_EQ(v.current, 0);
        EXPECT_TRUE(v.setValue(hooks, 4, nullptr));
        EXPECT_TRUE(v.setValue(hooks, 4, nullptr)); // the same value again: no second write
        // The value 6 is above the maximum of 5. Of the three setValue calls just one changes the
        // value, so a visible variable reports a single write.
        EXPECT_FALSE(v.setValue(hooks, 6, nullptr));
        EXPECT_EQ(v.getValue(hooks, nullptr), 4);
        EXPECT_EQ(hooks.reads, k.reads);
        EXPECT_EQ(hooks.writes, k.writes);

        HookContext fpHooks(&state, &state);
        SystemMetaFPVariable f(1.5, "f", k.hidden);
        EXPECT_TRUE(f.setDoubleValue(fpHooks, 2.5, nullptr));
        EXPECT_TRUE(f.setDoubleValue(fpHooks, 2.5, nullptr));
        EXPECT_TRUE(f.setValue(fpHooks, 3, nullptr));
        EXPECT_EQ(f.getDoubleValue(fpHooks, nullptr), 3.0);
        EXPECT_EQ(f.getValue(fpHooks, nullptr), 3);
        // The writes are 1.5 to 2.5, then 2.5 again, then 3. The repeat is not reported, which
        // leaves two. The integer setter also reports through the double hook.
        EXPECT_EQ(fpHooks.doubleWrites, k.hidden ? 0 : 2);
        EXPECT_EQ(fpHooks.doubleReads, k.reads);
        // Reads follow the getter used: getDoubleValue counted as a double read above, and
        // getValue counts as an integer read.
        EXPECT_EQ(fpHooks.reads, k.reads);
    }
}

TEST_F(VariableTest, ConstantsAndRefusedOperations) {
    ConstantVariable negative(-7, false);
    EXPECT_EQ(negative.getName(), "-7");
    EXPECT_TRUE(negative.isConstant());
    EXPECT_EQ(negative.evaluate(ctx), -7);
    // The second constructor argument decides the answer here: the same value -7 is not constant
    // when it is true.
    EXPECT_FALSE(ConstantVariable(-7, true).isConstant());
    // Initialising with 9 moves the maximum along with the initial value, so the range still
    // contains it.
    negative.initialise(ctx, 9);
    EXPECT_EQ(negative.initial, 9);
    EXPECT_EQ(negative.maximum, 9);

    ConstantFPVariable fp(0.25);
    EXPECT_EQ(fp.getValue(ctx, nullptr), 0);
    EXPECT_EQ(fp.getDoubleValue(ctx, nullptr), 0.25);

    Location at;
    LocationVariable loc("A", 0, &at);
    // The calls go through the base class pointer, so they test what these three kinds do when
    // used as a plain Variable.
    for (Variable* v : std::vector<Variable*>{&negative, &fp, &loc}) {
        try {
            v->setValue(ctx, 1, nullptr);
            // Reached just when no exception was thrown. The try block is used instead of
            // EXPECT_THROW because the message is compared as well.
            ADD_FAILURE();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Variable::setValue() should never be called.");
        }
        try {
            v->getFPInitial();
            ADD_FAILURE();
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Variable::getFPInitial() should never be called.");
        }
    }
    EXPECT_THROW(fp.setDoubleValue(ctx, 1.0, nullptr), Bug);
}

TEST_F(VariableTest, LocationVariableTestsItsSlot) {
    system.reserveLocations(2);
    Location* a = system.locations.addLocation(0, 0, "A", noPosition(), false, false, false);
    Location* b = system.locations.addLocation(0, 1, "B", noPosition(), false, false, false);
    system.addProcess(std::make_shared<Process>(2), false);
    system.addProcess(std::make_shared<Process>(2), true);
    auto atA = system.addLocationVariable(0, a, false);
    auto dynAtA = system.addLocationVariable(1, a, true);
    // The fixture's state was built before the locations and processes were added, so this test
    // needs a state of its own.
    ConcreteState s(&system);
    EvaluationContext c(&s);
    EXPECT_EQ(atA->evaluate(c), 0);
    // The variable answers 1 while slot 0 holds location A and 0 otherwise, so moving the process
    // to B turns it off again.
    s.setLocation(0, a);
    EXPECT_EQ(atA->evaluate(c), 1);
    s.setLocation(0, b);
    EXPECT_EQ(atA->evaluate(c), 0);
    EXPECT_EQ(dynAtA->evaluate(c), 0); // a free dynamic slot
}

// The evaluation result stays 0 and is not the new value. The effect shows in x, which goes from 0
// to 1 to 2 over the two calls.
TEST_F(VariableTest, IncrementVariableAddsOne) {
    IncrementVariable inc(x);
    EXPECT_EQ(inc.evaluate(ctx), 0);
    EXPECT_EQ(inc.evaluate(ctx), 0);
    EXPECT_EQ(x->getValue(ctx, nullptr), 2);
    EXPECT_EQ(inc.toString(), x->toString());
}

TEST(VariableText, DumpLineForms) {
    // These locations must outlive the cases below, which hold their addresses. They differ in
    // their flags alone, and the plain one leaves an empty field in its dump line.
    Location urgent;
    urgent.urgent = true;
    Location committed;
    committed.committed = true;
    Location plain;
    struct Case {
        VariablePtr v;
        int32_t number;
        const char* text;
    };
    const std::vector<Case> cases = {
        {std::make_shared<ConstantVariable>(-7, false), 1, "1:const:-7"},
        {std::make_shared<ConstantFPVariable>(0.5), 2, "2:const:0.5"},
        {std::make_shared<ClockVariable>("x", 3, 0.0), 3, "3:clock:3:x"},
        {std::make_shared<StateVariable>(2, 0, 10, "x", 3), 4, "4:var:0:10:2:3:x"},
        {std::make_shared<StateMetaVariable>(0, -1, 1, "#depth", 0), 5, "5:meta:-1:1:0:0:#depth"},
        {std::make_shared<StateBitVariable>("b[1]", 33, 1, 7), 6, "6:var:0:1:1:7:b[1]"},
        {std::make_shared<FPVariable>(1.5, "d", 2), 7, "7:fpvar:1.5:2:d"},
        {std::make_shared<LocationVariable>("U", 0, &urgent), 8, "8:location:urgent:U"},
        {std::make_shared<LocationVariable>("C", 0, &committed), 9, "9:location:committed:C"},
        {std::make_shared<LocationVariable>("P", 0, &plain), 10, "10:location::P"},
        {std::make_shared<SystemMetaVariable>(1, 0, 4, "s", false), 11, "11:sys_meta:0:4:s"},
        {std::make_shared<SystemMetaFPVariable>(2.5, "f", true), 12, "12:sys_meta_fpvar:2.5:f"},
    };
    for (const Case& k : cases) {
        // These variables are built directly instead of being added to a system, so the number
        // that starts the dump line is assigned by hand.
        k.v->number = k.number;
        EXPECT_EQ(k.v->toString(), k.text);
    }
    EXPECT_EQ(cases[0].v->getKind(), 0);
    EXPECT_EQ(cases[5].v->getKind(), 4);
    EXPECT_EQ(static_cast<StateBitVariable&>(*cases[5].v).mask, 2u); // bit 33 mod 32
}

// Each variable kind reaches its own visitor operation.
TEST(VariableVisitors, KindsDispatchToTheirOperation) {
    struct Names : VariableVisitor {
        std::vector<std::string> seen;
        void visitVariable(Variable&) override { seen.push_back("variable"); }
        void visitClockVariable(ClockVariable&) override { seen.push_back("clock"); }
        void visitStateVariable(StateVariable&) override { seen.push_back("state"); }
    };
    Names names;
    ClockVariable("x", 1, 0).acceptVariableVisitor(names);
    StateVariable(0, 0, 1, "i", 0).acceptVariableVisitor(names);
    // Names has no operation of its own for this kind, so the visit ends in visitVariable and is
    // recorded as "variable".
    FPVariable(0, "d", 0).acceptVariableVisitor(names);
    EXPECT_EQ(names.seen, (std::vector<std::string>{"clock", "state", "variable"}));
}

} // namespace
