// Declarations: every declared name becomes runtime variables of the System,
// with ranges and initial values, recorded in its process's variable sets;
// locations and functions are handed on.

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "common/exceptions.h"
#include "common/load_ticks.h"
#include "compiler/compiler.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"

using namespace ZOLT;

namespace {

EvaluationContext& constantContext() {
    static EvaluationContext context(nullptr);
    return context;
}

// "%s[%d]" cut to 254 characters.
std::string elementPrefix(const std::string& name, int32_t index) {
    // The buffer holds the cut text and its end mark, so an index behind a very long name may be
    // missing from the result.
    char buffer[255];
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), index);
    return buffer;
}

int32_t integerReading(const InitialValue& v) {
    return v.isInt ? v.intValue : truncateToInt32(v.doubleValue);
}

double doubleReading(const InitialValue& v) {
    return v.isInt ? static_cast<double>(v.intValue) : v.doubleValue;
}

// A declaration outside any process has no variable sets, so nothing is recorded for it.
// Parameters go to a set of their own because setArguments hands out the arguments of a dynamic
// instance by walking that set in order.
void recordVariable(Process* process, int32_t index, bool isParameter) {
    if (!process) return;
    addInterval(isParameter ? process->parameterVariables : process->localVariables, index, index);
}

} // namespace

// Sixteen significant digits keep short decimals short: 0.1 gives "0.1", where seventeen digits
// would give "0.10000000000000001".
std::string doubleToText(double value) {
    std::ostringstream out;
    out.precision(16);
    out << value;
    return out.str();
}

// Initial values are taken one by one from those already queued, so the variables must be made in
// the same order as the values were queued. Records and arrays come back here for each field or
// element, with the name so far as prefix. The result of a declaration inside a process is always
// false; only one without a process passes on what its branch found.
bool Compiler::compileDeclaration(Process* process, const std::string& prefix, Symbol* entry, bool dynamic) {
    const std::string name = prefix + entry->name;
    // The offset is the number of variables that exist before this declaration, hence the number
    // of its first one. The element entry of an array comes through here once per element and ends
    // up with the offset of the last.
    entry->setOffset(variableCount(dynamic));
    const type_t& type = entry->type;
    const position_t& valuePosition =
        entry->expression.empty() ? type.getPosition() : entry->expression.getPosition();
    auto next = [&] { return takeInitialValue(valuePosition); };
    bool result = false;

    // A reference takes one constant that holds the number of the variable it stands for;
    // argumentText follows that number back to the target.
    if (entry->ref) {
        VariablePtr v = system->addConstantVariable(integerReading(next()), dynamic);
        recordVariable(process, v->number, entry->isParameter);
    } else if (type.is(CLOCK)) {
        const InitialValue initial = next();
        const double value = doubleReading(initial);
        // A start value that is no whole number in the 32-bit range restricts the System: 2.0
        // passes, while 2.5 sets the flag, and so does NaN because it fails every comparison.
        if (!initial.isInt && !(value == 0.0 || (value >= -2147483648.0 && value <= 2147483647.0 &&
                                                 std::trunc(value) == value)))
            system->smcOnly = true;
        VariablePtr v = system->addClockVariable(name, value, dynamic, type.is(HYBRID));
        if (process) addInterval(process->localClocks, v->number, v->number);
        // Hybrid and dynamic clocks lie outside the zones that a permutation of clocks acts on.
        if (!dynamic && !type.is(HYBRID))
            scalarsetInfo.recordClock(static_cast<uint32_t>(system->clocks.size() - 1));
    } else if (type.is(CHANNEL)) {
        // A channel takes no initial value. Its variable is a constant holding the channel's id,
        // which gives references to channels a variable to point at.
        const ChannelId id = system->addChannel(type.is(URGENT), type.is(BROADCAST), name);
        system->addConstantVariable(static_cast<int32_t>(id), dynamic);
    } else if (type.is(DOUBLE)) {
        const double value = doubleReading(next());
        VariablePtr v;
        if (type.is(CONSTANT)) {
            v = system->addConstantFPVariable(value, dynamic);
        } else if (type.is(META)) {
            v = system->addSystemMetaFPVariable(name, false, value, dynamic);
        } else {
            v = system->addFPVariable(name, value, dynamic);
            result = true;
        }
        // Constant, meta and ordinary doubles all land in this one set, so startInstance has to
        // tell them apart when it walks it.
        if (process) addInterval(process->localDoubles, v->number, v->number);
    } else if (type.is(STRING)) {
        if (!type.is(CONSTANT)) throw CompileError("$Strings_should_always_be_const", type.getPosition());
        VariablePtr v = system->addConstantVariable(integerReading(next()), dynamic);
        recordVariable(process, v->number, entry->isParameter);
    } else if (type.is(INT) || type.is(SCALAR)) {
        const InitialValue initial = next();
        const int32_t value = integerReading(initial);
        int32_t lower = std::numeric_limits<int32_t>::min();
        int32_t upper = std::numeric_limits<int32_t>::max();
        if (type.is(RANGE)) {
            std::tie(lower, upper) = evaluateRange(type);
            // The range is tested before the value. With the bounds 5 and 3 no value fits, and the
            // other order would blame the initialiser for a fault in the type.
            if (upper < lower)
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
            if (value > upper || value < lower)
                throw CompileError("$Initial_value_out_of_range", initial.position);
        }
        VariablePtr v;
        if (type.is(CONSTANT)) {
            v = system->addConstantVariable(value, dynamic);
        } else if (type.is(META)) {
            v = system->addSystemMetaVariable(name, false, lower, upper, value, dynamic);
            // The value is written right away through the context without a state, besides being
            // handed over as the initial value.
            v->setValue(constantContext(), value, nullptr);
        } else {
            v = system->addStateVariable(name, lower, upper, value, dynamic);
            // Only state variables are registered here, not constants or meta variables. The
            // indices that compileArray has pushed around this call place the variable within its
            // arrays.
            scalarsetInfo.addVariable(type, v.get());
            result = true;
        }
        recordVariable(process, v->number, entry->isParameter);
    } else if (type.is(BOOL)) {
        // Any nonzero reading becomes 1, so that an initialiser of 5 still fits the range 0 to 1
        // given to the variable below.
        const int32_t value = integerReading(next()) != 0 ? 1 : 0;
        VariablePtr v;
        if (type.is(CONSTANT)) {
            v = system->addConstantVariable(value, dynamic);
        } else if (type.is(META)) {
            v = system->addSystemMetaVariable(name, false, 0, 1, value, dynamic);
            v->setValue(constantContext(), value, nullptr);
        } else {
            v = system->addStateVariable(name, 0, 1, value, dynamic);
            scalarsetInfo.addVariable(type, v.get());
            result = true;
        }
        recordVariable(process, v->number, entry->isParameter);
    } else if (type.is(RECORD)) {
        // The recursive call stands before the "||", so every field is compiled. With the old
        // result in front, the first true would skip the remaining fields and leave their values
        // in the queue.
        for (Symbol* field = entry->getFirstChild().get(); field; field = field->getNextSibling().get())
            result = compileDeclaration(process, name + ".", field, dynamic) || result;
    } else if (type.is(ARRAY)) {
        result = compileArray(process, name, entry, dynamic);
    } else if (type.is(LOCATION)) {
        compileLocation(entry, dynamic, process);
    } else if (type.is(FUNCTION) || type.is(EXTERNAL_FUNCTION)) {
        compileFunction(entry, dynamic, prefix);
    }
    // The size counts every variable made since the offset was taken: an int array of three
    // elements declared after ten variables has offset 10 and size 3.
    entry->size = variableCount(dynamic) - entry->getOffset();
    return process ? false : result;
}

// Booleans that are not constant are gathered first and created together; all other elements are
// compiled one at a time through compileDeclaration. Both ways take the initial values in index
// order.
bool Compiler::compileArray(Process* process, const std::string& name, Symbol* entry, bool dynamic) {
    const type_t& type = entry->type;
    const type_t element = type.strip().getKind() == ARRAY ? type.getSub() : type_t();
    Symbol* elementEntry = entry->getFirstChild().get();
    if (!elementEntry) throw Bug("Array " + name + " has no element entry");
    if (entry->arrayLower > entry->arrayUpper)
        throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
    const type_t indexType = type.getArraySize();
    const position_t& valuePosition =
        entry->expression.empty() ? type.getPosition() : entry->expression.getPosition();
    if (element.is(BOOL) && !type.isConstant()) {
        std::vector<bool> bits;
        // The 64-bit counter lets the loop end even if the upper bound is 2147483647, where a
        // 32-bit counter would overflow.
        for (int64_t i = entry->arrayLower; i <= entry->arrayUpper; ++i) {
            kavrel::loadTick();
            bits.push_back(integerReading(takeInitialValue(valuePosition)) != 0);
        }
        const bool meta = element.is(META);
        // Packed arrays of a dynamic instance stay with its dynamic variables:
        // registering them among the static ones would shift every dynamic index
        // that code already refers to.
        std::vector<VariablePtr> variables;
        if (meta && dynamic) {
            for (size_t k = 0; k < bits.size(); ++k) {
                variables.push_back(system->addSystemMetaVariable(
                    elementPrefix(name, entry->arrayLower + static_cast<int32_t>(k)), false, 0, 1, bits[k],
                    true));
                variables.back()->setValue(constantContext(), bits[k] ? 1 : 0, nullptr);
            }
        } else if (meta) {
            variables = system->addSystemMetaArray(name, false, entry->arrayLower, bits);
        } else {
            variables = system->addStateBitArray(name, entry->arrayLower, bits, dynamic);
        }
        if (process) {
            for (const VariablePtr& v : variables) addInterval(process->localVariables, v->number, v->number);
        }
        if (!meta) {
            scalarsetInfo.pushType(indexType);
            // Position k belongs to index arrayLower + k, so with a lower bound of 2 the first
            // variable is registered under index 2. Each index is popped before the next is
            // pushed, and the scope of the index type is closed after the last.
            for (size_t k = 0; k < variables.size(); ++k) {
                scalarsetInfo.pushIndex(entry->arrayLower + static_cast<int32_t>(k));
                scalarsetInfo.addVariable(element, variables[k].get());
                scalarsetInfo.popIndex();
            }
            scalarsetInfo.popScope();
        }
        return true;
    }
    bool result = false;
    scalarsetInfo.pushType(indexType);
    for (int64_t i = entry->arrayLower; i <= entry->arrayUpper; ++i) {
        kavrel::loadTick();
        scalarsetInfo.pushIndex(static_cast<int32_t>(i));
        // Called before the "||" for the same reason as with record fields: every element must be
        // compiled, whatever the earlier ones returned.
        result = compileDeclaration(process, elementPrefix(name, static_cast<int32_t>(i)), elementEntry,
                                    dynamic) ||
                 result;
        scalarsetInfo.popIndex();
    }
    scalarsetInfo.popScope();
    return result;
}

// Gives the text of an argument: the target's name for a reference, the computed value for a
// constant integer or double, and the expression as written for the rest. A constant argument 2 +
// 3 thus reads "5".
std::string Compiler::argumentText(Symbol* entry) {
    const type_t& type = entry->type;
    if (entry->ref) {
        Variable* reference = getVariable(entry->getOffset());
        const int32_t index = reference->evaluate(constantContext());
        Variable* target = getVariable(index);
        std::string text;
        if (type.stripArray().is(CHANNEL)) {
            // The sign of a channel value does not matter here: -3 and 3 both name channel 3.
            // Negating in 64 bits keeps the smallest 32-bit value from overflowing.
            const int32_t c = target->evaluate(constantContext());
            const int64_t id = c < 0 ? -int64_t{c} : c;
            if (id < 1 || static_cast<uint64_t>(id) > system->channels.size())
                throw Bug("Reference to a channel that does not exist");
            text = system->getChannel(static_cast<ChannelId>(id)).name;
        } else {
            text = target->name;
        }
        if (type.strip().getKind() == ARRAY) {
            // A reference to an array leads to an element, whose name loses its last three
            // characters: "a[0]" becomes "a".
            if (text.size() >= 3) text.resize(text.size() - 3);
        }
        return text;
    }
    if (type.isConstant() && type.isIntegral()) return std::to_string(evaluateConstant(entry->expression));
    if (type.isConstant() && type.is(DOUBLE)) return doubleToText(evaluateDoubleConstant(entry->expression));
    return entry->expression.str();
}
