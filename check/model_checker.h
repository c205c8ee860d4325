#pragma once
// The symbolic model checker of one loaded model. The engine session creates one per loaded document,
// initialises it once, asks it for a property builder and hands it one job at a time: the checker prepares
// the compiled System and the stage registry for the job, builds the stores and the chain of the query's
// kind, runs the search and turns its raw verdict into the job's status and result text.
#include "common/options.h"
#include "explore/filter_configuration.h"
#include "explore/job.h"
#include "explore/reachability.h"
#include "runtime/extrapolation.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZOLT {
class Document;
}
namespace base {
class DataAllocator;
}
namespace storage {
class DiscreteStorage;
}
class Compiler;
class Expression;
class Path;
class PropertyBuilder;
class StrategyInterface;
class SymbolicState;
class System;
class Trace;
class TraceStore;

using CostFunction = int32_t (*)(const SymbolicState*);

// The raw verdict of a search and the trace-store indices of its witness (-1: none).
struct CheckResult {
    bool satisfied = false;
    int32_t traceIndex = -1;
    int32_t loopIndex = -1;
};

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
    // Frees the stores and trace records of the last search once its result has been taken, and after a
    // search that stored at least kLargeSearch states also the storages; the next check builds its own.
    virtual void releaseSearch();
    static constexpr uint64_t kLargeSearch = 50000;
    // The values of a query's quantifier expansion between two looks at a stop request.
    static constexpr uint32_t kExpansionStopPeriod = 4096;
    // Takes a record that does not invalidate the compiled model; Bug otherwise.
    virtual void setOptions(const VerificationOptions& replacement);
    // Checks one job, filling its status, traces and statistics; ticks the job during the search.
    virtual void check(const std::shared_ptr<AbstractJob>& job);
    // Keeps the text and tells the running search to stop. The request holds until it is cleared, also for
    // a check that begins after it: a client may answer the job's first progress report, which comes before
    // the check, with a stop.
    virtual void stop(const char* message);
    // Forgets the stop request, when a new job starts: one left from the job before must not stop it.
    void clearStop();

    // Throws RuntimeException "System requested when not initialized" without a compiled System.
    virtual System& getSystem();
    // A failed preparation (a compile error, options the model cannot be checked with) leaves no System;
    // this tries it again, so the caller is answered with that failure. True when a System exists.
    bool ensurePrepared();
    ZOLT::Document& getDocument() { return *document; }
    virtual FilterConfiguration& getFilterConfiguration();
    StrategyMap& getStrategies() { return strategies; }
    const VerificationOptions& getOptions() const { return options; }

    // The model's text as it was loaded, from which scenario queries load a private copy to instrument.
    void setModelSource(std::string text, bool newSyntax, std::vector<std::filesystem::path> libraryPaths);

    // The text describing the last result.
    virtual std::string getFeedback();
    virtual std::shared_ptr<PropertyBuilder> createPropertyBuilder();
    // Replays `trace` from `initial` (not consumed), up to a state satisfying `goal` when one is given;
    // the last node of the path, or empty when none can be built.
    virtual std::shared_ptr<Path> generateTrace(SymbolicState* initial, const std::shared_ptr<Trace>& trace,
                                                const std::shared_ptr<Expression>& goal);

    // The steps of a check; the game model checker overrides them.
    virtual void prepare(const ExtrapolationInfo& queryBounds, bool reachabilityOnly);
    virtual void releaseStateSpace();
    virtual void resetCompiledSystem();
    virtual void configureFilters(uint8_t extrapolation);
    virtual CheckResult checkProperty();
    virtual void compileProperty(const std::shared_ptr<AbstractJob>& job);
    virtual std::shared_ptr<StrategyInterface> getStrategy();
    virtual std::shared_ptr<StrategyInterface> getUnderStrategy(const AbstractJob& job);

    void configureSearch(pipeline::Connectable* stage);
    // The same with the trace store and the lower/upper switch given.
    void configureSearch(pipeline::Connectable* stage, TraceStore* paths, bool lowerUpper);
    CheckResult checkReachability(bool nothingFoundVerdict);
    // E[] and A<> (the job's expression 0 is φ), and leads-to (p, then not q) over the reachability search.
    CheckResult checkLiveness();
    CheckResult checkLeadsTo();
    // Hands a statistical query to its checker (check/statistical_hooks.h); the verdict has no trace.
    CheckResult checkStatistical();
    // Answers an A[] or E<> query by random concrete runs; the verdict has no symbolic trace.
    CheckResult checkRandomized();
    // The result text of a probability test, estimate or comparison (kinds 5 to 9) from its verdict.
    std::string statisticalText(const AbstractJob& job, bool verdict) const;
    // Whether lower/upper extrapolation keeps the answer exact for the current job.
    bool lowerUpperAllowed() const;
    // Whether the search canonises states over the model's scalar sets.
    bool symmetryReduces() const;
    // Whether canonising leaves the clocks a sup or inf asks for where they are, and copies none into them.
    bool canonisingKeepsAskedClocks(const AbstractJob& job) const;
    // Whether a sup or inf may first be searched with the asked sides of its clocks abstracted beyond a
    // constant (check/bound_runs.cpp).
    bool mayAbstractAskedSides(const AbstractJob& job) const;
    // Whether the job's trace replays from the initial state through the model's own steps.
    bool replays(const AbstractJob& job);
    // Whether the job is a sup or inf searched under the convex hull, whose bounds may be read from
    // valuations that no run reaches.
    bool boundsUnderHull(const AbstractJob& job) const;
    // The query bounds of that search: the asked sides of the job's clocks bounded by their constants; fills
    // the limits up to which the search keeps each bound exact. The records an earlier search passed keep
    // their limits, but their clocks are not bounded for them.
    ExtrapolationInfo abstractAskedSides(const ExtrapolationInfo& queryBounds, const AbstractJob& job,
                                         const std::vector<uint8_t>& passed = {});

    // The status of a job of the given kind from the raw verdict and the approximation flags.
    static int32_t statusFor(int32_t kind, bool verdict, bool under, bool over, bool approximate);
    // The sup/inf result text of the job's bound expressions.
    static std::string boundsText(const AbstractJob& job, const BoundRecord* bounds, const System& system);
    // The time and depth cost functions of optimal searches.
    static int32_t earliestTime(const SymbolicState* state);
    static int32_t depthCost(const SymbolicState* state);

    BoundRecord* getBounds() { return bounds.data(); }
    std::vector<BoundRecord>& boundRecords() { return bounds; }
    const std::shared_ptr<TraceStore>& getTraceStore() const { return traceStore; }
    int32_t getQueryKind() const { return queryKind; }
    uint8_t getExtrapolationKind() const { return extrapolationKind; }

    // Reads the bound of a statistical query from two sub-expressions of its formula.
    void compileBound(AbstractJob& job, uint32_t kindIndex, uint32_t valueIndex);

    // The compiler of the current System; null before the first preparation and after a failed one.
    Compiler* getCompiler() const { return compiler.get(); }

protected:
    // Compiles the document into a new System with a new compiler, hybrid clocks numbered last.
    virtual std::shared_ptr<System> compileSystem();
    // The compiler that query expressions are compiled with; Bug when the System was not compiled from the
    // document.
    Compiler& requireCompiler();
    void runOnce(const ExtrapolationInfo& queryBounds, const std::shared_ptr<AbstractJob>& job);
    // The state a search starts from, with its record in `paths` when given.
    SymbolicState* initialState(TraceStore* paths);
    CheckResult checkCycles(std::unique_ptr<pipeline::Connectable> checker, bool liveness);
    CheckResult checkCycles(std::unique_ptr<pipeline::Connectable> checker, bool liveness, TraceStore* paths,
                            bool lowerUpper);
    // Whether a liveness or leads-to query may first be searched under lower/upper bounds.
    bool coarseCyclesAllowed();
    // That search, without traces; satisfied when it found a witness, which the exact search must then
    // confirm. The leads-to search leaves its reachability stage in place of the checker's.
    CheckResult checkCyclesCoarsely(bool liveness);
    // Checks a scenario query on a private, instrumented copy of the model; the loaded document and
    // System stay as they are.
    void checkScenario(const std::shared_ptr<AbstractJob>& job);
    void teardown();
    // While it lives, every value that a quantifier's expansion in the job's query visits ticks the job,
    // and a stop request cuts the expansion short.
    class ExpansionWatch {
    public:
        ExpansionWatch(ModelChecker& checker, AbstractJob& job);
        ExpansionWatch(const ExpansionWatch&) = delete;
        ExpansionWatch& operator=(const ExpansionWatch&) = delete;
        ~ExpansionWatch();

    private:
        Compiler& compiler;
    };

    ZOLT::Document* document; // not owned
    std::unique_ptr<Compiler> compiler;
    std::shared_ptr<System> system;
    StrategyMap strategies;
    bool hasNonZeroClockResets = false;
    bool hasDifferenceConstraints = false;
    bool reachabilityOnly = false;
    CostFunction infCost = nullptr;
    CostFunction supCost = nullptr;
    CostFunction pruningCost = nullptr;
    FilterConfiguration filterConfiguration;
    std::vector<BoundRecord> bounds;
    std::string feedback;
    std::unique_ptr<ReachabilityFilter> reachabilityFilter;
    std::shared_ptr<AbstractJob> job;
    int32_t queryKind = -1;
    ExtrapolationInfo extrapolationInfo;
    // Bounds by location id that the next prepare adds to the locations' own (those of a strategy's sets);
    // empty for none.
    std::vector<ExtrapolationInfo> locationBounds;
    std::optional<std::string> stopMessage; // a pending stop request
    pipeline::Connectable* runningStage = nullptr;
    VerificationOptions options;
    std::shared_ptr<TraceStore> traceStore;
    std::shared_ptr<TraceStore> boundPaths; // the paths of a sup or inf search without a trace store
    // While a sup or inf is searched with the asked sides of its clocks abstracted: the search's limits.
    bool askedSidesAbstracted = false;
    BoundLimits boundLimits;
    std::shared_ptr<base::DataAllocator> zoneAllocator;
    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    uint8_t extrapolationKind = 0;
    std::string modelText;
    bool modelNewSyntax = true;
    std::vector<std::filesystem::path> modelLibraryPaths;
    std::shared_ptr<ModelChecker> scenarioChecker; // the checker of the instrumented copy while it runs
    bool instrumented = false;                     // this checker's document carries a scenario observer
};

// What the last prepare published for the stores' factories and the cost functions.
const VerificationOptions& currentOptions();
System* currentSystem();
