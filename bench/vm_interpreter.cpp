// The bytecode interpreter on typical guard and update code, calls, a counting loop and program-backed
// evaluation against a concrete state, with the emitter's speed with the optimiser on. Per-instruction
// figures are reported as "per_instruction" (seconds per executed instruction); the native guard is the
// baseline: the same guard computed by direct virtual calls on the variables.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compiler_interface.h"
#include "vm/ffi.h"
#include "vm/program.h"
#include "vm/program_expression.h"

namespace {

const ZOLT::position_t here{1, 2};

struct Fixture {
    Fixture() : system(std::make_shared<System>()) {
        system->addClockVariable("#t(0)", 0, false, false);
        system->addClockVariable("#time", 0, false, false);
        x = system->addStateVariable("x", 0, 1000, 3, false)->number;
        y = system->addStateVariable("y", 0, 1000, 4, false)->number;
        for (int k = 0; k < 10; ++k) system->addStateVariable("a", 0, 1000, k, false);
        a = x + 2;
        r = system->addStateVariable("r", 0, 1 << 30, 0, false)->number;
        f = system->addConstantVariable(0, false)->number;
        program = std::make_shared<Program>(system);
        state = std::make_unique<ConcreteState>(system.get());
        for (const VariablePtr& v : system->variables) {
            if (v->getKind() == 3) v->setValue(*context(), v->getInitial(), nullptr);
        }
    }
    std::unique_ptr<ConcreteEvalContext> context() {
        return std::make_unique<ConcreteEvalContext>(state.get());
    }

    std::shared_ptr<System> system;
    std::shared_ptr<Program> program;
    std::unique_ptr<ConcreteState> state;
    int32_t x, y, a, r, f;
};

void perInstruction(benchmark::State& state, double instructions) {
    state.counters["per_instruction"] = benchmark::Counter(
        instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs the code at start once an iteration; `instructions` executed a run give the per-instruction figure.
void runProgram(benchmark::State& state, Fixture& fx, uint32_t start, double instructions = 0) {
    Program& p = *fx.program;
    auto ctx = fx.context();
    for (auto _ : state) benchmark::DoNotOptimize(p.execute(*ctx, start));
    if (instructions > 0) perInstruction(state, instructions);
}

// x + y < 10: lid, lid, plus, push, lt, halt. Returns where it starts.
uint32_t emitGuard(Fixture& fx) {
    Program& p = *fx.program;
    const uint32_t start = p.size();
    p.emit(here, Opcode::lid, fx.x);
    p.emit(here, Opcode::lid, fx.y);
    p.emit(here, Opcode::plus);
    p.emit(here, Opcode::push, 10);
    p.emit(here, Opcode::lt);
    p.emit(here, Opcode::halt);
    return start;
}

// The guard, interpreted as emitted.
void BM_Guard(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    runProgram(state, fx, emitGuard(fx), 6);
}
BENCHMARK(BM_Guard);

// A run of halt alone: the cost of starting and ending a run.
void BM_EmptyRun(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    const uint32_t start = p.size();
    p.emit(here, Opcode::halt);
    runProgram(state, fx, start);
}
BENCHMARK(BM_EmptyRun);

// The same guard by direct calls: the baseline.
void BM_NativeGuard(benchmark::State& state) {
    Fixture fx;
    auto ctx = fx.context();
    Variable* x = fx.system->variables[fx.x].get();
    Variable* y = fx.system->variables[fx.y].get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(x->getValue(*ctx, nullptr) + y->getValue(*ctx, nullptr) < 10);
    }
}
BENCHMARK(BM_NativeGuard);

// The guard as a runtime expression against a concrete context.
void BM_GuardExpression(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    const uint32_t start = emitGuard(fx);
    auto expression = ProgramExpression::create(p, start, {{fx.x, fx.y}}, {});
    auto ctx = fx.context();
    for (auto _ : state) benchmark::DoNotOptimize(expression->evaluate(*ctx));
    perInstruction(state, 6);
}
BENCHMARK(BM_GuardExpression);

// a[i] = a[i] + 1 with i = y: push a, lid y, array, copy, load, push 1, plus, store, pop, halt.
void BM_ArrayStore(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    const uint32_t start = p.size();
    p.emit(here, Opcode::push, fx.a);
    p.emit(here, Opcode::lid, fx.y);
    p.emit(here, Opcode::array, 10, 1, 0);
    p.emit(here, Opcode::copy);
    p.emit(here, Opcode::load);
    p.emit(here, Opcode::push, 1);
    p.emit(here, Opcode::plus);
    p.emit(here, Opcode::store);
    p.emit(here, Opcode::pop);
    p.emit(here, Opcode::storeIPop, fx.a + 4, 0);
    p.emit(here, Opcode::halt);
    runProgram(state, fx, start, 11);
}
BENCHMARK(BM_ArrayStore);

// A user function call: r = x through the function, as the compiler passes results in variables:
// main: push f, call, lid r, halt; f: push r, lid x, store, pop, return.
void BM_CallReturn(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    const uint32_t start = p.size();
    p.emit(here, Opcode::push, fx.f);
    p.emit(here, Opcode::call);
    p.emit(here, Opcode::lid, fx.r);
    p.emit(here, Opcode::halt);
    fx.system->variables[fx.f]->initial = static_cast<int32_t>(p.size());
    p.emit(here, Opcode::push, fx.r);
    p.emit(here, Opcode::lid, fx.x);
    p.emit(here, Opcode::store);
    p.emit(here, Opcode::pop);
    p.emit(here, Opcode::return_);
    runProgram(state, fx, start, 9);
}
BENCHMARK(BM_CallReturn);

extern "C" int benchAdd(int a, int b) {
    return a + b;
}

struct NoCompiler : ProgramCompiler {
    int32_t spawnInstance(int32_t, const std::vector<int32_t>&, EvaluationContext&) override { return 0; }
    int32_t evaluateConstant(const ZOLT::expression_t&) override { return 0; }
};

// An external call of int benchAdd(int, int) through libffi: push f, ecall, lid r, halt.
void BM_ExternalCall(benchmark::State& state) {
    Fixture fx;
    NoCompiler compiler;
    const ZOLT::type_t integer = ZOLT::type_t::createPrimitive(ZOLT::INT);
    auto function = std::make_unique<FFIFunction>(
        ZOLT::type_t::createExternalFunction(integer, {integer, integer}, {"a", "b"}),
        reinterpret_cast<void*>(&benchAdd), compiler);
    function->descriptors[0].variable = fx.system->variables[fx.x].get();
    function->descriptors[1].variable = fx.system->variables[fx.y].get();
    function->resultVariable = fx.system->addConstantVariable(fx.r, false);
    const int32_t f =
        fx.system->addConstantVariable(fx.program->addExternalFunction(std::move(function)), false)->number;
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    const uint32_t start = p.size();
    p.emit(here, Opcode::push, f);
    p.emit(here, Opcode::ecall);
    p.emit(here, Opcode::lid, fx.r);
    p.emit(here, Opcode::halt);
    runProgram(state, fx, start);
}
BENCHMARK(BM_ExternalCall);

// 10^6 iterations of: copy, jmpz end, push 1, minus, jmp loop.
void BM_CountingLoop(benchmark::State& state) {
    Fixture fx;
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    const uint32_t start = p.size();
    p.emit(here, Opcode::push, 1000000);
    const uint32_t loop = p.size();
    p.emit(here, Opcode::copy);
    const uint32_t exit = p.size();
    p.emit(here, Opcode::jmpz, 0);
    p.emit(here, Opcode::push, 1);
    p.emit(here, Opcode::minus);
    p.emit(here, Opcode::jmp, static_cast<int32_t>(loop));
    p.setWord(exit + 1, static_cast<int32_t>(p.size()));
    p.emit(here, Opcode::halt);
    runProgram(state, fx, start, 5.0 * 1000000 + 4);
}
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);

// A double update: d = d * 0.5 + x as the compiler emits it.
void BM_DoubleUpdate(benchmark::State& state) {
    Fixture fx;
    const int32_t d = fx.system->addFPVariable("d", 1.0, false)->number;
    fx.state = std::make_unique<ConcreteState>(fx.system.get());
    Program& p = *fx.program;
    p.optimiserEnabled = false;
    const uint32_t start = p.size();
    p.emit(here, Opcode::push, d);
    p.emit(here, Opcode::push, d);
    p.emit(here, Opcode::doubleLoad);
    p.emitDouble(here, Opcode::doublePush, 0.5);
    p.emit(here, Opcode::doubleMul);
    p.emit(here, Opcode::lid, fx.x);
    p.emit(here, Opcode::int2Double);
    p.emit(here, Opcode::doublePlus);
    p.emit(here, Opcode::doubleStore);
    p.emit(here, Opcode::pop);
    p.emit(here, Opcode::halt);
    runProgram(state, fx, start, 11);
}
BENCHMARK(BM_DoubleUpdate);

// Emitting 10^6 instructions with the optimiser on: a mix that folds and one that does not.
void BM_EmitOptimised(benchmark::State& state) {
    Fixture fx;
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_shared<Program>(fx.system);
        p->optimiserEnabled = true;
        state.ResumeTiming();
        for (int k = 0; k < 200000; ++k) {
            p->emit(here, Opcode::lid, fx.x);
            p->emit(here, Opcode::push, 2);
            p->emit(here, Opcode::push, 3);
            p->emit(here, Opcode::mult); // folds into push 6
            p->emit(here, Opcode::plus);
        }
        benchmark::DoNotOptimize(p->size());
    }
    state.counters["per_emit"] = benchmark::Counter(1000000, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmitOptimised)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
