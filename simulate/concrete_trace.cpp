/*
 * Recorder callbacks build up one pending entry: delays add up and a transition waits until the
 * next state arrives, which closes the entry with its own copy of that state. A state reported
 * with no transition pending is skipped, and its delay carries over. finish comes last, because
 * only it gives an entry to time that passed after the final transition.
 */
#include "simulate/concrete_trace.h"

#include "explore/job.h"
#include "explore/pipeline.h"

namespace {

void deleteConcreteTrace(ConcreteTrace* trace) {
    delete trace;
}

} // namespace

void installConcreteTraceRecords() {
    jobRecordHooks().deleteConcreteTrace = &deleteConcreteTrace;
}

ConcreteTrace::ConcreteTrace(std::unique_ptr<ConcreteState> initial)
    : pendingTransition(emptyTransition()), initial(std::move(initial)) {}

ConcreteTrace::ConcreteTrace(const ConcreteState& start)
    : ConcreteTrace(std::make_unique<ConcreteState>(start)) {}

// Interned transitions belong to the global table and are not freed here.
ConcreteTrace::~ConcreteTrace() = default;

void ConcreteTrace::appendPending(const ConcreteState& state) {
    entries.push_back({pendingTime, pendingTransition, std::make_unique<ConcreteState>(state)});
    pendingTime = 0;
    pendingTransition = emptyTransition();
    pendingFlag = false;
}

void ConcreteTrace::recordState(const ConcreteState& state) {
    if (pendingFlag) appendPending(state);
}

void ConcreteTrace::addDelay(double delay, const ConcreteState&) {
    pendingTime += delay;
}

void ConcreteTrace::recordTransition(Edge* const* edges, const ConcreteState&) {
    pendingTransition = internTransition(edges);
    pendingFlag = true;
}

void ConcreteTrace::finish(const ConcreteState& state) {
    // A remaining delay of 2.5 with no transition becomes an entry holding the empty transition;
    // with neither pending, nothing is added.
    if (pendingTime > 0) pendingFlag = true;
    if (pendingFlag) appendPending(state);
}

const ConcreteState& ConcreteTrace::lastState() const {
    return entries.empty() ? *initial : *entries.back().state;
}
