#pragma once
// Fixtures of the bytecode machine tests: a System with a few variables, a context over vectors of
// integers, doubles and clock values, and a small assembler for hand-written code.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/context.h"
#include "runtime/evaluation_errors.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "vm/program.h"

namespace vmtest {

// Instruction k of a hand-written sequence carries the position {100 k, 100 k + 1}.
inline ZOLT::position_t positionOf(uint32_t k) {
    return {100 * k, 100 * k + 1};
}

// One instruction: an opcode with its operand words, or a doublePush with its value.
struct Ins {
    Opcode op;
    std::vector<int32_t> words;
    double value = 0;
};
inline Ins I(Opcode op, std::vector<int32_t> words = {}) {
    return {op, std::move(words), 0};
}
inline Ins D(double value) {
    return {Opcode::doublePush, {}, value};
}

// Emits the instructions in order; returns the address of the first.
inline uint32_t emitAll(Program& program, const std::vector<Ins>& code) {
    const uint32_t start = program.size();
    for (uint32_t k = 0; k < code.size(); ++k) {
        const Ins& ins = code[k];
        const ZOLT::position_t p = positionOf(k);
        if (ins.op == Opcode::doublePush && ins.words.empty()) {
            program.emitDouble(p, ins.op, ins.value);
            continue;
        }
        switch (ins.words.size()) {
        case 0:
            program.emit(p, ins.op);
            break;
        case 1:
            program.emit(p, ins.op, ins.words[0]);
            break;
        case 2:
            program.emit(p, ins.op, ins.words[0], ins.words[1]);
            break;
        default:
            program.emit(p, ins.op, ins.words[0], ins.words[1], ins.words[2]);
            break;
        }
    }
    return start;
}

// A context over a DiscreteState of the System, with clock values in a vector and a record of the clock
// constraints it was asked about.
class TestContext : public EvaluationContext {
public:
    explicit TestContext(System& system) : EvaluationContext(nullptr), state(&system) { discrete = &state; }

    SymbolicState* getSymbolicState() override { return symbolic; }
    ConcreteState* getConcreteState() override { return concrete; }
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override {
        asked.emplace_back(i, j, bound);
        return answer;
    }
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override {
        askedDouble.emplace_back(i, j, bound, strict);
        return answer;
    }
    void copyClock(ClockIndex i, ClockIndex j) override { clocks.at(i) = clocks.at(j); }
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t*) override {
        clocks.at(i) = value;
    }
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t*) override {
        if (onClockRead) onClockRead();
        return clocks.at(i);
    }

    DiscreteState state;
    std::vector<double> clocks = std::vector<double>(8, 0.0);
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> asked;
    std::vector<std::tuple<uint32_t, uint32_t, double, bool>> askedDouble;
    bool answer = true;
    SymbolicState* symbolic = nullptr;
    ConcreteState* concrete = nullptr;
    std::function<void()> onClockRead;
};

// A System of its own and a Program over it; variables are added before the first context is made.
struct Machine {
    Machine() : system(std::make_shared<System>()), program(std::make_shared<Program>(system)) {
        program->optimiserEnabled = false;
    }

    int32_t addInt(const std::string& name, int32_t lo, int32_t hi, int32_t initial = 0) {
        return system->addStateVariable(name, lo, hi, initial, false)->number;
    }
    int32_t addDouble(const std::string& name, double initial = 0) {
        return system->addFPVariable(name, initial, false)->number;
    }
    int32_t addConstant(int32_t value) { return system->addConstantVariable(value, false)->number; }
    int32_t addClock(const std::string& name) {
        return system->addClockVariable(name, 0, false, false)->number;
    }

    // The value of variable v in the context's state.
    int32_t value(TestContext& ctx, int32_t v) { return system->variables.at(v)->getValue(ctx, nullptr); }
    double doubleValue(TestContext& ctx, int32_t v) {
        return system->variables.at(v)->getDoubleValue(ctx, nullptr);
    }

    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
};

// The message and position of the evaluation error a call raises; empty message when none.
template <typename F> std::pair<std::string, ZOLT::position_t> errorOf(F&& f) {
    try {
        f();
    } catch (const CannotEvaluateExpression& e) {
        return {e.what(), e.position};
    }
    return {"", {}};
}

} // namespace vmtest
