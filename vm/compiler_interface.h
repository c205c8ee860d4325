#pragma once
// What the bytecode machine asks of the model compiler that emits into its Program. The machine sits below
// the compiler, so the compiler implements this interface and the Program keeps a plain pointer to it.

#include <cstdint>
#include <vector>

#include "model/handles.h"

class EvaluationContext;

class ProgramCompiler {
public:
    virtual ~ProgramCompiler();

    // Runs the spawn instruction's work: makes an instance of dynamic template `templateNumber` present in
    // the context's concrete state (which the machine has checked exists) with the given arguments, and
    // answers the value the instruction leaves on the stack. It may append code to the Program and grow
    // its value stacks; the machine finds both anew afterwards.
    virtual int32_t spawnInstance(int32_t templateNumber, const std::vector<int32_t>& arguments,
                                  EvaluationContext& context) = 0;

    // The integer value of a constant expression, computed at compile time (array bounds of the
    // parameters of external functions).
    virtual int32_t evaluateConstant(const ZOLT::expression_t& expression) = 0;
};
