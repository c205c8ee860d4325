// The document walk.
#include "model/systemvisitor.h"

namespace ZOLT {

// PROCESS, PROCESS_SET, INSTANCE and LSC_INSTANCE have no branch here; Document::accept visits
// them in a second pass over the global frame.
void SystemVisitor::visitFrame(const frame_t& frame) {
    // Indices rather than iterators: a visitor may declare further symbols while it is being walked.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[i];
        const type_t declared = symbol.getType();
        if (declared.getKind() == TYPEDEF) {
            // Handled before the record is looked at, because a type name is passed on even when
            // it has none.
            visitTypeDef(symbol);
            continue;
        }
        void* record = symbol.getData();
        // An array is classified by its element type, so an array of clocks reaches visitVariable
        // like a single clock.
        const type_t type = declared.stripArray();
        if (type.is(INT) || type.is(STRING) || type.is(DOUBLE) || type.is(BOOL) || type.is(CLOCK) ||
            type.is(CHANNEL) || type.is(SCALAR) || type.getKind() == RECORD) {
            // The void pointer carries no type of its own: each cast here holds only if the record
            // stored with the symbol fits its type.
            if (record != nullptr) visitVariable(*static_cast<variable_t*>(record));
        } else if (record == nullptr) {
            // Nothing to hand over (a parameter, or a symbol a builder made without a record).
        } else if (type.is(LOCATION) || type.is(LOCATION_EXPR)) {
            visitLocation(*static_cast<location_t*>(record));
        } else if (type.is(FUNCTION)) {
            visitFunction(*static_cast<function_t*>(record));
        } else if (type.is(EXTERNAL_FUNCTION)) {
            // Nothing to walk: the body lives in a library.
        } else if (type.is(INSTANCE_LINE)) {
            visitInstanceLine(*static_cast<instance_line_t*>(record));
        }
    }
}

namespace {

void walkTemplate(SystemVisitor& visitor, template_t& templ) {
    if (!visitor.visitTemplateBefore(templ)) return;
    visitor.visitFrame(templ.frame);
    // Edges follow the frame, so the template's locations are visited before the edges that join
    // them. A range loop fixes its end on entry, so unlike visitFrame these loops make no
    // allowance for elements added meanwhile.
    for (edge_t& edge : templ.edges) visitor.visitEdge(edge);
    for (message_t& message : templ.messages) visitor.visitMessage(message);
    for (update_t& update : templ.updates) visitor.visitUpdate(update);
    for (condition_t& condition : templ.conditions) visitor.visitCondition(condition);
    visitor.visitTemplateAfter(templ);
}

} // namespace

void Document::accept(SystemVisitor& visitor) {
    visitor.visitSystemBefore(this);
    visitor.visitFrame(globals.frame);
    for (template_t& templ : templates) walkTemplate(visitor, templ);
    for (template_t& templ : dynamicTemplates) walkTemplate(visitor, templ);
    // Runs after both template lists, so a visitor has seen the globals and templates by the time
    // it meets a process or instance. The size is read afresh each round, which takes in symbols
    // added meanwhile.
    for (uint32_t i = 0; i < globals.frame.getSize(); ++i) {
        symbol_t symbol = globals.frame[i];
        const type_t type = symbol.getType().stripArray();
        void* record = symbol.getData();
        if (record == nullptr) continue;
        if (type.is(PROCESS) || type.is(PROCESS_SET)) {
            visitor.visitProcess(*static_cast<instance_t*>(record));
        } else if (type.is(INSTANCE) || type.is(LSC_INSTANCE)) {
            visitor.visitInstance(*static_cast<instance_t*>(record));
        }
    }
    for (iodecl_t& iodecl : globals.iodecl) visitor.visitIODecl(iodecl);
    for (progress_t& progress : globals.progress) visitor.visitProgressMeasure(progress);
    for (gantt_t& gantt : globals.ganttChart) visitor.visitGanttChart(gantt);
    visitor.visitSystemAfter(this);
}

} // namespace ZOLT
