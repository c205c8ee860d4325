#pragma once
// The engine's exception classes and the two step-rounding helpers that zones, monitors and simulators
// share. KavrelException keeps its message inside the object so that raising one needs no allocation.
#include <cstdarg>
#include <exception>
#include <stdexcept>
#include <string>

// Root of the engine's own exceptions: a printf-style message in a fixed 256-byte buffer (longer texts
// are cut to their first 255 characters).
class KavrelException : public std::exception {
public:
    explicit KavrelException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return message; }

protected:
    KavrelException() noexcept { message[0] = '\0'; }
    void setMessage(const char* format, va_list args) noexcept __attribute__((format(printf, 2, 0)));

private:
    char message[256];
};

// The arguments are always a format: pass ready texts (model names, query texts, stop texts) through
// "%s" so that a per cent sign in them is not read as a conversion.
class RuntimeException : public KavrelException {
public:
    explicit RuntimeException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

protected:
    RuntimeException() noexcept = default;
};

class InterruptedException : public KavrelException {
public:
    explicit InterruptedException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
};

class InvalidOptionsException : public KavrelException {
public:
    explicit InvalidOptionsException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
};

// A failed successor computation. The printed source state and the channel name are copied, so the
// raiser may free its buffers as soon as the exception is thrown. The message is taken as plain text.
class SuccessorException : public RuntimeException {
public:
    SuccessorException(const char* stateText, const char* channelName, const char* message) noexcept;
    SuccessorException(const SuccessorException& other) noexcept;
    SuccessorException& operator=(const SuccessorException& other) noexcept;
    ~SuccessorException() override;

    const char* getStateText() const noexcept { return stateText; }
    const char* getChannelName() const noexcept { return channelName; }

private:
    char* stateText = nullptr;
    char* channelName = nullptr;
};

// Ends the engine (status 1) after its error reply.
class FatalError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A value of an option string that cannot be used.
class OptionsException : public std::logic_error {
public:
    using std::logic_error::logic_error;
    // "Invalid value <value> used for <name>"
    OptionsException(const std::string& name, int value);
};

// An error of a model or a query, often a "$" message key; answered with a positioned error reply.
class LogicError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An error in a query.
class QueryError : public LogicError {
public:
    using LogicError::LogicError;
};

// A strategy whose choices depend on clock valuations, given to a symbolic search.
class UnstableZoneStrategyUnsupported : public LogicError {
public:
    UnstableZoneStrategyUnsupported() : LogicError("$Modelchecking_zone_unstable_strategy_unsupported") {}
};

// An internal error: a case that cannot happen or an operation a kind does not support.
class Bug : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The first of x + step, x + 2 step, x + 4 step, ... strictly above x (the step is doubled while the sum
// is absorbed by rounding). Infinities are returned unchanged; a NaN stays NaN. A step that is not
// positive (zero, negative, NaN) throws Bug.
double nextAbove(double x, double step);

// The mirror of nextAbove: the first of x - step, x - 2 step, ... strictly below x.
double nextBelow(double x, double step);
