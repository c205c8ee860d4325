// The output buffer that a signal handler writes out: what reaches the descriptor, in order, from the
// program's flushes and from the handler's last write.
#include "platform/signal_safe_output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kavrel::platform::SignalSafeOutput;

struct Ending {
    std::string out;
    // Stays -1 when the child did not exit by itself, for example when a signal killed it, and so
    // matches no expected status.
    int status = -1;
};

// Runs `body` in a child process whose output buffer writes to a pipe; collects what the pipe received and
// how the child ended.
Ending inChild(const std::function<void(SignalSafeOutput&, std::ostream&)>& body) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        SignalSafeOutput output(ends[1]);
        std::ostream stream(&output);
        body(output, stream);
        stream.flush();
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent, and keeps the child from returning into the test loop.
        _exit(0);
    }
    // The parent's copy of the write end must go, or the loop below would never see the end of the
    // pipe.
    close(ends[1]);
    Ending ending;
    char chunk[4096];
    // Reads to the end before waiting for the child: waiting first could hang both, the child
    // blocked on a full pipe. An interrupted read is tried again.
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        ending.out.append(chunk, static_cast<size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    return ending;
}

const char* const TEXT = R"({"#error": "Server received SIGTERM signal"})";
// A handler receives just the signal number, so it finds the buffer through this pointer. It is
// set in the forked child; the parent's copy stays null.
SignalSafeOutput* current = nullptr;
extern "C" void endWithText(int) {
    current->writeOutAndEnd(TEXT, 1);
}

TEST(SignalSafeOutput, TheEndingTextFollowsEverythingPut) {
    const std::string flushed = R"({"res":"ok","info":""})"
                                "\n";
    const std::string half = R"({"res":"ok","info":{"sta)";
    const std::string large(10000, 'x'); // more than the buffer holds: written out in parts
    struct Case {
        const char* name;
        std::function<void(SignalSafeOutput&, std::ostream&)> body;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"flushed lines", [&](SignalSafeOutput&, std::ostream& s) { s << flushed << flushed; },
         flushed + flushed, 0},
        {"characters and texts mixed",
         [&](SignalSafeOutput&, std::ostream& s) {
             s.put('[');
             s << large << 1.5;
             s.put(']');
         },
         "[" + large + "1.5]", 0},
        {"a half-written reply before the text",
         [&](SignalSafeOutput& o, std::ostream& s) {
             // The first line has already left the buffer while the half reply is still in it, so
             // the ending text must come after both.
             s << flushed << std::flush << half;
             o.writeOutAndEnd(TEXT, 1);
         },
         flushed + half + TEXT, 1},
        {"a large unflushed reply before the text",
         [&](SignalSafeOutput& o, std::ostream& s) {
             s << large;
             o.writeOutAndEnd(TEXT, 1);
         },
         large + TEXT, 1},
        {"the text from a signal handler",
         [&](SignalSafeOutput& o, std::ostream& s) {
             // Set before the handler is installed, since the handler dereferences it.
             current = &o;
             struct sigaction action = {};
             action.sa_handler = endWithText;
             sigemptyset(&action.sa_mask);
             sigaction(SIGTERM, &action, nullptr);
             s << flushed << std::flush << half;
             // The handler runs before raise returns and ends the process, so the flush and
             // _exit(0) in inChild are not reached; status 1 shows that.
             raise(SIGTERM);
         },
         flushed + half + TEXT, 1},
    };
    for (const Case& c : cases) {
        const Ending ending = inChild(c.body);
        EXPECT_EQ(ending.out, c.out) << c.name;
        EXPECT_EQ(ending.status, c.status) << c.name;
    }
}

} // namespace
