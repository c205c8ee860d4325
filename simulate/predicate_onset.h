#pragma once
// Where a state predicate first holds as time passes along a known path of the continuous values: each
// value moving at its rate, or the interpolant of an integration step. The predicate may mix clock
// constraints with integers, locations and any boolean connective; its value can change only where one of
// the clock constraints it looked at reaches its bound, so it is evaluated at each such point itself (where
// a closed window of one point holds, `x == 1`) and on the open piece that follows it, in turn, until it
// holds or the delay is used up.
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "runtime/clock_constraints.h"
#include "runtime/context.h"

class Expression;
class ConcreteState;

// A sum of scaled values: a difference x_i - x_j is the terms (i, 1) and (j, -1), without the reference.
using ScaledClocks = std::span<const ScaledClock>;

// Where the continuous values are t time units into a delay.
class DelayPath {
public:
    virtual ~DelayPath() = default;
    virtual double value(ClockIndex i, double t) const = 0;
    // The sum of the terms at t, taken from the sum at the start so that a sum that does not move (a
    // difference of two values at one rate) stays exactly where it is, whatever rounding the values pick up
    // on the way.
    virtual double sum(ScaledClocks terms, double t) const = 0;
    // The first t > after at which the sum reaches `bound`; +infinity when there is none on the path.
    virtual double crossing(ScaledClocks terms, double bound, double after) const = 0;
    // The sum does not move along the path: its rates cancel.
    virtual bool steady(ScaledClocks terms) const = 0;
};

// Every value moves at its rate, as a delay moves it; without rates every value stays.
class LinearPath final : public DelayPath {
public:
    LinearPath(const double* values, const std::vector<double>* rates) : values(values), rates(rates) {}
    double value(ClockIndex i, double t) const override;
    double sum(ScaledClocks terms, double t) const override;
    double crossing(ScaledClocks terms, double bound, double after) const override;
    bool steady(ScaledClocks terms) const override { return slope(terms) == 0; }

private:
    // A value that appeared after the rates were taken (a spawned process's clock) runs at 1.
    double rate(ClockIndex i) const {
        if (rates == nullptr || i == 0) return 0.0;
        return i < rates->size() ? (*rates)[i] : 1.0;
    }
    double slope(ScaledClocks terms) const;
    const double* values;
    const std::vector<double>* rates;
};

// The cubic Hermite interpolant of (a part of) an integration step of the given length, from the values
// `start` with rates `startRates` to `end` with `endRates`; nothing crosses beyond its end. The vectors are
// not copied and must outlive the path.
class StepPath final : public DelayPath {
public:
    StepPath(double length, const std::vector<double>& start, const std::vector<double>& startRates,
             const std::vector<double>& end, const std::vector<double>& endRates)
        : length(length), start(start), startRates(startRates), end(end), endRates(endRates) {}
    double value(ClockIndex i, double t) const override;
    double sum(ScaledClocks terms, double t) const override;
    double crossing(ScaledClocks terms, double bound, double after) const override;
    bool steady(ScaledClocks terms) const override;

    const double length;

private:
    // The coefficients of value(i) over the step scaled to [0, 1], constant term first.
    void cubic(ClockIndex i, double c[4]) const;
    // Those of the sum.
    void cubic(ScaledClocks terms, double c[4]) const;
    const std::vector<double>& start;
    const std::vector<double>& startRates;
    const std::vector<double>& end;
    const std::vector<double>& endRates;
};

// Evaluates clock constraints, and comparisons of sums of scaled clocks, on the path at `offset` and keeps
// the nearest later point at which one of them reaches its bound. Clock values read as doubles are taken on
// the path too. A difference (or sum) within rounding of its bound counts as on it at a point (`atPoint`),
// the point where it is reached, and wherever it is steady: a reset leaves it exactly on its bound, and only
// the rounding of the delays since (and their settling of values onto integers) moves it off. With
// `startIsInstant` the path starts at an instant of the run (where a delay the run chose ends, or a
// transition): there clocks within rounding of their bound are on it too, as a guard takes them, since
// decimal bounds reached by sums of delays leave the values a rounding off; integrated values keep their
// own rounding.
class PredicateOnsetContext : public ConcreteEvalContext {
public:
    PredicateOnsetContext(ConcreteState* state, const DelayPath* path);
    bool tighten(const dbm::diffconstraint_t* constraints, size_t count) override;
    bool tightenDouble(ClockIndex i, ClockIndex j, double bound, bool strict,
                       const ZOLT::position_t* position) override;
    bool satisfies(ClockIndex i, ClockIndex j, dbm::rawbound_t bound) override;
    bool satisfiesDouble(ClockIndex i, ClockIndex j, double bound, bool strict) override;
    bool satisfiesSum(ClockSumExpr& sum) override;
    double getClockDouble(ContinuousIndex i, const ZOLT::position_t* position) override;

    // Moves the point of evaluation; the next change is looked for afresh, after `from` (at most offset).
    void moveTo(double offset, bool atPoint, double from);

    double offset = 0;
    double from = 0;
    bool atPoint = false;
    bool startIsInstant = false;
    double nextChange; // +infinity: none of the constraints evaluated since moveTo changes later
    const DelayPath* path;

private:
    bool test(ClockIndex i, ClockIndex j, double bound, bool strict);
    bool test(ScaledClocks terms, double bound, bool strict);
    std::vector<ScaledClock> sumTerms; // the terms of the sum evaluated last
};

// The first instant of a path at which a condition holds: its delay (+infinity when none) and whether it is
// a point on which some clock constraint sits at its bound; for an open piece, the piece's ends, between
// which the condition holds too (where a path only guesses the values, its middle is the safer probe).
struct Instant {
    double delay = std::numeric_limits<double>::infinity();
    bool point = false;
    double pieceStart = 0;
    double pieceEnd = 0;
    double middle() const {
        return point ? delay : pieceStart + (std::min(pieceEnd, limit) - pieceStart) / 2;
    }
    double limit = std::numeric_limits<double>::infinity();
};

// The earliest delay in (0, limit] at which `holds` is true along the path of the context's state: a point
// where a constraint reaches its bound (unless `points` is false), or on the open piece after one, `margin`
// past the point (less where the piece is shorter). None when it holds already at 0 or as far as the clock
// constraints tell it never does.
Instant firstInstant(PredicateOnsetContext& context, double limit, double margin,
                     const std::function<bool(EvaluationContext&)>& holds, bool points = true);

// How far past the change that opens a window a run ends on its stop predicate.
constexpr double onsetMargin = 2e-6;

// firstInstant for a stop predicate, a margin of onsetMargin; `startIsInstant` as the context's.
Instant predicateOnset(Expression& predicate, ConcreteState& state, const DelayPath& path, double limit,
                       bool startIsInstant);

// Whether the predicate holds on the state, its values running at `rates` (none: all still): a clock
// constraint within rounding of its bound counts as on it at a point that the onset found (`atPoint`), where
// a delay was cut, at an instant of the run (`atInstant`, clocks only), and anywhere when its difference is
// steady.
bool holdsOnState(Expression& predicate, ConcreteState& state, const std::vector<double>* rates, bool atPoint,
                  bool atInstant);
