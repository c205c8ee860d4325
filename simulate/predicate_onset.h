#pragma once
// Where a state predicate first holds as time passes with every continuous value growing at its rate. The
// predicate may mix clock constraints with integers, locations and any boolean connective; its value can
// change only where one of the clock constraints it looked at changes, so it is evaluated at the start and
// just after each such change in turn, until it holds or the delay is used up.
#include <vector>

#include "runtime/context.h"

class Expression;
class ConcreteState;

// Evaluates clock constraints at `offset` time units from the state's values and keeps the nearest later
// delay at which one of them changes its truth. Clock values read as doubles are taken at the offset too.
class PredicateOnsetContext : public ConcreteEvalContext {
public:
    PredicateOnsetContext(ConcreteState* state, const std::vector<double>* rates);
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;

    // Moves the point of evaluation; the next change is looked for afresh.
    void moveTo(double offset);

    double offset = 0;
    double nextChange; // +infinity: none of the constraints evaluated since moveTo changes later
    const std::vector<double>* rates;

private:
    double valueAt(ClockIndex i);
    bool test(ClockIndex i, ClockIndex j, double bound, bool strict);
};

// The earliest delay in (0, limit] just after which the predicate holds (2e-6 past the change that makes it
// hold), or +infinity when it holds at no such delay as far as its clock constraints tell; also +infinity
// when it holds already. Windows of truth narrower than that margin may be passed over.
double predicateOnset(Expression& predicate, ConcreteState& state, const std::vector<double>& rates,
                      double limit);
