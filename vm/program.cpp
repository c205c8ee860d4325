/*
 * Builds the code of a Program. Every emit variant goes through append(), which adds the opcode
 * and operand words with matching positions, raises the push counts, grows the stacks when needed
 * and then lets the optimiser rewrite the tail. The window lists the start addresses of the
 * instructions that may still be folded; label(), reserve(), checkpoint() and a halt or return
 * empty it. Folding and rollback shorten the code but never lower the push counts, so the stack
 * sizes err on the large side.
 */
#include "vm/program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include <boost/format.hpp>

#include "common/exceptions.h"
#include "runtime/system.h"
#include "vm/ffi.h"

namespace {

// Read once, at start-up.
const bool optimiserSwitchedOff = std::getenv("KAVREL_DISABLE_OPTIMISER") != nullptr;

// Integer and double pushes an instruction makes, without the counted ones (loadN, clockLoadN,
// doubleLoadN). Besides the instructions the stacks are sized for, the integer results of the double
// conversions, classifications and comparisons and the double result of rational2Double are counted, so
// that no straight-line code pushes more than the counts.
struct PushTable {
    uint8_t ints[opcodeCount];
    uint8_t doubles[opcodeCount];
    constexpr PushTable() : ints(), doubles() {
        for (Opcode op : {Opcode::push,           Opcode::loadL,         Opcode::lid,
                          Opcode::storeI,         Opcode::copy,          Opcode::cexpri,
                          Opcode::cdexpri,        Opcode::call,          Opcode::ecall,
                          Opcode::double2Int,     Opcode::doubleILogB,   Opcode::doubleClassify,
                          Opcode::doubleIsFinite, Opcode::doubleIsInf,   Opcode::doubleIsNaN,
                          Opcode::doubleIsNormal, Opcode::doubleSignBit, Opcode::doubleIsUnordered,
                          Opcode::doubleEQ,       Opcode::doubleLT,      Opcode::doubleLE})
            ints[static_cast<int>(op)] = 1;
        // Clocks live on the double stack, so clockLoad is counted here.
        for (Opcode op : {Opcode::clockLoad, Opcode::doublePush, Opcode::doubleLoad, Opcode::int2Double,
                          Opcode::rational2Double})
            doubles[static_cast<int>(op)] = 1;
    }
};
constexpr PushTable pushTable;

} // namespace

bool optimiserDisabledAtStartup() {
    return optimiserSwitchedOff;
}

// The vectors are sized from intStackSize and doubleStackSize, which must therefore be declared
// before them in the class.
Program::Program(std::shared_ptr<System> system)
    : optimiserEnabled(!optimiserSwitchedOff), system(std::move(system)), intStack(2 * intStackSize, 0),
      doubleStack(2 * doubleStackSize, std::numeric_limits<double>::quiet_NaN()), random(newRandomEngine()) {
    code.reserve(4000);
    positions.reserve(4000);
}

Program::~Program() = default;

void Program::append(ZOLT::position_t position, Opcode op, int count, int32_t w1, int32_t w2, int32_t w3) {
    if (!isOpcode(static_cast<int32_t>(op)))
        throw Bug((boost::format("Bad opcode %1% at %2%") % static_cast<int32_t>(op) % code.size()).str());
    ++storageEpoch;
    // Recorded before the opcode is added, while the code size is still the new instruction's
    // address.
    window.push_back(static_cast<uint32_t>(code.size()));
    positions.push_back(position);
    code.push_back(static_cast<int32_t>(op));
    if (operandCount(op) != count)
        throw std::logic_error("Wrong number of instruction arguments: " + std::to_string(count));
    const int32_t words[3] = {w1, w2, w3};
    for (int k = 0; k < count; ++k) {
        positions.push_back(position);
        code.push_back(words[k]);
    }
    countPushes(op, w1);
    // Emptying the window keeps later instructions from being folded with anything up to the halt
    // or return.
    if (op == Opcode::halt || op == Opcode::return_) {
        window.clear();
        return;
    }
    // Comes last because the rules read the operand words. The instruction just added may be gone
    // or replaced afterwards.
    if (optimiserEnabled) optimise();
}

void Program::countPushes(Opcode op, int32_t firstOperand) {
    const int index = static_cast<int>(op);
    // The operand is a count only for the three counted loads below; a zero or negative one adds
    // nothing.
    const uint64_t amount = firstOperand > 0 ? static_cast<uint64_t>(firstOperand) : 0;
    intPushCount += pushTable.ints[index];
    doublePushCount += pushTable.doubles[index];
    if (op == Opcode::loadN) intPushCount += amount;
    if (op == Opcode::clockLoadN || op == Opcode::doubleLoadN) doublePushCount += amount;
    growStacks();
}

// Growing to twice the count keeps resizes rare. The 1025th integer push sets intStackSize to 2050
// and the vector to 4100 entries. The epoch changes because a resize may move the storage.
void Program::growStacks() {
    if (intPushCount > intStackSize) {
        ++storageEpoch;
        intStackSize = 2 * intPushCount;
        intStack.resize(2 * intStackSize, 0);
    }
    if (doublePushCount > doubleStackSize) {
        ++storageEpoch;
        doubleStackSize = 2 * doublePushCount;
        doubleStack.resize(2 * doubleStackSize, std::numeric_limits<double>::quiet_NaN());
    }
}

void Program::emit(ZOLT::position_t position, Opcode op) {
    append(position, op, 0, 0, 0, 0);
}
void Program::emit(ZOLT::position_t position, Opcode op, int32_t w1) {
    append(position, op, 1, w1, 0, 0);
}
void Program::emit(ZOLT::position_t position, Opcode op, int32_t w1, int32_t w2) {
    append(position, op, 2, w1, w2, 0);
}
void Program::emit(ZOLT::position_t position, Opcode op, int32_t w1, int32_t w2, int32_t w3) {
    append(position, op, 3, w1, w2, w3);
}

void Program::emitDouble(ZOLT::position_t position, Opcode op, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The value 1.0 is stored as the words 0 and 1072693248; getDouble() puts them together again.
    append(position, op, 2, static_cast<int32_t>(static_cast<uint32_t>(bits)),
           static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)), 0);
}

uint32_t Program::label() {
    window.clear();
    return size();
}

uint32_t Program::reserve(ZOLT::position_t position, uint32_t n) {
    window.clear();
    for (uint32_t k = 0; k < n; ++k) emit(position, Opcode::nop);
    // Subtracting n is right only because no optimiser rule fires on a trailing nop, so each one
    // stays in the code.
    return size() - n;
}

void Program::setWord(uint32_t address, int32_t value) {
    code[address] = value;
}

void Program::setOpcode(uint32_t address, int16_t opcode) {
    // Overwriting a word moves no storage, so the epoch changes only if a stack grows below.
    code[address] = opcode;
    // A patched instruction pushes like an emitted one; counts only ever grow.
    if (isOpcode(opcode)) {
        intPushCount += pushTable.ints[opcode];
        doublePushCount += pushTable.doubles[opcode];
        growStacks();
    }
}

double Program::getDouble(uint32_t address) const {
    // Each word passes through uint32_t before widening; otherwise a negative low word would be
    // sign-extended and set all the high bits.
    const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(code[address])) |
                          static_cast<uint64_t>(static_cast<uint32_t>(code[address + 1])) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Opcode Program::getOpcode(uint32_t address) const {
    const int32_t word = code[address];
    if (!isOpcode(word)) throw Bug((boost::format("Bad opcode %1% at %2%") % word % address).str());
    return static_cast<Opcode>(word);
}

// Checkpoints nest: each rollback takes the most recently saved window.
uint32_t Program::checkpoint() {
    savedWindows.push_back(window);
    window.clear();
    return size();
}

void Program::rollback(uint32_t size) {
    if (savedWindows.empty()) throw Bug("Program rollback without a checkpoint");
    // The size must be the one returned by the matching checkpoint, so that the addresses in the
    // restored window still point at instructions.
    truncate(size);
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
}

// A size beyond the end changes nothing. The binary search relies on the window being in ascending
// order, which append() ensures: cutting {0, 2, 4} at 2 leaves {0}. Shrinking a vector does not
// reallocate it, so the epoch stays.
void Program::truncate(uint32_t size) {
    code.resize(std::min<size_t>(size, code.size()));
    positions.resize(code.size());
    window.erase(std::lower_bound(window.begin(), window.end(), size), window.end());
}

int32_t Program::addExternalFunction(std::unique_ptr<FFIFunction> function) {
    externalFunctions.push_back(std::move(function));
    return static_cast<int32_t>(externalFunctions.size() - 1);
}
