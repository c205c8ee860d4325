// Clouds: decaying counts, split trees and their JSON, Gaussian components, and logistic regression.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "learning/covariance_cloud.h"
#include "learning/logistic_regression_cloud.h"
#include "learning/naive_cloud.h"
#include "learning/split_cloud.h"
#include "tests/learning/doubles.h"

namespace {

using ltest::Actions;
using ltest::KeptSamples;

// Its negative is the starting value of a candidate no cloud has scored, and both signs form the
// range of an empty prediction.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Builds candidates that differ only in their action; the null edge is WAIT. The starting value
// matters because clouds leave actions they do not know untouched, so it shows through after a
// prediction.
std::vector<ActionCandidate> candidates(std::vector<const Edge*> actions, double value = -infinity) {
    std::vector<ActionCandidate> list;
    for (const Edge* a : actions) list.push_back(ActionCandidate{0.0, a, value, 0, 0.0, 0});
    return list;
}

// Searches the stored pairs for an action. An absent action gives 0, so this cannot tell it from
// one stored with weight 0.
double weightOf(const NaiveCloud& cloud, const Edge* action) {
    for (const auto& [a, w] : cloud.getWeights())
        if (a == action) return w;
    return 0.0;
}

// Each training halves the old weights, but not below 1, and then adds the new samples.
// Predictions copy these weights into the candidates and return the smallest and largest.
TEST(NaiveCloud, DecaysToOneAndCountsNewSamples) {
    Actions a(2);
    NaiveCloud cloud;
    KeptSamples ten;
    for (int i = 0; i < 10; ++i) ten.with(a[0]);
    cloud.train(ten);
    const KeptSamples none;
    std::vector<double> seen;
    for (int i = 0; i < 5; ++i) {
        // Read before the next training, so the first entry is the undecayed 10. The last is 1
        // because half of 1.25 would be 0.625, below the floor.
        seen.push_back(weightOf(cloud, a[0]));
        cloud.train(none);
    }
    EXPECT_EQ(seen, (std::vector<double>{10, 5, 2.5, 1.25, 1}));
    EXPECT_EQ(weightOf(cloud, a[0]), 1.0);

    // The action a[0] has no sample here and rests at 1, while a[1] and WAIT enter with their
    // plain counts of 3 and 1.
    cloud.train(KeptSamples().with(a[1]).with(a[1]).with(a[1]).with(nullptr));
    EXPECT_EQ(weightOf(cloud, a[1]), 3.0);
    cloud.train(none);
    EXPECT_EQ(weightOf(cloud, a[1]), 1.5);
    // WAIT sorts first, then the edges in the order they were made.
    ASSERT_EQ(cloud.getWeights().size(), 3u);
    EXPECT_EQ(cloud.getWeights()[0].first, nullptr);
    EXPECT_EQ(cloud.getWeights()[1].first, a[0]);

    // Deliberately not in the order of the weights: candidates are matched by action, not by
    // position.
    std::vector<ActionCandidate> list = candidates({a[1], a[0], nullptr});
    // A second candidate for a[0] that starts at 7. The range expected below ends at 1.5, so this
    // starting value does not count.
    list.push_back(ActionCandidate{0.0, a[0], 7.0, 0, 0.0, 0});
    // Belongs to a separate set of actions, so the cloud has never seen its edge.
    Actions unknown(1);
    list.push_back(ActionCandidate{0.0, unknown[0], -infinity, 0, 0.0, 0});
    // This cloud does not look at the point, so none is given. The unknown candidate's minus
    // infinity stays out of the range, which starts at 1.
    const auto range = cloud.predict(list, 0, nullptr);
    EXPECT_EQ(list[0].value, 1.5);
    EXPECT_EQ(list[1].value, 1.0);
    EXPECT_EQ(list[4].value, -infinity); // unknown actions keep their value
    EXPECT_EQ(range, std::make_pair(1.0, 1.5));
    // With no candidates scored the range stays inverted, the neutral start for taking a minimum
    // and a maximum.
    EXPECT_EQ(NaiveCloud().predict(list, 0, nullptr), std::make_pair(infinity, -infinity));
}

// The documented example: a root split on coordinate 1 at 2.5, a low leaf with waiting only (weight 3,
// numbered 2) and a high leaf with waiting (2) and action 0 (1.5).
struct ExampleTree {
    Actions a{1};
    SplitCloud root;
    ExampleTree() {
        // Each leaf stores the given count plus one: 2 becomes 3 in the low leaf, and 1 becomes 2
        // in the high leaf.
        auto [low, high] = root.split(1, 2.5, {nullptr}, {2}, {1});
        (void)low;
        KeptSamples three;
        for (int i = 0; i < 3; ++i) three.with(nullptr).with(a[0]);
        // WAIT decays from 2 to 1 and gains 3, giving 4; action 0 starts with 3. The empty
        // training that follows halves them to 2 and 1.5.
        high->train(three);
        high->train(KeptSamples());
    }
};

// Compares the text exactly, tabs and line breaks included, so a change in layout fails here as
// well as a change in numbers.
TEST(SplitCloud, PrintsTheTreeAsJson) {
    ExampleTree t;
    std::ostringstream out;
    // The keys are the numbers given here, but the members follow the order of the stored weights:
    // WAIT comes first although its number is the higher one.
    t.root.printJson(out, 0, ActionNumbering{{nullptr, 2}, {t.a[0], 0}});
    EXPECT_EQ(out.str(), "{\"var\":1,\"bound\":2.5,\n"
                         "\t\"low\":\n"
                         "\t\t{\n"
                         "\t\t\t\"2\":3\n"
                         "\t\t}\n"
                         "\t,\"high\":\n"
                         "\t\t{\n"
                         "\t\t\t\"2\":2,\n"
                         "\t\t\t\"0\":1.5\n"
                         "\t\t}\n"
                         "}");

    // An action the numbering lacks is left out; the numbering is only read.
    ActionNumbering waitingOnly{{nullptr, 2}};
    std::ostringstream partial;
    // The depth of 4 puts four tabs before the braces and five before the members.
    t.root.getHigh()->printJson(partial, 4, waitingOnly);
    EXPECT_EQ(partial.str(), "\t\t\t\t{\n\t\t\t\t\t\"2\":2\n\t\t\t\t}");
    // Looking up the missing action must not insert it, as the subscript operator of a map would.
    EXPECT_EQ(waitingOnly.size(), 1u);

    std::ostringstream empty;
    // A leaf without weights still prints both braces, with no line between them.
    SplitCloud().printJson(empty, 4, waitingOnly);
    EXPECT_EQ(empty.str(), "\t\t\t\t{\n\t\t\t\t}");
}

// First sends points down the tree, then splits a copy further to see that the original does not
// change.
TEST(SplitCloud, RoutesPointsAndCopiesDeeply) {
    ExampleTree t;
    struct Case {
        std::vector<double> point;
        double waiting; // value written for WAIT, -infinity when nothing is written
        std::pair<double, double> range;
    };
    // The low leaf knows only WAIT, so its range is the single weight 3; the high leaf spans 1.5
    // to 2. A point too short for the split gives the range (0, 0) and leaves the candidates
    // alone.
    const Case cases[] = {
        {{0.0, 1.0}, 3.0, {3.0, 3.0}},
        {{0.0, 2.5}, 2.0, {1.5, 2.0}}, // equality goes high
        {{0.0, 7.0}, 2.0, {1.5, 2.0}},
        {{0.0}, -infinity, {0.0, 0.0}}, // no coordinate 1: nothing written
    };
    for (const Case& c : cases) {
        std::vector<ActionCandidate> list = candidates({nullptr, t.a[0]});
        EXPECT_EQ(t.root.predict(list, c.point.size(), c.point.data()), c.range);
        EXPECT_EQ(list[0].value, c.waiting);
    }

    // Copies the children too; with shared children the split below would also show up in the
    // original.
    SplitCloud copy(t.root);
    // Splitting again replaces the copy's children only.
    copy.getHigh()->split(0, 1.0, {t.a[0]}, {4}, {5});
    EXPECT_TRUE(t.root.getHigh()->isLeaf());
    EXPECT_FALSE(copy.getHigh()->isLeaf());
    // Once split, a node gives up its own weights and its children hold them.
    EXPECT_TRUE(copy.getHigh()->getWeights().empty());
    // Again the count plus one: 4 gives 5 below the bound, and 5 gives 6 above it.
    EXPECT_EQ(weightOf(*copy.getHigh()->getLow(), t.a[0]), 5.0);
    EXPECT_EQ(weightOf(*copy.getHigh()->getHigh(), t.a[0]), 6.0);
}

// A component is fitted whether or not its covariance can be inverted; only then does it hold a
// matrix. Coordinate 0 is left out of the calculation, so points of length 3 lead to a 2 by 2
// matrix.
TEST(CovarianceCloud, ComponentsFitMeanAndInverse) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> points;
        bool matrix;
    };
    // The six points in the third case span all four coordinates that take part, so their number
    // rules out the matrix, not singularity. In the last case one coordinate repeats another, and
    // the determinant is 0.
    const Case cases[] = {
        {"one sample", {{0, 1, 2}}, false},
        {"two samples at one point: zero covariance, singular", {{0, 1, 2}, {0, 1, 2}}, false},
        {"too few samples for the dimension",
         {{0, 1, 0, 0, 0},
          {0, 0, 1, 0, 0},
          {0, 0, 0, 1, 0},
          {0, 0, 0, 0, 1},
          {0, 2, 0, 0, 0},
          {0, 0, 2, 0, 0}},
         false},
        {"independent coordinates", {{0, 1, 0}, {0, -1, 0}, {0, 0, 2}, {0, 0, -2}}, true},
        {"a coordinate that copies another", {{0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {0, 5, 5}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FilterSample> samples;
        for (const auto& p : c.points)
            samples.push_back(FilterSample{StateKey::copyOf(p.data(), p.size()), nullptr, 0});
        CovarianceComponent component(c.points.front().size());
        component.fit(samples.data(), samples.size());
        EXPECT_TRUE(component.isFitted());
        // An empty inverse is the sign that no usable matrix was found.
        EXPECT_EQ(component.getInverse().empty(), !c.matrix);
        // So far out that the cap of 10 on the exponent applies, with or without a matrix.
        const std::vector<double> far(c.points.front().size(), 1e6);
        // Far away the weight is exactly count · e^-10, never less, and never NaN.
        EXPECT_EQ(component.weight(far.data(), far.size()), double(samples.size()) * std::exp(-10.0));
    }

    // Variances 2/3 and 8/3: the inverse is diag(1.5, 0.375), so (_, 1, 2) lies at sqrt(3).
    std::vector<FilterSample> samples;
    // The variances divide by n - 1: (1 + 1) / 3 = 2/3 and (4 + 4) / 3 = 8/3. The products of the
    // two coordinates are all 0, so the matrix is diagonal.
    for (std::vector<double> p : {std::vector<double>{9, 1, 0}, {9, -1, 0}, {9, 0, 2}, {9, 0, -2}})
        samples.push_back(FilterSample{StateKey::copyOf(p.data(), 3), nullptr, 0});
    CovarianceComponent component(3);
    component.fit(samples.data(), 4);
    // Four entries for two coordinates, the diagonal at indices 0 and 3.
    ASSERT_EQ(component.getInverse().size(), 4u);
    EXPECT_NEAR(component.getInverse()[0], 1.5, 1e-12);
    EXPECT_NEAR(component.getInverse()[3], 0.375, 1e-12);
    const double point[] = {-100, 1, 2}; // coordinate 0 takes no part
    // The squared distance is 1 * 1.5 + 4 * 0.375 = 3.
    EXPECT_NEAR(component.distance(point, 3), std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(component.weight(point, 3), 4 * std::exp(-std::sqrt(3.0)), 1e-12);
    // A component that was never fitted reports a fixed distance instead of measuring from a mean.
    EXPECT_EQ(CovarianceComponent(3).distanceIfFitted(point, 3), 100.0);
}

// All coordinates of a sample are equal, so the covariance is singular although 60 samples are
// plenty. The prediction must still give a finite and useful weight.
TEST(CovarianceCloud, TenSingularCoordinatesFallBackToEuclideanDistance) {
    KeptSamples kept;
    for (int i = 0; i < 60; ++i) kept.with(nullptr, std::vector<double>(10, double(i % 7)));
    CovarianceCloud cloud;
    cloud.train(kept);
    const CovarianceComponent& component = cloud.getComponents().at(nullptr);
    EXPECT_TRUE(component.getInverse().empty());
    std::vector<ActionCandidate> list = candidates({nullptr});
    // The mean is 174 / 60 = 2.9 in each coordinate. Over the nine that take part the distance is
    // 3 * 0.4 = 1.2, far from the cap.
    const std::vector<double> point(10, 2.5);
    cloud.predict(list, point.size(), point.data());
    EXPECT_TRUE(std::isfinite(list[0].value));
    // The right side is the weight at the cap, so exceeding it shows that the actual distance was
    // used.
    EXPECT_GT(list[0].value, 60 * std::exp(-10.0));
}

// An action missing from a training that has samples loses its fit but keeps its mean. It stays a
// known action with a tiny weight, unlike one never trained, which keeps the candidate's value.
TEST(CovarianceCloud, UnsampledActionsWeighAlmostNothingUntilRefitted) {
    Actions a(2);
    CovarianceCloud cloud;
    cloud.train(KeptSamples().with(a[0], {0, 1}).with(a[1], {0, 3}));
    cloud.train(KeptSamples().with(a[1], {0, 4}));
    const CovarianceComponent& reset = cloud.getComponents().at(a[0]);
    EXPECT_FALSE(reset.isFitted());
    EXPECT_EQ(reset.getMean()[1], 1.0); // the mean stays

    std::vector<ActionCandidate> list = candidates({a[0], a[1], nullptr}, 5.0);
    const double point[] = {0, 4};
    const auto range = cloud.predict(list, 2, point);
    // A fixed weight, far below the e^-10 that a fitted component with one sample has at least.
    EXPECT_EQ(list[0].value, 1e-100);
    EXPECT_EQ(list[1].value, 1.0); // one sample at the point: e^0
    EXPECT_EQ(list[2].value, 5.0); // unknown: kept, and part of the range
    EXPECT_EQ(range, std::make_pair(1e-100, 5.0));

    // An empty training changes nothing; a copy owns its components.
    CovarianceCloud copy(cloud);
    // Without samples no action is reset either, whereas the training before this one unfitted
    // a[0].
    cloud.train(KeptSamples());
    EXPECT_FALSE(cloud.getComponents().at(a[0]).isFitted());
    cloud.train(KeptSamples().with(a[0], {0, 8}));
    EXPECT_EQ(copy.getComponents().at(a[0]).getMean()[1], 1.0);
    // The mean of a[1] is 4 on both sides, as the last training had no sample of it, so the
    // difference lies in the storage and not in the numbers.
    EXPECT_NE(copy.getComponents().at(a[1]).getMean(), cloud.getComponents().at(a[1]).getMean());
}

// Takes the cloud through its states: untrained, two classes, a single class and no model. Without
// a model a prediction returns (0, 0) and writes nothing.
TEST(LogisticRegressionCloud, TrainsSilentlyAndWeighsByProbability) {
    Actions a(2);
    LogisticRegressionCloud cloud;
    std::vector<ActionCandidate> list = candidates({nullptr, a[0]}, 7.0);
    EXPECT_EQ(cloud.predict(list, 0, nullptr), std::make_pair(0.0, 0.0));
    EXPECT_EQ(list[0].value, 7.0);

    KeptSamples kept;
    // WAIT lies at -1 to -20 and a[0] at 1 to 20, so the sign of the only coordinate separates
    // them.
    for (int i = 1; i <= 20; ++i) kept.with(nullptr, {-double(i)}).with(a[0], {double(i)});
    // Standard output is captured during training alone, so whatever the training prints makes the
    // comparison fail.
    testing::internal::CaptureStdout();
    cloud.train(kept);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(cloud.getModel());
    EXPECT_EQ(cloud.getClasses(), (std::vector<const Edge*>{nullptr, a[0]}));

    const double left[] = {-10.0};
    // Again in another order than the classes, with one action the model does not know.
    list = candidates({a[0], nullptr, a[1]}, 7.0);
    const auto range = cloud.predict(list, 1, left);
    EXPECT_GT(list[1].value, list[0].value);
    // The weights of trained actions lie between 1 and 100, growing with their probability.
    EXPECT_GE(list[0].value, 1.0);
    EXPECT_LE(list[1].value, 100.0);
    EXPECT_EQ(list[2].value, 7.0); // not trained on: unchanged
    // The untouched 7 takes part in the range.
    EXPECT_EQ(range.second, std::max(list[1].value, 7.0));

    // A copy shares the model until one side trains again.
    LogisticRegressionCloud copy(cloud);
    // Compares the model pointers: copying the cloud does not duplicate the model.
    EXPECT_EQ(copy.getModel(), cloud.getModel());
    KeptSamples one;
    for (int i = 0; i < 5; ++i) one.with(a[1], {double(i)});
    testing::internal::CaptureStdout();
    cloud.train(one); // a single class trains as well
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Training gives this cloud a new model and leaves the one held by the copy in place.
    EXPECT_NE(copy.getModel(), cloud.getModel());
    list = candidates({a[1], a[0]}, 7.0);
    cloud.predict(list, 1, left);
    // With one class its probability is 1, which gives the full weight of 100. The action a[0] is
    // no longer a class and keeps its 7.
    EXPECT_EQ(list[0].value, 100.0);
    EXPECT_EQ(list[1].value, 7.0);

    // No samples: the model goes, the classes stay.
    cloud.train(KeptSamples());
    EXPECT_FALSE(cloud.getModel());
    // The class left is a[1] from the training before; a remaining class therefore does not mean
    // that a model exists.
    EXPECT_EQ(cloud.getClasses().size(), 1u);
    EXPECT_EQ(cloud.predict(list, 1, left), std::make_pair(0.0, 0.0));
}

} // namespace
