#include "server/state_encoding.h"

#include "common/exceptions.h"
#include "common/intervals.h"
#include "model/document.h"
#include "runtime/context.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variables.h"
#include "server/clock_bounds.h"
#include "server/protocol_handler.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace protocol {

namespace {

constexpr uint32_t FREE_CONCRETE_SLOT = 0xffffffffu;
constexpr int32_t FREE_SYMBOLIC_SLOT = -1;

bool engineOwn(const Variable* variable) {
    return isEngineName(variable->getName());
}

// The variables of `list` whose names are not the engine's own.
std::vector<Variable*> clientVariables(const std::vector<Variable*>& list) {
    std::vector<Variable*> visible;
    for (Variable* variable : list)
        if (!engineOwn(variable)) visible.push_back(variable);
    return visible;
}

const Process& processOfSlot(const System& system, size_t slot) {
    return slot < system.processes.size() ? *system.processes[slot]
                                          : *system.dynamicProcesses[slot - system.processes.size()];
}

// The location numbered `number` of the process in `slot`, or null when it has none.
Location* locationOf(const System& system, size_t slot, int64_t number) {
    if (slot >= system.processes.size() + system.dynamicProcesses.size()) return nullptr;
    const Process& process = processOfSlot(system, slot);
    if (number < 0 || static_cast<uint64_t>(number) >= process.locations.size()) return nullptr;
    return process.locations[static_cast<size_t>(number)];
}

// The slots a concrete state's text lists: the static processes, then the dynamic ones up to its last
// present instance. The free slots after it are instances that the System keeps for reuse, made by spawns
// of other runs: they are no part of this state, so its text does not change with them.
size_t listedSlots(const ConcreteState& state) {
    const size_t statics = state.system->processes.size();
    size_t slots = state.locations.size();
    while (slots > statics && state.locations[slots - 1] == nullptr) --slots;
    return std::max(slots, statics);
}

// The continuous values a concrete state's text lists when it lists `slots` slots: the plain and hybrid
// clocks, then the clocks of the dynamic instances in those slots (dynamic clocks follow their instances'
// order, as the instances were compiled one after another).
size_t listedClocks(const System& system, size_t slots) {
    size_t count = system.clocks.size() + system.hybridClocks.size();
    for (size_t slot = system.processes.size(); slot < slots; ++slot)
        for (const auto& [first, last] : processOfSlot(system, slot).localClocks)
            count += static_cast<size_t>(int64_t{last} - first + 1);
    return std::min(count, system.clockCount());
}

// The values a concrete state's text lists as "vars" and "fpvars": the static variables, then for each live
// dynamic instance in the listed slots its arguments given by value and its locals that live in the state, in
// the order of their declarations. A spawn sets the arguments of the instance it reuses, so a state sent back
// sets them again.
struct ListedVariables {
    std::vector<Variable*> integers;
    std::vector<bool> argument; // by integer: an argument of an instance
    std::vector<Variable*> doubles;
};

template <class Live> ListedVariables listedVariables(const System& system, size_t slots, Live live) {
    ListedVariables listed{clientVariables(system.integerVariables), {}, clientVariables(system.doubleVariables)};
    listed.argument.assign(listed.integers.size(), false);
    auto locals = [](const Process& process, const std::vector<Variable*>& list, std::vector<Variable*>& out) {
        for (Variable* variable : list) {
            const auto number = static_cast<int32_t>(variable->number);
            if (!engineOwn(variable) && (intervalsContain(process.localVariables, number) ||
                                         intervalsContain(process.localDoubles, number)))
                out.push_back(variable);
        }
    };
    for (size_t slot = system.processes.size(); slot < slots; ++slot) {
        if (!live(slot)) continue;
        const Process& process = processOfSlot(system, slot);
        const ZOLT::template_t* templ =
            static_cast<size_t>(process.templateNumber) < system.dynamicTemplates.size()
                ? system.dynamicTemplates[static_cast<size_t>(process.templateNumber)]
                : nullptr;
        uint32_t parameter = 0;
        forEachValue(process.parameterVariables, [&](uint32_t number) {
            const bool byReference = templ != nullptr && parameter < templ->parameters.getSize() &&
                                     templ->parameters[parameter].getType().is(ZOLT::REF);
            ++parameter;
            const size_t k = number - system.variables.size();
            if (byReference || number < system.variables.size() || k >= system.dynamicVariables.size()) return;
            listed.integers.push_back(system.dynamicVariables[k].get());
            listed.argument.push_back(true);
        });
        locals(process, system.dynamicIntegerVariables, listed.integers);
        listed.argument.resize(listed.integers.size(), false);
        locals(process, system.dynamicDoubleVariables, listed.doubles);
    }
    return listed;
}

void writeArrayStart(json_writer& writer, std::string_view key) {
    writer.write_key(key);
    writer.stream().put('[');
}

} // namespace

Transition emptyTransition() {
    Edge* const end[] = {nullptr};
    return internTransition(end);
}

void readConcreteState(json_reader& reader, ConcreteState& state, const InstanceMaker& make) {
    std::vector<uint64_t> locs;
    std::vector<int32_t> vars;
    std::vector<double> fpvars;
    std::vector<double> clocks;
    reader.read_field("locs", locs);
    reader.read_field("vars", vars);
    reader.read_field("fpvars", fpvars);
    reader.read_field("clocks", clocks);

    System& system = *state.system;
    // A state of another model (a client still holding one from before a new model was loaded) is one bad
    // request: answered, and the engine goes on serving. Dynamic slots after the listed ones are free, as
    // the writer leaves them out; the clocks are the plain and hybrid ones followed by those of the listed
    // dynamic instances, as the writer gives them: a listed instance without its clocks would run on
    // values the client never gave.
    const size_t statics = system.processes.size();
    if (make) {
        for (size_t slot = statics + system.dynamicProcesses.size(); slot < locs.size(); ++slot)
            if (!make(state, slot, locs[slot])) break;
        state.fitToSystem();
    }
    if (locs.size() < statics || locs.size() > statics + system.dynamicProcesses.size() ||
        locs.size() > state.locations.size())
        throw LogicError("Wrong number of process locations");
    // The live instances' variables follow the static ones, as the writer gives them: without them the
    // instances would run on values the client never gave.
    const auto [integers, argument, doubles] = listedVariables(system, locs.size(), [&](size_t slot) {
        return locs[slot] != FREE_CONCRETE_SLOT;
    });
    if (vars.size() != integers.size()) throw LogicError("Wrong number of state variable values");
    if (fpvars.size() != doubles.size()) throw LogicError("Wrong number of fp variable values");
    if (clocks.size() != listedClocks(system, locs.size()))
        throw LogicError("Wrong number of clock values");

    // Every location must exist before the state changes; a dynamic slot may be free.
    std::vector<Location*> locations(state.locations.size(), nullptr);
    for (size_t k = 0; k < locs.size(); ++k) {
        if (k >= statics && locs[k] == FREE_CONCRETE_SLOT) continue;
        locations[k] = locationOf(system, k, static_cast<uint32_t>(locs[k]));
        if (locations[k] == nullptr) throw ProtocolError();
    }
    for (size_t k = 0; k < locations.size(); ++k) state.setLocation(k, locations[k]);
    ConcreteEvalContext context(&state);
    // A value the variable refuses (out of its range) does not fit the system.
    for (size_t k = 0; k < integers.size(); ++k) {
        if (argument[k])
            integers[k]->initialise(context, vars[k]);
        else if (!integers[k]->setValue(context, vars[k], nullptr))
            throw ProtocolError();
    }
    for (size_t k = 0; k < doubles.size(); ++k)
        if (!doubles[k]->setDoubleValue(context, fpvars[k], nullptr)) throw ProtocolError();
    // The k-th value belongs to the k-th clock the system names, wherever its value lives.
    for (size_t k = 0; k < clocks.size(); ++k) {
        const ClockIndex index = static_cast<const ClockVariable*>(system.clockAt(k))->clockIndex;
        if (index < state.size) state.setClockDouble(index, clocks[k], nullptr);
    }

    ClockLimit ignored;
    reader.read_field("lim", ignored);
}

void readSymbolicState(json_reader& reader, SymbolicState& state) {
    System& system = *state.system;
    state.zone.assignUniverse();

    std::vector<int32_t> locs;
    reader.read_field("locs", locs);
    if (locs.size() > state.locations.size()) throw ProtocolError();
    std::vector<Location*> locations(locs.size());
    for (size_t k = 0; k < locs.size(); ++k) {
        locations[k] = locationOf(system, k, locs[k]);
        if (locations[k] == nullptr) throw ProtocolError();
    }
    for (size_t k = 0; k < locations.size(); ++k) state.setLocation(k, locations[k]);

    std::vector<ZoneConstraint> dbm;
    reader.read_field("dbm", dbm);
    const uint32_t dimension = state.zone.getDimension();
    // Closing the zone adds bounds along paths of up to `dimension` constraints: finite bounds are kept small
    // enough that no such sum leaves 32 bits.
    const int64_t largest = dbm::INF / std::max<uint32_t>(dimension, 1);
    for (const ZoneConstraint& c : dbm) {
        if (c.i >= dimension || c.j >= dimension) throw ProtocolError();
        const dbm::rawbound_t raw = c.b ^ 1;
        if (raw != dbm::INF && (raw > dbm::INF || std::abs(static_cast<int64_t>(raw)) > largest))
            throw ProtocolError();
        state.zone.constrainDiff(c.i, c.j, raw);
    }

    std::vector<int32_t> vars;
    reader.read_field("vars", vars);
    std::vector<Variable*> assigned(system.integerVariables.begin(), system.integerVariables.end());
    for (Variable* meta : system.metaVariables)
        if (!engineOwn(meta)) assigned.push_back(meta);
    if (vars.size() > assigned.size()) throw ProtocolError();
    SymbolicEvalContext context(&state);
    for (size_t k = 0; k < vars.size(); ++k)
        if (!assigned[k]->setValue(context, vars[k], nullptr)) throw ProtocolError();
}

namespace {

void readConcreteStateField(json_reader& reader, ConcreteState& state, const InstanceMaker& make) {
    reader.read_field_name("state");
    reader.expect_char('{');
    reader.first = true;
    readConcreteState(reader, state, make);
    reader.expect_char('}');
}

} // namespace

void readRandomRequest(json_reader& reader, RandomRequest& request, const InstanceMaker& make) {
    readConcreteStateField(reader, *request.state, make);
    reader.read_field("semantics", request.semantics);
    reader.read_field("horizon", request.horizon);
}

void readHorizonRequest(json_reader& reader, HorizonRequest& request, const InstanceMaker& make) {
    readConcreteStateField(reader, *request.state, make);
    reader.read_field("horizon", request.horizon);
}

void readStep(json_reader& reader, Step& step, const InstanceMaker& make) {
    readConcreteStateField(reader, *step.state, make);
    reader.read_field("delay", step.delay);
    std::vector<TransitionReference> edges;
    reader.read_field("edges", edges);
    const System& system = *step.state->system;
    std::vector<Edge*> tuple;
    tuple.reserve(edges.size() + 1);
    for (const TransitionReference& element : edges) {
        std::vector<ReceivedEdge> description;
        description.reserve(element.parts.size());
        for (const EdgeReference& part : element.parts)
            description.push_back(ReceivedEdge{part.procnum, static_cast<int32_t>(part.eid), part.sel_vals});
        tuple.push_back(system.findReceivedEdge(description).get());
    }
    tuple.push_back(nullptr);
    step.transition = internTransition(tuple.data());
    reader.read_field("interval", step.interval);
}

void writeConcreteState(const ConcreteState& state, json_writer& writer) {
    System& system = *state.system;
    std::ostream& out = writer.stream();
    const size_t slots = listedSlots(state);
    writeArrayStart(writer, "locs");
    for (size_t k = 0; k < slots; ++k) {
        if (k != 0) out.put(',');
        const Location* location = state.locations[k];
        out << (location != nullptr ? static_cast<uint32_t>(location->number) : FREE_CONCRETE_SLOT);
    }
    out.put(']');

    ConcreteState& readable = const_cast<ConcreteState&>(state);
    ConcreteEvalContext context(&readable);
    const ListedVariables listed =
        listedVariables(system, slots, [&](size_t slot) { return state.locations[slot] != nullptr; });
    writeArrayStart(writer, "vars");
    for (size_t k = 0; k < listed.integers.size(); ++k) {
        if (k != 0) out.put(',');
        out << listed.integers[k]->getValue(context, nullptr);
    }
    out.put(']');
    writeArrayStart(writer, "fpvars");
    for (size_t k = 0; k < listed.doubles.size(); ++k) {
        if (k != 0) out.put(',');
        writer.write_number(listed.doubles[k]->getDoubleValue(context, nullptr));
    }
    out.put(']');
    writeArrayStart(writer, "clocks");
    const size_t continuous = std::min<size_t>(state.size, listedClocks(system, slots));
    for (size_t k = 0; k < continuous; ++k) {
        if (k != 0) out.put(',');
        const ClockIndex index = static_cast<const ClockVariable*>(system.clockAt(k))->clockIndex;
        writer.write_number(index < state.size ? state.values[index] : 0.0);
    }
    out.put(']');

    ConcreteState copy(state);
    InvCollectorCtx limit(&copy);
    uint32_t failed = 0;
    if (!system.checkInvariants(limit, &failed)) {
        const Location* location = copy.getLocation(failed);
        throw std::logic_error(
            "The invariant of the concrete state being serialized was not satisfied. Failed invariant: " +
            (location != nullptr ? location->invariantText.str() : std::string()));
    }
    double max = limit.upper;
    bool strict = limit.upperStrict;
    if (!copy.canDelay(nullptr)) {
        max = 0;
        strict = false;
    }
    writer.write_key("lim");
    writer.begin_object();
    writer.write_key("max");
    writer.write_number(max);
    writer.write_key("strict");
    out << (strict ? "true" : "false");
    writer.end_object();
}

void writeSymbolicState(const SymbolicState& state, json_writer& writer) {
    System& system = *state.system;
    std::ostream& out = writer.stream();
    writeArrayStart(writer, "locs");
    for (size_t k = 0; k < state.locations.size(); ++k) {
        if (k != 0) out.put(',');
        const Location* location = state.locations[k];
        out << (location != nullptr ? location->number : FREE_SYMBOLIC_SLOT);
    }
    out.put(']');

    writeArrayStart(writer, "dbm");
    const dbm::fedlink_t* zone = state.zone.first();
    if (zone != nullptr && !zone->dbm.isEmpty()) {
        bool first = true;
        for (auto [i, j, b] : ZoneConstraintRange(zone->dbm, true)) {
            if (!first) out.put(',');
            first = false;
            out << "{\"i\":" << i << ",\"j\":" << j << ",\"b\":" << b << '}';
        }
    }
    out.put(']');

    writeArrayStart(writer, "vars");
    SymbolicEvalContext context(const_cast<SymbolicState*>(&state));
    for (size_t k = 0; k < system.integerVariables.size(); ++k) {
        if (k != 0) out.put(',');
        out << system.integerVariables[k]->getValue(context, nullptr);
    }
    out.put(']');
}

} // namespace protocol

void json_writer::write_state_field(std::string_view key, const SymbolicState& state) {
    write_key(key);
    begin_object();
    protocol::writeSymbolicState(state, *this);
    end_object();
}

void json_writer::write_edges(const Edge& edge) {
    *output << '[';
    bool firstPart = true;
    for (const EdgeBinding& binding : edge.selectBindings) {
        if (!firstPart) output->put(',');
        firstPart = false;
        *output << "{\"procnum\":" << static_cast<int32_t>(edge.process->index)
                << ",\"eid\":" << static_cast<uint32_t>(binding.edgeNumber) << ",\"sel_vals\":[";
        for (size_t k = 0; k < binding.values.size(); ++k) {
            if (k != 0) output->put(',');
            *output << binding.values[k];
        }
        *output << "]}";
    }
    output->put(']');
}

void json_writer::write_transition(Transition transition) {
    output->put('[');
    for (Transition e = transition; e != nullptr && *e != nullptr; ++e) {
        if (e != transition) output->put(',');
        *output << "{\"parts\":";
        write_edges(**e);
        output->put('}');
    }
    output->put(']');
}

void json_writer::write_transitions(std::string_view key, Transition transition) {
    write_key(key);
    write_transition(transition);
}
