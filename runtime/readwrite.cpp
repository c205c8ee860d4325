/*
 * Walks expression trees and gathers what they touch as interval sets that build up in the
 * visitor. visitEdge, usesClocks and collectReadClocks each reset the visitor before an expression
 * accepts it, and the node methods then only add. Variable numbers are sorted into clocks,
 * discrete variables and location variables by matching them against the System's number sets,
 * while clock indices are first turned into variable numbers. Program-backed expressions supply
 * their sets through an installed reader function. Processes are worked out from the collected
 * locations on request, and the helpers at the end join, count and compare sets.
 */
#include "runtime/readwrite.h"

#include <algorithm>

#include "common/exceptions.h"
#include "runtime/clock_constraints.h"
#include "runtime/model.h"
#include "runtime/system.h"
#include "runtime/variables.h"

namespace {

// Shared by all visitors and null until setProgramAccessReader runs; visiting a program expression
// before that throws a Bug.
ProgramAccessReader programReader = nullptr;

// target := target ∪ (source ∩ restriction)
void addRestricted(IntervalSet<int32_t>& target, const IntervalSet<int32_t>& source,
                   const IntervalSet<int32_t>& restriction) {
    IntervalSet<int32_t> part = intersectIntervals(source, restriction);
    if (!part.empty()) unionIntervals(target, part);
}

} // namespace

void setProgramAccessReader(ProgramAccessReader reader) {
    programReader = reader;
}

ReadWriteVisitor::ReadWriteVisitor(System* system) : system(system) {}
ReadWriteVisitor::~ReadWriteVisitor() = default;

void ReadWriteVisitor::reset() {
    readVariables.clear();
    readClocks.clear();
    writtenVariables.clear();
    writtenClocks.clear();
    readProcesses.clear();
    readLocations.clear();
    readProcessesValid = false;
    readsDynamicClocks = false;
}

void ReadWriteVisitor::visitEdge(Edge& edge, bool withUpdate) {
    reset();
    // reset() leaves this flag alone and usesClocks leaves it set, so without this line
    // visitDoubleClockExpr could skip a bound and lose its reads.
    stopAtFirstClock = false;
    if (edge.clockGuard) edge.clockGuard->accept(*this);
    if (edge.integerGuard) edge.integerGuard->accept(*this);
    if (edge.sync) edge.sync->accept(*this);
    if (withUpdate && edge.update) edge.update->accept(*this);
}

bool ReadWriteVisitor::usesClocks(Expression& expression) {
    reset();
    stopAtFirstClock = true;
    expression.accept(*this);
    // The flag counts by itself because code may test dynamic clocks while no dynamic instance
    // exists, which leaves readClocks empty.
    return !readClocks.empty() || readsDynamicClocks;
}

IntervalSet<int32_t> collectReadClocks(ReadWriteVisitor& visitor, Expression& expression) {
    visitor.reset();
    visitor.stopAtFirstClock = false;
    expression.accept(visitor);
    return visitor.readClocks;
}

const IntervalSet<int32_t>& ReadWriteVisitor::getReadProcesses() {
    if (readProcessesValid) return readProcesses;
    // The counter is 64 bits wide so that an interval ending at the largest int32_t still ends the
    // loop. Ids without a location are skipped.
    for (const auto& [low, high] : readLocations)
        for (int64_t id = low; id <= high; ++id) {
            const Location* location = system->locations.get(static_cast<uint32_t>(id));
            if (location != nullptr)
                addInterval(readProcesses, location->processIndex, location->processIndex);
        }
    readProcessesValid = true;
    return readProcesses;
}

void ReadWriteVisitor::addLocationVariables(const IntervalSet<int32_t>& numbers) {
    const IntervalSet<int32_t> locations = intersectIntervals(numbers, system->locationNumbers);
    const size_t statics = system->variables.size();
    for (const auto& [low, high] : locations)
        for (int64_t n = low; n <= high; ++n) {
            const auto k = static_cast<size_t>(n);
            // Numbers run through the static variables first and then the dynamic ones: with 10
            // static variables, number 12 is dynamicVariables[2]. A number past both gives null,
            // which the cast below passes on as null.
            Variable* variable = k < statics ? system->variables[k].get()
                                 : k - statics < system->dynamicVariables.size()
                                     ? system->dynamicVariables[k - statics].get()
                                     : nullptr;
            if (auto* location = dynamic_cast<LocationVariable*>(variable))
                addInterval(readLocations, static_cast<int32_t>(location->location->id),
                            static_cast<int32_t>(location->location->id));
        }
}

// Takes a clock index, not a variable number, and records the number of the variable behind it.
// Indices at or above the total of plain, hybrid and dynamic clocks are dropped before the lookup.
void ReadWriteVisitor::addClockIndex(int64_t clock) {
    if (clock <= 0) return; // the reference clock is never recorded
    const uint64_t total = system->clocks.size() + system->hybridClocks.size() + system->dynamicClocks.size();
    if (static_cast<uint64_t>(clock) >= total) return;
    const VariableNumber n = system->getContinuousVariable(static_cast<ContinuousIndex>(clock))->number;
    addInterval(readClocks, n, n);
}

void ReadWriteVisitor::visitVariable(Variable& variable) {
    const VariableNumber n = variable.number;
    if (intervalsContain(system->clockNumbers, n)) addInterval(readClocks, n, n);
    if (intervalsContain(system->discreteNumbers, n)) addInterval(readVariables, n, n);
    if (intervalsContain(system->locationNumbers, n)) addLocationVariables({{n, n}});
}

void ReadWriteVisitor::visitLocationVariable(LocationVariable& variable) {
    const auto id = static_cast<int32_t>(variable.location->id);
    addInterval(readLocations, id, id);
}

void ReadWriteVisitor::visitConstant(Constant&) {}
void ReadWriteVisitor::visitDeadlockExpr(DeadlockExpr&) {}
void ReadWriteVisitor::visitNotDeadlockExpr(NotDeadlockExpr&) {}

// The composite nodes hand their operands to the visitor themselves, before they call it; walking the
// operands here as well would visit a nest of n conjunctions 2^n times.
void ReadWriteVisitor::visitProduct(Product&) {}
void ReadWriteVisitor::visitCommaExpression(CommaExpression&) {}
void ReadWriteVisitor::visitAndExpr(AndExpr&) {}
void ReadWriteVisitor::visitOrExpr(OrExpr&) {}
void ReadWriteVisitor::visitNotExpression(NotExpression&) {}
void ReadWriteVisitor::visitSumExpr(SumExpr&) {}

void ReadWriteVisitor::visitClockExpr(ClockExpr& node) {
    for (const ClockTerm& term : node.terms) {
        // boundReads mixes all kinds of variable numbers, so it is split three ways: clocks,
        // discrete variables and locations.
        addRestricted(readClocks, term.boundReads, system->clockNumbers);
        addRestricted(readVariables, term.boundReads, system->discreteNumbers);
        addLocationVariables(term.boundReads);
    }
}

void ReadWriteVisitor::visitSimpleConstraintExpr(SimpleConstraintExpr& node) {
    addClockIndex(node.constraint.i);
    addClockIndex(node.constraint.j);
}

void ReadWriteVisitor::visitClockSupExpr(ClockSupExpr& node) {
    node.expression->accept(*this);
    for (const auto& [low, high] : node.clockIntervals)
        for (int64_t c = low; c <= high; ++c) addClockIndex(c);
}
void ReadWriteVisitor::visitClockInfExpr(ClockInfExpr& node) {
    visitClockSupExpr(node);
}

// A constant operand above 0 is taken as a clock index. When only the presence of a clock matters,
// one found here or earlier makes the walk of the bound needless.
void ReadWriteVisitor::visitDoubleClockExpr(DoubleClockExpr& node) {
    if (stopAtFirstClock && !readClocks.empty()) return;
    for (const ExpressionPtr* operand : {&node.first, &node.second})
        if (auto* constant = dynamic_cast<Constant*>(operand->get());
            constant != nullptr && constant->value > 0)
            addClockIndex(constant->value);
    if (stopAtFirstClock && !readClocks.empty()) return;
    node.bound->accept(*this);
}

void ReadWriteVisitor::visitProgramExpression(ProgramExpression& node) {
    if (programReader == nullptr) throw Bug("The program expression reader is not installed");
    const ProgramAccessSets sets = programReader(node);
    addRestricted(readVariables, *sets.reads, system->discreteNumbers);
    addRestricted(writtenVariables, *sets.writes, system->discreteNumbers);
    addRestricted(readClocks, *sets.reads, system->clockNumbers);
    addRestricted(writtenClocks, *sets.writes, system->clockNumbers);
    addLocationVariables(*sets.reads);
    if (sets.dynamicClocks) {
        // Set even when the loop below adds nothing, since usesClocks relies on it in that case.
        readsDynamicClocks = true;
        for (const Variable* clock : system->dynamicClocks) addInterval(readClocks, clock->number, clock->number);
    }
}

// Interval set helpers

IntervalSet<int32_t> unionOfIntervals(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b) {
    IntervalSet<int32_t> result = a;
    unionIntervals(result, b);
    return result;
}

// Both inputs must be sorted by their unsigned value, where -1 comes after every non-negative
// number. The two are walked in step, and overlapping or adjacent intervals are joined: [1,3] and
// [4,6] give [1,6].
IntervalSet<int32_t> mergeIntervals(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    IntervalSet<int32_t> out;
    out.reserve(a.size() + b.size());
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() || y != b.end()) {
        // The end tests come first so that neither iterator is dereferenced once its set is used
        // up.
        const bool takeA = y == b.end() || (x != a.end() && u(x->first) <= u(y->first));
        const Interval<int32_t>& next = takeA ? *x++ : *y++;
        // The sum is made in 64 bits because adding 1 to 4294967295 in 32 bits would wrap to 0. An
        // interval inside the last one, such as [2,3] after [1,9], leaves its end at 9.
        if (!out.empty() && uint64_t{u(next.first)} <= uint64_t{u(out.back().second)} + 1) {
            if (u(next.second) > u(out.back().second)) out.back().second = next.second;
        } else {
            out.push_back(next);
        }
    }
    return out;
}

// Inverted intervals count as empty. The full int32_t range has 4294967296 values, one more than
// 32 bits can hold, hence the wider sum.
uint64_t intervalValueCount(const IntervalSet<int32_t>& set) {
    uint64_t n = 0;
    for (const auto& [low, high] : set)
        if (high >= low) n += static_cast<uint64_t>(int64_t{high} - low + 1);
    return n;
}

// If a adds nothing to b, the union is no larger than b. For b = [1,5], a = [2,3] gives 5 and 5,
// so true; a = [5,7] gives 7 and 5, so false. Intervals within b must not overlap, or their values
// would count twice.
bool intervalsSubset(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b) {
    return intervalValueCount(unionOfIntervals(a, b)) == intervalValueCount(b);
}
