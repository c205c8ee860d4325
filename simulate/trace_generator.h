#pragma once
// The simulator of the network's concrete, stochastic semantics. Time passes with the clocks' and hybrid
// variables' rates; every process samples the delay after which it wants to fire; the smallest delay wins
// the race; the winner's edge is chosen by branch weights (or by a strategy), completed with its
// receivers, and fired. The generator does not loop by itself: its owner (a run loop, a statistical
// checker, a learner or a concrete command) calls the step operations in order:
//   computeRates once per run; per step: chooseStrategyEdge (with a strategy), nextDelay and delay until
//   the delay belongs to a firing process, chooseTransition, collectReceivers, takeTransition.
// Every random draw comes from the generator's own engine, so equal seeds give equal runs.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/intervals.h"
#include "common/options.h"
#include "common/random.h"
#include "explore/strategy.h"
#include "runtime/transition.h"
#include "simulate/delay_window_set.h"
#include "simulate/predicate_onset.h"

class System;
class Process;
struct ClockBound;
struct StepBound;
template <class Bound> class RunMonitor;
template <class Bound> class ExtremumObserver;
class Location;
class Edge;
class ConcreteState;
class EvaluationContext;
class DelayEvalContext;

// The race bookkeeping of one process.
struct ProcessRow {
    bool sampled = false;   // pendingDelay is still valid
    bool committed = false; // the process's location is committed
    bool enabled = false;   // some edge is or will become enabled
    // The last delay ended where the process's invariant on integrated values stops holding: no time passes
    // until the process moves.
    bool atInvariantBound = false;
    // pendingDelay is where an urgent edge that is not enabled yet opens: a bound after which the process is
    // looked at again, by then with the edge enabled now, rather than a time to fire at.
    bool urgentCap = false;
    double pendingDelay = 0; // delay after which the process wants to fire; every delay lowers it
    // pendingDelay ends at a bound of the location's invariant or edges (or at a strategy's delay), not at a
    // random draw.
    bool pendingAtBound = false;
    // The bounds of the location's invariant and edges that time moves the clocks across, as last sampled:
    // a delay that takes the clocks to one of them leaves them on it (TraceGenerator::delay).
    std::vector<CrossedBound> crossedBounds;
};

// What nextDelay answers: the delay of the coming step, and whether the chosen process fires after it
// (kind 0) or the delay is only a bound after which the step is looked at again (kind 1).
struct DelayStep {
    double delay = 0;
    uint8_t kind = 1;
};

// An edge of a current location with the delays (from the given state) during which it can fire.
struct EdgeWindows {
    Edge* edge = nullptr;
    DelayWindowSet windows;
    bool committed = false;
    // For a synchronised edge: the delays at which its guard holds but the invariants after its update
    // alone refuse it. Its partners' updates may still let it fire there, so its transitions start from
    // both sets together (restrictToInvariantsAfter cuts them). Empty for an edge that fires alone.
    DelayWindowSet refused{};
    // For a receiving edge: where its guard holds, through the margins of its strict bounds up to their
    // crossings. A broadcast is sent without it nowhere within them.
    DelayWindowSet reach{};
};

// Whether the edge only receives: every synchronisation value it can take is negative.
bool isReceivingEdge(const Edge& edge);

// A transition with the delays during which it can fire.
struct TransitionWindows {
    Transition transition = nullptr;
    DelayWindowSet windows;
};

// How close to an integer a value that a delay moved settles on it (snapNearInteger).
inline constexpr double snapTolerance = 2e-9;

class TraceGenerator {
public:
    TraceGenerator(System& system, const VerificationOptions& options);
    virtual ~TraceGenerator();
    TraceGenerator(const TraceGenerator&) = delete;
    TraceGenerator& operator=(const TraceGenerator&) = delete;

    // ---- The race and the firing of transitions ----

    // One rate per continuous value: 1.0, or what the current locations' rate lists say.
    void computeRates(ConcreteState& state, std::vector<double>& out);
    // Lets d time units pass: along the integration step accepted for this state when there is one, else
    // with `rates`; lowers every pending delay and the strategy's delay. In integrationMode the values and
    // every invariant are checked afterwards.
    void delay(ConcreteState& state, double d);
    EdgeChoice chooseStrategyEdge(ConcreteState& state, double limit);
    // The strategy's edge within no delay or, when it names none, within any delay.
    EdgeChoice chooseStrategyStep(ConcreteState& state);
    // The process that fires next, or -1 when nobody fires now.
    int64_t pickNextProcess(ConcreteState& state, bool zeroMode);
    Edge* chooseTransition(ConcreteState& state);
    // The initiating edge, every enabled receiver in process order, and a terminating null.
    std::vector<Edge*> collectReceivers(ConcreteState& state, Edge* edge);
    // Set by the interactive simulator's random steps, where a send on a binary channel is enabled only
    // while a receiver of another process is, and fires with one of them, drawn uniformly; statistical runs
    // take it with every enabled receiver, or alone.
    bool pairBinarySends = false;
    // The largest delay a listing shows: `delay`, or where tests are exact the last delay up to it after
    // which the values the delay leaves hold every invariant; with a transition, every invariant once it
    // has fired there.
    double delayLeavingInvariants(const ConcreteState& state, double delay, Transition transition = nullptr);
    // Windows of states whose tests are exact end where strict bounds stop holding exactly, not a margin
    // short of it (DelayEvalContext::exactStrictEnds): the client's steps are checked against them.
    bool exactStrictEnds = false;
    // With pairBinarySends: the channel value of an edge that sends on a binary channel, else 0.
    int32_t binarySend(const Edge& edge, EvaluationContext& ctx);
    // The delays (within the context's) after which some edge of another process's current location
    // receives `value` with its guards holding.
    DelayWindowSet receiverWindows(ConcreteState& state, const Edge& sender, int32_t value,
                                   std::vector<CrossedBound>* crossedBounds = nullptr);
    // With pairBinarySends: fills partners with the edges of other processes that receive `c` with their
    // guards holding now and whose pairing with the sender enters no invariant that holds only by the
    // concrete test's allowance; false when there is none.
    bool enabledReceivers(ConcreteState& state, const Edge& sender, int32_t c, EvaluationContext& ctx);
    // Calls visit(receiver) for every edge of another process's current location whose synchronisation,
    // evaluated in ctx, receives `c`, in process order.
    template <class Visit>
    void forEachReceiver(const ConcreteState& state, const Edge& sender, int32_t c, EvaluationContext& ctx,
                         Visit visit);
    // The same, for the receivers whose integer and clock guards hold now.
    template <class Visit>
    void forEachEnabledReceiver(const ConcreteState& state, const Edge& sender, int32_t c,
                                EvaluationContext& ctx, Visit visit);
    std::vector<Edge*> partners;
    void takeTransition(ConcreteState& state, EvaluationContext& ctx, Transition transition);

    // ---- Delay sampling ----

    // Samples the processes whose delays are no longer valid and runs the race.
    DelayStep nextDelay(ConcreteState& state);
    bool sampleProcessDelay(ConcreteState& state, size_t process, bool flag);
    // (lower, upper) of the delays after which the edge is enabled; (1, 0) when never. In the race an edge
    // on an urgent channel that is enabled now fires at once: (0, 0). `whole` keeps its window instead, for
    // a listing, which stops time where the synchronisation is enabled with its partners' guards too.
    std::pair<double, double> edgeWindow(Edge& edge, DelayEvalContext& context, double bound,
                                         bool whole = false);

    // ---- Hybrid integration ----

    // Rebuilds hybridIntervals; true when some value must be integrated numerically or some current
    // invariant cannot be solved for the delay.
    bool hybridLocations(ConcreteState& state);
    bool hasHybridDynamics(ConcreteState& state);
    void refreshRates(ConcreteState& state);
    // One adaptive Runge-Kutta-Fehlberg 4(5) step from the state's values with stage 0 holding the rates
    // there: (step taken, next step). The step never reaches past the delay that the invariants not on
    // integrated values allow (below the discretization where that delay is shorter), and is 0, with the
    // proposal kept, where they allow none. The values are unchanged; the next delay of the state moves them
    // to the accepted fifth-order solution (a shorter delay by a step of its own length). `rates` keep every
    // constant rate and carry every other value from the start of the step to that solution.
    std::pair<double, double> rkfStep(ConcreteState& state, double reference, double step);
    void integrate(ConcreteState& state, double x);
    void advance(ConcreteState& state, double x);
    void advanceLinear(ConcreteState& state, double x);
    // One step of at most x along followStep; answers its length.
    double integrationStep(ConcreteState& state, double x);
    // One integration step from the state as a run takes it (cutStepAtCrossing); answers the longest delay
    // into it that the invariants on integrated values allow: the whole step, or the last point found
    // before one of them stops holding, when reachedInvariantBound is set.
    double followStep(ConcreteState& state);
    bool reachedInvariantBound = false;
    // Refuses an integrated value that overflowed or became undefined.
    void checkValues(const ConcreteState& state);

    // ---- Within an integration step (simulate/step_crossings.cpp) ----

    // Cuts the accepted step at the first point where a guard on integrated values of a current edge turns
    // on or a current invariant on them stops holding; the processes whose invariant stops holding there
    // are at its bound once the whole step is taken. The step stays as it is when nothing changes in it.
    void cutStepAtCrossing(ConcreteState& state);
    // The points strictly inside the last delay, when it was taken along an integration step, at which an
    // integrated value among `indices` turns on the step's interpolant; empty otherwise.
    const std::vector<double>& extremesWithinLastDelay(ConcreteState& state,
                                                       const IntervalSet<uint32_t>& indices);
    // Where a condition first holds strictly within the last delay, when it was taken along an integration
    // step (searchAlongStep, its parts first cut at the times `cuts`); the state is left at the values
    // there, or at those of the delay's end when there is no such instant.
    Instant searchWithinLastDelay(ConcreteState& state, double margin,
                                  const std::function<bool(EvaluationContext&)>& onPath,
                                  const std::function<bool(bool)>& onState,
                                  const std::vector<double>& cuts = {});
    // Where, within the first `length` of the current step (from its start values and rates to `end` with
    // `endRates`), a condition first holds on the values that a delay of that length gives: looked for
    // between the crossings of its clock constraints on the step's cubic interpolant (onPath evaluates it in
    // a context on an interpolant), and where the values miss the guess (onState evaluates it on the
    // state's values, at a point or not), again on the interpolants of the parts before and after it
    // through the values found there. The state keeps the values of the instant found; none is found when
    // the condition holds at the start. Points where a constraint sits on its bound count only with
    // `points`. With `cuts` (increasing times within the step) the search starts from the parts between
    // them, each on the interpolant through the values a delay of its ends gives.
    Instant searchAlongStep(ConcreteState& state, double length, const std::vector<double>& end,
                            const std::vector<double>& endRates, double margin,
                            const std::function<bool(EvaluationContext&)>& onPath,
                            const std::function<bool(bool)>& onState, bool points,
                            const std::vector<double>& cuts = {});
    // The values the last delay passed through after t, and those of its end again.
    void showWithinLastDelay(ConcreteState& state, double t);
    void showEndOfLastDelay(ConcreteState& state);

    // ---- Transition windows ----

    // The longest delay the current locations allow: 0 in an urgent or committed one, else the tightest
    // invariant bound; in integrationMode the invariants on integrated values (or that cannot be solved for
    // the delay) bound nothing: they are only tested there.
    double maxInvariantDelay(ConcreteState& state);
    // maxInvariantDelay under the state's own rates, in integrationMode only when values are integrated on
    // the way (whose invariants delay then checks at every step end); and the location that sets it, none
    // when nothing bounds the delay.
    std::pair<double, const Location*> delayLimit(ConcreteState& state);
    // The windows of every edge of the current locations within the horizon: where its guard holds and
    // every invariant holds after its update alone; where only its guard holds, a synchronised edge is
    // refused.
    std::vector<EdgeWindows> edgeWindows(const ConcreteState& state, double horizon);
    // After edgeWindows: the delay at which its walk along integration steps met the bound of an invariant
    // on integrated values (the largest delay the state allows), +infinity when the walk reached the horizon
    // first or needed no integration (maxInvariantDelay bounds the delay then).
    double followedBound = std::numeric_limits<double>::infinity();
    // Cuts the windows of every synchronised transition of the list to the delays after which every
    // invariant, of the processes that move and of those that do not, holds once all of the transition's
    // updates are applied in order; drops the transitions left without windows.
    void restrictToInvariantsAfter(const ConcreteState& state, std::vector<TransitionWindows>& list,
                                   double horizon);
    void restrictToStrategy(const ConcreteState& state, std::vector<TransitionWindows>& list, double horizon);
    DelayWindowSet strategyWindows(const ConcreteState& state, Transition transition, double horizon);
    bool applyStep(ConcreteState& state, double x, Transition transition);
    bool applyTransition(ConcreteState& state, Transition transition);
    void validateTransition(ConcreteState& state, Transition transition);

    // One request of the interactive simulator integrates at most `steps` steps; past them it is refused
    // with an error naming the bound. Runs of the statistical checkers have no such bound.
    void limitIntegrationSteps(uint64_t steps) {
        integrationStepLimit = steps;
        integrationSteps = 0;
    }
    // Counts one integration step against that bound.
    void countIntegrationStep();

    // ---- Run loops ----

    // One whole run from a copy of `initial` (which stays unchanged); the final state is currentState.
    bool simulate(const ConcreteState& initial, RunMonitor<ClockBound>& monitor);
    // The same under a step bound; true without running when the bound allows no step.
    bool simulateSteps(const ConcreteState& initial, RunMonitor<StepBound>& monitor);
    // Prepares a run from a copy of `initial`: the per-run members are cleared, the copy fitted to the
    // System, its dynamic slots freed and the system meta variables set to their initial values, the
    // strategy reset and the begin hooks run. A step of the interactive simulator `goesOn` from the
    // client's state instead: the instances it lists stay alive and the metas stay where the steps before
    // left them.
    void startRun(const ConcreteState& initial, bool goesOn = false);
    // The loop instances (simulate/run_loop.h), from the state's current point.
    bool run(ConcreteState& state, RunMonitor<ClockBound>& monitor);
    bool runSteps(ConcreteState& state, RunMonitor<StepBound>& monitor);
    bool runExtremum(ConcreteState& state, ExtremumObserver<ClockBound>& observer);
    bool runExtremumSteps(ConcreteState& state, ExtremumObserver<StepBound>& observer);
    template <class Monitor, bool Records, bool Logs> bool runLoop(ConcreteState& state, Monitor& monitor);

    // Processes: static ones, then dynamic ones.
    size_t processCount() const;
    Process& processAt(size_t index) const;

    RandomEngine randomEngine;
    System* system;
    std::shared_ptr<StrategyInterface> strategy;
    std::unique_ptr<ConcreteState> currentState;
    std::vector<ProcessRow> rows;
    std::vector<double> rates;
    IntervalSet<int32_t> hybridIntervals;
    std::vector<std::vector<double>> stages;
    std::vector<int64_t> candidates;
    int64_t nextProcess = 0;
    const VerificationOptions* options;
    double stepTaken;
    double nextStep;
    double maxWait = 0;
    bool strategyWon = false;
    EdgeChoice strategyChoice;
    bool hasRates = false;
    double zenoTime = 0;
    uint64_t zenoSteps = 0;
    bool stopRequested = false;
    bool integrationMode = false;
    uint64_t integrationStepLimit = 0; // 0: no bound
    uint64_t integrationSteps = 0;

private:
    // Where the stage vectors keep what one step needs besides the six stages.
    static constexpr size_t fifthValues = 6; // the fifth-order solution of the last attempt
    static constexpr size_t keptValues = 7;  // the same, kept from the attempt before it
    static constexpr size_t startValues = 8; // y0
    static constexpr size_t stageCount = 10;
    // A delay longer than this lets values within 2e-9 of an integer settle on it.
    static constexpr double snapDelay = 2e-9;

    // A condition whose change ends an integration step: an edge's guard that turns on (edge set), or a
    // location's invariant that stops holding (location set).
    struct WatchedCondition {
        const Edge* edge;
        const Location* location;
        size_t process;
    };

    double weightOf(const Edge& edge, EvaluationContext& ctx);
    // maxInvariantDelay and the location that sets it (none when nothing bounds the delay).
    std::pair<double, const Location*> tightestLocation(ConcreteState& state);
    // A delay context for windows: along integration steps, whose values settle on integers within
    // snapTolerance, a strict bound's window keeps twice that clear of its crossing (where tests are exact
    // no value settles, and the margin is a state's without integration); with exactStrictEnds it ends
    // where the bound stops holding exactly.
    void windowMargins(DelayEvalContext& context) const;
    // Whether a delay context solves the location's invariant exactly although it cannot be solved as a
    // whole: it reads no integrated value and each of its conjuncts is solvable or reads no clock.
    bool solvedWithoutIntegration(const Location& location);
    // Whether a delay context solves the invariant or guard exactly although it cannot be solved as a whole:
    // each of its conjuncts is solvable or reads no clock, and a disjunction is decided by a side that reads
    // no clock (i != 2 || x <= 5 is x <= 5 or true).
    bool solvedByWindows(Expression& expression);
    // Walks the delays from `copy` (which moves along) up to the horizon in the pieces within which windows
    // are measured: one piece without hybrid dynamics, one per integration step with them. visit(offset,
    // bound) sees the piece's start in `copy`, its offset from the start and the longest delay within it
    // that the invariants allow. False when an invariant does not hold at the start of a piece. Sets
    // followedBound.
    bool walkDelays(ConcreteState& copy, double horizon, const std::function<void(double, double)>& visit);
    // The window (lower, upper) of delays from `copy` after which firing the transition leaves every
    // invariant holding; (1, 0) when never.
    std::pair<double, double> invariantsAfter(const ConcreteState& copy, Transition transition);
    std::pair<double, double> invariantsAfterFiring(const ConcreteState& copy, Transition transition);
    // Whether the target invariant of some edge of the transition (a sender and its receivers), after their
    // updates from `state`, holds there only by the concrete test's allowance: exactly, it fails even half a
    // strict bound's margin earlier.
    bool targetHoldsOnlyByRounding(const ConcreteState& state, Transition transition);
    // Whether the edge fires, with the receivers of its broadcast, only into such a target invariant.
    bool takenOnlyByRounding(ConcreteState& state, Edge& edge, EvaluationContext& ctx);
    // The transition being tried by the race: a sender and its receivers.
    std::vector<Edge*> tried;
    // The strategy's choice with an edge of a branch point resolved among its branch by weight.
    EdgeChoice resolveBranch(ConcreteState& state, EdgeChoice choice);
    // Where time cannot pass: the strategy's edge if it names one to take now, else a uniform choice among
    // the controllable actions enabled now; no edge without a strategy or when none is enabled.
    EdgeChoice controllableNow(ConcreteState& state, bool committed);
    bool urgentSync(const Edge& edge, EvaluationContext& ctx);
    const IntervalSet<int32_t>& integratedIndices(const Location& location);
    const IntervalSet<int32_t>& guardIndices(const Edge& edge);
    void requireIntegrationStep() const;
    void fitRows(size_t n);
    // One attempt of length h from the step's start values: the stages and the fifth-order solution; the
    // values are left as found. Answers the largest difference from the fourth-order solution, +infinity
    // when one is not finite.
    double rkfAttempt(ConcreteState& state, double h);
    void acceptStep(const ConcreteState& state, double h);
    // The longest delay that the invariants of the current locations allow, those on integrated values
    // aside: no step reaches beyond it.
    double invariantReach(ConcreteState& state);
    // The longest step the last attempt's stages show to be stable, at least hmin.
    double stableStep(double hmin) const;
    // Moves the values along the accepted step when the state is the one it was measured on and has not
    // moved since; false otherwise.
    bool takeAcceptedStep(ConcreteState& state, double d);
    void leaveInvariantBounds();
    // Puts the clocks that the delay just taken left a rounding off a crossed bound of the current
    // locations exactly on it.
    void landOnCrossedBounds(ConcreteState& state);
    // Whether the state's last delay was taken along the integration step whose stages are kept.
    bool lastDelayAlongStep(const ConcreteState& state) const;

    // A clock guard or invariant that cannot be solved for the delay, or reads integrated values: it is
    // looked at along the integration steps only.
    bool generalHybridGuard(const Edge& edge, const ConcreteState& state);
    bool guardReadsIntegrated(const Edge& edge);
    bool generalInvariant(const Location& location);
    const IntervalSet<int32_t>& invariantIndices(const Location& location);
    // The guards that may turn on and the invariants that may stop holding within the coming step.
    void watchConditions(ConcreteState& state);
    bool conditionChanged(ConcreteState& state);
    bool conditionChanged(ConcreteEvalContext& ctx);
    // The values as a delay of d leaves them when it moves them to `moved` (an exactly tested value is
    // left unsnapped).
    void showAfterDelay(ConcreteState& state, const std::vector<double>& moved, double d);
    // The values a delay of t from the step's start gives (by a step of that length), and the start again.
    void moveAlongStep(ConcreteState& state, double t);
    void returnToStepStart(ConcreteState& state);
    // The values at t on the cubic Hermite interpolant between lowValues at lo and highValues at hi.
    void hermiteValues(ConcreteState& state, double lo, double hi, double t);
    double interpolatedCrossing(ConcreteState& state, double lo, double hi, double width);
    // Whether a condition has changed after a delay of t, keeping the values there as the new end of the
    // bracket on their side.
    bool probeStep(ConcreteState& state, double t);
    // The first point at which a condition has changed, given a step of length h at whose end one has.
    double locateCrossing(ConcreteState& state, double h);
    // The first turning point of an integrated value within a step of length h, whose end shows no change,
    // at which a condition has changed (the values left there), or 0 when there is none.
    double changeWithinStep(ConcreteState& state, double h);

    // The delay bound of an invariant on integrated values in integration mode, given the bound that the
    // step's linear rates suggest.
    double followedInvariantBound(ConcreteState& state, size_t process, const Location& location,
                                  double bound);

    // The rates, in firedRates, of the clocks the transition's updates assigned values computed from the
    // clocks of `copy` (fired holds the values they got).
    void measureComputedRates(const ConcreteState& copy, Transition transition,
                              const std::vector<uint32_t>& computed);
    // The state after a transition whose invariants invariantsAfter measures, and its rates; the same state
    // after a unit more of delay.
    std::unique_ptr<ConcreteState> fired;
    std::vector<double> firedRates;
    std::unique_ptr<ConcreteState> firedLater;
    // Scratch space kept from step to step, so that a step allocates nothing.
    DelayWindowSet windows;
    std::vector<Edge*> groupEdges;
    std::vector<std::pair<uint32_t, uint32_t>> groups; // (first edge in groupEdges, edge count)
    std::vector<double> weights;
    std::vector<double> linearRates;
    // The clocks before the delay of the step being applied and its length (0: none), where tests are exact:
    // its guards are tested where the delay leaves the clocks exactly, not where their rounding does.
    std::vector<double> delayedFrom;
    double exactDelay = 0;
    // The state whose accepted step the next delay takes, until a transition or a run start; and its length.
    const ConcreteState* steppedState = nullptr;
    double steppedLength = 0;
    // The largest decay rate the last attempt met (0: none seen).
    double stiffness = 0;
    // The conditions watched in the current step, and the brackets of a crossing: values and rates at its
    // lower and upper end, the values there before they settle on integers.
    std::vector<WatchedCondition> watched;
    std::vector<double> lowValues;
    std::vector<double> lowRates;
    std::vector<double> highValues;
    std::vector<double> highRates;
    std::vector<double> crossingValues;
    // The last delay of the latest bracketed crossing at which nothing had changed yet.
    double crossingInside = 0;
    // The turning points probed within a step (time, continuous index), and the step's end values kept
    // meanwhile.
    std::vector<std::pair<double, size_t>> turns;
    std::vector<double> stepEndValues;
    // Processes whose invariant stops holding at the end of the accepted step; whether any row is at its
    // invariant's bound.
    std::vector<size_t> boundAtStepEnd;
    bool anyAtBound = false;
    // `rates` with the integrated values held still, made once per step when needed.
    std::vector<double> frozenRates;
    bool frozenReady = false;
    // The last delay taken along an integration step: its state, length and the time at its end.
    const ConcreteState* lastDelayState = nullptr;
    double lastDelay = 0;
    double lastDelayEnd = 0;
    std::vector<double> lastDelayEndRates;
    std::vector<double> extremeTimes;
    std::vector<double> endValues;
    // The process analysis records clocks by variable number; integration works on continuous indices.
    std::unordered_map<const void*, IntervalSet<int32_t>> indexCache;
    // solvedByWindows, by invariant or guard.
    std::unordered_map<const Expression*, bool> exactBounds;
};

// (row id, value) for every gantt entry whose condition holds; a row's id is its position in the list.
std::vector<std::pair<int32_t, int32_t>> ganttValues(System& system, const ConcreteState& state);

// The nearest 32-bit integer to v (ties to even), clamped to the 32-bit range; NaN stays NaN.
double nearestInt32(double v);
// v, or the nearest 32-bit integer when v lies within 2e-9 of it: where a delay leaves a value.
double snapNearInteger(double v);
