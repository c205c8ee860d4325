// The dynamic-process instructions: their refusal outside concrete runs, counting and indexing present
// instances, exit, member evaluation as a nested run, and a spawn whose compiler moves the code and the
// stacks while the run is suspended.
#include <gtest/gtest.h>

#include <string>

#include "model/document.h"
#include "runtime/states.h"
#include "tests/vm/vm_fixture.h"
#include "vm/compiler_interface.h"
#include "vm/program_expression.h"

using namespace vmtest;

namespace {

using O = Opcode;

// A static process S (index 0) and dynamic instances D0, D1 of template 0 and D2 of template 1
// (indices 1, 2, 3), each with one location.
class Dynamic : public ::testing::Test {
protected:
    // The first template gets two parameters, which is how many arguments its spawn takes from the
    // stack; the second has none. The state is created last, after the four processes have been
    // added, because present needs a location slot for each of them.
    Dynamic() {
        first.parameters = ZOLT::frame_t::createFrame();
        first.parameters.addSymbol("a", ZOLT::type_t::createPrimitive(ZOLT::INT), {});
        first.parameters.addSymbol("b", ZOLT::type_t::createPrimitive(ZOLT::INT), {});
        second.parameters = ZOLT::frame_t::createFrame();
        m.system->dynamicTemplates = {&first, &second};
        add(false, 0);
        add(true, 0);
        add(true, 0);
        add(true, 1);
        state = std::make_unique<ConcreteState>(m.system.get());
    }

    // addProcess has to come before addLocation, which uses the index of the process. Processes
    // are kept in the order they are added, so processes[p] and state->locations[p] describe the
    // same one.
    void add(bool dynamic, int32_t templateNumber) {
        auto process = std::make_shared<Process>(1);
        process->templateNumber = templateNumber;
        m.system->addProcess(process, dynamic);
        Location* l =
            m.system->locations.addLocation(process->index, 0, "L", noPosition(), false, false, dynamic);
        process->setLocation(0, l);
        process->initialLocation = l;
        processes.push_back(process);
    }
    // An instance counts as present when its slot holds a location; a null slot means it is
    // absent, which is also what exit leaves behind.
    void present(int32_t p) { state->locations.at(p) = processes[p]->initialLocation; }

    int32_t run(EvaluationContext& ctx, std::vector<Ins> code) {
        code.push_back(I(O::halt));
        const uint32_t start = emitAll(*m.program, code);
        m.program->label();
        return m.program->evaluate(ctx, start);
    }

    Machine m;
    ZOLT::template_t first, second;
    std::vector<ProcessPtr> processes;
    std::unique_ptr<ConcreteState> state;
};

TEST_F(Dynamic, RefusedOutsideConcreteRuns) {
    TestContext ctx(*m.system);
    const std::pair<std::vector<Ins>, std::string> cases[] = {
        {{I(O::push, {1}), I(O::push, {2}), I(O::push, {0}), I(O::spawn)}, "Spawn is supported only in SMC"},
        {{I(O::push, {1}), I(O::exit)}, "Exit is supported only in SMC"},
        {{I(O::push, {0}), I(O::NumOf)}, "NumOf is supported only in SMC"},
        {{I(O::push, {0}), I(O::push, {1}), I(O::DynamicEval)},
         "Dynamic processes are supported only in SMC"},
        {{I(O::push, {0}), I(O::push, {0}), I(O::DynProcessIndex)},
         "Dynamic processes are supported only in SMC"},
    };
    for (const auto& [code, text] : cases) {
        const auto [message, position] = errorOf([&] { run(ctx, code); });
        EXPECT_EQ(message, text);
        // The instruction under test is the last one in each row, so the error must stand at size
        // - 1.
        EXPECT_EQ(position, positionOf(static_cast<uint32_t>(code.size() - 1)));
    }
}

TEST_F(Dynamic, CountIndexAndExit) {
    ConcreteEvalContext ctx(state.get());
    present(0);
    // S carries template number 0 and is present, yet the count is 0: static processes are not
    // counted.
    EXPECT_EQ(run(ctx, {I(O::push, {0}), I(O::NumOf)}), 0);
    present(1);
    present(2);
    present(3);
    EXPECT_EQ(run(ctx, {I(O::push, {0}), I(O::NumOf)}), 2);
    EXPECT_EQ(run(ctx, {I(O::push, {1}), I(O::NumOf)}), 1);
    // The operands are the ordinal, then the template. Ordinals start at 0 and count present
    // instances, so 0 and 1 find processes 1 and 2, and 2 gives -1.
    EXPECT_EQ(run(ctx, {I(O::push, {0}), I(O::push, {0}), I(O::DynProcessIndex)}), 1);
    EXPECT_EQ(run(ctx, {I(O::push, {1}), I(O::push, {0}), I(O::DynProcessIndex)}), 2);
    EXPECT_EQ(run(ctx, {I(O::push, {2}), I(O::push, {0}), I(O::DynProcessIndex)}), -1);
    // exit takes the process index 1 and leaves 0 in its place, so the sum with the waiting 5 is
    // 5.
    EXPECT_EQ(run(ctx, {I(O::push, {5}), I(O::push, {1}), I(O::exit), I(O::plus)}), 5);
    EXPECT_EQ(state->locations[1], nullptr);
    EXPECT_EQ(run(ctx, {I(O::push, {0}), I(O::NumOf)}), 1);
    // Ordinals close up after an exit: with process 1 gone, ordinal 0 now finds process 2.
    EXPECT_EQ(run(ctx, {I(O::push, {0}), I(O::push, {0}), I(O::DynProcessIndex)}), 2);
}

TEST_F(Dynamic, MemberEvaluationIsANestedRun) {
    ConcreteEvalContext ctx(state.get());
    present(2);
    // The member has its own halt, which ends the nested run and not the one that called it.
    const uint32_t member =
        emitAll(*m.program, {I(O::push, {100}), I(O::push, {200}), I(O::plus), I(O::halt)});
    // Slot 0 stays null for a member that was not compiled; slot 1 is the one evaluated below.
    processes[2]->attachedExpressions = {nullptr, ProgramExpression::create(*m.program, member, {}, {})};
    // The upper two operands choose member 1 of process 2, which gives 100 + 200 = 300. The 1 and
    // 2 beneath must survive the nested run: 300 + 2 + 1 = 303.
    EXPECT_EQ(run(ctx, {I(O::push, {1}), I(O::push, {2}), I(O::push, {1}), I(O::push, {2}), I(O::DynamicEval),
                        I(O::plus), I(O::plus)}),
              303);

    // Member positions the process has not compiled, and process indices beyond every list, end the run
    // at the instruction instead of reading past the lists.
    processes[2]->name = "D(1)";
    // The member rows try an index past the end, one below zero and the null slot, and get the
    // same kind of message. With four processes, 4 is the first index out of range.
    const std::pair<std::vector<Ins>, std::string> refused[] = {
        {{I(O::push, {2}), I(O::push, {2}), I(O::DynamicEval)},
         "Member expression 2 of process 'D(1)' is not compiled"},
        {{I(O::push, {-1}), I(O::push, {2}), I(O::DynamicEval)},
         "Member expression -1 of process 'D(1)' is not compiled"},
        {{I(O::push, {0}), I(O::push, {2}), I(O::DynamicEval)},
         "Member expression 0 of process 'D(1)' is not compiled"},
        {{I(O::push, {1}), I(O::push, {4}), I(O::DynamicEval)}, "Process index 4 is out of range"},
        {{I(O::push, {1}), I(O::push, {-1}), I(O::DynamicEval)}, "Process index -1 is out of range"},
    };
    for (const auto& [code, text] : refused) {
        const auto [message, position] = errorOf([&] { run(ctx, code); });
        EXPECT_EQ(message, text);
        EXPECT_EQ(position, positionOf(static_cast<uint32_t>(code.size() - 1)));
    }
    // Runs ended by an error must be counted down too, or the program would still look busy here.
    EXPECT_EQ(m.program->activeRuns, 0u);
}

// Records the spawn and emits enough code and pushes that the code and both stacks move.
struct GrowingCompiler : ProgramCompiler {
    explicit GrowingCompiler(Program& program) : program(program) {}
    int32_t spawnInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                          EvaluationContext&) override {
        spawned = templateNumber;
        received = arguments;
        // The emitted block is never run in this test. Its size matters, as it forces the storage
        // to move while the spawning run waits for the result.
        program.label();
        for (int k = 0; k < 5000; ++k) program.emit(positionOf(0), Opcode::push, k);
        for (int k = 0; k < 2000; ++k) program.emitDouble(positionOf(0), Opcode::doublePush, k);
        program.emit(positionOf(0), Opcode::halt);
        return 42;
    }
    int32_t evaluateConstant(const ZOLT::expression_t&) override { return 0; }

    // This must be the very program that is running, otherwise nothing would move under the
    // suspended run.
    Program& program;
    int32_t spawned = -1;
    std::vector<int32_t> received;
};

TEST_F(Dynamic, SpawnFindsTheMovedCodeAndStacks) {
    ConcreteEvalContext ctx(state.get());
    // A concrete context is not enough: without a compiler the spawn is refused. This happens
    // before the arguments count, as one is pushed where template 0 has two parameters.
    const auto [message, position] = errorOf([&] {
        run(ctx, {I(O::push, {1}), I(O::push, {0}), I(O::spawn)});
    });
    EXPECT_EQ(message, "Spawn is supported only in SMC");

    GrowingCompiler compiler(*m.program);
    m.program->compiler = &compiler;
    const uint64_t intSize = m.program->intStackSize;
    // The 5, 0.5 and 0.25 are on the stacks before the spawn and must still be there after the
    // move. The spawn replaces 7, 8 and 0 with 42, so the integers give 47; the doubles give 0.75
    // + 2.5 = 3.25, cut to 3, and the total is 50.
    EXPECT_EQ(run(ctx, {I(O::push, {5}), D(0.5), D(0.25), I(O::push, {7}), I(O::push, {8}), I(O::push, {0}),
                        I(O::spawn), I(O::plus), I(O::doublePlus), D(2.5), I(O::doublePlus), I(O::double2Int),
                        I(O::plus)}),
              5 + 42 + 3);
    EXPECT_EQ(compiler.spawned, 0);
    // The arguments arrive in the order they were pushed, not in the order they are popped.
    EXPECT_EQ(compiler.received, (std::vector<int32_t>{7, 8}));
    // This proves that the stack did grow; without growth the result above would say nothing about
    // moved storage.
    EXPECT_GT(m.program->intStackSize, intSize);
}

} // namespace
