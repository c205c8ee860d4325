// Compile-time evaluation on scratch code, the queue of initial values, default initialisers, the layout
// of symbol-table entries and the allocation of compiler-internal variables.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/exceptions.h"
#include "common/load_ticks.h"
#include "common/scope_guard.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/program.h"

using namespace ZOLT;

namespace {

// The shared context of compile-time runs: no discrete or continuous state.
EvaluationContext& compileTimeContext() {
    static EvaluationContext context(nullptr);
    return context;
}

// "%s[%d]" of at most 255 characters.
std::string elementName(const std::string& name, int32_t index) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), index);
    return buffer;
}

} // namespace

int32_t Compiler::variableCount(bool dynamic) const {
    const size_t count = system->variables.size() + (dynamic ? system->dynamicVariables.size() : 0);
    return static_cast<int32_t>(count);
}

Compiler::VariableMark Compiler::markVariables() const {
    return {system->variables.size(), system->dynamicVariables.size()};
}

// Scratch code makes its temporaries in the list of the code being compiled; the other list may hold
// variables made before it (the instances of dynamic templates, the loop variables of compiled queries), so
// each list goes back to its own length.
void Compiler::releaseVariables(const VariableMark& mark) {
    system->truncateVariables(system->variables.size() + mark.dynamics);
    if (mark.statics < system->variables.size()) system->truncateVariables(mark.statics);
}

// Runs the scratch code from start, then removes it and every variable made while compiling it. Gives
// the integer stack's top index and the double stack's top after the halt, both relative to where the run
// started.
void Compiler::runScratch(uint32_t start, const VariableMark& mark, int32_t& intTop, uint64_t& doubleTop) {
    const uint64_t intBase = program->activeRuns > 0 ? program->liveIntTop : 0;
    const uint64_t doubleBase = program->activeRuns > 0 ? program->liveDoubleTop : 0;
    try {
        const int32_t top = program->execute(compileTimeContext(), start);
        intTop = static_cast<int32_t>(top - static_cast<int32_t>(intBase));
        doubleTop = program->doubleStackTop - doubleBase;
    } catch (...) {
        program->rollback(start);
        releaseVariables(mark);
        throw;
    }
    program->rollback(start);
    releaseVariables(mark);
}

int32_t Compiler::evaluateConstant(const expression_t& x) {
    // The bounds of every cell's range, read once per cell of a large array, are mostly plain numbers:
    // compiling and running code for each costs more than the cell.
    if (!x.empty() && x.getKind() == CONSTANT && x.getType().isIntegral()) return x.getValue();
    noteCompileTimeUse(x);
    const uint32_t start = program->checkpoint();
    const VariableMark mark = markVariables();
    try {
        emitValue(x);
        emit(x.getPosition(), Opcode::halt);
    } catch (...) {
        program->rollback(start);
        releaseVariables(mark);
        throw;
    }
    const uint64_t intBase = program->activeRuns > 0 ? program->liveIntTop : 0;
    int32_t intTop = 0;
    uint64_t doubleTop = 0;
    runScratch(start, mark, intTop, doubleTop);
    return program->intStack[intBase + static_cast<uint64_t>(intTop)];
}

double Compiler::evaluateDoubleConstant(const expression_t& x) {
    noteCompileTimeUse(x);
    const uint32_t start = program->checkpoint();
    const VariableMark mark = markVariables();
    try {
        emitDouble(x, true);
        emit(x.getPosition(), Opcode::halt);
    } catch (...) {
        program->rollback(start);
        releaseVariables(mark);
        throw;
    }
    int32_t intTop = 0;
    uint64_t doubleTop = 0;
    runScratch(start, mark, intTop, doubleTop);
    return program->doubleStack[program->doubleStackTop - 1];
}

bool Compiler::queueInitialValues(const expression_t& x, bool referenceAllowed) {
    const uint32_t start = program->checkpoint();
    const VariableMark mark = markVariables();
    bool reference = false;
    try {
        if (referenceAllowed) {
            reference = emitExpression(x) != nullptr;
        } else if (isDoubleValued(x)) {
            emitDouble(x, true);
        } else {
            emitValue(x);
        }
        emit(x.getPosition(), Opcode::halt);
    } catch (...) {
        program->rollback(start);
        releaseVariables(mark);
        throw;
    }
    const uint64_t intBase = program->activeRuns > 0 ? program->liveIntTop : 0;
    const uint64_t doubleBase = program->activeRuns > 0 ? program->liveDoubleTop : 0;
    int32_t ints = 0;
    uint64_t doubles = 0;
    runScratch(start, mark, ints, doubles);
    if (reference) {
        initialValues.push_back({x.getPosition(), program->intStack[intBase + static_cast<uint64_t>(ints)],
                                 true, std::numeric_limits<double>::quiet_NaN()});
        return true;
    }
    if ((ints > 0 && doubles > 0) || (ints <= 0 && doubles == 0))
        throw CompileError("$Cannot_build_expression", x.getPosition());
    for (int32_t i = 1; i <= ints; ++i) {
        initialValues.push_back({x.getPosition(), program->intStack[intBase + static_cast<uint64_t>(i)], true,
                                 std::numeric_limits<double>::quiet_NaN()});
    }
    for (uint64_t i = 0; i < doubles; ++i) {
        initialValues.push_back({x.getPosition(), std::numeric_limits<int32_t>::min(), false,
                                 program->doubleStack[doubleBase + i]});
    }
    return false;
}

bool Compiler::queueInitialiser(const expression_t& x, bool referenceAllowed) {
    const type_t type = x.getType();
    const kind_t kind = x.getKind();
    if (x.getSize() > 0 && !type.isIntegral() && !type.is(DOUBLE) && !type.is(CHANNEL) && !type.is(CLOCK) &&
        kind != FUNCALL && kind != FUNCALL_EXT) {
        bool any = false;
        for (uint32_t i = 0; i < x.getSize(); ++i) {
            kavrel::loadTick();
            any = queueInitialiser(x[i], referenceAllowed) || any;
        }
        return any;
    }
    return queueInitialValues(x, referenceAllowed);
}

namespace {

// Bytes that one variable of the System costs through a whole load, with its initial value: its record with
// its name, its places in the lists of the System and the code of its initial value. A million cells of an
// array took, at the peak of the load, 161 (meta), 174 (global int or bool), 185 (double) and 206 (local to
// a function) each.
constexpr uint64_t kBytesPerVariable = 216;

// Bytes that one entry of the zone costs at the least through a load and a search: four zones of four bytes
// an entry. A reachability search over 5,000 clocks peaked at 405 MB, its zone taking 100 MB.
constexpr uint64_t kBytesPerZoneEntry = 16;

} // namespace

bool Compiler::queueEntryInitialiser(Symbol* entry, bool dynamic) {
    initialValues.clear();
    const bool outer = queueingInitialiser;
    queueingInitialiser = true;
    const ScopeGuard restore([&] { queueingInitialiser = outer; });
    // Before the initial values and variables of its cells are made, one of each per cell.
    if (entry->type.strip().getKind() == ARRAY)
        requireRoom(static_cast<uint64_t>(entry->size), kBytesPerVariable, entry->type.getPosition());
    // Each clock of the zone widens it by a row and a column: with the clocks before it, the zone that the
    // load builds for the initial state must fit. Dynamic and hybrid clocks lie outside it.
    // A process's entry holds its template's clocks too, each checked at its own declaration.
    const bool declaresClocks = entry->type.is(CLOCK) || entry->type.strip().getKind() == ARRAY;
    if (!dynamic && declaresClocks) {
        const uint64_t clocks = cellsOf(entry, true);
        if (clocks != 0) {
            const uint64_t dimension = std::min<uint64_t>(system->clocks.size() + clocks, uint64_t{1} << 31);
            requireRoom(dimension * dimension, kBytesPerZoneEntry, entry->type.getPosition());
        }
    }
    expression_t x = entry->expression;
    if (x.empty()) x = defaultInitialiser(entry);
    const bool ok = queueInitialiser(x, entry->ref);
    if (entry->ref && !ok) throw CompileError("Expression does not evaluate to a reference", x.getPosition());
    return ok;
}

InitialValue Compiler::takeInitialValue(const position_t& position) {
    if (initialValues.empty()) throw CompileError("$Incomplete_initialiser", position);
    InitialValue value = initialValues.front();
    initialValues.pop_front();
    return value;
}

std::pair<int32_t, int32_t> Compiler::evaluateRange(const type_t& type) {
    if (!type.is(RANGE)) throw Bug("The type " + type.str() + " has no range");
    const auto [lower, upper] = type.getRange();
    const int32_t lo = evaluateConstant(lower);
    const int32_t hi = evaluateConstant(upper);
    return {lo, hi};
}

expression_t Compiler::defaultInitialiser(Symbol* entry) {
    const type_t& t = entry->type;
    if (t.is(INT) || t.is(SCALAR)) {
        int32_t value = 0;
        if (t.is(RANGE)) {
            const auto [lo, hi] = evaluateRange(t);
            if (lo > 0 || hi < 0) value = lo;
        }
        return expression_t::createConstant(value);
    }
    if (t.is(RECORD)) {
        std::vector<expression_t> fields;
        for (Symbol* f = entry->getFirstChild().get(); f; f = f->getNextSibling().get())
            fields.push_back(defaultInitialiser(f));
        return expression_t::createNary(LIST, std::move(fields), t.getPosition(), t);
    }
    if (t.is(ARRAY)) {
        Symbol* element = entry->getFirstChild().get();
        if (!element) throw Bug("Array " + entry->name + " has no element entry");
        const int64_t count = int64_t{entry->arrayUpper} - entry->arrayLower + 1;
        const expression_t value = defaultInitialiser(element);
        std::vector<expression_t> elements(static_cast<size_t>(std::max<int64_t>(count, 0)), value);
        return expression_t::createNary(LIST, std::move(elements), t.getPosition(), t);
    }
    if (t.is(DOUBLE) || t.is(CLOCK)) return expression_t::createDouble(0.0);
    return expression_t::createConstant(0);
}

void Compiler::computeLayout(Symbol* entry) {
    const type_t& t = entry->type;
    if (t.is(REF)) {
        if (entry->getFirstChild()) computeLayout(entry->getFirstChild().get());
        entry->size = 1;
    } else if (t.is(RECORD)) {
        int64_t size = 0;
        for (Symbol* f = entry->getFirstChild().get(); f; f = f->getNextSibling().get()) {
            computeLayout(f);
            f->offset = static_cast<int32_t>(size);
            size += f->size;
        }
        if (size > std::numeric_limits<int32_t>::max())
            throw CompileError("Array size out of range", t.getPosition());
        entry->size = static_cast<int32_t>(size);
    } else if (t.is(ARRAY)) {
        Symbol* element = entry->getFirstChild().get();
        if (!element) throw Bug("Array " + entry->name + " has no element entry");
        computeLayout(element);
        const auto [lo, hi] = evaluateRange(t.getArraySize());
        entry->arrayLower = lo;
        entry->arrayUpper = hi;
        if (hi < lo) throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", t.getPosition());
        entry->offset = 0;
        const int64_t size = int64_t{element->size} * (int64_t{hi} - lo + 1);
        if (size > std::numeric_limits<int32_t>::max())
            throw CompileError("Array size out of range", t.getPosition());
        entry->size = static_cast<int32_t>(size);
    } else if (t.is(PROCESS_SET)) {
        auto* instance = static_cast<instance_t*>(entry->declaration);
        Symbol* level = entry;
        for (uint64_t k = 0; instance && k < instance->unbound && level; ++k) {
            const type_t parameterType = instance->parameters[static_cast<uint32_t>(k)].getType();
            const auto [lo, hi] = evaluateRange(parameterType);
            level->arrayLower = lo;
            level->arrayUpper = hi;
            if (hi < lo)
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound",
                                   parameterType.getPosition());
            level = level->getFirstChild().get();
        }
    } else if (!entry->getFirstChild()) {
        entry->size = 1;
    }
}

uint64_t Compiler::cellsOf(Symbol* entry, bool zoneClocks) {
    const type_t& t = entry->type;
    if (entry->ref) return zoneClocks ? 0 : 1;
    if (!entry->getFirstChild()) return !zoneClocks || (t.is(CLOCK) && !t.is(HYBRID)) ? 1 : 0;
    if (t.is(ARRAY)) {
        const auto [lo, hi] = evaluateRange(t.getArraySize());
        if (hi < lo) return 0;
        // Saturates: a product past any memory is refused all the same.
        const uint64_t count = static_cast<uint64_t>(int64_t{hi} - lo + 1);
        const uint64_t each = cellsOf(entry->getFirstChild().get(), zoneClocks);
        return each != 0 && count > (uint64_t{1} << 62) / each ? uint64_t{1} << 62 : count * each;
    }
    uint64_t cells = 0;
    for (Symbol* f = entry->getFirstChild().get(); f; f = f->getNextSibling().get())
        cells = std::min(cells + cellsOf(f, zoneClocks), uint64_t{1} << 62);
    return cells;
}

void Compiler::allocateVariables(const std::string& prefix, Symbol* entry, bool dynamic) {
    const std::string name = prefix + entry->name;
    entry->setOffset(variableCount(dynamic));
    const type_t& t = entry->type;
    if (entry->ref) {
        system->addSystemMetaVariable(name, true, 0, std::numeric_limits<int32_t>::max(), 0, dynamic);
        if (entry->getFirstChild()) computeLayout(entry->getFirstChild().get());
    } else if (t.is(ARRAY)) {
        const auto [lo, hi] = evaluateRange(t.getArraySize());
        entry->arrayLower = lo;
        entry->arrayUpper = hi;
        Symbol* element = entry->getFirstChild().get();
        if (!element) throw Bug("Array " + entry->name + " has no element entry");
        // Before a variable per cell is made: a local array too large is refused here, not when the
        // engine has run out.
        if (hi >= lo)
            requireRoom(static_cast<uint64_t>(int64_t{hi} - lo + 1) * cellsOf(element), kBytesPerVariable,
                        t.getPosition());
        for (int64_t i = lo; i <= hi; ++i) {
            kavrel::loadTick();
            allocateVariables(elementName(name, static_cast<int32_t>(i)), element, dynamic);
        }
    } else if (t.is(RECORD)) {
        for (Symbol* f = entry->getFirstChild().get(); f; f = f->getNextSibling().get())
            allocateVariables(name + ".", f, dynamic);
    } else if (t.is(INT) || t.is(SCALAR)) {
        int32_t lo = std::numeric_limits<int32_t>::min();
        int32_t hi = std::numeric_limits<int32_t>::max();
        if (t.is(RANGE)) {
            std::tie(lo, hi) = evaluateRange(t);
            if (hi < lo) throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", t.getPosition());
        }
        system->addSystemMetaVariable(name, true, lo, hi, lo, dynamic);
    } else if (t.is(STRING)) {
        throw CompileError("$String_type_not_allowed,_please_use_a_reference", t.getPosition());
    } else if (t.is(BOOL)) {
        system->addSystemMetaVariable(name, true, 0, 1, 0, dynamic);
    } else if (t.is(CLOCK)) {
        throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", t.getPosition());
    } else if (t.is(CHANNEL)) {
        throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", t.getPosition());
    } else if (t.is(DOUBLE)) {
        system->addSystemMetaFPVariable(name, true, 0.0, dynamic);
    } else {
        throw Bug("Cannot add variable");
    }
    entry->size = variableCount(dynamic) - entry->getOffset();
}
