// Runs of compiled expressions with calls: a user function and an external library function (the C
// library's abs), against the same arithmetic without a call as the baseline, all in one state.
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "model/document.h"
#include "model/statement.h"
#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "typecheck/loading.h"

using namespace ZOLT;

namespace {

// Member order matters on destruction, which runs backwards: the context goes before the state it
// points to, and the compiler before the document whose address it was given.
struct CallModel {
    Document document;
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<ConcreteState> state;
    std::unique_ptr<ConcreteEvalContext> context;
    symbol_t v;
    symbol_t plus;
    symbol_t absolute;

    CallModel() {
        const char* xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>int v = -3;\n"
                          "int plusOne(int x) { return x + 1; }</declaration><template><name>P</name>"
                          "<location id=\"a\"><name>A</name></location><init ref=\"a\"/></template>"
                          "<system>system P;</system></nta>";
        loadXmlModelBuffer(xml, document, true, {});
        document.globals.frame.resolve("v", v);
        document.globals.frame.resolve("plusOne", plus);
        // int abs(int) of the C library, declared as the reader declares an imported function.
        const type_t integer = type_t::createPrimitive(INT);
        // Holds one integer parameter, x, and has to agree with the parameter list of the function
        // type passed to addFunction below.
        frame_t parameters = frame_t::createFrame(document.globals.frame);
        parameters.addSymbol("x", integer, position_t());
        // addFunction sets this pointer to the new entry, through which the body is attached and
        // the uid read.
        function_t* function = nullptr;
        document.globals.addFunction(type_t::createExternalFunction(integer, {integer}, {"x"}), "abs",
                                     position_t(), function);
        // RTLD_DEFAULT searches the libraries already loaded into the process, so abs is found
        // without opening the C library by name.
        function->body =
            std::make_shared<ExternalBlockStatement>(parameters, dlsym(RTLD_DEFAULT, "abs"), true);
        absolute = function->uid;
        // Compilation waits until abs has been added, so that the document already holds both
        // functions the benchmarks call.
        compiler = std::make_unique<Compiler>(&document);
        system = compiler->compile(0);
        state.reset(system->initialConcreteState());
        context = std::make_unique<ConcreteEvalContext>(state.get());
    }

    ExpressionPtr compile(const expression_t& e) { return compiler->compileExpression(e); }
    // The callee is the first operand and the argument v the second; kind tells a user function
    // (FUNCALL) from an external one (FUNCALL_EXT).
    expression_t call(const symbol_t& f, kind_t kind) {
        return expression_t::createNary(
            kind, {expression_t::createIdentifier(f), expression_t::createIdentifier(v)}, position_t(),
            type_t::createPrimitive(INT));
    }
};

// The expression is compiled before it gets here, so only evaluate() is timed. Handing the sum to
// DoNotOptimize keeps the evaluations from being dropped. None of the three expressions assigns to
// v, so it stays -3 and every iteration does the same work.
void run(benchmark::State& state, CallModel& model, const ExpressionPtr& expression) {
    int64_t sum = 0;
    for (auto _ : state) sum += expression->evaluate(*model.context);
    benchmark::DoNotOptimize(sum);
}

// The same sum as in the body of plusOne, -3 + 1 = -2, so the gap to BM_UserFunctionCall is the
// price of the call.
void BM_NoCall(benchmark::State& state) {
    CallModel model;
    run(state, model,
        model.compile(expression_t::createBinary(PLUS, expression_t::createIdentifier(model.v),
                                                 expression_t::createConstant(1), position_t(),
                                                 type_t::createPrimitive(INT))));
}

void BM_UserFunctionCall(benchmark::State& state) {
    CallModel model;
    run(state, model, model.compile(model.call(model.plus, FUNCALL)));
}

void BM_ExternalFunctionCall(benchmark::State& state) {
    CallModel model;
    run(state, model, model.compile(model.call(model.absolute, FUNCALL_EXT)));
}

} // namespace

BENCHMARK(BM_NoCall);
BENCHMARK(BM_UserFunctionCall);
BENCHMARK(BM_ExternalFunctionCall);
BENCHMARK_MAIN();
