#pragma once
// Turning a replayed symbolic path into a timed one: refinePath restricts every node to the valuations
// from which the rest of the path can be followed, and concretisePath, given one valuation of the last
// node, walks back and gives every node the delay spent in it. No command uses them yet.
#include <cstdint>
#include <memory>

#include "runtime/context.h"
#include "zones/fed.h"

class DiscreteState;
class Path;
class System;

// Runs updates over a private copy of a state's discrete part and only marks the clocks they assign.
class ClockResetRecorder : public SymbolicEvalContext {
public:
    // `marks` holds one byte per clock; both it and `counter` belong to the caller.
    ClockResetRecorder(SymbolicState* state, uint8_t* marks, uint32_t* counter);
    ~ClockResetRecorder() override;
    void setClock(ClockIndex clock, int32_t value) override;
    void copyClock(ClockIndex clock, ClockIndex other) override;
    // Marks the clock; true when it was not marked before.
    bool mark(ClockIndex clock);

    uint8_t* marks;
    uint32_t* counter;

private:
    std::unique_ptr<DiscreteState> copy;
};

// Evaluates over a state but applies clock constraints and assignments to a given federation.
class ProxyState : public SymbolicEvalContext {
public:
    ProxyState(SymbolicState* state, dbm::fed_t* federation)
        : SymbolicEvalContext(state), federation(federation) {}
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    void setClock(ClockIndex clock, int32_t value) override;
    void copyClock(ClockIndex clock, ClockIndex other) override;

    dbm::fed_t* federation; // not owned
};

// Restricts the zones of the node's ancestors to what leads into the node's zone.
void refinePath(Path& last);
// The time spent in the state before the valuation `v` was reached (0 in urgent or committed states),
// subtracted from `v` in place; strict lower bounds are kept at a margin of up to `eps`.
double entryDelay(SymbolicState& state, System& system, double* v, double eps);
// Writes every node's delay, walking back from `last`, whose zone must hold `v`; leaves in `v` the
// valuation at the start of the run. Throws std::out_of_range "Failed to generate trace", with `v` as it
// was given, when no valuation is found.
void concretisePath(Path& last, double* v);
