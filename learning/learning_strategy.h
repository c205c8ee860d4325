#pragma once
// LearningStrategy<L>: a learned strategy that keeps one learner of kind L per discrete situation (a
// StateKey of the state features). Position 0 of the learner list belongs to the empty key, which stands
// for no state: the Q-learning steps read a next position of 0 as the end of a run.
//
// The eight learner kinds: the clouds NaiveCloud, SplitCloud, CovarianceCloud and LogisticRegressionCloud
// (trained from the samples of sample filters), and the learning-library learners romsel::SimpleMLearning
// and romsel::MLearning (model learning) and romsel::QLearning over a RefinementTree or the regressor table
// (trained by samples of whole runs).

#include <cstdint>
#include <memory>
#include <vector>

#include "learning/abstract_learning_strategy.h"
#include "learning/covariance_cloud.h"
#include "learning/learner_index.h"
#include "learning/logistic_regression_cloud.h"
#include "learning/model_learning.h"
#include "learning/naive_cloud.h"
#include "learning/qlearning.h"
#include "learning/split_cloud.h"

struct VerificationOptions;

// The library's options, copied field by field from the learning options.
romsel::propts_t learningLibraryOptions(const VerificationOptions& options);

template <class L> class LearningStrategy final : public AbstractLearningStrategy {
public:
    using Learner = L;

    // One default learner, under the empty key.
    LearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize);
    ~LearningStrategy() override;

    void swap(AbstractLearningStrategy* other) override;
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const StateKey& key, const StateKey& nextKey, const StateKey& point,
                   const StateKey& nextPoint, const std::vector<uint64_t>& nextActions, uint64_t action,
                   uint64_t taken, double reward, double indifference,
                   const VerificationOptions& options) override;
    // Online samples do not train these learners.
    void addOnlineSample(const StateKey&, const StateKey&, const StateKey&, const StateKey&,
                         const std::vector<uint64_t>&, uint64_t, uint64_t, double, double,
                         const VerificationOptions&) override {}
    void updateDistribution() override;
    void updateDistribution(const StateKey& key, const FilterBase& samples) override;
    bool usesNextActions() const override;
    void printRegressors(std::ostream& out, const ActionNumbering& numbering) const override;

    // The learner of the key, made (with every learner up to its position) on first use.
    L& learnerFor(const StateKey& key) { return learners[positionFor(key)]; }
    uint64_t positionFor(const StateKey& key);

    const LearnerIndex& getLearnerIndex() const { return learnerIndex; }
    const std::vector<L>& getLearners() const { return learners; }

protected:
    int64_t findLearner(StateKeyView key) const override;
    double scoreCandidates(uint64_t position, const double* point, std::vector<ActionCandidate>& candidates,
                           bool greedy) override;

private:
    LearningStrategy(const LearningStrategy& other);

    LearnerIndex learnerIndex;
    std::vector<L> learners;
};

extern template class LearningStrategy<NaiveCloud>;
extern template class LearningStrategy<SplitCloud>;
extern template class LearningStrategy<CovarianceCloud>;
extern template class LearningStrategy<LogisticRegressionCloud>;
extern template class LearningStrategy<romsel::SimpleMLearning>;
extern template class LearningStrategy<romsel::MLearning>;
extern template class LearningStrategy<romsel::QLearning<romsel::RefinementTree>>;
extern template class LearningStrategy<romsel::QLearning<romsel::SimpleRegressor>>;
