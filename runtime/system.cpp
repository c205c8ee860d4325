/*
 * Builds the runtime network and answers lookups on it. Registration hands out variable numbers,
 * slots and clock indices by counting what is already there; dynamic items continue after the
 * static ones, so static registration has to be finished before the first dynamic item, or numbers
 * would repeat. The shared pointers in variables and dynamicVariables own what the other variable
 * lists reference by raw pointer. Channel priorities share one matrix: explicit pairs are entered,
 * defaults are copied from entry 0, then the relation is closed and checked. Lookups use the same
 * numbering rules to turn an index back into its object.
 */
#include "runtime/system.h"

#include <algorithm>
#include <boost/format.hpp>
#include <ostream>

#include "runtime/states.h"
#include "runtime/symbolic_state.h"

#include "runtime/context.h"

System::System() = default;

System::~System() {
    // A failing hook must not escape a destructor.
    try {
        // Does nothing unless prepare() got through the construct hooks. It runs first, while the
        // variables and the pool still exist.
        runDestructHooks();
    } catch (...) {
    }
    // The pool holds raw pointers, so its states must be destroyed explicitly; the deque's own
    // destructor would drop the pointers and leak the states.
    clearPool();
    ChannelLibrary::clear();
}

void System::accept(ModelVisitor& visitor) {
    for (const ProcessPtr& process : processes) process->accept(visitor);
    visitor.visitSystem(*this);
}

// ---- Registration ----

VariablePtr System::registerVariable(VariablePtr variable, bool dynamic) {
    // A number is the position in variables followed by dynamicVariables. With 5 static and 2
    // dynamic variables the next dynamic one gets 7. A static variable added at that point would
    // get 5, which the first dynamic one already holds.
    if (dynamic) {
        variable->number = static_cast<VariableNumber>(variables.size() + dynamicVariables.size());
        variable->dynamic = true;
        dynamicVariables.push_back(variable);
    } else {
        variable->number = static_cast<VariableNumber>(variables.size());
        variables.push_back(variable);
    }
    return variable;
}

VariablePtr System::registerStaticVariable(VariablePtr variable) {
    return registerVariable(std::move(variable), false);
}

// The process's index is also registered as a constant variable, and that constant is what the
// caller gets back, so expressions can refer to the process by its number. Dynamic processes are
// indexed after the static ones.
VariablePtr System::addProcess(ProcessPtr process, bool dynamic) {
    ProcessIndex index;
    if (dynamic) {
        index = static_cast<ProcessIndex>(processes.size() + dynamicProcesses.size());
        process->index = index;
        dynamicProcesses.push_back(std::move(process));
    } else {
        index = static_cast<ProcessIndex>(processes.size());
        process->index = index;
        processes.push_back(std::move(process));
    }
    return registerVariable(std::make_shared<ConstantVariable>(index, dynamic), dynamic);
}

VariablePtr System::addConstantVariable(int32_t value, bool dynamic) {
    return registerVariable(std::make_shared<ConstantVariable>(value, dynamic), dynamic);
}

VariablePtr System::addConstantFPVariable(double value, bool dynamic) {
    return registerVariable(std::make_shared<ConstantFPVariable>(value), dynamic);
}

// The post-increment returns the slot before counting it. Dynamic slots are offset by the static
// count: with integerCount 10 and dynamicIntegerCount 2 the result is 12 and the dynamic count
// becomes 3. A static slot taken later would shift that base.
SlotIndex System::nextIntegerSlot(bool dynamic) {
    return dynamic ? integerCount + dynamicIntegerCount++ : integerCount++;
}

SlotIndex System::nextDoubleSlot(bool dynamic) {
    return dynamic ? doubleCount + dynamicDoubleCount++ : doubleCount++;
}

VariablePtr System::addStateVariable(std::string name, int32_t minimum, int32_t maximum, int32_t initial,
                                     bool dynamic) {
    // The per-kind lists take raw pointers; the shared pointer stored by registerVariable keeps
    // the variable alive for them.
    auto variable =
        std::make_shared<StateVariable>(initial, minimum, maximum, std::move(name), nextIntegerSlot(dynamic));
    (dynamic ? dynamicIntegerVariables : integerVariables).push_back(variable.get());
    (dynamic ? dynamicStateVariables : stateVariables).push_back(variable.get());
    registerVariable(variable, dynamic);
    // The number is assigned inside registerVariable, so the kind set can be extended only after
    // that call.
    addInterval(discreteNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addStateMetaVariable(std::string name, int32_t minimum, int32_t maximum,
                                         int32_t initial) {
    // Meta variables draw their slots from metaCount, apart from the integer slots, and are static
    // only. They join stateVariables but not integerVariables, so initial values and printing
    // cover them while integer slot counts do not.
    auto variable =
        std::make_shared<StateMetaVariable>(initial, minimum, maximum, std::move(name), metaCount++);
    metaVariables.push_back(variable.get());
    stateVariables.push_back(variable.get());
    registerVariable(variable, false);
    addInterval(discreteNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addFPVariable(std::string name, double initial, bool dynamic) {
    auto variable = std::make_shared<FPVariable>(initial, std::move(name), nextDoubleSlot(dynamic));
    (dynamic ? dynamicDoubleVariables : doubleVariables).push_back(variable.get());
    (dynamic ? dynamicStateVariables : stateVariables).push_back(variable.get());
    registerVariable(variable, dynamic);
    addInterval(discreteNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addSystemMetaVariable(std::string name, bool hidden, int32_t minimum, int32_t maximum,
                                          int32_t initial, bool dynamic) {
    auto variable = std::make_shared<SystemMetaVariable>(initial, minimum, maximum, std::move(name), hidden);
    // A hidden variable is left out of this list but still registered, so findVariable and
    // resetSystemMetas reach it. No slot is taken and stateVariables is not extended, because the
    // value lives outside the states.
    if (!hidden) systemMetaVariables.push_back(variable.get());
    registerVariable(variable, dynamic);
    addInterval(discreteNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addSystemMetaFPVariable(std::string name, bool hidden, double initial, bool dynamic) {
    auto variable = std::make_shared<SystemMetaFPVariable>(initial, std::move(name), hidden);
    if (!hidden) systemMetaVariables.push_back(variable.get());
    registerVariable(variable, dynamic);
    addInterval(discreteNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addLocationVariable(ProcessIndex slot, Location* location, bool dynamic) {
    auto variable = std::make_shared<LocationVariable>(location->name, slot, location);
    registerVariable(variable, dynamic);
    // Location tests go into their own kind set, so a set of discrete numbers does not pick them
    // up.
    addInterval(locationNumbers, variable->number, variable->number);
    return variable;
}

VariablePtr System::addClockVariable(std::string name, double initial, bool dynamic, bool hybrid) {
    ClockIndex index;
    // Hybrid indices count down from the value given to setNextHybridClockIndex, which must be one
    // past the highest hybrid index. With 3 ordinary and 2 hybrid clocks that value is 5: the
    // first hybrid clock gets 4, the second 3. The hybrid test comes first, so a clock that is
    // both hybrid and dynamic is indexed and listed as hybrid. Plain dynamic clocks follow both
    // groups, starting at 5 here.
    if (hybrid)
        index = static_cast<ClockIndex>(--nextHybridClockIndex);
    else if (dynamic)
        index = static_cast<ClockIndex>(clocks.size() + hybridClocks.size() + dynamicClocks.size());
    else
        index = static_cast<ClockIndex>(clocks.size());
    auto variable = std::make_shared<ClockVariable>(std::move(name), index, initial);
    registerVariable(variable, dynamic);
    addInterval(clockNumbers, variable->number, variable->number);
    if (hybrid) {
        variable->hybrid = true;
        hybridClocks.push_back(variable.get());
    } else if (dynamic) {
        dynamicClocks.push_back(variable.get());
    } else {
        clocks.push_back(variable.get());
    }
    return variable;
}

std::vector<VariablePtr> System::addStateBitArray(const std::string& name, int32_t firstIndex,
                                                  const std::vector<bool>& initialBits, bool dynamic) {
    std::vector<VariablePtr> result;
    result.reserve(initialBits.size());
    uint32_t bit = 0;
    SlotIndex word = 0;
    for (size_t i = 0; i < initialBits.size(); ++i) {
        // Up to 32 elements share one integer slot, and a new slot is taken whenever the bit
        // position wraps to 0. An array of 40 takes two slots; element 35 is bit 3 of the second.
        // The next array starts a fresh slot even if the last one is partly free.
        if (bit == 0) word = nextIntegerSlot(dynamic);
        // The sum is done in 64 bits so that a first index near the int32 limit cannot overflow.
        const std::string element =
            (boost::format("%1%[%2%]") % name % (int64_t{firstIndex} + int64_t(i))).str();
        // Each bit is a variable with its own number, so integerVariables can hold more entries
        // than there are integer slots.
        auto variable = std::make_shared<StateBitVariable>(element, bit, initialBits[i] ? 1 : 0, word);
        (dynamic ? dynamicIntegerVariables : integerVariables).push_back(variable.get());
        (dynamic ? dynamicStateVariables : stateVariables).push_back(variable.get());
        registerVariable(variable, dynamic);
        result.push_back(std::move(variable));
        bit = (bit + 1) % 32;
    }
    // The elements were registered one after another, so their numbers are consecutive and one
    // interval covers them. An empty array has no front or back to read.
    if (!result.empty()) addInterval(discreteNumbers, result.front()->number, result.back()->number);
    return result;
}

std::vector<VariablePtr> System::addSystemMetaArray(const std::string& name, bool hidden, int32_t firstIndex,
                                                    const std::vector<bool>& initialBits) {
    std::vector<VariablePtr> result;
    result.reserve(initialBits.size());
    for (size_t i = 0; i < initialBits.size(); ++i) {
        const std::string element =
            (boost::format("%1%[%2%]") % name % (int64_t{firstIndex} + int64_t(i))).str();
        // Each element is a separate variable with range 0 to 1; nothing is packed and no state
        // slot is used, unlike addStateBitArray.
        auto variable = std::make_shared<SystemMetaVariable>(initialBits[i] ? 1 : 0, 0, 1, element, hidden);
        if (!hidden) systemMetaVariables.push_back(variable.get());
        registerVariable(variable, false);
        result.push_back(std::move(variable));
    }
    if (!result.empty()) addInterval(discreteNumbers, result.front()->number, result.back()->number);
    return result;
}

void System::ensureDepthVariable() {
    // The name test makes repeated calls harmless. Without it a second call would append another
    // increment and the depth would grow by 2 per update.
    if (findVariable("#depth")) return;
    auto depth = addStateMetaVariable("#depth", 0, 2147483647, 0);
    addAfterUpdate(std::make_shared<IncrementVariable>(depth));
}

void System::ensureDistVariable() {
    if (findVariable("#dist")) return;
    // The minimum is written as a subtraction because 2147483648 does not fit in an int, so
    // negating that literal would not give an int.
    addStateMetaVariable("#dist", -2147483647 - 1, 2147483647, 0);
}

void System::setActionNames(const std::map<std::string, int32_t>& names) {
    // The numbers must be a permutation of 0 to size - 1: {a: 1, b: 0} becomes [b, a]. A number
    // outside that range makes at() throw, and a repeated one would leave another entry empty.
    actionNames.assign(names.size(), std::string());
    for (const auto& [name, number] : names) actionNames.at(static_cast<size_t>(number)) = name;
}

std::string System::getActionName(int32_t action) const {
    // -1 stands for a delay step and has no table entry. Other negative values become huge when
    // cast to size_t, so at() throws.
    if (action == -1) return "delay";
    return actionNames.at(static_cast<size_t>(action));
}

void System::addBeforeUpdate(ExpressionPtr expression) {
    // New expressions become the right operand of a comma whose left operand is everything added
    // so far: a, b, c gives ((a, b), c).
    if (beforeUpdate)
        beforeUpdate = std::make_shared<CommaExpression>(beforeUpdate, std::move(expression));
    else
        beforeUpdate = std::move(expression);
}

void System::addAfterUpdate(ExpressionPtr expression) {
    if (afterUpdate)
        afterUpdate = std::make_shared<CommaExpression>(afterUpdate, std::move(expression));
    else
        afterUpdate = std::move(expression);
    // Pooled states were sized before the update's variables may have been added.
    clearPool();
}

void System::truncateVariables(uint64_t n) {
    // Keeps the variables numbered below n. With 5 static and 4 dynamic variables, n = 7 keeps the
    // first 2 dynamic ones and n = 5 drops all 4. If n reaches the total, nothing changes. The
    // subtraction in the second test cannot wrap, since n is at least variables.size() there.
    if (n < variables.size())
        variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(n), variables.end());
    else if (n - variables.size() < dynamicVariables.size())
        dynamicVariables.erase(dynamicVariables.begin() + static_cast<std::ptrdiff_t>(n - variables.size()),
                               dynamicVariables.end());
}

void System::clearDynamicParts() {
    // The numbers of the dropped variables are given out again: no kind set may still name them.
    const IntervalSet<int32_t> statics =
        variables.empty() ? IntervalSet<int32_t>{}
                          : IntervalSet<int32_t>{{0, static_cast<int32_t>(variables.size() - 1)}};
    for (IntervalSet<int32_t>* kind : {&discreteNumbers, &clockNumbers, &locationNumbers})
        *kind = intersectIntervals(*kind, statics);
    // These lists hold raw pointers to variables owned by dynamicVariables, so they have to be
    // emptied along with it or they would dangle.
    dynamicClocks.clear();
    dynamicStateVariables.clear();
    dynamicDoubleVariables.clear();
    dynamicIntegerVariables.clear();
    dynamicVariables.clear();
    dynamicProcesses.clear();
    // With the counts back at 0, the next dynamic slots start right after the static ones again.
    dynamicIntegerCount = 0;
    dynamicDoubleCount = 0;
}

void System::clearPool() {
    // Only states waiting in the pool are freed; those currently handed out are not in it.
    for (SymbolicState* state : statePool) destroySymbolicState(state);
    statePool.clear();
}

// ---- Channel priorities ----

void System::addChannelPriority(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower) {
    // The matrix is stored row by row with n + 1 entries per row, the row being the higher side.
    // With 3 channels, 2 over 1 is entry 2 * 4 + 1 = 9. The vector must already have (n + 1) * (n
    // + 1) entries, because operator[] does not grow it.
    const size_t n = channels.size() + 1;
    for (int32_t a : higher)
        for (int32_t b : lower) priorities[static_cast<size_t>(a) * n + static_cast<size_t>(b)] = true;
}

// Entry 0 holds the relation to the default. For each pair of a named channel c and an unnamed
// channel i, both directions are copied from c's relation to 0, so the explicit pairs have to be
// entered before this runs. Pairs of two named or two unnamed channels are left as they are.
void System::addDefaultChannelPriority(const std::vector<bool>& named) {
    const size_t n = channels.size();
    if (n == 0) return;
    const size_t w = n + 1;
    // A channel past the end of the vector counts as unnamed.
    auto in = [&](size_t c) { return c < named.size() && named[c]; };
    for (size_t c = 1; c <= n; ++c) {
        if (!in(c)) continue;
        for (size_t i = 1; i <= n; ++i) {
            if (in(i)) continue;
            priorities[c * w + i] = priorities[c * w + 0];
            priorities[i * w + c] = priorities[0 * w + c];
        }
    }
}

// Returns false, with a message, only when two entries each outrank the other. A consistent but
// partial order still returns true; it just does not set priorityOrderTotal.
bool System::closeChannelPriorities(std::string& message) {
    const size_t n = channels.size();
    const size_t w = n + 1;
    auto bit = [&](size_t i, size_t j) { return priorities[i * w + j]; };
    // Transitive closure: 1 over 2 and 2 over 3 adds 1 over 3. The middle element k must be the
    // outermost loop, or longer chains could be missed in a single pass.
    for (size_t k = 0; k <= n; ++k)
        for (size_t j = 0; j <= n; ++j)
            if (bit(j, k))
                for (size_t l = 0; l <= n; ++l)
                    if (bit(k, l)) priorities[j * w + l] = true;
    // After the closure any cycle shows up as a pair set in both directions, including an entry
    // set over itself when i equals j.
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j <= n; ++j)
            if (bit(i, j) && bit(j, i)) {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % i % j).str();
                return false;
            }
    // Splits the entries into classes of equals. Entry i - 1 moves each later member of its own
    // class that is related to it into class i. With 0 over both 1 and 2, those two move to class
    // 1 and stay together, since they are unrelated.
    std::vector<size_t> cls(w, 0);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = i; j <= n; ++j)
            if (cls[j] == cls[i - 1] && (bit(i - 1, j) || bit(j, i - 1))) cls[j] = i;
    // The order is total only if entries of different classes are related. With just 0 over 1 and
    // a separate 2, the classes are {0, 2} and {1}; 1 and 2 are unrelated, so the function returns
    // before setting the flag.
    for (size_t r = 0; r <= n; ++r)
        for (size_t c = 0; c <= n; ++c)
            if (cls[r] != cls[c] && !bit(r, c) && !bit(c, r)) return true;
    priorityOrderTotal = true;
    return true;
}

// ---- Lookups ----

Process* System::findProcess(const std::string& name) const {
    for (const ProcessPtr& process : processes)
        if (process->name == name) return process.get();
    return nullptr;
}

const VariablePtr& System::findVariable(const std::string& name) const {
    // A shared null pointer gives the function something to refer to when the name is missing. Any
    // other result refers to an element of variables, so registering another static variable can
    // invalidate the reference. Dynamic variables are not searched.
    static const VariablePtr none;
    for (const VariablePtr& variable : variables)
        if (variable && variable->name == name) return variable;
    return none;
}

Variable* System::getContinuousVariable(ContinuousIndex i) const {
    if (i < clocks.size()) return clocks[i];
    // The hybrid clocks take the indices after the ordinary clocks downwards in declaration order: the
    // first declared holds the highest.
    if (i < clocks.size() + hybridClocks.size()) {
        // With 3 ordinary clocks and hybrid indices 4 and 3, top is 4: index 4 gives element 0 and
        // index 3 gives element 1.
        const auto top = static_cast<ClockVariable*>(hybridClocks.front())->clockIndex;
        return hybridClocks.at(top - i);
    }
    return dynamicClocks.at(i - clocks.size() - hybridClocks.size());
}

Variable* System::clockAt(size_t k) const {
    if (k < clocks.size()) return clocks[k];
    k -= clocks.size();
    // Here k is a position, not a clock index. With 3 ordinary and 2 hybrid clocks, k = 3 gives
    // the first declared hybrid clock, while getContinuousVariable(3) gives the second.
    if (k < hybridClocks.size()) return hybridClocks[k];
    return dynamicClocks.at(k - hybridClocks.size());
}

// Translates variable numbers into clock indices; numbers that are not clocks are skipped.
// Evaluating a clock variable yields its index, which needs no state, hence the null context.
IntervalSet<int32_t> System::clockIntervals(const IntervalSet<int32_t>& numbers) const {
    IntervalSet<int32_t> result;
    EvaluationContext ctx(nullptr);
    // The counter is 64 bits wide so that an interval ending at the int32 maximum still
    // terminates.
    for (const auto& [low, high] : numbers)
        for (int64_t n = low; n <= high; ++n) {
            if (!intervalsContain(clockNumbers, static_cast<int32_t>(n))) continue;
            const size_t k = static_cast<size_t>(n);
            const VariablePtr& variable =
                k < variables.size() ? variables[k] : dynamicVariables.at(k - variables.size());
            const int32_t index = variable->evaluate(ctx);
            addInterval(result, index, index);
        }
    return result;
}

EdgePtr System::findReceivedEdge(const std::vector<ReceivedEdge>& description) const {
    // The description comes from a client: check it before indexing.
    if (description.empty()) throw std::logic_error("Invalid edge received");
    const int32_t p = description.front().process;
    const size_t total = processes.size() + dynamicProcesses.size();
    if (p < 0 || static_cast<size_t>(p) >= total) throw std::logic_error("Invalid edge received");
    const Process& process = static_cast<size_t>(p) < processes.size()
                                 ? *processes[static_cast<size_t>(p)]
                                 : *dynamicProcesses[static_cast<size_t>(p) - processes.size()];
    // Orders bindings by edge number and then by select values, giving both sides one canonical
    // order to compare in.
    auto less = [](const EdgeBinding& a, const EdgeBinding& b) {
        if (a.edgeNumber != b.edgeNumber) return a.edgeNumber < b.edgeNumber;
        return a.values < b.values;
    };
    std::vector<EdgeBinding> received;
    received.reserve(description.size());
    for (const ReceivedEdge& entry : description)
        received.push_back(EdgeBinding{entry.edgeNumber, entry.values});
    std::stable_sort(received.begin(), received.end(), less);
    // The first edge whose sorted bindings equal the received ones wins. Sorting works on a copy,
    // so the edge keeps its own binding order.
    for (const EdgePtr& edge : process.edges) {
        std::vector<EdgeBinding> own(edge->selectBindings.begin(), edge->selectBindings.end());
        std::stable_sort(own.begin(), own.end(), less);
        if (own == received) return edge;
    }
    throw std::logic_error("Invalid edge received");
}

void System::runDestructHooks() {
    if (!constructHooksRan) return;
    // Cleared before the hooks run: if one throws, a later call, such as the destructor's, does
    // not run them again.
    constructHooksRan = false;
    EvaluationContext ctx(nullptr);
    for (const ExpressionPtr& hook : destructHooks) hook->evaluate(ctx);
}

// ---- Text forms ----

std::ostream& System::printVariables(std::ostream& os) const {
    for (const VariablePtr& variable : variables) {
        variable->print(os);
        os << std::endl;
    }
    return os;
}

std::ostream& System::printLocations(const DiscreteState& state, std::ostream& os,
                                     const uint8_t* mask) const {
    os << "( ";
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* location = state.locations[i];
        // A slot without a location is skipped before the mask is read. Slots from
        // processes.size() upwards belong to dynamic processes.
        if (location == nullptr || (mask != nullptr && mask[i] == 0)) continue;
        const Process& process =
            i < processes.size() ? *processes[i] : *dynamicProcesses.at(i - processes.size());
        os << process.name << "." << location->name << " ";
    }
    return os << ")";
}

std::ostream& System::printVariableValues(const DiscreteState& state, std::ostream& os) const {
    // The context takes a non-const state; the cast is only there to read values through it.
    EvaluationContext ctx(const_cast<DiscreteState*>(&state));
    bool first = true;
    for (Variable* variable : stateVariables) {
        // Skipped names leave first unchanged, so no stray space is printed when the list begins
        // with one.
        if (variable->name.starts_with("#")) continue;
        if (!first) os << " ";
        first = false;
        os << variable->name << "=";
        if (variable->getKind() == 7)
            os << variable->getDoubleValue(ctx, nullptr);
        else
            os << variable->getValue(ctx, nullptr);
    }
    return os;
}

std::ostream& System::printDiscrete(const DiscreteState& state, std::ostream& os, const uint8_t* mask) const {
    printLocations(state, os, mask);
    os << " ";
    return printVariableValues(state, os);
}
