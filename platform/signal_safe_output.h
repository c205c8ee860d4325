#pragma once
// An output stream buffer over a file descriptor whose unwritten bytes a signal handler can still write
// out: the handler may have interrupted anything, an allocation or a write of this very buffer, so it must
// take no lock and allocate nothing. The buffer is a fixed array whose fill and written marks are
// lock-free atomics; a handler reads the two marks and writes what lies between them with write() alone.
#include <atomic>
#include <cstddef>
#include <streambuf>

// For code that runs in a signal handler and ends the process. The address sanitizer precedes every call
// of a function that does not return with a call that looks up the thread's stack, which allocates: in a
// handler that interrupted an allocation, that waits for the allocator's lock for ever. Ending the process
// needs none of it.
#define KAVREL_SIGNAL_HANDLER_CODE __attribute__((no_sanitize("address")))

namespace kavrel::platform {

class SignalSafeOutput : public std::streambuf {
public:
    explicit SignalSafeOutput(int fd) noexcept : fd(fd) {}
    SignalSafeOutput(const SignalSafeOutput&) = delete;
    SignalSafeOutput& operator=(const SignalSafeOutput&) = delete;
    ~SignalSafeOutput() override;

    // Async-signal-safe: writes the bytes put but not yet written, then `text`, and ends the process with
    // `status` without exit handlers or static destruction. So the text follows whatever part of the output
    // the program had produced, a half-written reply included.
    [[noreturn]] KAVREL_SIGNAL_HANDLER_CODE void writeOutAndEnd(const char* text, int status) noexcept;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    // Writes [written, filled) and empties the buffer; false when the descriptor refuses.
    bool drain() noexcept;

    // A write to a pipe of at most this many bytes is all or nothing, also when a signal interrupts it.
    static constexpr size_t capacity = 4096;

    int fd;
    std::atomic<size_t> filled{0};  // bytes put into the buffer
    std::atomic<size_t> written{0}; // of those, bytes the descriptor has taken
    char buffer[capacity];
};

} // namespace kavrel::platform
