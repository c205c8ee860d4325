#include "platform/signal_safe_output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kavrel::platform {

namespace {

// write() until all is taken; false when the descriptor refuses. Async-signal-safe.
KAVREL_SIGNAL_HANDLER_CODE bool writeAll(int fd, const char* data, size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

SignalSafeOutput::~SignalSafeOutput() {
    drain();
}

bool SignalSafeOutput::drain() noexcept {
    // Flushed before every read of a tied input stream: nothing to do is the common case.
    if (written.load(std::memory_order_relaxed) == filled.load(std::memory_order_relaxed)) return true;
    // No handler may run between a write and the mark that records it, or it would write those bytes again.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    bool taken = true;
    size_t from = written.load(std::memory_order_relaxed);
    const size_t end = filled.load(std::memory_order_relaxed);
    while (from < end) {
        const ssize_t n = ::write(fd, buffer + from, end - from);
        if (n < 0) {
            if (errno == EINTR) continue;
            taken = false;
            break;
        }
        from += static_cast<size_t>(n);
        written.store(from, std::memory_order_relaxed);
    }
    if (taken) {
        filled.store(0, std::memory_order_relaxed);
        written.store(0, std::memory_order_relaxed);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return taken;
}

std::streamsize SignalSafeOutput::xsputn(const char* s, std::streamsize n) {
    if (static_cast<size_t>(n) >= capacity) {
        // A piece as large as the buffer goes out by itself, after what the buffer holds: one write instead
        // of one per buffer's worth. A handler finds none of it in the buffer, so it writes none of it again.
        if (!drain()) return 0;
        return writeAll(fd, s, static_cast<size_t>(n)) ? n : 0;
    }
    std::streamsize put = 0;
    while (put < n) {
        size_t end = filled.load(std::memory_order_relaxed);
        if (end == capacity) {
            if (!drain()) break;
            end = 0;
        }
        const size_t k = std::min(static_cast<size_t>(n - put), capacity - end);
        std::memcpy(buffer + end, s + put, k);
        // The bytes are in place before the mark that shows them to a handler.
        std::atomic_signal_fence(std::memory_order_release);
        filled.store(end + k, std::memory_order_relaxed);
        put += static_cast<std::streamsize>(k);
    }
    return put;
}

SignalSafeOutput::int_type SignalSafeOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

int SignalSafeOutput::sync() {
    return drain() ? 0 : -1;
}

KAVREL_SIGNAL_HANDLER_CODE void SignalSafeOutput::writeOutAndEnd(const char* text, int status) noexcept {
    const size_t from = written.load(std::memory_order_relaxed);
    const size_t end = filled.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (from < end) writeAll(fd, buffer + from, end - from);
    writeAll(fd, text, std::strlen(text));
    _exit(status);
}

} // namespace kavrel::platform
