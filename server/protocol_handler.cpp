/*
 * Serves JSON requests one at a time: run() reads the opening brace and the command name, and the
 * handler found in the command table does the rest with the shared reader and writer. A failure
 * thrown on that path comes back to run(), and answer() turns it into an error reply. While a
 * handler is at work, a job can call progress(), which holds a nested exchange with the client
 * over the same two streams, so nothing else may be half read or half written then.
 */
#include "server/protocol_handler.h"

#include "common/exceptions.h"
#include "model/position.h"

#include <cstdlib>
#include <new>

void writeProgressInfo(const ProgressReport& r, json_writer& writer) {
    // Kept out of the table because load is signed: as uint64_t, a load of -1 would be written as
    // 18446744073709551615.
    writer.write_key("load");
    writer.stream() << r.load;
    const std::pair<const char*, uint64_t> figures[] = {
        {"vm", r.vm},       {"rss", r.rss},   {"cache", r.cache},
        {"avail", r.avail}, {"swap", r.swap}, {"swapfree", r.swapfree},
        {"user", r.user},   {"sys", r.sys},   {"timestamp", r.timestamp},
    };
    for (const auto& [key, value] : figures) {
        writer.write_key(key);
        writer.stream() << value;
    }
}

protocol_handler::protocol_handler(std::istream& input, std::ostream& output)
    : input(&input), output(&output), reader(json_reader(input)), writer(json_writer(output)) {}

void protocol_handler::run() {
    *output << "json\n";
    output->flush();
    json_reader& in = std::get<json_reader>(reader);
    // A stream that failed without reaching its end (a read error) ends the loop as the end of input
    // does, after its one answer, instead of being answered forever.
    while (input->good()) {
        try {
            in.expect_char('{');
            in.first = true;
            std::string name;
            in.read_field("cmd", name);
            auto command = commands.find(name);
            // Thrown inside the try block, so an unknown name gets an error reply like a handler's
            // own failure.
            if (command == commands.end()) throw unknown_command_error(name);
            command->second(reader, writer);
        } catch (...) {
            answer(std::current_exception());
        }
        output->flush();
    }
    *output << '\n';
    output->flush();
}

void protocol_handler::exitAfterReply(int status) {
    // std::exit does not return to run(), so the flush there would not be reached for this reply.
    output->flush();
    std::exit(status);
}

void protocol_handler::answer(const std::exception_ptr& failure) {
    json_writer& out = std::get<json_writer>(writer);
    try {
        std::rethrow_exception(failure);
    } catch (const LogicError& e) { // QueryError included
        out.write_error(protocol::Diagnostic::fromMessage(e.what()));
        return;
    } catch (const FatalError& e) {
        out.write_error(protocol::Diagnostic::fromMessage(e.what()));
        exitAfterReply(1);
    } catch (...) {
    }
    // Reached only by failures that are neither LogicError nor FatalError. The first function to
    // return a diagnostic wins, so the order of registration matters.
    for (const auto& errorAnswer : errorAnswers) {
        if (auto diagnostic = errorAnswer(failure)) {
            out.write_error(*diagnostic);
            return;
        }
    }
    try {
        // Derived types come before their bases, and std::exception is last because its clause
        // ends the process.
        std::rethrow_exception(failure);
    } catch (const ZOLT::error_t& error) {
        out.write_error(protocol::Diagnostic::fromRecord(error, nullptr));
    } catch (const InterruptedException& e) {
        out.write_error(protocol::Diagnostic::fromMessage(e.what()));
    } catch (const protocol_error& e) {
        write_exception_reply(e.what(), out);
    } catch (const std::logic_error& e) {
        write_exception_reply(e.what(), out);
    } catch (const std::runtime_error& e) {
        write_exception_reply(e.what(), out);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives directly from std::exception; without this clause, running out of
        // memory would end the process after the reply.
        write_exception_reply("$memory_exhausted", out);
    } catch (const std::exception& e) {
        write_exception_reply(e.what(), out);
        exitAfterReply(1);
    }
    // Anything that is not a standard exception leaves the loop and ends the process.
}

bool protocol_handler::progress(const ProgressReport& report) {
    json_writer& out = std::get<json_writer>(writer);
    *output << "{\"res\":\"prog\",\"info\":";
    out.begin_object();
    writeProgressInfo(report, out);
    out.end_object();
    *output << "}\n";
    output->flush();

    // Blocks the job until the client answers. A malformed or unexpected answer throws through the
    // job instead of counting as "continue".
    json_reader& in = std::get<json_reader>(reader);
    in.expect_char('{');
    in.first = true;
    std::string command;
    std::string args;
    in.read_field("cmd", command);
    // Read only to get past the member; the command alone decides the outcome.
    in.read_field("args", args);
    in.expect_char('}');
    if (command == "interrupt") return true;
    if (command == "continue") return false;
    throw unexpected_command_error(command);
}
