/*
 * Chooses the learner type for a method code and wraps it in a LearningStrategy behind the common
 * AbstractLearningStrategy pointer. The method code picks the family, and for codes 4 and 5
 * noPointFeatures picks between two forms of it.
 */
#include "learning/learning_method.h"

#include "common/exceptions.h"
#include "learning/learning_strategy.h"

namespace {

// L must be one of the types instantiated at the end of learning_strategy.cpp, where the members
// are defined; another type would compile here but fail to link.
template <class L>
std::shared_ptr<AbstractLearningStrategy> make(System* system, std::shared_ptr<StrategyInterface> under,
                                               bool minimize) {
    return std::make_shared<LearningStrategy<L>>(system, std::move(under), minimize);
}

} // namespace

std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> under,
                                                               int32_t method, bool minimize,
                                                               bool noPointFeatures) {
    switch (method) {
    case -1:
        throw Bug("External learning methods are currently only supported on linux");
    case 0:
        return make<CovarianceCloud>(system, std::move(under), minimize);
    case 1:
        return make<SplitCloud>(system, std::move(under), minimize);
    case 2:
        return make<LogisticRegressionCloud>(system, std::move(under), minimize);
    case 3:
        return make<NaiveCloud>(system, std::move(under), minimize);
    case 4:
        // The table keeps one entry per action and does not look at the point, so it fits only
        // when there are no point features.
        if (noPointFeatures)
            return make<romsel::QLearning<romsel::SimpleRegressor>>(system, std::move(under), minimize);
        return make<romsel::QLearning<romsel::RefinementTree>>(system, std::move(under), minimize);
    case 5:
        if (noPointFeatures) return make<romsel::SimpleMLearning>(system, std::move(under), minimize);
        return make<romsel::MLearning>(system, std::move(under), minimize);
    default:
        // An unknown code is reported by a null pointer, not an exception, so the caller has to
        // test the result.
        return nullptr;
    }
}
