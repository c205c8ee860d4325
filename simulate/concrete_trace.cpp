#include "simulate/concrete_trace.h"

#include "explore/job.h"

namespace {

void deleteConcreteTrace(ConcreteTrace* trace) {
    delete trace;
}

} // namespace

void installConcreteTraceRecords() {
    jobRecordHooks().deleteConcreteTrace = &deleteConcreteTrace;
}
