// Instances of dynamic templates spawned, counted, visited and exited while a concrete run evaluates
// compiled code. The parser does not read the dynamic forms yet, so their expressions are built by hand.

#include "model/document.h"
#include "runtime/evaluation_errors.h"
#include "runtime/model.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

struct DynamicRun : CompiledFixture {
    template_t* d;
    template_t* e;
    frame_t bound = frame_t::createFrame();
    symbol_t q;

    DynamicRun() : CompiledFixture(readFixture("dynamic.xml")) {
        d = doc->findDynamicTemplate("D");
        e = doc->findDynamicTemplate("E");
        q = bound.addSymbol("q", type_t::createPrimitive(PROCESSVAR), position_t());
    }

    static expression_t id(const symbol_t& s) { return expression_t::createIdentifier(s); }
    static type_t integer() { return type_t::createPrimitive(INT); }

    int32_t run(const expression_t& expression) {
        return compiler->compileExpression(expression)->evaluate(*context);
    }
    int32_t spawn(template_t* t, int32_t argument) {
        return run(expression_t::createNary(SPAWN, {id(t->uid), expression_t::createConstant(argument)},
                                            position_t(), integer()));
    }
    int32_t numOf(template_t* t) {
        return run(expression_t::createUnary(NUMOF, id(t->uid), position_t(), integer()));
    }
    // The machine's own instructions, for the forms that only compiled code of an instance emits.
    int32_t code(std::initializer_list<std::pair<Opcode, int32_t>> words) {
        Program& program = *compiler->program;
        const uint32_t start = program.label();
        for (const auto& [op, operand] : words) {
            if (Program::getOperandCount(op) == 1) {
                program.emit(position_t(), op, operand);
            } else {
                program.emit(position_t(), op);
            }
        }
        program.emit(position_t(), Opcode::halt);
        return program.evaluate(*context, start);
    }
    int32_t exit(int32_t process) { return code({{Opcode::push, process}, {Opcode::exit, 0}}); }
    int32_t processIndex(int32_t m, template_t* t) {
        return code({{Opcode::push, m}, {Opcode::push, t->dynamicIndex}, {Opcode::DynProcessIndex, 0}});
    }
    symbol_t local(template_t* t, const std::string& name) {
        for (const symbol_t& s : t->frame) {
            if (s.getName() == name) return s;
        }
        return symbol_t();
    }
    // sum (q : t) q.member, compiled as code (inside a sum with 0).
    expression_t sumOf(template_t* t, const std::string& member) {
        const symbol_t m = local(t, member);
        const expression_t read =
            expression_t::createBinary(DYNAMIC_EVAL, id(m), id(q), position_t(), m.getType());
        const expression_t sum =
            expression_t::createTernary(SUM_DYNAMIC, id(q), id(t->uid), read, position_t(), integer());
        return expression_t::createBinary(PLUS, sum, expression_t::createConstant(0), position_t(),
                                          integer());
    }
};

TEST(DynamicInstances, SpawnCountExitAndReuse) {
    DynamicRun r;
    const size_t statics = r.system->processes.size();
    EXPECT_EQ(r.numOf(r.d), 0);
    EXPECT_EQ(r.processIndex(0, r.d), -1);
    const int32_t variablesBefore =
        static_cast<int32_t>(r.system->variables.size() + r.system->dynamicVariables.size());
    const int32_t first = r.spawn(r.d, 3);
    // A new instance: the lowest priority, its template's number, variables after all existing ones, and
    // an entry whose size counts them.
    const Process& instance = *r.system->dynamicProcesses[0];
    EXPECT_EQ(instance.priority, 0xffffffffu);
    EXPECT_EQ(instance.templateNumber, r.d->dynamicIndex);
    ASSERT_FALSE(instance.localVariables.empty());
    EXPECT_GE(instance.localVariables.front().first, variablesBefore);
    ASSERT_NE(instance.compilerScope, nullptr);
    EXPECT_EQ(static_cast<Symbol*>(instance.compilerScope)->size,
              static_cast<int32_t>(r.system->variables.size() + r.system->dynamicVariables.size()) -
                  variablesBefore);
    const int32_t second = r.spawn(r.d, 5);
    const int32_t third = r.spawn(r.d, 7);
    EXPECT_EQ(first, static_cast<int32_t>(statics));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(r.numOf(r.d), 3);
    EXPECT_EQ(r.system->dynamicProcesses[1]->name, "D(5)");
    // Move the second instance on and change it; after its exit a spawn reuses it with the new argument,
    // fresh initial values and its initial location.
    Process& reused = *r.system->dynamicProcesses[1];
    r.state->setLocation(static_cast<size_t>(second), reused.locations[1]);
    Variable* m = nullptr;
    for (const VariablePtr& v : r.system->dynamicVariables) {
        if (v->name == "D(5).m") m = v.get();
    }
    ASSERT_NE(m, nullptr);
    m->setValue(*r.context, 40, nullptr);
    EXPECT_EQ(r.exit(second), 0);
    EXPECT_EQ(r.numOf(r.d), 2);
    EXPECT_EQ(r.processIndex(0, r.d), first);
    EXPECT_EQ(r.processIndex(1, r.d), third);
    EXPECT_EQ(r.processIndex(2, r.d), -1);
    // A sum over the live instances reads each instance's member.
    EXPECT_EQ(r.run(r.sumOf(r.d, "m")), 3 + 7);

    const size_t processes = r.system->dynamicProcesses.size();
    EXPECT_EQ(r.spawn(r.d, 9), second);
    EXPECT_EQ(r.system->dynamicProcesses.size(), processes);
    EXPECT_EQ(m->getValue(*r.context, nullptr), 9); // m = k, computed from the new argument
    ASSERT_EQ(reused.parameterVariables.size(), 1u);
    EXPECT_EQ(r.compiler->getVariable(reused.parameterVariables[0].first)->evaluate(*r.context), 9);
    EXPECT_EQ(reused.name, "D(5)");
    EXPECT_EQ(r.state->locations[static_cast<size_t>(second)], reused.initialLocation);
    EXPECT_EQ(r.numOf(r.d), 3);
}

TEST(DynamicInstances, TemplatesNeverShareInstances) {
    DynamicRun r;
    const int32_t d1 = r.spawn(r.d, 1);
    const int32_t e1 = r.spawn(r.e, 2);
    r.exit(d1);
    const int32_t e2 = r.spawn(r.e, 3); // the exited D instance is not E's
    EXPECT_NE(e2, d1);
    EXPECT_NE(e2, e1);
    EXPECT_EQ(r.spawn(r.d, 4), d1);
    EXPECT_EQ(r.numOf(r.d), 1);
    EXPECT_EQ(r.numOf(r.e), 2);
    EXPECT_EQ(r.run(r.sumOf(r.e, "n")), 4 + 6);
}

TEST(DynamicInstances, MembersAddedLaterAreCompiledForExistingInstances) {
    DynamicRun r;
    r.spawn(r.d, 2);
    Process& instance = *r.system->dynamicProcesses[0];
    const size_t before = instance.attachedExpressions.size();
    // A query compiled now adds a member to D's list; the live instance compiles it at once, so that the
    // query can read it before any further spawn.
    ExpressionPtr compiled = r.compiler->compileExpression(r.sumOf(r.d, "m"));
    EXPECT_EQ(r.d->dynamicEvals.size(), before + 1);
    EXPECT_EQ(instance.attachedExpressions.size(), before + 1);
    EXPECT_EQ(compiled->evaluate(*r.context), 2);
    EXPECT_EQ(r.compiler->getCurrentScope(), r.compiler->rootScope);
}

// A query's constants are evaluated after its predicate: the scratch code must give back its own variables
// only, not the instances' nor the quantifier's loop variables made before it.
TEST(DynamicInstances, ConstantsEvaluatedAfterAQuantifierLeaveItsVariables) {
    DynamicRun r;
    r.spawn(r.d, 3);
    r.spawn(r.d, 4);
    ExpressionPtr sum = r.compiler->compileExpression(r.sumOf(r.d, "m"));
    const size_t statics = r.system->variables.size();
    const size_t dynamics = r.system->dynamicVariables.size();
    std::vector<Variable*> before;
    for (const VariablePtr& v : r.system->dynamicVariables) before.push_back(v.get());
    const expression_t five = expression_t::createConstant(5);
    EXPECT_EQ(r.compiler->evaluateConstant(expression_t::createBinary(PLUS, five, five, position_t(),
                                                                      DynamicRun::integer())),
              10);
    EXPECT_DOUBLE_EQ(r.compiler->evaluateDoubleConstant(five), 5.0);
    EXPECT_EQ(r.system->variables.size(), statics);
    ASSERT_EQ(r.system->dynamicVariables.size(), dynamics);
    for (size_t k = 0; k < dynamics; ++k) EXPECT_EQ(r.system->dynamicVariables[k].get(), before[k]);
    EXPECT_EQ(sum->evaluate(*r.context), 3 + 4);
    // An instance spawned afterwards gets numbers after all of them, and the sum reads it too.
    r.spawn(r.d, 6);
    EXPECT_EQ(sum->evaluate(*r.context), 3 + 4 + 6);
}

TEST(DynamicInstances, SymbolicContextsRefuseTheDynamicForms) {
    DynamicRun r;
    EvaluationContext symbolic(nullptr);
    const expression_t spawn =
        expression_t::createNary(SPAWN, {DynamicRun::id(r.d->uid), expression_t::createConstant(1)},
                                 position_t(), DynamicRun::integer());
    try {
        r.compiler->compileExpression(spawn)->evaluate(symbolic);
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Spawn is supported only in SMC");
    }
    const expression_t count =
        expression_t::createUnary(NUMOF, DynamicRun::id(r.d->uid), position_t(), DynamicRun::integer());
    try {
        r.compiler->compileExpression(count)->evaluate(symbolic);
        ADD_FAILURE() << "no error";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "NumOf is supported only in SMC");
    }
}

} // namespace
} // namespace kavrel::test

namespace kavrel::test {
namespace {

using namespace ZOLT;

std::string dynamicModel(const std::string& parameters, const std::string& locals) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>dynamic F(" + parameters +
           ");</declaration><template><name>F</name><parameter>" + parameters + "</parameter><declaration>" +
           locals +
           "</declaration><location id=\"f\"><name>A</name></location><init ref=\"f\"/></template>"
           "<template><name>P</name><location id=\"p\"><name>B</name></location><init ref=\"p\"/></template>"
           "<system>system P;</system></nta>";
}

TEST(DynamicInstances, PackedBooleansOfAnInstanceStayDynamic) {
    CompiledFixture f(dynamicModel("const int k", "bool flags[2] = {true, false}; meta bool marks[2];"));
    template_t* t = f.doc->findDynamicTemplate("F");
    const size_t statics = f.system->variables.size();
    const expression_t spawn = expression_t::createNary(
        SPAWN, {expression_t::createIdentifier(t->uid), expression_t::createConstant(1)}, position_t(),
        type_t::createPrimitive(INT));
    f.compiler->compileExpression(spawn)->evaluate(*f.context);
    EXPECT_EQ(f.system->variables.size(), statics);
    std::vector<std::string> names;
    for (const VariablePtr& v : f.system->dynamicVariables) names.push_back(v->name);
    for (const char* name : {"F(1).flags[0]", "F(1).flags[1]", "F(1).marks[0]", "F(1).marks[1]"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// An instance's parameters and variables as a concrete run reads them: integers, then clocks, then doubles.
std::vector<double> instanceValues(CompiledFixture& f, const Process& p) {
    std::vector<double> values;
    for (const IntervalSet<int32_t>* set :
         {&p.parameterVariables, &p.localVariables, &p.localClocks, &p.localDoubles}) {
        for (const auto& [first, last] : *set) {
            for (int32_t v = first; v <= last; ++v) {
                Variable* variable = f.compiler->getVariable(v);
                values.push_back(set == &p.localVariables || set == &p.parameterVariables
                                     ? variable->getValue(*f.context, nullptr)
                                     : variable->getDoubleValue(*f.context, nullptr));
            }
        }
    }
    return values;
}

int32_t spawnF(CompiledFixture& f, int32_t argument) {
    template_t* t = f.doc->findDynamicTemplate("F");
    const expression_t spawn = expression_t::createNary(
        SPAWN, {expression_t::createIdentifier(t->uid), expression_t::createConstant(argument)}, position_t(),
        type_t::createPrimitive(INT));
    return f.compiler->compileExpression(spawn)->evaluate(*f.context);
}

// A spawn that reuses an exited instance with a new argument starts its variables where a first spawn with
// that argument starts them: initialisers read the parameter directly, through constants and functions, in
// records, arrays and packed booleans, in every kind of variable. An instance whose sizes or ranges the
// argument decided is reused only for the same argument; another argument gets an instance of its own.
TEST(DynamicInstances, RespawnWithNewArgumentsStartsAsAFirstSpawn) {
    struct respawn_t {
        std::string locals;
        bool reused;
    };
    const std::vector<respawn_t> cases = {
        {"int kk = k;", true},
        {"int plain = 3; bool flag; clock c;", true},
        {"const int m = k * 2; int kk = m + 1; int later = m - k;", true},
        {"int f() { return k * 3; } int kk = f();", true},
        {"int a[3] = {k, k + 1, k * k}; bool b[2] = {k > 3, 3 > k}; meta bool mb[2] = {k > 3, true};", true},
        {"struct { int x; bool y; int z[2]; } r = {k, k > 3, {1, -k}};", true},
        {"double d = k / 2.0; const double h = k / 4.0; double e = h * 2; meta double md = k + 0.5;", true},
        {"meta int mk = k + 1; const bool big = k > 3; bool copy = big;", true},
        {"clock c = k; clock z;", true},
        {"int[0,k] x = k;", false},
        {"int a[k + 1];", false},
        {"const int n = k + 1; bool seen[n];", false},
    };
    for (const respawn_t& c : cases) {
        SCOPED_TRACE(c.locals);
        CompiledFixture respawned(dynamicModel("const int k", c.locals));
        const int32_t first = spawnF(respawned, 2);
        Program& program = *respawned.compiler->program;
        const uint32_t start = program.label();
        program.emit(position_t(), Opcode::push, first);
        program.emit(position_t(), Opcode::exit);
        program.emit(position_t(), Opcode::halt);
        program.evaluate(*respawned.context, start);
        const int32_t second = spawnF(respawned, 5);
        EXPECT_EQ(second == first, c.reused);
        const Process& instance =
            *respawned.system->dynamicProcesses[static_cast<size_t>(second) - respawned.system->processes.size()];

        CompiledFixture fresh(dynamicModel("const int k", c.locals));
        spawnF(fresh, 5);
        const std::vector<double> expected = instanceValues(fresh, *fresh.system->dynamicProcesses[0]);
        EXPECT_EQ(instanceValues(respawned, instance), expected);
        // Spawning the first argument again gives the first values back.
        if (c.reused) {
            program.evaluate(*respawned.context, start);
            EXPECT_EQ(spawnF(respawned, 2), first);
            CompiledFixture again(dynamicModel("const int k", c.locals));
            spawnF(again, 2);
            EXPECT_EQ(instanceValues(respawned, instance), instanceValues(again, *again.system->dynamicProcesses[0]));
        }
    }
}

TEST(DynamicInstances, SpawnArgumentsMustBeOneIntegerEach) {
    // The type checker allows integers and booleans only; the compiler refuses others on its own too.
    CompiledFixture f(dynamicModel("const int k", ""));
    template_t* t = f.doc->findDynamicTemplate("F");
    t->parameters[0].setType(type_t::createPrimitive(DOUBLE));
    const expression_t argument = expression_t::createDouble(1.5, position_t(12, 13));
    const expression_t spawn =
        expression_t::createNary(SPAWN, {expression_t::createIdentifier(t->uid), argument}, position_t(),
                                 type_t::createPrimitive(INT));
    try {
        f.compiler->compileExpression(spawn);
        ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
        EXPECT_EQ(e.position, position_t(12, 13));
    }
}

} // namespace
} // namespace kavrel::test
