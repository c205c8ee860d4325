/*
 * Appends records to a declaration block's lists and gives each variable and function a symbol
 * that points back at its list element.
 */
#include "model/declarations.h"

#include "model/typeexception.h"

namespace ZOLT {

variable_t* detail::addVariableRecord(std::list<variable_t>& variables, frame_t& frame, type_t type,
                                      const std::string& name, expression_t initialiser,
                                      const position_t& position) {
    // Looked up before addSymbol, because afterwards the name would be found even on its first
    // declaration.
    const bool duplicate = frame.getIndexOf(name) != -1;
    variable_t& variable = variables.emplace_back();
    variable.uid = frame.addSymbol(name, std::move(type), position, &variable);
    variable.expr = std::move(initialiser);
    // The record and its symbol stay: the builder reports the error and goes on with the model.
    if (duplicate) throw duplicateDefinitionError(name);
    return &variable;
}

variable_t* declarations_t::addVariable(type_t type, const std::string& name, expression_t initialiser,
                                        const position_t& position) {
    return detail::addVariableRecord(variables, frame, std::move(type), name, std::move(initialiser),
                                     position);
}

// `function` is set on both paths, so the caller gets a usable record even when the result is
// false. Unlike addVariableRecord, a clash is only returned and never thrown, which leaves the
// reporting to the caller.
bool declarations_t::addFunction(type_t type, const std::string& name, const position_t& position,
                                 function_t*& function) {
    const bool fresh = frame.getIndexOf(name) == -1;
    function = &functions.emplace_back();
    function->uid = frame.addSymbol(name, std::move(type), position, function);
    return fresh;
}

void declarations_t::addProgress(expression_t guard, expression_t measure) {
    progress.push_back({std::move(guard), std::move(measure)});
}

void declarations_t::addGantt(gantt_t&& gantt) {
    ganttChart.push_back(std::move(gantt));
}

} // namespace ZOLT
