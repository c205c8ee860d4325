#include "runtime/states.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>

#include "runtime/system.h"

namespace {
size_t integerSize(const System& s) {
    // The variable list may have been truncated; the slots handed out still need room.
    return std::max<size_t>(s.variables.size() + s.dynamicIntegerCount,
                            s.integerCount + s.dynamicIntegerCount);
}
} // namespace

DiscreteState::DiscreteState(System* system)
    : system(system), locations(system->processes.size() + system->dynamicProcesses.size(), nullptr),
      integers(integerSize(*system), 0), metas(system->metaCount, 0),
      doubles(system->doubleCount + system->dynamicDoubleCount, 0.0) {}

DiscreteState::~DiscreteState() = default;

void DiscreteState::copyFrom(const DiscreteState& other) {
    locations = other.locations;
    integers = other.integers;
    metas = other.metas;
    doubles = other.doubles;
}

DiscreteState& DiscreteState::operator=(const DiscreteState& other) {
    if (this != &other) copyFrom(other);
    return *this;
}

DiscreteState& DiscreteState::operator=(DiscreteState&& other) noexcept {
    locations = std::move(other.locations);
    integers = std::move(other.integers);
    metas = std::move(other.metas);
    doubles = std::move(other.doubles);
    other.locations.clear();
    other.integers.clear();
    other.metas.clear();
    other.doubles.clear();
    return *this;
}

std::ostream& DiscreteState::print(std::ostream& os) const {
    system->printLocations(*this, os, nullptr);
    os << " ";
    return system->printVariableValues(*this, os);
}

ContinuousState::~ContinuousState() = default;

// ---- ConcreteState ----

ConcreteState::ConcreteState(System* system) : DiscreteState(system) {
    fitToSystem();
    clearDynamicLocations();
}

ConcreteState::ConcreteState(const ConcreteState& other) : ContinuousState(), DiscreteState(other) {
    staticCount = system->clocks.size() + system->hybridClocks.size();
    dynamicCount = system->dynamicClocks.size();
    size = staticCount + dynamicCount;
    values = new double[size]();
    std::memcpy(values, other.values, std::min(size, other.size) * sizeof(double));
}

ConcreteState::~ConcreteState() {
    delete[] values;
}

bool ConcreteState::test(ClockIndex i, ClockIndex j, double b, bool strict) {
    const double d = values[i] - values[j];
    if (strict) return d < b;
    if (d <= b) return true;
    // Within a relative excess of 1e-9 the value is taken to be on the bound.
    if (std::fabs((d - b) / values[i]) < 1e-9) {
        if (i != 0)
            values[i] = b + values[j];
        else
            values[j] = values[0] - b;
        return true;
    }
    return false;
}

bool ConcreteState::tighten(const dbm::diffconstraint_t* constraints, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (!satisfies(constraints[k].i, constraints[k].j, constraints[k].bound)) return false;
    return true;
}
bool ConcreteState::tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                                  const ZOLT::position_t*) {
    return test(i, j, bound, strict);
}
bool ConcreteState::satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) {
    return test(i, j, static_cast<double>(dbm::boundValue(bound)), dbm::isStrict(bound));
}
bool ConcreteState::satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) {
    return test(i, j, bound, strict);
}
void ConcreteState::setClock(ClockIndex i, int32_t value) {
    values[i] = value;
}
void ConcreteState::copyClock(ClockIndex i, ClockIndex j) {
    values[i] = values[j];
}
void ConcreteState::setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t*) {
    values[i] = value;
}
double ConcreteState::getClockDouble(ContinuousIndex i, const ZOLT::position_t*) {
    return values[i];
}

size_t ConcreteState::fitToSystem() {
    const System& s = *system;
    locations.resize(s.processes.size() + s.dynamicProcesses.size(), nullptr);
    doubles.resize(s.doubleCount + s.dynamicDoubleCount, 0.0);
    integers.resize(integerSize(s), 0);
    metas.resize(s.metaCount, 0);
    const size_t n = s.clocks.size() + s.hybridClocks.size() + s.dynamicClocks.size();
    if (size >= n && values != nullptr) return n;
    auto* grown = new double[n]();
    if (values != nullptr) std::memcpy(grown, values, size * sizeof(double));
    delete[] values;
    values = grown;
    if (size == 0 && staticCount == 0) {
        staticCount = s.clocks.size() + s.hybridClocks.size();
        dynamicCount = n - staticCount;
    } else {
        dynamicCount += n - size;
    }
    size = staticCount + dynamicCount;
    return size;
}

void ConcreteState::clearDynamicLocations() {
    for (size_t i = system->processes.size(); i < locations.size(); ++i) locations[i] = nullptr;
}
