#include "vm/ffi.h"

#include "common/exceptions.h"

FFIFunction::~FFIFunction() = default;

void FFIFunction::call(EvaluationContext&, System&, ZOLT::position_t) {
    throw Bug("External function calls are not available yet");
}
