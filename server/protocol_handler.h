#pragma once
// The conversation with the client: the request loop, the command table, the answers to failures, and the
// progress exchange through which a running job reports and learns whether to stop.
#include "server/json_reader.h"
#include "server/json_writer.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// The figures of one progress line, in the order they are written.
struct ProgressReport {
    int32_t load = 0;       // the job's "Load" figure
    uint64_t vm = 0;        // peak memory of the process (working set plus page file), KiB
    uint64_t rss = 0;       // peak working set, KiB
    uint64_t cache = 0;     // always 0
    uint64_t avail = 0;     // available physical memory of the host, KiB
    uint64_t swap = 0;      // peak page-file use of the process, KiB
    uint64_t swapfree = 0;  // available page file of the host, KiB
    uint64_t user = 0;      // user-mode processor time, ms
    uint64_t sys = 0;       // kernel-mode processor time, ms
    uint64_t timestamp = 0; // wall-clock time of the sample, ms since 1601-01-01 UTC
};

// The ten members of a progress report, into an object the caller has opened.
void writeProgressInfo(const ProgressReport& report, json_writer& writer);

// Where a running job reports progress.
class progress_listener {
public:
    // True when the client asked to interrupt.
    virtual bool progress(const ProgressReport& report) = 0;
    virtual ~progress_listener() = default;
};

// A request the engine rejects; answered with its text and the loop goes on.
class protocol_error : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A command name that is not in the table; the text is the name.
class unknown_command_error : public protocol_error {
public:
    using protocol_error::protocol_error;
};

// A progress answer other than "interrupt" or "continue"; the text is the answer's command name.
class unexpected_command_error : public protocol_error {
public:
    using protocol_error::protocol_error;
};

namespace protocol {

// A state of a request that does not fit the loaded system.
class ProtocolError : public std::logic_error {
public:
    ProtocolError() : std::logic_error("$State_inconsistent_with_current_system") {}
};

} // namespace protocol

using command_handler = std::function<void(message_reader&, message_writer&)>;
using command_map = std::map<std::string, command_handler>;

class protocol_handler : public progress_listener {
public:
    // Answers an exception of a higher subsystem with the error-with-position form: returns the
    // diagnostic when the exception is of its kind (rethrow the pointer to find out), nothing otherwise.
    using error_answer = std::function<std::optional<protocol::Diagnostic>(const std::exception_ptr&)>;

    protocol_handler(std::istream& input, std::ostream& output);

    void setCommands(command_map table) { commands = std::move(table); }
    // Error answers are tried in the order they were added, after the engine's own logic and fatal
    // errors and before interruptions, protocol errors and the standard families.
    void addErrorAnswer(error_answer answer) { errorAnswers.push_back(std::move(answer)); }

    // Announces the protocol and serves requests until the input ends.
    void run();

    bool progress(const ProgressReport& report) override;

private:
    void answer(const std::exception_ptr& failure);
    [[noreturn]] void exitAfterReply(int status);

    std::istream* input;
    std::ostream* output;
    message_reader reader;
    message_writer writer;
    command_map commands;
    std::vector<error_answer> errorAnswers;
};
