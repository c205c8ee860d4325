#ifndef KAVREL_MODEL_SYSTEMVISITOR_H
#define KAVREL_MODEL_SYSTEMVISITOR_H

// The visitor with which later stages see a whole document in one fixed order (Document::accept).
// Every operation does nothing by default; subclasses override what they need and may change the records
// they are handed.

#include "model/document.h"

namespace ZOLT {

class SystemVisitor {
public:
    virtual ~SystemVisitor() = default;

    virtual void visitSystemBefore(Document*) {}
    virtual void visitSystemAfter(Document*) {}
    virtual void visitVariable(variable_t&) {}
    // Returning false skips the template: its frame, edges, chart elements and visitTemplateAfter.
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitLocation(location_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitIODecl(iodecl_t&) {}
    virtual void visitProgressMeasure(progress_t&) {}
    virtual void visitGanttChart(gantt_t&) {}
    virtual void visitInstanceLine(instance_line_t&) {}
    virtual void visitMessage(message_t&) {}
    virtual void visitCondition(condition_t&) {}
    virtual void visitUpdate(update_t&) {}

    // Hands each symbol of the frame, in order, to the operation for the kind of its type.
    void visitFrame(const frame_t& frame);
};

} // namespace ZOLT

#endif
