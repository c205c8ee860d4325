/*
 * Runs a child with its three standard streams on pipes, and serves them from one poll loop so
 * that neither side blocks the other while a pipe is full. The parent prepares the strings, forks,
 * closes the child's pipe ends and loops until both output streams end or the deadline passes;
 * then it reaps the child and splits the status into exit code or signal. Callbacks run inside
 * that loop, so a slow one delays reading and uses up the timeout.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavrel::test {

namespace {

void setNonBlocking(int fd) {
    // Adds the flag to those already set, as F_SETFL replaces them.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const ProcessOptions& options) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    // Built before the fork, which leaves the child nothing but system calls. The strings must be
    // complete before pointers are taken, since growing the vector may move them.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& e : options.env) envStrings.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The duplicates on 0 to 2 remain. A leftover copy of in[1] would keep the child from
        // seeing the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // Limits survive execve, so this has to come first. Status 126 means the limit could not
        // be set, 127 that the program could not be started.
        if (options.stackLimit != 0) {
            const rlimit limit{options.stackLimit, options.stackLimit};
            if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(127);
    }
    // While the parent held a write end of out or err, reading would not reach end of file and the
    // loop would run to the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    setNonBlocking(in[1]);
    setNonBlocking(out[0]);
    setNonBlocking(err[0]);

    ProcessResult result;
    size_t written = 0;
    bool inputOpen = true, outOpen = true, errOpen = true, started = false;
    // Empty input leaves nothing to poll for, so the pipe is closed here and not in the loop.
    if (input.empty()) {
        if (options.closeInput) close(in[1]);
        inputOpen = !options.closeInput;
    }
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    char buffer[65536];
    // Without the callback the gate starts open; with it, input waits until a line of output has
    // arrived.
    bool firstLine = !options.afterFirstLine;
    bool watching = static_cast<bool>(options.onOutput);
    size_t seen = 0;
    while (outOpen || errOpen) {
        // Compares lengths, so the callback runs when output has grown, not on each turn.
        if (watching && result.out.size() != seen) {
            seen = result.out.size();
            watching = !options.onOutput(pid, result.out);
        }
        if (!firstLine && result.out.find('\n') != std::string::npos) {
            firstLine = true;
            options.afterFirstLine(pid);
        }
        if (!started && (!inputOpen || written == input.size())) {
            started = true;
            if (options.afterStart) options.afterStart(pid);
        }
        std::vector<pollfd> fds;
        if (outOpen) fds.push_back({out[0], POLLIN, 0});
        if (errOpen) fds.push_back({err[0], POLLIN, 0});
        // Asked for while input remains; an idle writable pipe would make poll return at once,
        // turn after turn.
        if (firstLine && inputOpen && written < input.size()) fds.push_back({in[1], POLLOUT, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Killing is enough here: waitpid below collects the signal.
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        // Waits at most a second at a time, so 60000 ms left becomes 1000.
        int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<long>(left.count(), 1000)));
        // After an interruption the revents are still 0 and the loop below skips them.
        if (n < 0 && errno != EINTR) break;
        for (const auto& p : fds) {
            if (!p.revents) continue;
            if (p.fd == in[1]) {
                // May take part of the input; the rest follows in later turns.
                ssize_t w = write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failure other than a full pipe drops the remaining input, so the loop goes on
                // collecting output.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written == input.size() && options.closeInput) {
                    close(in[1]);
                    inputOpen = false;
                }
                continue;
            }
            // A hangup also leads here, and the read then returns 0, which ends that stream.
            ssize_t r = read(p.fd, buffer, sizeof buffer);
            if (r > 0) {
                (p.fd == out[0] ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                (p.fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    if (inputOpen) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // One of the two applies; the other field keeps its default, so a killed child has exitStatus
    // -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
    return result;
}

bool limitAddressSpace(int pid, size_t extra) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) != 0) continue;
        // The figure is in kB: 2048 kB with 4096 extra gives 2101248 bytes.
        const rlim_t size = std::stoull(line.substr(7)) * 1024 + extra;
        const rlimit limit{size, size};
        return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
    }
    // Reached when the status file cannot be opened or has no VmSize line.
    return false;
}

std::string enginePath() {
#ifdef KAVREL_BINARY_DIR
    return std::string(KAVREL_BINARY_DIR) + "/app/kavrel";
#else
    return "kavrel";
#endif
}

} // namespace kavrel::test
