/*
 * Decides when an observed expression must be evaluated again, and evaluates it. The reads are
 * collected first, as clocks or dynamic sums, memory cells and processes. After a transition they
 * are compared with the processes it moved and the cells its log context recorded. Doubtful cases
 * count as changed, which costs an evaluation but never misses a value.
 */
#include "simulate/extremum_observer.h"

#include <algorithm>
#include <cmath>

#include "runtime/model.h"
#include "runtime/readwrite.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

// Dynamic variables are numbered after the static ones: with 10 static variables, 12 gives
// dynamicVariables[2]. A number past both lists gives null, which the caller skips.
Variable* variableNumbered(const System& system, int64_t n) {
    const auto k = static_cast<size_t>(n);
    if (k < system.variables.size()) return system.variables[k].get();
    const size_t dynamic = k - system.variables.size();
    return dynamic < system.dynamicVariables.size() ? system.dynamicVariables[dynamic].get() : nullptr;
}

// Negative numbers are cut off before the cast, which would turn them into huge ones: {-1, 3}
// becomes {0, 3} and {-5, -1} is dropped.
IntervalSet<uint32_t> toUnsigned(const IntervalSet<int32_t>& set) {
    IntervalSet<uint32_t> out;
    for (const auto& [low, high] : set)
        if (high >= 0)
            insertInterval(out, {static_cast<uint32_t>(std::max(low, 0)), static_cast<uint32_t>(high)});
    return out;
}

} // namespace

ObservedReads collectObservedReads(System& system, Expression& expression) {
    ObservedReads reads;
    ReadWriteVisitor visitor(&system);
    expression.accept(visitor);
    // Clocks of dynamic instances exist only once instances spawn: code that reads them, and a dynamic
    // sum (marked as a clock constraint), change with time whatever the visitor found so far.
    reads.readsTime =
        !visitor.getReadClocks().empty() || visitor.readsDynamicClocks || expression.isClockConstraint();
    for (const auto& [low, high] : unionOfIntervals(visitor.getReadVariables(), visitor.getReadClocks()))
        for (int64_t n = low; n <= high; ++n)
            if (Variable* variable = variableNumbered(system, n))
                variable->acceptVariableVisitor(reads.readRegions);
    reads.readProcesses = toUnsigned(visitor.getReadProcesses());
    // Must follow the loop over the variables, which fills these regions.
    for (const auto& [low, high] : reads.readRegions.processes)
        insertInterval(reads.readProcesses, {low, high});
    return reads;
}

bool intervalSetContains(const IntervalSet<uint32_t>& set, uint32_t value) {
    // Relies on sorted, disjoint intervals: only the last one starting at or below the value can
    // hold it. In {1, 3}, {6, 8}, 7 is found in {6, 8}, while 5 falls back on {1, 3} and fails.
    auto next = std::upper_bound(set.begin(), set.end(), value,
                                 [](uint32_t v, const Interval<uint32_t>& in) { return v < in.first; });
    return next != set.begin() && (next - 1)->second >= value;
}

bool transitionMayChange(const System& system, const ObservedReads& reads, const ConcreteDWLogCtx* written,
                         Transition transition) {
    if (!system.dynamicTemplates.empty()) return true;
    if (!reads.readProcesses.empty())
        for (Transition e = transition; e != nullptr && *e != nullptr; ++e)
            if (intervalSetContains(reads.readProcesses, static_cast<uint32_t>((*e)->process->index)))
                return true;
    const MemoryRegionVisitor& r = reads.readRegions;
    // Writes to meta variables are not logged: what reads one may have changed with any transition.
    if (written == nullptr || !r.metaCells.empty()) return true;
    return intervalsIntersect(written->integersWritten, r.integerCells) ||
           intervalsIntersect(written->doublesWritten, r.doubleCells) ||
           intervalsIntersect(written->clocksWritten, r.clocks) ||
           intervalsIntersect(written->systemMetasWritten, r.systemMetaVariables);
}

double observedValue(Expression& expression, ConcreteState& state) {
    ConcreteEvalContext ctx(&state);
    // NaN marks that no double was written, since any ordinary number could be a real result.
    ctx.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t integer = expression.evaluate(ctx);
    return std::isnan(ctx.result) ? static_cast<double>(integer) : ctx.result;
}
