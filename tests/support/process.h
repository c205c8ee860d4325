#pragma once
// Runs a program as a child process for end-to-end tests: feeds it standard input, collects standard
// output and error, and reports how it ended.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kavrel::test {

struct ProcessResult {
    std::string out;
    std::string err;
    int exitStatus = -1; // exit code when the process exited normally
    int termSignal = 0;  // signal number when the process was killed by a signal
};

struct ProcessOptions {
    std::vector<std::string> env;                      // extra NAME=VALUE entries
    std::chrono::milliseconds timeout{60000};          // the child is killed after this
    std::function<void(int pid)> afterStart = nullptr; // runs once input is written (e.g. to send a signal)
    bool closeInput = true;                            // close stdin once the input is written
    size_t stackLimit = 0; // bytes of main-thread stack; 0 keeps the inherited limit
    // Runs once the program has written its first line, before any input is written (e.g. to limit the
    // started process with prlimit).
    std::function<void(int pid)> afterFirstLine = nullptr;
    // Runs whenever output has arrived, with all output so far, until it returns true (e.g. to send a
    // signal once a line shows that the program is busy).
    std::function<bool(int pid, const std::string& out)> onOutput = nullptr;
};

// Limits the address space of a running process to its current size plus `extra` bytes, as ulimit -v
// does for a process not yet started; false when it cannot.
bool limitAddressSpace(int pid, size_t extra);

// Starts `program` with `args`, writes `input` to its standard input, and waits for it to end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const ProcessOptions& options = {});

// The path of the built engine executable.
std::string enginePath();

} // namespace kavrel::test
