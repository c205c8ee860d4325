/*
 * Fits a liblinear model to the actions taken in a filter's samples and scores action candidates
 * with its class probabilities. Training numbers the distinct actions by first appearance, and
 * prediction goes through the same list from a candidate's edge to a class label and on to a
 * probability, so the list and the model belong together. Feature rows are built alike on both
 * sides: indices from 1, then the bias feature, then a terminator with index -1.
 */
#include "learning/logistic_regression_cloud.h"

#include <linear.h>

#include <algorithm>
#include <limits>

namespace {

// liblinear reports its progress on standard output, which carries protocol lines only.
void discard(const char*) {}

void silenceLibrary() {
    static const bool silenced = [] {
        set_print_string_function(&discard);
        return true;
    }();
    (void)silenced;
}

// liblinear takes the address of the pointer and resets it, so the by-value parameter gives the
// shared_ptr deleter a pointer of its own to pass.
void destroyModel(model* m) {
    free_and_destroy_model(&m);
}

// Scratch kept between predictions so that a decision allocates nothing once the sizes are known.
struct PredictionScratch {
    std::vector<feature_node> nodes;
    std::vector<double> probabilities;
    std::vector<int> labels;
};

PredictionScratch& scratch() {
    static PredictionScratch buffers;
    return buffers;
}

} // namespace

LogisticRegressionCloud::~LogisticRegressionCloud() = default;

void LogisticRegressionCloud::train(const FilterBase& filter) {
    trained = true;
    const std::vector<FilterSample>& samples = filter.samples();
    if (samples.empty()) {
        trainedModel.reset();
        return;
    }
    classes.clear();
    for (const FilterSample& s : samples)
        if (std::find(classes.begin(), classes.end(), s.action) == classes.end()) classes.push_back(s.action);

    const uint64_t length = samples.back().point.size;
    std::vector<double> labels(samples.size());
    std::vector<feature_node*> rows(samples.size());
    std::vector<feature_node> nodes;
    std::vector<size_t> starts(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const FilterSample& s = samples[i];
        labels[i] = double(std::find(classes.begin(), classes.end(), s.action) - classes.begin() + 1);
        starts[i] = nodes.size();
        for (uint64_t j = 0; j < s.point.size; ++j) nodes.push_back({int(j + 1), s.point.data()[j]});
        if (bias >= 0) nodes.push_back({int(s.point.size + 1), 1.0});
        nodes.push_back({-1, 0.0});
    }
    // Row pointers are taken only once nodes has stopped growing, because push_back may move its
    // storage; until then each row is known by its offset.
    for (size_t i = 0; i < samples.size(); ++i) rows[i] = &nodes[starts[i]];

    problem p{};
    p.l = int(samples.size());
    // A point of 2 values plus the bias makes 3 features, stored under the indices 1, 2 and 3
    // before the closing -1.
    p.n = int(length + (bias >= 0 ? 1 : 0));
    p.y = labels.data();
    p.x = rows.data();
    p.bias = bias;
    parameter param{};
    // predict relies on predict_probability, which needs a logistic regression solver.
    param.solver_type = L1R_LR;
    param.eps = 0.01;
    param.C = 1.0;
    param.nr_weight = 0;
    param.weight_label = nullptr;
    param.weight = nullptr;
    param.p = 0.1;
    param.init_sol = nullptr;
    silenceLibrary();
    trainedModel = std::shared_ptr<model>(::train(&p, &param), &destroyModel);
}

std::pair<double, double> LogisticRegressionCloud::predict(std::vector<ActionCandidate>& candidates,
                                                           uint64_t length, const double* point) {
    if (!trained || !trainedModel) return {0.0, 0.0};
    PredictionScratch& s = scratch();
    s.nodes.clear();
    for (uint64_t j = 0; j < length; ++j) s.nodes.push_back({int(j + 1), point[j]});
    if (bias >= 0) s.nodes.push_back({int(length + 1), double(bias)});
    s.nodes.push_back({-1, 0.0});
    const int count = get_nr_class(trainedModel.get());
    s.probabilities.assign(size_t(count), 0.0);
    s.labels.assign(size_t(count), 0);
    get_labels(trainedModel.get(), s.labels.data());
    predict_probability(trainedModel.get(), s.nodes.data(), s.probabilities.data());

    std::pair<double, double> range{std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    for (ActionCandidate& c : candidates) {
        auto known = std::find(classes.begin(), classes.end(), c.edge);
        if (known != classes.end()) {
            // The model orders its probabilities by its own labels, which are class positions plus 1.
            const int label = int(known - classes.begin() + 1);
            // With model labels {2, 3, 1}, the third class has label 3 and reads the probability
            // at index 1: 0.25 there gives 25, while 0.004 gives the floor of 1.
            auto at = std::find(s.labels.begin(), s.labels.end(), label);
            if (at != s.labels.end())
                c.value = std::max(1.0, 100.0 * s.probabilities[size_t(at - s.labels.begin())]);
        }
        // Runs for unknown actions too, so the range also covers the values the caller left in
        // them.
        range.first = std::min(range.first, c.value);
        range.second = std::max(range.second, c.value);
    }
    return range;
}
