#pragma once
// What timed games need of strategy learning, which is built above them: the maker of the learning filter
// and the loader of strategy trees. learning/ implements both; the engine installs them by explicit calls
// (setMakeZerkSMC, setLoadSimpleTreeStrategy) when it starts, never through static initialisers, which the
// linker may drop from a static library. Until they are installed, learning queries and strategy loading
// are refused with QueryError.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "explore/pipeline.h"

class ConcreteState;
class Expression;
class StrategyInterface;
class System;
struct VerificationOptions;

// The learning filter (ZerkSMC): takes the initial concrete state and passes the verdict to its sink.
using ZerkSMCStage = pipeline::Filter<ConcreteState, bool>;

// makeZerkSMC (learning, simulation, slot, under) -> a new learning filter, owned by the caller.
// - learning: the options record whose learning fields ("learning-method" and the ones after it) apply;
// - simulation: the options record whose statistical settings apply (the same record as learning);
//   both are not owned and outlive the filter;
// - slot: the checker's current strategy, cleared before the call; the filter stores the learned
//   strategy there; not owned, outlives the filter;
// - under: the strategy the query is learned under, empty when it names none; the filter keeps its own
//   reference.
// The checker then notifies, in this order, "verifier:SYSTEM" (System*), "verifier:SILENT" (const bool*),
// "verifier:JOB" (AbstractJob* owned by a shared pointer), "verifier:FEEDBACK" (std::string*),
// "verifier:STRATEGY" (the imitated StrategyInterface*, owned by a shared pointer, or null),
// "verifier:SMCOPTIONS" (const VerificationOptions*), and "verifier:TELEMETRY" when the job has a
// collector; then init, put (initial state), cleanup.
using MakeZerkSMC = std::function<std::unique_ptr<ZerkSMCStage>(
    const VerificationOptions& learning, const VerificationOptions& simulation,
    std::shared_ptr<StrategyInterface>* slot, std::shared_ptr<StrategyInterface> under)>;

// SimpleTreeStrategy::load (system, in, state features, point features, state names, point names)
// -> the strategy read from the tree file, empty when nothing was loaded.
// - in: the open file, read as a stream (the checker closes it afterwards);
// - the features are compiled real expressions, the names their source texts, in query order.
// Its errors pass to the query unchanged.
using LoadSimpleTreeStrategy = std::function<std::shared_ptr<StrategyInterface>(
    System& system, std::istream& in, const std::vector<std::shared_ptr<Expression>>& stateFeatures,
    const std::vector<std::shared_ptr<Expression>>& pointFeatures, const std::vector<std::string>& stateNames,
    const std::vector<std::string>& pointNames)>;

// Installs the entry point; an empty one uninstalls it.
void setMakeZerkSMC(MakeZerkSMC maker);
void setLoadSimpleTreeStrategy(LoadSimpleTreeStrategy loader);

// The installed entry point; empty while none is.
const MakeZerkSMC& getMakeZerkSMC();
const LoadSimpleTreeStrategy& getLoadSimpleTreeStrategy();
