/*
 * Plays two traces as one by moving a single cursor through first, then second, then to null,
 * which marks the end. Building, resetting and stepping all finish in skipEnded(), so that the
 * cursor rests on a trace with something left or on null.
 */
#include "check/trace.h"

#include "runtime/transition.h"

#include <utility>

Transition NullTrace::current() {
    Edge* const end[] = {nullptr};
    return internTransition(end);
}

ConcatTrace::ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
    : first(std::move(first)), second(std::move(second)) {
    reset();
}

void ConcatTrace::skipEnded() {
    if (walked == first && first->atEnd()) {
        walked = second;
        second->reset();
    }
    // Also runs right after the switch above, so an empty second trace ends the walk at once.
    if (walked == second && second->atEnd()) walked = nullptr;
}

void ConcatTrace::reset() {
    walked = first;
    first->reset();
    skipEnded();
}

void ConcatTrace::next() {
    if (!walked) return;
    walked->next();
    skipEnded();
}

int ConcatTrace::size() {
    return first->size() + second->size();
}

Transition ConcatTrace::current() {
    return walked->current();
}

bool ConcatTrace::atEnd() {
    return walked == nullptr;
}

std::shared_ptr<Trace> concatTraces(const std::shared_ptr<Trace>& first,
                                    const std::shared_ptr<Trace>& second) {
    if (!first || first->size() == 0) return second;
    if (!second || second->size() == 0) return first;
    return std::make_shared<ConcatTrace>(first, second);
}
