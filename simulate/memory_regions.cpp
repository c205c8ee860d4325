/*
 * Each visit files one variable's index under its kind of storage; nothing here empties the sets,
 * so a visitor taken over several variables ends with the union of their cells.
 */
#include "simulate/memory_regions.h"

#include "runtime/model.h"
#include "runtime/variables.h"

namespace {

// A single index goes in as an interval with equal ends: 5 becomes {5, 5}.
void add(IntervalSet<uint32_t>& set, uint32_t value) {
    insertInterval(set, {value, value});
}

} // namespace

// A variable that ends up here leaves no trace in the sets, so empty sets do not prove that
// nothing was read.
void MemoryRegionVisitor::visitVariable(Variable&) {}

void MemoryRegionVisitor::visitStateVariable(StateVariable& variable) {
    add(integerCells, static_cast<uint32_t>(variable.getIndex()));
}
// Only the word is kept, not the bit, so two bits of one word give the same cell.
void MemoryRegionVisitor::visitStateBitVariable(StateBitVariable& variable) {
    add(integerCells, static_cast<uint32_t>(variable.word));
}
void MemoryRegionVisitor::visitFPVariable(FPVariable& variable) {
    add(doubleCells, static_cast<uint32_t>(variable.slot));
}
void MemoryRegionVisitor::visitStateMetaVariable(StateMetaVariable& variable) {
    add(metaCells, static_cast<uint32_t>(variable.slot));
}
void MemoryRegionVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& variable) {
    add(systemMetaVariables, static_cast<uint32_t>(variable.number));
}
void MemoryRegionVisitor::visitSystemMetaVariable(SystemMetaVariable& variable) {
    add(systemMetaVariables, static_cast<uint32_t>(variable.number));
}
// The pairing is not kept: slot 1 with id 7 and slot 2 with id 9 leave {1, 2} and {7, 9}. The
// location is dereferenced, so it must be set.
void MemoryRegionVisitor::visitLocationVariable(LocationVariable& variable) {
    add(processes, static_cast<uint32_t>(variable.processSlot));
    add(locations, variable.location->id);
}
void MemoryRegionVisitor::visitClockVariable(ClockVariable& variable) {
    add(clocks, static_cast<uint32_t>(variable.clockIndex));
}
