#pragma once
// Calls of functions that a model declares in external dynamic libraries.

#include "model/position.h"

class EvaluationContext;
class System;

class FFIFunction {
public:
    virtual ~FFIFunction();
    void call(EvaluationContext& context, System& system, ZOLT::position_t position);
};
