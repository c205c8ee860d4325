#pragma once
// Clock names for zone text, and the text of a system error.

#include <cstdint>
#include <string>
#include <vector>

#include "zones/fed_text.h"

class System;
class DiscreteState;

// Names clock index k after the continuous variable at indexMap[k]; with the System's clock numbering the
// map is its own inverse, so every clock gets its own name. Must not outlive its System.
class SystemClockAccessor : public dbm::ClockAccessor {
public:
    SystemClockAccessor(const System& system, const DiscreteState& state);
    const std::string& getClockName(uint32_t clock) const override;

    const System* system;
    std::vector<uint32_t> indexMap;
};

// m, " 0x", the code in lower-case hexadecimal, and ": " with the system's text for the code when it has
// one.
std::string windowsErrorText(const std::string& message, int32_t code);
