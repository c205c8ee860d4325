#pragma once
// The symbolic model checker of one loaded model. The engine session creates one per loaded document,
// initialises it once, asks it for a property builder and hands it one job at a time.
//
// Only the interface is in place so far: the operations that need the model compiler and the search throw
// a logic error saying that they are not available yet.
#include "common/options.h"

#include <map>
#include <memory>
#include <string>

namespace ZOLT {
class Document;
}
class AbstractJob;
class Expression;
class FilterConfiguration;
class Path;
class PropertyBuilder;
class StrategyInterface;
class SymbolicState;
class System;
class Trace;

class ModelChecker : public std::enable_shared_from_this<ModelChecker> {
public:
    // Strategies stored by name, in byte-wise name order.
    using StrategyMap = std::map<std::string, std::shared_ptr<StrategyInterface>>;

    ModelChecker(ZOLT::Document* document, const VerificationOptions& options);
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;
    virtual ~ModelChecker();

    // Compiles the model; evaluation and compile errors become errors of the document.
    virtual void initialise();
    // Takes a record that does not invalidate the compiled model.
    virtual void setOptions(const VerificationOptions& replacement);
    // Checks one job, filling its status, traces and statistics; ticks the job during the search.
    virtual void check(const std::shared_ptr<AbstractJob>& job);
    // Keeps the text and tells the running search to stop.
    virtual void stop(const char* message);

    // Throws RuntimeException "System requested when not initialized" without a compiled System.
    virtual System& getSystem();
    ZOLT::Document& getDocument() { return *document; }
    virtual FilterConfiguration& getFilterConfiguration();
    StrategyMap& getStrategies() { return strategies; }
    const VerificationOptions& getOptions() const { return options; }

    // The text describing the last result.
    virtual std::string getFeedback();
    virtual std::shared_ptr<PropertyBuilder> createPropertyBuilder();
    // Replays `trace` from `initial` (not consumed), up to a state satisfying `goal` when one is given;
    // the last node of the path, or empty when none can be built.
    virtual std::shared_ptr<Path> generateTrace(SymbolicState* initial, const std::shared_ptr<Trace>& trace,
                                                const std::shared_ptr<Expression>& goal);

protected:
    ZOLT::Document* document; // not owned
    StrategyMap strategies;
    std::string feedback;
    std::string stopMessage; // the text of a pending stop request
    VerificationOptions options;
};
