#pragma once
// LogisticRegressionCloud: a multi-class logistic regression over the actions of the kept samples, trained
// with liblinear (L1-regularised logistic regression); an action weighs max(1, 100 × its probability).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "learning/action_candidate.h"
#include "learning/filter_base.h"

struct model;

class LogisticRegressionCloud {
public:
    virtual ~LogisticRegressionCloud();
    LogisticRegressionCloud() = default;
    // A copy shares the trained model until one of the two trains again.
    LogisticRegressionCloud(const LogisticRegressionCloud&) = default;
    LogisticRegressionCloud(LogisticRegressionCloud&&) = default;
    LogisticRegressionCloud& operator=(const LogisticRegressionCloud&) = default;
    LogisticRegressionCloud& operator=(LogisticRegressionCloud&&) = default;

    // Trains a new model on the filter's samples; no samples drop the model.
    virtual void train(const FilterBase& filter);
    // Writes the weight of each action the model knows; the least and largest value over all candidates.
    // (0, 0) with nothing written when there is no model.
    std::pair<double, double> predict(std::vector<ActionCandidate>& candidates, uint64_t length,
                                      const double* point);

    const std::vector<const Edge*>& getClasses() const { return classes; }
    const std::shared_ptr<model>& getModel() const { return trainedModel; }
    bool isTrained() const { return trained; }

private:
    std::vector<const Edge*> classes; // in order of first appearance in the last training
    std::shared_ptr<model> trainedModel;
    int32_t bias = 1;
    bool trained = false;
};
