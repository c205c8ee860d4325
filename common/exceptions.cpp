/*
 * Formats the messages of the engine's exceptions and steps doubles strictly past a value. The
 * variadic constructors hand their arguments to one shared formatter as a va_list, since the dots
 * themselves cannot be passed on. SuccessorException also owns two heap strings, so each copy
 * duplicates them and frees its own. The two stepping functions double the step until rounding no
 * longer swallows it.
 */
#include "common/exceptions.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Null stays null, and strdup also gives null when memory runs out, so a stored text may be null
// although the raiser passed one.
char* duplicate(const char* text) noexcept {
    return text ? strdup(text) : nullptr;
}

} // namespace

KavrelException::KavrelException(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

void KavrelException::setMessage(const char* format, va_list args) noexcept {
    // vsnprintf cuts the text to the buffer and always terminates it.
    if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
}

RuntimeException::RuntimeException(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

InterruptedException::InterruptedException(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

InvalidOptionsException::InvalidOptionsException(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

SuccessorException::SuccessorException(const char* state, const char* channel, const char* text) noexcept
    : RuntimeException("%s", text ? text : ""), stateText(duplicate(state)), channelName(duplicate(channel)) {
}

SuccessorException::SuccessorException(const SuccessorException& other) noexcept
    : RuntimeException(other), stateText(duplicate(other.stateText)),
      channelName(duplicate(other.channelName)) {}

SuccessorException& SuccessorException::operator=(const SuccessorException& other) noexcept {
    // Self-assignment must skip the frees: they would release the very texts about to be
    // duplicated.
    if (this != &other) {
        RuntimeException::operator=(other);
        std::free(stateText);
        std::free(channelName);
        stateText = duplicate(other.stateText);
        channelName = duplicate(other.channelName);
    }
    return *this;
}

SuccessorException::~SuccessorException() {
    std::free(stateText);
    std::free(channelName);
}

OptionsException::OptionsException(const std::string& name, int value)
    : std::logic_error("Invalid value " + std::to_string(value) + " used for " + name) {}

double nextAbove(double x, double step) {
    // Doubling a step that is not positive never leaves x.
    if (!(step > 0)) throw Bug("nextAbove needs a positive step");
    // Infinity plus a step is infinity again, so the loop below would never end; a NaN fails every
    // comparison, with the same result.
    if (std::isinf(x)) return x;
    if (std::isnan(x)) return x + step;
    double next = x + step;
    // At x = 1e16 and step 1 the sum rounds back to 1e16; step 2 gives 1e16 + 2 and ends the loop.
    while (!(next > x)) {
        step *= 2;
        next = x + step;
    }
    return next;
}

double nextBelow(double x, double step) {
    if (!(step > 0)) throw Bug("nextBelow needs a positive step");
    if (std::isinf(x)) return x;
    if (std::isnan(x)) return x - step;
    double next = x - step;
    while (!(next < x)) {
        step *= 2;
        next = x - step;
    }
    return next;
}
