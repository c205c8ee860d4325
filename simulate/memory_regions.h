#pragma once
// Where the values an expression reads live: given the variables it reads, the storage cells of those
// variables, sorted by kind, as sets of index intervals. Observers of simulated runs intersect them with
// what a transition wrote, to tell whether the expression can have changed.
#include <cstdint>

#include "common/intervals.h"
#include "runtime/expression_tree.h"

class MemoryRegionVisitor : public VariableVisitor {
public:
    void visitVariable(Variable& variable) override;
    void visitStateVariable(StateVariable& variable) override;
    void visitStateBitVariable(StateBitVariable& variable) override;
    void visitFPVariable(FPVariable& variable) override;
    void visitStateMetaVariable(StateMetaVariable& variable) override;
    void visitSystemMetaFPVariable(SystemMetaFPVariable& variable) override;
    void visitSystemMetaVariable(SystemMetaVariable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitClockVariable(ClockVariable& variable) override;

    IntervalSet<uint32_t> integerCells;
    IntervalSet<uint32_t> doubleCells;
    IntervalSet<uint32_t> metaCells;
    IntervalSet<uint32_t> systemMetaVariables; // variable numbers: their values live in the variables
    IntervalSet<uint32_t> clocks;              // continuous indices
    IntervalSet<uint32_t> processes;           // whose location is read
    IntervalSet<uint32_t> locations;           // ids of the locations tested
};
