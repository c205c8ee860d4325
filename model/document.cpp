/*
 * Builds the parsed model by appending records to lists and deques and, for named ones, putting a
 * symbol in a frame that carries the record's address as user data. Edges and chart elements go
 * the other way: they are given symbols and recover the records from that user data. A template or
 * instance has to exist before it can be instantiated, since the new instance copies its mapping
 * and template pointer, and a process in turn starts as a copy of an instance. Errors and warnings
 * resolve their offsets when they are reported, so positions have to be recorded by then.
 */
#include "model/document.h"

#include "model/statement.h"
#include "model/typeexception.h"

#include <stdexcept>

namespace ZOLT {
namespace {

// Symbols of instance lines carry their line record as user data.
instance_line_t* lineOf(const symbol_t& symbol) {
    // The cast is unchecked, so the symbol must really be one of an instance line.
    return static_cast<instance_line_t*>(const_cast<void*>(symbol.getData()));
}

// Continues from the last record's number: after 6 comes 7, and an empty deque starts at 0. It has
// to be called before the new record is appended; otherwise that record would be the last one, and
// a chart element's default nr of -1 would give 0 every time.
template <typename Record> int32_t nextNumber(const std::deque<Record>& records) {
    return records.empty() ? 0 : records.back().nr + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Template members

location_t& template_t::addLocation(const std::string& name, expression_t invariant,
                                    expression_t exponentialRate, const position_t& position) {
    const bool duplicate = frame.getIndexOf(name) != -1;
    location_t& location = locations.emplace_back();
    location.invariant = std::move(invariant);
    location.exponentialRate = std::move(exponentialRate);
    location.nr = static_cast<int32_t>(locations.size() - 1);
    location.uid = frame.addSymbol(name, type_t::createPrimitive(LOCATION), position, &location);
    // On a duplicate no reference is returned, so a caller that goes on finds the new record at
    // the back of `locations`.
    if (duplicate) throw duplicateDefinitionError(name);
    return location;
}

branchpoint_t& template_t::addBranchpoint(const std::string& name, const position_t& position) {
    const bool duplicate = frame.getIndexOf(name) != -1;
    branchpoint_t& branchpoint = branchpoints.emplace_back();
    branchpoint.nr = static_cast<int32_t>(branchpoints.size() - 1);
    branchpoint.uid = frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), position, &branchpoint);
    if (duplicate) throw duplicateDefinitionError(name);
    return branchpoint;
}

edge_t& template_t::addEdge(const symbol_t& src, const symbol_t& dst, bool control, std::string actname) {
    const int32_t nr = nextNumber(edges);
    edge_t& edge = edges.emplace_back();
    edge.nr = nr;
    edge.control = control;
    edge.actname = std::move(actname);
    void* source = const_cast<void*>(src.getData());
    void* target = const_cast<void*>(dst.getData());
    // The type has to be tested before the cast, since the user data is an untyped pointer.
    // Whatever is not a location is taken for a branchpoint, so both symbols must be one of the
    // two.
    if (src.getType().is(LOCATION)) {
        edge.src = static_cast<location_t*>(source);
    } else {
        edge.srcb = static_cast<branchpoint_t*>(source);
    }
    if (dst.getType().is(LOCATION)) {
        edge.dst = static_cast<location_t*>(target);
    } else {
        edge.dstb = static_cast<branchpoint_t*>(target);
    }
    return edge;
}

// Only the number is set. Unlike a location, the line gets no symbol here; the caller has to make
// one that points at it before addMessage, addUpdate or addCondition can find the line.
instance_line_t& template_t::addInstanceLine() {
    instance_line_t& line = instances.emplace_back();
    line.instanceNr = static_cast<int32_t>(instances.size() - 1);
    return line;
}

message_t& template_t::addMessage(const symbol_t& src, const symbol_t& dst, int32_t location,
                                  bool isInPrechart) {
    const int32_t nr = nextNumber(messages);
    message_t& message = messages.emplace_back();
    message.nr = nr;
    message.location = location;
    message.src = lineOf(src);
    message.dst = lineOf(dst);
    message.isInPrechart = isInPrechart;
    return message;
}

update_t& template_t::addUpdate(const symbol_t& anchor, int32_t location, bool isInPrechart) {
    const int32_t nr = nextNumber(updates);
    update_t& update = updates.emplace_back();
    update.nr = nr;
    update.location = location;
    update.anchor = lineOf(anchor);
    update.isInPrechart = isInPrechart;
    return update;
}

condition_t& template_t::addCondition(const std::vector<symbol_t>& anchors, int32_t location,
                                      bool isInPrechart, bool isHot) {
    const int32_t nr = nextNumber(conditions);
    condition_t& condition = conditions.emplace_back();
    condition.nr = nr;
    condition.location = location;
    for (const symbol_t& anchor : anchors) condition.anchors.push_back(lineOf(anchor));
    condition.isInPrechart = isInPrechart;
    condition.isHot = isHot;
    return condition;
}

// Lines are compared by number and not by address, so a copy of a line matches too, but the
// instance must belong to this chart because numbers repeat between charts. `result` is left
// untouched when nothing matches.
bool template_t::getCondition(const instance_line_t& instance, int32_t location, condition_t*& result) {
    for (condition_t& condition : conditions) {
        if (condition.location != location) continue;
        for (const instance_line_t* anchor : condition.anchors) {
            if (anchor->instanceNr == instance.instanceNr) {
                result = &condition;
                return true;
            }
        }
    }
    return false;
}

bool template_t::getUpdate(const instance_line_t& instance, int32_t location, update_t*& result) {
    for (update_t& update : updates) {
        if (update.location == location && update.anchor->instanceNr == instance.instanceNr) {
            result = &update;
            return true;
        }
    }
    return false;
}

bool template_t::getUpdate(const std::vector<instance_line_t*>& lines, int32_t location, update_t*& result) {
    for (const instance_line_t* line : lines) {
        if (getUpdate(*line, location, result)) return true;
    }
    return false;
}

bool template_t::isInvariant() const {
    // The isTA test is needed because addTemplate stores the mode text it is given for automata as
    // well.
    return !isTA && mode == "invariant";
}

// ---------------------------------------------------------------------------------------------------------
// Document

Document::Document() {
    // Template frames are created as children of this frame, so it has to exist before the first
    // template is added.
    globals.frame = frame_t::createFrame();
}

Document::~Document() = default;

template_t& Document::addTemplateRecord(std::list<template_t>& list, const std::string& name,
                                        frame_t parameters, const position_t& position, bool isTA) {
    type_t type = isTA ? type_t::createInstance(parameters) : type_t::createLSCInstance(parameters);
    template_t& templ = list.emplace_back();
    templ.parameters = parameters;
    templ.frame = frame_t::createFrame(globals.frame);
    templ.frame.add(parameters);
    // Lets addInstanceRecord copy `templ` from its source in the same way whether that is a
    // template or an instance of one.
    templ.templ = &templ;
    // The cast makes the stored address that of the instance_t part, so code holding a symbol can
    // read it back as instance_t without knowing whether it names a template, an instance or a
    // process. template_t has two bases, so getting to the template from there takes a second cast
    // from instance_t.
    templ.uid = globals.frame.addSymbol(name, std::move(type), position, static_cast<instance_t*>(&templ));
    templ.arguments = 0;
    templ.unbound = parameters.getSize();
    templ.isTA = isTA;
    return templ;
}

template_t& Document::addTemplate(const std::string& name, frame_t parameters, const position_t& position,
                                  bool isTA, const std::string& type, const std::string& mode) {
    template_t& templ = addTemplateRecord(templates, name, std::move(parameters), position, isTA);
    templ.type = type;
    templ.mode = mode;
    return templ;
}

template_t& Document::addDynamicTemplate(const std::string& name, frame_t parameters,
                                         const position_t& position) {
    template_t& templ = addTemplateRecord(dynamicTemplates, name, std::move(parameters), position, true);
    templ.dynamic = true;
    templ.dynamicIndex = static_cast<int32_t>(dynamicTemplates.size() - 1);
    templ.isDefined = false;
    return templ;
}

// An ordinary template hides a dynamic one of the same name. Null when neither list has it.
template_t* Document::findTemplate(const std::string& name) {
    for (template_t& templ : templates) {
        if (templ.uid.getName() == name) return &templ;
    }
    return findDynamicTemplate(name);
}

template_t* Document::findDynamicTemplate(const std::string& name) {
    for (template_t& templ : dynamicTemplates) {
        if (templ.uid.getName() == name) return &templ;
    }
    return nullptr;
}

std::vector<template_t*>& Document::getDynamicTemplates() {
    // Comparing sizes is enough only while dynamicTemplates does nothing but grow: list elements
    // keep their addresses, so old pointers stay good. Replacing an element without changing the
    // count would leave a stale pointer in the cache.
    if (dynamicTemplatePointers.size() != dynamicTemplates.size()) {
        dynamicTemplatePointers.clear();
        for (template_t& templ : dynamicTemplates) dynamicTemplatePointers.push_back(&templ);
    }
    return dynamicTemplatePointers;
}

instance_t& Document::addInstanceRecord(std::list<instance_t>& list, kind_t kind, const std::string& name,
                                        instance_t& source, frame_t parameters,
                                        const std::vector<expression_t>& arguments,
                                        const position_t& position) {
    type_t type =
        kind == INSTANCE ? type_t::createInstance(parameters) : type_t::createLSCInstance(parameters);
    // `source` may be an element of this same list; appending to a list leaves it valid.
    instance_t& instance = list.emplace_back();
    instance.uid = globals.frame.addSymbol(name, std::move(type), position, &instance);
    // Has to be read before the source's parameters are added to the shared frame. With one own
    // parameter and a source that has two, it is 1 here but would be 3 afterwards.
    instance.unbound = parameters.getSize();
    instance.parameters = parameters;
    instance.parameters.add(source.parameters);
    instance.mapping = source.mapping;
    instance.templ = source.templ;
    instance.arguments = arguments.size();
    // Arguments bind the source's parameters from the front, where an instance keeps its free
    // ones, on top of the inherited bindings. Take P(a, b) and Q(x) = P(x, 3): Q has parameters x,
    // a, b and maps a to x and b to 3. R = Q(5) then adds x to 5 and keeps the other two, so a is
    // resolved through x. There must be no more arguments than the source has free parameters, or
    // inherited bindings would be overwritten.
    for (uint32_t i = 0; i < arguments.size(); ++i) {
        instance.mapping[source.parameters[i]] = arguments[i];
    }
    return instance;
}

instance_t& Document::addInstance(const std::string& name, instance_t& source, frame_t parameters,
                                  const std::vector<expression_t>& arguments, const position_t& position) {
    return addInstanceRecord(instances, INSTANCE, name, source, std::move(parameters), arguments, position);
}

instance_t& Document::addLscInstance(const std::string& name, instance_t& source, frame_t parameters,
                                     const std::vector<expression_t>& arguments, const position_t& position) {
    return addInstanceRecord(lscInstances, LSC_INSTANCE, name, source, std::move(parameters), arguments,
                             position);
}

instance_t& Document::addProcess(instance_t& instance, const position_t& position) {
    instance_t& process = processes.emplace_back(instance);
    // An instance with free parameters becomes a process set; a fully bound one becomes a single
    // process over its template's frame.
    type_t type = instance.unbound != 0 ? type_t::createProcessSet(instance.uid.getType())
                                        : type_t::createProcess(instance.templ->frame);
    // Replaces the uid copied from the instance, whose user data still points at the instance. The
    // name is reused, so the global frame receives a second symbol with it.
    process.uid = globals.frame.addSymbol(instance.uid.getName(), std::move(type), position, &process);
    return process;
}

void Document::removeProcess(const symbol_t& uid) {
    globals.frame.remove(uid);
    for (auto it = processes.begin(); it != processes.end(); ++it) {
        if (it->uid == uid) {
            processes.erase(it);
            // Nothing may be touched after the erase: the iterator is invalid, and `uid` may be a
            // reference into the erased record.
            return;
        }
    }
}

// The record goes to the function, but the symbol goes to `frame`, which shares its contents with
// the caller's. Only a clash within that frame throws, so two blocks with frames of their own can
// both declare `i`.
variable_t* Document::addVariableToFunction(function_t* function, frame_t frame, type_t type,
                                            const std::string& name, expression_t initialiser,
                                            const position_t& position) {
    return detail::addVariableRecord(function->variables, frame, std::move(type), name,
                                     std::move(initialiser), position);
}

iodecl_t& Document::addIODecl() {
    return globals.iodecl.emplace_back();
}

// The copies keep the symbols of `from`, whose user data still points at the records there and not
// at the copies. The two templates must differ, as the loop would otherwise chase the elements it
// appends.
void Document::copyVariables(const template_t& from, template_t& to) {
    for (const variable_t& variable : from.variables) {
        to.variables.push_back(variable);
        to.frame.add(variable.uid);
    }
}

void Document::beginChanPriority(expression_t head) {
    priorityDeclaration = true;
    chanPriorities.push_back({std::move(head), {}});
}

// Extends the newest declaration, so beginChanPriority must have been called first. For "chan
// priority a, b < c" the head is a and the tail receives (',', b) and then ('<', c).
void Document::addChanPriority(char separator, expression_t channel) {
    chanPriorities.back().tail.emplace_back(separator, std::move(channel));
}

// Level 0 equals the default for names without an entry, so it does not count as a declaration,
// though it is stored and replaces an earlier level. The flag is not cleared again: setting 2 and
// then 0 leaves it set.
void Document::setProcPriority(const std::string& name, int32_t level) {
    if (level != 0) priorityDeclaration = true;
    procPriority[name] = level;
}

int32_t Document::getProcPriority(const std::string& name) const {
    const auto it = procPriority.find(name);
    return it != procPriority.end() ? it->second : 0;
}

void Document::setFeatureFlags(const supported_methods_t& methods) {
    symbolic = methods.symbolic;
    stochastic = methods.stochastic;
    concrete = methods.concrete;
}

void Document::addLibrary(std::unique_ptr<library_t> library) {
    libraries.push_back(std::move(library));
}

library_t& Document::lastLibrary() {
    if (libraries.empty()) throw std::runtime_error("$No_library_loaded");
    return *libraries.back();
}

void Document::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) {
    positions.add(position, offset, line, path);
}

const line_info_t& Document::findPosition(uint32_t offset) const {
    return positions.find(offset);
}

void Document::addError(const position_t& position, const std::string& message, const std::string& context) {
    // Each end is resolved on its own, since a construct may start on one line and end on another.
    const line_info_t& end = positions.find(position.end);
    const line_info_t& start = positions.find(position.start);
    errors.emplace_back(start, end, position, message, context);
}

void Document::addWarning(const position_t& position, const std::string& message,
                          const std::string& context) {
    const line_info_t& end = positions.find(position.end);
    const line_info_t& start = positions.find(position.start);
    warnings.emplace_back(start, end, position, message, context);
}

} // namespace ZOLT
