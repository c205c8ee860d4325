/*
 * Turns traces, successor records, system descriptions and query results into JSON by writing
 * straight to the writer's stream, without building a document in memory. Most functions add
 * members to an object that their caller opens and closes, so they can be combined: write_result()
 * picks the form for the variant's alternative and calls the trace writers, which in turn share
 * the array and state helpers. The order of the calls is the order of the members in the output.
 */
#include "server/result_encoding.h"

#include <initializer_list>

#include "model/document.h"
#include "runtime/model.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "server/state_encoding.h"
#include "simulate/concrete_successors.h"
#include "smc/plots.h"

namespace protocol {

namespace {

void writeConcreteStateField(json_writer& writer, std::string_view key, const ConcreteState& state) {
    writer.write_key(key);
    writer.begin_object();
    writeConcreteState(state, writer);
    writer.end_object();
}

// Puts the commas itself, so write must produce exactly one complete value per call and no
// separator. An empty list gives [].
template <typename List, typename Write> void writeArray(json_writer& writer, const List& list, Write write) {
    std::ostream& out = writer.stream();
    out.put('[');
    bool first = true;
    for (const auto& element : list) {
        if (!first) out.put(',');
        first = false;
        write(element);
    }
    out.put(']');
}

// The names of the variables of `lists`, one list after the other, as one array: written from the variables
// themselves, as a copy of ten million names would take as much again as the reply.
void writeNames(json_writer& writer, std::initializer_list<const std::vector<Variable*>*> lists) {
    std::ostream& out = writer.stream();
    out.put('[');
    // One flag spans all the lists, so an empty list in the middle leaves no stray comma: lists of
    // 2, 0 and 1 names give three names and two commas.
    bool first = true;
    for (const std::vector<Variable*>* list : lists) {
        for (const Variable* variable : *list) {
            if (!first) out.put(',');
            first = false;
            write_json_string(out, variable->getName());
        }
    }
    out.put(']');
}

// The state with each zone of its federation in turn (one copy per zone, returned to the pool).
template <typename Write> void forEachZone(const SymbolicState& state, Write write) {
    // Calls write once per zone, so a federation of three zones gives three calls and an empty one
    // gives none.
    for (const dbm::fedlink_t* link = state.zone.first(); link != nullptr; link = link->next) {
        // The copy lives for one pass of the loop, so write must not keep a reference to it. The
        // state passed in stays unchanged.
        PooledState copy(state.cloneDiscrete());
        copy->zone.assignDbm(link->dbm);
        write(*copy);
    }
}

} // namespace

std::vector<const Path*> linkTraceBackwards(const Path* last) {
    // Following the parent links yields the last node first; the reverse iterators below put the
    // path back in order. The pointers own nothing, so the caller must keep `last` alive while
    // using them. A null `last` gives an empty vector.
    std::vector<const Path*> nodes;
    for (const Path* node = last; node != nullptr; node = node->parent.get()) nodes.push_back(node);
    return {nodes.rbegin(), nodes.rend()};
}

void writeSymbolicTrace(json_writer& writer, const std::shared_ptr<Path>& trace) {
    if (!trace) {
        writer.write_null_field("trace");
        return;
    }
    writer.write_key("trace");
    writeArray(writer, linkTraceBackwards(trace.get()), [&](const Path* node) {
        writer.begin_object();
        writer.write_transitions("trans", node->transition);
        // A node may lack a state; it still gets a "state" member, so the elements all have the
        // same two members.
        if (node->state != nullptr)
            writer.write_state_field("state", *node->state);
        else
            writer.write_null_field("state");
        writer.end_object();
    });
}

void writeConcreteTrace(const ConcreteTrace& trace, json_writer& writer) {
    writer.write_string_field("kavreltraceversion", "c1");
    // The initial state and the state of each entry are dereferenced without a test, so a trace
    // must have them set before it comes here.
    writeConcreteStateField(writer, "init", *trace.initial);
    writer.write_key("transitions");
    writeArray(writer, trace.entries, [&](const ConcreteTrace::Entry& entry) {
        writer.begin_object();
        writer.write_key("delay");
        writer.write_number(entry.delay);
        writer.write_transitions("edges", entry.transition);
        writeConcreteStateField(writer, "state", *entry.state);
        writer.end_object();
    });
}

void writeSuccessorRecord(const SuccessorRecord& record, json_writer& writer) {
    const SymbolicState& src = *record.source;
    // Two levels are tested: the record may have no transition pointer at all, or one that points
    // to an empty transition. Both count as no transition.
    const bool transition = record.transition != nullptr && *record.transition != nullptr;
    // The cases are tried in order: a destination, then a transition without one, then a source
    // alone. A destination decides the form even if the transition is empty.
    if (record.destination) {
        const SymbolicState& dest = *record.destination;
        const auto write = [&](const SymbolicState& destination) {
            writer.write_state_field("src", src);
            writer.write_transitions("trans", record.transition);
            writer.write_state_field("dest", destination);
        };
        // A single zone is written from the record's own state, which saves a copy. With two zones
        // the object receives src, trans, dest, src, trans, dest, where both src values are the
        // same whole source. With no zones, nothing is written.
        if (dest.zone.size() == 1)
            write(dest);
        else
            forEachZone(dest, write);
        return;
    }
    // Here the source is written once as it is, even if its federation has several zones; only a
    // source without a transition is split.
    if (transition) {
        writer.write_state_field("src", src);
        writer.write_transitions("trans", record.transition);
        writer.write_null_field("dest");
        return;
    }
    // With neither transition nor destination, the source itself is what varies: a source of three
    // zones gives three groups, each with null for the other two members.
    const auto write = [&](const SymbolicState& source) {
        writer.write_state_field("src", source);
        writer.write_null_field("trans");
        writer.write_null_field("dest");
    };
    if (src.zone.size() == 1)
        write(src);
    else
        forEachZone(src, write);
}

void writeConcreteSuccessors(const ConcreteSuccessors& list, json_writer& writer) {
    writeConcreteStateField(writer, "state", *list.state);
    writer.write_key("transitions");
    writeArray(writer, list.successors, [&](const ConcreteSuccessors::Successor& successor) {
        writer.begin_object();
        writer.write_transitions("edges", successor.transition);
        writer.write_key("ranges");
        // The nested array has its own comma state, so the ranges of one successor do not affect
        // the separators of the outer list.
        writeArray(writer, successor.ranges, [&](const ConcreteSuccessors::Range& range) {
            writer.begin_object();
            writer.write_key("start");
            writer.write_number(range.start);
            writer.write_key("finish");
            writer.write_number(range.finish);
            writer.end_object();
        });
        writer.end_object();
    });
    writer.write_key("maxDelay");
    writer.write_number(list.maxDelay);
    writer.write_key("gantt");
    writeArray(writer, list.gantt, [&](const ConcreteSuccessors::GanttEntry& entry) {
        writer.begin_object();
        writer.write_int_field("id", entry.id);
        writer.write_key("value");
        writer.stream() << entry.value;
        writer.end_object();
    });
}

void writeRandomStep(const RandomStep& step, json_writer& writer) {
    writer.write_transitions("edges", step.transition);
    writer.write_key("delay");
    writer.write_number(step.delay);
}

void writeHorizonRun(const HorizonRun& run, json_writer& writer) {
    writeArray(writer, run.headers, [&](const HorizonRun::SeriesHeader& header) {
        // The points are reached through header.data, which must be set for each header.
        writer.write_series(header.title, header.type, header.colour, header.data->points);
    });
}

void writeProcess(const Process& process, json_writer& writer) {
    writer.write_string_field("name", process.name);
    writer.write_string_field("templ", process.templateName);
    writer.write_key("args");
    // Filtered before writing because writeArray puts a comma before each element after the first;
    // skipping an argument inside the callback would leave a comma with no value. Arguments that
    // are neither by reference nor constant are left out. The pointers refer to the process's own
    // list, which stays in place during the call.
    std::vector<const ProcessArgument*> listed;
    for (const ProcessArgument& argument : process.arguments)
        if (argument.byReference || argument.constant) listed.push_back(&argument);
    writeArray(writer, listed, [&](const ProcessArgument* argument) {
        writer.begin_object();
        writer.write_string_field("par", argument->parameter);
        writer.write_string_field("v", argument->value);
        writer.end_object();
    });
}

void writeSystemInfo(const ZOLT::Document& document, const System& system, json_writer& writer) {
    writer.write_key("warnings");
    writeArray(writer, document.warnings, [&](const ZOLT::error_t& warning) {
        writer.begin_object();
        writeDocumentDiagnostic(warning, writer);
        writer.end_object();
    });
    writer.write_key("supportedMethods");
    writer.begin_object();
    writer.write_key("stochastic");
    // Spelled out because a bool sent to a stream prints as 1 or 0 unless boolalpha is set.
    writer.stream() << (document.stochastic ? "true" : "false");
    writer.write_key("concrete");
    writer.stream() << (document.concrete ? "true" : "false");
    writer.write_key("symbolic");
    writer.stream() << (document.symbolic ? "true" : "false");
    writer.end_object();

    writer.write_key("vars");
    // The three kinds of variables form one array in this order, with nothing in the output to
    // mark where one kind ends.
    writeNames(writer, {&system.integerVariables, &system.doubleVariables, &system.metaVariables});
    writer.write_key("clocks");
    writeNames(writer, {&system.clocks, &system.hybridClocks});

    writer.write_key("procs");
    writeArray(writer, system.processes, [&](const ProcessPtr& process) {
        // An empty slot is written as null rather than skipped, so an element's index in the array
        // equals its index in system.processes.
        if (!process) {
            writer.stream() << "null";
            return;
        }
        writer.begin_object();
        writeProcess(*process, writer);
        writer.end_object();
    });
    writer.write_key("gantt");
    writeArray(writer, system.ganttRows, [&](const GanttRow& row) {
        writer.begin_object();
        writer.write_string_field("label", row.name);
        writer.end_object();
    });
}

void writeDocumentDiagnostic(const ZOLT::error_t& record, json_writer& writer) {
    writeDiagnostic(Diagnostic::fromRecord(record, nullptr), writer);
}

void writeResultHeader(json_writer& writer, int32_t status, const std::string& message,
                       const std::string& result) {
    static const char letters[] = "TFMNEI";
    // Status 2 gives "M"; a value outside 0 to 5, such as -1 or 7, gives "E" instead of reading
    // past the table. The second character ends the string.
    const char letter[2] = {status >= 0 && status <= 5 ? letters[status] : 'E', '\0'};
    writer.write_string_field("status", letter);
    writer.write_string_field("message", message);
    writer.write_string_field("result", result);
}

} // namespace protocol

void write_result(json_writer& writer, const QueryResult& result) {
    std::ostream& out = writer.stream();
    std::visit(
        [&](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            // The alternatives have different members, so the choice must be made at compile time:
            // a plain if would have to compile each branch for each type. The final else takes
            // ErrorResult, and a type added to the variant would land there too.
            if constexpr (std::is_same_v<T, SymbolicResult>) {
                protocol::writeResultHeader(writer, alternative.status, alternative.message,
                                            alternative.result);
                writer.write_key("stat");
                out << "false";
                writer.write_key("cyclelen");
                out << alternative.cyclelen;
                protocol::writeSymbolicTrace(writer, alternative.trace);
            } else if constexpr (std::is_same_v<T, StatisticalResult>) {
                protocol::writeResultHeader(writer, alternative.status, alternative.message,
                                            alternative.result);
                writer.write_key("stat");
                out << "true";
                writer.write_key("plots");
                out.put('[');
                for (size_t k = 0; k < alternative.plots.size(); ++k) {
                    if (k != 0) out.put(',');
                    writer.begin_object();
                    writePlotRecord(alternative.plots[k], out);
                    writer.end_object();
                }
                out.put(']');
                // The "trace" member is written in both cases, with null standing for a result
                // without a concrete trace.
                if (alternative.concreteTrace) {
                    writer.write_key("trace");
                    writer.begin_object();
                    protocol::writeConcreteTrace(*alternative.concreteTrace, writer);
                    writer.end_object();
                } else {
                    writer.write_null_field("trace");
                }
            } else {
                // Written directly instead of through writeResultHeader(), so an error has no
                // "message" or "result" member; its text is in the "error" object.
                writer.write_string_field("status", "E");
                writer.write_key("error");
                writer.begin_object();
                writeDiagnostic(alternative.diagnostic, writer);
                writer.end_object();
                writer.write_key("stat");
                // Here "stat" tells which form of trace follows: true for a concrete one, false
                // for a symbolic one or null. If both traces are set, the concrete one is written
                // and the symbolic one is left out.
                out << (alternative.concreteTrace ? "true" : "false");
                if (alternative.concreteTrace) {
                    writer.write_key("trace");
                    writer.begin_object();
                    protocol::writeConcreteTrace(*alternative.concreteTrace, writer);
                    writer.end_object();
                } else {
                    protocol::writeSymbolicTrace(writer, alternative.trace);
                }
            }
        },
        result);
}
