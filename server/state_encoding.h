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
#include "simulate/concrete_commands.h"

#include <functional>
#include <memory>

class ConcreteState;
class SymbolicState;

namespace protocol {

// Makes the instance that a state's text lists in `slot`, the System's next slot, when the System has not
// made that many (its checker was rebuilt, or the engine is new): the text names no template, so the maker
// tells it from what it knows. False when it cannot.
using InstanceMaker = std::function<bool(ConcreteState& state, size_t slot, uint64_t location)>;

// The members of a concrete state object; the caller has read its opening brace and reads its closing one.
void readConcreteState(json_reader& reader, ConcreteState& state, const InstanceMaker& make = {});
// The same for a symbolic state; locations beyond a short "locs" and values beyond a short "vars" keep the
// state's own.
void readSymbolicState(json_reader& reader, SymbolicState& state);

// The arguments of the concrete commands, members in order; each state is made for the current System
// before reading.
using Step = StepRequest;
void readStep(json_reader& reader, Step& step, const InstanceMaker& make = {});
// "state", "semantics", "horizon".
void readRandomRequest(json_reader& reader, RandomRequest& request, const InstanceMaker& make = {});
// "state", "horizon".
void readHorizonRequest(json_reader& reader, HorizonRequest& request, const InstanceMaker& make = {});

// The members of a concrete state object, into an object the caller has opened.
void writeConcreteState(const ConcreteState& state, json_writer& writer);
// The members of a symbolic state object; of a federation of several zones only the first is written.
void writeSymbolicState(const SymbolicState& state, json_writer& writer);

// The empty transition (only the end mark).
Transition emptyTransition();

} // namespace protocol
