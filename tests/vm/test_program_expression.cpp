// Program-backed runtime expressions: the shapes create recognises, interning of constants, evaluation
// with the error index, printing, and the read and write sets the runtime's analysis sees.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/exceptions.h"
#include "runtime/readwrite.h"
#include "runtime/symbolic_state.h"
#include "runtime/variables.h"
#include "tests/vm/vm_fixture.h"
#include "vm/program_expression.h"

using namespace vmtest;

namespace {

using O = Opcode;

// Equal constants must be one shared object even when they come from different programs, so a and
// b and c are compared as pointers.
TEST(ProgramExpression, SingleConstantsAreInternedAcrossPrograms) {
    Machine m, n;
    const uint32_t first = emitAll(*m.program, {I(O::push, {5}), I(O::halt)});
    const uint32_t second = emitAll(*m.program, {I(O::push, {5}), I(O::halt)});
    const uint32_t other = emitAll(*n.program, {I(O::nop), I(O::push, {5}), I(O::halt)});
    auto a = ProgramExpression::create(*m.program, first, {}, {});
    // The read set differs from the one given for a, yet the same object comes back: for a lone
    // push, the sets play no part in finding the constant.
    auto b = ProgramExpression::create(*m.program, second, {{1, 1}}, {});
    // Skips the nop at the start, so the expression begins at the push.
    auto c = ProgramExpression::create(*n.program, other + 1, {}, {});
    ASSERT_NE(dynamic_cast<Constant*>(a.get()), nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(static_cast<Constant&>(*a).value, 5);
}

// Plain == on doubles would merge 0.0 with -0.0 but would never find a NaN again, since NaN is
// unequal to itself. The test expects one object for both zeros and one for NaN of either sign.
TEST(ProgramExpression, DoubleConstantsShareZeroAndKeepNaNApart) {
    Machine m;
    Program& p = *m.program;
    // Emits a new copy of the code on each call, so equal pointers can come only from interning
    // and not from a shared start address.
    const auto make = [&](double value) {
        const uint32_t s = emitAll(p, {D(value), I(O::doubleRet), I(O::halt)});
        return ProgramExpression::create(p, s, {}, {});
    };
    auto zero = make(0.0);
    ASSERT_NE(dynamic_cast<DoubleConstant*>(zero.get()), nullptr);
    EXPECT_EQ(make(-0.0), zero);
    auto nan = make(std::nan(""));
    EXPECT_TRUE(std::isnan(static_cast<DoubleConstant&>(*nan).value));
    EXPECT_EQ(make(-std::nan("")), nan);
    // NaN does not disturb the ordered entries.
    auto one = make(1.0);
    EXPECT_EQ(static_cast<DoubleConstant&>(*one).value, 1.0);
    EXPECT_EQ(make(1.0), one);
    EXPECT_NE(one, nan);
    EXPECT_EQ(static_cast<DoubleConstant&>(*make(2.5)).value, 2.5);
}

// The five plain variables take numbers 0 to 4 and the three dynamic ones 5 to 7, so number 7 is
// entry 7 - 5 = 2 of dynamicVariables. A lone lid yields the system's own variable object and no
// program expression.
TEST(ProgramExpression, VariableReadIsTheSystemsVariable) {
    Machine m;
    for (int k = 0; k < 5; ++k) m.addInt("s" + std::to_string(k), 0, 9);
    for (int k = 0; k < 3; ++k) m.system->addStateVariable("d" + std::to_string(k), 0, 9, 0, true);
    const uint32_t s = emitAll(*m.program, {I(O::lid, {7}), I(O::halt)});
    EXPECT_EQ(ProgramExpression::create(*m.program, s, {{7, 7}}, {}), m.system->dynamicVariables[2]);
    const uint32_t t = emitAll(*m.program, {I(O::lid, {3}), I(O::halt)});
    EXPECT_EQ(ProgramExpression::create(*m.program, t, {}, {}), m.system->variables[3]);
}

// The solvable shape is one double load, with or without a negation, then doubleRet. A square root
// in between, or integer code, gives an ordinary program expression.
TEST(ProgramExpression, SolvableShapes) {
    Machine m;
    Program& p = *m.program;
    // Appends the halt itself, so the callers list only the code before it. The solvable class is
    // tried first, so that the narrower answer is the one reported.
    const auto kind = [&](std::vector<Ins> code) {
        code.push_back(I(O::halt));
        auto e = ProgramExpression::create(p, emitAll(p, code), {}, {});
        if (dynamic_cast<SolvableProgramExpression*>(e.get())) return std::string("solvable");
        if (dynamic_cast<ProgramExpression*>(e.get())) return std::string("program");
        return std::string("other");
    };
    EXPECT_EQ(kind({I(O::push, {4}), I(O::doubleLoad), I(O::doubleNeg), I(O::doubleRet)}), "solvable");
    EXPECT_EQ(kind({I(O::push, {4}), I(O::doubleLoad), I(O::doubleRet)}), "solvable");
    EXPECT_EQ(kind({I(O::push, {4}), I(O::doubleLoad), I(O::doubleSqrt), I(O::doubleRet)}), "program");
    EXPECT_EQ(kind({I(O::lid, {2}), I(O::lid, {3}), I(O::plus)}), "program");
    EXPECT_TRUE(ProgramExpression::create(
                    p, emitAll(p, {I(O::push, {4}), I(O::doubleLoad), I(O::doubleRet), I(O::halt)}), {}, {})
                    ->isSolvable());
}

// Both expressions run the same code and differ only in the read set given to create. That set
// decides isConstant: with it empty, the expression counts as constant although the code loads x
// and y.
TEST(ProgramExpression, EvaluatesAndPrints) {
    Machine m;
    const int32_t x = m.addInt("x", 0, 10, 0);
    const int32_t y = m.addInt("y", 0, 10, 0);
    Program& p = *m.program;
    const uint32_t s = emitAll(p, {I(O::lid, {x}), I(O::lid, {y}), I(O::plus), I(O::halt)});
    auto e = ProgramExpression::create(p, s, {{x, y}}, {});
    auto constantRead = ProgramExpression::create(p, s, {}, {});
    EXPECT_FALSE(e->isConstant());
    EXPECT_TRUE(constantRead->isConstant());
    EXPECT_FALSE(e->isSolvable());
    TestContext ctx(*m.system);
    m.system->variables[x]->setValue(ctx, 3, nullptr);
    m.system->variables[y]->setValue(ctx, 4, nullptr);
    EXPECT_EQ(e->evaluate(ctx), 7);
    std::ostringstream out;
    e->print(out);
    EXPECT_EQ(out.str(),
              "Function {\n0: 4 0 \t\t\tlid 0\n2: 4 1 \t\t\tlid 1\n4: 5 \t\t\tplus\n5: 47 \t\t\thalt\n}\n");
    // A halt with no push before it leaves no result on the stack, and evaluate then gives 0.
    const uint32_t empty = emitAll(p, {I(O::halt)});
    EXPECT_EQ(ProgramExpression::create(p, empty, {}, {})->evaluate(ctx), 0);
}

// The slot a compact table may test before running a guard's code: only code that gives 0 whenever that
// integer differs from the constant may name one, so every case is also run over a range of values.
TEST(ProgramExpression, LeadingEqualityNamesTheSlotThatDecides) {
    Machine m;
    const int32_t a = m.addInt("a", -5, 5);
    const int32_t b = m.addInt("b", -5, 5);
    const int32_t meta = m.system->addStateMetaVariable("m", -5, 5, 0)->number;
    const int32_t constant = m.addConstant(2);
    // The expected slot is the variable's index in the state, which is a different numbering from
    // the variable numbers used in the code.
    const uint64_t slotOfB = static_cast<const StateVariable&>(*m.system->variables[b]).getIndex();
    Program& p = *m.program;
    struct Case {
        const char* name;
        std::vector<Ins> code; // jump targets are relative to the start
        // Whether directEvaluation is expected to name a slot; value has a meaning only when this
        // is true.
        bool named;
        int32_t value;
    };
    // In "first conjunct" the jump goes to address 11, the halt, so a failed equality leaves 0 as
    // the result. In "jump to more code" it goes to address 8, the not_, which turns that 0 into
    // 1, so no slot may be named.
    const std::vector<Case> cases = {
        {"variable == constant", {I(O::lid, {b}), I(O::push, {2}), I(O::eq), I(O::halt)}, true, 2},
        {"constant == variable", {I(O::push, {-3}), I(O::lid, {b}), I(O::eq), I(O::halt)}, true, -3},
        {"first conjunct",
         {I(O::lid, {b}), I(O::push, {1}), I(O::eq), I(O::copy), I(O::jmpz, {11}), I(O::lid, {a}), I(O::and_),
          I(O::halt)},
         true, 1},
        // A short cut that lands on more code than the halt: the value at the jump is not settled.
        {"jump to more code",
         {I(O::lid, {b}), I(O::push, {1}), I(O::eq), I(O::copy), I(O::jmpz, {8}), I(O::not_), I(O::halt)}, false,
         0},
        {"less than", {I(O::lid, {b}), I(O::push, {1}), I(O::lt), I(O::halt)}, false, 0},
        {"equality followed by more", {I(O::lid, {b}), I(O::push, {1}), I(O::eq), I(O::not_), I(O::halt)}, false, 0},
        {"meta variable", {I(O::lid, {meta}), I(O::push, {1}), I(O::eq), I(O::halt)}, false, 0},
        {"constant variable", {I(O::lid, {constant}), I(O::push, {2}), I(O::eq), I(O::halt)}, false, 0},
        {"two variables", {I(O::lid, {a}), I(O::lid, {b}), I(O::eq), I(O::halt)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t start = p.size();
        std::vector<Ins> code = c.code;
        // The program keeps growing from case to case, so relative jump targets are moved by the
        // start address. This changes a copy, as the table is const.
        for (Ins& ins : code)
            if (ins.op == O::jmpz) ins.words[0] += static_cast<int32_t>(start);
        emitAll(p, code);
        // Constructed directly and not through create, so the object is a ProgramExpression
        // whatever the shape of the code.
        ProgramExpression e(&p, start, {}, {});
        const Expression::DirectEvaluation direct = e.directEvaluation();
        // A slot of UINT64_MAX means that none is named. The check is fatal because slot and value
        // are used below.
        ASSERT_EQ(direct.slot != UINT64_MAX, c.named);
        if (!c.named) continue;
        EXPECT_EQ(direct.slot, slotOfB);
        EXPECT_EQ(direct.value, c.value);
        TestContext ctx(*m.system);
        // The range takes in zero and non-zero values of a, which the "first conjunct" case reads
        // after its equality.
        for (int32_t va = -1; va <= 1; ++va) {
            for (int32_t vb = -5; vb <= 5; ++vb) {
                m.system->variables[a]->setValue(ctx, va, nullptr);
                m.system->variables[b]->setValue(ctx, vb, nullptr);
                // Nothing is claimed when the values are equal: with a at 0, "first conjunct"
                // gives 0 there as well.
                if (vb != c.value) {
                    EXPECT_EQ(direct.function(direct.object, ctx, direct.argument), 0) << vb;
                }
            }
        }
    }
}

// The code stores x into y: push gives the target's number and lid the value. The visitor must see
// exactly the sets handed to create, each a single-element interval.
TEST(ProgramExpression, ReadAndWriteSetsReachTheAnalysis) {
    Machine m;
    const int32_t x = m.addInt("x", 0, 10);
    const int32_t y = m.addInt("y", 0, 10);
    Program& p = *m.program;
    const uint32_t s = emitAll(p, {I(O::push, {y}), I(O::lid, {x}), I(O::store), I(O::halt)});
    auto e = ProgramExpression::create(p, s, {{x, x}}, {{y, y}});
    ReadWriteVisitor visitor(m.system.get());
    e->accept(visitor);
    EXPECT_EQ(visitor.getReadVariables(), (IntervalSet<int32_t>{{x, x}}));
    EXPECT_EQ(visitor.getWrittenVariables(), (IntervalSet<int32_t>{{y, y}}));
}

// The index on an error comes from the context's symbolic state, so the same expression is
// evaluated first without a state and then with one.
TEST(ProgramExpression, ErrorsCarryTheSymbolicStatesTag) {
    Machine m;
    Program& p = *m.program;
    const uint32_t s = emitAll(p, {I(O::push, {1}), I(O::push, {0}), I(O::div), I(O::halt)});
    auto e = ProgramExpression::create(p, s, {}, {});
    TestContext ctx(*m.system);
    try {
        e->evaluate(ctx);
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(error.index, -1);
        EXPECT_EQ(std::string(error.what()), "Division by zero");
    }
    // The test owns this state and releases it with destroySymbolicState below. ctx keeps the
    // pointer, so it must not be evaluated after that.
    SymbolicState* state = SymbolicState::create(m.system.get());
    state->traceIndex = 7;
    ctx.symbolic = state;
    try {
        e->evaluate(ctx);
        ADD_FAILURE();
    } catch (const CannotEvaluateExpression& error) {
        EXPECT_EQ(error.index, 7);
    }
    destroySymbolicState(state);

    // A symbolic context's own error keeps its class and gets index -1 without a symbolic state.
    const int32_t d = m.addDouble("d");
    const uint32_t t =
        emitAll(p, {I(O::push, {d}), I(O::doubleLoad), I(O::doubleRet), I(O::push, {1}), I(O::halt)});
    auto reading = ProgramExpression::create(p, t, {{d, d}}, {});
    // Refuses double reads with an error that already carries index 3, so the check below can tell
    // whether evaluate replaced it.
    struct Refusing : TestContext {
        using TestContext::TestContext;
        double getDouble(SlotIndex, const ZOLT::position_t* position) override {
            throw SymbolicEvaluationError("no doubles", *position, "d", 3);
        }
    } refusing(*m.system);
    try {
        reading->evaluate(refusing);
        ADD_FAILURE();
    } catch (const SymbolicEvaluationError& error) {
        EXPECT_EQ(error.index, -1);
        // The position is that of doubleLoad, the second instruction, and not of the push before
        // it, because the load is what reads the variable.
        EXPECT_EQ(error.position, positionOf(1));
    }
}

// create needs shared ownership of the program. The local one belongs to no shared_ptr, so asking
// it for one throws std::bad_weak_ptr.
TEST(ProgramExpression, CreateNeedsASharedProgramAndOpcodes) {
    Machine m;
    Program loose(m.system);
    loose.emit(positionOf(0), O::push, 1);
    loose.emit(positionOf(1), O::halt);
    EXPECT_THROW(ProgramExpression::create(loose, 0, {}, {}), std::bad_weak_ptr);
    emitAll(*m.program, {I(O::push, {1}), I(O::halt)});
    // Overwrites the push with a word that is not an opcode. create reads the code while it
    // recognises the shape, so the Bug is thrown there and not at evaluation.
    m.program->setOpcode(0, static_cast<int16_t>(139));
    EXPECT_THROW(ProgramExpression::create(*m.program, 0, {}, {}), Bug);
}

} // namespace
