#pragma once
// The scalar-set description that the compiler fills while declarations and processes are compiled and
// that the symmetry reduction reads afterwards.
//
// This is the least the compiler needs until the symmetry reduction lands: it remembers whether any
// scalar set was met, so that Compiler::hasScalarsets answers right. It records nothing a reduction could
// use; the symmetry reduction replaces it in place.

#include <cstdint>

#include "model/handles.h"

class Compiler;
class Variable;

class ScalarsetInfo {
public:
    explicit ScalarsetInfo(Compiler* compiler) : compiler(compiler) {}

    // Enters an array level (noting a scalar-set index type); popScope leaves it.
    void pushType(const ZOLT::type_t& type);
    void popScope();
    // The current element index or process-set parameter value.
    void pushIndex(int32_t value);
    void popIndex();
    // A state variable of the type, under the values pushed now.
    void addVariable(const ZOLT::type_t& type, Variable* variable);
    void recordStateSlot(uint32_t slot);
    void recordProcessSlot(int32_t processIndex);

    // True when no scalar-set record was collected.
    bool isEmpty() const { return !sawScalarset; }

    Compiler* getCompiler() const { return compiler; }

private:
    Compiler* compiler;
    bool sawScalarset = false;
    int32_t depth = 0;
    int32_t indices = 0;
};
