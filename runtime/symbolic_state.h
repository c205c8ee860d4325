#pragma once
// Symbolic states: a discrete part and a zone, taken from and returned to the pool of their System.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "runtime/states.h"
#include "runtime/transition.h"
#include "zones/fed.h"

class Expression;

// The one double bound a zone can be tested against: the integer that stands for infinity.
inline constexpr double kInfiniteDoubleBound = 1073741823.0;

class SymbolicState : public ContinuousState, public DiscreteState {
public:
    // A state from the System's pool (as it was recycled, marks emptied), or a new one: all zero, an empty
    // zone of the clock dimension.
    static SymbolicState* create(System* system);
    // Returns the state to its System's pool; used instead of deleting it.
    static void recycle(SymbolicState* state);

    ~SymbolicState() override;
    SymbolicState(const SymbolicState&) = delete; // states come from the pool only
    SymbolicState& operator=(const SymbolicState& other);

    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    void setClock(ClockIndex i, int32_t value) override;
    void copyClock(ClockIndex i, ClockIndex j) override;
    void setClockDouble(ContinuousIndex i, double value, const ZOLT::position_t* position) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;

    // Throws SymbolicEvaluationError unless clock index i is a dimension of the zone.
    void requireZoneClock(ClockIndex i) const;
    void requireZoneClocks(const dbm::diffconstraint_t* constraints, size_t count) const;

    // A pooled state with the same contents; the zone is shared.
    virtual SymbolicState* clone() const;
    SymbolicState* duplicate() const { return clone(); }
    // A pooled state with this discrete part; its zone is whatever the pool gave.
    SymbolicState* cloneDiscrete() const;
    void copyDiscreteTo(SymbolicState& other) const;
    bool discreteEquals(const SymbolicState& other) const;
    // 0 unrelated, 1 this includes other, 2 this is included in other, 3 equal.
    uint32_t relation(const SymbolicState& other) const;

    // Lets time pass, with the clocks stopped that the current locations' rates stop.
    void delay();
    // The clock valuations at which an urgent synchronisation is enabled in this discrete state: empty
    // when none is, everything when one without clock guards is.
    dbm::fed_t urgentSyncZone();
    // Lets time pass unless an urgent or committed location or an urgent synchronisation forbids it: each
    // valuation delays up to the first point at which an urgent synchronisation is enabled, and not at all
    // from one where it already is. False when no valuation of the zone may delay.
    bool delayUntilUrgent();
    // Turns `target` into the valuations from which a delay that passes no point where an urgent
    // synchronisation is enabled reaches it (its end may be such a point): the past that delayUntilUrgent
    // allows.
    void pastUntilUrgent(dbm::fed_t& target);
    // Turns `target` into the source valuations from which the transition leads into it.
    void stepBack(Transition transition, dbm::fed_t& target, Expression* extra) const;
    void recordSourceInvariants(Transition transition, std::vector<dbm::diffconstraint_t>& out);
    void recordInvariants(std::vector<dbm::diffconstraint_t>& out);
    void recordClockGuards(Transition transition, std::vector<dbm::diffconstraint_t>& out);
    int32_t sumCostRates();
    bool notAtLoopEntry(Transition transition) const;

    std::ostream& print(std::ostream& os) const override;
    std::ostream& printWithValues(std::ostream& os) const;
    std::ostream& printZoneConstraints(std::ostream& os) const;
    std::ostream& dump(std::ostream& os, bool minimal) const;

    dbm::fed_t zone;
    // The stores' key of the state: its keep flag, 0 when the search may drop the state once explored
    // (set by the successor stage, saved and restored with every waiting state).
    uint32_t storeKey = 0;
    uint32_t gameCounter = 0;
    std::vector<uint8_t> marks;
    int32_t traceIndex = -1;

private:
    explicit SymbolicState(System* system);
    void copyBookkeeping(const SymbolicState& from);
};

// The per-state value that refines inclusion between states; none by default.
using InclusionValueFunction = int32_t (*)(const SymbolicState&);
void setInclusionValueFunction(InclusionValueFunction function);
int32_t inclusionValue(const SymbolicState& state);
