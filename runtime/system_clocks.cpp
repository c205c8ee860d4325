/*
 * Maps clock numbers to variable names by evaluating each continuous variable once, and separately
 * joins a message, a hex code and the C library's text for that code.
 */
#include "runtime/system_clocks.h"

#include <cstring>
#include <sstream>

#include "runtime/context.h"
#include "runtime/states.h"
#include "runtime/system.h"

SystemClockAccessor::SystemClockAccessor(const System& system, const DiscreteState& state) : system(&system) {
    const size_t n = system.clocks.size() + system.hybridClocks.size() + system.dynamicClocks.size();
    indexMap.assign(n, 0);
    EvaluationContext ctx(const_cast<DiscreteState*>(&state));
    for (size_t i = 0; i < n; ++i) {
        // Negative results are not stored, since the map is unsigned; such an entry keeps the 0
        // from assign.
        const int32_t index = system.getContinuousVariable(static_cast<ContinuousIndex>(i))->evaluate(ctx);
        if (index >= 0) indexMap[i] = static_cast<uint32_t>(index);
    }
}

const std::string& SystemClockAccessor::getClockName(uint32_t clock) const {
    return system->getContinuousVariable(indexMap[clock])->name;
}

std::string windowsErrorText(const std::string& message, int32_t code) {
    std::ostringstream text;
    text << message << " 0x" << std::hex << static_cast<uint32_t>(code);
    // The C library's table of error texts; codes it does not know have no text.
    char buffer[256];
    // This is the GNU form, which returns the text's address and may leave buffer unused. Code 2
    // after "open" gives "open 0x2: No such file or directory".
    const char* known = strerror_r(code, buffer, sizeof buffer);
    if (known != nullptr && std::strncmp(known, "Unknown error", 13) != 0) text << ": " << known;
    return text.str();
}
