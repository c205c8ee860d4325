#pragma once
// The index spaces of the runtime model. They are all integers, but must never be mixed: a variable's
// number is not its slot, a clock index is not a continuous index, and so on.

#include <cstdint>

using VariableNumber = int32_t;   // position in the System's combined variable list
using SlotIndex = uint64_t;       // position in a state's integer, meta or double vector
using ClockIndex = uint32_t;      // zone dimension index; 0 the reference clock, 1 "#time"
using ContinuousIndex = uint32_t; // ordinary clocks, then hybrid clocks, then dynamic clocks
using ProcessIndex = int32_t;     // static processes first, then dynamic ones
using ChannelId = uint32_t;       // 1-based; 0 means no synchronisation
