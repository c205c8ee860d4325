/*
 * Answers the JSON protocol's requests: get_command_map pairs each command name with a handler
 * that works on the one global engineSession. Handlers that take arguments read the request to its
 * end before they ask the session for a result, and they hold that result before the reply begins,
 * so a failure in the session leaves as an exception with nothing yet written. Commands that
 * receive a state first get one from the session and let the reader fill it in. Model, options and
 * strategies stay in the session between commands, so an answer depends on the commands before it.
 */
#include "server/commands.h"

#include "check/model_checker.h"
#include "common/options.h"
#include "model/document.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "server/engine_session.h"
#include "server/reply_buffer.h"
#include "server/result_encoding.h"
#include "server/state_encoding.h"
#include "zones/hostinfo.h"

#include <cstdlib>
#include <sstream>

const char* const VERSION_TEXT = "KAVREL version 5.1.0 (rev. 1D13F724821E508F), July 2023 -- server.";

namespace {

json_reader& in(message_reader& reader) {
    return std::get<json_reader>(reader);
}

json_writer& out(message_writer& writer) {
    return std::get<json_writer>(writer);
}

// Writes {"res":"ok","info": value}; a writer that fails before the reply grows large leaves nothing on the
// stream but the error reply that follows.
template <typename WriteValue> void replyOk(message_writer& writer, WriteValue writeValue) {
    writeSuccessReply(out(writer), writeValue);
}

// {"res":"ok","info": { members }}.
template <typename WriteMembers> void replyObject(message_writer& writer, WriteMembers writeMembers) {
    replyOk(writer, [&](json_writer& value) {
        value.begin_object();
        writeMembers(value);
        value.end_object();
    });
}

void replyStrings(message_writer& writer, const std::vector<std::string>& names) {
    replyOk(writer, [&](json_writer& value) {
        // The brackets and commas are put on the stream by hand, so an empty list comes out as [].
        value.stream().put('[');
        for (size_t k = 0; k < names.size(); ++k) {
            if (k != 0) value.stream().put(',');
            write_json_string(value.stream(), names[k]);
        }
        value.stream().put(']');
    });
}

std::string readArgs(message_reader& reader) {
    std::string text;
    read_args_string(reader, text);
    return text;
}

// Opens the object value of "args".
void beginArgsObject(message_reader& reader) {
    json_reader& r = in(reader);
    r.read_field_name("args");
    r.expect_char('{');
    // No field of this object has been read yet, so the next one is read as its first, without a
    // comma before it.
    r.first = true;
}

// Closes the "args" object and the request.
void endArgsObject(message_reader& reader) {
    json_reader& r = in(reader);
    r.expect_char('}');
    // Back in the request object, which has already had a member, so the flag must not stay as the
    // inner object left it.
    r.first = false;
    r.expect_char('}');
}

// A state that the reader refuses for its content (not its form) is one bad request, answered alone: the
// rest of its line is dropped so that the next request gets its own reply.
template <typename Read> void readDroppingRefused(json_reader& r, Read read) {
    // The order of the two handlers matters: an error of form must pass through with the line left
    // as it is, while any other exception drops the rest of the line before it goes on to the
    // caller.
    try {
        read();
    } catch (const json_reader::ParseError&) {
        throw;
    } catch (...) {
        r.drop_rest_of_line();
        throw;
    }
}

void readSymbolicStateObject(json_reader& r, SymbolicState& state) {
    r.expect_char('{');
    r.first = true;
    // Only the members are read under the guard. The braces around them are matter of form and
    // stay outside it.
    readDroppingRefused(r, [&] { protocol::readSymbolicState(r, state); });
    r.expect_char('}');
    r.first = false;
}

// close and quit read nothing more and end the process at once, without a reply.
void endProcess(message_reader&, message_writer&) {
    // std::exit destroys globals such as engineSession, whose destructor releases the checker, but
    // it does not unwind the stack, so locals of the calling functions are not destroyed.
    std::exit(0);
}

void getVersion(message_reader& reader, message_writer& writer) {
    // The argument has no use here, but it must still be read so that it is not left in front of
    // the next request.
    readArgs(reader);
    out(writer).write_success_reply(VERSION_TEXT);
}

void modelCheck(message_reader& reader, message_writer& writer) {
    const std::string query = readArgs(reader);
    const QueryResult result = engineSession.modelCheck(query);
    replyObject(writer, [&](json_writer& value) { write_result(value, result); });
}

void modelCheckState(message_reader& reader, message_writer& writer) {
    // Taken before "args" is read, so a failure to make the state is raised with the arguments
    // still unread. The reader then writes the client's state over this initial one.
    PooledState state = engineSession.getInitialStateSymbolic();
    beginArgsObject(reader);
    json_reader& r = in(reader);
    r.read_field_name("state");
    readSymbolicStateObject(r, *state);
    std::string query;
    // The fields are read in a fixed order, the state before the query.
    r.read_field("query", query);
    endArgsObject(reader);
    // Ownership of the state passes to the session here, so it must not be used afterwards.
    const QueryResult result = engineSession.modelCheck(query, std::move(state));
    replyObject(writer, [&](json_writer& value) { write_result(value, result); });
}

void getOptionsInfo(message_reader& reader, message_writer& writer) {
    readArgs(reader);
    std::ostringstream description;
    writeOptionsDescription(description, engineSession.options);
    out(writer).write_success_reply(description.str());
}

void setOptions(message_reader& reader, message_writer& writer) {
    const std::string text = readArgs(reader);
    // Only the first line counts: "a b\nc" gives "a b". Without a newline find returns npos and
    // substr takes the whole text. The session starts again from the default options, so an option
    // left out of the text goes back to its default.
    engineSession.reset_options(text.substr(0, text.find('\n')));
    out(writer).write_success_reply("");
}

void newXMLSystem3(message_reader& reader, message_writer& writer) {
    const std::string xml = readArgs(reader);
    // When this returns, the new document has taken the place of the previous model, even if it
    // has errors. A load that throws leaves through the exception instead and gets no reply here.
    const ZOLT::Document& document = engineSession.loadSystem(xml);
    if (document.errors.empty()) {
        // Asked for only when there are no errors: a document that fails to parse is returned
        // before a checker is made, and getModelChecker throws without one.
        System& system = engineSession.getModelChecker().getSystem();
        replyObject(writer, [&](json_writer& value) { protocol::writeSystemInfo(document, system, value); });
        return;
    }
    // The model's errors are an answer, not a failure: the loop goes on.
    std::ostringstream buffer;
    // The whole value is composed in a local buffer first, so an exception while a diagnostic is
    // written leaves no half reply on the output.
    json_writer value(buffer);
    const auto list = [&](std::string_view key, const std::vector<ZOLT::error_t>& records) {
        value.write_key(key);
        buffer.put('[');
        for (size_t k = 0; k < records.size(); ++k) {
            if (k != 0) buffer.put(',');
            value.begin_object();
            protocol::writeDocumentDiagnostic(records[k], value);
            value.end_object();
        }
        buffer.put(']');
    };
    value.begin_object();
    list("errors", document.errors);
    // Warnings are sent along with the errors, as [] when there are none.
    list("warnings", document.warnings);
    value.end_object();
    std::ostream& output = out(writer).stream();
    output << "{\"res\":\"error\",\"info\":" << buffer.view() << "}\n";
    output.flush();
}

void getInitialStateSymbolic(message_reader& reader, message_writer& writer) {
    readArgs(reader);
    PooledState state = engineSession.getInitialStateSymbolic();
    replyObject(writer, [&](json_writer& value) { protocol::writeSymbolicState(*state, value); });
}

void getSuccessors(message_reader& reader, message_writer& writer) {
    PooledState state = engineSession.getInitialStateSymbolic();
    json_reader& r = in(reader);
    r.read_field_name("args");
    readSymbolicStateObject(r, *state);
    // Here "args" is itself the state object, already closed by the call above, so only the brace
    // of the request remains.
    r.expect_char('}');
    const std::vector<SuccessorRecord> records =
        engineSession.getSuccessors(*state, engineSession.zoneStrategy);
    replyObject(writer, [&](json_writer& value) {
        value.write_key("succ");
        std::ostream& output = value.stream();
        output.put('[');
        for (size_t k = 0; k < records.size(); ++k) {
            if (k != 0) output.put(',');
            value.begin_object();
            protocol::writeSuccessorRecord(records[k], value);
            value.end_object();
        }
        output.put(']');
    });
}

void getStrategies(message_reader& reader, message_writer& writer) {
    readArgs(reader);
    replyStrings(writer, engineSession.strategyNames());
}

void getZoneStableStrategies(message_reader& reader, message_writer& writer) {
    readArgs(reader);
    replyStrings(writer, engineSession.zoneStableStrategyNames());
}

void setStrategy(message_reader& reader, message_writer& writer) {
    engineSession.setStrategy(readArgs(reader));
    out(writer).write_success_reply("");
}

void setZoneStrategy(message_reader& reader, message_writer& writer) {
    engineSession.setZoneStrategy(readArgs(reader));
    out(writer).write_success_reply("");
}

void concreteGetInitial(message_reader& reader, message_writer& writer) {
    readArgs(reader);
    const std::unique_ptr<ConcreteState> state = engineSession.concreteGetInitial();
    replyObject(writer, [&](json_writer& value) { protocol::writeConcreteState(*state, value); });
}

// The concrete commands read their state into one made for the current System: no model answers before
// "args" is read.
template <typename Request, typename Read> Request readConcreteRequest(message_reader& reader, Read read) {
    // Request needs a state member, which is filled before the reader runs because the reader
    // works on it and calls make for the instances that the state lists.
    Request request;
    request.state = engineSession.newConcreteState();
    beginArgsObject(reader);
    const protocol::InstanceMaker make = [](ConcreteState& state, size_t slot, uint64_t location) {
        return engineSession.makeListedInstance(state, slot, location);
    };
    readDroppingRefused(in(reader), [&] { read(in(reader), request, make); });
    endArgsObject(reader);
    return request;
}

void concreteGetSuccessor(message_reader& reader, message_writer& writer) {
    auto step = readConcreteRequest<protocol::Step>(reader, protocol::readStep);
    const ConcreteSuccessors result = engineSession.concreteGetSuccessor(step);
    replyObject(writer, [&](json_writer& value) { protocol::writeConcreteSuccessors(result, value); });
}

void concreteGetRandom(message_reader& reader, message_writer& writer) {
    const auto request = readConcreteRequest<RandomRequest>(reader, protocol::readRandomRequest);
    const RandomStep step = engineSession.concreteGetRandom(request);
    replyObject(writer, [&](json_writer& value) { protocol::writeRandomStep(step, value); });
}

void concreteGetHorizon(message_reader& reader, message_writer& writer) {
    const auto request = readConcreteRequest<HorizonRequest>(reader, protocol::readHorizonRequest);
    const HorizonRun run = engineSession.concreteGetHorizon(request);
    // Uses replyOk, which adds no braces, so writeHorizonRun has to write a complete JSON value by
    // itself.
    replyOk(writer, [&](json_writer& value) { protocol::writeHorizonRun(run, value); });
}

} // namespace

// The listener is captured as a plain pointer and later handed to the session, so it must outlive
// the use of both the table and the session's progress reports.
command_map get_command_map(progress_listener* listener) {
    command_map commands;
    commands["modelCheck"] = modelCheck;
    commands["modelCheckState"] = modelCheckState;
    commands["getSystemInfo"] = [listener](message_reader& reader, message_writer& writer) {
        readArgs(reader);
        HostMemoryInfo memory;
        readHostMemory(memory);
        // Besides answering, this command switches progress reports on, or silences them when the
        // listener is null. If the total of virtual memory reads as 0, both settings stay as they
        // were and the figures are still sent.
        if (memory.totalVirtual != 0) {
            engineSession.progressListener = listener;
            engineSession.options.silenceProgress = listener == nullptr;
        }
        replyObject(writer, [&](json_writer& value) {
            value.write_key("virt");
            value.stream() << memory.totalVirtual;
            value.write_key("phys");
            value.stream() << memory.totalPhysical;
            value.write_key("swap");
            value.stream() << memory.totalPageFile;
        });
    };
    commands["getVersion"] = getVersion;
    commands["getOptionsInfo"] = getOptionsInfo;
    commands["setOptions"] = setOptions;
    commands["newXMLSystem3"] = newXMLSystem3;
    commands["getInitialStateSymbolic"] = getInitialStateSymbolic;
    commands["getSuccessors"] = getSuccessors;
    commands["getStrategies"] = getStrategies;
    commands["getZoneStableStrategies"] = getZoneStableStrategies;
    commands["setStrategy"] = setStrategy;
    commands["setZoneStrategy"] = setZoneStrategy;
    commands["concreteGetInitial"] = concreteGetInitial;
    commands["concreteGetSuccessor"] = concreteGetSuccessor;
    commands["concreteGetRandom"] = concreteGetRandom;
    commands["concreteGetHorizon"] = concreteGetHorizon;
    commands["close"] = endProcess;
    commands["quit"] = endProcess;
    return commands;
}
