// The learning-library layer: running values, the refinement tree and the model learners, one table over
// the learners for what the strategies rely on.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/random.h"
#include "learning/model_learning.h"
#include "learning/refinement_tree.h"
#include "learning/romsel_values.h"

namespace {

using romsel::propts_t;
using romsel::qvar_t;

constexpr double infinity = std::numeric_limits<double>::infinity();

// JSON text parsed by a strict reader: bare NaN or infinity fail.
bool parsesAsJson(const std::string& text) {
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(in, tree);
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << text;
        return false;
    }
}

TEST(QVar, FoldsOneValueWithTheWeightTheCallerSet) {
    qvar_t q;
    q += 4.0;
    EXPECT_EQ(q.average, 4.0);
    EXPECT_EQ(q.count, 1.0);
    EXPECT_EQ(q.variance, 0.0);
    q += 8.0; // weight 1 against 1: the plain mean of 4 and 8
    EXPECT_EQ(q.average, 6.0);
    EXPECT_EQ(q.variance, 4.0);
    q.count = 1.0; // capped by the caller: the new value weighs one half
    q += 10.0;
    EXPECT_EQ(q.average, 8.0);
    EXPECT_EQ(q.count, 2.0);
}

// The layer's learners behind one face: samples that end a run at a one-coordinate point.
struct LayerLearner {
    virtual ~LayerLearner() = default;
    virtual void add(uint64_t action, double x, double reward) = 0;
    virtual qvar_t lookup(uint64_t action, double x) const = 0;
    // The best value over the actions (all when empty); ±infinity without data.
    virtual double best(double x, bool minimize, const std::vector<uint64_t>& actions) const = 0;
    virtual std::unique_ptr<LayerLearner> copy() const = 0;
    virtual std::string print(const romsel::action_numbering_t& numbering) const = 0;
};

propts_t options() {
    return propts_t();
}

struct Tree : LayerLearner {
    romsel::RefinementTree tree;
    void add(uint64_t action, double x, double reward) override {
        tree.update(action, &x, 1, reward, 0.0, options());
    }
    qvar_t lookup(uint64_t action, double x) const override { return tree.lookup(action, &x, 1); }
    double best(double x, bool minimize, const std::vector<uint64_t>& actions) const override {
        return tree.getBestQ(&x, 1, minimize, actions.data(), actions.size());
    }
    std::unique_ptr<LayerLearner> copy() const override { return std::make_unique<Tree>(*this); }
    std::string print(const romsel::action_numbering_t& numbering) const override {
        std::ostringstream out;
        tree.print(out, 4, numbering);
        return out.str();
    }
};

// A model learner at position 0 of its own list; the samples end the run.
template <class L> struct InList : LayerLearner {
    std::vector<L> list{1};
    void add(uint64_t action, double x, double reward) override {
        list[0].addSample(1, &x, nullptr, nullptr, 0, action, 0, reward, list, false, 0.0, options());
    }
    qvar_t lookup(uint64_t action, double x) const override { return list[0].lookup(action, &x, 1); }
    std::string print(const romsel::action_numbering_t& numbering) const override {
        std::ostringstream out;
        list[0].print(out, 4, numbering, list);
        return out.str();
    }
};

struct Simple : InList<romsel::SimpleMLearning> {
    double best(double, bool minimize, const std::vector<uint64_t>& actions) const override {
        return list[0].bestValue(actions.data(), actions.size(), minimize);
    }
    std::unique_ptr<LayerLearner> copy() const override { return std::make_unique<Simple>(*this); }
};

struct Model : InList<romsel::MLearning> {
    double best(double x, bool minimize, const std::vector<uint64_t>& actions) const override {
        double v = minimize ? infinity : -infinity;
        for (uint64_t a : actions.empty() ? std::vector<uint64_t>{1, 2} : actions) {
            const double q = lookup(a, x).average;
            if (std::isfinite(q)) v = minimize ? std::min(v, q) : std::max(v, q);
        }
        return v;
    }
    std::unique_ptr<LayerLearner> copy() const override { return std::make_unique<Model>(*this); }
};

TEST(LearningLibraryLayer, WhatTheStrategiesRelyOn) {
    struct Case {
        const char* name;
        std::unique_ptr<LayerLearner> (*make)();
        bool pointDependent;
    };
    const Case cases[] = {
        {"refinement tree", [] { return std::unique_ptr<LayerLearner>(new Tree); }, true},
        {"simple model learning", [] { return std::unique_ptr<LayerLearner>(new Simple); }, false},
        {"model learning", [] { return std::unique_ptr<LayerLearner>(new Model); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LayerLearner> learner = c.make();

        // Nothing known: a NaN average, no support, and the starting value of the best.
        EXPECT_TRUE(std::isnan(learner->lookup(7, 1.0).average));
        EXPECT_EQ(learner->lookup(7, 1.0).count, 0.0);
        EXPECT_EQ(learner->best(1.0, true, {}), infinity);
        EXPECT_EQ(learner->best(1.0, false, {}), -infinity);

        for (int i = 0; i < 4; ++i) {
            learner->add(1, 1.0, 3.0);
            learner->add(2, 1.0, 5.0);
        }
        EXPECT_NEAR(learner->lookup(1, 1.0).average, 3.0, 1e-12);
        EXPECT_NEAR(learner->lookup(2, 1.0).average, 5.0, 1e-12);
        EXPECT_EQ(learner->lookup(1, 1.0).count, 4.0);
        EXPECT_TRUE(std::isnan(learner->lookup(3, 1.0).average));
        EXPECT_NEAR(learner->best(1.0, true, {}), 3.0, 1e-12);
        EXPECT_NEAR(learner->best(1.0, false, {}), 5.0, 1e-12);
        EXPECT_NEAR(learner->best(1.0, true, {2}), 5.0, 1e-12);
        EXPECT_EQ(learner->best(1.0, true, {3}), infinity);

        // A copy evolves on its own.
        std::unique_ptr<LayerLearner> copy = learner->copy();
        for (int i = 0; i < 10; ++i) learner->add(1, 1.0, 100.0);
        EXPECT_NEAR(copy->lookup(1, 1.0).average, 3.0, 1e-12);
        EXPECT_GT(learner->lookup(1, 1.0).average, 50.0);
        copy->add(4, 1.0, 1.0);
        EXPECT_TRUE(std::isnan(learner->lookup(4, 1.0).average));

        // Printing names actions by the numbering, leaves out the ones it lacks, and stays JSON when the
        // values are not finite (finite targets this far apart overflow the running average).
        learner->add(5, 1.0, 1e308);
        learner->add(5, 1.0, -1e308);
        learner->add(5, 1.0, 1e308);
        EXPECT_FALSE(std::isfinite(learner->lookup(5, 1.0).average));
        const romsel::action_numbering_t numbering{{1, 0}, {5, 2}};
        const std::string text = learner->print(numbering);
        EXPECT_TRUE(parsesAsJson(text));
        EXPECT_EQ(text.rfind("\t\t\t\t{", 0), 0u) << text;
        EXPECT_NE(text.find("\"0\":"), std::string::npos) << text;
        EXPECT_NE(text.find("\"2\":"), std::string::npos) << text;
        EXPECT_EQ(text.find("\"1\":"), std::string::npos) << text; // action 2 has no number

        if (!c.pointDependent) continue;
        // A step of one coordinate: 0 below 5, 10 above.
        std::unique_ptr<LayerLearner> step = c.make();
        RandomEngine random(2024);
        for (int i = 0; i < 4000; ++i) {
            const double x = random.uniformReal(10.0);
            step->add(9, x, x < 5 ? 0.0 : 10.0);
        }
        for (const auto& [x, expected] : {std::pair{1.0, 0.0}, {4.0, 0.0}, {6.0, 10.0}, {9.5, 10.0}}) {
            const qvar_t q = step->lookup(9, x);
            EXPECT_NEAR(q.average, expected, 3 * std::sqrt(q.variance) + 1e-6) << x;
            EXPECT_LT(q.variance, 1.0) << x; // the leaf holds one side only
        }
    }
}

TEST(RefinementTree, SplitsOnlyWhereTheSidesDiffer) {
    const propts_t opts = options();
    RandomEngine random(7);
    romsel::RefinementTree flat;
    romsel::RefinementTree step;
    for (int i = 0; i < 3000; ++i) {
        const double point[2] = {random.uniformReal(10.0), random.uniformReal(10.0)};
        flat.update(1, point, 2, 4.0, 0.0, opts);
        step.update(1, point, 2, point[1] < 3 ? 0.0 : 10.0, 0.0, opts);
    }
    EXPECT_EQ(flat.leafCount(), 1u);
    EXPECT_GT(step.leafCount(), 1u);
    // A leaf adds at most one leaf per split; samples never reach beyond a few hundred leaves.
    EXPECT_LT(step.leafCount(), 200u);
    const double low[2] = {5.0, 1.0};
    const double high[2] = {5.0, 8.0};
    EXPECT_NEAR(step.lookup(1, low, 2).average, 0.0, 1e-6);
    EXPECT_NEAR(step.lookup(1, high, 2).average, 10.0, 1e-6);
    // A point without the split coordinate stops at the inner node instead of reading past its end.
    const double shortPoint[1] = {5.0};
    EXPECT_TRUE(std::isfinite(step.lookup(1, shortPoint, 1).average));
}

TEST(RefinementTree, IgnoresTargetsThatAreNotFinite) {
    romsel::RefinementTree tree;
    const double x = 0.0;
    tree.update(1, &x, 1, std::numeric_limits<double>::quiet_NaN(), 0.0, options());
    EXPECT_TRUE(std::isnan(tree.lookup(1, &x, 1).average));
    tree.update(1, &x, 1, 2.0, 0.0, options());
    tree.update(1, &x, 1, infinity, 0.0, options());
    EXPECT_EQ(tree.lookup(1, &x, 1).average, 2.0);
}

TEST(ModelLearning, BacksUpTheNextSituationsBestValue) {
    // Situation 1 takes action 7 to situation 2 at reward 1; situation 2 ends the run with action 8
    // (reward 4) or 9 (reward 10).
    std::vector<romsel::SimpleMLearning> list(3);
    propts_t opts;
    opts.discount = 0.5;
    list[2].addSample(0, nullptr, nullptr, nullptr, 0, 8, 0, 4.0, list, true, 0.0, opts);
    list[2].addSample(0, nullptr, nullptr, nullptr, 0, 9, 0, 10.0, list, true, 0.0, opts);
    const uint64_t next[] = {8, 9};
    list[1].addSample(0, nullptr, nullptr, next, 2, 7, 2, 1.0, list, true, 0.0, opts);
    EXPECT_EQ(list[1].lookup(7, nullptr, 0).average, 1.0 + 0.5 * 4.0); // minimising: the best is 4
    list[1].addSample(0, nullptr, nullptr, next + 1, 1, 7, 2, 1.0, list, true, 0.0, opts);
    EXPECT_EQ(list[1].lookup(7, nullptr, 0).average, 1.0 + 0.5 * 10.0); // only 9 was available
    // A reward that is not finite (a failed run) teaches nothing.
    list[1].addSample(0, nullptr, nullptr, nullptr, 0, 7, 0, std::nan(""), list, true, 0.0, opts);
    EXPECT_EQ(list[1].lookup(7, nullptr, 0).count, 2.0);
}

} // namespace
