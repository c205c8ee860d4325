/*
 * Composes the texts of the time-lock and Zeno errors in static functions that run before the base
 * class is constructed, because a std::logic_error takes its text only then.
 */
#include "simulate/simulation_errors.h"

#include <sstream>

#include "runtime/model.h"
#include "runtime/states.h"
#include "runtime/system.h"

namespace {

// Indices run through system.processes first and go on into dynamicProcesses: with 3 of the
// former, index 4 is dynamicProcesses[1]. An index past both gives null.
const Process* processAt(const System& system, int64_t index) {
    const auto i = static_cast<size_t>(index);
    if (i < system.processes.size()) return system.processes[i].get();
    const size_t k = i - system.processes.size();
    return k < system.dynamicProcesses.size() ? system.dynamicProcesses[k].get() : nullptr;
}

} // namespace

TimeLockError::TimeLockError(const System& system, const ConcreteState& state, int64_t process)
    : InvalidStateReachedError(message(system, state, process)) {}

std::string TimeLockError::message(const System& system, const ConcreteState& state, int64_t process) {
    std::ostringstream out;
    out << "Time-lock error:\n";
    // The run loop passes -1, which must not reach the casts to size_t below.
    if (process >= 0) {
        const Process* p = processAt(system, process);
        const auto slot = static_cast<size_t>(process);
        const Location* location = slot < state.locations.size() ? state.locations[slot] : nullptr;
        // A missing process or location leaves its name empty, so the dot stays.
        out << "in " << (p != nullptr ? p->name : std::string()) << "."
            << (location != nullptr ? location->name : std::string()) << "\n";
    }
    out << "State:\n";
    state.print(out);
    return out.str();
}

ZenoError::ZenoError(const ConcreteState& state, uint64_t count, double time)
    : InvalidStateReachedError(message(state, count, time)) {}

std::string ZenoError::message(const ConcreteState& state, uint64_t count, double time) {
    std::ostringstream out;
    out << "Probably Zeno behavior (infinitely many discrete transitions in finite amount of time):\n";
    // The run loop passes the delay summed since it last restarted its count, not the run's whole
    // time.
    out << "Executed more than " << count << " discrete transition while delaying only " << time
        << " time units.\n";
    out << "State: ";
    state.print(out);
    out << "\n";
    return out.str();
}
