/*
 * Judges whether a run is worth recording and whether its trace beats the stored one, leaving any
 * replacement to the caller.
 */
#include "simulate/trace_selection.h"

bool TraceSelection::wantsTrace() const {
    return kind == every || (kind == first && !stored);
}

bool TraceSelection::isShorter(const ConcreteTrace& trace) const {
    return !stored || trace.size() < stored->size();
}

bool TraceSelection::isSmaller(uint32_t index, const ConcreteTrace& trace) const {
    if (!stored) return true;
    const ConcreteState& mine = trace.lastState();
    const ConcreteState& theirs = stored->lastState();
    // An index past either state's end counts as not smaller, so neither array is read out of
    // range.
    if (index >= mine.size || index >= theirs.size) return false;
    return mine.getValuesConst()[index] < theirs.getValuesConst()[index];
}
