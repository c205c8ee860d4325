/*
 * Implements one strategy template over eight learner types, with compile-time branches where the
 * types differ. A state key is turned into a position by learnerIndex, and that position selects
 * the learner in learners, so the two must stay in step. Samples reach the non-cloud learners
 * through addSample, while clouds other than the split cloud are trained from a filter in
 * updateDistribution. scoreCandidates then turns what a learner knows into candidate weights.
 * Position 0 belongs to the empty key and is set up before other keys.
 */
#include "learning/learning_strategy.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "common/exceptions.h"
#include "common/options.h"
#include "learning/learner_values.h"
#include "learning/regressor_printing.h"

namespace {

using TreeQ = romsel::QLearning<romsel::RefinementTree>;
using TableQ = romsel::QLearning<romsel::SimpleRegressor>;

// Decides which branch the members below compile. A learner type missing from this list is treated
// as one that learns from single samples.
template <class L>
constexpr bool isCloud = std::is_same_v<L, NaiveCloud> || std::is_same_v<L, SplitCloud> ||
                         std::is_same_v<L, CovarianceCloud> || std::is_same_v<L, LogisticRegressionCloud>;
template <class L>
constexpr bool isModelLearner =
    std::is_same_v<L, romsel::SimpleMLearning> || std::is_same_v<L, romsel::MLearning>;
// Clouds trained from the kept samples of a plain filter (split clouds grow through their filter instead).
template <class L> constexpr bool trainsFromFilter = isCloud<L> && !std::is_same_v<L, SplitCloud>;

// A learner's count as a support figure.
uint64_t toSupport(double count) {
    // Written as a negation so that NaN gives 0 too, along with zero and negative counts.
    if (!(count > 0)) return 0;
    // The literal rounds to 2 to the power 64 as a double, the first value that does not fit;
    // converting it or anything larger would be undefined. Smaller counts lose their fraction, so
    // 3.7 gives 3.
    if (count >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return uint64_t(count);
}

} // namespace

// addSample calls this for each sample it handles, so changed options take effect from the next
// sample.
romsel::propts_t learningLibraryOptions(const VerificationOptions& options) {
    romsel::propts_t p;
    p.qlearning_alpha = options.qlearningAlpha;
    p.split_upper_t = options.splitUpperT;
    p.split_lower_t = options.splitLowerT;
    p.split_ks = options.splitKs;
    p.split_filter_rate = options.splitFilterRate;
    p.split_filter_val = options.splitFilterVal;
    p.discount = options.discount;
    p.indifference_scale = options.indifferenceScale;
    return p;
}

template <class L>
LearningStrategy<L>::LearningStrategy(System* system, std::shared_ptr<StrategyInterface> under, bool minimize)
    : AbstractLearningStrategy(system, std::move(under), minimize) {
    // The empty key takes position 0 and its learner is created with it. The Q-learning updates
    // read next == 0 as having no future value to add, so no other key may come first.
    learners.emplace_back();
    learnerIndex.findOrInsert(StateKeyView());
}

template <class L>
LearningStrategy<L>::LearningStrategy(const LearningStrategy& other)
    : AbstractLearningStrategy(other), learnerIndex(other.learnerIndex), learners(other.learners) {
    takeEvaluationCounter(other);
}

template <class L> LearningStrategy<L>::~LearningStrategy() = default;

template <class L> std::unique_ptr<AbstractLearningStrategy> LearningStrategy<L>::copy() const {
    return std::unique_ptr<AbstractLearningStrategy>(new LearningStrategy(*this));
}

// The cast fails for a null pointer or a strategy over another learner type, and the throw comes
// before anything is exchanged. Index and learners must both be swapped, because the positions in
// one refer to the other.
template <class L> void LearningStrategy<L>::swap(AbstractLearningStrategy* other) {
    auto* same = dynamic_cast<LearningStrategy*>(other);
    if (same == nullptr) throw Bug("Invalid strategy type");
    swapBase(*same);
    learnerIndex.swap(same->learnerIndex);
    learners.swap(same->learners);
}

template <class L> void LearningStrategy<L>::forget() {
    // Fresh containers, so that the memory goes as well.
    std::vector<L>().swap(learners);
    // The cleared index no longer holds the empty key, so it is inserted again at position 0
    // before any other key can take that place.
    learnerIndex.clear();
    learners.emplace_back();
    learnerIndex.findOrInsert(StateKeyView());
}

// May reallocate learners, so references into it do not survive a call. If the resize throws, the
// key stays in the index without a learner; findLearner answers -1 for it, and the next call here
// resizes again.
template <class L> uint64_t LearningStrategy<L>::positionFor(const StateKey& key) {
    const uint64_t position = learnerIndex.findOrInsert(key);
    if (learners.size() <= position) learners.resize(position + 1);
    return position;
}

template <class L> int64_t LearningStrategy<L>::findLearner(StateKeyView key) const {
    const int64_t position = learnerIndex.find(key);
    return position < 0 || uint64_t(position) >= learners.size() ? -1 : position;
}

// position must be below learners.size(). Clouds predict for the candidates together and yield
// weights directly; the other learners give values with support and variance, which
// weighCandidates turns into weights using their range.
template <class L>
double LearningStrategy<L>::scoreCandidates(uint64_t position, const double* point,
                                            std::vector<ActionCandidate>& candidates, bool greedy) {
    L& learner = learners[position];
    if constexpr (isCloud<L>) {
        learner.predict(candidates, pointCount(), point);
        return finishCloudValues(candidates, greedy);
    } else if constexpr (std::is_same_v<L, TableQ>) {
        const auto [lo, hi] = regressorLookup(learner, candidates);
        return weighCandidates(candidates, lo, hi, greedy);
    } else {
        // Starts as the same empty range that regressorLookup gives, so it stays infinite when no
        // action has data.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (ActionCandidate& c : candidates) {
            const romsel::qvar_t q = learner.lookup(actionId(c.edge), point, pointCount());
            if (std::isnan(q.average)) {
                // NaN marks an action without data and is left out of the range, since it would
                // say nothing about the spread of the known values.
                c.value = q.average;
                continue;
            }
            c.value = q.average;
            c.support = toSupport(q.count);
            c.variance = q.variance;
            lo = std::min(lo, q.average);
            hi = std::max(hi, q.average);
        }
        return weighCandidates(candidates, lo, hi, greedy);
    }
}

// Clouds ignore single samples. For the others, the next state gets a learner too, even if no
// sample has been added to it yet.
template <class L>
void LearningStrategy<L>::addSample(const StateKey& key, const StateKey& nextKey, const StateKey& point,
                                    const StateKey& nextPoint, const std::vector<uint64_t>& nextActions,
                                    uint64_t action, uint64_t, double reward, double indifference,
                                    const VerificationOptions& options) {
    if constexpr (!isCloud<L>) {
        // Both calls may grow the learner list: positions, not references, are held across them.
        const uint64_t k = positionFor(key);
        const uint64_t next = positionFor(nextKey);
        const romsel::propts_t library = learningLibraryOptions(options);
        // The model learner receives the whole learner list along with next, so it can reach
        // learners at other positions and not just its own.
        if constexpr (isModelLearner<L>) {
            learners[k].addSample(point.size, point.data(), nextPoint.data(), nextActions.data(),
                                  nextActions.size(), action, next, reward, learners, isMinimize(),
                                  indifference, library);
        } else if constexpr (std::is_same_v<L, TreeQ>) {
            double target = reward;
            if (next != 0 && library.discount != 0) {
                // The best next value is taken at nextPoint over nextActions. With reward 2,
                // discount 0.5 and a best of 6 the target is 5; a best that is not finite leaves
                // it at 2.
                const double best = learners[next].getBestQ(nextPoint.data(), nextPoint.size, isMinimize(),
                                                            nextActions.data(), nextActions.size());
                if (std::isfinite(best)) target = reward + library.discount * best;
            }
            learners[k].update(action, point.data(), point.size, target, indifference, library);
        } else {
            // Follows the same target rule as the tree, but without points, since the table has
            // one value per action.
            regressorUpdate(learners, k, nextActions, action, next, reward, isMinimize(), library);
        }
    } else {
        (void)key, (void)nextKey, (void)point, (void)nextPoint, (void)nextActions, (void)action, (void)reward,
            (void)indifference, (void)options;
    }
}

// For clouds this overload does nothing; their training is in the overload that takes samples.
template <class L> void LearningStrategy<L>::updateDistribution() {
    if constexpr (!isCloud<L>) resetEvaluationCounter();
}

// Trains only the learner of this key. Split clouds and the non-cloud learners leave the samples
// unused.
template <class L>
void LearningStrategy<L>::updateDistribution(const StateKey& key, const FilterBase& samples) {
    if constexpr (trainsFromFilter<L>)
        learnerFor(key).train(samples);
    else
        (void)key, (void)samples;
}

// True for the two Q-learning forms, whose targets take the best next value over the actions in
// that list.
template <class L> bool LearningStrategy<L>::usesNextActions() const {
    return std::is_same_v<L, TreeQ> || std::is_same_v<L, TableQ>;
}

template <class L>
void LearningStrategy<L>::printRegressors(std::ostream& out, const ActionNumbering& numbering) const {
    // Index and learners are passed together because the position links a key to its learner.
    printLearnerRegressors(out, learnerIndex, learners, numbering, isMinimize());
}

// The members are defined in this file, so each learner type that makeLearningStrategy can choose
// needs its instantiation here.
template class LearningStrategy<NaiveCloud>;
template class LearningStrategy<SplitCloud>;
template class LearningStrategy<CovarianceCloud>;
template class LearningStrategy<LogisticRegressionCloud>;
template class LearningStrategy<romsel::SimpleMLearning>;
template class LearningStrategy<romsel::MLearning>;
template class LearningStrategy<TreeQ>;
template class LearningStrategy<TableQ>;
