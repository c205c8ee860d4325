#pragma once
// The one object that holds what lives between commands: the library search list, the options in force,
// the loaded document with its model checker and property builder, the selected strategies and the
// progress listener. Command handlers hold no model state of their own; they call the session.
#include "common/options.h"
#include "model/position.h"
#include "server/query_result.h"
#include "simulate/concrete_commands.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZOLT {
class Document;
}
class CannotEvaluateExpression;
class ConcreteState;
class InitialStateUndefinedException;
class ModelChecker;
class PropertyBuilder;
class StrategyInterface;
class SymbolicState;
class progress_listener;
class protocol_handler;

// The defaults every setOptions starts from: seed = start time, oldSyntax from KAVREL_OLD_SYNTAX.
extern VerificationOptions defaultOptions;
// True when KAVREL_OLD_SYNTAX was present at start-up; model loading reads this, not the options.
extern bool oldSyntaxFlag;

// Returns a state to its System's pool.
struct StateRecycler {
    void operator()(SymbolicState* state) const;
};
// A state taken from a System's pool, returned to it exactly once.
using PooledState = std::unique_ptr<SymbolicState, StateRecycler>;

// One successor of a symbolic state: the part of the source from which it is reached, the transition
// (the empty one for a deadlock), and the destination (none for a deadlock or a blocked transition).
struct SuccessorRecord {
    PooledState source;
    Transition transition = nullptr;
    PooledState destination;
};

class engine_session {
public:
    class Job;

    using Clock = std::chrono::system_clock;
    using CheckerFactory =
        std::function<std::shared_ptr<ModelChecker>(ZOLT::Document* document, const VerificationOptions&)>;

    engine_session();
    engine_session(const engine_session&) = delete;
    engine_session& operator=(const engine_session&) = delete;
    ~engine_session();

    std::vector<std::filesystem::path> libraryPaths;
    std::string modelText; // the loaded model's text; scenario queries instrument a copy made from it
    VerificationOptions options;
    progress_listener* progressListener = nullptr; // not owned; set by getSystemInfo
    std::shared_ptr<PropertyBuilder> propertyBuilder;
    std::shared_ptr<StrategyInterface> zoneStrategy; // followed by getSuccessors
    std::shared_ptr<StrategyInterface> strategy;     // followed by the concrete simulation commands
    std::shared_ptr<ModelChecker> modelChecker;
    std::unique_ptr<ZOLT::Document> document;

    // How a model checker is made for a document; the game model checker unless replaced (by tests).
    CheckerFactory checkerFactory;
    // The clock jobs read; replaceable so that the progress rate can be tested.
    Clock::time_point (*now)() = &Clock::now;

    // Replaces the search list by `dir`/lib and `dir`, in this order.
    void setLibraryPaths(const std::filesystem::path& dir);

    // Throws RuntimeException "Model Checker requested when not initialized" when there is none.
    ModelChecker& getModelChecker();

    // Replaces the document by the model read from `xml`; see the returned document's error list.
    ZOLT::Document& loadSystem(const std::string& xml);

    // Restarts from the default record and applies the option text.
    void reset_options(const std::string& text);
    // Applies `change` to a copy of the options; when it succeeds the copy is taken, and the model
    // checker is rebuilt or handed the new record. A failing change leaves everything as it was.
    void setOptions(const std::function<void(VerificationOptions&)>& change);
    // Creates and initialises a checker for the loaded document when there is none; throws
    // protocol_error "No document received" without a document.
    void ensureModelChecker();
    // Whether a checker built with `before` must be rebuilt to work with `after`.
    static bool needsRebuild(const VerificationOptions& before, const VerificationOptions& after);

    // The exit handler's release order: property builder, then model checker.
    void releaseAtExit();
    // After the protocol loop: model checker, then property builder, when a checker exists.
    void cleanup();

    // Parses one query and checks it, from `start` when given (the job then owns that state).
    QueryResult modelCheck(const std::string& text, PooledState start = {});
    QueryResult runJob(const std::shared_ptr<Job>& job, const std::string& text);
    QueryResult makeResult(Job& job, const std::string& text);
    SymbolicResult makeTraceResult(Job& job);
    StatisticalResult makeStatResult(Job& job);
    ErrorResult makeErrorResult(Job& job, protocol::Diagnostic diagnostic);
    // 5 when interrupted, else the job's status 2 to 6 as 0 to 4; Bug "Internal error" for a job still
    // waiting or running.
    static int32_t statusCode(const Job& job);

    // The initial symbolic state; failures become an error record of the document, thrown.
    PooledState getInitialStateSymbolic();
    std::unique_ptr<ConcreteState> concreteGetInitial();
    // A state made empty for the System, for a request to fill.
    std::unique_ptr<ConcreteState> newConcreteState();
    // Makes the dynamic instance that a client's concrete state lists in `slot`, beyond those the System
    // has: of the template and arguments the slot had before setOptions rebuilt the checker, or else of the
    // one template without parameters that has the listed location. False when neither tells.
    bool makeListedInstance(ConcreteState& state, size_t slot, uint64_t location);
    // The concrete simulation commands, under the selected strategy and the options in force.
    ConcreteSuccessors concreteGetSuccessor(StepRequest& request);
    RandomStep concreteGetRandom(const RandomRequest& request);
    HorizonRun concreteGetHorizon(const HorizonRequest& request);
    // The successors of `state`, which is let delay in place first (unless time cannot pass in it).
    std::vector<SuccessorRecord> getSuccessors(SymbolicState& state,
                                               const std::shared_ptr<StrategyInterface>& zoneStrategy);
    // Names of the stored strategies in byte-wise order; the zone-stable ones only when asked.
    std::vector<std::string> strategyNames();
    std::vector<std::string> zoneStableStrategyNames();
    // Select a stored strategy by name; an empty or unknown name selects none. Each changes only its own
    // selection.
    void setZoneStrategy(const std::string& name);
    void setStrategy(const std::string& name);
    std::shared_ptr<StrategyInterface> findStrategy(const std::string& name);

    // The record that the error reply prints for an evaluation failure or an undefined initial state.
    ZOLT::error_t makeError(const CannotEvaluateExpression& error) const;
    ZOLT::error_t makeError(const InitialStateUndefinedException& error) const;

private:
    using InstanceSlots = std::vector<std::pair<int32_t, std::vector<int32_t>>>;
    // By dynamic slot, the template and arguments of the instances of the checkers that setOptions
    // rebuilt: the states the client holds list them in these slots.
    InstanceSlots rebuiltInstances;
    // The loaded model with all that refers into it, set aside while a load runs: a load that ends early (a
    // stop, a failure part way, memory running out) puts it back, and the engine serves as before the
    // request. A model that is read but refused by its checker under the options in force is loaded. Members
    // are destroyed from the last: what refers into the checker's System, then the checker, then the document
    // it was built over.
    struct Model {
        std::unique_ptr<ZOLT::Document> document;
        std::string text;
        std::shared_ptr<ModelChecker> checker;
        std::shared_ptr<PropertyBuilder> propertyBuilder;
        std::shared_ptr<StrategyInterface> zoneStrategy;
        std::shared_ptr<StrategyInterface> strategy;
        InstanceSlots rebuiltInstances;
    };
    // Moves the model out, leaving the session without one.
    Model takeModel();
    // Drops what the session holds and puts `model` in its place.
    void restoreModel(Model&& model);
    // Reads, checks and compiles `xml` into the session, which holds no model; throws when it ends early.
    ZOLT::Document& loadInPlace(const std::string& xml);
    // After a load whose checker refused the model: a checker that has compiled nothing in its place.
    void keepRefusedModel();
    void noteInstances();
    void createModelChecker();
    // Drops the checker with everything that refers into its System: the strategy selections and the
    // property builder.
    void releaseModelChecker();

public:
    // An error record of the loaded document (without line information when there is none).
    ZOLT::error_t makeRecord(ZOLT::position_t position, const std::string& message,
                             const std::string& context) const;
};

// The session the command handlers work on.
extern engine_session engineSession;

// Registers the error answers for evaluation failures and undefined initial states, which the session
// turns into error records of its document.
void addSessionErrorAnswers(protocol_handler& handler, engine_session& session);
