#pragma once
// The whole parsed model. The document owns every record. Symbols point at the records that declared
// them (their user data) and edges and chart elements point at locations, branchpoints and instance lines,
// so every record that can be pointed at lives in a container whose growth never moves earlier elements
// (lists, deques), and nothing is removed except processes by removeProcess.
#include "model/declarations.h"
#include "model/handles.h"
#include "model/library.h"
#include "model/lsc.h"
#include "model/position.h"
#include "model/statement.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

struct template_t;
class SystemVisitor;

// The template part of a template, and what an instance or a process adds on top of the template it
// instantiates. A symbol of a template, instance, process or instance line has this record as user data.
struct instance_t {
    symbol_t uid;
    // For an instance: its own free parameters, then all parameters of the record it instantiates.
    frame_t parameters;
    std::map<symbol_t, expression_t> mapping; // argument bound to each template parameter
    uint64_t arguments = 0;                   // number of arguments given
    uint64_t unbound = 0;                     // number of parameters still free
    template_t* templ = nullptr;              // a template points at itself
    // Parameters used, directly or indirectly, in an array size or a select range.
    std::set<symbol_t> restrictedParameters;
    // Symbols the sizes of the template's arrays depend on, directly or through initialisers; an instance
    // adds what its arguments for such parameters read.
    std::set<symbol_t> arraySizeSymbols;

    // Model texts: "name = argument" lines in mapping order; the mapped arguments in parameter order;
    // the parameter declarations.
    std::string writeMapping() const;
    std::string writeArguments() const;
    std::string writeParameters() const;
};

struct location_t {
    symbol_t uid;
    expression_t invariant;
    expression_t exponentialRate;
    expression_t costRate;
    int32_t nr = 0; // index in the template's locations

    std::string str() const; // "LOCATION (name, invariant)"
};

struct branchpoint_t {
    symbol_t uid;
    int32_t nr = 0; // index in the template's branchpoints
};

struct edge_t {
    int32_t nr = 0;
    bool control = false;
    std::string actname;
    // Each endpoint is either a location or a branchpoint; the other pointer is null.
    location_t* src = nullptr;
    branchpoint_t* srcb = nullptr;
    location_t* dst = nullptr;
    branchpoint_t* dstb = nullptr;
    frame_t select;
    expression_t guard;
    expression_t assign;
    expression_t sync;
    expression_t prob;
    // The values the compiler's select expansion bound to the select variables, in frame order.
    std::vector<uint32_t> selectValues;

    std::string str() const; // "EDGE (source target)\n\tguard, sync, assign"
};

struct instance_line_t : instance_t {
    int32_t instanceNr = 0; // index in the chart's instance lines

    // The regions of the list that touch this line, sorted by location (not stably).
    std::vector<lsc_region_t> getRegions(const std::vector<lsc_region_t>& regions) const;
    // Takes over the process instance this line names; `frame` receives the line's free parameters
    // followed by the instance's parameters.
    void bindToInstance(const instance_t& instance, frame_t frame,
                        const std::vector<expression_t>& arguments);
};

// Chart elements. A default-made element has nr -1, which marks it as absent inside a region.
struct message_t {
    int32_t nr = -1;
    int32_t location = 0; // vertical position in the chart
    instance_line_t* src = nullptr;
    instance_line_t* dst = nullptr;
    expression_t label; // the synchronisation
    bool isInPrechart = false;

    int32_t getNumber() const { return nr; }
};

struct update_t {
    int32_t nr = -1;
    int32_t location = 0;
    instance_line_t* anchor = nullptr;
    expression_t label; // the update
    bool isInPrechart = false;

    int32_t getNumber() const { return nr; }
};

struct condition_t {
    int32_t nr = -1;
    int32_t location = 0;
    std::vector<instance_line_t*> anchors;
    expression_t label; // the condition
    bool isInPrechart = false;
    bool isHot = false;

    int32_t getNumber() const { return nr; }
};

// A timed automaton or a live sequence chart. Its declarations frame has the global frame as parent and
// starts with the parameters.
struct template_t : instance_t, declarations_t {
    symbol_t init; // the initial location; empty until declared
    std::deque<location_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;
    std::vector<expression_t> dynamicEvals; // collected by the compiler, referred to by index
    bool isTA = true;                       // false for a live sequence chart
    std::deque<instance_line_t> instances;
    std::deque<message_t> messages;
    std::deque<update_t> updates;
    std::deque<condition_t> conditions;
    std::string type; // chart type text; empty for a timed automaton
    std::string mode; // chart mode text, e.g. "invariant"; empty for a timed automaton
    bool hasPrechart = false;
    bool dynamic = false;
    int32_t dynamicIndex = 0; // position in the document's dynamic templates
    bool isDefined = false;   // a dynamic template whose body has been given
    // Symbols the sizes of the template's scalar sets depend on, directly or through initialisers.
    std::set<symbol_t> scalarDependencies;

    // Adding a location or branchpoint whose name the template's frame already holds throws the
    // duplicate-definition type error after the record and its symbol were added.
    location_t& addLocation(const std::string& name, expression_t invariant, expression_t exponentialRate,
                            const position_t& position);
    branchpoint_t& addBranchpoint(const std::string& name, const position_t& position);
    // Each endpoint symbol names a location or a branchpoint, told apart by its type.
    edge_t& addEdge(const symbol_t& src, const symbol_t& dst, bool control, std::string actname);
    instance_line_t& addInstanceLine();
    // The symbols name instance lines.
    message_t& addMessage(const symbol_t& src, const symbol_t& dst, int32_t location, bool isInPrechart);
    update_t& addUpdate(const symbol_t& anchor, int32_t location, bool isInPrechart);
    condition_t& addCondition(const std::vector<symbol_t>& anchors, int32_t location, bool isInPrechart,
                              bool isHot);

    // The first condition at `location` anchored on a line with the instance's number.
    bool getCondition(const instance_line_t& instance, int32_t location, condition_t*& result);
    // The first update at `location` anchored on a line with the instance's number.
    bool getUpdate(const instance_line_t& instance, int32_t location, update_t*& result);
    // The first update matching any of the lines: lines in the given order, updates in chart order.
    bool getUpdate(const std::vector<instance_line_t*>& instances, int32_t location, update_t*& result);
    // Only a chart can be invariant: its mode is exactly "invariant".
    bool isInvariant() const;

    // The chart's regions: every message, then the conditions and updates no message took.
    std::vector<lsc_region_t> getRegions() const;
};

struct chan_priority_t {
    expression_t head; // empty for the default priority
    // Each following channel with the separator character that precedes it in the declaration.
    std::list<std::pair<char, expression_t>> tail;

    std::string str() const; // "chan priority a, b < c"
};

struct option_t {
    std::string name;
    std::string value;
};

struct resource_t {
    std::string type;
    std::string value;
    std::optional<std::string> unit;
};

struct expectation_t {
    int32_t valueType = 0; // 0 symbolic, 1 probability, 2 value, 3 other or none
    int32_t status = 0;    // 0 success, 1 failure, 2 maybe_true, 3 maybe_false, 4 other or none
    std::string value;
    std::vector<resource_t> resources;
};

struct query_t {
    std::string formula;
    std::string comment;
    std::vector<option_t> options;
    expectation_t expectation;
    std::string location; // where the formula came from, e.g. the XPath of its element
};

// The analysis methods a model allows.
struct supported_methods_t {
    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Templates, instances and processes.
    template_t& addTemplate(const std::string& name, frame_t parameters, const position_t& position,
                            bool isTA, const std::string& type, const std::string& mode);
    template_t& addDynamicTemplate(const std::string& name, frame_t parameters, const position_t& position);
    template_t* findTemplate(const std::string& name);
    template_t* findDynamicTemplate(const std::string& name);
    std::vector<template_t*>& getDynamicTemplates();
    // `parameters` (the instance's own free parameters) is shared with the caller and grows by the
    // parameters of `source`.
    instance_t& addInstance(const std::string& name, instance_t& source, frame_t parameters,
                            const std::vector<expression_t>& arguments, const position_t& position);
    instance_t& addLscInstance(const std::string& name, instance_t& source, frame_t parameters,
                               const std::vector<expression_t>& arguments, const position_t& position);
    instance_t& addProcess(instance_t& instance, const position_t& position);
    void removeProcess(const symbol_t& uid);

    // Declarations.
    variable_t* addVariableToFunction(function_t* function, frame_t frame, type_t type,
                                      const std::string& name, expression_t initialiser,
                                      const position_t& position);
    iodecl_t& addIODecl();
    void copyVariables(const template_t& from, template_t& to);

    // Priorities.
    void beginChanPriority(expression_t head);
    void addChanPriority(char separator, expression_t channel);
    const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    void setProcPriority(const std::string& name, int32_t level);
    // 0 for a name without an entry.
    int32_t getProcPriority(const std::string& name) const;

    // Flags.
    bool hasPriorityDeclaration() const { return priorityDeclaration; }
    bool hasStrictInvariants() const { return strictInvariants; }
    bool hasClockRates() const { return clockRates; }
    bool hasStrictLowerBoundsInGuards() const { return strictLowerBoundInGuards; }
    void recordStrictInvariant() { strictInvariants = true; }
    void recordClockRate() { clockRates = true; }
    void recordStrictLowerBoundInGuard() { strictLowerBoundInGuards = true; }
    void setFeatureFlags(const supported_methods_t& methods);

    void setBeforeUpdate(expression_t expr) { beforeUpdate = std::move(expr); }
    expression_t getBeforeUpdate() const { return beforeUpdate; }
    void setAfterUpdate(expression_t expr) { afterUpdate = std::move(expr); }
    expression_t getAfterUpdate() const { return afterUpdate; }

    // Model options and queries.
    std::vector<option_t>& getOptions() { return options; }
    const std::vector<option_t>& getOptions() const { return options; }
    void setOptions(const std::vector<option_t>& replacement) { options = replacement; }
    void addQuery(query_t&& query) { queries.push_back(std::move(query)); }
    std::vector<query_t>& getQueries() { return queries; }
    const std::vector<query_t>& getQueries() const { return queries; }
    bool queriesEmpty() const { return queries.empty(); }

    // External libraries: the document owns them until it is deleted.
    void addLibrary(std::unique_ptr<library_t> library);
    // The most recently added library. Throws std::runtime_error "$No_library_loaded" when there is none.
    library_t& lastLibrary();

    // Positions, errors and warnings.
    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);
    const line_info_t& findPosition(uint32_t offset) const;
    void addError(const position_t& position, const std::string& message, const std::string& context);
    void addWarning(const position_t& position, const std::string& message, const std::string& context);

    // Walks the whole document in its fixed order.
    void accept(SystemVisitor& visitor);

    bool clockGuardOnUrgentEdge = false;
    bool strictInvariants = false;
    bool clockRates = false;
    bool strictLowerBoundInGuards = false;
    bool clockGuardOnBroadcastReceiver = false;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> procPriority;
    int32_t syncUsed = 0; // 0 none, 1 input/output, 2 CSP
    std::list<template_t> templates;
    std::list<template_t> dynamicTemplates;
    std::vector<template_t*> dynamicTemplatePointers; // cache of getDynamicTemplates
    std::list<instance_t> instances;
    std::list<instance_t> lscInstances;
    std::list<instance_t> processes;
    declarations_t globals; // its frame is the global frame
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<option_t> options;
    std::vector<query_t> queries;
    std::vector<std::unique_ptr<library_t>> libraries;
    std::vector<std::string> strings; // string literals; a string constant's value is its index here
    std::string observerProcessName;  // free name given to a scenario's observer process; empty until then
    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    position_index_t positions;

private:
    // Set by beginChanPriority and by a non-zero setProcPriority; read through hasPriorityDeclaration().
    bool priorityDeclaration = false;

    template_t& addTemplateRecord(std::list<template_t>& list, const std::string& name, frame_t parameters,
                                  const position_t& position, bool isTA);
    instance_t& addInstanceRecord(std::list<instance_t>& list, kind_t kind, const std::string& name,
                                  instance_t& source, frame_t parameters,
                                  const std::vector<expression_t>& arguments, const position_t& position);
};

} // namespace ZOLT
