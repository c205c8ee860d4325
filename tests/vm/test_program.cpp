// The Program as an emitter: operand counts, stack sizing from counted pushes, labels, reserved words,
// checkpoints, the external-function table, and the listing.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "common/exceptions.h"
#include "tests/vm/vm_fixture.h"
#include "vm/ffi.h"

using namespace vmtest;

namespace {

// Returns the message so that a check can compare it directly. An empty result means f threw
// nothing; an exception that is not a std::logic_error passes through and fails the test.
std::string logicErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

// A label is the address of the next word to be emitted: 0 in an empty program, and 2 after a push
// with its operand.
TEST(Emitter, LabelsAndOperandCounts) {
    Machine m;
    Program& p = *m.program;
    EXPECT_EQ(p.label(), 0u);
    p.emit(positionOf(0), Opcode::push, 7);
    EXPECT_EQ(p.label(), 2u);
    EXPECT_EQ(logicErrorOf([&] { p.emit(positionOf(1), Opcode::push); }),
              "Wrong number of instruction arguments: 0");
    // The opcode word of the refused instruction stays.
    EXPECT_EQ(p.size(), 3u);
    // Too many operands are refused just as too few are, and the message gives the number that was
    // passed.
    EXPECT_EQ(logicErrorOf([&] { p.emit(positionOf(1), Opcode::halt, 1); }),
              "Wrong number of instruction arguments: 1");
    // Holds even after two refused instructions, so a word left behind by a refusal has its
    // position too.
    EXPECT_EQ(p.positions.size(), p.code.size());
}

// Code after a halt or return is not reached by running on from before it, so the two sides must
// not be folded together.
TEST(Emitter, HaltAndReturnEmptyTheWindow) {
    Machine m;
    Program& p = *m.program;
    // Without this the sizes below would hold trivially, as nothing would fold at all.
    p.optimiserEnabled = true;
    for (Opcode end : {Opcode::halt, Opcode::return_}) {
        const uint32_t start = p.size();
        p.emit(positionOf(0), Opcode::push, 2);
        p.emit(positionOf(1), end);
        EXPECT_TRUE(p.window.empty());
        // No fold reaches over the end: push 2 | push 3, plus stay.
        p.emit(positionOf(2), Opcode::push, 3);
        p.emit(positionOf(3), Opcode::plus);
        // push 2, the end, push 3 and plus take 2 + 1 + 2 + 1 words; a fold of 2 with 3 would
        // leave fewer.
        EXPECT_EQ(p.size(), start + 6);
        // Closes the window again, so the second round's first push has nothing from this round to
        // combine with.
        p.label();
    }
}

// reserve returns the address of the first reserved word, to be filled in later with setOpcode and
// setWord.
TEST(Emitter, ReserveAppendsNopsInTheWindow) {
    Machine m;
    Program& p = *m.program;
    for (int k = 0; k < 5; ++k) p.emit(positionOf(0), Opcode::push, k);
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p.reserve(positionOf(4), 3), 10u);
    for (uint32_t a = 10; a < 13; ++a) {
        EXPECT_EQ(p.getWord(a), 138);
        EXPECT_EQ(p.positions[a], positionOf(4));
    }
    // The window holds the start addresses of instructions. The five pushes have dropped out of
    // it, so later rules cannot reach back past the reserved words.
    EXPECT_EQ(p.window, (std::vector<uint32_t>{10, 11, 12}));
}

// Nine pushes fill addresses 0 to 17, so both overwritten words, 3 and 17, were operands.
// getOpcode judges the word by its value alone.
TEST(Emitter, BadOpcodes) {
    Machine m;
    Program& p = *m.program;
    for (int k = 0; k < 9; ++k) p.emit(positionOf(0), Opcode::push, k);
    // The cast selects the overload that takes a raw number, which can store values that are not
    // opcodes.
    p.setOpcode(17, static_cast<int16_t>(139));
    p.setOpcode(3, static_cast<int16_t>(-1));
    // The 16-bit value is widened with its sign, so the word reads -1 and not 65535.
    EXPECT_EQ(p.getWord(3), -1);
    for (const auto& [address, text] : {std::pair<uint32_t, std::string>{17, "Bad opcode 139 at 17"},
                                        std::pair<uint32_t, std::string>{3, "Bad opcode -1 at 3"}}) {
        try {
            p.getOpcode(address);
            ADD_FAILURE() << "no error at " << address;
        } catch (const Bug& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

// The count starts at 1, and the stack is resized only when the count exceeds it, then to twice
// the count. After 1023 pushes the count is 1024 and still fits; the next makes it 1025 and the
// size 2050, which lasts for the rest of the loop.
TEST(Emitter, StacksGrowToTwiceTheCountedPushes) {
    Machine m;
    Program& p = *m.program;
    EXPECT_EQ(p.intStackSize, 1024u);
    EXPECT_EQ(p.doubleStackSize, 512u);
    for (int k = 1; k <= 1100; ++k) {
        p.emit(positionOf(0), Opcode::push, k);
        EXPECT_EQ(p.intStackSize, k < 1024 ? 1024u : 2050u) << k;
    }
    EXPECT_EQ(p.intPushCount, 1101u);

    Machine n;
    n.program->emit(positionOf(0), Opcode::loadN, 2000);
    // loadN counts as many pushes as its operand says: 1 + 2000 = 2001, and twice that is the new
    // size.
    EXPECT_EQ(n.program->intPushCount, 2001u);
    EXPECT_EQ(n.program->intStackSize, 4002u);

    Machine d;
    for (int k = 1; k <= 512; ++k) d.program->emitDouble(positionOf(0), Opcode::doublePush, k);
    // The double stack follows the same rule from 512: the 512th push makes the count 513, hence
    // 1026.
    EXPECT_EQ(d.program->doubleStackSize, 1026u);
}

TEST(Emitter, UncountedResultsAreCountedToo) {
    // Conversions, classifications and double comparisons push without the table of counted pushes.
    Machine m;
    Program& p = *m.program;
    // Taken as a baseline because the counts do not start at zero. The twelve opcodes in the loop
    // must add one int push each, and rational2Double one double push.
    const uint64_t ints = p.intPushCount, doubles = p.doublePushCount;
    for (Opcode op : {Opcode::double2Int, Opcode::doubleILogB, Opcode::doubleClassify, Opcode::doubleIsFinite,
                      Opcode::doubleIsInf, Opcode::doubleIsNaN, Opcode::doubleIsNormal, Opcode::doubleSignBit,
                      Opcode::doubleIsUnordered, Opcode::doubleEQ, Opcode::doubleLT, Opcode::doubleLE})
        p.emit(positionOf(0), op);
    p.emit(positionOf(0), Opcode::rational2Double);
    EXPECT_EQ(p.intPushCount, ints + 12);
    EXPECT_EQ(p.doublePushCount, doubles + 1);
}

// Checkpoints nest. Each saves the window and starts an empty one, and rollback cuts the code back
// to that address and puts the saved window back.
TEST(Emitter, CheckpointAndRollbackRestoreCodeAndWindow) {
    Machine m;
    Program& p = *m.program;
    p.optimiserEnabled = true;
    p.emit(positionOf(0), Opcode::lid, 3);
    p.emit(positionOf(1), Opcode::lid, 4);
    const std::vector<uint32_t> window = p.window;
    const uint32_t outer = p.checkpoint();
    EXPECT_EQ(outer, 4u);
    EXPECT_TRUE(p.window.empty());
    p.emit(positionOf(2), Opcode::push, 1);
    const uint32_t inner = p.checkpoint();
    p.emit(positionOf(3), Opcode::push, 2);
    p.emit(positionOf(4), Opcode::push, 3);
    p.rollback(inner);
    EXPECT_EQ(p.size(), inner);
    // Only push 1, at address 4, had been emitted since the outer checkpoint, so it alone is in
    // the window again.
    EXPECT_EQ(p.window, (std::vector<uint32_t>{4}));
    p.emit(positionOf(5), Opcode::loadN, 5);
    p.emit(positionOf(6), Opcode::halt);
    // A rollback leaves the push counts and stack sizes as they were, even though the code they
    // were counted for is gone.
    const uint64_t counted = p.intPushCount;
    const uint64_t size = p.intStackSize;
    p.rollback(outer);
    EXPECT_EQ(p.size(), outer);
    EXPECT_EQ(p.positions.size(), outer);
    EXPECT_EQ(p.window, window);
    EXPECT_EQ(p.intPushCount, counted);
    EXPECT_EQ(p.intStackSize, size);
    // The rollback used up its checkpoint, so a second one to the same address has nothing to
    // restore.
    EXPECT_THROW(p.rollback(outer), Bug);
    // The restored window folds with what follows: lid 3, lid 4, swap exchanges the two.
    p.emit(positionOf(7), Opcode::swap);
    EXPECT_EQ(p.size(), 4u);
    EXPECT_EQ(p.getWord(1), 4);
    EXPECT_EQ(p.getWord(3), 3);
}

// The table takes ownership of each function and returns its index, counted from 0, so the fourth
// gets 3.
TEST(Emitter, ExternalFunctionTableAndDoubles) {
    Machine m;
    Program& p = *m.program;
    EXPECT_EQ(p.addExternalFunction(std::make_unique<FFIFunction>()), 0);
    p.addExternalFunction(std::make_unique<FFIFunction>());
    p.addExternalFunction(std::make_unique<FFIFunction>());
    EXPECT_EQ(p.addExternalFunction(std::make_unique<FFIFunction>()), 3);

    p.emit(positionOf(0), Opcode::nop);
    const uint32_t a = p.size();
    p.emitDouble(positionOf(1), Opcode::doublePush, 0.5);
    // getDouble takes the address of the first operand word, one past the opcode. The low half is
    // stored there and the high half in the word after it.
    EXPECT_EQ(p.getDouble(a + 1), 0.5);
    EXPECT_EQ(p.getWord(a + 1), 0);
    EXPECT_EQ(static_cast<uint32_t>(p.getWord(a + 2)), 0x3fe00000u);
}

// Each line shows the address, the raw words and the decoded instruction, which starts at column
// 24. The two cexpri lines test the edge: the first reaches column 23 and needs one tab, the
// second reaches 24 and continues on a new line.
TEST(Listing, EveryOperandForm) {
    Machine m;
    Program& p = *m.program;
    emitAll(p, {I(Opcode::push, {7}), I(Opcode::lid, {12}), I(Opcode::storeI, {3, -5}),
                I(Opcode::array, {3, 1, 1}), I(Opcode::call), I(Opcode::clockCopyN, {2}), D(1.0),
                I(Opcode::cexpri, {-2147483647 - 1, 7, 9}), I(Opcode::cexpri, {-2147483647 - 1, 7, 10})});
    // Six words hold one cdexpri with its five operand words. The nine instructions before it take
    // 25 words, so it starts at address 25.
    const uint32_t r = p.reserve(positionOf(9), 6);
    ASSERT_EQ(r, 25u);
    p.setOpcode(25, Opcode::cdexpri);
    p.setWord(26, 1);
    p.setWord(27, 0);
    p.setWord(28, 0);
    p.setWord(29, 1074003968); // 2.5
    p.setWord(30, 1);
    p.emit(positionOf(10), Opcode::ecall);
    p.emit(positionOf(11), Opcode::halt);

    std::ostringstream out;
    out << p;
    EXPECT_EQ(out.str(), "0: 0 7 \t\t\tpush 7\n"
                         "2: 4 12 \t\tlid 12\n"
                         "4: 24 3 -5 \t\tstoreI 3 -5\n"
                         "7: 44 3 1 1 \t\tarray 3 1 1\n"
                         "11: 48 \t\t\tcall \n"
                         "12: 39 2 \t\tclockCopyN 2\n"
                         "14: 52 0 1072693248 \tdoublePush 1\n"
                         "17: 42 -2147483648 7 9 \tcexpri -2147483648 7 9\n"
                         "21: 42 -2147483648 7 10 \n\t\t\tcexpri -2147483648 7 10\n"
                         "25: 43 1 0 0 1074003968 1 \n\t\t\tcdexpri 1 0 2.5 1\n"
                         "31: 49 \t\t\tecall \n"
                         "32: 47 \t\t\thalt\n");

    std::ostringstream function;
    // Starts at the given address and stops after the halt it meets there.
    p.printFunction(function, 32);
    EXPECT_EQ(function.str(), "Function {\n32: 47 \t\t\thalt\n}\n");

    std::ostringstream empty;
    Machine n;
    empty << *n.program;
    EXPECT_EQ(empty.str(), "");
}

// The opcode is checked before anything of its line is written, so the output ends with the
// complete line for address 0.
TEST(Listing, StopsAtABadOpcode) {
    Machine m;
    Program& p = *m.program;
    emitAll(p, {I(Opcode::push, {1}), I(Opcode::nop)});
    p.setOpcode(2, static_cast<int16_t>(200));
    std::ostringstream out;
    EXPECT_THROW(out << p, Bug);
    EXPECT_EQ(out.str(), "0: 0 1 \t\t\tpush 1\n");
}

} // namespace
