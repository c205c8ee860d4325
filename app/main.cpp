// The engine's entry point: routes crash signals, sets up the session and the output format, and serves
// the protocol on standard input and output until the input ends.
#include "common/random.h"
#include "platform/pages.h"
#include "platform/signal_safe_output.h"
#include "server/commands.h"
#include "server/engine_session.h"
#include "server/protocol_handler.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<protocol_handler> handler;

// Deeper than the engine's calls ever go: the parser alone keeps 800 kB of stacks.
constexpr size_t kStackHeadroom = 4 << 20;

// The crash handler runs on a stack of its own: after a stack overflow the thread's stack has no room
// left for it.
alignas(64) char signalStack[128 * 1024];

// Standard output's buffer, which the signal handler writes out before its text. Never destroyed: the
// standard streams flush it when the process exits.
kavrel::platform::SignalSafeOutput* standardOutput = nullptr;

const char* signalText(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "{\"#error\": \"Server received SIGSEGV signal\"}";
    case SIGILL:
        return "{\"#error\": \"Server received SIGILL signal\"}";
    case SIGABRT:
        return "{\"#error\": \"Server received SIGABRT signal\"}";
    case SIGFPE:
        return "{\"#error\": \"Server received SIGFPE signal\"}";
    case SIGTERM:
        return "{\"#error\": \"Server received SIGTERM signal\"}";
    case SIGINT:
        return "{\"#error\": \"Server received SIGINT signal\"}";
    default:
        return "{\"#error\": \"Server received a signal\"}";
    }
}

} // namespace

// The text follows whatever part of a reply was already written, on the same line. The signal may have
// landed inside an allocation or a write to standard output, whose locks the interrupted code then holds,
// and after a crash the heap may be corrupt: so no stdio, no allocation, no exit handlers and no static
// destruction here, only write() and _exit().
extern "C" KAVREL_SIGNAL_HANDLER_CODE void report_signal_and_exit(int signal) {
    standardOutput->writeOutAndEnd(signalText(signal), 1);
}

void release_session_at_exit() {
    engineSession.releaseAtExit();
}

int main(int /*argc*/, char** argv) {
    standardOutput = new kavrel::platform::SignalSafeOutput(STDOUT_FILENO);
    std::cout.rdbuf(standardOutput);
    // The stack never has to grow after this, also not when memory runs out.
    kavrel::platform::reserveStackHeadroom(kStackHeadroom);
    stack_t alternate = {};
    alternate.ss_sp = signalStack;
    alternate.ss_size = sizeof signalStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_handler = report_signal_and_exit;
    action.sa_flags = SA_ONSTACK;
    const int handled[] = {SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGTERM, SIGINT};
    // A second signal does not interrupt the first one's handler, which would write the output twice.
    sigemptyset(&action.sa_mask);
    for (int signal : handled) sigaddset(&action.sa_mask, signal);
    for (int signal : handled) sigaction(signal, &action, nullptr);

    engineSession.setLibraryPaths(std::filesystem::path(argv[0]).parent_path());
    std::atexit(release_session_at_exit);

    const std::time_t counterSeed = std::time(nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    setRandomSeedCounter(static_cast<uint32_t>(counterSeed));

    std::cout.setf(std::ios::scientific, std::ios::floatfield);
    std::cout.precision(18);

    handler = std::make_unique<protocol_handler>(std::cin, std::cout);
    handler->setCommands(get_command_map(handler.get()));
    addSessionErrorAnswers(*handler, engineSession);
    handler->run();

    engineSession.cleanup();
    return 0;
}
