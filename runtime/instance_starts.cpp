#include "runtime/instance_starts.h"

#include <map>
#include <type_traits>

#include "runtime/system.h"
#include "runtime/variables.h"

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

namespace {
// Instances' metas follow the static ones; an instance compiled during the trial has none to put back.
template <class Visit> void eachSystemMeta(const System& system, Visit visit) {
    for (const auto* list : {&system.variables, &system.dynamicVariables}) {
        for (const VariablePtr& v : *list) {
            const int32_t kind = v->getKind();
            if (kind == 9)
                visit(static_cast<SystemMetaVariable*>(v.get())->current);
            else if (kind == 10)
                visit(static_cast<SystemMetaFPVariable*>(v.get())->current);
        }
    }
}
} // namespace

std::vector<double> systemMetaValues(const System& system) {
    std::vector<double> values;
    eachSystemMeta(system, [&](auto current) { values.push_back(current); });
    return values;
}

void restoreSystemMetas(const System& system, const std::vector<double>& values) {
    size_t k = 0;
    eachSystemMeta(system, [&](auto& current) {
        if (k < values.size()) current = static_cast<std::remove_reference_t<decltype(current)>>(values[k++]);
    });
}
