#pragma once
// Trainers turn the guided runs of a learning into training samples. A trainer is the recorder of the run
// monitor: it records every controllable step that the sampling strategy chose, and at the end of the run
// the learning tells it whether the run reached the goal. FilterTrainer<F> serves the clouds: it scores the
// steps of good runs by the objective still to come and keeps a bounded selection per discrete situation in
// a sample filter F, from which each situation's cloud trains. SMCTrainer serves the learning-library
// learners: it hands them every step of a good run backwards as a reinforcement sample and sets the
// strategy's exploration schedule.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/random.h"
#include "learning/abstract_learning_strategy.h"
#include "learning/sample_filters.h"
#include "simulate/trace_recorder.h"

struct VerificationOptions;

// The value of an expression at a concrete state: a double variable's exact value, else the double the
// evaluation leaves, else a clock's value for a clock variable, else the integer result.
double evaluateObjective(const ConcreteState& state, Expression& expression);

// evaluateObjective of one expression, which is looked at once rather than at every state.
class ObjectiveValue {
public:
    explicit ObjectiveValue(ExpressionPtr expression = nullptr);
    double operator()(const ConcreteState& state) const;
    const ExpressionPtr& expression() const { return objective; }

private:
    ExpressionPtr objective;
    FeatureKind kind = FeatureKind::Plain;
};
// Stores evaluateObjective of every expression into the values, in order.
void fillFeatureValues(const ConcreteState& state, const std::vector<ExpressionPtr>& expressions,
                       std::vector<double>& values);

// Equal feature records share one array. Records that nobody else holds any more are dropped whenever the set
// has doubled, so that its size follows the records in use and not the number of runs.
class FeatureRecords {
public:
    // The record of the set equal to the values, inserted (with its own copy) when there is none.
    StateKey intern(StateKeyView values);
    void clear() { records.clear(); }
    // Drops the records that nobody but the set holds.
    void releaseUnused();
    size_t size() const { return records.size(); }

private:
    std::unordered_set<StateKey, StateKeyHash, StateKeyEqual> records;
    size_t sweepAt = 1024;
};

class Trainer : public AbstractTraceRecorder {
public:
    Trainer();
    ~Trainer() override;

    void recordState(const ConcreteState&) override {}
    void addDelay(double, const ConcreteState&) override {}
    void finish(const ConcreteState&) override {}

    // Retrains the learned strategy from what the batch collected.
    virtual void train() = 0;
    // The learned strategy forgets all it learned.
    virtual void resetStrategy();
    virtual void beginRun(const ConcreteState& initial, uint64_t goodRuns, uint64_t totalRuns);
    // The run reached the goal: its steps become samples. `horizon` estimates the good runs still to come,
    // `goodIndex` counts those accepted since the last reset.
    virtual void acceptRun(const ConcreteState& finalState, double finalValue, uint64_t horizon,
                           uint64_t goodIndex) = 0;
    virtual void discardRun() = 0;

    const std::shared_ptr<AbstractLearningStrategy>& getStrategy() const { return learned; }
    void setStrategy(std::shared_ptr<AbstractLearningStrategy> strategy) { learned = std::move(strategy); }
    void setSamplingStrategy(std::shared_ptr<AbstractLearningStrategy> strategy) {
        sampling = std::move(strategy);
    }
    void setObjective(ExpressionPtr expression) { objective = ObjectiveValue(std::move(expression)); }
    void setGreedy(bool greedy) { learned->setGreedy(greedy); }

protected:
    // Whether the sampling strategy decided something since the last recorded step.
    bool samplingChose() const;
    // The representative of the sampling strategy's last choice (none: WAIT); clears the choice.
    const Edge* takeSampledChoice();
    // The learned strategy's state and point features at the state, interned.
    void recordFeatures(const ConcreteState& state, FeatureRecords& records, StateKey& key, StateKey* point);

    std::vector<double> scratch;
    std::shared_ptr<AbstractLearningStrategy> learned;
    std::shared_ptr<AbstractLearningStrategy> sampling;
    ObjectiveValue objective;
    double evaluationMean = 0.0;
    double evaluationWeight = 0.0;
    RandomEngine random; // never drawn from: made only so that the seeds of later objects stay as they were
};

template <class F> class FilterTrainer final : public Trainer {
public:
    FilterTrainer(const VerificationOptions& options, bool minimize, bool recordPoints);

    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void train() override;
    void resetStrategy() override;
    void acceptRun(const ConcreteState& finalState, double finalValue, uint64_t horizon,
                   uint64_t goodIndex) override;
    void discardRun() override { pending.clear(); }

    using Groups = std::unordered_map<StateKey, F, StateKeyHash, StateKeyEqual>;
    const Groups& getGroups() const { return groups; }
    size_t recordCount() const { return records.size(); }

private:
    struct PendingSample {
        StateKey key;
        StateKey point;
        const Edge* action = nullptr;
        double value = 0.0;
    };

    const VerificationOptions& options;
    bool minimize;
    Groups groups;
    FeatureRecords records;
    std::deque<PendingSample> pending;
    bool recordPoints;
};

class SMCTrainer final : public Trainer {
public:
    explicit SMCTrainer(const VerificationOptions& options);

    void recordTransition(Edge* const* edges, const ConcreteState& state) override;
    void train() override;
    void resetStrategy() override;
    void beginRun(const ConcreteState& initial, uint64_t goodRuns, uint64_t totalRuns) override;
    void acceptRun(const ConcreteState& finalState, double finalValue, uint64_t horizon,
                   uint64_t goodIndex) override;
    void discardRun() override;

    double getIndifference() const { return indifference; }
    size_t recordCount() const { return records.size(); }

private:
    struct TrainingStep {
        StateKey key;
        StateKey point;
        double value = 0.0;
        std::vector<uint64_t> candidates; // action ids of the learned strategy's candidates, ascending
        const Edge* chosen = nullptr;
        const Edge* taken = nullptr;
    };

    void addSample(bool online, const TrainingStep& step, const TrainingStep* next, double reward);

    std::vector<TrainingStep> path;
    CandidateList candidates; // scratch of recordTransition
    FeatureRecords records;
    const VerificationOptions& options;
    double indifference = 0.0;
    double indifferenceWeight = 0.0;
};

// Filter trainers for the clouds (methods 0 to 3; --filter 1 sweeps, others keep a heap; method 1 splits),
// SMCTrainer for every other method.
std::shared_ptr<Trainer> makeTrainer(const VerificationOptions& options, bool minimize);

// A count from a double, truncated: NaN and negatives give 0, 2^64 and above all ones.
uint64_t saturatingCount(double x);

// The exploration threshold of a run at goodIndex within the horizon: 0 within the random share, all ones
// from the deterministic share on, a linear share of the evaluation mean in between.
uint64_t explorationThreshold(double mean, uint64_t goodIndex, uint64_t horizon, double randomLimit,
                              double deterministicLimit);

extern template class FilterTrainer<HeapFilter>;
extern template class FilterTrainer<SweepFilter>;
extern template class FilterTrainer<SplitFilter<HeapFilter>>;
extern template class FilterTrainer<SplitFilter<SweepFilter>>;
