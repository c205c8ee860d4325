// The peephole optimiser as a table: an emitted sequence and the code words it leaves, or the error it
// raises with the code as it was before the failing rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/vm/vm_fixture.h"

using namespace vmtest;

namespace {

using O = Opcode;

// Gives the opcode as the word it occupies in the code, so that an expected sequence can mix
// opcodes and operands in one vector of int32_t.
int32_t op(O o) {
    return static_cast<int32_t>(o);
}
// Copies the bits with memcpy, since reading a double through an integer pointer is undefined, and
// the cast to uint32_t drops the upper half. For 0.5, whose bits are 0x3fe0000000000000, it
// returns 0.
int32_t low(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}
// The sign, the exponent and the top of the mantissa lie in this half: 1.0 gives 0x3ff00000, that
// is 1072693248, and -0.0 gives the smallest int32_t where 0.0 gives 0.
int32_t high(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}
// The words of a doublePush of x.
std::vector<int32_t> dpush(double x) {
    // The low half comes before the high half. Comparing words rather than doubles lets a row tell
    // -0.0 from 0.0 and lets a NaN match itself, neither of which == on doubles would do.
    return {op(O::doublePush), low(x), high(x)};
}
// Joins the parts in the order given, for rows that have a doublePush next to other instructions;
// a plain braced list cannot splice in the three words from dpush.
std::vector<int32_t> cat(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One row of the table. A row that expects no error stops after words and leaves the last two
// members at their defaults.
struct Case {
    const char* name;
    std::vector<Ins> code;
    std::vector<int32_t> words; // the code left (or, with an error, the code when it was raised)
    // Compared as a whole with what(), and an empty text means that emitting the row must not
    // throw.
    std::string error = {};
    bool errorAtFirst = false; // the error carries the first instruction's position (else none)
};

// Variable 0 is a constant 9, 1 a state variable, 2 a dynamic constant.
class Optimiser : public ::testing::Test {
protected:
    // The order of these three calls fixes the variable numbers that the rows write as literals.
    // Push 0, loadN 1 must become push 9, while lid 1 and lid 2 must stay as loads, so a variable
    // added in front would shift the meaning of the rows.
    Optimiser() {
        m.addConstant(9);
        m.addInt("x", 0, 10);
        m.system->addConstantVariable(4, true);
    }

    // Emits one row into a program of its own and compares what is left. The code is compared
    // after the try block, so a row that raises an error also has its remaining words checked.
    void run(const Case& k) {
        SCOPED_TRACE(k.name);
        // Each row starts with empty code and an empty window, so nothing from the row before can
        // take part in a fold. Only the system is shared, because the rows refer to its variables.
        Machine fresh;
        fresh.system = m.system;
        fresh.program = std::make_shared<Program>(m.system);
        // Set by hand because a new Program takes its default from the environment switch, and the
        // table has to hold in a run with the switch set too.
        fresh.program->optimiserEnabled = true;
        try {
            emitAll(*fresh.program, k.code);
            // Reached only when nothing was thrown, so it fails a row that names an error which
            // did not come.
            EXPECT_EQ(k.error, "");
        } catch (const CannotEvaluateExpression& e) {
            EXPECT_EQ(std::string(e.what()), k.error);
            // Of the rows with an error, the integer division by zero in rational2Double carries
            // the first push's position; the errors from double operations carry a
            // default-constructed one.
            EXPECT_EQ(e.position, k.errorAtFirst ? positionOf(0) : ZOLT::position_t());
            // Emission has no symbolic state whose tag could be filled in, so the index is -1.
            EXPECT_EQ(e.index, -1);
        }
        // A rule that throws leaves the instructions it matched. For 1.0 divided by -0.0 that is
        // two doublePush of three words each and the doubleDiv, seven words.
        EXPECT_EQ(fresh.program->code, k.words);
        // Every word carries the position of the first instruction of its group.
        EXPECT_EQ(fresh.program->positions.size(), fresh.program->code.size());
    }

    // GoogleTest builds a new fixture object for each test, so changes to this machine do not
    // carry over from one test to another.
    Machine m;
};

// A folded result is itself open to further folds. In "chain", 2 and 3 with mult leave push 6,
// which then meets push 4 and plus and becomes push 10. "every operator" runs through 2, 10, 11,
// 5, 5, 1, 1, 0 and ends at 1, as xor_ works on truth values: 0 against 7 is 1.
TEST_F(Optimiser, FoldsAndFusions) {
    // Parses to the same double as 1.0 / 3, the exponent for which the "cbrt" row expects
    // doubleCbrt.
    const double third = 0.3333333333333333;
    // Some rows mark limits. Two not_ vanish after lt, which gives 0 or 1, but not after plus,
    // which may give 5. 3e9 is whole yet above 2147483647, so it cannot become an int operand.
    // Adding -0.0 changes no value, whereas adding 0.0 would turn -0.0 into 0.0. For array 5 4 7,
    // index 4 becomes the offset 4 * 4 = 16, while 5 and -1 lie outside and stay. cexpri packs
    // bound and strictness: 5 * 2 + 1 = 11 non-strict, 5 * 2 = 10 strict.
    const Case cases[] = {
        // Three-instruction rule 1 and its chains.
        {"7 - 2", {I(O::push, {7}), I(O::push, {2}), I(O::minus)}, {op(O::push), 5}},
        {"2 < 7", {I(O::push, {2}), I(O::push, {7}), I(O::lt)}, {op(O::push), 1}},
        {"chain",
         {I(O::push, {2}), I(O::push, {3}), I(O::mult), I(O::push, {4}), I(O::plus)},
         {op(O::push), 10}},
        {"wrap", {I(O::push, {2147483647}), I(O::push, {1}), I(O::plus)}, {op(O::push), -2147483647 - 1}},
        {"every operator",
         {I(O::push, {6}), I(O::push, {3}), I(O::band), I(O::push, {8}), I(O::bor), I(O::push, {1}),
          I(O::bxor), I(O::push, {5}), I(O::min), I(O::push, {-2}), I(O::max), I(O::push, {5}), I(O::le),
          I(O::push, {1}), I(O::eq), I(O::push, {0}), I(O::and_), I(O::push, {7}), I(O::xor_)},
         {op(O::push), 1}},
        {"no fold of div",
         {I(O::push, {7}), I(O::push, {0}), I(O::div)},
         {op(O::push), 7, op(O::push), 0, op(O::div)}},
        {"no fold of mod and shifts",
         {I(O::push, {7}), I(O::push, {2}), I(O::mod), I(O::push, {1}), I(O::blsh)},
         {op(O::push), 7, op(O::push), 2, op(O::mod), op(O::push), 1, op(O::blsh)}},
        // Rule 2.
        {"3 / 4 as double", {I(O::push, {3}), I(O::push, {4}), I(O::rational2Double)}, dpush(0.75)},
        {"rational by zero",
         {I(O::push, {3}), I(O::push, {0}), I(O::rational2Double)},
         {op(O::push), 3, op(O::push), 0, op(O::rational2Double)},
         "Division by zero",
         true},
        // Rule 3, then the two-instruction rules on the exchanged pair.
        {"swap", {I(O::lid, {1}), I(O::push, {4}), I(O::swap)}, {op(O::push), 4, op(O::lid), 1}},
        // Rule 4.
        {"not not after lt",
         {I(O::lid, {1}), I(O::lid, {1}), I(O::lt), I(O::not_), I(O::not_)},
         {op(O::lid), 1, op(O::lid), 1, op(O::lt)}},
        {"not not after plus stays",
         {I(O::lid, {1}), I(O::lid, {1}), I(O::plus), I(O::not_), I(O::not_)},
         {op(O::lid), 1, op(O::lid), 1, op(O::plus), op(O::not_), op(O::not_)}},
        // Rule 5, then two-instruction rule 14.
        {"storeI", {I(O::push, {1}), I(O::push, {4}), I(O::store)}, {op(O::storeI), 1, 4}},
        {"storeIPop", {I(O::push, {1}), I(O::push, {4}), I(O::store), I(O::pop)}, {op(O::storeIPop), 1, 4}},
        // Rule 6 comes before rule 7.
        {"2.0 pow 0.5", {D(2.0), D(0.5), I(O::doublePow)}, dpush(1.4142135623730951)},
        {"double arithmetic",
         {D(1.5), D(2.5), I(O::doublePlus), D(0.5), I(O::doubleMinus), D(3), I(O::doubleMul)},
         dpush(10.5)},
        {"double min max", {D(1.5), D(2.5), I(O::doubleMin), D(-1), I(O::doubleMax)}, dpush(1.5)},
        {"double div", {D(1), D(4), I(O::doubleDiv)}, dpush(0.25)},
        {"double div by -0",
         {D(1), D(-0.0), I(O::doubleDiv)},
         cat({dpush(1), dpush(-0.0), {op(O::doubleDiv)}}),
         "Division by zero"},
        {"double div by NaN", {D(1), D(NAN), I(O::doubleDiv)}, dpush(NAN)},
        {"-1 pow 0.5",
         {D(-1), D(0.5), I(O::doublePow)},
         cat({dpush(-1), dpush(0.5), {op(O::doublePow)}}),
         "Bad value for pow"},
        {"-2 pow 3", {D(-2), D(3), I(O::doublePow)}, dpush(-8)},
        // Rule 7.
        {"sqrt",
         {I(O::push, {2}), I(O::doubleLoad), D(0.5), I(O::doublePow)},
         {op(O::push), 2, op(O::doubleLoad), op(O::doubleSqrt)}},
        {"cbrt",
         {I(O::push, {1}), I(O::doubleLoad), D(third), I(O::doublePow)},
         {op(O::push), 1, op(O::doubleLoad), op(O::doubleCbrt)}},
        {"pow int",
         {I(O::push, {1}), I(O::doubleLoad), D(3.0), I(O::doublePow)},
         {op(O::push), 1, op(O::doubleLoad), op(O::push), 3, op(O::doublePowInt)}},
        {"pow 1",
         {I(O::push, {1}), I(O::doubleLoad), D(1.0), I(O::doublePow)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"pow 2.5 stays",
         {I(O::push, {1}), I(O::doubleLoad), D(2.5), I(O::doublePow)},
         cat({{op(O::push), 1, op(O::doubleLoad)}, dpush(2.5), {op(O::doublePow)}})},
        {"pow 3e9 stays",
         {I(O::push, {1}), I(O::doubleLoad), D(3e9), I(O::doublePow)},
         cat({{op(O::push), 1, op(O::doubleLoad)}, dpush(3e9), {op(O::doublePow)}})},
        // Rules 8 to 10.
        {"powInt 1",
         {I(O::push, {1}), I(O::doubleLoad), I(O::push, {1}), I(O::doublePowInt)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"times 1",
         {I(O::push, {1}), I(O::doubleLoad), D(1), I(O::doubleMul)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"over 1",
         {I(O::push, {1}), I(O::doubleLoad), D(1), I(O::doubleDiv)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"plus -0",
         {I(O::push, {1}), I(O::doubleLoad), D(-0.0), I(O::doublePlus)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"minus 0",
         {I(O::push, {1}), I(O::doubleLoad), D(0.0), I(O::doubleMinus)},
         {op(O::push), 1, op(O::doubleLoad)}},
        {"NaN never matches",
         {I(O::push, {1}), I(O::doubleLoad), D(NAN), I(O::doubleMul)},
         cat({{op(O::push), 1, op(O::doubleLoad)}, dpush(NAN), {op(O::doubleMul)}})},
        // Two-instruction rules.
        {"push load is lid", {I(O::push, {1}), I(O::load)}, {op(O::lid), 1}},
        {"uminus", {I(O::push, {5}), I(O::uminus)}, {op(O::push), -5}},
        {"not", {I(O::push, {0}), I(O::not_), I(O::push, {3}), I(O::not_), I(O::plus)}, {op(O::push), 1}},
        {"plus 0", {I(O::lid, {1}), I(O::push, {0}), I(O::plus)}, {op(O::lid), 1}},
        {"minus 0", {I(O::lid, {1}), I(O::push, {0}), I(O::minus)}, {op(O::lid), 1}},
        {"times 1", {I(O::lid, {1}), I(O::push, {1}), I(O::mult)}, {op(O::lid), 1}},
        {"assignN 1",
         {I(O::lid, {1}), I(O::nop), I(O::load), I(O::store)},
         {op(O::lid), 1, op(O::nop), op(O::assignN), 1}},
        {"doubleAssignN 1",
         {I(O::nop), I(O::doubleLoad), I(O::doubleStore)},
         {op(O::nop), op(O::doubleAssignN), 1}},
        {"clockCopy", {I(O::nop), I(O::clockLoad), I(O::clockStore)}, {op(O::nop), op(O::clockCopy)}},
        {"negate", {D(0.0), I(O::doubleNeg)}, dpush(-0.0)},
        {"array inside",
         {I(O::lid, {1}), I(O::push, {4}), I(O::array, {5, 4, 7})},
         {op(O::lid), 1, op(O::push), 16, op(O::plus)}},
        {"array base folds", {I(O::push, {2}), I(O::push, {1}), I(O::array, {3, 2, 0})}, {op(O::push), 4}},
        {"array outside",
         {I(O::lid, {1}), I(O::push, {5}), I(O::array, {5, 4, 7})},
         {op(O::lid), 1, op(O::push), 5, op(O::array), 5, 4, 7}},
        {"array negative",
         {I(O::lid, {1}), I(O::push, {-1}), I(O::array, {5, 4, 7})},
         {op(O::lid), 1, op(O::push), -1, op(O::array), 5, 4, 7}},
        {"push copy", {I(O::push, {3}), I(O::copy)}, {op(O::push), 3, op(O::push), 3}},
        {"assignN n", {I(O::nop), I(O::loadN, {2}), I(O::storeN, {2})}, {op(O::nop), op(O::assignN), 2}},
        {"loadN 2 storeN 3",
         {I(O::nop), I(O::loadN, {2}), I(O::storeN, {3})},
         {op(O::nop), op(O::loadN), 2, op(O::storeN), 3}},
        {"doubleAssignN n",
         {I(O::nop), I(O::doubleLoadN, {3}), I(O::doubleStoreN, {3})},
         {op(O::nop), op(O::doubleAssignN), 3}},
        {"clockCopyN n",
         {I(O::nop), I(O::clockLoadN, {2}), I(O::clockStoreN, {2})},
         {op(O::nop), op(O::clockCopyN), 2}},
        {"int2Double", {I(O::push, {-3}), I(O::int2Double)}, dpush(-3.0)},
        {"functions", {D(-1), I(O::doubleFAbs), I(O::doubleLn), I(O::doubleExp)}, dpush(1)},
        {"fabs sqrt", {D(-4), I(O::doubleFAbs), I(O::doubleSqrt)}, dpush(2)},
        {"log", {D(100), I(O::doubleLog)}, dpush(2)},
        {"trig and rounding",
         {D(0), I(O::doubleSin), I(O::doubleCos), D(0.5), I(O::doublePlus), I(O::doubleFloor), D(0.5),
          I(O::doublePlus), I(O::doubleCeil)},
         dpush(2)},
        {"sqrt -0", {D(-0.0), I(O::doubleSqrt)}, dpush(-0.0)},
        {"sqrt NaN", {D(NAN), I(O::doubleSqrt)}, dpush(NAN)},
        {"ln 0", {D(0.0), I(O::doubleLn)}, cat({dpush(0.0), {op(O::doubleLn)}}), "ln of non-positive"},
        {"log -1", {D(-1), I(O::doubleLog)}, cat({dpush(-1), {op(O::doubleLog)}}), "log of non-positive"},
        {"sqrt -1", {D(-1), I(O::doubleSqrt)}, cat({dpush(-1), {op(O::doubleSqrt)}}), "sqrt of negative"},
        // One-instruction rules.
        {"constant variable", {I(O::push, {0}), I(O::loadN, {1})}, {op(O::push), 9}},
        {"state variable stays", {I(O::lid, {1})}, {op(O::lid), 1}},
        {"dynamic constant stays", {I(O::lid, {2})}, {op(O::lid), 2}},
        {"single counts",
         {I(O::nop), I(O::doubleLoadN, {1}), I(O::clockLoadN, {1}), I(O::storeN, {1}),
          I(O::doubleStoreN, {1}), I(O::clockStoreN, {1})},
         {op(O::nop), op(O::doubleLoad), op(O::clockLoad), op(O::store), op(O::doubleStore),
          op(O::clockStore)}},
        // The four-instruction rule.
        {"cexpri non-strict",
         {I(O::push, {1}), I(O::push, {2}), I(O::push, {5}), I(O::cexpr, {0})},
         {op(O::cexpri), 1, 2, 11}},
        {"cexpri strict",
         {I(O::push, {1}), I(O::push, {2}), I(O::push, {5}), I(O::cexpr, {1})},
         {op(O::cexpri), 1, 2, 10}},
    };
    // The checks in run are not fatal, so a failing row is reported under its name and the later
    // rows still run.
    for (const Case& k : cases) run(k);
}

// A jump may arrive at a label with other values on the stack, so code before it must not be
// merged with code after it.
TEST_F(Optimiser, NoFoldAcrossALabelOrAReserve) {
    Program& p = *m.program;
    p.optimiserEnabled = true;
    p.emit(positionOf(0), O::push, 3);
    // The returned address is not needed here; the call matters because it closes the window
    // between the two pushes.
    p.label();
    p.emit(positionOf(1), O::push, 4);
    p.emit(positionOf(2), O::plus);
    EXPECT_EQ(p.code, (std::vector<int32_t>{op(O::push), 3, op(O::push), 4, op(O::plus)}));
    // The reserved word is address 5. The push 0 and plus that follow cancel out between
    // themselves, without touching it, so the size is 5 + 1 = 6 and not 8.
    p.reserve(positionOf(3), 1);
    p.emit(positionOf(4), O::push, 0);
    p.emit(positionOf(5), O::plus);
    EXPECT_EQ(p.size(), 6u);
}

// The store completes the group that began at push 1, the second instruction emitted, so the three
// words of storeI take positionOf(1) and not the position of the store.
TEST_F(Optimiser, ReEmittedInstructionsTakeTheGroupsFirstPosition) {
    Program& p = *m.program;
    p.optimiserEnabled = true;
    emitAll(p, {I(O::lid, {1}), I(O::push, {1}), I(O::push, {4}), I(O::store)});
    // Fatal on a mismatch, because the next checks index positions up to 4.
    ASSERT_EQ(p.code, (std::vector<int32_t>{op(O::lid), 1, op(O::storeI), 1, 4}));
    EXPECT_EQ(p.positions[2], positionOf(1));
    // This is the last operand word, which shows that operands are given the position as well as
    // the opcode.
    EXPECT_EQ(p.positions[4], positionOf(1));
}

// With the switch set at start-up (a second ctest run of this test sets it), nothing folds.
TEST(OptimiserSwitch, FollowsTheEnvironmentAtStartUp) {
    // Only the presence of the variable counts, so even an empty value switches the optimiser off.
    const bool set = std::getenv("KAVREL_DISABLE_OPTIMISER") != nullptr;
    EXPECT_EQ(optimiserDisabledAtStartup(), set);
    Machine m;
    // Replaces the machine's program with a newly constructed one, so that the next check sees the
    // default the constructor chose.
    m.program = std::make_shared<Program>(m.system);
    EXPECT_EQ(m.program->optimiserEnabled, !set);
    emitAll(*m.program, {I(O::push, {2}), I(O::push, {3}), I(O::plus)});
    // Unfolded, the two pushes take two words each and plus takes one, 5 in all; folded, push 5
    // takes 2.
    EXPECT_EQ(m.program->size(), set ? 5u : 2u);
}

} // namespace
