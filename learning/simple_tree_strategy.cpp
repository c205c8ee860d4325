/*
 * Lets a parsed strategy tree act as a learning strategy that can be followed but not trained.
 * Construction matches the printed text of the system's action edges with the tree's action names,
 * and later look-ups go through that edge-to-number map. For a concrete state, evaluate writes a
 * value and a support into the candidates and chooseAction then picks from those same candidates,
 * so evaluate has to come first. For a symbolic state, restrictToAction values its own candidates
 * and tests one transition against the best value. Both routes fill the same two member buffers
 * with feature values, so evaluations on one object must not overlap.
 */
#include "learning/simple_tree_strategy.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "common/exceptions.h"
#include "explore/pipeline.h"
#include "games/learning_hooks.h"
#include "runtime/states.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Being noreturn, it lets callers with a return type, such as copy, end without a return
// statement.
[[noreturn]] void cannotLearn(const char* operation) {
    throw Bug(std::string(operation) + " not supported for imported strategy");
}

} // namespace

std::shared_ptr<SimpleTreeStrategy> SimpleTreeStrategy::load(System* system, std::istream& in,
                                                             std::vector<ExpressionPtr> stateFeatures,
                                                             std::vector<ExpressionPtr> pointFeatures,
                                                             std::vector<std::string> stateNames,
                                                             std::vector<std::string> pointNames) {
    SimpleTree parsed = SimpleTree::parse(in, false, false, 0.0);
    // A tree without state variables still has key width 1 for the constant feature, so zero state
    // features are compared as 1. The message prints the number of names instead, which is 0 in
    // that case.
    if (parsed.keyWidth() != std::max<uint64_t>(1, stateFeatures.size()) ||
        parsed.pointWidth() != pointFeatures.size())
        throw std::runtime_error("The strategy file has " + std::to_string(parsed.stateNames.size()) +
                                 " state and " + std::to_string(parsed.pointWidth()) +
                                 " point variables, but the mapping gives " +
                                 std::to_string(stateFeatures.size()) + " state and " +
                                 std::to_string(pointFeatures.size()) + " point features");
    // Without values every choice would be a blind one: such a strategy is refused, not followed.
    const std::string valueless = parsed.situationWithoutValues();
    if (!valueless.empty())
        throw std::runtime_error("The strategy file holds no values for the situation " + valueless +
                                 ": the learning method that wrote it cannot print what it learned");
    // The features are moved only from here on, because the error message above still reads their
    // sizes.
    auto strategy = std::make_shared<SimpleTreeStrategy>(system, std::move(parsed));
    strategy->setStateFeatures(std::move(stateFeatures), std::move(stateNames));
    strategy->setPointFeatures(std::move(pointFeatures), std::move(pointNames));
    return strategy;
}

// The base class is initialised before the member tree, so parsed.minimize is read before parsed
// is moved from. matchActions needs the finished tree and the system, hence its place in the body.
// The empty feature list gives stateValues a size until load sets the real features.
SimpleTreeStrategy::SimpleTreeStrategy(System* system, SimpleTree parsed)
    : AbstractLearningStrategy(system, nullptr, parsed.minimize), tree(std::move(parsed)) {
    matchActions();
    setStateFeatures({}, {});
}

void SimpleTreeStrategy::matchActions() {
    std::unordered_map<std::string, int64_t> numbers;
    const std::vector<std::string>& names = tree.actions();
    // Running backwards makes the first of several equal names win: for "a", "b", "a" the entry of
    // "a" is set to 2 and then overwritten with 0.
    for (size_t i = names.size(); i-- > 0;) numbers[names[i]] = int64_t(i);
    for (const ProcessPtr& process : getSystem()->processes) {
        for (const EdgePtr& edge : process->edges) {
            if (!isActionEdge(*edge)) continue;
            std::ostringstream text;
            edge->print(text, 0);
            auto number = numbers.find(text.str());
            // An unmatched edge is only reported and gets -1, the same answer actionNumber gives
            // for an edge that was never entered. Loading continues, and such an action simply has
            // no value.
            actionIndex[edge.get()] = number == numbers.end() ? -1 : number->second;
            if (number == numbers.end()) std::cerr << "Could not match \"" << text.str() << "\"" << std::endl;
        }
    }
    // Waiting has no edge, so the null pointer serves as its key and wait candidates go through
    // the same look-up as the others.
    auto wait = numbers.find("WAIT");
    if (wait != numbers.end())
        actionIndex[nullptr] = wait->second;
    else
        std::cerr << "The strategy has no \"WAIT\" action: waiting gets no value" << std::endl;
}

int64_t SimpleTreeStrategy::actionNumber(const Edge* edge) const {
    auto it = actionIndex.find(edge);
    return it == actionIndex.end() ? -1 : it->second;
}

void SimpleTreeStrategy::setStateFeatures(std::vector<ExpressionPtr> features,
                                          std::vector<std::string> names) {
    AbstractLearningStrategy::setStateFeatures(std::move(features), std::move(names));
    // Sized from the base class's list, since the argument has been moved away. valueCandidates
    // writes through a raw pointer, so the buffer must change together with the features.
    stateValues.assign(getStateFeatures().size(), 0.0);
}

void SimpleTreeStrategy::setPointFeatures(std::vector<ExpressionPtr> features,
                                          std::vector<std::string> names) {
    AbstractLearningStrategy::setPointFeatures(std::move(features), std::move(names));
    pointValues.assign(getPointFeatures().size(), 0.0);
}

// The starting point for a search of the best value: plus infinity when minimizing, minus infinity
// when maximizing, so that any finite value beats it.
double SimpleTreeStrategy::worst() const {
    return isMinimize() ? infinity : -infinity;
}

template <class State>
void SimpleTreeStrategy::valueCandidates(State& state, std::vector<ActionCandidate>& candidates) {
    // Features that do not fit the tree give no values rather than reads past their ends.
    const bool fits = stateValues.size() == tree.keyWidth() && pointValues.size() == tree.pointWidth();
    if (fits) {
        evaluateFeatures(state, getStateFeatures(), stateValues.data());
        evaluateFeatures(state, getPointFeatures(), pointValues.data());
    }
    for (ActionCandidate& c : candidates) {
        const int64_t number = fits ? actionNumber(c.edge) : -1;
        const double v =
            number < 0 ? notANumber : tree.value(stateValues.data(), pointValues.data(), uint32_t(number));
        // NaN compares false with everything and would upset the searches that follow, so a
        // missing value becomes the worst one. Support 0 still tells it from a leaf that really
        // holds that infinity, which gets support 1.
        c.support = std::isnan(v) ? 0 : 1;
        c.value = std::isnan(v) ? worst() : v;
    }
}

// The results are the values written into the candidates; the returned number is NaN in every
// case. Fewer than two candidates are left unvalued, as chooseAction takes a single one without
// reading its value.
double SimpleTreeStrategy::evaluate(std::vector<ActionCandidate>& candidates, ConcreteState& state, double) {
    if (candidates.size() < 2) return notANumber;
    if (!isGreedy()) countEvaluation();
    valueCandidates(state, candidates);
    return notANumber;
}

EdgeChoice SimpleTreeStrategy::chooseAction(const std::vector<ActionCandidate>& candidates, double maxDelay,
                                            double) {
    if (candidates.size() < 2) {
        lastChoice() = ActionCandidate();
        if (candidates.empty()) return EdgeChoice{nullptr, 0.0};
        return EdgeChoice{candidates.front().edge, candidates.front().delay};
    }
    const bool minimize = isMinimize();
    double best = worst();
    uint32_t ties = 0;
    const ActionCandidate* chosen = nullptr;
    for (const ActionCandidate& c : candidates) {
        // A strictly better value restarts the tie count. When minimizing 5, 3, 3, the first 3
        // replaces 5 and sets ties to 1; the second 3 then draws with uniformUpTo(1). If that
        // draws from 0 to its argument inclusive, each 3 wins half the time, and a further tie
        // would win a third.
        if (minimize ? c.value < best : c.value > best) {
            chosen = &c;
            best = c.value;
            ties = 1;
        } else if (c.value == best) {
            if (getRandom().uniformUpTo(ties) == 0) chosen = &c;
            ++ties;
        }
    }
    // Only a winner with an edge is returned here. If waiting wins, chooseGreedy decides over the
    // same candidates and supplies the delay, and waitChosen is set only if its result has no edge
    // either.
    if (chosen != nullptr && chosen->edge != nullptr) {
        lastChoice() = *chosen;
        return EdgeChoice{chosen->edge, chosen->delay};
    }
    const ActionCandidate c = chooseGreedy(candidates, maxDelay);
    lastChoice() = c;
    if (c.edge == nullptr) waitChosen() = true;
    return EdgeChoice{c.edge, c.delay};
}

// Unlike chooseAction it draws nothing: every edge that ties for the best value is allowed. When
// minimizing 3, 5, 3, both edges with 3 pass. If no candidate has a value, all hold the worst one
// and each candidate edge passes.
bool SimpleTreeStrategy::restrictToAction(SymbolicState& state, Transition transition) {
    CandidateList list = candidateActions(state);
    std::vector<ActionCandidate>& candidates = list.candidates;
    if (candidates.empty()) return false;
    valueCandidates(state, candidates);
    const Edge* action =
        isEmptyTransition(transition) ? nullptr : branchRepresentative(transition[0], *getSystem());
    // A lone candidate is allowed whatever its value, including waiting matched by an empty
    // transition. With two or more candidates an empty transition gives false.
    if (candidates.size() == 1) return candidates.front().edge == action;
    double best = worst();
    for (const ActionCandidate& c : candidates)
        best = isMinimize() ? std::min(best, c.value) : std::max(best, c.value);
    // Exact comparison of doubles works because best is a copy of one of these values or the worst
    // value itself.
    return action != nullptr &&
           std::any_of(candidates.begin(), candidates.end(),
                       [&](const ActionCandidate& c) { return c.value == best && c.edge == action; });
}

// The numbering passed in is ignored, because the stored text keeps the action numbers of the
// document it was read from.
void SimpleTreeStrategy::printRegressors(std::ostream& out, const ActionNumbering&) const {
    tree.print_c(out, "");
}

// Leaves the candidates untouched; their values come from valueCandidates instead.
double SimpleTreeStrategy::scoreCandidates(uint64_t, const double*, std::vector<ActionCandidate>&, bool) {
    return notANumber;
}

void SimpleTreeStrategy::forget() {
    cannotLearn("forget");
}

// Throws like the training calls, so code holding this strategy has to share the object and cannot
// clone it.
std::unique_ptr<AbstractLearningStrategy> SimpleTreeStrategy::copy() const {
    cannotLearn("copy");
}

void SimpleTreeStrategy::addSample(const StateKey&, const StateKey&, const StateKey&, const StateKey&,
                                   const std::vector<uint64_t>&, uint64_t, uint64_t, double, double,
                                   const VerificationOptions&) {
    cannotLearn("addSample");
}

void SimpleTreeStrategy::addOnlineSample(const StateKey&, const StateKey&, const StateKey&, const StateKey&,
                                         const std::vector<uint64_t>&, uint64_t, uint64_t, double, double,
                                         const VerificationOptions&) {
    cannotLearn("addOnlineSample");
}

void SimpleTreeStrategy::updateDistribution() {
    cannotLearn("updateDistribution");
}

void SimpleTreeStrategy::updateDistribution(const StateKey&, const FilterBase&) {
    cannotLearn("updateDistribution");
}

// Has to run before a strategy is loaded through the hook. The lambda captures nothing, and since
// load takes its vectors by value, the caller's lists are copied and stay intact.
void installStrategyTreeLoader() {
    setLoadSimpleTreeStrategy(
        [](System& system, std::istream& in, const std::vector<ExpressionPtr>& stateFeatures,
           const std::vector<ExpressionPtr>& pointFeatures, const std::vector<std::string>& stateNames,
           const std::vector<std::string>& pointNames) -> std::shared_ptr<StrategyInterface> {
            return SimpleTreeStrategy::load(&system, in, stateFeatures, pointFeatures, stateNames,
                                            pointNames);
        });
}
