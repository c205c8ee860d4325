#pragma once
// The bytecode store of a compiled model: code words with their source positions, the two value stacks
// sized while the code is emitted, the table of external functions, the model's random engine, and the
// interpreter that runs the code against an evaluation context.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "common/random.h"
#include "model/position.h"
#include "vm/opcodes.h"

class System;
class EvaluationContext;
class FFIFunction;
class ProgramCompiler;

// True when KAVREL_DISABLE_OPTIMISER was present in the environment at start-up (whatever its value).
bool optimiserDisabledAtStartup();

class Program : public std::enable_shared_from_this<Program> {
public:
    explicit Program(std::shared_ptr<System> system);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Emitting. Each appends one instruction with its operand words, all carrying the position; a count
    // of operand words that does not match the opcode throws std::logic_error "Wrong number of
    // instruction arguments: <count given>" (the opcode word stays appended).
    void emit(ZOLT::position_t position, Opcode op);
    void emit(ZOLT::position_t position, Opcode op, int32_t w1);
    void emit(ZOLT::position_t position, Opcode op, int32_t w1, int32_t w2);
    void emit(ZOLT::position_t position, Opcode op, int32_t w1, int32_t w2, int32_t w3);
    // A two-word double operand, low half first (doublePush).
    void emitDouble(ZOLT::position_t position, Opcode op, double value);

    // Address of the next instruction; empties the optimiser window, so no fold reaches across it.
    uint32_t label();
    // Appends n nop instructions after emptying the window; returns the address of the first.
    uint32_t reserve(ZOLT::position_t position, uint32_t n);
    void setWord(uint32_t address, int32_t value);
    // Stores the opcode sign-extended (so -1 stays -1).
    void setOpcode(uint32_t address, int16_t opcode);
    void setOpcode(uint32_t address, Opcode opcode) { setOpcode(address, static_cast<int16_t>(opcode)); }
    int32_t getWord(uint32_t address) const { return code[address]; }
    int32_t* getWordAddress(uint32_t address) { return &code[address]; }
    double getDouble(uint32_t address) const;
    static uint8_t getOperandCount(Opcode op) { return operandCount(op); }
    // The opcode at the address; Bug "Bad opcode <word> at <address>" when the word is not one.
    Opcode getOpcode(uint32_t address) const;
    uint32_t size() const { return static_cast<uint32_t>(code.size()); }

    // Saves the window and empties it; returns the code size. rollback(size) cuts the code back to the
    // size and restores the window saved by the matching checkpoint. Push counts and stacks stay.
    uint32_t checkpoint();
    void rollback(uint32_t size);
    void truncate(uint32_t size);

    // Takes ownership; returns the function's index in the table.
    int32_t addExternalFunction(std::unique_ptr<FFIFunction> function);

    // Runs the code from `start` until halt. Returns the integer stack index at the halt: intStack[result]
    // holds the integer result, doubleStack[doubleStackTop - 1] the last double pushed. A run started while
    // another run of this Program is suspended (from a callback of the context, a variable or the
    // compiler) starts above the suspended run's live entries, so the indices are absolute.
    int32_t execute(EvaluationContext& context, uint32_t start);
    // A run's integer result: the top of the integer stack at the halt, or 0 when the run pushed nothing.
    int32_t evaluate(EvaluationContext& context, uint32_t start);

    // One run of the peephole optimiser over the window; called by the emitter.
    void optimise();
    // Per-Program switch, initially off when KAVREL_DISABLE_OPTIMISER was set at start-up.
    bool optimiserEnabled;

    // Listing: one line per instruction.
    std::ostream& printInstruction(std::ostream& os, uint32_t address) const;
    // "Function {", the instructions from start up to and including the first halt, "}".
    std::ostream& printFunction(std::ostream& os, uint32_t start) const;

    // The number of hand-overs after which a run stops with "Instructions limit (4B) reached, infinite
    // loop?"; tests lower it.
    void setInstructionLimit(uint32_t limit) { instructionLimit = limit; }
    uint32_t getInstructionLimit() const { return instructionLimit; }

    std::shared_ptr<System> system;
    std::vector<std::unique_ptr<FFIFunction>> externalFunctions;
    std::vector<int32_t> code;
    std::vector<ZOLT::position_t> positions;
    // The sizes the emitter gives the stacks. The vectors hold as many entries again as headroom, so that
    // the capacity check at a call can demand room for every counted push without refusing code that does
    // not recurse.
    uint64_t intStackSize = 1024;
    uint64_t doubleStackSize = 512;
    uint64_t intPushCount = 1;
    uint64_t doublePushCount = 1;
    std::vector<int32_t> intStack;
    std::vector<double> doubleStack;
    // One past the last double of the last halted run (an absolute index into doubleStack).
    uint64_t doubleStackTop = 0;
    std::vector<uint32_t> window;
    std::vector<std::vector<uint32_t>> savedWindows;
    RandomEngine random;
    ProgramCompiler* compiler = nullptr;

    // Bookkeeping of runs in progress: how many, and the first free entries above the live part of the
    // innermost one as it last called out (where a nested run starts).
    uint32_t activeRuns = 0;
    uint64_t liveIntTop = 0;
    uint64_t liveDoubleTop = 0;
    // Changes whenever code is appended or a stack grows, that is whenever their storage may move.
    uint64_t storageEpoch = 0;

private:
    void append(ZOLT::position_t position, Opcode op, int count, int32_t w1, int32_t w2, int32_t w3);
    void countPushes(Opcode op, int32_t firstOperand);
    void growStacks();

    uint32_t instructionLimit = 4294967295u;
};

std::ostream& operator<<(std::ostream& os, const Program& program);
