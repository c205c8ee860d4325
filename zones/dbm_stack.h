// Stack space for the per-call clock sets and tables of the matrix routines (no heap on these paths).
#pragma once

#include <alloca.h>
#include <cstring>

#include "zones/dbm.h"

// A zeroed clock set of clockSetWords(dim) words (at least one) in the caller's stack frame.
#define KAVREL_STACK_CLOCKSET(name, dim)                                                                     \
    const uint32_t name##Words_ = ::dbm::clockSetWords(dim) ? ::dbm::clockSetWords(dim) : 1u;                \
    uint32_t* name = static_cast<uint32_t*>(alloca(name##Words_ * sizeof(uint32_t)));                        \
    std::memset(name, 0, name##Words_ * sizeof(uint32_t))
