// Instances of dynamic templates made while a simulation runs: reused when one
// has exited, compiled into the running model otherwise.

#include <algorithm>
#include <memory>

#include "common/exceptions.h"
#include "common/scope_guard.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"

using namespace ZOLT;

template_t* Compiler::dynamicTemplate(int32_t templateNumber) const {
    if (templateNumber < 0 || static_cast<size_t>(templateNumber) >= system->dynamicTemplates.size())
        throw Bug("No dynamic template " + std::to_string(templateNumber));
    return system->dynamicTemplates[static_cast<size_t>(templateNumber)];
}

// Takes a free instance if one fits and compiles a new one otherwise, then starts it and puts it
// in its initial location. The location comes last because startInstance first fits the state to
// the System, which may just have gained this process. The returned index counts static processes
// before dynamic ones.
int32_t Compiler::spawnInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                                EvaluationContext& context) {
    ConcreteState* state = context.getConcreteState();
    if (!state) throw Bug("Spawn is supported only in SMC");
    template_t* templ = dynamicTemplate(templateNumber);
    std::shared_ptr<Process> process = reusableInstance(*state, templateNumber, arguments);
    if (!process) process = compileDynamicInstance(templ, arguments);
    startInstance(*process, templ, arguments, context);
    state->setLocation(static_cast<size_t>(process->index), process->initialLocation);
    return process->index;
}

// Unlike spawnInstance, this compiles a new instance even if a free one exists, and it sets no
// location for it.
int32_t Compiler::growInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                               EvaluationContext& context) {
    if (!context.getConcreteState()) throw Bug("Instances are grown only in concrete states");
    template_t* templ = dynamicTemplate(templateNumber);
    const ProcessPtr process = compileDynamicInstance(templ, arguments);
    startInstance(*process, templ, arguments, context);
    return process->index;
}

void Compiler::startInstance(Process& process, template_t* templ, const std::vector<int32_t>& arguments,
                             EvaluationContext& context) {
    ConcreteState* state = context.getConcreteState();
    DynamicInstance& record = dynamicInstances.at(&process);
    // A newly compiled instance has added variables to the System since the state was made, so the
    // state is fitted before anything is written to it.
    state->fitToSystem();
    auto each = [&](const IntervalSet<int32_t>& set, auto visit) {
        for (const auto& [first, last] : set) {
            for (int64_t v = first; v <= last; ++v) visit(getVariable(static_cast<int32_t>(v)));
        }
    };
    // Must precede the loops below: new arguments can change the initial values that those loops
    // write into the state.
    setArguments(process, record, arguments, context);
    each(process.localVariables, [&](Variable* v) { v->initialise(context, v->getInitial()); });
    each(process.localClocks, [&](Variable* v) { v->initialise(context, truncateToInt32(v->getFPInitial())); });
    each(process.localDoubles, [&](Variable* v) {
        if (v->isConstant()) return; // its value is its initial value
        // A meta double is started from the value saved in the record, since the variable itself
        // holds only its current value, which a run may have changed.
        const auto meta = record.metaDoubleInitials.find(v);
        v->initialiseFP(context, meta != record.metaDoubleInitials.end() ? meta->second : v->getFPInitial());
    });
    compileDynamicEvaluations(&process, templ);
}

// The parameters first: initialisers that read them are computed again for new arguments.
void Compiler::setArguments(Process& process, DynamicInstance& record, const std::vector<int32_t>& arguments,
                            EvaluationContext& context) {
    size_t j = 0;
    for (const auto& [first, last] : process.parameterVariables) {
        for (int64_t v = first; v <= last; ++v) {
            // Arguments are used up in the order of the variable numbers, one for each variable,
            // so a parameter made of several variables takes several. Too few arguments throw;
            // surplus ones are ignored.
            if (j >= arguments.size()) throw Bug("Spawn of " + process.name + " without enough arguments");
            getVariable(static_cast<int32_t>(v))->initialise(context, arguments[j++]);
        }
    }
    // Initial values already match the recorded arguments, so the same arguments need no work. If
    // an instance made for 3 declares a variable starting at p * 2, a start with 5 changes its
    // initial value from 6 to 10.
    if (record.arguments != arguments) recomputeInitialValues(process, record, arguments);
}

InstanceStarts::Arguments Compiler::startedArguments() const {
    Arguments started;
    started.reserve(system->dynamicProcesses.size());
    for (const ProcessPtr& process : system->dynamicProcesses) {
        const auto record = dynamicInstances.find(process.get());
        // An instance without a record gets an empty list, so that position k still means dynamic
        // process k when restoreArguments reads the list.
        started.push_back(record != dynamicInstances.end() ? record->second.arguments : std::vector<int32_t>{});
    }
    return started;
}

void Compiler::restoreArguments(const Arguments& arguments) {
    // Parameters that live in a state are written to one made for the purpose: the states that the trial
    // fired in are its own copies.
    std::unique_ptr<ConcreteState> scratch;
    std::unique_ptr<ConcreteEvalContext> context;
    // Instances compiled after the arguments were saved lie beyond the end of the list and keep
    // what they have.
    const size_t count = std::min(arguments.size(), system->dynamicProcesses.size());
    for (size_t k = 0; k < count; ++k) {
        Process& process = *system->dynamicProcesses[k];
        const auto record = dynamicInstances.find(&process);
        if (record == dynamicInstances.end() || record->second.arguments == arguments[k]) continue;
        // The scratch state is made only when the first instance really differs. It is declared
        // before the context that points to it, and so outlives it.
        if (!scratch) {
            scratch = std::make_unique<ConcreteState>(system.get());
            context = std::make_unique<ConcreteEvalContext>(scratch.get());
        }
        setArguments(process, record->second, arguments[k], *context);
    }
}

// The free instance of lowest index that the spawn may take: one whose compiled form does not depend on
// its arguments, or was made for these.
ProcessPtr Compiler::reusableInstance(const ConcreteState& state, int32_t templateNumber,
                                      const std::vector<int32_t>& arguments) const {
    auto fits = [&](const Process& p) {
        const DynamicInstance& record = dynamicInstances.at(&p);
        return !record.shapedByArguments || record.arguments == arguments;
    };
    ProcessPtr lowest = state.findFreeProcess(templateNumber);
    // Without any free instance there is nothing to search, and the null result makes
    // spawnInstance compile one.
    if (!lowest || fits(*lowest)) return lowest;
    const size_t statics = system->processes.size();
    // Goes on just after the lowest free instance, turning a process index into a position among
    // the dynamic ones: with 4 static processes and a lowest index of 6, k starts at 3, which is
    // process 7.
    for (size_t k = static_cast<size_t>(lowest->index) + 1 - statics; k < system->dynamicProcesses.size(); ++k) {
        const ProcessPtr& p = system->dynamicProcesses[k];
        // A state that has not yet been fitted can have fewer locations than there are processes;
        // those beyond its end count as free.
        const bool free = statics + k >= state.locations.size() || state.locations[statics + k] == nullptr;
        if (free && p->templateNumber == templateNumber && fits(*p)) return p;
    }
    return nullptr;
}

// The parameters of an instance and the constants whose initialisers read them.
void Compiler::collectArgumentSymbols(Symbol* scope) {
    argumentSymbols.clear();
    // One pass in declaration order is enough, because the set grows on the way: after parameter
    // p, a constant a = p is added, and then b = a + 1 because it reads a.
    for (Symbol* c = scope->getFirstChild().get(); c; c = c->getNextSibling().get()) {
        if (c->isParameter || (c->type.isConstant() && c->expression.dependsOn(argumentSymbols)))
            argumentSymbols.insert(c->getSymbol());
    }
}

// Marks the instance being compiled as shaped by its arguments, so that reusableInstance offers it
// only for equal ones. Initialisers being queued do not count, since recomputeInitialValues can
// evaluate them again for other arguments.
void Compiler::noteCompileTimeUse(const expression_t& expression) {
    if (currentDynamicProcess && !queueingInitialiser && !argumentSymbols.empty() &&
        expression.dependsOn(argumentSymbols))
        compiledFromArguments = true;
}

ProcessPtr Compiler::compileDynamicInstance(template_t* templ, const std::vector<int32_t>& arguments) {
    dynamicCompile = true;
    compiledFromArguments = false;
    // The destructor also runs when compilation throws, so a failed instance does not leave the
    // compiler in dynamic mode for whatever it compiles next.
    struct Restore {
        Compiler& compiler;
        ~Restore() {
            compiler.dynamicCompile = false;
            compiler.currentDynamicProcess = nullptr;
            compiler.argumentSymbols.clear();
        }
    } restore{*this};
    SymbolPtr entry = rootScope->addDynamicTemplate(templ);
    collectArgumentSymbols(entry.get());
    setScope(entry.get());
    // Compilation works on a copy; the record below keeps the arguments as the caller gave them.
    std::vector<int32_t> values = arguments;
    ProcessPtr process = compileProcess(templ->uid.getName(), entry.get(), values, true);
    setScope(entry.get());
    // Kept so that recomputeInitialValues can find the instance's declarations again later.
    process->compilerScope = entry.get();
    setScope(entry->getParent());
    process->analyse(*system, false);
    DynamicInstance& record = dynamicInstances[process.get()];
    record.arguments = arguments;
    // Read only after compileProcess, as noteCompileTimeUse may set the flag at any point during
    // compilation.
    record.shapedByArguments = compiledFromArguments;
    setInstanceStarts(*system, this);
    for (const auto& [first, last] : process->localDoubles) {
        for (int32_t v = first; v <= last; ++v) {
            // Right after compilation the current value of a meta double is still its initial one.
            // It is saved now because no other place keeps it once a run writes to the variable.
            if (auto* meta = dynamic_cast<SystemMetaFPVariable*>(getVariable(v)))
                record.metaDoubleInitials[meta] = meta->current;
        }
    }
    return process;
}

void Compiler::recomputeInitialValues(Process& process, DynamicInstance& record,
                                      const std::vector<int32_t>& arguments) {
    auto* scope = static_cast<Symbol*>(process.compilerScope);
    if (!scope) throw Bug("Instance " + process.name + " has no compiler scope");
    const SymbolPtr previous = currentScope;
    const ScopeGuard restore([&] {
        argumentSymbols.clear();
        if (previous) setScope(previous.get());
    });
    collectArgumentSymbols(scope);
    setScope(scope);
    for (Symbol* c = scope->getFirstChild().get(); c; c = c->getNextSibling().get()) {
        // Parameters have been set by setArguments already, and an initialiser that reads no
        // argument symbol keeps its value.
        if (c->isParameter || c->expression.empty() || !c->expression.dependsOn(argumentSymbols)) continue;
        // The queue is filled for one declaration and emptied by setInitialValues before the next,
        // starting at the offset noted when the instance was compiled.
        queueEntryInitialiser(c, true);
        int32_t variable = c->getOffset();
        setInitialValues(c->type, c, variable, record);
    }
    record.arguments = arguments;
}

// The variables of one declaration in the order compileDeclaration made them, each given the next queued
// value as its initial value.
void Compiler::setInitialValues(const type_t& type, Symbol* entry, int32_t& variable, DynamicInstance& record) {
    // The variable number is passed by reference and moves on by one for each value, through all
    // nesting. It cannot be read from an element's entry, which is shared by all elements. An
    // array of two records with two fields each, starting at 20, thus covers 20 to 23 in the order
    // of the fields within each element.
    const position_t& position =
        entry->expression.empty() ? type.getPosition() : entry->expression.getPosition();
    if (type.is(RECORD)) {
        for (Symbol* field = entry->getFirstChild().get(); field; field = field->getNextSibling().get())
            setInitialValues(field->type, field, variable, record);
    } else if (type.is(ARRAY)) {
        Symbol* element = entry->getFirstChild().get();
        if (!element) throw Bug("Array " + entry->name + " has no element entry");
        for (int64_t i = entry->arrayLower; i <= entry->arrayUpper; ++i)
            setInitialValues(element->type, element, variable, record);
    } else if (type.is(CLOCK) || type.is(DOUBLE)) {
        const InitialValue value = takeInitialValue(position);
        const double x = value.isInt ? static_cast<double>(value.intValue) : value.doubleValue;
        Variable* v = getVariable(variable++);
        if (auto* clock = dynamic_cast<ClockVariable*>(v)) {
            clock->initialValue = x;
        } else if (auto* fp = dynamic_cast<FPVariable*>(v)) {
            fp->initialValue = x;
        } else if (auto* constant = dynamic_cast<ConstantFPVariable*>(v)) {
            constant->value = x;
        } else if (dynamic_cast<SystemMetaFPVariable*>(v)) {
            // This kind has no initial value of its own, so the new one goes to the record, where
            // startInstance looks it up.
            record.metaDoubleInitials[v] = x;
        } else {
            throw Bug("No initial value to set for " + v->name);
        }
    } else {
        const InitialValue value = takeInitialValue(position);
        const int32_t x = value.isInt ? value.intValue : truncateToInt32(value.doubleValue);
        // Booleans are brought to 0 or 1 in the same way as in compileDeclaration, so a recomputed
        // 5 is stored as 1.
        getVariable(variable++)->initial = type.is(BOOL) ? (x != 0 ? 1 : 0) : x;
    }
}
