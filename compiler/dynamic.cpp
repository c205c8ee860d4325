// Instances of dynamic templates made while a simulation runs: reused when one
// has exited, compiled into the running model otherwise.

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"

using namespace ZOLT;

int32_t Compiler::spawnInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                                EvaluationContext& context) {
    ConcreteState* state = context.getConcreteState();
    if (!state) throw Bug("Spawn is supported only in SMC");
    if (templateNumber < 0 || static_cast<size_t>(templateNumber) >= system->dynamicTemplates.size())
        throw Bug("No dynamic template " + std::to_string(templateNumber));
    template_t* templ = system->dynamicTemplates[static_cast<size_t>(templateNumber)];
    std::shared_ptr<Process> process = state->findFreeProcess(templateNumber);
    if (!process) process = compileDynamicInstance(templ, arguments);
    state->fitToSystem();

    auto each = [&](const IntervalSet<int32_t>& set, auto visit) {
        for (const auto& [first, last] : set) {
            for (int64_t v = first; v <= last; ++v) visit(getVariable(static_cast<int32_t>(v)));
        }
    };
    each(process->localVariables, [&](Variable* v) { v->initialise(context, v->getInitial()); });
    size_t j = 0;
    each(process->parameterVariables, [&](Variable* v) {
        if (j >= arguments.size()) throw Bug("Spawn of " + process->name + " without enough arguments");
        v->initialise(context, arguments[j++]);
    });
    each(process->localClocks,
         [&](Variable* v) { v->initialise(context, truncateToInt32(v->getFPInitial())); });
    each(process->localDoubles, [&](Variable* v) { v->initialiseFP(context, v->getFPInitial()); });
    compileDynamicEvaluations(process.get(), templ);
    state->setLocation(static_cast<size_t>(process->index), process->initialLocation);
    return process->index;
}

ProcessPtr Compiler::compileDynamicInstance(template_t* templ, const std::vector<int32_t>& arguments) {
    dynamicCompile = true;
    struct Restore {
        Compiler& compiler;
        ~Restore() {
            compiler.dynamicCompile = false;
            compiler.currentDynamicProcess = nullptr;
        }
    } restore{*this};
    SymbolPtr entry = rootScope->addDynamicTemplate(templ);
    setScope(entry.get());
    std::vector<int32_t> values = arguments;
    ProcessPtr process = compileProcess(templ->uid.getName(), entry.get(), values, true);
    setScope(entry.get());
    process->compilerScope = entry.get();
    setScope(entry->getParent());
    process->analyse(*system, false);
    return process;
}
