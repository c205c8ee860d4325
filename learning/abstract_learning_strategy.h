#pragma once
// The base of learned strategies: the features that describe a state, the candidate actions at a concrete
// or symbolic state, the choice among scored candidates, and the answers to symbolic exploration. How
// candidates are scored belongs to the learner behind the strategy (learning_strategy.h).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/random.h"
#include "learning/action_candidate.h"
#include "learning/filter_base.h"
#include "learning/smc_strategy.h"
#include "learning/state_key.h"
#include "runtime/expression_tree.h"

class System;
class ContinuousState;
class DiscreteState;
class EvaluationContext;
struct VerificationOptions;

// How a feature's value is read: as the expression's result, as a clock's value, or as a double variable's.
enum class FeatureKind : uint8_t { Plain, Clock, Double };
FeatureKind featureKind(const Expression& feature);
// A double variable's exact value (by itself it evaluates to its integer part), else the double the
// evaluation leaves, else a clock's value for a clock, else the integer result.
double featureValue(Expression& feature, FeatureKind kind, EvaluationContext& context,
                    ContinuousState& state);

// Writes the entries of the document's "actions" member and answers the numbering: the controllable edges
// of the static processes that do not receive, in process and edge order from 0, then WAIT (none).
ActionNumbering writeActions(std::ostream& out, const System& system);

class AbstractLearningStrategy : public SMCStrategy {
public:
    // Features are set before use (setStateFeatures, setPointFeatures).
    AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize);
    ~AbstractLearningStrategy() override;

    // Strategy interface.
    void restrictState(SymbolicState& state) override;
    // Whether the transition's action is among the best at the symbolic state.
    bool restrictToAction(SymbolicState& state, Transition transition) override;
    EdgeChoice chooseEdge(ConcreteState& state, double horizon) override;
    // Asks once when the first answer came from one candidate or none: that answer drew nothing, counted
    // nothing and did not read the limit, so asking again at the same state would repeat it.
    EdgeChoice chooseEdgeNowOrLater(ConcreteState& state) override;
    // Learned strategies make no delay decision of their own.
    double chooseDelay(ConcreteState&) override { return 0.0; }
    // Learned strategies cannot serve as the strategy a learning query runs under.
    bool actionWindow(ConcreteState& state, const Edge* edge, double& lo, double& hi) override;
    void reset() override { goalReachedFlag = false; }
    bool goalReached(ConcreteState&) override { return false; }
    bool isStateOnly() override;
    // The learned-strategy document (strategy_document.cpp): the actions by number with WAIT last, the
    // feature names, the location names of every static process and the learner's regressors.
    void print(std::ostream& out) override;
    TransitionPermission checkTransition(ConcreteState& state, Transition transition) override;

    // Exchanges the learned content with a strategy of exactly the same class; Bug "Invalid strategy type"
    // for any other (also none).
    virtual void swap(AbstractLearningStrategy* other);
    virtual void setPointFeatures(std::vector<ExpressionPtr> features, std::vector<std::string> names);
    // An empty list becomes the constant 1, so that every state has a non-empty key; the names stay as given.
    virtual void setStateFeatures(std::vector<ExpressionPtr> features, std::vector<std::string> names);
    virtual void setGreedy(bool greedy) { greedyFlag = greedy; }
    // Drops everything learned; features, flags and the evaluation counter stay.
    virtual void forget() = 0;
    // An independent deep copy with its own random engine.
    virtual std::unique_ptr<AbstractLearningStrategy> copy() const = 0;
    // One training sample: at the state of `key` with point values `point`, action `action` (an action id)
    // led to the state of `nextKey` (empty: the run ended) with point values `nextPoint`, where the actions
    // `nextActions` (ids, ascending; empty: all) were available. `taken` is not used by these learners.
    virtual void addSample(const StateKey& key, const StateKey& nextKey, const StateKey& point,
                           const StateKey& nextPoint, const std::vector<uint64_t>& nextActions,
                           uint64_t action, uint64_t taken, double reward, double indifference,
                           const VerificationOptions& options) = 0;
    virtual void addOnlineSample(const StateKey& key, const StateKey& nextKey, const StateKey& point,
                                 const StateKey& nextPoint, const std::vector<uint64_t>& nextActions,
                                 uint64_t action, uint64_t taken, double reward, double indifference,
                                 const VerificationOptions& options) = 0;
    // Once per training batch.
    virtual void updateDistribution() = 0;
    // Trains the learner of the key from the samples the filter kept.
    virtual void updateDistribution(const StateKey& key, const FilterBase& samples) = 0;
    virtual bool usesNextActions() const { return false; }
    // Writes a value into every candidate and answers their total; NaN when the strategy knows nothing
    // about the state (also for fewer than two candidates).
    virtual double evaluate(std::vector<ActionCandidate>& candidates, ConcreteState& state, double maxDelay);
    // The members of the document's "regressors" object, naming actions by their number.
    virtual void printRegressors(std::ostream& out, const ActionNumbering& numbering) const = 0;
    // Picks one candidate and keeps it as the last choice.
    virtual EdgeChoice chooseAction(const std::vector<ActionCandidate>& candidates, double maxDelay,
                                    double total);

    ActionCandidate& lastChoice() { return lastChoiceField; }
    bool& waitChosen() { return waitChosenFlag; }

    // The candidate actions at the state, with their largest window end.
    CandidateList candidateActions(ConcreteState& state);
    void candidateActions(ConcreteState& state, CandidateList& list);
    CandidateList candidateActions(SymbolicState& state);
    // Whether the action (none: WAIT) is allowed now, and in which window of delays.
    bool allowedWindow(ConcreteState& state, const Edge* edge, double& lower, double& upper);
    bool allowedSymbolic(SymbolicState& state, const Edge* edge);
    // The candidates of the best value (ties: the most supported; an edge before WAIT) and that value.
    double bestCandidates(const std::vector<ActionCandidate>& candidates, double maxDelay,
                          std::vector<ActionCandidate>& best) const;
    ActionCandidate chooseGreedy(const std::vector<ActionCandidate>& candidates, double maxDelay);
    ActionCandidate chooseWeighted(const std::vector<ActionCandidate>& candidates, double total,
                                   double maxDelay);
    // The best actions at the state as (edge, delay).
    std::vector<std::pair<const Edge*, double>> actionValues(ConcreteState& state);
    bool readsNoClock(const std::vector<ExpressionPtr>& features) const;
    // The features' values at the state, into the buffer.
    void evaluateFeatures(ConcreteState& state, const std::vector<ExpressionPtr>& features,
                          double* values) const;
    void evaluateFeatures(SymbolicState& state, const std::vector<ExpressionPtr>& features,
                          double* values) const;

    const std::vector<ExpressionPtr>& getStateFeatures() const { return stateFeatures; }
    const std::vector<ExpressionPtr>& getPointFeatures() const { return pointFeatures; }
    const std::vector<std::string>& getStateFeatureNames() const { return stateFeatureNames; }
    const std::vector<std::string>& getPointFeatureNames() const { return pointFeatureNames; }
    bool isGreedy() const { return greedyFlag; }
    bool isMinimize() const { return minimizeFlag; }
    uint64_t getExplorationThreshold() const { return explorationThreshold; }
    void setExplorationThreshold(uint64_t threshold) { explorationThreshold = threshold; }
    uint64_t getEvaluationCounter() const { return evaluationCounter; }
    System* getSystem() const { return system; }
    const std::shared_ptr<StrategyInterface>& getUnderStrategy() const { return under; }
    RandomEngine& getRandom() { return random; }

protected:
    // Copy construction for copy(): features with fresh buffers, minimize, goal-reached, under strategy and
    // system; a new random engine; greedy flag, threshold, counter, last choice and wait flag cleared.
    AbstractLearningStrategy(const AbstractLearningStrategy& other);
    AbstractLearningStrategy& operator=(const AbstractLearningStrategy&) = delete;

    // The position of the learner of the situation, or -1 when there is none; never inserts.
    virtual int64_t findLearner(StateKeyView key) const = 0;
    // Writes the values of learner `position` at the point into the candidates (set to -infinity before,
    // the mark of an action the learner does not know) and answers their total.
    virtual double scoreCandidates(uint64_t position, const double* point,
                                   std::vector<ActionCandidate>& candidates, bool greedy) = 0;
    // explorationWeights with this strategy's minimize flag and counter.
    double weighCandidates(std::vector<ActionCandidate>& candidates, double lo, double hi, bool greedy) const;
    // Exchanges the base's learned content: greedy flag, minimize flag and system.
    void swapBase(AbstractLearningStrategy& other);
    void countEvaluation() { ++evaluationCounter; }
    void resetEvaluationCounter() { evaluationCounter = 0; }
    void takeEvaluationCounter(const AbstractLearningStrategy& other) {
        evaluationCounter = other.evaluationCounter;
    }
    uint64_t pointCount() const { return pointFeatures.size(); }

private:
    // The learner of the state's situation (its key in the state value buffer), or -1.
    template <class State> int64_t learnerAt(State& state);
    // The point values, evaluated into the point value buffer.
    template <class State> const double* pointValues(State& state);
    template <class State>
    void evaluateInto(State& state, const std::vector<ExpressionPtr>& features, double* values) const;
    static std::vector<FeatureKind> featureKinds(const std::vector<ExpressionPtr>& features);
    void collectRates(ConcreteState& state, EvaluationContext& context);
    // allowedWindow with a context over the state and whether the state is urgent or committed.
    bool allowedWindow(ConcreteState& state, const Edge* edge, double& lower, double& upper,
                       EvaluationContext& context, bool urgent);

    std::vector<ExpressionPtr> stateFeatures;
    std::vector<ExpressionPtr> pointFeatures;
    std::vector<std::string> stateFeatureNames;
    std::vector<std::string> pointFeatureNames;
    std::vector<FeatureKind> stateFeatureKinds;
    std::vector<FeatureKind> pointFeatureKinds;
    bool greedyFlag = false;
    uint64_t explorationThreshold = 0;
    uint64_t evaluationCounter = 0;
    std::shared_ptr<double[]> pointBuffer;
    std::shared_ptr<double[]> stateBuffer;
    ActionCandidate lastChoiceField;
    bool waitChosenFlag = false;
    bool minimizeFlag;
    RandomEngine random;
    bool goalReachedFlag = false;
    std::shared_ptr<StrategyInterface> under;
    System* system;

    // Scratch reused by every decision, so that choosing allocates nothing once warmed up.
    CandidateList decision;
    std::vector<ActionCandidate> bestScratch;
    std::vector<double> rates;
};
