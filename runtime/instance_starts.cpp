#include "runtime/instance_starts.h"

#include <map>

namespace {
// Kept beside the System: the System knows nothing of what compiles its instances.
// Never destroyed: a compiler may forget its System when the engine ends, after static objects are gone.
std::map<const System*, InstanceStarts*>& keepers() {
    static auto* table = new std::map<const System*, InstanceStarts*>;
    return *table;
}
} // namespace

InstanceStarts::~InstanceStarts() = default;

InstanceStarts* instanceStartsOf(const System& system) {
    const auto found = keepers().find(&system);
    return found != keepers().end() ? found->second : nullptr;
}

void setInstanceStarts(const System& system, InstanceStarts* starts) {
    if (starts == nullptr)
        keepers().erase(&system);
    else
        keepers()[&system] = starts;
}
