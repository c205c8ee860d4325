/*
 * Turns a declared function type into a libffi call and runs that call on engine variables. The
 * constructor maps each type, fills one descriptor per parameter and records in argumentValues the
 * addresses of cells inside those descriptors, so the descriptor vector must not be resized
 * afterwards. Before the first call, each descriptor needs its variable and a non-void function
 * needs its resultVariable. A call then copies variables into the cells, invokes the library,
 * stores the result and finally copies referenced values back. Pointers given to the library lead
 * to these cells and buffers, not to engine variables.
 */
#include "vm/ffi.h"

#include <climits>
#include <cstring>

#include "common/exceptions.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "vm/compile_error.h"
#include "vm/compiler_interface.h"

namespace {

using namespace ZOLT;

const char* const notSupported = "Passing to external function of this type is not supported";
const char* const notSupportedAtCall = "Passing of such type to external function passing is not supported";

// Through name labels and constant prefixes.
type_t lookThrough(type_t type) {
    while ((type.getKind() == LABEL || type.getKind() == CONSTANT) && type.size() > 0) type = type[0];
    // A prefix without a child is returned as it is, because the loop tests size() before reading
    // type[0].
    return type;
}

bool isIntegerKind(int32_t kind) {
    return kind == INT || kind == RANGE;
}
// Clocks cross the boundary as doubles, so both kinds use getDoubleValue and setDoubleValue below.
bool isDoubleKind(int32_t kind) {
    return kind == DOUBLE || kind == CLOCK;
}

// A record stands for a pointer of the library: exactly two integer fields (low and high halves).
bool isPointerRecord(const type_t& record) {
    if (record.size() != 2) return false;
    for (uint32_t i = 0; i < 2; ++i)
        if (!isIntegerKind(lookThrough(record[i]).getKind())) return false;
    return true;
}

// Size in bytes of one packed array element. A record takes 8 for its two 32-bit halves, and 0
// marks a kind that the constructor refuses as an array element.
uint32_t elementSize(int32_t kind) {
    if (isDoubleKind(kind) || kind == RECORD) return 8;
    if (isIntegerKind(kind)) return 4;
    if (kind == BOOL) return 1;
    return 0;
}

// Static and dynamic variables share one index space, statics first: with 10 statics, index 12 is
// dynamicVariables[2]. The index must name an existing variable.
Variable& variableAt(const System& system, int32_t index) {
    const uint32_t u = static_cast<uint32_t>(index);
    const size_t statics = system.variables.size();
    return u < statics ? *system.variables[u] : *system.dynamicVariables[u - statics];
}

// Truncation toward zero; NaN and values outside the 32-bit range give the lowest value.
int32_t truncated(double value) {
    // Casting an out-of-range double to int32_t is undefined, so the range is tested first. The
    // negated form also catches NaN, for which both comparisons are false. The bounds are
    // exclusive because the fraction is cut off: -2147483648.5 still yields -2147483648.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t low(uint64_t cell) {
    return static_cast<int32_t>(static_cast<uint32_t>(cell));
}
int32_t high(uint64_t cell) {
    return static_cast<int32_t>(static_cast<uint32_t>(cell >> 32));
}
// Each half becomes unsigned before it is widened, otherwise a negative low half would sign-extend
// over the high one. halves(-1, 2) is 0x00000002FFFFFFFF, from which low gives -1 and high gives 2
// again.
uint64_t halves(int32_t lowHalf, int32_t highHalf) {
    return static_cast<uint64_t>(static_cast<uint32_t>(lowHalf)) |
           static_cast<uint64_t>(static_cast<uint32_t>(highHalf)) << 32;
}

// Copies the bit pattern, not the numeric value. memcpy avoids reading the integer cell through a
// pointer of another type.
void storeDouble(uint64_t& cell, double value) {
    std::memcpy(&cell, &value, sizeof value);
}
double loadDouble(const uint64_t& cell) {
    double value;
    std::memcpy(&value, &cell, sizeof value);
    return value;
}

// A NUL-terminated copy of the text, so that a library writing through the pointer cannot reach the
// engine's own strings.
void* copyText(std::vector<char>& buffer, const std::string& text) {
    // The returned pointer holds until the same buffer is filled again, so each descriptor owns
    // one. data() is taken after push_back, which may reallocate.
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    return buffer.data();
}

} // namespace

ffi_type* ffiTypeOf(const type_t& type) {
    switch (type.getKind()) {
    case VOID_TYPE:
        return &ffi_type_void;
    case INT:
    case RANGE:
        return &ffi_type_sint32;
    case BOOL:
        return &ffi_type_uint8;
    case DOUBLE:
    case CLOCK:
        return &ffi_type_double;
    case STRING:
    case CHANNEL:
    case BROADCAST:
        return &ffi_type_sint8;
    case RECORD:
        if (!isPointerRecord(type))
            throw CompileError(
                "Records are currently used for external pointers - thus must have one integer-field "
                "for 32 bit platform, two for a 64 bit platform.",
                type.getPosition());
        return &ffi_type_pointer;
    case REF: {
        // References to arrays and strings are settled before the recursion below, which would
        // throw for an array.
        const type_t referenced = lookThrough(type[0]);
        if (referenced.getKind() == ARRAY || referenced.getKind() == STRING) return &ffi_type_pointer;
        // The recursive call checks that the referenced type can be passed at all, and its result
        // rules out a pointer to a pointer, such as a reference to a pointer record.
        if (ffiTypeOf(type[0]) == &ffi_type_pointer) throw CompileError(notSupported, type.getPosition());
        return &ffi_type_pointer;
    }
    case ARRAY:
        throw CompileError("Array must be sent as reference", type.getPosition());
    case CONSTANT:
    case LABEL:
        return ffiTypeOf(type[0]);
    default:
        throw CompileError(notSupported, type.getPosition());
    }
}

FFIFunction::FFIFunction() = default;

// Child 0 of the function type is the result and the others are parameters, so a type of size 3
// has two parameters and the type must have at least one child. The descriptors are sized from
// parameterCount, which works because the class declares parameterCount before descriptors.
FFIFunction::FFIFunction(const type_t& functionType, void* address, ProgramCompiler& compiler)
    : address(address), parameterCount(functionType.size() - 1), descriptors(parameterCount) {
    // Both arrays get their final size here. The call interface keeps the pointer to
    // argumentTypes, so that vector must not reallocate once the interface is prepared.
    argumentTypes.resize(parameterCount);
    argumentValues.resize(parameterCount);

    const type_t result = functionType[0];
    // The call interface also keeps the address of returnType, which therefore has to be a member
    // and not a local.
    returnType = *ffiTypeOf(result);
    // ffiTypeOf maps a reference to a pointer without complaint, so a reference result needs its
    // own refusal.
    if (lookThrough(result).getKind() == REF)
        throw CompileError("Return of reference-type from external function is not supported",
                           functionType.getPosition());
    resultKind = lookThrough(result).getKind();

    for (uint32_t i = 0; i < parameterCount; ++i) {
        const type_t parameter = functionType[i + 1];
        Descriptor& d = descriptors[i];
        argumentTypes[i] = ffiTypeOf(parameter);
        const type_t type = lookThrough(parameter);
        if (type.getKind() == REF && lookThrough(type[0]).getKind() == ARRAY) {
            const type_t array = lookThrough(type[0]);
            d.kind = ARRAY;
            const auto [lower, upper] = array.getArraySize().getRange();
            // Both bounds are inclusive: 0 to 4 gives 5 elements. The subtraction is done in 64
            // bits, and an upper bound below the lower one gives an empty array.
            const int64_t count =
                static_cast<int64_t>(compiler.evaluateConstant(upper)) - compiler.evaluateConstant(lower) + 1;
            d.elementCount = count > 0 ? static_cast<uint64_t>(count) : 0;
            d.elementKind = lookThrough(array[0]).getKind();
            const uint32_t size = elementSize(d.elementKind);
            // Nested arrays, strings and channels as elements end here, since elementSize gives 0
            // for them.
            if (size == 0) throw CompileError("Array type not supported for FFI", array.getPosition());
            // The extra byte keeps the allocation non-empty when the array has no elements.
            d.elements = std::make_unique<uint8_t[]>(d.elementCount * size + 1);
            d.elementsAddress = d.elements.get();
            // libffi wants the address of each argument. The argument here is itself a pointer,
            // hence the address of the field that holds the buffer's address.
            argumentValues[i] = &d.elementsAddress;
        } else if (type.getKind() == REF) {
            d.kind = REF;
            d.referencedKind = lookThrough(type[0]).getKind();
            // Default target for scalars. For strings and channels, call redirects pointerCell to
            // a text copy; argumentValues stays valid because it refers to pointerCell itself.
            d.pointerCell = &d.valueCell;
            argumentValues[i] = &d.pointerCell;
        } else {
            d.kind = type.getKind();
            argumentValues[i] = &d.valueCell;
        }
    }

    if (ffi_prep_cif(&callInterface, FFI_DEFAULT_ABI, parameterCount, &returnType, argumentTypes.data()) !=
        FFI_OK)
        throw CompileError("Failed to prepare the external function", functionType.getPosition());
    // Set last, so it is true only after libffi has accepted the signature. A default-constructed
    // function keeps it false and call refuses to run.
    prepared = true;
}

FFIFunction::~FFIFunction() = default;

void FFIFunction::call(EvaluationContext& ctx, System& system, ZOLT::position_t position) {
    if (!prepared) throw Bug("External function called before it was prepared");
    const ZOLT::position_t* where = &position;
    // This always throws, so the checks below rely on it to stop before a table is indexed with a
    // bad value.
    const auto fail = [](const char* message, const Variable* variable) {
        throw CompileError(message, variable != nullptr ? variable->position : ZOLT::position_t());
    };

    // Arguments, in parameter order.
    for (Descriptor& d : descriptors) {
        Variable& parameter = *d.variable;
        if (d.kind == ARRAY) {
            // For a reference, the parameter variable holds the index of the first element. It is
            // remembered so that the write-back uses the same storage.
            const int32_t base = parameter.getValue(ctx, where);
            d.referenced = base;
            for (uint64_t k = 0; k < d.elementCount; ++k) {
                // Added as unsigned numbers, because signed overflow would be undefined.
                const int32_t index =
                    static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(k));
                if (isIntegerKind(d.elementKind)) {
                    const int32_t value = variableAt(system, index).getValue(ctx, where);
                    std::memcpy(d.elements.get() + 4 * k, &value, 4);
                } else if (d.elementKind == BOOL) {
                    d.elements[k] = variableAt(system, index).getValue(ctx, where) != 0 ? 1 : 0;
                } else if (isDoubleKind(d.elementKind)) {
                    const double value = variableAt(system, index).getDoubleValue(ctx, where);
                    std::memcpy(d.elements.get() + 8 * k, &value, 8);
                } else if (d.elementKind == RECORD) {
                    // A record element fills two variables, so element k starts at base + 2k: with
                    // base 10, element 3 is read from variables 16 and 17, low half first.
                    const int32_t first = static_cast<int32_t>(static_cast<uint32_t>(base) + 2 * k);
                    const uint64_t value = halves(variableAt(system, first).getValue(ctx, where),
                                                  variableAt(system, first + 1).getValue(ctx, where));
                    std::memcpy(d.elements.get() + 8 * k, &value, 8);
                } else {
                    // Not reached as long as these branches cover the kinds to which elementSize
                    // gives a size.
                    fail(notSupportedAtCall, &variableAt(system, index));
                }
            }
        } else if (d.kind == REF) {
            const int32_t index = parameter.getValue(ctx, where);
            d.referenced = index;
            if (isIntegerKind(d.referencedKind) || d.referencedKind == BOOL) {
                d.valueCell = static_cast<uint32_t>(variableAt(system, index).getValue(ctx, where));
                d.pointerCell = &d.valueCell;
            } else if (isDoubleKind(d.referencedKind)) {
                storeDouble(d.valueCell, variableAt(system, index).getDoubleValue(ctx, where));
                d.pointerCell = &d.valueCell;
            } else if (d.referencedKind == STRING) {
                // A string variable holds an index into the string table, which is checked before
                // the text is copied.
                const int32_t text = variableAt(system, index).getValue(ctx, where);
                if (text < 0 || static_cast<uint32_t>(text) >= system.stringTable.size())
                    fail(notSupportedAtCall, &parameter);
                d.pointerCell = copyText(d.text, system.stringTable[text]);
            } else if (d.referencedKind == CHANNEL || d.referencedKind == BROADCAST) {
                // Negative for a receiving use; 0 and values beyond the channels name none.
                const int32_t channel = variableAt(system, index).getValue(ctx, where);
                // Negated in 64 bits because INT32_MIN has no positive 32-bit counterpart. Ids
                // count from 1: the value -3 gives id 3 and the name of channels[2].
                const int64_t id = channel < 0 ? -static_cast<int64_t>(channel) : channel;
                if (id == 0 || static_cast<uint64_t>(id) > system.channels.size())
                    fail(notSupportedAtCall, &parameter);
                d.pointerCell = copyText(d.text, system.channels[id - 1].name);
            } else {
                fail(notSupportedAtCall, &parameter);
            }
        } else if (isIntegerKind(d.kind)) {
            d.valueCell = static_cast<uint32_t>(parameter.getValue(ctx, where));
        } else if (d.kind == BOOL) {
            d.valueCell = parameter.getValue(ctx, where) != 0 ? 1 : 0;
        } else if (isDoubleKind(d.kind)) {
            storeDouble(d.valueCell, parameter.getDoubleValue(ctx, where));
        } else if (d.kind == RECORD) {
            // The descriptor names the record's second field, so the low half lies one variable
            // before it.
            const int32_t second = parameter.number;
            d.valueCell =
                halves(variableAt(system, second - 1).getValue(ctx, where), parameter.getValue(ctx, where));
        } else {
            // Texts by value reach the library as a signed byte that nothing sets: give it a defined 0.
            d.valueCell = 0;
        }
    }

    // Result storage.
    Variable* storage = nullptr;
    if (resultKind != VOID_TYPE) {
        // Some types pass the constructor but cannot be stored, a string result for example.
        // Checking here, before ffi_call, means that the library function does not run and no
        // variable has been written yet.
        if (!(isIntegerKind(resultKind) || resultKind == BOOL || isDoubleKind(resultKind) ||
              resultKind == RECORD))
            fail("Return type from external function is not supported", resultVariable.get());
        // The result variable holds the index of the storage, not the result itself.
        storage = &variableAt(system, resultVariable->getValue(ctx, where));
    }

    // Eight bytes fit the widest results, a double or a pointer. libffi also needs this room for
    // small integers, which it widens to a full register.
    uint64_t result = 0;
    ffi_call(&callInterface, FFI_FN(address), &result, argumentValues.data());

    if (storage != nullptr) {
        if (isIntegerKind(resultKind) || resultKind == BOOL) {
            storage->setValue(ctx, low(result), where);
        } else if (isDoubleKind(resultKind)) {
            // The storage receives both forms: a result of 3.7 stores 3 as the integer value and
            // 3.7 as the double.
            const double value = loadDouble(result);
            storage->setValue(ctx, truncated(value), where);
            storage->setDoubleValue(ctx, value, where);
        } else {
            storage->setValue(ctx, low(result), where);
            // The storage is the record's first field here, so the high half goes one variable
            // after it, unlike a record parameter, whose descriptor names the second field.
            variableAt(system, storage->number + 1).setValue(ctx, high(result), where);
        }
    }

    // Write-back through the references; values outside a variable's range are dropped.
    for (Descriptor& d : descriptors) {
        // Runs after the result is stored, in parameter order, so when two targets are the same
        // variable the later write wins. Referenced strings and channels match neither branch and
        // are not written back.
        if (d.kind == REF) {
            if (isIntegerKind(d.referencedKind) || d.referencedKind == BOOL)
                variableAt(system, d.referenced).setValue(ctx, low(d.valueCell), where);
            else if (isDoubleKind(d.referencedKind))
                variableAt(system, d.referenced).setDoubleValue(ctx, loadDouble(d.valueCell), where);
        } else if (d.kind == ARRAY) {
            for (uint64_t k = 0; k < d.elementCount; ++k) {
                const bool record = d.elementKind == RECORD;
                const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(d.referenced) +
                                                           static_cast<uint32_t>(record ? 2 * k : k));
                Variable& element = variableAt(system, index);
                // A constant array keeps its values; clocks count as constant variables but are written.
                if (element.isConstant() && element.getKind() != 2) break;
                if (isIntegerKind(d.elementKind)) {
                    int32_t value;
                    std::memcpy(&value, d.elements.get() + 4 * k, 4);
                    element.setValue(ctx, value, where);
                } else if (d.elementKind == BOOL) {
                    element.setValue(ctx, d.elements[k] != 0 ? 1 : 0, where);
                } else if (isDoubleKind(d.elementKind)) {
                    double value;
                    std::memcpy(&value, d.elements.get() + 8 * k, 8);
                    element.setDoubleValue(ctx, value, where);
                } else {
                    uint64_t value;
                    std::memcpy(&value, d.elements.get() + 8 * k, 8);
                    element.setValue(ctx, low(value), where);
                    variableAt(system, index + 1).setValue(ctx, high(value), where);
                }
            }
        }
    }
}
