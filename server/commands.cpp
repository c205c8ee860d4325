#include "server/commands.h"

#include <cstdlib>

const char* const VERSION_TEXT = "KAVREL version 5.1.0 (rev. 1D13F724821E508F), July 2023 -- server.";

namespace {

// close and quit read nothing more and end the process at once, without a reply.
void endProcess(message_reader&, message_writer&) {
    std::exit(0);
}

void getVersion(message_reader& reader, message_writer& writer) {
    std::string ignored;
    read_args_string(reader, ignored);
    std::get<json_writer>(writer).write_success_reply(VERSION_TEXT);
}

} // namespace

command_map get_command_map(progress_listener* /*listener*/) {
    command_map commands;
    commands["getVersion"] = getVersion;
    commands["close"] = endProcess;
    commands["quit"] = endProcess;
    return commands;
}
