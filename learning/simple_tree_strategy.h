#pragma once
// SimpleTreeStrategy: a learned strategy read from a strategy file (simple_tree.h). It cannot learn; it
// values each candidate action by the tree at the state's feature values and picks the best one, ties
// broken at random. Edges of the model are matched to the file's actions by their text; an edge the file
// does not name, and waiting when the file has no "WAIT", get no value (the worst value) and are reported
// on standard error when the strategy is loaded.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "learning/abstract_learning_strategy.h"
#include "learning/simple_tree.h"

class SimpleTreeStrategy final : public AbstractLearningStrategy {
public:
    // Parses the file (its errors pass unchanged) and maps the model's actions to the file's. The mapping
    // must give as many state features as the file's situations have values (the file's state variables,
    // or the one constant feature when there are none) and as many point features as the file names, and
    // every situation of the file must give values; otherwise std::runtime_error.
    static std::shared_ptr<SimpleTreeStrategy> load(System* system, std::istream& in,
                                                    std::vector<ExpressionPtr> stateFeatures,
                                                    std::vector<ExpressionPtr> pointFeatures,
                                                    std::vector<std::string> stateNames,
                                                    std::vector<std::string> pointNames);

    SimpleTreeStrategy(System* system, SimpleTree tree);

    bool restrictToAction(SymbolicState& state, Transition transition) override;
    void setPointFeatures(std::vector<ExpressionPtr> features, std::vector<std::string> names) override;
    void setStateFeatures(std::vector<ExpressionPtr> features, std::vector<std::string> names) override;
    void setGreedy(bool) override {}
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const StateKey&, const StateKey&, const StateKey&, const StateKey&,
                   const std::vector<uint64_t>&, uint64_t, uint64_t, double, double,
                   const VerificationOptions&) override;
    void addOnlineSample(const StateKey&, const StateKey&, const StateKey&, const StateKey&,
                         const std::vector<uint64_t>&, uint64_t, uint64_t, double, double,
                         const VerificationOptions&) override;
    void updateDistribution() override;
    void updateDistribution(const StateKey&, const FilterBase&) override;
    // Values every candidate by the tree (no value: the worst value, support 0) when there are several;
    // answers NaN.
    double evaluate(std::vector<ActionCandidate>& candidates, ConcreteState& state, double maxDelay) override;
    // Always greedy: the best value, ties broken uniformly at random; waiting or nothing best falls back to
    // the base's greedy choice.
    EdgeChoice chooseAction(const std::vector<ActionCandidate>& candidates, double maxDelay,
                            double total) override;
    // The regressors as the file gave them; the numbering is not needed.
    void printRegressors(std::ostream& out, const ActionNumbering& numbering) const override;

    const SimpleTree& getTree() const { return tree; }
    // The file's number of the action (none: waiting), -1 when the file does not name it.
    int64_t actionNumber(const Edge* edge) const;

protected:
    // Not reached: evaluate and restrictToAction ask the tree directly.
    int64_t findLearner(StateKeyView) const override { return -1; }
    double scoreCandidates(uint64_t, const double*, std::vector<ActionCandidate>&, bool) override;

private:
    void matchActions();
    template <class State> void valueCandidates(State& state, std::vector<ActionCandidate>& candidates);
    double worst() const;

    SimpleTree tree;
    std::unordered_map<const Edge*, int64_t> actionIndex;
    std::vector<double> stateValues;
    std::vector<double> pointValues;
};

// Makes SimpleTreeStrategy::load the loader that loadStrategy queries of timed games call.
void installStrategyTreeLoader();
