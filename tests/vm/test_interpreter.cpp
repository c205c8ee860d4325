// Runs of hand-written code: integer, variable, array and clock instructions, control flow with calls,
// the instruction limit, stack capacity, and runs nested inside a suspended run.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/exceptions.h"
#include "runtime/variables.h"
#include "tests/vm/vm_fixture.h"
#include "vm/program_expression.h"

using namespace vmtest;

namespace {

// The members after code have defaults, so a successful case lists three values, while a failing
// one still gives 0 for result to reach error. The failing member counts instructions, not words:
// in "5 / 0" the division is number 2, after two pushes.
struct Case {
    const char* name;
    std::vector<Ins> code;
    int32_t result = 0;     // the integer result when no error is expected
    std::string error = {}; // the expected message
    uint32_t failing = 0;   // index of the instruction the error names
};

// Variables of the cases: x in 0..10 (index 0), then a, b, c in 0..10 (1..3) and an array t[1..3] of
// int[0,100] (4..6).
class Interpreter : public ::testing::Test {
protected:
    // Variables get their indices in the order they are added, and the loadN, storeN and array
    // cases depend on a, b, c and the elements of t being neighbours.
    Interpreter() {
        x = m.addInt("x", 0, 10, 2);
        a = m.addInt("a", 0, 10, 1);
        b = m.addInt("b", 0, 10, 2);
        c = m.addInt("c", 0, 10, 3);
        t = m.addInt("t[1]", 0, 100, 7);
        m.addInt("t[2]", 0, 100, 8);
        m.addInt("t[3]", 0, 100, 9);
    }

    void run(const Case& k) {
        SCOPED_TRACE(k.name);
        TestContext ctx(*m.system);
        // The state is given the initial values explicitly; the cases count on x = 2, a = 1, b =
        // 2, c = 3 and t = 7, 8, 9.
        for (const VariablePtr& v : m.system->variables) v->setValue(ctx, v->getInitial(), nullptr);
        std::vector<Ins> code = k.code;
        code.push_back(I(Opcode::halt));
        const uint32_t start = emitAll(*m.program, code);
        try {
            const int32_t value = m.program->evaluate(ctx, start);
            // A case that expects an error but runs through fails here, with the value it reached.
            // One that throws unexpectedly fails in the handler, where its expected message is
            // empty.
            EXPECT_EQ(k.error, "") << "ran to " << value;
            EXPECT_EQ(value, k.result);
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_EQ(std::string(e.what()), k.error);
            EXPECT_EQ(e.position, positionOf(k.failing));
            EXPECT_EQ(e.context, "");
            EXPECT_EQ(e.index, -1);
        }
        m.program->label();
    }

    Machine m;
    int32_t x, a, b, c, t;
};

TEST_F(Interpreter, IntegerArithmetic) {
    using O = Opcode;
    const int32_t MIN = INT_MIN;
    // Division truncates toward zero and the remainder takes the sign of the dividend: 7 / -2 is
    // -3 with remainder 1, and -7 % 2 is -1. Overflow wraps in 32 bits, so max + 1 is min and
    // 65536 * 65536 is 0; min / -1, which is undefined in plain C++, has to give min. Shift counts
    // are taken modulo 32, making 1 << 33 the same as 1 << 1, whereas negative counts are errors.
    const Case cases[] = {
        {"7 / -2", {I(O::push, {7}), I(O::push, {-2}), I(O::div)}, -3},
        {"7 % -2", {I(O::push, {7}), I(O::push, {-2}), I(O::mod)}, 1},
        {"-7 % 2", {I(O::push, {-7}), I(O::push, {2}), I(O::mod)}, -1},
        {"min / -1 wraps", {I(O::push, {MIN}), I(O::push, {-1}), I(O::div)}, MIN},
        {"min % -1", {I(O::push, {MIN}), I(O::push, {-1}), I(O::mod)}, 0},
        {"5 / 0", {I(O::push, {5}), I(O::push, {0}), I(O::div)}, 0, "Division by zero", 2},
        {"5 % 0", {I(O::push, {5}), I(O::push, {0}), I(O::mod)}, 0, "Division by zero", 2},
        {"1 << 33", {I(O::push, {1}), I(O::push, {33}), I(O::blsh)}, 2},
        {"-8 >> 1", {I(O::push, {-8}), I(O::push, {1}), I(O::brsh)}, -4},
        {"1 << -1", {I(O::push, {1}), I(O::push, {-1}), I(O::blsh)}, 0, "Left shift count is negative", 2},
        {"1 >> -1", {I(O::push, {1}), I(O::push, {-1}), I(O::brsh)}, 0, "Right shift count is negative", 2},
        {"max + 1", {I(O::push, {INT_MAX}), I(O::push, {1}), I(O::plus)}, MIN},
        {"min - 1", {I(O::push, {MIN}), I(O::push, {1}), I(O::minus)}, INT_MAX},
        {"65536 * 65536", {I(O::push, {65536}), I(O::push, {65536}), I(O::mult)}, 0},
        {"-min", {I(O::push, {MIN}), I(O::uminus)}, MIN},
        {"abs min", {I(O::push, {MIN}), I(O::abs)}, MIN},
        {"abs -4", {I(O::push, {-4}), I(O::abs)}, 4},
        {"2 and 3", {I(O::push, {2}), I(O::push, {3}), I(O::and_)}, 1},
        {"2 xor 3", {I(O::push, {2}), I(O::push, {3}), I(O::xor_)}, 0},
        {"0 xor 3", {I(O::push, {0}), I(O::push, {3}), I(O::xor_)}, 1},
        {"not -5", {I(O::push, {-5}), I(O::not_)}, 0},
        {"6 & 3 | 8 ^ 1",
         {I(O::push, {6}), I(O::push, {3}), I(O::band), I(O::push, {8}), I(O::bor), I(O::push, {1}),
          I(O::bxor)},
         11},
        {"-1 < 0", {I(O::push, {-1}), I(O::push, {0}), I(O::lt)}, 1},
        {"3 <= 3", {I(O::push, {3}), I(O::push, {3}), I(O::le)}, 1},
        {"3 == 4", {I(O::push, {3}), I(O::push, {4}), I(O::eq)}, 0},
        {"min(3, -2)", {I(O::push, {3}), I(O::push, {-2}), I(O::min)}, -2},
        {"max(3, -2)", {I(O::push, {3}), I(O::push, {-2}), I(O::max)}, 3},
        {"copy", {I(O::push, {4}), I(O::copy), I(O::mult)}, 16},
        {"pop", {I(O::push, {4}), I(O::push, {5}), I(O::pop)}, 4},
        {"swap", {I(O::push, {4}), I(O::push, {1}), I(O::swap), I(O::minus)}, -3},
    };
    // The logical operators look only at zero or non-zero, so 2 and 3 is 1 where the bitwise form
    // would give 2. The bit chain runs 6 & 3 = 2, 2 | 8 = 10, 10 ^ 1 = 11. After swap the stack is
    // 1, 4, and minus yields -3.
    for (const Case& k : cases) run(k);
}

// store, storeI, storeN, assignN and increment leave the target's index on the stack, which is why
// a load can follow directly. storeIPop leaves nothing: pushing 3, storing 9 and adding x gives 3
// + 9 = 12.
TEST_F(Interpreter, VariablesAndArrays) {
    using O = Opcode;
    // loadN pushes in ascending order with the last on top, so 1, 2, 3 folds as (3 * 10 + 2) * 10
    // + 1 = 321. With count 0, loadN and compareN still take their indices off, and compareN
    // answers 1, hence 5 + 1 = 6. assignN copies to the first pushed index from the second, so a
    // and b receive 7 and 8, which sum to 15.
    const Case cases[] = {
        {"store leaves the index", {I(O::push, {x}), I(O::push, {4}), I(O::store), I(O::load)}, 4},
        {"store out of range",
         {I(O::push, {x}), I(O::push, {11}), I(O::store)},
         0,
         "Assignment of value '11' to variable 'x' is out of range",
         2},
        {"storeI", {I(O::storeI, {x, 9}), I(O::load)}, 9},
        {"storeIPop", {I(O::push, {3}), I(O::storeIPop, {x, 9}), I(O::lid, {x}), I(O::plus)}, 12},
        {"storeIPop out of range",
         {I(O::storeIPop, {x, -1})},
         0,
         "Assignment of value '-1' to variable 'x' is out of range",
         0},
        {"loadN 0 pops the index", {I(O::push, {9}), I(O::push, {a}), I(O::loadN, {0})}, 9},
        {"loadN 3 in order",
         {I(O::push, {a}), I(O::loadN, {3}), I(O::push, {10}), I(O::mult), I(O::plus), I(O::push, {10}),
          I(O::mult), I(O::plus)},
         321},
        {"storeN 3",
         {I(O::push, {a}), I(O::push, {4}), I(O::push, {5}), I(O::push, {6}), I(O::storeN, {3}),
          I(O::loadN, {3}), I(O::plus), I(O::plus)},
         15},
        {"compareN 0",
         {I(O::push, {5}), I(O::push, {a}), I(O::push, {b}), I(O::compareN, {0}), I(O::plus)},
         6},
        {"compareN equal",
         {I(O::push, {a}), I(O::push, {b}), I(O::compareN, {1}), I(O::push, {b}), I(O::push, {b}),
          I(O::compareN, {2}), I(O::plus)},
         1},
        {"compareN a,b vs b,c",
         {I(O::storeIPop, {b, 1}), I(O::storeIPop, {c, 1}), I(O::push, {a}), I(O::push, {b}),
          I(O::compareN, {2})},
         1},
        {"assignN", {I(O::push, {a}), I(O::push, {t}), I(O::assignN, {2}), I(O::loadN, {2}), I(O::plus)}, 15},
        {"assignN out of range",
         {I(O::storeIPop, {t, 50}), I(O::push, {a}), I(O::push, {t}), I(O::assignN, {2})},
         0,
         "Assignment of value '50' to variable 'a' is out of range",
         3},
        {"increment", {I(O::push, {x}), I(O::push, {3}), I(O::increment), I(O::load)}, 5},
        {"increment out of range",
         {I(O::push, {x}), I(O::push, {-3}), I(O::increment)},
         0,
         "Increment variable 'x' is out of range",
         2},
        {"array element", {I(O::push, {t}), I(O::push, {2}), I(O::array, {3, 1, 1}), I(O::load)}, 9},
        {"array stride", {I(O::push, {a}), I(O::push, {1}), I(O::array, {2, 2, 0})}, 3},
        {"array above",
         {I(O::push, {t}), I(O::push, {3}), I(O::array, {3, 1, 1})},
         0,
         "Index value 4 is out of range. Array range = 1..3",
         2},
        {"array below",
         {I(O::push, {t}), I(O::push, {-1}), I(O::array, {3, 1, 1})},
         0,
         "Index value 0 is out of range. Array range = 1..3",
         2},
    };
    // The array operands work as count, stride and lower bound. The index on the stack counts from
    // 0: base 4 plus 2 * 1 reaches variable 6, holding 9, and base 1 plus 1 * 2 is 3. The lower
    // bound does not shift the address, but the message adds it: index 3 is reported as 4 against
    // 1..3.
    for (const Case& k : cases) run(k);
}

TEST_F(Interpreter, StoreNStopsAtTheFailingValue) {
    TestContext ctx(*m.system);
    const uint32_t start =
        emitAll(*m.program, {I(Opcode::push, {a}), I(Opcode::push, {4}), I(Opcode::push, {20}),
                             I(Opcode::push, {6}), I(Opcode::storeN, {3}), I(Opcode::halt)});
    const auto [message, position] = errorOf([&] { m.program->execute(ctx, start); });
    EXPECT_EQ(message, "Assignment of value '20' to variable 'b' is out of range");
    EXPECT_EQ(position, positionOf(4));
    // Values before the failing one have been written. b and c read 0, not their initial 2 and 3,
    // because this test uses a new context without setting the initial values.
    EXPECT_EQ(m.value(ctx, a), 4);
    EXPECT_EQ(m.value(ctx, b), 0);
    EXPECT_EQ(m.value(ctx, c), 0);
}

TEST_F(Interpreter, ClockInstructions) {
    Machine n;
    n.addClock("#t(0)");
    // y and z are variables 1 and 2 and also clocks 1 and 2, after "#t(0)" at 0, so the same
    // number serves as either kind of index below.
    const int32_t y = n.addClock("y");
    const int32_t z = n.addClock("z");
    TestContext ctx(*n.system);
    ctx.clocks = {0, 1.5, 2.5, 0, 0, 0, 0, 0};
    Program& p = *n.program;
    using O = Opcode;

    // cexpr passes raw bounds: strict 3 is 6, non-strict 7.
    for (int32_t strict : {1, 0}) {
        const uint32_t s = emitAll(
            p, {I(O::push, {1}), I(O::push, {0}), I(O::push, {3}), I(O::cexpr, {strict}), I(O::halt)});
        EXPECT_EQ(p.evaluate(ctx, s), 1);
        EXPECT_EQ(ctx.asked.back(), std::make_tuple(1u, 0u, strict ? 6 : 7));
    }
    // cexpri carries both clocks and the bound as operands. The bound is already raw, so -5 passes
    // through unchanged.
    uint32_t s = emitAll(p, {I(O::cexpri, {2, 1, -5}), I(O::halt)});
    // With the context's answer set to false the result becomes 0, so the comparison is the
    // context's decision. It goes back to true for the next case, which expects 1.
    ctx.answer = false;
    EXPECT_EQ(p.evaluate(ctx, s), 0);
    EXPECT_EQ(ctx.asked.back(), std::make_tuple(2u, 1u, -5));
    ctx.answer = true;

    s = emitAll(p, {I(O::push, {2}), I(O::push, {0}), D(4.5), I(O::cdexpr, {1}), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), 1);
    EXPECT_EQ(ctx.askedDouble.back(), std::make_tuple(2u, 0u, 4.5, true));

    // clockLoad of clock 1 and clockLoadN of clocks 1, 2, summed as doubles.
    s = emitAll(p, {I(O::push, {1}), I(O::clockLoad), I(O::push, {1}), I(O::clockLoadN, {2}),
                    I(O::doublePlus), I(O::doublePlus), I(O::doubleRet), I(O::halt)});
    // The loads put 1.5 and then 1.5, 2.5 on the double stack, 5.5 in sum. doubleRet delivers this
    // through ctx.result, while evaluate returns 0 since no integer is left.
    EXPECT_EQ(p.evaluate(ctx, s), 0);
    EXPECT_EQ(ctx.result, 5.5);

    // clockStore leaves the variable index; clockStoreN stores the first pushed double into the first clock.
    s = emitAll(p, {I(O::push, {y}), D(7), I(O::clockStore), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), y);
    EXPECT_EQ(ctx.clocks[1], 7);
    s = emitAll(p, {I(O::push, {y}), D(3), D(4), I(O::clockStoreN, {2}), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), y);
    EXPECT_EQ(ctx.clocks[1], 3);
    EXPECT_EQ(ctx.clocks[2], 4);

    // clockCopy takes a clock index as source; clockCopyN variable indices on both sides.
    s = emitAll(p, {I(O::push, {z}), I(O::push, {1}), I(O::clockCopy), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), z);
    EXPECT_EQ(ctx.clocks[2], 3);
    // Both clocks hold 3 by now, so the source gets a new value to make the next copy visible.
    ctx.clocks[1] = 11;
    s = emitAll(p, {I(O::push, {z}), I(O::push, {y}), I(O::clockCopyN, {1}), I(O::halt)});
    EXPECT_EQ(p.evaluate(ctx, s), z);
    EXPECT_EQ(ctx.clocks[2], 11);
    s = emitAll(p, {I(O::push, {z}), I(O::push, {y}), I(O::clockCopyN, {0}), I(O::halt)});
    // A count of 0 copies nothing: the 12 stays in clock 1, while clock 2 keeps 11 and the index
    // of z remains on the stack.
    ctx.clocks[1] = 12;
    EXPECT_EQ(p.evaluate(ctx, s), z);
    EXPECT_EQ(ctx.clocks[2], 11);
}

TEST_F(Interpreter, LoadLocationPushesOnTop) {
    Machine n;
    auto process = std::make_shared<Process>(2);
    n.system->addProcess(process, false);
    n.system->locations.addLocation(process->index, 0, "A", noPosition(), false, false, false);
    Location* second =
        n.system->locations.addLocation(process->index, 1, "B", noPosition(), false, false, false);
    TestContext ctx(*n.system);
    ctx.state.locations[0] = second;
    const uint32_t s =
        emitAll(*n.program, {I(Opcode::push, {5}), I(Opcode::loadL, {0}), I(Opcode::plus), I(Opcode::halt)});
    // The sum shows that the location's id was pushed above the 5 instead of replacing it.
    EXPECT_EQ(n.program->evaluate(ctx, s), 5 + static_cast<int32_t>(second->id));
}

TEST_F(Interpreter, Jumps) {
    using O = Opcode;
    for (int32_t condition : {0, 1}) {
        // Jump targets are absolute word addresses, so each round needs a new Machine whose code
        // starts at 0. An operand takes a word of its own: push is two words long, plus is one.
        Machine n;
        TestContext ctx(*n.system);
        // 0: push 5  2: push c  4: jmpz 9  6: push 1  8: halt  9: push 2  11: plus  12: halt
        emitAll(*n.program, {I(O::push, {5}), I(O::push, {condition}), I(O::jmpz, {9}), I(O::push, {1}),
                             I(O::halt), I(O::push, {2}), I(O::plus), I(O::halt)});
        const int32_t depth = n.program->execute(ctx, 0);
        // Condition 0 jumps over the first halt and adds 5 + 2 = 7, leaving one entry. Condition 1
        // stops with 5 and 1, two entries. The depth is also the index of the top, as slot 0 holds
        // a dummy.
        EXPECT_EQ(depth, condition == 0 ? 1 : 2);
        EXPECT_EQ(n.program->intStack[depth], condition == 0 ? 7 : 1);
    }
    Machine n;
    TestContext ctx(*n.system);
    // A counting loop: i = 3; while (i) i = i - 1; then 42.
    // 0: push 3  2: copy  3: jmpz 11  5: push 1  7: minus  8: jmp 2  10: halt  11: pop  12: push 42  14: halt
    emitAll(*n.program, {I(O::push, {3}), I(O::copy), I(O::jmpz, {11}), I(O::push, {1}), I(O::minus),
                         I(O::jmp, {2}), I(O::halt), I(O::pop), I(O::push, {42}), I(O::halt)});
    // copy keeps i for the next round, since jmpz consumes its operand. At 0 the jump goes to 11,
    // where pop drops the spent counter before 42 is pushed.
    EXPECT_EQ(n.program->evaluate(ctx, 0), 42);
}

TEST_F(Interpreter, Assert) {
    const Case cases[] = {
        {"assert 0", {I(Opcode::push, {0}), I(Opcode::assert_)}, 0, "Assertion failure", 1},
        {"assert 3 pops", {I(Opcode::push, {8}), I(Opcode::push, {3}), I(Opcode::assert_)}, 8},
    };
    for (const Case& k : cases) run(k);
}

// Functions f and g are constant variables holding their entry addresses.
TEST_F(Interpreter, NestedCallsRestoreStackAndFrame) {
    Machine n;
    // Both addresses are unknown until the code is emitted, so the constants start at 0 and get
    // their entry points later through initial, before the program runs.
    const int32_t f = n.addConstant(0);
    const int32_t g = n.addConstant(0);
    const int32_t r = n.addInt("r", 0, 1000);
    TestContext ctx(*n.system);
    using O = Opcode;
    Program& p = *n.program;
    // main: 10, call f, + r
    emitAll(p, {I(O::push, {10}), I(O::push, {f}), I(O::call), I(O::lid, {r}), I(O::plus), I(O::halt)});
    // f: leaves junk, calls g, then r = r + 100, more junk, return
    const uint32_t fEntry = emitAll(p, {I(O::push, {99}), I(O::push, {98}), I(O::push, {g}), I(O::call),
                                        I(O::push, {r}), I(O::lid, {r}), I(O::push, {100}), I(O::plus),
                                        I(O::store), I(O::push, {97}), I(O::return_)});
    // g: r = 5 with junk on the stack
    const uint32_t gEntry =
        emitAll(p, {I(O::push, {1}), I(O::storeI, {r, 5}), I(O::push, {2}), I(O::return_)});
    n.system->variables[f]->initial = static_cast<int32_t>(fEntry);
    n.system->variables[g]->initial = static_cast<int32_t>(gEntry);
    const int32_t depth = p.execute(ctx, 0);
    // g sets r to 5, f adds 100, and main adds the 105 to its 10. A depth of 1 shows that the junk
    // of both functions was dropped on return while the 10 survived.
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(p.intStack[1], 115);
}

TEST_F(Interpreter, SwapWithTheDummyAndRunsWithoutTrace) {
    Machine n;
    TestContext ctx(*n.system);
    Program& p = *n.program;
    const uint32_t first = emitAll(p, {I(Opcode::push, {7}), I(Opcode::swap), I(Opcode::halt)});
    // With only one entry, swap exchanges it with the dummy in slot 0, so 7 moves down to slot 0
    // and the dummy's 0 up to slot 1.
    EXPECT_EQ(p.execute(ctx, first), 1);
    EXPECT_EQ(p.intStack[1], 0);
    EXPECT_EQ(p.intStack[0], 7);
    // Nothing pushed above the dummy: 0, whatever is left in the stacks.
    const uint32_t second =
        emitAll(p, {I(Opcode::push, {5}), I(Opcode::swap), I(Opcode::pop), I(Opcode::halt)});
    EXPECT_EQ(p.execute(ctx, second), 0);
    EXPECT_EQ(p.evaluate(ctx, second), 0);
    const uint32_t third = emitAll(p, {I(Opcode::halt)});
    EXPECT_EQ(p.execute(ctx, third), 0);
    // The run before left 5 in slot 0, so the 0 found here shows that the start of a run resets
    // it.
    EXPECT_EQ(p.intStack[0], 0);
    EXPECT_EQ(p.doubleStackTop, 0u);
}

TEST_F(Interpreter, InstructionLimit) {
    Machine n;
    TestContext ctx(*n.system);
    Program& p = *n.program;
    // Three hand-overs: the limit strikes when the counter, starting at 1, reaches the limit.
    emitAll(p, {I(Opcode::nop), I(Opcode::nop), I(Opcode::nop), I(Opcode::halt)});
    p.setInstructionLimit(5);
    // Three nops and a halt take the counter from 1 to 4. Limit 5 is not reached; limit 4 is
    // reached on leaving the third nop, instruction 2. The message text is the same whatever the
    // limit.
    EXPECT_EQ(p.execute(ctx, 0), 0);
    p.setInstructionLimit(4);
    const auto [message, position] = errorOf([&] { p.execute(ctx, 0); });
    EXPECT_EQ(message, "Instructions limit (4B) reached, infinite loop?");
    EXPECT_EQ(position, positionOf(2));

    // An endless loop ends with the position of the word before the jump target.
    const uint32_t loop = emitAll(p, {I(Opcode::push, {1}), I(Opcode::jmp, {0})});
    // The jmp opcode is at loop + 2 and its operand at loop + 3. Pointing it at loop + 2 makes it
    // jump to itself, and the run starts there. The word before the target is the operand of push,
    // hence instruction 0.
    p.setWord(loop + 3, static_cast<int32_t>(loop + 2));
    p.setInstructionLimit(1000);
    const auto [loopMessage, loopPosition] = errorOf([&] { p.execute(ctx, loop + 2); });
    EXPECT_EQ(loopMessage, "Instructions limit (4B) reached, infinite loop?");
    EXPECT_EQ(loopPosition, positionOf(0));
    EXPECT_EQ(Program(n.system).getInstructionLimit(), 4294967295u);
}

TEST_F(Interpreter, ReturnOutsideACallIsABug) {
    Machine n;
    TestContext ctx(*n.system);
    emitAll(*n.program, {I(Opcode::push, {1}), I(Opcode::return_)});
    EXPECT_THROW(n.program->execute(ctx, 0), Bug);
}

TEST_F(Interpreter, EndlessRecursionOverflowsCleanly) {
    Machine n;
    const int32_t f = n.addConstant(0);
    TestContext ctx(*n.system);
    // f: push 1, call f (never returns)
    emitAll(*n.program, {I(Opcode::push, {1}), I(Opcode::push, {f}), I(Opcode::call), I(Opcode::return_)});
    const auto [message, position] = errorOf([&] { n.program->execute(ctx, 0); });
    EXPECT_EQ(message, "Stack overflow in function call");
    EXPECT_EQ(position, positionOf(2));
}

// A context whose clock reads evaluate another expression of the same Program while the outer run is
// suspended with entries on both stacks.
TEST_F(Interpreter, NestedRunsKeepTheSuspendedRunsEntries) {
    Machine n;
    n.program->optimiserEnabled = false;
    TestContext ctx(*n.system);
    ctx.clocks[3] = 4.0;
    using O = Opcode;
    Program& p = *n.program;
    const uint32_t inner =
        emitAll(p, {I(O::push, {100}), I(O::push, {200}), I(O::push, {300}), I(O::plus), I(O::plus), D(7),
                    D(8), I(O::doublePlus), I(O::doubleRet), I(O::halt)});
    const uint32_t empty = emitAll(p, {I(O::halt)});
    const uint32_t outer = emitAll(p, {I(O::push, {1}), I(O::push, {2}), I(O::push, {3}), D(1.5),
                                       I(O::push, {3}), I(O::clockLoad), I(O::doublePlus), I(O::double2Int),
                                       I(O::plus), I(O::plus), I(O::plus), I(O::halt)});
    auto expression = ProgramExpression::create(p, inner, {}, {});
    auto nothing = ProgramExpression::create(p, empty, {}, {});
    std::vector<int32_t> innerResults;
    // Runs during the outer clockLoad, when 1, 2, 3 and 1.5 are still on the stacks. A nested run
    // that started at the bottom would overwrite them.
    ctx.onClockRead = [&] {
        innerResults.push_back(expression->evaluate(ctx));
        innerResults.push_back(nothing->evaluate(ctx));
    };
    // Clock 3 reads 4.0, plus 1.5 is 5.5, truncated to 5 by double2Int.
    EXPECT_EQ(p.evaluate(ctx, outer), 1 + 2 + 3 + 5);
    EXPECT_EQ(innerResults, (std::vector<int32_t>{600, 0}));
    // The 15.0 is 7 + 8 from the inner doubleRet; the outer code has none and so leaves it in
    // place.
    EXPECT_EQ(ctx.result, 15.0);
    EXPECT_EQ(p.activeRuns, 0u);
}

// A context whose clock read evaluates the same expression again nests runs until the room left on the
// stacks no longer covers the counted pushes; the innermost run refuses to start.
TEST_F(Interpreter, NestingThatWouldOverflowFailsCleanly) {
    Machine n;
    TestContext ctx(*n.system);
    const uint32_t start =
        emitAll(*n.program, {I(Opcode::push, {1}), I(Opcode::push, {0}), I(Opcode::clockLoad),
                             I(Opcode::double2Int), I(Opcode::plus), I(Opcode::halt)});
    auto expression = ProgramExpression::create(*n.program, start, {}, {});
    int depth = 0;
    // The callback has no end condition: each run's clockLoad starts another run, so only the
    // stack check can stop the nesting.
    ctx.onClockRead = [&] {
        ++depth;
        expression->evaluate(ctx);
    };
    const auto [message, position] = errorOf([&] { expression->evaluate(ctx); });
    EXPECT_EQ(message, "Stack overflow in nested evaluation");
    EXPECT_EQ(position, positionOf(0));
    EXPECT_GT(depth, 100);
    // The error passes through every suspended run, and each must come off the count on the way.
    EXPECT_EQ(n.program->activeRuns, 0u);
    // The Program runs normally afterwards.
    ctx.onClockRead = nullptr;
    // The callback was cleared first, since it would start the endless nesting again. Clock 0 adds
    // nothing, so the pushed 1 is the result.
    EXPECT_EQ(expression->evaluate(ctx), 1);
}

} // namespace
