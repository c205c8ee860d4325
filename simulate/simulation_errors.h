#pragma once
// Why a simulated run cannot go on: time cannot pass and nothing can fire (time-lock), transitions keep
// firing without time passing (Zeno), or a random step found nothing to choose. Each text describes the
// state, so that the user can find the place in the model.
#include <cstdint>
#include <stdexcept>
#include <string>

class System;
class ConcreteState;

class InvalidStateReachedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TimeLockError : public InvalidStateReachedError {
public:
    // process -1 names no process.
    TimeLockError(const System& system, const ConcreteState& state, int64_t process);
    static std::string message(const System& system, const ConcreteState& state, int64_t process);
};

class ZenoError : public InvalidStateReachedError {
public:
    ZenoError(const ConcreteState& state, uint64_t count, double time);
    static std::string message(const ConcreteState& state, uint64_t count, double time);
};

class NoTransitionAvailableException : public std::logic_error {
public:
    using std::logic_error::logic_error;

    static constexpr const char* deadlock = "Deadlock: There are no outgoing transitions to choose from";
    static constexpr const char* beyondHorizon =
        "Could not find any transitions available within the given time horizon.\nEither there are no "
        "outgoing transitions, or they are beyond the horizon shown on the ruler.\n\nTry expanding the "
        "horizon to compute further time delay.";
};
