#pragma once
// Evaluation contexts: the only way expressions read and write a state.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "common/intervals.h"

#include "model/position.h"
#include "runtime/index_types.h"
#include "zones/dbm.h"

class System;
class Location;
class DiscreteState;
class ContinuousState;
class ConcreteState;
class SymbolicState;
class ClockSumExpr;

// Throws the evaluation error of a clock read as a number where no clock has a value (a zone, or the
// discrete part alone).
[[noreturn]] void refuseClockAsDouble(const System& system, ContinuousIndex i,
                                      const ZOLT::position_t* position);

class EvaluationContext {
public:
    // A plain context over a discrete part (or none); clock operations are not used on it.
    explicit EvaluationContext(DiscreteState* discrete, ContinuousState* continuous = nullptr);
    virtual ~EvaluationContext();

    virtual SymbolicState* getSymbolicState();
    virtual ConcreteState* getConcreteState();
    virtual bool tighten(const dbm::diffconstraint_t* constraints, size_t count);
    virtual bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                               const ZOLT::position_t* position);
    virtual bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound);
    virtual bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict);
    // Whether a comparison of a sum of scaled clocks holds: here, as its code tests the values now.
    virtual bool satisfiesSum(ClockSumExpr& sum);
    virtual void setClock(ClockIndex i, int32_t value);
    virtual void copyClock(ClockIndex i, ClockIndex j);
    virtual void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position);
    virtual double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position);
    virtual int32_t getValue(SlotIndex i);
    virtual int32_t setValue(SlotIndex i, int32_t value);
    virtual double getDouble(SlotIndex i, const ZOLT::position_t* position);
    virtual double setDouble(SlotIndex i, double value, const ZOLT::position_t* position);
    virtual int32_t getMeta(SlotIndex i);
    virtual int32_t setMeta(SlotIndex i, int32_t value);
    virtual void onSystemMetaWrite(VariableNumber variable, int32_t value, const ZOLT::position_t* position);
    virtual void onSystemMetaDoubleWrite(VariableNumber variable, double value);
    virtual void onSystemMetaRead(VariableNumber variable, const ZOLT::position_t* position);
    virtual void onSystemMetaDoubleRead(VariableNumber variable, const ZOLT::position_t* position);
    virtual Location* getLocation(uint64_t slot);

    System* getSystem() const;

    DiscreteState* discrete;
    ContinuousState* continuous;
    double result = std::numeric_limits<double>::quiet_NaN(); // NaN: no double result
    // Set by a DelayEvalContext, so that a conjunction can tell a false that only waits for a delay.
    bool delayWindow = false;
};

class ConcreteEvalContext : public EvaluationContext {
public:
    explicit ConcreteEvalContext(ConcreteState* state);
    ConcreteState* getConcreteState() override;
};

// A non-strict bound on x_i - x_j that time moves the values across (their rates differ): a delay taken to
// it leaves the values on it, however the delay rounds. On the bound, value `moved` is `offset` plus value
// `other` (the reference, 0, for a bound on one clock).
struct CrossedBound {
    ClockIndex moved = 0;
    ClockIndex other = 0;
    double offset = 0;
};

// Narrows the window [lower, upper] of delays after which the evaluated clock constraints hold, with every
// continuous value growing at its rate.
class DelayEvalContext : public ConcreteEvalContext {
public:
    DelayEvalContext(ConcreteState* state, const std::vector<double>* rates);
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    bool satisfiesSum(ClockSumExpr& sum) override;

    double getLowerBound() const { return lower; }
    double getUpperBound() const { return blocked ? 0.0 : upper; }
    std::pair<double, double> getDelayWindow() const { return {lower, getUpperBound()}; }
    bool isUnbounded() const { return upper > std::numeric_limits<double>::max(); }
    bool isBlocked() const { return blocked; }
    void reset();
    void restrictLower(double x);
    void restrictUpper(double x);

    bool blocked = false;
    double lower = 0.0;
    double upper = std::numeric_limits<double>::infinity();
    // The window's ends without the margins of strict bounds: the crossings themselves. A strict bound holds
    // up to its crossing, which the closed window only approaches; the delays between are in neither.
    double lowerReach = 0.0;
    double upperReach = std::numeric_limits<double>::infinity();
    const std::vector<double>* rates;
    // How far past the crossing of a strict bound its window starts or ends: in time for a bound on one
    // clock, in the difference for a bound on two. Outside integration it is the default.
    static constexpr double defaultStrictStep = 1e-9;
    double strictStep = defaultStrictStep;
    // Where tests are exact, a strict bound's window ends at the last delay at which it holds of the exact
    // values instead of `strictStep` short of its crossing: the client's steps are checked so.
    bool exactStrictEnds = false;
    // Whether a strict bound that holds now, but lies less than `strictStep` short of its crossing, allows the
    // delay 0 alone instead of failing: where the margin is a window's choice (wider than the rounding that
    // the values were moved by), the state itself is within the bound. Exact tests always do so.
    bool stayWithinMargin = false;
    // How many lower bounds answered false because they hold only after a delay, not never: a conjunction
    // goes on narrowing the window past such a conjunct.
    uint64_t laterAnswers = 0;
    // When set, every non-strict bound of clocks that time moves linearly across is added to it.
    std::vector<CrossedBound>* crossedBounds = nullptr;

private:
    void noteCrossedBound(ClockIndex i, ClockIndex j, double bound);
    bool fail() {
        blocked = true;
        return false;
    }
};

// Keeps a delay window per observed time-dependent value and the next time one of them may change.
class DynamicEvalContext : public EvaluationContext {
public:
    DynamicEvalContext(ConcreteState* state, const std::vector<double>* rates);
    ConcreteState* getConcreteState() override;
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;

    void resetWindow() { inner.reset(); }
    void noteChangeTime();
    bool hasNextChangeTime() const { return nextChangeTime > 0; }
    double getNextChangeTime() const { return nextChangeTime; }

    DelayEvalContext inner;
    double nextChangeTime = 0.0;
};

// Evaluation over a symbolic state: clock constraints constrain the zone; doubles are refused.
class SymbolicEvalContext : public EvaluationContext {
public:
    explicit SymbolicEvalContext(SymbolicState* state);
    SymbolicState* getSymbolicState() override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;
    double getDouble(SlotIndex i, const ZOLT::position_t* position) override;
    double setDouble(SlotIndex i, double value, const ZOLT::position_t* position) override;

    SymbolicState* state;
};

// Records clock constraints and resets instead of applying them; discrete writes go to a private copy.
class StepBackContext : public SymbolicEvalContext {
public:
    explicit StepBackContext(SymbolicState* state);
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;

    std::vector<dbm::diffconstraint_t> constraints;
    std::vector<std::pair<int32_t, int32_t>> resets; // (clock, value), or (clock, -source) for a copy
    std::unique_ptr<DiscreteState> copy;
};

// Appends the clock constraints it meets to a vector; clock tests answer false, resets do nothing.
class ConstraintRecorderContext : public SymbolicEvalContext {
public:
    ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::diffconstraint_t>* destination);
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;

    std::vector<dbm::diffconstraint_t>* destination;
};

// A concrete context that logs which integers, doubles, clocks and system meta variables were written.
class ConcreteDWLogCtx : public ConcreteEvalContext {
public:
    explicit ConcreteDWLogCtx(ConcreteState* state);
    void setClock(ClockIndex i, int32_t value) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;
    int32_t setValue(SlotIndex i, int32_t value) override;
    double setDouble(SlotIndex i, double value, const ZOLT::position_t* position) override;
    void onSystemMetaWrite(VariableNumber variable, int32_t value, const ZOLT::position_t* position) override;
    void onSystemMetaDoubleWrite(VariableNumber variable, double value) override;

    IntervalSet<uint32_t> integersWritten;
    IntervalSet<uint32_t> doublesWritten;
    IntervalSet<uint32_t> clocksWritten;
    IntervalSet<uint32_t> systemMetasWritten;
};

// Runs a transition's updates under Modest semantics: the static integers are read and written in a
// scratch buffer that is written back once at the end. Everything else goes to the inner context, so that
// its own rules (step back, write logging) still hold.
class ModestContext : public EvaluationContext {
public:
    ModestContext(EvaluationContext& inner, uint32_t* buffer, uint64_t count);
    ~ModestContext() override;
    SymbolicState* getSymbolicState() override;
    ConcreteState* getConcreteState() override;
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;
    int32_t getValue(SlotIndex i) override;
    int32_t setValue(SlotIndex i, int32_t value) override;
    double getDouble(SlotIndex i, const ZOLT::position_t* position) override;
    double setDouble(SlotIndex i, double value, const ZOLT::position_t* position) override;
    int32_t getMeta(SlotIndex i) override;
    int32_t setMeta(SlotIndex i, int32_t value) override;
    void onSystemMetaWrite(VariableNumber variable, int32_t value, const ZOLT::position_t* position) override;
    void onSystemMetaDoubleWrite(VariableNumber variable, double value) override;
    void onSystemMetaRead(VariableNumber variable, const ZOLT::position_t* position) override;
    void onSystemMetaDoubleRead(VariableNumber variable, const ZOLT::position_t* position) override;
    Location* getLocation(uint64_t slot) override;

    // Copies the buffer into the inner context's integers, through its own setValue.
    void writeBack();

    uint64_t count;
    uint32_t* buffer;
    EvaluationContext* inner;
};
