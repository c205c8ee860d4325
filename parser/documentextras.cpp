// The parts of a model that are neither automata nor instances: progress measures, gantt charts and the
// document's before and after updates.
#include "parser/documentbuilder.h"

namespace ZOLT {

void DocumentBuilder::declProgress(bool hasGuard) {
    // The measure lies on top of the stack, so it must be popped before the optional guard.
    expression_t measure = popExpression();
    expression_t guard = hasGuard ? popExpression() : expression_t();
    getCurrentDeclarations().addProgress(guard, measure);
}

void DocumentBuilder::ganttDeclStart(const char* name) {
    currentGantt = std::make_unique<gantt_t>();
    currentGantt->name = name;
    currentGantt->parameters = frame_t::createFrame();
    // This scope collects the chart's select names and stays open until ganttDeclEnd, which stores
    // it as the chart's parameters.
    pushFrame(frame_t::createFrame(frameStack.back()));
}

void DocumentBuilder::ganttDeclSelect(const char* name) {
    addSelectSymbol(name, frameStack.back(), position);
}

void DocumentBuilder::ganttDeclEnd() {
    frame_t scope = frameStack.back();
    // The scope is closed before the null test, so the frame stack is restored even without a
    // chart.
    popFrame();
    if (currentGantt == nullptr) return;
    currentGantt->parameters = scope;
    getCurrentDeclarations().addGantt(std::move(*currentGantt));
    // The contents have been moved out, so the pointer is cleared to keep later entries from being
    // added to the emptied chart.
    currentGantt.reset();
}

void DocumentBuilder::ganttStart() {
    pushFrame(frame_t::createFrame(frameStack.back()));
}

void DocumentBuilder::ganttEntrySelect(const char* name) {
    addSelectSymbol(name, frameStack.back(), position);
}

void DocumentBuilder::ganttEntryEnd() {
    gantt_entry_t entry;
    // Mapping comes off before predicate, the reverse of the order in which they were pushed.
    entry.mapping = popExpression();
    entry.predicate = popExpression();
    // The entry keeps its own select names, taken before the scope opened by ganttStart is popped.
    entry.parameters = frameStack.back();
    popFrame();
    if (currentGantt != nullptr) currentGantt->mapping.push_back(std::move(entry));
}

void DocumentBuilder::beforeUpdate() {
    document.setBeforeUpdate(popExpression());
}

void DocumentBuilder::afterUpdate() {
    document.setAfterUpdate(popExpression());
}

} // namespace ZOLT
