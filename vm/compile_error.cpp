/*
 * Gives CompileError and ProgramCompiler out-of-line destructors, so their vtables can be emitted
 * once, with this source.
 */
#include "vm/compile_error.h"

#include "vm/compiler_interface.h"

CompileError::CompileError(const std::string& message, ZOLT::position_t position)
    : std::logic_error(message), position(position) {}
CompileError::CompileError(const std::string& message) : std::logic_error(message) {}
CompileError::~CompileError() = default;

ProgramCompiler::~ProgramCompiler() = default;
