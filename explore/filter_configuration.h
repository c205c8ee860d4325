#pragma once
// The registry of named stages: each name maps to the factory of a fresh stage of that kind. Compounds and
// the model checker create their members through it, and the model checker rebinds names to choose
// variants before each check.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "explore/path.h"
#include "explore/pipeline.h"

class SymbolicState;
class Trace;

class FilterConfiguration {
public:
    using Factory = std::function<pipeline::Connectable*(const FilterConfiguration*)>;
    using SharedFactory = std::function<std::shared_ptr<pipeline::Connectable>(const FilterConfiguration*)>;

    struct NameLess {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };

    // The built-in names with their stages.
    FilterConfiguration();

    // A new stage owned by the caller; null when the name is unknown or has no factory.
    pipeline::Connectable* create(const char* name) const;
    // The same, converted to the kind the caller needs; a stage of another kind counts as absent.
    template <class T> T* createAs(const char* name) const {
        pipeline::Connectable* stage = create(name);
        if (stage == nullptr) return nullptr;
        T* typed = dynamic_cast<T*>(stage);
        if (typed == nullptr) delete stage;
        return typed;
    }
    void set(const char* name, Factory factory);
    // Gives `name` the factory that `existing` has (none when `existing` is unknown, which is then entered
    // without factory).
    void alias(const char* name, const char* existing);
    void erase(const char* name);
    void setShared(const char* name, SharedFactory factory);
    std::shared_ptr<pipeline::Connectable> createShared(const char* name) const;
    bool has(const char* name) const;

    // Replays the trace from a clone of `initial` through the registry's successor and delay stages; the
    // last layer ends in `result`. With `previous`, a step no state can take is retried from the previous
    // layer's discrete states with every clock valuation (the states reached then go to `final`).
    void replayTrace(const SymbolicState* initial, Trace& trace, PathList& result, PathList* previous,
                     PathList* final) const;

    // The least value of the global time clock over the zones of the state; 1073741823 for no zone.
    static int32_t minimalGlobalTime(const SymbolicState* state);

    std::map<const char*, Factory, NameLess> factories;
    std::map<const char*, SharedFactory, NameLess> sharedFactories;
};
