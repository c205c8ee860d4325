/*
 * Finds the owning process by its index and scans its edges in order, answering the given edge
 * itself wherever the lookup finds nothing.
 */
#include "learning/action_candidate.h"

#include "runtime/system.h"

const Edge* branchRepresentative(const Edge* edge, const System& system) {
    if (edge == nullptr || edge->branchNumber == 0) return edge;
    const Process* process = edge->process;
    if (process == nullptr) return edge;
    // The process as the System lists it, static processes first.
    const size_t index = process->index;
    // Dynamic processes are numbered on from the static ones: with 3 static processes, index 4 is
    // dynamicProcesses[1].
    const size_t statics = system.processes.size();
    const Process* listed = nullptr;
    if (index < statics)
        listed = system.processes[index].get();
    else if (index - statics < system.dynamicProcesses.size())
        listed = system.dynamicProcesses[index - statics].get();
    if (listed == nullptr) return edge;
    for (const EdgePtr& e : listed->edges)
        if (e->branchNumber == edge->branchNumber) return e.get();
    return edge;
}
