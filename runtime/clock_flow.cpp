#include "runtime/clock_flow.h"

#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"

ClockFlow clockFlowOf(System& system, Expression* update) {
    ClockFlow flow;
    if (update == nullptr) return flow;
    ReadWriteVisitor visitor(&system);
    update->accept(visitor);
    flow.written = system.clockIntervals(visitor.getWrittenClocks());
    flow.read = system.clockIntervals(visitor.getReadClocks());
    // An update that writes no clock moves none.
    flow.exact = flow.written.empty();
    return flow;
}

ClockFlow clockFlowOf(System& system, const Edge& edge) {
    if (edge.clockFlow) return *edge.clockFlow;
    return clockFlowOf(system, edge.update.get());
}
