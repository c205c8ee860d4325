#pragma once
// What starting a dynamic instance changes outside the state: the arguments of the instance it takes and the
// initial values computed from them. Whoever makes a System's instances keeps them and is found through the
// System, so that a spawn that was only tried (a listing's trial firing) is taken back and leaves the
// instances as the states a client holds knew them.

#include <cstdint>
#include <vector>

class EvaluationContext;
class System;

class InstanceStarts {
public:
    // The arguments each dynamic instance was last started with, by dynamic slot.
    using Arguments = std::vector<std::vector<int32_t>>;
    virtual ~InstanceStarts();
    virtual Arguments startedArguments() const = 0;
    // Starts again, in `context`, every instance whose arguments differ from `arguments`.
    virtual void restoreArguments(const Arguments& arguments, EvaluationContext& context) = 0;
};

// The keeper of the System's instances; null while it has made none.
InstanceStarts* instanceStartsOf(const System& system);
// A null keeper forgets the System's.
void setInstanceStarts(const System& system, InstanceStarts* starts);
