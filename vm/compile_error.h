#pragma once
// The error of the model compiler and of the external-function layer: a model error (a "$" key or a plain
// text) at the source position of the offending construct, or at no position.

#include <stdexcept>
#include <string>

#include "model/position.h"

class CompileError : public std::logic_error {
public:
    CompileError(const std::string& message, ZOLT::position_t position);
    explicit CompileError(const std::string& message);
    CompileError(const CompileError&) = default;
    CompileError& operator=(const CompileError&) = default;
    ~CompileError() override;

    ZOLT::position_t position;
};
