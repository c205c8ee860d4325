#pragma once
// The discrete part of a state, the abstract clock part, and the concrete state that keeps one double per
// clock and continuous variable.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "model/position.h"
#include "runtime/index_types.h"
#include "zones/dbm.h"

class System;
class Location;
class Process;
class Edge;
class SymbolicState;
class EvaluationContext;

class DiscreteState {
public:
    // Shared by the discrete and the concrete urgency test; a null mask selects every slot.
    bool urgentSyncEnabled(EvaluationContext& ctx, const uint8_t* mask);

    // Sized for the System, all entries zero and every location none.
    explicit DiscreteState(System* system);
    DiscreteState(const DiscreteState& other) = default;
    virtual ~DiscreteState();

    // Resizes the four vectors to the System's current sizes; new entries are zero (none for locations).
    void fitDiscreteToSystem();
    // Copies the four vectors; the System stays as it was.
    void copyFrom(const DiscreteState& other);
    DiscreteState& operator=(const DiscreteState& other);
    DiscreteState& operator=(DiscreteState&& other) noexcept;

    Location* getLocation(size_t slot) const { return locations[slot]; }
    void setLocation(size_t slot, Location* location) { locations[slot] = location; }

    bool hasUrgentOrCommittedLocation() const;
    bool isCommitted() const;
    // Some pair of processes can take an urgent synchronisation now (integer guards only: a clock test in
    // a guard counts as one that may hold).
    bool isUrgentSyncEnabled();
    // Every urgent synchronisation enabled by its integer guards: (sender, receiver) of an urgent binary
    // channel, (sender, none) of an urgent broadcast.
    void enabledUrgentSyncs(std::vector<std::pair<const Edge*, const Edge*>>& out);
    // The transition forbids delay.
    bool isUrgentTransition(const Edge* const* transition);
    bool hasOnlyTrueInvariants();
    bool equals(const DiscreteState& other) const;

    virtual std::ostream& print(std::ostream& os) const;
    std::ostream& printDiscrete(std::ostream& os) const { return DiscreteState::print(os); }
    std::ostream& printLocations(std::ostream& os) const;
    std::ostream& printVariableValues(std::ostream& os) const;

    System* system;
    std::vector<Location*> locations;
    std::vector<int32_t> integers;
    std::vector<int32_t> metas;
    std::vector<double> doubles;
};

// The clock part of a state: constrained, tested and assigned through clock constraints.
class ContinuousState {
public:
    virtual ~ContinuousState();
    virtual bool tighten(const dbm::diffconstraint_t* constraints, size_t count) = 0;
    virtual bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                               const ZOLT::position_t* position) = 0;
    virtual bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) = 0;
    virtual bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) = 0;
    virtual void setClock(ClockIndex i, int32_t value) = 0;
    virtual void copyClock(ClockIndex i, ClockIndex j) = 0;
    virtual void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) = 0;
    virtual double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) = 0;
};

// The sign (-1, 0 or 1) of the exact sum of the terms, however their rounded sum would round.
int exactSumSign(const double* terms, size_t count);
// The sign of (x_i + r_i t) - (x_j + r_j t) - c for the values v and rates r, without rounding (index 0, the
// reference, at 0 and still): where a delay t leaves a constraint on two clocks exactly.
int exactSignAfter(const double* v, const std::vector<double>& r, uint64_t i, uint64_t j, double c, double t);

// How many of the engine's own rounded delays a difference of two clocks may have drifted through and still
// be on the bound it was held at: a client feeds the printed states of a walk back one delay at a time, and
// the state it gives carries no count of them.
constexpr double delaysOfDrift = 128;

// Whether a - b < c (strict) or a - b <= c holds of the exact difference of the two doubles, not of its
// rounding. With `twoClocks` (neither is the reference) a non-strict bound also holds within the rounding
// that delaysOfDrift delays leave in the values (a unit in the last place of each per delay): a difference
// that delays keep exactly on its bound stays on it, however many steps fed the values forward.
bool differenceBelow(double a, double b, double c, bool strict, bool twoClocks = false);

// A discrete part with one value per continuous index (clocks, hybrid clocks, dynamic clocks).
class ConcreteState : public ContinuousState, public DiscreteState {
public:
    explicit ConcreteState(System* system);
    ConcreteState(const ConcreteState& other);
    ~ConcreteState() override;
    ConcreteState& operator=(const ConcreteState&) = delete;

    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;

    ConcreteState& assign(const ConcreteState& other);
    void copyTo(ConcreteState& other) const;
    void copyToSymbolic(SymbolicState& other) const;
    bool equals(const ConcreteState& other) const;
    // A mask has one byte per process slot; a null mask selects every slot.
    bool isUrgentOrCommitted(const uint8_t* mask) const;
    bool isCommitted() const { return DiscreteState::isCommitted(); }
    bool isUrgentSyncEnabled(const uint8_t* mask);
    bool canDelay(const uint8_t* mask);
    void countLocationEntries();
    void addTimeInLocations(double delay);
    void subtractTimeInLocations(double delay);
    void exitProcess(size_t process);
    std::shared_ptr<Process> findFreeProcess(int32_t templateNumber) const;
    std::ostream& print(std::ostream& os) const override;

    // Grows the vectors and the value array to the System's current sizes; the values never shrink.
    // Returns the number of values.
    size_t fitToSystem();
    void clearDynamicLocations();

    double*& getValues() { return values; }
    const double* getValuesConst() const { return values; }
    // Whether a difference lies within 1e-9 of its bound relative to `value` (a guard passes the value of the
    // constraint's first clock), where a concrete state takes it to be on the bound: guards and the
    // predicates of runs judge a value that sums of delays leave a rounding off a decimal bound by it.
    static bool onBound(double difference, double bound, double value);
    // Whether x_i - x_j, at the values vi and vj, is on its bound as a run takes it: onBound relative to vi,
    // or to vj where vi is 0. A state's test and a delay's window over a difference at equal rates both
    // ask this, so that a run never offers itself a delay whose edge it then refuses.
    static bool nearBound(double difference, double bound, double vi, double vj);

    // Whether clock tests hold exactly within their bounds and never move a clock: the states of the
    // interactive simulator, whose client may place a clock anywhere and expects the network's semantics
    // of the values it gave. Copies keep it.
    bool exactTests = false;
    // Whether a test of x_i - x_j is exact here: with exactTests, between clocks that time moves at
    // constant rates; hybrid clocks, whose values are integrated numerically, keep the tolerance.
    bool testsExactly(uint64_t i, uint64_t j) const {
        return exactTests && linearlyTimed(i) && linearlyTimed(j);
    }
    // Whether time moves value i at a constant rate: a clock, not a hybrid clock.
    bool linearlyTimed(uint64_t i) const;

    double* values = nullptr;
    uint64_t size = 0;
    uint64_t dynamicCount = 0;
    uint64_t staticCount = 0;

private:
    bool test(ClockIndex i, ClockIndex j, double bound, bool strict);
};
