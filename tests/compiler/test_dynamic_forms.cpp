// Quantifiers over the instances of a dynamic template and the other dynamic forms: their variables,
// bindings and code. The expressions are built by hand over the fixture's dynamic template D.

#include "common/exceptions.h"
#include "model/document.h"
#include "runtime/clock_constraints.h"
#include "runtime/mitl.h"
#include "runtime/model.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Compiles quantifiers, spawn, numOf, exit and MITL formulas over template D and inspects the
// variables, code and nodes that result. The helpers build expressions around one shared symbol q,
// and emitValue or compileExpression turns them into instructions or runtime nodes. While a
// quantifier's body is compiled, q is bound to that quantifier's variable through
// compiler->dynamicBindings, which must be empty again afterwards. The model predicates.xml has to
// declare a dynamic template D with a member m.
struct DynamicFixture : CompilerFixture {
    frame_t bound = frame_t::createFrame();
    // The same symbol serves every quantifier, so nesting two of them binds one name twice.
    symbol_t q;
    template_t* d = nullptr;
    symbol_t m;

    DynamicFixture() : CompilerFixture(readFixture("predicates.xml")) {
        allocateGlobals();
        q = bound.addSymbol("q", type_t::createPrimitive(PROCESSVAR), position_t());
        d = doc->findDynamicTemplate("D");
        for (const symbol_t& s : d->frame) {
            // Without a member of this name m stays a default symbol, and the expressions built
            // from it would be meaningless.
            if (s.getName() == "m") m = s;
        }
        // The tests compare emitted words and count instructions back from DynamicEval, so the
        // code has to stay in the order in which it was emitted.
        compiler->program->optimiserEnabled = false;
    }

    expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    // Builds q.m: the member comes first, the process variable second, and the result has the type
    // of the member.
    expression_t member() {
        return expression_t::createBinary(DYNAMIC_EVAL, id(m), id(q), position_t(), m.getType());
    }
    expression_t quantifier(kind_t kind, const expression_t& body) {
        // A sum has the type of what it adds up; the other kinds give a truth value. A sum of type
        // DYNAMIC_SUM_TYPE is therefore built by hand in the last test.
        const type_t type = kind == SUM_DYNAMIC ? body.getType() : type_t::createPrimitive(BOOL);
        return expression_t::createTernary(kind, id(q), id(d->uid), body, position_t(), type);
    }
    expression_t equals(const expression_t& e, int32_t v) {
        return expression_t::createBinary(EQ, e, expression_t::createConstant(v), position_t(),
                                          type_t::createPrimitive(BOOL));
    }

    // The X operand of each DynamicEval in the code from start: push k, push X, load, DynamicEval.
    std::vector<int32_t> boundVariables(uint32_t start) {
        std::vector<int32_t> out;
        const std::vector<int32_t>& code = compiler->program->code;
        std::vector<size_t> addresses;
        // Steps over an opcode and its operands together, so that an operand is never read as an
        // opcode. For this, start has to be the address of an instruction.
        for (size_t a = start; a < code.size();
             a += 1 + Program::getOperandCount(static_cast<Opcode>(code[a]))) {
            addresses.push_back(a);
            if (static_cast<Opcode>(code[a]) == Opcode::DynamicEval) {
                const size_t n = addresses.size();
                // The last address is DynamicEval itself, the one before it the load, and the
                // third from the end push X, whose operand is the next word. With instructions at
                // 0, 2, 4 and 5, n is 4, addresses[1] is 2 and X is word 3.
                out.push_back(code[addresses[n - 3] + 1]);
            }
        }
        return out;
    }
};

TEST(DynamicForms, NestedQuantifiersOverOneNameBindTheInnerVariable) {
    DynamicFixture f;
    const size_t dynamicBefore = f.compiler->system->dynamicVariables.size();
    const size_t evaluationsBefore = f.d->dynamicEvals.size();
    // forall (q : D) ((exists (q : D) q.m == 1) && q.m == 2)
    const expression_t inner = f.quantifier(EXISTS_DYNAMIC, f.equals(f.member(), 1));
    // The inner quantifier is the left operand, so its q.m is compiled first and the outer q.m
    // only after the inner binding has ended.
    const expression_t body = expression_t::createBinary(AND, inner, f.equals(f.member(), 2), position_t(),
                                                         type_t::createPrimitive(BOOL));
    const expression_t outer = f.quantifier(FORALL_DYNAMIC, body);
    const uint32_t start = f.compiler->program->label();
    f.compiler->emitValue(outer);

    // A reference to the live vector, so the checks after the second emitValue see its growth too.
    const auto& variables = f.compiler->system->dynamicVariables;
    // Each of the two quantifiers makes a variable and a counter, and the outer pair is made
    // before the inner one.
    ASSERT_EQ(variables.size(), dynamicBefore + 4);
    EXPECT_EQ(variables[dynamicBefore]->name, "FORALL");
    EXPECT_EQ(variables[dynamicBefore + 1]->name, "FORALLCOUNTER");
    EXPECT_EQ(variables[dynamicBefore + 2]->name, "EXISTS");
    EXPECT_EQ(variables[dynamicBefore + 3]->name, "EXISTSCOUNTER");
    EXPECT_EQ(variables[dynamicBefore]->initial, -1);
    const int32_t outerX = variables[dynamicBefore]->number;
    const int32_t innerX = variables[dynamicBefore + 2]->number;
    // Inside exists, q means the inner variable; after it, q means the outer one again. If the
    // inner binding stayed in place, innerX would appear twice.
    EXPECT_EQ(f.boundVariables(start), (std::vector<int32_t>{innerX, outerX}));
    // Both reads of q.m add an entry of their own, although they name the same member.
    EXPECT_EQ(f.d->dynamicEvals.size(), evaluationsBefore + 2);
    EXPECT_TRUE(f.compiler->dynamicBindings.empty());

    // The same text again makes two more variables.
    f.compiler->emitValue(f.quantifier(SUM_DYNAMIC, f.member()));
    ASSERT_EQ(variables.size(), dynamicBefore + 6);
    EXPECT_EQ(variables[dynamicBefore + 4]->name, "SUM");
    // The variable of a sum starts at 1, that of forall at -1.
    EXPECT_EQ(variables[dynamicBefore + 4]->initial, 1);
    EXPECT_EQ(variables[dynamicBefore + 5]->name, "SUMCOUNTER");
}

TEST(DynamicForms, UnboundNamesAndUnknownTemplatesAreRefused) {
    DynamicFixture f;
    // No quantifier surrounds q.m here, so q has no variable to stand for.
    try {
        f.compiler->emitValue(f.member());
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Cannot_build_expression");
    }
    // The name on its own is refused as well, not just a member read through it.
    EXPECT_THROW(f.compiler->emitValue(f.id(f.q)), CompileError);
    // A quantifier over something that is no dynamic template.
    const expression_t overP =
        expression_t::createTernary(FORALL_DYNAMIC, f.id(f.q), f.id(f.doc->templates.back().uid),
                                    f.equals(f.member(), 1), position_t(), type_t::createPrimitive(BOOL));
    // Here q would be bound, so the failure comes from the template. It ends in Bug, unlike the
    // unbound names above.
    try {
        f.compiler->emitValue(overP);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "temp should not be nullptr at this time");
    }
    // A refused quantifier must not leave its binding behind, or a later unbound q would be taken
    // for its variable.
    EXPECT_TRUE(f.compiler->dynamicBindings.empty());
    const expression_t spawn = expression_t::createNary(SPAWN, {f.id(f.doc->templates.back().uid)},
                                                        position_t(), type_t::createPrimitive(INT));
    try {
        f.compiler->emitValue(spawn);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "t should not be nullptr at this time");
    }
    const expression_t numOf = expression_t::createUnary(NUMOF, f.id(f.doc->templates.back().uid),
                                                         position_t(2, 3), type_t::createPrimitive(INT));
    // Unlike spawn, counting the instances of a template that is not dynamic is a CompileError,
    // placed at the numOf expression.
    try {
        f.compiler->emitValue(numOf);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_EQ(e.position, position_t(2, 3));
    }
    const expression_t exit = expression_t::createExit();
    // No dynamic process is being compiled at this point: currentDynamicProcess is set only in the
    // next test, where the same expression is accepted.
    try {
        f.compiler->emitValue(exit);
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Attempt to exit statically instantiated component");
    }
}

TEST(DynamicForms, SpawnNumOfAndExitCode) {
    DynamicFixture f;
    const expression_t spawn = expression_t::createNary(
        SPAWN, {f.id(f.d->uid), expression_t::createConstant(3)}, position_t(), type_t::createPrimitive(INT));
    const uint32_t start = f.compiler->program->label();
    f.compiler->emitValue(spawn);
    // Copies only the words emitted since start, as the program already holds code from the
    // fixture.
    const std::vector<int32_t> code(f.compiler->program->code.begin() + start,
                                    f.compiler->program->code.end());
    // The argument 3 is pushed before the template's number, so spawn finds the number on top of
    // the stack and the argument beneath it.
    EXPECT_EQ(code,
              (std::vector<int32_t>{static_cast<int32_t>(Opcode::push), 3, static_cast<int32_t>(Opcode::push),
                                    f.d->dynamicIndex, static_cast<int32_t>(Opcode::spawn)}));
    Process process(1);
    // An arbitrary index that is easy to recognise in the emitted code.
    process.index = 9;
    f.compiler->currentDynamicProcess = &process;
    const uint32_t exitStart = f.compiler->program->label();
    f.compiler->emitValue(expression_t::createExit());
    // The word at exitStart is the first opcode, and the next one is its operand, the index 9 of
    // the process that exits.
    EXPECT_EQ(f.compiler->program->code[exitStart + 1], 9);
    // The process is a local that is destroyed before the fixture, so the compiler must not keep a
    // pointer to it.
    f.compiler->currentDynamicProcess = nullptr;
}

TEST(DynamicForms, RuntimeQuantifiersAndMitlBindings) {
    DynamicFixture f;
    const size_t before = f.compiler->system->dynamicVariables.size();
    const expression_t foreachBody = f.member();
    const expression_t foreach = expression_t::createTernary(
        FOREACH_DYNAMIC, f.id(f.q), f.id(f.d->uid), foreachBody, position_t(), foreachBody.getType());
    // Gives a runtime node that holds its own variable and body, where the tests above look at
    // instructions.
    ExpressionPtr compiled = f.compiler->compileExpression(foreach);
    auto* node = dynamic_cast<ForeachExpr*>(compiled.get());
    ASSERT_NE(node, nullptr);
    // No COUNTER variable goes with it: the sum below finds its own variable at before + 1.
    EXPECT_EQ(node->variable->name, "FOREACH");
    EXPECT_EQ(node->templateNumber, f.d->dynamicIndex);
    EXPECT_EQ(node->value, -1);
    EXPECT_NE(dynamic_cast<ValueClockExpr*>(node->body.get()), nullptr); // an integer body is a predicate

    const expression_t sum =
        expression_t::createTernary(SUM_DYNAMIC, f.id(f.q), f.id(f.d->uid), f.member(), position_t(),
                                    type_t::createPrimitive(DYNAMIC_SUM_TYPE));
    ExpressionPtr dynamicSum = f.compiler->compileExpression(sum);
    // The type DYNAMIC_SUM_TYPE selects this node; the integer sum in the first test becomes code
    // with a counter.
    ASSERT_NE(dynamic_cast<DynamicSumExpression*>(dynamicSum.get()), nullptr);
    EXPECT_TRUE(dynamicSum->isClockConstraint());
    EXPECT_EQ(f.compiler->system->dynamicVariables[before + 1]->name, "SUM");

    const expression_t atom = expression_t::createUnary(MITL_ATOM, f.equals(f.member(), 1), position_t(),
                                                        type_t::createPrimitive(MITL_FORMULA));
    const expression_t exists = expression_t::createTernary(
        MITL_EXISTS, f.id(f.q), f.id(f.d->uid), atom, position_t(), type_t::createPrimitive(MITL_FORMULA));
    const expression_t forall = expression_t::createTernary(
        MITL_FORALL, f.id(f.q), f.id(f.d->uid), exists, position_t(), type_t::createPrimitive(MITL_FORMULA));
    // Both MITL quantifiers use q, and the atom inside reads q.m through the inner one.
    ExpressionPtr mitl = f.compiler->compileMitlFormula(forall);
    // The pointers all and some look into the tree owned by mitl, which has to outlive them.
    auto* all = dynamic_cast<MitlForall*>(mitl.get());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->variable->name, "FORALL");
    auto* some = dynamic_cast<MitlExists*>(all->body.get());
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(some->variable->name, "EXISTS");
    // Compiling formulas has to end its bindings just as emitting code does, also when one name is
    // bound twice.
    EXPECT_TRUE(f.compiler->dynamicBindings.empty());
}

} // namespace
} // namespace kavrel::test
