#pragma once
// JSON forms of runtime states, transitions and steps: readers that fill a state made for the current
// System from a request, and writers of reply members.
//
// A free slot of a dynamic process has no location. Writers mark it with a number no process has: 4294967295
// in a concrete state and -1 in a symbolic state; the readers reject both with
// "$State_inconsistent_with_current_system".
#include "runtime/transition.h"
#include "server/json_reader.h"
#include "server/json_writer.h"

#include <memory>

class ConcreteState;
class SymbolicState;

namespace protocol {

// The members of a concrete state object; the caller has read its opening brace and reads its closing one.
void readConcreteState(json_reader& reader, ConcreteState& state);
// The same for a symbolic state; locations beyond a short "locs" and values beyond a short "vars" keep the
// state's own.
void readSymbolicState(json_reader& reader, SymbolicState& state);

// The arguments of a concrete step.
struct Step {
    std::unique_ptr<ConcreteState> state; // made for the current System before reading
    double delay = 0;
    Transition transition = nullptr;
    double interval = 0;
};
void readStep(json_reader& reader, Step& step);

// The members of a concrete state object, into an object the caller has opened.
void writeConcreteState(const ConcreteState& state, json_writer& writer);
// The members of a symbolic state object; of a federation of several zones only the first is written.
void writeSymbolicState(const SymbolicState& state, json_writer& writer);

// The empty transition (only the end mark).
Transition emptyTransition();

} // namespace protocol
