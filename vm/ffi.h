#pragma once
// Calls of functions that a model declares in external dynamic libraries, through libffi. Arguments and
// results travel in variables: the compiler stores the arguments into the parameter variables before the
// ecall instruction and reads the result from the storage that the "return" variable designates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ffi.h>

#include "model/handles.h"
#include "model/position.h"

class EvaluationContext;
class System;
class Variable;
class ProgramCompiler;

// The libffi type that passes a declared type; CompileError at the type's position for a type that
// cannot be passed.
ffi_type* ffiTypeOf(const ZOLT::type_t& type);

class FFIFunction {
public:
    // One parameter: how it is passed and the cells libffi reads it from.
    struct Descriptor {
        // By value: the kind of the type (labels and constant prefixes looked through); REF for a
        // reference to a scalar; ARRAY for a reference to an array.
        int32_t kind = 0;
        // By value: the argument as libffi reads it. Reference to a scalar: a copy of the referenced
        // value, which pointerCell points to.
        uint64_t valueCell = 0;
        int32_t referencedKind = 0;
        void* pointerCell = nullptr;
        // Reference to an array.
        uint64_t elementCount = 0;
        int32_t elementKind = 0;
        std::unique_ptr<uint8_t[]> elements;
        void* elementsAddress = nullptr;
        // Per-call copy of a string or channel name handed to the library.
        std::vector<char> text;
        // Set by the compiler: the last variable allocated for the parameter (a record's second field; for
        // a reference, the variable holding the index of the referenced storage).
        Variable* variable = nullptr;
        // The variable (or first array element) that the call read and writes back to.
        int32_t referenced = 0;
    };

    // Maps the parameter and result types, sizes the array buffers (bounds evaluated by the compiler) and
    // prepares the call interface, once.
    FFIFunction(const ZOLT::type_t& functionType, void* address, ProgramCompiler& compiler);
    // An empty function of no parameters returning nothing, without an address (only stored in tables).
    FFIFunction();
    FFIFunction(const FFIFunction&) = delete;
    FFIFunction& operator=(const FFIFunction&) = delete;
    virtual ~FFIFunction();

    // Copies the arguments out of the parameter variables, calls the function, writes the result and the
    // reference arguments back. Every read and write goes through the context with the position.
    void call(EvaluationContext& context, System& system, ZOLT::position_t position);

    void* address = nullptr;
    ffi_cif callInterface{};
    ffi_type returnType{};
    std::vector<ffi_type*> argumentTypes;
    std::vector<void*> argumentValues;
    uint32_t parameterCount = 0;
    std::shared_ptr<Variable> resultVariable;
    std::vector<Descriptor> descriptors;

private:
    int32_t resultKind = 0;
    bool prepared = false;
};
