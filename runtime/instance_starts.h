#pragma once
// What starting a dynamic instance changes outside the state: the arguments of the instance it takes and the
// initial values computed from them. Whoever makes a System's instances keeps them and is found through the
// System, so that a spawn that was only tried (a listing's trial firing) is taken back and leaves the
// instances as the states a client holds knew them.

#include <cstdint>
#include <type_traits>
#include <vector>

class System;
class InstanceStarts;

// The keeper of the System's instances; null while it has made none.
InstanceStarts* instanceStartsOf(const System& system);
// A null keeper forgets the System's.
void setInstanceStarts(const System& system, InstanceStarts* starts);

class InstanceStarts {
public:
    // The arguments each dynamic instance was last started with, by dynamic slot.
    using Arguments = std::vector<std::vector<int32_t>>;
    virtual ~InstanceStarts();
    virtual Arguments startedArguments() const = 0;
    // Starts again every instance whose arguments differ from `arguments`.
    virtual void restoreArguments(const Arguments& arguments) = 0;
};

// Runs `trial`, which may fire spawns on copies of states, and puts back the arguments of the instances they
// reused.
template <class Trial> auto undoingStarts(const System& system, Trial trial) -> decltype(trial()) {
    InstanceStarts* starts = instanceStartsOf(system);
    if (starts == nullptr) return trial();
    const InstanceStarts::Arguments started = starts->startedArguments();
    try {
        if constexpr (std::is_void_v<decltype(trial())>) {
            trial();
            starts->restoreArguments(started);
        } else {
            auto result = trial();
            starts->restoreArguments(started);
            return result;
        }
    } catch (...) {
        starts->restoreArguments(started);
        throw;
    }
}
