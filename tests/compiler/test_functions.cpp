// User functions: the calling convention, statements of bodies, hooks and function effects, compiled with
// whole fixture models.

#include <dlfcn.h>

#include <functional>

#include "common/exceptions.h"
#include "model/statement.h"
#include "runtime/variables.h"
#include "tests/compiler/compiler_fixture.h"
#include "vm/compile_error.h"

namespace kavrel::test {
namespace {

using namespace ZOLT;

// The rows share one fixture and run in order, so an expression that changed a global would be
// seen by the rows after it. The call text goes into the failure message because all rows fail at
// the same assertion.
TEST(Functions, StatementsAndCalls) {
    CompiledFixture f(readFixture("functions.xml"));
    struct Case {
        const char* call;
        int32_t expected;
    };
    // The inner call of f(f(1)) yields 2, which must reach the outer call as its argument to give
    // 3. takesBool(7) has to give 1, so an integer passed for a boolean parameter is not handed on
    // as 7. The two rows for conditional expect different results, 1 and 2, for different
    // arguments.
    const Case cases[] = {
        {"f(1)", 2},       {"f(f(1))", 3},  {"g(1)", 23},        {"takesBool(7)", 1},   {"takesBool(0)", 0},
        {"loops(0)", 0},   {"loops(3)", 3}, {"loops(9)", -1},    {"nested()", 18},      {"emptyRange()", 7},
        {"oneValue()", 4}, {"doOnce()", 1}, {"whileLoop(4)", 4}, {"conditional(3)", 1}, {"conditional(1)", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(f.eval(c.call), c.expected) << c.call;
    // The argument is the integer 2 and the result is read as a double, so this row needs
    // evalDouble and cannot sit in the table of integers.
    EXPECT_EQ(f.evalDouble("takesDouble(2)"), 2.0);
}

} // namespace
} // namespace kavrel::test

namespace kavrel::test {
namespace {

using namespace ZOLT;

// Counts exact matches, since several variables may carry the same name. The callers take the
// count before and after a compilation and compare the difference, because the model itself has
// already added some.
size_t countNamed(const System& system, const std::string& name) {
    size_t n = 0;
    for (const VariablePtr& v : system.variables) n += v->name == name ? 1 : 0;
    return n;
}

TEST(Functions, CallingConvention) {
    CompiledFixture f(readFixture("functions.xml"));
    // Each call site owns its result storage.
    const size_t results = countNamed(*f.system, "return return value");
    // The expression is compiled but never evaluated: result storage is allocated at compile time.
    // Two calls are written here, so the count must rise by exactly two even though both call the
    // same function.
    f.compiler->compileExpression(f.parse("f(f(1))"));
    EXPECT_EQ(countNamed(*f.system, "return return value"), results + 2);

    // A record passed by value is a copy.
    Variable* a = f.variable("pr.a");
    Variable* b = f.variable("pr.b");
    // The fields get known values before the call, so that the check of pr.a after it can tell a
    // copied record from a shared one. If the parameter aliased pr, a write to its field in the
    // callee would show in the caller's variable.
    a->setValue(*f.context, 1, nullptr);
    b->setValue(*f.context, 2, nullptr);
    EXPECT_EQ(f.eval("sumPair(pr)"), 102);
    EXPECT_EQ(a->getValue(*f.context, nullptr), 1);

    // A reference to an array element passes the element.
    f.eval("setRef(arr[1])");
    // The steps from here build on each other. setRef leaves 42 in arr[1], and the untouched 0 in
    // arr[0] shows that the subscript was honoured. refValue then starts from that 42, returns 43
    // and leaves 43 in the element, so reordering the calls changes the expected numbers.
    EXPECT_EQ(f.value("arr[1]"), 42);
    EXPECT_EQ(f.value("arr[0]"), 0);
    EXPECT_EQ(f.eval("refValue(arr[1])"), 43);
    EXPECT_EQ(f.value("arr[1]"), 43);
    // A value for a reference parameter goes through a fresh temporary.
    const size_t temporaries = countNamed(*f.system, "");
    EXPECT_EQ(f.eval("constRef(5)"), 6);
    // The literal 5 has no storage a reference could name, so compiling the call adds one
    // variable. The earlier count must therefore be taken before the call is compiled.
    EXPECT_EQ(countNamed(*f.system, ""), temporaries + 1);
    // A computed argument takes the same route as the literal: constRef(5) gave 6, and here C + 1
    // comes to 6 and gives 7.
    EXPECT_EQ(f.eval("constRef(C + 1)"), 7);

    // A void call leaves 0.
    EXPECT_EQ(f.eval("noReturn()"), 0);
    // The 0 from the void call would also appear if the body had been skipped, so the side effect
    // on out is what proves that it ran.
    EXPECT_EQ(f.value("out"), 1);
}

// The number of return instructions in the body of a function, from its address to the next function's.
int returnsIn(CompiledFixture& f, const std::string& function, const std::string& next) {
    // A function's symbol in the root scope holds a variable number as its offset, and evaluating
    // that variable gives the address of the function's first instruction. An unknown name gives
    // -1, which is no code address, so both names must be functions of the model, and next must be
    // the one laid out directly after function.
    auto address = [&](const std::string& name) {
        for (Symbol* c = f.compiler->rootScope->getFirstChild().get(); c; c = c->getNextSibling().get()) {
            if (c->name == name) return f.compiler->getVariable(c->getOffset())->evaluate(*f.context);
        }
        return -1;
    };
    const Program& program = *f.compiler->program;
    int returns = 0;
    // Each step skips the opcode and its operands, so an operand that happens to equal the number
    // of the return opcode is not counted. The start must be the first word of an instruction, or
    // the walk would read operands as opcodes.
    for (int32_t a = address(function); a < address(next);
         a += 1 + Program::getOperandCount(static_cast<Opcode>(program.code[static_cast<size_t>(a)]))) {
        if (static_cast<Opcode>(program.code[static_cast<size_t>(a)]) == Opcode::return_) ++returns;
    }
    return returns;
}

TEST(Functions, EveryBodyEndsWithAReturn) {
    CompiledFixture f(readFixture("functions.xml"));
    // This function contains no return statement, so the single return found is the closing one
    // added by the compiler. The pairs of names given here depend on the order of the functions in
    // the fixture.
    EXPECT_EQ(returnsIn(f, "noReturn", "withReturn"), 1);
    EXPECT_EQ(returnsIn(f, "f", "g"), 2); // its return statement and the closing one
}

TEST(Functions, EffectsOfProcessFunctionsAreKeptUnderBothNames) {
    CompiledFixture f(readFixture("functions.xml"));
    const auto& effects = f.compiler->functionEffects;
    // These are assertions that stop the test, because the lookups with at() further down would
    // throw on a missing key.
    ASSERT_TRUE(effects.count("P.lf"));
    ASSERT_TRUE(effects.count("Q.lf"));
    ASSERT_TRUE(effects.count("lf"));
    // Effect sets hold variable numbers, not names, so the expected sets are built from the
    // numbers the compiler gave these variables.
    const int32_t local = f.variable("P.local")->number;
    const int32_t other = f.variable("Q.other")->number;
    const int32_t r1 = f.variable("r1")->number;
    EXPECT_EQ(effects.at("P.lf").writes, (IntervalSet<int32_t>{{local, local}}));
    // Both ends of an interval are included, so {local, local} is one variable. The second is
    // added with addInterval because the two numbers may or may not be neighbours, and the
    // expected set must have the same form as the computed one.
    IntervalSet<int32_t> both{{local, local}};
    addInterval(both, other, other);
    // The plain name holds the union over the processes. P.lf was copied while the union held only
    // local, which is why its set is smaller than the one for Q.lf.
    EXPECT_EQ(effects.at("lf").writes, both);
    EXPECT_EQ(effects.at("Q.lf").writes, both); // copied after Q's function joined the union
    EXPECT_TRUE(intervalsContain(effects.at("lf").reads, r1));
    // Functions that touch nothing are not kept.
    EXPECT_FALSE(effects.count("takesBool"));
}

// Builds the smallest model the tests need: one template with a single location that is also the
// initial one, and one process of it. The declarations are pasted into XML unescaped, so a text
// containing < or & would have to be written with entities.
std::string withDeclarations(const std::string& declarations) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declarations +
           "</declaration><template><name>P</name><location id=\"a\"><name>A</name></location>"
           "<init ref=\"a\"/></template><system>system P;</system></nta>";
}

TEST(Functions, LifeCycleHooks) {
    struct Case {
        std::string declarations;
        const char* error; // empty when accepted
    };
    // The second row breaks two rules at once, a result and an argument, and expects the message
    // about void, so the result type is checked first. The rows with g1 and c show that construct
    // and destruct hooks may not touch state, while the accepted rows let begin and end hooks
    // write it.
    const Case cases[] = {
        {"void __ON_BEGIN__(int a) { }", "$Initializer_and_deinitializers_must_not_accept_arguments"},
        {"int __ON_END__(int a) { return a; }", "$Initializer_and_deinitializers_must_be_void"},
        {"int g1; void __ON_CONSTRUCT__() { g1 = 1; }",
         "$Constructor_and_destructor_must_not_read_or_write_state_variables"},
        {"int g1; void __ON_DESTRUCT__() { int x = g1; }",
         "$Constructor_and_destructor_must_not_read_or_write_state_variables"},
        {"clock c; void __ON_CONSTRUCT__() { c = 0; }",
         "$Constructor_and_destructor_must_not_read_or_write_state_variables"},
        {"int g1; void __ON_END__() { g1 = 1; }", ""},
        {"meta int m; void __ON_BEGIN__() { m = 2; }", ""},
    };
    for (const Case& c : cases) {
        auto doc = loadModel(withDeclarations(c.declarations));
        Compiler compiler(doc.get());
        if (*c.error == '\0') {
            // Declared outside the macro so that it outlives the statement under test. If
            // compilation throws, it stays null and the hook count below is skipped rather than
            // dereferencing it.
            std::shared_ptr<System> system;
            EXPECT_NO_THROW(system = compiler.compile(0)) << c.declarations;
            if (system) {
                // Each accepted row declares one hook, so the three lists together must hold one
                // entry. The sum catches a hook that is lost or registered twice, but does not
                // tell which list received it.
                EXPECT_EQ(system->constructHooks.size() + system->endHooks.size() + system->beginHooks.size(),
                          1u)
                    << c.declarations;
            }
            continue;
        }
        // A try block is used instead of EXPECT_THROW because the message and position of the
        // error are checked too. The position must be the default one: these errors do not point
        // into the source.
        try {
            compiler.compile(0);
            ADD_FAILURE() << "no error for " << c.declarations;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.declarations;
            EXPECT_EQ(e.position, position_t()) << c.declarations;
        }
    }
}

TEST(Functions, StatementsWithoutCodeAreInternalErrors) {
    // Factories are stored rather than statements, since a statement is owned by the body it is
    // moved into and cannot be copied out of an initializer list.
    const std::vector<std::function<std::unique_ptr<Statement>()>> statements = {
        [] { return std::make_unique<BreakStatement>(); },
        [] { return std::make_unique<ContinueStatement>(); },
        [] { return std::make_unique<DefaultStatement>(frame_t::createFrame()); },
    };
    for (const auto& make : statements) {
        auto doc = loadModel(withDeclarations("int n;"));
        function_t* function = nullptr;
        doc->globals.addFunction(type_t::createFunction(type_t::createPrimitive(VOID_TYPE), {}, {}), "h",
                                 position_t(), function);
        auto body = std::make_shared<BlockStatement>(frame_t::createFrame(doc->globals.frame));
        body->push(make());
        function->body = body;
        Compiler compiler(doc.get());
        try {
            // The function h is never called, so the error must arise while its body is being
            // compiled. It is a Bug and not a CompileError, because it reports a gap in the
            // compiler and not a mistake in the model.
            compiler.compile(0);
            ADD_FAILURE() << "no error";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Not implemented");
        }
    }
}

TEST(Functions, ForStatementsWithAbsentParts) {
    // int loop() { int n = 0; for (;;) { n++; if (n == 3) return n; } } and the same with a condition
    // but no initialiser or step, built as the reader builds for statements.
    auto doc = loadModel(withDeclarations("int n;"));
    // This symbol is the global n, not a local of the loop functions, so its value outlives a
    // call. That is why the test resets it between the two calls and can read it afterwards.
    symbol_t n;
    doc->globals.frame.resolve("n", n);
    const type_t integer = type_t::createPrimitive(INT);
    const type_t boolean = type_t::createPrimitive(BOOL);
    auto id = [&] { return expression_t::createIdentifier(n); };
    auto constant = [](int32_t v) { return expression_t::createConstant(v); };
    auto makeFunction = [&](const std::string& name, expression_t condition) {
        function_t* function = nullptr;
        doc->globals.addFunction(type_t::createFunction(integer, {}, {}), name, position_t(), function);
        auto body = std::make_shared<BlockStatement>(frame_t::createFrame(doc->globals.frame));
        auto loopBody = std::make_unique<BlockStatement>(frame_t::createFrame(doc->globals.frame));
        loopBody->push(std::make_unique<ExprStatement>(
            expression_t::createUnary(POST_INCREMENT, id(), position_t(), integer)));
        loopBody->push(std::make_unique<IfStatement>(
            expression_t::createBinary(EQ, id(), constant(3), position_t(), boolean),
            std::make_unique<ReturnStatement>(id()), nullptr));
        // A default-constructed expression stands for an absent initialiser, condition or step.
        // The return of -1 after the loop is reached only when a condition ends the loop.
        body->push(
            std::make_unique<ForStatement>(expression_t(), condition, expression_t(), std::move(loopBody)));
        body->push(std::make_unique<ReturnStatement>(constant(-1)));
        function->body = body;
        return function->uid;
    };
    const symbol_t forever = makeFunction("forever", expression_t());
    const symbol_t bounded =
        makeFunction("bounded", expression_t::createBinary(LT, id(), constant(2), position_t(), boolean));
    // The compiler is created after both functions are in the document, since compile handles the
    // functions it finds there.
    Compiler compiler(doc.get());
    std::shared_ptr<System> system = compiler.compile(0);
    std::unique_ptr<ConcreteState> state(system->initialConcreteState());
    // The context keeps a raw pointer to the state, so the state is declared first and destroyed
    // last.
    ConcreteEvalContext context(state.get());
    auto call = [&](const symbol_t& f) {
        return compiler
            .compileExpression(
                expression_t::createNary(FUNCALL, {expression_t::createIdentifier(f)}, position_t(), integer))
            ->evaluate(context);
    };
    // Without a condition, n counts 1, 2, 3 and the inner return leaves with 3. With n < 2 and n
    // reset to 0, the body runs twice, the condition fails at 2 before the inner test can match,
    // and the function returns -1 with n left at 2.
    EXPECT_EQ(call(forever), 3);
    system->findVariable("n")->setValue(context, 0, nullptr);
    EXPECT_EQ(call(bounded), -1);
    EXPECT_EQ(system->findVariable("n")->getValue(context, nullptr), 2);
}

// The document reader does not take library imports yet: the external functions are declared by hand, as
// the reader would, with the addresses of the test library.
struct ExternalFixture {
    // RTLD_NOW resolves the library's undefined symbols while loading, so a missing one makes this
    // call fail instead of a later call into the library.
    void* library = dlopen(KAVREL_TEST_LIBRARY, RTLD_NOW);
    std::unique_ptr<Document> doc;

    explicit ExternalFixture(const std::string& declarations)
        : doc(loadModel(withDeclarations(declarations))) {
        EXPECT_NE(library, nullptr) << dlerror();
    }
    ~ExternalFixture() {
        // A failed load is only recorded as a test failure and does not stop construction, so the
        // handle may be null here.
        if (library) dlclose(library);
    }

    symbol_t declare(const std::string& name, const type_t& result,
                     const std::vector<std::pair<std::string, type_t>>& parameters) {
        // Parameters are recorded twice: as symbols in a frame of their own, which the body
        // receives, and as types and labels in the function's type. Both follow the order of the
        // list, which is the order of the arguments.
        frame_t frame = frame_t::createFrame(doc->globals.frame);
        std::vector<type_t> types;
        std::vector<std::string> labels;
        for (const auto& [label, type] : parameters) {
            frame.addSymbol(label, type, position_t());
            types.push_back(type);
            labels.push_back(label);
        }
        function_t* function = nullptr;
        doc->globals.addFunction(type_t::createExternalFunction(result, types, labels), name, position_t(),
                                 function);
        // The address is looked up under the name declared in the model, so that name must match
        // the library's exported symbol exactly. The last argument tells whether the function
        // returns a value.
        function->body = std::make_shared<ExternalBlockStatement>(frame, dlsym(library, name.c_str()),
                                                                  !result.is(VOID_TYPE));
        return function->uid;
    }
};

expression_t callOf(const symbol_t& function, std::vector<expression_t> arguments, const type_t& result) {
    // The function comes first and its arguments follow, so the identifier is inserted at the
    // front. The vector is taken by value because of this change.
    arguments.insert(arguments.begin(), expression_t::createIdentifier(function));
    return expression_t::createNary(FUNCALL_EXT, std::move(arguments), position_t(), result);
}

TEST(Functions, ExternalFunctionsAreCalledThroughTheirVariables) {
    ExternalFixture x("int v = 4; double d = 1.5;");
    const type_t integer = type_t::createPrimitive(INT);
    const type_t floating = type_t::createPrimitive(DOUBLE);
    const symbol_t intDouble = x.declare("kv_int_double", integer, {{"a", integer}, {"b", floating}});
    const symbol_t none = x.declare("kv_no_parameters", integer, {});
    const symbol_t result = x.declare("kv_double_result", floating, {});
    Compiler compiler(x.doc.get());
    std::shared_ptr<System> system = compiler.compile(0);
    std::unique_ptr<ConcreteState> state(system->initialConcreteState());
    ConcreteEvalContext context(state.get());
    auto identifier = [&](const char* name) {
        symbol_t s;
        x.doc->globals.frame.resolve(name, s);
        return expression_t::createIdentifier(s);
    };
    EXPECT_EQ(compiler.compileExpression(callOf(intDouble, {identifier("v"), identifier("d")}, integer))
                  ->evaluate(context),
              8);
    EXPECT_EQ(compiler.compileExpression(callOf(none, {}, integer))->evaluate(context), 42);
    // The second argument asks for a double result, which is left in context.result and not in the
    // integer that evaluate returns.
    compiler.compileExpression(callOf(result, {}, floating), true)->evaluate(context);
    EXPECT_EQ(context.result, 2.75);
}

TEST(Functions, ConstructHooksMayCallExternalFunctions) {
    ExternalFixture x("const int K = 3;");
    const type_t integer = type_t::createPrimitive(INT);
    const symbol_t none = x.declare("kv_no_parameters", integer, {});
    // void __ON_CONSTRUCT__() { kv_no_parameters() + K; } as the reader would record it.
    function_t* hook = nullptr;
    x.doc->globals.addFunction(type_t::createFunction(type_t::createPrimitive(VOID_TYPE), {}, {}),
                               "__ON_CONSTRUCT__", position_t(), hook);
    symbol_t k;
    x.doc->globals.frame.resolve("K", k);
    auto body = std::make_shared<BlockStatement>(frame_t::createFrame(x.doc->globals.frame));
    body->push(std::make_unique<ExprStatement>(expression_t::createBinary(
        PLUS, callOf(none, {}, integer), expression_t::createIdentifier(k), position_t(), integer)));
    hook->body = body;
    // The body is built by hand, so the symbol it reads has to be entered in the dependencies by
    // hand as well. K is a constant and not state, so a construct hook may read it.
    hook->depends.insert(k);
    Compiler compiler(x.doc.get());
    std::shared_ptr<System> system = compiler.compile(0);
    ASSERT_EQ(system->constructHooks.size(), 1u);
    std::unique_ptr<ConcreteState> state(system->initialConcreteState());
    ConcreteEvalContext context(state.get());
    // The expression in the body comes to 42 + 3 = 45, but its value is dropped: a void hook
    // evaluates to 0.
    EXPECT_EQ(system->constructHooks[0]->evaluate(context), 0);
}

} // namespace
} // namespace kavrel::test
