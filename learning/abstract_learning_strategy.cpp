/*
 * Lists the controllable actions open at a concrete or symbolic state, has them scored by the
 * learner found for that state, and picks one. On the concrete side chooseEdge drives the path:
 * candidateActions fills a list, evaluate turns features into a learner key and a point and calls
 * scoreCandidates, and chooseAction draws from the result. Symbolic exploration goes through
 * restrictToAction, which asks whether a given transition is among the best. Feature values,
 * rates, the current decision and tied candidates live in buffers of the object that each call
 * overwrites, so calls on one object must not overlap.
 */
#include "learning/abstract_learning_strategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <typeinfo>

#include "common/exceptions.h"
#include "explore/pipeline.h"
#include "learning/learner_values.h"
#include "runtime/context.h"
#include "runtime/readwrite.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variables.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// NaN serves as the mark for "no value": evaluate returns it when nothing was scored, and
// context.result is set to it before an evaluation to see whether a double was written.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr const char* multiLevel = "Verification of multi-level strategies not supported.";

// The process in a state's slot: static processes first, then the dynamic slots.
const Process* processInSlot(const System& system, size_t slot) {
    // Slots past both lists give null, which walkEdges skips. With 3 static processes, slot 4 is
    // dynamic process 1.
    const size_t statics = system.processes.size();
    if (slot < statics) return system.processes[slot].get();
    slot -= statics;
    return slot < system.dynamicProcesses.size() ? system.dynamicProcesses[slot].get() : nullptr;
}

// Channel numbers start at 1, so 0 means no synchronisation and is never urgent. The range test
// comes before the lookup.
bool isUrgentChannel(const System& system, int32_t channel) {
    return channel > 0 && size_t(channel) <= system.channels.size() &&
           system.getChannel(ChannelId(channel)).urgent;
}

// The candidate-listing walk that concrete and symbolic states share: every controllable edge of the current
// locations whose integer guard holds (only committed processes' edges in a committed state) and whose
// synchronisation is no receiving one goes to `consider` (edge, channel), which answers whether an urgent
// synchronisation on the edge's channel counts. Answers whether an uncontrollable edge was seen and whether
// an urgent synchronisation was noted.
template <class State, class Consider>
std::pair<bool, bool> walkEdges(const System& system, State& state, EvaluationContext& context,
                                Consider consider) {
    // The state's commitment is read once, before the walk, so `consider` must leave the locations
    // as they are.
    const bool committed = state.isCommitted();
    bool environment = false;
    bool urgentSync = false;
    for (size_t slot = 0; slot < state.locations.size(); ++slot) {
        const Location* location = state.getLocation(slot);
        const Process* process = location == nullptr ? nullptr : processInSlot(system, slot);
        if (process == nullptr || size_t(location->number) >= process->outgoing.size()) continue;
        for (const EdgePtr& edge : process->outgoing[size_t(location->number)]) {
            // An uncontrollable edge is noted before its guard is looked at, so even one that
            // cannot fire now counts as environment and may keep waiting on offer.
            if (!edge->controllable) {
                environment = true;
                continue;
            }
            if (!edge->evaluateIntegerGuard(context)) continue;
            if (committed && !location->committed) continue;
            const int32_t channel = edge->sync ? edge->sync->evaluate(context) : 0;
            if (channel < 0) continue;
            // `consider` stands on the left of && because it also records the candidate; with the
            // operands exchanged, edges without an urgent channel would never be listed.
            if (consider(edge.get(), channel) && isUrgentChannel(system, channel)) urgentSync = true;
        }
    }
    return {environment, urgentSync};
}

// A null edge is what marks waiting throughout this code.
ActionCandidate waitCandidate() {
    return ActionCandidate{0.0, nullptr, 1.0, 0, 0.0, 0};
}

} // namespace

// A null `under` means the strategy stands alone; allowedWindow then works from the model's guards
// and invariants.
AbstractLearningStrategy::AbstractLearningStrategy(System* sys,
                                                   std::shared_ptr<StrategyInterface> underStrategy,
                                                   bool minimize)
    : minimizeFlag(minimize), random(newRandomEngine()), under(std::move(underStrategy)), system(sys) {}

// The copy draws from a random engine of its own but shares the under strategy. The features go
// through the setters rather than the initialiser list, since the buffers are shared pointers and
// a plain copy would let two strategies write into the same arrays.
AbstractLearningStrategy::AbstractLearningStrategy(const AbstractLearningStrategy& other)
    : SMCStrategy(other), minimizeFlag(other.minimizeFlag), random(newRandomEngine()),
      goalReachedFlag(other.goalReachedFlag), under(other.under), system(other.system) {
    AbstractLearningStrategy::setPointFeatures(other.pointFeatures, other.pointFeatureNames);
    AbstractLearningStrategy::setStateFeatures(other.stateFeatures, other.stateFeatureNames);
}

AbstractLearningStrategy::~AbstractLearningStrategy() = default;

// Features

FeatureKind featureKind(const Expression& feature) {
    // The kind is settled by type once, so that featureValue needs no casts while states are
    // evaluated.
    if (dynamic_cast<const ClockVariable*>(&feature) != nullptr) return FeatureKind::Clock;
    if (dynamic_cast<const FPVariable*>(&feature) != nullptr) return FeatureKind::Double;
    return FeatureKind::Plain;
}

// Reads one feature as a double. A floating-point variable is read directly; anything else is
// evaluated, and its result is a double if one was left in the context, a clock's index if it is a
// clock, and otherwise the integer itself.
double featureValue(Expression& feature, FeatureKind kind, EvaluationContext& context,
                    ContinuousState& state) {
    if (kind == FeatureKind::Double)
        return static_cast<FPVariable&>(feature).getDoubleValue(context, nullptr);
    // The context serves a whole list of features, so the mark has to be set anew each time;
    // otherwise an integer feature would return the double left by the one before it.
    context.result = notANumber;
    const int32_t r = feature.evaluate(context);
    if (!std::isnan(context.result)) return context.result;
    if (kind == FeatureKind::Clock) return state.getClockDouble(ContinuousIndex(r), nullptr);
    return double(r);
}

std::vector<FeatureKind> AbstractLearningStrategy::featureKinds(const std::vector<ExpressionPtr>& features) {
    std::vector<FeatureKind> kinds(features.size());
    for (size_t i = 0; i < features.size(); ++i) kinds[i] = featureKind(*features[i]);
    return kinds;
}

void AbstractLearningStrategy::setPointFeatures(std::vector<ExpressionPtr> features,
                                                std::vector<std::string> names) {
    pointFeatures = std::move(features);
    pointFeatureNames = std::move(names);
    pointFeatureKinds = featureKinds(pointFeatures);
    // The buffer is sized here and written without a check by pointValues, so list, kinds and
    // buffer must change together. Without point features it stays null.
    pointBuffer = pointFeatures.empty() ? nullptr : std::make_shared<double[]>(pointFeatures.size());
}

void AbstractLearningStrategy::setStateFeatures(std::vector<ExpressionPtr> features,
                                                std::vector<std::string> names) {
    stateFeatures = std::move(features);
    stateFeatureNames = std::move(names);
    // With no feature given, a constant stands in, so every state gets the same key and shares one
    // learner instead of having none.
    if (stateFeatures.empty()) stateFeatures.push_back(std::make_shared<Constant>(1));
    stateFeatureKinds = featureKinds(stateFeatures);
    stateBuffer = std::make_shared<double[]>(stateFeatures.size());
}

template <class State>
void AbstractLearningStrategy::evaluateInto(State& state, const std::vector<ExpressionPtr>& features,
                                            double* values) const {
    using Context =
        std::conditional_t<std::is_same_v<State, ConcreteState>, ConcreteEvalContext, SymbolicEvalContext>;
    Context context(&state);
    // The strategy's own lists know their features' kinds; other lists are looked at now.
    std::vector<FeatureKind> other;
    // The strategy's own lists are recognised by address, not content, so a copy of stateFeatures
    // has its kinds worked out again. `other` is declared outside the expression because the
    // reference may bind to it.
    const std::vector<FeatureKind>& kinds = &features == &stateFeatures   ? stateFeatureKinds
                                            : &features == &pointFeatures ? pointFeatureKinds
                                                                          : (other = featureKinds(features));
    // `values` must have room for one double per feature.
    for (size_t i = 0; i < features.size(); ++i)
        values[i] = featureValue(*features[i], kinds[i], context, state);
}

void AbstractLearningStrategy::evaluateFeatures(ConcreteState& state,
                                                const std::vector<ExpressionPtr>& features,
                                                double* values) const {
    evaluateInto(state, features, values);
}

void AbstractLearningStrategy::evaluateFeatures(SymbolicState& state,
                                                const std::vector<ExpressionPtr>& features,
                                                double* values) const {
    evaluateInto(state, features, values);
}

// Gives the position of the learner for this state; callers take a negative answer as no learner.
// The key is a view into stateBuffer, which the next call overwrites.
template <class State> int64_t AbstractLearningStrategy::learnerAt(State& state) {
    // Without state features there is no key; the empty key is no state's.
    if (stateFeatures.empty()) return -1;
    evaluateFeatures(state, stateFeatures, stateBuffer.get());
    return findLearner(StateKeyView(stateBuffer.get(), stateFeatures.size()));
}

// The pointer returned is the strategy's own buffer: it holds until the next call and is null when
// there are no point features.
template <class State> const double* AbstractLearningStrategy::pointValues(State& state) {
    evaluateFeatures(state, pointFeatures, pointBuffer.get());
    return pointBuffer.get();
}

// An empty list reads no clock and gives true.
bool AbstractLearningStrategy::readsNoClock(const std::vector<ExpressionPtr>& features) const {
    ReadWriteVisitor visitor(system);
    for (const ExpressionPtr& feature : features)
        if (visitor.usesClocks(*feature)) return false;
    return true;
}

// Both lists count: a clock in the point features alone is enough for false.
bool AbstractLearningStrategy::isStateOnly() {
    return readsNoClock(stateFeatures) && readsNoClock(pointFeatures);
}

// Candidates at a concrete state

void AbstractLearningStrategy::collectRates(ConcreteState& state, EvaluationContext& context) {
    // Clocks run at rate 1 unless a current location of a static process says otherwise; if two
    // locations set the same clock, the one in the later slot holds.
    rates.assign(state.size, 1.0);
    for (size_t slot = 0; slot < system->processes.size() && slot < state.locations.size(); ++slot) {
        const Location* location = state.getLocation(slot);
        if (location == nullptr) continue;
        for (const ClockRate& rate : location->rates) {
            const int32_t clock = rate.clock->evaluate(context);
            // As in featureValue, the mark tells a double rate from an integer one. A rate that is
            // itself a clock evaluates to an index, which is then replaced by that clock's value.
            context.result = notANumber;
            const int32_t r = rate.rate->evaluate(context);
            double value = double(r);
            if (!std::isnan(context.result))
                value = context.result;
            else if (dynamic_cast<const ClockVariable*>(rate.rate.get()) != nullptr)
                value = state.getClockDouble(ContinuousIndex(r), nullptr);
            if (clock >= 0 && size_t(clock) < rates.size()) rates[size_t(clock)] = value;
        }
    }
}

// For single questions: it builds the context and tests urgency itself, which candidateActions
// does once for the whole listing.
bool AbstractLearningStrategy::allowedWindow(ConcreteState& state, const Edge* edge, double& lower,
                                             double& upper) {
    ConcreteEvalContext context(&state);
    return allowedWindow(state, edge, lower, upper, context, state.isUrgentOrCommitted(nullptr));
}

// Tells whether an edge, or waiting if the edge is null, is allowed, and sets the window's upper
// end. `lower` is only changed by an under strategy, so the caller must set it beforehand.
bool AbstractLearningStrategy::allowedWindow(ConcreteState& state, const Edge* edge, double& lower,
                                             double& upper, EvaluationContext& context, bool urgent) {
    // Once the goal is reached every action is allowed without limit; this comes first, so neither
    // urgency nor the under strategy narrows it.
    if (goalReachedFlag) {
        upper = infinity;
        return true;
    }
    upper = urgent ? 0.0 : infinity;
    if (under) return under->actionWindow(state, edge, lower, upper);
    // A guard is tested at the present moment only; `upper` keeps the value set from urgency.
    if (edge != nullptr) return edge->evaluateClockGuard(context);
    if (urgent) return false;
    if (state.hasOnlyTrueInvariants()) return true;
    collectRates(state, context);
    DelayEvalContext window(&state, &rates);
    // The invariants' answers are dropped on purpose: the evaluation is run for the bounds that
    // the window context gathers. With x at 2, rate 1 and the invariant x <= 5, the bound on the
    // delay is 3.
    for (const Location* location : state.locations)
        if (location != nullptr && location->invariant) location->invariant->evaluate(window);
    upper = window.getUpperBound();
    // A bound of 0 leaves no time to pass, so waiting is refused.
    return !window.isBlocked() && upper > 0;
}

void AbstractLearningStrategy::candidateActions(ConcreteState& state, CandidateList& list) {
    // The flag is never cleared here: once the under strategy reports the goal, later listings no
    // longer ask it.
    if (!goalReachedFlag && under) goalReachedFlag = under->goalReached(state);
    list.candidates.clear();
    list.maxDelay = 0.0;
    ConcreteEvalContext context(&state);
    // Listing changes nothing in the state, so one context and one urgency test serve every window.
    const bool urgent = state.isUrgentOrCommitted(nullptr);
    const auto [environment, urgentSync] =
        walkEdges(*system, state, context, [&](const Edge* edge, int32_t channel) {
            double lower = 0.0;
            double upper = infinity;
            // An edge whose window is closed is not listed but still answers true, so an urgent
            // synchronisation on its channel can rule out waiting.
            if (!allowedWindow(state, edge, lower, upper, context, urgent)) return true;
            // An edge allowed only after some delay is no candidate now, and says nothing about urgency.
            if (lower > 0) return false;
            list.candidates.push_back(ActionCandidate{lower, edge, 1.0, 0, 0.0, channel});
            list.maxDelay = std::max(list.maxDelay, upper);
            return true;
        });
    // Waiting is offered only if the environment may move or there is nothing else to do; the next
    // line drops it as well for an urgent synchronisation, or when candidates exist and no
    // invariant limits the stay.
    if (!environment && !list.candidates.empty()) return;
    if (urgentSync || (!list.candidates.empty() && state.hasOnlyTrueInvariants())) return;
    double lower = 0.0;
    double upper = infinity;
    // The wait must reach as far as the longest edge window: with maxDelay 8, a wait bounded at 5
    // is left out. With no edge listed maxDelay is 0 and any positive bound will do.
    if (allowedWindow(state, nullptr, lower, upper, context, urgent) && upper >= list.maxDelay && upper > 0)
        list.candidates.push_back(waitCandidate());
}

CandidateList AbstractLearningStrategy::candidateActions(ConcreteState& state) {
    CandidateList list;
    candidateActions(state, list);
    return list;
}

// Candidates at a symbolic state

bool AbstractLearningStrategy::allowedSymbolic(SymbolicState& state, const Edge* edge) {
    if (under) throw Bug(multiLevel);
    // Waiting has no guard to evaluate, so the zone needs no saving for it.
    if (edge == nullptr) return !state.hasUrgentOrCommittedLocation() && !state.isUrgentSyncEnabled();
    // The guard narrows the zone; the state keeps the zone it had.
    const dbm::fed_t zone = state.zone;
    bool allowed;
    try {
        SymbolicEvalContext context(&state);
        allowed = edge->evaluateClockGuard(context);
    } catch (...) {
        // The caller goes on using the state after an exception, so the zone is put back on this
        // path too.
        state.zone = zone;
        throw;
    }
    state.zone = zone;
    return allowed;
}

CandidateList AbstractLearningStrategy::candidateActions(SymbolicState& state) {
    // Tested here as well as in allowedSymbolic, so that a multi-level strategy is refused even at
    // a state whose edges never reach that call.
    if (under) throw Bug(multiLevel);
    CandidateList list;
    SymbolicEvalContext context(&state);
    const auto [environment, urgentSync] =
        walkEdges(*system, state, context, [&](const Edge* edge, int32_t channel) {
            if (allowedSymbolic(state, edge)) {
                list.candidates.push_back(ActionCandidate{0.0, edge, 1.0, 0, 0.0, channel});
                list.maxDelay = infinity;
            }
            return true;
        });
    // The same rule for waiting as at a concrete state, but without comparing windows, since no
    // delay bounds are worked out here.
    if (!environment && !list.candidates.empty()) return list;
    if (urgentSync || (!list.candidates.empty() && state.hasOnlyTrueInvariants())) return list;
    if (allowedSymbolic(state, nullptr)) list.candidates.push_back(waitCandidate());
    return list;
}

// Choosing

double AbstractLearningStrategy::bestCandidates(const std::vector<ActionCandidate>& candidates,
                                                double maxDelay, std::vector<ActionCandidate>& best) const {
    // Keeps the candidates of the highest value. On a tie, more support than that of the candidate
    // kept last replaces all; otherwise edges collect. Values 2, 5, 5 on edges of equal support
    // leave the two fives. NaN is passed over, so all NaN gives an empty list and -infinity.
    best.clear();
    double value = -infinity;
    uint64_t support = 0;
    for (const ActionCandidate& c : candidates) {
        if (c.value < value || std::isnan(c.value)) continue;
        if (c.value > value || c.support > support) {
            best.clear();
        } else if (c.edge != nullptr) {
            // An edge displaces a tied wait, and a wait never joins a non-empty list, so `best`
            // holds either edges only or a single wait.
            if (!best.empty() && best.back().edge == nullptr) best.clear();
        } else if (!best.empty()) {
            continue;
        }
        best.push_back(c);
        value = c.value;
        support = c.support;
        // Only a maxDelay of 0 shortens the wait here: a delay of 4 becomes 0, but with maxDelay 3
        // it stays 4.
        if (c.edge == nullptr && c.delay > maxDelay && maxDelay == 0) best.back().delay = 0.0;
    }
    return value;
}

ActionCandidate AbstractLearningStrategy::chooseWeighted(const std::vector<ActionCandidate>& candidates,
                                                         double total, double maxDelay) {
    if (candidates.empty()) return ActionCandidate();
    auto capped = [maxDelay](ActionCandidate c) {
        if (c.edge == nullptr) c.delay = std::min(maxDelay, c.delay);
        return c;
    };
    if (candidates.size() == 1) return capped(candidates.front());
    // Written as a negation so that a NaN total also ends in an even draw, as 0 and negative
    // totals do.
    if (!(total > 0)) return capped(candidates[random.uniformUpTo(uint32_t(candidates.size() - 1))]);
    // Draws in proportion to value. With values 1 and 3, total 4 and x = 2.5, the running sum goes
    // 1, then 4, so the second is taken. Values that are not positive have no share.
    const double x = random.uniformReal(total);
    double sum = 0.0;
    for (const ActionCandidate& c : candidates) {
        if (!(c.value > 0)) continue;
        sum += c.value;
        if (sum >= x) return c;
    }
    // Reached when the sum stays below x, for instance through rounding.
    return candidates.back();
}

ActionCandidate AbstractLearningStrategy::chooseGreedy(const std::vector<ActionCandidate>& candidates,
                                                       double maxDelay) {
    if (candidates.size() <= 1) return chooseWeighted(candidates, 0.0, maxDelay);
    const double best = bestCandidates(candidates, maxDelay, bestScratch);
    if (bestScratch.size() == 1) return bestScratch.front();
    // Every value NaN: nothing to prefer, so any candidate serves.
    if (bestScratch.empty()) return chooseWeighted(candidates, 0.0, maxDelay);
    // Tied candidates have equal values, so this total gives each the same share: three at 2 make
    // 6. A best of 0 or less gives no positive total and the draw is even.
    return chooseWeighted(bestScratch, double(bestScratch.size()) * best, maxDelay);
}

EdgeChoice AbstractLearningStrategy::chooseAction(const std::vector<ActionCandidate>& candidates,
                                                  double maxDelay, double total) {
    // Reset first, so that with no candidate or just one, where nothing was chosen, no earlier
    // choice is left standing.
    lastChoiceField = ActionCandidate();
    if (candidates.empty()) return EdgeChoice{nullptr, 0.0};
    if (candidates.size() == 1) return EdgeChoice{candidates.front().edge, candidates.front().delay};
    // A NaN total from evaluate means the candidates still have the equal values they were listed
    // with; the greedy way then draws evenly among the edges and leaves waiting aside.
    const bool greedy = std::isnan(total) || greedyFlag || evaluationCounter < explorationThreshold;
    const ActionCandidate c =
        greedy ? chooseGreedy(candidates, maxDelay) : chooseWeighted(candidates, total, maxDelay);
    lastChoiceField = c;
    if (c.edge == nullptr) waitChosenFlag = true;
    return EdgeChoice{c.edge, c.delay};
}

double AbstractLearningStrategy::evaluate(std::vector<ActionCandidate>& candidates, ConcreteState& state,
                                          double) {
    // With fewer than two candidates there is nothing to compare, so neither the learner nor the
    // evaluation counter is touched.
    if (candidates.size() < 2) return notANumber;
    const int64_t position = learnerAt(state);
    if (position < 0) return notANumber;
    // Counted before scoring, so threshold tests during scoring and in chooseAction see the same
    // number.
    if (!greedyFlag) ++evaluationCounter;
    const double* point = pointValues(state);
    // A candidate the scoring leaves alone stays below every scored one.
    for (ActionCandidate& c : candidates) c.value = -infinity;
    return scoreCandidates(uint64_t(position), point, candidates, greedyFlag);
}

EdgeChoice AbstractLearningStrategy::chooseEdge(ConcreteState& state, double) {
    // `decision` is a member, so chooseEdgeNowOrLater can still see how many candidates there
    // were.
    candidateActions(state, decision);
    const double total = evaluate(decision.candidates, state, decision.maxDelay);
    return chooseAction(decision.candidates, decision.maxDelay, total);
}

EdgeChoice AbstractLearningStrategy::chooseEdgeNowOrLater(ConcreteState& state) {
    // The first call may answer with a wait. If that was the sole candidate and no under strategy
    // is set, asking again would change nothing; otherwise the state is listed, scored and drawn
    // from once more, which may also advance the evaluation counter again.
    const EdgeChoice now = chooseEdge(state, 0.0);
    // An under strategy is asked for windows and the goal at every listing; it is left to answer again.
    if (now.edge != nullptr || (decision.candidates.size() <= 1 && !under)) return now;
    return chooseEdge(state, infinity);
}

double AbstractLearningStrategy::weighCandidates(std::vector<ActionCandidate>& candidates, double lo,
                                                 double hi, bool greedy) const {
    return explorationWeights(candidates, lo, hi, greedy, minimizeFlag,
                              evaluationCounter < explorationThreshold);
}

// Symbolic exploration and transition checks

bool AbstractLearningStrategy::restrictToAction(SymbolicState& state, Transition transition) {
    // Tells whether the transition, or waiting if it is empty, is one the greedy strategy would
    // take at this symbolic state. A single candidate needs no scoring.
    CandidateList list = candidateActions(state);
    std::vector<ActionCandidate>& candidates = list.candidates;
    if (candidates.empty()) return false;
    const Edge* action =
        isEmptyTransition(transition) ? nullptr : branchRepresentative(transition[0], *system);
    if (candidates.size() == 1) return candidates.front().edge == action;
    const int64_t position = learnerAt(state);
    // Without a learner any listed edge may be taken, but not waiting, in line with the preference
    // for edges in bestCandidates.
    if (position < 0)
        return action != nullptr &&
               std::any_of(candidates.begin(), candidates.end(),
                           [action](const ActionCandidate& c) { return c.edge == action; });
    const double* point = pointValues(state);
    for (ActionCandidate& c : candidates) c.value = -infinity;
    scoreCandidates(uint64_t(position), point, candidates, true);
    // Starting at 0 means that a candidate left at -infinity can never match the best.
    double best = 0.0;
    for (const ActionCandidate& c : candidates)
        if (c.value > best) best = c.value;
    auto first = std::find_if(candidates.begin(), candidates.end(),
                              [action](const ActionCandidate& c) { return c.edge == action; });
    if (first == candidates.end() || first->value != best) return false;
    // An edge may share the best value with others; waiting holds only if no edge has that value.
    if (action != nullptr) return true;
    return std::none_of(candidates.begin(), candidates.end(),
                        [best](const ActionCandidate& c) { return c.edge != nullptr && c.value == best; });
}

void AbstractLearningStrategy::restrictState(SymbolicState& state) {
    // Time may pass only where waiting is the strategy's choice; elsewhere the zone stays as it
    // was.
    if (!restrictToAction(state, emptyTransition())) return;
    if (under)
        under->restrictState(state);
    else
        state.delay();
}

// The number paired with each edge is its delay, not its score, and a null edge stands for
// waiting. Goes through evaluate, so it counts as an evaluation unless the strategy is greedy.
std::vector<std::pair<const Edge*, double>> AbstractLearningStrategy::actionValues(ConcreteState& state) {
    CandidateList list = candidateActions(state);
    evaluate(list.candidates, state, list.maxDelay);
    std::vector<ActionCandidate> best;
    bestCandidates(list.candidates, list.maxDelay, best);
    std::vector<std::pair<const Edge*, double>> values;
    values.reserve(best.size());
    for (const ActionCandidate& c : best) values.emplace_back(c.edge, c.delay);
    return values;
}

TransitionPermission AbstractLearningStrategy::checkTransition(ConcreteState& state, Transition transition) {
    const std::vector<std::pair<const Edge*, double>> best = actionValues(state);
    constexpr double largest = std::numeric_limits<double>::max();
    // A best edge is permitted with the delay of its candidate. The empty transition has no first
    // edge to compare and skips the search.
    if (!isEmptyTransition(transition))
        for (const auto& [edge, delay] : best)
            if (edge == transition[0]) return TransitionPermission{largest, 0.0, delay, true};
    // Controllable transitions outside the best get the default permission; the environment's
    // moves are not the strategy's to forbid and pass with the largest finite bound.
    if (isEmptyTransition(transition) || transitionIsControllable(transition)) return TransitionPermission{};
    return TransitionPermission{largest, 0.0, largest, true};
}

// Reached when allowedWindow asks an under strategy that keeps this default.
bool AbstractLearningStrategy::actionWindow(ConcreteState&, const Edge*, double&, double&) {
    throw RuntimeException("%s",
                           "This type of strategy cannot be used in the `under` syntax of learning (minE, "
                           "maxE, minP, maxP) currently.");
}

// Exchanges the two flags and the system only; features, buffers, the under strategy and the
// evaluation counter stay with their objects.
void AbstractLearningStrategy::swapBase(AbstractLearningStrategy& other) {
    std::swap(greedyFlag, other.greedyFlag);
    std::swap(minimizeFlag, other.minimizeFlag);
    std::swap(system, other.system);
}

void AbstractLearningStrategy::swap(AbstractLearningStrategy* other) {
    // The dynamic types must be identical; a class derived from this object's type is refused too.
    if (other == nullptr || typeid(*other) != typeid(*this)) throw Bug("Invalid strategy type");
    swapBase(*other);
}
