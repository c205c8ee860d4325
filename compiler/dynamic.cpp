// Instances of dynamic templates made while a simulation runs.

#include "common/exceptions.h"
#include "compiler/compiler.h"

int32_t Compiler::spawnInstance(int32_t, const std::vector<int32_t>&, EvaluationContext&) {
    throw Bug("Spawning instances of dynamic templates is not available yet");
}
