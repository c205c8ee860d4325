// Whole-system compilation: the stage order that fixes the numbering of clocks,
// variables, channels, processes, locations and actions; process instances and
// sets; channel priorities.

#include <limits>

#include "common/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/dump.h"
#include "model/document.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/program.h"
#include "vm/program_expression.h"

using namespace ZOLT;

namespace {

// The location total refused by the location table.
constexpr int64_t maximumLocations = 16777216;

} // namespace

// Handles a process set and a single process alike. While fewer arguments are given than the
// instance has unbound parameters, it loops over the entry's range and calls itself on the entry
// one level down; after that it builds one Process. The arguments vector is shared by the whole
// recursion, its length being the current depth, and a set level returns null.
ProcessPtr Compiler::compileProcess(const std::string& baseName, Symbol* entry,
                                    std::vector<int32_t>& arguments, bool dynamic) {
    auto* instance = static_cast<instance_t*>(entry->declaration);
    if (!instance || !instance->templ) throw Bug("Process " + baseName + " has no instance record");
    template_t& templ = *instance->templ;
    // Members of a set share one entry subtree, which is moved to the current end of the variables
    // for each member. With 4 variables per member starting at 10, three members place it at 10,
    // 14 and 18, and it stays at the last position afterwards.
    entry->setOffset(variableCount(dynamic));

    if (!dynamic && arguments.size() < instance->unbound) {
        if (entry->arrayUpper < entry->arrayLower)
            throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", entry->type.getPosition());
        Symbol* next = entry->getFirstChild().get();
        if (!next) throw Bug("Process set " + baseName + " has no entry below its level");
        // Everything compiled between pushIndex and popIndex is recorded under that value when the
        // parameter is a scalar set. popScope hands the records to the set's elements, so pushes
        // and pops have to stay paired around the recursive call.
        scalarsetInfo.pushType(instance->parameters[static_cast<uint32_t>(arguments.size())].getType());
        // The counter is 64 bits wide so that a range ending at the largest 32-bit value still
        // terminates.
        for (int64_t v = entry->arrayLower; v <= entry->arrayUpper; ++v) {
            arguments.push_back(static_cast<int32_t>(v));
            scalarsetInfo.pushIndex(static_cast<int32_t>(v));
            compileProcess(baseName, next, arguments, false);
            scalarsetInfo.popIndex();
            arguments.pop_back();
        }
        scalarsetInfo.popScope();
        currentDynamicProcess = nullptr;
        // The size of a set covers all its members: three of 4 variables each give 12.
        entry->size = static_cast<int32_t>(system->variables.size()) - entry->getOffset();
        return nullptr;
    }

    // Names in the declarations and edges below resolve from this entry outwards; the scope goes
    // back to the parent near the end.
    setScope(entry);
    std::string name = baseName;
    if (!arguments.empty()) {
        // Arguments 0 and 2 turn P into P(0,2). The priority lookup further down uses the bare
        // base name instead, so all members of a set share one priority.
        name += "(";
        for (size_t k = 0; k < arguments.size(); ++k)
            name += (k > 0 ? "," : "") + std::to_string(arguments[k]);
        name += ")";
    }
    const size_t locationCount = templ.locations.size();
    auto process = std::make_shared<Process>(locationCount);
    process->name = name;
    process->templateName = templ.uid.getName();
    if (dynamic) {
        process->templateNumber = templ.dynamicIndex;
        currentDynamicProcess = process.get();
    }
    system->addProcess(process, dynamic);
    {
        // The start label is taken before the two instructions are emitted, so the expression
        // begins at the load. They use process->index and therefore follow addProcess.
        const uint32_t start = program->label();
        program->emit(position_t(), Opcode::loadL, process->index);
        program->emit(position_t(), Opcode::halt);
        process->locationExpression = ProgramExpression::create(*program, start, {}, {});
    }
    // Dynamic instances take the lowest level, written as the largest unsigned
    // value.
    process->priority = dynamic ? 0xffffffffu : static_cast<uint32_t>(document->getProcPriority(baseName));

    for (size_t i = 0; i < arguments.size(); ++i) {
        // The previous member's constants are still in the shared entries and are replaced here,
        // before the loop below queues initialisers and takes argument texts. A reference
        // parameter gets an index constant, a value parameter a plain one.
        Symbol* parameter = entry->lookup(instance->parameters[static_cast<uint32_t>(i)]);
        if (!parameter) throw Bug("Parameter of " + name + " has no entry");
        parameter->expression = parameter->ref ? expression_t::createIndexConstant(arguments[i])
                                               : expression_t::createConstant(arguments[i]);
    }

    std::vector<ProcessArgument> parameters;
    for (Symbol* c = entry->getFirstChild().get(); c; c = c->getNextSibling().get()) {
        // Layout comes first, then the queued initial values, then the declaration itself, as for
        // globals in compile. Parameter entries were added before the locals, so they are handled
        // first.
        computeLayout(c);
        queueEntryInitialiser(c, dynamic);
        compileDeclaration(process.get(), name + ".", c, dynamic);
        if (c->isParameter) parameters.push_back({c->name, argumentText(c), c->ref, c->type.isConstant()});
    }
    process->arguments = std::move(parameters);

    std::vector<EdgePtr> edges;
    for (const edge_t& t : templ.edges) {
        if (!t.src) continue; // compiled with the edge into its branch point
        auto bind = [](const EdgePtr& edge, const edge_t& concrete) {
            std::vector<int32_t> values(concrete.selectValues.begin(), concrete.selectValues.end());
            // Pushing at the front puts the binding made last first: for a branch edge the values
            // of the outgoing part precede those of the incoming one.
            edge->selectBindings.push_front({concrete.nr, std::move(values)});
        };
        if (t.dst) {
            for (const edge_t& c : expandSelects(t)) {
                EdgePtr edge = compileEdge(process.get(), c);
                bind(edge, c);
                edge->branchNumber = 0;
                edges.push_back(edge);
            }
        } else if (t.dstb) {
            // An edge into a branch point is joined with every edge leaving it, for each
            // combination of select values: 2 expansions on the way in and 3 on the way out give 6
            // compiled edges.
            for (const edge_t& u : templ.edges) {
                if (u.srcb != t.dstb) continue;
                for (const edge_t& c : expandSelects(t)) {
                    for (const edge_t& d : expandSelects(u)) {
                        EdgePtr edge = compileBranchEdge(process.get(), c, d);
                        bind(edge, c);
                        bind(edge, d);
                        // The added one keeps 0 for edges without a branch point: edge number 0
                        // gives branch number 1. All edges made from the same incoming edge share
                        // the number.
                        edge->branchNumber = t.nr + 1;
                        edges.push_back(edge);
                    }
                }
            }
        }
    }
    process->setEdges(std::move(edges));

    auto* initial = templ.init == symbol_t() ? nullptr : static_cast<location_t*>(templ.init.getData());
    if (!initial) throw Bug("Template " + templ.uid.getName() + " has no initial location");
    // The bounds-checked access throws if the location number does not fit the process's table,
    // where plain indexing would read past its end.
    process->initialLocation = process->locations.at(static_cast<size_t>(initial->nr));
    if (compilerSwitches().compileOnly) {
        // This lookup needs the process's own scope, so it must precede the setScope call below.
        Symbol* initialEntry = currentScope->lookup(templ.init);
        dumpState().initialLocations.push_back(initialEntry ? initialEntry->getOffset() : -1);
    }
    setScope(entry->getParent());
    // The enclosing levels still have their current index pushed, so the slot of the process just
    // added is filed under each scalar-set value around it. Outside a set nothing is recorded.
    scalarsetInfo.recordProcessSlot(static_cast<int32_t>(system->processes.size()) - 1);
    currentDynamicProcess = nullptr;
    entry->size = variableCount(dynamic) - entry->getOffset();
    return process;
}

void Compiler::compilePriorities() {
    const size_t n = system->channels.size();
    system->hasPriorities = true;
    // Channel ids run from 0 to the channel count, so the square table has one row and column more
    // than there are channels. The mentioned bits are rounded up to whole words: 31 channels need
    // one word, 32 need two.
    system->priorities.assign((n + 1) * (n + 1), false);
    std::vector<uint32_t> mentioned((n + 1 + 31) / 32, 0);
    const auto& declarations = document->getChanPriorities();
    for (const chan_priority_t& declaration : declarations) {
        std::vector<int32_t> lower;
        std::vector<int32_t> current;
        channelIdsOf(declaration.head, current, mentioned);
        // For "a, b < c, d" the separator first hands over {a, b} with an empty lower group, then
        // makes it the lower group; after the loop {c, d} is handed over above {a, b}. The last
        // group needs that call because no separator follows it.
        for (const auto& [separator, channel] : declaration.tail) {
            if (separator == '<') {
                system->addChannelPriority(current, lower);
                lower = current;
                current.clear();
            }
            channelIdsOf(channel, current, mentioned);
        }
        system->addChannelPriority(current, lower);
    }
    if (compilerSwitches().forceFullPriorityOrder) {
        if (declarations.size() > 1)
            throw CompileError("$Priority_declaration_must_be_on_single_line", position_t());
        // When id 0 is not mentioned, the channels of the declaration's head are placed above it.
        // Setting its bit afterwards makes the default step below run too.
        if (!declarations.empty() && !(mentioned[0] & 1u)) {
            std::vector<int32_t> first;
            std::vector<uint32_t> ignored;
            channelIdsOf(declarations.front().head, first, ignored);
            system->addChannelPriority(first, {0});
            mentioned[0] |= 1u;
        }
    }
    // Runs after the forced step so that its change to the bit of id 0 counts. The bits are
    // unpacked into one flag per id: id 33 is bit 1 of word 1.
    if (mentioned[0] & 1u) {
        std::vector<bool> named(n + 1, false);
        for (size_t c = 0; c <= n; ++c)
            named[c] = c / 32 < mentioned.size() && (mentioned[c / 32] >> (c % 32)) & 1u;
        system->addDefaultChannelPriority(named);
    }
    std::string message;
    // Has to follow the last addition of a pair, and it also comes before priorityOrderTotal is
    // read.
    if (!system->closeChannelPriorities(message)) throw CompileError(message, position_t());
    if (compilerSwitches().forceFullPriorityOrder && !system->priorityOrderTotal)
        throw Bug("Priority-order not total");
}

std::shared_ptr<System> Compiler::compile(uint64_t hybridClockTop) {
    // State collected by an earlier run is dropped, so scalar sets, queued values and dynamic
    // instances start empty.
    scalarsetInfo = ScalarsetInfo(this);
    initialValues.clear();
    dynamicInstances.clear();
    system = std::make_shared<System>();
    system->setNextHybridClockIndex(hybridClockTop);
    program = std::make_shared<Program>(system);
    program->compiler = this;
    analyser = std::make_unique<ExpressionAnalyser>(this);
    rootScope = Symbol::create();
    setScope(rootScope.get());
    const std::vector<template_t*>& dynamicTemplates = document->getDynamicTemplates();
    system->dynamicTemplates.assign(dynamicTemplates.begin(), dynamicTemplates.end());
    system->stringTable = document->strings;

    for (const char* clock : {"#t(0)", "#time"}) {
        initialValues.push_back({position_t(), 0, true, std::numeric_limits<double>::quiet_NaN()});
        // These two entries are created without a parent, so the loop over the global scope does
        // not meet them. They are compiled before any global and so come first in the numbering,
        // each with a queued NaN as its value.
        SymbolPtr entry = Symbol::create(clock, type_t::createPrimitive(CLOCK));
        compileDeclaration(nullptr, std::string(), entry.get(), false);
        (clock[1] == 't' ? referenceClockEntry : timeClockEntry) = entry;
    }

    currentScope->addFrame(document->globals.frame);
    std::vector<Symbol*> processEntries;
    // A failed lookup leaves a null here; the location count skips it, and the compile loop below
    // reports it.
    for (instance_t& process : document->processes)
        processEntries.push_back(currentScope->lookup(process.uid));

    bool globalState = false;
    for (Symbol* e = currentScope->getFirstChild().get(); e; e = e->getNextSibling().get()) {
        computeLayout(e);
        queueEntryInitialiser(e, false);
        // The call stands left of the operator on purpose: with the operands swapped, declarations
        // after the first true result would not be compiled at all. Values still queued afterwards
        // are an error, since the next declaration would otherwise meet them.
        globalState = compileDeclaration(nullptr, std::string(), e, false) || globalState;
        if (!initialValues.empty() && e->hasExpression)
            throw CompileError("$Incomplete_initialiser", e->expression.getPosition());
    }

    // The location table is sized in 64 bits: a 32-bit total could wrap below the
    // limit.
    int64_t total = 0;
    for (size_t k = 0; k < processEntries.size(); ++k) {
        Symbol* e = processEntries[k];
        if (!e) continue;
        auto* instance = static_cast<instance_t*>(e->declaration);
        int64_t m = 1;
        for (uint64_t level = 0; instance && level < instance->unbound && e; ++level) {
            // For non-empty ranges the product cannot overflow: it is at most 16777216 before each
            // step and a level has at most 2^32 values. Ranges 0 to 9 and 0 to 4 give 50, which
            // with 6 locations adds 300 to the total.
            m *= int64_t{e->arrayUpper} - e->arrayLower + 1;
            if (m > maximumLocations) break;
            e = e->getFirstChild().get();
        }
        const int64_t locations =
            instance && instance->templ ? static_cast<int64_t>(instance->templ->locations.size()) : 0;
        // A product that left the loop early is capped just above the limit, so a template with at
        // least one location still pushes a non-negative total over it. An empty range adds
        // nothing or a negative amount here and is reported by compileProcess.
        total += std::min(m, maximumLocations + 1) * locations;
        if (total > maximumLocations) break;
    }
    // Also reached with a total above the limit, which the table then refuses before any process
    // is compiled.
    system->reserveLocations(static_cast<uint64_t>(std::max<int64_t>(total, 0)));

    for (Symbol* e : processEntries) {
        if (!e) throw Bug("A process of the system has no entry");
        std::vector<int32_t> arguments;
        compileProcess(e->name, e, arguments, false);
    }
    // Names in the steps below resolve from the global scope, also after a
    // trailing process set.
    setScope(rootScope.get());

    ++actionCounter;
    system->actionCount = actionCounter;
    system->setActionNames(actionNames);
    applyIODeclarations(document->globals.iodecl);
    system->syncSemantics = static_cast<uint32_t>(document->syncUsed);
    compileProgressMeasures(document->globals.progress);
    compileGanttCharts(document->globals.ganttChart);
    if (const expression_t before = document->getBeforeUpdate(); !before.empty())
        system->addBeforeUpdate(compileProgramExpression(before));
    if (const expression_t after = document->getAfterUpdate(); !after.empty())
        system->addAfterUpdate(compileProgramExpression(after));
    // The priority table is sized by the number of channels, so this has to wait until globals and
    // processes have been compiled.
    if (document->hasPriorityDeclaration()) compilePriorities();

    system->hasGlobalStateVariables = globalState;
    system->hasClockRates = document->hasClockRates();
    system->urgentClockGuards = document->clockGuardOnUrgentEdge;
    system->broadcastReceiverClockGuards = document->clockGuardOnBroadcastReceiver;
    system->hasStrictInvariants = document->hasStrictInvariants();
    system->hasStrictLowerBounds = document->hasStrictLowerBoundsInGuards();

    // The debug text takes precedence when both switches are set.
    if (compilerSwitches().debugVm) {
        printDebugText(*currentScope, *system, *program);
    } else if (compilerSwitches().compileOnly) {
        printCompiledProgramDumpAndExit(*system, *program);
    }
    return system;
}
