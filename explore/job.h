#pragma once
// One query being checked: the parsed query, its status, its witness traces and the statistical results.
// The job lives with symbolic exploration because the progress stage ticks it; records that belong to the
// checkers above (traces, concrete traces, simulation and plot data) are held through forward-declared
// pointers, and the subsystems that define them install the few hooks a job needs to create and free them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/telemetry.h"
#include "model/expression.h"
#include "runtime/expression_tree.h"
#include "zones/hostinfo.h"

class SymbolicState;
class Trace;
class ConcreteTrace;
class SimulationJob;
class FrequencyData;
class ComparisonSeries;

// Job status codes.
enum JobStatus : int32_t {
    JOB_WAITING = 0,
    JOB_RUNNING = 1,
    JOB_SATISFIED = 2,
    JOB_UNSATISFIED = 3,
    JOB_MAYBE_SATISFIED = 4,
    JOB_MAYBE_UNSATISFIED = 5,
    JOB_ERROR = 6,
};

// The status names the expectation test prints; "unknown" outside 0..6.
const char* jobStatusName(int32_t status);

// The estimate of a statistical query: an interval, its point estimate and the confidence parameter.
struct ProbabilityInterval {
    double lower = 0.0;
    double upper = 1.0;
    double estimate = 0.5;
    double alpha = 0.05;
};

// What a query expects of its result (test mode): a status or a number, and optional limits.
struct Expectation {
    int32_t status = 0;  // valid when !isNumber
    double number = 0.0; // valid when isNumber
    bool isNumber = false;
    uint64_t timeLimit = 0;   // milliseconds, 0: none
    uint64_t memoryLimit = 0; // kibibytes, 0: none
};

// One parsed property, as the property builder keeps it and a job takes it over.
struct JobQuery {
    int32_t line = 0;
    int32_t index = 0;
    int32_t kind = 0;
    ZOLT::expression_t formula;
    std::vector<std::pair<std::string, std::string>> options;
    int32_t mode = 0;
    std::vector<std::string> underStrategies;
    std::string imitation; // the strategy a learning query imitates; empty when none
    int64_t declaredStrategy = 0;
    std::string strategyName;
    std::unique_ptr<Expectation> expectation;
    std::string text; // the query text as the client gave it; empty when unknown
};

// A source expression of the query with its compiled form.
struct JobExpressionEntry {
    ZOLT::expression_t source;
    ExpressionPtr compiled;
};

class AbstractJob;

// Installed by the subsystems that own the records a job holds through pointers. Each hook may be null:
// a job then leaves the record empty (create) or keeps nothing to free.
struct JobRecordHooks {
    // Fills the statistical records (simulation, frequency and comparison data) of a new job.
    void (*createRecords)(AbstractJob& job) = nullptr;
    // Drops the observed expressions of a simulation record.
    void (*clearObserved)(SimulationJob& simulation) = nullptr;
    // Frees a concrete trace the job still owns.
    void (*deleteConcreteTrace)(ConcreteTrace* trace) = nullptr;
    // Sets up the simulation record of a simulate query: the number of runs and, for a query with a goal,
    // the goal predicate and the number of runs that must reach it (a null goal: none).
    void (*setSimulation)(SimulationJob& simulation, int32_t runs, ExpressionPtr goal,
                          int32_t goalCount) = nullptr;
    // Appends an observed expression to a simulation record.
    void (*addObserved)(SimulationJob& simulation, const std::string& name, ExpressionPtr expression,
                        bool isClock) = nullptr;
};
JobRecordHooks& jobRecordHooks();

class AbstractJob : public std::enable_shared_from_this<AbstractJob> {
public:
    explicit AbstractJob(JobQuery&& query);
    AbstractJob(const AbstractJob&) = delete;
    AbstractJob& operator=(const AbstractJob&) = delete;
    virtual ~AbstractJob();

    virtual void restart() = 0;
    virtual void setStatus(int32_t s) { status = s; }
    // One progress step; may stop the running check.
    virtual void tick() = 0;
    // Fails the job with a message; the session's job throws.
    virtual void fail(const char* message) = 0;

    void addExpression(const ZOLT::expression_t& source, ExpressionPtr compiled);
    void clearExpressions();
    size_t getExpressionCount() const { return entries.size(); }
    ZOLT::expression_t getSourceExpression(size_t i) const;
    // Entry i's compiled expression; a constant true past the end.
    ExpressionPtr getCompiledExpression(size_t i) const;
    // Null when there is no entry.
    ExpressionPtr getLastCompiledExpression() const;
    void swapTrace(ConcreteTrace*& other) { std::swap(concreteTrace, other); }
    // Takes ownership; the previous start state goes back to its pool.
    void setStartState(SymbolicState* state);
    SymbolicState* getStartState() const { return startState; }

    static bool isStatisticalKind(int32_t kind) {
        return (kind >= 5 && kind <= 13) || (kind >= 36 && kind <= 39);
    }
    static bool isControlKind(int32_t kind) { return (kind >= 14 && kind <= 33) || kind == 38 || kind == 39; }
    bool isStatisticalQuery() const { return isStatisticalKind(kind); }
    bool isControlQuery() const { return isControlKind(kind); }

    // Statistical results.
    uint64_t runCount = 0;
    uint64_t successCount = 0;
    std::vector<double> samples;
    ProbabilityInterval estimate;
    double probabilityBound = -1.0;
    int32_t boundKind = 0; // run bound: 0 steps, 1 time, 2 an expression
    int32_t secondBoundKind = 0;
    int32_t boundValue = 0;
    int32_t runs = 0;
    int32_t maximise = 0;
    int32_t secondBoundValue = 0;
    int32_t pathQuantifiers[2] = {0, 0};
    std::shared_ptr<SimulationJob> simulation;
    std::shared_ptr<FrequencyData> frequency;
    std::shared_ptr<ComparisonSeries> comparison;

    // Witness.
    std::shared_ptr<Trace> trace;
    std::shared_ptr<Trace> loopTrace;
    ConcreteTrace* concreteTrace = nullptr; // owned
    SymbolicState* startState = nullptr;    // owned

    // The query.
    int32_t line = 0;
    int32_t index = 0;
    int32_t kind = 0;
    ZOLT::expression_t formula;
    std::vector<std::pair<std::string, std::string>> options;
    int32_t mode = 0;
    std::vector<std::string> underStrategies;
    std::string imitation;
    int64_t declaredStrategy = 0;
    std::string strategyName;
    std::unique_ptr<Expectation> expectation;
    std::string text;

    int32_t status = JOB_WAITING;
    // Set when the exchange with the client about this job's progress failed (an answer other than
    // "continue" or "interrupt", a broken line): the failure then ends the whole request, so the checkers
    // pass it on instead of reporting it as an error of the query.
    bool exchangeFailed = false;
    std::shared_ptr<DefaultTelemetryCollector> telemetry;
    HostMemoryInfo hostMemory;
    ProcessUsage processUsage;
    std::vector<JobExpressionEntry> entries;
};

using JobPtr = std::shared_ptr<AbstractJob>;
