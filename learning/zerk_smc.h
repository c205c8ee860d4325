#pragma once
// The learning filter: answers the learning queries of timed games (bounded control, minimising and
// maximising expectation) by simulating the game under the strategy being learned. Runs that reach the goal
// become training samples, the strategy is retrained and evaluated by further runs, and the best strategy
// met is kept; at the end it goes into the game model checker's learned-strategy slot. It is driven like a
// statistical checker: notified, initialised, handed the initial state once.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "games/learning_hooks.h"
#include "learning/abstract_learning_strategy.h"
#include "learning/trainer.h"
#include "smc/statistical_checker.h"

// The run monitor of guided runs: a run monitor that also evaluates the objective after every delay and
// every transition; `stopped` tells whether the run reached the goal, `value` is the objective's last value.
template <class Bound> class ObjectiveRunMonitor : public RunMonitor<Bound> {
public:
    ObjectiveRunMonitor(System& system, ExpressionPtr goal, Bound bound, ExpressionPtr objective)
        : RunMonitor<Bound>(system, std::move(goal), bound), objective(std::move(objective)) {}

    bool afterDelay(ConcreteState& state, double delay, int64_t nextProcess) {
        value = objective(state);
        return RunMonitor<Bound>::afterDelay(state, delay, nextProcess);
    }
    bool afterTransition(ConcreteState& state, Transition transition) {
        value = objective(state);
        return RunMonitor<Bound>::afterTransition(state, transition);
    }

    ObjectiveValue objective;
    double value = std::numeric_limits<double>::quiet_NaN();
};

// One guided run from a copy of `initial` under the generator's strategy; the final state is the
// generator's current state. A step bound of 0 takes no step and tests no goal.
void simulateGuided(TraceGenerator& generator, const ConcreteState& initial,
                    ObjectiveRunMonitor<ClockBound>& monitor);
void simulateGuidedSteps(TraceGenerator& generator, const ConcreteState& initial,
                         ObjectiveRunMonitor<StepBound>& monitor);

class ZerkSMC : public StatisticalChecker, public BoundClock {
public:
    ZerkSMC(const VerificationOptions& learning, const VerificationOptions& simulation,
            std::shared_ptr<StrategyInterface>* result, std::shared_ptr<StrategyInterface> under);
    ~ZerkSMC() override;

    // Makes the trainer and the strategy to learn; the System's coverage counters stay.
    void init() override;
    // Learns from the initial state; the verdict (a strategy was learned) is also passed on.
    bool put(ConcreteState* initial) override;
    // 4 iterations left, 5 resets left, 6 iterations since the last reset, 7 runs done in the current
    // training batch; 0 for any other id.
    int32_t statistic(int32_t id) const;

    const std::vector<ExpressionPtr>& getStateFeatures() const { return stateFeatures; }
    const std::vector<ExpressionPtr>& getPointFeatures() const { return pointFeatures; }
    const std::vector<std::string>& getStateFeatureNames() const { return stateFeatureNames; }
    const std::vector<std::string>& getPointFeatureNames() const { return pointFeatureNames; }
    const ExpressionPtr& getObjective() const { return objective; }
    const std::shared_ptr<Trainer>& getTrainer() const { return trainer; }
    uint64_t getRuns() const { return runs; }

protected:
    void keep(const char* key, const void* value) override;

private:
    template <class Bound> bool learn(const std::vector<ConcreteState>& initials, Bound bound);
    // One training batch; the number of good runs.
    template <class Bound>
    uint64_t trainBatch(const std::vector<ConcreteState>& initials, ObjectiveRunMonitor<Bound>& monitor);
    template <class Bound> void guidedRun(const ConcreteState& initial, ObjectiveRunMonitor<Bound>& monitor);
    // The learned strategy forgets, or returns to the reset base.
    void reset();
    void readFeatures();

    std::shared_ptr<Trainer> trainer;
    ExpressionPtr goal;
    bool clockBound = true;
    int32_t bound = 0;
    uint64_t remainingRuns = 0;
    const VerificationOptions& learning;
    uint64_t iteration = 0;
    uint64_t resets = 0;
    uint64_t iterationsSinceReset = 0;
    uint64_t runs = 0;
    uint64_t goodRunsSinceReset = 0;
    ExpressionPtr objective;
    RandomEngine random;
    uint64_t bestGoodRuns = 0;
    double bestValue = 0.0;
    int32_t queryKind = 0;
    std::vector<ExpressionPtr> stateFeatures;
    std::vector<ExpressionPtr> pointFeatures;
    std::vector<std::string> stateFeatureNames;
    std::vector<std::string> pointFeatureNames;
    std::shared_ptr<AbstractLearningStrategy> imitation;
    std::shared_ptr<AbstractLearningStrategy> resetBase;
    std::shared_ptr<StrategyInterface> under;
    std::shared_ptr<StrategyInterface>* result; // the game model checker's slot, not owned

    // Within one learning: the period's best and how long it has not improved.
    uint64_t periodBestGoodRuns = 0;
    double periodBestAverage = 0.0;
    uint64_t noImprovement = 0;
};

// The learning filter of a learning query, owned by the caller.
std::unique_ptr<ZerkSMCStage> makeZerkSMC(const VerificationOptions& learning,
                                          const VerificationOptions& simulation,
                                          std::shared_ptr<StrategyInterface>* result,
                                          std::shared_ptr<StrategyInterface> under);

// Makes learning queries available to the game model checker; called once by the engine at start.
void installStrategyLearning();
