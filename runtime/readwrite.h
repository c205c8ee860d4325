#pragma once
// Which parts of a state an expression can touch: the discrete variables and clocks it reads and writes,
// and the locations (and so processes) it tests, as sets of variable numbers, location ids and process
// indices.

#include <cstdint>

#include "common/intervals.h"
#include "runtime/expression_tree.h"

class System;
class Edge;

// The read and write sets of a program-backed expression. That class belongs to the bytecode machine, which
// sits above the runtime; it installs the reader when its expressions come into being, so that the analysis
// can see the sets of a class it only knows by name.
struct ProgramAccessSets {
    const IntervalSet<int32_t>* reads;
    const IntervalSet<int32_t>* writes;
    // The code tests clocks of instances of dynamic templates, which a run may spawn after the code was
    // compiled: no set of clock numbers made at compile time holds them.
    bool dynamicClocks = false;
};
using ProgramAccessReader = ProgramAccessSets (*)(const ProgramExpression& node);
void setProgramAccessReader(ProgramAccessReader reader);

class ReadWriteVisitor : public ExpressionVisitor {
public:
    explicit ReadWriteVisitor(System* system);
    ~ReadWriteVisitor() override;

    void reset();
    // The edge's clock guard, data guard and synchronisation, then its update when asked.
    void visitEdge(Edge& edge, bool withUpdate);
    // Whether the expression reads a clock; stops early where it can.
    bool usesClocks(Expression& expression);
    // Indices of the processes whose location the last visit tested; fixed from the first call after a
    // reset until the next reset.
    const IntervalSet<int32_t>& getReadProcesses();
    void addLocationVariables(const IntervalSet<int32_t>& numbers);

    const IntervalSet<int32_t>& getReadVariables() const { return readVariables; }
    const IntervalSet<int32_t>& getReadClocks() const { return readClocks; }
    const IntervalSet<int32_t>& getWrittenVariables() const { return writtenVariables; }
    const IntervalSet<int32_t>& getWrittenClocks() const { return writtenClocks; }
    const IntervalSet<int32_t>& getReadLocations() const { return readLocations; }

    void visitVariable(Variable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitProduct(Product& node) override;
    void visitCommaExpression(CommaExpression& node) override;
    void visitConstant(Constant& node) override;
    void visitNotExpression(NotExpression& node) override;
    void visitDeadlockExpr(DeadlockExpr& node) override;
    void visitNotDeadlockExpr(NotDeadlockExpr& node) override;
    void visitClockExpr(ClockExpr& node) override;
    void visitAndExpr(AndExpr& node) override;
    void visitOrExpr(OrExpr& node) override;
    void visitSumExpr(SumExpr& node) override;
    void visitSimpleConstraintExpr(SimpleConstraintExpr& node) override;
    void visitClockSupExpr(ClockSupExpr& node) override;
    void visitClockInfExpr(ClockInfExpr& node) override;
    void visitDoubleClockExpr(DoubleClockExpr& node) override;
    void visitProgramExpression(ProgramExpression& node) override;

    System* system;
    bool stopAtFirstClock = false;
    IntervalSet<int32_t> readVariables;
    IntervalSet<int32_t> readClocks;
    IntervalSet<int32_t> writtenVariables;
    IntervalSet<int32_t> writtenClocks;
    IntervalSet<int32_t> readProcesses;
    bool readProcessesValid = false;
    IntervalSet<int32_t> readLocations;
    // Some code read tests clocks of dynamic instances: readClocks holds those that exist so far.
    bool readsDynamicClocks = false;

private:
    void addClockIndex(int64_t clock);
};

// The clocks (variable numbers) the expression reads; the visitor is reset first.
IntervalSet<int32_t> collectReadClocks(ReadWriteVisitor& visitor, Expression& expression);

// Unions, the first through the signed union routine, the second by its own merge comparing unsigned.
IntervalSet<int32_t> unionOfIntervals(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b);
IntervalSet<int32_t> mergeIntervals(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b);
// Number of values of the set.
uint64_t intervalValueCount(const IntervalSet<int32_t>& set);
// Whether every value of a is in b, told by the sizes of the union and of b.
bool intervalsSubset(const IntervalSet<int32_t>& a, const IntervalSet<int32_t>& b);
