#pragma once
// Declaration blocks: the global declarations, a template's local declarations, and the (empty)
// declarations part of a statement block.
#include "model/function.h"
#include "model/handles.h"

#include <list>
#include <string>
#include <vector>

namespace ZOLT {

struct progress_t {
    expression_t guard; // empty when the measure has no guard
    expression_t measure;
};

struct iodecl_t {
    std::string instanceName;
    std::vector<expression_t> param;
    std::list<expression_t> inputs;
    std::list<expression_t> outputs;
    std::list<expression_t> csp;
};

struct gantt_entry_t {
    frame_t parameters;
    expression_t predicate;
    expression_t mapping;
};

struct gantt_t {
    std::string name;
    frame_t parameters;
    std::list<gantt_entry_t> mapping;
};

// Records are kept in lists because symbols point at them through their user data.
struct declarations_t {
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<iodecl_t> iodecl;
    std::list<gantt_t> ganttChart;

    // Adds a variable and its symbol to this block's frame. When the frame already held the name, throws
    // the duplicate-definition type error after both were added.
    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser,
                            const position_t& position);
    // Adds the function and its symbol either way; false when the frame already held the name.
    bool addFunction(type_t type, const std::string& name, const position_t& position, function_t*& function);
    void addProgress(expression_t guard, expression_t measure);
    void addGantt(gantt_t&& gantt);

    // Model text of the block, section by section, and all four joined by empty lines.
    std::string writeConstants() const;
    std::string writeTypeDefinitions() const;
    std::string writeVariables() const;
    std::string writeFunctions() const;
    std::string str() const;
};

namespace detail {
// Appends a variable record to `variables` and its symbol (user data: the record) to `frame`; throws the
// duplicate-definition type error, after adding, when `frame` itself already held the name.
variable_t* addVariableRecord(std::list<variable_t>& variables, frame_t& frame, type_t type,
                              const std::string& name, expression_t initialiser, const position_t& position);
} // namespace detail

} // namespace ZOLT
