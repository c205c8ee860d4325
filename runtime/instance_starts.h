#pragma once
// What firing a transition changes outside the state: the system meta variables, and for a spawn the arguments
// of the instance it takes and the initial values computed from them. Whoever makes a System's instances keeps
// them and is found through the System, so that a firing that was only tried (a listing's trial firing) is
// taken back and leaves the metas and the instances as the states a client holds knew them.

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

// The values of the System's meta variables (static and of its instances), which no state holds.
std::vector<double> systemMetaValues(const System& system);
void restoreSystemMetas(const System& system, const std::vector<double>& values);

// Runs `trial`, which may fire transitions (spawns among them) on copies of states, and puts back the metas
// they wrote and the arguments of the instances they reused.
template <class Trial> auto undoingStarts(const System& system, Trial trial) -> decltype(trial()) {
    InstanceStarts* starts = instanceStartsOf(system);
    const InstanceStarts::Arguments started = starts ? starts->startedArguments() : InstanceStarts::Arguments{};
    const std::vector<double> metas = systemMetaValues(system);
    auto undo = [&] {
        if (starts) starts->restoreArguments(started);
        restoreSystemMetas(system, metas);
    };
    try {
        if constexpr (std::is_void_v<decltype(trial())>) {
            trial();
            undo();
        } else {
            auto result = trial();
            undo();
            return result;
        }
    } catch (...) {
        undo();
        throw;
    }
}
