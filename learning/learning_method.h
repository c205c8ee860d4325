#pragma once
// The learned strategy of a learning query, built from the learning-method code of the options.
#include <cstdint>
#include <memory>

#include "learning/abstract_learning_strategy.h"

// Codes: 0 covariance cloud, 1 splitting cloud, 2 logistic-regression cloud, 3 naive cloud, 4 Q-learning
// (the regressor table without point features, else a refinement tree), 5 model learning (the simple form
// without point features). Code -1, external learning, throws Bug; any other code gives no strategy.
std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> under,
                                                               int32_t method, bool minimize,
                                                               bool noPointFeatures);
