#pragma once
// The game model checker: the model checker that the engine session creates for every loaded model. It
// keeps the symbolic checker's behaviour for ordinary queries and adds control synthesis: it builds the
// game-solving compound of the query's objective, hands it the initial state, turns its answer into the
// verdict, keeps the game graph between queries when reuse is on, and keeps the strategy of the last won
// game, which the strategy store takes under a declared name.
#include "check/model_checker.h"
#include "explore/pipeline.h"

#include <memory>
#include <string>

namespace zerk {
class Strategy;
class ZerkStateSet;
class POStrategy;
class POZerkFilter;
} // namespace zerk

class ZerkModelChecker;

// The end stage of a game run: keeps the time a time-optimal run sends and stops the game filter.
class ZerkStopSink : public pipeline::Sink<int> {
public:
    ZerkStopSink(ZerkModelChecker& checker, pipeline::Connectable& filter)
        : checker(checker), filter(filter) {}
    bool put(int* time) override;

    ZerkModelChecker& checker;
    pipeline::Connectable& filter;
    bool done = false;
};

class ZerkModelChecker : public ModelChecker {
public:
    ZerkModelChecker(ZOLT::Document* document, const VerificationOptions& options);
    ~ZerkModelChecker() override;

    // As the symbolic checker; a loadStrategy that loads nothing leaves the strategy stored under its name.
    void check(const std::shared_ptr<AbstractJob>& job) override;
    void prepare(const ExtrapolationInfo& queryBounds, bool reachabilityOnly) override;
    void releaseStateSpace() override;
    CheckResult checkProperty() override;
    // Game information after a control query, otherwise the symbolic checker's feedback.
    std::string getFeedback() override;
    std::shared_ptr<PropertyBuilder> createPropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;
    std::shared_ptr<StrategyInterface> getStrategy() override;
    std::shared_ptr<StrategyInterface> getUnderStrategy(const AbstractJob& job) override;

    // The stored strategy of that name; Bug when there is none.
    std::shared_ptr<StrategyInterface> findStrategy(const std::string& name);
    // The stored zone strategy the job runs under, or null.
    zerk::Strategy* zoneStrategyOf(const AbstractJob& job) const;
    // Fills locationBounds with the constants of the strategy's sets, by the location where the search
    // keeps them (those it cannot place go to `global`); false, nothing filled, where constants by location
    // would not hold.
    bool boundsByLocation(zerk::Strategy& under, ExtrapolationInfo& global);

    // The partially observable game of the job; the verdict. A controller that observes nothing has
    // strategies that serve under any observations, so the game without the job's observation predicates
    // is solved first, and when it is won the answer and the strategy are its own: each change of
    // observation splits the sets of the search by action, so that one observed location can multiply
    // them far beyond the states of the game, while the blind game keeps to one class.
    bool solvePartialObservationGame();
    // Runs the learning filter; the learned strategy becomes the current one, and a failed run leaves none.
    bool learnStrategy();
    // The stored strategy the job's query imitates; empty when it names none.
    std::shared_ptr<StrategyInterface> getImitationStrategy(const AbstractJob& job);
    // Hands the job's strategy-tree file to the tree loader; the loaded strategy (or none) becomes current.
    bool readStrategyFile(const AbstractJob& job);
    // Prints the strategy into the named file, replacing it; fails with std::system_error on any failure.
    bool writeStrategyFile(const std::string& name, const std::shared_ptr<StrategyInterface>& strategy);
    // The file name of a strategy-file query: the string literal its first entry indexes.
    std::string strategyFileName(const AbstractJob& job);

    bool isCooperative() const { return cooperative; }
    bool isSatisfied() const { return satisfied; }
    const std::shared_ptr<zerk::ZerkStateSet>& getGameGraph() const { return gameGraph; }
    // The strategy of the last partially observable query, when one was made.
    const std::shared_ptr<zerk::POStrategy>& getPOStrategy() const { return poStrategy; }

private:
    friend class ZerkStopSink;

    // The game of the job on the game graph, solved by the filter; the verdict.
    bool solveGame(std::unique_ptr<pipeline::Filter<SymbolicState, int>> filter, bool reuse, bool prune,
                   bool explore, bool buchi);
    void createGameGraph();
    // The waiting lists of the priority order the options name.
    void useWaitingLists();
    // Whether the job's objective is won at all, solved without the time clock the time-optimal search
    // keeps exact: with that clock the search of a lost game runs on until the largest time bound.
    bool wonWithoutTime();
    void addConstant(AbstractJob& job, int32_t value);
    // The compiled predicate e, or its negation, appended to the job.
    void addPredicate(AbstractJob& job, const ZOLT::expression_t& e, bool negate);
    // The lose condition of an until objective A[ a U g ] or A[ a W g ]: !a && !g.
    void addUntilLose(AbstractJob& job, const ZOLT::expression_t& a, const ZOLT::expression_t& g);
    // A predicate that must not depend on clocks.
    void addClockFreePredicate(AbstractJob& job, const ZOLT::expression_t& e);
    void addRealExpression(AbstractJob& job, const ZOLT::expression_t& e);
    void addObservations(AbstractJob& job);
    // Notifies and initialises a partially observable search of the given job.
    void preparePartialObservationGame(zerk::POZerkFilter& filter, AbstractJob& of);
    // Whether the job's observations leave the start in one class.
    bool startsInOneClass(const SymbolicState& start);
    // One search of the partially observable game of the given job from a copy of the start; the verdict,
    // and the strategy made when strategies are generated.
    bool searchPartialObservationGame(const std::shared_ptr<AbstractJob>& of, const SymbolicState& start,
                                      std::shared_ptr<zerk::POStrategy>& made);

    bool cooperative = false;
    bool satisfied = false;
    bool untilPruning = false;
    bool safety = false;
    bool timeOptimal = false;
    std::shared_ptr<zerk::ZerkStateSet> gameGraph;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<zerk::POStrategy> poStrategy;
    int32_t optimalTime = -1;
    uint32_t defaultSearch = 0;
    ExtrapolationInfo preparedBounds;
    bool preparedReachOnly = false;
};
